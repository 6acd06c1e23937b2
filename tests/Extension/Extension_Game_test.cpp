// Whole games on the real runner: extension packages whose library lies
// beside the game (named as a Windows library), their functions called from
// code, their initialisation and finalisation functions, and external calls
// made by scripts.
#include "Extension_Chunk.h"
#include "Extension_TestLib.h"

#include "Extension/Extension_Main.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace exttest;
using namespace zktest;

namespace
{
std::vector<std::optional<PackageDesc>> Packages(const std::string& init)
{
    FileDesc f;
    f.name = "plug.dll";
    f.kind = 1;
    f.init = init;
    f.final = "ext_final";
    f.functions = {{"ext_init", 0, 12, 2, "", {}},
                   {"ext_final", 1, 12, 2, "", {}},
                   {"plug_add", 2, 12, 2, "ext_add", {2, 2}},
                   {"plug_concat", 3, 0, 1, "ext_concat", {1, 1}}};
    PackageDesc p;
    p.name = "plug";
    p.files = {f};
    return {p};
}

// One room whose one instance runs code in its create event and ends the game.
std::vector<uint8_t> Game(const std::string& code, const std::string& init = "ext_init")
{
    // The compiler of this process finds the extension functions as the runner will.
    ExtCallScope scope;
    EXPECT_TRUE(LoadExtensions(ExtensionFile(Packages(init))));
    GameSource g;
    g.addChunks = [&](GameFileWriter& w) { AddExtensions(w, Packages(init)); };
    g.objects = {{"obj_main", false, false, true, 0, -1, {{0, 0, code + " game_end();"}}}};
    RoomSource r;
    r.name = "room0";
    r.instances = {{0, 0, 0, "", 0}};
    g.rooms = {r};
    std::vector<uint8_t> file;
    std::string error;
    EXPECT_TRUE(BuildGame(g, &file, &error)) << error;
    return file;
}

RunResult RunWithLibrary(const std::vector<uint8_t>& file, std::vector<std::string> args = {})
{
    RunOptions o;
    o.extraFiles["plug.so"] = LibraryBytes();
    o.extraFiles["other.so"] = LibraryBytes(); // for external_define, freed by the script
    o.extraArgs = std::move(args);
    return RunGame(file, o);
}

void ExpectNoSanitizerReport(const RunResult& r)
{
    EXPECT_FALSE(r.timedOut) << r.console;
    EXPECT_EQ(r.console.find("AddressSanitizer"), std::string::npos) << r.console;
    EXPECT_EQ(r.console.find("runtime error"), std::string::npos) << r.console;
}
} // namespace

TEST(ExtensionGame, PackageFunctionsAndExternalCalls)
{
    RunResult r = RunWithLibrary(
        Game("show_debug_message(plug_add(2, 3));"
             "show_debug_message(plug_concat('ab', 'cd'));"
             "var d; d = external_define('other.dll', 'ext_add', dll_cdecl, ty_real, 2, ty_real, ty_real);"
             "show_debug_message(external_call(d, 20, 22));"
             "external_free('other.dll');"
             "show_debug_message(external_call(d, 20, 22));"));
    ExpectNoSanitizerReport(r);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.output, "5\nabcd\n42\n0\n") << r.console;
    // The initialisation function runs before the first room, the finalisation one at the end.
    size_t init = r.console.find("ext_init ran\n");
    size_t start = r.console.find("StartGame() - DONE\n");
    size_t final = r.console.find("ext_final ran\n");
    ASSERT_NE(init, std::string::npos) << r.console;
    EXPECT_LT(init, start);
    ASSERT_NE(final, std::string::npos) << r.console;
    EXPECT_GT(final, start);
}

TEST(ExtensionGame, ExtSwitchTurnsEveryCallOff)
{
    RunResult r = RunWithLibrary(Game("show_debug_message(plug_add(2, 3));"
                                      "show_debug_message(plug_concat('ab', 'cd'));"),
                                 {"-ext"});
    ExpectNoSanitizerReport(r);
    EXPECT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(r.output, "0\n0\n") << r.console;
    EXPECT_EQ(r.console.find("ext_init ran"), std::string::npos) << r.console;
}

TEST(ExtensionGame, MissingInitialisationFunctionStopsTheGame)
{
    RunResult r = RunWithLibrary(Game("show_debug_message('never');", "nope"));
    ExpectNoSanitizerReport(r);
    EXPECT_NE(r.exitCode, 0) << r.console;
    EXPECT_NE(r.output.find("Could not locate initialization function nope"), std::string::npos)
        << r.output << r.console;
    EXPECT_EQ(r.output.find("never"), std::string::npos) << r.output;
}

TEST(ExtensionGame, DamagedExtensionChunkFailsTheLoad)
{
    std::vector<uint8_t> file = Game("show_debug_message('never');");
    uint32_t at = 0, size = 0;
    ASSERT_TRUE(FindChunk(file, "EXTN", &at, &size));
    WriteU32(file, at + 4, (uint32_t)file.size() + 64); // the package lies outside the file
    RunResult r = RunWithLibrary(file);
    ExpectNoSanitizerReport(r);
    EXPECT_NE(r.exitCode, 0) << r.console;
    EXPECT_NE(r.console.find("Chunk EXTN could not be read"), std::string::npos) << r.console;
    EXPECT_EQ(r.output.find("never"), std::string::npos) << r.output;
}
