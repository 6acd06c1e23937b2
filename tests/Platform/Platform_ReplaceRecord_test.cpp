// A start settles the records of runs that died, whatever bytes a damaged
// disk or a power cut left in them: it neither crashes nor touches a file no
// whole entry of the record names. Records are made by hand as the runner
// writes them (Platform_ReplaceInternal.h) and then damaged.
#include "Platform/Platform_Replace.h"
#include "Platform/Platform_ReplaceInternal.h"
#include "support/Support_TestEnvironment.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
const std::string kToken = "0123456789abcdef";
const std::string kNul(1, '\0');

// (plain calls: thousands of trees are read and written)
void Write(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

std::string Read(const std::string& path)
{
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char piece[256];
    ssize_t n;
    while (fd >= 0 && (n = ::read(fd, piece, sizeof piece)) > 0)
        bytes.append(piece, static_cast<size_t>(n));
    if (fd >= 0) ::close(fd);
    return bytes;
}

// Every file and folder under the folders, by path: a file's bytes, "<dir>"
// for a folder.
using TTree = std::map<std::string, std::string>;

TTree Snapshot(const std::vector<std::string>& folders)
{
    TTree tree;
    for (const std::string& folder : folders)
        for (const auto& e : fs::recursive_directory_iterator(folder))
            tree[e.path().string()] = e.is_directory() ? "<dir>" : Read(e.path().string());
    return tree;
}

// What differs between two trees: "path: bytes there / bytes here" by line
// ("-" where one lacks it), empty where they are the same.
std::string Differences(const TTree& was, const TTree& is)
{
    TTree all = was;
    all.insert(is.begin(), is.end());
    std::string list;
    const auto Show = [](const TTree& tree, const std::string& path)
    {
        const auto at = tree.find(path);
        return at == tree.end() ? std::string("-") : "\"" + at->second + "\"";
    };
    for (const auto& entry : all)
        if (Show(was, entry.first) != Show(is, entry.first))
            list += entry.first + ": " + Show(was, entry.first) + " / " + Show(is, entry.first) + "\n";
    return list;
}

std::string Id(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return "0 0";
    return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
}

// Environment variables set for the test and put back after it.
class TEnv
{
  public:
    void Set(const char* name, const std::string& value)
    {
        const char* old = std::getenv(name);
        m_old.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }
    void Unset(const char* name)
    {
        const char* old = std::getenv(name);
        m_old.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::unsetenv(name);
    }
    ~TEnv()
    {
        for (auto it = m_old.rbegin(); it != m_old.rend(); ++it)
            it->second ? ::setenv(it->first.c_str(), it->second->c_str(), 1) : ::unsetenv(it->first.c_str());
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_old;
};

// A scratch tree: the save area (save) with the files a valid record names
// and, beside them and in other, files no entry of it names (sentinels),
// and the runner's own folder (state) that holds the records. The current
// directory is the save area, so that a relative path taken for a name would
// hit its files.
class DamagedRecords : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // (in memory where the system has a folder for it: each start
        // syncs what it settles)
        char shm[] = "/dev/shm/zkrecordXXXXXX", tmp[] = "/tmp/zkrecordXXXXXX";
        char* tmpl = ::mkdtemp(shm) ? shm : ::mkdtemp(tmp);
        ASSERT_NE(tmpl, nullptr);
        root = tmpl;
        save = root + "/save";
        records = root + "/state/zentravik/replacing";
        env.Set("XDG_STATE_HOME", root + "/state");
        env.Unset("XDG_RUNTIME_DIR");
        for (const char* name : {"TEMP", "TMP", "TMPDIR"})
            env.Set(name, root + "/temp");
        ASSERT_EQ(::getcwd(old, sizeof old), old);
    }
    void TearDown() override
    {
        if (::chdir(old) == 0) zktest::RemoveTree(root);
    }

    std::string P(const std::string& name) const { return save + "/" + name; }
    std::string Kept(const std::string& name) const { return P("." + name + "-" + kToken + ".tmp"); }

    // Puts the tree back as made (only what changed: thousands of records
    // are settled) and gives the entries of a valid record naming its files.
    std::vector<std::string> MakeTree(const TTree* now = nullptr)
    {
        fs::remove_all(records);
        fs::create_directories(records);
        fs::create_directories(save + "/sub");
        fs::create_directories(root + "/other");
        EXPECT_EQ(::chdir(save.c_str()), 0);
        const TTree want = Before(), have = now ? *now : Now();
        for (const auto& [path, bytes] : have)
            if (want.count(path) == 0) fs::remove_all(path);
        for (const auto& [path, bytes] : want)
            if (bytes != "<dir>" && (have.count(path) == 0 || have.at(path) != bytes))
            {
                fs::remove_all(path);
                Write(path, bytes);
            }
        struct stat target;
        ::stat(P("c.sav").c_str(), &target);
        const std::string copy = Kept("c.sav.5-1"), keptK = Kept("k.sav.5-2"), keptk = Kept("o.sav.5-3");
        return {
            "f " + Id(save) + " 0 0 " + save,
            Id(Kept("p.sav.5-0")) + " " + Kept("p.sav.5-0"),
            "c " + Id(copy) + " " + Id(P("c.sav")) + " " + std::to_string(target.st_size) + " " +
                std::to_string(target.st_mtim.tv_sec) + " " + std::to_string(target.st_mtim.tv_nsec) + " " +
                std::to_string(copy.size()) + " " + copy + P("c.sav"),
            "K " + Id(keptK) + " " + Id(P("k.sav")) + " 0 0 " + std::to_string(keptK.size()) + " " + keptK +
                P("k.sav"),
            "k " + Id(keptk) + " " + std::to_string(keptk.size()) + " " + keptk + P("o.sav"),
            "n " + Id(P("n.sav")) + " " + P("n.sav"),
            "n " + Id(P("t.sav")).substr(0, Id(P("t.sav")).find(' ')) + " 0 1 0 " + P("t.sav"),
            "n " + Id(P("d.sav")) + " " + P("d.sav"),
            "d " + Id(P("d.sav")) + " " + P("d.sav"),
            "w " + Id(P("w.log")) + " 4 18446744073709551615 " + P("w.log"),
            "a " + Id(P("a.log")) + " 4 " + P("a.log"),
            // (a folder listed for the kept names that tell their target)
            "S " + Id(save) + " " + save,
        };
    }
    // The files a valid record names, as made.
    TTree Named() const
    {
        return {
            {Kept("p.sav.5-0"), "passing"},
            {Kept("c.sav.5-1"), "new c"},
            {P("c.sav"), "old c"},
            {Kept("k.sav.5-2"), "old K"},
            {P("k.sav"), "new K"},
            {Kept("o.sav.5-3"), "old o"},
            {P("o.sav"), "new o"},
            {P("n.sav"), ""},
            {P("t.sav"), ""},
            {P("d.sav"), "on the disk"},
            {P("w.log"), std::string("old\nmore\0\0\0", 12)},
            {P("a.log"), std::string("one\ntwo\0\0", 9)},
            {Kept("s.sav.5-k7"), "old S"},
        };
    }
    // Files no valid entry names, each at least two bytes' changes away
    // from a name the record holds: a marked one of the run's, one beside a
    // named one in another folder, files a relative name would hit.
    TTree Sentinels() const
    {
        return {
            {save + "/sub", "<dir>"},
            {P("keep.sav"), "the game's"},
            {P("empty.sav"), ""},
            {P("tail.log"), std::string("one\ntwo\0\0", 9)},
            {Kept("zz.5-9"), "marked, named by no entry"},
            {save + "/sub/" + Kept("p.sav.5-0").substr(save.size() + 1), "beside"},
            {save + "/sub/c.sav", "old c"},
            {save + "/sub/" + Kept("s.sav.5-k7").substr(save.size() + 1), "told, beside"},
            {root + "/other/x", "outside"},
        };
    }
    TTree Before() const
    {
        TTree tree = Named();
        tree.merge(Sentinels());
        return tree;
    }
    // The tree once the entries marked whole are settled (in the order
    // MakeTree gives them).
    TTree Settled(const std::vector<bool>& whole) const
    {
        TTree tree = Before();
        if (whole[1]) tree.erase(Kept("p.sav.5-0"));
        // (a copy's new file goes over its target; a kept old file goes back)
        const auto Moved = [&](bool done, const std::string& from, const std::string& to)
        {
            if (!done) return;
            tree[to] = tree[from];
            tree.erase(from);
        };
        Moved(whole[2], Kept("c.sav.5-1"), P("c.sav"));
        Moved(whole[3], Kept("k.sav.5-2"), P("k.sav"));
        Moved(whole[4], Kept("o.sav.5-3"), P("o.sav"));
        if (whole[5]) tree.erase(P("n.sav"));
        if (whole[6]) tree.erase(P("t.sav"));
        // (the last entry of a new file tells: without its "d", it goes)
        if (whole[7] && !whole[8]) tree.erase(P("d.sav"));
        if (whole[9]) tree[P("w.log")] = "old\n";
        if (whole[10]) tree[P("a.log")] = "one\n";
        Moved(whole[11], Kept("s.sav.5-k7"), P("s.sav"));
        return tree;
    }
    TTree Now() const { return Snapshot({save, root + "/other"}); }
    // Settles the record (its bytes) as a start does (in this process: the
    // tests settle thousands of records).
    void Start(const std::string& bytes)
    {
        Write(records + "/run-" + kToken, bytes);
        File_SettleApart(false);
        File_RemoveLeftReplacements();
        File_SettleApart(true);
    }

    std::string root, save, records;
    TEnv env;
    char old[4096];
};

std::string Checked(const std::vector<std::string>& entries)
{
    std::string bytes = "5\n" + std::string(replacing::kCheckedMark) + kNul;
    for (const std::string& e : entries)
        bytes += replacing::CheckedEntry(e) + kNul;
    return bytes;
}

std::string Unchecked(const std::vector<std::string>& entries)
{
    std::string bytes = "5\n";
    for (const std::string& e : entries)
        bytes += e + kNul;
    return bytes;
}

// A damage done to a record: cut to a length, then the byte at a changed
// (to) or taken out.
struct TDamage
{
    size_t cut;
    size_t at = std::string::npos;
    bool out = false;
    unsigned char to = 0;
};

std::string Damaged(std::string bytes, const TDamage& d)
{
    bytes.resize(std::min(bytes.size(), d.cut));
    if (d.at < bytes.size())
    {
        if (d.out)
            bytes.erase(d.at, 1);
        else // (to another byte than the record holds there)
            bytes[d.at] =
                static_cast<char>(d.to == static_cast<unsigned char>(bytes[d.at]) ? d.to ^ 1 : d.to);
    }
    return bytes;
}

std::string Describe(const TDamage& d)
{
    if (d.at == std::string::npos) return "cut at " + std::to_string(d.cut);
    return "byte " + std::to_string(d.at) +
           (d.out ? " taken out" : " made " + std::to_string(static_cast<int>(d.to)) + " (or that ^ 1)");
}

// Which entries of a checked record (followed by its room of 0 bytes) stay
// whole after the damage: those it left untouched, their 0 bytes included
// (an entry whose 0 byte is changed runs on into the next, or, taken out
// from the last, into the room), under a header left whole but for the
// process id.
std::vector<bool> Whole(const std::vector<std::string>& entries, const TDamage& d)
{
    const size_t header = 2 + std::string(replacing::kCheckedMark).size() + 1;
    const bool headed = d.cut >= header && (d.at >= header || (d.at == 0 && (d.out || d.to != '\n')));
    std::vector<bool> whole;
    bool runsOn = false;
    for (size_t at = header, i = 0; i < entries.size(); ++i)
    {
        const size_t end = at + replacing::CheckedEntry(entries[i]).size();
        const bool last = i + 1 == entries.size();
        const bool hit = (d.at >= at && d.at < end) || (d.at == end && !(d.out && last));
        whole.push_back(headed && end < d.cut && !hit && !runsOn);
        runsOn = d.at == end;
        at = end + 1;
    }
    return whole;
}
} // namespace

// A record of this runner cut at every length, and with bytes changed (to
// one of a few that mean something in a record) or taken out, drawn from a
// seed: an entry the damage reached counts for nothing (its checksum fails,
// or the record is no longer read as checked), every whole one is settled,
// and no other file changes. The record as the runner before wrote it (no
// checksums) is damaged alike: a damaged entry of it may still name a file
// it named, but nothing crashes and no file it does not name changes.
TEST_F(DamagedRecords, OnlyWholeEntriesAreSettledAndNothingElseChanges)
{
    std::mt19937 random(20261216);
    const unsigned char telling[] = {0, '\n', ' ', '/', '-', '0', '9', 'f', 'K', 'n', 's', 0xff};
    const std::string room(64, '\0');
    int failures = 0;
    for (bool checked : {true, false})
    {
        SCOPED_TRACE(checked ? "checked" : "the runner before");
        const std::vector<std::string> entries = MakeTree();
        const std::string valid = checked ? Checked(entries) + room : Unchecked(entries);
        // (every length of the checked record, every fifth of the other;
        // about a third of the bytes changed, one in twelve taken out: a
        // few seconds under the sanitizers)
        const size_t length = valid.size() - (checked ? room.size() - 1 : 0);
        std::vector<TDamage> damages;
        for (size_t cut = 0; cut <= length; cut += checked ? 1 : 5)
            damages.push_back({cut});
        for (size_t at = 0; at < length; ++at)
        {
            const unsigned draw = static_cast<unsigned>(random());
            if (draw % 3 == 0)
                damages.push_back({std::string::npos, at, false, telling[draw / 3 % sizeof telling]});
            if (draw % 12 == 1) damages.push_back({std::string::npos, at, true});
        }
        TTree after = Now();
        for (const TDamage& d : damages)
        {
            const std::vector<std::string> now = MakeTree(&after);
            Start(Damaged(checked ? Checked(now) + room : Unchecked(now), d));
            after = Now();
            TTree expected = checked ? Settled(Whole(now, d)) : Sentinels(), seen = after;
            if (!checked)
                for (auto it = seen.begin(); it != seen.end();)
                    it = expected.count(it->first) ? std::next(it) : seen.erase(it);
            const std::string differences = Differences(expected, seen);
            EXPECT_EQ(differences, "") << Describe(d);
            if (!differences.empty() && ++failures > 5) return;
        }
    }
}

// Entries of every kind with fields missing, numbers malformed, huge or
// negative, lengths past the end, names relative, empty or "/", unknown
// kinds; each naming a file no valid entry names, by its identity, so that
// one read as valid would show. Each stands alone in a record of this runner
// (its checksum holding, as a faulty writer's would) and in one of the
// runner before; then whole records of no use: empty, 0 bytes, no first
// line, a "checked" one with garbage after, very long lines, and first lines
// whose counts overflow or lie before the epoch (with an entry that waits:
// the record is kept, written anew). No file changes, nothing crashes.
TEST_F(DamagedRecords, MalformedEntriesOfEveryKindTouchNothing)
{
    const auto Entries = [this]()
    {
        const std::string k = P("keep.sav"), e = P("empty.sav"), t = P("tail.log"), z = Kept("zz.5-9");
        const std::string ik = Id(k), ie = Id(e), it = Id(t), iz = Id(z), dev = ik.substr(0, ik.find(' ')),
                          ino = ik.substr(ik.find(' ') + 1), tino = it.substr(it.find(' ') + 1);
        const auto L = [](const std::string& s) { return std::to_string(s.size()); };
        const std::string zk = L(z) + " " + z + k;
        return std::vector<std::string>{
            "", " ", "n", "n ", "c ", "K ", "k ", "d ", "w ", "a ", "f ", "s ", "x ", "p ",
            // passing names
            ik, ik + " ", ik + " /", ik + " keep.sav", ik + " ./keep.sav", ik + "keep.sav",
            dev + "  " + ino + " " + k, dev + " +" + ino + " " + k, dev + " -" + ino + " " + k,
            "-" + dev + " " + ino + " " + k, "\n" + ik + " " + k, "\t" + ik + " " + k,
            dev + " " + ino + "000000000000000000000000 " + k,
            "18446744073709551615 18446744073709551615 " + k,
            // new files and those on the disk
            "n " + ie, "n " + ie + " ", "n " + ie + " /", "n " + ie + " empty.sav", "n " + dev + " 0 0",
            "n " + dev + " 0 0 0", "n " + dev + " 0 0 0 empty.sav", "n " + dev + " 0 0 0 /",
            "n " + dev + " 0 0 " + e, "n " + dev + " 0 -1 0 " + e, "n " + dev + "  0 0 0 " + e,
            "n " + dev + " 0 0  0 " + e, "d " + ie, "d " + ie + " empty.sav",
            // text files written in place
            "w " + it, "w " + it + " 4", "w " + it + " 4 18446744073709551615",
            "w " + it + " 4 18446744073709551615 tail.log", "w " + it + " 4 18446744073709551615 /",
            "w " + it + "  4 18446744073709551615 " + t, "w " + it + " -4 18446744073709551615 " + t,
            "w " + it + " 4 -1 " + t, "w " + it + " 4 118446744073709551615 " + t,
            "w " + dev + " -" + tino + " 4 18446744073709551615 " + t,
            // (a size past any file's: nothing was appended)
            "w " + it + " 18446744073709551615 18446744073709551615 " + t,
            "w " + it + " 9223372036854775808 18446744073709551615 " + t, "a " + it + " 4 tail.log",
            // (its mount: numbers short, too many, malformed)
            "w " + it + " 4 18446744073709551615 1 2 " + t, "w " + it + " 4 18446744073709551615 1 2 3 4 " + t,
            "w " + it + " 4 18446744073709551615 1 -2 3 " + t, "w " + it + " 4 18446744073709551615 1 2 3 tail.log",
            // what tells the run's own file at a name: numbers short, too many, malformed, no path
            "v " + ik + " 7 0 0 0 0 0 0 0 5 5 0 0 keep.sav", "v " + ik + " 7 0 0 0 0 0 0 0 5 5 0 " + k,
            "v " + ik + " 7 0 0 0 0 0 0 0 5 5 0 0 0 " + k, "v " + ik + " 7 0 0 0 0 0 0 0 5 5 0 -1 " + k,
            "v " + ik + " 7 0 0 0 0 0 0 0 5 5 0 0", "v " + ik + " 7 0 0 0 0 0 0 0 5 5 0 0 /",
            // (and its modification time and checksum: short, too many, malformed)
            "v " + ik + " 7 0 0 0 0 0 0 0 5 5 0 0 0 0 " + k, "v " + ik + " 7 0 0 0 0 0 0 0 5 5 0 0 0 0 0 " + k,
            "v " + ik + " 7 0 0 0 0 0 0 0 5 5 0 0 0 0 0 0 0 " + k, "v " + ik + " 7 0 0 0 0 0 0 0 5 5 0 0 0 0 -5 0 " + k,
            // (a new file's birth time: short, too many, malformed)
            "n " + ie + " 1 " + e, "n " + ie + " 1 2 3 " + e, "n " + ie + " -1 0 " + e, "n " + ie + " 1  0 " + e,
            "a " + it + " 4", "a " + it + " " + t, "a " + it + " +4 " + t,
            // kept old files: the length past the end, at no '/', 0, 1, all
            // of it; no target, a target of "/"; a relative kept name
            "k " + iz + " 99999 " + z + k, "k " + iz + " " + L(z + k) + " " + z + k,
            "k " + iz + " 0 " + z + k, "k " + iz + " 1 " + z + k, "k " + iz + " " + L(z) + " " + z,
            "k " + iz + " " + L(z) + " " + z + "/", "k " + iz + " " + L(z) + " " + z + "keep.sav",
            "k " + iz + " 18446744073709551615 " + z + k, "k " + iz + " 18446744073709551616 " + z + k,
            "k " + iz + " " + L(z) + z + k, "k " + iz + " " + L(z) + " " + z.substr(1) + k,
            "k " + iz + "  " + zk, "K " + iz + " " + ik + " " + zk, "K " + iz + " " + ik + " 0 " + zk,
            "K " + iz + " " + ik + " 0 0 99999 " + z + k,
            "K " + iz + " " + ik + " 0 0 " + L(z) + " " + z + "/",
            "K " + iz + " " + ik + " 0 0 " + L(z) + " " + z, "K " + iz + " " + ik + " 0 -1 " + zk,
            // (a target cut short by a 0 byte, or split off at another '/'
            // by a changed length: not beside the kept file)
            "k " + iz + " " + L(z) + " " + z + root + "/stray",
            "K " + iz + " " + ik + " 0 0 " + L(z) + " " + z + root + "/stray",
            // copies: numbers short or too many, lengths past the end, no
            // target or "/"
            "c " + iz + " " + ik + " " + L(z) + z + k, "c " + iz + " " + ik + " 1 " + zk,
            "c " + iz + " " + ik + " 1 2 3 4 5 " + zk, "c " + iz + " " + ik + " 99999 " + z + k,
            "c " + iz + " " + ik + " " + L(z) + " " + z + "/", "c " + iz + " " + ik + " " + L(z) + " " + z,
            "c " + iz + " " + dev + "  " + ino + " " + zk,
            "c " + iz + " " + ik + " 18446744073709551615 " + z + k,
            // folders
            "f " + ik + " 0 0", "f " + ik + " 0 0 ", "f " + ik + " 0 0 save", "f " + ik + " 0",
            "f -1 0 0 0 " + save, "f " + ik + " 0 0 /",
            // watched folders: no path, a relative one, numbers malformed
            "S " + Id(save + "/sub"), "S " + Id(save + "/sub") + " sub", "S " + Id(save + "/sub") + " ",
            "S " + Id(save + "/sub") + "  " + save + "/sub", "S -" + Id(save + "/sub") + " " + save + "/sub",
            "S " + Id(save + "/sub") + save + "/sub",
            // unknown kinds
            "x " + ik + " " + k, "P " + ik + " " + k, "N " + ie + " " + e, "s 00000000 " + ik + " " + k,
            "\xff " + ik + " " + k, "checked"};
    };
    const std::string waits = "1 2 " + root + "/gone/x" + kNul;
    std::mt19937 random(1216);
    std::string garbage(2048, '\0');
    for (char& c : garbage)
        c = static_cast<char>(random());
    const std::vector<std::string> useless = {
        "",
        std::string(4096, '\0'),
        "5",
        "5\n",
        "\n",
        "5\nchecked",
        "5\n" + std::string(replacing::kCheckedMark) + kNul + garbage + kNul,
        "5\n" + garbage,
        std::string(1 << 20, 'x'),
        "5\n" + std::string(1 << 20, '/') + kNul,
        "5\n" + Id(P("keep.sav")) + " /" + std::string(70000, 'a') + kNul,
        "5 9223372036854775807 99999999999\n" + waits,
        "5 10 -9223372036854775808\n" + waits,
        "5 -9223372036854775808 -9223372036854775808\n" + waits,
        "5 99999999999999999999 99999999999999999999\n" + waits,
        std::string(4096, 'x') + " 1 1\n" + waits,
    };
    int failures = 0;
    const size_t count = Entries().size();
    for (size_t i = 0; i < 2 * count + useless.size(); ++i)
    {
        MakeTree();
        const TTree before = Now();
        std::string bytes;
        if (i < 2 * count)
        {
            const std::string entry = Entries()[i / 2];
            bytes = i % 2 == 0 ? Checked({entry}) + std::string(64, '\0') : Unchecked({entry});
        }
        else
            bytes = useless[i - 2 * count];
        Start(bytes);
        const TTree after = Now();
        const std::string differences = Differences(before, after);
        EXPECT_EQ(differences, "") << "record " << i << ": " << bytes.substr(0, 200);
        // (an entry that waits keeps its record, whatever counts its first
        // line holds)
        if (bytes.size() > waits.size() &&
            bytes.compare(bytes.size() - waits.size(), waits.size(), waits) == 0)
        {
            EXPECT_NE(Read(records + "/run-" + kToken).find(waits), std::string::npos) << "record " << i;
        }
        if (!differences.empty() && ++failures > 5) return;
    }
}
