// json_decode of a 1 MB text of 12,000 objects against json-c parsing the same
// text alone, in turn in each iteration. Reports the ratio of the fastest
// times of the two ("decode/parse") and the resident memory a first decode adds at its peak
// ("peak_MB"); the iteration time is the decode's processor time.
#include "DS/DS_Json.h"
#include "DS/DS_Table.h"

#include <benchmark/benchmark.h>
#include <json-c/json.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <time.h>

namespace
{
// An array of 12,000 small objects of mixed members, about 1 MB.
std::string Text()
{
    std::string text = "[";
    char item[256];
    for (int i = 0; i < 12000; ++i)
    {
        std::snprintf(item, sizeof item,
                      "%s{\"id\":%d,\"name\":\"item-%05d\",\"x\":%d.5,\"y\":-%d.25,\"tags\":[\"red\",\"green\"],"
                      "\"ok\":%s,\"note\":\"some words of text\"}",
                      i == 0 ? "" : ",", i, i, i % 977, i % 313, i % 3 == 0 ? "true" : "false");
        text += item;
    }
    return text + "]";
}

// A /proc/self/status figure in kB.
long StatusKB(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return std::stol(line.substr(n + 1));
    return 0;
}

// Starts a new resident high-water mark (Linux 4.0 and later).
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// This thread's processor time: on a shared machine, time spent waiting for a
// processor is not the code's.
double Now()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_JsonDecodeAgainstParse(benchmark::State& state)
{
    const std::string text = Text();
    SValue argument;
    Value_SetString(&argument, text.c_str());
    // The memory figure comes from the process's first decode, in a fresh heap
    // (the library runs this function several times).
    static long peakKB = -1;
    if (peakKB < 0)
    {
        const long before = StatusKB("VmRSS:");
        ResetPeak();
        const int first = Json_Decode(&argument);
        peakKB = StatusKB("VmHWM:") - before;
        if (first < 0) state.SkipWithError("the text did not decode");
        DsMap_DestroyIndex(first);
    }
    // The fastest of each side: on a busy machine a sum takes in whatever else ran.
    double parse = 1e9, decode = 1e9;
    for (auto _ : state)
    {
        double start = Now();
        json_object* object = json_tokener_parse(text.c_str());
        parse = std::min(parse, Now() - start);
        benchmark::DoNotOptimize(object);
        json_object_put(object);

        start = Now();
        const int map = Json_Decode(&argument);
        const double took = Now() - start;
        decode = std::min(decode, took);
        state.SetIterationTime(took);
        DsMap_DestroyIndex(map);
    }
    Value_Free(&argument);
    state.counters["decode/parse"] = decode / parse;
    state.counters["peak_MB"] = static_cast<double>(peakKB) / 1024.0;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
} // namespace

BENCHMARK(BM_JsonDecodeAgainstParse)->UseManualTime()->Unit(benchmark::kMillisecond);
