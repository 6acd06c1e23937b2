#include "Platform/Platform_OS.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Thread.h"
#include "Platform/Platform_Time.h"
#include "Host/OS/OS.h"
#include "Host/OS/Library.h"
#include "support/Support_ExfatMount.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::string Take(char* s)
{
    std::string r = s ? s : "(null)";
    ZK_FREE(s);
    return r;
}
int g_pumps = 0;
int CountPump()
{
    ++g_pumps;
    return 0;
}
std::string Scratch(const char* name)
{
    return ::testing::TempDir() + "/zkos" + std::to_string(getpid()) + "_" + name;
}
} // namespace

TEST(PlatformOS, PathPieces)
{
    struct
    {
        const char* path;
        const char* dir;
        const char* name;
        const char* ext;
    } cases[] = {
        {"a/b\\c", "a/b", "c", ""},
        {"name", "", "name", ""},
        {"\\x", "", "x", ""},
        {"/games/run/data.win", "/games/run", "data.win", ".win"},
        {"dir.d/file", "dir.d", "file", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Take(File_ExtractDirectory(c.path)), c.dir) << c.path;
        EXPECT_EQ(Take(File_ExtractName(c.path)), c.name) << c.path;
        EXPECT_EQ(Take(File_ExtractExt(c.path)), c.ext) << c.path;
    }
}

TEST(PlatformOS, CreateAndDeleteTrees)
{
    std::string root = Scratch("tree");
    std::string deep = root + "/a/b/";
    EXPECT_TRUE(Directory_CreatePath(deep.c_str()));
    EXPECT_TRUE(Directory_Exists((root + "/a/b").c_str()));
    EXPECT_TRUE(Directory_CreatePath("D:"));
    EXPECT_FALSE(Directory_CreatePath("relative_without_separator_zk"));
    EXPECT_FALSE(Directory_CreatePath(""));
    std::string ro = root + "/a/b/readonly.txt";
    std::ofstream(ro) << "x";
    chmod(ro.c_str(), 0444);
    EXPECT_TRUE(File_Exists(ro.c_str()));
    EXPECT_FALSE(File_Exists((root + "/a").c_str()));
    EXPECT_TRUE(Directory_DeleteTree(root.c_str()));
    EXPECT_FALSE(Directory_Exists(root.c_str()));
}

TEST(PlatformOS, TempDirectoryLivesForTheRun)
{
    std::string base = Scratch("tmpbase");
    ASSERT_TRUE(Directory_CreatePath(base.c_str()));
    std::srand(1); // this library's draws reach far beyond 32767
    ASSERT_TRUE(File_InitTempDirectoryIn(base.c_str()));
    std::string dir = Take(File_GetTempDirectory());
    EXPECT_EQ(dir.rfind(base + "/zt_ttt_", 0), 0u);
    // The name is the draw scaled to 0..100000.
    const std::string digits = dir.substr(base.size() + 8);
    ASSERT_FALSE(digits.empty());
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
    EXPECT_LE(std::atol(digits.c_str()), 100000) << digits;
    EXPECT_TRUE(Directory_Exists(dir.c_str()));
    std::string name = Take(File_MakeTempName(".png"));
    EXPECT_EQ(name.rfind(dir + "/a", 0), 0u);
    File_DeleteTempDirectory();
    EXPECT_FALSE(Directory_Exists(dir.c_str()));
    EXPECT_EQ(File_GetTempDirectory(), nullptr);
    Directory_DeleteTree(base.c_str());
}

// Directories left behind by earlier runs: a start finds the one free name
// in a single pass (not an endless walk), and with every name taken the start
// fails instead of hanging.
TEST(PlatformOS, TempDirectoryAmongLeftoversIsFreshAndFound)
{
    // 32,767 directories: in memory where the system offers it, as on disk
    // they take minutes to make.
    const bool memory = access("/dev/shm", W_OK) == 0;
    std::string base = memory ? "/dev/shm/zkos" + std::to_string(getpid()) + "_leftovers" : Scratch("leftovers");
    ASSERT_TRUE(Directory_CreatePath(base.c_str()));
    auto nameOf = [&](int r)
    {
        char digits[32];
        std::snprintf(digits, sizeof digits, "%d", (int)((float)r / 32767.0f * 100000.0f));
        return base + "/zt_ttt_" + digits;
    };
    for (int r = 0; r < 32768; ++r)
        if (r != 12345)
        {
            ASSERT_TRUE(Directory_CreatePath(nameOf(r).c_str())) << r;
        }
    std::srand(1);
    ASSERT_TRUE(File_InitTempDirectoryIn(base.c_str()));
    EXPECT_EQ(Take(File_GetTempDirectory()), nameOf(12345));
    // The run's directory goes at its end; with that name then taken by a
    // directory that is no runner's, none is left.
    File_DeleteTempDirectory();
    ASSERT_TRUE(Directory_CreatePath(nameOf(12345).c_str()));
    std::srand(1);
    EXPECT_FALSE(File_InitTempDirectoryIn(base.c_str()));
    EXPECT_EQ(File_GetTempDirectory(), nullptr);
    Directory_DeleteTree(base.c_str());
}

TEST(PlatformOS, HashToNewline)
{
    char text[] = "a#b\\#c";
    EXPECT_EQ(Text_HashToNewline(text), 5);
    EXPECT_STREQ(text, "a\rb#c");
    char utf[] = "\xc3\xa9#";
    EXPECT_EQ(Text_HashToNewline(utf), 2);
    EXPECT_STREQ(utf, "\xc3\xa9\r");
}

TEST(PlatformOS, ExecuteProgramWaitsAndPumps)
{
    std::string marker = Scratch("child_done");
    std::remove(marker.c_str());
    OS_MessagePump = &CountPump;
    g_pumps = 0;
    std::string args = "-c 'sleep 0.2; touch \"" + marker + "\"'";
    EXPECT_TRUE(OS_ExecuteProgram("/bin/sh", args.c_str(), nullptr, true));
    EXPECT_TRUE(File_Exists(marker.c_str()));
    EXPECT_GT(g_pumps, 0);
    OS_MessagePump = nullptr;
    std::remove(marker.c_str());
}

// A runner that ends while it waits for a program (its stop watch) ends the
// program with what it started: a termination signal, then a kill for what
// ignores it. The wait then returns; neither the program nor its child is left.
TEST(PlatformOS, AWaitedProgramEndsWithWhatItStartedWhenTheRunnerEndsItsWait)
{
    for (const char* ignoring : {"", "trap '' TERM; "})
    {
        SCOPED_TRACE(ignoring);
        const std::string kid = Scratch("waited_kid");
        std::remove(kid.c_str());
        const std::string args = std::string("-c \"") + ignoring + "sleep 600 & echo \\$! > '" + kid +
                                 ".tmp'; mv '" + kid + ".tmp' '" + kid + "'; wait\"";
        std::atomic<bool> ended{false};
        std::thread ender(
            [&]
            {
                while (!File_Exists(kid.c_str()) && !ended)
                    host::SleepMillis(10);
                host::WaitedProgram_End();
            });
        EXPECT_TRUE(OS_ExecuteProgram("/bin/sh", args.c_str(), nullptr, true));
        ended = true;
        ender.join();
        std::ifstream in(kid);
        int child = 0;
        in >> child;
        ASSERT_GT(child, 0);
        // Killed, it goes to the system's reaper: a moment until it is gone.
        bool gone = false;
        for (int i = 0; i < 500 && !gone; ++i, host::SleepMillis(10))
            gone = kill(child, 0) != 0;
        EXPECT_TRUE(gone) << "the program's child was left running";
        if (!gone) kill(child, SIGKILL);
        std::remove(kid.c_str());
    }
}

TEST(PlatformTime, SleepWaitsAtLeastItsTimeAndPumps)
{
    Time_Init();
    Time_MessagePump = &CountPump;
    g_pumps = 0;
    Time_SleepMicros(0);
    Time_SleepMicros(-5);
    EXPECT_EQ(g_pumps, 0);
    for (int64_t t : {1500, 10000})
    {
        int64_t start = Time_NowMicros();
        g_pumps = 0;
        Time_SleepMicros(t);
        EXPECT_GE(Time_NowMicros() - start, t);
        EXPECT_GT(g_pumps, 0);
    }
    Time_MessagePump = nullptr;
    int64_t last = Time_NowMicros();
    for (int i = 0; i < 1000; ++i)
    {
        int64_t now = Time_NowMicros();
        EXPECT_GE(now, last);
        last = now;
    }
}

TEST(PlatformThread, ThreadsRunAndMutexesExclude)
{
    struct Shared
    {
        Mutex lock{"TestMutex"};
        long counter = 0;
    } shared;
    auto body = [](Thread* t) -> uint32_t
    {
        Shared* s = static_cast<Shared*>(t->m_userData);
        for (int i = 0; i < 20000; ++i)
        {
            s->lock.Lock();
            long v = s->counter;
            s->counter = v + 1;
            s->lock.Unlock();
        }
        while (!t->IsQuitRequested())
            Thread::Sleep(1);
        return 7;
    };
    Thread a, b;
    ASSERT_TRUE(a.Start(body, &shared));
    ASSERT_TRUE(b.Start(body, &shared));
    a.RequestQuit();
    b.RequestQuit();
    a.Join();
    b.Join();
    EXPECT_FALSE(a.m_running);
    EXPECT_EQ(a.m_exitCode, 7u);
    EXPECT_EQ(shared.counter, 40000);
}

TEST(PlatformThread, AQuitBeforeTheStartEndsTheBodyAtItsFirstTest)
{
    Thread t;
    EXPECT_FALSE(t.IsQuitRequested());
    t.RequestQuit();
    int passes = 0;
    ASSERT_TRUE(t.Start(
        [](Thread* self) -> uint32_t
        {
            int* n = static_cast<int*>(self->m_userData);
            while (!self->IsQuitRequested())
                ++*n;
            return 0;
        },
        &passes));
    t.Join();
    EXPECT_EQ(passes, 0);
}

// A library opened on first use: an installed one gives its functions, and
// one that is not there gives none, so its user takes its own failure path.
TEST(HostLibrary, LazyLibrariesBindWhatIsThereAndNothingWhenAbsent)
{
    host::LazyLibrary present(ZK_TEST_EXTLIB);
    double (*add)(double, double) = nullptr;
    double (*calls)() = nullptr;
    ASSERT_TRUE(present.Bind(add, "ext_add", calls, "ext_calls"));
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_EQ(present.Symbol("no_such_function"), nullptr);
    EXPECT_FALSE(present.Bind(add, "ext_add", calls, "no_such_function"));

    host::LazyLibrary absent("libzentravik-not-installed.so.1");
    EXPECT_EQ(absent.Symbol("ext_add"), nullptr);
    EXPECT_FALSE(absent.Bind(add, "ext_add"));
    EXPECT_EQ(add, nullptr);
}

namespace
{
// The calls of one kind fail with this error (0: none fail).
host::FileCall g_faultCall = host::FileCall::Reserve;
int g_fault = 0;
int FailCall(host::FileCall call, const char*)
{
    return call == g_faultCall ? g_fault : 0;
}
} // namespace

// Room for a file's new length is taken before its bytes are written over it:
// by allocating it (the file's size and bytes unchanged), or, on a file system
// that allocates nothing ahead, by the free space it reports. What does not
// fit is refused with ENOSPC, and what was refused is not held.
TEST(HostOS, RoomForAFileIsTakenOrRefusedBeforeItsBytes)
{
    char folder[] = "/tmp/zkroomXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string disk = std::string(folder) + "/disk";
    mkdir(disk.c_str(), 0777);
    if (geteuid() != 0 ||
        std::system(("mount -t tmpfs -o size=1m tmpfs '" + disk + "' 2>/dev/null").c_str()) != 0)
    {
        rmdir(disk.c_str());
        rmdir(folder);
        GTEST_SKIP() << "no small tmpfs can be mounted here";
    }
    const std::string path = disk + "/f";
    for (int fault : {0, EOPNOTSUPP})
    {
        SCOPED_TRACE(fault ? "nothing allocated ahead" : "allocated");
        remove(path.c_str());
        {
            std::ofstream(path) << std::string(100000, 'x');
        }
        g_faultCall = host::FileCall::Reserve;
        g_fault = fault;
        host::FileFault = FailCall;
        const int fd = open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        errno = 0;
        EXPECT_FALSE(host::ReserveFileSpace(fd, 2 << 20));
        EXPECT_EQ(errno, ENOSPC);
        // Nothing of the refused room is held: 800,000 bytes fit beside the file.
        const std::string other = disk + "/other";
        {
            std::ofstream(other) << std::string(800000, 'y');
        }
        struct stat st;
        ASSERT_EQ(stat(other.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 800000);
        EXPECT_FALSE(host::ReserveFileSpace(fd, 500000));
        remove(other.c_str());
        EXPECT_TRUE(host::ReserveFileSpace(fd, 500000));
        EXPECT_TRUE(host::ReserveFileSpace(fd, 50));
        ASSERT_EQ(fstat(fd, &st), 0);
        EXPECT_EQ(st.st_size, 100000);
        close(fd);
    }
    host::FileFault = nullptr;
    {
        std::ifstream in(path);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(100000, 'x'));
    }
    EXPECT_EQ(std::system(("umount '" + disk + "'").c_str()), 0);
    rmdir(disk.c_str());
    // A file system that allocates nothing ahead, for real (exFAT of 32 MB).
    {
        zktest::ExfatMount exfat(std::string(folder) + "/exfat");
        if (exfat.Made())
        {
            const std::string file = std::string(folder) + "/exfat/f";
            {
                std::ofstream(file) << "x";
            }
            const int fd = open(file.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            errno = 0;
            EXPECT_FALSE(host::ReserveFileSpace(fd, 64 << 20));
            EXPECT_EQ(errno, ENOSPC);
            EXPECT_TRUE(host::ReserveFileSpace(fd, 8 << 20));
            close(fd);
            std::filesystem::remove(file);
        }
    }
    std::filesystem::remove_all(folder);
}

namespace
{
// The bytes of the file, or "<missing>".
std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes that differ from place to place (and from the other file's).
std::string Pattern(size_t size, char seed)
{
    std::string bytes(size, 0);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7 + i / 4093);
    return bytes;
}

// In a process of the player's own (not the superuser, who may take the
// blocks kept back for it): asks for room for the file to hold the new bytes
// and, given it, writes them over the old ones in place. What the process
// saw: 0 it fitted and was written, 1 refused (ENOSPC), 2 a write failed
// after the room was given, 3 the given-back room showed (the size changed),
// 9 it could not run.
int ReserveAndWriteAsPlayer(const std::string& path, const std::string& bytes, bool giveBackFirst)
{
    const pid_t child = fork();
    if (child == 0)
    {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(9);
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) _exit(9);
        struct stat before, after;
        fstat(fd, &before);
        if (!host::ReserveFileSpace(fd, static_cast<int64_t>(bytes.size()))) _exit(errno == ENOSPC ? 1 : 9);
        if (giveBackFirst)
        {
            host::ReleaseFileSpace(fd);
            fstat(fd, &after);
            if (after.st_size != before.st_size) _exit(3);
            _exit(0);
        }
        // What grows the file first, then the old bytes, as the saves do.
        const size_t old = static_cast<size_t>(before.st_size);
        bool ok = bytes.size() <= old ||
                  pwrite(fd, bytes.data() + old, bytes.size() - old, static_cast<off_t>(old)) ==
                      static_cast<ssize_t>(bytes.size() - old);
        ok = ok && pwrite(fd, bytes.data(), std::min(old, bytes.size()), 0) ==
                       static_cast<ssize_t>(std::min(old, bytes.size()));
        ok = ok && ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && fsync(fd) == 0;
        _exit(ok ? 0 : 2);
    }
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 9;
    return WEXITSTATUS(status);
}
} // namespace

// Room for new bytes to be written over a file in place, asked for on each
// kind of disk as a save over a player's file asks for it, with the disk left
// exactly so much free: a new length that fits is given and written whole
// (allocated past the old end only: the rest is the file's), even to the last
// cluster on disks that allocate nothing ahead; on a disk that copies every
// block it writes, the whole new length must be free, and where the file
// shares its blocks with a copy, room for those it writes over. One that does not fit
// is refused with the old bytes whole and the free space as it was; room
// given and then given back leaves the free space and size as they were.
TEST(HostOS, RoomForNewBytesIsWhatEachFileSystemNeeds)
{
    using Kind = zktest::FileSystemMount::Kind;
    constexpr size_t kMB = 1 << 20, kCluster = 128 << 10;
    struct Case
    {
        const char* name;
        Kind kind;
        const char* options;
        size_t old, length, free;
        bool fits;
        bool shared = false; // its blocks are shared with a copy of it
    } cases[] = {
        {"tmpfs, fits exactly", Kind::Tmpfs, "size=16m", 8 * kMB, 12 * kMB, 4 * kMB, true},
        {"tmpfs, a page short", Kind::Tmpfs, "size=16m", 8 * kMB, 12 * kMB + 1, 4 * kMB, false},
        {"ext4, fits", Kind::Ext4, "", 8 * kMB, 12 * kMB, 4 * kMB + 64 * 1024, true},
        {"ext4, does not fit", Kind::Ext4, "", 8 * kMB, 12 * kMB, 3 * kMB, false},
        {"xfs, the growth fits", Kind::Xfs, "", 8 * kMB, 12 * kMB, 6 * kMB, true},
        {"xfs, does not fit", Kind::Xfs, "", 8 * kMB, 12 * kMB, 3 * kMB, false},
        {"xfs, shared with a copy, only the growth fits", Kind::Xfs, "", 8 * kMB, 12 * kMB, 6 * kMB, false,
         true},
        {"xfs, shared with a copy, fits", Kind::Xfs, "", 8 * kMB, 12 * kMB, 14 * kMB, true, true},
        {"btrfs, only the growth fits", Kind::Btrfs, "", 8 * kMB, 12 * kMB, 6 * kMB, false},
        {"btrfs, shorter, over full", Kind::Btrfs, "", 8 * kMB, 4 * kMB, 2 * kMB, false},
        {"btrfs, the whole length fits", Kind::Btrfs, "", 8 * kMB, 12 * kMB, 16 * kMB, true},
        {"exFAT, fits to the cluster", Kind::Exfat, "cluster=131072,allow_other,umask=0", 3 * kCluster,
         4 * kCluster, kCluster, true},
        {"exFAT, a byte more", Kind::Exfat, "cluster=131072,allow_other,umask=0", 3 * kCluster,
         4 * kCluster + 1, kCluster, false},
        {"NTFS, fits to the cluster", Kind::Ntfs, "cluster=131072,allow_other,umask=0", 3 * kCluster,
         4 * kCluster, kCluster, true},
        {"NTFS, a byte more", Kind::Ntfs, "cluster=131072,allow_other,umask=0", 3 * kCluster,
         4 * kCluster + 1, kCluster, false},
    };
    char base[] = "/tmp/zkfitXXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    chmod(base, 0755);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string folder = std::string(base) + "/disk";
        zktest::FileSystemMount disk(c.kind, folder, c.options);
        if (!disk.Made())
        {
            std::cout << "skipped " << c.name << ": it cannot be mounted here\n";
            continue;
        }
        const std::string path = folder + "/save";
        const std::string oldBytes = Pattern(c.old, 'o'), newBytes = Pattern(c.length, 'n');
        {
            std::ofstream(path, std::ios::binary) << oldBytes;
        }
        chmod(path.c_str(), 0666);
        if (c.shared &&
            std::system(("cp --reflink=always '" + path + "' '" + folder + "/copy' 2>/dev/null").c_str()) !=
                0)
        {
            std::cout << "skipped " << c.name << ": no copies sharing blocks here\n";
            continue;
        }
        ASSERT_TRUE(disk.FillTo(c.free));
        const unsigned long long free = disk.Free();
        if (c.fits && c.kind != Kind::Exfat && c.kind != Kind::Ntfs)
        {
            // Given, then given back: nothing of it is kept.
            EXPECT_EQ(ReserveAndWriteAsPlayer(path, newBytes, true), 0);
            EXPECT_EQ(disk.Free(), free);
        }
        const int result = ReserveAndWriteAsPlayer(path, newBytes, false);
        EXPECT_EQ(result, c.fits ? 0 : 1);
        EXPECT_TRUE(Bytes(path) == (c.fits ? newBytes : oldBytes)) << Bytes(path).size();
        if (!c.fits)
        {
            EXPECT_EQ(disk.Free(), free);
        }
    }
    std::filesystem::remove_all(base);
}

// A move takes a free name only: what has the name already (a file, a
// dangling link) stays, and so does the file moved. Where the file system
// refuses such a move, a second link and the old one's removal do the same;
// where it refuses links and the making of a file only where none is too,
// a rename once a look-up finds the name free.
TEST(HostOS, AMoveNeverReplaces)
{
    const std::string folder = Scratch("move");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    auto read = [](const std::string& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The errors the file system gives a move that must not replace, a
    // second link, and the making of a file only where none is.
    static const int* s_faults = nullptr;
    const struct
    {
        const char* name;
        int faults[3];
    } systems[] = {{"a move that may not replace", {0, 0, 0}},
                   {"the file system refuses the move", {EINVAL, 0, 0}},
                   {"SMB through FUSE: none of the three", {EINVAL, EPERM, EACCES}}};
    for (const auto& system : systems)
    {
        SCOPED_TRACE(system.name);
        s_faults = system.faults;
        host::FileFault = [](host::FileCall call, const char*)
        {
            return call == host::FileCall::Move   ? s_faults[0]
                   : call == host::FileCall::Link ? s_faults[1]
                   : call == host::FileCall::Create ? s_faults[2]
                                                    : 0;
        };
        const std::string from = folder + "/from", to = folder + "/to", link = folder + "/link";
        std::ofstream(from) << "new";
        std::ofstream(to) << "old";
        symlink("nowhere", link.c_str());
        errno = 0;
        EXPECT_FALSE(host::MoveFile(from.c_str(), to.c_str()));
        EXPECT_EQ(errno, EEXIST);
        EXPECT_FALSE(host::MoveFile(from.c_str(), link.c_str()));
        EXPECT_EQ(read(from), "new");
        EXPECT_EQ(read(to), "old");
        EXPECT_TRUE(host::IsLink(link.c_str()));
        std::filesystem::remove(to);
        EXPECT_TRUE(host::MoveFile(from.c_str(), to.c_str()));
        EXPECT_EQ(read(to), "new");
        EXPECT_FALSE(std::filesystem::exists(from));
        struct stat st;
        ASSERT_EQ(stat(to.c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u);
        std::filesystem::remove(to);
        std::filesystem::remove(link);
    }
    host::FileFault = nullptr;
    std::filesystem::remove_all(folder);
}
