#include "Platform/Platform_SlotFile.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Replace.h"
#include "Platform/Platform_ReplaceInternal.h"
#include "Platform/Platform_SlotStream.h"
#include "Platform/Platform_StopWatch.h"
#include "Host/OS/OS.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <set>
#include <stdio_ext.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace replacing;

namespace
{
// A file slots hold, or wrote in place and that is not synced yet.
struct TFile
{
    dev_t device = 0;
    ino_t inode = 0;
    int fd = -1;           // its own descriptor, for the syncs
    std::string path;      // where a slot opened it
    std::string kept;      // the old file, kept under this passing name (a "k" entry) until this is on the disk
    std::string reach;     // a file of more than one name emptied in place: a passing name of its own meanwhile
    bool fresh = false;    // made at a name that held no file, noted as new (an "n" entry) until it is on the disk
    bool made = false;     // made at its name by a slot: its folder is synced with it
    bool unsynced = false; // written in place since its last sync
    bool text = false;     // written by text slots: no 0 byte in it is the game's
    int appended = 0;      // 1: noted as text written in place (a "w" entry); 2: no more (binary bytes too)
    int standing = 0;      // that entry's number in the record
    size_t endAt = 0;      // where its end field is in it
    int streams = 0;       // the slots' streams on it
    TSeen seen;            // while it is kept or fresh: what tells it from another file at its name (a "v" entry)
    unsigned long long ahead = 0; // while not 0: the "v" entry notes writes up to this length (Seen)
    long long writeAt = -1;       // where the change under way writes (Seen: -2 at the end, -1 not known)
};

struct THeld
{
    FILE* stream;
    TFile* file;
    SlotMode mode;
    TSlotStream* writes; // its writes (null for a reading slot)
};

// Files closed unsynced are kept open for the sync at the end, this many at
// most: past them the oldest gives up its descriptor and is looked for by its
// name at the sync (or takes one again when a slot opens it). Past kFilesKept
// files known (what the run keeps of each, bounded), those without a
// descriptor are synced at once and forgotten, down to half of them: a file
// forgotten costs a sync, and its next append notes its length anew (another
// sync), so the bound lies well past the files a game writes a step.
constexpr size_t kUnsyncedKept = 64;
constexpr size_t kFilesKept = 1 << 16;
// A file kept or fresh this long has its writes noted ahead (Seen).
constexpr unsigned long long kAheadFrom = 4096;
// The end field of a "w" entry while slots hold its file.
constexpr unsigned long long kHeld = ~0ULL;

// The main thread opens and closes the slots; a whole-file writer on another
// thread may look at them (TSlotsStill). Never freed: the sync at exit may
// come after the static objects are gone.
std::mutex& Lock()
{
    static std::mutex* s_mutex = new std::mutex;
    return *s_mutex;
}
std::vector<TFile*>& Files()
{
    static std::vector<TFile*>* s_files = new std::vector<TFile*>;
    return *s_files;
}
// The files by identity (Find), and, oldest first, those that kept their
// descriptor when no slot held them any more (one may since be held again,
// closed or forgotten: each is looked up when it comes first).
struct TIdentityHash
{
    size_t operator()(const std::pair<dev_t, ino_t>& k) const
    {
        return std::hash<unsigned long long>()(static_cast<unsigned long long>(k.second) * 1000003ULL ^
                                               static_cast<unsigned long long>(k.first));
    }
};
std::unordered_map<std::pair<dev_t, ino_t>, TFile*, TIdentityHash>& ByIdentity()
{
    static auto* s_index = new std::unordered_map<std::pair<dev_t, ino_t>, TFile*, TIdentityHash>;
    return *s_index;
}
std::deque<std::pair<dev_t, ino_t>>& Resting()
{
    static auto* s_resting = new std::deque<std::pair<dev_t, ino_t>>;
    return *s_resting;
}
std::vector<THeld>& Held()
{
    static std::vector<THeld>* s_held = new std::vector<THeld>;
    return *s_held;
}

std::string NameOf(const std::string& path)
{
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string Identity(dev_t device, ino_t inode)
{
    return std::to_string(static_cast<unsigned long long>(device)) + " " +
           std::to_string(static_cast<unsigned long long>(inode));
}

// The time now as the file systems stamp files: a file changed after it shows
// a change time no earlier.
std::string Now()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return std::to_string(static_cast<long long>(t.tv_sec)) + " " +
           std::to_string(static_cast<long>(t.tv_nsec));
}

// A file the run makes or empties, as its entries name it: its identity and
// birth time ("0 0" where the file system does not tell it), so that a file
// the player makes later on the same number is told apart from it.
std::string Made(int fd, const struct stat& st)
{
    unsigned told = 0;
    unsigned long long birth[2], generation = 0;
    BirthOf(fd, nullptr, &told, birth, &generation);
    if ((told & 1) == 0 || (birth[0] == 0 && birth[1] == 0)) birth[0] = birth[1] = 0;
    return Identity(st.st_dev, st.st_ino) + " " + std::to_string(birth[0]) + " " + std::to_string(birth[1]);
}

// A "w" entry's end field: 20 digits.
std::string EndField(unsigned long long end)
{
    char text[32];
    std::snprintf(text, sizeof text, "%020llu", end);
    return text;
}

// The file system makes no file without a name there (the error of OpenUnnamed).
bool NoUnnamed(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// A name the run's record notes is back or gone (a rename or an unlink at
// path): its note ends once its folder has that on the disk, or stays for
// the next start.
void EndOnceSynced(const std::string& path, int within)
{
    if (SyncFolder(FolderOf(path), within)) RecordEnd();
}

TFile* Find(dev_t device, ino_t inode)
{
    const auto at = ByIdentity().find({device, inode});
    return at == ByIdentity().end() ? nullptr : at->second;
}

// The passing name a file of more than one name had while it was emptied
// in place goes (its note with it, once that is on the disk).
void DropReach(TFile* f)
{
    if (!f->reach.empty() && RecordDrop(f->reach)) f->reach.clear();
}

// The new file's bytes are on the disk (synced by the caller): once its
// name is too, a new name is noted as on the disk and the old file kept
// beside it goes (its note ends once that is on the disk), so that no start
// after a power cut puts the old file back over a save whose close
// returned, nor finds neither. What a folder that will not sync keeps is
// tried again at the next sync.
void Settle(TFile* f)
{
    // The old file kept beside it goes in the same sync of the folder that
    // puts the new name on the disk (the new file's bytes are there first).
    const bool beside = !f->kept.empty() && FolderOf(f->kept) == FolderOf(f->path) &&
                        (::unlink(f->kept.c_str()) == 0 || errno == ENOENT);
    if ((f->made || beside) && !SyncFolder(FolderOf(f->path), f->fd)) return;
    f->made = false;
    if (f->fresh)
    {
        RecordNote("d " + Identity(f->device, f->inode) + " " + f->path, {FolderOf(f->path)});
        RecordEnd();
        f->fresh = false;
    }
    if (beside)
    {
        RecordEnd();
        f->kept.clear();
    }
    else if (!f->kept.empty() && RecordDrop(f->kept))
        f->kept.clear();
    if (f->kept.empty()) DropReach(f);
    // (a write refused from here on is said at once: no old file is put back)
    if (f->kept.empty() && !f->fresh)
        for (const THeld& h : Held())
            if (h.file == f) SlotStream_SayAtClose(h.writes, false);
}

// A text file slots write in place from here on: its size now is noted
// (once), so that a start after a power cut cuts off what the disk had not
// written of the rest (a disk may have its new length and not its bytes:
// they read as 0 bytes, which no text slot writes). A file whose bytes the
// slots may make anything (a read-write slot) is noted so no more.
void NoteAppended(TFile* f)
{
    struct stat st;
    if (!f->text || f->appended != 0 || f->streams == 0 || ::fstat(f->fd, &st) != 0) return;
    const std::string head =
        "w " + Identity(f->device, f->inode) + " " + std::to_string(static_cast<long long>(st.st_size)) + " ";
    const std::string mount = MountedAs(f->fd);
    f->standing =
        RecordStand(head + EndField(kHeld) + " " + (mount.empty() ? "" : mount + " ") + f->path, {FolderOf(f->path)});
    f->endAt = head.size();
    if (f->standing != 0) f->appended = 1;
}

// Notes where the slots stopped appending to the file (no slot holds it), or
// that they hold it again.
void NoteEnd(TFile* f)
{
    struct stat st;
    if (f->appended != 1) return;
    if (f->streams > 0)
        RecordAmend(f->standing, f->endAt, EndField(kHeld));
    else if (f->fd >= 0 && ::fstat(f->fd, &st) == 0)
        RecordAmend(f->standing, f->endAt, EndField(static_cast<unsigned long long>(st.st_size)));
}

void ForgetAppended(TFile* f, bool forGood)
{
    if (f->appended == 1 && forGood)
    {
        RecordBegin();
        RecordNote("d " + Identity(f->device, f->inode) + " " + f->path, {FolderOf(f->path)});
    }
    if (f->appended == 1) RecordUnstand(f->standing);
    if (f->appended == 1 && forGood) RecordEnd();
    f->standing = 0;
    f->appended = forGood ? 2 : 0;
}

// Syncs the file; one that gave up its descriptor is looked for by its name
// (one moved since: its file system is synced whole).
bool SyncFile(TFile* f)
{
    if (f->fd >= 0) return ::fsync(f->fd) == 0;
    const int fd = ::open(f->path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == f->device && st.st_ino == f->inode)
    {
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        return synced;
    }
    if (fd >= 0) ::close(fd);
    const int dir = ::open(FolderOf(f->path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return true; // (its folder is gone: so is the file)
    const bool synced = ::syncfs(dir) == 0;
    ::close(dir);
    return synced;
}

// Puts the file on the disk (and settles it); false when its bytes did not get there.
bool Sync(TFile* f)
{
    if (!SyncFile(f)) return false;
    f->unsynced = false;
    Settle(f);
    if (f->appended == 1) ForgetAppended(f, false);
    return true;
}

bool CopyAll(int in, int out);
bool Protected(const TFile* f);

// A change of a slot's stream to the file (SlotStream_Watch): the file's "v"
// entry tells it while the file is kept or fresh. It notes the file's length
// and change time after each change, and, while one is made, the lengths it
// may leave (from the least it may cut the file to, up to its end). Past
// kAheadFrom bytes, writes from a known position are noted ahead, an eighth
// of the length at a time: the entry then says the file is being written, no
// shorter than it was and no longer than that, and the writes within it note
// nothing, so that a long text written in one step costs one write a line.
// The bytes written go on the checksum of the file's first bytes (in memory
// alone while noted ahead); a change that may reach into what was summed
// leaves it not known.
void Seen(void* watching, bool before, size_t n, long long at, long long cut, const char* bytes)
{
    TFile* f = static_cast<TFile*>(watching);
    if (!Protected(f)) f->seen.place.first = -1;
    if (f->seen.place.first < 0) return;
    if (!before)
    {
        if (f->ahead == 0)
            SeenAfter(&f->seen, f->fd, bytes, n);
        else if (n > 0)
            SeenSum(&f->seen, f->writeAt, bytes, n);
        return;
    }
    f->writeAt = at;
    // (what was summed holds where the change may neither cut into it nor
    // write within it: a write at the end or from there on)
    const bool keepsSum = (at == -2 || (at >= 0 && static_cast<unsigned long long>(at) >= f->seen.summed)) &&
                          (cut < 0 || static_cast<unsigned long long>(cut) >= f->seen.summed);
    if (f->ahead != 0)
    {
        const bool within = at >= 0 && (cut < 0 || static_cast<unsigned long long>(cut) >= f->seen.size);
        if (within && static_cast<unsigned long long>(at) + n <= f->ahead)
        {
            if (!keepsSum) f->seen.summed = kUnsummed;
            return;
        }
        // (the length and time now: the next note starts from them)
        f->ahead = 0;
        SeenAfter(&f->seen, f->fd);
    }
    if (!keepsSum) f->seen.summed = kUnsummed;
    // (the length just noted: a change from below it may cut the file under it)
    const bool within = at >= 0 && (cut < 0 || static_cast<unsigned long long>(cut) >= f->seen.size);
    const unsigned long long upto = at == -2  ? f->seen.size + n
                                    : at >= 0 ? static_cast<unsigned long long>(at) + n
                                              : ~0ULL;
    if (within && f->seen.size >= kAheadFrom)
    {
        f->ahead = std::max(upto, f->seen.size + f->seen.size / 8);
        SeenBefore(&f->seen, f->ahead);
        return;
    }
    // (a change that may cut the file: what it may leave is the least length noted)
    if (cut >= 0 && static_cast<unsigned long long>(cut) < f->seen.size)
        f->seen.size = static_cast<unsigned long long>(cut);
    SeenBefore(&f->seen, upto);
}

// The file is to be written over whole in place: its "v" entry takes any
// length from 0 on until its next note after a change, and its bytes are
// summed no more until it is emptied. Where what it is to hold is known
// (known: its length and checksum), the entry says that and what the file
// holds now instead (SeenRewrite): a start tells the run's file from a copy
// the player put over it after a kill.
void SeenAnyLength(TFile* f, const std::pair<unsigned long long, unsigned long>* known = nullptr)
{
    f->ahead = 0;
    if (known != nullptr)
        SeenRewrite(&f->seen, f->fd, known->first, known->second);
    else
        SeenAnew(&f->seen);
    f->seen.size = 0;
}

// Every slot's stream on the file tells its "v" entry of its changes.
void WatchStreams(TFile* f)
{
    for (const THeld& h : Held())
        if (h.file == f) SlotStream_Watch(h.writes, f->seen.place.first >= 0 ? Seen : nullptr, f);
}

// The kept old file's bytes copied back over the file in place and on the
// disk; the kept file then goes. False where that fails.
bool CopyBack(TFile* f)
{
    SeenAnyLength(f);
    const int in = ::open(f->kept.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    const bool copied = in >= 0 && ::fstat(in, &st) == 0 && CopyAll(in, f->fd) &&
                        ::ftruncate(f->fd, st.st_size) == 0 && ::fsync(f->fd) == 0;
    if (in >= 0) ::close(in);
    return copied && RecordDrop(f->kept);
}

// A writing slot whose bytes did not all reach the file: the old file kept
// for it goes back at the name (where the name holds this file or none) and
// a name that was new goes; said. A file of more than one name gets the old
// bytes back in place, so that every name has them.
void PutBack(TFile* f, int error)
{
    struct stat st;
    const bool there = ::lstat(f->path.c_str(), &st) == 0;
    const bool ours = there && st.st_dev == f->device && st.st_ino == f->inode;
    if (!f->kept.empty() && ours && st.st_nlink > 1 && CopyBack(f))
    {
        f->kept.clear();
        DropReach(f);
        SayFailed(f->path, error, false);
    }
    else if (!f->kept.empty() && (!there || ours) && ::rename(f->kept.c_str(), f->path.c_str()) == 0)
    {
        EndOnceSynced(f->path, f->fd);
        f->kept.clear();
        SayFailed(f->path, error, false);
    }
    else if (f->fresh && ours && ::unlink(f->path.c_str()) == 0)
    {
        EndOnceSynced(f->path, f->fd);
        f->fresh = false;
        SayFailed(f->path, error, false);
    }
    else
        SlotStream_SayRefused(f->path, error);
}

bool Protected(const TFile* f)
{
    return !f->kept.empty() || f->fresh;
}

// (what Forget does, but for taking it from the list of files)
void Let(TFile* f)
{
    ForgetAppended(f, false);
    if (f->fd >= 0) ::close(f->fd);
    ByIdentity().erase({f->device, f->inode});
    delete f;
}

void Forget(TFile* f)
{
    std::vector<TFile*>& files = Files();
    files.erase(std::find(files.begin(), files.end(), f));
    Let(f);
}

// A file no slot holds any more is forgotten once it needs no sync; one
// written in place waits for the sync at the end (the oldest synced at once
// when too many wait).
void Release(TFile* f)
{
    std::vector<TFile*>& files = Files();
    if (f->streams > 0) return;
    NoteEnd(f);
    struct stat st;
    if (f->unsynced && ::fstat(f->fd, &st) == 0 && st.st_nlink == 0) f->unsynced = false; // removed meanwhile
    if (!f->unsynced && !Protected(f))
    {
        Forget(f);
        return;
    }
    std::deque<std::pair<dev_t, ino_t>>& resting = Resting();
    if (f->fd >= 0 && !Protected(f)) resting.push_back({f->device, f->inode});
    while (resting.size() > kUnsyncedKept)
    {
        TFile* g = Find(resting.front().first, resting.front().second);
        resting.pop_front();
        if (g != nullptr && g->streams == 0 && g->fd >= 0 && !Protected(g))
        {
            ::close(g->fd);
            g->fd = -1;
        }
    }
    if (files.size() <= kFilesKept) return;
    size_t left = files.size();
    for (size_t i = 0; i < files.size() && left > kFilesKept / 2; ++i)
        if (files[i]->streams == 0 && files[i]->fd < 0 && !Protected(files[i]))
        {
            Sync(files[i]);
            Let(files[i]);
            files[i] = nullptr;
            --left;
        }
    files.erase(std::remove(files.begin(), files.end(), nullptr), files.end());
}

void SyncAll();

// The file the stream (on fd) is on, held by it; at the first, the sync at exit.
TFile* Hold(FILE* stream, int fd, TSlotStream* writes, SlotMode mode, bool text, const std::string& path)
{
    static bool s_hooked = false;
    static pid_t s_owner = 0;
    if (!s_hooked)
    {
        s_hooked = true;
        s_owner = getpid();
        // A process that ends without closing the slots (an exit on a fatal
        // error) still hands over what they hold and syncs their files; a
        // forked child leaves them to its parent.
        std::atexit(
            []
            {
                if (getpid() == s_owner) SyncAll();
            });
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) return nullptr;
    TFile* f = Find(st.st_dev, st.st_ino);
    // A file that gave up its descriptor takes a copy of the one just opened
    // (the stream's own: fd). Its identity at another name is the file
    // renamed, or a new one on the number of one removed since: what is
    // noted of it (its sync, its appended tail) goes with the old name, and
    // the new name is held from here on.
    if (f != nullptr && f->fd < 0)
    {
        f->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (f->fd < 0) return nullptr;
        if (f->path != path)
        {
            if (f->unsynced) Sync(f);
            ForgetAppended(f, false);
            f->path = path;
            f->text = false;
        }
    }
    if (f == nullptr)
    {
        const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (own < 0) return nullptr;
        f = new TFile;
        f->device = st.st_dev;
        f->inode = st.st_ino;
        f->fd = own;
        f->path = path;
        Files().push_back(f);
        ByIdentity()[{f->device, f->inode}] = f;
    }
    ++f->streams;
    if (f->streams == 1) NoteEnd(f);
    if (mode != SlotMode::Read) f->unsynced = true;
    if (mode != SlotMode::Read && text) f->text = true;
    if (mode == SlotMode::ReadWrite || (mode == SlotMode::Write && !text)) ForgetAppended(f, true);
    Held().push_back({stream, f, mode, writes});
    return f;
}

// Copies the whole of in into out from their starts.
bool CopyAll(int in, int out)
{
    off_t from = 0, to = 0;
    for (;;)
    {
        const ssize_t n = ::copy_file_range(in, &from, out, &to, 1 << 30, 0);
        if (n == 0) return true;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
        break;
    }
    char buffer[65536];
    for (;;)
    {
        const ssize_t n = ::pread(in, buffer, sizeof buffer, from);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0;
        for (ssize_t done = 0; done < n;)
        {
            const ssize_t w = ::pwrite(out, buffer + done, static_cast<size_t>(n - done), to + done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
        from += n;
        to += n;
    }
}

// Notes the old file at target (st), kept under a passing name beside it,
// and the new file the slot makes at the target (made: its identity, an
// inode 0 where it has none before it has the name, the time then telling),
// so that a start after a kill puts the old file back where the target holds
// the new file or none.
bool NoteKept(const struct stat& st, const std::string& made, const std::string& passing,
              const std::string& target, bool sync = true)
{
    return RecordNote("K " + Identity(st.st_dev, st.st_ino) + " " + made + " " +
                          std::to_string(passing.size()) + " " + passing + target,
                      {FolderOf(passing), FolderOf(target)}, sync);
}

// The folders a start after a power cut is to list for the run's kept files
// ("S" entries standing in the record), each with its entry's number.
std::vector<std::pair<std::string, int>>& Watched()
{
    static std::vector<std::pair<std::string, int>>* s_watched = new std::vector<std::pair<std::string, int>>;
    return *s_watched;
}

// True once the folder (st) is watched: its entry on the disk, noted at its
// first save of the run.
bool Watch(const std::string& folder, const struct stat& st)
{
    // (a forked child's record is its own: it watches its folders anew)
    static std::string* s_token = new std::string;
    if (*s_token != RunToken())
    {
        Watched().clear();
        *s_token = RunToken();
    }
    for (const auto& w : Watched())
        if (w.first == folder) return true;
    const int id = RecordStand("S " + Identity(st.st_dev, st.st_ino) + " " + folder, {folder});
    if (id != 0) Watched().push_back({folder, id});
    return id != 0;
}

// The folders are watched no more once no old file is kept in them (the
// game ends with every slot's file on the disk): the record can go.
void Unwatch()
{
    for (const TFile* f : Files())
        if (!f->kept.empty()) return;
    for (const auto& w : Watched())
        RecordUnstand(w.second);
    Watched().clear();
}

// Puts the kept old file back at the target where nothing took the name.
void PutKeptBack(const std::string& kept, const std::string& target)
{
    int done = ::renameat2(AT_FDCWD, kept.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (done != 0 && errno == EINVAL) done = ::rename(kept.c_str(), target.c_str());
    if (done == 0) EndOnceSynced(target, -1);
}

// The old file at target moved aside under a passing name and a new file
// made at the name, both noted first (the new file is made without a name
// and given the target's once the old one is aside; where the file system
// makes no such file, it is made at the name and noted again): the new
// file's descriptor, -1 (errno set) where the name cannot be noted or moved
// or the new file made.
int ReplaceAside(const std::string& target, const struct stat& old, std::string* kept)
{
    const std::string folder = FolderOf(target), name = NameOf(target);
    const std::string token = RecordBegin();
    int fd = OpenUnnamed(folder, 0600);
    struct stat made
    {
    };
    std::string madeText;
    if (fd >= 0)
    {
        TakeOwnerAndModes(fd, old);
        TakeAttributes(target, fd);
        if (::fstat(fd, &made) == 0) madeText = Made(fd, made);
    }
    else if (NoUnnamed(errno))
        madeText = Identity(old.st_dev, 0) + " " + Now();
    size_t nameMax = NameMax(folder);
    // Where the kept name can tell the target and the new file in a folder
    // the record watches, its note need not be on the disk before it (a
    // start after a power cut lists the folder): a save then waits for no
    // sync but the new file's and its folder's. (A start watches no folder
    // at the root of the file system: there the note reaches the disk first.
    // Nor where the record came to be made only now, under another token.)
    struct stat place;
    std::string told;
    if (fd >= 0 && made.st_ino != 0 && folder != "/" && ::stat(folder.c_str(), &place) == 0 &&
        place.st_dev == made.st_dev && Watch(folder, place) && token == RunToken())
        told = File_KeptName(folder, name, token, static_cast<unsigned long long>(made.st_ino), nameMax);
    for (int tries = 0; !madeText.empty() && tries < 64; ++tries)
    {
        const bool telling = tries == 0 && !told.empty();
        const std::string passing = telling ? told : File_PassingName(folder, name, token, nameMax);
        if (!NoteKept(old, madeText, passing, target, !telling)) break;
        int done = ::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, passing.c_str(), RENAME_NOREPLACE);
        // (a file system without the flag: the name is the run's alone)
        if (done != 0 && errno == EINVAL) done = ::rename(target.c_str(), passing.c_str());
        if (done == 0)
        {
            *kept = passing;
            break;
        }
        if (!Retry(errno, &nameMax)) break;
    }
    if (kept->empty())
    {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        RecordEnd();
        errno = error;
        return -1;
    }
    if (fd >= 0 && LinkUnnamed(fd, target)) return fd;
    if (fd < 0)
    {
        fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
        {
            TakeOwnerAndModes(fd, old);
            TakeAttributes(*kept, fd);
            if (::fstat(fd, &made) == 0)
                NoteKept(old, Made(fd, made), *kept, target);
            return fd;
        }
    }
    const int error = errno;
    if (fd >= 0) ::close(fd);
    PutKeptBack(*kept, target);
    kept->clear();
    errno = error;
    return -1;
}

// A passing name of the run's for the file at target (st), a file of more
// than one name about to be emptied in place, noted first: a start after a
// kill reaches the file through it to give its other names the old bytes
// back where the player replaced the target itself. Empty where none can be
// made (a kill then leaves those names what the run wrote).
std::string Reach(const std::string& target, const struct stat& st)
{
    const std::string folder = FolderOf(target), name = NameOf(target);
    const std::string token = RecordBegin();
    size_t nameMax = NameMax(folder);
    for (int tries = 0; tries < 64; ++tries)
    {
        const std::string passing = File_PassingName(folder, name, token, nameMax);
        if (!RecordNote(Identity(st.st_dev, st.st_ino) + " " + passing, {folder})) break;
        if (::link(target.c_str(), passing.c_str()) == 0) return passing;
        if (!Retry(errno, &nameMax)) break;
    }
    RecordEnd();
    return std::string();
}

// A copy of the file at target (st) kept beside it under a passing name,
// on the disk and noted before the target is emptied in place. The copy is
// noted as a passing file while it is made (a start removes what a kill
// left of it), then as the kept old file. False (errno set) where the folder
// takes no copy or it does not fit.
bool KeepCopy(const std::string& target, const struct stat& st, std::string* kept)
{
    const int in = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const std::string folder = FolderOf(target), name = NameOf(target);
    struct stat place;
    if (::stat(folder.c_str(), &place) != 0)
    {
        ::close(in);
        return false;
    }
    const std::string token = RecordBegin();
    size_t nameMax = NameMax(folder);
    std::string passing;
    int out = -1;
    for (int tries = 0; out < 0 && tries < 64; ++tries)
    {
        passing = File_PassingName(folder, name, token, nameMax);
        if (!RecordNote(std::to_string(static_cast<unsigned long long>(place.st_dev)) + " 0 " + passing, {folder}))
            break;
        out = ::open(passing.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0 && !Retry(errno, &nameMax)) break;
    }
    bool ok = out >= 0;
    struct stat copy;
    if (ok)
    {
        // Room for the whole copy first, where the disk keeps room ahead. (It
        // is the old file where a start puts it back: its owner and modes.)
        TakeOwnerAndModes(out, st);
        TakeAttributes(target, out);
        ok = host::ReserveFileSpace(out, st.st_size) && CopyAll(in, out) && ::fsync(out) == 0 &&
             ::fstat(out, &copy) == 0 && SyncFolder(folder);
        if (ok)
        {
            RecordBegin();
            // (the new file is the target itself, emptied in place)
            ok = NoteKept(copy, Made(in, st), passing, target);
            if (!ok) RecordEnd();
        }
    }
    const int error = errno;
    ::close(in);
    if (out >= 0) ::close(out);
    // The passing file's own entry ends here: the kept one stands for it now,
    // or the copy is gone from the disk.
    if (!ok && out >= 0)
        RecordDrop(passing);
    else
        RecordEnd();
    if (ok) *kept = passing;
    errno = error;
    return ok;
}

// Makes a new file at target, a name that holds none, noted as new first
// (*fresh: noted): made without a name and given the target's once noted,
// else (a file system that makes no such file) made at the name once the
// folder's device and the time are noted, and noted again with its identity.
// Where no record can be made anywhere it is made unnoted. -1 (errno set,
// EEXIST where the name holds a file now) where it is not made.
int MakeNew(const std::string& target, bool* fresh)
{
    const std::string folder = FolderOf(target);
    RecordBegin();
    struct stat st;
    int fd = OpenUnnamed(folder, 0666);
    if (fd >= 0)
    {
        *fresh = ::fstat(fd, &st) == 0 &&
                 RecordNote("n " + Made(fd, st) + " " + target, {folder});
        if (!*fresh) RecordEnd();
        if (LinkUnnamed(fd, target)) return fd;
    }
    else if (NoUnnamed(errno) && ::stat(folder.c_str(), &st) == 0)
    {
        *fresh = RecordNote("n " + Identity(st.st_dev, 0) + " " + Now() + " " + target, {folder});
        if (!*fresh) RecordEnd();
        fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 && *fresh && ::fstat(fd, &st) == 0)
            RecordNote("n " + Made(fd, st) + " " + target, {folder});
        if (fd >= 0) return fd;
    }
    else
        RecordEnd();
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (*fresh) RecordEnd();
    *fresh = false;
    errno = error;
    return -1;
}

// What a writing open leaves for the file it opens.
struct TNew
{
    int fd = -1;
    std::string kept, reach;
    bool fresh = false, made = false;
};

// Opens the target for writing, as the top of Platform_SlotFile.h says.
TNew OpenForWriting(const std::string& target)
{
    TNew n;
    for (int tries = 0; tries < 2; ++tries)
    {
        struct stat st;
        if (::stat(target.c_str(), &st) != 0)
        {
            if (errno != ENOENT) return n;
            n.fd = MakeNew(target, &n.fresh);
            if (n.fd < 0 && errno == EEXIST) continue;
            n.made = n.fd >= 0;
            return n;
        }
        if (!S_ISREG(st.st_mode))
        {
            errno = EISDIR;
            return n;
        }
        if (::access(target.c_str(), W_OK) != 0) return n;
        const TFile* held = Find(st.st_dev, st.st_ino);
        if (held != nullptr && held->streams == 0) held = nullptr;
        // A file of more than one name is written in place (as a held one
        // is), so that every name has the new bytes.
        if (held == nullptr && st.st_nlink == 1)
        {
            // The old file moves aside; a new one takes the name.
            n.fd = ReplaceAside(target, st, &n.kept);
            if (n.fd >= 0)
            {
                // (what slots wrote in it before is no longer to be synced:
                // it is the old file now, kept until the new one is there)
                if (TFile* old = Find(st.st_dev, st.st_ino)) Forget(old);
                n.made = true;
                return n;
            }
            if (!n.kept.empty() || errno == EEXIST) return n;
            // A name the run's record cannot take is not moved (where no
            // record can be made anywhere the file is written in place, as
            // where nothing can be kept beside it).
            if (!RecordMissing() && errno != EPERM && errno != EACCES && errno != EXDEV && errno != EBUSY)
                return n;
        }
        // Slots hold the file (they go on in it), it has more than one
        // name, or its folder lets no name move: it is emptied in place, its
        // old bytes kept in a copy first (unless a writing slot of this step
        // keeps the old file), where the folder takes one.
        if ((held == nullptr || !Protected(held)) && !RecordMissing() && !KeepCopy(target, st, &n.kept) &&
            errno != EACCES && errno != EPERM && !RecordMissing())
            return n;
        if (!n.kept.empty() && st.st_nlink > 1) n.reach = Reach(target, st);
        n.fd = ::open(target.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
        if (n.fd < 0 && !n.kept.empty())
        {
            const int error = errno;
            RecordDrop(n.kept);
            n.kept.clear();
            if (!n.reach.empty()) RecordDrop(n.reach);
            n.reach.clear();
            errno = error;
        }
        return n;
    }
    return n;
}

FILE* OpenLocked(const std::string& path, SlotMode mode, bool text)
{
    if (path.empty())
    {
        errno = ENOENT;
        return nullptr;
    }
    std::string target = path;
    int fd = -1;
    TNew n;
    const char* streamMode = "r";
    bool atEnd = false;
    struct stat st;
    switch (mode)
    {
        case SlotMode::Read:
            fd = host::OpenRegularFile(path.c_str(), UINT64_MAX, nullptr);
            break;
        case SlotMode::Write:
        {
            // A link as the name: the file it names is written.
            char resolved[PATH_MAX];
            if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && realpath(path.c_str(), resolved) != nullptr)
                target = resolved;
            // (a kept or fresh file emptied in place again: its "v" entry tells it)
            TFile* was = ::stat(target.c_str(), &st) == 0 ? Find(st.st_dev, st.st_ino) : nullptr;
            const std::pair<unsigned long long, unsigned long> emptied{0, 0};
            if (was != nullptr && Protected(was)) SeenAnyLength(was, &emptied);
            n = OpenForWriting(target);
            if (was != nullptr && (was = Find(st.st_dev, st.st_ino)) != nullptr && Protected(was))
                SeenAfter(&was->seen, was->fd);
            fd = n.fd;
            streamMode = "w+";
            break;
        }
        case SlotMode::Append:
        case SlotMode::ReadWrite:
        {
            // Made where the name holds no file (and then synced with its
            // folder). A file system that takes no appending writes (a FUSE
            // server refusing them) has the slot write from the end it finds
            // ("a+" would ask for them again).
            for (int flags = O_RDWR | O_CLOEXEC | (mode == SlotMode::Append ? O_APPEND : 0);;)
            {
                fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
                n.made = fd >= 0;
                if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), flags);
                if (fd >= 0 || (flags & O_APPEND) == 0 || (errno != EPERM && errno != EINVAL && errno != EOPNOTSUPP))
                    break;
                flags &= ~O_APPEND;
                atEnd = true;
            }
            if (atEnd && fd >= 0) ::lseek(fd, 0, SEEK_END);
            if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)))
            {
                ::close(fd);
                fd = -1;
                errno = EISDIR;
            }
            streamMode = mode == SlotMode::Append && !atEnd ? "a+" : n.made ? "w+" : "r+";
            break;
        }
    }
    // (a slot that writes writes through the slot layer's own stream)
    TSlotStream* writes = nullptr;
    const int opened = fd;
    FILE* stream = fd < 0                   ? nullptr
                   : mode == SlotMode::Read ? ::fdopen(fd, streamMode)
                                            : SlotStream_Open(fd, streamMode, text, mode == SlotMode::Append,
                                                              atEnd, target, &writes);
    if (stream == nullptr && mode != SlotMode::Read) fd = -1; // (closed)
    TFile* f = stream != nullptr ? Hold(stream, opened, writes, mode, text, target) : nullptr;
    if (f == nullptr)
    {
        const int error = fd < 0 ? errno : EMFILE;
        if (stream != nullptr)
            std::fclose(stream);
        else if (fd >= 0)
            ::close(fd);
        if (!n.kept.empty() && ::rename(n.kept.c_str(), target.c_str()) == 0) EndOnceSynced(target, -1);
        if (!n.reach.empty()) RecordDrop(n.reach);
        if (n.fresh) RecordDrop(target);
        if (mode != SlotMode::Read) SayRefusedOpen(target, error);
        errno = error;
        return nullptr;
    }
    if (!n.kept.empty()) f->kept = n.kept;
    if (!n.reach.empty()) f->reach = n.reach;
    f->fresh = f->fresh || n.fresh;
    f->made = f->made || n.made;
    // (a file made or emptied for the run, as its name holds it now)
    if (!n.kept.empty() || n.fresh)
    {
        f->ahead = 0;
        SeenNote(&f->seen, f->fd, target);
    }
    if (Protected(f)) WatchStreams(f);
    // (a writing slot that keeps an old file says a refused write at its close)
    if (mode == SlotMode::Write && Protected(f)) SlotStream_SayAtClose(writes, true);
    // (a writing slot's file is written in place from the end of its step on)
    if (!Protected(f)) NoteAppended(f);
    return stream;
}

// Hands over what the stream holds and closes it, as its mode says: a
// writing slot's file is put on the disk (or its old file back).
void CloseLocked(FILE* stream)
{
    std::vector<THeld>& held = Held();
    auto h = std::find_if(held.begin(), held.end(), [stream](const THeld& x) { return x.stream == stream; });
    if (h == held.end())
    {
        std::fclose(stream);
        return;
    }
    const THeld slot = *h;
    held.erase(h);
    errno = 0;
    const bool flushed = std::fflush(stream) == 0 && !std::ferror(stream);
    const int flushError = errno;
    // (the reason of the first write the disk refused, where one was)
    const int missing = SlotStream_Missing(slot.writes);
    const bool handed = flushed && missing == 0;
    const int error = missing != 0 ? missing : flushError;
    std::fclose(stream);
    TFile* f = slot.file;
    --f->streams;
    if (slot.mode == SlotMode::Write)
    {
        if (!handed)
            PutBack(f, error);
        else if (!Sync(f))
            PutBack(f, errno);
    }
    Release(f);
}

// Hands over what every slot holds and puts every file they wrote on the disk.
void SyncLocked()
{
    for (const THeld& h : Held())
    {
        std::fflush(h.stream);
        SlotStream_DropWaiting(h.writes);
    }
    for (TFile* f : Files())
        if (f->unsynced || Protected(f)) Sync(f);
    Unwatch();
    SlotStream_SayDropped();
}

void SyncAll()
{
    // (at exit, only where no other thread holds the slots still)
    std::unique_lock<std::mutex> hold(Lock(), std::try_to_lock);
    if (!hold.owns_lock()) return;
    TDiskWork disk;
    SyncLocked();
}
} // namespace

FILE* SlotFile_Open(const std::string& path, SlotMode mode, bool text)
{
    std::optional<TDiskWork> disk;
    if (mode != SlotMode::Read) disk.emplace();
    std::lock_guard<std::mutex> hold(Lock());
    return OpenLocked(path, mode, text);
}

FILE* SlotFile_Rewrite(FILE* stream, const std::string& path)
{
    TDiskWork disk;
    std::lock_guard<std::mutex> hold(Lock());
    std::fflush(stream);
    auto h = std::find_if(Held().begin(), Held().end(), [stream](const THeld& x) { return x.stream == stream; });
    // The slot's own file, held by no other slot: closed first, so that its
    // bytes are kept aside whole and a new file takes the name.
    if (h == Held().end() || h->file->streams == 1)
    {
        CloseLocked(stream);
        return OpenLocked(path, SlotMode::Write, false);
    }
    FILE* opened = OpenLocked(path, SlotMode::Write, false);
    CloseLocked(stream);
    return opened;
}

void SlotFile_Close(FILE* stream)
{
    if (stream == nullptr) return;
    TDiskWork disk;
    std::lock_guard<std::mutex> hold(Lock());
    CloseLocked(stream);
}

void SlotFile_EndOfStep()
{
    std::lock_guard<std::mutex> hold(Lock());
    // What the step handed to the slots and still waits in a stream's buffer
    // (a line end, binary bytes) goes to the file, one write for each stream
    // that holds any: a kill between steps leaves every line the game ended.
    for (const THeld& h : Held())
        if (h.writes != nullptr && __fpending(h.stream) > 0)
        {
            TDiskWork disk;
            std::fflush(h.stream);
        }
    for (TFile* f : Files())
    {
        if (!Protected(f)) continue;
        TDiskWork disk;
        // A writing slot that could not hand over every byte keeps the old
        // file for its close to put back.
        bool failed = false;
        for (const THeld& h : Held())
            failed = failed || (h.file == f && h.mode == SlotMode::Write &&
                                (std::ferror(h.stream) || SlotStream_Missing(h.writes) != 0));
        if (!failed && Sync(f)) NoteAppended(f);
    }
}

void SlotFile_Settle(const std::string& path)
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return;
    std::lock_guard<std::mutex> hold(Lock());
    TFile* f = Find(st.st_dev, st.st_ino);
    if (f == nullptr || !Protected(f)) return;
    TDiskWork disk;
    if (Sync(f)) NoteAppended(f);
}

void SlotFile_SyncWritten()
{
    TDiskWork disk;
    std::lock_guard<std::mutex> hold(Lock());
    SyncLocked();
    std::vector<TFile*>& files = Files();
    for (TFile*& f : files)
        if (f->streams == 0)
        {
            Let(f);
            f = nullptr;
        }
    files.erase(std::remove(files.begin(), files.end(), nullptr), files.end());
    Resting().clear();
}

TSlotsStill::TSlotsStill(const struct stat* file, int source)
{
    Lock().lock();
    TFile* f = file != nullptr ? Find(file->st_dev, file->st_ino) : nullptr;
    if (f == nullptr || f->streams == 0) return;
    m_file = f;
    for (const THeld& h : Held())
        if (h.file == f)
        {
            flockfile(h.stream);
            std::fflush(h.stream);
            m_streams.push_back(h.stream);
        }
    // (the whole file is written over in place, once what the slots handed
    // over is in it: the "v" entry notes it as it is and the new bytes'
    // length and checksum, else it takes any size)
    std::pair<unsigned long long, unsigned long> known;
    const bool told = Protected(f) && source >= 0 && SumOfOpen(source, &known.first, &known.second);
    if (Protected(f)) SeenAnyLength(f, told ? &known : nullptr);
}

TSlotsStill::~TSlotsStill()
{
    for (FILE* stream : m_streams)
        funlockfile(stream);
    Lock().unlock();
}

void TSlotsStill::Saved()
{
    TFile* f = static_cast<TFile*>(m_file);
    if (f == nullptr) return;
    f->unsynced = false;
    Settle(f);
    // (its bytes are the writer's now: what text slots add is noted from their end)
    if (f->appended == 1) ForgetAppended(f, false);
    if (f->appended == 0) NoteAppended(f);
}
