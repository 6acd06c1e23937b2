// Builds EXTN chunks for the extension tests and loads them.
#pragma once
#include "support/GameFileWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace exttest
{
struct FunctionDesc
{
    std::string name;
    int32_t id = 0;
    int32_t convention = 12;
    int32_t resultType = 2;
    std::string external; // empty: the name
    std::vector<int32_t> argTypes;
};

struct FileDesc
{
    std::string name;
    int32_t kind = 1;
    std::string init, final;
    std::vector<FunctionDesc> functions;
};

struct PackageDesc
{
    std::string folder = "Extensions";
    std::string name = "pkg";
    std::string third = "third";
    std::vector<std::optional<FileDesc>> files; // nullopt: a file offset of 0
};

// Adds the EXTN chunk (nullopt: a package offset of 0).
void AddExtensions(zktest::GameFileWriter& w, const std::vector<std::optional<PackageDesc>>& packages);
// A game file of a header and the EXTN chunk.
std::vector<uint8_t> ExtensionFile(const std::vector<std::optional<PackageDesc>>& packages);
// Loads the EXTN chunk of a built file.
bool LoadExtensions(const std::vector<uint8_t>& file);
} // namespace exttest
