// Standard-alphabet base64 text.
#pragma once
#include <cstddef>

// Standard base64 of length bytes into output (4 characters per 3 bytes, '='
// padding, NUL-terminated; output needs ((length + 2) / 3) * 4 + 1 bytes).
void Base64_Encode(const unsigned char* bytes, size_t length, char* output);
// Decodes up to the end, a '=' or the first character outside the alphabet;
// writes at most capacity - 1 bytes and, with terminate, a NUL after them when
// there is room. Returns the number of bytes written (the NUL not counted).
int Base64_Decode(const char* text, size_t capacity, unsigned char* output, bool terminate);
