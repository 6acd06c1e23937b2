#include "Platform/Platform_SlotStream.h"
#include "Platform/Platform_Console.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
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
    std::atomic<bool> quiet{false}; // a refused write is said at the close, not at once
    std::string waiting;            // a text slot's refused bytes
    off_t end = -1;                 // where the last bytes the slot wrote end
    off_t lineStart = -1;           // where the line those bytes end in begins (text)
    off_t at = -1;                  // the file's position, where known (not appending)
    std::string path;
    TSlotWatch watch = nullptr; // told around each change of the file (SlotStream_Watch)
    void* watching = nullptr;
};

namespace
{
// A file system's refusal of a way of writing, not of the bytes (a full disk
// is none).
bool Refusal(int error)
{
    return error == EPERM || error == EINVAL || error == EOPNOTSUPP;
}

bool PutAll(TSlotStream* s, const char* data, size_t n);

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

// A write that failed after done bytes: they are cut off again where they
// end the file, and the position is where the write began.
void CutBack(TSlotStream* s, size_t done)
{
    if (done == 0) return;
    const int error = errno;
    const off_t at = ::lseek(s->fd, 0, SEEK_CUR);
    struct stat st;
    if (at >= static_cast<off_t>(done) && ::fstat(s->fd, &st) == 0 && st.st_size == at)
        (void)::ftruncate(s->fd, at - static_cast<off_t>(done));
    if (at >= static_cast<off_t>(done) && !s->append) ::lseek(s->fd, at - static_cast<off_t>(done), SEEK_SET);
    s->at = -1;
    errno = error;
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
// written, at the end or from a position, where known) or after it.
void Watch(TSlotStream* s, bool before, size_t n = 0)
{
    if (s->watch == nullptr) return;
    const int error = errno;
    s->watch(s->watching, before, n, s->append ? -2 : s->at);
    errno = error;
}

// Writes all the bytes, or none of them (false, errno set).
bool PutWhole(TSlotStream* s, const char* data, size_t n)
{
    Watch(s, true, n);
    const bool whole = PutAll(s, data, n);
    Watch(s, false);
    return whole;
}

bool PutAll(TSlotStream* s, const char* data, size_t n)
{
    size_t done = 0;
    while (done < n)
    {
        if (s->way == 2 && ::lseek(s->fd, 0, SEEK_END) < 0) break;
        const ssize_t w = ::write(s->fd, data + done, n - done);
        if (w > 0)
        {
            done += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w == 0) errno = ENOSPC;
        if (done == 0 && s->append && s->way < 2 && Refusal(errno) && AnotherWay(s)) continue;
        break;
    }
    if (done == n)
    {
        Landed(s, data, n);
        return true;
    }
    CutBack(s, done);
    return false;
}

void Refused(TSlotStream* s, int error)
{
    if (s->error == 0) s->error = error;
    if (!s->quiet) SlotStream_SayRefused(s->path, error);
}

// What waits is dropped: a line the slot began in the file, whose rest was
// in it, is cut off again (where it still ends the file).
void Drop(TSlotStream* s)
{
    if (s->waiting.empty()) return;
    s->lost = true;
    struct stat st;
    Watch(s, true);
    const bool cut = s->waiting[0] != '\n' && s->lineStart >= 0 && s->end > s->lineStart &&
                     ::fstat(s->fd, &st) == 0 && st.st_size == s->end && ::ftruncate(s->fd, s->lineStart) == 0;
    Watch(s, false);
    if (cut)
    {
        s->end = s->lineStart;
        if (!s->append) s->at = ::lseek(s->fd, s->end, SEEK_SET);
    }
    s->waiting.clear();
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
        w.erase(first + 1, last - first);
        s->lost = true;
    }
    if (w.size() > kWaitingMax) Drop(s);
}

bool TryWaiting(TSlotStream* s)
{
    if (s->waiting.empty()) return true;
    if (!PutWhole(s, s->waiting.data(), s->waiting.size())) return false;
    s->waiting.clear();
    return true;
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
    bool put;
    if (s->waiting.empty())
        put = PutWhole(s, data, size);
    else
    {
        s->waiting.append(data, size);
        put = TryWaiting(s);
    }
    if (put) return static_cast<ssize_t>(size);
    const int error = errno;
    Refused(s, error);
    if (!s->text)
    {
        s->lost = true;
        errno = error;
        return -1;
    }
    if (s->waiting.empty()) s->waiting.assign(data, size);
    Bound(s);
    return static_cast<ssize_t>(size);
}

int Seek(void* cookie, off64_t* offset, int whence)
{
    TSlotStream* s = static_cast<TSlotStream*>(cookie);
    if ((whence != SEEK_CUR || *offset != 0) && !TryWaiting(s)) Drop(s);
    const off_t at = ::lseek(s->fd, *offset, whence);
    s->at = at >= 0 && !s->append ? at : -1;
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

int Close(void* cookie)
{
    TSlotStream* s = static_cast<TSlotStream*>(cookie);
    if (!TryWaiting(s)) Drop(s);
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
    TryWaiting(s);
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
