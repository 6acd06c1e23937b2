// Secure map files: a ds map saved so that it loads only on the machine that
// wrote it. The file is an 80-character header derived from the machine's
// identity, then the standard base64 of the map's JSON text and its zero byte.
// This binds a file to a machine; it does not hide its contents. The script
// functions (ds_map_secure_save, ds_map_secure_load) are in DS_Functions.cpp.
#pragma once
#include <cstddef>
#include <string>

inline constexpr size_t kDsMapSecureHeaderSize = 80;

// This machine's header: ten groups of 8 lower-case hex digits.
std::string DsMap_SecureHeader();
// True when the first 80 characters of text equal this machine's header
// (case-sensitive); false when fewer than 80 are given.
bool DsMap_SecureHeaderMatches(const char* text, size_t length);
