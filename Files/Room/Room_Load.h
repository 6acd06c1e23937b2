// Reading rooms from the game file (the table-level readers are in Room_Table.h).
#pragma once
#include <cstddef>
#include <cstdint>

class CCode;
class CRoom;
struct GameFileView;
struct GameFileChunk;

// Fills a room resource from its ROOM entry at the offset. Checks everything
// against the file first; false (with a console message) leaves the room reset.
bool Room_LoadEntry(CRoom* room, const GameFileView& file, uint32_t offset, int index);

// ROOM chunk: a count, then count u32 entry offsets from the file start (0:
// an empty slot). False when any of it is bad.
bool Room_LoadChunk(const GameFileView& file, const GameFileChunk& chunk);
// The room order in the game header data; its place depends on the format
// version. False (and an empty order) when the order does not fit the header.
bool Room_LoadOrder(const GameFileView& file, const GameFileChunk& header, int version);

// Replaces the room order with count little-endian s32 room indices.
void Room_SetOrder(const uint8_t* indices, int count);

// A code object made from the room creation code text (null for none), kept
// with its own copy of the text until the room table is emptied.
CCode* Room_MakeTextCode(const char* text);
