// A read-only stand-in for the system settings store that the runner asks for
// a few machine-wide values. There is no such store here: each known value is
// backed by a file of the system, whose first line is the value's text.
#pragma once
#include <string>

namespace host
{
// The value of the named entry of a key under the machine-wide root, read from
// the file that backs it; false when the entry is unknown or its file cannot be
// read or is empty.
bool RegistryReadMachineString(const char* key, const char* name, std::string* value);

// Points the machine identity at another file (null: the system's own file).
// Tests use it to run on a chosen or unreadable identity.
void RegistrySetMachineIdFile(const char* path);
} // namespace host
