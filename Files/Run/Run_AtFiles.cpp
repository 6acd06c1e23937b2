// The start-up move of the game's flattened files: every plain file of the
// working directory whose name holds '@' goes to the path the name spells.
//
// Where the disk has neither a move that refuses to replace nor links (FAT and
// exFAT through FUSE), host::MoveFile takes the new name first with an empty
// file and renames the '@' file over it; a kill between the two leaves that
// empty file. So that a later start can tell such a file from an empty file
// the game made, the names that may be taken so are noted first, on the disk,
// in a record of the runner's own (its state folder, "moving/at-<hash of the
// folder>"): a name is noted only while nothing has it. A start finishes a
// move cut short where a noted name is an empty plain file with its '@' file
// beside it, by renaming the '@' file over it; an empty file that no cut move
// noted is never replaced. Where no record can be kept, no empty file is
// made: the file is renamed once a look-up finds its name free. The record
// goes once the moves it notes are on the disk (their folders synced); a
// record a power cut left is read and removed by the next start, whether or
// not '@' files are left to move.
#include "Run/Run_CommandLine.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Replace.h"
#include "Host/OS/OS.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
// The parts of the path an '@' name spells (a '\' counts as a separator too,
// as the file layer reads it); empty when it is no plain path below the
// working directory: a leading '@' (an absolute path), an empty part, "." or
// "..".
std::vector<std::string> SpelledParts(const std::string& name)
{
    std::vector<std::string> parts(1);
    for (char c : name)
    {
        if (c == '@' || c == '\\')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    for (const std::string& p : parts)
        if (p.empty() || p == "." || p == "..") return {};
    return parts;
}

std::string Joined(const std::vector<std::string>& parts)
{
    std::string path;
    for (const std::string& p : parts)
        path += (path.empty() ? "" : "/") + p;
    return path;
}

bool IsPlainFile(const std::string& path, bool empty)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (!empty || st.st_size == 0);
}

bool IsFree(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

struct Move
{
    std::string source, target;
};

// The record of one folder's moves, held locked from Open to the end of the
// pass so that two starts in the folder take turns. Entries end with a 0 byte
// (a name may hold any other); the first is the folder's absolute path, then
// pairs of the '@' name and the path it spells. An entry cut short has no 0
// byte and counts for nothing.
class AtMoveRecord
{
  public:
    ~AtMoveRecord() { Drop(); }
    explicit AtMoveRecord(std::string folder) : m_folder(std::move(folder))
    {
        const std::string state = host::StateDirectory();
        if (!state.empty() && state[0] == '/') m_own = state + "/zentravik/moving";
        uint64_t hash = 1469598103934665603ull; // FNV-1a
        for (unsigned char c : m_folder)
            hash = (hash ^ c) * 1099511628211ull;
        char name[32];
        std::snprintf(name, sizeof name, "at-%016llx", static_cast<unsigned long long>(hash));
        m_name = name;
    }
    // Takes the record, made where make is set (else only when there is one).
    void Open(bool make)
    {
        if (m_fd >= 0 || m_own.empty()) return;
        struct stat st;
        if (!make && lstat((m_own + "/" + m_name).c_str(), &st) != 0) return;
        // Checked as the runner's other folders are: the player's alone, no link followed.
        m_dir = File_OpenStateFolder("moving", true);
        if (m_dir < 0) return Drop();
        const char* name = m_name.c_str();
        // A record removed by the start that held it before is taken anew.
        for (int tries = 0; tries < 8 && m_fd < 0; ++tries)
        {
            struct stat before;
            m_made = fstatat(m_dir, name, &before, AT_SYMLINK_NOFOLLOW) != 0;
            m_fd = openat(m_dir, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (m_fd < 0) return Drop();
            struct stat held, now;
            if (flock(m_fd, LOCK_EX) == 0 && fstat(m_fd, &held) == 0 && S_ISREG(held.st_mode) &&
                fstatat(m_dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == held.st_ino &&
                now.st_dev == held.st_dev)
                break;
            close(m_fd);
            m_fd = -1;
        }
        if (m_fd < 0) return Drop();
        Read();
    }
    // The moves a cut start noted here, each checked to spell its path.
    const std::vector<Move>& Noted() const { return m_noted; }
    // Notes these moves, on the disk: false where it cannot (nothing is then noted).
    bool Note(const std::vector<Move>& moves)
    {
        Open(true);
        if (m_fd < 0 || m_foreign) return false;
        std::string entries;
        if (m_end == 0) entries.append(m_folder).push_back('\0');
        for (const Move& m : moves)
            entries.append(m.source).append(1, '\0').append(m.target).push_back('\0');
        const bool ok = pwrite(m_fd, entries.data(), entries.size(), m_end) == static_cast<ssize_t>(entries.size()) &&
                        fdatasync(m_fd) == 0 && (!m_made || fsync(m_dir) == 0);
        if (!ok)
        {
            (void)ftruncate(m_fd, m_end);
            return false;
        }
        m_made = false;
        m_end += static_cast<off_t>(entries.size());
        return true;
    }
    bool Held() const { return m_fd >= 0; }
    // At the end of the pass: the record goes, unless a move it notes may
    // still be cut short (kept is set).
    void Close(bool kept)
    {
        if (m_fd >= 0 && !kept && !m_foreign) unlinkat(m_dir, m_name.c_str(), 0);
        Drop();
    }

  private:
    void Drop()
    {
        if (m_fd >= 0) close(m_fd);
        if (m_dir >= 0) close(m_dir);
        m_fd = m_dir = -1;
    }
    void Read()
    {
        std::string text;
        char buffer[65536];
        for (ssize_t n; (n = pread(m_fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        std::vector<std::string> entries;
        size_t at = 0;
        for (size_t end; (end = text.find('\0', at)) != std::string::npos; at = end + 1)
            entries.push_back(text.substr(at, end - at));
        m_end = static_cast<off_t>(at);
        if (m_end < static_cast<off_t>(text.size())) (void)ftruncate(m_fd, m_end);
        // Another folder's, of the same hash: left alone, and not used.
        m_foreign = !entries.empty() && entries[0] != m_folder;
        if (m_foreign || entries.empty()) return;
        for (size_t i = 1; i + 1 < entries.size(); i += 2)
        {
            const std::string& source = entries[i];
            const std::vector<std::string> parts = SpelledParts(source);
            if (source.find('@') != std::string::npos && source.find('/') == std::string::npos && !parts.empty() &&
                Joined(parts) == entries[i + 1])
                m_noted.push_back({source, entries[i + 1]});
        }
    }

    std::string m_folder, m_own, m_name;
    int m_dir = -1, m_fd = -1;
    bool m_made = false, m_foreign = false;
    off_t m_end = 0;
    std::vector<Move> m_noted;
};

// A move cut short: the noted name is an empty plain file (the placeholder)
// and the '@' file is still beside it.
bool CutShort(const Move& m)
{
    return IsPlainFile(m.target, true) && IsPlainFile(m.source, false);
}
} // namespace

void UnflattenAtFiles()
{
    std::vector<host::DirEntry> entries;
    if (!host::ListDirectory(".", entries)) return;
    std::vector<Move> moves;
    for (const auto& e : entries)
    {
        // Read-only, hidden, system and directory entries stay where they are.
        if (!e.isRegular || e.readOnly || e.hidden) continue;
        if (e.name.find('@') == std::string::npos) continue;
        const std::vector<std::string> parts = SpelledParts(e.name);
        if (parts.empty())
        {
            DebugConsole->Output("Not moving %s: it names a path outside the working directory\n",
                                 e.name.c_str());
            continue;
        }
        std::string target;
        bool plain = true;
        for (size_t i = 0; i + 1 < parts.size() && plain; ++i)
        {
            target += parts[i];
            // Every level of the path must exist, as a directory of its own: a
            // link could lead out of the working directory.
            host::MakeDirectory(target.c_str());
            if (host::IsLink(target.c_str()) || !host::DirectoryExists(target.c_str())) plain = false;
            target += '/';
        }
        if (!plain)
        {
            DebugConsole->Output("Not moving %s: %s is not a directory\n", e.name.c_str(), target.c_str());
            continue;
        }
        moves.push_back({e.name, target + parts.back()});
    }

    AtMoveRecord record(host::AbsolutePath("."));
    record.Open(false);
    // First the moves a killed start left half made.
    for (const Move& m : record.Noted())
        if (CutShort(m) && rename(m.source.c_str(), m.target.c_str()) == 0)
            DebugConsole->Output("Finished moving %s to %s\n", m.source.c_str(), m.target.c_str());

    // The names still free are noted before the first placeholder is made.
    int noted = 0; // 1 noted, -1 could not be
    std::vector<Move> free;
    std::map<int, std::pair<int, std::string>> failed; // by errno: how many, the first
    for (size_t i = 0; i < moves.size(); ++i)
    {
        const Move& m = moves[i];
        if (!IsPlainFile(m.source, false)) continue; // moved just now, or gone
        const auto note = [&] {
            if (noted == 0)
            {
                for (size_t j = i; j < moves.size(); ++j)
                    if (IsFree(moves[j].target)) free.push_back(moves[j]);
                noted = record.Note(free) ? 1 : -1;
                if (noted < 0) free.clear();
            }
            return noted > 0;
        };
        if (host::MoveFile(m.source.c_str(), m.target.c_str(), note)) continue;
        auto& f = failed[errno];
        if (f.first++ == 0) f.second = m.source;
    }
    // Each reason a move failed for is said once.
    for (const auto& [error, f] : failed)
    {
        const std::string more = f.first > 1 ? " and " + std::to_string(f.first - 1) + " more" : "";
        DebugConsole->Output("Not moving %s%s: %s\n", f.second.c_str(), more.c_str(),
                             error == EEXIST ? "the path it spells exists" : std::strerror(error));
    }
    // The record stays while a move it notes is still half made (a
    // placeholder that could not be renamed over nor removed).
    bool kept = false;
    std::set<std::string> folders = {"."};
    for (const std::vector<Move>& list : {record.Noted(), free})
        for (const Move& m : list)
        {
            kept = kept || CutShort(m);
            folders.insert(m.target.substr(0, m.target.find_last_of('/')));
        }
    // The renames reach the disk before the record goes.
    if (record.Held())
        for (const std::string& folder : folders)
            kept = !File_SyncFolder(folder.c_str()) || kept;
    record.Close(kept);
}

namespace
{
bool g_unflattenAsked = false;
}

void CommandLine_AskToUnflatten(bool ask)
{
    g_unflattenAsked = ask;
}

void UnflattenAtFilesOnceLoaded()
{
    if (!g_unflattenAsked) return;
    g_unflattenAsked = false;
    UnflattenAtFiles();
}
