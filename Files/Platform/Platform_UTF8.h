// UTF-8 text one character at a time, for characters of one to three bytes
// (16-bit code points). Continuation bytes are not validated; nothing steps
// over a terminating zero, so a sequence cut short by the end of the text ends there.
#pragma once
#include <cstddef>
#include <cstdint>

// Decodes the character at *text and moves *text past it.
uint16_t utf8_get_char(const char** text);
// Writes the character's 1 to 3 bytes at *out and moves *out past them (no terminator).
void utf8_add_char(char** out, uint16_t c);
// The number of bytes utf8_add_char writes: 1 below 0x80, 2 below 0x800, else 3.
int utf8_charlen(uint16_t c);
// The number of characters before the terminating zero.
int utf8_strlen(const char* text);
// The number of leading bytes below 0x80 among the first `length` bytes of text
// (which must all be readable). Each of them is one character of its own, so
// character positions inside that run are byte positions.
size_t utf8_plain_span(const char* text, size_t length);
// The first differing code point of a minus that of b; a text that ends first
// compares as code point 0.
int utf8_strcmp(const char* a, const char* b);
// The same over at most n characters (n = 0 gives 0; a negative n compares the first characters).
int utf8_strncmp(const char* a, const char* b, int n);
void utf8_strcpy(char* destination, const char* source);
