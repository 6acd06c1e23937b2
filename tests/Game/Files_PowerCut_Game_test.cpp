// Power cuts during whole-file saves that the runner writes over the save in
// place, on real disks: the disk's power is cut at some moment of a game that
// saves every step (its file system shut down without writing its log, or its
// image copied as it stands), the disk comes back (on another device number,
// as after a restart), and one start runs.
#include "Game/Files_Game.h"
#include "support/Support_ExfatMount.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace zktest;
namespace fs = std::filesystem;

// The player may write the saves but not rename over them (a folder keeping
// each file to its owner) nor make a file beside them (a folder owned by
// another user): each save is copied over its file in place, from a new file
// made beside it or staged in the runner's own folder. Its home (the save
// area and the runner's state folder) lies on the disk that is cut. After the
// cut and one start, each save is a whole one and nothing of the runner's is
// left: no passing file beside a save, no staged file, no record.
TEST(FilesPowerCut, ACutCopyLeavesNothingOfTheRunnersAfterOneStart)
{
    if (geteuid() != 0 || std::system("command -v setpriv xfs_io cp >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root to mount, cut disks and run the game as another user";
    using Kind = FileSystemMount::Kind;
    struct Case
    {
        const char* name;
        Kind kind;
        bool copy;          // the image copied as it stands (else the file system shut down)
        bool anotherDevice; // the disk back on another device number
        int size;           // of each save
    } cases[] = {{"ext4, shut down", Kind::Ext4, false, false, 1 << 20},
                 {"ext4, its image copied, back on another device", Kind::Ext4, true, true, 1 << 20},
                 {"xfs, shut down, back on another device", Kind::Xfs, false, true, 1 << 20},
                 {"xfs, small saves, shut down", Kind::Xfs, false, false, 3000},
                 {"btrfs, its image copied", Kind::Btrfs, true, false, 1 << 20},
                 {"btrfs, its image copied, back on another device", Kind::Btrfs, true, true, 1 << 20},
                 {"btrfs, small saves, its image copied", Kind::Btrfs, true, false, 3000}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string size = std::to_string(c.size);
        ObjectSource o;
        o.name = "obj_saver";
        o.events = {{0, 0,
                     "if (parameter_string(parameter_count() - 1) == 'check') { game_end(); exit; }"
                     "global.b = buffer_create(" +
                         size + ", 0, 1); global.n = 0;"},
                    {3, 0,
                     "if (parameter_string(parameter_count() - 1) == 'check') exit;"
                     "global.n += 1; buffer_fill(global.b, 0, 1, global.n, " +
                         size +
                         "); buffer_save(global.b, 'save.dat'); buffer_save(global.b, 'sticky/save.dat');"
                         "show_debug_message('saved ' + string(global.n));"}};
        const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({o}, 60));
        TempDir dir;
        // The disk's image lies on a disk that shares blocks, so that it can be copied as it stands.
        const std::string outer = dir.Path() + "/outer", home = outer + "/home";
        fs::create_directories(outer);
        FileSystemMount sharing(Kind::Xfs, outer);
        if (!sharing.Made()) GTEST_SKIP() << "no xfs file system can be mounted here";
        fs::create_directories(home);
        FileSystemMount disk(c.kind, home);
        if (!disk.Made())
        {
            std::cout << "skipped " << c.name << ": it cannot be mounted here\n";
            continue;
        }
        const std::string data = home + "/data", state = home + "/state", save = data + "/TestGame";
        for (const std::string& folder : {dir.Path(), outer, home, data, state})
        {
            fs::create_directories(folder);
            fs::permissions(folder, fs::perms(0777));
        }
        for (const char* name : {"save.dat", "sticky/save.dat"})
        {
            WriteFile(save + "/" + name, std::string(static_cast<size_t>(c.size), '\xff'));
            fs::permissions(save + "/" + name, fs::perms(0666));
        }
        fs::permissions(save + "/sticky", fs::perms(01777));
        fs::permissions(save, fs::perms(0755));
        RunOptions options;
        options.environment = {{"XDG_DATA_HOME", data}, {"XDG_STATE_HOME", state}};
        options.launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        for (int delayMs : {0, 10, 25, 45, 70, 100})
        {
            SCOPED_TRACE("cut " + std::to_string(delayMs) + " ms after the first save");
            bool cut = false;
            options.whileRunning = KillAfterFirstSave(delayMs, [&] { cut = disk.CutPower(c.copy); });
            fs::remove(dir.Path() + "/out.txt");
            RunResult r = RunGameIn(dir, game, options);
            ASSERT_EQ(r.exitCode, 128 + SIGKILL) << r.console;
            ASSERT_TRUE(cut);
            disk.Unmount();
            ASSERT_TRUE(disk.Mount(c.anotherDevice));
            ExpectTheStartSettlesTheSaves(dir, game, options, static_cast<size_t>(c.size), {state + "/zentravik"});
        }
    }
}
