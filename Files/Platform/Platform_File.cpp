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
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <random>
#include <set>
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
    // Only a regular file, and looking never waits (on a named pipe).
    const int fd = host::OpenRegularFile(path, UINT64_MAX, nullptr);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "rb");
    if (f == nullptr) close(fd);
    return f;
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

// The streams of the game's slots that hold a file, kept still while the file
// is written or replaced under them: the list's lock and each stream's own
// are taken, and what a stream has not handed to the file yet goes there
// first (so the bytes land in the order the game wrote them). A replacement
// then puts each stream on the new file, at the position it had, in the same
// slot (the stream keeps its buffer, mode and flags; only its descriptor is
// swapped for one on the new file).
class THolders
{
  public:
    explicit THolders(const struct stat* file) : m_hold(s_heldMutex)
    {
        if (file == nullptr) return;
        for (FILE* f : s_held)
        {
            struct stat st;
            if (fstat(fileno(f), &st) != 0 || st.st_dev != file->st_dev || st.st_ino != file->st_ino)
                continue;
            flockfile(f);
            std::fflush(f);
            // After the flush the descriptor stands at the stream's position.
            m_streams.push_back({f, ::lseek(fileno(f), 0, SEEK_CUR), ::fcntl(fileno(f), F_GETFL), -1});
        }
    }
    ~THolders()
    {
        for (Holder& h : m_streams)
        {
            if (h.fd >= 0) ::close(h.fd);
            funlockfile(h.stream);
        }
    }
    THolders(const THolders&) = delete;
    THolders& operator=(const THolders&) = delete;

    bool Any() const { return !m_streams.empty(); }
    // Opens the file at path for each stream as the stream's own was opened;
    // false when one cannot be (nothing is swapped then).
    bool Open(const std::string& path)
    {
        for (Holder& h : m_streams)
        {
            if (h.position < 0 || h.flags < 0) return false;
            h.fd = ::open(path.c_str(), (h.flags & (O_ACCMODE | O_APPEND)) | O_CLOEXEC);
            if (h.fd < 0) return false;
        }
        return true;
    }
    // Puts each stream on the file Open opened, at its position.
    void Swap()
    {
        for (Holder& h : m_streams)
        {
            const int own = fileno(h.stream);
            const int fdFlags = ::fcntl(own, F_GETFD);
            const int cloexec = fdFlags >= 0 && (fdFlags & FD_CLOEXEC) ? O_CLOEXEC : 0;
            int done = -1;
            for (int tries = 0; done < 0 && tries < 8; ++tries)
                done = ::dup3(h.fd, own, cloexec);
            if (done == own) ::lseek(own, h.position, SEEK_SET);
            ::close(h.fd);
            h.fd = -1;
        }
    }

  private:
    struct Holder
    {
        FILE* stream;
        off_t position;
        int flags; // the descriptor's access mode and append flag
        int fd;    // the new file, opened for it
    };
    std::lock_guard<std::mutex> m_hold;
    std::vector<Holder> m_streams;
};

// Why the last note of a copy could not be made on this thread, when no
// record could be made for it anywhere.
thread_local bool t_noRecord = false;

// Says, once a run for each file, that a save of it failed, on standard error
// and in the console: refused (the old file is kept, and why), or cut short
// (it waits for room, and a later start finishes it). What the game is told
// stays as it was.
void SayFailed(const std::string& target, int error, bool waits)
{
    static std::mutex s_mutex;
    static std::set<std::string> s_said;
    {
        std::lock_guard<std::mutex> hold(s_mutex);
        if (target.empty() || !s_said.insert(target).second) return;
    }
    const std::string why = t_noRecord   ? "no folder of the runner's takes the note of its copy"
                            : error != 0 ? std::strerror(error)
                                         : "it could not be written";
    char text[PATH_MAX + 256];
    if (waits)
        std::snprintf(
            text, sizeof text,
            "The save of %s was cut short (%s): it waits for room, and a start with room finishes it",
            target.c_str(), why.c_str());
    else
        std::snprintf(text, sizeof text, "The save of %s was refused (%s): the old file is kept",
                      target.c_str(), why.c_str());
    ReleaseConsole->Output("%s\n", text);
    std::fflush(stdout);
    std::fprintf(stderr, "zentravik: %s\n", text);
    std::fflush(stderr);
}

// The record of this run's passing names (see TReplaceFile): one file per run
// in the first of the runner's own folders (OwnFolders) that takes it,
// "replacing/run-<token>", made and locked by
// host::MakeLockedFile (a first line holds the process id) and locked for the
// life of the process; every passing name of the run ends with its token.
// Each entry is ended by a 0 byte (a path may hold any other byte); an entry
// cut short by a kill has no 0 byte and counts for nothing:
// - "<device> <inode> <path>": a passing name, noted before the name exists;
//   the inode is 0 where the file is made under that name (it has no inode
//   before), and the token in the name then tells the run's file;
// - "c <device> <inode> <target device> <target inode> <target size> <target
//   time> <target nanoseconds> <length> <source><target>": a complete new
//   file (its name, of length bytes) being copied over the target in place,
//   the target's size and modification time as they were before the copy's
//   first byte; a start after a kill finishes the copy. Records of older
//   runners lack the nanoseconds, or the size and time too.
// The entries are dropped whenever no passing name of the run is alive, so a
// record stays a few lines long however many files a run writes.
// The record is made with room kept for its entries, so that a disk that
// fills later still takes them; a folder whose disk cannot keep that room
// goes to the next folder. Where no record can be made anywhere (or an entry
// cannot be written), no passing name is made and nothing is copied over a
// target in place: the save fails, with the target as it was. A run whose
// record could not be made tries again at its next save.
//
// A start that cannot settle an entry (what it names cannot be looked for
// now: its folder is missing or on another device, or the look-up fails
// otherwise than "no such file"; or a copy does not fit) keeps it in
// the record, rewritten with a first line "<process id> <starts> <since>" that
// counts the starts that kept it since that time (seconds of the epoch). A
// record kept through kKeptStarts starts and at least kKeptDays days is
// dropped, its save area taken for gone, unless a target of a copy in it was
// found (its copy waits for room on a disk that is there: it is kept).
constexpr int kKeptStarts = 10;
constexpr int kKeptDays = 30;

// The runner's own folders, in the order they are taken: its state folder
// ($XDG_STATE_HOME/zentravik), else the session's runtime folder
// ($XDG_RUNTIME_DIR/zentravik), else one of this user's own in the temporary
// folder. Records and staged files go in the first that takes them; a start
// looks in each.
std::vector<std::string> OwnFolders()
{
    std::vector<std::string> folders;
    const std::string state = host::StateDirectory();
    if (!state.empty() && state[0] == '/') folders.push_back(state + "/zentravik");
    const std::string runtime = host::GetEnv("XDG_RUNTIME_DIR");
    if (!runtime.empty() && runtime[0] == '/') folders.push_back(runtime + "/zentravik");
    const std::string temp = host::TempBase();
    if (!temp.empty() && temp[0] == '/')
        folders.push_back(temp + "/zentravik-" + std::to_string(static_cast<unsigned long>(geteuid())));
    return folders;
}

// True when the runner's own folder can be used, as a folder of the runner's
// (a missing one is made when make is set): the one in the temporary folder,
// which every user may write, only when it is this user's alone.
bool UsableFolder(const std::string& folder, bool make)
{
    const std::string temp = host::TempBase() + "/";
    const bool shared =
        folder.compare(0, temp.size(), temp) == 0 && folder.find('/', temp.size()) == std::string::npos;
    if (!shared)
    {
        if (make) File_CreateParentDirectories((folder + "/x").c_str());
        return true;
    }
    if (make) ::mkdir(folder.c_str(), 0700);
    struct stat st;
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

void RemoveLeftReplacementsIn(const std::string& own);

// Room kept in the record for its entries past its end (what a few hundred
// passing names alive at once take).
constexpr off_t kRecordRoom = 64 * 1024;

std::string Identity(const struct stat& file)
{
    return std::to_string(static_cast<unsigned long long>(file.st_dev)) + " " +
           std::to_string(static_cast<unsigned long long>(file.st_ino));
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
        if (m_fd < 0) Make();
        return m_token;
    }
    // Notes the file and the name it is given, before the name exists; sync
    // makes the note reach the disk first. False when it cannot be noted:
    // the name is not to be made.
    bool Note(const struct stat& file, const std::string& path, bool sync)
    {
        return Add(Identity(file) + " " + path, sync);
    }
    // Notes that the complete file at source is about to be copied over the
    // target in place: true once the note is on the disk.
    bool NoteCopy(const struct stat& source, const std::string& sourcePath, const struct stat& target,
                  const std::string& targetPath)
    {
        return Add("c " + Identity(source) + " " + Identity(target) + " " +
                       std::to_string(static_cast<unsigned long long>(target.st_size)) + " " +
                       std::to_string(static_cast<unsigned long long>(target.st_mtim.tv_sec)) + " " +
                       std::to_string(static_cast<unsigned long long>(target.st_mtim.tv_nsec)) + " " +
                       std::to_string(sourcePath.size()) + " " + sourcePath + targetPath,
                   true);
    }
    void End()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_live > 0) --m_live;
        if (m_live == 0 && m_fd >= 0 && m_end > m_start && ::ftruncate(m_fd, m_start) == 0)
        {
            m_end = m_start;
            KeepRoom();
        }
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
    // True when the entry is written whole (and, with sync, on the disk); a
    // part written of one that is not is cut off again.
    bool Add(const std::string& text, bool sync)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        t_noRecord = m_fd < 0;
        if (m_fd < 0)
        {
            errno = ENOSPC; // no record could be made anywhere
            return false;
        }
        const std::string entry = text + std::string(1, '\0');
        const bool ok =
            ::pwrite(m_fd, entry.data(), entry.size(), m_end) == static_cast<ssize_t>(entry.size()) &&
            (!sync || ::fdatasync(m_fd) == 0);
        if (ok)
            m_end += static_cast<off_t>(entry.size());
        else
        {
            const int error = errno;
            (void)::ftruncate(m_fd, m_end);
            errno = error;
        }
        return ok;
    }
    // Room for the entries past the record's end, where the disk keeps room
    // ahead: false where it has none left.
    bool KeepRoom()
    {
        int done;
        do
            done = ::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, m_end, kRecordRoom);
        while (done != 0 && errno == EINTR);
        return done == 0 || (errno != ENOSPC && errno != EDQUOT);
    }
    void Make()
    {
        // Runs in other process-id namespaces share the folder: the token is
        // drawn (once for the run, again only where its name is taken).
        std::mt19937_64 draws(std::random_device{}() ^ static_cast<uint64_t>(getpid()));
        for (const std::string& own : OwnFolders())
        {
            if (!UsableFolder(own, true)) continue;
            const std::string folder = own + "/replacing";
            File_CreateParentDirectories((folder + "/run").c_str());
            for (int tries = 0; tries < 8 && m_fd < 0; ++tries)
            {
                if (m_token.empty() || tries > 0)
                {
                    char token[24];
                    std::snprintf(token, sizeof token, "%016llx", static_cast<unsigned long long>(draws()));
                    m_token = token;
                }
                m_path = folder + "/run-" + m_token;
                m_fd = host::MakeLockedFile(m_path.c_str());
            }
            if (m_fd < 0) continue;
            m_start = m_end = ::lseek(m_fd, 0, SEEK_END);
            if (m_start > 0 && KeepRoom()) break;
            // A disk too full to keep the entries' room: the next folder.
            ::unlink(m_path.c_str());
            host::CloseLockedFile(m_fd);
            m_fd = -1;
        }
        if (m_fd < 0) return;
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
        m_token.clear();
        m_live = 0;
        m_start = m_end = 0;
    }

  public:
    static TReplacementRecord s_record;

  private:
    std::mutex m_mutex;
    int m_fd = -1;
    pid_t m_owner = 0;
    std::string m_path, m_token;
    off_t m_start = 0, m_end = 0;
    int m_live = 0;
};
TReplacementRecord TReplacementRecord::s_record;

std::atomic<bool> s_useUnnamed{true};

// Copies over a target that failed in this run once begun, by target: the new
// file kept for the next start to finish the copy, its record entry alive.
std::mutex s_unfinishedMutex;
std::map<std::string, std::string> s_unfinished;

// Keeps the new file of a failed copy over the target, in place of the one an
// earlier failed copy over it kept (that one is older).
void KeepUnfinished(const std::string& target, const std::string& source)
{
    std::lock_guard<std::mutex> hold(s_unfinishedMutex);
    std::string& kept = s_unfinished[target];
    if (!kept.empty())
    {
        ::unlink(kept.c_str());
        TReplacementRecord::s_record.End();
    }
    kept = source;
}

// The target has been written whole since: the new file an earlier failed
// copy kept goes, so that no start puts its older bytes back.
void DropUnfinished(const std::string& target)
{
    std::lock_guard<std::mutex> hold(s_unfinishedMutex);
    const auto it = s_unfinished.find(target);
    if (it == s_unfinished.end()) return;
    ::unlink(it->second.c_str());
    s_unfinished.erase(it);
    TReplacementRecord::s_record.End();
}

// True when the path's file name ends as the passing names of the run with
// that token do.
bool MarkedWith(const std::string& path, const std::string& token)
{
    const std::string tail = "-" + token + ".tmp";
    return !token.empty() && path.size() > tail.size() &&
           path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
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

// Copies the bytes from..to of in to the same place in out (shift bytes on).
bool CopyRange(int in, int out, off_t from, off_t to, off_t shift = 0)
{
    char buffer[65536];
    while (from < to)
    {
        const ssize_t n =
            ::pread(in, buffer, static_cast<size_t>(std::min<off_t>(to - from, sizeof buffer)), from);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        for (ssize_t done = 0; done < n;)
        {
            const ssize_t w =
                ::pwrite(out, buffer + done, static_cast<size_t>(n - done), from + shift + done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
        from += n;
    }
    return true;
}

// Writes the whole of what in holds over the bytes of the target open in
// out, in place, then cuts the target's tail after them: while it runs every
// byte of the target is an old one or a new one, and the target never holds
// fewer bytes than before (nor is it ever emptied). What grows the target is
// written first, past its old end: where that fails (a disk that filled
// since its room was checked), the target is cut back to its old bytes,
// untouched. touched tells whether any old byte was written over. Closes out.
bool CopyOver(int in, int out, bool* touched)
{
    *touched = false;
    if (out < 0) return false;
    struct stat source, target;
    bool ok = ::fstat(in, &source) == 0 && ::fstat(out, &target) == 0;
    if (ok && source.st_size > target.st_size && !CopyRange(in, out, target.st_size, source.st_size))
    {
        ok = false;
        const int error = errno;
        if (::ftruncate(out, target.st_size) == 0)
        {
            const timespec times[2] = {{0, UTIME_OMIT}, target.st_mtim};
            ::futimens(out, times);
        }
        else
            *touched = true; // part of the new tail stays: the copy is to be finished
        errno = error;
    }
    else if (ok)
    {
        *touched = true;
        ok = CopyRange(in, out, 0, std::min(source.st_size, target.st_size)) &&
             ::ftruncate(out, source.st_size) == 0 && ::fsync(out) == 0;
    }
    return ::close(out) == 0 && ok;
}

bool ReserveForCopy(int in, int out);

// True when a sharing of blocks was refused before anything was shared (these
// files or ranges cannot share blocks): the target is as it was.
bool Refused(int error)
{
    return error == EOPNOTSUPP || error == EXDEV || error == EINVAL || error == ENOTTY || error == ENOSYS ||
           error == EBADF || error == ETXTBSY || error == EPERM || error == EISDIR;
}

// Where the new bytes are put past the target's end (ShareFromTail): the
// first block past both lengths.
off_t TailAt(off_t old, off_t length, off_t block)
{
    return (std::max(old, length) + block - 1) / block * block;
}

enum class TShare
{
    Done,
    Refused, // nothing was shared: the bytes are to be copied
    Failed
};

// Gives the target open in out the whole of what in holds by sharing the new
// file's blocks in place of the old ones (where the disk shares blocks
// between files: btrfs, xfs, bcachefs, an overlay on one of them), then cuts
// the target's tail after them: no byte is written over an old one, so no
// room is needed for the new bytes and no disk that fills half way can cut
// the target. Blocks are shared whole, and a file's last part block only to
// the target's end: a target longer than the new file gets the new file's
// whole blocks, is cut to the new length, then gets the last part at its
// end (the target's size stays between the old and the new one, and its
// first bytes are the new ones). A new file shorter than one block, shorter
// than the target, is copied (one block, written whole or not at all). A
// sharing that fails for want of room for the disk's own records is tried
// again once what the disk freed is counted. touched as CopyOver's; out stays
// open.
TShare ShareOver(int in, int out, bool* touched)
{
    *touched = false;
    struct stat source, target;
    if (::fstat(in, &source) != 0 || ::fstat(out, &target) != 0) return TShare::Refused;
    const off_t length = source.st_size;
    const off_t block = target.st_blksize > 0 ? target.st_blksize : 4096;
    const bool shorter = length < target.st_size;
    const off_t whole = shorter ? length / block * block : 0; // 0: up to the new file's end
    if (shorter && whole == 0) return TShare::Refused;
    int error = host::ShareBlocks(in, 0, whole, out, 0);
    if (error != 0 && Refused(error)) return TShare::Refused;
    *touched = true;
    if (error != 0)
    {
        ::syncfs(out);
        error = host::ShareBlocks(in, 0, whole, out, 0);
    }
    if (error != 0) return TShare::Failed;
    if (shorter)
    {
        if (::ftruncate(out, length) != 0) return TShare::Failed;
        if (whole < length && host::ShareBlocks(in, whole, 0, out, whole) != 0 &&
            !CopyRange(in, out, whole, length))
            return TShare::Failed;
    }
    return ::fsync(out) == 0 ? TShare::Done : TShare::Failed;
}

// Where the new file cannot share its blocks with the target (it lies on
// another disk) and the target's disk copies on write (where writing over a
// byte takes new room, which a quota group may not have, whatever the free
// space says): the new bytes are written into the target past its end, at
// the first block past both lengths (the old bytes stay as they were), then
// those blocks are shared over the target's start and the target cut to the
// new length. A disk or quota group without room for them refuses them
// before any old byte is touched, and the target is put back as it was.
// touched as CopyOver's; out stays open.
TShare ShareFromTail(int in, int out, bool* touched)
{
    *touched = false;
    struct stat source, target;
    if (::fstat(in, &source) != 0 || ::fstat(out, &target) != 0) return TShare::Refused;
    const off_t length = source.st_size, old = target.st_size;
    const off_t block = target.st_blksize > 0 ? target.st_blksize : 4096;
    const off_t whole = length / block * block;
    if (whole == 0 || !host::WritesAnew(out) || !host::CanShareBlocks(out, out)) return TShare::Refused;
    const off_t at = TailAt(old, length, block);
    auto putBack = [&]()
    {
        const int error = errno;
        if (::ftruncate(out, old) == 0)
        {
            const timespec times[2] = {{0, UTIME_OMIT}, target.st_mtim};
            ::futimens(out, times);
        }
        errno = error;
    };
    // Their room is taken first (the target keeps its size until they are
    // written, from the first on: a kill in between leaves it as it was).
    // (Blocks the disk frees, of a save written over before, count once it
    // commits: a disk that seems full is asked again then.)
    int done = -1;
    for (int tries = 0; tries < 2 && done != 0; ++tries)
    {
        if (tries > 0 && errno != ENOSPC && errno != EDQUOT) break;
        if (tries > 0) ::syncfs(out);
        do
            done = ::fallocate(out, FALLOC_FL_KEEP_SIZE, at, length);
        while (done != 0 && errno == EINTR);
    }
    if ((done != 0 && errno != EOPNOTSUPP) || !CopyRange(in, out, 0, length, at) || ::fdatasync(out) != 0)
    {
        putBack();
        return TShare::Failed;
    }
    int error = host::ShareBlocks(out, at, whole, out, 0);
    if (error != 0 && Refused(error))
    {
        putBack();
        errno = error;
        return TShare::Failed;
    }
    *touched = true;
    if (error != 0)
    {
        ::syncfs(out);
        error = host::ShareBlocks(out, at, whole, out, 0);
    }
    if (error != 0 || ::ftruncate(out, length) != 0) return TShare::Failed;
    // The last part block is written (one block: whole or not at all), once
    // the blocks past the end just cut are counted free again where needed.
    if (whole < length && !CopyRange(in, out, whole, length) &&
        (::syncfs(out), !CopyRange(in, out, whole, length)))
        return TShare::Failed;
    return ::fsync(out) == 0 ? TShare::Done : TShare::Failed;
}

// True when the new file's bytes can be given to the target without room
// for them taken first: by sharing the new file's blocks, or through the
// target's own tail on a disk that copies on write.
bool Shareable(int in, int out)
{
    return out >= 0 &&
           (host::CanShareBlocks(in, out) || (host::WritesAnew(out) && host::CanShareBlocks(out, out)));
}

// Gives the target open in out the new file's bytes, once the copy is noted:
// by sharing blocks where the disk can, else by copying them, once room for
// them is taken (reserved says it is already). touched as CopyOver's; closes
// out.
bool GiveOver(int in, int out, bool reserved, bool* touched)
{
    *touched = false;
    if (out < 0) return false;
    if (!reserved)
    {
        TShare shared = ShareOver(in, out, touched);
        if (shared == TShare::Refused) shared = ShareFromTail(in, out, touched);
        if (shared != TShare::Refused)
        {
            const int error = errno;
            const bool closed = ::close(out) == 0;
            errno = error;
            return closed && shared == TShare::Done;
        }
        if (!ReserveForCopy(in, out)) return false;
    }
    return CopyOver(in, out, touched);
}

// Room on the target's disk (out) for every byte of the new file (in), taken
// before the first of them is written over the target: false, with the target
// as it was and out closed, when they do not fit or the target did not open.
bool ReserveForCopy(int in, int out)
{
    struct stat st;
    if (out >= 0 && ::fstat(in, &st) == 0 && host::ReserveFileSpace(out, st.st_size)) return true;
    if (out >= 0) ::close(out);
    return false;
}

// The target opened to be given the new file (in)'s bytes; -1 with errno when
// it cannot be, or (ENOSPC) where opening it for writing would copy it into
// an overlay's upper layer that has no room for that and the new bytes.
int OpenToCopyOver(const std::string& target, int in)
{
    struct stat source;
    if (::fstat(in, &source) != 0) return -1;
    if (!host::RoomToCopyUp(target.c_str(), source.st_size)) return -1;
    // Read too where it may be: its own blocks may be shared within it.
    const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
    return fd >= 0 || errno != EACCES ? fd : ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
}

// True when the path's folder is there, on the device noted.
bool FolderOn(const std::string& path, unsigned long long device)
{
    const size_t cut = path.find_last_of('/');
    struct stat folder;
    return cut != std::string::npos &&
           host::LookUp(cut == 0 ? "/" : path.substr(0, cut).c_str(), &folder, true) == 0 &&
           S_ISDIR(folder.st_mode) && static_cast<unsigned long long>(folder.st_dev) == device;
}

// True when an entry that found no file of its run at the path is settled:
// another file has the name, or none has and its folder is there on the
// device noted. A look-up failing otherwise than "no such file" (a file system
// whose process died, a failing disk) or a folder missing or on another device
// (a save drive not mounted now, its mount point empty) cannot tell: the
// entry waits.
bool Settled(const std::string& path, unsigned long long device)
{
    struct stat st;
    if (host::LookUp(path.c_str(), &st, false) == 0) return true;
    return errno == ENOENT && FolderOn(path, device);
}

// An entry of a record, read back.
struct TLeftEntry
{
    bool copy = false;
    bool noted = false; // the target's size and time were noted (older records have neither)
    bool nanos = false; // and the time's nanoseconds (not in older records)
    unsigned long long device = 0, inode = 0, targetDevice = 0, targetInode = 0, targetSize = 0,
                       targetTime = 0, targetNanos = 0;
    std::string path, target;
};

bool ReadNumber(const char*& text, unsigned long long* value)
{
    char* end = nullptr;
    errno = 0;
    *value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != ' ' || *text == '-') return false;
    text = end + 1;
    return true;
}

bool ParseEntry(const std::string& entry, TLeftEntry* e)
{
    const char* text = entry.c_str();
    e->copy = entry.compare(0, 2, "c ") == 0;
    if (e->copy) text += 2;
    if (!ReadNumber(text, &e->device) || !ReadNumber(text, &e->inode)) return false;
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
    if (length < 2 || length >= rest.size() || rest[0] != '/' || rest[length] != '/') return false;
    e->path = rest.substr(0, length);
    e->target = rest.substr(length);
    return true;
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
TLeft FinishCopy(const TLeftEntry& e, const std::string& token)
{
    struct stat source, target;
    if (!StillTheRunsFile(e, token, &source)) return Settled(e.path, e.device) ? TLeft::Settled : TLeft::Away;
    if (host::LookUp(e.target.c_str(), &target, true) == 0)
    {
        if (S_ISREG(target.st_mode))
        {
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
    else if (errno != ENOENT || !FolderOn(e.target, e.targetDevice))
        return TLeft::Away;
    ::unlink(e.path.c_str());
    return TLeft::Settled;
}

// Removes a passing file a run left. False while it cannot be: it cannot be
// looked for now, or it will not go.
bool RemovePassing(const TLeftEntry& e, const std::string& token)
{
    struct stat st;
    if (StillTheRunsFile(e, token, &st)) return ::unlink(e.path.c_str()) == 0 || errno == ENOENT;
    return Settled(e.path, e.device);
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
    ++starts;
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
    return starts >= kKeptStarts && static_cast<long long>(std::time(nullptr)) - since >= kKeptDays * 86400LL;
}

// A new file in the folder, for a replacement of the file named name: a file
// without a name where the file system makes them, else one under a passing
// name (noted before it is made, then in temp); -1 with errno on failure.
int NewFile(const std::string& folder, const std::string& name, std::string* temp)
{
    // A file without a name in the target's folder; where the file system
    // makes none (or the link that names it later cannot be made), a passing
    // name from the start, noted before the file exists.
    static const bool s_linkable = ::access("/proc/self/fd", X_OK) == 0;
    if (s_useUnnamed.load() && s_linkable)
    {
        const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    }
    struct stat place;
    if (::stat(folder.c_str(), &place) != 0) return -1;
    place.st_ino = 0; // no file yet: the token in the name tells it
    const std::string token = TReplacementRecord::s_record.Begin();
    size_t nameMax = NameMax(folder);
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 64; ++tries)
    {
        *temp = File_PassingName(folder, name, token, nameMax);
        if (!TReplacementRecord::s_record.Note(place, *temp, true))
        {
            if (errno == 0) errno = ENOSPC;
            break;
        }
        fd = ::open(temp->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && !Retry(errno, &nameMax)) break;
    }
    if (fd < 0)
    {
        const int error = errno;
        temp->clear();
        TReplacementRecord::s_record.End();
        errno = error;
    }
    return fd;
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
        const int error = errno;
        std::fprintf(stderr, "_WriteFile: %s\n", std::strerror(errno ? errno : ENOENT));
        if (path != nullptr && (error == ENOSPC || error == EDQUOT))
            SayFailed(host::AbsolutePath(path), error, false);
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
    if (done != size)
    {
        SayFailed(file.Target(), errno, false);
        return false; // the old file stays
    }
    return file.Commit();
}

bool File_Replace(const char* path, const void* data, size_t size)
{
    TReplaceFile file;
    if (!file.Open(path, "wb"))
    {
        const int error = errno;
        if (path != nullptr && (error == ENOSPC || error == EDQUOT))
            SayFailed(host::AbsolutePath(path), error, false);
        errno = error;
        return false;
    }
    bool ok = size == 0 || (data != nullptr && std::fwrite(data, 1, size, file.Stream()) == size);
    // A short write (a full disk) is a failure, and the old file stays.
    if (!ok) SayFailed(file.Target(), errno, false);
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
      m_staged(std::exchange(other.m_staged, false)), m_temp(std::exchange(other.m_temp, std::string())),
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
        m_staged = std::exchange(other.m_staged, false);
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
    t_noRecord = false;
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
    std::string folder = resolved;

    // Bytes a slot of the game's has not handed to the file yet go there
    // first: "a" and "r+" go on from them.
    if (exists && (mode[0] == 'a' || mode[0] == 'r'))
    {
        THolders flushed(&st);
    }

    // The runner's own file becomes the new file where it can be linked into
    // the target's folder (the same file system): nothing is copied, and
    // Commit only renames it (moving the slots that hold the target onto it).
    struct stat own;
    if (source >= 0 && fstat(source, &own) == 0 && S_ISREG(own.st_mode) && own.st_nlink == 0)
    {
        struct stat place;
        const int fd = stat(folder.c_str(), &place) == 0 && place.st_dev == own.st_dev
                           ? ::fcntl(source, F_DUPFD_CLOEXEC, 0)
                           : -1;
        FILE* stream = fd >= 0 ? fdopen(fd, "r+") : nullptr;
        if (fd >= 0 && stream == nullptr) ::close(fd);
        if (stream != nullptr)
        {
            m_folder = folder;
            if (LinkPassing(fd, target))
            {
                if (exists) fchmod(fd, st.st_mode & 07777);
                m_stream = stream;
                m_synced = true; // by the caller
                m_target = std::move(target);
                return true;
            }
            // A folder that takes no new name (or a name no shorter form
            // fits) goes the ways below: it is staged, or refused.
            std::fclose(stream);
            m_folder.clear();
        }
    }

    std::string temp;
    int fd = NewFile(folder, name, &temp);
    bool staged = false;
    if (fd < 0)
    {
        // A folder that takes no new file, with a target that may be
        // written: the new bytes are made in the runner's own folder and
        // copied over the target at Commit.
        if (!exists || (errno != EACCES && errno != EPERM)) return false;
        staged = true;
        // In the first of the runner's own folders that takes a new file;
        // where none does, nothing is written.
        for (const std::string& own : OwnFolders())
        {
            if (!UsableFolder(own, true)) continue;
            folder = own + "/staged";
            File_CreateParentDirectories((folder + "/file").c_str());
            fd = NewFile(folder, name, &temp);
            if (fd >= 0) break;
        }
        if (fd < 0) return false;
    }
    else if (exists)
        fchmod(fd, st.st_mode & 07777);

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
    m_staged = staged;
    m_folder = std::move(folder);
    m_temp = std::move(temp);
    m_target = std::move(target);
    return true;
}

bool TReplaceFile::Sync()
{
    if (m_stream == nullptr) return false;
    m_synced = std::fflush(m_stream) == 0 && !std::ferror(m_stream) && ::fsync(fileno(m_stream)) == 0;
    return m_synced;
}

bool TReplaceFile::CopyOverTarget(int fd, int out, bool* begun)
{
    if (out < 0) out = OpenToCopyOver(m_target, fd);
    if (out < 0) return false;
    // Where the disk shares the new file's blocks with the target, no room
    // is needed. Elsewhere a disk without room for the new bytes gets none of
    // them: the target stays.
    const bool share = Shareable(fd, out);
    // The new file's room past its end (a disk that allocates ahead for a
    // file being written keeps it while the file is open) is given back
    // first: the copy needs it.
    if (!share) host::ReleaseFileSpace(fd);
    if (!share && !ReserveForCopy(fd, out)) return false;
    // Nor does a copy whose note (for a start after a kill to finish it)
    // cannot be put on the disk first: the room is given back.
    struct stat source, target;
    errno = 0;
    const bool stated = ::fstat(fd, &source) == 0 && ::fstat(out, &target) == 0;
    if (!stated || m_temp.empty() || !TReplacementRecord::s_record.NoteCopy(source, m_temp, target, m_target))
    {
        const int error = errno != 0 ? errno : EIO;
        // (Room is taken only where the file grows.)
        if (!share && (!stated || source.st_size > target.st_size)) host::ReleaseFileSpace(out);
        ::close(out);
        errno = error;
        return false;
    }
    return GiveOver(fd, out, !share, begun);
}

bool TReplaceFile::Commit()
{
    if (m_stream == nullptr) return false;
    const int fd = fileno(m_stream);
    // A download's own thread may have synced the file already.
    bool ok = m_synced || Sync();
    m_synced = false;
    // A file without a name is linked beside the target (or in the runner's
    // own folder, where it is staged) under a passing name, noted first: a
    // kill before the rename or the copy leaves a file the next start finds.
    if (ok && m_temp.empty()) ok = LinkPassing(fd, m_target);
    bool renamed = false, begun = false;
    {
        // The streams of the game's slots that hold the target stay still
        // until it is written; what they wrote reaches the old file first.
        struct stat target;
        THolders holders(ok && ::stat(m_target.c_str(), &target) == 0 ? &target : nullptr);
        if (ok && m_staged)
            ok = CopyOverTarget(fd, -1, &begun);
        else if (ok)
        {
            // The new file takes the target's place, and each slot that
            // held the target goes on in it, at its own position. A slot
            // that cannot be put there keeps the target, which then has
            // the bytes copied over it (opened first, so that the copy
            // does not need what the slots could not get).
            const int out = holders.Any() ? OpenToCopyOver(m_target, fd) : -1;
            if (!holders.Any() || holders.Open(m_temp))
            {
                if (out >= 0) ::close(out);
                renamed = std::rename(m_temp.c_str(), m_target.c_str()) == 0;
                if (renamed) holders.Swap();
                // A folder that lets no rename replace the target (one that
                // keeps each file to its owner) gets the bytes copied over it.
                else
                    ok = (errno == EPERM || errno == EACCES) && ::access(m_target.c_str(), W_OK) == 0 &&
                         CopyOverTarget(fd, -1, &begun);
            }
            else
                ok = CopyOverTarget(fd, out, &begun);
        }
    }
    // A copy that failed once it had begun may have left part of the new bytes
    // in the target: the new file and the record's entry for it stay, for the
    // next start to finish the copy.
    const int error = errno;
    const bool unfinished = begun && !ok && !m_temp.empty();
    if (!renamed && !m_temp.empty() && !unfinished) ::unlink(m_temp.c_str());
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
    m_staged = false;
    if (unfinished)
        KeepUnfinished(m_target, m_temp);
    else if (!m_temp.empty())
        TReplacementRecord::s_record.End();
    // The target now holds a whole file of this run's: no earlier copy over it
    // is to be finished any more.
    if (ok) DropUnfinished(m_target);
    if (!ok) SayFailed(m_target, error, unfinished);
    m_temp.clear();
    return ok;
}

// Gives the open file without a name (fd) a passing name for the target in
// m_folder (the target's, or the runner's own where it is staged), noted in
// the run's record first; false (errno set) when no name can be made.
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
        // A name that cannot be noted is not made (a kill would leave it).
        if (!TReplacementRecord::s_record.Note(file, temp, false))
        {
            if (errno == 0) errno = ENOSPC;
            break;
        }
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
    m_staged = false;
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
    for (const std::string& own : OwnFolders())
        if (UsableFolder(own, false)) RemoveLeftReplacementsIn(own);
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

namespace
{
// The records left in one of the runner's own folders.
void RemoveLeftReplacementsIn(const std::string& own)
{
    const std::string folder = own + "/replacing";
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
        // Tokens are 16 characters (a draft's name goes on after it).
        const std::string token = e.name.compare(0, 4, "run-") == 0 ? e.name.substr(4, 16) : std::string();
        const size_t lineEnd = bytes.find('\n');
        const std::string firstLine = bytes.substr(0, lineEnd);
        std::vector<std::string> texts;
        std::vector<TLeftEntry> left;
        for (size_t at = lineEnd == std::string::npos ? bytes.size() : lineEnd + 1; at < bytes.size();)
        {
            const size_t end = bytes.find('\0', at);
            if (end == std::string::npos) break; // cut short by a kill
            TLeftEntry entry;
            if (ParseEntry(bytes.substr(at, end - at), &entry))
            {
                texts.push_back(bytes.substr(at, end - at));
                left.push_back(entry);
            }
            at = end + 1;
        }
        // Copies first: their new files are kept for them while they wait,
        // and removed once copied.
        std::vector<std::string> kept;
        std::set<std::string> waiting;
        bool found = false;
        for (size_t i = 0; i < left.size(); ++i)
        {
            if (!left[i].copy) continue;
            const TLeft copy = FinishCopy(left[i], token);
            if (copy == TLeft::Settled) continue;
            if (copy == TLeft::Waiting) SayFailed(left[i].target, ENOSPC, true);
            kept.push_back(texts[i]);
            waiting.insert(left[i].path);
            found = found || copy == TLeft::Waiting;
        }
        for (size_t i = 0; i < left.size(); ++i)
            if (!left[i].copy && !waiting.count(left[i].path) && !RemovePassing(left[i], token))
                kept.push_back(texts[i]);
        // A record with a file not to be found now waits for a later start,
        // for a while: one kept long enough is dropped, with the new files
        // it kept in the runner's own folder. One whose copy waits for room
        // over a target that is there waits as long as it takes: dropped,
        // it would leave that target cut for good.
        if (kept.empty())
            ::unlink(path.c_str());
        else if (!found && KeptTooLong(firstLine))
        {
            for (const std::string& source : waiting)
                for (const std::string& other : OwnFolders())
                    if (source.compare(0, other.size() + 8, other + "/staged/") == 0)
                        ::unlink(source.c_str());
            ::unlink(path.c_str());
        }
        else
            KeepRecord(path, firstLine, kept);
        host::CloseLockedFile(fd);
    }
}

} // namespace
