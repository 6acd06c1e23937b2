/*
 * Gives storage to the two settings that the header declares extern.
 */
#include "Graphics/Graphics_Swf.h"

bool g_SwfAntiAlias = false;
float g_SwfAntiAliasLevel = 1.0f;
