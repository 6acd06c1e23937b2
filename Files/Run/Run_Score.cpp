/*
 * Keeps a ranked table of names and scores in memory, saves it to a small binary file, converts
 * single entries to and from letter text, and lists the table in a message box. HighScore_Add puts
 * a score in its place and raises HighScore_Changed, and HighScore_SaveIfChanged writes the file
 * only while that flag is up. Both HighScore_Save and HighScore_Load lower the flag as their first
 * act. The table owns its name strings, which may be null, so a name handed out lasts only until
 * its entry is replaced.
 */
#include "Run/Run_Score.h"

#include "DS/DS_Services.h"
#include "Graphics/Graphics_Services.h"
#include "Host/Window/Window.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Replace.h"
#include "Platform/Platform_StopWatch.h"
#include "Run/Run_GameFile.h"

#include <cstdio>
#include <cstring>
#include <string>

// Rank given to the newest score; 0 matches no entry. HighScore_DialogName leaves this entry's
// name blank.
int32_t HighScore_LastAdded = 0;
bool HighScore_Changed = false;
// Owned text built up by HighScore_DialogKey, null until a first character is typed;
// HighScore_Free releases it.
char* HighScore_TypedName = nullptr;

namespace
{
struct HighScoreEntry
{
    char* name; // owned; null for an entry without a name
    int32_t score;
};
HighScoreEntry g_Table[HIGHSCORE_ENTRIES + 1]; // entries 1 to 10; 0 unused

constexpr int kMaxNameLength = 256;   // longest name a file may hold
constexpr int kMaxEncodedName = 1007; // longest name the letter form holds
// Counted in bytes, without the terminator.
constexpr int kMaxTypedName = 1023;

bool ValidEntry(int entry)
{
    return entry >= 1 && entry <= HIGHSCORE_ENTRIES;
}

char* CopyName(const char* name, size_t length)
{
    // Only the text is copied here; the terminator relies on ZK_ALLOC handing out zeroed memory.
    char* copy = static_cast<char*>(ZK_ALLOC(length + 1));
    if (length > 0) std::memcpy(copy, name, length);
    return copy;
}

void Put32(unsigned char* p, uint32_t v)
{
    // Least significant byte first whatever the machine's own byte order, so 300 is stored as 2C
    // 01 00 00.
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

int32_t Get32(const unsigned char* p)
{
    // The bytes are widened to unsigned before shifting, since a top byte of 80 hex or more would
    // overflow a signed int.
    return static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                                (uint32_t(p[3]) << 24));
}

bool WriteAll(FILE* f, const void* data, size_t n)
{
    // Zero bytes count as written without touching data, which is null for an entry without a
    // name.
    return n == 0 || std::fwrite(data, 1, n, f) == n;
}

// Wrapping 32-bit arithmetic with truncating division, as the letter form is defined.
int32_t Wrap(int64_t v)
{
    // 2147483648 becomes -2147483648, for example. A negative result keeps its sign through % 256,
    // which the decoder allows for.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}
} // namespace

void HighScore_Set(int entry, const char* name, int32_t score)
{
    if (!ValidEntry(entry)) return;
    HighScoreEntry& e = g_Table[entry];
    // The old name is freed before the new one is copied, so the argument must not be this entry's
    // own stored name.
    ZK_FREE(e.name);
    e.name = ZK_STRDUP(name != nullptr ? name : "");
    e.score = score;
}

void HighScore_Init()
{
    for (int i = 1; i <= HIGHSCORE_ENTRIES; ++i)
        HighScore_Set(i, HIGHSCORE_DEFAULT_NAME, 0);
}

namespace
{
struct HighScoreTexts
{
    char* caption = nullptr;
    char* emptyName = nullptr;
    char* closeHint = nullptr;
    bool set = false; // false: the defaults
};
HighScoreTexts g_Texts;

char* CopyOrNone(const char* text)
{
    // Empty text is kept as null, so the getters need no separate test for it.
    return text != nullptr && text[0] != '\0' ? ZK_STRDUP(text) : nullptr;
}
} // namespace

void HighScore_SetStrings(const char* caption, const char* emptyName, const char* closeHint)
{
    // All copies are made before anything is freed, so the current texts may be passed back in.
    char* copies[3] = {CopyOrNone(caption), CopyOrNone(emptyName), CopyOrNone(closeHint)};
    ZK_FREE(g_Texts.caption);
    ZK_FREE(g_Texts.emptyName);
    ZK_FREE(g_Texts.closeHint);
    g_Texts.caption = copies[0];
    g_Texts.emptyName = copies[1];
    g_Texts.closeHint = copies[2];
    // From here on the getters return the stored texts even where they are null; the defaults
    // return only after HighScore_Free.
    g_Texts.set = true;
}
const char* HighScore_Caption()
{
    return g_Texts.set ? g_Texts.caption : "Top Ten Players";
}
const char* HighScore_EmptyName()
{
    return g_Texts.set ? g_Texts.emptyName : HIGHSCORE_DEFAULT_NAME;
}
const char* HighScore_CloseHint()
{
    return g_Texts.set ? g_Texts.closeHint : "press <Escape> to close";
}

void HighScore_Clear()
{
    // A null empty name is stored as an empty string by HighScore_Set.
    for (int i = 1; i <= HIGHSCORE_ENTRIES; ++i)
        HighScore_Set(i, HighScore_EmptyName(), 0);
}

void HighScore_Free()
{
    for (int i = 1; i <= HIGHSCORE_ENTRIES; ++i)
    {
        ZK_FREE(g_Table[i].name);
        g_Table[i] = {nullptr, 0};
    }
    ZK_FREE(HighScore_TypedName);
    HighScore_TypedName = nullptr;
    ZK_FREE(g_Texts.caption);
    ZK_FREE(g_Texts.emptyName);
    ZK_FREE(g_Texts.closeHint);
    g_Texts = HighScoreTexts{};
}

int32_t HighScore_GetValue(int entry)
{
    return ValidEntry(entry) ? g_Table[entry].score : 0;
}

const char* HighScore_GetName(int entry)
{
    // The default name answers only for a rank out of range; a valid entry can still give null.
    return ValidEntry(entry) ? g_Table[entry].name : HIGHSCORE_DEFAULT_NAME;
}

void HighScore_GetEntry(int entry, const char** name, int32_t* score)
{
    if (name != nullptr) *name = HighScore_GetName(entry);
    if (score != nullptr) *score = HighScore_GetValue(entry);
}

const char* HighScore_GetEntryName(int entry)
{
    return HighScore_GetName(entry);
}

int32_t HighScore_GetEntryValue(int entry)
{
    return HighScore_GetValue(entry);
}

void HighScore_Add(const char* name, int32_t score)
{
    int k = 1;
    // Stops at the first strictly lower score, so a tie ranks below the earlier entries: adding 30
    // to 50, 30, 30, 10 gives rank 4.
    while (k <= HIGHSCORE_ENTRIES && !(g_Table[k].score < score))
        ++k;
    if (k > HIGHSCORE_ENTRIES) return;
    HighScore_LastAdded = k;
    // The last entry drops off the table. Its name must be freed before the shift overwrites the
    // pointer.
    ZK_FREE(g_Table[HIGHSCORE_ENTRIES].name);
    for (int i = HIGHSCORE_ENTRIES; i > k; --i)
        g_Table[i] = g_Table[i - 1];
    // After the shift, entry k + 1 owns the pointer still seen here, so it is replaced without
    // being freed.
    g_Table[k].name = name != nullptr ? ZK_STRDUP(name) : nullptr;
    g_Table[k].score = score;
    HighScore_Changed = true;
}

void HighScore_Show(int) {}

void HighScore_Save(const char* path)
{
    HighScore_Changed = false;
    if (path == nullptr || *path == '\0') return;
    TDiskWork disk;
    TReplaceFile file;
    if (!file.Open(path, "wb")) return;
    FILE* f = file.Stream();
    unsigned char word[4];
    bool ok = WriteAll(f, "HISC", 4);
    Put32(word, 0);
    ok = ok && WriteAll(f, word, 4); // the length, filled in below
    static const unsigned char kPadding[3] = {0xF0, 0xF0, 0xF0};
    for (int i = 1; i <= HIGHSCORE_ENTRIES && ok; ++i)
    {
        const HighScoreEntry& e = g_Table[i];
        const size_t n = e.name != nullptr ? std::strlen(e.name) : 0;
        Put32(word, static_cast<uint32_t>(n));
        // Names are padded to a multiple of four bytes: 5 bytes take 3 of padding, 8 take none.
        ok = ok && WriteAll(f, word, 4) && WriteAll(f, e.name, n) && WriteAll(f, kPadding, (4 - n % 4) % 4);
        Put32(word, static_cast<uint32_t>(e.name != nullptr ? e.score : 0));
        ok = ok && WriteAll(f, word, 4);
    }
    const long length = ok ? std::ftell(f) : -1;
    // The total length, header included, goes over the zero written at offset 4; HighScore_Load
    // uses it as the end of the entries.
    if (length >= 0 && std::fseek(f, 4, SEEK_SET) == 0)
    {
        Put32(word, static_cast<uint32_t>(length));
        ok = ok && WriteAll(f, word, 4);
    }
    if (ok) file.Commit(); // a table not written whole leaves the old one
}

void HighScore_Load(const char* path)
{
    HighScore_Changed = false;
    if (path == nullptr) return;
    size_t size = 0;
    unsigned char* file = File_LoadFromSave(path, &size);
    if (file == nullptr) return;
    // Entries are read up to the stored length, which may not exceed the
    // file's real length; whatever runs past it ends the table there.
    const int32_t stored = size >= 8 ? Get32(file + 4) : 0;
    if (size >= 8 && std::memcmp(file, "HISC", 4) == 0 && stored >= 0 && int64_t(stored) <= int64_t(size))
    {
        const size_t end = static_cast<size_t>(stored);
        size_t at = 8;
        // Entries not reached before a break keep the name and score they had.
        for (int i = 1; i <= HIGHSCORE_ENTRIES; ++i)
        {
            if (at + 4 > end) break;
            const int32_t n = Get32(file + at);
            // The length is checked before it is used in the sums below, so a negative or huge
            // value cannot upset the bounds test.
            if (n < 0 || n > kMaxNameLength) break;
            // Rounds up to a multiple of four: a name of 5 bytes takes 8, and its whole entry 4 +
            // 8 + 4 = 16.
            const size_t padded = (static_cast<size_t>(n) + 3) & ~size_t(3);
            if (at + 4 + padded + 4 > end) break;
            char* name = n > 0
                             ? CopyName(reinterpret_cast<const char*>(file + at + 4), static_cast<size_t>(n))
                             : nullptr;
            ZK_FREE(g_Table[i].name);
            g_Table[i].name = name;
            g_Table[i].score = Get32(file + at + 4 + padded);
            at += 4 + padded + 4;
        }
    }
    ZK_FREE(file);
}

void HighScore_LoadFile()
{
    char path[1024];
    File_SavePath(path, sizeof path, HIGHSCORE_FILE_NAME);
    if (path[0] != '\0') HighScore_Load(path);
}

void HighScore_SaveIfChanged()
{
    if (!HighScore_Changed) return;
    char path[1024];
    File_SavePath(path, sizeof path, HIGHSCORE_FILE_NAME);
    // The save area may not exist yet when nothing else was saved.
    if (path[0] != '\0') File_CreateParentDirectories(path);
    HighScore_Save(path);
}

// Layout, counted from 1: values 1 to 4 hold the score, 5 to 16 start as zero, and the name begins
// at 17. Each value is shifted by the game id and its position, then written as two characters.
// The caller owns the result.
char* HighScore_EncodeEntry(const char* name, int32_t score)
{
    const int32_t key = g_GameFile.gameId;
    int32_t a[1025] = {};
    // The score's four bytes, least significant first (its two's complement
    // bytes for a negative score, so that decoding gives it back).
    const uint32_t bits = static_cast<uint32_t>(score);
    for (int i = 1; i <= 4; ++i)
        a[i] = static_cast<int32_t>((bits >> (8 * (i - 1))) & 0xFF);
    size_t length = name != nullptr ? std::strlen(name) : 0;
    if (length > size_t(kMaxEncodedName)) length = kMaxEncodedName;
    for (size_t i = 1; i <= length; ++i)
        a[16 + i] = static_cast<unsigned char>(name[i - 1]);
    for (int i = 1; i <= 1024; ++i)
        a[i] = Wrap(int64_t(key) + a[i] + i) % 256;
    const size_t count = 16 + length;
    char* text = static_cast<char*>(ZK_ALLOC(2 * count + 1));
    for (size_t i = 1; i <= count; ++i)
    {
        // With key 0 and score 300, the first value is 44 + 1 = 45, written as C (2) and N (13). A
        // negative value gives characters below A, which still decode to the same number.
        text[2 * (i - 1)] = static_cast<char>(65 + a[i] / 16);
        text[2 * (i - 1) + 1] = static_cast<char>(65 + a[i] % 16);
    }
    return text;
}

int32_t HighScore_DecodeEntry(const char* text, char** name)
{
    const int32_t key = g_GameFile.gameId;
    int32_t b[257] = {};
    size_t pairs = text != nullptr ? std::strlen(text) / 2 : 0;
    if (pairs > 256) pairs = 256; // the work table holds 256 values
    for (size_t i = 1; i <= pairs; ++i)
    {
        const int32_t c1 = static_cast<unsigned char>(text[2 * (i - 1)]);
        const int32_t c2 = static_cast<unsigned char>(text[2 * (i - 1) + 1]);
        // Undoes the two-character form; 1105 is 16 * 65 + 65. C and N give 16 * 67 + 78 - 1105 =
        // 45.
        b[i] = 16 * c1 + c2 - 1105;
    }
    for (int i = 1; i <= 256; ++i)
    {
        b[i] = Wrap(int64_t(b[i]) - key - i) % 256;
        // The remainder can be negative, so it is brought back into 0 to 255 before the bytes are
        // joined.
        if (b[i] < 0) b[i] += 256;
    }
    const int32_t score = static_cast<int32_t>(uint32_t(b[1]) | (uint32_t(b[2]) << 8) |
                                               (uint32_t(b[3]) << 16) | (uint32_t(b[4]) << 24));
    if (name != nullptr)
    {
        std::string decoded;
        // The name ends at a zero value or at the last pair, so at most 240 bytes come back.
        for (size_t i = 17; i <= pairs && b[i] != 0; ++i)
            decoded.push_back(static_cast<char>(b[i]));
        // The caller's pointer must hold null or a string from the memory manager, as it is freed
        // and replaced.
        ZK_FREE(*name);
        *name = CopyName(decoded.data(), decoded.size());
    }
    return score;
}

// Returns true when the key closes the dialog (Escape or Enter). Backspace shortens the typed
// name; other codes from 32 up are appended to it.
bool HighScore_DialogKey(int virtualKey)
{
    if (virtualKey == 27 || virtualKey == 13) return true;
    const size_t length = HighScore_TypedName != nullptr ? std::strlen(HighScore_TypedName) : 0;
    if (virtualKey == 8)
    {
        if (length > 0) HighScore_TypedName[length - 1] = '\0';
        return false;
    }
    if (virtualKey < 32 || length >= size_t(kMaxTypedName)) return false;
    // Room for the old text, one new character and the terminator.
    char* grown = static_cast<char*>(ZK_ALLOC(length + 2));
    if (length > 0) std::memcpy(grown, HighScore_TypedName, length);
    grown[length] = static_cast<char>(virtualKey);
    ZK_FREE(HighScore_TypedName);
    HighScore_TypedName = grown;
    return false;
}

const char* HighScore_DialogName(int entry)
{
    const char* name = HighScore_GetName(entry);
    if (name == nullptr || entry == HighScore_LastAdded) return "";
    return name;
}

void HighScore_RunDialog()
{
    Graphics::RestoreWindowed();
    std::string text;
    char line[64];
    for (int i = 1; i <= HIGHSCORE_ENTRIES; ++i)
    {
        std::snprintf(line, sizeof line, "%2d  ", i);
        text += line;
        // Names are appended straight to the string, so the 64-byte line buffer only ever holds a
        // rank or a score.
        text += HighScore_DialogName(i);
        std::snprintf(line, sizeof line, "  %u\n", static_cast<unsigned>(HighScore_GetValue(i)));
        text += line;
    }
    text += "\npress <Escape> to close";
    host::MessageBox("Hiscore Table", text.c_str(), host::kMessageBoxOk);
}
