// Room drawing: once per frame DrawRoom (declared with the renderer's
// services) draws the current room into the application surface through
// every visible view, runs the draw events in their fixed order, puts the
// application surface on the window and draws the GUI layer.
#pragma once
#include <cstdint>

class CSprite;
class CRoom;

// Draw event subtypes (event type 8).
enum : int
{
    DRAW_EVENT_NORMAL = 0,
    DRAW_EVENT_GUI = 64,
    DRAW_EVENT_BEGIN = 72,
    DRAW_EVENT_END = 73,
    DRAW_EVENT_GUI_BEGIN = 74,
    DRAW_EVENT_GUI_END = 75,
    DRAW_EVENT_PRE = 76,
    DRAW_EVENT_POST = 77,
};

// How room drawing reaches the sprite and background drawers; a hook left
// null draws nothing.
struct RoomDrawHooks
{
    void (*spriteDraw)(CSprite* sprite, float frame, float x, float y, float xScale, float yScale, float angle,
                       uint32_t colour, float alpha) = nullptr;
    void (*spriteDrawSimple)(CSprite* sprite, int frame, float x, float y) = nullptr;
    void (*backgroundTiled)(int background, float x, float y, float xScale, float yScale, bool hRepeat,
                            bool vRepeat, float clipLeft, float clipTop, float clipWidth, float clipHeight,
                            uint32_t colour, float alpha) = nullptr;
    void (*backgroundPart)(int background, float left, float top, float width, float height, float x, float y,
                           float xScale, float yScale, uint32_t colour, float alpha) = nullptr;
};
extern RoomDrawHooks g_RoomDrawHooks;

void DrawTheRoom(const int32_t cull[4]);
void Room_UpdateViews();
void Room_DrawLayersByDepth(const int32_t cull[4]);
void Room_DrawInstancesAndParticles(const int32_t cull[4]);
void Room_DrawInstances();
void Room_PerformDrawEvent(const int32_t cull[4], int type, int subtype);
bool Room_PerformDrawEventClearing(const int32_t cull[4], int type, int subtype, bool clear);
