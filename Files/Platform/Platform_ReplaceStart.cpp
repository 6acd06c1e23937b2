// What a start finishes of the replacements of runs that died (see Platform_Replace.h).
#include "Platform/Platform_Replace.h"
#include "Platform/Platform_ReplaceInternal.h"
#include "Platform/Platform_Console.h"
#include "Host/OS/OS.h"
#include "Platform/Platform_Console.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace replacing
{
namespace
{
// True when the path's file name ends as the passing names of the run with
// that token do.
bool MarkedWith(const std::string& path, const std::string& token)
{
    const std::string tail = "-" + token + ".tmp";
    return !token.empty() && path.size() > tail.size() &&
           path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
}

// In the process a start settles a record in (StartSettling): where it tells
// the start what it looks in and what it has to say; -1 elsewhere.
int t_report = -1;

// The folders that did not answer a look in this start: entries naming files
// in them (or below them) wait for a later start.
std::set<std::string>& Hung()
{
    static std::set<std::string>* s_hung = new std::set<std::string>;
    return *s_hung;
}

// Tells the start (kind, then the text and a 0 byte).
void Report(char kind, const std::string& text)
{
    const std::string message = kind + text + std::string(1, '\0');
    for (size_t done = 0; t_report >= 0 && done < message.size();)
    {
        const ssize_t n = ::write(t_report, message.data() + done, message.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// An act that a kill would leave half done (a save's bytes copied over its
// name): the start is told where it begins and ends, and lets it end.
struct TAct
{
    TAct() { Report('A', std::string()); }
    ~TAct() { Report('a', std::string()); }
    TAct(const TAct&) = delete;
    TAct& operator=(const TAct&) = delete;
};

// Says that a save waits for room (through the start, from its process).
void SayWaiting(const std::string& target)
{
    if (t_report >= 0)
        Report('W', target);
    else
        SayFailed(target, ENOSPC, true);
}

// Says where the old file of a save a kill cut short is kept, the target
// holding a file a start cannot tell for the player's or the run's (through
// the start, from its process).
void SayKeptBeside(const std::string& target, const std::string& aside)
{
    if (t_report >= 0)
    {
        Report('O', target);
        Report('K', aside);
        return;
    }
    const std::string text = "A run killed while writing " + target +
                             " left a file there that may not be whole; the save before it is kept as " + aside;
    Console_Tell((text + "\n").c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "zentravik: %s\n", text.c_str());
    std::fflush(stderr);
}

// True when the folders may be looked in now: none of them lies in one that
// did not answer in this start. The start is told that they are looked in.
bool Look(const std::vector<std::string>& places)
{
    for (const std::string& place : places)
        for (const std::string& hung : Hung())
            if (place.compare(0, hung.size(), hung) == 0 &&
                (place.size() == hung.size() || place[hung.size()] == '/' || hung == "/"))
                return false;
    Report('B', std::string());
    for (const std::string& place : places)
        Report('L', place);
    return true;
}

struct TLeftEntry;

// What a start knows, while it settles one record, of the folders its
// entries name files in.
struct TFolders
{
    // The copies over a target ("c" entries), by the target: the last of each.
    std::map<std::string, const TLeftEntry*> copies;
    // As the record noted them: inode and birth time (seconds, nanoseconds).
    std::map<std::string, std::vector<unsigned long long>> noted;
    // Where a file of the run was found: the folders the run wrote in, on
    // whatever device they are now.
    std::set<std::string> found;
    // Where this start removed files: synced before the record changes.
    std::set<std::string> emptied;
    // The "v" entries, by path and inode: the last of each (its numbers
    // after the inode).
    std::map<std::pair<std::string, unsigned long long>, std::vector<unsigned long long>> seen;
    // The passing names of the run's ("p" entries with an identity), by it:
    // a file of more than one name emptied in place is reached through one.
    std::map<std::pair<unsigned long long, unsigned long long>, std::string> passing;
};

// True when the path's folder is there: on the device noted, or on another
// (a disk mounted again and numbered anew) where it is the folder the run
// wrote in, as a file of the run found in it or its inode and birth time as
// noted tell.
bool FolderOn(const std::string& path, unsigned long long device, const TFolders& folders)
{
    const std::string folder = FolderOf(path);
    struct stat st;
    if (path.find('/') == std::string::npos || host::LookUp(folder.c_str(), &st, true) != 0 ||
        !S_ISDIR(st.st_mode))
        return false;
    if (static_cast<unsigned long long>(st.st_dev) == device || folders.found.count(folder) != 0) return true;
    const auto noted = folders.noted.find(folder);
    struct statx sx;
    return noted != folders.noted.end() &&
           ::statx(AT_FDCWD, folder.c_str(), AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME, &sx) == 0 &&
           (sx.stx_mask & (STATX_INO | STATX_BTIME)) == (STATX_INO | STATX_BTIME) &&
           noted->second ==
               std::vector<unsigned long long>{
                   sx.stx_ino, static_cast<unsigned long long>(sx.stx_btime.tv_sec), sx.stx_btime.tv_nsec};
}

// True when an entry that found no file of its run at the path is settled:
// another file has the name, or none has and its folder is there (see
// FolderOn). A look-up failing otherwise than "no such file" (a file system
// whose process died, a failing disk) or a folder missing or not known for
// the run's (a save drive not mounted now, its mount point empty) cannot
// tell: the entry waits.
bool Settled(const std::string& path, unsigned long long device, const TFolders& folders)
{
    struct stat st;
    if (host::LookUp(path.c_str(), &st, false) == 0) return true;
    return errno == ENOENT && FolderOn(path, device, folders);
}

// Removes the run's file at path; false when it will not go.
bool Remove(const std::string& path, TFolders* folders)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
    folders->emptied.insert(FolderOf(path));
    return true;
}

// An entry of a record, read back.
struct TLeftEntry
{
    char kind = 'p'; // a passing name; 'c' a copy, 'k' or 'K' a kept old file, 'n' a new file, 'd' one on the
                     // disk, 'w' (or 'a') a text file written in place, 'S' a folder watched for kept files
    bool copy = false;
    bool noted = false; // the target's size and time were noted (older records have neither)
    bool nanos = false; // and the time's nanoseconds (not in older records)
    unsigned long long device = 0, inode = 0, targetDevice = 0, targetInode = 0, targetSize = 0,
                       targetTime = 0, targetNanos = 0;
    // 'K': the new file made at the target (inode 0: not known, the time
    // since then tells; else its birth time, 0 0 where not told); 'n' with
    // inode 0: that time
    unsigned long long newDevice = 0, newInode = 0, sinceSeconds = 0, sinceNanos = 0;
    // 'n' with its inode: its birth time (0 0 where not told)
    unsigned long long birthSeconds = 0, birthNanos = 0;
    // 'w': where the run's slots stopped appending
    unsigned long long end = ~0ULL;
    // 'w': the mount its file lay on (MountedAs), empty where not noted
    std::string mount;
    // 'v': its numbers after the inode
    std::vector<unsigned long long> seen;
    std::string path, target;
};

// A number as the runner writes it: digits alone (strtoull would take
// spaces, a sign and a wrapped negative before them), then a space.
bool ReadNumber(const char*& text, unsigned long long* value)
{
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    *value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != ' ') return false;
    text = end + 1;
    return true;
}

// A folder's entry ("f ..."), read into the folders noted.
bool ParseFolder(const std::string& entry, TFolders* folders)
{
    if (entry.compare(0, 2, "f ") != 0) return false;
    const char* text = entry.c_str() + 2;
    std::vector<unsigned long long> numbers(4);
    for (unsigned long long& n : numbers)
        if (!ReadNumber(text, &n)) return false;
    const std::string folder = text;
    if (folder.empty() || folder[0] != '/') return false;
    folders->noted[folder] = {numbers[1], numbers[2], numbers[3]};
    return true;
}

bool ParseEntry(const std::string& entry, TLeftEntry* e)
{
    const char* text = entry.c_str();
    if (entry.size() > 2 && entry[1] == ' ' && std::string("ckKndawSv").find(entry[0]) != std::string::npos)
    {
        e->kind = entry[0];
        text += 2;
    }
    e->copy = e->kind == 'c';
    if (!ReadNumber(text, &e->device) || !ReadNumber(text, &e->inode)) return false;
    if (e->kind == 'a' || e->kind == 'w')
    {
        // The size it had on the disk, where the run stopped appending
        // ('w'), then its name.
        if (!ReadNumber(text, &e->targetSize) || (e->kind == 'w' && !ReadNumber(text, &e->end))) return false;
        // (then the mount, where it was told: three numbers)
        if (e->kind == 'w' && *text != '/')
        {
            unsigned long long mount[3];
            for (unsigned long long& n : mount)
                if (!ReadNumber(text, &n)) return false;
            e->mount = std::to_string(mount[0]) + " " + std::to_string(mount[1]) + " " + std::to_string(mount[2]);
        }
        e->kind = 'w';
        e->path = text;
        return e->path.size() > 1 && e->path[0] == '/';
    }
    if (e->kind == 'v')
    {
        e->seen.resize(12);
        for (unsigned long long& n : e->seen)
            if (!ReadNumber(text, &n)) return false;
        // (then the modification time and the checksum, where this runner noted them)
        if (*text != '/')
        {
            e->seen.resize(16);
            for (size_t i = 12; i < 16; ++i)
                if (!ReadNumber(text, &e->seen[i])) return false;
        }
        e->path = text;
        return e->path.size() > 1 && e->path[0] == '/';
    }
    if (e->kind == 'n' && e->inode == 0 &&
        (!ReadNumber(text, &e->sinceSeconds) || !ReadNumber(text, &e->sinceNanos)))
        return false;
    // (a new file's birth time, where this runner noted it)
    if (e->kind == 'n' && e->inode != 0 && *text != '/' &&
        (!ReadNumber(text, &e->birthSeconds) || !ReadNumber(text, &e->birthNanos)))
        return false;
    if (e->kind == 'k' || e->kind == 'K')
    {
        // ('K': the new file's identity and the time), the kept file's name
        // (its length first), then the target's.
        if (e->kind == 'K' && (!ReadNumber(text, &e->newDevice) || !ReadNumber(text, &e->newInode) ||
                               !ReadNumber(text, &e->sinceSeconds) || !ReadNumber(text, &e->sinceNanos)))
            return false;
        unsigned long long length = 0;
        if (!ReadNumber(text, &length)) return false;
        const std::string rest = text;
        // (a target "/" alone names no file)
        if (length < 2 || length > rest.size() || rest.size() - length < 2 || rest[0] != '/' ||
            rest[length] != '/')
            return false;
        e->path = rest.substr(0, length);
        e->target = rest.substr(length);
        // (the runner keeps the old file beside its target: another folder
        // is a damaged entry's, its target cut short or its length changed)
        return FolderOf(e->path) == FolderOf(e->target);
    }
    if (!e->copy)
    {
        e->path = text;
        return e->path.size() > 1 && e->path[0] == '/';
    }
    // The target's identity, its size and time (not in older records, nor
    // the time's nanoseconds in some), the source's length.
    unsigned long long numbers[6];
    int count = 0;
    while (*text != '/' && count < 6)
        if (!ReadNumber(text, &numbers[count++])) return false;
    if (count != 3 && count != 5 && count != 6) return false;
    e->targetDevice = numbers[0];
    e->targetInode = numbers[1];
    e->noted = count >= 5;
    e->nanos = count == 6;
    if (e->noted)
    {
        e->targetSize = numbers[2];
        e->targetTime = numbers[3];
    }
    if (e->nanos) e->targetNanos = numbers[4];
    const unsigned long long length = numbers[count - 1];
    const std::string rest = text;
    if (length < 2 || length > rest.size() || rest.size() - length < 2 || rest[0] != '/' ||
        rest[length] != '/')
        return false;
    e->path = rest.substr(0, length);
    e->target = rest.substr(length);
    return true;
}

// The folders an entry names files in (a watched folder: itself).
std::vector<std::string> Places(const TLeftEntry& e)
{
    if (e.kind == 'S') return {e.path};
    std::vector<std::string> places = {FolderOf(e.path)};
    if (!e.target.empty() && FolderOf(e.target) != places[0]) places.push_back(FolderOf(e.target));
    return places;
}

// The file at the entry's path when it is still the one the run made: a
// regular file of this user with the identity noted, or one with a name only
// that run makes (made under the name, or after a remount, which may give
// both anew; whoever it shows as its owner: a file system mounted for
// everyone shows one owner for all).
bool StillTheRunsFile(const TLeftEntry& e, const std::string& token, struct stat* st)
{
    if (host::LookUp(e.path.c_str(), st, false) != 0) return false;
    const bool same = static_cast<unsigned long long>(st->st_dev) == e.device &&
                      static_cast<unsigned long long>(st->st_ino) == e.inode;
    return S_ISREG(st->st_mode) && ((same && st->st_uid == geteuid()) || MarkedWith(e.path, token));
}

// True when the n bytes at offset of the two files are the same.
bool SameBytes(int a, const std::string& path, off_t offset, size_t n, off_t pathOffset = -1)
{
    const int b = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (b < 0) return false;
    std::vector<char> x(n), y(n);
    const bool same =
        ::pread(a, x.data(), n, offset) == static_cast<ssize_t>(n) &&
        ::pread(b, y.data(), n, pathOffset < 0 ? offset : pathOffset) == static_cast<ssize_t>(n) && x == y;
    ::close(b);
    return same;
}

// True when the target now under the entry's name is the one the copy was
// writing over: untouched since the copy was noted (its size and time, to
// the nanosecond where noted so, as noted), or begun on by it (grown past its
// old end by the new file's bytes there, or with its first bytes the new
// file's, and its size between the old and the new file's). Anything else
// replaced it since (a file the player put there, or a later save written
// over it); the inode number alone does not tell, as a remount may number the
// files anew. Records of older runners noted no size and time: there the
// identity noted (or another device) tells, or, with another inode number,
// the first bytes.
bool TheCopysTarget(const TLeftEntry& e, const struct stat& target, int in, const struct stat& source)
{
    const bool renumbered = static_cast<unsigned long long>(target.st_dev) == e.targetDevice &&
                            static_cast<unsigned long long>(target.st_ino) != e.targetInode;
    if (!e.noted && !renumbered) return true;
    const unsigned long long size = static_cast<unsigned long long>(target.st_size),
                             length = static_cast<unsigned long long>(source.st_size);
    if (e.noted && size == e.targetSize &&
        static_cast<unsigned long long>(target.st_mtim.tv_sec) == e.targetTime &&
        (!e.nanos || static_cast<unsigned long long>(target.st_mtim.tv_nsec) == e.targetNanos))
        return true;
    // Grown past both lengths: the new bytes put past the old end, where a
    // disk that copies on write is given them through the target's own tail.
    if (e.noted && size > std::max(length, e.targetSize))
    {
        const off_t at = TailAt(static_cast<off_t>(e.targetSize), static_cast<off_t>(length),
                                target.st_blksize > 0 ? target.st_blksize : 4096);
        const size_t n = static_cast<size_t>(std::min<unsigned long long>(length, 4096));
        return size > static_cast<unsigned long long>(at) &&
               size <= static_cast<unsigned long long>(at) + length && n > 0 && size - at >= n &&
               SameBytes(in, e.target, 0, n, at);
    }
    if (e.noted && size < std::min(length, e.targetSize)) return false;
    if (e.noted && size > e.targetSize)
    {
        const size_t grown = static_cast<size_t>(std::min<unsigned long long>(size - e.targetSize, 4096));
        if (SameBytes(in, e.target, static_cast<off_t>(size - grown), grown)) return true;
    }
    const size_t n = static_cast<size_t>(std::min<unsigned long long>(length, 4096));
    return n > 0 && size >= n && SameBytes(in, e.target, 0, n);
}

// Cuts off what a copy cut by a kill put past the target's end: the target
// has its old length again, and its time as noted where it is as the copy
// found it.
void CutTail(int out, const TLeftEntry& e)
{
    if (::ftruncate(out, static_cast<off_t>(e.targetSize)) != 0 || !e.nanos) return;
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(e.targetTime), static_cast<long>(e.targetNanos)}};
    ::futimens(out, times);
}

// What became of an entry a start looked at.
enum class TLeft
{
    Settled, // done with: nothing is left to do
    Away,    // what it names cannot be looked for now
    Waiting  // its target is there, and its copy does not fit (or fails) now
};

// Finishes a copy a kill cut: the complete new file is copied over the
// target (unless the target was replaced since) and removed. Not settled
// while it cannot be done: the target (or, with the copy done, the source)
// cannot be looked for now, or the new bytes do not fit on its disk.
TLeft FinishCopy(const TLeftEntry& e, const std::string& token, TFolders* folders)
{
    struct stat source, target;
    if (!StillTheRunsFile(e, token, &source))
        return Settled(e.path, e.device, *folders) ? TLeft::Settled : TLeft::Away;
    if (host::LookUp(e.target.c_str(), &target, true) == 0)
    {
        if (S_ISREG(target.st_mode))
        {
            const TAct act;
            const int in = ::open(e.path.c_str(), O_RDONLY | O_CLOEXEC);
            if (in < 0) return TLeft::Waiting;
            bool copied = true, touched = false;
            if (TheCopysTarget(e, target, in, source))
            {
                const int out = OpenToCopyOver(e.target, in);
                const bool share = Shareable(in, out);
                // Bytes a cut copy put past the target's end go: the target
                // is as the copy found it, or begun on.
                if (out >= 0 && e.noted &&
                    target.st_size > std::max(source.st_size, static_cast<off_t>(e.targetSize)))
                    CutTail(out, e);
                copied = (share || ReserveForCopy(in, out)) && GiveOver(in, out, !share, &touched);
            }
            ::close(in);
            if (!copied) return TLeft::Waiting;
        }
    }
    else if (errno != ENOENT || !FolderOn(e.target, e.targetDevice, *folders))
        return TLeft::Away;
    return Remove(e.path, folders) ? TLeft::Settled : TLeft::Away;
}

// True when a file made since the time (seconds, nanoseconds) is no
// earlier: its change time. A disk that keeps whole seconds (exFAT through
// FUSE) or two of them (FAT) shows a time cut down to their start: a change
// time of whole seconds within the two the time lies in counts too.
bool ChangedSince(const struct stat& st, unsigned long long seconds, unsigned long long nanos)
{
    const unsigned long long sec = static_cast<unsigned long long>(st.st_ctim.tv_sec);
    if (st.st_ctim.tv_nsec == 0 && sec >= (seconds & ~1ULL)) return true;
    return sec > seconds || (sec == seconds && static_cast<unsigned long long>(st.st_ctim.tv_nsec) >= nanos);
}

// True when the file (st) at the path lies on the device noted, or on the
// one its folder is on now where that folder is the run's numbered anew (see
// FolderOn): a disk mounted again may be numbered anew, its files keep their
// inode numbers. A folder not known for the run's tells nothing of them.
bool OnNotedDevice(const std::string& path, const struct stat& st, unsigned long long device,
                   const TFolders& folders)
{
    if (static_cast<unsigned long long>(st.st_dev) == device) return true;
    struct stat folder;
    return FolderOn(path, device, folders) && host::LookUp(FolderOf(path).c_str(), &folder, true) == 0 &&
           folder.st_dev == st.st_dev;
}

// The checksum (CRC-32) of the file's first n bytes; false where they cannot
// be read.
bool SumOf(const std::string& path, unsigned long long n, unsigned long* sum)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    *sum = 0;
    char piece[65536];
    unsigned long long done = 0;
    while (done < n)
    {
        const ssize_t got = ::pread(fd, piece, static_cast<size_t>(std::min<unsigned long long>(n - done, sizeof piece)),
                                    static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        *sum = ::crc32(*sum, reinterpret_cast<const Bytef*>(piece), static_cast<uInt>(got));
        done += static_cast<unsigned long long>(got);
    }
    ::close(fd);
    return done == n;
}

// What a start makes of the file at a name a dead run's slot wrote.
enum class TWhose
{
    Runs,   // the run's own, as it left it (its bytes not whole)
    Other,  // another file: the player's, or another run's save
    Unsure  // the run's file with bytes that are not the run's, where the disk may have lost some
};

// Whose the file (st) at the path is where its "v" entry (v) says the run was
// writing it over whole in place with bytes it knew ahead (kRewriting): the
// run's where it holds those bytes whole, is as it was before (its length
// and, where they were summed, its bytes; else both its times too), or is a
// copy of the run's under way (one the record notes over it, noted at
// notedAt, as that copy found or began on it). The same length as before
// with other times cannot be told from a touch of the run's; anything else
// is another's.
TWhose WhoseRewritten(const std::string& path, const std::string& notedAt, const struct stat& st,
                      const TFolders& folders, const std::vector<unsigned long long>& v)
{
    const unsigned long long size = static_cast<unsigned long long>(st.st_size);
    const unsigned long newSum = static_cast<unsigned long>(v[15] >> 32),
                        oldSum = static_cast<unsigned long>(v[15] & 0xFFFFFFFFULL);
    unsigned long sum = 0;
    if (size == v[9] && SumOf(path, size, &sum) && sum == newSum) return TWhose::Runs;
    const bool summed = v[14] == v[8];
    if (size == v[8])
    {
        const bool untouched = summed ? SumOf(path, size, &sum) && sum == oldSum
                                      : static_cast<unsigned long long>(st.st_ctim.tv_sec) == v[10] &&
                                            static_cast<unsigned long long>(st.st_ctim.tv_nsec) == v[11] &&
                                            static_cast<unsigned long long>(st.st_mtim.tv_sec) == v[12] &&
                                            static_cast<unsigned long long>(st.st_mtim.tv_nsec) == v[13];
        if (untouched) return TWhose::Runs;
    }
    const auto copy = folders.copies.find(notedAt);
    if (copy != folders.copies.end())
    {
        const int in = ::open(copy->second->path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat source;
        const bool begun =
            in >= 0 && ::fstat(in, &source) == 0 && TheCopysTarget(*copy->second, st, in, source);
        if (in >= 0) ::close(in);
        if (begun) return TWhose::Runs;
    }
    return size == v[8] && !summed ? TWhose::Unsure : TWhose::Other;
}

// Whose the file (st) at the path is, as the last "v" entry of its path and
// inode tells it (Platform_ReplaceInternal.h): another's where its birth time
// or generation differ (a new file the player made there); the run's where
// its bytes are as the run left them (its size with its change time, its
// modification time or its checksum: a change of metadata alone keeps it
// the run's), or where its disk was mounted anew since (what the run wrote
// may not all be there: its identity alone tells). Other bytes on a disk
// that stayed mounted are a file the player copied over it; where the
// mount's number may have been taken again, a start cannot tell.
TWhose WhoseFile(const std::string& path, const struct stat& st, const TFolders& folders,
                 const std::string& notedAt = std::string())
{
    const auto noted = folders.seen.find({notedAt.empty() ? path : notedAt, static_cast<unsigned long long>(st.st_ino)});
    if (noted == folders.seen.end()) return TWhose::Runs;
    const std::vector<unsigned long long>& v = noted->second;
    unsigned told = 0;
    unsigned long long birth[2], generation = 0;
    BirthOf(-1, path.c_str(), &told, birth, &generation);
    if ((v[0] & told & 1) != 0 && (birth[0] != v[1] || birth[1] != v[2])) return TWhose::Other;
    if ((v[0] & told & 2) != 0 && generation != v[3]) return TWhose::Other;
    const std::string mount = std::to_string(v[4]) + " " + std::to_string(v[5]) + " " + std::to_string(v[6]);
    if ((v[0] & 4) == 0 || MountedAs(-1, path.c_str()) != mount) return TWhose::Runs;
    const unsigned long long size = static_cast<unsigned long long>(st.st_size),
                             seconds = static_cast<unsigned long long>(st.st_ctim.tv_sec),
                             nanos = static_cast<unsigned long long>(st.st_ctim.tv_nsec);
    // (older runners noted neither the modification time nor the checksum)
    const bool more = v.size() >= 16;
    const unsigned long long summed = more ? v[14] : kUnsummed;
    unsigned long sum = 0;
    bool runs;
    if (v[7] == kRewriting && more)
    {
        const TWhose whose = WhoseRewritten(path, notedAt.empty() ? path : notedAt, st, folders, v);
        if (whose != TWhose::Other) return whose;
        runs = false;
    }
    else if (v[7] == 0 && summed == size)
        // (the checksum of every byte tells best: a disk may keep whole
        // seconds alone, which a copy made in the same second shares)
        runs = SumOf(path, summed, &sum) && sum == v[15];
    else if (v[7] == 0 && size == v[8] && !(seconds == v[10] && nanos == v[11]) &&
             !(more && static_cast<unsigned long long>(st.st_mtim.tv_sec) == v[12] &&
               static_cast<unsigned long long>(st.st_mtim.tv_nsec) == v[13]))
        // (the bytes not summed, their length the run's, both times changed:
        // a touch or a copy of that length cannot be told apart)
        return TWhose::Unsure;
    else if (v[7] == 0)
        runs = size == v[8];
    else
        // (a write of the run's under way: no shorter than noted, no longer
        // than it may reach, and what it had summed before as it left it)
        runs = v[8] <= size && size <= v[9] && (seconds > v[10] || (seconds == v[10] && nanos >= v[11])) &&
               (summed == kUnsummed || (size >= summed && SumOf(path, summed, &sum) && sum == v[15]));
    if (runs) return TWhose::Runs;
    return (v[4] & kReusedMount) != 0 ? TWhose::Unsure : TWhose::Other;
}

// False where the file at the path was born at another time than noted (a
// file the player made on the number of the run's since): the time noted
// 0 0, or the file system not telling it, tells nothing.
bool BornAsNoted(const std::string& path, unsigned long long seconds, unsigned long long nanos)
{
    if (seconds == 0 && nanos == 0) return true;
    unsigned told = 0;
    unsigned long long birth[2], generation = 0;
    BirthOf(-1, path.c_str(), &told, birth, &generation);
    return (told & 1) == 0 || (birth[0] == seconds && birth[1] == nanos);
}

// Whose the file (st) at the target of a kept old file ('K') is: the new
// file the run made there where its identity is as noted (on the device
// noted, or on the device the folder is on now, a disk mounted anew), or,
// not noted, where it is an empty file changed since the time noted.
TWhose WhoseNewFile(const TLeftEntry& e, const struct stat& st, const TFolders& folders)
{
    if (!S_ISREG(st.st_mode)) return TWhose::Other;
    if (e.newInode == 0)
        return st.st_size == 0 && ChangedSince(st, e.sinceSeconds, e.sinceNanos) ? TWhose::Runs : TWhose::Other;
    if (static_cast<unsigned long long>(st.st_ino) != e.newInode ||
        !OnNotedDevice(e.target, st, e.newDevice, folders) || !BornAsNoted(e.target, e.sinceSeconds, e.sinceNanos))
        return TWhose::Other;
    return WhoseFile(e.target, st, folders);
}

// Keeps the old file beside the target under a name of its own that the
// player sees (the target's with ".zentravik-old", a number after it where
// that is taken), and says where: a start cannot tell whether the target
// holds the player's copy. False where no such name can be given.
bool KeepBeside(const TLeftEntry& e, TFolders* folders)
{
    for (int n = 1; n < 100; ++n)
    {
        const std::string aside = e.target + ".zentravik-old" + (n == 1 ? std::string() : std::to_string(n));
        int done = ::renameat2(AT_FDCWD, e.path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
        if (done != 0 && errno == EINVAL)
        {
            // (a file system without the flag: a link, where it makes them, else a look first)
            struct stat st;
            done = ::link(e.path.c_str(), aside.c_str());
            if (done == 0)
                ::unlink(e.path.c_str());
            else if (errno != EEXIST && ::lstat(aside.c_str(), &st) != 0 && errno == ENOENT)
                done = std::rename(e.path.c_str(), aside.c_str());
            else
                errno = EEXIST;
        }
        if (done == 0)
        {
            folders->emptied.insert(FolderOf(e.path));
            SayKeptBeside(e.target, aside);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// The other names of a target of more than one name that a slot emptied in
// place, where the player replaced or removed the target itself: reached
// through the run's passing name of the file, they get the old bytes back in
// place while the file holds what the run left (each name ends with a whole
// file). False where the copy fails or does not fit now.
bool GiveOtherNamesBack(const TLeftEntry& e, const std::string& token, TFolders* folders)
{
    const auto reach = folders->passing.find({e.newDevice, e.newInode});
    struct stat st;
    if (e.newInode == 0 || reach == folders->passing.end() || !MarkedWith(reach->second, token) ||
        FolderOf(reach->second) != FolderOf(e.target) || host::LookUp(reach->second.c_str(), &st, false) != 0 ||
        !S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_ino) != e.newInode || st.st_nlink < 2 ||
        WhoseFile(reach->second, st, *folders, e.target) != TWhose::Runs)
        return true;
    const int in = ::open(e.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = OpenToCopyOver(reach->second, in);
    bool touched = false;
    const bool share = out >= 0 && Shareable(in, out);
    const bool copied = out >= 0 && (share || ReserveForCopy(in, out)) && GiveOver(in, out, !share, &touched);
    ::close(in);
    return copied;
}

// Puts back the old file a slot's new one had not yet replaced for good: by
// a rename over the target, or, in a folder that lets no rename replace it,
// by copying its bytes over the target. Not settled while the kept file or
// its folder cannot be looked for, or its copy does not fit.
TLeft FinishKept(const TLeftEntry& e, const std::string& token, TFolders* folders)
{
    struct stat kept, target;
    // (a kept name of the run's gone from a folder that holds its target:
    // gone, whatever the folder's device is numbered now)
    if (!StillTheRunsFile(e, token, &kept))
        return Settled(e.path, e.device, *folders) || host::LookUp(e.target.c_str(), &target, false) == 0
                   ? TLeft::Settled
                   : TLeft::Away;
    if (e.kind == 'K')
    {
        // The target holds another file than the run made there (a later
        // save of another run, a file the player put there): it is kept, and
        // the old file goes. A disk that numbered its files anew since the
        // kill (exFAT and FAT do at each mount) shows the kept file under
        // another number than noted: there no file at the target can be
        // told for the run's, and the old file goes back whole rather than
        // leave what the run had begun.
        const bool renumbered = static_cast<unsigned long long>(kept.st_ino) != e.inode;
        if (host::LookUp(e.target.c_str(), &target, false) == 0)
        {
            const TWhose whose = renumbered ? TWhose::Runs : WhoseNewFile(e, target, *folders);
            if (whose == TWhose::Other && !GiveOtherNamesBack(e, token, folders)) return TLeft::Waiting;
            if (whose == TWhose::Other) return Remove(e.path, folders) ? TLeft::Settled : TLeft::Away;
            // (the old file is not the last whole copy to go: both stay)
            if (whose == TWhose::Unsure) return KeepBeside(e, folders) ? TLeft::Settled : TLeft::Away;
        }
        else if (errno != ENOENT)
            return TLeft::Away;
        else if (!renumbered && !GiveOtherNamesBack(e, token, folders))
            return TLeft::Waiting;
    }
    // (a target of more than one name gets the old bytes in place: every name has them)
    const bool linked = ::stat(e.target.c_str(), &target) == 0 && target.st_nlink > 1;
    if (!linked && std::rename(e.path.c_str(), e.target.c_str()) == 0)
    {
        // (both folders synced before the record changes)
        folders->emptied.insert(FolderOf(e.path));
        folders->emptied.insert(FolderOf(e.target));
        return TLeft::Settled;
    }
    if (!linked && errno != EPERM && errno != EACCES) return TLeft::Away;
    const TAct act;
    const int in = ::open(e.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return TLeft::Waiting;
    int out = OpenToCopyOver(e.target, in);
    if (out < 0 && errno == ENOENT)
        out = ::open(e.target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    bool touched = false;
    const bool share = Shareable(in, out);
    const bool copied = out >= 0 && (share || ReserveForCopy(in, out)) && GiveOver(in, out, !share, &touched);
    ::close(in);
    if (!copied) return TLeft::Waiting;
    return Remove(e.path, folders) ? TLeft::Settled : TLeft::Away;
}

// The target's name and the new file's inode a kept name of the run's tells
// (File_KeptName: ".<name>.<process id>-k<inode>-<token>.tmp"); false where
// the name is none.
bool KeptNameTells(const std::string& name, const std::string& token, std::string* target,
                   unsigned long long* inode)
{
    const std::string tail = "-" + token + ".tmp";
    if (token.empty() || name.size() <= tail.size() + 1 || name[0] != '.' ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    size_t at = name.size() - tail.size();
    const size_t end = at;
    while (at > 0 && name[at - 1] >= '0' && name[at - 1] <= '9')
        --at;
    if (at == end || end - at > 20 || at < 2 || name[at - 1] != 'k' || name[at - 2] != '-') return false;
    errno = 0;
    *inode = std::strtoull(name.c_str() + at, nullptr, 10);
    if (errno != 0 || *inode == 0) return false;
    at -= 2;
    const size_t pidEnd = at;
    while (at > 0 && name[at - 1] >= '0' && name[at - 1] <= '9')
        --at;
    if (at == pidEnd || at < 3 || name[at - 1] != '.') return false;
    *target = name.substr(1, at - 2);
    return !target->empty();
}

// Lists a folder the run watched ('S') for the kept files its record may not
// note (their notes were not on the disk yet when the power went) and puts
// each back, or lets it go, as its 'K' entry would. Not settled while the
// folder cannot be looked in (missing, on another device, failing), or a
// kept file cannot be settled now.
TLeft FinishWatched(const TLeftEntry& e, const std::string& token, const std::set<std::string>& waiting,
                    TFolders* folders)
{
    struct stat place;
    if (!FolderOn(e.path + "/", e.device, *folders) || host::LookUp(e.path.c_str(), &place, true) != 0)
        return TLeft::Away;
    // The run's kept names are picked by their names alone: only they are
    // looked at (a folder may hold a great many files).
    DIR* listing = ::opendir(e.path.c_str());
    if (listing == nullptr) return TLeft::Away;
    std::vector<TLeftEntry> named;
    for (;;)
    {
        errno = 0;
        const dirent* d = ::readdir(listing);
        if (d == nullptr) break;
        TLeftEntry k;
        if (!KeptNameTells(d->d_name, token, &k.target, &k.newInode)) continue;
        k.path = e.path + "/" + d->d_name;
        named.push_back(k);
    }
    const bool listed = errno == 0;
    ::closedir(listing);
    if (!listed) return TLeft::Away;
    TLeft left = TLeft::Settled;
    for (TLeftEntry& k : named)
    {
        struct stat st;
        k.kind = 'K';
        k.target = e.path + "/" + k.target;
        if (waiting.count(k.path) != 0 || host::LookUp(k.path.c_str(), &st, false) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        k.device = static_cast<unsigned long long>(st.st_dev);
        k.inode = static_cast<unsigned long long>(st.st_ino);
        k.newDevice = static_cast<unsigned long long>(place.st_dev);
        const TLeft one = FinishKept(k, token, folders);
        if (one == TLeft::Waiting) SayWaiting(k.target);
        if (one != TLeft::Settled && left != TLeft::Waiting) left = one;
    }
    return left;
}

// True when the regular file at the entry's path is the one it notes: its
// inode number, on the device noted or on its folder's numbered anew (see
// OnNotedDevice).
bool TheEntrysFile(const TLeftEntry& e, const TFolders& folders, struct stat* st)
{
    return host::LookUp(e.path.c_str(), st, false) == 0 && S_ISREG(st->st_mode) &&
           static_cast<unsigned long long>(st->st_ino) == e.inode &&
           OnNotedDevice(e.path, *st, e.device, folders);
}

// Removes a file a slot made at a name that held none, while it is still
// that file and was not put on the disk. False while its folder cannot be
// looked for.
bool RemoveNew(const TLeftEntry& e, TFolders* folders)
{
    struct stat st;
    if (e.inode != 0 && TheEntrysFile(e, *folders, &st))
        return !BornAsNoted(e.path, e.birthSeconds, e.birthNanos) || WhoseFile(e.path, st, *folders) != TWhose::Runs ||
               Remove(e.path, folders);
    // (noted before the file had its identity, or on a disk without files
    // without names that numbers its files anew at each mount, as exFAT and
    // FAT, where its number tells nothing after one: an empty file changed
    // since the time first noted)
    const bool timed = e.inode == 0 || e.sinceSeconds != 0;
    if (timed && host::LookUp(e.path.c_str(), &st, false) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 &&
        ChangedSince(st, e.sinceSeconds, e.sinceNanos) && st.st_uid == geteuid())
        return Remove(e.path, folders);
    return Settled(e.path, e.device, *folders);
}

// Cuts off what a power cut left unwritten of a text file slots wrote in
// place: a tail made wholly of 0 bytes that lies inside what the run's slots appended (past the size it had
// on the disk, the file no longer than where they stopped), with the part of
// a line before it that lies there too. Anything else (bytes another program
// wrote, a 0 byte among others) is kept, and so is all of it where the disk
// stayed mounted since the run noted the file (no power cut came between:
// 0 bytes there are another program's). False while its folder cannot be
// looked for.
bool CutUnwritten(const TLeftEntry& e, const TFolders& folders)
{
    struct stat st;
    if (!TheEntrysFile(e, folders, &st)) return Settled(e.path, e.device, folders);
    const off_t whole = static_cast<off_t>(e.targetSize);
    if (st.st_size <= whole || static_cast<unsigned long long>(st.st_size) > e.end) return true;
    if (!e.mount.empty() && MountedAs(-1, e.path.c_str()) == e.mount) return true;
    const int fd = ::open(e.path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return true;
    // The last byte that is not 0, looked for back from the end to the size
    // on the disk; then the last line end before it, not before that size.
    off_t at = st.st_size, written = whole;
    char piece[65536];
    bool found = false, failed = false;
    while (!found && !failed && at > whole)
    {
        const off_t from = std::max(whole, at - static_cast<off_t>(sizeof piece));
        const ssize_t n = ::pread(fd, piece, static_cast<size_t>(at - from), from);
        if (n != at - from)
        {
            failed = true;
            break;
        }
        for (ssize_t i = n; i-- > 0;)
            if (piece[i] != 0)
            {
                written = from + i + 1;
                found = true;
                break;
            }
        at = from;
    }
    off_t cut = written;
    while (!failed && cut > whole)
    {
        const off_t from = std::max(whole, cut - static_cast<off_t>(sizeof piece));
        const ssize_t n = ::pread(fd, piece, static_cast<size_t>(cut - from), from);
        if (n != cut - from)
        {
            failed = true;
            break;
        }
        ssize_t i = n;
        while (i > 0 && piece[i - 1] != '\n')
            --i;
        cut = from + i;
        if (i > 0) break;
    }
    if (!failed && written < st.st_size && ::ftruncate(fd, cut) == 0) ::fsync(fd);
    ::close(fd);
    return true;
}

// Removes a passing file a run left. False while it cannot be: it cannot be
// looked for now, or it will not go.
bool RemovePassing(const TLeftEntry& e, const std::string& token, TFolders* folders)
{
    struct stat st;
    if (StillTheRunsFile(e, token, &st)) return Remove(e.path, folders);
    return Settled(e.path, e.device, *folders);
}

// The record at path (its lock held through fd) with only the entries kept,
// written whole under its name, its first line counting one start more.
void KeepRecord(const std::string& path, const std::string& firstLine, const std::vector<std::string>& kept)
{
    long long starts = 0, since = 0;
    char pid[32] = "0";
    std::sscanf(firstLine.c_str(), "%31s %lld %lld", pid, &starts, &since);
    const long long now = static_cast<long long>(std::time(nullptr));
    if (since <= 0 || since > now) since = now;
    // (a count the record lost to a damaged disk starts anew, and stops at
    // the largest)
    if (starts < 0) starts = 0;
    if (starts < std::numeric_limits<long long>::max()) ++starts;
    std::string bytes = std::string(pid) + " " + std::to_string(starts) + " " + std::to_string(since) + "\n";
    for (const std::string& entry : kept)
        bytes += entry + std::string(1, '\0');
    std::string draft = path + ".XXXXXX";
    const int fd = ::mkostemp(draft.data(), O_CLOEXEC);
    if (fd < 0) return;
    const bool ok =
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || std::rename(draft.c_str(), path.c_str()) != 0) ::unlink(draft.c_str());
}

// True when a record kept that long is to be dropped.
bool KeptTooLong(const std::string& firstLine)
{
    long long starts = 0, since = 0;
    if (std::sscanf(firstLine.c_str(), "%*s %lld %lld", &starts, &since) != 2) return false;
    // (a time before the epoch is none the runner wrote)
    return starts >= kKeptStarts && since > 0 &&
           static_cast<long long>(std::time(nullptr)) - since >= kKeptDays * 86400LL;
}

// The record's bytes read: its first line, and the whole entries it holds
// (their texts and what they say; the folders' apart). A record whose first
// entry says its entries are checked counts only those whose checksums hold:
// the rest of its room is 0 bytes, and a power cut may leave an entry half
// written. An entry cut short by a kill (no 0 byte) counts for nothing.
void ReadRecord(const std::string& bytes, std::string* firstLine, std::vector<std::string>* texts,
                std::vector<std::string>* folderTexts, std::vector<TLeftEntry>* left, TFolders* folders)
{
    const size_t lineEnd = bytes.find('\n');
    *firstLine = bytes.substr(0, lineEnd);
    bool checked = false;
    for (size_t at = lineEnd == std::string::npos ? bytes.size() : lineEnd + 1; at < bytes.size();)
    {
        const size_t end = bytes.find('\0', at);
        if (end == std::string::npos) break;
        std::string text = bytes.substr(at, end - at);
        const bool first = at == lineEnd + 1;
        at = end + 1;
        if (first && text == kCheckedMark) checked = true;
        if (checked && !UncheckedEntry(std::string(text), &text)) continue;
        TLeftEntry entry;
        if (ParseFolder(text, folders))
            folderTexts->push_back(text);
        else if (ParseEntry(text, &entry))
        {
            texts->push_back(text);
            left->push_back(entry);
        }
    }
}

// Settles the record at path (its lock held through fd; name: its name).
void SettleRecord(int fd, const std::string& path, const std::string& name)
{
    std::string bytes;
    char piece[4096];
    ssize_t n;
    for (off_t at = 0; (n = ::pread(fd, piece, sizeof piece, at)) > 0; at += n)
        bytes.append(piece, static_cast<size_t>(n));
    // Tokens are 16 characters (a draft's name goes on after it).
    const std::string token = name.compare(0, 4, "run-") == 0 ? name.substr(4, 16) : std::string();
    std::string firstLine;
    std::vector<std::string> texts, folderTexts;
    std::vector<TLeftEntry> left;
    TFolders folders;
    ReadRecord(bytes, &firstLine, &texts, &folderTexts, &left, &folders);
    for (const TLeftEntry& entry : left)
    {
        if (entry.kind == 'v') folders.seen[{entry.path, entry.inode}] = entry.seen;
        if (entry.kind == 'c') folders.copies[entry.target] = &entry;
        if (entry.kind == 'p' && entry.inode != 0) folders.passing[{entry.device, entry.inode}] = entry.path;
    }
    // The folders a file of the run is still in are the run's, on
    // whatever device they are now.
    for (const TLeftEntry& entry : left)
    {
        struct stat st;
        if (Look(Places(entry)) && StillTheRunsFile(entry, token, &st)) folders.found.insert(FolderOf(entry.path));
    }
    // Copies first: their new files are kept for them while they wait,
    // and removed once copied.
    std::vector<std::string> kept;
    std::set<std::string> waiting;
    bool found = false;
    // A new file's or a text file's entry counts only up to a later one
    // of the same file ("d": on the disk, or no longer text; "w": noted
    // anew; a new file's by its name, as its first entry may lack its
    // identity), and a kept file's up to a later one of the same kept
    // name: the last entry of each tells.
    std::map<std::string, size_t> last, lastNew;
    const auto key = [](const TLeftEntry& e)
    {
        return e.kind == 'K' ? "K " + e.path
                             : std::to_string(e.device) + " " + std::to_string(e.inode) + " " + e.path;
    };
    for (size_t i = 0; i < left.size(); ++i)
    {
        if (left[i].kind == 'w' || left[i].kind == 'd' || left[i].kind == 'K') last[key(left[i])] = i;
        if (left[i].kind == 'n' || left[i].kind == 'd') lastNew[left[i].path] = i;
    }
    // (a new file's entry with its identity keeps the time the entry
    // before it, made before the file, noted)
    for (size_t i = 0; i < left.size(); ++i)
        if (left[i].kind == 'n' && left[i].inode == 0)
            for (size_t j = i + 1; j < left.size(); ++j)
                if (left[j].kind == 'n' && left[j].path == left[i].path)
                {
                    if (left[j].inode != 0)
                    {
                        left[j].sinceSeconds = left[i].sinceSeconds;
                        left[j].sinceNanos = left[i].sinceNanos;
                    }
                    break;
                }
    for (size_t i = 0; i < left.size(); ++i)
    {
        if (left[i].kind != 'c' && left[i].kind != 'k' && left[i].kind != 'K') continue;
        if (left[i].kind == 'K' && last[key(left[i])] != i) continue;
        const TLeft copy = !Look(Places(left[i])) ? TLeft::Away
                           : left[i].kind == 'c'      ? FinishCopy(left[i], token, &folders)
                                                      : FinishKept(left[i], token, &folders);
        if (copy == TLeft::Settled) continue;
        if (copy == TLeft::Waiting) SayWaiting(left[i].target);
        kept.push_back(texts[i]);
        waiting.insert(left[i].path);
        found = found || copy == TLeft::Waiting;
    }
    // The folders the run watched: kept files whose notes a power cut lost.
    for (size_t i = 0; i < left.size(); ++i)
    {
        if (left[i].kind != 'S') continue;
        const TLeft watched =
            Look(Places(left[i])) ? FinishWatched(left[i], token, waiting, &folders) : TLeft::Away;
        if (watched == TLeft::Settled) continue;
        kept.push_back(texts[i]);
        found = found || watched == TLeft::Waiting;
    }
    for (size_t i = 0; i < left.size(); ++i)
    {
        const TLeftEntry& entry = left[i];
        const bool latest = entry.kind == 'n' ? lastNew[entry.path] == i
                                              : last.count(key(entry)) != 0 && last[key(entry)] == i;
        const bool acts = entry.kind == 'n' || entry.kind == 'w' ? latest
                                                                 : entry.kind == 'p' && !waiting.count(entry.path);
        if (acts && (!Look(Places(entry)) || (entry.kind == 'n'   ? !RemoveNew(entry, &folders)
                                              : entry.kind == 'w' ? !CutUnwritten(entry, folders)
                                                                  : !RemovePassing(entry, token, &folders))))
            kept.push_back(texts[i]);
    }
    // A record with a file not to be found now waits for a later start,
    // for a while: one kept long enough is dropped, with the new files
    // it kept in the runner's own folder. One whose copy waits for room
    // over a target that is there waits as long as it takes: dropped,
    // it would leave that target cut for good.
    // (what tells the run's files from others stays with the entries kept:
    // the last of each)
    std::set<std::pair<std::string, unsigned long long>> told;
    for (size_t i = left.size(); !kept.empty() && i-- > 0;)
        if (left[i].kind == 'v' && told.insert({left[i].path, left[i].inode}).second) kept.push_back(texts[i]);
    const bool dropped = !found && KeptTooLong(firstLine);
    if (dropped)
        for (const std::string& source : waiting)
            for (const std::string& other : OwnFolders())
                if (source.compare(0, other.size() + 8, other + "/staged/") == 0)
                    Remove(source, &folders);
    // The record changes once what this start removed is gone from the
    // disk: a power cut before leaves it as it was, for the next start.
    bool gone = true;
    for (const std::string& folder : folders.emptied)
        gone = SyncFolder(folder) && gone;
    if (gone && (kept.empty() || dropped))
        ::unlink(path.c_str());
    else if (gone)
    {
        kept.insert(kept.begin(), folderTexts.begin(), folderTexts.end());
        KeepRecord(path, firstLine, kept);
    }
}

// A start's look at what dead runs left has one budget in all, however many
// records and folders there are and whatever their disks do: past it the
// game starts, and what was not settled waits for a later start.
constexpr int kStartMilliseconds = 3000;
// How long one record's look may go without a sign of progress (a file
// looked at, processor time taken) before the folders it was looking in are
// taken for folders that do not answer, and the record is settled again
// without them (while the budget lasts).
constexpr int kQuietMilliseconds = 1500;
// How much longer than that a look in the middle of an act (a kept old
// save's bytes being copied back over its name) is waited for before the
// game starts all the same, the act going on alone.
constexpr int kActMilliseconds = 3000;
// Records of disjoint folders are settled side by side, at most this many
// at once.
constexpr size_t kSideBySide = 8;

// The processor time the process has taken (nanoseconds), 0 where the
// system does not tell.
unsigned long long RunTime(pid_t pid)
{
    char path[64], text[64] = {};
    std::snprintf(path, sizeof path, "/proc/%d/schedstat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    return n > 0 ? std::strtoull(text, nullptr, 10) : 0;
}

std::atomic<bool> s_apart{true};

// A record a start is to settle: its lock held through fd.
struct TRecordJob
{
    int fd = -1;
    std::string path, name;
    std::vector<std::string> places; // the folders its entries name files in
    size_t tries = 0;
};

// One record being settled in a process of its own.
struct TSettling
{
    size_t job = 0;
    pid_t pid = -1;
    int pipe = -1;
    std::string got;
    std::vector<std::string> looking; // the folders it says it looks in now
    unsigned long long ran = 0;
    std::chrono::steady_clock::time_point quietSince;
    bool acting = false; // in the middle of an act that a kill would leave half done
    std::string keptTarget; // the target of the old file it says it keeps beside it next
};

// The folders a record's entries name files in, read from its bytes (the
// runner's own folders left out: a staged file is looked at with its target).
std::vector<std::string> RecordPlaces(int fd)
{
    std::string bytes;
    char piece[4096];
    ssize_t n;
    for (off_t at = 0; (n = ::pread(fd, piece, sizeof piece, at)) > 0; at += n)
        bytes.append(piece, static_cast<size_t>(n));
    std::string firstLine;
    std::vector<std::string> texts, folderTexts;
    std::vector<TLeftEntry> left;
    TFolders folders;
    ReadRecord(bytes, &firstLine, &texts, &folderTexts, &left, &folders);
    const std::vector<std::string> own = OwnFolders();
    std::set<std::string> places;
    for (const TLeftEntry& e : left)
        for (const std::string& place : Places(e))
            if (std::none_of(own.begin(), own.end(),
                             [&](const std::string& o) {
                                 return place.compare(0, o.size(), o) == 0 &&
                                        (place.size() == o.size() || place[o.size()] == '/');
                             }))
                places.insert(place);
    return {places.begin(), places.end()};
}

// Starts the process that settles the job's record: false where none can be
// made (the record is then settled in this process).
bool StartSettling(const TRecordJob& job, size_t index, TSettling* s)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0)
    {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    if (pid == 0)
    {
        // (it holds nothing of the runner's but the record and its end of
        // the pipe: one that never ends keeps no terminal, file or
        // connection of the runner's open)
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        for (int standard = 0; null >= 0 && standard <= 2; ++standard)
            ::dup2(null, standard);
        const int low = std::min(job.fd, ends[1]), high = std::max(job.fd, ends[1]);
        ::close_range(3, static_cast<unsigned>(low - 1), 0);
        ::close_range(static_cast<unsigned>(low + 1), static_cast<unsigned>(high - 1), 0);
        ::close_range(static_cast<unsigned>(high + 1), ~0U, 0);
        ::signal(SIGPIPE, SIG_DFL);
        t_report = ends[1];
        SettleRecord(job.fd, job.path, job.name);
        ::_exit(0);
    }
    ::close(ends[1]);
    *s = TSettling();
    s->job = index;
    s->pid = pid;
    s->pipe = ends[0];
    s->ran = RunTime(pid);
    s->quietSince = std::chrono::steady_clock::now();
    return true;
}

// Takes what a settling process said; false once it has ended.
bool Hear(TSettling* s)
{
    char piece[4096];
    const ssize_t n = ::read(s->pipe, piece, sizeof piece);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) return false;
    s->got.append(piece, static_cast<size_t>(n));
    s->quietSince = std::chrono::steady_clock::now();
    for (size_t end; (end = s->got.find('\0')) != std::string::npos; s->got.erase(0, end + 1))
    {
        const std::string text = s->got.substr(1, end - 1);
        if (s->got[0] == 'B') s->looking.clear();
        if (s->got[0] == 'L') s->looking.push_back(text);
        if (s->got[0] == 'W') SayFailed(text, ENOSPC, true);
        if (s->got[0] == 'A' || s->got[0] == 'a') s->acting = s->got[0] == 'A';
        if (s->got[0] == 'O') s->keptTarget = text;
        if (s->got[0] == 'K') SayKeptBeside(s->keptTarget, text);
    }
    return true;
}

// A settling process that a call of a file system that does not answer
// holds (killed, or ending and closing its files there) may not end until
// that call does: it is then waited for on a thread of its own, so that it
// neither holds up the start or the runner's end nor stays a zombie.
void Reap(pid_t pid, bool killed)
{
    if (killed) ::kill(pid, SIGKILL);
    for (int i = 0; i < 20; ++i)
    {
        const pid_t got = ::waitpid(pid, nullptr, WNOHANG);
        if (got == pid || (got < 0 && errno != EINTR)) return;
        ::usleep(5000);
    }
    // (where no thread can be made, it stays a zombie until the runner ends)
    try
    {
        std::thread(
            [pid]()
            {
                while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
                    ;
            })
            .detach();
    }
    catch (const std::system_error&)
    {
    }
}

// Says once what this start left for a later one.
void SayLeft(const std::set<std::string>& folders)
{
    if (folders.empty()) return;
    std::string names;
    for (const std::string& folder : folders)
        names += (names.empty() ? "" : ", ") + folder;
    const std::string text = "The saves a run that ended early left in " + names +
                             " were not looked at in time: a later start finishes them";
    Console_Tell((text + "\n").c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "zentravik: %s\n", text.c_str());
    std::fflush(stderr);
}

using Clock = std::chrono::steady_clock;

// Settles the records, each in a process of its own, so that a folder that
// does not answer (a FUSE or network disk whose server hangs) or answers
// slowly holds up neither the start nor the runner's exit: records whose
// folders overlap one after another, in the order listed, others side by
// side. A process quiet for kQuietMilliseconds is killed (a kill leaves the
// record as it would leave a run's), the folders it was looking in are left
// for a later start, and its record is settled again without them. Once the
// start's budget is spent, every process still at work is killed and its
// record, with those not begun, left as it is. Where no such process can be
// made, the record is settled here. The folders left are added to left.
void SettleAll(std::vector<TRecordJob>& jobs, Clock::time_point deadline, std::set<std::string>* leftOut)
{
    if (!s_apart.load())
    {
        for (const TRecordJob& job : jobs)
            SettleRecord(job.fd, job.path, job.name);
        return;
    }
    std::set<std::string>& left = *leftOut;
    // Chains of records sharing a folder (by the first record of each).
    std::vector<size_t> chainOf(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        chainOf[i] = i;
        for (size_t j = 0; j < i && chainOf[i] == i; ++j)
            for (const std::string& place : jobs[i].places)
                if (std::find(jobs[j].places.begin(), jobs[j].places.end(), place) != jobs[j].places.end())
                {
                    chainOf[i] = chainOf[j];
                    break;
                }
    }
    std::vector<bool> done(jobs.size(), false);
    std::vector<TSettling> running;
    const auto busy = [&](size_t chain)
    {
        return std::any_of(running.begin(), running.end(),
                           [&](const TSettling& s) { return chainOf[s.job] == chain; });
    };
    // Ends the look at a record: a process that has not ended is killed
    // (or, in the middle of an act, let go on alone), and its record left.
    const auto cut = [&](size_t k, bool kill)
    {
        TSettling& s = running[k];
        // (what ended just now is taken)
        bool ended = false;
        pollfd ready{s.pipe, POLLIN, 0};
        for (int reads = 0; !ended && reads < 64 && ::poll(&ready, 1, 0) > 0; ++reads)
            ended = !Hear(&s);
        ::close(s.pipe);
        Reap(s.pid, kill && !ended);
        done[s.job] = true;
        if (!ended)
        {
            left.insert(jobs[s.job].places.begin(), jobs[s.job].places.end());
            left.insert(s.looking.begin(), s.looking.end());
        }
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(k));
    };
    for (;;)
    {
        const Clock::time_point now = Clock::now();
        // The next record of each chain that is free, while the budget lasts.
        for (size_t i = 0; i < jobs.size() && now < deadline && running.size() < kSideBySide; ++i)
        {
            if (done[i] || busy(chainOf[i])) continue;
            bool first = true;
            for (size_t j = 0; j < i && first; ++j)
                first = done[j] || chainOf[j] != chainOf[i];
            if (!first) continue;
            TSettling s;
            if (StartSettling(jobs[i], i, &s))
                running.push_back(s);
            else
            {
                SettleRecord(jobs[i].fd, jobs[i].path, jobs[i].name);
                done[i] = true;
            }
        }
        // Once the budget is spent, every look is cut that is not in the
        // middle of an act; those that are have a little longer to end it.
        if (now >= deadline)
            for (size_t k = running.size(); k-- > 0;)
                if (!running[k].acting) cut(k, true);
        if (running.empty() || now >= deadline + std::chrono::milliseconds(kActMilliseconds)) break;
        std::vector<pollfd> ready;
        for (const TSettling& s : running)
            ready.push_back({s.pipe, POLLIN, 0});
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        if (::poll(ready.data(), ready.size(), static_cast<int>(std::clamp<long long>(wait, 10, 100))) < 0 &&
            errno != EINTR)
            break;
        for (size_t k = running.size(); k-- > 0;)
        {
            TSettling& s = running[k];
            bool ended = false, quiet = false;
            if (ready[k].revents != 0)
                ended = !Hear(&s);
            else
            {
                const unsigned long long ran = RunTime(s.pid);
                if (ran != s.ran) s.quietSince = Clock::now();
                s.ran = ran;
                // (an act goes on however slowly its disk takes it)
                quiet =
                    !s.acting && Clock::now() - s.quietSince > std::chrono::milliseconds(kQuietMilliseconds);
            }
            if (!ended && !quiet) continue;
            ::close(s.pipe);
            Reap(s.pid, !ended);
            TRecordJob& job = jobs[s.job];
            // (one quiet without saying where it looks, or after every try,
            // is left as it is)
            done[s.job] = ended || s.looking.empty() || ++job.tries >= 8;
            if (quiet && done[s.job]) left.insert(job.places.begin(), job.places.end());
            if (quiet)
            {
                Hung().insert(s.looking.begin(), s.looking.end());
                left.insert(s.looking.begin(), s.looking.end());
            }
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    // An act that outlasts that too is not cut half done: its process is
    // let go on alone, and ends at its next look (its record left).
    while (!running.empty())
        cut(running.size() - 1, false);
    for (size_t i = 0; i < jobs.size(); ++i)
        if (!done[i]) left.insert(jobs[i].places.begin(), jobs[i].places.end());
}

// Whether the process /proc/locks names has ended. Its number is one of the
// namespace that procfs was mounted for, which need not be the runner's (a
// run in a process namespace of its own with the machine's /proc): it is
// looked up in the same procfs, not with kill(), which would take it for a
// number of the runner's own namespace.
bool ProcessGone(int pid)
{
    struct stat st;
    const std::string path = "/proc/" + std::to_string(pid);
    return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// True when the record's lock is held by a look an earlier start cut (a
// process of its own, held in a call of a disk that does not answer): the
// process that took the lock has ended, and none of a run took it.
bool HeldByACutLook(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    FILE* locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr) return false;
    bool cut = false;
    char line[512];
    while (!cut && std::fgets(line, sizeof line, locks) != nullptr)
    {
        char kind[16] = {};
        int pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(line, "%*[^:]: %15s %*s %*s %d %x:%x:%llu", kind, &pid, &major, &minor, &inode) != 5)
            continue;
        cut = std::string(kind) == "FLOCK" && pid > 0 &&
              inode == static_cast<unsigned long long>(st.st_ino) && major == major(st.st_dev) &&
              minor == minor(st.st_dev) && ProcessGone(pid);
    }
    std::fclose(locks);
    return cut;
}

// The records left in one of the runner's own folders, added to the jobs;
// the folders of those a look an earlier start cut still holds, to left.
// twins is set where a record is another name of one taken already (a draft
// linked as the record): it is taken once that one is settled.
void ListLeftReplacementsIn(const std::string& own, std::vector<TRecordJob>* jobs,
                            std::set<std::string>* left, bool* twins)
{
    const std::string folder = own + "/replacing";
    std::vector<host::DirEntry> entries;
    if (!host::ListDirectory(folder.c_str(), entries)) return;
    for (const host::DirEntry& e : entries)
    {
        if (!e.isRegular) continue;
        // A record whose lock is free is that of a run that has ended (or a
        // draft of one that never became a record).
        TRecordJob job;
        job.path = folder + "/" + e.name;
        job.name = e.name;
        job.fd = host::TakeAbandonedLock(job.path.c_str());
        if (job.fd < 0)
        {
            const int held = ::open(job.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            struct stat st, taken;
            const bool twin = held >= 0 && ::fstat(held, &st) == 0 &&
                              std::any_of(jobs->begin(), jobs->end(),
                                          [&](const TRecordJob& other) {
                                              return ::fstat(other.fd, &taken) == 0 &&
                                                     taken.st_dev == st.st_dev && taken.st_ino == st.st_ino;
                                          });
            *twins = *twins || twin;
            if (held >= 0 && !twin && HeldByACutLook(held))
                for (const std::string& place : RecordPlaces(held))
                    left->insert(place);
            if (held >= 0) ::close(held);
            continue;
        }
        job.places = RecordPlaces(job.fd);
        jobs->push_back(std::move(job));
    }
}

} // namespace

size_t ReadRecordEntries(const std::string& bytes, const std::string& name, const std::string& token)
{
    std::string firstLine, target;
    std::vector<std::string> texts, folderTexts;
    std::vector<TLeftEntry> left;
    TFolders folders;
    ReadRecord(bytes, &firstLine, &texts, &folderTexts, &left, &folders);
    unsigned long long inode = 0;
    return texts.size() + folderTexts.size() + (KeptNameTells(name, token, &target, &inode) ? 1 : 0);
}
} // namespace replacing

using namespace replacing;

void File_RemoveLeftReplacements()
{
    // Only records in a folder that is this user's alone are read: one
    // another user can write could name any file to remove or copy over.
    // (a record of two names is settled under each in turn, in rounds that
    // share the budget)
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kStartMilliseconds);
    std::set<std::string> left;
    bool twins = true;
    for (int round = 0; twins && round < 4 && (round == 0 || Clock::now() < deadline); ++round)
    {
        std::vector<TRecordJob> jobs;
        twins = false;
        for (const std::string& own : OwnFolders())
        {
            const int fd = OpenOwnFolder(own, false);
            const int records = OpenOwnSubfolder(fd, "replacing", false);
            if (records >= 0) ListLeftReplacementsIn(own, &jobs, &left, &twins);
            if (records >= 0) ::close(records);
            if (fd >= 0) ::close(fd);
        }
        SettleAll(jobs, deadline, &left);
        for (const TRecordJob& job : jobs)
            host::CloseLockedFile(job.fd);
    }
    SayLeft(left);
}

void File_SettleApart(bool apart)
{
    s_apart = apart;
}
