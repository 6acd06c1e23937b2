// Compiled into every test program and into the benchmarks that play games
// in the runner (which keep their own environment).
#include "Support_TestEnvironment.h"

#include <filesystem>
#include <string>
#include <system_error>

void zktest::RemoveTree(const std::string& path)
{
    std::error_code ec;
    for (int pass = 0; pass < 10; ++pass)
    {
        std::filesystem::remove_all(path, ec);
        if (!ec || !std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return;
    }
}
