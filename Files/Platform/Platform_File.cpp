#include "Platform/Platform_File.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Host/OS/OS.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

const char* (*File_GameRoot)() = nullptr;
const char* (*File_SaveRoot)() = nullptr;
const char* (*File_WorkingRoot)() = nullptr;

namespace
{
std::string Root(const char* (*hook)())
{
    const char* r = hook ? hook() : nullptr;
    return r ? host::NormalisePath(r) : std::string();
}

// A full path is under a folder when it begins with the folder's text.
bool Under(const std::string& full, const std::string& folder)
{
    return !folder.empty() && full.compare(0, folder.size(), folder) == 0;
}

// Joins a folder (with or without its final separator) and a tail (with or without a leading one).
std::string Join(const std::string& folder, const std::string& tail)
{
    if (!folder.empty() && folder.back() == '/' && !tail.empty() && tail[0] == '/')
        return folder + tail.substr(1);
    if (!folder.empty() && folder.back() != '/' && !tail.empty() && tail[0] != '/')
        return folder + "/" + tail;
    return folder + tail;
}

void Put(char* out, size_t outSize, const std::string& path)
{
    if (out == nullptr || outSize == 0) return;
    if (path.size() >= outSize)
    {
        out[0] = 0; // a path that does not fit is refused
        return;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
}

bool Opens(const char* path)
{
    if (path == nullptr || path[0] == 0 || !host::FileExists(path)) return false;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}
} // namespace

void File_BundlePath(char* out, size_t outSize, const char* name)
{
    if (name == nullptr)
    {
        Put(out, outSize, "");
        return;
    }
    std::string full = host::AbsolutePath(host::NormalisePath(name).c_str());
    std::string cwd = host::CurrentDirectory();
    std::string game = Root(File_GameRoot);
    std::string work = Root(File_WorkingRoot);
    if (Under(full, cwd))
        Put(out, outSize, Under(full, game) ? full : Join(game, full.substr(cwd.size())));
    else if (Under(full, work))
        Put(out, outSize, Join(game, full.substr(work.size())));
    else
        Put(out, outSize, "");
}

void File_SavePath(char* out, size_t outSize, const char* name)
{
    if (name == nullptr)
    {
        Put(out, outSize, "");
        return;
    }
    std::string full = host::AbsolutePath(host::NormalisePath(name).c_str());
    std::string cwd = host::CurrentDirectory();
    std::string work = Root(File_WorkingRoot);
    std::string save = Root(File_SaveRoot);
    std::string tail;
    // A path already inside the save area maps to itself, also when the save
    // area lies under the current or working directory.
    if (Under(full, save))
        tail = full.substr(save.size());
    else if (Under(full, cwd))
        tail = full.substr(cwd.size());
    else if (Under(full, work))
        tail = full.substr(work.size());
    else
    {
        Put(out, outSize, "");
        DebugConsole->Output("Error! not allowing save with filename '%s'\n", full.c_str());
        return;
    }
    Put(out, outSize, save.empty() ? std::string() : Join(save, tail));
}

unsigned char* File_LoadWhole(const char* path, size_t* size)
{
    if (size) *size = 0;
    if (path == nullptr || path[0] == 0) return nullptr;
    std::string p = host::NormalisePath(path);
    if (!host::FileExists(p.c_str())) return nullptr;
    FILE* f = std::fopen(p.c_str(), "rb");
    if (f == nullptr) return nullptr;
    long n = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) n = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    if (n < 0 || static_cast<unsigned long>(n) > MemoryManager::kMaxBlock - 16)
    {
        std::fclose(f);
        return nullptr;
    }
    unsigned char* block = static_cast<unsigned char*>(ZK_ALLOC(n > 0 ? static_cast<size_t>(n) : 1));
    size_t got = n > 0 ? std::fread(block, 1, static_cast<size_t>(n), f) : 0;
    std::fclose(f);
    if (got != static_cast<size_t>(n))
    {
        ZK_FREE(block);
        return nullptr;
    }
    if (size) *size = static_cast<size_t>(n);
    return block;
}

bool File_ExistsSave(const char* name)
{
    char path[kMappedPathSize];
    File_SavePath(path, sizeof path, name);
    return Opens(path);
}

bool File_ExistsBundle(const char* name)
{
    char path[kMappedPathSize];
    File_BundlePath(path, sizeof path, name);
    return Opens(path);
}

bool File_WriteToSave(const char* name, const void* data, size_t size)
{
    char path[kMappedPathSize];
    File_SavePath(path, sizeof path, name);
    if (path[0] == 0) return false;
    File_MakeParentFolders(path);
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

void File_MakeParentFolders(const char* path)
{
    if (path == nullptr) return;
    std::string p = host::NormalisePath(path);
    for (size_t i = 1; i < p.size(); ++i)
        if (p[i] == '/') host::MakeDirectory(p.substr(0, i).c_str());
}

bool _WriteFile(const char* path, const void* data, size_t size)
{
    FILE* f = std::fopen(path ? host::NormalisePath(path).c_str() : "", "wb");
    if (f == nullptr)
    {
        std::fprintf(stderr, "_WriteFile: %s\n", std::strerror(errno));
        return false;
    }
    const unsigned char* p = static_cast<const unsigned char*>(data);
    size_t done = 0;
    while (done < size)
    {
        size_t n = std::fwrite(p + done, 1, size - done, f);
        if (n == 0) break;
        done += n;
    }
    bool ok = std::fclose(f) == 0 && done == size;
    return ok;
}
