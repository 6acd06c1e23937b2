// The process dump: its header, module list and kept data, and a file that
// cannot be created.
#include <gtest/gtest.h>
#include "Host/OS/ProcessDump.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A writable global of this test program: its value must turn up in the dump.
volatile char g_marker[32] = "dump-marker-5b1f0c77-kept-data";

std::string TempDir()
{
    char tmpl[] = "/tmp/zk_dump_XXXXXX";
    return ::mkdtemp(tmpl);
}

uint32_t U32At(const std::string& s, size_t at)
{
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}
} // namespace

TEST(ProcessDump, WritesHeaderModulesAndOnlyTheKeptData)
{
    std::string dir = TempDir();
    std::string path = dir + "/MidiDump.dmp";
    std::string self;
    std::vector<std::string> asked;
    std::string error;
    int contextMarker = 0;
    ASSERT_TRUE(host::ProcessDump_Write(path, &contextMarker, [&](const std::string& base) {
        asked.push_back(base);
        bool isSelf = base.find("Platform") != std::string::npos;
        if (isSelf) self = base;
        return isSelf;
    }, &error)) << error;
    ASSERT_FALSE(self.empty()) << "the test program itself is a module";
    // Each module is asked once, by base name.
    for (const std::string& b : asked) EXPECT_EQ(b.find('/'), std::string::npos) << b;

    std::ifstream in(path, std::ios::binary);
    std::string dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(dump.size(), 32u);
    EXPECT_EQ(0, std::memcmp(dump.data(), "ZKDUMP\0\0", 8));
    EXPECT_EQ(1u, U32At(dump, 8));
    EXPECT_EQ((uint32_t)::getpid(), U32At(dump, 12));
    uint64_t context;
    std::memcpy(&context, dump.data() + 20, 8);
    EXPECT_EQ((uint64_t)(uintptr_t)&contextMarker, context);
    EXPECT_EQ(asked.size(), U32At(dump, 28));
    // The kept module's data hold our marker; libc's data are not copied.
    EXPECT_NE(dump.find(const_cast<const char*>(g_marker)), std::string::npos);
    size_t at = 32;
    int keptCount = 0;
    for (uint32_t i = 0; i < U32At(dump, 28); ++i)
    {
        uint32_t len = U32At(dump, at);
        std::string name = dump.substr(at + 4, len);
        uint32_t kept = U32At(dump, at + 4 + len);
        keptCount += kept;
        EXPECT_EQ(kept != 0, name.find("Platform") != std::string::npos) << name;
        at += 8 + len;
    }
    EXPECT_EQ(1, keptCount);
    std::remove(path.c_str());
    ::rmdir(dir.c_str());
}

TEST(ProcessDump, FileThatCannotBeCreatedIsReported)
{
    std::string dir = TempDir();
    std::string path = dir + "/MidiDump.dmp";
    ASSERT_EQ(0, ::mkdir(path.c_str(), 0755)); // a directory in the file's place
    std::string error;
    EXPECT_FALSE(host::ProcessDump_Write(path, nullptr, [](const std::string&) { return true; }, &error));
    EXPECT_FALSE(error.empty());
    ::rmdir(path.c_str());
    ::rmdir(dir.c_str());
}
