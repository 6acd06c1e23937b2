// The ROOM chunk for the game-file writer: room entries with their
// background, view, instance and tile lists.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/GameFileWriter.h"

namespace zktest
{

struct RoomBackgroundInfo
{
    bool visible = false, foreground = false;
    int32_t index = -1, x = 0, y = 0;
    bool htiled = true, vtiled = true;
    int32_t hspeed = 0, vspeed = 0;
    bool stretch = false;
};

struct RoomViewInfo
{
    bool visible = false;
    int32_t viewX = 0, viewY = 0, viewW = 640, viewH = 480;
    int32_t portX = 0, portY = 0, portW = 640, portH = 480;
    int32_t hborder = 32, vborder = 32, hspeed = -1, vspeed = -1, follow = -1;
};

struct RoomInstanceInfo
{
    int32_t x = 0, y = 0, object = 0, id = 0;
    // A code index when the file has a CODE chunk (-1 none), else the source text.
    int32_t code = -1;
    std::string codeText;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
    float rotation = 0.0f;
};

struct RoomTileInfo
{
    int32_t x = 0, y = 0, background = 0, left = 0, top = 0, width = 16, height = 16;
    int32_t depth = 0, id = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
};

struct RoomInfo
{
    bool present = true; // false: a 0 offset in the chunk (an empty slot)
    std::string name = "room0";
    std::string caption; // empty: no caption
    int32_t width = 640, height = 480, speed = 30;
    bool persistent = false;
    uint32_t colour = 0x000000;
    bool showColour = true;
    int32_t code = -1;    // code index with a CODE chunk
    std::string codeText; // source text without one (empty: none)
    uint32_t flags = 0;
    // The lists; an empty background, view, instance or tile list is written
    // with offset 0 unless writeEmptyLists is set.
    std::vector<RoomBackgroundInfo> backgrounds = std::vector<RoomBackgroundInfo>(8);
    std::vector<RoomViewInfo> views = std::vector<RoomViewInfo>(8);
    std::vector<RoomInstanceInfo> instances;
    std::vector<RoomTileInfo> tiles;
    bool writeEmptyLists = false;
    // Fields of format version 6 and later.
    bool physics = false;
    float gravityX = 0.0f, gravityY = 10.0f, pixelsToMetres = 0.1f;
};

// Adds the ROOM chunk. withPhysics writes the 88-byte entries of format
// version 6 and later; withCode says whether creation codes are code indices.
void AddRooms(GameFileWriter& writer, const std::vector<RoomInfo>& rooms, bool withPhysics = true,
              bool withCode = true);

} // namespace zktest
