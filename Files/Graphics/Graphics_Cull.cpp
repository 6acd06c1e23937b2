/*
 * Stores shared drawing state; the setter replaces the rectangle as given, leaving surfaceSlot0
 * alone.
 */
#include "Graphics/Graphics_Cull.h"

DrawCullRecord g_DrawCull;
CInstance* Draw_CurrentInstance = nullptr;

void GR_SetCullRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    g_DrawCull.left = left;
    g_DrawCull.top = top;
    g_DrawCull.right = right;
    g_DrawCull.bottom = bottom;
}
