/*
 * Gives stdio-like access to files held wholly in memory. The openers copy the bytes into a
 * Buffer_Standard, and the calls that read, write and seek share that buffer's m_Pos. Nothing
 * reaches the save area until LoadSave_FClose, which writes a writable handle's bytes up to
 * m_UsedSize and then frees the buffer, the path and the handle. Every handle therefore needs one
 * close and must not be used after it.
 */
#include "Buffer/Buffer_FileHandle.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"
#include "Buffer/Buffer_Standard.h"

#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// The position as an index into the data, or -1 when it lies outside.
int64_t DataIndex(const IBuffer* b)
{
    // The position can lie past the data, because LoadSave_FGetC advances beyond the end and a
    // seek from the start has no upper limit.
    return (b->m_Pos >= 0 && b->m_Pos < b->m_Size) ? b->m_Pos : -1;
}

// size x count as a byte count the buffer can take; 0 when it cannot.
int ByteCount(size_t size, size_t count)
{
    // Dividing avoids overflow in the product: size 4 allows a count up to 536870911, and one more
    // gives 0.
    if (size == 0 || count == 0 || count > (size_t)INT32_MAX / size) return 0;
    return (int)(size * count);
}

// Characters that a number read by strtod can hold (signs, digits, points,
// exponents, hexadecimal digits, "inf", "nan(...)").
bool NumberChar(unsigned char c)
{
    // The unsigned parameter matters: isalnum is undefined for negative values, which bytes above
    // 127 would be as signed char.
    return std::isalnum(c) || c == '.' || c == '+' || c == '-' || c == '(' || c == ')' || c == '_';
}
} // namespace

// A mode holding none of r, w, a and + gives null. A plain "w+" never looks for an existing file,
// while "a" or "r+" with no file found starts empty.
LoadSaveFile* LoadSave_FOpen(const char* name, const char* mode)
{
    if (name == nullptr || mode == nullptr) return nullptr;
    bool text = std::strchr(mode, 't') != nullptr;
    bool append = std::strchr(mode, 'a') != nullptr;
    bool read = append || std::strchr(mode, 'r') != nullptr;
    bool writable = append || std::strchr(mode, 'w') != nullptr || std::strchr(mode, '+') != nullptr;

    IBuffer* buffer = nullptr;
    if (read)
    {
        size_t size = 0;
        unsigned char* bytes = File_LoadFromBundle(name, &size);
        if (bytes == nullptr) bytes = File_LoadFromSave(name, &size);
        if (bytes != nullptr)
        {
            buffer = new Buffer_Standard((int)size, 1, 1);
            if (size > 0) std::memcpy(buffer->m_pData, bytes, size);
            // The memcpy bypasses WriteBytes, so the used size is set by hand; closing saves only
            // up to it, and an "r+" handle closed unchanged must keep its bytes.
            buffer->m_UsedSize = (int32_t)size;
            buffer->m_Pos = 0;
            // Steps over a UTF-8 byte order mark in text mode. The mark stays in the buffer, so
            // saving the handle keeps it.
            if (text && size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
                buffer->m_Pos = 3;
            ZK_FREE(bytes);
            // Appending overrides the start position chosen above.
            if (append && writable) buffer->m_Pos = buffer->m_UsedSize;
        }
    }
    if (buffer == nullptr && !writable) return nullptr;
    if (buffer == nullptr) buffer = new Buffer_Standard(0, 1, 1);

    // The handle comes from ZK_ALLOC and the buffer from new, so LoadSave_FClose releases each in
    // its own way.
    LoadSaveFile* file = static_cast<LoadSaveFile*>(ZK_ALLOC(sizeof(LoadSaveFile)));
    file->buffer = buffer;
    file->text = text;
    file->path = writable ? ZK_STRDUP(name) : nullptr;
    file->writeBack = writable;
    return file;
}

// bytes may be null only when size is 0. Sizes above INT32_MAX are refused because buffer sizes
// are int.
LoadSaveFile* LoadSave_FOpenBytes(const void* bytes, size_t size, bool text)
{
    if (size > (size_t)INT32_MAX) return nullptr;
    IBuffer* buffer = new Buffer_Standard((int)size, 1, 1);
    if (size > 0) std::memcpy(buffer->m_pData, bytes, size);
    buffer->m_UsedSize = (int32_t)size;
    buffer->m_Pos = 0;
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    if (text && size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) buffer->m_Pos = 3;
    LoadSaveFile* file = static_cast<LoadSaveFile*>(ZK_ALLOC(sizeof(LoadSaveFile)));
    file->buffer = buffer;
    file->text = text;
    file->path = nullptr;
    file->writeBack = false;
    return file;
}

LoadSaveFile* LoadSave_FOpenReadPath(const char* path, bool text)
{
    size_t size = 0;
    unsigned char* bytes = File_LoadWhole(path, &size);
    if (bytes == nullptr) return nullptr;
    // The handle holds its own copy, so the loaded bytes are freed whether or not it was made.
    LoadSaveFile* file = LoadSave_FOpenBytes(bytes, size, text);
    ZK_FREE(bytes);
    return file;
}

// The handle is freed even when the save fails, so the caller cannot retry with it. A read-only
// handle gives true.
bool LoadSave_FClose(LoadSaveFile* file)
{
    if (file == nullptr) return false;
    bool ok = true;
    if (file->writeBack && file->path != nullptr)
    {
        IBuffer* b = file->buffer;
        int used = b->m_UsedSize < b->m_Size ? b->m_UsedSize : b->m_Size;
        ok = File_WriteToSave(file->path, b->m_pData, used > 0 ? (size_t)used : 0);
    }
    ZK_FREE(file->path);
    delete file->buffer;
    ZK_FREE(file);
    return ok;
}

int LoadSave_FTell(LoadSaveFile* file)
{
    return file ? file->buffer->m_Pos : 0;
}

// From the end, a positive offset counts backwards, unlike fseek: origin 2 and offset 3 in 10
// bytes give position 7, and a negative offset gives 10.
int LoadSave_FSeek(LoadSaveFile* file, int offset, int origin)
{
    if (file == nullptr) return 0;
    if (origin >= 0 && origin <= 2) file->buffer->Seek(origin, offset);
    return file->buffer->m_Pos;
}

// A null handle counts as ended, so a loop that reads until the end stops.
bool LoadSave_FEof(LoadSaveFile* file)
{
    return file == nullptr || file->buffer->m_Pos >= file->buffer->m_Size;
}

bool LoadSave_FEoln(LoadSaveFile* file)
{
    if (LoadSave_FEof(file)) return true;
    int64_t i = DataIndex(file->buffer);
    if (i < 0) return true;
    unsigned char c = file->buffer->m_pData[i];
    return c == 13 || c == 10;
}

int LoadSave_FGetC(LoadSaveFile* file)
{
    if (file == nullptr) return -1;
    IBuffer* b = file->buffer;
    int64_t i = DataIndex(b);
    // Advances even when there is no byte to return, but stops at INT32_MAX so the position cannot
    // overflow.
    if (b->m_Pos < INT32_MAX) ++b->m_Pos;
    return i < 0 ? -1 : b->m_pData[i];
}

int LoadSave_FReadReal(LoadSaveFile* file, double* out)
{
    if (out) *out = 0.0;
    if (file == nullptr) return 0;
    IBuffer* b = file->buffer;
    if (b->m_Pos < 0) b->m_Pos = 0;
    while (b->m_Pos < b->m_Size && std::isspace(b->m_pData[b->m_Pos]))
        ++b->m_Pos;
    if (b->m_Pos >= b->m_Size) return 0;
    // strtod reads only within a bounded copy of the characters a number can hold.
    int end = b->m_Pos;
    // The run may be longer than the number: "12abc" is copied whole, strtod uses 2 characters,
    // and the position stops at "abc".
    while (end < b->m_Size && NumberChar(b->m_pData[end]))
        ++end;
    std::string token(reinterpret_cast<const char*>(b->m_pData + b->m_Pos), (size_t)(end - b->m_Pos));
    char* stop = nullptr;
    double value = std::strtod(token.c_str(), &stop);
    int used = (int)(stop - token.c_str());
    if (used <= 0) return 0;
    if (out) *out = value;
    b->m_Pos += used;
    return used;
}

// Returns bytes, not elements as fread does: size 4 and count 3 give 12, or 10 when only 10 bytes
// are left.
size_t LoadSave_FRead(void* destination, size_t size, size_t count, LoadSaveFile* file)
{
    int n = ByteCount(size, count);
    if (file == nullptr || n == 0) return 0;
    return (size_t)file->buffer->ReadBytes(destination, 1, n);
}

// Counts bytes like LoadSave_FRead. A null handle, or a total of 0 or above INT32_MAX, writes
// nothing.
size_t LoadSave_FWrite(const void* source, size_t size, size_t count, LoadSaveFile* file)
{
    int n = ByteCount(size, count);
    if (file == nullptr || n == 0) return 0;
    return (size_t)file->buffer->WriteBytes(source, 1, n);
}

int LoadSave_FPrintf(LoadSaveFile* file, const char* format, ...)
{
    if (file == nullptr || format == nullptr) return 0;
    char small[4096];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 1) return length;
    std::string formatted;
    // vsnprintf returns the full length even when it cut the text, so up to 4095 characters fit
    // here beside the terminator.
    if ((size_t)length < sizeof small)
        formatted.assign(small, (size_t)length);
    else
    {
        formatted.resize((size_t)length + 1);
        // The first vsnprintf used up the argument list, so it has to be started again.
        va_start(args, format);
        std::vsnprintf(formatted.data(), formatted.size(), format, args);
        va_end(args);
        formatted.resize((size_t)length);
    }
    // Every line feed not already preceded by a carriage return gets one.
    std::string converted;
    converted.reserve(formatted.size() + formatted.size() / 8);
    for (size_t i = 0; i < formatted.size(); ++i)
    {
        // "a\nb\r\nc" grows from 6 to 7 characters: only the first line feed gains a carriage
        // return. This happens whatever the handle's text flag says.
        if (formatted[i] == '\n' && (i == 0 || formatted[i - 1] != '\r')) converted += '\r';
        converted += formatted[i];
    }
    if (converted.size() > (size_t)INT32_MAX) return 0;
    file->buffer->WriteBytes(converted.data(), 1, (int)converted.size());
    return (int)converted.size();
}
