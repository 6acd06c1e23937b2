// A start after a killed run, beside the folder that run watched for its kept
// old files: the folder holds 100,000 files of the player's (Arg 100000; 0:
// none) and two kept names of the dead run, each beside the run's new file at
// its save's name. Each iteration writes the dead run's record (its lock
// free), puts the kept files there, and times File_RemoveLeftReplacements
// ("start_ms", the median wall-clock time): the start lists the folder once.
// What it did is checked at each iteration: both old saves are back at their
// names, no kept name is left and the record is gone; every other file is
// untouched (the count of the folder's files).
#include "Platform/Platform_Replace.h"
#include "Platform/Platform_ReplaceInternal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
const std::string kToken = "00112233445566ff";

bool Write(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return ok;
}

std::string Read(const std::string& path)
{
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char piece[256];
    ssize_t n;
    while (fd >= 0 && (n = ::read(fd, piece, sizeof piece)) > 0)
        bytes.append(piece, static_cast<size_t>(n));
    if (fd >= 0) ::close(fd);
    return bytes;
}

// A scratch tree under $TMPDIR (else /tmp): the runner's state folder and the
// watched folder, removed at the end.
struct Tree
{
    std::string root, state, saves;
    explicit Tree(long files)
    {
        const char* tmp = std::getenv("TMPDIR");
        root = std::string(tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp") + "/zkstartbenchXXXXXX";
        if (::mkdtemp(root.data()) == nullptr) return;
        state = root + "/state";
        saves = root + "/saves";
        fs::create_directories(state + "/zentravik/replacing");
        fs::permissions(state + "/zentravik", fs::perms::owner_all);
        fs::permissions(state + "/zentravik/replacing", fs::perms::owner_all);
        fs::create_directories(saves);
        for (long i = 0; i < files; ++i)
            ::close(::open((saves + "/f" + std::to_string(i) + ".dat").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    }
    ~Tree()
    {
        std::error_code ignored;
        if (!root.empty()) fs::remove_all(root, ignored);
    }
};

// The dead run's two saves in progress: the old file kept under a kept name
// that tells the new file's inode, the new file at the name. False where
// they could not be made.
bool PutKilledSaves(const Tree& t)
{
    for (const char* name : {"a.sav", "b.sav"})
    {
        const std::string target = t.saves + "/" + name;
        if (!Write(target, "new, cut")) return false;
        struct stat st;
        if (::stat(target.c_str(), &st) != 0) return false;
        const std::string kept = File_KeptName(t.saves, name, kToken, st.st_ino);
        if (kept.empty() || !Write(kept, std::string("old ") + name)) return false;
    }
    struct stat folder;
    if (::stat(t.saves.c_str(), &folder) != 0) return false;
    const std::string record = "1\n" + std::string(replacing::kCheckedMark) + std::string(1, '\0') +
                               replacing::CheckedEntry("S " + std::to_string(folder.st_dev) + " " +
                                                       std::to_string(folder.st_ino) + " " + t.saves) +
                               std::string(1, '\0');
    return Write(t.state + "/zentravik/replacing/run-" + kToken, record);
}

void BM_StartBesideAWatchedFolder(benchmark::State& state)
{
    const long files = state.range(0);
    Tree t(files);
    if (t.root.empty())
    {
        state.SkipWithError("no scratch folder");
        return;
    }
    std::vector<double> took;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (!PutKilledSaves(t))
        {
            state.SkipWithError("the killed run's saves could not be made");
            return;
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        File_RemoveLeftReplacements();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        took.push_back(s);
        state.SetIterationTime(s);
        state.PauseTiming();
        long left = 0;
        for (const auto& e : fs::directory_iterator(t.saves))
            left += e.path().filename().string()[0] == '.' ? 1000000 : 1;
        if (Read(t.saves + "/a.sav") != "old a.sav" || Read(t.saves + "/b.sav") != "old b.sav" ||
            left != files + 2 || fs::exists(t.state + "/zentravik/replacing/run-" + kToken))
        {
            state.SkipWithError("the start did not put the old saves back alone");
            return;
        }
        state.ResumeTiming();
    }
    std::sort(took.begin(), took.end());
    state.counters["start_ms"] = took.empty() ? 0.0 : took[took.size() / 2] * 1000.0;
}
} // namespace

BENCHMARK(BM_StartBesideAWatchedFolder)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Arg(0)
    ->Arg(100000)
    ->Iterations(20);
