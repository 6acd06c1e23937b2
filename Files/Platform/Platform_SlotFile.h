// The files of the game's slots: binary (file_bin_), text (file_text_) and
// the legacy single file (their script functions: Function_File.cpp).
//
// A slot is a standard buffered stream on the file itself, at its name,
// opened as the game's mode says: reading (the legacy file), appending ("a+":
// file_text_open_append, file_open_append), reading and writing ("r+", or
// "w+" where the name holds no file: file_bin_open mode 2) or writing ("w":
// file_text_open_write, file_bin_open mode 1, file_open_write, and
// file_bin_rewrite from there on). Whatever the game does to the name meets
// the file the slots write (reads, exists, rename, delete, listings, other
// slots on it, whole-file writes), and what a slot hands over (a flushing
// call, a full buffer, the end of the step, the close) is in the file at
// once: a kill keeps it, so a kill between steps leaves every line the game
// ended with its end.
//
// A slot opened for writing starts a new file at the name while the old one
// is kept beside it under a passing name (the game's listings never show it),
// until the new one is on the disk: at the slot's close or at the end of the
// step that opened it, whichever comes first. Both files are noted in the
// run's record before the name changes (the new file is made without a name
// and given it once noted, where the file system makes such files), and so is
// a new file at a name that held none, before the name holds it. A kill or a
// power cut before that leaves the old file: the next start puts it back
// where the name holds the run's new file or none, and removes a name that
// was new while it holds the run's file; a newer file at the name (another
// run's save, one the player put there, made anew or copied over the run's:
// the run's file is told by its identity, birth time and generation, and by
// its size and change time noted around each of the run's writes to it while
// the disk stayed mounted) is kept, and the old one goes, but
// where the disk numbered its files anew since (exFAT and FAT mounted again)
// the run's file cannot be told from another, and the old one goes back. The
// close syncs the file and then its folder once, with the old file's removal
// in it. So a save opened, written and closed in
// one step is the old file or the new one whole, and its close returns once
// the new one is on the disk; from the end of its step on, the slot writes
// the file in place as the others do. A writing slot that could not write
// every byte (a full disk) puts the kept old file back at its close, and
// says so with the system's reason. A writing open of a file other slots
// hold empties that file in place, so that they go on in it, with the old
// bytes kept as a copy beside it (unless a writing slot of this step keeps
// the old file already); so does one of a file of more than one name, so
// that every name has the new bytes (the old ones go back in place). A new
// file takes the old one's owner, modes, extended attributes and ACL.
//
// The slots that write write through the slot layer's own stream
// (Platform_SlotStream.h): a write the disk refuses is said once for the
// file and leaves no part of a line, and a text slot's refused lines wait
// for its next write.
//
// Appending and reading-writing slots write the file in place: nothing is
// copied at their open, and nothing waits for the disk at their close. An
// appended line never touches what the file held, so a power cut loses at
// most what the disk had not written yet; a disk that kept a text file's new
// length without its bytes (they read as 0 bytes) has them cut off by the
// next start, back to the last whole line, where that tail is made wholly of
// 0 bytes inside what the run's slots appended (the length the file had
// before is noted once a run, and where the slots stopped appending at each
// last close): bytes another program added are kept. Every file a slot wrote
// in place is synced before the process ends (SlotFile_SyncWritten), however
// many there are: a power cut after the game's end loses none of it.
//
// A whole-file write (a save, an ini file, a copy) over a file slots hold
// writes it in place (Platform_Replace.h), the slots kept still meanwhile
// (TSlotsStill): what they handed over reaches the file first, each goes on
// in the new bytes at its own position, and the old file a writing slot kept
// goes once the new bytes are on the disk.
#pragma once
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

enum class SlotMode
{
    Read,
    Write,
    Append,
    ReadWrite
};

// The file at the path (mapped; a link in it is followed) opened for a slot
// in the mode (text: the slot writes text, never a 0 byte); null (errno set)
// when it does not open. A writing open that fails is said once for the
// file, with the system's reason, on standard error and in the console.
FILE* SlotFile_Open(const std::string& path, SlotMode mode, bool text = false);
// file_bin_rewrite: what the slot's stream holds is handed over and the path
// opened for writing in its place (the stream is closed); null when it does
// not open.
FILE* SlotFile_Rewrite(FILE* stream, const std::string& path);
// Closes a slot's stream as its mode says.
void SlotFile_Close(FILE* stream);
// The end of a step: what waits in the buffers of the slots that write is
// handed over (only where a stream holds any), and the writing slots opened
// in the step put their new files on the disk, and the old files kept beside
// them go.
void SlotFile_EndOfStep();
// The game acts on the name itself (deletes it, renames it or over it): a
// writing slot's new file at the path is put on the disk first, and the old
// file kept for it goes, so that no start after a kill brings back what the
// game removed.
void SlotFile_Settle(const std::string& path);
// The end of the game, once its slots are closed: every file a slot wrote in
// place is synced, and what the slots dropped is said (SlotStream_SayDropped).
void SlotFile_SyncWritten();

// The slots holding a file, kept still while a whole-file write writes it in
// place (from any thread): what they handed over reaches it first. source:
// the file whose bytes it is to hold, where known (-1 where not).
class TSlotsStill
{
  public:
    explicit TSlotsStill(const struct stat* file, int source = -1);
    ~TSlotsStill();
    TSlotsStill(const TSlotsStill&) = delete;
    TSlotsStill& operator=(const TSlotsStill&) = delete;
    bool Any() const { return !m_streams.empty(); }
    // The whole file is written and on the disk: an old file kept for it goes.
    void Saved();

  private:
    void* m_file = nullptr;
    std::vector<FILE*> m_streams;
};
