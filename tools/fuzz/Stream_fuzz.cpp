// libFuzzer target: memory streams (typed reads, sub-streams, compressed
// sub-streams, the bitmap form, keyed blocks, hexadecimal text), bitmaps
// loaded from a stream, and ini texts parsed, read, edited and written.
#include "Fuzz_Support.h"
#include "Platform/Platform_Bitmap.h"
#include "Platform/Platform_IniFile.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Stream.h"

#include <string>

namespace
{
// Each step spends one byte on choosing a read, which then consumes the bytes after it: a byte of
// 23 gives 3, a sub-stream. At most 16 steps run, fewer if the data ends.
void Stream(const uint8_t* data, size_t size)
{
    CStream s;
    s.Attach(fuzz::Copy(data, size), (int32_t)size);
    // The script of reads is taken from the bytes themselves.
    for (int step = 0; step < 16 && s.GetPosition() < s.GetSize(); ++step)
    {
        uint8_t op = 0;
        s.Read(&op, 1);
        switch (op % 10)
        {
            case 0:
                s.ReadInt32();
                break;
            case 1:
                s.ReadDouble();
                break;
            case 2:
                // The returned string belongs to the caller and is released here; the streams and
                // bitmap of the cases below are likewise.
                ZK_FREE(s.ReadNewString());
                break;
            case 3:
                CStream_Delete(s.ReadSubStream());
                break;
            case 4:
                CStream_Delete(s.ReadCompressedSubStream());
                break;
            case 5:
                delete s.ReadTBitmap();
                break;
            case 6:
                s.SkipBlock();
                break;
            case 7:
                CStream_Delete(s.UnscrambleKeyed());
                break;
            case 8:
                // Three 32-bit values from the script itself become the arguments.
                s.Unscramble(s.ReadInt32(), s.ReadInt32(), s.ReadInt32());
                break;
            // Only remainder 9 arrives here.
            default:
                s.ReadBool();
                break;
        }
    }
}

// Decodes the text to bytes and encodes them back. The string supplies the terminator that the
// input lacks; a NUL inside the input ends the text early.
void Hex(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    CStream s;
    s.FromHex(text.c_str());
    s.Seek(0, 2);
    // ToHex hands back its text through this pointer, and it is freed here.
    char* hex = nullptr;
    s.ToHex(&hex);
    ZK_FREE(hex);
}

void Bitmap(const uint8_t* data, size_t size)
{
    CStream s;
    s.Attach(fuzz::Copy(data, size), (int32_t)size);
    TBitmap b;
    b.LoadFromStream(&s);
}

// Looks up every parsed key again by its names, as string, integer and real, so each value goes
// through all three conversions whatever it holds.
void Ini(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    IniFile ini;
    ini.LoadFromString(text.c_str());
    for (IniSection* section = ini.Sections(); section != nullptr; section = section->next)
        for (IniKey* key = section->keys; key != nullptr; key = key->next)
        {
            ini.ReadString(section->name, key->key, "");
            ini.ReadInt(section->name, key->key, 0);
            ini.ReadReal(section->name, key->key, 0);
        }
    // Adds a key and removes it again, so editing is exercised even on a text without sections.
    ini.WriteString("fuzz", "key", "value");
    ini.DeleteKey("fuzz", "key");
    // Guards against an empty section list before taking the first name.
    if (ini.Sections() != nullptr) ini.DeleteSection(ini.Sections()->name);
    ZK_FREE(ini.GetText());
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte is the selector, so an empty input has nothing to run. The upper limit is
    // 262144 bytes.
    if (size < 1 || size > 1 << 18) return 0;
    // A first byte of 6 gives 2 and picks Bitmap; the selector is not part of the data passed on.
    switch (data[0] % 4)
    {
        case 0:
            Stream(data + 1, size - 1);
            break;
        case 1:
            Hex(data + 1, size - 1);
            break;
        case 2:
            Bitmap(data + 1, size - 1);
            break;
        default:
            Ini(data + 1, size - 1);
            break;
    }
    return 0;
}
