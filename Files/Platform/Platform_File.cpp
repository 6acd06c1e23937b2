#include "Platform/Platform_File.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Replace.h"
#include "Host/OS/OS.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

const char* (*File_GameRoot)() = nullptr;
const char* (*File_SaveRoot)() = nullptr;
const char* (*File_WorkingRoot)() = nullptr;

PickedFile* PickedOpenFiles = nullptr;
PickedFile* PickedSaveFiles = nullptr;

namespace
{
// A root folder as an absolute path without its final separator ("/" for the
// file system's root); empty while the root is unknown.
std::string Folder(const char* (*hook)())
{
    const char* r = hook ? hook() : nullptr;
    if (r == nullptr || r[0] == 0) return std::string();
    return host::AbsolutePath(r);
}

// True when full is the folder or lies below it; the tail is then the rest of
// full after the folder (empty, or beginning with '/').
bool Under(const std::string& full, const std::string& folder, std::string* tail)
{
    if (folder.empty() || full.empty()) return false;
    if (folder == "/")
    {
        *tail = full == "/" ? std::string() : full;
        return true;
    }
    if (full.compare(0, folder.size(), folder) != 0) return false;
    if (full.size() > folder.size() && full[folder.size()] != '/') return false;
    *tail = full.substr(folder.size());
    return true;
}

std::string Join(const std::string& folder, const std::string& tail)
{
    if (folder == "/") return tail.empty() ? folder : tail;
    return folder + tail;
}

bool Listed(const PickedFile* list, const std::string& full)
{
    for (const PickedFile* p = list; p; p = p->next)
        if (strcasecmp(p->path, full.c_str()) == 0) return true;
    return false;
}

void Add(PickedFile** list, const char* path)
{
    if (path == nullptr || path[0] == 0) return;
    PickedFile* p = static_cast<PickedFile*>(ZK_ALLOC(sizeof(PickedFile)));
    p->path = ZK_STRDUP(host::AbsolutePath(path).c_str());
    p->next = *list;
    *list = p;
}

bool PathExists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The tail below the folder with each name that does not exist as written
// replaced by an entry of its folder that differs only in case; the tail
// unchanged when some name has no such entry.
std::string MatchCase(const std::string& folder, const std::string& tail)
{
    std::string exact = Join(folder, tail);
    if (PathExists(exact)) return exact;
    std::string current = folder;
    size_t i = 0;
    while (i < tail.size())
    {
        size_t j = tail.find('/', i + 1);
        if (j == std::string::npos) j = tail.size();
        std::string name = tail.substr(i + 1, j - i - 1);
        std::string next = Join(current, "/" + name);
        if (!PathExists(next))
        {
            std::vector<host::DirEntry> entries;
            if (!host::ListDirectory(current.c_str(), entries)) return exact;
            bool found = false;
            for (const host::DirEntry& e : entries)
                if (strcasecmp(e.name.c_str(), name.c_str()) == 0)
                {
                    next = Join(current, "/" + e.name);
                    found = true;
                    break;
                }
            if (!found) return exact;
        }
        current = next;
        i = j;
    }
    return current;
}

// True when the path, with each link in it followed, stays in the folder.
// Only the part of the path that exists can hold a link (what does not exist
// yet is made as plain folders and files below that part); a link that leads
// nowhere is refused, as it would be created wherever it points.
bool StaysIn(const std::string& path, const std::string& folder)
{
    std::string existing = path;
    struct stat st;
    while (lstat(existing.c_str(), &st) != 0)
    {
        size_t cut = existing.find_last_of('/');
        if (cut == std::string::npos || cut == 0) return true;
        existing.resize(cut);
        if (existing.size() <= folder.size()) return true; // nothing below the folder exists
    }
    std::string tail;
    char real[PATH_MAX], realFolder[PATH_MAX];
    if (realpath(existing.c_str(), real) == nullptr) return false;
    if (realpath(folder.c_str(), realFolder) == nullptr) return false;
    return Under(real, realFolder, &tail);
}

void Put(char* out, size_t outSize, const std::string& path)
{
    if (out == nullptr || outSize == 0) return;
    size_t limit = outSize < (size_t)kMappedPathSize ? outSize : (size_t)kMappedPathSize;
    if (path.size() >= limit)
    {
        out[0] = 0; // a path that does not fit is refused
        return;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
}

// The file at the path as an open stream, only when it is a regular file.
FILE* OpenForReading(const char* path)
{
    if (path == nullptr || path[0] == 0) return nullptr;
    // Only a regular file, and looking never waits (on a named pipe).
    const int fd = host::OpenRegularFile(path, UINT64_MAX, nullptr);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "rb");
    if (f == nullptr) close(fd);
    return f;
}

int64_t SizeOf(const char* path)
{
    FILE* f = OpenForReading(path);
    if (f == nullptr) return -1;
    int64_t n = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) n = std::ftell(f);
    std::fclose(f);
    return n;
}

bool Opens(const char* path)
{
    FILE* f = OpenForReading(path);
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

} // namespace

void File_BundlePath(char* out, size_t outSize, const char* name)
{
    std::string full = name ? host::AbsolutePath(name) : std::string();
    if (full.empty())
    {
        Put(out, outSize, "");
        return;
    }
    std::string game = Folder(File_GameRoot);
    std::string tail, ignored, result;
    bool mapped = false;
    if (Under(full, host::AbsolutePath(host::CurrentDirectory().c_str()), &tail))
    {
        if (Under(full, game, &ignored)) tail = ignored;
        mapped = true;
    }
    else if (Under(full, Folder(File_WorkingRoot), &tail))
        mapped = true;
    if (mapped && !game.empty())
        result = MatchCase(game, tail);
    else if (Listed(PickedOpenFiles, full))
        result = full;
    Put(out, outSize, result);
}

void File_SavePath(char* out, size_t outSize, const char* name)
{
    std::string full = name ? host::AbsolutePath(name) : std::string();
    if (full.empty())
    {
        Put(out, outSize, "");
        return;
    }
    bool picked = Listed(PickedSaveFiles, full);
    std::string save = Folder(File_SaveRoot);
    if (save == "/") save.clear(); // the file system's root is never a save area
    std::string tail;
    // A path already inside the save area maps to itself, also when the save
    // area lies below the current or working directory.
    bool inside = (!save.empty() && Under(full, save, &tail)) ||
                  Under(full, host::AbsolutePath(host::CurrentDirectory().c_str()), &tail) ||
                  Under(full, Folder(File_WorkingRoot), &tail);
    if (inside && save.empty())
        Put(out, outSize, ""); // an allowed name, but no save area is known yet
    else if (inside && !StaysIn(Join(save, tail), save))
    {
        // A link inside the save area does not lead out of it.
        Put(out, outSize, "");
        DebugConsole->Output("Error! not allowing save with filename '%s'\n", full.c_str());
    }
    else if (inside)
    {
        std::string result = Join(save, tail);
        if (picked) DebugConsole->Output("Warning! Save location - redirected to: '%s'\n", result.c_str());
        Put(out, outSize, result);
    }
    else if (picked)
        Put(out, outSize, full);
    else
    {
        Put(out, outSize, "");
        DebugConsole->Output("Error! not allowing save with filename '%s'\n", full.c_str());
    }
}

unsigned char* File_LoadWhole(const char* path, size_t* size)
{
    if (size) *size = 0;
    FILE* f = OpenForReading(path);
    if (f == nullptr) return nullptr;
    char fileBuffer[32768];
    std::setvbuf(f, fileBuffer, _IOFBF, sizeof fileBuffer);
    long n = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) n = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // Blocks, buffers and file handles count in signed 32-bit sizes.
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

unsigned char* File_LoadFromSave(const char* name, size_t* size)
{
    char path[kMappedPathSize];
    File_SavePath(path, sizeof path, name);
    return File_LoadWhole(path, size);
}

unsigned char* File_LoadFromBundle(const char* name, size_t* size)
{
    char path[kMappedPathSize];
    File_BundlePath(path, sizeof path, name);
    return File_LoadWhole(path, size);
}

bool File_WriteToSave(const char* name, const void* data, size_t size)
{
    char path[kMappedPathSize];
    File_SavePath(path, sizeof path, name);
    if (path[0] == 0) return false;
    File_CreateParentDirectories(path);
    return File_Replace(path, data, size);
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

int64_t File_SizeSave(const char* name)
{
    char path[kMappedPathSize];
    File_SavePath(path, sizeof path, name);
    return SizeOf(path);
}

int64_t File_SizeBundle(const char* name)
{
    char path[kMappedPathSize];
    File_BundlePath(path, sizeof path, name);
    return SizeOf(path);
}

int64_t File_Size(const char* path)
{
    return SizeOf(path);
}

FILE* File_OpenRead(const char* path)
{
    return OpenForReading(path);
}

void File_AddPickedOpen(const char* path)
{
    Add(&PickedOpenFiles, path);
}
void File_AddPickedSave(const char* path)
{
    Add(&PickedSaveFiles, path);
}

void File_FreePickedFiles()
{
    for (PickedFile** list : {&PickedOpenFiles, &PickedSaveFiles})
        while (*list != nullptr)
        {
            PickedFile* p = *list;
            *list = p->next;
            ZK_FREE(p->path);
            ZK_FREE(p);
        }
}

void File_CreateParentDirectories(const char* path)
{
    if (path == nullptr) return;
    std::string p = host::NormalisePath(path);
    size_t cut = p.find_last_of('/');
    if (cut == std::string::npos || cut == 0) return;
    for (size_t i = 1; i <= cut; ++i)
        if (i == cut || p[i] == '/') host::MakeDirectory(p.substr(0, i).c_str());
}
