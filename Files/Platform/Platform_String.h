// String building and conversion helpers. Every result is a memory-manager
// block owned by the caller.
#pragma once
#include <cstdint>

// Concatenates the non-null, non-empty strings in order into dest, which is
// grown to the total length + 1 and returned. A source may be dest itself (its
// old contents are read). When every string is null or empty the result is null
// (and dest, when given, is freed).
char* String_Join(char* dest, const char* s1, const char* s2 = nullptr, const char* s3 = nullptr,
                  const char* s4 = nullptr, const char* s5 = nullptr, const char* s6 = nullptr,
                  const char* s7 = nullptr, const char* s8 = nullptr, const char* s9 = nullptr,
                  const char* s10 = nullptr);

// A new memory-manager copy of text, or null.
char* String_Duplicate(const char* text);

// Every byte becomes one UTF-16 code unit of the same value (no decoding).
char16_t* String_ToWide(const char* text);
// Keeps the low byte of every code unit.
char* String_FromWide(const char16_t* text);

// Stores into *holder a copy of text without leading and trailing characters
// of codes 0 to 32. The holder's block is reused when large enough. A null
// text empties the holder (its block is freed and it becomes null).
void String_AssignTrimmed(char** holder, const char* text);

// Part of the shutdown sequence; nothing to do.
void VCL_Shutdown();
