// Whole games that write through the file slots (text, binary and legacy):
// what lands at the close on each kind of disk, what a kill leaves, and what
// the game reads of a file while a slot writing it is open.
#include "Game/Files_Game.h"
#include "support/Support_ExfatMount.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace zktest;
namespace fs = std::filesystem;

namespace
{
// Each way of writing a file through a slot: the file's bytes before the
// game runs (none: "<missing>"), the code that opens the slot and writes,
// the code that closes it, the bytes the close leaves, and those a kill in
// the step that opened the slot leaves once the next start has run.
struct SlotWriter
{
    const char* name;
    std::string old, write, close, after, killed;
};

const std::vector<SlotWriter>& SlotWriters()
{
    static const std::vector<SlotWriter> writers = {
        {"text.txt", "the old text save", "t1 = file_text_open_write('text.txt'); file_text_write_string(t1, 'new');"
         "file_text_writeln(t1); file_text_write_real(t1, 1.5);",
         "file_text_close(t1);", "new\n1.5 ", "the old text save"},
        {"deep/new.txt", "<missing>", "t2 = file_text_open_write('deep/new.txt'); file_text_write_string(t2, 'made');",
         "file_text_close(t2);", "made", "<missing>"},
        // (what an appending slot handed over is in the file)
        {"append.txt", "old\n", "t3 = file_text_open_append('append.txt'); file_text_write_string(t3, 'more');",
         "file_text_close(t3);", "old\nmore", "old\nmore"},
        {"write.bin", "OLDOLD", "b1 = file_bin_open('write.bin', 1); file_bin_write_byte(b1, 65);"
         "file_bin_write_byte(b1, 66);",
         "file_bin_close(b1);", "AB", "OLDOLD"},
        {"both.bin", "OLD", "b2 = file_bin_open('both.bin', 2); file_bin_read_byte(b2); file_bin_write_byte(b2, 88);",
         "file_bin_close(b2);", "OXD", "OLD"},
        // (the byte written before the rewrite was handed over by it)
        {"rewrite.bin", "OLD", "b3 = file_bin_open('rewrite.bin', 2); file_bin_write_byte(b3, 65);"
         "file_bin_rewrite(b3); file_bin_write_byte(b3, 66);",
         "file_bin_close(b3);", "B", "ALD"},
        {"legacy.txt", "old", "file_open_write('legacy.txt'); file_write_string('L'); file_writeln();", "file_close();",
         "L\n", "L\n"},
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
        if (w.old != "<missing>") WriteFile(save + "/" + w.name, w.old);
}

std::vector<std::string> TreeAfterWriting()
{
    return {"append.txt", "both.bin", "deep/", "deep/new.txt", "legacy.txt", "playerachievementcache.dat",
            "rewrite.bin", "text.txt", "write.bin"};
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
        // position, and refuses an open's first write at the file's end: no
        // slot writes a file there in place (appending, reading and writing)
        bool inPlace = true;
    } disks[] = {{"the test's disk", Kind::Tmpfs, false}, {"tmpfs", Kind::Tmpfs, true},
                 {"ext4", Kind::Ext4, true},              {"xfs", Kind::Xfs, true},
                 {"btrfs", Kind::Btrfs, true},            {"exFAT", Kind::Exfat, true},
                 {"NTFS", Kind::Ntfs, true},              {"FAT", Kind::Fat, true, false}};
    for (const bool closed : {true, false})
        for (const Disk& d : disks)
        {
            SCOPED_TRACE(std::string(d.name) + (closed ? ", closed" : ", left open"));
            TempDir dir;
            const std::string save = SaveArea(dir);
            std::unique_ptr<FileSystemMount> disk;
            if (d.mounted)
            {
                fs::create_directories(dir.Path() + "/home/data");
                disk = std::make_unique<FileSystemMount>(d.kind, dir.Path() + "/home/data");
                if (!disk->Made())
                {
                    std::cout << "skipped " << d.name << ": it cannot be mounted here\n";
                    continue;
                }
            }
            PutOldFiles(save);
            RunResult r = RunCode(dir, WriteAll(closed));
            ExpectCleanExit(r);
            for (const SlotWriter& w : SlotWriters())
                if (d.inPlace || (w.name != std::string("both.bin") && w.name != std::string("append.txt")))
                    EXPECT_EQ(ReadFile(save + "/" + w.name), w.after) << w.name;
            EXPECT_EQ(Tree(save), TreeAfterWriting());
        }
}

// The runner killed in the step that opened every slot writer, once each has
// written but not closed: the next start puts each old file back whole (a
// name that was new goes again), and leaves nothing beside them; what
// appending and read-write slots handed over is in their files.
TEST(FilesSlotGame, AKillInTheStepThatOpenedASlotLeavesTheOldFile)
{
    ObjectSource o;
    o.name = "obj_writer";
    o.events = {{0, 0,
                 "if (parameter_string(parameter_count() - 1) == 'check') { game_end(); exit; }" + WriteAll(false) +
                     "show_debug_message('written'); while (true) {}"}};
    const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({o}, 60));
    TempDir dir;
    const std::string save = SaveArea(dir);
    PutOldFiles(save);
    RunOptions options;
    options.whileRunning = [&](int pid, const std::string& console)
    {
        if (console.find("written\n") == std::string::npos) return true;
        kill(pid, SIGKILL);
        return false;
    };
    RunResult r = RunGameIn(dir, game, options);
    ASSERT_EQ(r.exitCode, 128 + SIGKILL) << r.console;
    RunOptions check;
    check.extraArgs = {"check"};
    ExpectCleanExit(RunGameIn(dir, game, check));
    for (const SlotWriter& w : SlotWriters())
        EXPECT_EQ(ReadFile(save + "/" + w.name), w.killed) << w.name;
    std::vector<std::string> tree = TreeAfterWriting();
    tree.erase(std::find(tree.begin(), tree.end(), "deep/new.txt"));
    EXPECT_EQ(Tree(save), tree);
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
               "c = file_bin_open('held.ini', 0); z = -1; if (c >= 0) { z = file_bin_size(c); file_bin_close(c); }"
               "l = buffer_load('held.ini'); y = -1; if (l >= 0) { y = buffer_get_size(l); buffer_delete(l); }"
               "g = '-'; file_open_read('held.ini'); if (file_exists('held.ini')) g = file_read_string(); file_close();"
               "ini_open('held.ini'); i = ini_read_string('s', 'k', 'none'); ini_close();"
               "file_delete('copy.ini'); w = -1;"
               "if (file_copy('held.ini', 'copy.ini') == 0) { k = file_bin_open('copy.ini', 0); w = file_bin_size(k);"
               "  file_bin_close(k); }"
               "show_debug_message('" +
               label +
               ": ' + string(file_exists('held.ini')) + ' ' + t + ' ' + string(z) + ' ' + string(y) + ' ' + g + ' ' "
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
                 "ini_open('held.ini'); ini_write_string('s', 'k', 'three'); ini_close();" + see("ini written") +
                 "file_delete('held.ini');" + see("deleted") + "file_text_close(f);" + see("first closed"));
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
