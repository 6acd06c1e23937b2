// Whole games saving while the runner's own folders (its state folder, the
// session's runtime folder, its folder in the temporary folder) are missing,
// another user's, or links: the runner writes only in a folder of the
// player's alone, saves that need no note land anyway, and each refused save
// is said once.
#include "support/Support_ExfatMount.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace zktest;
namespace fs = std::filesystem;

namespace
{
constexpr uid_t kPlayer = 65534;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

size_t Count(const std::string& bytes, const std::string& text)
{
    size_t n = 0;
    for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1))
        ++n;
    return n;
}

// Every name below the folder, links not followed.
std::vector<std::string> Tree(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        names.push_back(it->path().lexically_relative(folder).string());
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

// The player's save area on a disk that makes files without names; its state
// folder unusable (no HOME or XDG_STATE_HOME: a folder it cannot make). The
// game saves twice into a folder of its own (the new file takes the old one's
// place: no note is needed) and twice over a file it may write in a folder it
// cannot (the new bytes are staged in a folder of the runner's, noted first).
// The runtime folder given as another user's, a link to one, or the player's
// with another user's link "zentravik" in it, and the folder in the temporary
// folder made first by another user, or the player's open to others: nothing
// is written where another user can reach, the player's own folder is closed
// to others and used, the saves into the game's own folder land, and a save
// that needs a note where none can be kept is refused, said once.
TEST(FilesGame, TheRunnersOwnFoldersAreThePlayersAloneOrUnused)
{
    if (geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root to make other users' folders and to run the game as the player";
    enum class Runtime
    {
        None,
        Others,      // another user's folder, open to all
        LinkToOthers,
        LinkInside,  // the player's own, holding another user's link "zentravik"
        SharedLink   // one open to all (sticky), holding another user's link "zentravik"
    };
    enum class Temp
    {
        NotAFolder,
        Others, // zentravik-65534 made first by another user
        Open    // the player's own zentravik-65534, open to others (0755)
    };
    struct Case
    {
        const char* name;
        Runtime runtime;
        Temp temp;
    } cases[] = {
        {"no folder of the runner's at all", Runtime::None, Temp::NotAFolder},
        {"the runtime folder another user's", Runtime::Others, Temp::NotAFolder},
        {"the runtime folder a link to another user's", Runtime::LinkToOthers, Temp::NotAFolder},
        {"another user's link in the runtime folder", Runtime::LinkInside, Temp::NotAFolder},
        {"another user's link in a shared runtime folder", Runtime::SharedLink, Temp::NotAFolder},
        {"the temporary one made first by another user", Runtime::None, Temp::Others},
        {"the player's own, open to others", Runtime::Others, Temp::Open},
    };
    ObjectSource o;
    o.name = "obj";
    o.events = {{0, 0,
                 "b = buffer_create(4, 0, 1); buffer_fill(b, 0, 1, 78, 4);"
                 "buffer_save(b, 'mine/own.dat'); buffer_save(b, 'mine/own.dat');"
                 "buffer_save(b, 'closed/save.dat'); buffer_save(b, 'closed/save.dat');"
                 "show_debug_message('saved'); game_end();"}};
    const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({o}));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string home = dir.Path() + "/home", data = home + "/data", save = data + "/TestGame",
                          others = dir.Path() + "/others", temp = dir.Path() + "/tmp",
                          runtime = dir.Path() + "/runtime";
        for (const char* own : {"", "/home", "/home/data", "/home/config"})
        {
            fs::create_directories(dir.Path() + own);
            fs::permissions(dir.Path() + own, fs::perms(0777));
        }
        FileSystemMount disk(FileSystemMount::Kind::Tmpfs, data, "mode=0777");
        ASSERT_TRUE(disk.Made());
        // The game's own folder, and a folder of root's holding a file the player may write.
        fs::create_directories(save + "/mine");
        ASSERT_EQ(chown((save + "/mine").c_str(), kPlayer, kPlayer), 0);
        WriteFile(save + "/mine/own.dat", "old");
        ASSERT_EQ(chown((save + "/mine/own.dat").c_str(), kPlayer, kPlayer), 0);
        WriteFile(save + "/closed/save.dat", "old");
        fs::permissions(save + "/closed/save.dat", fs::perms(0666));
        fs::permissions(save + "/closed", fs::perms(0755));
        fs::permissions(save, fs::perms(0777));
        // Another user's folder, open to all.
        fs::create_directories(others);
        fs::permissions(others, fs::perms(0777));

        RunOptions options;
        options.environment = {{"HOME", ""}, {"XDG_STATE_HOME", ""}, {"XDG_DATA_HOME", data},
                               {"TMPDIR", temp}, {"XDG_RUNTIME_DIR", ""}};
        if (c.runtime == Runtime::Others) options.environment["XDG_RUNTIME_DIR"] = others;
        if (c.runtime == Runtime::LinkToOthers)
        {
            fs::create_directory_symlink(others, dir.Path() + "/link");
            options.environment["XDG_RUNTIME_DIR"] = dir.Path() + "/link";
        }
        if (c.runtime == Runtime::LinkInside || c.runtime == Runtime::SharedLink)
        {
            fs::create_directories(runtime);
            const bool shared = c.runtime == Runtime::SharedLink;
            fs::permissions(runtime, fs::perms(shared ? 01777 : 0700));
            if (!shared)
            {
                ASSERT_EQ(chown(runtime.c_str(), kPlayer, kPlayer), 0);
            }
            fs::create_directory_symlink(others, runtime + "/zentravik");
            options.environment["XDG_RUNTIME_DIR"] = runtime;
        }
        if (c.temp == Temp::NotAFolder)
            WriteFile(temp, "not a folder");
        else
        {
            fs::create_directories(temp + "/zentravik-65534");
            fs::permissions(temp, fs::perms(01777));
            fs::permissions(temp + "/zentravik-65534", fs::perms(c.temp == Temp::Others ? 0777 : 0755));
            if (c.temp == Temp::Open)
            {
                ASSERT_EQ(chown((temp + "/zentravik-65534").c_str(), kPlayer, kPlayer), 0);
                WriteFile(temp + "/zentravik-65534/kept", "");
            }
        }
        options.launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        RunResult r = RunGameIn(dir, game, options);
        ExpectCleanExit(r);
        EXPECT_NE(r.output.find("saved\n"), std::string::npos) << r.output;
        EXPECT_EQ(ReadFile(save + "/mine/own.dat"), "NNNN");
        // Only the player's own folder takes the note of the staged copy.
        const bool noted = c.temp == Temp::Open;
        EXPECT_EQ(ReadFile(save + "/closed/save.dat"), noted ? "NNNN" : "old");
        const std::string said = "The save of " + save + "/closed/save.dat was refused (";
        EXPECT_EQ(Count(r.output, said), noted ? 0u : 1u) << r.output;
        EXPECT_EQ(Count(r.console, "zentravik: " + said), noted ? 0u : 1u) << r.console;
        EXPECT_EQ(Count(r.output, "was refused"), noted ? 0u : 1u) << r.output;
        EXPECT_TRUE(Tree(others).empty()) << Tree(others).front();
        // (The runner's own cache goes where the player may make files.)
        EXPECT_EQ(Tree(save), (std::vector<std::string>{"closed", "closed/save.dat", "mine", "mine/own.dat",
                                                        "playerachievementcache.dat"}));
        // The player's own folder is closed to others, and what it used there
        // and left empty is gone at the end; another user's is left as it was.
        if (c.temp != Temp::NotAFolder)
        {
            struct stat st;
            ASSERT_EQ(lstat((temp + "/zentravik-65534").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, c.temp == Temp::Open ? 0700u : 0777u);
            EXPECT_EQ(Tree(temp + "/zentravik-65534"),
                      c.temp == Temp::Open ? std::vector<std::string>{"kept"} : std::vector<std::string>{});
        }
    }
}

// The runner's own folder holds what a run needs while it runs (its record of
// passing names, staged saves, its notes of the '@' files it moves): what is
// left empty at the end goes, the folder itself too, and what else is there
// stays. A game that saves, and one whose '@' files are moved as well; the
// folders above the state folder the run made go too.
TEST(FilesGame, TheRunnersFoldersLeftEmptyGoAtTheEnd)
{
    ObjectSource o;
    o.name = "obj";
    o.events = {{0, 0,
                 "b = buffer_create(4, 0, 1); buffer_fill(b, 0, 1, 78, 4); buffer_save(b, 'save.dat');"
                 "show_debug_message(file_exists('a/b.txt')); game_end();"}};
    const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({o}));
    for (const bool moves : {false, true})
        for (const bool kept : {false, true})
        {
            SCOPED_TRACE(std::string(moves ? "'@' files moved" : "a save") + (kept ? ", a file of the player's there" : ""));
            TempDir dir;
            const std::string own = dir.Path() + "/home/state/zentravik";
            if (kept) WriteFile(own + "/notes.txt", "mine");
            if (moves) WriteFile(dir.Path() + "/a@b.txt", "moved");
            const RunResult r = RunGameIn(dir, game);
            ExpectCleanExit(r);
            EXPECT_EQ(r.output, moves ? "1\n" : "0\n");
            EXPECT_EQ(ReadFile(dir.Path() + "/home/data/TestGame/save.dat"), "NNNN");
            if (kept)
                EXPECT_EQ(Tree(own), std::vector<std::string>{"notes.txt"});
            else
                EXPECT_FALSE(fs::exists(own));
        }
    // In a fresh home the state folder's usual place (~/.local/state) is made
    // for the run: the folders it made go with its own, while one that was
    // there before the run stays.
    for (const bool there : {false, true})
    {
        SCOPED_TRACE(there ? "~/.local/state there before" : "a fresh home");
        TempDir dir;
        const std::string local = dir.Path() + "/home/.local";
        if (there) fs::create_directories(local + "/state");
        RunOptions options;
        options.environment["XDG_STATE_HOME"] = "";
        const RunResult r = RunGameIn(dir, game, options);
        ExpectCleanExit(r);
        EXPECT_EQ(ReadFile(dir.Path() + "/home/data/TestGame/save.dat"), "NNNN");
        std::vector<std::string> left = {"data", "data/TestGame", "data/TestGame/playerachievementcache.dat",
                                         "data/TestGame/save.dat"};
        if (there) left.insert(left.begin(), {".local", ".local/state"});
        EXPECT_EQ(Tree(dir.Path() + "/home"), left);
    }
}
