#include "Platform/Platform_File.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Host/OS/OS.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <random>
#include <string>
#include <strings.h>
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

// Streams the game's slots hold open (File_HoldStream); any thread may look.
std::mutex s_heldMutex;
std::vector<FILE*> s_held;

// True when a stream of the game's slots holds the file; what those streams
// have not handed to the file yet goes there first, so the bytes land in the
// order the game wrote them.
bool HeldBySlots(const struct stat& file)
{
    std::lock_guard<std::mutex> hold(s_heldMutex);
    bool held = false;
    for (FILE* f : s_held)
    {
        struct stat st;
        if (fstat(fileno(f), &st) != 0 || st.st_dev != file.st_dev || st.st_ino != file.st_ino) continue;
        std::fflush(f);
        held = true;
    }
    return held;
}

// The record of this run's passing names (see TReplaceFile): one file per run
// in the runner's own state folder, "run-<token>", made and locked by
// host::MakeLockedFile (a first line holds the process id) and locked for the
// life of the process; every passing name of the run ends with its token.
// Each entry is "<device> <inode> <path>" ended by a 0 byte (a path may hold
// any other byte); an entry cut short by a kill has no 0 byte and counts for
// nothing. The entries are dropped whenever no passing name of the run is
// alive, so a record stays a few lines long however many files a run writes.
// Without a record (no state folder, a file system without locks) files are
// still written; a kill in the moment a name lives then leaves it.
std::string RecordFolder()
{
    return host::StateDirectory() + "/zentravik/replacing";
}

class TReplacementRecord
{
  public:
    // A passing name is about to be made; End when it is gone again. Gives
    // the run's token.
    std::string Begin()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        ++m_live;
        if (!m_tried) Make();
        return m_token;
    }
    // Notes the file and the name it is given (before the name exists, where
    // the file system allows); sync makes the note reach the disk first.
    void Note(const struct stat& file, const std::string& path, bool sync)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_fd < 0) return;
        const std::string entry = std::to_string(static_cast<unsigned long long>(file.st_dev)) + " " +
                                  std::to_string(static_cast<unsigned long long>(file.st_ino)) + " " + path +
                                  std::string(1, '\0');
        const ssize_t n = ::pwrite(m_fd, entry.data(), entry.size(), m_end);
        if (n > 0) m_end += n;
        if (sync) ::fdatasync(m_fd);
    }
    void End()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_live > 0) --m_live;
        if (m_live == 0 && m_fd >= 0 && m_end > m_start && ::ftruncate(m_fd, m_start) == 0) m_end = m_start;
    }
    // At exit: the record goes unless a passing name still lives (the next
    // start then deals with it).
    void Close()
    {
        std::unique_lock<std::mutex> hold(m_mutex, std::try_to_lock);
        if (!hold.owns_lock() || m_fd < 0 || m_owner != getpid() || m_live != 0) return;
        ::unlink(m_path.c_str());
        host::CloseLockedFile(m_fd);
        m_fd = -1;
    }

  private:
    void Make()
    {
        m_tried = true;
        const std::string folder = RecordFolder();
        File_CreateParentDirectories((folder + "/run").c_str());
        // Runs in other process-id namespaces share the folder: the names are drawn.
        std::mt19937_64 draws(std::random_device{}() ^ static_cast<uint64_t>(getpid()));
        for (int tries = 0; tries < 8 && m_fd < 0; ++tries)
        {
            char token[24];
            std::snprintf(token, sizeof token, "%016llx", static_cast<unsigned long long>(draws()));
            m_token = token;
            m_path = folder + "/run-" + m_token;
            m_fd = host::MakeLockedFile(m_path.c_str());
        }
        if (m_fd < 0) return;
        m_start = m_end = ::lseek(m_fd, 0, SEEK_END);
        m_owner = getpid();
        static bool s_hooked = false;
        if (!s_hooked)
        {
            s_hooked = true;
            std::atexit([] { s_record.Close(); });
            // A forked child is a run of its own: its names go into a record of its own.
            pthread_atfork(nullptr, nullptr, [] { s_record.Forget(); });
        }
    }
    void Forget()
    {
        if (m_fd >= 0) ::close(m_fd); // the parent's lock stays with the parent
        m_fd = -1;
        m_tried = false;
        m_live = 0;
        m_start = m_end = 0;
    }

  public:
    static TReplacementRecord s_record;

  private:
    std::mutex m_mutex;
    int m_fd = -1;
    bool m_tried = false;
    pid_t m_owner = 0;
    std::string m_path, m_token;
    off_t m_start = 0, m_end = 0;
    int m_live = 0;
};
TReplacementRecord TReplacementRecord::s_record;

std::atomic<bool> s_useUnnamed{true};

// True when the path's file name ends as the passing names of the run with
// that token do.
bool MarkedWith(const std::string& path, const std::string& token)
{
    const std::string tail = "-" + token + ".tmp";
    return !token.empty() && path.size() > tail.size() &&
           path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
}

// Removes the file at path when it is still the one a record noted: the same
// device and inode, or (after a remount, which may give both anew) a name
// that only that run made. False while the file cannot be looked for: it is
// missing and its folder is missing too or on another device than noted (a
// save area not mounted now, or mounted anew).
bool RemoveNoted(const std::string& entry, const std::string& token)
{
    const char* text = entry.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long device = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != ' ') return true;
    text = end + 1;
    const unsigned long long inode = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != ' ' || end[1] != '/') return true;
    const std::string path = end + 1;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0)
    {
        const bool same = static_cast<unsigned long long>(st.st_dev) == device &&
                          static_cast<unsigned long long>(st.st_ino) == inode;
        if (S_ISREG(st.st_mode) && st.st_uid == geteuid() && (same || MarkedWith(path, token)))
            ::unlink(path.c_str());
        return true;
    }
    if (errno != ENOENT) return false;
    const size_t cut = path.find_last_of('/');
    struct stat folder;
    return ::stat(cut == 0 ? "/" : path.substr(0, cut).c_str(), &folder) == 0 &&
           static_cast<unsigned long long>(folder.st_dev) == device;
}
// Copies what is left to read from in to out.
bool CopyBytes(int in, int out)
{
    char buffer[65536];
    for (;;)
    {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0;
        for (ssize_t done = 0; done < n;)
        {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
    }
}

// The longest name the folder holds, as it says (bytes or characters).
size_t NameMax(const std::string& folder)
{
    const long n = pathconf(folder.c_str(), _PC_NAME_MAX);
    return n > 0 ? static_cast<size_t>(n) : NAME_MAX;
}

// Whether another passing name is worth making after one failed: the name was
// taken (a new one is drawn), or it was too long for the folder, which may
// count what it holds otherwise than it says (a shorter one, down to one
// that keeps nothing of the target's name).
bool Retry(int error, size_t* nameMax)
{
    if (error == EEXIST) return true;
    if (error != ENAMETOOLONG || *nameMax < 16) return false;
    *nameMax /= 2;
    return true;
}

// Writes the whole of what the descriptor holds into the target in place.
bool CopyInPlace(int fd, const std::string& target)
{
    const int out = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) return false;
    const bool ok = ::lseek(fd, 0, SEEK_SET) == 0 && CopyBytes(fd, out) && ::fsync(out) == 0;
    return ::close(out) == 0 && ok;
}
} // namespace

void File_HoldStream(FILE* stream)
{
    if (stream == nullptr) return;
    std::lock_guard<std::mutex> hold(s_heldMutex);
    s_held.push_back(stream);
}

void File_ReleaseStream(FILE* stream)
{
    std::lock_guard<std::mutex> hold(s_heldMutex);
    for (size_t i = 0; i < s_held.size(); ++i)
        if (s_held[i] == stream)
        {
            s_held.erase(s_held.begin() + static_cast<long>(i));
            return;
        }
}

std::string File_PassingName(const std::string& folder, const std::string& name, const std::string& token,
                             size_t nameMax)
{
    static std::atomic<unsigned> s_counter{0};
    const std::string tail =
        "." + std::to_string(getpid()) + "-" + std::to_string(s_counter++) + "-" + token + ".tmp";
    // The name is cut where a character begins, never inside one.
    const size_t room = nameMax > tail.size() + 1 ? nameMax - tail.size() - 1 : 0;
    size_t keep = std::min<size_t>({name.size(), room, 200});
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return folder + (folder == "/" ? "." : "/.") + name.substr(0, keep) + tail;
}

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

int File_OpenScratch()
{
    const std::string state = host::StateDirectory();
    for (const std::string& folder : {state.empty() ? std::string() : state + "/zentravik", host::TempBase()})
    {
        if (folder.empty()) continue;
        File_CreateParentDirectories((folder + "/scratch").c_str());
        int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        // A file system without files that have no name: the name lives for an instant.
        std::string name = folder + "/.receiving-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
        {
            ::unlink(name.c_str());
            return fd;
        }
    }
    return -1;
}

TReplaceFile::TReplaceFile(TReplaceFile&& other) noexcept
    : m_stream(std::exchange(other.m_stream, nullptr)), m_synced(std::exchange(other.m_synced, false)),
      m_inPlace(std::exchange(other.m_inPlace, false)), m_temp(std::exchange(other.m_temp, std::string())),
      m_folder(std::exchange(other.m_folder, std::string())),
      m_target(std::exchange(other.m_target, std::string()))
{
}

TReplaceFile& TReplaceFile::operator=(TReplaceFile&& other) noexcept
{
    if (this != &other)
    {
        Abandon();
        m_stream = std::exchange(other.m_stream, nullptr);
        m_synced = std::exchange(other.m_synced, false);
        m_inPlace = std::exchange(other.m_inPlace, false);
        m_temp = std::exchange(other.m_temp, std::string());
        m_folder = std::exchange(other.m_folder, std::string());
        m_target = std::exchange(other.m_target, std::string());
    }
    return *this;
}

bool TReplaceFile::Open(const char* path, const char* mode)
{
    return OpenFrom(path, mode, -1);
}

bool TReplaceFile::OpenWith(const char* path, int source)
{
    if (source >= 0) return OpenFrom(path, "w", source);
    Abandon();
    m_target.clear();
    errno = EBADF;
    return false;
}

// Open, and OpenWith where source is the descriptor of the runner's file.
bool TReplaceFile::OpenFrom(const char* path, const char* mode, int source)
{
    Abandon();
    m_target.clear();
    if (path == nullptr || path[0] == 0 || mode == nullptr) return false;
    std::string target = host::NormalisePath(path);
    struct stat st;
    char resolved[PATH_MAX];
    if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
        realpath(target.c_str(), resolved) != nullptr)
        target = resolved;
    const bool exists = stat(target.c_str(), &st) == 0;
    // Whether a name is too long is the file system's to say: some count its
    // bytes, some its characters. One that refuses it answers so here.
    if (!exists && errno == ENAMETOOLONG) return false;
    if (exists && !S_ISREG(st.st_mode))
    {
        errno = EISDIR;
        return false;
    }
    // A file that could not be opened for writing is not replaced either.
    if (exists && access(target.c_str(), W_OK) != 0) return false;
    const size_t cut = target.find_last_of('/');
    const std::string name = cut == std::string::npos ? target : target.substr(cut + 1);
    if (name.empty()) return false;
    // The folder as the records name it: absolute, whatever the current folder becomes.
    if (realpath(cut == std::string::npos ? "." : target.substr(0, cut == 0 ? 1 : cut).c_str(), resolved) ==
        nullptr)
        return false;
    m_folder = resolved;
    // The runner's bytes go into whatever the route below opens.
    const auto filled = [this, source]
    {
        if (source < 0) return true;
        if (std::fflush(m_stream) == 0 && ::lseek(source, 0, SEEK_SET) == 0 &&
            CopyBytes(source, fileno(m_stream)))
            return true;
        Abandon();
        return false;
    };

    // A file a slot of the game's holds open stays that file.
    if (exists && HeldBySlots(st)) return OpenInPlace(target, mode) && filled();
    // Where the folder takes no new file, the target (which may be written)
    // is written in place.
    const auto refused = [exists](int error) { return exists && (error == EACCES || error == EPERM); };

    // The runner's own file becomes the new file where it can be linked into
    // the target's folder (the same file system): nothing is copied.
    struct stat own;
    if (source >= 0 && fstat(source, &own) == 0 && S_ISREG(own.st_mode) && own.st_nlink == 0)
    {
        struct stat folder;
        const int fd = stat(m_folder.c_str(), &folder) == 0 && folder.st_dev == own.st_dev
                           ? ::fcntl(source, F_DUPFD_CLOEXEC, 0)
                           : -1;
        FILE* stream = fd >= 0 ? fdopen(fd, "r+") : nullptr;
        if (fd >= 0 && stream == nullptr) ::close(fd);
        if (stream != nullptr)
        {
            if (LinkPassing(fd, target))
            {
                if (exists) fchmod(fd, st.st_mode & 07777);
                m_stream = stream;
                m_synced = true; // by the caller
                m_target = std::move(target);
                return true;
            }
            const int error = errno;
            std::fclose(stream);
            // Another file system (or mount) than the target's is no refusal: the bytes are copied.
            if (refused(error)) return OpenInPlace(target, mode) && filled();
        }
    }

    // A file without a name in the target's folder; where the file system
    // makes none (or the link that names it later cannot be made), a passing
    // name from the start, noted before it can hold a byte.
    static const bool s_linkable = ::access("/proc/self/fd", X_OK) == 0;
    int fd = -1;
    if (s_useUnnamed.load() && s_linkable)
    {
        fd = ::open(m_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0 && refused(errno)) return OpenInPlace(target, mode) && filled();
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    }
    std::string temp;
    if (fd < 0)
    {
        const std::string token = TReplacementRecord::s_record.Begin();
        size_t nameMax = NameMax(m_folder);
        for (int tries = 0; fd < 0 && tries < 64; ++tries)
        {
            temp = File_PassingName(m_folder, name, token, nameMax);
            fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && !Retry(errno, &nameMax)) break;
        }
        const int error = errno;
        struct stat made;
        if (fd >= 0 && fstat(fd, &made) == 0) TReplacementRecord::s_record.Note(made, temp, true);
        if (fd < 0)
        {
            TReplacementRecord::s_record.End();
            return refused(error) && OpenInPlace(target, mode) && filled();
        }
    }
    if (exists) fchmod(fd, st.st_mode & 07777);

    // "a" and "r+" go on from the bytes the target holds; OpenWith's from the runner's file.
    bool ok = true;
    if (source >= 0)
        ok = ::lseek(source, 0, SEEK_SET) == 0 && CopyBytes(source, fd);
    else if ((mode[0] == 'a' || mode[0] == 'r') && exists)
    {
        int in = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        ok = in >= 0 && CopyBytes(in, fd);
        if (in >= 0) ::close(in);
        if (ok && mode[0] == 'r') ok = ::lseek(fd, 0, SEEK_SET) == 0;
    }
    std::string streamMode = mode[0] == 'r' ? "r+" : std::string(1, mode[0]) + "+";
    FILE* stream = ok ? fdopen(fd, streamMode.c_str()) : nullptr;
    if (stream == nullptr)
    {
        ::close(fd);
        if (!temp.empty())
        {
            ::unlink(temp.c_str());
            TReplacementRecord::s_record.End();
        }
        return false;
    }
    m_stream = stream;
    m_temp = std::move(temp);
    m_target = std::move(target);
    return true;
}

bool TReplaceFile::OpenInPlace(const std::string& target, const char* mode)
{
    const std::string streamMode = (mode[0] == 'r' ? std::string("r") : std::string(1, mode[0])) + "+e";
    m_stream = std::fopen(target.c_str(), streamMode.c_str());
    if (m_stream == nullptr) return false;
    m_inPlace = true;
    m_target = target;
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
    const int fd = fileno(m_stream);
    // A download's own thread may have synced the file already.
    bool ok = m_synced || Sync();
    m_synced = false;
    if (m_inPlace)
    {
        ok = std::fclose(m_stream) == 0 && ok;
        m_stream = nullptr;
        m_inPlace = false;
        return ok;
    }
    // A file without a name is linked beside the target under a passing name,
    // noted first: a kill before the rename leaves a file the next start finds.
    if (ok && m_temp.empty()) ok = LinkPassing(fd, m_target);
    // The file stays open until it is in place. A folder that lets no rename
    // replace the target (one that keeps each file to its owner) gets the
    // bytes written into the target instead.
    const bool renamed = ok && std::rename(m_temp.c_str(), m_target.c_str()) == 0;
    if (ok && !renamed)
        ok = (errno == EPERM || errno == EACCES) && ::access(m_target.c_str(), W_OK) == 0 &&
             CopyInPlace(fd, m_target);
    if (!renamed && !m_temp.empty()) ::unlink(m_temp.c_str());
    if (renamed)
    {
        // The rename is an entry of the folder: it reaches the disk with the folder.
        const int dir = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0)
        {
            ::fsync(dir);
            ::close(dir);
        }
    }
    std::fclose(m_stream);
    m_stream = nullptr;
    if (!m_temp.empty()) TReplacementRecord::s_record.End();
    m_temp.clear();
    return ok;
}

// Gives the open file without a name (fd) a passing name beside the target,
// noted in the run's record first; false (errno set) when no name can be made.
bool TReplaceFile::LinkPassing(int fd, const std::string& target)
{
    struct stat file;
    if (fstat(fd, &file) != 0) return false;
    const std::string token = TReplacementRecord::s_record.Begin();
    const size_t cut = target.find_last_of('/');
    const std::string name = cut == std::string::npos ? target : target.substr(cut + 1);
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    size_t nameMax = NameMax(m_folder);
    for (int tries = 0; tries < 64; ++tries)
    {
        std::string temp = File_PassingName(m_folder, name, token, nameMax);
        TReplacementRecord::s_record.Note(file, temp, false);
        if (::linkat(AT_FDCWD, self, AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
        {
            m_temp = std::move(temp);
            return true;
        }
        if (!Retry(errno, &nameMax)) break;
    }
    const int error = errno;
    TReplacementRecord::s_record.End();
    errno = error;
    return false;
}

void TReplaceFile::Abandon()
{
    m_synced = false;
    if (m_stream == nullptr) return;
    std::fclose(m_stream);
    m_stream = nullptr;
    m_inPlace = false;
    if (!m_temp.empty())
    {
        ::unlink(m_temp.c_str());
        TReplacementRecord::s_record.End();
    }
    m_temp.clear();
}

void File_UseUnnamedReplacements(bool use)
{
    s_useUnnamed = use;
}

void File_RemoveLeftReplacements()
{
    const std::string folder = RecordFolder();
    std::vector<host::DirEntry> entries;
    if (!host::ListDirectory(folder.c_str(), entries)) return;
    for (const host::DirEntry& e : entries)
    {
        if (!e.isRegular) continue;
        // A record whose lock is free is that of a run that has ended (or a
        // draft of one that never became a record).
        const std::string path = folder + "/" + e.name;
        const int fd = host::TakeAbandonedLock(path.c_str());
        if (fd < 0) continue;
        std::string bytes;
        char piece[4096];
        ssize_t n;
        while ((n = ::read(fd, piece, sizeof piece)) > 0)
            bytes.append(piece, static_cast<size_t>(n));
        const std::string token = e.name.compare(0, 4, "run-") == 0 ? e.name.substr(4) : std::string();
        bool pending = false;
        size_t at = bytes.find('\n'); // past the process id
        for (at = at == std::string::npos ? bytes.size() : at + 1; at < bytes.size();)
        {
            const size_t end = bytes.find('\0', at);
            if (end == std::string::npos) break; // cut short by a kill
            if (!RemoveNoted(bytes.substr(at, end - at), token)) pending = true;
            at = end + 1;
        }
        // A record with a file not to be found now waits for a later start.
        if (!pending) ::unlink(path.c_str());
        host::CloseLockedFile(fd);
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
