// The operating-system layer: clock, sleeping, threads and locks, files and
// directories, paths, processes and opening documents. Built on POSIX.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <spawn.h>
#include <string>
#include <vector>

struct stat;

namespace host
{
// Monotonic clock in microseconds since an arbitrary fixed point. 64-bit
// signed: it does not wrap for hundreds of thousands of years.
int64_t ClockMicros();
void SleepMillis(int64_t ms);

// Asks for large pages behind the whole pages inside a block of `size` bytes
// at `p`, when it is large (whole images): its first writes then cost a
// fault for each 2 MB instead of each 4 KB. Only a hint; the contents and
// the block's use are the same either way.
void AdviseLargeBlock(void* p, size_t size);

// `size` bytes of zeros on pages of their own, each page taken from the
// system only when first written; null when the address space has no room.
// Never given back.
void* ReserveZeroPages(size_t size);

// A plain non-recursive lock.
class Lock
{
  public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void Acquire();
    bool TryAcquire();
    void Release();

  private:
    alignas(16) unsigned char m_storage[64];
};

// Runs fn(arg) on a new thread with a stack of at least stackBytes and waits
// for it to end; false, without running fn, when no such thread can be made.
// For work that recurses deeper than a thread's usual stack allows.
bool RunWithStack(size_t stackBytes, void (*fn)(void*), void* arg);

// Starts fn(arg) on a new thread; returns 0 and fills *handle, or an errno value.
using ThreadFn = void* (*)(void*);
int ThreadStart(ThreadFn fn, void* arg, uint64_t* handle);
void ThreadJoin(uint64_t handle);
void ThreadDetach(uint64_t handle);

// Paths the player gave (the game file, the switches' files) and the folders
// the runner works in are the system's, where '\' is a character of a name:
// once kept here, a path that begins with one (as it was given, or made
// absolute, or its folder) keeps that beginning as it is in NormalisePath and
// every call below, and only the rest has '\' read as a separator.
void KeepSystemPath(const char* path);
// The path made absolute against the current directory, "." and ".." and
// repeated '/' folded, with '\' kept as a character.
std::string SystemAbsolutePath(const char* path);

// Files and directories. Paths may use '\' or '/' as separators, except in
// the beginnings kept as the system's (KeepSystemPath).
std::string NormalisePath(const char* path); // '\' becomes '/'
bool FileExists(const char* path);           // exists and is a regular file (not a directory or device)
bool DirectoryExists(const char* path);
bool IsLink(const char* path);           // a symbolic link (whatever it points at)
bool MakeDirectory(const char* path);    // one level; true when it exists afterwards
bool MakeNewDirectory(const char* path); // one level; true only when this call made it
bool RemoveDirectory(const char* path);
bool RemoveFile(const char* path);
bool MakeWritable(const char* path);
// Moves a file to a name that must be free: an existing file of that name is
// never replaced (false, errno EEXIST). Where the file system takes no such
// move, the file gets a second link under the new name and loses the old one;
// where it has no links either (FAT, exFAT), the name is first taken by an
// empty file made only if none exists, and the file is renamed over it:
// beforePlaceholder, when given, is called first, and a kill between the
// two leaves that empty file at the new name. Where that empty file cannot
// be made (a network file system refusing it), or beforePlaceholder gives
// false, the file is renamed to the new name once a look-up finds it free.
// False, with errno, when the file could not be moved; it is then where it was.
// Both paths are the system's: a '\' is a character of a name (the source
// is a name as a folder's listing gives it).
bool MoveFile(const char* from, const char* to, const std::function<bool()>& beforePlaceholder = {});
bool SameFile(const char* a, const char* b); // both exist and are one file or directory
// Opens a regular file of at most maxSize bytes for reading (the descriptor
// is not inherited by programs started later); -1 otherwise, with the reason
// in *problem when given, in the system's words ("No such file or directory",
// "Permission denied", "Is a directory", "File too large", "Not a regular
// file", ...). Never waits: a named pipe or a device is refused at once.
int OpenRegularFile(const char* path, uint64_t maxSize, std::string* problem);
// Why a file cannot be read whole: OpenRegularFile's reason, empty when it opens.
std::string ReadProblem(const char* path, uint64_t maxSize);
// True when the path opens for reading, whatever it is, without waiting (a
// named pipe with no writer opens).
bool OpensForReading(const char* path);
// Why a file cannot be opened for appending, made when missing: empty when it
// can (a file made to try is removed again). Opening never waits: a named pipe
// that nothing reads is refused (ENXIO). What is no regular file (a pipe, a
// socket, a device) must stay open to be written as one stream: its
// descriptor is then handed in *held (closed when held is null); *held is -1
// otherwise.
std::string AppendProblem(const char* path, int* held = nullptr);
// Names in a directory (without "." and ".."), with their stat attributes.
struct DirEntry
{
    std::string name;
    bool isDirectory;
    bool isRegular;
    bool readOnly;
    bool hidden; // a leading '.' stands for the hidden attribute
};
bool ListDirectory(const char* path, std::vector<DirEntry>& out);

// Room on the disk for the file open at fd to hold length bytes, taken before
// they are written over it in place: the blocks past its end are allocated
// without changing its size, and the free space must hold what they do not
// cover (every block where the file system allocates none ahead; every block
// written, over the old bytes too, where it copies on write; and the blocks
// it shares with a copy of it, where it writes over them). A file system
// that tells no free space is taken at its word. False, with errno (ENOSPC,
// EDQUOT or EFBIG: it does not fit), and nothing taken, otherwise.
bool ReserveFileSpace(int fd, int64_t length);
// Gives back what ReserveFileSpace took when nothing is written after all:
// the file keeps its bytes, its size and its time of change.
void ReleaseFileSpace(int fd);
// Gives the file open at out the bytes of the file open at in from offset
// from on (length of them, or 0: up to its end), at offset at, by sharing
// their blocks (no byte is written over, no room is taken for them) where the
// file system shares blocks between files: 0, or the errno (EOPNOTSUPP or
// EXDEV: these two files cannot share blocks; EINVAL: a range not on the
// file system's block bounds, other than one ending at in's end and at or past
// out's end; ENOSPC: no room for the file system's own records of it).
int ShareBlocks(int in, int64_t from, int64_t length, int out, int64_t at);
// True when the disk of the file open at fd writes every block changed anew
// (copies on write), so that writing over its bytes takes new room.
bool WritesAnew(int fd);
// True when ShareBlocks can share blocks of in with out (one file system that
// shares blocks, through an overlay too); nothing is changed.
bool CanShareBlocks(int in, int out);
// False (errno ENOSPC) where the file at path lies only in an overlay's lower
// layer, so that opening it for writing copies it into the upper one, and the
// upper disk has no room for that copy and its growth to length bytes: it is
// then not to be opened for writing. True elsewhere (or where that cannot be
// told).
bool RoomToCopyUp(const char* path, int64_t length);
// Looks the path up (lstat, or stat when links are followed): 0, or -1 with errno.
int LookUp(const char* path, struct stat* st, bool followLinks);
// A hook for tests: the error a call is to fail with as a failing file system
// fails it (a look-up of the path: ENOTCONN of a file system whose process
// died, EIO; a reservation, path null: EOPNOTSUPP where nothing is allocated
// ahead, ENOSPC), or 0 to make the call. Null (the default) makes every call.
enum class FileCall
{
    LookUp,
    Reserve,
    Share, // a sharing of blocks (path null), as a file system that shares none refuses it: EOPNOTSUPP
    Move,  // a move that must not replace (path: the source), as a file system refuses it: EINVAL
    Link,  // a second link of a file (path: the file), as a file system without links refuses it: EPERM
    Create // the making of a file only where none is (path: the file), as a network one refuses it: EACCES
};
extern int (*FileFault)(FileCall call, const char* path);
std::string CurrentDirectory();
std::string ExecutablePath();
std::string AbsolutePath(const char* path); // no need for the path to exist
std::string GetEnv(const char* name);       // empty when unset
std::string HomeDirectory();
std::string LocalDataDirectory();   // $XDG_DATA_HOME or ~/.local/share
std::string RoamingDataDirectory(); // $XDG_CONFIG_HOME or ~/.config
std::string StateDirectory();       // $XDG_STATE_HOME or ~/.local/state
std::string TempBase();             // $TEMP, $TMP, $TMPDIR or /tmp

// Marks of a live process: a file holding an advisory lock, which the kernel
// drops when the process ends, however it ends (so a reused process id never
// passes for the owner). The descriptor is not inherited by programs started
// later. MakeLockedFile creates the file at path, holding the lock and
// containing this process's id: made under another name and linked into
// place, it is never seen unlocked, and an existing file is left alone.
// Returns the descriptor, or -1.
int MakeLockedFile(const char* path);
// MakeLockedFile for the name in the folder open at dir (AT_FDCWD: the
// current one), its links never followed.
int MakeLockedFileAt(int dir, const char* name);
// The lock of an existing regular file of this user that no live process
// holds: the descriptor holding it, or -1 (held, missing, another user's, not
// a plain file, or replaced while the lock was taken).
int TakeAbandonedLock(const char* path);
void CloseLockedFile(int fd);

// Opens /dev/null as each of standard input, output and error that the
// process was started without (a launcher or a service may close them), so
// that no file the process opens later takes their numbers and receives what
// is written to them. To be called before anything is opened.
void OpenMissingStandardStreams();

// Adds to a spawn's file actions the closing of every descriptor above
// standard error (after the actions already added): a program the runner
// starts keeps its standard input, output and error and nothing else of ours
// (no game file, save file, log, socket or pipe), whatever flags they were
// opened with.
void Spawn_KeepOnlyStandardStreams(posix_spawn_file_actions_t* actions);
// Runs program with arguments (split on blanks as a shell would not: one
// string, run through /bin/sh -c), holding only the standard streams of the
// runner. The program stays in the runner's process group, so that in a
// terminal it is part of the runner's job: it may read the terminal, and
// Ctrl+C, a closed terminal and a signal to the group reach it as they reach
// the runner. A program the runner waits for (waited) is also killed by the
// system should the runner end without ending it (killed, crashed): the
// calling thread must outlive it, as a thread that waits for it does.
// Returns the child's pid or -1.
int64_t SpawnProcess(const char* commandLine, const char* directory, bool waited = false);

// A program and what it started that can still be found (its descendants,
// looked up in /proc each time), to end them together. A process ended and
// replaced by another of the same number is told apart by its start time.
class ProgramTree
{
  public:
    explicit ProgramTree(int64_t pid);
    // Sends the signal to every live member (a stopped one is continued to take it).
    void Signal(int signal);
    // Whether a member is left that has not ended.
    bool Alive();
    // Stops every member, so that none starts another, then kills them all.
    void Kill();

  private:
    struct Member
    {
        int pid;
        unsigned long long start;
    };
    void Refresh();
    std::vector<Member> m_members;
};

// The program the runner waits for (0: none). WaitedProgram_End, for a
// runner that ends while it waits (its stop watch), ends it and what it
// started: SIGTERM, then SIGKILL to what is left after up to a second.
// WaitedProgram_Kill sends the program SIGKILL at once (async-signal-safe).
void WaitedProgram_Set(int64_t pid);
void WaitedProgram_End();
void WaitedProgram_Kill();
// Polls a spawned child: true and the exit code when it has ended.
bool ProcessFinished(int64_t pid, int* exitCode);
// Opens a document or address with the desktop's handler (xdg-open).
bool OpenDocument(const char* file, const char* parameters, const char* directory);
// Hands an address to the desktop's handler (xdg-open), never running it as a
// program; false when the handler could not be started.
bool OpenURL(const char* url);

// Scheduling priority of the process and of the calling thread, named by the
// Windows priority classes (0x40 idle, 0x20 normal, 0x80 high, 0x100
// realtime) and thread priorities (-15 idle .. 15 time critical). They become
// one nice value of the calling thread; raising it above normal needs the
// privilege to, and a refusal is not reported.
void SetPriority(int priorityClass, int threadPriority);
// The nice value SetPriority gives a class and thread priority.
int NiceValueOf(int priorityClass, int threadPriority);
} // namespace host
