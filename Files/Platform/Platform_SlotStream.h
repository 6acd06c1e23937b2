// The stream a writing, appending or read-write slot writes through
// (Platform_SlotFile.h): a standard stream whose bytes reach the file by the
// slot layer's own writes, so that
// - a write the disk refuses (a full disk; one it takes only part of counts
//   as refused for want of room, the rest not tried, and so does on a FUSE
//   disk with no free block left the part past the block the file ends in,
//   which a server may say it took and keep nothing of) is said once for the
//   file, with the system's reason, on standard error and in the console,
//   and leaves no part of what it held but a text slot's whole lines: the
//   rest of what it wrote is cut off again, where that is still the file's
//   end;
// - a text slot's refused bytes wait, in order, and go with its next write,
//   so that a line lands whole or not at all: lines the disk refused land
//   once it has room again. What still waits at the close is dropped, and
//   a line the slot began in the file whose rest is dropped is ended (its
//   line end alone landing) or else cut off again. Past kWaitingMax bytes
//   waiting, the whole lines among them are dropped. The lines (and a binary
//   slot's bytes) dropped are counted for the file, and the end of the game
//   says how many;
// - an appending write that the file system refuses (a FUSE server that
//   takes an appending open and then refuses its writes, or refuses a write
//   at an end it has not read) is made another way: once the file's last
//   byte is read, then without the appending flag, at the end a seek finds.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

struct TSlotStream;

inline constexpr size_t kWaitingMax = 1 << 20;

// A stream on fd (the stream's own from here on) in the stdio mode given;
// append: every write goes to the file's end (atEnd: without the appending
// flag, the file system refused it). Null (fd closed, errno set) on failure;
// *writes is the stream's state for the calls below.
FILE* SlotStream_Open(int fd, const char* mode, bool text, bool append, bool atEnd, const std::string& path,
                      TSlotStream** writes);
// What waits is tried again: 0 when every byte handed over is in the file,
// else the system's reason for the first refused write.
int SlotStream_Missing(TSlotStream* writes);
// While set, a refused write is not said at once: the slot's close says it
// (a writing slot that puts the old file back).
void SlotStream_SayAtClose(TSlotStream* writes, bool atClose);
// Told before (before set: n bytes to be written, at the file's end when at
// is -2, else from at, -1 where not known; the change leaves the file no
// shorter than cut, -1 where it leaves it no shorter than it is) and after
// each change the stream makes to the file; null for none.
using TSlotWatch = void (*)(void* watching, bool before, size_t n, long long at, long long cut);
void SlotStream_Watch(TSlotStream* writes, TSlotWatch watch, void* watching);
// Says, once a run for each file, that a write of a slot's was refused.
void SlotStream_SayRefused(const std::string& path, int error);
// The end of the game, for a slot the game left open: what waits is tried
// again, else dropped (and counted).
void SlotStream_DropWaiting(TSlotStream* writes);
// The end of the game: says, for each file, how many lines (and bytes) its
// slots dropped, with the reason of the first refused write, on standard
// error and in the console.
void SlotStream_SayDropped();
