// What the whole-game tests of the file functions share: a game of one
// create event, the save area and its files, and the game's printed lines.
#pragma once
#include "support/Support_ExfatMount.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zktest
{
// Runs one create event (the game then ends) in the folder.
inline RunResult RunCode(const TempDir& dir, const std::string& code)
{
    ObjectSource o;
    o.name = "obj";
    o.events = {{0, 0, code + "\ngame_end();"}};
    return RunGameIn(dir, BuildGameOrFail(OneRoomGame({o})));
}

// The game's save area below the folder (the runner names it after the game).
inline std::string SaveArea(const TempDir& dir)
{
    return dir.Path() + "/home/data/TestGame";
}

// The disk the save area lies on, of that kind, mounted for the test over the
// folder the save areas lie in; null where it cannot be mounted here (said on
// the test's output as a skip of that disk).
inline std::unique_ptr<FileSystemMount> MountSaveDisk(const TempDir& dir, FileSystemMount::Kind kind,
                                                      const std::string& name)
{
    std::filesystem::create_directories(dir.Path() + "/home/data");
    auto disk = std::make_unique<FileSystemMount>(kind, dir.Path() + "/home/data");
    if (disk->Made()) return disk;
    std::cout << "skipped " << name << ": it cannot be mounted here\n";
    return nullptr;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The printed lines without the run-time error reports (each a block from an
// "ERROR!!! ::" line to a closing line of '#', then the variable dumps) and
// without empty lines.
inline std::string Printed(const std::string& output)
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

// How often the text occurs in the bytes.
inline size_t Count(const std::string& bytes, const std::string& text)
{
    size_t n = 0;
    for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1))
        ++n;
    return n;
}

// The code of every case (its code member) after a buffer of the three bytes
// "XYZ" is made in the variable named, and the lines the cases print (their
// printed members), in order.
template <typename Cases>
std::pair<std::string, std::string> CodeOfCases(const Cases& cases, const std::string& buffer)
{
    std::string code = buffer + " = buffer_create(3, 0, 1); buffer_write(" + buffer +
                       ", 1, 88); buffer_write(" + buffer + ", 1, 89); buffer_write(" + buffer + ", 1, 90);",
                printed;
    for (const auto& c : cases)
    {
        code += c.code;
        printed += c.printed;
    }
    return {code, printed};
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}
// Every name below the folder (folders end in '/'), sorted.
inline std::vector<std::string> Tree(const std::string& folder)
{
    std::vector<std::string> names;
    for (auto e = std::filesystem::recursive_directory_iterator(folder);
         e != std::filesystem::recursive_directory_iterator(); ++e)
        names.push_back(e->path().lexically_relative(folder).string() +
                        (std::filesystem::is_directory(e->symlink_status()) ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

// Kills the runner delayMs after the game first says "saved 1" (doing what
// before does first, where given).
inline std::function<bool(int, const std::string&)> KillAfterFirstSave(int delayMs,
                                                                       std::function<void()> before = {})
{
    auto firstSave = std::make_shared<std::chrono::steady_clock::time_point>();
    return [firstSave, delayMs, before](int pid, const std::string& console)
    {
        if (console.find("saved 1\n") == std::string::npos) return true;
        const auto now = std::chrono::steady_clock::now();
        if (*firstSave == std::chrono::steady_clock::time_point{}) *firstSave = now;
        if (now - *firstSave < std::chrono::milliseconds(delayMs)) return true;
        if (before) before();
        kill(pid, SIGKILL);
        return false;
    };
}

// The start after a run of a game that saves save.dat and sticky/save.dat
// in the save area, each a buffer filled with one value, was killed (or its
// disk's power cut): run as that run was, with "check" as its last parameter
// (the game then ends at once). After it each save is a whole one of size
// bytes, and nothing is left beside them nor in the runner's own folders
// named (their "replacing" and "staged" folders).
inline void ExpectTheStartSettlesTheSaves(const TempDir& dir, const std::vector<uint8_t>& game,
                                          RunOptions options, size_t size,
                                          const std::vector<std::string>& own)
{
    options.whileRunning = nullptr;
    options.extraArgs = {"check"};
    std::filesystem::remove(dir.Path() + "/out.txt");
    ExpectCleanExit(RunGameIn(dir, game, options));
    const std::string save = options.environment.count("XDG_DATA_HOME") != 0
                                 ? options.environment["XDG_DATA_HOME"] + "/TestGame"
                                 : SaveArea(dir);
    for (const char* name : {"save.dat", "sticky/save.dat"})
    {
        const std::string bytes = ReadFile(save + "/" + name);
        EXPECT_EQ(bytes.size(), size) << name;
        EXPECT_EQ(bytes.find_first_not_of(bytes[0]), std::string::npos) << name;
    }
    EXPECT_EQ(Tree(save), (std::vector<std::string>{"save.dat", "sticky/", "sticky/save.dat"}));
    for (const std::string& folder : own)
        for (const char* kept : {"/replacing", "/staged"})
            EXPECT_TRUE(!std::filesystem::exists(folder + kept) || std::filesystem::is_empty(folder + kept))
                << folder << kept;
}

} // namespace zktest
