// What the world asks of the engines above it. The renderer fills the drawing
// hooks at start-up (Graphics_InstallHooks); until then nothing is drawn. The
// engines also publish a few values here that built-in variables read.
#pragma once
#include <cstdint>

struct WorldDrawHooks
{
    // User primitives: begin (kind 1 to 6, texture or -1), add vertices in the
    // current draw colour, end to submit.
    void (*primitiveBegin)(int kind, int texture) = nullptr;
    void (*vertex)(double x, double y) = nullptr;
    void (*primitiveEnd)() = nullptr;
    // A rectangle with a colour at each corner (top-left, top-right,
    // bottom-right, bottom-left), filled or as an outline.
    void (*rectangleColour)(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, bool outline) = nullptr;
    // Puts the GUI-layer settings back to their start values (every game-data load).
    void (*resetGUILayer)() = nullptr;
};
extern WorldDrawHooks g_WorldDraw;

void Draw_PrimitiveBegin(int kind, int texture);
void Draw_Vertex(double x, double y);
void Draw_PrimitiveEnd();
void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4, bool outline);
void Draw_ResetGUILayer();

// The multisample levels the device supports for a windowed back buffer, as
// bits 2, 4, 8 and 16 (display_aa); 0 until a device reports them.
extern int Graphics_MultisampleMask;
// The map of the last in-app purchase event (iap_data); -1 for none.
extern int IAP_DataMapId;
