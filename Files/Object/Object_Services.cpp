/*
 * Forwards drawing calls from the world code to the functions held in g_WorldDraw. Each hook is
 * tested on its own at the time of the call, so a table filled only in part still works and the
 * other calls do nothing.
 */
#include "Object/Object_Services.h"

WorldDrawHooks g_WorldDraw;
int Graphics_MultisampleMask = 0;
int IAP_DataMapId = -1;

void Draw_PrimitiveBegin(int kind, int texture)
{
    if (g_WorldDraw.primitiveBegin != nullptr) g_WorldDraw.primitiveBegin(kind, texture);
}

void Draw_Vertex(double x, double y)
{
    if (g_WorldDraw.vertex != nullptr) g_WorldDraw.vertex(x, y);
}

void Draw_PrimitiveEnd()
{
    if (g_WorldDraw.primitiveEnd != nullptr) g_WorldDraw.primitiveEnd();
}

void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4, bool outline)
{
    if (g_WorldDraw.rectangleColour != nullptr)
        g_WorldDraw.rectangleColour(x1, y1, x2, y2, c1, c2, c3, c4, outline);
}

void Draw_ResetGUILayer()
{
    if (g_WorldDraw.resetGUILayer != nullptr) g_WorldDraw.resetGUILayer();
}
