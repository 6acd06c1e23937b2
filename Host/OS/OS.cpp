#include "Host/OS/OS.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <mutex>
#include <pthread.h>
#include <pwd.h>
#include <csignal>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace host
{
int64_t ClockMicros()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void SleepMillis(int64_t ms)
{
    if (ms <= 0) return;
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
    {
    }
}

namespace
{
struct StackJob
{
    void (*fn)(void*);
    void* arg;
};

void* RunStackJob(void* job)
{
    StackJob* j = static_cast<StackJob*>(job);
    j->fn(j->arg);
    return nullptr;
}
} // namespace

bool RunWithStack(size_t stackBytes, void (*fn)(void*), void* arg)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
    size_t size = stackBytes < static_cast<size_t>(PTHREAD_STACK_MIN) ? static_cast<size_t>(PTHREAD_STACK_MIN)
                                                                      : stackBytes;
    if (size > SIZE_MAX - page) return false;
    size = (size + page - 1) / page * page;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    StackJob job{fn, arg};
    pthread_t thread;
    const bool started =
        pthread_attr_setstacksize(&attr, size) == 0 && pthread_create(&thread, &attr, RunStackJob, &job) == 0;
    pthread_attr_destroy(&attr);
    if (started) pthread_join(thread, nullptr);
    return started;
}

static_assert(sizeof(pthread_mutex_t) <= 64, "lock storage");
Lock::Lock()
{
    pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(m_storage), nullptr);
}
Lock::~Lock()
{
    pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t*>(m_storage));
}
void Lock::Acquire()
{
    pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(m_storage));
}
bool Lock::TryAcquire()
{
    return pthread_mutex_trylock(reinterpret_cast<pthread_mutex_t*>(m_storage)) == 0;
}
void Lock::Release()
{
    pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(m_storage));
}

int ThreadStart(ThreadFn fn, void* arg, uint64_t* handle)
{
    pthread_t t;
    int rc = pthread_create(&t, nullptr, fn, arg);
    if (rc != 0) return rc;
    *handle = static_cast<uint64_t>(t);
    return 0;
}

void ThreadJoin(uint64_t handle)
{
    pthread_join(static_cast<pthread_t>(handle), nullptr);
}
void ThreadDetach(uint64_t handle)
{
    pthread_detach(static_cast<pthread_t>(handle));
}

namespace
{
std::mutex s_systemPathsMutex;
std::vector<std::string> s_systemPaths; // each holds a '\', without a final '/'

// Folds "." and ".." and repeated separators of an absolute path.
std::string FoldAbsolute(const std::string& full)
{
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= full.size())
    {
        size_t j = full.find('/', i);
        if (j == std::string::npos) j = full.size();
        std::string part = full.substr(i, j - i);
        if (part == "..")
        {
            if (!parts.empty()) parts.pop_back();
        }
        else if (!part.empty() && part != ".")
            parts.push_back(part);
        i = j + 1;
    }
    std::string out;
    for (auto& part : parts)
        out += "/" + part;
    return out.empty() ? "/" : out;
}

void AddSystemPath(std::string p)
{
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (p.empty() || p.find('\\') == std::string::npos) return; // nothing to keep
    for (const std::string& kept : s_systemPaths)
        if (kept == p) return;
    s_systemPaths.push_back(p);
}
} // namespace

void KeepSystemPath(const char* path)
{
    if (path == nullptr || *path == 0) return;
    std::lock_guard<std::mutex> lock(s_systemPathsMutex);
    AddSystemPath(path);
    const std::string full = SystemAbsolutePath(path);
    AddSystemPath(full);
    AddSystemPath(full.substr(0, full.find_last_of('/'))); // its folder
}

std::string SystemAbsolutePath(const char* path)
{
    std::string p = path ? path : "";
    if (p.empty()) return p;
    return FoldAbsolute(p[0] == '/' ? p : CurrentDirectory() + "/" + p);
}

std::string NormalisePath(const char* path)
{
    std::string s = path ? path : "";
    // The longest system path the path begins with stays as it is.
    size_t kept = 0;
    if (s.find('\\') != std::string::npos)
    {
        std::lock_guard<std::mutex> lock(s_systemPathsMutex);
        for (const std::string& p : s_systemPaths)
            if (p.size() > kept && s.compare(0, p.size(), p) == 0 &&
                (s.size() == p.size() || s[p.size()] == '/'))
                kept = p.size();
    }
    for (size_t i = kept; i < s.size(); ++i)
        if (s[i] == '\\') s[i] = '/';
    return s;
}

bool FileExists(const char* path)
{
    if (path == nullptr || *path == 0) return false;
    struct stat st;
    if (stat(NormalisePath(path).c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode);
}

bool DirectoryExists(const char* path)
{
    if (path == nullptr || *path == 0) return false;
    struct stat st;
    if (stat(NormalisePath(path).c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode);
}

int (*FileFault)(FileCall call, const char* path) = nullptr;

int LookUp(const char* path, struct stat* st, bool followLinks)
{
    const int fault = FileFault != nullptr ? FileFault(FileCall::LookUp, path) : 0;
    if (fault != 0)
    {
        errno = fault;
        return -1;
    }
    return followLinks ? stat(path, st) : lstat(path, st);
}

namespace
{
constexpr unsigned long kOverlay = 0x794C7630UL;
constexpr unsigned long kCopyOnWrite[] = {0x9123683EUL /* btrfs */, 0xCA451A4EUL /* bcachefs */,
                                          0x2FC12FC1UL /* zfs */};

// A field of the mount table from at to its end (a space, a comma when
// comma ends it, or the line's end), its octal escapes read.
std::string MountField(const char* at, bool comma)
{
    std::string field;
    for (; *at != 0 && *at != ' ' && *at != '\n' && !(comma && *at == ','); ++at)
        if (at[0] == '\\' && at[1] >= '0' && at[1] <= '3' && at[2] >= '0' && at[2] <= '7' && at[3] >= '0' &&
            at[3] <= '7')
        {
            field += static_cast<char>((at[1] - '0') * 64 + (at[2] - '0') * 8 + (at[3] - '0'));
            at += 3;
        }
        else if (at[0] == '\\' && at[1] != 0)
            field += *++at;
        else
            field += *at;
    return field;
}

// The overlay's upper folder (where the files it writes live) for the mount
// of the file open at fd, as the mount table gives it, with the folder of the
// overlay that is mounted there (its root within the overlay, and where it is
// mounted); empty where it does not.
std::string OverlayUpper(int fd, std::string* root = nullptr, std::string* mountPoint = nullptr)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
    FILE* info = std::fopen(path, "re");
    if (info == nullptr) return std::string();
    char line[512];
    long mount = -1;
    while (mount < 0 && std::fgets(line, sizeof line, info) != nullptr)
        if (std::sscanf(line, "mnt_id: %ld", &mount) != 1) mount = -1;
    std::fclose(info);
    FILE* table = mount < 0 ? nullptr : std::fopen("/proc/self/mountinfo", "re");
    if (table == nullptr) return std::string();
    std::string upper;
    char* entry = nullptr;
    size_t size = 0;
    while (upper.empty() && getline(&entry, &size, table) > 0)
    {
        if (std::strtol(entry, nullptr, 10) != mount) continue;
        const char* options = std::strstr(entry, " - overlay ");
        const char* at = options ? std::strstr(options, ",upperdir=") : nullptr;
        if (at == nullptr) break;
        upper = MountField(at + 10, true);
        if (!upper.empty() && upper[0] != '/') upper.clear(); // not to be found from here
        // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT ...
        const char* field = entry;
        for (int n = 0; n < 3 && field != nullptr; ++n)
            field = std::strchr(field, ' ') ? std::strchr(field, ' ') + 1 : nullptr;
        if (field != nullptr && root != nullptr) *root = MountField(field, false);
        field = field != nullptr && std::strchr(field, ' ') ? std::strchr(field, ' ') + 1 : nullptr;
        if (field != nullptr && mountPoint != nullptr) *mountPoint = MountField(field, false);
        if (field == nullptr) upper.clear();
    }
    std::free(entry);
    std::fclose(table);
    return upper;
}

// The kind of file system that holds the bytes of the file open at fd: its
// own, or under an overlay the one of the overlay's upper folder (where the
// file is written); 0 where that cannot be told.
unsigned long DiskKind(int fd)
{
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0) return 0;
    unsigned long type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFUL;
    if (type != kOverlay) return type;
    const std::string upper = OverlayUpper(fd);
    if (upper.empty() || statfs(upper.c_str(), &fs) != 0) return 0;
    type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFUL;
    return type == kOverlay ? 0 : type;
}

// True when the file system writes every changed block of the file anew
// (the old one is freed only once the write is done): overwriting its bytes
// in place takes as much room as writing them beside it. A file marked to be
// written in place is not. An overlay whose upper disk cannot be told counts
// as one that does.
bool CopiesOnWrite(int fd, unsigned long kind)
{
    if (kind != 0 &&
        std::find(std::begin(kCopyOnWrite), std::end(kCopyOnWrite), kind) == std::end(kCopyOnWrite))
        return false;
    int flags = 0;
    return ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || (flags & FS_NOCOW_FL) == 0;
}

// The bytes of the file's first length bytes held in blocks it shares with
// other files (a copy made by linking the blocks): writing over them takes
// new blocks, where the file system tells (0 where it does not).
uint64_t SharedBytes(int fd, uint64_t length)
{
    constexpr unsigned kExtents = 64;
    std::vector<uint64_t> request((sizeof(struct fiemap) + kExtents * sizeof(struct fiemap_extent)) / 8 + 1);
    struct fiemap* map = reinterpret_cast<struct fiemap*>(request.data());
    uint64_t shared = 0, at = 0;
    for (int rounds = 0; at < length && rounds < 4096; ++rounds)
    {
        std::fill(request.begin(), request.end(), 0);
        map->fm_start = at;
        map->fm_length = length - at;
        map->fm_extent_count = kExtents;
        if (ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0) break;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i)
        {
            const struct fiemap_extent& e = map->fm_extents[i];
            const uint64_t from = std::max<uint64_t>(e.fe_logical, at),
                           to = std::min<uint64_t>(e.fe_logical + e.fe_length, length);
            if ((e.fe_flags & FIEMAP_EXTENT_SHARED) != 0 && to > from) shared += to - from;
            at = std::max<uint64_t>(at, e.fe_logical + e.fe_length);
            if ((e.fe_flags & FIEMAP_EXTENT_LAST) != 0) at = length;
        }
    }
    return shared;
}

// The bytes this process may still take on the file's disk, and the block
// they are counted in: false where the file system tells none (it is taken
// at its word). The blocks kept for the superuser count for the superuser,
// on a disk that keeps them as such; a disk that copies on write counts in
// its free blocks room data cannot take, so its available figure holds for
// every user there (and under an overlay whose disk cannot be told).
bool FreeSpace(int fd, bool cow, uint64_t* free, uint64_t* block)
{
    struct statvfs disk;
    if (fstatvfs(fd, &disk) != 0 || disk.f_blocks == 0) return false;
    *block = disk.f_frsize != 0 ? disk.f_frsize : disk.f_bsize;
    *free = static_cast<uint64_t>(geteuid() == 0 && !cow ? disk.f_bfree : disk.f_bavail) * *block;
    return *block != 0;
}
} // namespace

bool RoomToCopyUp(const char* path, int64_t length)
{
    struct statfs fs;
    if (statfs(path, &fs) != 0 || (static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFUL) != kOverlay)
        return true;
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return true;
    std::string root, mountPoint;
    const std::string upper = OverlayUpper(fd, &root, &mountPoint);
    struct stat st, up;
    char real[PATH_MAX];
    bool room = true;
    if (!upper.empty() && fstat(fd, &st) == 0 && realpath(path, real) != nullptr)
    {
        // The file's place in the overlay, and whether its upper folder holds it.
        const std::string full = real, point = mountPoint == "/" ? std::string() : mountPoint;
        if (full.compare(0, point.size(), point) == 0 &&
            (full.size() == point.size() || full[point.size()] == '/'))
        {
            const std::string inside = (root == "/" ? std::string() : root) + full.substr(point.size());
            if (lstat((upper + inside).c_str(), &up) != 0 && errno == ENOENT)
            {
                // Copied up whole, then grown: both must fit.
                const bool cow = CopiesOnWrite(fd, DiskKind(fd));
                uint64_t free = 0, block = 0;
                const uint64_t needed =
                    static_cast<uint64_t>(st.st_size) +
                    (length > st.st_size ? static_cast<uint64_t>(length - st.st_size) : 0);
                room = !FreeSpace(fd, cow, &free, &block) || needed <= free;
            }
        }
    }
    close(fd);
    if (!room) errno = ENOSPC;
    return room;
}

int ShareBlocks(int in, int64_t from, int64_t length, int out, int64_t at)
{
    const int fault = FileFault != nullptr ? FileFault(FileCall::Share, nullptr) : 0;
    if (fault != 0) return fault;
    struct file_clone_range range = {};
    range.src_fd = in;
    range.src_offset = static_cast<uint64_t>(from);
    range.src_length = static_cast<uint64_t>(length);
    range.dest_offset = static_cast<uint64_t>(at);
    int done;
    do
        done = ioctl(out, FICLONERANGE, &range);
    while (done != 0 && errno == EINTR);
    return done == 0 ? 0 : errno;
}

bool WritesAnew(int fd)
{
    return CopiesOnWrite(fd, DiskKind(fd));
}

bool CanShareBlocks(int in, int out)
{
    // Nothing from in's end on: the file systems' checks of the two files
    // (one disk, one that shares blocks) are made, and nothing is shared.
    struct stat st;
    return fstat(in, &st) == 0 && ShareBlocks(in, st.st_size, 0, out, 0) == 0;
}

bool ReserveFileSpace(int fd, int64_t length)
{
    struct stat before;
    if (fstat(fd, &before) != 0) return false;
    if (length <= 0) return true;
    const bool cow = CopiesOnWrite(fd, DiskKind(fd));
    // Such a disk counts the blocks it frees only once what was written is
    // committed (the new file just made, the blocks a cut copy replaced):
    // its figures are read once it is.
    if (cow) syncfs(fd);
    uint64_t free = 0, block = 0;
    const bool tells = FreeSpace(fd, cow, &free, &block);
    // The blocks the new bytes take beyond those the file holds: its growth
    // (and any holes), and the blocks it shares with other files where they
    // are written over; or, where the file system copies on write, every
    // block written (over the old bytes as past them) but those reserved for
    // it here, which are written in place once.
    const uint64_t shared =
        cow || !tells ? 0
                      : SharedBytes(fd, std::min<uint64_t>(before.st_size, static_cast<uint64_t>(length)));
    auto Needed = [&](const struct stat& now)
    {
        const uint64_t whole = (static_cast<uint64_t>(length) + block - 1) / block * block;
        const uint64_t held = static_cast<uint64_t>(now.st_blocks) * 512,
                       was = static_cast<uint64_t>(before.st_blocks) * 512;
        if (cow) return whole - std::min(whole, held > was ? held - was : 0);
        return whole - std::min(whole, held) + shared;
    };
    // What plainly does not fit is refused before anything is taken.
    if (tells && Needed(before) > free)
    {
        errno = ENOSPC;
        return false;
    }
    // Only the range past the old end is allocated: the rest is the file's
    // already (some file systems want room for the whole range otherwise).
    bool reserved = false;
    if (length > before.st_size)
    {
        int error = FileFault != nullptr ? FileFault(FileCall::Reserve, nullptr) : 0;
        if (error == 0)
        {
            const off_t growth = static_cast<off_t>(length) - before.st_size;
            int done;
            do
                done = fallocate(fd, FALLOC_FL_KEEP_SIZE, before.st_size, growth);
            while (done != 0 && errno == EINTR);
            reserved = done == 0;
            error = reserved ? 0 : errno;
        }
        if (error == ENOSPC || error == EDQUOT || error == EFBIG)
        {
            ReleaseFileSpace(fd);
            errno = error;
            return false;
        }
    }
    if (!tells) return true;
    // Where room was allocated, what it did not cover must still be free;
    // where none could be (the file system allocates nothing ahead), the
    // free space must hold what is needed.
    struct stat now = before;
    if (reserved && (fstat(fd, &now) != 0 || !FreeSpace(fd, cow, &free, &block))) return true;
    if (Needed(now) <= free) return true;
    if (reserved) ReleaseFileSpace(fd);
    errno = ENOSPC;
    return false;
}

void ReleaseFileSpace(int fd)
{
    // A truncation to the file's own size frees every block past its end
    // (punching a hole there frees nothing on some file systems); its time
    // of change is put back.
    const int error = errno;
    struct stat st;
    if (fstat(fd, &st) == 0 && ftruncate(fd, st.st_size) == 0)
    {
        const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        futimens(fd, times);
    }
    errno = error;
}

bool IsLink(const char* path)
{
    if (path == nullptr || *path == 0) return false;
    struct stat st;
    return lstat(NormalisePath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool MakeDirectory(const char* path)
{
    std::string p = NormalisePath(path);
    if (mkdir(p.c_str(), 0777) == 0) return true;
    return errno == EEXIST && DirectoryExists(p.c_str());
}

bool MakeNewDirectory(const char* path)
{
    return mkdir(NormalisePath(path).c_str(), 0777) == 0;
}

bool RemoveDirectory(const char* path)
{
    return rmdir(NormalisePath(path).c_str()) == 0;
}
bool RemoveFile(const char* path)
{
    return unlink(NormalisePath(path).c_str()) == 0;
}

bool MakeWritable(const char* path)
{
    std::string p = NormalisePath(path);
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return false;
    return chmod(p.c_str(), st.st_mode | S_IWUSR) == 0;
}

namespace
{
// The error the test hook gives the call, or 0 to make it.
int Fault(FileCall call, const std::string& path)
{
    return FileFault != nullptr ? FileFault(call, path.c_str()) : 0;
}

// The last way, where nothing that refuses to replace is left: the file is
// renamed once a look-up finds the name free.
bool RenameIfFree(const std::string& from, const std::string& to)
{
    struct stat st;
    if (lstat(to.c_str(), &st) == 0)
    {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT) return false;
    return rename(from.c_str(), to.c_str()) == 0;
}

// The move of a file system without links: the name is taken first by an
// empty file made only where nothing has it (O_EXCL), and the file is then
// renamed over that placeholder, while it is still the one made here.
bool MoveOverPlaceholder(const std::string& from, const std::string& to, const std::function<bool()>& before)
{
    struct stat source, made, now;
    if (lstat(from.c_str(), &source) != 0) return false;
    if (!S_ISREG(source.st_mode))
    {
        errno = EINVAL;
        return false;
    }
    if (before && !before()) return RenameIfFree(from, to);
    const int refused = Fault(FileCall::Create, to);
    const int fd = refused != 0 ? (errno = refused, -1)
                                : open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        // A file system that takes no such file (SMB through FUSE: EACCES)
        // leaves only the look-up; the name's own faults are final.
        if (errno == EACCES || errno == EPERM || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS)
            return RenameIfFree(from, to);
        return false;
    }
    const bool ours = fstat(fd, &made) == 0;
    close(fd);
    int error = EEXIST;
    if (ours && lstat(to.c_str(), &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino &&
        now.st_size == 0)
    {
        if (rename(from.c_str(), to.c_str()) == 0) return true;
        error = errno;
    }
    // The placeholder goes again, and only while it is still the empty file
    // made here.
    if (lstat(to.c_str(), &now) == 0 && ours && now.st_dev == made.st_dev && now.st_ino == made.st_ino &&
        now.st_size == 0)
        unlink(to.c_str());
    errno = error;
    return false;
}
} // namespace

bool MoveFile(const char* from, const char* to, const std::function<bool()>& beforePlaceholder)
{
    const std::string f = from, t = to;
    int error = Fault(FileCall::Move, f);
    if (error == 0)
    {
        if (renameat2(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE) == 0) return true;
        error = errno;
    }
    // A file system that refuses the flag (a network one, a kernel without
    // the call) still refuses a new link over an existing name.
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
    {
        errno = error;
        return false;
    }
    error = Fault(FileCall::Link, f);
    if (error == 0 && link(f.c_str(), t.c_str()) == 0)
    {
        if (unlink(f.c_str()) == 0) return true;
        error = errno;
        unlink(t.c_str()); // the new link only: the file keeps its old name
        errno = error;
        return false;
    }
    if (error != 0) errno = error;
    if (errno == EEXIST || errno == ENOENT || errno == ENOTDIR || errno == EACCES) return false;
    return MoveOverPlaceholder(f, t, beforePlaceholder);
}

bool SameFile(const char* a, const char* b)
{
    struct stat sa, sb;
    if (a == nullptr || b == nullptr || stat(NormalisePath(a).c_str(), &sa) != 0 ||
        stat(NormalisePath(b).c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int OpenRegularFile(const char* path, uint64_t maxSize, std::string* problem)
{
    if (path == nullptr || *path == 0)
    {
        if (problem != nullptr) *problem = std::strerror(ENOENT);
        return -1;
    }
    // Without O_NONBLOCK a named pipe would hold the open until a writer comes.
    int fd = open(NormalisePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const char* why = nullptr;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        why = std::strerror(EISDIR);
    else if (!S_ISREG(st.st_mode))
        why = "Not a regular file";
    else if ((uint64_t)st.st_size > maxSize)
        why = std::strerror(EFBIG);
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        why = std::strerror(errno);
    if (why == nullptr) return fd;
    if (problem != nullptr) *problem = why;
    if (fd >= 0) close(fd);
    return -1;
}

std::string ReadProblem(const char* path, uint64_t maxSize)
{
    std::string problem;
    const int fd = OpenRegularFile(path, maxSize, &problem);
    if (fd >= 0) close(fd);
    return problem;
}

bool OpensForReading(const char* path)
{
    if (path == nullptr || *path == 0) return false;
    const int fd = open(NormalisePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

std::string AppendProblem(const char* path, int* held)
{
    if (held != nullptr) *held = -1;
    if (path == nullptr || *path == 0) return std::strerror(ENOENT);
    // Written only, as a log is: a pipe is never its own reader, and never
    // waited on. A file made only to try is removed again.
    const std::string p = NormalisePath(path);
    const int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC;
    int fd = open(p.c_str(), flags | O_CREAT | O_EXCL, 0666);
    const bool made = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = open(p.c_str(), flags);
    if (fd < 0 && errno == ENOENT) fd = open(p.c_str(), flags | O_CREAT, 0666); // a link to a new file
    if (fd < 0) return std::strerror(errno);
    struct stat st;
    if (fstat(fd, &st) != 0)
    {
        const int error = errno;
        close(fd);
        return std::strerror(error);
    }
    if (!S_ISREG(st.st_mode) && held != nullptr)
    {
        // Held for the run; its writes wait for the reader as standard output's do.
        if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        {
            const int error = errno;
            close(fd);
            return std::strerror(error);
        }
        *held = fd;
        return std::string();
    }
    close(fd);
    if (made) unlink(p.c_str());
    return std::string();
}

bool ListDirectory(const char* path, std::vector<DirEntry>& out)
{
    std::string p = NormalisePath(path);
    if (p.empty()) p = '.';
    DIR* d = opendir(p.c_str());
    if (d == nullptr) return false;
    while (dirent* e = readdir(d))
    {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        DirEntry de{e->d_name, false, false, false, e->d_name[0] == '.'};
        std::string full = p + "/" + e->d_name;
        struct stat st;
        if (lstat(full.c_str(), &st) == 0)
        {
            de.isDirectory = S_ISDIR(st.st_mode);
            de.isRegular = S_ISREG(st.st_mode);
            de.readOnly = (st.st_mode & S_IWUSR) == 0;
        }
        out.push_back(std::move(de));
    }
    closedir(d);
    return true;
}

std::string CurrentDirectory()
{
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf) == nullptr) return ".";
    return buf;
}

std::string ExecutablePath()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    buf[n] = 0;
    return buf;
}

std::string AbsolutePath(const char* path)
{
    std::string p = NormalisePath(path);
    if (p.empty()) return p;
    return FoldAbsolute((p[0] == '/') ? p : CurrentDirectory() + "/" + p);
}

std::string GetEnv(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string HomeDirectory()
{
    std::string h = GetEnv("HOME");
    if (!h.empty()) return h;
    if (passwd* pw = getpwuid(getuid())) return pw->pw_dir ? pw->pw_dir : "/";
    return "/";
}

std::string LocalDataDirectory()
{
    std::string d = GetEnv("XDG_DATA_HOME");
    return d.empty() ? HomeDirectory() + "/.local/share" : d;
}

std::string RoamingDataDirectory()
{
    std::string d = GetEnv("XDG_CONFIG_HOME");
    return d.empty() ? HomeDirectory() + "/.config" : d;
}

std::string StateDirectory()
{
    std::string d = GetEnv("XDG_STATE_HOME");
    return d.empty() ? HomeDirectory() + "/.local/state" : d;
}

std::string TempBase()
{
    for (const char* name : {"TEMP", "TMP", "TMPDIR"})
    {
        std::string v = GetEnv(name);
        if (!v.empty()) return v;
    }
    return "/tmp";
}

int MakeLockedFile(const char* path)
{
    return MakeLockedFileAt(AT_FDCWD, NormalisePath(path).c_str());
}

int MakeLockedFileAt(int dir, const char* name)
{
    const std::string target = name;
    // The draft: a new name beside the target's (never an existing file, nor
    // one a link leads to).
    std::string draft;
    int fd = -1;
    static std::atomic<uint64_t> s_drafts{0};
    for (int tries = 0; fd < 0 && tries < 64; ++tries)
    {
        // Six characters, as mkostemp's, drawn from the time, the process and a count.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        uint64_t draw = (static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32) ^
                         (s_drafts++ * 0x9E3779B97F4A7C15ULL)) *
                        0xBF58476D1CE4E5B9ULL;
        static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        draft = target + ".";
        for (int i = 0; i < 6; ++i, draw >>= 6)
            draft += kLetters[draw % 62];
        fd = openat(dir, draft.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return -1;
    }
    if (fd < 0) return -1;
    char pid[32];
    const int n = std::snprintf(pid, sizeof pid, "%ld\n", static_cast<long>(getpid()));
    bool ok = flock(fd, LOCK_EX | LOCK_NB) == 0 && write(fd, pid, static_cast<size_t>(n)) == n;
    const bool linked = ok && linkat(dir, draft.c_str(), dir, target.c_str(), 0) == 0;
    const bool linkable = linked || errno == EEXIST || !ok;
    unlinkat(dir, draft.c_str(), 0);
    if (linked) return fd;
    close(fd);
    if (linkable) return -1;
    // A file system without links (a FAT one): the file is made under its name
    // and then locked. In between another start may take it for one left
    // behind (its lock is free) and remove it: the file is kept only when the
    // name still leads to it once locked.
    const int made = openat(dir, target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made < 0) return -1;
    struct stat held, now;
    if (flock(made, LOCK_EX | LOCK_NB) == 0 && fstat(made, &held) == 0 &&
        fstatat(dir, target.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == held.st_dev &&
        now.st_ino == held.st_ino && write(made, pid, static_cast<size_t>(n)) == n)
        return made;
    close(made);
    return -1;
}

int TakeAbandonedLock(const char* path)
{
    const std::string p = NormalisePath(path);
    const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat held, now;
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(p.c_str(), &now) == 0 && now.st_dev == held.st_dev &&
        now.st_ino == held.st_ino)
        return fd;
    close(fd);
    return -1;
}

void CloseLockedFile(int fd)
{
    if (fd >= 0) close(fd);
}

void OpenMissingStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd)
    {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number is the one missing.
        const int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd)
        {
            dup2(opened, fd);
            close(opened);
        }
    }
}

void Spawn_KeepOnlyStandardStreams(posix_spawn_file_actions_t* actions)
{
    posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
}

namespace
{
// A child of the runner that the system kills should the runner end first:
// fork, then in the child (only system calls from here on) the death signal,
// the signals' usual actions, nothing above standard error, and the shell.
pid_t SpawnTied(const char* const* argv)
{
    const pid_t parent = getpid();
    long maxFd = sysconf(_SC_OPEN_MAX);
    if (maxFd < 0 || maxFd > 65536) maxFd = 65536;
    // No signal of the runner's handlers runs in the child before its exec.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = fork();
    if (pid == 0)
    {
        // The signal comes when the thread that forked ends: the one that waits.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
        struct sigaction usual
        {
        };
        usual.sa_handler = SIG_DFL;
        sigemptyset(&usual.sa_mask);
        for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGALRM, SIGCHLD})
            sigaction(signal, &usual, nullptr);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, 0) != 0)
            for (long fd = STDERR_FILENO + 1; fd < maxFd; ++fd)
                close(static_cast<int>(fd));
        execve(argv[0], const_cast<char**>(argv), environ);
        _exit(127);
    }
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return pid;
}
} // namespace

int64_t SpawnProcess(const char* commandLine, const char* directory, bool waited)
{
    std::string cmd;
    if (directory != nullptr && *directory)
    {
        // The child changes to the directory itself; quote it for the shell.
        std::string dir = NormalisePath(directory), quoted = "'";
        for (char c : dir)
            quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
        quoted += "'";
        cmd = "cd " + quoted + " && ";
    }
    cmd += commandLine ? commandLine : "";
    const char* argv[] = {"/bin/sh", "-c", cmd.c_str(), nullptr};
    if (waited)
    {
        const pid_t pid = SpawnTied(argv);
        return pid > 0 ? pid : -1;
    }
    // The program starts with the signals' usual actions, not the runner's
    // ignored SIGPIPE (a pipeline of its own ends as it does from a shell).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    Spawn_KeepOnlyStandardStreams(&actions);
    pid_t pid;
    const int rc = posix_spawn(&pid, "/bin/sh", &actions, &attributes, const_cast<char**>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc != 0 ? -1 : pid;
}

namespace
{
struct ProcessInfo
{
    int pid = 0, parent = 0;
    char state = 0;
    unsigned long long start = 0;
};

// A process's line of /proc/PID/stat: false when it is gone.
bool ReadProcess(int pid, ProcessInfo* info)
{
    char path[48], text[1024];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return false;
    text[n] = 0;
    // PID (NAME) STATE PPID ... with the start time the 22nd field; the
    // name may hold anything, so the fields are counted from its last ')'.
    const char* at = std::strrchr(text, ')');
    if (at == nullptr) return false;
    info->pid = pid;
    info->state = at[2];
    int field = 3;
    for (const char* p = at + 2; *p != 0 && field <= 22; ++p)
    {
        if (*p != ' ') continue;
        ++field;
        if (field == 4) info->parent = std::atoi(p + 1);
        if (field == 22) info->start = std::strtoull(p + 1, nullptr, 10);
    }
    return field >= 22;
}

bool Lives(const ProcessInfo& info)
{
    return info.state != 'Z' && info.state != 'X' && info.state != 'x';
}
} // namespace

ProgramTree::ProgramTree(int64_t pid)
{
    ProcessInfo root;
    if (pid > 0 && ReadProcess(static_cast<int>(pid), &root)) m_members.push_back({root.pid, root.start});
}

void ProgramTree::Refresh()
{
    if (m_members.empty()) return;
    std::map<int, ProcessInfo> all;
    if (DIR* d = opendir("/proc"))
    {
        while (dirent* e = readdir(d))
        {
            ProcessInfo info;
            if (e->d_name[0] >= '1' && e->d_name[0] <= '9' && ReadProcess(std::atoi(e->d_name), &info) &&
                Lives(info))
                all[info.pid] = info;
        }
        closedir(d);
    }
    // The members that have ended go; then the children of members (their
    // parent the member itself, not a later process of its number), until
    // no more are found.
    std::map<int, unsigned long long> members;
    for (const Member& m : m_members)
    {
        const auto now = all.find(m.pid);
        if (now != all.end() && now->second.start == m.start) members[m.pid] = m.start;
    }
    for (bool grew = true; grew;)
    {
        grew = false;
        for (const auto& [pid, p] : all)
        {
            const auto parent = members.find(p.parent);
            if (members.count(pid) != 0 || parent == members.end() ||
                all.at(p.parent).start != parent->second)
                continue;
            members[pid] = p.start;
            grew = true;
        }
    }
    m_members.clear();
    for (const auto& [pid, start] : members)
        m_members.push_back({pid, start});
}

bool ProgramTree::Alive()
{
    for (const Member& m : m_members)
    {
        ProcessInfo now;
        if (ReadProcess(m.pid, &now) && now.start == m.start && Lives(now)) return true;
    }
    return false;
}

void ProgramTree::Signal(int signal)
{
    Refresh();
    for (const Member& m : m_members)
    {
        ProcessInfo now;
        if (!ReadProcess(m.pid, &now) || now.start != m.start || !Lives(now)) continue;
        kill(m.pid, signal);
        if (signal != 0 && signal != SIGKILL && signal != SIGSTOP) kill(m.pid, SIGCONT);
    }
}

void ProgramTree::Kill()
{
    // Stopped, a member starts no other: a few rounds find all there are.
    for (int round = 0; round < 16; ++round)
    {
        const size_t known = m_members.size();
        Signal(SIGSTOP);
        if (m_members.size() == known && round > 0) break;
    }
    Signal(SIGKILL);
}

namespace
{
// The program waited for, 0 for none.
std::atomic<pid_t> g_waitedProgram{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "read in signal handlers");
} // namespace

void WaitedProgram_Set(int64_t pid)
{
    g_waitedProgram.store(static_cast<pid_t>(pid));
}

void WaitedProgram_Kill()
{
    const pid_t pid = g_waitedProgram.load();
    if (pid > 0) kill(pid, SIGKILL);
}

void WaitedProgram_End()
{
    const pid_t pid = g_waitedProgram.load();
    if (pid <= 0) return;
    ProgramTree tree(pid);
    tree.Signal(SIGTERM);
    for (int i = 0; i < 50 && tree.Alive(); ++i)
    {
        usleep(20 * 1000);
        tree.Signal(0); // finds what it starts meanwhile
    }
    tree.Kill();
}

bool ProcessFinished(int64_t pid, int* exitCode)
{
    int status = 0;
    pid_t r = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
    if (r == 0) return false;
    if (r < 0)
    {
        if (exitCode) *exitCode = -1;
        return true;
    }
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

namespace
{
std::string ShellQuote(const std::string& text)
{
    std::string q = "'";
    for (char c : text)
        q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
} // namespace

bool OpenDocument(const char* file, const char* parameters, const char* directory)
{
    if (file == nullptr || *file == 0) return false;
    std::string target = NormalisePath(file);
    std::string cmd;
    // A program is started with its parameters; anything else goes to the desktop's handler.
    if (FileExists(target.c_str()) && access(target.c_str(), X_OK) == 0)
    {
        cmd = ShellQuote(target);
        if (parameters != nullptr && *parameters) cmd += std::string(" ") + parameters;
    }
    else
        cmd = "xdg-open " + ShellQuote(file);
    // The shell returns at once and leaves the opened program running on its own.
    cmd = "(" + cmd + ") </dev/null >/dev/null 2>&1 &";
    int64_t pid = SpawnProcess(cmd.c_str(), directory);
    if (pid <= 0) return false;
    int status = 0;
    waitpid(static_cast<pid_t>(pid), &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool OpenURL(const char* url)
{
    if (url == nullptr || *url == 0) return false;
    std::string cmd = "(xdg-open ";
    cmd += ShellQuote(url);
    cmd += ") </dev/null >/dev/null 2>&1 &";
    int64_t pid = SpawnProcess(cmd.c_str(), nullptr);
    if (pid <= 0) return false;
    int status = 0;
    waitpid(static_cast<pid_t>(pid), &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int NiceValueOf(int priorityClass, int threadPriority)
{
    if (threadPriority == 15) return -20; // time critical
    if (threadPriority == -15) return 19; // idle
    int base = priorityClass == 0x100 ? -15 : priorityClass == 0x80 ? -10 : priorityClass == 0x40 ? 15 : 0;
    int nice = base - threadPriority * 2;
    return nice < -20 ? -20 : nice > 19 ? 19 : nice;
}

void SetPriority(int priorityClass, int threadPriority)
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)),
                NiceValueOf(priorityClass, threadPriority));
}
void* ReserveZeroPages(size_t size)
{
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void AdviseLargeBlock(void* p, size_t size)
{
    constexpr size_t kLarge = 4u << 20, kPage = 4096;
    if (p == nullptr || size < kLarge) return;
    // A block the C heap gave from its main arena (below the program break)
    // is left alone: advice on part of that mapping splits it in two, and the
    // heap reuses the range for other blocks when this one is freed.
    if (p < sbrk(0)) return;
    const uintptr_t first = ((uintptr_t)p + kPage - 1) & ~(uintptr_t)(kPage - 1);
    const uintptr_t end = ((uintptr_t)p + size) & ~(uintptr_t)(kPage - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}
} // namespace host
