#include "Platform/Platform_SlotStream.h"
#include "Platform/Platform_Console.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

struct TSlotStream
{
    int fd = -1;
    bool text = false;
    bool append = false;
    // How an appending write is made: 0 an appending write; 1 the same, once
    // the file's last byte was read; 2 a plain write at the end a seek finds.
    int way = 0;
    int error = 0;                  // the reason of the first refused write
    bool lost = false;              // bytes handed over were dropped
    unsigned long long droppedLines = 0,
                       droppedBytes = 0; // of them: a text slot's lines, a binary slot's bytes
    std::atomic<bool> quiet{false}; // a refused write is said at the close, not at once
    std::string waiting;            // a text slot's refused bytes
    off_t end = -1;                 // where the last bytes the slot wrote end
    off_t lineStart = -1;           // where the line those bytes end in begins (text)
    off_t at = -1;                  // the file's position, where known (not appending)
    long long cluster = -1;         // a FUSE disk's block (FAT: a cluster); 0: another disk, -1: not asked
    std::string path;
    TSlotWatch watch = nullptr; // told around each change of the file (SlotStream_Watch)
    void* watching = nullptr;
};

namespace
{
// The disk of the file has no free block left (as the user sees it). A disk
// that tells no blocks at all (FAT32 through FUSE) is not known to be full.
bool Full(int fd)
{
    struct statvfs disk;
    return ::fstatvfs(fd, &disk) == 0 && disk.f_blocks > 0 && disk.f_bavail == 0;
}

// On a FUSE disk with no free block left, how many of the n bytes to be
// written (after done bytes of the same write) fit the block the file ends in:
// a server may say it took more and keep nothing of them (FAT past its last
// free cluster). n where the disk is another or all fit.
size_t Fitting(TSlotStream* s, size_t done, size_t n)
{
    if (s->cluster < 0)
    {
        struct statfs disk;
        struct stat st;
        const bool fuse = ::fstatfs(s->fd, &disk) == 0 && disk.f_type == FUSE_SUPER_MAGIC;
        s->cluster = fuse && ::fstat(s->fd, &st) == 0 && st.st_blksize > 0 ? st.st_blksize : 0;
    }
    if (s->cluster == 0) return n;
    struct stat st;
    const off_t start = !s->append && s->at >= 0 ? s->at + static_cast<off_t>(done)
                        : s->append              ? (::fstat(s->fd, &st) == 0 ? st.st_size : -1)
                                                 : ::lseek(s->fd, 0, SEEK_CUR);
    if (start < 0) return n;
    const off_t room = (start + s->cluster - 1) / s->cluster * s->cluster;
    if (start + static_cast<off_t>(n) <= room || !Full(s->fd)) return n;
    return static_cast<size_t>(room - start);
}

// A file system's refusal of a way of writing, not of the bytes: not on a
// full disk (a FUSE server may refuse a write there as not permitted).
bool Refusal(int fd, int error)
{
    return (error == EPERM || error == EINVAL || error == EOPNOTSUPP) && !Full(fd);
}

// The next way to append after the file system refused one (see the top of
// the header): false when none is left.
bool AnotherWay(TSlotStream* s)
{
    if (s->way == 0)
    {
        struct stat st;
        char last;
        if (::fstat(s->fd, &st) == 0 && st.st_size > 0) (void)::pread(s->fd, &last, 1, st.st_size - 1);
        s->way = 1;
        return true;
    }
    const int flags = ::fcntl(s->fd, F_GETFL);
    if (flags < 0 || ::fcntl(s->fd, F_SETFL, flags & ~O_APPEND) != 0) return false;
    s->way = 2;
    return true;
}

// The last cut bytes of a write that failed are cut off again, where they
// end the file, and the position is where they began: false where they
// stay.
bool CutBack(TSlotStream* s, size_t cut)
{
    if (cut == 0) return true;
    const off_t at = ::lseek(s->fd, 0, SEEK_CUR);
    const off_t from = at - static_cast<off_t>(cut);
    struct stat st;
    const bool done =
        from >= 0 && ::fstat(s->fd, &st) == 0 && st.st_size == at && ::ftruncate(s->fd, from) == 0;
    if (done && !s->append) ::lseek(s->fd, from, SEEK_SET);
    s->at = -1;
    return done;
}

// The bytes landed: where they end, and where the line they end in begins
// (a slot that does not append knows its position once it has asked for it).
void Landed(TSlotStream* s, const char* data, size_t n)
{
    if (s->at >= 0) s->at += static_cast<off_t>(n);
    if (!s->text) return;
    const off_t at = s->at >= 0 ? s->at : ::lseek(s->fd, 0, SEEK_CUR);
    if (at < 0) return;
    if (!s->append) s->at = at;
    if (s->lineStart < 0 || s->end != at - static_cast<off_t>(n)) s->lineStart = at - static_cast<off_t>(n);
    if (const void* last = ::memrchr(data, '\n', n))
        s->lineStart = at - static_cast<off_t>(n) + (static_cast<const char*>(last) - data) + 1;
    s->end = at;
}

// Tells the stream's watcher of a change of the file: before it (n bytes
// written, at the end or from a position, where known; cut: the least length
// it may leave the file, -1 where it cuts nothing the file held) or after it.
void Watch(TSlotStream* s, bool before, size_t n = 0, long long cut = -1)
{
    if (s->watch == nullptr) return;
    const int error = errno;
    // (a write that fails is cut off again back to where it began at least)
    if (before && cut < 0 && !s->append) cut = s->at >= 0 ? s->at : 0;
    s->watch(s->watching, before, n, s->append ? -2 : s->at, cut);
    errno = error;
}

size_t PutAll(TSlotStream* s, const char* data, size_t n, int* error);

// Writes the bytes (see PutAll), its watcher told before and after.
size_t Put(TSlotStream* s, const char* data, size_t n, int* error)
{
    Watch(s, true, n);
    const size_t landed = PutAll(s, data, n, error);
    Watch(s, false);
    return landed;
}

// Writes the bytes: how many landed, all of them or, where the disk refused
// them (*error its reason), a text slot's whole lines among them (through
// the last line end of what it took) and a binary slot's none: the rest of
// what it took is cut off again. Where a disk that took part of them has no
// free block left, the rest is refused for want of room and not tried: a
// FUSE server may take it and keep nothing of it (FAT past its last free
// cluster); there a write past the block the file ends in is not tried
// either.
size_t PutAll(TSlotStream* s, const char* data, size_t n, int* error)
{
    size_t done = 0;
    *error = 0;
    while (done < n)
    {
        if (s->way == 2 && ::lseek(s->fd, 0, SEEK_END) < 0)
        {
            *error = errno;
            break;
        }
        // On a FUSE disk with no free block, what needs none, and of it a
        // text slot's whole lines alone and a binary slot's nothing: what the
        // server took is not to be cut off again (FAT's cuts inside a
        // cluster do not hold).
        const size_t left = n - done;
        size_t fits = Fitting(s, done, left);
        if (fits < left)
        {
            const char* end =
                s->text && fits > 0 ? static_cast<const char*>(::memrchr(data + done, '\n', fits)) : nullptr;
            fits = end != nullptr ? static_cast<size_t>(end - (data + done)) + 1 : 0;
        }
        if (fits == 0)
        {
            *error = ENOSPC;
            break;
        }
        const ssize_t w = ::write(s->fd, data + done, fits);
        if (w > 0)
        {
            done += static_cast<size_t>(w);
            if (done == n || (fits == left && !Full(s->fd))) continue;
            *error = ENOSPC;
            break;
        }
        if (w < 0 && errno == EINTR) continue;
        *error = w == 0 ? ENOSPC : errno;
        if (done == 0 && s->append && s->way < 2 && Refusal(s->fd, *error) && AnotherWay(s)) continue;
        break;
    }
    if (done == n)
    {
        Landed(s, data, n);
        return n;
    }
    size_t kept = 0;
    if (const void* last = s->text && done > 0 ? ::memrchr(data, '\n', done) : nullptr)
        kept = static_cast<size_t>(static_cast<const char*>(last) - data) + 1;
    // (bytes that cannot be cut off again are in the file: the rest follows them)
    if (!CutBack(s, done - kept)) kept = done;
    if (kept > 0) Landed(s, data, kept);
    return kept;
}

void Refused(TSlotStream* s, int error)
{
    if (s->error == 0) s->error = error;
    if (!s->quiet) SlotStream_SayRefused(s->path, error);
}

// The lines of a text: its line ends, and a last line without one.
unsigned long long LinesOf(const char* text, size_t n)
{
    if (n == 0) return 0;
    return static_cast<unsigned long long>(std::count(text, text + n, '\n')) + (text[n - 1] != '\n' ? 1 : 0);
}

// What waits is dropped, and its lines counted. A line the slot began in
// the file is ended first where its line end alone lands, else cut off
// again (where it still ends the file), so that the file ends in a whole
// line.
void Drop(TSlotStream* s)
{
    std::string& w = s->waiting;
    if (w.empty()) return;
    s->lost = true;
    struct stat st;
    const bool begun =
        s->lineStart >= 0 && s->end > s->lineStart && ::fstat(s->fd, &st) == 0 && st.st_size == s->end;
    const size_t end = w.find('\n');
    int error;
    bool cut = false;
    if (begun && end != std::string::npos && Put(s, w.data(), end + 1, &error) == end + 1)
        w.erase(0, end + 1);
    else if (begun)
    {
        Watch(s, true, 0, s->lineStart);
        cut = ::ftruncate(s->fd, s->lineStart) == 0;
        Watch(s, false);
    }
    if (cut)
    {
        s->end = s->lineStart;
        if (!s->append) s->at = ::lseek(s->fd, s->end, SEEK_SET);
    }
    s->droppedLines += LinesOf(w.data(), w.size());
    w.clear();
}

// Past kWaitingMax bytes waiting, the whole lines among them go: what ends
// the line the file ends in and the line begun last stay.
void Bound(TSlotStream* s)
{
    std::string& w = s->waiting;
    if (w.size() <= kWaitingMax) return;
    const size_t first = w.find('\n'), last = w.rfind('\n');
    if (first != std::string::npos && first != last)
    {
        s->droppedLines += LinesOf(w.data() + first + 1, last - first);
        w.erase(first + 1, last - first);
        s->lost = true;
    }
    if (w.size() > kWaitingMax) Drop(s);
}

// What waits is tried again: true once none waits (else *error is why).
bool TryWaiting(TSlotStream* s, int* error)
{
    if (s->waiting.empty()) return true;
    s->waiting.erase(0, Put(s, s->waiting.data(), s->waiting.size(), error));
    return s->waiting.empty();
}

ssize_t Read(void* cookie, char* buffer, size_t size)
{
    TSlotStream* s = static_cast<TSlotStream*>(cookie);
    ssize_t n;
    do
        n = ::read(s->fd, buffer, size);
    while (n < 0 && errno == EINTR);
    if (n > 0 && s->at >= 0) s->at += n;
    return n;
}

ssize_t Write(void* cookie, const char* data, size_t size)
{
    TSlotStream* s = static_cast<TSlotStream*>(cookie);
    if (size == 0) return 0;
    int error = 0;
    if (s->waiting.empty())
    {
        const size_t landed = Put(s, data, size, &error);
        if (landed == size) return static_cast<ssize_t>(size);
        if (!s->text)
        {
            // (taken as written: a refusal would have the stream drop the
            // byte that found its buffer full as well, uncounted)
            Refused(s, error);
            s->lost = true;
            s->droppedBytes += size - landed;
            return static_cast<ssize_t>(size);
        }
        s->waiting.assign(data + landed, size - landed);
    }
    else
    {
        s->waiting.append(data, size);
        if (TryWaiting(s, &error)) return static_cast<ssize_t>(size);
    }
    Refused(s, error);
    Bound(s);
    return static_cast<ssize_t>(size);
}

int Seek(void* cookie, off64_t* offset, int whence)
{
    TSlotStream* s = static_cast<TSlotStream*>(cookie);
    int error;
    if ((whence != SEEK_CUR || *offset != 0) && !TryWaiting(s, &error)) Drop(s);
    const off_t at = ::lseek(s->fd, *offset, whence);
    s->at = at >= 0 && !s->append ? at : -1;
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

// The lines and bytes of each file's slots that were dropped, with the
// reason, until the end of the game says them.
struct TDropped
{
    unsigned long long lines = 0, bytes = 0;
    int error = 0;
};
std::mutex& DroppedLock()
{
    static std::mutex* s_mutex = new std::mutex;
    return *s_mutex;
}
std::map<std::string, TDropped>& Dropped()
{
    static std::map<std::string, TDropped>* s_dropped = new std::map<std::string, TDropped>;
    return *s_dropped;
}

// What the slot dropped is counted for its file (not where the slot's close
// puts the old file back: that says so).
void CountDropped(TSlotStream* s)
{
    if (s->quiet || (s->droppedLines == 0 && s->droppedBytes == 0)) return;
    std::lock_guard<std::mutex> hold(DroppedLock());
    TDropped& d = Dropped()[s->path];
    d.lines += s->droppedLines;
    d.bytes += s->droppedBytes;
    if (d.error == 0) d.error = s->error;
    s->droppedLines = s->droppedBytes = 0;
}

int Close(void* cookie)
{
    TSlotStream* s = static_cast<TSlotStream*>(cookie);
    int error;
    if (!TryWaiting(s, &error)) Drop(s);
    CountDropped(s);
    const int done = ::close(s->fd);
    delete s;
    return done;
}
} // namespace

FILE* SlotStream_Open(int fd, const char* mode, bool text, bool append, bool atEnd, const std::string& path,
                      TSlotStream** writes)
{
    TSlotStream* s = new TSlotStream;
    s->fd = fd;
    s->text = text;
    s->append = append || atEnd;
    s->way = atEnd ? 2 : 0;
    s->path = path;
    FILE* stream = ::fopencookie(s, mode, cookie_io_functions_t{Read, Write, Seek, Close});
    if (stream == nullptr)
    {
        const int error = errno;
        ::close(fd);
        delete s;
        errno = error;
        return nullptr;
    }
    *writes = s;
    return stream;
}

int SlotStream_Missing(TSlotStream* s)
{
    if (s == nullptr) return 0;
    int error;
    TryWaiting(s, &error);
    if (s->waiting.empty() && !s->lost) return 0;
    return s->error != 0 ? s->error : EIO;
}

void SlotStream_Watch(TSlotStream* s, TSlotWatch watch, void* watching)
{
    if (s == nullptr) return;
    s->watch = watch;
    s->watching = watching;
}

void SlotStream_SayAtClose(TSlotStream* s, bool atClose)
{
    if (s != nullptr) s->quiet = atClose;
}

void SlotStream_SayRefused(const std::string& path, int error)
{
    static std::mutex* s_mutex = new std::mutex;
    static std::set<std::string>* s_said = new std::set<std::string>;
    {
        std::lock_guard<std::mutex> hold(*s_mutex);
        if (!s_said->insert(path).second) return;
    }
    char text[PATH_MAX + 160];
    std::snprintf(text, sizeof text, "A write to %s was refused (%s)", path.c_str(),
                  std::strerror(error != 0 ? error : EIO));
    Console_Tell((std::string(text) + "\n").c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "zentravik: %s\n", text);
    std::fflush(stderr);
}

void SlotStream_DropWaiting(TSlotStream* s)
{
    int error;
    if (s != nullptr && !TryWaiting(s, &error)) Drop(s);
    if (s != nullptr) CountDropped(s);
}

void SlotStream_SayDropped()
{
    std::map<std::string, TDropped> dropped;
    {
        std::lock_guard<std::mutex> hold(DroppedLock());
        dropped.swap(Dropped());
    }
    for (const auto& [path, d] : dropped)
        for (const auto& [count, what] : {std::pair{d.lines, "line"}, std::pair{d.bytes, "byte"}})
        {
            if (count == 0) continue;
            char text[PATH_MAX + 200];
            std::snprintf(text, sizeof text, "%llu %s%s written to %s %s dropped (%s)", count, what,
                          count == 1 ? "" : "s", path.c_str(), count == 1 ? "was" : "were",
                          std::strerror(d.error != 0 ? d.error : EIO));
            Console_Tell((std::string(text) + "\n").c_str());
            std::fflush(stdout);
            std::fprintf(stderr, "zentravik: %s\n", text);
            std::fflush(stderr);
        }
}
