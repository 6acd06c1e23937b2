// The anti-aliasing of vector sprites that scripts switch: off at start, and
// its level from 0 to 1 (1 at start).
#pragma once

extern bool g_SwfAntiAlias;
extern float g_SwfAntiAliasLevel;
