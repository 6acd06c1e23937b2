// The instance and tile records a room is built from. A ROOM entry in the game
// file holds them as lists of record offsets; loading checks and copies them
// into a RoomEntry side record, so nothing is ever written into the loaded file
// and no address is kept in a 32-bit word. Rooms added at run time get an
// empty RoomEntry of their own.
//
// Entries live in one pool owned by the room table: several rooms may share an
// entry (Room_Assign, the running room built from a resource), so an entry is
// released only when the whole pool is (Room_Init, Room_FreeAll).
#pragma once
#include <cstdint>

// One instance record of an entry (36 bytes in the file).
struct RoomInstanceEntry
{
    int32_t x;
    int32_t y;
    int32_t objectIndex; // negative: the record makes no instance
    int32_t id;
    int32_t creationCode; // index into the room-instance code table
    float xscale;
    float yscale;
    uint32_t colour; // low 24 bits blend, high byte alpha (255 opaque)
    float rotation;  // degrees
};

// One tile record of an entry (48 bytes in the file).
struct RoomTileEntry
{
    int32_t x;
    int32_t y;
    int32_t background;
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t id;
    float xscale;
    float yscale;
    uint32_t colour;
};

struct RoomEntry
{
    // A list that is absent differs from an empty one: building a room from an
    // entry without an instance list makes no created-id list.
    bool hasInstances = false;
    int32_t instanceCount = 0;
    RoomInstanceEntry* instances = nullptr;
    bool hasTiles = false;
    int32_t tileCount = 0;
    RoomTileEntry* tiles = nullptr;
};

// A new empty entry in the pool (both lists absent).
RoomEntry* RoomEntry_New();
// Appends one record, making the list when the entry has none.
RoomInstanceEntry* RoomEntry_AppendInstance(RoomEntry* entry);
RoomTileEntry* RoomEntry_AppendTile(RoomEntry* entry);
// Releases every entry of the pool.
void RoomEntry_FreeAll();
int RoomEntry_PoolCount();
