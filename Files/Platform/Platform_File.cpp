#include "Platform/Platform_File.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Host/OS/OS.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

const char* (*File_GameRoot)() = nullptr;
const char* (*File_SaveRoot)() = nullptr;
const char* (*File_WorkingRoot)() = nullptr;

PickedFile* PickedOpenFiles = nullptr;
PickedFile* PickedSaveFiles = nullptr;

namespace
{
// A root folder as an absolute path without its final separator ("/" for the
// file system's root); empty while the root is unknown.
std::string Folder(const char* (*hook)())
{
    const char* r = hook ? hook() : nullptr;
    if (r == nullptr || r[0] == 0) return std::string();
    return host::AbsolutePath(r);
}

// True when full is the folder or lies below it; the tail is then the rest of
// full after the folder (empty, or beginning with '/').
bool Under(const std::string& full, const std::string& folder, std::string* tail)
{
    if (folder.empty() || full.empty()) return false;
    if (folder == "/")
    {
        *tail = full == "/" ? std::string() : full;
        return true;
    }
    if (full.compare(0, folder.size(), folder) != 0) return false;
    if (full.size() > folder.size() && full[folder.size()] != '/') return false;
    *tail = full.substr(folder.size());
    return true;
}

std::string Join(const std::string& folder, const std::string& tail)
{
    if (folder == "/") return tail.empty() ? folder : tail;
    return folder + tail;
}

bool Listed(const PickedFile* list, const std::string& full)
{
    for (const PickedFile* p = list; p; p = p->next)
        if (strcasecmp(p->path, full.c_str()) == 0) return true;
    return false;
}

void Add(PickedFile** list, const char* path)
{
    if (path == nullptr || path[0] == 0) return;
    PickedFile* p = static_cast<PickedFile*>(ZK_ALLOC(sizeof(PickedFile)));
    p->path = ZK_STRDUP(host::AbsolutePath(path).c_str());
    p->next = *list;
    *list = p;
}

bool PathExists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The tail below the folder with each name that does not exist as written
// replaced by an entry of its folder that differs only in case; the tail
// unchanged when some name has no such entry.
std::string MatchCase(const std::string& folder, const std::string& tail)
{
    std::string exact = Join(folder, tail);
    if (PathExists(exact)) return exact;
    std::string current = folder;
    size_t i = 0;
    while (i < tail.size())
    {
        size_t j = tail.find('/', i + 1);
        if (j == std::string::npos) j = tail.size();
        std::string name = tail.substr(i + 1, j - i - 1);
        std::string next = Join(current, "/" + name);
        if (!PathExists(next))
        {
            std::vector<host::DirEntry> entries;
            if (!host::ListDirectory(current.c_str(), entries)) return exact;
            bool found = false;
            for (const host::DirEntry& e : entries)
                if (strcasecmp(e.name.c_str(), name.c_str()) == 0)
                {
                    next = Join(current, "/" + e.name);
                    found = true;
                    break;
                }
            if (!found) return exact;
        }
        current = next;
        i = j;
    }
    return current;
}

// True when the path, with each link in it followed, stays in the folder.
// Only the part of the path that exists can hold a link (what does not exist
// yet is made as plain folders and files below that part); a link that leads
// nowhere is refused, as it would be created wherever it points.
bool StaysIn(const std::string& path, const std::string& folder)
{
    std::string existing = path;
    struct stat st;
    while (lstat(existing.c_str(), &st) != 0)
    {
        size_t cut = existing.find_last_of('/');
        if (cut == std::string::npos || cut == 0) return true;
        existing.resize(cut);
        if (existing.size() <= folder.size()) return true; // nothing below the folder exists
    }
    std::string tail;
    char real[PATH_MAX], realFolder[PATH_MAX];
    if (realpath(existing.c_str(), real) == nullptr) return false;
    if (realpath(folder.c_str(), realFolder) == nullptr) return false;
    return Under(real, realFolder, &tail);
}

void Put(char* out, size_t outSize, const std::string& path)
{
    if (out == nullptr || outSize == 0) return;
    size_t limit = outSize < (size_t)kMappedPathSize ? outSize : (size_t)kMappedPathSize;
    if (path.size() >= limit)
    {
        out[0] = 0; // a path that does not fit is refused
        return;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
}

// The file at the path as an open stream, only when it is a regular file.
FILE* OpenForReading(const char* path)
{
    if (path == nullptr || path[0] == 0) return nullptr;
    std::string p = host::NormalisePath(path);
    if (!host::FileExists(p.c_str())) return nullptr;
    return std::fopen(p.c_str(), "rb");
}

int64_t SizeOf(const char* path)
{
    FILE* f = OpenForReading(path);
    if (f == nullptr) return -1;
    int64_t n = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) n = std::ftell(f);
    std::fclose(f);
    return n;
}

bool Opens(const char* path)
{
    FILE* f = OpenForReading(path);
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// Replacements this process has open: their files are not left behind.
std::atomic<int> s_openReplacements{0};

// The writer's process id when the name is that of a replacement file
// (".<target>.<pid>-<n>.tmp", see TReplaceFile::Open); -1 otherwise.
long ReplacementWriter(const std::string& name)
{
    static const char kSuffix[] = ".tmp";
    const size_t suffixLength = sizeof kSuffix - 1;
    if (name.size() < 1 + 1 + 1 + 1 + 1 + 1 + suffixLength || name[0] != '.' ||
        name.compare(name.size() - suffixLength, suffixLength, kSuffix) != 0)
        return -1;
    auto digitsBefore = [&](size_t end)
    {
        size_t i = end;
        while (i > 0 && std::isdigit(static_cast<unsigned char>(name[i - 1])))
            --i;
        return i;
    };
    const size_t counterEnd = name.size() - suffixLength, counterStart = digitsBefore(counterEnd);
    if (counterStart == counterEnd || name[counterStart - 1] != '-') return -1;
    const size_t pidEnd = counterStart - 1, pidStart = digitsBefore(pidEnd);
    if (pidStart == pidEnd || pidEnd - pidStart > 9 || name[pidStart - 1] != '.' || pidStart - 1 < 2)
        return -1;
    return std::strtol(name.c_str() + pidStart, nullptr, 10);
}

// True when the process that wrote a replacement file is gone, so the file
// will never be renamed into place.
bool WriterGone(long pid)
{
    if (pid <= 0) return false;
    if (pid == static_cast<long>(getpid())) return s_openReplacements.load() == 0;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}
} // namespace

void File_BundlePath(char* out, size_t outSize, const char* name)
{
    std::string full = name ? host::AbsolutePath(name) : std::string();
    if (full.empty())
    {
        Put(out, outSize, "");
        return;
    }
    std::string game = Folder(File_GameRoot);
    std::string tail, ignored, result;
    bool mapped = false;
    if (Under(full, host::AbsolutePath(host::CurrentDirectory().c_str()), &tail))
    {
        if (Under(full, game, &ignored)) tail = ignored;
        mapped = true;
    }
    else if (Under(full, Folder(File_WorkingRoot), &tail))
        mapped = true;
    if (mapped && !game.empty())
        result = MatchCase(game, tail);
    else if (Listed(PickedOpenFiles, full))
        result = full;
    Put(out, outSize, result);
}

void File_SavePath(char* out, size_t outSize, const char* name)
{
    std::string full = name ? host::AbsolutePath(name) : std::string();
    if (full.empty())
    {
        Put(out, outSize, "");
        return;
    }
    bool picked = Listed(PickedSaveFiles, full);
    std::string save = Folder(File_SaveRoot);
    if (save == "/") save.clear(); // the file system's root is never a save area
    std::string tail;
    // A path already inside the save area maps to itself, also when the save
    // area lies below the current or working directory.
    bool inside = (!save.empty() && Under(full, save, &tail)) ||
                  Under(full, host::AbsolutePath(host::CurrentDirectory().c_str()), &tail) ||
                  Under(full, Folder(File_WorkingRoot), &tail);
    if (inside && save.empty())
        Put(out, outSize, ""); // an allowed name, but no save area is known yet
    else if (inside && !StaysIn(Join(save, tail), save))
    {
        // A link inside the save area does not lead out of it.
        Put(out, outSize, "");
        DebugConsole->Output("Error! not allowing save with filename '%s'\n", full.c_str());
    }
    else if (inside)
    {
        std::string result = Join(save, tail);
        if (picked) DebugConsole->Output("Warning! Save location - redirected to: '%s'\n", result.c_str());
        Put(out, outSize, result);
    }
    else if (picked)
        Put(out, outSize, full);
    else
    {
        Put(out, outSize, "");
        DebugConsole->Output("Error! not allowing save with filename '%s'\n", full.c_str());
    }
}

unsigned char* File_LoadWhole(const char* path, size_t* size)
{
    if (size) *size = 0;
    FILE* f = OpenForReading(path);
    if (f == nullptr) return nullptr;
    char fileBuffer[32768];
    std::setvbuf(f, fileBuffer, _IOFBF, sizeof fileBuffer);
    long n = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) n = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // Blocks, buffers and file handles count in signed 32-bit sizes.
    if (n < 0 || static_cast<unsigned long>(n) > MemoryManager::kMaxBlock - 16)
    {
        std::fclose(f);
        return nullptr;
    }
    unsigned char* block = static_cast<unsigned char*>(ZK_ALLOC(n > 0 ? static_cast<size_t>(n) : 1));
    size_t got = n > 0 ? std::fread(block, 1, static_cast<size_t>(n), f) : 0;
    std::fclose(f);
    if (got != static_cast<size_t>(n))
    {
        ZK_FREE(block);
        return nullptr;
    }
    if (size) *size = static_cast<size_t>(n);
    return block;
}

unsigned char* File_LoadFromSave(const char* name, size_t* size)
{
    char path[kMappedPathSize];
    File_SavePath(path, sizeof path, name);
    return File_LoadWhole(path, size);
}

unsigned char* File_LoadFromBundle(const char* name, size_t* size)
{
    char path[kMappedPathSize];
    File_BundlePath(path, sizeof path, name);
    return File_LoadWhole(path, size);
}

bool File_WriteToSave(const char* name, const void* data, size_t size)
{
    char path[kMappedPathSize];
    File_SavePath(path, sizeof path, name);
    if (path[0] == 0) return false;
    File_CreateParentDirectories(path);
    return File_Replace(path, data, size);
}

bool File_ExistsSave(const char* name)
{
    char path[kMappedPathSize];
    File_SavePath(path, sizeof path, name);
    return Opens(path);
}

bool File_ExistsBundle(const char* name)
{
    char path[kMappedPathSize];
    File_BundlePath(path, sizeof path, name);
    return Opens(path);
}

int64_t File_SizeSave(const char* name)
{
    char path[kMappedPathSize];
    File_SavePath(path, sizeof path, name);
    return SizeOf(path);
}

int64_t File_SizeBundle(const char* name)
{
    char path[kMappedPathSize];
    File_BundlePath(path, sizeof path, name);
    return SizeOf(path);
}

int64_t File_Size(const char* path)
{
    return SizeOf(path);
}

void File_AddPickedOpen(const char* path)
{
    Add(&PickedOpenFiles, path);
}
void File_AddPickedSave(const char* path)
{
    Add(&PickedSaveFiles, path);
}

void File_FreePickedFiles()
{
    for (PickedFile** list : {&PickedOpenFiles, &PickedSaveFiles})
        while (*list != nullptr)
        {
            PickedFile* p = *list;
            *list = p->next;
            ZK_FREE(p->path);
            ZK_FREE(p);
        }
}

bool _WriteFile(const char* path, const void* data, size_t size)
{
    TReplaceFile file;
    errno = 0;
    if (path == nullptr || !file.Open(path, "wb"))
    {
        std::fprintf(stderr, "_WriteFile: %s\n", std::strerror(errno ? errno : ENOENT));
        return false;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    size_t done = 0;
    while (bytes != nullptr && done < size)
    {
        size_t n = std::fwrite(bytes + done, 1, size - done, file.Stream());
        if (n == 0) break;
        done += n;
    }
    if (done != size) return false; // the old file stays
    return file.Commit();
}

bool File_Replace(const char* path, const void* data, size_t size)
{
    TReplaceFile file;
    if (!file.Open(path, "wb")) return false;
    bool ok = size == 0 || (data != nullptr && std::fwrite(data, 1, size, file.Stream()) == size);
    // A short write (a full disk) is a failure, and the old file stays.
    return ok && file.Commit();
}

TReplaceFile::TReplaceFile(TReplaceFile&& other) noexcept
    : m_stream(std::exchange(other.m_stream, nullptr)), m_synced(std::exchange(other.m_synced, false)),
      m_temp(std::move(other.m_temp)), m_target(std::move(other.m_target))
{
    other.m_temp.clear();
    other.m_target.clear();
}

TReplaceFile& TReplaceFile::operator=(TReplaceFile&& other) noexcept
{
    if (this != &other)
    {
        Abandon();
        m_stream = std::exchange(other.m_stream, nullptr);
        m_synced = std::exchange(other.m_synced, false);
        m_temp = std::move(other.m_temp);
        m_target = std::move(other.m_target);
        other.m_temp.clear();
        other.m_target.clear();
    }
    return *this;
}

bool TReplaceFile::Open(const char* path, const char* mode)
{
    Abandon();
    m_target.clear();
    if (path == nullptr || path[0] == 0 || mode == nullptr) return false;
    std::string target = host::NormalisePath(path);
    struct stat st;
    char resolved[PATH_MAX];
    if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && realpath(target.c_str(), resolved) != nullptr)
        target = resolved;
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
    {
        errno = EISDIR;
        return false;
    }
    // A file that could not be opened for writing is not replaced either.
    if (exists && access(target.c_str(), W_OK) != 0) return false;
    const size_t cut = target.find_last_of('/');
    const std::string folder = cut == std::string::npos ? std::string(".") : target.substr(0, cut == 0 ? 1 : cut);
    const std::string name = cut == std::string::npos ? target : target.substr(cut + 1);
    if (name.empty()) return false;
    // A name the folder cannot hold fails now, not at the rename.
    long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0) nameMax = NAME_MAX;
    if (name.size() > static_cast<size_t>(nameMax))
    {
        errno = ENAMETOOLONG;
        return false;
    }

    // A hidden name beside the target, short enough for any file name it has.
    static std::atomic<unsigned> s_counter{0};
    std::string temp;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 64; ++tries)
    {
        temp = folder + (folder == "/" ? "." : "/.") + name.substr(0, 200) + "." + std::to_string(getpid()) + "-" +
               std::to_string(s_counter++) + ".tmp";
        fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    // Held while the file is written: no start of another runner removes it
    // as left behind, whatever process id it has there.
    flock(fd, LOCK_EX | LOCK_NB);
    if (exists) fchmod(fd, st.st_mode & 07777);

    // "a" and "r+" go on from the bytes the target holds.
    bool ok = true;
    if ((mode[0] == 'a' || mode[0] == 'r') && exists)
    {
        int in = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        ok = in >= 0;
        char buffer[65536];
        while (ok)
        {
            ssize_t n = ::read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
            {
                ok = n == 0;
                break;
            }
            for (ssize_t done = 0; ok && done < n;)
            {
                ssize_t w = ::write(fd, buffer + done, static_cast<size_t>(n - done));
                if (w < 0 && errno == EINTR) continue;
                ok = w > 0;
                done += w > 0 ? w : 0;
            }
        }
        if (in >= 0) ::close(in);
        if (ok && mode[0] == 'r') ok = ::lseek(fd, 0, SEEK_SET) == 0;
    }
    std::string streamMode = mode[0] == 'r' ? "r+" : std::string(1, mode[0]) + "+";
    FILE* stream = ok ? fdopen(fd, streamMode.c_str()) : nullptr;
    if (stream == nullptr)
    {
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    m_stream = stream;
    m_temp = std::move(temp);
    m_target = std::move(target);
    ++s_openReplacements;
    return true;
}

bool TReplaceFile::Sync()
{
    if (m_stream == nullptr) return false;
    m_synced = std::fflush(m_stream) == 0 && !std::ferror(m_stream) && ::fsync(fileno(m_stream)) == 0;
    return m_synced;
}

bool TReplaceFile::Commit()
{
    if (m_stream == nullptr) return false;
    bool ok = m_synced || Sync();
    m_synced = false;
    ok = std::fclose(m_stream) == 0 && ok;
    m_stream = nullptr;
    ok = ok && std::rename(m_temp.c_str(), m_target.c_str()) == 0;
    if (!ok) ::unlink(m_temp.c_str());
    if (ok)
    {
        // The rename is an entry of the folder: it reaches the disk with the folder.
        const size_t cut = m_target.find_last_of('/');
        const std::string folder =
            cut == std::string::npos ? std::string(".") : m_target.substr(0, cut == 0 ? 1 : cut);
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
        {
            ::fsync(fd);
            ::close(fd);
        }
    }
    m_temp.clear();
    --s_openReplacements;
    return ok;
}

void TReplaceFile::Abandon()
{
    m_synced = false;
    if (m_stream == nullptr) return;
    std::fclose(m_stream);
    m_stream = nullptr;
    ::unlink(m_temp.c_str());
    m_temp.clear();
    --s_openReplacements;
}

bool File_IsReplacementName(const char* name)
{
    return name != nullptr && ReplacementWriter(name) >= 0;
}

void File_RemoveLeftReplacements(const char* folder)
{
    if (folder == nullptr || folder[0] == 0) return;
    std::vector<std::string> pending{host::NormalisePath(folder)};
    while (!pending.empty())
    {
        const std::string dir = std::move(pending.back());
        pending.pop_back();
        std::vector<host::DirEntry> entries;
        if (!host::ListDirectory(dir.c_str(), entries)) continue;
        for (const host::DirEntry& e : entries)
        {
            const std::string path = dir + (dir.back() == '/' ? "" : "/") + e.name;
            // Entries are read without following links: a link never leads the
            // removal out of the folder.
            if (e.isDirectory)
                pending.push_back(path);
            else if (e.isRegular && WriterGone(ReplacementWriter(e.name)))
            {
                // Its writer's lock is free too (a file system without locks
                // keeps every such file).
                const int lock = host::TakeAbandonedLock(path.c_str());
                if (lock < 0) continue;
                ::unlink(path.c_str());
                host::CloseLockedFile(lock);
            }
        }
    }
}

void File_CreateParentDirectories(const char* path)
{
    if (path == nullptr) return;
    std::string p = host::NormalisePath(path);
    size_t cut = p.find_last_of('/');
    if (cut == std::string::npos || cut == 0) return;
    for (size_t i = 1; i <= cut; ++i)
        if (i == cut || p[i] == '/') host::MakeDirectory(p.substr(0, i).c_str());
}
