#include "Platform/Platform_Replace.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_ReplaceInternal.h"
#include "Platform/Platform_SlotFile.h"
#include "Platform/Platform_StopWatch.h"
#include "Host/OS/OS.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <random>
#include <set>
#include <string>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zlib.h>

namespace replacing
{
namespace
{
// Why the last note of a copy could not be made on this thread, when no
// record could be made for it anywhere.
thread_local bool t_noRecord = false;
} // namespace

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
    {
        struct stat st;
        std::snprintf(text, sizeof text, "The save of %s was refused (%s)%s", target.c_str(), why.c_str(),
                      ::stat(target.c_str(), &st) == 0 ? ": the old file is kept" : "");
    }
    Console_Tell((std::string(text) + "\n").c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "zentravik: %s\n", text);
    std::fflush(stderr);
}

std::string CheckedEntry(const std::string& text)
{
    char sum[16];
    std::snprintf(sum, sizeof sum, "s %08lx ",
                  static_cast<unsigned long>(::crc32(0, reinterpret_cast<const Bytef*>(text.data()),
                                                     static_cast<uInt>(text.size()))));
    return sum + text;
}

bool UncheckedEntry(const std::string& piece, std::string* text)
{
    if (piece.size() < 11 || piece.compare(0, 2, "s ") != 0 || piece[10] != ' ' ||
        piece.find_first_not_of("0123456789abcdef", 2) != 10)
        return false;
    *text = piece.substr(11);
    return CheckedEntry(*text) == piece;
}

std::string FolderOf(const std::string& path)
{
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string(".") : cut == 0 ? std::string("/") : path.substr(0, cut);
}

namespace
{
// Puts the entries of the folder open at dir on the disk. A file system that
// keeps nothing of a folder to sync says so (EINVAL): nothing is left to do.
bool SyncOpenFolder(int dir)
{
    int done;
    do
        done = ::fsync(dir);
    while (done != 0 && errno == EINTR);
    return done == 0 || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS;
}
} // namespace

bool SyncFolder(const std::string& folder, int within)
{
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return within >= 0 && (errno == EMFILE || errno == ENFILE) && ::syncfs(within) == 0;
    const bool synced = SyncOpenFolder(dir);
    ::close(dir);
    return synced;
}

namespace
{
// The session's runtime folder ($XDG_RUNTIME_DIR, without a closing '/'),
// empty when none is named.
std::string RuntimeFolder()
{
    std::string runtime = host::GetEnv("XDG_RUNTIME_DIR");
    while (runtime.size() > 1 && runtime.back() == '/')
        runtime.pop_back();
    return runtime.size() > 1 && runtime[0] == '/' ? runtime : std::string();
}
} // namespace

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
    const std::string runtime = RuntimeFolder();
    if (!runtime.empty()) folders.push_back(runtime + "/zentravik");
    const std::string temp = host::TempBase();
    if (!temp.empty() && temp[0] == '/')
        folders.push_back(temp + "/zentravik-" + std::to_string(static_cast<unsigned long>(geteuid())));
    return folders;
}

namespace
{
// The folders above the state folder that this run made for it, deepest
// first: they go again with the runner's own folders when left empty. Those
// that were there before the run are never listed.
std::mutex s_madeAboveMutex;
std::vector<std::string> s_madeAbove;

// Makes the folder and the missing folders above it, noting those above.
void MakeWithParents(const std::string& folder)
{
    std::vector<std::string> missing;
    struct stat st;
    for (std::string up = FolderOf(folder); up.size() > 1 && ::lstat(up.c_str(), &st) != 0 && errno == ENOENT;
         up = FolderOf(up))
        missing.push_back(up);
    File_CreateParentDirectories((folder + "/x").c_str());
    std::lock_guard<std::mutex> hold(s_madeAboveMutex);
    for (const std::string& made : missing)
        if (::lstat(made.c_str(), &st) == 0 &&
            std::find(s_madeAbove.begin(), s_madeAbove.end(), made) == s_madeAbove.end())
            s_madeAbove.push_back(made);
}

// The folder name in the one open at dir, held open once it is this user's
// own alone: a directory, not a link, of this user's, its modes put right
// (0700) where group or others had any. -1 otherwise (made first when make is
// set).
int OpenChecked(int dir, const char* name, bool make)
{
    if (make) ::mkdirat(dir, name, 0700);
    const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
        ((st.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0))
        return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}
} // namespace

int OpenOwnFolder(const std::string& folder, bool make)
{
    const size_t cut = folder.find_last_of('/');
    if (cut == std::string::npos || cut == 0 || cut + 1 >= folder.size()) return -1;
    const std::string base = folder.substr(0, cut), name = folder.substr(cut + 1);
    // The session's runtime folder is checked as the runner's own are (it
    // may be named by anyone who set the environment); the state folder's
    // parent is made where missing; the temporary folder is everyone's.
    const bool session = base == RuntimeFolder();
    const std::string state = host::StateDirectory();
    if (make && base == state) MakeWithParents(folder);
    int dir = -1;
    if (session)
    {
        const size_t up = base.find_last_of('/');
        const int parent =
            ::open(up == 0 ? "/" : base.substr(0, up).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0) return -1;
        struct stat st;
        dir = ::openat(parent, base.c_str() + up + 1, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(parent);
        if (dir >= 0 && (::fstat(dir, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0))
        {
            ::close(dir);
            return -1;
        }
    }
    else
        dir = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    const int fd = OpenChecked(dir, name.c_str(), make);
    ::close(dir);
    return fd;
}

int OpenOwnSubfolder(int own, const char* name, bool make)
{
    return own < 0 ? -1 : OpenChecked(own, name, make);
}

namespace
{
// Room of 0 bytes the record is made with, written over in place by its
// entries (a save's notes take a few hundred bytes), and grown by as much
// where they need more.
constexpr off_t kRecordRoom = 4096;
// Room kept past that, where the disk keeps room ahead (what a few hundred
// passing names alive at once take), so that a disk that fills later still
// takes the entries.
constexpr off_t kRecordSpare = 64 * 1024;
// What a record may hold past its start before it is written anew with only
// what still counts (a game that plays for hours keeps a small record).
constexpr off_t kCompactAt = 8 * 1024;

std::string Identity(const struct stat& file)
{
    return std::to_string(static_cast<unsigned long long>(file.st_dev)) + " " +
           std::to_string(static_cast<unsigned long long>(file.st_ino));
}

// The record's entry for a folder (see Platform_ReplaceInternal.h): empty
// where its file system does not tell when it was made.
std::string FolderEntry(const std::string& folder)
{
    struct statx sx;
    if (::statx(AT_FDCWD, folder.c_str(), AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME, &sx) != 0 ||
        (sx.stx_mask & (STATX_INO | STATX_BTIME)) != (STATX_INO | STATX_BTIME) || sx.stx_btime.tv_sec < 0)
        return std::string();
    return "f " +
           std::to_string(static_cast<unsigned long long>(makedev(sx.stx_dev_major, sx.stx_dev_minor))) +
           " " + std::to_string(static_cast<unsigned long long>(sx.stx_ino)) + " " +
           std::to_string(static_cast<unsigned long long>(sx.stx_btime.tv_sec)) + " " +
           std::to_string(static_cast<unsigned long long>(sx.stx_btime.tv_nsec)) + " " + folder;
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
    // makes the note reach the disk first (for the name to be made at all:
    // unsynced, it holds only against a kill). False when it cannot be noted:
    // the name is not to be made.
    bool Note(const struct stat& file, const std::string& path, bool sync)
    {
        return Add(Identity(file) + " " + path, sync, {FolderOf(path)});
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
                   true, {FolderOf(sourcePath), FolderOf(targetPath)});
    }
    // A passing name is gone again. It comes once the name is gone from the
    // disk (its folder synced): the entries it drops are then on the disk at
    // least as long as what they note.
    void End()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_live > 0) --m_live;
        Trim();
    }
    // Notes an entry that stands until Unstand (a file written in place for
    // as long as slots write it), on the disk first: 0 where it cannot be
    // noted, else its number. Standing entries do not keep the passing
    // names' entries alive: those after the last standing one go as they
    // would without it, and the record is written anew, with only what
    // stands, once what no longer counts in it has grown past kCompactAt.
    int Stand(const std::string& text, const std::vector<std::string>& folders)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_fd < 0) Make();
        // (entries of names alive now that lie before it stay when they end:
        // the record is written anew once none lives)
        const bool ahead = m_end > (m_standing.empty() ? m_start : m_standEnd);
        off_t at = 0;
        if (!Add(text, true, folders, &at)) return 0;
        m_deadAhead = m_deadAhead || ahead;
        m_standing.push_back({++m_lastStanding, text, folders, at});
        m_standEnd = m_end;
        return m_lastStanding;
    }
    // Writes bytes over the standing entry's own from offset on (the same
    // length: a field of fixed width), not synced: what holds against a kill.
    void Amend(int id, size_t offset, const std::string& bytes)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        for (TStanding& s : m_standing)
            if (s.id == id && offset + bytes.size() <= s.text.size())
            {
                s.text.replace(offset, bytes.size(), bytes);
                // (the whole entry anew: its checksum changes with it)
                const std::string entry = CheckedEntry(s.text);
                if (m_fd >= 0) (void)::pwrite(m_fd, entry.data(), entry.size(), s.at);
            }
    }
    void Unstand(int id)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        const auto s = std::find_if(m_standing.begin(), m_standing.end(),
                                    [id](const TStanding& x) { return x.id == id; });
        if (s == m_standing.end()) return;
        m_standing.erase(s);
        m_standEnd = m_start;
        for (const TStanding& x : m_standing)
            m_standEnd = std::max(m_standEnd, x.at + Length(x.text));
        Trim();
    }
    // At exit: the record goes unless a passing name still lives (the next
    // start then deals with it), and with it the runner's folders left empty.
    void Close()
    {
        std::unique_lock<std::mutex> hold(m_mutex, std::try_to_lock);
        if (!hold.owns_lock() || m_fd < 0 || m_owner != getpid() || m_live != 0 || !m_standing.empty())
            return;
        ::unlinkat(m_dir, m_name.c_str(), 0);
        host::CloseLockedFile(m_fd);
        m_fd = -1;
        ::close(m_dir);
        m_dir = -1;
        File_RemoveEmptyOwnFolders();
    }
    // The run's token, empty while no record has been made.
    std::string Token()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_fd >= 0 ? m_token : std::string();
    }
    // Notes an entry of another kind (Platform_ReplaceInternal.h) naming
    // files in the folders, on the disk first where sync is set.
    bool NoteEntry(const std::string& text, const std::vector<std::string>& folders, bool sync)
    {
        return Add(text, sync, folders);
    }
    // Notes an entry (unsynced: it holds against a kill) that its writer
    // writes anew in place while a passing name it goes with lives (Begin
    // held): its place, {-1, 0} where it cannot be noted.
    std::pair<off_t, unsigned> NoteInPlace(const std::string& text, const std::vector<std::string>& folders)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        off_t at = 0;
        if (m_live == 0 || !Add(text, false, folders, &at)) return {-1, 0};
        return {at, m_epoch};
    }
    // Writes the entry at its place anew (the same length), unless the
    // record was written anew since it was noted.
    void WriteInPlace(std::pair<off_t, unsigned> place, const std::string& text)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (place.first < m_start || place.second != m_epoch || m_fd < 0 || place.first + Length(text) > m_end) return;
        const std::string entry = CheckedEntry(text);
        (void)::pwrite(m_fd, entry.data(), entry.size(), place.first);
    }
    // True when no record could be made anywhere (the last Begin found none).
    // (A run without a record yet makes it here: before its first note, a
    // save is not to take "none yet" for "none can be made".)
    bool Missing()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_fd < 0) Make();
        return m_fd < 0;
    }

  private:
    // The bytes an entry takes in the record: checked, with its 0 byte.
    static off_t Length(const std::string& text)
    {
        return static_cast<off_t>(text.size() + 12); // "s <8 digits> " and the 0 byte
    }
    // Writes 0 bytes over the record from at on (not synced); false where
    // that fails.
    bool Clear(off_t at, off_t length)
    {
        static const char zeros[4096] = {};
        while (length > 0)
        {
            const size_t n = static_cast<size_t>(std::min<off_t>(length, sizeof zeros));
            const ssize_t w = ::pwrite(m_fd, zeros, n, at);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            at += w;
            length -= w;
        }
        return true;
    }
    // True when the entry is written whole (and, with sync, on the disk); a
    // part written of one that is not is cleared again. The folders it names
    // files in are noted first where they are not yet. It is written over the
    // record's room of 0 bytes, in place: where it needs more, the record
    // grows by room enough for it.
    bool Add(const std::string& text, bool sync, const std::vector<std::string>& folders)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        off_t at = 0;
        return Add(text, sync, folders, &at);
    }
    // Add with the lock held; *at: where the text begins in the record.
    bool Add(const std::string& text, bool sync, const std::vector<std::string>& folders, off_t* at)
    {
        t_noRecord = m_fd < 0;
        if (m_fd < 0)
        {
            errno = ENOSPC; // no record could be made anywhere
            return false;
        }
        std::string entry;
        std::vector<std::pair<std::string, off_t>> noted;
        for (const std::string& folder : folders)
        {
            if (m_folders.count(folder) != 0 ||
                std::find_if(noted.begin(), noted.end(), [&](const auto& n) { return n.first == folder; }) !=
                    noted.end())
                continue;
            const std::string known = FolderEntry(folder);
            noted.push_back({folder, m_end + static_cast<off_t>(entry.size())});
            if (!known.empty()) entry += CheckedEntry(known) + std::string(1, '\0');
        }
        *at = m_end + static_cast<off_t>(entry.size());
        entry += CheckedEntry(text) + std::string(1, '\0');
        const off_t length = static_cast<off_t>(entry.size()), size = m_size;
        if (m_end + length > m_size) entry.append(static_cast<size_t>(kRecordRoom), '\0');
        const bool ok =
            ::pwrite(m_fd, entry.data(), entry.size(), m_end) == static_cast<ssize_t>(entry.size()) &&
            (!sync || ::fdatasync(m_fd) == 0);
        if (ok)
        {
            m_size = std::max(m_size, m_end + static_cast<off_t>(entry.size()));
            m_end += length;
            m_folders.insert(noted.begin(), noted.end());
        }
        else
        {
            const int error = errno;
            // (what grew goes; what lay in the room is 0 bytes again, else
            // the room goes from the end on)
            if (m_end + length > size) (void)::ftruncate(m_fd, size);
            if (!Clear(m_end, std::min(length, size - m_end)) && ::ftruncate(m_fd, m_end) == 0)
                m_size = m_end;
            errno = error;
        }
        return ok;
    }
    // With the lock held, once a passing name's entries may have gone: while
    // none lives, what follows the last standing entry goes (the folders'
    // entries in it too: 0 bytes are written over them, as the room was; a
    // record that many names alive at once grew is cut back to its room),
    // and a record grown past kCompactAt with what no longer counts is
    // written anew.
    void Trim()
    {
        if (m_live != 0 || m_fd < 0) return;
        const off_t keep = m_standing.empty() ? m_start : m_standEnd;
        if (m_end > keep)
        {
            if (m_size - keep > 2 * kRecordRoom && ::ftruncate(m_fd, keep + kRecordRoom) == 0)
            {
                m_size = keep + kRecordRoom;
                KeepRoom();
            }
            if (!Clear(keep, std::min(m_end, m_size) - keep) && ::ftruncate(m_fd, keep) == 0) m_size = keep;
            m_end = keep;
            ++m_epoch;
            for (auto f = m_folders.begin(); f != m_folders.end();)
                f = f->second >= keep ? m_folders.erase(f) : std::next(f);
        }
        if (m_standing.empty()) m_deadAhead = false; // (all went)
        off_t standing = 0;
        for (const TStanding& x : m_standing)
            standing += Length(x.text);
        // Entries ended before a standing one would stand with it (a new
        // name's note without the note that ends it, which went after it): a
        // start would act on them.
        if (m_deadAhead || m_end - m_start > kCompactAt + 2 * standing) Compact();
    }
    // Writes the record anew with only its standing entries (and the
    // folders' entries they need): a draft beside it, locked, on the disk,
    // then renamed over it, the folder synced. A kill in between leaves both:
    // a start settles what each notes. Where it fails the record stays.
    void Compact()
    {
        const std::string draft = m_name + ".compact";
        const int fd =
            ::openat(m_dir, draft.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return;
        std::string bytes =
            std::to_string(static_cast<long>(m_owner)) + "\n" + kCheckedMark + std::string(1, '\0');
        const off_t start = static_cast<off_t>(bytes.size());
        std::map<std::string, off_t> folders;
        std::vector<off_t> at;
        for (const TStanding& s : m_standing)
        {
            for (const std::string& folder : s.folders)
                if (folders.count(folder) == 0)
                {
                    folders[folder] = static_cast<off_t>(bytes.size());
                    const std::string known = FolderEntry(folder);
                    if (!known.empty()) bytes += CheckedEntry(known) + std::string(1, '\0');
                }
            at.push_back(static_cast<off_t>(bytes.size()));
            bytes += CheckedEntry(s.text) + std::string(1, '\0');
        }
        const off_t end = static_cast<off_t>(bytes.size());
        bytes.append(static_cast<size_t>(kRecordRoom), '\0');
        const bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                        ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
                        ::fdatasync(fd) == 0 && ::renameat(m_dir, draft.c_str(), m_dir, m_name.c_str()) == 0;
        if (!ok)
        {
            ::unlinkat(m_dir, draft.c_str(), 0);
            ::close(fd);
            return;
        }
        SyncOpenFolder(m_dir);
        m_deadAhead = false;
        ::close(m_fd); // (its lock goes with it: the name is the draft's now)
        m_fd = fd;
        m_start = start;
        m_end = m_standEnd = end;
        m_size = static_cast<off_t>(bytes.size());
        ++m_epoch;
        for (size_t i = 0; i < m_standing.size(); ++i)
            m_standing[i].at = at[i];
        m_folders = folders;
        KeepRoom();
    }
    // Room for more entries past the record's room, where the disk keeps room
    // ahead: false where it has none left.
    bool KeepRoom()
    {
        int done;
        do
            done = ::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, m_size, kRecordSpare);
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
            // Made from the checked folder, no link followed: a folder
            // another user controls is never written.
            const int ownFd = OpenOwnFolder(own, true);
            m_dir = OpenOwnSubfolder(ownFd, "replacing", true);
            if (ownFd >= 0) ::close(ownFd);
            if (m_dir < 0) continue;
            for (int tries = 0; tries < 8 && m_fd < 0; ++tries)
            {
                // A folder another run's end removed as empty meanwhile is made again.
                if (tries > 0 && errno == ENOENT)
                {
                    ::close(m_dir);
                    const int again = OpenOwnFolder(own, true);
                    m_dir = OpenOwnSubfolder(again, "replacing", true);
                    if (again >= 0) ::close(again);
                    if (m_dir < 0) break;
                }
                if (m_token.empty() || tries > 0)
                {
                    char token[24];
                    std::snprintf(token, sizeof token, "%016llx", static_cast<unsigned long long>(draws()));
                    m_token = token;
                }
                m_name = "run-" + m_token;
                m_fd = host::MakeLockedFileAt(m_dir, m_name.c_str());
            }
            if (m_fd >= 0)
            {
                // Its first entry and the room (its name and size on the
                // disk before any entry in it counts: an entry then changes
                // only bytes of it).
                const off_t first = ::lseek(m_fd, 0, SEEK_END);
                std::string room = kCheckedMark + std::string(1, '\0');
                m_start = m_end = m_standEnd = first + static_cast<off_t>(room.size());
                room.append(static_cast<size_t>(kRecordRoom), '\0');
                m_size = first + static_cast<off_t>(room.size());
                if (first > 0 &&
                    ::pwrite(m_fd, room.data(), room.size(), first) == static_cast<ssize_t>(room.size()) &&
                    ::fdatasync(m_fd) == 0 && KeepRoom() && SyncOpenFolder(m_dir))
                    break;
                // A disk too full to keep the entries' room: the next folder.
                ::unlinkat(m_dir, m_name.c_str(), 0);
                host::CloseLockedFile(m_fd);
                m_fd = -1;
            }
            ::close(m_dir);
            m_dir = -1;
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
        ++m_epoch;
        if (m_fd >= 0) ::close(m_fd); // the parent's lock stays with the parent
        if (m_dir >= 0) ::close(m_dir);
        m_fd = m_dir = -1;
        m_token.clear();
        m_live = 0;
        m_start = m_end = m_standEnd = m_size = 0;
        m_deadAhead = false;
        m_folders.clear();
        m_standing.clear();
    }

  public:
    static TReplacementRecord s_record;

  private:
    std::mutex m_mutex;
    int m_fd = -1;
    int m_dir = -1; // the folder of the record
    pid_t m_owner = 0;
    std::string m_name, m_token;
    off_t m_start = 0, m_end = 0;
    off_t m_size = 0; // the record's size: past m_end, 0 bytes
    int m_live = 0;
    // Folders noted since the entries were last dropped, and where each one's entry is.
    std::map<std::string, off_t> m_folders;
    struct TStanding
    {
        int id;
        std::string text;
        std::vector<std::string> folders;
        off_t at; // where its text is in the record
    };
    std::vector<TStanding> m_standing;
    int m_lastStanding = 0;
    off_t m_standEnd = 0;     // the end of the last standing entry in the record
    bool m_deadAhead = false; // entries that are no longer to count lie before a standing one
    unsigned m_epoch = 0;     // counts the times entries were dropped or the record written anew
};
TReplacementRecord TReplacementRecord::s_record;

std::atomic<bool> s_useUnnamed{true};

// The path's name in the folder open at dir, or the path itself where no
// folder is held (dir -1).
const char* At(int dir, const std::string& path)
{
    return dir < 0 ? path.c_str() : path.c_str() + path.find_last_of('/') + 1;
}

// Removes the run's file at path (in the folder open at dir, where one is
// held) and, once that is on the disk, ends its note; one that will not go
// (or whose folder cannot be synced) keeps its note, so that the record stays
// for the next start to remove it.
bool DropPassing(int dir, const std::string& path)
{
    if ((::unlinkat(dir < 0 ? AT_FDCWD : dir, At(dir, path), 0) != 0 && errno != ENOENT) ||
        !(dir < 0 ? SyncFolder(FolderOf(path)) : SyncOpenFolder(dir)))
        return false;
    TReplacementRecord::s_record.End();
    return true;
}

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
    if (!kept.empty()) DropPassing(-1, kept);
    kept = source;
}

// The target has been written whole since: the new file an earlier failed
// copy kept goes, so that no start puts its older bytes back.
void DropUnfinished(const std::string& target)
{
    std::lock_guard<std::mutex> hold(s_unfinishedMutex);
    const auto it = s_unfinished.find(target);
    if (it == s_unfinished.end()) return;
    DropPassing(-1, it->second);
    s_unfinished.erase(it);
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

} // namespace

// The new file (fd) takes the owner, group and modes of the file it is to
// replace (old) where this process may give them: root any owner, another
// user a group of its own; what is refused stays the process's, quietly.
// (The owner first: a change of owner clears the set-id modes.)
void TakeOwnerAndModes(int fd, const struct stat& old)
{
    struct stat now;
    if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0 && now.st_gid != old.st_gid)
        (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    ::fchmod(fd, old.st_mode & 07777);
}

namespace
{
// The names of the extended attributes of the file at path (fd -1) or open
// at fd, each ended by a 0 byte; empty where it has none or they cannot be
// listed.
std::string AttributeNames(const char* path, int fd)
{
    for (int tries = 0; tries < 4; ++tries)
    {
        const ssize_t size = fd < 0 ? ::listxattr(path, nullptr, 0) : ::flistxattr(fd, nullptr, 0);
        if (size <= 0) return std::string();
        std::string names(static_cast<size_t>(size), '\0');
        const ssize_t n = fd < 0 ? ::listxattr(path, names.data(), names.size())
                                 : ::flistxattr(fd, names.data(), names.size());
        if (n >= 0)
        {
            names.resize(static_cast<size_t>(n));
            return names;
        }
        if (errno != ERANGE) return std::string();
    }
    return std::string();
}

// The player's attributes and the access ACL: what a new file carries over
// from the file it replaces, and loses where that had none. (The system's
// others, such as a file's capabilities, are not the player's to keep: new
// bytes drop them, as writing the file itself does.)
bool PlayersAttribute(const std::string& name)
{
    return name.rfind("user.", 0) == 0 || name == "system.posix_acl_access";
}

constexpr char kAccessAcl[] = "system.posix_acl_access";

// The names of the file's attributes (AttributeNames), with the access ACL's
// where it has one that its file system does not list (ntfs-3g's).
std::string AttributeNamesWithAcl(const char* path, int fd)
{
    std::string names = AttributeNames(path, fd);
    if (names.find(std::string(kAccessAcl) + '\0') != std::string::npos) return names;
    const ssize_t size =
        fd < 0 ? ::getxattr(path, kAccessAcl, nullptr, 0) : ::fgetxattr(fd, kAccessAcl, nullptr, 0);
    if (size >= 0) names.append(kAccessAcl, sizeof kAccessAcl);
    return names;
}
} // namespace

// The new file (to) takes the player's extended attributes and the access
// ACL of the file at from, as it takes its owner and modes, and loses those
// the folder gave it that the old one lacks (a default ACL's). The modes are
// then the old file's again (an ACL sets them).
void TakeAttributes(const std::string& from, int to)
{
    struct stat old;
    if (::stat(from.c_str(), &old) != 0) return;
    const std::string had = AttributeNamesWithAcl(from.c_str(), -1), has = AttributeNamesWithAcl(nullptr, to);
    if (had.empty() && has.empty()) return;
    std::set<std::string> kept;
    std::string value;
    for (size_t at = 0; at < had.size(); at += std::strlen(had.c_str() + at) + 1)
    {
        const char* name = had.c_str() + at;
        if (!PlayersAttribute(name)) continue;
        ssize_t size = ::getxattr(from.c_str(), name, nullptr, 0);
        if (size < 0) continue;
        value.resize(static_cast<size_t>(size));
        size = ::getxattr(from.c_str(), name, value.data(), value.size());
        if (size < 0) continue;
        kept.insert(name);
        (void)::fsetxattr(to, name, value.data(), static_cast<size_t>(size), 0);
    }
    for (size_t at = 0; at < has.size(); at += std::strlen(has.c_str() + at) + 1)
    {
        const std::string name = has.c_str() + at;
        if (PlayersAttribute(name) && kept.count(name) == 0) (void)::fremovexattr(to, name.c_str());
    }
    ::fchmod(to, old.st_mode & 07777);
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

namespace
{
// What making a file under a passing name in a save folder fails with once
// the file is made (tests: a file system that makes it and then refuses to
// open it); 0 for none.
std::atomic<int> s_passingOpenFault{0};

// A new file in the folder (held open at dir, where dir is not -1), for a
// replacement of the file named name: a file without a name where the file
// system makes them, else one under a passing name (noted before it is made,
// then in temp); -1 with errno on failure.
int NewFile(const std::string& folder, int dir, const std::string& name, std::string* temp)
{
    // A file without a name in the target's folder; where the file system
    // makes none (or the link that names it later cannot be made), a passing
    // name from the start, noted before the file exists.
    static const bool s_linkable = ::access("/proc/self/fd", X_OK) == 0;
    const int at = dir < 0 ? AT_FDCWD : dir;
    const mode_t mode = dir < 0 ? 0666 : 0600;
    if (s_useUnnamed.load() && s_linkable)
    {
        const int fd = ::openat(at, dir < 0 ? folder.c_str() : ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    }
    struct stat place;
    if ((dir < 0 ? ::stat(folder.c_str(), &place) : ::fstat(dir, &place)) != 0) return -1;
    place.st_ino = 0; // no file yet: the token in the name tells it
    const std::string token = TReplacementRecord::s_record.Begin();
    size_t nameMax = NameMax(folder);
    int fd = -1;
    bool made = false; // a file may be under the name (its making was tried)
    for (int tries = 0; fd < 0 && tries < 64; ++tries)
    {
        *temp = File_PassingName(folder, name, token, nameMax);
        made = false;
        if (!TReplacementRecord::s_record.Note(place, *temp, true))
        {
            if (errno == 0) errno = ENOSPC;
            break;
        }
        fd = ::openat(at, At(dir, *temp), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        const int fault = dir < 0 ? s_passingOpenFault.load() : 0;
        if (fd >= 0 && fault != 0)
        {
            ::close(fd);
            fd = -1;
            errno = fault;
        }
        // Another file of that name is not the run's; a name too long was not made.
        made = fd < 0 && errno != EEXIST && errno != ENAMETOOLONG;
        if (fd < 0 && !Retry(errno, &nameMax)) break;
    }
    if (fd < 0)
    {
        const int error = errno;
        // A file system may make the file and then refuse to open it (an SMB
        // client's refuses the open, EACCES): the name is the run's alone, so
        // what it holds goes.
        if (made)
            DropPassing(dir, *temp);
        else
            TReplacementRecord::s_record.End();
        temp->clear();
        errno = error;
    }
    return fd;
}

} // namespace

int OpenUnnamed(const std::string& folder, mode_t mode)
{
    static const bool s_linkable = ::access("/proc/self/fd", X_OK) == 0;
    if (!s_useUnnamed.load() || !s_linkable)
    {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::openat(AT_FDCWD, folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

bool LinkUnnamed(int fd, const std::string& path)
{
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

namespace
{
// Why the folder, which does not exist, cannot be there for a new file: what
// the nearest folder above it that exists says to a new entry (a read-only
// file system, no permission), else that it is missing.
int MissingFolderReason(const std::string& folder)
{
    std::string up = folder;
    struct stat st;
    do
    {
        const size_t cut = up.find_last_of('/');
        up = cut == std::string::npos ? "." : up.substr(0, cut == 0 ? 1 : cut);
    } while (up.size() > 1 && ::stat(up.c_str(), &st) != 0);
    return ::access(up.c_str(), W_OK | X_OK) != 0 ? errno : ENOENT;
}

// Every save that cannot be opened is said, once for the file, with the
// system's reason (the game may hear nothing of it); errno stays the open's.
bool SaidIfFailed(const char* path, bool opened)
{
    if (opened || path == nullptr || path[0] == 0) return opened;
    const int error = errno;
    SayFailed(host::AbsolutePath(path), error, false);
    errno = error;
    return false;
}

} // namespace

std::string RecordBegin()
{
    return TReplacementRecord::s_record.Begin();
}

bool RecordNote(const std::string& text, const std::vector<std::string>& folders, bool sync)
{
    return TReplacementRecord::s_record.NoteEntry(text, folders, sync);
}

bool RecordDrop(const std::string& path)
{
    return DropPassing(-1, path);
}

void RecordEnd()
{
    TReplacementRecord::s_record.End();
}

int RecordStand(const std::string& text, const std::vector<std::string>& folders)
{
    return TReplacementRecord::s_record.Stand(text, folders);
}

void RecordAmend(int id, size_t offset, const std::string& bytes)
{
    TReplacementRecord::s_record.Amend(id, offset, bytes);
}

std::pair<long long, unsigned> RecordNoteInPlace(const std::string& text, const std::vector<std::string>& folders)
{
    return TReplacementRecord::s_record.NoteInPlace(text, folders);
}

void RecordWriteInPlace(std::pair<long long, unsigned> place, const std::string& text)
{
    TReplacementRecord::s_record.WriteInPlace({static_cast<off_t>(place.first), place.second}, text);
}

void RecordUnstand(int id)
{
    TReplacementRecord::s_record.Unstand(id);
}

bool RecordMissing()
{
    return TReplacementRecord::s_record.Missing();
}

std::string MountedAs(int fd, const char* path)
{
#ifndef STATX_MNT_ID_UNIQUE
    constexpr unsigned kUniqueMount = 0x4000U; // (Linux 6.8)
#else
    constexpr unsigned kUniqueMount = STATX_MNT_ID_UNIQUE;
#endif
    struct statx sx;
    if (::statx(path != nullptr ? AT_FDCWD : fd, path != nullptr ? path : "",
                path != nullptr ? AT_SYMLINK_NOFOLLOW : AT_EMPTY_PATH, kUniqueMount | STATX_MNT_ID, &sx) != 0 ||
        (sx.stx_mask & (kUniqueMount | STATX_MNT_ID)) == 0)
        return std::string();
    // (a kernel before 6.8 tells a number that a mount made later may take
    // again: it is marked by the top bit, which no unique number has)
    unsigned long long mount = sx.stx_mnt_id;
    if ((sx.stx_mask & kUniqueMount) == 0) mount |= kReusedMount;
    // The boot's number: 32 hexadecimal digits (and dashes).
    char text[64] = {};
    const int boot = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    const ssize_t n = boot >= 0 ? ::read(boot, text, sizeof text - 1) : -1;
    if (boot >= 0) ::close(boot);
    std::string digits;
    for (ssize_t i = 0; i < n; ++i)
        if (std::isxdigit(static_cast<unsigned char>(text[i]))) digits += text[i];
    if (digits.size() != 32) return std::string();
    return std::to_string(mount) + " " +
           std::to_string(std::strtoull(digits.substr(0, 16).c_str(), nullptr, 16)) + " " +
           std::to_string(std::strtoull(digits.substr(16).c_str(), nullptr, 16));
}

void BirthOf(int fd, const char* path, unsigned* told, unsigned long long birth[2], unsigned long long* generation)
{
    *told = 0;
    birth[0] = birth[1] = *generation = 0;
    struct statx sx;
    if (::statx(path != nullptr ? AT_FDCWD : fd, path != nullptr ? path : "",
                path != nullptr ? AT_SYMLINK_NOFOLLOW : AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 &&
        (sx.stx_mask & STATX_BTIME) != 0 && sx.stx_btime.tv_sec >= 0)
    {
        *told |= 1;
        birth[0] = static_cast<unsigned long long>(sx.stx_btime.tv_sec);
        birth[1] = sx.stx_btime.tv_nsec;
    }
    // (only of a regular file: the call is the file system's own)
    const int file = path != nullptr ? ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : fd;
    struct stat st;
    int version = 0;
    if (file >= 0 && ::fstat(file, &st) == 0 && S_ISREG(st.st_mode) && ::ioctl(file, FS_IOC_GETVERSION, &version) == 0)
    {
        *told |= 2;
        *generation = static_cast<unsigned>(version);
    }
    if (path != nullptr && file >= 0) ::close(file);
}

namespace
{
std::string Digits(unsigned long long n, int width)
{
    char text[32];
    std::snprintf(text, sizeof text, "%0*llu", width, n);
    return text;
}

std::string SeenText(const TSeen* seen, bool pending, unsigned long long upto)
{
    return seen->head + (pending ? "1 " : "0 ") + Digits(seen->size, 20) + " " + Digits(upto, 20) + " " +
           Digits(seen->seconds, 20) + " " + Digits(seen->nanoseconds, 20) + " " + Digits(seen->modified, 20) +
           " " + Digits(seen->modifiedNanoseconds, 20) + " " + Digits(seen->summed, 20) + " " +
           Digits(seen->sum, 20) + " " + seen->path;
}

void WriteSeen(TSeen* seen, bool pending, unsigned long long upto)
{
    if (seen->place.first < 0) return;
    RecordWriteInPlace(seen->place, SeenText(seen, pending, upto));
}

bool StatNow(TSeen* seen, int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    seen->size = static_cast<unsigned long long>(st.st_size);
    seen->seconds = static_cast<unsigned long long>(st.st_ctim.tv_sec);
    seen->nanoseconds = static_cast<unsigned long long>(st.st_ctim.tv_nsec);
    seen->modified = static_cast<unsigned long long>(st.st_mtim.tv_sec);
    seen->modifiedNanoseconds = static_cast<unsigned long long>(st.st_mtim.tv_nsec);
    return true;
}
} // namespace

void SeenNote(TSeen* seen, int fd, const std::string& path)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !StatNow(seen, fd)) return;
    unsigned told = 0;
    unsigned long long birth[2], generation = 0;
    BirthOf(fd, nullptr, &told, birth, &generation);
    std::string mount = MountedAs(fd);
    if (!mount.empty()) told |= 4;
    seen->head = "v " + std::to_string(static_cast<unsigned long long>(st.st_dev)) + " " +
                 std::to_string(static_cast<unsigned long long>(st.st_ino)) + " " + std::to_string(told) + " " +
                 std::to_string(birth[0]) + " " + std::to_string(birth[1]) + " " + std::to_string(generation) + " " +
                 (mount.empty() ? "0 0 0" : mount) + " ";
    seen->path = path;
    // (an empty file, made or emptied for the run: what it writes from its
    // start on is summed)
    seen->summed = seen->size == 0 ? 0 : kUnsummed;
    seen->sum = 0;
    seen->place = RecordNoteInPlace(SeenText(seen, false, seen->size), {FolderOf(path)});
}

void SeenBefore(TSeen* seen, unsigned long long upto)
{
    WriteSeen(seen, true, std::max(upto, seen->size));
}

void SeenAnew(TSeen* seen)
{
    seen->summed = kUnsummed;
    WriteSeen(seen, true, ~0ULL);
}

void SeenRewrite(TSeen* seen, int fd, unsigned long long length, unsigned long sum)
{
    TSeen now = *seen;
    if (seen->place.first >= 0 && StatNow(&now, fd))
    {
        const unsigned long own = now.summed == now.size ? now.sum & 0xFFFFFFFFUL : 0;
        now.summed = now.summed == now.size ? now.summed : kUnsummed;
        now.sum =
            static_cast<unsigned long>((static_cast<unsigned long long>(sum & 0xFFFFFFFFUL) << 32) | own);
        std::string text = SeenText(&now, false, length);
        // (the pending field: "0 " as written, made "2 ")
        text[now.head.size()] = static_cast<char>('0' + kRewriting);
        RecordWriteInPlace(seen->place, text);
        seen->summed = kUnsummed;
        return;
    }
    seen->size = 0;
    SeenAnew(seen);
}

bool SumOfOpen(int fd, unsigned long long* length, unsigned long* sum)
{
    char piece[65536];
    unsigned long long done = 0;
    unsigned long crc = 0;
    for (;;)
    {
        const ssize_t got = ::pread(fd, piece, sizeof piece, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(piece), static_cast<uInt>(got));
        done += static_cast<unsigned long long>(got);
    }
    *length = done;
    *sum = crc;
    return true;
}

namespace
{
// The checksum goes on over n bytes.
void SumOn(TSeen* seen, const char* bytes, size_t n)
{
    for (size_t done = 0; done < n;)
    {
        const uInt piece = static_cast<uInt>(std::min<size_t>(n - done, 1U << 30));
        seen->sum = ::crc32(seen->sum, reinterpret_cast<const Bytef*>(bytes + done), piece);
        done += piece;
    }
}
} // namespace

void SeenSum(TSeen* seen, long long at, const char* bytes, size_t n)
{
    if (seen->summed == kUnsummed || n == 0) return;
    if (bytes == nullptr || at < 0 || static_cast<unsigned long long>(at) != seen->summed)
    {
        seen->summed = kUnsummed;
        return;
    }
    SumOn(seen, bytes, n);
    seen->summed += n;
}

void SeenAfter(TSeen* seen, int fd, const char* bytes, size_t n)
{
    const unsigned long long before = seen->size;
    if (seen->place.first < 0 || !StatNow(seen, fd)) return;
    // The sum goes on where the change wrote its bytes at the end of what
    // was summed; a file emptied is summed anew; a sum kept up to the
    // file's length (SeenSum) holds; anything else is not told.
    if (seen->size == 0)
    {
        seen->summed = 0;
        seen->sum = 0;
    }
    else if (bytes != nullptr && seen->summed == before && seen->size == before + n)
    {
        SumOn(seen, bytes, n);
        seen->summed = seen->size;
    }
    else if (bytes != nullptr || n != 0 || seen->summed != seen->size)
        seen->summed = kUnsummed;
    WriteSeen(seen, false, seen->size);
}

void SayRefusedOpen(const std::string& target, int error)
{
    if (error == ENOENT) error = MissingFolderReason(target);
    SayFailed(host::AbsolutePath(target.c_str()), error, false);
}

std::string RunToken()
{
    return TReplacementRecord::s_record.Token();
}
} // namespace replacing

using namespace replacing;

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

std::string File_KeptName(const std::string& folder, const std::string& name, const std::string& token,
                          unsigned long long inode, size_t nameMax)
{
    const std::string tail = "." + std::to_string(getpid()) + "-k" + std::to_string(inode) + "-" + token + ".tmp";
    if (name.empty() || name.size() > 200 || name.size() + tail.size() + 1 > nameMax) return std::string();
    return folder + (folder == "/" ? "." : "/.") + name + tail;
}

bool File_IsPassingName(const std::string& name)
{
    // ".<name>.<process id>-<count>-<token>.tmp" (File_PassingName), or
    // ".<name>.<process id>-k<inode>-<token>.tmp" (File_KeptName)
    constexpr size_t kToken = 16;
    const size_t end = name.size() >= 4 ? name.size() - 4 : 0;
    if (name.empty() || name[0] != '.' || end < kToken + 5 || name.compare(end, 4, ".tmp") != 0 ||
        name[end - kToken - 1] != '-')
        return false;
    const std::string token = name.substr(end - kToken, kToken);
    if (token.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
    size_t at = end - kToken - 1, digits = 0;
    for (int part = 0; part < 2; ++part)
    {
        for (digits = 0; at > 0 && name[at - 1] >= '0' && name[at - 1] <= '9'; --at)
            ++digits;
        if (part == 0 && digits > 0 && at > 0 && name[at - 1] == 'k') --at;
        if (digits == 0 || at == 0 || name[at - 1] != (part == 0 ? '-' : '.')) return false;
        --at;
    }
    if (token == RunToken()) return true;
    for (const std::string& own : OwnFolders())
    {
        struct stat st;
        if (::lstat((own + "/replacing/run-" + token).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
    }
    return false;
}

bool _WriteFile(const char* path, const void* data, size_t size)
{
    TDiskWork disk;
    TReplaceFile file;
    // A file that does not open has been said once with its name and why; the
    // writer's own line follows at every call, as game_save's callers expect.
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
    if (done != size)
    {
        SayFailed(file.Target(), errno, false);
        return false; // the old file stays
    }
    return file.Commit();
}

bool File_Replace(const char* path, const void* data, size_t size)
{
    TDiskWork disk;
    TReplaceFile file;
    if (!file.Open(path, "wb")) return false;
    bool ok = size == 0 || (data != nullptr && std::fwrite(data, 1, size, file.Stream()) == size);
    // A short write (a full disk) is a failure, and the old file stays.
    if (!ok) SayFailed(file.Target(), errno, false);
    return ok && file.Commit();
}

void File_RemoveEmptyOwnFolders()
{
    for (const std::string& own : OwnFolders())
    {
        const int fd = OpenOwnFolder(own, false);
        if (fd < 0) continue;
        for (const char* sub : {"replacing", "staged", "moving"})
            ::unlinkat(fd, sub, AT_REMOVEDIR); // only where empty
        ::close(fd);
        ::rmdir(own.c_str());
    }
    // Only where empty; a folder something else filled stays listed.
    std::lock_guard<std::mutex> hold(s_madeAboveMutex);
    std::vector<std::string> kept;
    for (const std::string& made : s_madeAbove)
        if (::rmdir(made.c_str()) != 0 && errno != ENOENT) kept.push_back(made);
    s_madeAbove.swap(kept);
}

int File_OpenStateFolder(const char* name, bool make)
{
    const std::string state = host::StateDirectory();
    if (state.empty() || state[0] != '/') return -1;
    const int own = OpenOwnFolder(state + "/zentravik", make);
    const int fd = OpenOwnSubfolder(own, name, make);
    if (own >= 0) ::close(own);
    return fd;
}

int File_OpenScratch()
{
    const std::string state = host::StateDirectory();
    for (const std::string& folder : {state.empty() ? std::string() : state + "/zentravik", host::TempBase()})
    {
        if (folder.empty()) continue;
        // The state folder only where it is the player's alone (checked, no
        // link followed); the temporary folder's files are made exclusively.
        const bool own = folder != host::TempBase();
        if (!own) File_CreateParentDirectories((folder + "/scratch").c_str());
        const int dir = own ? OpenOwnFolder(folder, true) : -1;
        if (own && dir < 0) continue;
        // (The file may become the target itself: it has the modes a new file has.)
        int fd = ::openat(dir < 0 ? AT_FDCWD : dir, dir < 0 ? folder.c_str() : ".", O_TMPFILE | O_RDWR | O_CLOEXEC,
                          0666);
        if (dir >= 0) ::close(dir);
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
      m_staged(std::exchange(other.m_staged, false)), m_dir(std::exchange(other.m_dir, -1)),
      m_temp(std::exchange(other.m_temp, std::string())),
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
        m_dir = std::exchange(other.m_dir, -1);
        m_temp = std::exchange(other.m_temp, std::string());
        m_folder = std::exchange(other.m_folder, std::string());
        m_target = std::exchange(other.m_target, std::string());
    }
    return *this;
}

bool TReplaceFile::Open(const char* path, const char* mode)
{
    return SaidIfFailed(path, OpenFrom(path, mode, -1));
}

bool TReplaceFile::OpenWith(const char* path, int source)
{
    if (source >= 0) return SaidIfFailed(path, OpenFrom(path, "w", source));
    Abandon();
    m_target.clear();
    errno = EBADF;
    return false;
}

// Open, and OpenWith where source is the descriptor of the runner's file.
bool TReplaceFile::OpenFrom(const char* path, const char* mode, int source)
{
    TDiskWork disk;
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
    {
        if (errno == ENOENT) errno = MissingFolderReason(target);
        return false;
    }
    std::string folder = resolved;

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
            if (LinkPassing(fd, target, false))
            {
                if (exists) TakeOwnerAndModes(fd, st);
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
    int fd = NewFile(folder, -1, name, &temp);
    bool staged = false;
    int dir = -1;
    if (fd < 0)
    {
        // A folder that takes no new file, with a target that may be
        // written: the new bytes are made in the runner's own folder and
        // copied over the target at Commit.
        if (!exists || (errno != EACCES && errno != EPERM)) return false;
        staged = true;
        // In the first of the runner's own folders that takes a new file;
        // where none does, nothing is written. What is in it is made from
        // the checked folder, no link followed.
        int error = errno;
        bool usable = false;
        for (const std::string& own : OwnFolders())
        {
            const int ownFd = OpenOwnFolder(own, true);
            dir = OpenOwnSubfolder(ownFd, "staged", true);
            if (ownFd >= 0) ::close(ownFd);
            if (dir < 0) continue;
            usable = true;
            folder = own + "/staged";
            fd = NewFile(folder, dir, name, &temp);
            if (fd >= 0) break;
            error = errno;
            ::close(dir);
            dir = -1;
        }
        errno = error;
        // No folder of the runner's took the new file: nowhere to note its copy.
        if (!usable) t_noRecord = true;
        if (fd < 0) return false;
    }
    else if (exists)
        TakeOwnerAndModes(fd, st);

    // OpenWith's bytes come from the runner's file.
    const bool ok = source < 0 || (::lseek(source, 0, SEEK_SET) == 0 && CopyBytes(source, fd));
    FILE* stream = ok ? fdopen(fd, "w+") : nullptr;
    if (stream == nullptr)
    {
        ::close(fd);
        if (!temp.empty()) DropPassing(dir, temp);
        if (dir >= 0) ::close(dir);
        return false;
    }
    m_stream = stream;
    m_staged = staged;
    m_dir = dir;
    m_folder = std::move(folder);
    m_temp = std::move(temp);
    m_target = std::move(target);
    return true;
}

bool TReplaceFile::Sync()
{
    TDiskWork disk;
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
    // Nor does a copy whose new file's name and note (for a start after a
    // kill or a power cut to finish it) cannot be put on the disk first: the
    // room is given back.
    struct stat source, target;
    errno = 0;
    const bool stated = ::fstat(fd, &source) == 0 && ::fstat(out, &target) == 0;
    if (!stated || m_temp.empty() || !(m_dir >= 0 ? SyncOpenFolder(m_dir) : SyncFolder(m_folder, fd)) ||
        !TReplacementRecord::s_record.NoteCopy(source, m_temp, target, m_target))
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
    TDiskWork disk;
    if (m_stream == nullptr) return false;
    const int fd = fileno(m_stream);
    // A download's own thread may have synced the file already.
    bool ok = m_synced || Sync();
    m_synced = false;
    // A file without a name is linked beside the target (or in the runner's
    // own folder, where it is staged) under a passing name, noted first: a
    // kill before the rename or the copy leaves a file the next start finds.
    if (ok && m_temp.empty()) ok = LinkPassing(fd, m_target, true);
    bool renamed = false, begun = false;
    {
        // The game's slots that hold the target stay still until it is
        // written (what they handed over reaches it first), and keep it: it
        // is written in place, as writing the file itself would, so each
        // goes on in the new bytes at its own position.
        struct stat target;
        const bool there = ok && ::stat(m_target.c_str(), &target) == 0;
        TSlotsStill slots(there ? &target : nullptr, fd);
        // A file of more than one name is written in place too, so that
        // every name has the new bytes.
        if (ok && (m_staged || slots.Any() || (there && target.st_nlink > 1)))
            ok = CopyOverTarget(fd, -1, &begun);
        else if (ok)
        {
            // (it keeps the old file's extended attributes and ACL, as its owner and modes)
            if (there) TakeAttributes(m_target, fd);
            renamed = std::rename(m_temp.c_str(), m_target.c_str()) == 0;
            // A folder that lets no rename replace the target (one that
            // keeps each file to its owner) gets the bytes copied over it.
            if (!renamed)
                ok = (errno == EPERM || errno == EACCES) && ::access(m_target.c_str(), W_OK) == 0 &&
                     CopyOverTarget(fd, -1, &begun);
        }
        if (ok && slots.Any()) slots.Saved();
    }
    // A copy that failed once it had begun may have left part of the new bytes
    // in the target: the new file and the record's entry for it stay, for the
    // next start to finish the copy.
    const int error = errno;
    const bool unfinished = begun && !ok && !m_temp.empty();
    const bool drop = !renamed && !m_temp.empty() && !unfinished;
    // The rename is an entry of the folder: it reaches the disk with the
    // folder. Until it has, the passing name's note stays (a power cut may
    // leave the name).
    const bool gone = renamed && SyncFolder(m_folder, fd);
    std::fclose(m_stream);
    m_stream = nullptr;
    m_staged = false;
    if (unfinished)
        KeepUnfinished(m_target, m_temp);
    else if (drop)
        DropPassing(m_dir, m_temp);
    else if (!m_temp.empty() && gone)
        TReplacementRecord::s_record.End();
    if (m_dir >= 0) ::close(m_dir);
    m_dir = -1;
    // The target now holds a whole file of this run's: no earlier copy over it
    // is to be finished any more.
    if (ok) DropUnfinished(m_target);
    if (!ok) SayFailed(m_target, error, unfinished);
    m_temp.clear();
    return ok;
}

// Gives the open file without a name (fd) a passing name for the target in
// m_folder (the target's, or the runner's own where it is staged), noted in
// the run's record first; false (errno set) when no name can be made. Where
// no record can be made anywhere and rightAway is set (the name is renamed
// over the target at once), the name is made unnoted: it lives only for that
// instant.
bool TReplaceFile::LinkPassing(int fd, const std::string& target, bool rightAway)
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
        // A name that cannot be noted on the disk is not made (a kill or a
        // power cut would leave it), but for that instant.
        if (!TReplacementRecord::s_record.Note(file, temp, true) &&
            !(rightAway && !m_staged && TReplacementRecord::s_record.Missing()))
        {
            if (errno == 0) errno = ENOSPC;
            break;
        }
        if (::linkat(AT_FDCWD, self, m_dir < 0 ? AT_FDCWD : m_dir, At(m_dir, temp), AT_SYMLINK_FOLLOW) == 0)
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
    TDiskWork disk;
    std::fclose(m_stream);
    m_stream = nullptr;
    m_staged = false;
    if (!m_temp.empty()) DropPassing(m_dir, m_temp);
    m_temp.clear();
    if (m_dir >= 0) ::close(m_dir);
    m_dir = -1;
}

bool File_SyncFolder(const char* folder)
{
    return folder != nullptr && SyncFolder(folder);
}

void File_UseUnnamedReplacements(bool use)
{
    s_useUnnamed = use;
}

void File_FailPassingOpens(int error)
{
    s_passingOpenFault = error;
}
