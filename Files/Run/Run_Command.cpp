#include "Run/Run_Command.h"
#include "Code/Code_Error.h"
#include "Platform/Platform_Colour.h"
#include "Graphics/Graphics_Pixels.h"
#include "Graphics/Graphics_Services.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_File.h"
#include "Host/OS/Library.h"
#include "Platform/Platform_Memory.h"
#include "Run/Run_Window.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Entries larger than this are not read into memory; their write fails.
constexpr zip_uint64_t kMaxEntrySize = zip_uint64_t(1) << 30;
// What an entry's block holds at first; it doubles as the entry gives more.
constexpr size_t kFirstBlock = 65536;

// An entry name that would leave the folder it is extracted into: absolute,
// or with a ".." part.
bool LeavesFolder(const char* name)
{
    if (name[0] == '/' || name[0] == '\\' || (name[0] != 0 && name[1] == ':')) return true;
    const char* part = name;
    while (true)
    {
        size_t n = std::strcspn(part, "/\\");
        if (n == 2 && part[0] == '.' && part[1] == '.') return true;
        if (part[n] == 0) return false;
        part += n + 1;
    }
}

// The zip reader's entry points, bound when a game first unzips (the reader
// and what it pulls in are not loaded before).
struct ZipApi
{
    decltype(&zip_open) open = nullptr;
    decltype(&zip_get_num_entries) get_num_entries = nullptr;
    decltype(&zip_get_name) get_name = nullptr;
    decltype(&zip_stat_init) stat_init = nullptr;
    decltype(&zip_stat) stat = nullptr;
    decltype(&zip_fopen) fopen = nullptr;
    decltype(&zip_fread) fread = nullptr;
    decltype(&zip_fclose) fclose = nullptr;
    decltype(&zip_close) close = nullptr;
};

// Null when the reader or one of its entry points is missing.
const ZipApi* Zip()
{
    static const ZipApi api = []
    {
        static host::LazyLibrary library(ZK_ZIP_SONAME);
        ZipApi a;
        const bool bound = library.Bind(a.open, "zip_open", a.get_num_entries, "zip_get_num_entries", a.get_name,
                                        "zip_get_name", a.stat_init, "zip_stat_init", a.stat, "zip_stat", a.fopen,
                                        "zip_fopen", a.fread, "zip_fread", a.fclose, "zip_fclose", a.close,
                                        "zip_close");
        return bound ? a : ZipApi{};
    }();
    return api.open != nullptr ? &api : nullptr;
}
} // namespace

int Command_Unzip(const char* archivePath, const char* folder, int slotCount, int slotSize, char* slots)
{
    if (folder == nullptr) folder = "";
    int error = 0;
    const ZipApi* zip = Zip();
    zip_t* archive = archivePath != nullptr && zip != nullptr ? zip->open(archivePath, 0, &error) : nullptr;
    if (archive == nullptr)
    {
        ReleaseConsole->Output("Unable to open %s for decompression", archivePath != nullptr ? archivePath : "");
        return 0;
    }
    const zip_int64_t count = zip->get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i)
    {
        const char* name = zip->get_name(archive, (zip_uint64_t)i, ZIP_FL_UNCHANGED);
        if (name == nullptr) continue;
        if (slots != nullptr && slotSize > 0 && i < slotCount)
            std::snprintf(slots + (size_t)i * (size_t)slotSize, (size_t)slotSize, "%s/%s", folder, name);
        zip_stat_t st;
        zip->stat_init(&st);
        if (zip->stat(archive, name, ZIP_FL_NOCASE, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0) continue;
        if (st.size == 0) continue;
        if (LeavesFolder(name))
        {
            ReleaseConsole->Output("UNZIP: Failed to write compressed file entry :o");
            continue;
        }
        const std::string target = std::string(folder) + "/" + name;
        if (st.size > kMaxEntrySize)
        {
            ReleaseConsole->Output("UNZIP: Failed to write compressed file entry :o");
            continue;
        }
        zip_file_t* entry = zip->fopen(archive, name, ZIP_FL_NOCASE);
        if (entry == nullptr) continue;
        // The block grows with what the entry gives: the size it declares is
        // only a bound, and a few damaged bytes can declare a gigabyte. A
        // damaged entry that gives less writes what it gave.
        const size_t size = (size_t)st.size;
        std::vector<unsigned char> block;
        size_t filled = 0;
        while (filled < size)
        {
            if (filled == block.size()) block.resize(std::min(size, std::max(block.size() * 2, kFirstBlock)));
            zip_int64_t got = zip->fread(entry, block.data() + filled, block.size() - filled);
            if (got <= 0) break;
            filled += (size_t)got;
        }
        zip->fclose(entry);
        if (filled < size) std::printf("read underflow detected");
        if (!File_WriteToSave(target.c_str(), block.data(), filled))
            ReleaseConsole->Output("UNZIP: Failed to write compressed file entry :o");
    }
    zip->close(archive);
    return (int)count;
}

void Command_SaveScreenshot(const char* fileName)
{
    if (fileName == nullptr || fileName[0] == 0)
    {
        Error_ShowRuntime("Trying to save screen to empty image file name.", false);
        return;
    }
    // As screen_save: the client area as far as the picture reaches, opaque.
    Pixels_SaveScreen(fileName, 0, 0, DeviceState.clientWidth, DeviceState.clientHeight);
}
