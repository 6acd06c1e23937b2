/*
 * Picks the path of the Steam library: a non-empty ZK_STEAM_LIBRARY wins, otherwise it is
 * libsteam_api.so in the executable's own directory.
 */
#include "Host/Steam/Steam.h"
#include "Host/OS/OS.h"

#include <cstdlib>

namespace host
{
std::string SteamLibraryPath()
{
    const char* configured = std::getenv("ZK_STEAM_LIBRARY");
    if (configured != nullptr && configured[0] != 0) return configured;
    std::string exe = ExecutablePath();
    size_t slash = exe.rfind('/');
    std::string dir = slash == std::string::npos ? "." : exe.substr(0, slash);
    return dir + "/libsteam_api.so";
}
} // namespace host
