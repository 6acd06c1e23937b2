// The save and bundle mappings and the whole-file helpers, in a scratch tree:
// <root>/game (the game's folder, also the current directory unless a test
// moves it) and <root>/save (the save area).
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Replace.h"
#include "Platform/Platform_ReplaceInternal.h"
#include "Platform/Platform_SlotFile.h"
#include "support/Support_Console.h"
#include "support/Support_ExfatMount.h"
#include "support/Support_ReplaceWriter.h"
#include "Host/OS/OS.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <fstream>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using zktest::ExfatMount;
using zktest::ReplaceWriter;

namespace
{
std::string g_game, g_save, g_work;
const char* GameRoot()
{
    return g_game.c_str();
}
const char* SaveRoot()
{
    return g_save.empty() ? nullptr : g_save.c_str();
}
const char* WorkingRoot()
{
    return g_work.c_str();
}

// Another user than the files' owner: the player of a folder owned by root
// (and the owner of files root replaces).
constexpr uid_t kPlayer = 65534;

class FileMapping : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/zkfileXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        g_game = root + "/game/";
        g_save = root + "/save/";
        g_work = g_game;
        mkdir(g_game.c_str(), 0777);
        mkdir(g_save.c_str(), 0777);
        ASSERT_EQ(chdir(g_game.c_str()), 0);
        File_GameRoot = GameRoot;
        File_SaveRoot = SaveRoot;
        File_WorkingRoot = WorkingRoot;
    }
    void TearDown() override
    {
        File_GameRoot = File_SaveRoot = File_WorkingRoot = nullptr;
        File_FreePickedFiles();
        if (chdir("/") == 0) std::system(("rm -rf '" + root + "'").c_str());
    }
    static std::string Save(const char* name)
    {
        char out[kMappedPathSize];
        File_SavePath(out, sizeof out, name);
        return out;
    }
    static std::string Bundle(const char* name)
    {
        char out[kMappedPathSize];
        File_BundlePath(out, sizeof out, name);
        return out;
    }
    static void Write(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string root;
};
} // namespace

TEST_F(FileMapping, NamesMapIntoTheSaveAreaAndTheGameFolder)
{
    struct Case
    {
        std::string name, save, bundle; // expected mappings; empty: refused
    } cases[] = {
        {"save.dat", root + "/save/save.dat", root + "/game/save.dat"},
        {"sub\\file.txt", root + "/save/sub/file.txt", root + "/game/sub/file.txt"},
        {"./a/../b.txt", root + "/save/b.txt", root + "/game/b.txt"},
        {root + "/game/x.ini", root + "/save/x.ini", root + "/game/x.ini"},
        {root + "/save/deep/s.dat", root + "/save/deep/s.dat", ""}, // the save area given in full
        {"../outside.txt", "", ""},                                 // climbs out of the game folder
        {"sub/../../../etc/passwd", "", ""},
        {"/etc/passwd", "", ""},
        {root + "/game2/x", "", ""}, // shares a prefix with the game folder, but is not inside it
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Save(c.name.c_str()), c.save) << c.name;
        EXPECT_EQ(Bundle(c.name.c_str()), c.bundle) << c.name;
    }
    EXPECT_EQ(Save(nullptr), "");
    EXPECT_EQ(Bundle(nullptr), "");
    // A mapped path that does not fit the buffer is refused.
    std::string longName(3000, 'n');
    EXPECT_EQ(Save(longName.c_str()), "");
    char small[8] = "x";
    File_SavePath(small, sizeof small, "save.dat");
    EXPECT_STREQ(small, "");
}

TEST_F(FileMapping, RefusalsAreLoggedAndPickedPathsAreAllowed)
{
    ScopedDebugCapture capture;
    EXPECT_EQ(Save("/etc/zk_refused"), "");
    EXPECT_NE(capture.console.text.find("Error! not allowing save with filename '/etc/zk_refused'\n"),
              std::string::npos);

    // The player picked these in dialogs; the test ignores case, the prefixes do not.
    std::string elsewhere = root + "/Other/Picked.TXT";
    File_AddPickedSave(elsewhere.c_str());
    File_AddPickedOpen(elsewhere.c_str());
    std::string asked = root + "/other/picked.txt";
    EXPECT_EQ(Save(asked.c_str()), asked);
    EXPECT_EQ(Bundle(asked.c_str()), asked);
    EXPECT_EQ(Save((root + "/Other/x.txt").c_str()), ""); // only exactly the picked path

    // A picked path inside the current directory is redirected into the save area.
    capture.console.text.clear();
    File_AddPickedSave((root + "/game/chosen.sav").c_str());
    EXPECT_EQ(Save("chosen.sav"), root + "/save/chosen.sav");
    EXPECT_NE(
        capture.console.text.find("Warning! Save location - redirected to: '" + root + "/save/chosen.sav'\n"),
        std::string::npos);
}

TEST_F(FileMapping, RootsOtherThanTheCurrentDirectory)
{
    // The current directory elsewhere: names in the game folder still map through the working directory.
    mkdir((root + "/cwd").c_str(), 0777);
    ASSERT_EQ(chdir((root + "/cwd").c_str()), 0);
    EXPECT_EQ(Bundle((root + "/game/data.txt").c_str()), root + "/game/data.txt");
    EXPECT_EQ(Save((root + "/game/data.txt").c_str()), root + "/save/data.txt");
    EXPECT_EQ(Bundle("rel.txt"), root + "/game/rel.txt"); // relative to the current directory
    g_work.clear();
    EXPECT_EQ(Bundle((root + "/game/data.txt").c_str()), "");

    // The save area below the current directory: a path inside it maps to itself.
    ASSERT_EQ(chdir(root.c_str()), 0);
    EXPECT_EQ(Save((root + "/save/a.txt").c_str()), root + "/save/a.txt");
    EXPECT_EQ(Save("game/b.txt"), root + "/save/game/b.txt");

    // No save area known yet: nothing maps, and an allowed name is not reported.
    ScopedDebugCapture capture;
    g_save.clear();
    EXPECT_EQ(Save("game/b.txt"), "");
    EXPECT_EQ(capture.console.text, "");
    EXPECT_FALSE(File_WriteToSave("game/b.txt", "x", 1));
}

TEST_F(FileMapping, GameFilesFallBackToACaseInsensitiveMatch)
{
    mkdir((root + "/game/Data").c_str(), 0777);
    Write(root + "/game/Data/Level.TXT", "lvl");
    Write(root + "/game/data.txt", "exact");
    EXPECT_EQ(Bundle("data\\level.txt"), root + "/game/Data/Level.TXT");
    EXPECT_EQ(Bundle("DATA.TXT"), root + "/game/data.txt");
    EXPECT_EQ(Bundle("data.txt"), root + "/game/data.txt");
    EXPECT_EQ(Bundle("data/none.txt"), root + "/game/data/none.txt"); // no match: the name as mapped
    EXPECT_TRUE(File_ExistsBundle("DATA/LEVEL.txt"));
    size_t size = 0;
    unsigned char* bytes = File_LoadFromBundle("Data/level.txt", &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), "lvl");
    ZK_FREE(bytes);
    // The save area keeps exact names.
    EXPECT_FALSE(File_ExistsSave("DATA.TXT"));
}

TEST_F(FileMapping, WholeFileHelpers)
{
    ASSERT_TRUE(File_WriteToSave("sub\\file.txt", "abc", 3));
    EXPECT_EQ(Read(root + "/save/sub/file.txt"), "abc");
    EXPECT_TRUE(File_ExistsSave("sub/file.txt"));
    EXPECT_FALSE(File_ExistsBundle("sub/file.txt"));
    EXPECT_EQ(File_SizeSave("sub/file.txt"), 3);
    EXPECT_EQ(File_SizeBundle("sub/file.txt"), -1);
    EXPECT_EQ(File_Size((root + "/save/sub/file.txt").c_str()), 3);
    EXPECT_FALSE(File_WriteToSave("/etc/zk_refused", "x", 1));
    EXPECT_FALSE(File_WriteToSave("../escape.txt", "x", 1));
    struct stat st;
    EXPECT_NE(stat((root + "/escape.txt").c_str(), &st), 0);

    size_t size = 99;
    unsigned char* bytes = File_LoadFromSave("sub/file.txt", &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 3u);
    ZK_FREE(bytes);

    // An empty file loads as one zero byte of size 0.
    ASSERT_TRUE(File_WriteToSave("empty", "", 0));
    bytes = File_LoadWhole((root + "/save/empty").c_str(), &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(MemoryManager::GetSize(bytes), 1u);
    EXPECT_EQ(bytes[0], 0);
    ZK_FREE(bytes);

    // Missing files, folders and the empty path do not open.
    EXPECT_EQ(File_LoadWhole((root + "/save/none").c_str(), &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(File_LoadWhole((root + "/save/sub").c_str(), nullptr), nullptr);
    EXPECT_EQ(File_LoadWhole("", nullptr), nullptr);
    EXPECT_FALSE(File_ExistsSave("sub"));
}

TEST_F(FileMapping, PlainWriterReportsFailures)
{
    std::string path = root + "/plain.bin";
    ASSERT_TRUE(_WriteFile(path.c_str(), "12345", 5));
    EXPECT_EQ(Read(path), "12345");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(_WriteFile((root + "/no/such/folder/x").c_str(), "1", 1));
    EXPECT_FALSE(_WriteFile((root + "/no/such/folder/x").c_str(), "2", 1));
    std::string err = ::testing::internal::GetCapturedStderr();
    // The save said as every refused save is, once for the file with its name;
    // the writer's own line at every call.
    EXPECT_EQ(err, "zentravik: The save of " + root +
                       "/no/such/folder/x was refused (No such file or directory)\n"
                       "_WriteFile: No such file or directory\n"
                       "_WriteFile: No such file or directory\n");
}

// Files of the game's own named as the runner names its passing files are
// the game's: kept by every start. A writer's passing file is never in the
// folder while it writes (or, where a file system makes no files without
// names, only under a name it noted first); a start while it writes leaves it,
// and it commits whole. One that was killed leaves nothing, or a noted file
// that the next start removes with its record.
TEST_F(FileMapping, OnlyTheRunnersOwnLeftFilesAreRemoved)
{
    const std::string state = root + "/state", records = state + "/zentravik/replacing";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    mkdir((root + "/save/sub").c_str(), 0777);
    const std::vector<std::string> games = {".save.99999999-0.tmp", ".scores.2024-12.tmp",
                                            "sub/.slot.88888888-3.tmp", ".w.sav.1-0.tmp"};
    for (const std::string& name : games)
        Write(root + "/save/" + name, "the game's");
    auto Entries = [this]()
    {
        std::set<std::string> found;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root + "/save"))
            found.insert(e.path().lexically_relative(root + "/save").string());
        std::string list;
        for (const std::string& n : found)
            list += n + "\n";
        return list;
    };
    const std::string kept =
        ".save.99999999-0.tmp\n.scores.2024-12.tmp\n.w.sav.1-0.tmp\nsub\nsub/.slot.88888888-3.tmp\n";
    for (bool unnamed : {true, false})
        for (bool killed : {false, true})
        {
            SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + (killed ? " killed" : " committed"));
            Write(root + "/save/w.sav", "old");
            ReplaceWriter writer(root + "/save/w.sav", "new", unnamed, state);
            ASSERT_TRUE(writer.Ready());
            // The writer's own passing file, taken out of the listing.
            const std::string passing = ".w.sav." + std::to_string(writer.Pid()) + "-";
            auto Writing = [&]()
            {
                std::string list = Entries();
                const size_t at = list.find(passing);
                if (at == std::string::npos) return list;
                return "(passing)" + list.erase(at, list.find('\n', at) + 1 - at);
            };
            const std::string writing = (unnamed ? "" : "(passing)") + kept + "w.sav\n";
            EXPECT_EQ(Writing(), writing);
            File_RemoveLeftReplacements(); // a start while it writes
            EXPECT_EQ(Writing(), writing);
            if (killed)
                writer.Kill();
            else
                EXPECT_TRUE(writer.Finish());
            File_RemoveLeftReplacements();
            EXPECT_EQ(Entries(), kept + "w.sav\n");
            EXPECT_EQ(Read(root + "/save/w.sav"), killed ? "old" : "new");
            EXPECT_TRUE(!std::filesystem::exists(records) || std::filesystem::is_empty(records));
        }

    // A record names files by their identity as well: a file now at a noted
    // name is another, and an entry cut short counts for nothing.
    struct stat game;
    ASSERT_EQ(stat((root + "/save/.scores.2024-12.tmp").c_str(), &game), 0);
    std::filesystem::create_directories(records);
    const std::string id = std::to_string(game.st_dev) + " ";
    Write(records + "/run-dead", "1\n" + id + std::to_string(game.st_ino + 1) + " " + root +
                                     "/save/.scores.2024-12.tmp" + std::string(1, '\0') + id +
                                     std::to_string(game.st_ino) + " " + root + "/save/.scores.2024-12.tmp");
    File_RemoveLeftReplacements();
    EXPECT_EQ(Entries(), kept + "w.sav\n");
    EXPECT_TRUE(std::filesystem::is_empty(records));

    // A record of this runner (its entries checked, in room of 0 bytes): an
    // entry a power cut left half written, that would name the game's file
    // as it is, and one without a checksum count for nothing; a whole one
    // counts.
    const std::string token(16, 'f'), left = root + "/save/.w.sav.2-0-" + token + ".tmp";
    Write(left, "left");
    struct stat made;
    ASSERT_EQ(stat(left.c_str(), &made), 0);
    const std::string scores = id + std::to_string(game.st_ino) + " " + root + "/save/.scores.2024-12.tmp";
    const std::string cut = replacing::CheckedEntry(scores + "/more").substr(0, 11 + scores.size());
    Write(records + "/run-" + token,
          "2\n" + std::string(replacing::kCheckedMark) + std::string(1, '\0') +
              replacing::CheckedEntry(id + std::to_string(made.st_ino) + " " + left) + std::string(1, '\0') +
              cut + std::string(9, '\0') + scores + std::string(4096, '\0'));
    File_RemoveLeftReplacements();
    EXPECT_EQ(Entries(), kept + "w.sav\n");
    EXPECT_TRUE(std::filesystem::is_empty(records));
    unsetenv("XDG_STATE_HOME");
}

// What a slot's run left noted, killed in the middle of its saves, is settled
// alike whether the record is as the runner before this one wrote it (its
// entries one after another, unchecked) or as this one writes it (checked,
// in room of 0 bytes): a save whose name holds the run's new file gets its
// old file back, one whose name holds another file (the player's) keeps it
// and the old one goes, a file made at a new name goes, and a log's tail of
// 0 bytes the run appended is cut back to its last whole line.
TEST_F(FileMapping, RecordsOfTheRunnerBeforeAndOfThisOneSettleAlike)
{
    const std::string state = root + "/state", records = state + "/zentravik/replacing",
                      save = root + "/save";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    std::filesystem::create_directories(records);
    auto Identity = [](const std::string& path)
    {
        struct stat st;
        stat(path.c_str(), &st);
        return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
    };
    for (bool checked : {false, true})
    {
        SCOPED_TRACE(checked ? "checked" : "the runner before");
        const std::string token = checked ? std::string(16, 'c') : std::string(16, 'b');
        auto Kept = [&](const char* name) { return save + "/." + name + ".5-0-" + token + ".tmp"; };
        Write(save + "/a.sav", "new");
        Write(Kept("a.sav"), "old a");
        Write(save + "/b.sav", "the player's");
        Write(save + "/gone", "");
        Write(Kept("b.sav"), "old b");
        Write(save + "/c.sav", "");
        Write(save + "/d.log", std::string("old\nmore\0\0\0", 12));
        const std::string gone = Identity(save + "/gone");
        std::filesystem::remove(save + "/gone");
        const std::vector<std::string> entries = {
            "K " + Identity(Kept("a.sav")) + " " + Identity(save + "/a.sav") + " 0 0 " +
                std::to_string(Kept("a.sav").size()) + " " + Kept("a.sav") + save + "/a.sav",
            "K " + Identity(Kept("b.sav")) + " " + gone + " 0 0 " + std::to_string(Kept("b.sav").size()) +
                " " + Kept("b.sav") + save + "/b.sav",
            "n " + Identity(save + "/c.sav") + " " + save + "/c.sav",
            "w " + Identity(save + "/d.log") + " 4 18446744073709551615 " + save + "/d.log"};
        std::string bytes = "5\n";
        if (checked) bytes += std::string(replacing::kCheckedMark) + std::string(1, '\0');
        for (const std::string& entry : entries)
            bytes += (checked ? replacing::CheckedEntry(entry) : entry) + std::string(1, '\0');
        if (checked) bytes += std::string(4096, '\0');
        Write(records + "/run-" + token, bytes);
        File_RemoveLeftReplacements();
        EXPECT_EQ(Read(save + "/a.sav"), "old a");
        EXPECT_EQ(Read(save + "/b.sav"), "the player's");
        EXPECT_FALSE(std::filesystem::exists(save + "/c.sav"));
        EXPECT_EQ(Read(save + "/d.log"), "old\n");
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(save))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"a.sav", "b.sav", "d.log"}));
        EXPECT_TRUE(std::filesystem::is_empty(records));
    }
    unsetenv("XDG_STATE_HOME");
}

// A replacement keeps the target untouched until it is committed, and leaves
// nothing beside it either way, on every route; the target's permissions
// are kept, and (run as root) its owner and group; a link is followed and
// stays a link; a folder or a file that could not be written is not replaced.
TEST_F(FileMapping, ReplacementsAppearWholeOrNotAtAll)
{
    const std::string path = root + "/save/r.txt";
    auto Entries = [this]()
    {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(root + "/save"))
            names.insert(e.path().filename().string());
        std::string list;
        for (const std::string& n : names)
            list += n + "\n";
        return list;
    };
    Write(path, "old");
    chmod(path.c_str(), 0640);
    struct Case
    {
        const char* mode;
        const char* written;
        bool commit;
        const char* expected;
    } cases[] = {
        {"w", "new", true, "new"}, {"w", "new", false, "old"}, {"wb", "", true, ""},
    };
    // Files without names, files under passing names, and a file system that
    // makes neither (as an SMB client's: a new file it makes refuses its
    // open): the new bytes are then staged, and the refused file goes too.
    for (const char* route : {"unnamed", "named", "refusing"})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(route);
            File_UseUnnamedReplacements(route[0] == 'u');
            File_FailPassingOpens(route[0] == 'r' ? EACCES : 0);
            Write(path, "old");
            if (geteuid() == 0) { ASSERT_EQ(chown(path.c_str(), kPlayer, kPlayer), 0); }
            {
                TReplaceFile file;
                ASSERT_TRUE(file.Open(path.c_str(), c.mode)) << c.mode;
                std::fputs(c.written, file.Stream());
                std::fflush(file.Stream());
                EXPECT_EQ(Read(path), "old") << c.mode; // nothing shows before the commit
                if (c.commit)
                {
                    EXPECT_TRUE(file.Commit()) << c.mode;
                }
            }
            EXPECT_EQ(Read(path), c.expected) << c.mode << " " << c.commit;
            EXPECT_EQ(Entries(), "r.txt\n") << c.mode;
            struct stat st;
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0640u) << c.mode;
            if (geteuid() == 0) { EXPECT_TRUE(st.st_uid == kPlayer && st.st_gid == kPlayer) << c.mode; }
        }
    File_UseUnnamedReplacements(true);
    File_FailPassingOpens(0);

    // A link is followed: its file is replaced, the link stays.
    ASSERT_EQ(symlink("r.txt", (root + "/save/link").c_str()), 0);
    ASSERT_TRUE(File_Replace((root + "/save/link").c_str(), "via", 3));
    EXPECT_EQ(Read(path), "via");
    struct stat st;
    ASSERT_EQ(lstat((root + "/save/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // No replacement for a folder or a missing folder; a failed one leaves nothing.
    TReplaceFile file;
    EXPECT_FALSE(file.Open((root + "/save").c_str(), "w"));
    EXPECT_FALSE(file.Open((root + "/save/none/x").c_str(), "w"));
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(Entries(), "link\nr.txt\n");
}

// Bytes the runner holds whole in a file of its own become the target: that
// very file, linked into place, where it can be (nothing copied), else a copy
// of it (a file that had a name for an instant, as where the file system
// makes no file without one). The old file shows until the commit, the
// target's permissions stay (and, run as root, its owner and group), and
// nothing is left beside it or in the runner's folder.
TEST_F(FileMapping, TheRunnersOwnFileIsLinkedOrCopiedIntoPlace)
{
    const std::string path = root + "/save/d.bin", state = root + "/state";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    for (bool linkable : {true, false})
    {
        SCOPED_TRACE(linkable ? "linked" : "copied");
        Write(path, "old");
        chmod(path.c_str(), 0640);
        if (geteuid() == 0) { ASSERT_EQ(chown(path.c_str(), kPlayer, kPlayer), 0); }
        int source = -1;
        if (linkable)
            source = File_OpenScratch();
        else
        {
            const std::string named = state + "/named";
            source = open(named.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
            unlink(named.c_str());
        }
        ASSERT_GE(source, 0);
        ASSERT_EQ(write(source, "downloaded", 10), 10);
        struct stat own, st;
        ASSERT_EQ(fstat(source, &own), 0);
        {
            TReplaceFile file;
            ASSERT_TRUE(file.OpenWith(path.c_str(), source));
            EXPECT_EQ(Read(path), "old");
            EXPECT_TRUE(file.Commit());
        }
        close(source);
        EXPECT_EQ(Read(path), "downloaded");
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_ino == own.st_ino, linkable);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        if (geteuid() == 0) { EXPECT_TRUE(st.st_uid == kPlayer && st.st_gid == kPlayer); }
        size_t others = 0;
        for (const std::string& folder : {root + "/save", state + "/zentravik"})
            for (const auto& e : std::filesystem::directory_iterator(folder))
                others += e.path() != path && e.is_regular_file();
        EXPECT_EQ(others, 0u);
    }
    TReplaceFile file;
    EXPECT_FALSE(file.OpenWith(path.c_str(), -1));
    EXPECT_EQ(Read(path), "downloaded");
    unsetenv("XDG_STATE_HOME");
}

namespace
{
// True when the bytes are whole UTF-8 characters.
bool ValidUtf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();)
    {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

std::string Repeat(const std::string& piece, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}
} // namespace

// The passing name beside a long name keeps whole characters of it, however
// the cut falls, and fits the folder's name limit; a whole-file save of such
// a name lands and leaves nothing beside it.
TEST_F(FileMapping, PassingNamesKeepWholeCharacters)
{
    const std::string snowman = "\xE2\x98\x83", face = "\xF0\x9F\x98\x80";
    const std::string names[] = {Repeat(snowman, 83), Repeat(face, 63), "a" + Repeat(snowman, 84),
                                 "ab" + Repeat(face, 63), std::string(255, 'n')};
    for (const std::string& name : names)
        for (size_t nameMax : {size_t(255), size_t(143)})
        {
            const std::string passing = File_PassingName("/f", name, "0123456789abcdef", nameMax);
            ASSERT_EQ(passing.rfind("/f/.", 0), 0u) << passing;
            const std::string file = passing.substr(3);
            EXPECT_TRUE(ValidUtf8(file)) << file;
            EXPECT_LE(file.size(), nameMax) << file;
            EXPECT_EQ(file.compare(file.size() - 21, 21, "-0123456789abcdef.tmp"), 0) << file;
            // The name's start, short of a character that would not fit whole.
            const size_t kept = file.find('.', 1) - 1;
            EXPECT_EQ(file.compare(1, kept, name, 0, kept), 0) << file;
            if (nameMax == 255)
            {
                EXPECT_GE(kept + 3, std::min<size_t>(name.size(), 200)) << file;
            }
        }

    File_UseUnnamedReplacements(false);
    for (const std::string& name : {names[0], names[1]})
    {
        ASSERT_TRUE(File_WriteToSave(name.c_str(), "saved", 5));
        EXPECT_EQ(Read(root + "/save/" + name), "saved");
    }
    File_UseUnnamedReplacements(true);
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(root + "/save"))
        entries += e.path().filename().string()[0] == '.' ? 100 : 1;
    EXPECT_EQ(entries, 2u);
}

// A writer killed while its passing name lives, with the state folder or the
// save area on an exFAT file system. The record is made there too (no link is
// needed), and a start while the save area is not mounted keeps the record it
// cannot act on; once the save area is back (its files with new inode
// numbers), the next start removes the killed writer's file and the record.
TEST_F(FileMapping, LeftFilesAreRemovedOnFileSystemsWithoutLinksOrMounts)
{
    struct Case
    {
        bool stateOnExfat, saveOnExfat;
    } cases[] = {{true, false}, {false, true}, {true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.stateOnExfat ? "state on exFAT" : "state on disk") +
                     (c.saveOnExfat ? ", save area on exFAT" : ", save area on disk"));
        const std::string base = root + "/case" + std::to_string(&c - cases);
        ExfatMount stateDisk(base + "/stateexfat"), saveDisk(base + "/saveexfat");
        if (!stateDisk.Made() || !saveDisk.Made()) GTEST_SKIP() << "no exFAT file system can be mounted here";
        const std::string state = c.stateOnExfat ? base + "/stateexfat" : base + "/state";
        const std::string save = c.saveOnExfat ? base + "/saveexfat/area" : base + "/save";
        const std::string records = state + "/zentravik/replacing";
        std::filesystem::create_directories(save);
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        Write(save + "/w.sav", "old");
        {
            ReplaceWriter writer(save + "/w.sav", "new", false, state);
            ASSERT_TRUE(writer.Ready());
            writer.Kill();
        }
        auto Names = [&]()
        {
            std::set<std::string> names;
            for (const auto& e : std::filesystem::directory_iterator(save))
                names.insert(e.path().filename().string()[0] == '.' ? "(passing)"
                                                                    : e.path().filename().string());
            std::string list;
            for (const std::string& n : names)
                list += n + " ";
            return list;
        };
        ASSERT_EQ(Names(), "(passing) w.sav ");
        ASSERT_FALSE(std::filesystem::is_empty(records));
        if (c.saveOnExfat)
        {
            saveDisk.Unmount();
            File_RemoveLeftReplacements(); // the save area is not there
            EXPECT_FALSE(std::filesystem::is_empty(records));
            ASSERT_TRUE(saveDisk.Mount());
            EXPECT_EQ(Names(), "(passing) w.sav ");
        }
        File_RemoveLeftReplacements();
        EXPECT_EQ(Names(), "w.sav ");
        EXPECT_EQ(Read(save + "/w.sav"), "old");
        EXPECT_TRUE(std::filesystem::is_empty(records));
        unsetenv("XDG_STATE_HOME");
    }
}

namespace
{
ino_t InodeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

// A whole-file write to a file a slot's stream holds: what the stream had not
// handed over reaches the file first, the file itself takes the new bytes
// (the same file, so the stream stays on it), and the stream goes on at its
// own position in them, as writing the file itself would leave it.
TEST_F(FileMapping, AHeldFileIsWrittenInPlaceAndItsStreamGoesOnInIt)
{
    const std::string path = root + "/save/held.sav";
    Write(path, "old bytes");
    const pid_t child = fork();
    if (child == 0)
    {
        setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
        FILE* slot = SlotFile_Open(path, SlotMode::ReadWrite);
        if (slot == nullptr) _exit(2);
        std::fputs("AB", slot); // still in the stream's buffer
        const ino_t before = InodeOf(path);
        if (!File_Replace(path.c_str(), "new", 3)) _exit(3);
        std::fputs("C", slot);
        SlotFile_Close(slot);
        _exit(InodeOf(path) == before ? 0 : 4);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Read(path), "neC");
    EXPECT_EQ(std::filesystem::directory_iterator(root + "/save")->path().filename(), "held.sav");
}

// Records left by runs that ended, each settled by the first start that can
// look for what it names: a passing file noted before it was made (no
// identity yet) or on a file system mounted anew (another device) goes by the
// run's token in its name; a copy a kill cut is finished from its complete
// new file while the target holds what the copy left (untouched, with the
// size and time noted, or begun: the new file's first bytes), whatever its
// inode number now, and not once something else replaced it; records of older
// runners (no size and time noted) go by the identity noted, or with another
// inode number by the first bytes. A file gone from a folder now on another
// device than noted is settled where the folder is the run's, as a file of
// the run found in it or the folder's inode and birth time noted tell. A
// record naming a folder that is not there, or a file gone from a folder on
// another device that nothing tells for the run's, is kept, counting the
// starts, until it has been kept through ten starts and thirty days: then it
// goes, with the new file it kept in the runner's own folder.
TEST_F(FileMapping, LeftRecordsSettleByTheirTokenAndGoInTime)
{
    const std::string state = root + "/state", records = state + "/zentravik/replacing",
                      staged = state + "/zentravik/staged", save = root + "/save";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    std::filesystem::create_directories(records);
    std::filesystem::create_directories(staged);
    struct stat area;
    ASSERT_EQ(stat(save.c_str(), &area), 0);
    const std::string dev = std::to_string(area.st_dev), otherDev = std::to_string(area.st_dev + 1);
    auto Entry = [](const std::string& text) { return text + std::string(1, '\0'); };
    // As older runners note a copy, or (noted) with the target's size and time.
    auto Copy = [&](const std::string& source, const std::string& target, const std::string& targetIdentity,
                    const std::string& noted = std::string())
    {
        return Entry("c " + dev + " 0 " + targetIdentity + " " + noted + std::to_string(source.size()) + " " +
                     source + target);
    };
    auto Noted = [](const std::string& path)
    {
        struct stat st;
        stat(path.c_str(), &st);
        return std::to_string(st.st_size) + " " + std::to_string(st.st_mtime) + " ";
    };
    // As this runner notes them: the time to the nanosecond (here, plus nanos).
    auto NotedNanos = [](const std::string& path, long nanos = 0)
    {
        struct stat st;
        stat(path.c_str(), &st);
        return std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + " " +
               std::to_string((st.st_mtim.tv_nsec + nanos) % 1000000000) + " ";
    };
    const std::string a(16, 'a'), b(16, 'b'), c(16, 'c'), d(16, 'd'), e(16, 'e'), i(16, 'i'), j(16, 'j'),
        k(16, 'k');
    // Made under its name, killed before its bytes.
    Write(save + "/.w.sav.7-0-" + a + ".tmp", "");
    Write(records + "/run-" + a, "7\n" + Entry(dev + " 0 " + save + "/.w.sav.7-0-" + a + ".tmp"));
    // Mounted anew: another device, other inodes; one file left, one gone.
    Write(save + "/.x.sav.8-1-" + b + ".tmp", "half");
    Write(records + "/run-" + b, "8\n" + Entry(otherDev + " 12 " + save + "/.x.sav.8-1-" + b + ".tmp") +
                                     Entry(otherDev + " 13 " + save + "/.y.sav.8-2-" + b + ".tmp"));
    // Only a file gone: the folder noted as it is (its inode and birth
    // time), as another folder (born at another time), or not noted.
    struct statx born;
    ASSERT_EQ(statx(AT_FDCWD, save.c_str(), 0, STATX_INO | STATX_BTIME, &born), 0);
    const bool birthTold = (born.stx_mask & STATX_BTIME) != 0;
    auto Folder = [&](long long nanos)
    {
        return Entry("f " + otherDev + " " + std::to_string(born.stx_ino) + " " +
                     std::to_string(born.stx_btime.tv_sec) + " " +
                     std::to_string((born.stx_btime.tv_nsec + nanos) % 1000000000) + " " + save);
    };
    Write(records + "/run-" + k,
          "15\n" + Folder(0) + Entry(otherDev + " 13 " + save + "/.y.sav.15-0-" + k + ".tmp"));
    Write(records + "/run-" + j,
          "16\n" + Folder(1) + Entry(otherDev + " 13 " + save + "/.y.sav.16-0-" + j + ".tmp"));
    Write(records + "/run-" + i, "17\n" + Entry(otherDev + " 13 " + save + "/.y.sav.17-0-" + i + ".tmp"));
    // Copies cut by a kill: one to finish, one over a target replaced since.
    Write(staged + "/.c.sav.9-0-" + d + ".tmp", "NEW!");
    Write(save + "/c.sav", "NEold-and-longer");
    Write(staged + "/.r.sav.9-1-" + d + ".tmp", "stale");
    Write(save + "/r.sav", "replaced");
    const std::string cIdentity = dev + " " + std::to_string(InodeOf(save + "/c.sav"));
    const std::string rIdentity = dev + " " + std::to_string(InodeOf(save + "/r.sav") + 1);
    // Numbered anew by a remount: untouched (noted), begun (noted, and of an
    // older runner); and replaced since (noted: another size, other bytes),
    // by another file or by a later save written over it in place.
    const std::string f(16, 'f');
    Write(staged + "/.u.sav.12-0-" + f + ".tmp", "untouched, then NEW");
    Write(save + "/u.sav", "untouched");
    const std::string uNoted = Noted(save + "/u.sav");
    Write(staged + "/.b.sav.12-1-" + f + ".tmp", "BEGUN and more");
    Write(save + "/b.sav", "BEGUN and more-tail"); // over 21 old bytes
    const std::string bNoted = "21 " + std::to_string(time(nullptr) - 100) + " ";
    Write(staged + "/.o.sav.12-2-" + f + ".tmp", "OLDER RUNNER!");
    Write(save + "/o.sav", "OLDER RUNNER!-old");
    Write(staged + "/.p.sav.12-3-" + f + ".tmp", "the runner's");
    Write(save + "/p.sav", "the player's own");
    Write(staged + "/.l.sav.12-4-" + f + ".tmp", "older save");
    Write(save + "/l.sav", "a later save, written in place");
    const std::string lIdentity = dev + " " + std::to_string(InodeOf(save + "/l.sav"));
    Write(records + "/run-" + f,
          "12\n" + Copy(staged + "/.u.sav.12-0-" + f + ".tmp", save + "/u.sav", dev + " 1", uNoted) +
              Copy(staged + "/.b.sav.12-1-" + f + ".tmp", save + "/b.sav", dev + " 1", bNoted) +
              Copy(staged + "/.o.sav.12-2-" + f + ".tmp", save + "/o.sav", dev + " 1") +
              Copy(staged + "/.p.sav.12-3-" + f + ".tmp", save + "/p.sav", dev + " 1", "4 5 ") +
              Copy(staged + "/.l.sav.12-4-" + f + ".tmp", save + "/l.sav", lIdentity, "4 5 "));
    Write(records + "/run-" + d, "9\n" +
                                     Copy(staged + "/.c.sav.9-0-" + d + ".tmp", save + "/c.sav", cIdentity) +
                                     Copy(staged + "/.r.sav.9-1-" + d + ".tmp", save + "/r.sav", rIdentity));
    // Cut while it grew the target past its old end (the old bytes still
    // there); and one over a target the player replaced within the same
    // second, with as many bytes.
    const std::string h(16, 'h');
    Write(staged + "/.t.sav.13-0-" + h + ".tmp", "NEWBYTES-and-tail");
    Write(save + "/t.sav", "abcdef");
    const std::string tNoted = NotedNanos(save + "/t.sav");
    {
        std::ofstream(save + "/t.sav", std::ios::binary | std::ios::app) << "ES-an";
    }
    Write(staged + "/.n.sav.13-1-" + h + ".tmp", "runner's");
    Write(save + "/n.sav", "player's");
    Write(records + "/run-" + h,
          "13\n" + Copy(staged + "/.t.sav.13-0-" + h + ".tmp", save + "/t.sav", dev + " 1", tNoted) +
              Copy(staged + "/.n.sav.13-1-" + h + ".tmp", save + "/n.sav",
                   dev + " " + std::to_string(InodeOf(save + "/n.sav")), NotedNanos(save + "/n.sav", 1)));
    // Folders that are not there: a passing file, and a copy with its new file.
    Write(staged + "/.g.sav.10-0-" + e + ".tmp", "waiting");
    Write(records + "/run-" + c, "10\n" + Entry(dev + " 5 " + root + "/gone/.z.10-0-" + c + ".tmp"));
    Write(records + "/run-" + e,
          "11\n" + Copy(staged + "/.g.sav.10-0-" + e + ".tmp", root + "/gone/g.sav", dev + " 6"));

    File_RemoveLeftReplacements();
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(save))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"b.sav", "c.sav", "l.sav", "n.sav", "o.sav", "p.sav", "r.sav",
                                           "t.sav", "u.sav"}));
    EXPECT_EQ(Read(save + "/t.sav"), "NEWBYTES-and-tail");
    EXPECT_EQ(Read(save + "/n.sav"), "player's");
    EXPECT_EQ(Read(save + "/c.sav"), "NEW!");
    EXPECT_EQ(Read(save + "/r.sav"), "replaced");
    EXPECT_EQ(Read(save + "/u.sav"), "untouched, then NEW");
    EXPECT_EQ(Read(save + "/b.sav"), "BEGUN and more");
    EXPECT_EQ(Read(save + "/o.sav"), "OLDER RUNNER!");
    EXPECT_EQ(Read(save + "/p.sav"), "the player's own");
    EXPECT_EQ(Read(save + "/l.sav"), "a later save, written in place");
    left.clear();
    for (const auto& entry : std::filesystem::directory_iterator(records))
        left.insert(entry.path().filename().string());
    std::set<std::string> keptRecords = {"run-" + c, "run-" + e, "run-" + i, "run-" + j};
    if (!birthTold) keptRecords.insert("run-" + k); // (a file system that does not tell)
    EXPECT_EQ(left, keptRecords);
    EXPECT_EQ(Read(staged + "/.g.sav.10-0-" + e + ".tmp"), "waiting");
    const std::string kept = Read(records + "/run-" + c);
    EXPECT_EQ(kept.substr(kept.find('\n')), "\n" + Entry(dev + " 5 " + root + "/gone/.z.10-0-" + c + ".tmp"));
    EXPECT_EQ(kept.rfind("10 1 ", 0), 0u) << kept;
    const std::string keptGone = Read(records + "/run-" + j);
    EXPECT_EQ(keptGone.substr(keptGone.find('\n')),
              "\n" + Folder(1) + Entry(otherDev + " 13 " + save + "/.y.sav.16-0-" + j + ".tmp"));

    // A copy over a target that is there, on a disk without room for it.
    const std::string g(16, 'g');
    Write(staged + "/.k.sav.14-0-" + g + ".tmp", "kept until room");
    Write(save + "/k.sav", "old");
    Write(records + "/run-" + g,
          "14\n" + Copy(staged + "/.k.sav.14-0-" + g + ".tmp", save + "/k.sav",
                        dev + " " + std::to_string(InodeOf(save + "/k.sav")), NotedNanos(save + "/k.sav")));
    // (A disk that shares blocks between files would need no room for it.)
    host::FileFault = [](host::FileCall call, const char*) {
        return call == host::FileCall::Reserve ? ENOSPC : call == host::FileCall::Share ? EOPNOTSUPP : 0;
    };
    // Many starts in a short time keep them; the save that waits for room is
    // said once.
    testing::internal::CaptureStderr();
    for (int start = 2; start <= 12; ++start)
        File_RemoveLeftReplacements();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "zentravik: The save of " + save +
                        "/k.sav was cut short (No space left on device): it waits for room, and a start with "
                        "room finishes it\n");
    EXPECT_EQ(Read(records + "/run-" + e).rfind("11 12 ", 0), 0u);
    // Kept for thirty days: the next start drops them, but for the copy
    // whose target is there, which waits for room as long as it takes.
    std::vector<std::string> waited = {c, e, g, i, j};
    if (!birthTold) waited.push_back(k);
    for (const std::string& token : waited)
    {
        const std::string bytes = Read(records + "/run-" + token);
        Write(records + "/run-" + token,
              "1 10 " + std::to_string(time(nullptr) - 30 * 86400 - 60) + bytes.substr(bytes.find('\n')));
    }
    File_RemoveLeftReplacements();
    left.clear();
    for (const auto& entry : std::filesystem::directory_iterator(records))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, std::set<std::string>{"run-" + g});
    EXPECT_EQ(Read(save + "/k.sav"), "old");
    EXPECT_EQ(Read(staged + "/.k.sav.14-0-" + g + ".tmp"), "kept until room");
    host::FileFault = nullptr;
    File_RemoveLeftReplacements();
    EXPECT_EQ(Read(save + "/k.sav"), "kept until room");
    EXPECT_TRUE(std::filesystem::is_empty(records));
    EXPECT_TRUE(std::filesystem::is_empty(staged));
    unsetenv("XDG_STATE_HOME");
}

namespace
{
// Runs fn in a process of its own as the player, its runner state below
// state; the wait status (exit code 0 when fn returned true).
int AsPlayer(const std::string& state, const std::function<bool()>& fn)
{
    const pid_t child = fork();
    if (child == 0)
    {
        if (setgroups(0, nullptr) != 0 || setresgid(kPlayer, kPlayer, kPlayer) != 0 ||
            setresuid(kPlayer, kPlayer, kPlayer) != 0)
            _exit(90);
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        _exit(fn() ? 0 : 1);
    }
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return status;
}

// A start of the player's: settles the records its runs left.
bool PlayerStarts(const std::string& state)
{
    return AsPlayer(state,
                    []
                    {
                        File_RemoveLeftReplacements();
                        return true;
                    }) == 0;
}

// The folder at from mounted again at to (an empty folder), until destroyed.
class BindMount
{
  public:
    BindMount(const std::string& from, const std::string& to) : m_from(from), m_to(to) { Mount(); }
    ~BindMount() { Unmount(); }
    bool Mount()
    {
        if (!m_mounted)
            m_mounted = std::system(("mount --bind '" + m_from + "' '" + m_to + "'").c_str()) == 0;
        return m_mounted;
    }
    void Unmount()
    {
        if (m_mounted && std::system(("umount '" + m_to + "'").c_str()) == 0) m_mounted = false;
    }
    bool Mounted() const { return m_mounted; }

  private:
    std::string m_from, m_to;
    bool m_mounted = false;
};

// The look-ups the test makes fail, and how.
std::string g_failingUnder;
int g_failWith = 0;
int FailLookUps(host::FileCall call, const char* path)
{
    const std::string p = path != nullptr ? path : "";
    return call == host::FileCall::LookUp && p.compare(0, g_failingUnder.size(), g_failingUnder) == 0
               ? g_failWith
               : 0;
}

bool Empty(const std::string& folder)
{
    return !std::filesystem::exists(folder) || std::filesystem::is_empty(folder);
}
} // namespace

// A copy over a save in a folder the player cannot write, cut after its first
// megabyte: by a kill (the run's disk quota ends it there), or failing there
// while the run goes on. The save folder is a mount of its own. The next start
// finishes the copy only once the save can be looked for and is the one the
// copy was writing: not while its drive is not mounted (the empty mount
// point), nor while looking fails (a file system whose process died, a failing
// disk); after a remount that numbered its files anew it does; a save the
// player put in its place is kept. A run that writes the save whole after a
// failed copy leaves no copy to finish. A longer save whose growth past the
// old end cannot be written (a disk that filled after the check) fails before
// any old byte is written over, and one whose copy cannot be noted in the
// run's record (its disk full) is not begun: the old save stays whole, with
// nothing to finish.
TEST_F(FileMapping, ACopyCutShortIsFinishedOnceItsSaveIsThereAgain)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount and to write as another user";
    const std::string disk = root + "/disk", area = disk + "/area", drive = root + "/save/drive",
                      state = root + "/state", target = drive + "/w.sav";
    zktest::FileSystemMount tmpfs(zktest::FileSystemMount::Kind::Tmpfs, disk);
    if (!tmpfs.Made()) GTEST_SKIP() << "no tmpfs can be mounted here";
    chmod(root.c_str(), 0755);
    std::filesystem::create_directories(area);
    std::filesystem::create_directories(drive);
    std::filesystem::create_directories(state);
    ASSERT_EQ(chown(state.c_str(), kPlayer, kPlayer), 0);
    const size_t size = 2 << 20, cut = 1 << 20;
    const std::string oldBytes(size, 'O'), newBytes(size, 'N'), longer(size + cut, 'L'),
        torn = std::string(cut, 'N') + std::string(size - cut, 'O');
    enum Then
    {
        Unmounted,
        NotConnected,
        FailingDisk,
        Renumbered,
        Replaced,
        RunGoesOn,
        RunSavesAgain,
        GrowthFails,
        NoteFails
    };
    struct Case
    {
        const char* name;
        Then then;
    } cases[] = {{"drive not mounted", Unmounted},
                 {"file system gone", NotConnected},
                 {"disk failing", FailingDisk},
                 {"numbered anew", Renumbered},
                 {"replaced by the player", Replaced},
                 {"copy failed, run ended", RunGoesOn},
                 {"copy failed, saved whole later", RunSavesAgain},
                 {"growth failed", GrowthFails},
                 {"note failed", NoteFails}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Write(area + "/w.sav", oldBytes);
        chmod((area + "/w.sav").c_str(), 0666);
        chmod(area.c_str(), 0755);
        BindMount bind(area, drive);
        ASSERT_TRUE(bind.Mounted());
        const bool failsWhole = c.then == GrowthFails || c.then == NoteFails;
        const bool killed = c.then != RunGoesOn && c.then != RunSavesAgain && !failsWhole;
        const std::string& bytes = c.then == GrowthFails ? longer : newBytes;
        const int status =
            AsPlayer(state,
                     [&]
                     {
                         TReplaceFile file;
                         if (!file.Open(target.c_str(), "wb")) return false;
                         std::fwrite(bytes.data(), 1, bytes.size(), file.Stream());
                         if (!file.Sync()) return false;
                         signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
                         struct rlimit limit;
                         getrlimit(RLIMIT_FSIZE, &limit);
                         const rlim_t was = limit.rlim_cur;
                         // The record holds a line and no note more.
                         limit.rlim_cur = c.then == GrowthFails ? size : c.then == NoteFails ? 64 : cut;
                         setrlimit(RLIMIT_FSIZE, &limit);
                         if (file.Commit()) return false;
                         if (c.then != RunSavesAgain) return true;
                         limit.rlim_cur = was;
                         setrlimit(RLIMIT_FSIZE, &limit);
                         return File_Replace(target.c_str(), "saved whole", 11);
                     });
        if (killed)
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
        else
            ASSERT_EQ(status, 0);
        ASSERT_EQ(Read(target), c.then == RunSavesAgain ? "saved whole" : failsWhole ? oldBytes : torn);
        switch (c.then)
        {
            case Unmounted:
                bind.Unmount();
                ASSERT_TRUE(Empty(drive));
                break;
            case NotConnected:
            case FailingDisk:
                g_failingUnder = drive;
                g_failWith = c.then == NotConnected ? ENOTCONN : EIO;
                host::FileFault = FailLookUps;
                break;
            case Renumbered:
                ASSERT_EQ(std::system(("cp -p '" + target + "' '" + area + "/renumbered' && mv '" + area +
                                       "/renumbered' '" + area + "/w.sav'")
                                          .c_str()),
                          0);
                break;
            case Replaced:
                Write(area + "/mine", "the player's");
                ASSERT_EQ(rename((area + "/mine").c_str(), (area + "/w.sav").c_str()), 0);
                break;
            default:
                break;
        }
        if (c.then == Unmounted || c.then == NotConnected || c.then == FailingDisk)
        {
            // Nothing is settled while the save cannot be looked for.
            ASSERT_TRUE(PlayerStarts(state));
            EXPECT_FALSE(Empty(state + "/zentravik/replacing"));
            EXPECT_FALSE(Empty(state + "/zentravik/staged"));
            host::FileFault = nullptr;
            ASSERT_TRUE(bind.Mount());
            EXPECT_EQ(Read(target), torn);
        }
        ASSERT_TRUE(PlayerStarts(state));
        const std::string expected = c.then == Replaced        ? "the player's"
                                     : c.then == RunSavesAgain ? "saved whole"
                                     : failsWhole              ? oldBytes
                                                               : newBytes;
        EXPECT_TRUE(Read(target) == expected) << Read(target).substr(0, 16);
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(drive))
            names.insert(e.path().filename().string());
        EXPECT_EQ(names, std::set<std::string>{"w.sav"});
        EXPECT_TRUE(Empty(state + "/zentravik/replacing"));
        EXPECT_TRUE(Empty(state + "/zentravik/staged"));
    }
}

// Passing files of a killed writer that the file system shows as another
// user's (as one mounted for everyone shows every file as root's) are still
// removed by the next start: the run's token in the name says they are its.
TEST_F(FileMapping, PassingFilesGoWhoeverTheyShowAsTheirOwner)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to write as another user";
    chmod(root.c_str(), 0755);
    const std::string state = root + "/state";
    std::filesystem::create_directories(state);
    ASSERT_EQ(chown(state.c_str(), kPlayer, kPlayer), 0);
    zktest::ExfatMount exfat(root + "/exfat", "allow_other,umask=0");
    for (bool onExfat : {false, true})
    {
        SCOPED_TRACE(onExfat ? "exFAT mounted for everyone" : "files given to root");
        if (onExfat && !exfat.Made())
        {
            std::cout << "skipped on exFAT: it cannot be mounted here\n";
            continue;
        }
        const std::string folder = onExfat ? root + "/exfat/shared" : root + "/save/shared";
        std::filesystem::create_directories(folder);
        chmod(folder.c_str(), 0777);
        Write(folder + "/w.sav", "old");
        chmod((folder + "/w.sav").c_str(), 0666);
        const int status = AsPlayer(state,
                                    [&]
                                    {
                                        File_UseUnnamedReplacements(false);
                                        TReplaceFile file;
                                        if (!file.Open((folder + "/w.sav").c_str(), "wb")) return false;
                                        std::fputs("new", file.Stream());
                                        std::fflush(file.Stream());
                                        raise(SIGKILL);
                                        return false;
                                    });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        std::vector<std::string> passing;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().filename().string()[0] == '.') passing.push_back(e.path().string());
        ASSERT_EQ(passing.size(), 1u);
        if (!onExfat)
        {
            ASSERT_EQ(chown(passing[0].c_str(), 0, 0), 0);
        }
        struct stat st;
        ASSERT_EQ(stat(passing[0].c_str(), &st), 0);
        ASSERT_NE(st.st_uid, kPlayer);
        ASSERT_TRUE(PlayerStarts(state));
        EXPECT_FALSE(std::filesystem::exists(passing[0]));
        EXPECT_EQ(Read(folder + "/w.sav"), "old");
        EXPECT_TRUE(Empty(state + "/zentravik/replacing"));
    }
}

// A writer killed while its passing file lives on an exFAT file system whose
// own process then dies: the mount stays, and every look-up below it fails.
// A start then keeps the record; once the file system is mounted again (its
// files numbered anew), the next start removes the file and the record.
TEST_F(FileMapping, ARecordWaitsWhileItsFileSystemDoesNotAnswer)
{
    const std::string state = root + "/state", area = root + "/exfat/area";
    zktest::ExfatMount exfat(root + "/exfat");
    if (!exfat.Made()) GTEST_SKIP() << "no exFAT file system can be mounted here";
    std::filesystem::create_directories(area);
    Write(area + "/w.sav", "old");
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    {
        ReplaceWriter writer(area + "/w.sav", "new", false, state);
        ASSERT_TRUE(writer.Ready());
        writer.Kill();
    }
    auto Hidden = [&]()
    {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(area))
            n += e.path().filename().string()[0] == '.';
        return n;
    };
    ASSERT_EQ(Hidden(), 1);
    ASSERT_TRUE(exfat.KillServer());
    struct stat st;
    ASSERT_NE(stat((area + "/w.sav").c_str(), &st), 0);
    ASSERT_EQ(errno, ENOTCONN);
    File_RemoveLeftReplacements();
    EXPECT_FALSE(Empty(state + "/zentravik/replacing"));
    exfat.Unmount();
    ASSERT_TRUE(exfat.Mount());
    EXPECT_EQ(Hidden(), 1);
    File_RemoveLeftReplacements();
    EXPECT_EQ(Hidden(), 0);
    EXPECT_EQ(Read(area + "/w.sav"), "old");
    EXPECT_TRUE(Empty(state + "/zentravik/replacing"));
    unsetenv("XDG_STATE_HOME");
}
