#include "Host/OS/Registry.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace host
{
namespace
{
constexpr const char* kSystemMachineIdFile = "/etc/machine-id";
std::string g_machineIdFile = kSystemMachineIdFile;

// The first line of the file without its line end; false when it does not
// open or the line is empty.
bool ReadFirstLine(const std::string& path, std::string* out)
{
    FILE* f = std::fopen(path.c_str(), "rbe");
    if (f == nullptr) return false;
    char line[256];
    bool ok = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!ok) return false;
    line[std::strcspn(line, "\r\n")] = 0;
    if (line[0] == 0) return false;
    *out = line;
    return true;
}
} // namespace

bool RegistryReadMachineString(const char* key, const char* name, std::string* value)
{
    if (key == nullptr || name == nullptr || value == nullptr) return false;
    // The one value known here: the machine's identity.
    if (strcasecmp(key, "SOFTWARE\\Microsoft\\Cryptography") == 0 && strcasecmp(name, "MachineGuid") == 0)
        return ReadFirstLine(g_machineIdFile, value);
    return false;
}

void RegistrySetMachineIdFile(const char* path)
{
    g_machineIdFile = path != nullptr ? path : kSystemMachineIdFile;
}
} // namespace host
