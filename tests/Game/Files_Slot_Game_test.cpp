// Whole games that write through the file slots (text, binary and legacy):
// what lands at the close on each kind of disk, what a kill leaves, and what
// the game reads of a file while a slot writing it is open.
#include "Game/Files_Game.h"
#include "support/Support_EventKinds.h"
#include "support/Support_ExfatMount.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace zktest;
namespace fs = std::filesystem;

namespace
{
// Each way of writing a file through a slot: the file's bytes before the
// game runs (none: "<missing>"), the code that opens the slot and writes,
// the code that closes it, the bytes the close leaves, and those a kill in
// the step that opened the slot leaves once the next start has run; linked:
// the old file has a second name outside the save area (Link), which sees
// the same bytes.
struct SlotWriter
{
    const char* name;
    std::string old, write, close, after, killed;
    bool linked = false;
};

std::string Link(const std::string& save, const SlotWriter& w)
{
    return save + "/../" + w.name + ".link";
}

const std::vector<SlotWriter>& SlotWriters()
{
    static const std::vector<SlotWriter> writers = {
        {"text.txt", "the old text save",
         "t1 = file_text_open_write('text.txt'); file_text_write_string(t1, 'new');"
         "file_text_writeln(t1); file_text_write_real(t1, 1.5);",
         "file_text_close(t1);", "new\n1.5 ", "the old text save"},
        {"deep/new.txt", "<missing>",
         "t2 = file_text_open_write('deep/new.txt'); file_text_write_string(t2, 'made');",
         "file_text_close(t2);", "made", "<missing>"},
        // (what an appending slot handed over is in the file)
        {"append.txt", "old\n",
         "t3 = file_text_open_append('append.txt'); file_text_write_string(t3, 'more');",
         "file_text_close(t3);", "old\nmore", "old\nmore"},
        {"write.bin", "OLDOLD",
         "b1 = file_bin_open('write.bin', 1); file_bin_write_byte(b1, 65);"
         "file_bin_write_byte(b1, 66);",
         "file_bin_close(b1);", "AB", "OLDOLD"},
        {"both.bin", "OLD",
         "b2 = file_bin_open('both.bin', 2); file_bin_read_byte(b2); file_bin_write_byte(b2, 88);",
         "file_bin_close(b2);", "OXD", "OLD"},
        // (the byte written before the rewrite was handed over by it)
        {"rewrite.bin", "OLD",
         "b3 = file_bin_open('rewrite.bin', 2); file_bin_write_byte(b3, 65);"
         "file_bin_rewrite(b3); file_bin_write_byte(b3, 66);",
         "file_bin_close(b3);", "B", "ALD"},
        {"legacy.txt", "old", "file_open_write('legacy.txt'); file_write_string('L'); file_writeln();",
         "file_close();", "L\n", "L\n"},
        // (a writing slot on a file an appending slot holds empties it in
        // place, a copy of what it held kept beside it)
        {"held.txt", "old",
         "h1 = file_text_open_append('held.txt'); file_text_write_string(h1, '+a');"
         "h2 = file_text_open_write('held.txt'); file_text_write_string(h2, 'w');",
         "file_text_close(h2); file_text_close(h1);", "w", "old+a"},
        // (a file of two names is written in place, its old bytes kept as a copy)
        {"linked.txt", "old linked",
         "t4 = file_text_open_write('linked.txt'); file_text_write_string(t4, 'new');",
         "file_text_close(t4);", "new", "old linked", true},
    };
    return writers;
}

// The legacy file is one: its writer opens and closes in turn with the others.
std::string WriteAll(bool close)
{
    std::string code;
    for (const SlotWriter& w : SlotWriters())
        code += w.write + (close || w.close == "file_close();" ? w.close : std::string());
    return code;
}

void PutOldFiles(const std::string& save)
{
    for (const SlotWriter& w : SlotWriters())
    {
        if (w.old != "<missing>") WriteFile(save + "/" + w.name, w.old);
        // (a disk without links has none)
        std::error_code ec;
        if (w.linked) fs::create_hard_link(save + "/" + w.name, Link(save, w), ec);
    }
}

// The second name of each linked writer's file has the bytes its first has.
void ExpectLinksSeeTheFiles(const std::string& save)
{
    for (const SlotWriter& w : SlotWriters())
        if (w.linked && fs::exists(Link(save, w)))
        {
            EXPECT_EQ(ReadFile(Link(save, w)), ReadFile(save + "/" + w.name)) << w.name;
        }
}

std::vector<std::string> TreeAfterWriting()
{
    return {"append.txt",  "both.bin",   "deep/",      "deep/new.txt",
            "held.txt",    "legacy.txt", "linked.txt", "playerachievementcache.dat",
            "rewrite.bin", "text.txt",   "write.bin"};
}
} // namespace

// Each slot writer's file after its close, on every kind of disk: the bytes
// written (from the old file's for appending and read-write slots), and
// nothing beside them; the slots left open at the end are closed there.
TEST(FilesSlotGame, SlotsWriteWholeFilesOnEveryKindOfDisk)
{
    using Kind = FileSystemMount::Kind;
    struct Disk
    {
        const char* name;
        Kind kind;
        bool mounted;
        // false: its server writes where its last write ended, whatever the
        // position, and refuses an open's first write at the file's end: a
        // read-write slot, and a writing one emptying a held file, cannot
        // write it there in place (an appending slot appends another way)
        bool inPlace = true;
    } disks[] = {{"the test's disk", Kind::Tmpfs, false},
                 {"tmpfs", Kind::Tmpfs, true},
                 {"ext4", Kind::Ext4, true},
                 {"xfs", Kind::Xfs, true},
                 {"btrfs", Kind::Btrfs, true},
                 {"exFAT", Kind::Exfat, true},
                 {"NTFS", Kind::Ntfs, true},
                 {"FAT", Kind::Fat, true, false}};
    for (const bool closed : {true, false})
        for (const Disk& d : disks)
        {
            SCOPED_TRACE(std::string(d.name) + (closed ? ", closed" : ", left open"));
            TempDir dir;
            const std::string save = SaveArea(dir);
            std::unique_ptr<FileSystemMount> disk;
            if (d.mounted && !(disk = MountSaveDisk(dir, d.kind, d.name))) continue;
            PutOldFiles(save);
            RunResult r = RunCode(dir, WriteAll(closed));
            ExpectCleanExit(r);
            for (const SlotWriter& w : SlotWriters())
                if (d.inPlace || (w.name != std::string("both.bin") && w.name != std::string("held.txt")))
                {
                    EXPECT_EQ(ReadFile(save + "/" + w.name), w.after) << w.name;
                }
            ExpectLinksSeeTheFiles(save);
            EXPECT_EQ(Tree(save), TreeAfterWriting());
        }
}

namespace
{
// True when the folder's disk makes files without names.
bool MakesFilesWithoutNames(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

// Writes 0 bytes over the entries of that kind in the runner's records of
// runs (the state folder of the test's home), as a power cut loses notes
// not yet on the disk: how many went.
int DropNotes(const TempDir& dir, char kind)
{
    int dropped = 0;
    const std::string folder = dir.Path() + "/home/state/zentravik/replacing";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
    {
        std::string bytes = ReadFile(e.path().string());
        // (each entry "s <checksum> <entry>", ended by a 0 byte)
        for (size_t at = 0; (at = bytes.find(std::string(1, kind) + " ", at)) != std::string::npos; ++at)
            if (at >= 11 && bytes.compare(at - 11, 2, "s ") == 0 && bytes[at - 1] == ' ' &&
                (at == 11 || bytes[at - 12] == 0 || bytes[at - 12] == '\n'))
            {
                const size_t end = bytes.find('\0', at);
                std::fill(bytes.begin() + static_cast<long>(at - 11), bytes.begin() + static_cast<long>(end), '\0');
                ++dropped;
            }
        WriteFile(e.path().string(), bytes);
    }
    return dropped;
}

// Runs the code in the first step of a game, killed once it says "written"
// (its code then loops) and meanwhile has been done (given the game: a second
// run of it is started with the parameter "second"), and then, once killed
// has been done, starts the game again, which ends at once: the killed run's
// result.
RunResult KilledThenStarted(const TempDir& dir, const std::string& code,
                            const std::function<void(const std::vector<uint8_t>&)>& meanwhile = {},
                            const std::string& second = "", const std::function<void()>& killed = {},
                            const std::map<std::string, std::string>& environment = {}, RunResult* started = nullptr)
{
    ObjectSource o;
    o.name = "obj_writer";
    o.events = {{0, 0,
                 "if (parameter_string(parameter_count() - 1) == 'check') { game_end(); exit; }"
                 "if (parameter_string(parameter_count() - 1) == 'second') { " +
                     second + " game_end(); exit; }" + code +
                     "show_debug_message('written'); while (true) {}"}};
    const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({o}, 60));
    RunOptions options;
    options.environment = environment;
    options.whileRunning = [&](int pid, const std::string& console)
    {
        if (console.find("written\n") == std::string::npos) return true;
        if (meanwhile) meanwhile(game);
        kill(pid, SIGKILL);
        return false;
    };
    RunResult r = RunGameIn(dir, game, options);
    EXPECT_EQ(r.exitCode, 128 + SIGKILL) << r.console;
    if (killed) killed();
    RunOptions check;
    check.extraArgs = {"check"};
    check.environment = environment;
    const RunResult checked = RunGameIn(dir, game, check);
    ExpectCleanExit(checked);
    if (started != nullptr) *started = checked;
    return r;
}
} // namespace

// The runner killed in the step that opened every slot writer, once each has
// written but not closed: the next start puts each old file back whole (a
// name that was new goes again), and leaves nothing beside them; what
// appending and read-write slots handed over is in their files.
TEST(FilesSlotGame, AKillInTheStepThatOpenedASlotLeavesTheOldFile)
{
    TempDir dir;
    const std::string save = SaveArea(dir);
    PutOldFiles(save);
    KilledThenStarted(dir, WriteAll(false));
    for (const SlotWriter& w : SlotWriters())
        EXPECT_EQ(ReadFile(save + "/" + w.name), w.killed) << w.name;
    ExpectLinksSeeTheFiles(save);
    std::vector<std::string> tree = TreeAfterWriting();
    tree.erase(std::find(tree.begin(), tree.end(), "deep/new.txt"));
    EXPECT_EQ(Tree(save), tree);
    // (nothing of the runner's is left: its folder, emptied, went at the end)
    EXPECT_FALSE(fs::exists(dir.Path() + "/home/state/zentravik"));
}

// What the game does to the name a writing slot opened in this step holds
// (a delete, a rename away, a rename over it) stands after a kill in that
// step: no start brings back the old file the slot kept.
TEST(FilesSlotGame, TheGamesDeleteOrRenameOfAHeldNameStandsAfterAKill)
{
    TempDir dir;
    const std::string save = SaveArea(dir);
    for (const char* name : {"d.txt", "r1.txt", "o.txt"})
        WriteFile(save + "/" + name, "OLD");
    WriteFile(save + "/src.txt", "src");
    const RunResult r = KilledThenStarted(
        dir,
        "d = file_text_open_write('d.txt'); file_text_write_string(d, 'new'); file_delete('d.txt');"
        "n = file_text_open_write('n.txt'); file_text_write_string(n, 'new'); file_delete('n.txt');"
        "r = file_text_open_write('r1.txt'); file_text_write_string(r, 'x'); file_rename('r1.txt', 'r2.txt');"
        "o = file_text_open_write('o.txt'); file_text_write_string(o, 'o'); file_rename('src.txt', 'o.txt');"
        "show_debug_message(string(file_exists('d.txt')) + string(file_exists('r1.txt')));");
    EXPECT_NE(r.output.find("00\n"), std::string::npos) << r.output;
    EXPECT_EQ(ReadFile(save + "/r2.txt"), "x");
    EXPECT_EQ(ReadFile(save + "/o.txt"), "src");
    EXPECT_EQ(Tree(save), (std::vector<std::string>{"o.txt", "playerachievementcache.dat", "r2.txt"}));
    EXPECT_FALSE(fs::exists(dir.Path() + "/home/state/zentravik"));
}

namespace
{
// One system call of the runner's main thread: its name and how many calls of
// that name the thread had made with it (as strace counts them, from 1).
struct SystemCall
{
    std::string name;
    int count;
};

// The system calls the main thread made between the lines "begin" and the
// end mark the game printed that may change what is on the disk (made,
// written, renamed, linked, removed, synced, locked; each that did not
// fail), and the write of the end mark itself, read from strace's log of the
// run (the main thread alone traced). A kill before any other call leaves
// what a kill before the next of these leaves.
std::vector<SystemCall> CallsBetweenMarks(const std::string& log, const std::string& end = "end")
{
    static const std::set<std::string> kChanging = {
        "mkdir",     "mkdirat",  "openat",    "open",      "creat",     "write",           "pwrite64",
        "writev",    "link",     "linkat",    "unlink",    "unlinkat",  "rename",          "renameat",
        "renameat2", "fsync",    "fdatasync", "ftruncate", "fallocate", "copy_file_range", "fchmod",
        "fchown",    "fchownat", "fchmodat",  "flock",     "ioctl",     "utimensat"};
    std::vector<SystemCall> calls;
    std::map<std::string, int> counts;
    std::istringstream in(log);
    std::string line;
    int stage = 0; // 0 before "begin", 1 within, 2 after "end"
    while (stage < 2 && std::getline(in, line))
    {
        const size_t paren = line.find('(');
        if (paren == std::string::npos || line.compare(0, 3, "+++") == 0 || line.compare(0, 3, "---") == 0)
            continue;
        const std::string name = line.substr(0, paren), args = line.substr(paren);
        const int count = ++counts[name];
        if (stage == 1 && name == "write" && args.find("\"" + end + "\\n\"") != std::string::npos)
        {
            calls.push_back({name, count});
            stage = 2;
        }
        const bool changes =
            kChanging.count(name) != 0 && line.find("= -1 ") == std::string::npos &&
            (name != "write" || (args.compare(0, 3, "(1,") != 0 && args.compare(0, 3, "(2,") != 0)) &&
            ((name != "openat" && name != "open") || args.find("O_CREAT") != std::string::npos ||
             args.find("O_TMPFILE") != std::string::npos || args.find("O_TRUNC") != std::string::npos);
        if (stage == 1 && changes) calls.push_back({name, count});
        if (stage == 0 && name == "write" && args.find("\"begin\\n\"") != std::string::npos) stage = 1;
    }
    return calls;
}
} // namespace

// A kill before each system call of the opens and closes of every kind of
// slot (a writing slot over a file and on a new name, the first in the run, so
// that its record is made then; an appending slot; a read-write slot; a
// writing slot on a file an appending slot holds, its old bytes copied
// beside it; and, in a run of its own, a writing slot over a file of two
// names as the run's first save), then a start: each file is its old bytes or its new ones, what
// an appending slot handed over stays, a new name holds the new file or none
// (never an empty one), and nothing of the runner's is left. strace's fault
// injection kills the runner's main thread at its Nth call of one name:
// before each call that may change what is on the disk (a kill before any
// other leaves the same), and before the game's last line. On the test's
// disk, and for the writing slots' opens and closes on exFAT, which makes no
// file without a name (the run notes a new file's time, then its number) and
// keeps times to the second.
TEST(FilesSlotGame, AKillBeforeAnySystemCallOfASlotLeavesOldOrNewFiles)
{
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
    // (linked.txt has a second name beside the save area: the run's first
    // save in the runs given "linked")
    const std::string oldLinked(8000, 'o'), newLinked(100, 'n');
    const struct
    {
        const char* name;
        std::string old;
        std::vector<std::string> allowed;
    } files[] = {{"new.txt", "<missing>", {"<missing>", "made"}},
                 {"text.txt", "old text", {"old text", "new text"}},
                 {"append.txt", "old\n", {"old\n", "old\nmore"}},
                 {"both.bin", "OLD", {"OLD", "OXD"}},
                 {"held.txt", "old", {"old", "old+a", "w"}},
                 {"linked.txt", oldLinked, {oldLinked, newLinked}}};
    ObjectSource o;
    o.name = "obj_sweep";
    o.events = {
        {0, 0,
         "if (parameter_string(parameter_count() - 1) == 'check') { game_end(); exit; }"
         "show_debug_message('begin');"
         "if (parameter_string(parameter_count() - 1) == 'linked') {"
         "  t = file_text_open_write('linked.txt'); file_text_write_string(t, string_repeat('n', 100));"
         "  file_text_close(t); show_debug_message('end'); game_end(); exit; }"
         "t = file_text_open_write('new.txt'); file_text_write_string(t, 'made'); file_text_close(t);"
         "t = file_text_open_write('text.txt'); file_text_write_string(t, 'new text'); file_text_close(t);"
         "show_debug_message('written');"
         "a = file_text_open_append('append.txt'); file_text_write_string(a, 'more'); file_text_close(a);"
         "b = file_bin_open('both.bin', 2); file_bin_read_byte(b); file_bin_write_byte(b, 88);"
         "file_bin_close(b);"
         "h = file_text_open_append('held.txt'); file_text_write_string(h, '+a');"
         "w = file_text_open_write('held.txt'); file_text_write_string(w, 'w');"
         "file_text_close(w); file_text_close(h);"
         "show_debug_message('end'); game_end();"}};
    const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({o}, 60));
    using Kind = FileSystemMount::Kind;
    const struct
    {
        const char* name;
        bool mounted;
        Kind kind;
        const char* upTo; // the game's line the calls swept end at
        const char* arg = "play";
    } disks[] = {{"the test's disk", false, Kind::Tmpfs, "end"},
                 {"exFAT", true, Kind::Exfat, "written"},
                 {"the test's disk, a file of two names saved first", false, Kind::Tmpfs, "end", "linked"}};
    for (const auto& d : disks)
    {
        SCOPED_TRACE(d.name);
        // Every run starts as the last: after a start of the game, with the old
        // files and no folder of the runner's (so that its calls are the same
        // up to the one killed).
        TempDir dir;
        const std::string save = SaveArea(dir);
        std::unique_ptr<FileSystemMount> disk;
        if (d.mounted && !(disk = MountSaveDisk(dir, d.kind, d.name))) continue;
        // (the game's temporary folder in the test's own: a start looks at what
        // other runs left in that folder)
        std::map<std::string, std::string> environment = {{"TEMP", dir.Path() + "/tmp"},
                                                          {"ASAN_OPTIONS", "detect_leaks=0"}};
        fs::create_directories(dir.Path() + "/tmp");
        RunOptions check;
        check.extraArgs = {"check"};
        check.environment = environment;
        const std::string linked = dir.Path() + "/linked.link";
        const auto startAnew = [&]()
        {
            fs::remove_all(save);
            fs::remove_all(dir.Path() + "/home/state");
            fs::remove(dir.Path() + "/out.txt");
            fs::remove(linked);
            for (const auto& f : files)
                if (f.old != "<missing>") WriteFile(save + "/" + f.name, f.old);
            std::error_code ec; // (exFAT has no links)
            fs::create_hard_link(save + "/linked.txt", linked, ec);
        };
        ExpectCleanExit(RunGameIn(dir, game, check));
        // The run traced once, its calls between the marks listed.
        startAnew();
        RunOptions traced;
        traced.launcher = {"strace", "-qq", "-o", dir.Path() + "/trace.txt"};
        traced.environment = environment; // (with no look for leaks: it cannot look under strace)
        traced.extraArgs = {d.arg};
        ExpectCleanExit(RunGameIn(dir, game, traced));
        const std::vector<SystemCall> calls = CallsBetweenMarks(ReadFile(dir.Path() + "/trace.txt"), d.upTo);
        fs::remove(dir.Path() + "/trace.txt");
        ExpectCleanExit(RunGameIn(dir, game, check));
        ASSERT_GT(calls.size(), 10u);
        for (size_t i = 0; i < calls.size(); ++i)
        {
            const SystemCall& call = calls[i];
            SCOPED_TRACE("killed before call " + std::to_string(i) + ": " + call.name + " #" +
                         std::to_string(call.count));
            startAnew();
            RunOptions killed;
            killed.launcher = {
                "strace", "-qq",
                "-o",     "/dev/null",
                "-e",     "inject=" + call.name + ":signal=KILL:when=" + std::to_string(call.count)};
            killed.environment = environment;
            killed.extraArgs = {d.arg};
            const RunResult r = RunGameIn(dir, game, killed);
            // (killed within the marks: the runner said "begin" and not the end mark)
            ASSERT_EQ(r.exitCode, 128 + SIGKILL) << r.console;
            ASSERT_NE(r.console.find("begin\n"), std::string::npos) << r.console;
            ASSERT_EQ(r.console.find(std::string(d.upTo) + "\n"), std::string::npos) << r.console;
            ExpectCleanExit(RunGameIn(dir, game, check));
            std::vector<std::string> tree = {"playerachievementcache.dat"};
            for (const auto& f : files)
            {
                const std::string bytes = ReadFile(save + "/" + f.name);
                EXPECT_NE(std::find(f.allowed.begin(), f.allowed.end(), bytes), f.allowed.end())
                    << f.name << ": " << bytes;
                if (bytes != "<missing>") tree.push_back(f.name);
            }
            if (fs::exists(linked))
            {
                EXPECT_EQ(ReadFile(linked), ReadFile(save + "/linked.txt"));
            }
            std::sort(tree.begin(), tree.end());
            EXPECT_EQ(Tree(save), tree);
            EXPECT_FALSE(fs::exists(dir.Path() + "/home/state/zentravik"));
            if (HasFailure()) break;
        }
    }
}

// A writing slot keeps the old file while it writes; meanwhile a second run
// of the game saves that name and its close returns, or the player renames
// another file over it; then the first run is killed. The next start keeps
// the newer file and removes the old one kept (on the test's disk, and on one
// that makes no file without a name, where the run notes its new file once
// made). With nothing meanwhile it puts the old file back, also where the
// disk was mounted again before it (exFAT numbers its files anew then).
TEST(FilesSlotGame, AStartKeepsANewerFileOverAKilledRunsKeptOne)
{
    TempDir dir0;
    using Kind = FileSystemMount::Kind;
    struct Disk
    {
        const char* name;
        bool mounted;
        Kind kind;
    } disks[] = {{"the test's disk", false, Kind::Tmpfs}, {"exFAT", true, Kind::Exfat}};
    const struct
    {
        const char* name;
        std::string open; // the first run's slot, left open
        bool second;      // a second run saves, else the player renames a file over the name
        std::string after;
        bool remounted = false; // the disk mounted again after the kill
        bool noteLost = false;  // the kept file's note lost, as a power cut may lose it (where the kept name tells it)
        // what the player does (not second) at the name: "rename" a file over it before the kill; after it,
        // "copy" a backup over it (the file stays, its bytes change) or "rewrite" it (removed and made anew,
        // maybe under the same inode number)
        const char* player = "rename";
        const char* file = "sav.txt"; // the name the slot writes (new.txt: a name that held no file)
    } cases[] = {
        {"a second run's text save",
         "f = file_text_open_write('sav.txt'); file_text_write_string(f, 'first');", true, "second"},
        {"a file the player renamed over",
         "f = file_text_open_write('sav.txt'); file_text_write_string(f, 'first');", false, "the player's"},
        {"a binary slot, a second run's save", "f = file_bin_open('sav.txt', 1); file_bin_write_byte(f, 70);",
         true, "second"},
        {"nothing meanwhile", "f = file_text_open_write('sav.txt'); file_text_write_string(f, 'first');",
         false, "old"},
        {"nothing meanwhile, the disk mounted again",
         "f = file_text_open_write('sav.txt'); file_text_write_string(f, 'first');"
         "g = file_text_open_write('new.txt');",
         false, "old", true},
        {"nothing meanwhile, the note lost",
         "f = file_text_open_write('sav.txt'); file_text_write_string(f, 'first');", false, "old", false, true},
        {"a second run's text save, the note lost",
         "f = file_text_open_write('sav.txt'); file_text_write_string(f, 'first');", true, "second", false, true},
        {"a file the player renamed over, the note lost",
         "f = file_text_open_write('sav.txt'); file_text_write_string(f, 'first');", false, "the player's", false,
         true},
        {"a backup the player copied over", "f = file_text_open_write('sav.txt'); file_text_write_string(f, 'first');",
         false, "the player's", false, false, "copy"},
        {"a file the player wrote anew", "f = file_text_open_write('sav.txt'); file_text_write_string(f, 'first');",
         false, "the player's", false, false, "rewrite"},
        {"a binary slot, a backup the player copied over", "f = file_bin_open('sav.txt', 1); file_bin_write_byte(f, 70);",
         false, "the player's", false, false, "copy"},
        {"a new name, a backup the player copied over",
         "f = file_text_open_write('new.txt'); file_text_write_string(f, 'first');", false, "the player's", false,
         false, "copy", "new.txt"},
        {"a new name, a file the player wrote anew",
         "f = file_text_open_write('new.txt'); file_text_write_string(f, 'first');", false, "the player's", false,
         false, "rewrite", "new.txt"},
        {"a new name, nothing meanwhile", "f = file_text_open_write('new.txt'); file_text_write_string(f, 'first');",
         false, "<missing>", false, false, "rename", "new.txt"},
        // (a long text's writes are noted ahead: a shorter copy is still told)
        {"a long text, a backup the player copied over",
         "f = file_text_open_write('sav.txt'); for (i = 0; i < 2000; i += 1) {"
         " file_text_write_string(f, 'line ' + string(i)); file_text_writeln(f); }",
         false, "the player's", false, false, "copy"},
        {"a long text, nothing meanwhile",
         "f = file_text_open_write('sav.txt'); for (i = 0; i < 2000; i += 1) {"
         " file_text_write_string(f, 'line ' + string(i)); file_text_writeln(f); }",
         false, "old"},
    };
    for (const Disk& d : disks)
        for (const auto& c : cases)
        {
            if (c.remounted && !d.mounted) continue;
            // (the kept name tells what it is where the new file is made without a name)
            if (c.noteLost && (d.mounted || !MakesFilesWithoutNames(dir0.Path()))) continue;
            SCOPED_TRACE(std::string(d.name) + ", " + c.name);
            TempDir dir;
            const std::string save = SaveArea(dir);
            std::unique_ptr<FileSystemMount> disk;
            if (d.mounted && !(disk = MountSaveDisk(dir, d.kind, d.name))) break;
            WriteFile(save + "/sav.txt", "old");
            KilledThenStarted(
                dir, c.open,
                [&](const std::vector<uint8_t>& game)
                {
                    if (c.after == "old" || c.after == "<missing>" || std::string(c.player) != "rename") return;
                    if (!c.second)
                    {
                        WriteFile(save + "/backup.txt", "the player's");
                        fs::rename(save + "/backup.txt", save + "/sav.txt");
                        return;
                    }
                    RunOptions second;
                    second.extraArgs = {"second"};
                    ExpectCleanExit(RunGameIn(dir, game, second));
                },
                "f = file_text_open_write('sav.txt'); file_text_write_string(f, 'second'); "
                "file_text_close(f);",
                [&]()
                {
                    const std::string at = save + "/" + c.file;
                    if (std::string(c.player) == "copy")
                    {
                        WriteFile(save + "/backup.txt", "the player's");
                        ASSERT_EQ(std::system(("cp '" + save + "/backup.txt' '" + at + "'").c_str()), 0);
                        fs::remove(save + "/backup.txt");
                    }
                    if (std::string(c.player) == "rewrite")
                    {
                        fs::remove(at);
                        WriteFile(at, "the player's");
                    }
                    if (c.noteLost)
                    {
                        EXPECT_GT(DropNotes(dir, 'K'), 0);
                    }
                    if (!c.remounted) return;
                    disk->Unmount();
                    ASSERT_TRUE(disk->Mount());
                    // (the player looks at the saves first: they are numbered before the old file kept)
                    EXPECT_EQ(ReadFile(save + "/new.txt"), "");
                    EXPECT_EQ(ReadFile(save + "/sav.txt"), "first");
                });
            EXPECT_EQ(ReadFile(save + "/" + c.file), c.after);
            std::vector<std::string> tree = {"playerachievementcache.dat", "sav.txt"};
            if (std::string(c.file) != "sav.txt")
            {
                EXPECT_EQ(ReadFile(save + "/sav.txt"), "old");
                if (c.after != "<missing>") tree.push_back(c.file);
            }
            std::sort(tree.begin(), tree.end());
            EXPECT_EQ(Tree(save), tree);
            EXPECT_FALSE(fs::exists(dir.Path() + "/home/state/zentravik"));
        }
}

// A run killed while writing slots hold the first 100 of 800 bytes of new
// saves (or 6,000 bytes in lines, past the 4 KiB from which the run notes
// its writes ahead), then the player's act on each save before the next
// start, on every kind of disk, with statx answering as a kernel before 6.8
// too, and for saves of two names: a change of metadata alone (touch, chmod, setfattr, a
// second name) is no player's copy, and the old save comes back; a copy over
// the run's file (cp, cp -p, rsync --inplace), an editor's save and a file
// removed and written anew stay (at the name the player wrote: a save's
// other name gets the old save back). Where the start cannot tell a copy from
// what the run left (a kernel whose mount numbers may be taken again), it
// keeps the old save beside the copy, and says so once.
TEST(FilesSlotGame, APlayersActBetweenAKillAndAStartLeavesAWholeSave)
{
    using Kind = FileSystemMount::Kind;
    const struct
    {
        const char* name;
        bool mounted;
        Kind kind;
        bool oldKernel = false, twoNames = false, longText = false;
    } disks[] = {
        {"the test's disk", false, Kind::Tmpfs},
        {"the test's disk, a kernel before 6.8", false, Kind::Tmpfs, true},
        {"the test's disk, saves of two names", false, Kind::Tmpfs, false, true},
        {"the test's disk, a text past 4 KiB", false, Kind::Tmpfs, false, false, true},
        {"ext4, a text past 4 KiB", true, Kind::Ext4, false, false, true},
        {"ext4", true, Kind::Ext4},
        {"ext4, a kernel before 6.8", true, Kind::Ext4, true},
        {"ext4, saves of two names", true, Kind::Ext4, false, true},
        {"xfs", true, Kind::Xfs},
        {"btrfs", true, Kind::Btrfs},
        {"tmpfs", true, Kind::Tmpfs},
        {"exFAT", true, Kind::Exfat},
    };
    enum What
    {
        Metadata, // the old save comes back
        Copy,     // the player's bytes at the run's file
        NewFile   // the player's file at the name
    };
    // (F: the save, B: the player's backup, L: a name outside the save area)
    const struct
    {
        const char* file;
        const char* command;
        What what;
    } acts[] = {
        {"touch.txt", "touch F", Metadata},
        {"chmod.txt", "chmod 640 F", Metadata},
        {"setfattr.txt", "setfattr -n user.synced -v 1 F", Metadata},
        {"ln.txt", "ln F L", Metadata},
        {"cp.txt", "cp B F", Copy},
        {"cp-p.txt", "cp -p B F", Copy},
        {"rsync.txt", "rsync --inplace B F", Copy},
        {"editor.txt", "cp B F.swp && mv F.swp F", NewFile},
        {"rewrite.txt", "rm F && cp B F", NewFile},
    };
    const std::string old(800, 'o');
    for (const auto& d : disks)
    {
        SCOPED_TRACE(d.name);
        std::string code;
        for (const auto& a : acts)
            code += std::string("f = file_text_open_write('") + a.file + "');" +
                    (d.longText ? "for (i = 0; i < 60; i += 1) { file_text_write_string(f, string_repeat('n', 99));"
                                  " file_text_writeln(f); }"
                                : "file_text_write_string(f, string_repeat('n', 100));");
        TempDir dir;
        // (the second names beside the save area, on its disk)
        const std::string save = SaveArea(dir), outside = save + "/..";
        std::unique_ptr<FileSystemMount> disk;
        if (d.mounted && !(disk = MountSaveDisk(dir, d.kind, d.name))) continue;
        std::error_code ec;
        for (const auto& a : acts)
        {
            WriteFile(save + "/" + a.file, old);
            if (d.twoNames) fs::create_hard_link(save + "/" + a.file, outside + "/" + a.file + ".two", ec);
        }
        std::map<std::string, std::string> environment;
        if (d.oldKernel)
            environment = {{"LD_PRELOAD", ZK_FILEFAULTS},
                           {"ZK_FAULTS_KERNEL_6_1", "1"},
                           {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
        std::map<std::string, bool> made;
        RunResult started;
        std::string backup;
        KilledThenStarted(
            dir, code, {}, "",
            [&]()
            {
                // (the player's backup, older, is as long as what the run
                // left: its length tells nothing)
                backup = "the player's backup";
                backup.resize(static_cast<size_t>(fs::file_size(save + "/" + acts[0].file, ec)), 'b');
                WriteFile(save + "/../backup", backup);
                EXPECT_EQ(backup.size(), d.longText ? 5999u : 100u);
                ASSERT_EQ(std::system(("touch -d 2020-01-01 '" + save + "/../backup'").c_str()), 0);
                for (const auto& a : acts)
                {
                    std::string command;
                    for (const char* c = a.command; *c != 0; ++c)
                        command += *c == 'F'   ? "'" + save + "/" + a.file + "'"
                                   : *c == 'B' ? "'" + save + "/../backup'"
                                   : *c == 'L' ? "'" + outside + "/" + a.file + ".link'"
                                               : std::string(1, *c);
                    // (a disk without links or extended attributes takes no such act: nothing changed)
                    made[a.file] = std::system((command + " 2>/dev/null").c_str()) == 0;
                    ASSERT_TRUE(made[a.file] || a.what == Metadata) << command;
                }
            },
            environment, &started);
        std::vector<std::string> tree = {"playerachievementcache.dat"};
        for (const auto& a : acts)
        {
            SCOPED_TRACE(a.command);
            const std::string at = save + "/" + a.file;
            tree.push_back(a.file);
            if (a.what == Metadata)
            {
                EXPECT_EQ(ReadFile(at), old);
                if (made[a.file] && std::string(a.file) == "ln.txt")
                {
                    EXPECT_EQ(ReadFile(outside + "/ln.txt.link"), old);
                }
                if (d.twoNames)
                {
                    EXPECT_EQ(ReadFile(outside + "/" + a.file + ".two"), old);
                }
                continue;
            }
            EXPECT_EQ(ReadFile(at), backup);
            // (a copy over the run's file: where the start cannot tell it from
            // what the run left, the old save is kept beside it)
            if (a.what == Copy && d.oldKernel)
            {
                tree.push_back(std::string(a.file) + ".zentravik-old");
                EXPECT_EQ(ReadFile(at + ".zentravik-old"), old);
                EXPECT_EQ(Count(started.console, "zentravik: A run killed while writing " + at +
                                                     " left a file there that may not be whole; the save before it "
                                                     "is kept as " +
                                                     at + ".zentravik-old\n"),
                          1u)
                    << started.console;
            }
            // (a copy at the file reaches both names; a file at the name the
            // player replaced, that name alone: the other gets the old save back)
            if (d.twoNames)
            {
                EXPECT_EQ(ReadFile(outside + "/" + a.file + ".two"), a.what == Copy ? backup : old);
            }
        }
        std::sort(tree.begin(), tree.end());
        EXPECT_EQ(Tree(save), tree);
        EXPECT_FALSE(fs::exists(dir.Path() + "/home/state/zentravik"));
    }
}

// A long text written through a slot in the step that opened it (its writes
// noted ahead in the run's record, past its first 4 KB) holds the bytes the
// same text written from a later step holds, over an old file and at a name
// that held none, on the test's disk and on exFAT (no files without names).
TEST(FilesSlotGame, ALongTextInItsFirstStepHoldsWhatALaterStepWrites)
{
    using Kind = FileSystemMount::Kind;
    const struct
    {
        const char* name;
        bool mounted;
        Kind kind;
    } disks[] = {{"the test's disk", false, Kind::Tmpfs}, {"exFAT", true, Kind::Exfat}};
    // (lines of every length from 1 to 99 bytes, and a last one not ended)
    const std::string write =
        "for (i = 0; i < 3000; i += 1) { file_text_write_string(f, string_repeat('x', i mod 99) + string(i));"
        " if (i < 2999) file_text_writeln(f); } file_text_close(f);";
    ObjectSource o;
    o.name = "obj_long";
    o.events = {{CREATE, 0, "var f, i; f = file_text_open_write('first.txt');" + write +
                                " f = file_text_open_write('new.txt');" + write + " global.n = 0;"},
                {STEP, 0,
                 "var f, i; global.n += 1; if (global.n == 1) global.f = file_text_open_write('later.txt');"
                 "if (global.n == 2) { f = global.f;" + write + " game_end(); }"}};
    const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({o}, 60));
    std::string expected;
    for (int i = 0; i < 3000; ++i)
        expected += std::string(i % 99, 'x') + std::to_string(i) + (i < 2999 ? "\n" : "");
    for (const auto& d : disks)
    {
        SCOPED_TRACE(d.name);
        TempDir dir;
        std::unique_ptr<FileSystemMount> disk;
        if (d.mounted && !(disk = MountSaveDisk(dir, d.kind, d.name))) continue;
        const std::string save = SaveArea(dir);
        fs::create_directories(save);
        WriteFile(save + "/first.txt", "the old first");
        WriteFile(save + "/later.txt", "the old later");
        ExpectCleanExit(RunGameIn(dir, game));
        EXPECT_EQ(ReadFile(save + "/later.txt"), expected);
        EXPECT_EQ(ReadFile(save + "/first.txt"), expected);
        EXPECT_EQ(ReadFile(save + "/new.txt"), expected);
        EXPECT_EQ(Tree(save), (std::vector<std::string>{"first.txt", "later.txt", "new.txt",
                                                        "playerachievementcache.dat"}));
    }
}

// A run killed while a writing slot kept its old file leaves its save folder
// watched in its record; the folder's path then leads into a FUSE disk whose
// server does not answer. The next start (of another game) leaves that folder
// for a later start, its entry kept, and the game plays and ends; a start once
// the folder is back puts the old file back.
TEST(FilesSlotGame, AStartLeavesAWatchedFolderThatDoesNotAnswer)
{
    TempDir dir;
    const std::string save = SaveArea(dir), records = dir.Path() + "/home/state/zentravik/replacing";
    if (!MakesFilesWithoutNames(dir.Path())) GTEST_SKIP() << "no folder is watched on this disk";
    WriteFile(save + "/sav.txt", "old");
    ObjectSource o;
    o.name = "obj_writer";
    o.events = {{0, 0,
                 "f = file_text_open_write('sav.txt'); file_text_write_string(f, 'first');"
                 "show_debug_message('written'); while (true) {}"}};
    RunOptions killing;
    killing.whileRunning = [&](int pid, const std::string& console)
    {
        if (console.find("written\n") == std::string::npos) return true;
        kill(pid, SIGKILL);
        return false;
    };
    const RunResult killed = RunGameIn(dir, BuildGameOrFail(OneRoomGame({o}, 60)), killing);
    ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << killed.console;
    ASSERT_FALSE(fs::is_empty(records));
    // (another game, whose save area lies elsewhere)
    ObjectSource p;
    p.name = "obj_other";
    p.events = {{0, 0, "show_debug_message('started'); game_end();"}};
    GameSource other = OneRoomGame({p}, 60);
    other.name = "OtherGame";
    const std::vector<uint8_t> otherGame = BuildGameOrFail(other);
    fs::rename(save, save + ".aside");
    fs::create_directories(save);
    {
        FileSystemMount fuse(FileSystemMount::Kind::Fat, save);
        if (!fuse.Made()) GTEST_SKIP() << "no FUSE disk can be mounted here";
        ASSERT_TRUE(fuse.PauseServer(true));
        const RunResult r = RunGameIn(dir, otherGame);
        ASSERT_TRUE(fuse.PauseServer(false));
        ASSERT_FALSE(r.timedOut);
        ExpectCleanExit(r);
        EXPECT_NE(r.output.find("started"), std::string::npos) << r.output;
        EXPECT_FALSE(fs::is_empty(records));
    }
    fs::remove(save);
    fs::rename(save + ".aside", save);
    ExpectCleanExit(RunGameIn(dir, otherGame));
    EXPECT_EQ(ReadFile(save + "/sav.txt"), "old");
    EXPECT_EQ(Tree(save), (std::vector<std::string>{"sav.txt"}));
    EXPECT_FALSE(fs::exists(dir.Path() + "/home/state/zentravik"));
}

// Bytes another program appends to a file after the game's appended text
// stay through a kill and the next start, 0 bytes among them or not, also
// after a line the game's slot, still open, had not ended; a tail of 0 bytes
// inside what the game's slot appended, as a disk cut off leaves one (its
// last bytes 0 bytes when the disk is mounted again), goes, back to the last
// whole line. The same with statx answering as a kernel before 6.8 (its
// mount numbers may be taken again by a later mount).
TEST(FilesSlotGame, AStartKeepsWhatAnotherProgramAppended)
{
    const struct
    {
        const char* name;
        bool held;         // the game's appending slot is still open at the kill
        std::string other; // appended by another program
        std::string after;
        bool cut = false; // the disk cut off: the slot's last bytes read as 0 bytes once mounted again
    } cases[] = {
        {"text with a 0 byte", false, std::string("X\0Y\n", 4), std::string("old\nmore\nX\0Y\n", 13)},
        {"0 bytes alone", false, std::string(4, '\0'), "old\nmore\n" + std::string(4, '\0')},
        {"text and 0 bytes after an unended line", true, std::string("tool\0\0\0\0", 8),
         std::string("old\nmore\nparttool\0\0\0\0", 21)},
        {"the slot's own tail of 0 bytes", true, "", "old\nmore\n", true},
    };
    for (const bool oldKernel : {false, true})
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + (oldKernel ? ", a kernel before 6.8" : ""));
        std::map<std::string, std::string> environment;
        if (oldKernel)
            environment = {{"LD_PRELOAD", ZK_FILEFAULTS},
                           {"ZK_FAULTS_KERNEL_6_1", "1"},
                           {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
        TempDir dir;
        const std::string save = SaveArea(dir);
        std::unique_ptr<FileSystemMount> disk;
        // (a disk mounted again in the same boot may take its mount number
        // again there: that tells a power cut only by the boot's number)
        if (c.cut && oldKernel) continue;
        if (c.cut && !(disk = MountSaveDisk(dir, FileSystemMount::Kind::Ext4, "ext4"))) continue;
        WriteFile(save + "/sav.txt", "old\n");
        KilledThenStarted(
            dir,
            std::string("a = file_text_open_append('sav.txt'); file_text_write_string(a, 'more');"
                        "file_text_writeln(a); file_text_write_string(a, 'part');") +
                (c.held ? "" : "file_text_close(a);") +
                "g = file_text_open_append('log.txt'); file_text_write_string(g, 'held');",
            [&](const std::vector<uint8_t>&)
            { std::ofstream(save + "/sav.txt", std::ios::binary | std::ios::app) << c.other; },
            "",
            [&]()
            {
                if (!c.cut) return;
                const std::string path = save + "/sav.txt";
                const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
                EXPECT_EQ(::pwrite(fd, "\0\0\0\0", 4, static_cast<off_t>(fs::file_size(path)) - 4), 4);
                ::close(fd);
                disk->Unmount();
                ASSERT_TRUE(disk->Mount());
            },
            environment);
        const std::string expected = c.held ? c.after : "old\nmore\npart" + c.other;
        EXPECT_EQ(ReadFile(save + "/sav.txt"), expected);
        EXPECT_EQ(ReadFile(save + "/log.txt"), "held");
        EXPECT_FALSE(fs::exists(dir.Path() + "/home/state/zentravik"));
    }
}

// A run that saves many times while logs are held open (its record then
// holds their notes all along), a whole-file save over one of them too (its
// note is made anew after each), keeps its record small: looked at before
// the kill, it is a few kilobytes at most, where a note of ~250 bytes a
// save kept would be ten times that; and the start after the kill leaves the
// last save and the log.
TEST(FilesSlotGame, ARunsRecordStaysSmallOverManySaves)
{
    TempDir dir;
    const std::string save = SaveArea(dir);
    uintmax_t size = 0;
    int records = 0;
    KilledThenStarted(
        dir,
        "g = file_text_open_append('log.txt'); h = file_text_open_append('log2.txt');"
        "var i; for (i = 0; i < 150; i += 1) { f = file_text_open_write('sav.txt');"
        "file_text_write_string(f, string(i)); file_text_close(f); file_text_write_string(g, 'l');"
        "b = buffer_create(1, 0, 1); buffer_write(b, 1, 65); buffer_save(b, 'log.txt'); buffer_delete(b); }",
        [&](const std::vector<uint8_t>&)
        {
            for (const auto& e : fs::directory_iterator(dir.Path() + "/home/state/zentravik/replacing"))
            {
                size = std::max(size, fs::file_size(e.path()));
                ++records;
            }
        });
    EXPECT_EQ(records, 1);
    EXPECT_LT(size, 12000u);
    EXPECT_EQ(ReadFile(save + "/sav.txt"), "149");
    EXPECT_EQ(ReadFile(save + "/log.txt"), "A");
    EXPECT_FALSE(fs::exists(dir.Path() + "/home/state/zentravik"));
}

// Many writing slots open at once (their notes outgrow the room the record
// is made with): a kill while they are all open leaves every old file, one
// once they are closed every new one; the record, looked at then, is back
// to a few kilobytes.
TEST(FilesSlotGame, ManySlotsOpenAtOnceAreEachNotedAndTheRecordShrinksAgain)
{
    for (bool closed : {false, true})
    {
        SCOPED_TRACE(closed ? "closed" : "open");
        TempDir dir;
        const std::string save = SaveArea(dir);
        for (int i = 0; i < 25; ++i)
            WriteFile(save + "/burst-of-many-slots-" + std::to_string(i) + ".txt", "old");
        uintmax_t size = 0;
        KilledThenStarted(dir,
                          "var i; for (i = 0; i < 25; i += 1) { s[i] = "
                          "file_text_open_write('burst-of-many-slots-' + string(i)"
                          "+ '.txt'); file_text_write_string(s[i], 'new'); }" +
                              std::string(closed ? "for (i = 0; i < 25; i += 1) file_text_close(s[i]);" : ""),
                          [&](const std::vector<uint8_t>&)
                          {
                              for (const auto& e :
                                   fs::directory_iterator(dir.Path() + "/home/state/zentravik/replacing"))
                                  size = std::max(size, fs::file_size(e.path()));
                          });
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(ReadFile(save + "/burst-of-many-slots-" + std::to_string(i) + ".txt"),
                      closed ? "new" : "old")
                << i;
        EXPECT_EQ(Tree(save).size(), 26u); // (and the achievements' cache)
        EXPECT_GT(size, 0u);
        if (closed)
        {
            EXPECT_LT(size, 9000u);
        }
        else
        {
            EXPECT_GT(size, 4500u);
        }
        EXPECT_FALSE(fs::exists(dir.Path() + "/home/state/zentravik"));
    }
}

// A game that writes many files a step (each opened, written and closed) for
// three steps, past the descriptors the runner keeps for the sync at the
// end: every open gives a handle and every write lands, in each step, for
// appending, read-write and writing slots; and a file appended to in the
// first step alone is opened again in the last.
TEST(FilesSlotGame, EveryOpenOfManyFilesAStepGivesAHandle)
{
    const std::string append =
        "s = file_text_open_append(name); file_text_write_string(s, 'line ' + string(n));"
        "file_text_writeln(s); file_text_close(s);";
    const struct
    {
        const char* name;
        int files;
        std::string write; // opens the file "name" as s, writes step n into it and closes it
        std::string after; // each file's bytes at the end
    } cases[] = {
        {"appended, 64 a step", 64, append, "line 1\nline 2\nline 3\n"},
        {"appended, 65 a step", 65, append, "line 1\nline 2\nline 3\n"},
        {"appended, 100 a step", 100, append, "line 1\nline 2\nline 3\n"},
        {"read and written, 100 a step", 100,
         "s = file_bin_open(name, 2); file_bin_seek(s, file_bin_size(s)); file_bin_write_byte(s, 48 + n);"
         "file_bin_close(s);",
         "123"},
        {"written anew, 65 a step", 65,
         "s = file_text_open_write(name); file_text_write_string(s, 'step ' + string(n));"
         "file_text_close(s);",
         "step 3"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ObjectSource o;
        o.name = "obj_many";
        const std::string files = "var i, s, n, e, name; global.n += 1; n = global.n;"
                                  "for (i = 0; i < " +
                                  std::to_string(c.files) + "; i += 1) { name = 'f' + string(i) + '.dat';" +
                                  c.write + " if (s < 0) global.failed += 1; }";
        o.events = {
            {CREATE, 0, "global.n = 0; global.failed = 0;"},
            {STEP, 0,
             files + "if (n == 1 || n == 3) { e = file_text_open_append('early.log');"
                     "  if (e < 0) global.failed += 1; file_text_write_string(e, 'early ' + string(n));"
                     "  file_text_writeln(e); file_text_close(e); }"
                     "if (n == 3) { show_debug_message('failed ' + string(global.failed)); game_end(); }"}};
        TempDir dir;
        const std::string save = SaveArea(dir);
        const RunResult r = RunGameIn(dir, BuildGameOrFail(OneRoomGame({o}, 60)));
        ExpectCleanExit(r);
        // (no error report, no refusal said)
        EXPECT_EQ(Printed(r.output), "failed 0\n");
        EXPECT_EQ(Count(r.output, "ERROR"), 0u);
        std::string wrong;
        for (int i = 0; i < c.files; ++i)
            if (ReadFile(save + "/f" + std::to_string(i) + ".dat") != c.after)
                wrong += " f" + std::to_string(i);
        EXPECT_EQ(wrong, "");
        EXPECT_EQ(ReadFile(save + "/early.log"), "early 1\nearly 3\n");
        EXPECT_EQ(Tree(save).size(), c.files + 2u); // (and the achievements' cache)
    }
}

// Files opened for writing show the game what writing in place would: they
// exist and are listed from the open on, and what a flushing call hands over
// is there at once for the game's own reads (file_text_write_string and _real
// flush; a line end waits in the stream, and so do binary bytes until a seek,
// a size, a turn from writing to reading or the close), through text, binary,
// read-write and legacy files.
TEST(FilesSlotGame, OpenSlotsShowTheGameWhatTheyHandedOver)
{
    TempDir dir;
    const std::string save = SaveArea(dir);
    WriteFile(save + "/notes.1-2.tmp", "the game's own");
    RunResult r = RunCode(
        dir,
        "n = file_find_first('*.tmp', 0); while (n != '') { show_debug_message('listed ' + n); n = "
        "file_find_next(); }"
        "file_find_close();"
        "f = file_text_open_write('logs/session.log'); file_text_write_string(f, 'one'); "
        "file_text_writeln(f);"
        "show_debug_message(file_exists('logs/session.log'));"
        "r = file_text_open_read('logs/session.log'); show_debug_message('[' + file_text_readln(r) + ']');"
        "file_text_close(r); file_text_write_real(f, 2); file_text_writeln(f);"
        "r = file_text_open_read('logs/session.log'); file_text_readln(r);"
        "show_debug_message('[' + file_text_readln(r) + ']'); file_text_close(r);"
        "show_debug_message(file_find_first('logs/*', 0) + '|' + file_find_next()); file_find_close();"
        "file_text_close(f);"
        "a = file_text_open_append('logs/session.log'); file_text_write_string(a, 'three');"
        "r = file_text_open_read('logs/session.log'); file_text_readln(r); file_text_readln(r);"
        "show_debug_message(file_text_read_string(r)); file_text_close(r);"
        "b = file_bin_open('data.bin', 1); file_bin_write_byte(b, 65); file_bin_write_byte(b, 66);"
        "n = file_bin_size(b); c = file_bin_open('data.bin', 0);"
        "show_debug_message(string(n) + ' ' + string(file_bin_size(c)) + ' ' + "
        "string(file_bin_read_byte(c)));"
        "file_bin_close(c); file_bin_close(b);"
        "b = file_bin_open('data.bin', 2); show_debug_message(file_bin_read_byte(b)); file_bin_write_byte(b, "
        "67);"
        "show_debug_message(file_bin_read_byte(b));"
        "c = file_bin_open('data.bin', 0); file_bin_seek(c, 1); show_debug_message(file_bin_read_byte(c));"
        "file_bin_close(c);"
        "file_open_write('legacy.txt'); file_write_string('L'); "
        "show_debug_message(file_exists('legacy.txt'));"
        "ini_open('cfg.ini'); ini_write_real('s', 'k', 1); ini_close();");
    ExpectCleanExit(r);
    EXPECT_EQ(Printed(r.output),
              "listed notes.1-2.tmp\n1\n[one]\n[2 ]\nsession.log|\nthree\n2 2 65\n65\n0\n67\n1\n");
    // The appending slot and the legacy file were left open: closed at the end.
    EXPECT_EQ(ReadFile(save + "/logs/session.log"), "one\n2 \nthree");
    EXPECT_EQ(ReadFile(save + "/data.bin"), "AC");
    EXPECT_EQ(ReadFile(save + "/legacy.txt"), "L");
    EXPECT_EQ(Tree(save),
              (std::vector<std::string>{"cfg.ini", "data.bin", "legacy.txt", "logs/", "logs/session.log",
                                        "notes.1-2.tmp", "playerachievementcache.dat"}));
}

// What each of the game's read routes gives for a file that slots write:
// what the slots have handed over to it; once a whole-file writer has
// written it, or it was removed, what is there (a removed file stays
// removed: the slot's close puts nothing back).
TEST(FilesSlotGame, ReadRoutesSeeWhatTheNewestSlotHandedOver)
{
    // One line of what each route reads: file_exists, file_text_open_read's
    // first line, the size through a binary slot and through buffer_load,
    // the legacy file's first line, the ini key, the size of a file_copy.
    const auto see = [](const std::string& label)
    {
        return "r = file_text_open_read('held.ini'); t = '-'; if (r >= 0) { t = file_text_read_string(r);"
               "  file_text_close(r); }"
               "c = file_bin_open('held.ini', 0); z = -1; if (c >= 0) { z = file_bin_size(c); "
               "file_bin_close(c); }"
               "l = buffer_load('held.ini'); y = -1; if (l >= 0) { y = buffer_get_size(l); buffer_delete(l); "
               "}"
               "g = '-'; file_open_read('held.ini'); if (file_exists('held.ini')) g = file_read_string(); "
               "file_close();"
               "ini_open('held.ini'); i = ini_read_string('s', 'k', 'none'); ini_close();"
               "file_delete('copy.ini'); w = -1;"
               "if (file_copy('held.ini', 'copy.ini') == 0) { k = file_bin_open('copy.ini', 0); w = "
               "file_bin_size(k);"
               "  file_bin_close(k); }"
               "show_debug_message('" +
               label +
               ": ' + string(file_exists('held.ini')) + ' ' + t + ' ' + string(z) + ' ' + string(y) + ' ' + "
               "g + ' ' "
               "+ i + ' ' + string(w));";
    };
    TempDir dir;
    const std::string save = SaveArea(dir);
    WriteFile(save + "/held.ini", "[s]\nk=old\n");
    RunResult r = RunCode(
        dir, "f = file_text_open_write('held.ini'); file_text_write_string(f, '[s]'); file_text_writeln(f);"
             "file_text_write_string(f, 'k=one'); file_text_writeln(f);" +
                 see("first") +
                 "h = file_bin_open('held.ini', 2); file_bin_seek(h, 6); file_bin_write_byte(h, 84);"
                 "file_bin_size(h);" +
                 see("second") + "file_bin_close(h);" + see("second closed") +
                 "ini_open('held.ini'); ini_write_string('s', 'k', 'three'); ini_close();" +
                 see("ini written") + "file_delete('held.ini');" + see("deleted") + "file_text_close(f);" +
                 see("first closed"));
    ExpectCleanExit(r);
    EXPECT_EQ(Printed(r.output), "first: 1 [s] 9 9 [s] one 9\n"
                                 "second: 1 [s] 9 9 [s] Tne 9\n"
                                 "second closed: 1 [s] 9 9 [s] Tne 9\n"
                                 "ini written: 1 [s] 14 14 [s] three 14\n"
                                 "deleted: 0 - -1 -1 - none -1\n"
                                 "first closed: 0 - -1 -1 - none -1\n")
        << r.output;
    EXPECT_EQ(Tree(save), (std::vector<std::string>{"playerachievementcache.dat"}));
}

// A power cut once each save has returned (xfs shut down without writing its
// log, then mounted again): each file holds what its writer saved, for the
// text and binary slots as for a whole-file writer.
TEST(FilesSlotGame, SavesThatReturnedOutliveAPowerCut)
{
    struct Save
    {
        const char* name;
        std::string old, code, after;
    } saves[] = {
        {"text.txt", "the old text save",
         "t = file_text_open_write('text.txt'); file_text_write_string(t, 'new text'); file_text_close(t);",
         "new text"},
        {"slot.bin", "OLDOLD",
         "b = file_bin_open('slot.bin', 1); file_bin_write_byte(b, 65); file_bin_write_byte(b, 66);"
         "file_bin_close(b);",
         "AB"},
        {"whole.dat", "the old whole save",
         "w = buffer_create(3, 0, 1); buffer_fill(w, 0, 1, 67, 3); buffer_save(w, 'whole.dat');", "CCC"},
    };
    std::string code;
    for (const Save& s : saves)
        code += s.code;
    ObjectSource o;
    o.name = "obj_saver";
    o.events = {{0, 0, code + "show_debug_message('saved');"}};
    const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({o}, 60));
    TempDir dir;
    const std::string data = dir.Path() + "/home/data", save = SaveArea(dir);
    fs::create_directories(data);
    FileSystemMount xfs(FileSystemMount::Kind::Xfs, data);
    if (!xfs.Made() || std::system("command -v xfs_io >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no xfs file system can be mounted and shut down here";
    for (const Save& s : saves)
        WriteFile(save + "/" + s.name, s.old);
    ASSERT_EQ(std::system(("sync -f '" + data + "'").c_str()), 0);
    bool cut = false;
    RunOptions options;
    options.whileRunning = [&](int pid, const std::string& console)
    {
        if (console.find("saved\n") == std::string::npos) return true;
        cut = std::system(("xfs_io -x -c shutdown '" + data + "' >/dev/null 2>&1").c_str()) == 0;
        kill(pid, SIGKILL);
        return false;
    };
    RunResult r = RunGameIn(dir, game, options);
    ASSERT_EQ(r.exitCode, 128 + SIGKILL) << r.console;
    ASSERT_TRUE(cut) << "xfs_io could not shut the disk down";
    xfs.Unmount();
    ASSERT_TRUE(xfs.Mount());
    for (const Save& s : saves)
        EXPECT_EQ(ReadFile(save + "/" + s.name), s.after) << s.name;
}

namespace
{
// The log a game writes a line a step into: "line 1\n" to "line N\n", the
// last line's end maybe not handed over yet; N when it is so, else 0.
int LinesOfLog(const std::string& log)
{
    int n = 0;
    size_t at = 0;
    while (at < log.size())
    {
        const std::string line = "line " + std::to_string(n + 1);
        if (log.compare(at, line.size(), line) != 0) return 0;
        at += line.size();
        ++n;
        if (at == log.size()) break;
        if (log[at] != '\n') return 0;
        ++at;
    }
    return n;
}
} // namespace

// A log held open for the whole game (opened for writing at the start, a line
// written a step) keeps every line it handed over when the runner dies past
// the step that opened it: killed (over the previous run's log, or as a new
// file), crashed, or ended by the stop watch in a game end that never ends.
// The previous run's log is gone, and the next start leaves the log as it is
// and nothing of the runner's.
TEST(FilesSlotGame, ALogHeldOpenKeepsItsLinesThroughACrash)
{
    ObjectSource o;
    o.name = "obj_logger";
    o.events = {{CREATE, 0,
                 "if (parameter_string(parameter_count() - 1) == 'check') { game_end(); exit; }"
                 "global.f = file_text_open_write('log.txt'); global.n = 0;"},
                {STEP, 0,
                 "if (parameter_string(parameter_count() - 1) == 'check') exit;"
                 "global.n += 1; file_text_write_string(global.f, 'line ' + string(global.n));"
                 "file_text_writeln(global.f);"
                 "if (global.n == 50) { show_debug_message('fifty');"
                 "  if (parameter_string(parameter_count() - 1) == 'hang') game_end(); }"},
                {OTHER, 3, // game end
                 "if (parameter_string(parameter_count() - 1) == 'hang') { show_debug_message('ending');"
                 "  while (true) sleep(1000); }"}};
    const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({o}, 60));
    const struct
    {
        const char* name;
        int signal;     // sent once the game has written 50 lines (or its end hangs)
        const char* at; // the line printed then
        const char* arg;
        bool previous = true; // a log of the previous run is there
    } cases[] = {{"killed", SIGKILL, "fifty\n", "play"},
                 {"killed, the log new", SIGKILL, "fifty\n", "play", false},
                 {"crashed", SIGSEGV, "fifty\n", "play"},
                 {"ended by the stop watch", SIGTERM, "ending\n", "hang"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string save = SaveArea(dir);
        if (c.previous) WriteFile(save + "/log.txt", "the previous run's log\n");
        RunOptions options;
        options.extraArgs = {c.arg};
        options.whileRunning = [&](int pid, const std::string& console)
        {
            if (console.find(c.at) == std::string::npos) return true;
            kill(pid, c.signal);
            return false;
        };
        RunResult r = RunGameIn(dir, game, options);
        ASSERT_FALSE(r.timedOut);
        ASSERT_NE(r.exitCode, 0) << r.console;
        if (c.signal == SIGTERM)
        {
            EXPECT_EQ(r.exitCode, 124) << r.console;
        } // the stop watch's
        const std::string log = ReadFile(save + "/log.txt");
        EXPECT_GE(LinesOfLog(log), 50) << log;
        if (c.signal == SIGTERM)
        {
            EXPECT_EQ(LinesOfLog(log), 50) << log;
        }
        RunOptions check;
        check.extraArgs = {"check"};
        ExpectCleanExit(RunGameIn(dir, game, check));
        EXPECT_EQ(ReadFile(save + "/log.txt"), log);
        EXPECT_EQ(Tree(save), (std::vector<std::string>{"log.txt", "playerachievementcache.dat"}));
        // (nothing of the runner's is left: its folder, emptied, went at the end)
        EXPECT_FALSE(fs::exists(dir.Path() + "/home/state/zentravik"));
    }
}

// A log held from the first room and written a line a step, killed between
// steps, has every line the game ended whole in the file, line end and all,
// through a text slot appending or writing, the legacy file and a binary
// slot: the next run's appended line is a line of its own. The runner adds no
// line end: a line the game left without its end stays so, and the next
// run's line continues it.
TEST(FilesSlotGame, AKilledRunsHeldLogHasTheLineEndsOfItsLastSteps)
{
    constexpr int kLines = 5;
    const std::string textWrite = "file_text_write_string(global.f, global.s);",
                      textEnd = "file_text_writeln(global.f);", textClose = "file_text_close(global.f);",
                      textAppend = "global.f = file_text_open_append('log.txt');";
    const struct
    {
        const char* name;
        std::string open;   // the first run's open
        std::string append; // the second run's open
        std::string write;  // writes global.s
        std::string end;    // ends the line
        std::string close;
        std::string before;   // the log before the first run
        std::string kept;     // what the first run's lines follow
        bool unended = false; // the last line is left without its end
    } cases[] = {
        {"a text slot appending", textAppend, textAppend, textWrite, textEnd, textClose, "old\n", "old\n"},
        {"a text slot writing", "global.f = file_text_open_write('log.txt');", textAppend, textWrite, textEnd,
         textClose, "the previous run's log\n", ""},
        {"the legacy file", "file_open_append('log.txt');", "file_open_append('log.txt');",
         "file_write_string(global.s);", "file_writeln();", "file_close();", "old\n", "old\n"},
        {"a binary slot",
         "global.f = file_bin_open('log.txt', 2); file_bin_seek(global.f, file_bin_size(global.f));",
         "global.f = file_bin_open('log.txt', 2); file_bin_seek(global.f, file_bin_size(global.f));",
         "for (global.i = 1; global.i <= string_length(global.s); global.i += 1)"
         "  file_bin_write_byte(global.f, ord(string_char_at(global.s, global.i)));",
         "file_bin_write_byte(global.f, 10);", "file_bin_close(global.f);", "old\n", "old\n"},
        {"a text slot's last line unended", textAppend, textAppend, textWrite, textEnd, textClose, "old\n",
         "old\n", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ObjectSource o;
        o.name = "obj_logger";
        const std::string n = std::to_string(kLines);
        const std::string ending = c.unended ? "if (global.n < " + n + ") { " + c.end + " }" : c.end;
        o.events = {{CREATE, 0,
                     "if (parameter_string(parameter_count() - 1) == 'second') { " + c.append +
                         "global.s = 'next run'; " + c.write + c.end + c.close + " game_end(); exit; }" +
                         c.open + "global.n = 0;"},
                    {STEP, 0,
                     "if (parameter_string(parameter_count() - 1) == 'second') exit;"
                     "if (global.n < " +
                         n + ") { global.n += 1; global.s = 'line ' + string(global.n) + ' xxxxx'; " +
                         c.write + ending + " } else if (global.n == " + n + ") { global.n += 1;" +
                         " show_debug_message('wrote " + n + "'); }"}};
        const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({o}, 60));
        TempDir dir;
        const std::string save = SaveArea(dir);
        WriteFile(save + "/log.txt", c.before);
        RunOptions options;
        options.extraArgs = {"play"};
        // (the game writes no more once it said so, a step after its last line)
        const std::string said = "wrote " + n + "\n";
        options.whileRunning = [&](int pid, const std::string& console)
        {
            if (console.find(said) == std::string::npos) return true;
            kill(pid, SIGKILL);
            return false;
        };
        const RunResult r = RunGameIn(dir, game, options);
        ASSERT_FALSE(r.timedOut);
        ASSERT_EQ(r.exitCode, 128 + SIGKILL) << r.console;
        std::string lines = c.kept;
        for (int i = 1; i <= kLines; ++i)
            lines += "line " + std::to_string(i) + " xxxxx" + (c.unended && i == kLines ? "" : "\n");
        EXPECT_EQ(ReadFile(save + "/log.txt"), lines);
        RunOptions second;
        second.extraArgs = {"second"};
        ExpectCleanExit(RunGameIn(dir, game, second));
        EXPECT_EQ(ReadFile(save + "/log.txt"), lines + "next run\n");
    }
}

// Whatever the game does to a name slots hold acts on the file itself, as
// the slots' modes ("w", "a+", "r+") write it: a rename moves it and a
// delete removes it (for the slots' closes too), two appending slots each add
// at its end, a writing and an appending slot share it, every slot goes on
// at its own position in what a whole-file save left, and a save under a
// held name stays.
TEST(FilesSlotGame, HeldNamesActOnTheFileItself)
{
    struct Case
    {
        const char* name;
        std::string code, printed;
        std::vector<std::pair<std::string, std::string>> files; // each file's bytes after the game
    } cases[] = {
        {"a rename",
         "f = file_text_open_write('r1.txt'); file_text_write_string(f, 'abc'); file_rename('r1.txt', "
         "'r2.txt');"
         "show_debug_message(string(file_exists('r1.txt')) + string(file_exists('r2.txt')));"
         "file_text_write_string(f, 'def'); file_text_close(f);",
         "01\n",
         {{"r1.txt", "<missing>"}, {"r2.txt", "abcdef"}}},
        {"a delete",
         "f = file_text_open_write('d.txt'); file_text_write_string(f, 'abc'); file_delete('d.txt');"
         "show_debug_message(file_exists('d.txt')); file_text_write_string(f, 'def'); file_text_close(f);",
         "0\n",
         {{"d.txt", "<missing>"}}},
        {"two appending slots",
         "a = file_text_open_append('two.log'); b = file_text_open_append('two.log');"
         "file_text_write_string(a, 'c1'); file_text_write_string(b, 'd1'); file_text_write_string(a, 'c2');"
         "file_text_close(a); file_text_close(b);",
         "",
         {{"two.log", "old\nc1d1c2"}}},
        {"a writing and an appending slot",
         "w = file_text_open_write('wa.txt'); file_text_write_string(w, 'w1');"
         "a = file_text_open_append('wa.txt'); file_text_write_string(a, 'a1'); file_text_write_string(w, "
         "'w2');"
         "file_text_write_string(a, 'a2'); file_text_close(w); file_text_close(a);",
         "",
         {{"wa.txt", "w1w2a2"}}},
        {"two writing slots and a save",
         "w = file_text_open_write('ww.txt'); file_text_write_string(w, '1234');"
         "v = file_text_open_write('ww.txt'); file_text_write_string(v, 'ab'); buffer_save(buf, 'ww.txt');"
         "file_text_write_string(w, 'p'); file_text_write_string(v, 'c'); file_text_close(w); "
         "file_text_close(v);",
         "",
         {{"ww.txt", std::string("XYc\0p", 5)}}},
        {"a save under a held name",
         "f = file_text_open_write('bs.txt'); buffer_save(buf, 'bs.txt'); file_text_close(f);",
         "",
         {{"bs.txt", "XYZ"}}},
        {"slots of every mode moved by a save",
         "w = file_text_open_write('six.txt'); file_text_write_string(w, 'w1');"
         "a = file_text_open_append('six.txt'); file_text_write_string(a, 'a1');"
         "r = file_bin_open('six.txt', 2); file_bin_write_byte(r, 66); file_open_read('six.txt');"
         "buffer_save(buf, 'six.txt'); file_text_write_string(w, 'w2'); file_text_write_string(a, 'a2');"
         "file_bin_write_byte(r, 67); show_debug_message(file_read_string()); file_bin_close(r);"
         "file_text_close(a); file_text_close(w); file_close();",
         "XYw2a2\n",
         {{"six.txt", "XCw2a2"}}},
    };
    const auto [code, printed] = CodeOfCases(cases, "buf");
    TempDir dir;
    const std::string save = SaveArea(dir);
    WriteFile(save + "/two.log", "old\n");
    for (const char* name : {"r1.txt", "d.txt", "wa.txt", "ww.txt", "bs.txt", "six.txt"})
        WriteFile(save + "/" + name, "the old bytes");
    RunResult r = RunCode(dir, code);
    ExpectCleanExit(r);
    EXPECT_EQ(Printed(r.output), printed) << r.console;
    for (const Case& c : cases)
        for (const auto& [name, bytes] : c.files)
            EXPECT_EQ(ReadFile(save + "/" + name), bytes) << c.name << ": " << name;
    EXPECT_EQ(Tree(save), (std::vector<std::string>{"bs.txt", "playerachievementcache.dat", "r2.txt",
                                                    "six.txt", "two.log", "wa.txt", "ww.txt"}));
}

// The game's listings never show the runner's passing names: while a slot
// writing a file keeps the old one beside it (on the test's disk, and on a
// FUSE disk without files without names or links), the game lists its own
// files, and with the hidden attribute its own hidden file alone.
TEST(FilesSlotGame, ListingsShowNoPassingNames)
{
    for (const bool fuse : {false, true})
    {
        SCOPED_TRACE(fuse ? "exFAT" : "the test's disk");
        TempDir dir;
        const std::string save = SaveArea(dir);
        std::unique_ptr<ExfatMount> disk;
        if (fuse)
        {
            fs::create_directories(save);
            disk = std::make_unique<ExfatMount>(save);
            if (!disk->Made())
            {
                std::cout << "skipped exFAT: it cannot be mounted here\n";
                continue;
            }
        }
        WriteFile(save + "/x.txt", "old");
        WriteFile(save + "/.mine", "hidden");
        RunResult r = RunCode(
            dir,
            "f = file_text_open_write('x.txt'); file_text_write_string(f, 'new');"
            "b = file_bin_open('y.bin', 1); file_bin_write_byte(b, 1);"
            "l = ''; n = file_find_first('*', 0); while (n != '') { l += n + ' '; n = file_find_next(); }"
            "file_find_close(); show_debug_message(l);"
            "l = ''; n = file_find_first('*', 2); while (n != '') { l += n + ' '; n = file_find_next(); }"
            "file_find_close(); show_debug_message(l);"
            "file_text_close(f); file_bin_close(b);");
        ExpectCleanExit(r);
        // (then the game's own folder)
        EXPECT_EQ(Printed(r.output), ".mine x.txt y.bin game.win \n.mine \n") << r.console;
        EXPECT_EQ(ReadFile(save + "/x.txt"), "new");
        EXPECT_EQ(Tree(save),
                  (std::vector<std::string>{".mine", "playerachievementcache.dat", "x.txt", "y.bin"}));
    }
}

// A log larger than the disk's free room is appended to, through an
// appending and a read-write slot (nothing of it is copied). An open the
// runner refuses (a disk without a free file for a new name) gives -1 and is
// said once, on standard error and in the console.
TEST(FilesSlotGame, AFullDiskTakesAppendsAndSaysWhatItRefuses)
{
    TempDir dir;
    const std::string save = SaveArea(dir);
    fs::create_directories(save);
    FileSystemMount disk(FileSystemMount::Kind::Tmpfs, save, "size=32m,nr_inodes=64");
    if (!disk.Made()) GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string log(20 << 20, 'L');
    WriteFile(save + "/big.log", log);
    ASSERT_TRUE(disk.FillTo(10 << 20));
    // Every free file of the disk taken.
    for (int i = 0; i < 64; ++i)
        std::ofstream(save + "/taken" + std::to_string(i));
    const size_t taken = Tree(save).size();
    RunResult r = RunCode(
        dir,
        "a = file_text_open_append('big.log'); show_debug_message(a >= 0); file_text_write_string(a, 'tail');"
        "file_text_close(a); b = file_bin_open('big.log', 2); show_debug_message(b >= 0);"
        "file_bin_seek(b, file_bin_size(b)); file_bin_write_byte(b, 33); file_bin_close(b);"
        "show_debug_message(file_text_open_append('new.log')); "
        "show_debug_message(file_text_open_write('new.log'));");
    ExpectCleanExit(r);
    // (neither file was there before: no old file is kept)
    const auto said = [&](const std::string& name)
    { return "The save of " + save + "/" + name + " was refused (No space left on device)"; };
    // (and at the end the runner's own cache)
    EXPECT_EQ(Printed(r.output),
              "1\n1\n" + said("new.log") + "\n-1\n-1\n" + said("playerachievementcache.dat") + "\n")
        << r.console;
    EXPECT_EQ(Count(r.console, "zentravik: " + said("new.log")), 1u) << r.console;
    EXPECT_EQ(ReadFile(save + "/big.log"), log + "tail!");
    EXPECT_EQ(Tree(save).size(), taken);
}

// A disk full from the game's start until its fifth step (when it removes
// the file that filled it): every write a slot could not make is said once
// for its file, with the system's reason, on standard error and in -output,
// and none leaves a part of its bytes (each old file ends a few bytes short
// of a whole page: a write fills that and then meets the full disk). A log
// held appending gets every line, whole and in order, once the disk has
// room; a log opened, appended and closed each step loses the lines of the
// full steps whole (no empty line, no part of one); a read-write slot's
// bytes past the end are not in the file (more than its stream's buffer
// holds in a step, each byte counted); a writing slot puts the old file
// back. The end of the game says how many lines and bytes were dropped. On
// tmpfs, on the disks that allocate ahead (ext4, xfs, btrfs), on those that
// do not (NTFS, exFAT and FAT through FUSE), and in an overlay.
TEST(FilesSlotGame, AFullDiskLeavesWholeLinesAndSaysEveryRefusedWrite)
{
    using Kind = FileSystemMount::Kind;
    const struct
    {
        const char* name;
        Kind kind;
        const char* options;
        bool overlaid = false; // the save area in an overlay whose upper layer is on the disk
        // a save of a few bytes may fit the full disk (NTFS keeps it in the
        // file's own record, xfs in the room it keeps for its own records)
        bool smallFits = false;
    } disks[] = {{"tmpfs", Kind::Tmpfs, "size=2m"},
                 {"ext4", Kind::Ext4, ""},
                 {"xfs", Kind::Xfs, "", false, true},
                 {"btrfs", Kind::Btrfs, ""},
                 {"NTFS", Kind::Ntfs, "", false, true},
                 {"exFAT", Kind::Exfat, ""},
                 {"FAT", Kind::Fat, ""},
                 {"an overlay on ext4", Kind::Ext4, "", true}};
    ObjectSource o;
    o.name = "obj_full";
    o.events = {
        {CREATE, 0, "global.n = 0; global.held = file_text_open_append('held.log');"},
        {STEP, 0,
         "var n, e, b, w, i, k; global.n += 1; n = string(global.n); if (global.n == 5) file_delete('fill');"
         "file_text_write_string(global.held, 'line ' + n); file_text_writeln(global.held);"
         "e = file_text_open_append('each.log'); file_text_write_string(e, 'line ' + n);"
         "file_text_writeln(e); file_text_close(e);"
         "b = file_bin_open('rw.bin', 2); file_bin_seek(b, file_bin_size(b));"
         "k = 8; if (global.n < 5) k = 8200; for (i = 0; i < k; i += 1) file_bin_write_byte(b, 48 + global.n);"
         "file_bin_close(b);"
         "if (global.n == 1) { w = file_text_open_write('save.txt');"
         "  file_text_write_string(w, 'new save'); file_text_close(w); }"
         "if (global.n == 8) game_end();"}};
    const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({o}, 60));
    for (const auto& d : disks)
    {
        SCOPED_TRACE(d.name);
        TempDir dir;
        const std::string data = dir.Path() + "/home/data", save = SaveArea(dir),
                          layers = dir.Path() + "/layers";
        fs::create_directories(data);
        FileSystemMount disk(d.kind, d.overlaid ? layers : data, d.options);
        if (!disk.Made())
        {
            std::cout << "skipped " << d.name << ": it cannot be mounted here\n";
            continue;
        }
        std::unique_ptr<FileSystemMount> overlay;
        if (d.overlaid)
        {
            for (const char* layer : {"/lower", "/upper", "/work"})
                fs::create_directories(layers + layer);
            overlay = std::make_unique<FileSystemMount>(Kind::Overlay, data,
                                                        "lowerdir=" + layers + "/lower,upperdir=" + layers +
                                                            "/upper,workdir=" + layers + "/work");
            ASSERT_TRUE(overlay->Made());
        }
        fs::create_directories(save);
        const std::string old = std::string(4092, 'o') + "\n";
        for (const char* name : {"held.log", "each.log", "rw.bin"})
            WriteFile(save + "/" + name, old);
        WriteFile(save + "/save.txt", "old save");
        // (a disk that keeps room for its own records as it fills, as xfs:
        // written until it takes no more)
        if (!(overlay ? *overlay : disk).FillTo(0, "TestGame/fill"))
        {
            std::ofstream fill(save + "/fill", std::ios::binary | std::ios::app);
            const std::string block(4096, 'f');
            while (fill.write(block.data(), block.size()) && fill.flush())
            {
            }
        }
        const RunResult r = RunGameIn(dir, game);
        ExpectCleanExit(r);
        const auto refused = [&](const std::string& name)
        { return "A write to " + save + "/" + name + " was refused (No space left on device)"; };
        const std::string saved = ReadFile(save + "/save.txt");
        const std::string saveRefused = d.smallFits && saved == "new save"
                                            ? std::string()
                                            : "The save of " + save +
                                                  "/save.txt was refused (No space left on device): the old file is kept";
        // (and at the end what was dropped: each.log's lines of the full steps, rw.bin's bytes)
        const auto dropped = [&](const std::string& count, const std::string& name)
        { return count + " written to " + save + "/" + name + " were dropped (No space left on device)\n"; };
        EXPECT_EQ(Printed(r.output), refused("held.log") + "\n" + refused("each.log") + "\n" +
                                         refused("rw.bin") + "\n" +
                                         (saveRefused.empty() ? "" : saveRefused + "\n") +
                                         dropped("4 lines", "each.log") + dropped("32800 bytes", "rw.bin"))
            << r.console;
        for (const std::string& line :
             {refused("held.log"), refused("each.log"), refused("rw.bin"), saveRefused})
            if (!line.empty())
            {
                EXPECT_EQ(Count(r.console, "zentravik: " + line + "\n"), 1u) << r.console;
            }
        EXPECT_EQ(ReadFile(save + "/held.log"),
                  old + "line 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\nline 8\n");
        EXPECT_EQ(ReadFile(save + "/each.log"), old + "line 5\nline 6\nline 7\nline 8\n");
        EXPECT_EQ(ReadFile(save + "/rw.bin"), old + "55555555666666667777777788888888");
        EXPECT_TRUE(saved == "old save" || (d.smallFits && saved == "new save")) << saved;
        EXPECT_EQ(Tree(save), (std::vector<std::string>{"each.log", "held.log", "playerachievementcache.dat",
                                                        "rw.bin", "save.txt"}));
    }
}

// A log held appending, 50 lines a step for 8 steps, on a disk with room for
// part of the first step's lines (the old log ends 500 bytes short of a
// whole block): where the disk gets room again at line 150 (the game
// removes the file that filled it), every line lands, whole and in order;
// where it stays full, the log ends with the last whole line that fit, and
// the end of the game says how many were dropped. On ext4, and on FAT
// through FUSE (which takes a write past its last free cluster and keeps
// nothing of it, and refuses one at a cluster's end as not permitted).
TEST(FilesSlotGame, ALogOnADiskThatFillsTakesWholeLinesAndCountsThoseDropped)
{
    using Kind = FileSystemMount::Kind;
    const struct
    {
        const char* name;
        Kind kind;
    } disks[] = {{"ext4", Kind::Ext4}, {"FAT", Kind::Fat}};
    ObjectSource o;
    o.name = "obj_log";
    o.events = {
        {CREATE, 0, "global.n = 0; global.log = file_text_open_append('log.txt');"},
        {STEP, 0,
         "var i; for (i = 0; i < 50; i += 1) { global.n += 1;"
         "  if (global.n == 150 && parameter_string(parameter_count() - 1) == 'room') file_delete('fill');"
         "  file_text_write_string(global.log, 'line ' + string(global.n)); file_text_writeln(global.log); }"
         "if (global.n == 400) game_end();"}};
    const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({o}, 60));
    const std::string old = std::string(4095 - 500, 'o') + "\n";
    for (const auto& d : disks)
        for (const bool room : {true, false})
        {
            SCOPED_TRACE(std::string(d.name) + (room ? ", room again" : ", full to the end"));
            TempDir dir;
            const std::unique_ptr<FileSystemMount> disk = MountSaveDisk(dir, d.kind, d.name);
            if (disk == nullptr) continue;
            const std::string save = SaveArea(dir);
            fs::create_directories(save);
            WriteFile(save + "/log.txt", old);
            ASSERT_TRUE(disk->FillTo(0, "TestGame/fill"));
            RunOptions options;
            options.extraArgs = {room ? "room" : "full"};
            const RunResult r = RunGameIn(dir, game, options);
            ExpectCleanExit(r);
            const std::string log = ReadFile(save + "/log.txt");
            ASSERT_EQ(log.compare(0, old.size(), old), 0);
            const std::string lines = log.substr(old.size());
            const int landed = LinesOfLog(lines);
            EXPECT_GT(landed, 0) << lines;
            EXPECT_TRUE(lines.empty() || lines.back() == '\n') << lines;
            const std::string path = save + "/log.txt";
            const std::regex refused("A write to " + path + " was refused \\(([^)]*)\\)\n");
            std::smatch said;
            const std::string printed = Printed(r.output);
            ASSERT_TRUE(std::regex_search(printed, said, refused)) << printed;
            if (room)
            {
                EXPECT_EQ(landed, 400) << lines;
                EXPECT_EQ(printed, said.str());
            }
            else
            {
                EXPECT_LT(landed, 150) << lines;
                const std::string dropped = std::to_string(400 - landed) + " lines written to " + path +
                                            " were dropped (" + said.str(1) + ")\n";
                EXPECT_EQ(printed, said.str() + dropped);
                EXPECT_EQ(Count(r.console, "zentravik: " + dropped), 1u);
            }
        }
}

// A log held appending, 300 lines a step for 10 steps, on FAT through FUSE:
// on FAT32, whose server tells no blocks of the disk, every line lands; on
// FAT16 with 16 KB free, where the server says it took writes past its last
// free cluster and keeps nothing of them, the log ends in the last whole line
// that fit and the end of the game says exactly how many were dropped.
TEST(FilesSlotGame, ALogOnFatThroughFuseLandsAndCountsWhatAFullDiskKeptNot)
{
    using Kind = FileSystemMount::Kind;
    const struct
    {
        const char* name;
        const char* options;
        long long free; // left free before the run, -1: the disk as made
    } disks[] = {{"FAT32", "make=-F 32", -1}, {"FAT16", "make=-F 16", 16384}};
    ObjectSource o;
    o.name = "obj_log";
    o.events = {{CREATE, 0, "global.n = 0; global.log = file_text_open_append('log.txt');"},
                {STEP, 0,
                 "var i; for (i = 0; i < 300; i += 1) { global.n += 1;"
                 "  file_text_write_string(global.log, 'line ' + string(global.n) + ' xxxxxxxx');"
                 "  file_text_writeln(global.log); }"
                 "if (global.n == 3000) game_end();"}};
    const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({o}, 60));
    for (const auto& d : disks)
    {
        SCOPED_TRACE(d.name);
        TempDir dir;
        const std::string data = dir.Path() + "/home/data", save = SaveArea(dir);
        fs::create_directories(data);
        FileSystemMount disk(Kind::Fat, data, d.options);
        if (!disk.Made())
        {
            std::cout << "skipped " << d.name << ": it cannot be mounted here\n";
            continue;
        }
        fs::create_directories(save);
        if (d.free >= 0)
        {
            ASSERT_TRUE(disk.FillTo(static_cast<unsigned long long>(d.free), "TestGame/fill"));
        }
        const RunResult r = RunGameIn(dir, game);
        ExpectCleanExit(r);
        const std::string log = ReadFile(save + "/log.txt");
        std::string expected;
        int landed = 0;
        while (expected.size() < log.size())
            expected += "line " + std::to_string(++landed) + " xxxxxxxx\n";
        ASSERT_EQ(log, expected);
        const std::string path = save + "/log.txt";
        if (d.free < 0)
        {
            EXPECT_EQ(landed, 3000);
            EXPECT_EQ(Printed(r.output), "");
            continue;
        }
        EXPECT_GT(landed, 0);
        EXPECT_LT(landed, 3000);
        const std::regex refused("A write to " + path + " was refused \\(([^)]*)\\)\n");
        std::smatch said;
        const std::string printed = Printed(r.output);
        ASSERT_TRUE(std::regex_search(printed, said, refused)) << printed;
        EXPECT_EQ(printed, said.str() + std::to_string(3000 - landed) + " lines written to " + path +
                               " were dropped (" + said.str(1) + ")\n");
    }
}

namespace
{
// The value of the file's extended attribute, or "<none>".
std::string Attribute(const std::string& path, const char* name)
{
    char value[256];
    const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? "<none>" : std::string(value, static_cast<size_t>(n));
}

// The file's access ACL as getfacl writes it (its entries, no comments).
std::string Acl(const std::string& path)
{
    std::string text;
    FILE* p = popen(("getfacl -cp '" + path + "' 2>/dev/null").c_str(), "r");
    if (p == nullptr) return text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr)
        text += buffer;
    pclose(p);
    return text;
}
} // namespace

// Every writer of a whole file (each kind of writing slot, the saves through
// the crash-safe replace, a copy, and both over a file an appending slot
// holds) keeps what the file carries beside its bytes: a file of two names
// is written in place, so that the other name (outside the save area) has
// the new bytes; a file of one name, replaced by a new one, and one of two
// keep a player's extended attribute and an access ACL (in a folder whose
// default ACL would give a new file another). On the test's disk, on btrfs
// (which shares blocks), and on NTFS through FUSE, which lists no ACL among
// a file's attributes.
TEST(FilesSlotGame, EveryWriterKeepsAFilesLinksAttributesAndAcl)
{
    if (std::system("command -v setfacl >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setfacl";
    using Kind = FileSystemMount::Kind;
    const struct
    {
        const char* name;
        bool mounted;
        Kind kind;
        const char* options;
    } disks[] = {{"the test's disk", false, Kind::Tmpfs, ""},
                 {"btrfs", true, Kind::Btrfs, ""},
                 {"NTFS", true, Kind::Ntfs, "acl"}};
    // (the code writes the file named by F; its bytes after)
    const struct
    {
        const char* name;
        std::string code, after;
    } writers[] = {
        {"text", "t = file_text_open_write(F); file_text_write_string(t, 'new'); file_text_close(t);", "new"},
        {"bin", "b = file_bin_open(F, 1); file_bin_write_byte(b, 78); file_bin_close(b);", "N"},
        {"legacy", "file_open_write(F); file_write_string('new'); file_close();", "new"},
        {"rewrite",
         "r = file_bin_open(F, 2); file_bin_write_byte(r, 65); file_bin_rewrite(r);"
         "file_bin_write_byte(r, 78); file_bin_close(r);",
         "N"},
        {"buffer", "u = buffer_create(1, 0, 1); buffer_fill(u, 0, 1, 78, 1); buffer_save(u, F);", "N"},
        {"ini", "ini_open(F); ini_write_string('s', 'k', 'v'); ini_close();", ""},
        {"game", "game_save(F);", ""},
        {"copy", "file_copy('src.bin', F);", "src"},
        {"heldsave",
         "a = file_text_open_append(F); u = buffer_create(1, 0, 1); buffer_fill(u, 0, 1, 78, 1); "
         "buffer_save(u, F);"
         "file_text_close(a);",
         "N"},
        {"heldwrite",
         "a = file_text_open_append(F); t = file_text_open_write(F); file_text_write_string(t, 'new');"
         "file_text_close(t); file_text_close(a);",
         "new"},
    };
    for (const auto& d : disks)
    {
        SCOPED_TRACE(d.name);
        TempDir dir;
        const std::string data = dir.Path() + "/home/data", save = SaveArea(dir), links = data + "/links";
        fs::create_directories(data);
        std::unique_ptr<FileSystemMount> disk;
        if (d.mounted)
        {
            disk = std::make_unique<FileSystemMount>(d.kind, data, d.options);
            if (!disk->Made())
            {
                std::cout << "skipped " << d.name << "\n";
                continue;
            }
        }
        fs::create_directories(save);
        fs::create_directories(links);
        WriteFile(save + "/src.bin", "src");
        std::string code;
        bool acls = true; // (a disk that keeps none: the ACLs are not looked at)
        for (const auto& w : writers)
            for (const char* kind : {"one", "two"})
            {
                const std::string name = std::string(w.name) + "." + kind, path = save + "/" + name;
                WriteFile(path, "old bytes");
                if (setxattr(path.c_str(), "user.zentravik", "kept", 4, 0) != 0)
                    GTEST_SKIP() << "the disk keeps no extended attributes: " << std::strerror(errno);
                acls = acls && std::system(("setfacl -m u:nobody:r '" + path + "' 2>/dev/null").c_str()) == 0;
                if (std::string(kind) == "two") fs::create_hard_link(path, links + "/" + name);
                code += std::regex_replace(w.code, std::regex("\\bF\\b"), "'" + name + "'");
            }
        const std::string acl = Acl(save + "/text.one");
        if (acls)
        {
            ASSERT_NE(acl.find("user:nobody:r--"), std::string::npos) << acl;
            // (a new file in the save area would get this one instead)
            ASSERT_EQ(std::system(("setfacl -d -m u:daemon:rw '" + save + "'").c_str()), 0);
        }
        else
            std::cout << d.name << " keeps no ACLs here: they are not looked at\n";
        ExpectCleanExit(RunCode(dir, code));
        for (const auto& w : writers)
            for (const char* kind : {"one", "two"})
            {
                const std::string name = std::string(w.name) + "." + kind, path = save + "/" + name;
                const std::string bytes = ReadFile(path);
                EXPECT_NE(bytes, "old bytes") << name;
                if (!w.after.empty())
                {
                    EXPECT_EQ(bytes, w.after) << name;
                }
                if (std::string(kind) == "two")
                {
                    EXPECT_EQ(ReadFile(links + "/" + name), bytes) << name;
                }
                EXPECT_EQ(Attribute(path, "user.zentravik"), "kept") << name;
                if (acls)
                {
                    EXPECT_EQ(Acl(path), acl) << name;
                }
            }
    }
}

// Power cuts (xfs and ext4 shut down without writing their logs; btrfs, in
// an image on xfs, copied as it lies at that moment, blocks shared, and the
// copy mounted in its place; the runner killed, the disk mounted again, the
// next start run), with the runner's state folder on that disk too:
// - while appending and read-write slots write a line or a byte every step:
//   what the files held before is whole, with whole lines after it;
// - in the step that opened a writing slot, and one that file_bin_rewrite
//   started anew: each old file is back whole (never emptied), also where
//   the disk comes back on another device number, and where the runner's
//   record lies on a disk of its own cut first, after the save's disk put
//   the old file's kept name on it (the kept name's note lost with it);
// - a moment after a game ended with its slots open: every byte they wrote
//   is on the disk.
TEST(FilesSlotGame, SlotsCutByAPowerCutLeaveWholeFiles)
{
    if (std::system("command -v xfs_io >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no xfs_io to shut a disk down";
    ObjectSource o;
    o.name = "obj_slots";
    o.events = {
        {CREATE, 0,
         "global.mode = parameter_string(parameter_count() - 1); global.n = 0;"
         "if (global.mode == 'check') { game_end(); exit; }"
         "if (global.mode == 'end') { global.w = file_text_open_write('end.txt');"
         "  global.a = file_text_open_append('end.log'); global.r = file_bin_open('end.bin', 2); }"},
        {STEP, 0,
         "global.n += 1;"
         "if (global.mode == 'end') { file_text_write_string(global.w, 'w' + string(global.n));"
         "  file_text_writeln(global.w); file_text_write_string(global.a, 'a' + string(global.n));"
         "  file_text_writeln(global.a); file_bin_write_byte(global.r, 48 + global.n);"
         "  if (global.n == 5) game_end(); exit; }"
         "if (global.mode != 'cut') exit;"
         "var a, r, w, b; a = file_text_open_append('append.log');"
         "file_text_write_string(a, 'line ' + string(global.n)); file_text_writeln(a); file_text_close(a);"
         "r = file_bin_open('rw.bin', 2); file_bin_seek(r, 5); file_bin_write_byte(r, 88); file_bin_close(r);"
         "if (global.n == 20) { w = file_text_open_write('open.txt'); file_text_write_string(w, 'new save');"
         "  b = file_bin_open('rewrite.bin', 2); file_bin_write_byte(b, 97); file_bin_rewrite(b);"
         "  file_bin_write_byte(b, 78); file_bin_size(b); show_debug_message('cut now'); while (true) {} }"}};
    const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({o}, 60));
    using Kind = FileSystemMount::Kind;
    for (const auto& [disk, kind] :
         {std::pair{"xfs", Kind::Xfs}, std::pair{"ext4", Kind::Ext4}, std::pair{"btrfs", Kind::Btrfs}})
        for (const char* when : {"cut", "cut, back on another device", "end", "cut, the record's own disk first"})
        {
            SCOPED_TRACE(std::string(disk) + ", " + when);
            // (a disk mounted again after a restart may come back numbered anew)
            const bool ended = std::string(when) == "end",
                       apart = std::string(when) == "cut, the record's own disk first",
                       renumbered = std::string(when) == "cut, back on another device";
            // (the record on a disk of its own, cut first, after the save's disk was
            // synced: the save's kept name is on the disk, its note lost)
            if (apart && kind == Kind::Btrfs) continue;
            TempDir dir;
            const std::string data = dir.Path() + "/home/data", save = SaveArea(dir), image = data + ".img";
            fs::create_directories(data);
            // (btrfs cannot be shut down: its image lies on an xfs that shares blocks, to be copied)
            const bool copied = kind == Kind::Btrfs;
            std::unique_ptr<FileSystemMount> outer;
            if (copied) outer = std::make_unique<FileSystemMount>(Kind::Xfs, dir.Path() + "/home");
            if (copied) fs::create_directories(data);
            FileSystemMount mount(kind, data);
            const std::string stateDisk = dir.Path() + "/home/statedisk";
            if (apart) fs::create_directories(stateDisk);
            std::unique_ptr<FileSystemMount> stateMount;
            if (apart) stateMount = std::make_unique<FileSystemMount>(kind, stateDisk);
            if (!mount.Made() || (outer && !outer->Made()) || (stateMount && !stateMount->Made()))
            {
                std::cout << "skipped " << disk << ": it cannot be mounted here\n";
                break;
            }
            const auto cutNow = [&]()
            {
                if (apart && (std::system(("sync -f '" + data + "'").c_str()) != 0 ||
                              std::system(("xfs_io -x -c shutdown '" + stateDisk + "' >/dev/null 2>&1").c_str()) != 0))
                    return false;
                return std::system(
                           (copied ? "cp --reflink=always '" + image + "' '" + image + ".cut' 2>/dev/null"
                                   : "xfs_io -x -c shutdown '" + data + "' >/dev/null 2>&1")
                               .c_str()) == 0;
            };
            const std::map<std::string, std::string> old = {
                {"append.log", "old line\n"}, {"rw.bin", "0123456789"}, {"open.txt", "old save"},
                {"rewrite.bin", "OLD SAVE"},  {"end.txt", "old end"},   {"end.log", "old\n"},
                {"end.bin", "OLDOLDOLD"}};
            for (const auto& [name, bytes] : old)
                WriteFile(save + "/" + name, bytes);
            fs::create_directories(data + "/state");
            ASSERT_EQ(std::system(("sync -f '" + data + "'").c_str()), 0);
            RunOptions options;
            options.environment["XDG_STATE_HOME"] = apart ? stateDisk : data + "/state";
            options.extraArgs = {ended ? "end" : "cut"};
            bool cut = false;
            if (!ended)
                options.whileRunning = [&](int pid, const std::string& console)
                {
                    if (console.find("cut now\n") == std::string::npos) return true;
                    cut = cutNow();
                    kill(pid, SIGKILL);
                    return false;
                };
            RunResult r = RunGameIn(dir, game, options);
            if (ended)
            {
                ExpectCleanExit(r);
                cut = cutNow();
            }
            else
                ASSERT_EQ(r.exitCode, 128 + SIGKILL) << r.console;
            ASSERT_TRUE(cut) << "the disk could not be cut";
            mount.Unmount();
            if (copied) fs::rename(image + ".cut", image);
            ASSERT_TRUE(mount.Mount(renumbered));
            if (stateMount)
            {
                stateMount->Unmount();
                ASSERT_TRUE(stateMount->Mount());
            }
            RunOptions check = options;
            check.whileRunning = nullptr;
            check.extraArgs = {"check"};
            ExpectCleanExit(RunGameIn(dir, game, check));
            if (ended)
            {
                EXPECT_EQ(ReadFile(save + "/end.txt"), "w1\nw2\nw3\nw4\nw5\n");
                EXPECT_EQ(ReadFile(save + "/end.log"), "old\na1\na2\na3\na4\na5\n");
                EXPECT_EQ(ReadFile(save + "/end.bin"), "12345DOLD");
            }
            else
            {
                const std::string log = ReadFile(save + "/append.log");
                ASSERT_EQ(log.compare(0, 9, "old line\n"), 0) << log;
                EXPECT_TRUE(log.size() == 9 || LinesOfLog(log.substr(9)) > 0) << log;
                const std::string rw = ReadFile(save + "/rw.bin");
                EXPECT_TRUE(rw == "0123456789" || rw == "01234X6789") << rw;
                EXPECT_EQ(ReadFile(save + "/open.txt"), "old save");
                const std::string rewrite = ReadFile(save + "/rewrite.bin");
                EXPECT_TRUE(rewrite == "OLD SAVE" || rewrite == "aLD SAVE") << rewrite;
            }
            std::vector<std::string> names;
            for (const auto& [name, bytes] : old)
                names.push_back(name);
            names.push_back("playerachievementcache.dat");
            std::sort(names.begin(), names.end());
            EXPECT_EQ(Tree(save), names);
        }
}
