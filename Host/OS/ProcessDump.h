// A dump of the running process for after-the-fact diagnosis: the loaded
// modules and the contents of the writable data of the modules kept.
#pragma once
#include <functional>
#include <string>

namespace host
{
// Writes the dump to `path` (created anew). `keepData` is asked for each
// module's base name; modules it refuses are listed without their data.
// `context` (may be null) is recorded as the crash context's address.
// Returns false, with a reason in *error, when the file cannot be written.
bool ProcessDump_Write(const std::string& path, const void* context,
                       const std::function<bool(const std::string&)>& keepData, std::string* error);
}
