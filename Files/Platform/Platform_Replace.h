// The crash-safe replace: how the runner writes a whole file over another so
// that a kill, a crash or a power cut at any moment leaves the old file or the
// new one, never a part of either, and how the next start finishes what a run
// that died left. Every durability rule of the runner's whole-file saves is
// here (those of the game's file slots: Platform_SlotFile.h).
//
// A file written under its final name only once it is complete: for writers
// of a whole file in one call (saved games, buffers, ini files, secure maps,
// images, downloads). Open makes a new file without a name in the target's
// folder (so the rename cannot cross file systems, and nothing of it shows in
// the folder or is left there when the process dies); Commit flushes it to the
// disk, links it beside the target under a passing name, renames that over the
// target and flushes the folder, so a process that dies while writing leaves
// the old file or the new one, never a part of either. Where the file system
// has no files without names the new file is made under that passing name at
// Open instead. A link as target is followed: the file it names is replaced.
// The new file takes the target's modes, its user extended attributes and
// access ACL, and its owner and group where the process may give them (root
// any; another user a group of its own), so that a run as root leaves the
// player's saves the player's. Dropped without Commit, the new file is
// removed.
//
// The target itself is written, in place, where no other file can take its
// place: the folder takes no new file (the new bytes are then made in a
// folder of the runner's own: its state folder, else its runtime folder, else
// one of this user's alone in the temporary folder) or no rename over the
// target (a folder keeping each file to its owner), the target has more
// than one name (a hard link: every name is to have the new bytes), or slots
// of the game's hold it (Platform_SlotFile.h: what they handed over reaches
// it first, and each goes on in the new bytes at its own position, as
// writing the file itself would leave them). The copy is noted on the disk first (a copy that
// cannot be noted anywhere is not begun: the target stays), and a start
// after a kill that cut it finishes it from the new file. Where the target's
// disk shares blocks between files, the target is given the new file's
// blocks (no byte is written over an old one, so no room is needed for them);
// on such a disk that copies on write, new bytes that lie on another disk are
// first written into the target past its end (room a disk or quota group
// refuses leaves the target as it was), then shared over its start.
// Elsewhere the complete new file is copied over the target's bytes (what
// grows the target first, past its old end) and the target's tail cut after
// them, so the target is never emptied or shortened on the way; room on the
// target's disk for every new byte is taken before the first is written (a
// save that does not fit leaves the target as it was, and keeps none of that
// room). A copy that fails once an old byte is written over keeps the new
// file and its note for the next start to finish, unless a later write of
// this run replaces the target whole. A save that fails is said once per
// file, on standard error and in the console.
//
// No name of the game's is ever taken for one of these files. Each passing
// name is first noted on the disk, before it exists, in a record of this run
// kept outside every save area (in the first of those folders of the
// runner's that takes it) and locked for the life of the process, and its
// note goes only once the name is gone from the disk too (its folder synced),
// so that a power cut at any moment leaves no passing name unnoted; a name
// that cannot be noted is not made (but for a file without a name, where no
// record can be made anywhere: its name is made just before it is renamed
// over the target). The runner's folders are used only where they are real
// folders of this user's alone (the session's runtime folder too), and what
// is in them is made from the checked folder, no link followed; a file a
// file system made under a passing name and then refused to open is removed
// at once;
// File_RemoveLeftReplacements reads the records of runs that no longer hold
// their lock and removes only the files still matching what they noted.
//
// What a start finishes (File_RemoveLeftReplacements): the passing files of
// writers that died before their rename are removed, as the records of their
// runs list them, and the copies over a target that a kill cut are finished:
// nothing else is touched, and no folder of the game's is searched. A passing
// file goes by the run's token in its name, whoever the file system shows as
// its owner; a copy is finished only while its target holds what the copy
// left (by its size and time, or the new bytes it holds: a remount may number
// files anew), and a target holding anything else is taken for a file that
// replaced it. A folder back on another device than noted (a disk mounted
// again after a restart) is known for the run's by a file of the run found
// in it, or by its inode number and the time it was made, as noted. A record
// is kept while a file it notes cannot be looked for (its folder is missing
// or not known for the run's: a save area not mounted now, its mount point
// empty; or the look-up fails otherwise than "no such file": a file system
// whose process died), for at most ten starts and thirty days, whichever
// ends later; and while a copy over a target that is there does not fit, for
// as long as it takes. A start changes a record only once what it removed is
// gone from the disk. Each record is settled in a process of its own (records
// of different folders side by side), which tells the start what folders it
// looks in: one that makes no progress for a moment (a FUSE or network disk
// whose server hangs or crawls) is killed, and the record is settled again
// without those folders, their entries kept for a later start; and the whole
// look has one budget of a few seconds, past which every process still at
// work is killed and its record left as it is (one copying a save's bytes
// back over its name has a little longer to end the copy, and is then let
// finish alone rather than leave the save half put back). What was left is said once,
// so that neither the start nor the runner's end waits on such disks.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

// A file written under its final name only once it is complete (see the top
// of this file).
class TReplaceFile
{
  public:
    TReplaceFile() = default;
    ~TReplaceFile() { Abandon(); }
    TReplaceFile(const TReplaceFile&) = delete;
    TReplaceFile& operator=(const TReplaceFile&) = delete;
    TReplaceFile(TReplaceFile&& other) noexcept;
    TReplaceFile& operator=(TReplaceFile&& other) noexcept;

    // mode is a stdio mode for writing ("w", "wb"): the new file starts
    // empty. False when the target cannot be written (a missing folder, a
    // read-only file or folder, a folder of that name, a name the file
    // system refuses).
    bool Open(const char* path, const char* mode);
    // Open's "w" for bytes the runner already holds whole in a file of its
    // own (File_OpenScratch), from the descriptor's start, synced to the disk
    // by the caller. Where the runner's file can be linked beside the target
    // (the same file system), it becomes the new file itself and nothing is
    // copied; otherwise its bytes are copied into the new file Open would
    // make (staged where the folder takes no new file). Commit then takes the
    // routes it takes for Open, slots holding the target included. The
    // descriptor stays the caller's.
    bool OpenWith(const char* path, int source);
    FILE* Stream() const { return m_stream; }
    bool IsOpen() const { return m_stream != nullptr; }
    const std::string& Target() const { return m_target; }
    // True when the target now holds every byte written; on any failure the
    // target is left as it was.
    bool Commit();
    void Abandon();
    // Flushes what was written and syncs it to the disk ahead of Commit, which
    // then has only the rename and the folder left: a writer on another thread
    // does the slow part there. Nothing is written after it; false on failure.
    bool Sync();

  private:
    bool OpenFrom(const char* path, const char* mode, int source);
    bool LinkPassing(int fd, const std::string& target, bool rightAway);
    // Copies the new file (fd) over the target, through out when it is open
    // already, once room for it is taken and the copy noted; begun is set
    // once a byte of the target has been written over.
    bool CopyOverTarget(int fd, int out, bool* begun);

    FILE* m_stream = nullptr;
    bool m_synced = false;
    bool m_staged = false; // made in the runner's own folder, to be copied over the target
    int m_dir = -1;        // that folder, held open (checked) while the file is staged there
    std::string m_temp;    // the passing name, empty while the file has none
    std::string m_folder;  // the new file's folder with every link resolved
    std::string m_target;
};

// Replaces the file at path (no mapping) with the bytes, as TReplaceFile does.
bool File_Replace(const char* path, const void* data, size_t size);

// A new empty file of the runner's own for bytes received before they are
// written anywhere (downloads): without a name, in the runner's state folder
// (else the temporary folder), never in a save area, so nothing of it shows
// to the game and nothing is left when the process dies. -1 when none can be
// made.
int File_OpenScratch();

// A folder of the runner's own below its state folder
// ($XDG_STATE_HOME/zentravik/name), held open once checked as the folders of
// the run's records are (a directory, not a link, of this user's alone; made
// where missing when make is set): what is in it is opened from the
// descriptor. -1 where it cannot be used.
int File_OpenStateFolder(const char* name, bool make);

// The passing name TReplaceFile gives a new file beside the target's name in
// the folder: hidden, marked with the run's token, and made of whole
// characters of the name (cut short so that any name a folder holds fits).
std::string File_PassingName(const std::string& folder, const std::string& name, const std::string& token,
                             size_t nameMax = 255);

// The passing name a writing slot keeps a target's old file under while a
// new file (inode) takes the name: the whole name, the new file's inode and
// the run's token in it, so that a start that lists the folder knows what to
// put back without a note. Empty where the whole name does not fit.
std::string File_KeptName(const std::string& folder, const std::string& name, const std::string& token,
                          unsigned long long inode, size_t nameMax = 255);

// True when a file name (no folder) is a passing name of this run's, or of
// another run's whose record is there: the game's listings leave it out.
bool File_IsPassingName(const std::string& name);

// Puts the folder's entries (the names made, renamed or removed in it) on the
// disk: false where that fails.
bool File_SyncFolder(const char* folder);

// Removes what runs that died left and finishes their cut copies (see the top
// of this file). Runs at start-up.
void File_RemoveLeftReplacements();
// Removes the runner's own folders (and their folders of records, staged
// files and moves) that are empty; the record's end calls it at exit.
void File_RemoveEmptyOwnFolders();
// False makes later starts settle each record in this process, not in one of
// their own (which bounds how long a look at a folder that does not answer
// holds the start): tests that settle thousands of damaged records take it.
void File_SettleApart(bool apart);
// False makes every later TReplaceFile take the route of file systems without
// files that have no name (tests take both routes through it).
void File_UseUnnamedReplacements(bool use);
// Tests: the error every later making of a file under a passing name in a
// save folder fails with once the file is made, as a file system that makes
// it and then refuses to open it does (EACCES); 0 (the default) for none.
void File_FailPassingOpens(int error);

// Writes the bytes to the path as it stands (no mapping); a failure to open is
// said once for the file, as every refused save is, and at every call as
// "_WriteFile: " and the system's reason on standard error.
bool _WriteFile(const char* path, const void* data, size_t size);
