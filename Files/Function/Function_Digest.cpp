// The services layer's base64 and digest functions: base64_encode,
// base64_decode, md5_* and sha1_* of strings (as UTF-8 bytes or as 16-bit
// units) and of files. Each takes one string; a wrong call or a file found
// nowhere gives an empty string.
#include "Code/Code_Function.h"
#include "Function/Function_Services.h"
#include "Platform/Platform_Digest.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_UTF8.h"
#include "Run/Run_State.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The argument's text when the call has exactly one string argument.
const char* OneString(int argc, const SValue* args)
{
    // Null is kept for a wrong call, so callers can tell it from an argument that is merely an
    // empty string, which still gets encoded or digested.
    if (argc != 1 || !Arg_IsString(argc, args, 0)) return nullptr;
    return Arg_TextOrEmpty(argc, args, 0);
}

// Writes two lowercase digits per byte, high half first: the byte 0x3A becomes "3a", so a 16-byte
// MD5 gives 32 characters and a 20-byte SHA-1 gives 40.
void SetHex(SValue* result, const uint8_t* bytes, size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i)
    {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    Value_SetString(result, text.c_str());
}

// The text as 16-bit units, little-endian, without a terminating unit.
std::vector<uint8_t> Utf16Bytes(const char* text)
{
    std::vector<uint8_t> bytes;
    while (*text != 0)
    {
        // The call takes the address of the pointer and moves it past the character read; that is
        // what brings the loop to the terminator.
        uint16_t c = utf8_get_char(&text);
        // Low byte first, whatever the machine's own byte order: "A" gives 41 00 and U+20AC gives
        // AC 20.
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

// An incremental digest over either algorithm.
struct Digest
{
    bool sha1 = false;
    MD5Context md5{};
    SHA1Context sha{};

    // Starts just the context that the flag selects. Add and Finish branch on the same flag, so it
    // must not change during the object's life.
    explicit Digest(bool useSha1) : sha1(useSha1)
    {
        if (sha1)
            SHA1_Reset(&sha);
        else
            MD5_Init(&md5);
    }
    void Add(const void* data, size_t length)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        while (length > 0)
        {
            // The digest routines are fed 32-bit lengths, so a longer input goes in as pieces of
            // at most 0x40000000 bytes: 0x50000000 bytes become one full piece and one of
            // 0x10000000. A length of 0 skips the loop, so the null pointer an empty vector may
            // give is not passed on.
            uint32_t piece = length > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(length);
            if (sha1)
                SHA1_Input(&sha, p, piece);
            else
                MD5_Update(&md5, p, piece);
            p += piece;
            length -= piece;
        }
    }
    // Closes the running digest and writes it as hex. Call it once, after the last Add, because
    // finishing changes the context.
    void Finish(SValue* result)
    {
        if (sha1)
        {
            uint8_t out[20];
            // The digest bytes are fetched after the result call succeeds; if it fails, the script
            // gets an empty string instead of hex made from an unset buffer.
            if (!SHA1_Result(&sha))
            {
                Value_SetString(result, "");
                return;
            }
            SHA1_GetDigest(&sha, out);
            SetHex(result, out, sizeof out);
        }
        else
        {
            MD5_Final(&md5);
            SetHex(result, md5.digest, sizeof md5.digest);
        }
    }
};

void DigestString(SValue* result, int argc, SValue* args, bool sha1, bool unicode)
{
    const char* text = OneString(argc, args);
    if (text == nullptr)
    {
        Value_SetString(result, "");
        return;
    }
    Digest digest(sha1);
    if (unicode)
    {
        // Each character takes two bytes here, so "ab" is digested as 61 00 62 00 and its digest
        // differs from the one of the plain UTF-8 bytes.
        std::vector<uint8_t> bytes = Utf16Bytes(text);
        digest.Add(bytes.data(), bytes.size());
    }
    else
        digest.Add(text, std::strlen(text));
    digest.Finish(result);
}

// Adds the file's bytes in chunks; false when it cannot be opened.
bool AddFile(Digest& digest, const char* path)
{
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    uint8_t chunk[2048];
    for (;;)
    {
        size_t got = std::fread(chunk, 1, sizeof chunk, f);
        if (got > 0) digest.Add(chunk, got);
        // A short read ends the loop. A 5000-byte file is added as 2048, 2048 and 904 bytes; one
        // of exactly 4096 needs a third read, which returns 0 and adds nothing.
        if (got < sizeof chunk) break;
    }
    std::fclose(f);
    return true;
}

// The save area first, then the bundle.
void DigestFile(SValue* result, int argc, SValue* args, bool sha1)
{
    const char* name = OneString(argc, args);
    char path[2048];
    Digest digest(sha1);
    // A file in the save area hides one of the same name in the bundle. When neither exists, or
    // the call was wrong, the path is left empty as the mark for "nothing to read".
    if (name != nullptr && File_ExistsSave(name))
        File_SavePath(path, sizeof path, name);
    else if (name != nullptr && File_ExistsBundle(name))
        File_BundlePath(path, sizeof path, name);
    else
        path[0] = 0;
    // The empty path is tested before any open is tried. A file that opens but has no bytes still
    // gets a digest, that of empty input.
    if (path[0] != 0 && AddFile(digest, path))
        digest.Finish(result);
    else
        Value_SetString(result, "");
}

void F_Base64Encode(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* text = OneString(argc, args);
    if (text == nullptr)
    {
        Value_SetString(result, "");
        return;
    }
    size_t length = std::strlen(text);
    // Four characters for each started group of three bytes, plus one for the terminator: 4 bytes
    // of text need (4 + 2) / 3 * 4 + 1 = 9. Empty text needs 1, already zero from the fill.
    std::vector<char> out((length + 2) / 3 * 4 + 1, 0);
    Base64_Encode(reinterpret_cast<const unsigned char*>(text), length, out.data());
    Value_SetString(result, out.data());
}

void F_Base64Decode(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* text = OneString(argc, args);
    if (text == nullptr)
    {
        Value_SetString(result, "");
        return;
    }
    // Four base64 characters carry at most three bytes, so 8 characters need 6 and the buffer
    // holds 10. The spare zeroed bytes matter because the result is then read as a C string, which
    // ends at its first zero byte.
    size_t capacity = std::strlen(text) * 3 / 4 + 4;
    std::vector<unsigned char> out(capacity, 0);
    Base64_Decode(text, capacity, out.data(), true);
    Value_SetString(result, reinterpret_cast<const char*>(out.data()));
}

void F_Md5Utf8(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // The first flag picks SHA-1 over MD5, the second picks 16-bit units over UTF-8 bytes.
    DigestString(r, argc, args, false, false);
}
void F_Md5Unicode(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    DigestString(r, argc, args, false, true);
}
void F_Md5File(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    DigestFile(r, argc, args, false);
}
void F_Sha1Utf8(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    DigestString(r, argc, args, true, false);
}
void F_Sha1Unicode(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    DigestString(r, argc, args, true, true);
}
void F_Sha1File(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    DigestFile(r, argc, args, true);
}
} // namespace

void InitDigestFunctions()
{
    Function_Add("base64_encode", F_Base64Encode, 1);
    Function_Add("base64_decode", F_Base64Decode, 1);
    Function_Add("md5_string_utf8", F_Md5Utf8, 1);
    Function_Add("md5_string_unicode", F_Md5Unicode, 1);
    Function_Add("md5_file", F_Md5File, 1);
    Function_Add("sha1_string_utf8", F_Sha1Utf8, 1);
    Function_Add("sha1_string_unicode", F_Sha1Unicode, 1);
    Function_Add("sha1_file", F_Sha1File, 1);
}
