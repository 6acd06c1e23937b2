// What the soak benchmark reads of the running runner: its status (resident
// and anonymous memory), descriptors and threads, its mappings grouped by
// kind (/proc/PID/smaps), and the C heap's own account (malloc_info, written
// by the preloaded Bench_SoakHeapInfo library); and the slopes of these over
// time.
#pragma once
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zkbench
{
// The mapping groups: the main heap, anonymous mappings (other arenas, large
// blocks mapped on their own, the driver's storage), mappings of files
// (libraries), and the rest (stack, vdso).
enum MappingGroup
{
    kHeap,
    kAnonymous,
    kFiles,
    kOther,
    kGroups
};
inline const char* GroupName(int g)
{
    static const char* const names[kGroups] = {"[heap]", "anonymous", "files", "other"};
    return names[g];
}

struct Sample
{
    double seconds = 0;
    double rss = 0, anon = 0; // bytes
    double descriptors = 0, threads = 0;
    double groupAnon[kGroups] = {}; // bytes of anonymous memory in each group
    double groupCount[kGroups] = {};
    // The C heap's account (negative when it was not read): the main arena's
    // size and free bytes, of them those in free pieces of 256 KB and more,
    // and the blocks mapped on their own.
    double heapSize = -1, heapFree = -1, heapFreeLarge = -1, mapped = -1, mappedCount = -1;
};

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One line's number of /proc/<pid>/status in bytes (the file gives kB).
inline bool StatusKb(const std::string& status, const char* key, double* out)
{
    const size_t at = status.find(key);
    if (at == std::string::npos) return false;
    *out = std::atof(status.c_str() + at + std::strlen(key)) * 1024.0;
    return true;
}

inline double Entries(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return 0;
    double n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

// Adds up the anonymous memory of the mappings in each group.
inline void ReadMappings(const std::string& smaps, Sample* s)
{
    int group = kOther;
    size_t at = 0;
    while (at < smaps.size())
    {
        size_t end = smaps.find('\n', at);
        if (end == std::string::npos) end = smaps.size();
        const std::string line = smaps.substr(at, end - at);
        at = end + 1;
        // A mapping's first line: "start-end perms offset dev inode [path]".
        const size_t dash = line.find('-');
        if (dash != std::string::npos && dash > 0 && line.find(':') > dash + 1 &&
            std::strchr("0123456789abcdef", line[0]) != nullptr && line.find(' ') > dash)
        {
            // The path starts after the five fields.
            size_t p = 0;
            for (int field = 0; field < 5 && p != std::string::npos; ++field)
            {
                p = line.find(' ', p);
                if (p != std::string::npos) p = line.find_first_not_of(' ', p);
            }
            const std::string path = p == std::string::npos ? "" : line.substr(p);
            group = path == "[heap]" ? kHeap : path.empty() ? kAnonymous : path[0] == '/' ? kFiles : kOther;
            s->groupCount[group] += 1;
        }
        else if (line.compare(0, 10, "Anonymous:") == 0)
            s->groupAnon[group] += std::atof(line.c_str() + 10) * 1024.0;
    }
}

// The number after `key="` at or after `from` in an XML text.
inline double Attribute(const std::string& xml, size_t from, const char* key)
{
    const std::string k = std::string(key) + "=\"";
    const size_t at = xml.find(k, from);
    return at == std::string::npos ? 0 : std::atof(xml.c_str() + at + k.size());
}

// The main arena's part of a malloc_info text (heap 0) and the mapped blocks.
inline void ReadHeapInfo(const std::string& xml, Sample* s)
{
    const size_t heap = xml.find("<heap nr=\"0\">");
    if (heap == std::string::npos) return;
    const size_t heapEnd = xml.find("</heap>", heap);
    if (heapEnd == std::string::npos) return;
    double freeLarge = 0;
    for (size_t at = xml.find("<size ", heap); at < heapEnd; at = xml.find("<size ", at + 1))
        if (Attribute(xml, at, "from") >= 262144) freeLarge += Attribute(xml, at, "total");
    const size_t fast = xml.find("<total type=\"fast\"", heap);
    const size_t rest = xml.find("<total type=\"rest\"", heap);
    const size_t system = xml.find("<system type=\"current\"", heap);
    if (fast > heapEnd || rest > heapEnd || system > heapEnd) return;
    s->heapFree = Attribute(xml, fast, "size") + Attribute(xml, rest, "size");
    s->heapFreeLarge = freeLarge;
    s->heapSize = Attribute(xml, system, "size");
    const size_t mmap = xml.find("<total type=\"mmap\"", heapEnd);
    if (mmap != std::string::npos)
    {
        s->mapped = Attribute(xml, mmap, "size");
        s->mappedCount = Attribute(xml, mmap, "count");
    }
}

inline bool Take(int pid, double seconds, const std::string& heapInfoFile, Sample* s)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string status = ReadAll(proc + "/status");
    s->seconds = seconds;
    if (!StatusKb(status, "VmRSS:", &s->rss) || !StatusKb(status, "RssAnon:", &s->anon)) return false;
    s->descriptors = Entries(proc + "/fd");
    s->threads = Entries(proc + "/task");
    ReadMappings(ReadAll(proc + "/smaps"), s);
    if (!heapInfoFile.empty()) ReadHeapInfo(ReadAll(heapInfoFile), s);
    return true;
}

// The least-squares slope of value over time, per hour, of the samples from
// `from` seconds to before `to`.
template <typename Value>
double PerHour(const std::vector<Sample>& samples, Value value, double from = -1, double to = 1e300)
{
    double n = 0, st = 0, sv = 0;
    for (const Sample& s : samples)
        if (s.seconds >= from && s.seconds < to) n += 1, st += s.seconds, sv += value(s);
    if (n < 2) return 0;
    const double mt = st / n, mv = sv / n;
    double num = 0, den = 0;
    for (const Sample& s : samples)
        if (s.seconds >= from && s.seconds < to)
        {
            num += (s.seconds - mt) * (value(s) - mv);
            den += (s.seconds - mt) * (s.seconds - mt);
        }
    return den > 0 ? num / den * 3600.0 : 0;
}

// Work time per frame, recorded by the game in bins: 10 us wide up to 1 ms,
// 100 us up to 20 ms, 1 ms up to 300 ms, then one bin for the rest. The game
// computes the same bins (see kBinScript in Bench_Soak.cpp).
constexpr int kBins = 571;
inline double BinMiddle(int b)
{
    if (b < 100) return b * 10 + 5;
    if (b < 290) return 1000 + (b - 100) * 100 + 50;
    if (b < 570) return 20000 + (b - 290) * 1000 + 500;
    return 300000;
}
// The time (us) below which the fraction q of the frames counted lies.
inline double Quantile(const std::vector<double>& bins, double q)
{
    double total = 0;
    for (double c : bins)
        total += c;
    if (total <= 0) return 0;
    double seen = 0;
    for (int b = 0; b < (int)bins.size(); ++b)
    {
        seen += bins[(size_t)b];
        if (seen >= q * total) return BinMiddle(b);
    }
    return BinMiddle(kBins - 1);
}
} // namespace zkbench
