// Whole games that use the file functions: binary, text and legacy files, ini
// and registry, the file system and file name functions, JSON, zip archives
// and secure map files, all through the real runner with its save area.
#include "support/Support_Game.h"

#include "DS/DS_Secure.h"
#include "Platform/Platform_Base64.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace zktest;
namespace fs = std::filesystem;

namespace
{
// Runs one create event (the game then ends) in the folder.
RunResult RunCode(const TempDir& dir, const std::string& code)
{
    ObjectSource o;
    o.name = "obj";
    o.events = {{0, 0, code + "\ngame_end();"}};
    return RunGameIn(dir, BuildGameOrFail(OneRoomGame({o})));
}

// The game's save area below the folder (the runner names it after the game).
std::string SaveArea(const TempDir& dir)
{
    return dir.Path() + "/home/data/TestGame";
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The printed lines without the run-time error reports (each a block from an
// "ERROR!!! ::" line to a closing line of '#', then the variable dumps) and
// without empty lines.
std::string Printed(const std::string& output)
{
    static const std::regex kDump("^(-{20,}|(Local|Self|Global) Variables : |[A-Za-z_]\\w*\\(\\d+\\) = )");
    std::string kept, line;
    std::istringstream in(output);
    bool inReport = false;
    while (std::getline(in, line))
    {
        if (line.rfind("ERROR!!! :: ###", 0) == 0)
            inReport = true;
        else if (inReport && line.size() > 20 && line.find_first_not_of('#') == std::string::npos)
            inReport = false;
        else if (!inReport && !line.empty() && !std::regex_search(line, kDump))
            kept += line + "\n";
    }
    return kept;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}
} // namespace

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
