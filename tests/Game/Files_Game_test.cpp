// Whole games that use the file functions: binary, text and legacy files, ini
// and registry, the file system and file name functions, JSON, zip archives
// and secure map files, all through the real runner with its save area.
#include "Game/Files_Game.h"
#include "support/Support_ExfatMount.h"
#include "support/Support_Game.h"
#include "support/Support_ReplaceWriter.h"

#include "DS/DS_Secure.h"
#include "Platform/Platform_Base64.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace zktest;
namespace fs = std::filesystem;


TEST(FilesGame, TextFilesWriteIntoTheSaveAreaAndReadByLines)
{
    TempDir dir;
    RunResult r =
        RunCode(dir, "f = file_text_open_write('a\\b.txt');"
                     "file_text_write_real(f, 1.5); file_text_write_string(f, 'x');"
                     "file_text_writeln(f); file_text_write_string(f, 'end'); file_text_close(f);"
                     "f = file_text_open_read('a/b.txt');"
                     "show_debug_message(file_text_read_real(f));"
                     "show_debug_message('[' + file_text_readln(f) + ']');"
                     "show_debug_message(file_text_read_string(f));"
                     "show_debug_message(file_text_eof(f)); file_text_close(f);"
                     "s = file_text_open_from_string('ab' + chr(13) + chr(10) + 'cd' + chr(10) + 'e');"
                     "show_debug_message(string_length(file_text_readln(s)));"
                     "show_debug_message(file_text_read_string(s) + string(file_text_eoln(s)));"
                     "file_text_readln(s); file_text_readln(s);"
                     "show_debug_message('[' + file_text_readln(s) + ']' + string(file_text_eof(s)));"
                     "file_text_close(s);"
                     "show_debug_message(file_text_open_read('nowhere.txt'));"
                     "file_text_read_string(s); file_text_write_string(s, 'q');"
                     "show_debug_message(file_text_open_append('a/b.txt'));"
                     "file_text_write_string(1, '!'); file_text_close(1);");
    ExpectCleanExit(r);
    EXPECT_EQ(ReadFile(SaveArea(dir) + "/a/b.txt"), "1.5 x\nend!");
    EXPECT_EQ(Printed(r.output), "1.50\n[ x\n]\nend\n1\n4\ncd1\n[]1\n-1\n1\n");
    EXPECT_NE(r.output.find("File is not opened for reading."), std::string::npos);
    EXPECT_NE(r.output.find("File not opened for writing."), std::string::npos);
    EXPECT_NE(r.console.find("ERROR!!! :: Failed to open file: nowhere.txt"), std::string::npos) << r.console;
    EXPECT_FALSE(fs::exists(dir.Path() + "/a"));
}

TEST(FilesGame, BinaryFilesUseThirtyOneSlotsAndNeverWriteTheGameFiles)
{
    TempDir dir;
    WriteFile(dir.Path() + "/shipped.bin", "XYZ");
    RunResult r =
        RunCode(dir, "for (i = 0; i < 31; i += 1) s[i] = file_bin_open('d1/d2/f' + string(i) + '.bin', 1);"
                     "show_debug_message(string(s[0]) + ' ' + string(s[30]));"
                     "show_debug_message(file_bin_open('extra.bin', 1));"
                     "for (i = 0; i < 31; i += 1) file_bin_close(s[i]);"
                     "f = file_bin_open('d1/d2/f0.bin', 1);"
                     "file_bin_write_byte(f, 65); file_bin_write_byte(f, 322); file_bin_close(f);"
                     "f = file_bin_open('d1/d2/f0.bin', 0); file_bin_write_byte(f, 1);"
                     "show_debug_message(file_bin_size(f));"
                     "show_debug_message(file_bin_read_byte(f)); show_debug_message(file_bin_position(f));"
                     "file_bin_seek(f, 1); show_debug_message(file_bin_read_byte(f));"
                     "show_debug_message(file_bin_read_byte(f)); file_bin_close(f);"
                     "g = file_bin_open('shipped.bin', 2); show_debug_message(file_bin_read_byte(g));"
                     "file_bin_write_byte(g, 33); file_bin_close(g);"
                     "h = file_bin_open('shipped.bin', 0); file_bin_rewrite(h); file_bin_write_byte(h, 7);"
                     "file_bin_close(h); file_bin_close(h); file_bin_read_byte(h);");
    ExpectCleanExit(r);
    EXPECT_EQ(Printed(r.output), "1 31\n-1\n2\n65\n1\n66\n0\n88\n");
    EXPECT_NE(r.output.find("Cannot open another file (maximum exceeded)."), std::string::npos);
    // The byte 322 is written as its low byte; a write in mode 0 changes nothing and says nothing.
    EXPECT_EQ(ReadFile(SaveArea(dir) + "/d1/d2/f0.bin"), "AB");
    EXPECT_NE(r.output.find("Error reading byte."), std::string::npos);
    EXPECT_EQ(ReadFile(dir.Path() + "/shipped.bin"), "XYZ");
    EXPECT_EQ(ReadFile(SaveArea(dir) + "/shipped.bin"), "\7");
    EXPECT_NE(r.output.find("Trying to close unopened file."), std::string::npos);
    EXPECT_NE(r.output.find("File is not opened."), std::string::npos);
}

TEST(FilesGame, LegacyFileLivesInTheSaveArea)
{
    TempDir dir;
    RunResult r =
        RunCode(dir, "file_open_write('legacy.txt'); file_write_real(2.5); file_writeln();"
                     "file_write_string('word'); file_close();"
                     "file_open_read('legacy.txt'); show_debug_message(file_read_real());"
                     "file_readln(); show_debug_message(file_read_string());"
                     "show_debug_message(file_eof()); file_close();"
                     "file_write_string('x'); file_open_read('../../outside.txt'); file_read_string();");
    ExpectCleanExit(r);
    EXPECT_EQ(ReadFile(SaveArea(dir) + "/legacy.txt"), "    2.5000\nword");
    EXPECT_EQ(Printed(r.output), "2.50\nword\n1\n");
    EXPECT_NE(r.output.find("File not opened for writing."), std::string::npos);
    EXPECT_NE(r.output.find("File not opened for reading."), std::string::npos);
}

TEST(FilesGame, IniFilesAndTheRegistry)
{
    TempDir dir;
    RunResult r = RunCode(
        dir,
        "ini_open('cfg/game.ini'); ini_write_string('main', 'name', 'zed'); ini_write_real('main', 'v', 0.5);"
        "ini_close();"
        "ini_open('cfg/game.ini'); show_debug_message(ini_read_string('main', 'name', ''));"
        "show_debug_message(ini_read_real('main', 'v', 9)); show_debug_message(ini_read_string('main', 'v', "
        "''));"
        "show_debug_message(ini_read_string('main', 'q', 3.7));"
        "show_debug_message(ini_read_real('main', 'q', 4)); show_debug_message(ini_key_exists('main', 'v'));"
        "ini_key_delete('main', 'v'); show_debug_message(ini_key_exists('main', 'v'));"
        "show_debug_message(ini_section_exists('main')); ini_close();"
        "ini_open_from_string('[s]' + chr(13) + chr(10) + 'k=v' + chr(13) + chr(10));"
        "show_debug_message(ini_close()); show_debug_message('[' + ini_close() + ']');"
        "show_debug_message(ini_read_real('a', 'b', 6));"
        "registry_write_string('Key', 'one'); registry_write_real('two', 2); registry_write_string('c', "
        "'abc');"
        "show_debug_message(registry_read_string('KEY') + registry_read_string('TWO'));"
        "show_debug_message(registry_read_real('c') + registry_exists('C') + registry_exists('d'));");
    ExpectCleanExit(r);
    const std::string ini = ReadFile(SaveArea(dir) + "/cfg/game.ini");
    EXPECT_EQ(ini, "[main]\r\nname=zed\r\n");
    EXPECT_EQ(Printed(r.output), "zed\n0.50\n0.500000\n3\n4\n1\n0\n1\n[s]\r\nk=v\r\n[]\n6\none2.000000\n1\n");
    EXPECT_NE(r.output.find("Trying to read from undefined INI file"), std::string::npos);
}

TEST(FilesGame, FileSystemAndFileNames)
{
    TempDir dir;
    WriteFile(dir.Path() + "/both.txt", "bundle");
    WriteFile(SaveArea(dir) + "/both.txt", "save");
    WriteFile(dir.Path() + "/only_bundle.txt", "b");
    WriteFile(SaveArea(dir) + "/ro.txt", "r");
    fs::permissions(SaveArea(dir) + "/ro.txt", fs::perms::owner_read | fs::perms::group_read);
    RunResult r = RunCode(
        dir, "show_debug_message(string(file_exists('only_bundle.txt')) + string(file_exists('none.txt')));"
             "show_debug_message(file_delete('only_bundle.txt'));"
             "show_debug_message(file_copy('only_bundle.txt', 'sub/copy.txt'));"
             "show_debug_message(file_copy('none.txt', 'x.txt'));"
             "show_debug_message(file_rename('sub/copy.txt', 'moved.txt'));"
             "show_debug_message(file_delete('moved.txt') + file_exists('moved.txt'));"
             "directory_create('d/e'); show_debug_message(directory_exists('d/e') + directory_exists('q'));"
             "n = 0; f = file_find_first('both.*', 0); while (f != '') { n += 1; f = file_find_next(); }"
             "file_find_close(); show_debug_message(n);"
             "show_debug_message(file_attributes('ro.txt', 0));"
             "show_debug_message(filename_change_ext('a/b.txt', '.dat') + ' ' + filename_change_ext('abc', "
             "'dat'));"
             "show_debug_message(filename_path('x\\y\\z.png') + '|' + filename_dir('x/y/z.png') + '|' +"
             "  filename_name('x/y/z.png') + '|' + filename_ext('x/y/z.png'));"
             "show_debug_message(execute_program('true', '', 1));"
             "show_debug_message(execute_program('no-such-program-here', '', 0));"
             "show_debug_message(string(environment_get_variable('HOME') == '') + '|' + "
             "environment_get_variable('ZK_NONE'));"
             "show_debug_message(parameter_string(-1) == '');");
    ExpectCleanExit(r);
    EXPECT_EQ(Printed(r.output),
              "10\n0\n0\n-1\n1\n1\n1\n1\n33\na/b.dat abc.dat\nx\\y|x/y|z.png|.png\n0\n-1\n0|\n1\n");
    EXPECT_EQ(ReadFile(dir.Path() + "/only_bundle.txt"), "b");
    EXPECT_TRUE(fs::is_directory(SaveArea(dir) + "/d/e"));
    EXPECT_NE(r.console.find("Unable to open source file none.txt"), std::string::npos);
    EXPECT_NE(r.console.find("Cannot execute no-such-program-here"), std::string::npos);
}

TEST(FilesGame, JsonDecodesIntoMapsAndListsAndEncodesBack)
{
    TempDir dir;
    RunResult r = RunCode(
        dir,
        "m = json_decode('[1,2]'); l = ds_map_find_value(m, 'default');"
        "show_debug_message(string(ds_list_size(l)) + string(ds_list_find_value(l, 1)));"
        "show_debug_message(json_encode(m));"
        "show_debug_message(ds_map_find_value(json_decode('word'), 'default'));"
        "show_debug_message(ds_map_find_value(json_decode(3), 'default'));"
        "n = json_decode('{\"a\": null, \"b\": true, \"c\": {\"d\": [\"x\", {\"e\": 1.5}]}}');"
        "show_debug_message(string(ds_map_size(n)) + string(ds_map_find_value(n, 'b')));"
        "show_debug_message(json_encode(n));"
        "k = ds_map_create(); ds_map_add(k, 7.9, 'seven'); show_debug_message(json_encode(k));"
        "ds_map_add_map(k, 'self', k); show_debug_message(json_encode(k));"
        "show_debug_message(json_decode('{\"a\": '));"
        "deep = ''; for (i = 0; i < 5000; i += 1) deep += '['; show_debug_message(json_decode(deep) >= 0);"
        "show_debug_message('[' + json_encode(999) + ']');"
        // Integers beyond 32 bits keep their value.
        "j = json_decode('{\"big\": 12345678901, \"neg\": -12345678901, \"top\": 9007199254740992}');"
        "show_debug_message(string(ds_map_find_value(j, 'big') == 1234567890 * 10 + 1)"
        " + string(ds_map_find_value(j, 'neg') == -1234567890 * 10 - 1)"
        " + string(ds_map_find_value(j, 'top') == power(2, 53)));");
    ExpectCleanExit(r);
    EXPECT_EQ(Printed(r.output), "22\n"
                                 "{ \"default\": [ 1.0, 2.0 ] }\n"
                                 "word\n3.00\n"
                                 "21\n"
                                 "{ \"b\": 1.0, \"c\": { \"d\": [ \"x\", { \"e\": 1.5 } ] } }\n"
                                 "{ \"7\": \"seven\" }\n"
                                 "{ \"self\": null, \"7\": \"seven\" }\n"
                                 "-1\n1\n[]\n111\n");
}

TEST(FilesGame, ZipUnzipWritesOnlyInsideTheSaveArea)
{
    TempDir dir;
    const std::string archive = SaveArea(dir) + "/pack.zip";
    fs::create_directories(SaveArea(dir));
    int error = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    const std::pair<const char*, const char*> entries[] = {
        {"a.txt", "alpha"}, {"sub/b.txt", "beta"}, {"../escape.txt", "no"}, {"/abs.txt", "no"}};
    for (const auto& [name, text] : entries)
    {
        zip_source_t* src = zip_source_buffer(z, text, std::strlen(text), 0);
        ASSERT_GE(zip_file_add(z, name, src, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    ASSERT_EQ(zip_close(z), 0);
    RunResult r = RunCode(dir, "show_debug_message(zip_unzip('pack.zip', 'out'));"
                               "show_debug_message(zip_unzip('missing.zip', 'out'));"
                               "zip_unzip('pack.zip', 3);");
    ExpectCleanExit(r);
    // Four entries counted; the two that leave the folder are refused; a missing archive gives 0.
    EXPECT_NE(r.output.find("entry :oUNZIP: Failed to write compressed file entry :o4\n"), std::string::npos);
    EXPECT_NE(r.output.find("missing.zip for decompression0\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Wrong type of arguments to zip_unzip()"), std::string::npos);
    EXPECT_EQ(ReadFile(SaveArea(dir) + "/out/a.txt"), "alpha");
    EXPECT_EQ(ReadFile(SaveArea(dir) + "/out/sub/b.txt"), "beta");
    EXPECT_FALSE(fs::exists(SaveArea(dir) + "/escape.txt"));
    EXPECT_FALSE(fs::exists(dir.Path() + "/home/data/escape.txt"));
    EXPECT_FALSE(fs::exists("/abs.txt"));
}

TEST(FilesGame, SecureMapsLoadOnlyWithThisMachinesHeader)
{
    TempDir dir;
    // A file written by hand: the header, then base64 of the JSON text and its zero byte.
    const std::string header = DsMap_SecureHeader();
    const std::string json = "{ \"name\": \"zed\", \"list\": [ 1, 2 ] }";
    std::string body(((json.size() + 1 + 2) / 3) * 4 + 1, '\0');
    Base64_Encode(reinterpret_cast<const unsigned char*>(json.c_str()), json.size() + 1, body.data());
    body.resize(std::strlen(body.c_str()));
    WriteFile(SaveArea(dir) + "/hand.dat", header + body);
    std::string changed = header;
    changed[5] = changed[5] == '0' ? '1' : '0';
    WriteFile(SaveArea(dir) + "/changed.dat", changed + body);
    std::string upper = header;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    WriteFile(SaveArea(dir) + "/upper.dat", upper + body);
    WriteFile(SaveArea(dir) + "/short.dat", header);
    WriteFile(SaveArea(dir) + "/notjson.dat", header + "bm90IGpzb24A");

    RunResult r =
        RunCode(dir, "h = ds_map_secure_load('hand.dat');"
                     "show_debug_message(ds_map_find_value(h, 'name') + "
                     "string(ds_list_size(ds_map_find_value(h, 'list'))));"
                     "m = ds_map_create(); ds_map_add(m, 'k', 'v'); ds_map_add(m, 'n', 4);"
                     "ds_map_secure_save(m, 'saved/s.dat'); ds_map_secure_save(999, 'none.dat');"
                     "c = ds_map_secure_load('saved/s.dat');"
                     "show_debug_message(ds_map_find_value(c, 'k') + string(ds_map_find_value(c, 'n')));"
                     "show_debug_message(string(ds_map_secure_load('changed.dat')) + "
                     "string(ds_map_secure_load('upper.dat'))"
                     "  + string(ds_map_secure_load('short.dat')) + string(ds_map_secure_load('notjson.dat'))"
                     "  + string(ds_map_secure_load('missing.dat')));");
    ExpectCleanExit(r);
    EXPECT_EQ(Printed(r.output), "zed2\nv4\n-1-1-1-1-1\n");
    const std::string saved = ReadFile(SaveArea(dir) + "/saved/s.dat");
    EXPECT_EQ(saved.substr(0, 80), header);
    EXPECT_FALSE(fs::exists(SaveArea(dir) + "/none.dat"));
}

namespace
{
// A game that rewrites eight saves every step: six each by a writer of a
// whole file in one call (a buffer, which a slot of the game holds open, a copy
// of it, an ini file, a secure map and a saved game), and a text file and a
// binary file, each written through a slot between its open and its close. Each holds the step's number n
// throughout, so a complete file is one whose parts agree. Run with "check"
// as its last argument it loads the saved game and the secure map instead and
// prints what they hold ("loaded 0" when the load was refused).
std::vector<uint8_t> RewritingGame()
{
    ObjectSource o;
    o.name = "obj_saver";
    o.events = {
        {0, 0,
         "global.n = 0; b = buffer_create(65536, 0, 1);"
         "if (parameter_string(parameter_count() - 1) == 'check') game_load('save.sav');"
         "else global.held = file_bin_open('save.bin', 2);"},
        {3, 0,
         "var n, m, i;"
         "if (parameter_string(parameter_count() - 1) == 'check')"
         "{ show_debug_message('loaded ' + string(global.n)); m = ds_map_secure_load('save.map'); n = -1;"
         "  if (m >= 0 && ds_map_size(m) == 2000) { n = ds_map_find_value(m, 'k0');"
         "    for (i = 1; i < 2000; i += 1) if (ds_map_find_value(m, 'k' + string(i)) != n) n = -1; }"
         "  show_debug_message('map ' + string(n)); game_end(); exit; }"
         "global.n += 1; n = global.n;"
         "buffer_seek(b, 0, 0); for (i = 0; i < 16384; i += 1) buffer_write(b, 5, n);" // start, u32
         "buffer_save(b, 'save.bin'); file_copy('save.bin', 'copy.bin');"
         "ini_open('save.ini'); for (i = 0; i < 300; i += 1) ini_write_real('s', 'k' + string(i), n);"
         "ini_close();"
         "m = ds_map_create(); for (i = 0; i < 2000; i += 1) ds_map_add(m, 'k' + string(i), n);"
         "ds_map_secure_save(m, 'save.map'); ds_map_destroy(m);"
         "game_save('save.sav');"
         "f = file_text_open_write('slot.txt');"
         "for (i = 0; i < 300; i += 1) { file_text_write_string(f, 'k' + string(i) + '=' + string(n));"
         "  file_text_writeln(f); }"
         "file_text_close(f);"
         "f = file_bin_open('slot.bin', 1); for (i = 0; i < 4096; i += 1) file_bin_write_byte(f, n);"
         "file_bin_close(f);"
         "show_debug_message('saved ' + string(n));"
         "if (parameter_string(parameter_count() - 1) == 'once') game_end();"},
    };
    return BuildGameOrFail(OneRoomGame({o}, 60));
}

// Why the rewriting game's file is not a complete one ("" when it is).
std::string Incomplete(const std::string& name, const std::string& bytes)
{
    if (bytes == "<missing>") return name + " is missing";
    if (name == "save.bin" || name == "copy.bin" || name == "slot.bin")
    {
        const size_t size = name == "slot.bin" ? 4096 : 65536;
        if (bytes.size() != size) return name + " has " + std::to_string(bytes.size()) + " bytes";
        for (size_t i = 4; i < bytes.size(); i += 4)
            if (bytes.compare(i, 4, bytes, 0, 4) != 0 || bytes[0] == 0)
                return name + " is mixed at " + std::to_string(i) + ": " +
                       std::to_string((unsigned char)bytes[i]) + " after " +
                       std::to_string((unsigned char)bytes[0]);
        return "";
    }
    // The ini file and the text file: 300 keys, each with the same value.
    std::istringstream in(bytes);
    std::string line, value;
    int keys = 0;
    while (std::getline(in, line))
    {
        if (line.empty() || line[0] != 'k') continue;
        const std::string v = line.substr(line.find('=') + 1);
        if (keys++ == 0) value = v;
        if (v != value) return name + " is mixed";
    }
    return keys == 300 ? "" : name + " has " + std::to_string(keys) + " keys";
}

} // namespace

// The runner is killed at some moment of a step that rewrites every kind of
// whole-file save: each file left is a whole old or new one, and the saved
// game and the secure map load. A game that ends by itself leaves nothing but
// its files behind. Files with a second name (outside the save area), which
// are written in place, are whole once the next start has finished what the
// kill cut, and the other name has the same bytes.
TEST(FilesGame, SavesSurviveAKillWhileTheyAreRewritten)
{
    const std::vector<uint8_t> game = RewritingGame();
    {
        TempDir dir;
        RunOptions once;
        once.extraArgs = {"once"};
        RunResult r = RunGameIn(dir, game, once);
        ExpectCleanExit(r);
        // (the runner's own achievement cache is written there too)
        EXPECT_EQ(Tree(SaveArea(dir)),
                  (std::vector<std::string>{"copy.bin", "playerachievementcache.dat", "save.bin", "save.ini",
                                            "save.map", "save.sav", "slot.bin", "slot.txt"}));
    }
    const std::vector<std::string> saves = {"save.bin", "copy.bin", "save.ini", "save.map",
                                            "save.sav", "slot.bin", "slot.txt"};
    for (const auto& [delayMs, linked] :
         {std::pair{0, false}, std::pair{40, false}, std::pair{90, false}, std::pair{170, false},
          std::pair{260, false}, std::pair{40, true}, std::pair{170, true}})
    {
        TempDir dir;
        const std::string links = dir.Path() + "/links";
        if (linked)
        {
            RunOptions once;
            once.extraArgs = {"once"};
            ExpectCleanExit(RunGameIn(dir, game, once));
            fs::create_directories(links);
            for (const std::string& name : saves)
                fs::create_hard_link(SaveArea(dir) + "/" + name, links + "/" + name);
        }
        RunOptions options;
        options.whileRunning = KillAfterFirstSave(delayMs);
        RunResult r = RunGameIn(dir, game, options);
        ASSERT_EQ(r.exitCode, 128 + SIGKILL) << delayMs << "\n" << r.console;
        // A whole-file save is whole at once; a slot's file once the next
        // start has put back the old file a kill left aside (the name may be
        // missing in the instant its open moves the old file aside).
        for (const char* name : {"save.bin", "copy.bin", "save.ini"})
            if (!linked)
            {
                EXPECT_EQ(Incomplete(name, ReadFile(SaveArea(dir) + "/" + name)), "") << delayMs;
            }
        RunOptions check;
        check.extraArgs = {"check"};
        fs::remove(dir.Path() + "/out.txt");
        RunResult loaded = RunGameIn(dir, game, check);
        ExpectCleanExit(loaded);
        EXPECT_EQ(loaded.output.find("loaded 0"), std::string::npos) << delayMs << "\n" << loaded.console;
        EXPECT_NE(loaded.output.find("loaded "), std::string::npos) << delayMs << "\n" << loaded.console;
        EXPECT_EQ(loaded.output.find("map -1"), std::string::npos) << delayMs << "\n" << loaded.console;
        EXPECT_NE(loaded.output.find("map "), std::string::npos) << delayMs << "\n" << loaded.console;
        for (const char* name : {"save.bin", "copy.bin", "save.ini", "slot.txt", "slot.bin"})
            EXPECT_EQ(Incomplete(name, ReadFile(SaveArea(dir) + "/" + name)), "") << delayMs;
        for (const std::string& name : saves)
            if (linked)
            {
                EXPECT_EQ(ReadFile(links + "/" + name), ReadFile(SaveArea(dir) + "/" + name)) << name;
            }
        // The check run cleared what the killed one was writing.
        for (const std::string& name : Tree(SaveArea(dir)))
            EXPECT_NE(name[0], '.') << delayMs << " " << name;
    }
}

// Links placed in the save area: one to a file and one to a folder outside
// it, and one that points outside at nothing yet. No write goes through them
// and no read follows them; each is refused as a name outside the save area
// is. A link that stays inside the save area works as before.
TEST(FilesGame, LinksInTheSaveAreaDoNotLeadOutOfIt)
{
    TempDir dir;
    const std::string save = SaveArea(dir), outside = dir.Path() + "/outside";
    WriteFile(outside + "/secret.txt", "keep");
    WriteFile(save + "/real.txt", "inner");
    fs::create_directory_symlink(outside, save + "/link_dir");
    fs::create_symlink(outside + "/secret.txt", save + "/link_file.txt");
    fs::create_symlink(outside + "/made.txt", save + "/dangling.txt");
    fs::create_symlink("real.txt", save + "/inner_link.txt");
    RunResult r =
        RunCode(dir, "show_debug_message(file_text_open_write('link_file.txt'));"
                     "show_debug_message(file_text_open_write('link_dir/new.txt'));"
                     "show_debug_message(file_text_open_write('dangling.txt'));"
                     "show_debug_message(file_exists('link_file.txt'));"
                     "show_debug_message(file_text_open_read('link_dir/secret.txt'));"
                     "ini_open('link_dir/a.ini'); ini_write_real('s', 'k', 1); ini_close();"
                     "b = buffer_create(4, 0, 1); buffer_save(b, 'link_dir/b.bin');"
                     "f = file_bin_open('link_dir/c.bin', 1); file_bin_close(f);"
                     "f = file_text_open_write('inner_link.txt'); file_text_write_string(f, 'changed');"
                     "file_text_close(f);");
    ExpectCleanExit(r);
    EXPECT_EQ(Printed(r.output), "-1\n-1\n-1\n0\n-1\n");
    EXPECT_NE(r.console.find("Error! not allowing save with filename '" + dir.Path() + "/link_file.txt'"),
              std::string::npos)
        << r.console;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(outside))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"secret.txt"});
    EXPECT_EQ(ReadFile(outside + "/secret.txt"), "keep");
    // The link inside the area still leads to its file, and stays a link.
    EXPECT_EQ(ReadFile(save + "/real.txt"), "changed");
    EXPECT_TRUE(fs::is_symlink(save + "/inner_link.txt"));
}

// A binary file written byte by byte, far past one stream buffer, reads back
// whole; a read-write slot that turns between reading and writing at every
// byte keeps its place on both sides of each turn.
TEST(FilesGame, ABinaryFileWrittenByteByByteRoundTrips)
{
    TempDir dir;
    RunResult r = RunCode(
        dir,
        "b = file_bin_open('bytes.bin', 1);"
        "for (i = 0; i < 20000; i += 1) file_bin_write_byte(b, i * 7 + floor(i / 256));"
        "file_bin_close(b);"
        "b = file_bin_open('bytes.bin', 0); n = file_bin_size(b); bad = 0;"
        "for (i = 0; i < n; i += 1) if (file_bin_read_byte(b) != (i * 7 + floor(i / 256)) mod 256) bad += 1;"
        "file_bin_close(b); show_debug_message(string(n) + ' ' + string(bad));"
        "b = file_bin_open('bytes.bin', 2);"
        "for (i = 0; i < 20000; i += 2) { v = file_bin_read_byte(b); file_bin_write_byte(b, v + 1); }"
        "show_debug_message(file_bin_position(b)); file_bin_close(b);");
    ExpectCleanExit(r);
    EXPECT_EQ(Printed(r.output), "20000 0\n20000\n");
    const std::string bytes = ReadFile(SaveArea(dir) + "/bytes.bin");
    ASSERT_EQ(bytes.size(), 20000u);
    // Every odd byte became the byte before it, plus one.
    const auto written = [](size_t i) { return static_cast<unsigned char>(i * 7 + i / 256); };
    size_t bad = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (static_cast<unsigned char>(bytes[i]) !=
            (i % 2 == 0 ? written(i) : static_cast<unsigned char>(written(i - 1) + 1)))
            ++bad;
    EXPECT_EQ(bad, 0u);
}

// A name longer than a folder can hold is a file that cannot be opened, for
// every writer: -1 where the open gives a slot, nothing written anywhere (said
// once for each name), and a name of the longest length works.
TEST(FilesGame, ANameTooLongForTheFolderIsNotOpened)
{
    TempDir dir;
    RunResult r = RunCode(
        dir, "n = string_repeat('n', 300);"
             "show_debug_message(file_text_open_write(n)); show_debug_message(file_text_open_append(n));"
             "show_debug_message(file_bin_open(n, 1)); show_debug_message(file_bin_open(n, 2));"
             "show_debug_message(file_bin_open('sub/' + n, 2)); show_debug_message(file_exists(n));"
             "file_open_write(n); file_write_string('x');"
             "ini_open(n); ini_write_string('s', 'k', 'v'); ini_close();"
             "b = buffer_create(4, 0, 1); buffer_save(b, n);"
             "m = ds_map_create(); ds_map_add(m, 'k', 1); ds_map_secure_save(m, n);"
             "show_debug_message(ds_map_secure_load(n));"
             "m = string_repeat('m', 255); f = file_text_open_write(m); file_text_write_string(f, 'ok');"
             "file_text_close(f); show_debug_message(file_exists(m));");
    ExpectCleanExit(r);
    auto refused = [&](const std::string& folder)
    { return "The save of " + SaveArea(dir) + folder + std::string(300, 'n') + " was refused (File name too long)\n"; };
    EXPECT_EQ(Printed(r.output), refused("/") + "-1\n-1\n-1\n-1\n" + refused("/sub/") + "-1\n0\n-1\n1\n");
    EXPECT_NE(r.output.find("File not opened for writing."), std::string::npos);
    EXPECT_NE(r.console.find("Error opening binary file " + std::string(300, 'n')), std::string::npos);
    EXPECT_EQ(Tree(SaveArea(dir)),
              (std::vector<std::string>{std::string(255, 'm'), "playerachievementcache.dat", "sub/"}));
    EXPECT_EQ(ReadFile(SaveArea(dir) + "/" + std::string(255, 'm')), "ok");
}

// Real keys past 32 bits are written as the decimal text of their integer
// part, every key its own member, through json_encode, json_decode and the
// secure map files.
TEST(FilesGame, LargeRealKeysKeepTheirDigits)
{
    TempDir dir;
    RunResult r = RunCode(
        dir, "m = ds_map_create(); ds_map_add(m, 2147483648, 'a'); ds_map_add(m, -2147483649, 'b');"
             "ds_map_add(m, 12345678901.75, 'c'); ds_map_add(m, 100000000000000000000, 'd');"
             "ds_map_add(m, -7.5, 'e');"
             "t = json_encode(m); show_debug_message(t);"
             "keys[0] = '2147483648'; keys[1] = '-2147483649'; keys[2] = '12345678901';"
             "keys[3] = '100000000000000000000'; keys[4] = '-7';"
             "j = json_decode(t); s = ''; for (i = 0; i < 5; i += 1) s += ds_map_find_value(j, keys[i]);"
             "show_debug_message(string(ds_map_size(j)) + s);"
             "ds_map_secure_save(m, 'keys.dat'); k = ds_map_secure_load('keys.dat');"
             "s = ''; for (i = 0; i < 5; i += 1) s += ds_map_find_value(k, keys[i]);"
             "show_debug_message(string(ds_map_size(k)) + s);");
    ExpectCleanExit(r);
    const std::string printed = Printed(r.output);
    for (const char* member : {"\"2147483648\": \"a\"", "\"-2147483649\": \"b\"", "\"12345678901\": \"c\"",
                               "\"100000000000000000000\": \"d\"", "\"-7\": \"e\""})
        EXPECT_NE(printed.find(member), std::string::npos) << member << "\n" << printed;
    EXPECT_NE(printed.find("\n5abcde\n5abcde\n"), std::string::npos) << printed;
}

// Maps nested 300 and 5,000 deep are written whole by json_encode and come
// back whole from json_decode and from a secure map file, which replaces the
// older file of that name.
TEST(FilesGame, DeepMapsAreWrittenAndReadWhole)
{
    TempDir dir;
    RunResult r = RunCode(
        dir, "old = ds_map_create(); ds_map_add(old, 'old', 1); ds_map_secure_save(old, 'deep.dat');"
             "for (d = 0; d < 2; d += 1) {"
             "  depth = 300; if (d == 1) depth = 5000; root = ds_map_create(); c = root;"
             "  for (i = 1; i < depth; i += 1) { x = ds_map_create(); ds_map_add_map(c, 'k', x); c = x; }"
             "  ds_map_add(c, 'leaf', 'bottom'); t = json_encode(root);"
             "  show_debug_message(string(string_count('{', t)) + ' ' + string(string_count('}', t)));"
             "  for (w = 0; w < 2; w += 1) {"
             "    if (w == 0) c = json_decode(t); else { ds_map_secure_save(root, 'deep.dat');"
             "      c = ds_map_secure_load('deep.dat'); show_debug_message(ds_map_exists(c, 'old')); }"
             "    n = 1; while (ds_map_exists(c, 'k')) { c = ds_map_find_value(c, 'k'); n += 1; }"
             "    show_debug_message(string(n) + ds_map_find_value(c, 'leaf')); } }");
    ExpectCleanExit(r);
    EXPECT_EQ(Printed(r.output), "300 300\n300bottom\n0\n300bottom\n5000 5000\n5000bottom\n0\n5000bottom\n");
}

// The game's own files named as the runner names the files it writes before
// a rename, made by every kind of writer, and one shipped with the game: the
// game finds, tests and lists each of them, and so does its next run.
TEST(FilesGame, FilesNamedLikeTheRunnersOwnAreTheGames)
{
    const std::string names[] = {".save.99999999-0.tmp", ".scores.2024-12.tmp", "sub/.slot.88888888-3.tmp",
                                 ".bin.12345-6.tmp",     ".copy.4242-0.tmp",    ".incl.77777777-1.tmp"};
    std::string report = "l = '';";
    for (const std::string& n : names)
        report +=
            "l += string(file_exists('" + n + "')) + ':' + string(file_attributes('" + n + "', 0)) + ' ';";
    report += "show_debug_message(l); l = ''; n = file_find_first('*.tmp', 0);"
              "while (n != '') { l += n + ' '; n = file_find_next(); } file_find_close();"
              "show_debug_message(l + '| ' + file_find_first('sub/*', 0)); file_find_close();";
    const std::string writes =
        "f = file_text_open_write('.save.99999999-0.tmp'); file_text_write_string(f, 'text'); "
        "file_text_close(f);"
        "b = buffer_create(4, 0, 1); buffer_fill(b, 0, 1, 7, 4); buffer_save(b, '.scores.2024-12.tmp');"
        "ini_open('sub/.slot.88888888-3.tmp'); ini_write_real('s', 'k', 1); ini_close();"
        "f = file_bin_open('.bin.12345-6.tmp', 1); file_bin_write_byte(f, 65); file_bin_close(f);"
        "file_copy('.save.99999999-0.tmp', '.copy.4242-0.tmp');";
    TempDir dir;
    RunOptions options;
    options.extraFiles = {{".incl.77777777-1.tmp", "shipped"}};
    for (const std::string& code : {writes + report, report})
    {
        ObjectSource o;
        o.name = "obj";
        o.events = {{0, 0, code + "game_end();"}};
        fs::remove(dir.Path() + "/out.txt");
        RunResult r = RunGameIn(dir, BuildGameOrFail(OneRoomGame({o})), options);
        ExpectCleanExit(r);
        // Hidden (a leading dot) plain files: 2 + 32.
        EXPECT_EQ(Printed(r.output),
                  "1:34 1:34 1:34 1:34 1:34 1:34 \n"
                  ".bin.12345-6.tmp .copy.4242-0.tmp .save.99999999-0.tmp .scores.2024-12.tmp "
                  ".incl.77777777-1.tmp | .slot.88888888-3.tmp\n")
            << r.console;
    }
    EXPECT_EQ(Tree(SaveArea(dir)),
              (std::vector<std::string>{".bin.12345-6.tmp", ".copy.4242-0.tmp", ".save.99999999-0.tmp",
                                        ".scores.2024-12.tmp", "playerachievementcache.dat", "sub/",
                                        "sub/.slot.88888888-3.tmp"}));
    EXPECT_EQ(ReadFile(SaveArea(dir) + "/.copy.4242-0.tmp"), "text");
    EXPECT_EQ(ReadFile(SaveArea(dir) + "/.scores.2024-12.tmp"), std::string(4, '\7'));
    EXPECT_EQ(ReadFile(SaveArea(dir) + "/sub/.slot.88888888-3.tmp"), "[s]\r\nk=1.000000\r\n");
}

// Runs sharing one save area. A writer was killed in the middle of a save,
// leaving the file it was writing under its passing name: the next start
// removes that file and nothing else. That run keeps files of the runner's
// naming open in slots and rewrites whole-file saves every step while other
// runs start on the same save area (in process-id namespaces of their own
// where the system allows): the others see the open files, every save reads
// back whole, every copy succeeds, and the slots end with all they were given.
TEST(FilesGame, RunsSharingASaveAreaTouchOnlyWhatAKilledRunLeft)
{
    ObjectSource o;
    o.name = "obj_sharer";
    o.events = {
        {0, 0,
         "if (parameter_string(parameter_count() - 1) == 'other') {"
         "  show_debug_message('other sees ' + file_find_first('.log*', 0) + ' ' + file_find_first('.data*', "
         "0));"
         "  file_find_close(); game_end(); exit; }"
         "global.t = file_text_open_write('.log.99999999-0.tmp'); file_text_write_string(global.t, 'first');"
         "global.b = file_bin_open('.data.12345-6.tmp', 1); file_bin_write_byte(global.b, 1);"
         "global.big = buffer_create(1048576, 0, 1); global.n = 0; global.bad = 0;"},
        {3, 0,
         "if (parameter_string(parameter_count() - 1) == 'other') exit;"
         "var n, c; global.n += 1; n = global.n mod 250 + 1;"
         "buffer_fill(global.big, 0, 1, n, 1048576); buffer_save(global.big, 'big.bin');"
         "c = buffer_load('big.bin');"
         "if (c < 0) global.bad += 1;"
         "else { if (buffer_get_size(c) != 1048576 || buffer_peek(c, 0, 1) != n || buffer_peek(c, 1048575, "
         "1) != n)"
         "  global.bad += 1; buffer_delete(c); }"
         "if (file_copy('big.bin', 'copy.bin') != 0) global.bad += 1;"
         "ini_open('s.ini'); ini_write_real('s', 'k', n); ini_close();"
         "show_debug_message('saved ' + string(global.n));"
         "if (file_exists('stop')) { file_text_write_string(global.t, ' second'); file_text_close(global.t);"
         "  file_bin_write_byte(global.b, 2); file_bin_close(global.b);"
         "  show_debug_message('bad ' + string(global.bad)); game_end(); }"},
    };
    const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({o}, 60));
    TempDir dir;
    const std::string save = SaveArea(dir), state = dir.Path() + "/home/state";
    WriteFile(save + "/left.sav", "old");
    {
        ReplaceWriter killed(save + "/left.sav", "half of it", false, state);
        ASSERT_TRUE(killed.Ready());
    }
    ASSERT_EQ(Tree(save).size(), 2u); // left.sav and the file that was to replace it

    const bool ownNamespace = std::system("unshare --pid --fork true >/dev/null 2>&1") == 0;
    std::vector<std::string> others;
    RunOptions options;
    options.timeoutSeconds = 120;
    options.whileRunning = [&](int, const std::string& console)
    {
        if (console.find("saved 2\n") == std::string::npos) return true;
        for (int i = 0; i < 3; ++i)
        {
            TempDir otherDir;
            RunOptions other;
            other.extraArgs = {"other"};
            other.environment = {{"XDG_DATA_HOME", dir.Path() + "/home/data"}, {"XDG_STATE_HOME", state}};
            if (ownNamespace) other.launcher = {"unshare", "--pid", "--fork"};
            RunResult r = RunGameIn(otherDir, game, other);
            ExpectCleanExit(r);
            others.push_back(Printed(r.output));
        }
        WriteFile(save + "/stop", "");
        return false;
    };
    RunResult r = RunGameIn(dir, game, options);
    ExpectCleanExit(r);
    EXPECT_NE(r.output.find("\nbad 0\n"), std::string::npos) << r.output;
    EXPECT_EQ(others, std::vector<std::string>(3, "other sees .log.99999999-0.tmp .data.12345-6.tmp\n"));
    EXPECT_EQ(Tree(save),
              (std::vector<std::string>{".data.12345-6.tmp", ".log.99999999-0.tmp", "big.bin", "copy.bin",
                                        "left.sav", "playerachievementcache.dat", "s.ini", "stop"}));
    EXPECT_EQ(ReadFile(save + "/left.sav"), "old");
    EXPECT_EQ(ReadFile(save + "/.log.99999999-0.tmp"), "first second");
    EXPECT_EQ(ReadFile(save + "/.data.12345-6.tmp"), "\1\2");
    EXPECT_EQ(ReadFile(save + "/big.bin").size(), 1048576u);
    // Every run's record of passing names went with it, and so did the
    // runner's folder, left empty.
    EXPECT_FALSE(fs::exists(state + "/zentravik"));
}

// Whole-file writers on a file that one of the game's slots holds open: the
// writer's bytes replace what the slot wrote before, and what the slot
// writes after lands at the slot's own position in them, as writing the file
// itself would (two slots on one file each go on so). A reading slot reads
// the new bytes. Each kind of slot and each kind of writer once; and the same
// where the new bytes are given to the file by sharing blocks.
TEST(FilesGame, WholeFileWritersKeepTheFileAnOpenSlotHolds)
{
    struct Case
    {
        const char* name;
        std::string code, expected, printed;
    } cases[] = {
        {"text.txt",
         "f = file_text_open_write('text.txt'); file_text_write_string(f, 'first'); buffer_save(b, "
         "'text.txt');"
         "file_text_write_string(f, 'second'); file_text_close(f);",
         std::string("XYZ\0\0second", 11), ""},
        {"both.ini",
         "f = file_bin_open('both.ini', 2); for (i = 0; i < 10; i += 1) file_bin_write_byte(f, 48 + i);"
         "ini_open('both.ini'); ini_write_string('s', 'k', 'v'); ini_close();"
         "for (i = 0; i < 10; i += 1) file_bin_write_byte(f, 97 + i); file_bin_close(f);",
         "[s]\r\nk=v\r\nabcdefghij", ""},
        {"write.bin",
         "f = file_bin_open('write.bin', 1); file_bin_write_byte(f, 97); file_bin_write_byte(f, 98);"
         "file_bin_write_byte(f, 99); file_copy('source.txt', 'write.bin'); file_bin_write_byte(f, 100);"
         "file_bin_write_byte(f, 101); file_bin_close(f);",
         "COPdeD", ""},
        {"legacy.txt",
         "file_open_write('legacy.txt'); file_write_string('first'); buffer_save_ext(b, 'legacy.txt', 0, 3);"
         "file_write_string('second'); file_close();",
         std::string("XYZ\0\0second", 11), ""},
        {"read.txt",
         "file_open_read('read.txt'); buffer_save(b, 'read.txt'); show_debug_message(file_read_string());"
         "file_close();",
         "XYZ", "XYZ\n"},
        {"two.bin",
         "f = file_bin_open('two.bin', 2); file_bin_write_byte(f, 97); file_bin_write_byte(f, 98);"
         "g = file_text_open_append('two.bin'); file_text_write_string(g, 'cd'); buffer_save(b, 'two.bin');"
         "file_text_write_string(g, 'ef'); buffer_save(b, 'two.bin'); file_bin_write_byte(f, 103);"
         "file_text_write_string(g, 'hi'); file_bin_close(f); file_text_close(g);",
         "XYghi", ""},
    };
    const auto [code, printed] = CodeOfCases(cases, "b");
    ObjectSource o;
    o.name = "obj";
    o.events = {{0, 0, code + "\ngame_end();"}};
    const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({o}));
    // Each file replaced by a new one; then, on btrfs, each file root's in a
    // folder keeping each file to its owner, so that the new bytes are given
    // to the file in place (by sharing the new file's blocks).
    for (const bool inPlace : {false, true})
    {
        SCOPED_TRACE(inPlace ? "in place, on btrfs" : "replaced");
        TempDir dir;
        const std::string save = SaveArea(dir);
        std::unique_ptr<FileSystemMount> disk;
        RunOptions options;
        if (inPlace)
        {
            if (geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0) break;
            for (const char* own : {"", "/home", "/home/data", "/home/state", "/home/config"})
            {
                fs::create_directories(dir.Path() + own);
                fs::permissions(dir.Path() + own, fs::perms(0777));
            }
            disk = std::make_unique<FileSystemMount>(FileSystemMount::Kind::Btrfs, dir.Path() + "/home/data");
            if (!disk->Made()) break;
            for (const Case& c : cases)
                WriteFile(save + "/" + c.name, "");
            options.launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        }
        WriteFile(save + "/source.txt", "COPIED");
        WriteFile(save + "/read.txt", "old line");
        if (inPlace)
        {
            for (const fs::directory_entry& e : fs::directory_iterator(save))
                fs::permissions(e.path(), fs::perms(0666));
            fs::permissions(save, fs::perms(01777));
        }
        std::map<std::string, ino_t> inodes;
        struct stat st;
        for (const Case& c : cases)
            if (stat((save + "/" + c.name).c_str(), &st) == 0) inodes[c.name] = st.st_ino;
        RunResult r = RunGameIn(dir, game, options);
        ExpectCleanExit(r);
        EXPECT_EQ(Printed(r.output), printed);
        for (const Case& c : cases)
        {
            EXPECT_EQ(ReadFile(save + "/" + c.name), c.expected) << c.name;
            // (in place: the same file)
            if (inPlace)
            {
                EXPECT_TRUE(stat((save + "/" + c.name).c_str(), &st) == 0 && st.st_ino == inodes[c.name])
                    << c.name;
            }
        }
        EXPECT_EQ(Tree(save),
                  (std::vector<std::string>{"both.ini", "legacy.txt", "playerachievementcache.dat",
                                            "read.txt", "source.txt", "text.txt", "two.bin", "write.bin"}));
    }
}

// Names whose passing name would be cut inside a character (83 snowmen are
// 249 bytes): every whole-file writer saves them, and nothing else is left,
// also on a file system that refuses names that are not UTF-8 (exFAT, where
// the new file has its passing name from the start).
TEST(FilesGame, LongNamesOfManyByteCharactersAreSaved)
{
    const std::string snowman = "\xE2\x98\x83";
    std::string n, m = "x";
    for (int i = 0; i < 84; ++i)
    {
        if (i < 83) n += snowman;
        m += snowman;
    }
    TempDir dir;
    ExfatMount exfat(dir.Path() + "/exfat");
    for (bool onExfat : {false, true})
    {
        SCOPED_TRACE(onExfat ? "exFAT" : "the test's disk");
        if (onExfat && !exfat.Made()) GTEST_SKIP() << "no exFAT file system can be mounted here";
        RunOptions options;
        if (onExfat) options.environment = {{"XDG_DATA_HOME", dir.Path() + "/exfat/data"}};
        const std::string save = onExfat ? dir.Path() + "/exfat/data/TestGame" : SaveArea(dir);
        ObjectSource o;
        o.name = "obj";
        o.events = {
            {0, 0,
             "n = string_repeat('" + snowman + "', 83); m = 'x' + string_repeat('" + snowman +
                 "', 84); b = buffer_create(3, 0, 1); buffer_fill(b, 0, 1, 65, 3); buffer_save(b, n);"
                 "file_copy(n, m); ini_open(n + 'i'); ini_write_real('s', 'k', 1); ini_close();"
                 "show_debug_message(file_exists(n) + file_exists(m) + file_exists(n + 'i')); game_end();"}};
        fs::remove(dir.Path() + "/out.txt");
        RunResult r = RunGameIn(dir, BuildGameOrFail(OneRoomGame({o})), options);
        ExpectCleanExit(r);
        EXPECT_EQ(Printed(r.output), "3\n");
        EXPECT_EQ(ReadFile(save + "/" + n), "AAA");
        EXPECT_EQ(ReadFile(save + "/" + m), "AAA");
        EXPECT_EQ(ReadFile(save + "/" + n + "i"), "[s]\r\nk=1.000000\r\n");
        EXPECT_EQ(Tree(save).size(), 4u);
    }
}

// Names of up to 255 characters but more than 255 bytes: a file system that
// counts characters (exFAT, NTFS) takes them from every whole-file writer and
// a text slot, one that counts bytes (the test's disk, tmpfs) refuses them
// all, each writer with its own answer, and a name over 255 characters is
// refused everywhere. Nothing else is left in the save area.
TEST(FilesGame, WhetherALongNameFitsIsTheFileSystemsToSay)
{
    using Kind = FileSystemMount::Kind;
    struct Case
    {
        const char* name;
        bool own; // the test's disk, no mount
        Kind kind;
        bool countsCharacters;
    } cases[] = {{"the test's disk", true, Kind::Tmpfs, false},
                 {"tmpfs", false, Kind::Tmpfs, false},
                 {"exFAT", false, Kind::Exfat, true},
                 {"NTFS", false, Kind::Ntfs, true}};
    // Each writer's file is its letter followed by the tail: 86 characters
    // (256 bytes), 200 (399 bytes), 255 (509 bytes) and 256 (511 bytes).
    const std::string snowman = "\xE2\x98\x83", e = "\xC3\xA9";
    const std::vector<std::pair<std::string, int>> tails = {{snowman, 85}, {e, 199}, {e, 254}, {e, 255}};
    const std::string writers = "BCIGT";
    std::string code = "b = buffer_create(3, 0, 1); buffer_fill(b, 0, 1, 65, 3); buffer_save(b, 'src.txt');";
    for (const auto& [c, n] : tails)
        code +=
            "n = string_repeat('" + c + "', " + std::to_string(n) +
            ");"
            "buffer_save(b, 'B' + n); file_copy('src.txt', 'C' + n);"
            "ini_open('I' + n); ini_write_real('s', 'k', 1); ini_close(); game_save('G' + n);"
            "f = file_text_open_write('T' + n); if (f >= 0) { file_text_write_string(f, 'T');"
            " file_text_close(f); }"
            "show_debug_message(string(file_exists('B' + n)) + string(file_exists('C' + n)) +"
            " string(file_exists('I' + n)) + string(file_exists('G' + n)) + string(file_exists('T' + n)));";
    ObjectSource o;
    o.name = "obj";
    o.events = {{0, 0, code + "game_end();"}};
    const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({o}));
    TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.Path() + "/" + std::to_string(&c - cases);
        std::unique_ptr<FileSystemMount> mount;
        if (!c.own)
        {
            mount = std::make_unique<FileSystemMount>(c.kind, folder);
            if (!mount->Made())
            {
                std::cout << "skipped on " << c.name << ": it cannot be mounted here\n";
                continue;
            }
        }
        fs::create_directories(folder);
        RunOptions options;
        options.environment = {{"XDG_DATA_HOME", folder + "/data"}};
        fs::remove(dir.Path() + "/out.txt");
        RunResult r = RunGameIn(dir, game, options);
        ExpectCleanExit(r);
        const std::string save = folder + "/data/TestGame";
        std::vector<std::string> expectedTree = {"playerachievementcache.dat", "src.txt"};
        std::string printed;
        for (const auto& [character, n] : tails)
        {
            const bool fits = c.countsCharacters && n < 255;
            std::string tail;
            for (int i = 0; i < n; ++i)
                tail += character;
            // Each writer's refusal is said, with the file system's reason.
            for (char w : writers)
                if (!fits) printed += "The save of " + save + "/" + w + tail + " was refused (File name too long)\n";
            printed += fits ? "11111\n" : "00000\n";
            for (char w : writers)
                if (fits) expectedTree.push_back(w + tail);
            if (!fits) continue;
            EXPECT_EQ(ReadFile(save + "/B" + tail), "AAA");
            EXPECT_EQ(ReadFile(save + "/C" + tail), "AAA");
            EXPECT_EQ(ReadFile(save + "/I" + tail), "[s]\r\nk=1.000000\r\n");
            EXPECT_EQ(ReadFile(save + "/T" + tail), "T");
        }
        EXPECT_EQ(Printed(r.output), printed);
        std::sort(expectedTree.begin(), expectedTree.end());
        EXPECT_EQ(Tree(save), expectedTree);
    }
}

// A player who may write the saves but not their folder (owned by another
// user, 755), or not rename over them (a folder keeping each file to its
// owner, 1777): every whole-file writer, and a slot opened for writing,
// writes the save itself, in place, and leaves nothing else (the runner's own
// cache, a new file, cannot be made there: said). Run as another user than the
// files' owner.
TEST(FilesGame, SavesInAFolderThePlayerCannotWriteAreWrittenInPlace)
{
    if (geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root to run the game as another user";
    TempDir dir;
    const std::string save = SaveArea(dir);
    const std::vector<std::string> names = {"save.dat", "cfg.ini",  "copy.txt",        "map.dat",
                                            "game.sav", "slot.txt", "sticky/save.dat", "sticky/slot.txt"};
    for (const std::string& n : names)
        WriteFile(save + "/" + n, "old");
    WriteFile(save + "/src.txt", "copied");
    for (const std::string& n : names)
        fs::permissions(save + "/" + n, fs::perms(0666));
    fs::permissions(save + "/sticky", fs::perms(01777));
    fs::permissions(save, fs::perms(0755));
    // The rest of the run's folders are the player's.
    for (const char* own : {"", "/home", "/home/state", "/home/config"})
    {
        fs::create_directories(dir.Path() + own);
        fs::permissions(dir.Path() + own, fs::perms(0777));
    }
    ObjectSource o;
    o.name = "obj";
    o.events = {
        {0, 0,
         "b = buffer_create(3, 0, 1); buffer_fill(b, 0, 1, 78, 3); buffer_save(b, 'save.dat');"
         "buffer_save(b, 'sticky/save.dat'); ini_open('cfg.ini'); ini_write_real('s', 'k', 2); ini_close();"
         "show_debug_message(file_copy('src.txt', 'copy.txt'));"
         "m = ds_map_create(); ds_map_add(m, 'k', 7); ds_map_secure_save(m, 'map.dat');"
         "show_debug_message(ds_map_find_value(ds_map_secure_load('map.dat'), 'k'));"
         "global.kept = 5; game_save('game.sav'); global.kept = 0; game_load('game.sav');"
         "t = file_text_open_write('slot.txt'); file_text_write_string(t, 'S'); file_text_close(t);"
         "t = file_text_open_write('sticky/slot.txt'); file_text_write_string(t, 'S'); file_text_close(t);"},
        {3, 0, "show_debug_message(global.kept); game_end();"}};
    RunOptions options;
    options.launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    RunResult r = RunGameIn(dir, BuildGameOrFail(OneRoomGame({o})), options);
    ExpectCleanExit(r);
    EXPECT_EQ(Printed(r.output), "0\n7\n5\nThe save of " + save +
                                     "/playerachievementcache.dat was refused (Permission denied)\n")
        << r.console;
    EXPECT_EQ(ReadFile(save + "/save.dat"), "NNN");
    EXPECT_EQ(ReadFile(save + "/sticky/save.dat"), "NNN");
    EXPECT_EQ(ReadFile(save + "/cfg.ini"), "[s]\r\nk=2.000000\r\n");
    EXPECT_EQ(ReadFile(save + "/copy.txt"), "copied");
    EXPECT_EQ(ReadFile(save + "/slot.txt"), "S");
    EXPECT_EQ(ReadFile(save + "/sticky/slot.txt"), "S");
    EXPECT_EQ(Tree(save), (std::vector<std::string>{"cfg.ini", "copy.txt", "game.sav", "map.dat", "save.dat",
                                                    "slot.txt", "src.txt", "sticky/", "sticky/save.dat",
                                                    "sticky/slot.txt"}));
}

// A run with root's rights and the player's folders (as `sudo -E` gives)
// between two of the player's: each file root's run writes in place of one
// of the player's (through every whole-file writer and a text slot) keeps
// the player as its owner, with its group and modes, so the player's next run
// writes them all again.
TEST(FilesGame, ARunAsRootLeavesThePlayersFilesThePlayers)
{
    if (geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root to run the game as root and as another user";
    TempDir dir;
    const std::string save = SaveArea(dir), temp = dir.Path() + "/tmp";
    for (const char* own : {"", "/home", "/home/data", "/home/state", "/home/config", "/tmp"})
    {
        fs::create_directories(dir.Path() + own);
        fs::permissions(dir.Path() + own, fs::perms(own == std::string("/tmp") ? 01777 : 0777));
    }
    ObjectSource o;
    o.name = "obj";
    o.events = {{0, 0,
                 "n = parameter_string(parameter_count() - 1);"
                 "b = buffer_create(1, 0, 1); buffer_write(b, 1, ord(n)); buffer_save(b, 'save.dat');"
                 "ini_open('cfg.ini'); ini_write_string('s', 'k', n); ini_close();"
                 "t = file_text_open_write('slot.txt'); show_debug_message(t >= 0);"
                 "file_text_write_string(t, n); file_text_close(t);"
                 "t = file_text_open_write('src.txt'); file_text_write_string(t, 'copy ' + n); file_text_close(t);"
                 "file_copy('src.txt', 'copy.txt');"
                 "m = ds_map_create(); ds_map_add(m, 'k', n); ds_map_secure_save(m, 'map.dat');"
                 "global.kept = n; game_save('game.sav'); game_end();"}};
    const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({o}));
    const std::vector<std::string> files = {"cfg.ini",  "copy.txt", "game.sav",
                                            "map.dat",  "save.dat", "slot.txt"};
    RunOptions player;
    player.environment["TMPDIR"] = temp;
    player.launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    player.extraArgs = {"1"};
    RunResult r = RunGameIn(dir, game, player);
    ExpectCleanExit(r);
    EXPECT_EQ(Printed(r.output), "1\n") << r.console;
    // Modes of the player's choosing, kept too.
    fs::permissions(save + "/save.dat", fs::perms(0640));
    std::map<std::string, struct stat> before;
    for (const std::string& name : files)
        ASSERT_EQ(stat((save + "/" + name).c_str(), &before[name]), 0) << name;

    RunOptions root;
    root.environment = player.environment;
    root.extraArgs = {"2"};
    fs::remove(dir.Path() + "/out.txt");
    r = RunGameIn(dir, game, root);
    ExpectCleanExit(r);
    EXPECT_EQ(ReadFile(save + "/slot.txt"), "2");
    for (const std::string& name : files)
    {
        struct stat st;
        ASSERT_EQ(stat((save + "/" + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_uid, 65534u) << name;
        EXPECT_EQ(st.st_gid, 65534u) << name;
        EXPECT_EQ(st.st_mode, before[name].st_mode) << name;
    }

    player.extraArgs = {"3"};
    fs::remove(dir.Path() + "/out.txt");
    r = RunGameIn(dir, game, player);
    ExpectCleanExit(r);
    EXPECT_EQ(Printed(r.output), "1\n") << r.console;
    EXPECT_EQ(ReadFile(save + "/slot.txt"), "3");
    EXPECT_EQ(ReadFile(save + "/copy.txt"), "copy 3");
    EXPECT_EQ(ReadFile(save + "/save.dat"), "3");
}

// The player of the folders above is killed while a game rewrites a large
// save in each every step: the new bytes are complete before they are given
// to the save, so the next start finishes a save that the kill cut, and each
// save is then a whole one, with nothing left beside it or in the runner's
// own folders. On the test's disk the bytes are copied (with the runner's
// state disk full too: its notes are then kept in its temporary folder); on
// a nearly full btrfs they are given by sharing blocks (the runner's state
// folder on that disk) or through the save's own tail (the state folder
// elsewhere).
TEST(FilesGame, AKilledSaveInAFolderThePlayerCannotWriteIsFinishedByTheNextStart)
{
    if (geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root to run the game as another user";
    ObjectSource o;
    o.name = "obj_big";
    o.events = {
        {0, 0,
         "if (parameter_string(parameter_count() - 1) == 'check') { game_end(); exit; }"
         "global.b = buffer_create(2097152, 0, 1); global.n = 0;"},
        {3, 0,
         "if (parameter_string(parameter_count() - 1) == 'check') exit;"
         "global.n += 1; buffer_fill(global.b, 0, 1, global.n, 2097152); buffer_save(global.b, 'save.dat');"
         "buffer_save(global.b, 'sticky/save.dat'); show_debug_message('saved ' + string(global.n));"}};
    const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({o}, 60));
    struct Case
    {
        const char* name;
        bool btrfs, stateOnDisk, stateFull;
        std::vector<int> delaysMs;
    } cases[] = {{"the test's disk", false, false, false, {0, 25, 60, 110}},
                 {"the state disk full", false, false, true, {0, 40, 60}},
                 {"btrfs, the state folder on it", true, true, false, {40, 45}},
                 {"btrfs, the state folder elsewhere", true, false, false, {35, 45}}};
    for (const Case& c : cases)
        for (int delayMs : c.delaysMs)
        {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(delayMs) + " ms");
            TempDir dir;
            const std::string data = dir.Path() + "/home/data", save = SaveArea(dir);
            std::string state = dir.Path() + "/home/state";
            for (const char* own : {"", "/home", "/home/data", "/home/state", "/home/config"})
            {
                fs::create_directories(dir.Path() + own);
                fs::permissions(dir.Path() + own, fs::perms(0777));
            }
            std::unique_ptr<FileSystemMount> disk;
            RunOptions options;
            if (c.btrfs)
            {
                disk = std::make_unique<FileSystemMount>(FileSystemMount::Kind::Btrfs, data);
                if (!disk->Made())
                {
                    std::cout << "skipped " << c.name << ": it cannot be mounted here\n";
                    break;
                }
                if (c.stateOnDisk)
                {
                    state = data + "/state";
                    fs::create_directories(state);
                    fs::permissions(state, fs::perms(0777));
                    options.environment["XDG_STATE_HOME"] = state;
                }
            }
            // A full state disk: the notes go to the runner's folder in the temporary folder.
            std::unique_ptr<FileSystemMount> stateDisk;
            const std::string temp = dir.Path() + "/tmp";
            if (c.stateFull)
            {
                stateDisk = std::make_unique<FileSystemMount>(FileSystemMount::Kind::Tmpfs, state,
                                                              "size=1m,mode=0777");
                ASSERT_TRUE(stateDisk->Made());
                ASSERT_TRUE(stateDisk->FillTo(0));
                fs::create_directories(temp);
                fs::permissions(temp, fs::perms(01777));
                options.environment["TMPDIR"] = temp;
            }
            for (const char* name : {"save.dat", "sticky/save.dat"})
            {
                WriteFile(save + "/" + name, std::string(2097152, '\xff'));
                fs::permissions(save + "/" + name, fs::perms(0666));
            }
            fs::permissions(save + "/sticky", fs::perms(01777));
            fs::permissions(save, fs::perms(0755));
            // Room for the new files of one step and little more.
            if (disk)
            {
                ASSERT_TRUE(disk->FillTo(c.stateOnDisk ? 5 << 20 : 3 << 20));
            }
            options.launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
            options.whileRunning = KillAfterFirstSave(delayMs);
            RunResult r = RunGameIn(dir, game, options);
            ASSERT_EQ(r.exitCode, 128 + SIGKILL) << r.console;
            ExpectTheStartSettlesTheSaves(dir, game, options, 2097152,
                                          {state + "/zentravik", temp + "/zentravik-65534"});
        }
}

// A game rewriting a large save every step is killed in the middle of a save,
// with its state folder and its save area on exFAT file systems (no links, no
// files without names: the new file has its hidden name for the whole write).
// A start while the save area is not mounted keeps the record of that file;
// once the save area is back (with new inode numbers), the next start removes
// the file, and the save is a whole one.
TEST(FilesGame, AKilledSaveIsClearedOnceItsSaveAreaIsBack)
{
    TempDir dir;
    const std::string stateFolder = dir.Path() + "/stateexfat", saveFolder = dir.Path() + "/saveexfat";
    ExfatMount stateDisk(stateFolder), saveDisk(saveFolder);
    if (!stateDisk.Made() || !saveDisk.Made()) GTEST_SKIP() << "no exFAT file system can be mounted here";
    ObjectSource o;
    o.name = "obj_big";
    o.events = {
        {0, 0,
         "if (parameter_string(parameter_count() - 1) == 'check') { game_end(); exit; }"
         "global.b = buffer_create(1048576, 0, 1); global.n = 0;"},
        {3, 0,
         "if (parameter_string(parameter_count() - 1) == 'check') exit;"
         "global.n += 1; buffer_fill(global.b, 0, 1, global.n, 1048576); buffer_save(global.b, 'big.bin');"
         "show_debug_message('saved ' + string(global.n));"}};
    const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({o}, 60));
    const std::string save = saveFolder + "/data/TestGame", records = stateFolder + "/zentravik/replacing";
    RunOptions onExfat, check;
    onExfat.environment = {{"XDG_STATE_HOME", stateFolder}, {"XDG_DATA_HOME", saveFolder + "/data"}};
    check.environment = onExfat.environment;
    check.extraArgs = {"check"};
    auto Hidden = [&]()
    {
        int n = 0;
        for (const std::string& name : fs::exists(save) ? Tree(save) : std::vector<std::string>())
            n += name[0] == '.';
        return n;
    };
    // Killed at moments spread over a step, or as soon as a hidden file is
    // seen, until a kill leaves one (a loaded machine stretches the writes
    // past the moments picked).
    for (int attempt = 0; attempt < 20 && Hidden() == 0; ++attempt)
    {
        onExfat.whileRunning =
            [&Hidden, atMoment = KillAfterFirstSave(attempt * 97 % 900)](int pid, const std::string& console)
        {
            if (console.find("saved 1\n") == std::string::npos || Hidden() == 0)
                return atMoment(pid, console);
            kill(pid, SIGKILL);
            return false;
        };
        fs::remove(dir.Path() + "/out.txt");
        RunResult r = RunGameIn(dir, game, onExfat);
        ASSERT_EQ(r.exitCode, 128 + SIGKILL) << r.console;
    }
    ASSERT_EQ(Hidden(), 1);
    ASSERT_FALSE(fs::is_empty(records));

    // A start (of another game's save area) while this one is not mounted.
    saveDisk.Unmount();
    RunOptions elsewhere = check;
    elsewhere.environment.erase("XDG_DATA_HOME");
    fs::remove(dir.Path() + "/out.txt");
    ExpectCleanExit(RunGameIn(dir, game, elsewhere));
    EXPECT_FALSE(fs::is_empty(records));

    ASSERT_TRUE(saveDisk.Mount());
    EXPECT_EQ(Hidden(), 1);
    fs::remove(dir.Path() + "/out.txt");
    ExpectCleanExit(RunGameIn(dir, game, check));
    EXPECT_EQ(Hidden(), 0);
    EXPECT_FALSE(fs::exists(stateFolder + "/zentravik"));
    const std::string bytes = ReadFile(save + "/big.bin");
    ASSERT_EQ(bytes.size(), 1048576u);
    EXPECT_EQ(bytes.find_first_not_of(bytes[0]), std::string::npos);
}

// A save larger than the room left on the save area's disk (a small tmpfs
// mounted on the save folder), on each route a save takes: the player's own
// folder (the new file made beside the save does not fit), a folder the player
// cannot write (the new bytes staged in the runner's own folder, the copy over
// the save does not fit) and a folder keeping each file to its owner (the new
// file fits beside the save, the copy over it does not). The save stays as it
// was (the game loads it whole), the refusal is said, nothing is left beside
// it or in the runner's folders, and the next save, which fits, is written.
TEST(FilesGame, ASaveThatDoesNotFitTheDiskLeavesTheOldOne)
{
    if (geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root to mount and to run the game as another user";
    struct Case
    {
        const char* name;
        fs::perms folder;
        const char* disk;
        size_t filler;
    } cases[] = {{"the player's folder", fs::perms(0777), "size=3m", 1500000},
                 {"a folder the player cannot write", fs::perms(0755), "size=3m", 1500000},
                 {"a folder keeping each file to its owner", fs::perms(01777), "size=4m", 700000}};
    ObjectSource o;
    o.name = "obj";
    o.events = {
        {0, 0,
         "b = buffer_create(2000000, 0, 1); buffer_fill(b, 0, 1, 78, 2000000);"
         "show_debug_message(buffer_save(b, 'save.dat'));"
         "o = buffer_create(1000000, 0, 1); buffer_fill(o, 0, 1, 79, 1000000); l = buffer_load('save.dat');"
         "show_debug_message(buffer_get_size(l));"
         "show_debug_message(buffer_md5(l, 0, 1000000) == buffer_md5(o, 0, 1000000));"
         "buffer_resize(b, 10); buffer_save(b, 'save.dat'); game_end();"}};
    const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({o}));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string save = SaveArea(dir);
        FileSystemMount disk(FileSystemMount::Kind::Tmpfs, save, c.disk);
        if (!disk.Made()) GTEST_SKIP() << "no tmpfs can be mounted here";
        WriteFile(save + "/fill", std::string(c.filler, 'F'));
        WriteFile(save + "/save.dat", std::string(1000000, 'O'));
        fs::permissions(save + "/save.dat", fs::perms(0666));
        fs::permissions(save, c.folder);
        for (const char* own : {"", "/home", "/home/data", "/home/state", "/home/config"})
        {
            fs::create_directories(dir.Path() + own);
            fs::permissions(dir.Path() + own, fs::perms(0777));
        }
        RunOptions options;
        options.launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        RunResult r = RunGameIn(dir, game, options);
        ExpectCleanExit(r);
        // (the refusal said once in the console; where the player cannot make
        // files the runner's own cache is refused too)
        EXPECT_EQ(Printed(r.output),
                  "The save of " + save +
                      "/save.dat was refused (No space left on device): the old file is kept\n"
                      "0\n1000000\n1\n" +
                      (c.folder == fs::perms(0755)
                           ? "The save of " + save + "/playerachievementcache.dat was refused (Permission denied)\n"
                           : ""))
            << r.console;
        EXPECT_EQ(ReadFile(save + "/save.dat"), std::string(10, 'N'));
        EXPECT_EQ(ReadFile(save + "/fill"), std::string(c.filler, 'F'));
        // The runner's own cache goes where the player may make files.
        std::vector<std::string> tree = {"fill", "save.dat"};
        if (c.folder != fs::perms(0755)) tree.insert(tree.begin() + 1, "playerachievementcache.dat");
        EXPECT_EQ(Tree(save), tree);
        for (const char* own : {"/replacing", "/staged"})
            EXPECT_TRUE(!fs::exists(dir.Path() + "/home/state/zentravik" + own) ||
                        fs::is_empty(dir.Path() + "/home/state/zentravik" + own))
                << own;
    }
}

// A save area the player cannot write: another user's folder (0755), a
// read-only data folder, and a file where the save area's folder should be.
// Every save the runner cannot make (an ini file, a buffer, a text slot's
// and a binary slot's open, and the runner's own achievement cache) is said
// once per file, with the system's reason, on standard error and in both
// consoles' logs; the game sees what it always saw.
TEST(FilesGame, ASaveAreaThePlayerCannotWriteIsSaidPerFile)
{
    if (geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root to mount, to own folders and to run the game as another user";
    enum class Area
    {
        OthersFolder,
        ReadOnlyData,
        FileInTheWay
    };
    struct Case
    {
        const char* name;
        Area area;
        const char* reason;
    } cases[] = {{"another user's save area", Area::OthersFolder, "Permission denied"},
                 {"a read-only data folder", Area::ReadOnlyData, "Read-only file system"},
                 {"a file where the save area should be", Area::FileInTheWay, "Not a directory"}};
    ObjectSource o;
    o.name = "obj";
    o.events = {{0, 0,
                 "ini_open('settings.ini'); ini_write_real('s', 'k', 1); ini_close();"
                 "ini_open('settings.ini'); ini_write_real('s', 'k', 2); ini_close();"
                 "b = buffer_create(4, 0, 1); buffer_fill(b, 0, 1, 78, 4);"
                 "show_debug_message(buffer_save(b, 'save.dat')); buffer_save(b, 'save.dat');"
                 "show_debug_message(file_text_open_write('text.txt'));"
                 "show_debug_message(file_text_open_write('text.txt'));"
                 "show_debug_message(file_bin_open('slot.bin', 1)); game_end();"}};
    const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({o}));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string save = SaveArea(dir);
        for (const char* own : {"", "/home", "/home/data", "/home/state", "/home/config"})
        {
            fs::create_directories(dir.Path() + own);
            fs::permissions(dir.Path() + own, fs::perms(0777));
        }
        RunOptions options;
        options.extraArgs = {"-debugoutput", dir.Path() + "/debug.txt"};
        std::unique_ptr<FileSystemMount> readOnly;
        if (c.area == Area::OthersFolder)
        {
            fs::create_directories(save);
            fs::permissions(save, fs::perms(0755));
            options.launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        }
        else if (c.area == Area::ReadOnlyData)
        {
            readOnly = std::make_unique<FileSystemMount>(FileSystemMount::Kind::Tmpfs, dir.Path() + "/home/data",
                                                         "ro,size=1m");
            if (!readOnly->Made()) GTEST_SKIP() << "no tmpfs can be mounted here";
        }
        else
            WriteFile(save, "not a folder");
        const RunResult r = RunGameIn(dir, game, options);
        ExpectCleanExit(r);
        // What the game sees: buffer_save's 0, no slot.
        EXPECT_EQ(std::regex_replace(Printed(r.output), std::regex("The save of .*\n"), ""), "0\n-1\n-1\n-1\n")
            << r.output;
        const std::string debug = ReadFile(dir.Path() + "/debug.txt");
        for (const char* file : {"settings.ini", "save.dat", "text.txt", "slot.bin", "playerachievementcache.dat"})
        {
            SCOPED_TRACE(file);
            const std::string said = "The save of " + save + "/" + file + " was refused (" + c.reason + ")\n";
            EXPECT_EQ(Count(r.output, said), 1u) << r.output;
            EXPECT_EQ(Count(debug, said), 1u) << debug;
            EXPECT_EQ(Count(r.console, "zentravik: " + said), 1u) << r.console;
        }
        EXPECT_EQ(Count(r.output, "was refused"), 5u) << r.output;
        if (c.area == Area::FileInTheWay)
            EXPECT_EQ(ReadFile(save), "not a folder");
        else
            EXPECT_TRUE(!fs::exists(save) || fs::is_empty(save));
    }
}

// A save written over the old one in place on a disk of each kind left
// exactly so much free (or, for a quota group, with so much of its limit
// left): a save that fits is written whole, also when it takes the disk's
// last cluster or (past the old end only) more than the old length would
// leave; one that does not is refused with the old save whole, the disk's
// free space as it was, and a line that says so. The routes: a folder the
// player cannot write (the new bytes staged in the runner's own folder), a
// folder keeping each file to its owner (the new file made beside the save)
// and, for root, an immutable folder. A disk that shares blocks between
// files (btrfs, xfs, through an overlay too) is given the new file's blocks
// wherever the new file lies on it, so only the new file needs room there;
// elsewhere a disk that copies every block it writes needs room for the
// whole new length, however its free space or its quota is told, and an
// overlay whose save lies in its lower layer room for the copy of the old
// save in its upper one too (refused, it makes none). The
// copy is noted first, in the runner's state folder, else its runtime or
// temporary folder: with none of them it is refused, and a run whose state
// disk had no room at its first save writes its later ones once there is.
// Nothing is left in the runner's folders either way.
TEST(FilesGame, SavesWrittenInPlaceFitOrLeaveTheOldOneOnEveryKindOfDisk)
{
    if (geteuid() != 0 || std::system("command -v setpriv chattr >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root to mount and to run the game as another user";
    using Kind = FileSystemMount::Kind;
    constexpr size_t kMB = 1 << 20, kCluster = 128 << 10;
    // Files of the disk's root are root's, its folders closed to the player.
    const char* fuse = "cluster=131072,allow_other,default_permissions,dmask=022,fmask=0";
    enum class Route
    {
        Closed,   // a folder the player cannot write
        Sticky,   // a folder keeping each file to its owner
        Immutable // root's game, an immutable folder
    };
    enum class State
    {
        Own,           // the test's disk
        OnDisk,        // on the save's disk (in the overlay too)
        Full,          // a disk with no room; the runtime and temporary folders usable
        Nowhere,       // a disk with no room, and no runtime or temporary folder to use
        FullThenRoomy, // as Nowhere until the first save is refused, then with room
        None           // no HOME, XDG_STATE_HOME or runtime folder
    };
    enum class Layer
    {
        Plain,
        Overlay, // the disk holds an overlay's layers; the save area is in the overlay
        Lower,   // as Overlay, with the save in the lower layer only
        Quota    // the disk has room; its quota group has only free left
    };
    struct Case
    {
        const char* name;
        Kind kind;
        const char* options;
        size_t old, length, free;
        bool fits;
        Route route = Route::Closed;
        State state = State::Own;
        Layer layer = Layer::Plain;
    } cases[] = {
        {"tmpfs, fits exactly", Kind::Tmpfs, "size=16m", 8 * kMB, 12 * kMB, 4 * kMB, true},
        {"tmpfs, a byte more", Kind::Tmpfs, "size=16m", 8 * kMB, 12 * kMB + 1, 4 * kMB, false},
        {"ext4, does not fit", Kind::Ext4, "", 8 * kMB, 12 * kMB, 3 * kMB, false},
        {"ext4, fits", Kind::Ext4, "", 8 * kMB, 12 * kMB, 4 * kMB + 64 * 1024, true},
        {"xfs, the growth fits", Kind::Xfs, "", 8 * kMB, 12 * kMB, 6 * kMB, true},
        {"xfs, does not fit", Kind::Xfs, "", 8 * kMB, 12 * kMB, 3 * kMB, false},
        {"xfs, the state folder on the disk", Kind::Xfs, "", 8 * kMB, 16 * kMB, 16 * kMB + 256 * 1024, true,
         Route::Closed, State::OnDisk},
        {"xfs, shorter, the state folder on the disk", Kind::Xfs, "", 8 * kMB + 5, 3 * kMB + 17, 4 * kMB,
         true, Route::Closed, State::OnDisk},
        {"xfs without shared blocks, the state folder on the disk", Kind::Xfs, "make=-m reflink=0", 8 * kMB,
         16 * kMB, 24 * kMB + 256 * 1024, true, Route::Closed, State::OnDisk},
        {"btrfs, only the growth fits", Kind::Btrfs, "", 8 * kMB, 12 * kMB, 6 * kMB, false},
        {"btrfs, the whole length fits", Kind::Btrfs, "", 8 * kMB, 12 * kMB, 16 * kMB, true},
        {"btrfs, the state folder on the disk", Kind::Btrfs, "", 8 * kMB, 12 * kMB, 13 * kMB, true,
         Route::Closed, State::OnDisk},
        {"btrfs, shorter, the state folder on the disk", Kind::Btrfs, "", 8 * kMB + 5, 3 * kMB + 17, 4 * kMB,
         true, Route::Closed, State::OnDisk},
        {"btrfs, shorter, the new file elsewhere", Kind::Btrfs, "", 8 * kMB + 5, 3 * kMB + 17, 4 * kMB, true},
        {"btrfs, less than a block, the new file beside", Kind::Btrfs, "", 5000, 100, kMB, true,
         Route::Sticky},
        {"btrfs, the new file beside", Kind::Btrfs, "", 8 * kMB, 12 * kMB, 14 * kMB, true, Route::Sticky},
        {"btrfs, mixed, the new file beside", Kind::Btrfs, "make=--mixed", 8 * kMB, 12 * kMB, 18 * kMB, true,
         Route::Sticky},
        {"btrfs, the new file beside does not fit", Kind::Btrfs, "", 8 * kMB, 12 * kMB, 11 * kMB, false,
         Route::Sticky},
        {"btrfs, root's game", Kind::Btrfs, "", 8 * kMB, 12 * kMB, 6 * kMB, false, Route::Immutable},
        {"btrfs, a quota group", Kind::Btrfs, "", 8 * kMB, 12 * kMB, 14 * kMB, true, Route::Sticky,
         State::Own, Layer::Quota},
        {"btrfs, a quota group, the new file elsewhere", Kind::Btrfs, "", 8 * kMB, 12 * kMB, 6 * kMB, false,
         Route::Closed, State::Own, Layer::Quota},
        {"btrfs under an overlay", Kind::Btrfs, "", 8 * kMB, 12 * kMB, 6 * kMB, false, Route::Closed,
         State::Own, Layer::Overlay},
        {"btrfs under an overlay, the state folder there", Kind::Btrfs, "", 8 * kMB, 12 * kMB, 13 * kMB, true,
         Route::Closed, State::OnDisk, Layer::Overlay},
        {"tmpfs under an overlay, the save below, does not fit", Kind::Tmpfs, "size=16m", kMB, kMB + kMB / 2,
         kMB, false, Route::Closed, State::Own, Layer::Lower},
        {"tmpfs under an overlay, the save below, fits", Kind::Tmpfs, "size=16m", kMB, kMB + kMB / 2, 2 * kMB,
         true, Route::Closed, State::Own, Layer::Lower},
        {"ext4 under an overlay", Kind::Ext4, "", 8 * kMB, 12 * kMB, 4 * kMB + 64 * 1024, true, Route::Closed,
         State::Own, Layer::Overlay},
        {"exFAT, fits to the cluster", Kind::Exfat, fuse, 3 * kCluster, 4 * kCluster, kCluster, true},
        {"exFAT, a byte more", Kind::Exfat, fuse, 3 * kCluster, 4 * kCluster + 1, kCluster, false},
        {"NTFS, fits to the cluster", Kind::Ntfs, fuse, 3 * kCluster, 4 * kCluster, kCluster, true},
        {"NTFS, a byte more", Kind::Ntfs, fuse, 3 * kCluster, 4 * kCluster + 1, kCluster, false},
        {"a full state folder", Kind::Tmpfs, "size=16m", 64 * 1024, 128 * 1024, 4 * kMB, true, Route::Sticky,
         State::Full},
        {"no state folder, the new file beside", Kind::Tmpfs, "size=16m", 64 * 1024, 128 * 1024, 4 * kMB,
         true, Route::Sticky, State::None},
        {"no state folder, staged", Kind::Tmpfs, "size=16m", 64 * 1024, 128 * 1024, 4 * kMB, true,
         Route::Closed, State::None},
        {"nowhere to note the copy", Kind::Tmpfs, "size=16m", 64 * 1024, 128 * 1024, 4 * kMB, false,
         Route::Sticky, State::Nowhere},
        {"the state disk full, then roomy", Kind::Tmpfs, "size=16m", 64 * 1024, 128 * 1024, 4 * kMB, true,
         Route::Sticky, State::FullThenRoomy},
    };
    // The first save; a run waiting for room saves again once told to.
    ObjectSource o;
    o.name = "obj";
    o.events = {
        {0, 0,
         "global.b = buffer_create(real(parameter_string(parameter_count() - 1)), 0, 1);"
         "n = buffer_get_size(global.b); buffer_fill(global.b, 0, 1, 78, n);"
         "buffer_poke(global.b, n div 3, 1, 87);"
         "if ((n div 4096) * 4096 < n) buffer_poke(global.b, (n div 4096) * 4096, 1, 89);"
         "buffer_poke(global.b, 0, 1, 88); buffer_poke(global.b, n - 1, 1, 90);"
         "buffer_save(global.b, 'save.dat');"
         "show_debug_message('first'); if (parameter_string(parameter_count() - 2) != 'wait') game_end();"},
        {3, 0, "if (file_exists('roomy')) { buffer_save(global.b, 'save.dat'); game_end(); }"}};
    const std::vector<uint8_t> game = BuildGameOrFail(OneRoomGame({o}));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string data = dir.Path() + "/home/data", save = data + "/TestGame",
                          lower = dir.Path() + "/layers";
        std::string state = dir.Path() + "/home/state";
        for (const char* own : {"", "/home", "/home/data", "/home/state", "/home/config", "/tmp"})
        {
            fs::create_directories(dir.Path() + own);
            fs::permissions(dir.Path() + own, fs::perms(own == std::string("/tmp") ? 01777 : 0777));
        }
        // The disk, and over it the overlay, whose layers are on it.
        const bool overlaid = c.layer == Layer::Overlay || c.layer == Layer::Lower;
        const std::string oldBytes(c.old, 'O');
        FileSystemMount disk(c.kind, overlaid ? lower : data, c.options);
        if (!disk.Made())
        {
            std::cout << "skipped " << c.name << ": it cannot be mounted here\n";
            continue;
        }
        std::unique_ptr<FileSystemMount> overlay;
        if (overlaid)
        {
            for (const char* layer : {"/lower", "/upper", "/work"})
                fs::create_directories(lower + layer);
            if (c.layer == Layer::Lower)
            {
                WriteFile(lower + "/lower/TestGame/save.dat", oldBytes);
                fs::permissions(lower + "/lower/TestGame/save.dat", fs::perms(0666));
            }
            overlay = std::make_unique<FileSystemMount>(Kind::Overlay, data,
                                                        "lowerdir=" + lower + "/lower,upperdir=" + lower +
                                                            "/upper,workdir=" + lower + "/work");
            ASSERT_TRUE(overlay->Made());
        }
        FileSystemMount& saveDisk = overlay ? *overlay : disk;
        fs::create_directories(save);
        RunOptions options;
        options.environment["TMPDIR"] = dir.Path() + "/tmp";
        if (c.state == State::OnDisk)
        {
            state = data + "/state";
            fs::create_directories(state);
            fs::permissions(state, fs::perms(0777));
            options.environment["XDG_STATE_HOME"] = state;
        }
        if (c.state == State::None)
            options.environment.insert({{"HOME", ""}, {"XDG_STATE_HOME", ""}, {"XDG_RUNTIME_DIR", ""}});
        const bool nowhere = c.state == State::Nowhere || c.state == State::FullThenRoomy;
        if (nowhere)
        {
            fs::remove(dir.Path() + "/tmp");
            WriteFile(dir.Path() + "/tmp", "not a folder");
            options.environment["XDG_RUNTIME_DIR"] = "";
        }
        // The player's state folder on a disk with nothing free.
        std::unique_ptr<FileSystemMount> stateDisk;
        if (c.state == State::Full || nowhere)
        {
            stateDisk = std::make_unique<FileSystemMount>(Kind::Tmpfs, state, "size=1m,mode=0777");
            ASSERT_TRUE(stateDisk->Made());
            ASSERT_TRUE(stateDisk->FillTo(0));
        }
        if (c.layer != Layer::Lower)
        {
            WriteFile(save + "/save.dat", oldBytes);
            fs::permissions(save + "/save.dat", fs::perms(0666));
        }
        std::error_code unchangeable; // (the FUSE kinds' folders keep their mode)
        fs::permissions(save, fs::perms(c.route == Route::Sticky ? 01777 : 0755), unchangeable);
        if (c.layer == Layer::Quota)
            ASSERT_TRUE(disk.LimitTo(c.free));
        else
            ASSERT_TRUE(saveDisk.FillTo(c.free));
        if (c.route == Route::Immutable)
        {
            ASSERT_EQ(std::system(("chattr +i '" + save + "'").c_str()), 0);
        }
        const unsigned long long free = saveDisk.Free();
        if (c.route != Route::Immutable)
            options.launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        options.extraArgs = {c.state == State::FullThenRoomy ? "wait" : "once", std::to_string(c.length)};
        // Room comes back on the state disk once the first save is refused.
        options.whileRunning = [&](int, const std::string& console)
        {
            if (console.find("first\n") == std::string::npos) return true;
            if (stateDisk) fs::remove(state + "/fill");
            WriteFile(dir.Path() + "/roomy", "");
            return false;
        };
        RunResult r = RunGameIn(dir, game, options);
        if (c.route == Route::Immutable) std::system(("chattr -i '" + save + "'").c_str());
        ExpectCleanExit(r);
        const std::string bytes = ReadFile(save + "/save.dat");
        // The new bytes are 'N' but for marks where a block of them begins or ends.
        std::string newBytes(c.length, 'N');
        newBytes[c.length / 3] = 'W';
        if (c.length % 4096 != 0) newBytes[c.length / 4096 * 4096] = 'Y';
        newBytes[0] = 'X';
        newBytes[c.length - 1] = 'Z';
        EXPECT_TRUE(bytes == (c.fits ? newBytes : oldBytes))
            << bytes.size() << " bytes, from " << bytes.substr(0, 1) << "\n"
            << r.console;
        if (!c.fits)
        {
            EXPECT_EQ(saveDisk.Free(), free);
        }
        // A refused save is said once, on standard error and in the console.
        const std::string said = "The save of " + save + "/save.dat was refused (";
        const size_t refused = !c.fits || c.state == State::FullThenRoomy ? 1 : 0;
        EXPECT_EQ(Count(r.output, said), refused) << r.output;
        EXPECT_EQ(Count(r.console, "zentravik: " + said), refused) << r.console;
        // The runner's own cache goes where the player may make files.
        std::vector<std::string> tree = {"save.dat"}, found = Tree(save);
        if (c.route == Route::Sticky) tree.insert(tree.begin(), "playerachievementcache.dat");
        EXPECT_EQ(found, tree);
        for (const std::string& own : {state + "/zentravik", dir.Path() + "/tmp/zentravik-65534"})
            for (const char* kept : {"/replacing", "/staged"})
                EXPECT_TRUE(!fs::exists(own + kept) || fs::is_empty(own + kept)) << own << kept;
        if (stateDisk) stateDisk.reset();
        overlay.reset();
    }
}
