// Writes through the file slots beside plain buffered C loops doing the same,
// in turn in each iteration, into a save area under $TMPDIR (else /tmp):
// - a million bytes with file_bin_write_byte against fputc to a FILE*
//   ("bytes/C");
// - 100,000 text lines (file_text_write_string of a short text, then
//   file_text_writeln) against fputs of the text and of "\n" ("lines/C"), and
//   against the same C loop with one fflush after each text ("lines/C_flush"):
//   the one flush a line that file_text_write_string makes. The slot opens
//   and writes in one step, as a create event that exports a level does (its
//   file is the new one beside the kept old one all along); what it wrote is
//   checked.
// Each side opens its file, writes and closes it. The counters are the ratios
// of the fastest processor times of the sides; the iteration time is the
// slots' side.
// - a game's text save of 20 lines (1 KB), opened, written and closed as a
//   game does every step: the iteration time is the wall-clock time of one
//   save, waits for the disk included ("save_ms", the median of the runs);
// - a line appended to a log as a game does every step (open for appending,
//   file_text_write_string, file_text_writeln, close), onto a log of 1, 10
//   and 40 MB: the wall-clock time of one step ("step_ms", the median);
// - a text save of 1 KB and of 100 KB a step beside a plain C save of the
//   same bytes (write, fsync, rename, folder fsync) in the same step;
// - many files a step (64, 65, 100, 1,000 and 5,000), each opened, written
//   and closed: a line appended, a byte added in mode 2, a text saved anew.
#include "Code/Code_Function.h"
#include "Function/Function_File.h"
#include "Platform/Platform_File.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kBytes = 1000000;
constexpr int kLines = 100000;
const char* const kLineText = "score 12345 level 7";

std::string g_saveRoot;

// Removes the save area at exit.
struct SaveAreaRemover
{
    ~SaveAreaRemover()
    {
        std::error_code ignored;
        if (!g_saveRoot.empty()) std::filesystem::remove_all(g_saveRoot, ignored);
    }
} g_saveAreaRemover;

const char* SaveRoot()
{
    return g_saveRoot.c_str();
}

// This thread's processor time: on a shared machine, time spent waiting for a
// processor is not the code's.
double Now()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The script functions of the group, called as the VM calls them.
struct Slots
{
    Slots()
    {
        if (g_saveRoot.empty())
        {
            // Under TMPDIR where it is set: the disk the saves are measured on.
            const char* tmp = std::getenv("TMPDIR");
            std::string folder = std::string(tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp") + "/zkfilebenchXXXXXX";
            if (mkdtemp(folder.data()) != nullptr) g_saveRoot = folder + "/";
            File_SaveRoot = SaveRoot;
            InitFileFunctions();
        }
    }
    static TRoutine Find(const char* name)
    {
        int id = -1;
        TRoutine routine = nullptr;
        if (Function_Find(name, &id)) Function_GetInfo(id, nullptr, &routine, nullptr);
        return routine;
    }
    double Call(TRoutine routine, int argc, SValue* args)
    {
        SValue result{};
        routine(&result, nullptr, nullptr, argc, args);
        const double d = result.val;
        Value_Free(&result);
        return d;
    }
    double CallText(TRoutine routine, const char* text)
    {
        SValue a{};
        Value_SetString(&a, text);
        const double d = Call(routine, 1, &a);
        Value_Free(&a);
        return d;
    }
    double CallReal(TRoutine routine, double slot)
    {
        SValue a{};
        Value_SetReal(&a, slot);
        return Call(routine, 1, &a);
    }
};

void BM_BinaryBytes(benchmark::State& state)
{
    Slots s;
    const TRoutine open = Slots::Find("file_bin_open"), write = Slots::Find("file_bin_write_byte"),
                   close = Slots::Find("file_bin_close");
    const std::string plainPath = g_saveRoot + "plain.bin";
    double slots = 1e9, plain = 1e9;
    for (auto _ : state)
    {
        double start = Now();
        FILE* f = std::fopen(plainPath.c_str(), "wb");
        for (int i = 0; i < kBytes; ++i)
            std::fputc(i & 0xFF, f);
        std::fclose(f);
        plain = std::min(plain, Now() - start);

        start = Now();
        SValue args[2]{};
        Value_SetString(&args[0], "slots.bin");
        Value_SetReal(&args[1], 1);
        const double slot = s.Call(open, 2, args);
        Value_Free(&args[0]);
        Value_SetReal(&args[0], slot);
        for (int i = 0; i < kBytes; ++i)
        {
            Value_SetReal(&args[1], i & 0xFF);
            s.Call(write, 2, args);
        }
        s.CallReal(close, slot);
        const double took = Now() - start;
        slots = std::min(slots, took);
        state.SetIterationTime(took);
    }
    state.counters["bytes/C"] = slots / plain;
    state.SetItemsProcessed(state.iterations() * kBytes);
}

void BM_TextLines(benchmark::State& state)
{
    Slots s;
    const TRoutine open = Slots::Find("file_text_open_write"), write = Slots::Find("file_text_write_string"),
                   writeln = Slots::Find("file_text_writeln"), close = Slots::Find("file_text_close");
    const std::string plainPath = g_saveRoot + "plain.txt";
    double slots = 1e9, plain = 1e9, flushed = 1e9;
    for (auto _ : state)
    {
        for (int flush = 0; flush < 2; ++flush)
        {
            const double start = Now();
            FILE* f = std::fopen(plainPath.c_str(), "w");
            for (int i = 0; i < kLines; ++i)
            {
                std::fputs(kLineText, f);
                if (flush != 0) std::fflush(f);
                std::fputs("\n", f);
            }
            std::fclose(f);
            double& best = flush != 0 ? flushed : plain;
            best = std::min(best, Now() - start);
        }

        const double start = Now();
        const double slot = s.CallText(open, "slots.txt");
        SValue args[2]{};
        Value_SetReal(&args[0], slot);
        Value_SetString(&args[1], kLineText);
        for (int i = 0; i < kLines; ++i)
        {
            s.Call(write, 2, args);
            s.Call(writeln, 1, args);
        }
        Value_Free(&args[1]);
        s.CallReal(close, slot);
        const double took = Now() - start;
        slots = std::min(slots, took);
        state.SetIterationTime(took);
    }
    // (the slot wrote every line: what the plain loop wrote)
    std::string written, expected;
    for (int i = 0; i < kLines; ++i)
        expected += std::string(kLineText) + "\n";
    if (FILE* f = std::fopen((g_saveRoot + "slots.txt").c_str(), "rb"))
    {
        char chunk[65536];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
            written.append(chunk, n);
        std::fclose(f);
    }
    if (written != expected) state.SkipWithError("the slot wrote other bytes than the lines");
    state.counters["lines/C"] = slots / plain;
    state.counters["lines/C_flush"] = slots / flushed;
    state.SetItemsProcessed(state.iterations() * kLines);
}
// A game's step that opens a text file (open is the function), writes the
// text lines times through file_text_write_string and file_text_writeln and
// closes it, timed on the wall clock, waits for the disk included; the
// median of the steps in milliseconds goes into the counter.
// One such step: the seconds it took on the wall clock.
double TextStep(Slots& s, TRoutine opening, const std::string& name, const char* text, int lines)
{
    static const TRoutine write = Slots::Find("file_text_write_string"),
                          writeln = Slots::Find("file_text_writeln"), close = Slots::Find("file_text_close");
    const auto start = std::chrono::steady_clock::now();
    const double slot = s.CallText(opening, name.c_str());
    SValue args[2]{};
    Value_SetReal(&args[0], slot);
    Value_SetString(&args[1], text);
    for (int i = 0; i < lines; ++i)
    {
        s.Call(write, 2, args);
        s.Call(writeln, 1, args);
    }
    Value_Free(&args[1]);
    s.CallReal(close, slot);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void TimeTextSteps(benchmark::State& state, const char* open, const std::string& name, const char* text,
                   int lines, const char* counter)
{
    Slots s;
    const TRoutine opening = Slots::Find(open);
    std::vector<double> took;
    for (auto _ : state)
    {
        const double t = TextStep(s, opening, name, text, lines);
        took.push_back(t);
        state.SetIterationTime(t);
    }
    std::sort(took.begin(), took.end());
    state.counters[counter] = took.empty() ? 0.0 : took[took.size() / 2] * 1000.0;
}

void BM_TextSaveEachStep(benchmark::State& state)
{
    TimeTextSteps(state, "file_text_open_write", "step.sav", "score=12345 level=7 x=1024.5 y=768.25 lives=3", 20,
                  "save_ms");
}

void BM_LineAppendedEachStep(benchmark::State& state)
{
    Slots s;
    // The log as a game's earlier runs left it.
    const std::string name = "log" + std::to_string(state.range(0)) + ".txt";
    FILE* f = std::fopen((g_saveRoot + name).c_str(), "w");
    const std::string line(63, 'x');
    for (long long written = 0; f != nullptr && written < state.range(0) << 20; written += 64)
        std::fprintf(f, "%s\n", line.c_str());
    if (f != nullptr) std::fclose(f);
    TimeTextSteps(state, "file_text_open_append", name, "step 12345: x=1024.5 y=768.25 lives=3", 1, "step_ms");
    std::remove((g_saveRoot + name).c_str());
}
// A text save of size KB a step through a writing slot (open, the text in
// lines of 64 bytes, close; with a second argument of 1 the same bytes in one
// text and its line end, so that the slot's own cost shows apart from the
// flush file_text_write_string makes for each text), and beside it in each step the plain C save a
// program makes of the same bytes: write a new file, fsync it, rename it over
// the save, fsync the folder. The medians of the wall-clock times of each
// side ("slot_ms", "c_ms") and their ratio ("ratio").
void BM_TextSaveAgainstC(benchmark::State& state)
{
    Slots s;
    const TRoutine opening = Slots::Find("file_text_open_write");
    const bool whole = state.range(1) == 1;
    const int lines = static_cast<int>(state.range(0)) * 16;
    const std::string line(63, 'x'), name = "save" + std::to_string(state.range(0)) + ".txt",
                                     plain = g_saveRoot + "plain" + std::to_string(state.range(0)) + ".txt";
    std::string bytes;
    for (int i = 0; i < lines; ++i)
        bytes += line + "\n";
    const std::string text = whole ? bytes.substr(0, bytes.size() - 1) : line;
    std::vector<double> slotTook, cTook;
    for (auto _ : state)
    {
        const double t = TextStep(s, opening, name, text.c_str(), whole ? 1 : lines);
        slotTook.push_back(t);
        state.SetIterationTime(t);

        const auto start = std::chrono::steady_clock::now();
        const std::string temp = plain + ".new";
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                  ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        ok = ok && std::rename(temp.c_str(), plain.c_str()) == 0;
        const int dir = ::open(g_saveRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = ok && dir >= 0 && ::fsync(dir) == 0;
        if (dir >= 0) ::close(dir);
        if (!ok) state.SkipWithError("the plain save failed");
        cTook.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(slotTook.begin(), slotTook.end());
    std::sort(cTook.begin(), cTook.end());
    if (slotTook.empty() || cTook.empty()) return;
    // Both sides saved the same bytes.
    std::string saved;
    if (FILE* f = std::fopen((g_saveRoot + name).c_str(), "rb"))
    {
        char chunk[65536];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
            saved.append(chunk, n);
        std::fclose(f);
    }
    if (saved != bytes) state.SkipWithError("the slot saved other bytes than the plain save");
    state.counters["slot_ms"] = slotTook[slotTook.size() / 2] * 1000.0;
    state.counters["c_ms"] = cTook[cTook.size() / 2] * 1000.0;
    state.counters["ratio"] = slotTook[slotTook.size() / 2] / cTook[cTook.size() / 2];
}

// Many files written a step, each opened, written and closed as a game does
// (range 1: 0 a line appended, file_text_open_append; 1 a byte added at the
// end through file_bin_open mode 2; 2 a text saved anew, file_text_open_write)
// for 64, 65, 100 and 1,000 files: the median wall-clock time of a step
// ("step_ms") and of a file in it ("file_us"). Every open must give a handle
// and every file hold what each step wrote, else the benchmark fails.
void BM_ManyFilesAStep(benchmark::State& state)
{
    Slots s;
    const int files = static_cast<int>(state.range(0)), kind = static_cast<int>(state.range(1));
    const TRoutine opening = Slots::Find(kind == 0   ? "file_text_open_append"
                                         : kind == 1 ? "file_bin_open"
                                                     : "file_text_open_write"),
                   write = Slots::Find("file_text_write_string"), writeln = Slots::Find("file_text_writeln"),
                   byte = Slots::Find("file_bin_write_byte"), seek = Slots::Find("file_bin_seek"),
                   size = Slots::Find("file_bin_size"),
                   close = Slots::Find(kind == 1 ? "file_bin_close" : "file_text_close");
    const char* const text = "step 12345: x=1024.5 y=768.25 lives=3";
    std::vector<std::string> names;
    for (int i = 0; i < files; ++i)
        names.push_back("many" + std::to_string(kind) + "_" + std::to_string(files) + "_" +
                        std::to_string(i) + ".log");
    std::vector<double> took;
    int refused = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& name : names)
        {
            SValue args[2]{};
            Value_SetString(&args[0], name.c_str());
            Value_SetReal(&args[1], 2);
            const double slot = s.Call(opening, kind == 1 ? 2 : 1, args);
            Value_Free(&args[0]);
            refused += slot < 0 ? 1 : 0;
            Value_SetReal(&args[0], slot);
            if (kind == 1)
            {
                Value_SetReal(&args[1], s.CallReal(size, slot));
                s.Call(seek, 2, args);
                Value_SetReal(&args[1], 'x');
                s.Call(byte, 2, args);
            }
            else
            {
                Value_SetString(&args[1], text);
                s.Call(write, 2, args);
                s.Call(writeln, 1, args);
                Value_Free(&args[1]);
            }
            s.CallReal(close, slot);
        }
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        took.push_back(t);
        state.SetIterationTime(t);
    }
    // What each file holds: every step's line or byte (a save: the last step's line).
    const long long steps = static_cast<long long>(state.iterations());
    std::string expected;
    for (long long i = 0; i < (kind == 2 ? 1 : steps); ++i)
        expected += kind == 1 ? std::string("x") : std::string(text) + "\n";
    int wrong = 0;
    for (const std::string& name : names)
    {
        std::string bytes;
        if (FILE* f = std::fopen((g_saveRoot + name).c_str(), "rb"))
        {
            char chunk[65536];
            for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
                bytes.append(chunk, n);
            std::fclose(f);
        }
        wrong += bytes != expected ? 1 : 0;
        std::remove((g_saveRoot + name).c_str());
    }
    if (refused != 0 || wrong != 0)
        state.SkipWithError((std::to_string(refused) + " opens gave no handle, " + std::to_string(wrong) +
                             " files hold other bytes than written")
                                .c_str());
    std::sort(took.begin(), took.end());
    if (took.empty()) return;
    state.counters["step_ms"] = took[took.size() / 2] * 1000.0;
    state.counters["file_us"] = took[took.size() / 2] * 1e6 / files;
}
} // namespace

BENCHMARK(BM_BinaryBytes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextLines)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextSaveEachStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_TextSaveAgainstC)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Args({1, 0})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Iterations(200);
BENCHMARK(BM_ManyFilesAStep)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ArgsProduct({{64, 65, 100, 1000}, {0, 1}})
    ->Iterations(100);
BENCHMARK(BM_ManyFilesAStep)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ArgsProduct({{64, 65, 100}, {2}})
    ->Iterations(10);
// (past 4,096 files a run: the files the run keeps noted for its end)
BENCHMARK(BM_ManyFilesAStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Args({5000, 0})->Iterations(10);
BENCHMARK(BM_LineAppendedEachStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Arg(1)->Arg(10)->Arg(40)->Iterations(200);
