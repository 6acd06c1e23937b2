// The include rule of the code base: a file includes only files of its own
// layer and of lower layers, and inside a layer only the libraries listed
// before its own. Every #include "..." of Files/, Host/ and the entry files is
// read and resolved; each one that points higher is reported with the file,
// the line and the include.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Rank of each library, lowest first; a file may include ranks up to its own.
// The layers: host; platform; script engine, then data structures; world; the
// engines in their order; runner; function library; entry.
struct Library
{
    const char* name;
    int rank;
    std::vector<const char*> folders; // relative to the source root
};

const std::vector<Library>& Libraries()
{
    static const std::vector<Library> table = {
        {"zk_host", 0, {"Host"}},
        {"zk_platform", 1, {"Files/Platform"}},
        {"zk_script", 2, {"Files/Code", "Files/Variable", "Files/Script", "Files/Extension", "Files/Buffer"}},
        {"zk_data", 3, {"Files/DS"}},
        {"zk_world", 4, {"Files/Object", "Files/Room", "Files/Timeline", "Files/Path", "Files/Motion"}},
        {"zk_render", 5, {"Files/Graphics", "Files/Render", "Files/Image"}},
        {"zk_graphics", 6, {"Files/Sprite", "Files/Background", "Files/Font"}},
        {"zk_skeleton", 7, {"Files/Animation", "Files/Skeleton"}},
        {"zk_audio", 8, {"Files/Sound"}},
        {"zk_physics", 9, {"Files/Particle", "Files/Physics"}},
        {"zk_net", 10, {"Files/Networking", "Files/Steam"}},
        {"zk_debug", 11, {"Files/Debug"}},
        {"zk_runner", 12, {"Files/Run", "Files/Option", "Files/IO"}},
        {"zk_functions", 13, {"Files/Function"}},
        {"zentravik", 14, {"Zentravik.cpp", "Zentravik.h"}},
    };
    return table;
}

// The library of a path relative to the source root; null outside the table.
const Library* LibraryOf(const std::string& rel)
{
    const Library* best = nullptr;
    size_t bestLength = 0;
    for (const Library& lib : Libraries())
        for (const char* folder : lib.folders)
        {
            std::string f = folder;
            bool inside = rel == f ||
                          (rel.size() > f.size() && rel.compare(0, f.size(), f) == 0 && rel[f.size()] == '/');
            if (inside && f.size() > bestLength)
            {
                best = &lib;
                bestLength = f.size();
            }
        }
    return best;
}

// Includes are resolved as the compiler does: beside the file, then against
// the source root, then against Files/.
std::string Resolve(const fs::path& root, const fs::path& file, const std::string& include)
{
    for (const fs::path& base : {file.parent_path(), root, root / "Files"})
    {
        std::error_code ec;
        fs::path candidate = fs::weakly_canonical(base / include, ec);
        if (!ec && fs::is_regular_file(candidate)) return fs::relative(candidate, root).generic_string();
    }
    return {};
}

bool IsSource(const fs::path& p)
{
    std::string e = p.extension().string();
    return e == ".h" || e == ".hpp" || e == ".c" || e == ".cpp" || e == ".inl";
}

std::vector<fs::path> FilesToCheck(const fs::path& root)
{
    std::vector<fs::path> files;
    for (const char* dir : {"Files", "Host"})
    {
        if (!fs::is_directory(root / dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / dir))
            if (entry.is_regular_file() && IsSource(entry.path())) files.push_back(entry.path());
    }
    for (const char* entryFile : {"Zentravik.cpp", "Zentravik.h"})
        if (fs::is_regular_file(root / entryFile)) files.push_back(root / entryFile);
    std::sort(files.begin(), files.end());
    return files;
}

// The quoted include of a line, empty when the line is not one.
std::string QuotedInclude(const std::string& line)
{
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') return {};
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) return {};
    size_t open = line.find('"', i + 7);
    if (open == std::string::npos) return {};
    size_t close = line.find('"', open + 1);
    if (close == std::string::npos) return {};
    return line.substr(open + 1, close - open - 1);
}

} // namespace

TEST(Layers, EveryFolderOfTheCodeHasALayer)
{
    const fs::path root = ZK_SOURCE_DIR;
    std::vector<std::string> missing;
    for (const char* dir : {"Files", "Host"})
        for (const auto& entry : fs::directory_iterator(root / dir))
            if (entry.is_directory())
            {
                std::string rel = fs::relative(entry.path(), root).generic_string();
                if (LibraryOf(rel) == nullptr) missing.push_back(rel);
            }
    EXPECT_TRUE(missing.empty()) << "folders without a layer: " << ::testing::PrintToString(missing);
}

TEST(Layers, NoFileIncludesAHigherLayer)
{
    const fs::path root = ZK_SOURCE_DIR;
    std::vector<fs::path> files = FilesToCheck(root);
    ASSERT_FALSE(files.empty());
    std::string report;
    int checked = 0;
    for (const fs::path& file : files)
    {
        std::string rel = fs::relative(file, root).generic_string();
        const Library* own = LibraryOf(rel);
        if (own == nullptr) continue;
        std::ifstream in(file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number)
        {
            std::string include = QuotedInclude(line);
            if (include.empty()) continue;
            std::string target = Resolve(root, file, include);
            if (target.empty()) continue; // generated or outside the tree
            const Library* lib = LibraryOf(target);
            if (lib == nullptr) continue;
            ++checked;
            if (lib->rank > own->rank)
                report += rel + ":" + std::to_string(number) + " (" + own->name + ") includes \"" + include +
                          "\" (" + lib->name + ")\n";
        }
    }
    EXPECT_GT(checked, 0);
    EXPECT_TRUE(report.empty()) << "includes of a higher layer:\n" << report;
}

// The error route: raising an error in the script layer records it and hands
// it to the sink the runner installs. The raise API's file includes nothing
// but its own header and the platform; the script layer ends no process,
// calls no platform stand-in and keeps no report hooks; only the VM's own
// files read its current run.
TEST(Layers, ScriptErrorsReachUpThroughNoHook)
{
    const fs::path root = ZK_SOURCE_DIR;
    std::string report;
    {
        std::ifstream in(root / "Files/Code/Code_Error.cpp");
        ASSERT_TRUE(in.good());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number)
        {
            const std::string include = QuotedInclude(line);
            if (!include.empty() && include != "Code/Code_Error.h" && include.rfind("Platform/", 0) != 0)
                report += "Files/Code/Code_Error.cpp:" + std::to_string(number) + " includes " + include + "\n";
        }
    }
    for (const auto& entry : fs::directory_iterator(root / "Files/Code"))
    {
        if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
        const std::string name = entry.path().filename().string();
        const bool vm = name.rfind("VM_", 0) == 0;
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number)
            for (const char* word : {"Code_ExitProcess", "host::", "g_ErrorReport", "VM_CurrentState"})
                if (line.find(word) != std::string::npos && !(vm && std::string(word) == "VM_CurrentState"))
                    report += "Files/Code/" + name + ":" + std::to_string(number) + " uses " + word + "\n";
    }
    for (const char* dir : {"Files", "tests", "tools"})
        for (const auto& entry : fs::recursive_directory_iterator(root / dir))
        {
            if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
            const std::string rel = fs::relative(entry.path(), root).generic_string();
            if (rel == "tests/Layers/Layers_Include_test.cpp") continue;
            const bool vm = rel.rfind("Files/Code/VM_", 0) == 0;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number)
                for (const char* word : {"g_ErrorReport", "Debug_EvaluatingExpression", "VM_CurrentState"})
                    if (line.find(word) != std::string::npos && !(vm && std::string(word) == "VM_CurrentState"))
                        report += rel + ":" + std::to_string(number) + " uses " + word + "\n";
        }
    EXPECT_TRUE(report.empty()) << report;
}
