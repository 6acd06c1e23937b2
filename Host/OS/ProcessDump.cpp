/*
 * Writes a snapshot of the running process to a file, using the process's own entries under /proc.
 * The mapping list is read once and then walked twice: first to collect the distinct file paths
 * and ask the caller which to keep, then to copy the readable, writable mappings of the kept
 * paths. The module table must be complete before the first data block, since a reader finds that
 * block by counting modules. Write errors are not handled where they occur but decide the result
 * at the end.
 */
#include "Host/OS/ProcessDump.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace host
{
namespace
{
// Dump layout (little-endian): "ZKDUMP\0\0", u32 version 1, u32 process id,
// u32 thread id, u64 context address, u32 module count, then per module
// u32 name length + name bytes, u32 data kept (0/1); then data blocks until
// the end: u64 start, u64 length, bytes.
struct Writer
{
    int fd;
    bool ok = true;
    // Loops because write may take only part of the buffer or be interrupted by a signal. After a
    // failure ok stays false and later calls write nothing, so one test at the end is enough.
    void Bytes(const void* p, size_t n)
    {
        const char* c = static_cast<const char*>(p);
        while (ok && n > 0)
        {
            ssize_t w = ::write(fd, c, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) { ok = false; return; }
            c += w;
            n -= (size_t)w;
        }
    }
    void U32(uint32_t v) { Bytes(&v, 4); }
    void U64(uint64_t v) { Bytes(&v, 8); }
};

struct Mapping
{
    uint64_t start, end;
    bool writable, readable;
    std::string path;
};

std::vector<Mapping> ReadMappings()
{
    std::vector<Mapping> out;
    FILE* f = std::fopen("/proc/self/maps", "re");
    if (f == nullptr) return out;
    char line[4096];
    while (std::fgets(line, sizeof line, f) != nullptr)
    {
        unsigned long long a = 0, b = 0;
        char perms[8] = {0};
        int pathAt = 0;
        // %n is not counted in the result, so 3 means both addresses and the permissions were
        // read. On a line with no path, the space before %n eats the newline and pathAt equals the
        // line length, which leaves path empty.
        if (std::sscanf(line, "%llx-%llx %7s %*s %*s %*s %n", &a, &b, perms, &pathAt) < 3) continue;
        Mapping m{a, b, perms[1] == 'w', perms[0] == 'r', std::string()};
        if (pathAt > 0 && (size_t)pathAt < std::strlen(line))
        {
            m.path = line + pathAt;
            while (!m.path.empty() && (m.path.back() == '\n' || m.path.back() == ' ')) m.path.pop_back();
        }
        out.push_back(m);
    }
    std::fclose(f);
    return out;
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
} // namespace

bool ProcessDump_Write(const std::string& path, const void* context,
                       const std::function<bool(const std::string&)>& keepData, std::string* error)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        if (error != nullptr) *error = std::strerror(errno);
        return false;
    }
    std::vector<Mapping> maps = ReadMappings();
    // Modules are the distinct files mapped; each is asked once.
    std::vector<std::string> modules;
    std::set<std::string> kept;
    for (const Mapping& m : maps)
    {
        // Anonymous memory and bracketed names such as [heap] are not files, so they never reach
        // keepData or the module list.
        if (m.path.empty() || m.path[0] != '/') continue;
        bool seen = false;
        for (const std::string& s : modules) seen = seen || s == m.path;
        if (seen) continue;
        modules.push_back(m.path);
        if (keepData(BaseName(m.path))) kept.insert(m.path);
    }
    Writer w{fd};
    w.Bytes("ZKDUMP\0\0", 8);
    w.U32(1);
    w.U32((uint32_t)::getpid());
    w.U32((uint32_t)::syscall(SYS_gettid));
    w.U64((uint64_t)(uintptr_t)context);
    w.U32((uint32_t)modules.size());
    for (const std::string& m : modules)
    {
        w.U32((uint32_t)m.size());
        w.Bytes(m.data(), m.size());
        w.U32(kept.count(m) ? 1u : 0u);
    }
    // Data are copied through /proc/self/mem so a page that cannot be read
    // ends that block instead of faulting.
    int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    std::vector<char> buf(1 << 16);
    for (const Mapping& m : maps)
    {
        if (mem < 0 || !m.writable || !m.readable || !kept.count(m.path)) continue;
        // Gathered in memory first because the length is written before the bytes; a failed read
        // leaves it shorter than the mapping, possibly 0.
        std::vector<char> block;
        for (uint64_t at = m.start; at < m.end;)
        {
            size_t want = (size_t)std::min<uint64_t>(buf.size(), m.end - at);
            ssize_t got = ::pread(mem, buf.data(), want, (off_t)at);
            if (got <= 0) break;
            block.insert(block.end(), buf.data(), buf.data() + got);
            at += (uint64_t)got;
        }
        w.U64(m.start);
        w.U64(block.size());
        w.Bytes(block.data(), block.size());
    }
    if (mem >= 0) ::close(mem);
    // close can report a write error that earlier calls did not, so its result counts too.
    bool closed = ::close(fd) == 0;
    if (!w.ok || !closed)
    {
        if (error != nullptr) *error = "write failed";
        return false;
    }
    return true;
}
} // namespace host
