// One tile of a room: a rectangular part of a background image placed at a
// position, depth, scale, blend colour and alpha. The tile operations are
// members of CRoom (Room_Class.h) and live in Room_Tile.cpp.
#pragma once
#include <cstdint>

struct RoomTile
{
    float x;            // left edge in the room
    float y;            // top edge in the room
    int32_t background; // background resource shown
    int32_t left;       // source rectangle within the background
    int32_t top;
    int32_t width;
    int32_t height;
    float depth; // greater depths are drawn first
    int32_t id;  // tile id, unique among the tiles given out in this run
    float xscale;
    float yscale;
    uint32_t blend; // 24-bit BGR
    float alpha;    // 0 to 1
    bool visible;
};

// Number of records a tile array grows by when it is full.
inline constexpr int kTileGrowth = 10;
