// What the sprite drawers read of the view being drawn: the room area they
// cull against, the surface bound to target slot 0, and the instance whose
// own sprite is being drawn. Room drawing sets the rectangle for each view;
// surfaces set the bound surface. The 3D mode and the culling-off flag are
// the 3D state's (Graphics_3D.h).
#pragma once
#include <cstdint>

class CInstance;

struct DrawCullRecord
{
    // Room area of the view being drawn (left, top, right, bottom); outside
    // room drawing it is wide enough to hold everything.
    int32_t left = -100000, top = -100000, right = 100000, bottom = 100000;
    int surfaceSlot0 = -1; // the surface bound to target slot 0, -1 for none
};
extern DrawCullRecord g_DrawCull;

void GR_SetCullRect(int32_t left, int32_t top, int32_t right, int32_t bottom);

// The instance whose own sprite is being drawn (draw_self, an instance's
// default drawing), null otherwise; skeleton drawing reads it.
extern CInstance* Draw_CurrentInstance;
