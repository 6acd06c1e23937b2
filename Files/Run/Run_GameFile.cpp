/*
 * Checks, patches and loads a game data file that is held in memory as one FORM container of
 * tagged chunks. GameFile_PrePass runs first: it checks the container and the code entries, reads
 * the header, code and string tables, and resolves the variable references. GameFile_LoadChunks
 * then scans again and hands each non-empty chunk, in file order, to the reader that the dispatch
 * table gives for its tag. References and texture page numbers are rewritten inside the block
 * itself. The shared state is g_GameFile, with g_GameCode as the record for the code layer and
 * g_codeRanges as the limit for patching. An optional debug file goes through the same scan.
 */
#include "Run/Run_GameFile.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Startup.h"
#include "Option/Option_Main.h"
#include "Code/Code_Code.h"
#include "Object/Object_Class.h"
#include "Object/Object_Load.h"
#include "Code/Code_FunctionLookup.h"
#include "Script/Script_Main.h"
#include "Extension/Extension_Main.h"
#include "Variable/Variable_Names.h"
#include "Graphics/Graphics_Services.h"
#include "Graphics/Graphics_Shader.h"
#include "Font/Font_Table.h"
#include "Sprite/Sprite_Services.h"
#include "Sound/Sound_Services.h"
#include "Code/Code_Code.h"
#include "Room/Room_Load.h"
#include "Path/Path_Load.h"
#include "Timeline/Timeline_Class.h"
#include "Room/Room_Table.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

// ---------------------------------------------------------------------------
// Container

namespace
{
// The chunks stand in file order, and the passes run their readers in that order. Empty chunks are
// listed too, so each loop has to skip them itself.
struct ChunkList
{
    std::vector<GameFileChunk> chunks;
};

// The reason of the last refusal, for the message that ends start-up.
char s_lastError[256] = "";
// The load error of a variable or function name the runner cannot resolve.
char s_unresolved[1024] = "";

// Logs a refusal on the debug console and keeps it as the last reason.
__attribute__((format(printf, 1, 2))) void Refuse(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // A longer reason is cut to the 255 characters that fit. PatchTable therefore keeps its
    // message in s_unresolved as well.
    std::vsnprintf(s_lastError, sizeof s_lastError, format, args);
    va_end(args);
    DebugConsole->Output("%s\n", s_lastError);
}

// The container's head: "FORM", then a size that covers the rest of the file.
// It needs only the first 8 bytes, so a file is checked before it is read.
bool HeadFits(const uint8_t* head, size_t headBytes, uint64_t fileLength, const char* what)
{
    // The test for at least 8 bytes also keeps the subtraction below from wrapping. A file of 1000
    // bytes must declare 992.
    if (head == nullptr || headBytes < 8 || fileLength < 8 || std::memcmp(head, "FORM", 4) != 0)
    {
        Refuse("%s is not a FORM container", what);
        return false;
    }
    // The cast only lets the view type take the pointer; the 8 bytes are read and not written.
    const uint32_t declared = GameFileView{const_cast<uint8_t*>(head), 8}.U32At(4);
    if (declared != fileLength - 8)
    {
        Refuse("%s: FORM size %u does not match the file length %llu", what, declared,
               (unsigned long long)fileLength);
        return false;
    }
    return true;
}

// Checks the container and lists its chunks. Every chunk's header and data lie
// inside the file when this succeeds.
bool ScanContainer(const GameFileView& f, const char* what, ChunkList& out)
{
    out.chunks.clear();
    if (!HeadFits(f.base, f.length, f.length, what)) return false;
    uint64_t at = 8;
    // The chunks must fill the file exactly: 1 to 7 bytes left over count as a truncated header. A
    // chunk header at 8 with size 100 has its data at 16 and the next header at 116. Even an empty
    // chunk moves the position on by 8, so the loop ends.
    while (at < f.length)
    {
        if (!f.Has(at, 8))
        {
            Refuse("%s: truncated chunk header at offset %llu", what, (unsigned long long)at);
            return false;
        }
        GameFileChunk c{f.U32At(at), (uint32_t)(at + 8), f.U32At(at + 4)};
        if (!f.Has(c.offset, c.size))
        {
            char tag[5];
            GameFile_TagText(c.tag, tag);
            Refuse("%s: chunk %s at offset %llu has size %u, past the end of the file", what, tag,
                   (unsigned long long)at, c.size);
            return false;
        }
        out.chunks.push_back(c);
        at = (uint64_t)c.offset + c.size;
    }
    return true;
}

// The largest window side a header may ask for (the largest texture side of
// the devices the runner draws with).
constexpr uint32_t kMaxWindowSize = 16384;

// Refuses with up to two numbers and returns false, so that a reader can end with it in one
// statement. The finished text goes to Refuse as an argument, not as a format.
bool Fail(const char* format, uint32_t a = 0, uint32_t b = 0)
{
    char text[256];
    std::snprintf(text, sizeof text, format, a, b);
    Refuse("%s", text);
    return false;
}

// A table in a chunk: count word then count entries, all inside the chunk.
bool ChunkTable(const GameFileView& f, const GameFileChunk& c, uint32_t entrySize, uint32_t* count)
{
    // The view is cut to the chunk, so the table is measured against the chunk's end and not the
    // file's. With entries of 4 bytes, a chunk of 20 bytes holds at most 4 of them after the count
    // word.
    GameFileView inChunk{f.base + c.offset, c.size};
    return inChunk.Table(0, entrySize, count);
}

// ---------------------------------------------------------------------------
// Pre-pass readers

bool ReadHeaderPrePass(const GameFileView& f, const GameFileChunk& c)
{
    GameFileState& g = g_GameFile;
    DebugConsole->Output("Get Header Information\n");
    // GameFile_PrePass sets the field to 0 before its loop, and chunk data starts at offset 16 or
    // later, so any other value means that this pass has already read a header.
    if (g.header != 0) return Fail("Game file: more than one header chunk");
    if (c.size < 44) return Fail("Game file: header chunk too short (%u bytes)", c.size);
    const uint32_t h = c.offset;
    const int version = f.base[h + 1];
    // The fields a version carries must all be there.
    uint32_t needed = version >= 13   ? 124
                      : version >= 12 ? 120
                      : version >= 11 ? 112
                      : version >= 8  ? 72
                                      : 44;
    if (c.size < needed) return Fail("Game file: header of version %u too short (%u bytes)", version, c.size);
    // Offset 0 stands for no text and gives an empty name, while an offset that f.String cannot
    // resolve refuses the file.
    uint32_t configOff = f.U32At(h + 8), nameOff = f.U32At(h + 40);
    const char* config = configOff ? f.String(configOff) : "";
    const char* name = nameOff ? f.String(nameOff) : "";
    if (config == nullptr || name == nullptr) return Fail("Game file: header name offset outside the file");
    // The window and the first port are made at this size: a negative or
    // huge one is a damaged header, not a window to allocate.
    if (version >= 8 && (f.U32At(h + 60) > kMaxWindowSize || f.U32At(h + 64) > kMaxWindowSize))
        return Fail("Game file: header window size %d x %d is out of range", f.U32At(h + 60), f.U32At(h + 64));

    // All checks are done by now and nothing below fails, so a refused header leaves the recorded
    // state as it was.
    g.header = h;
    g.formatVersion = version;
    g.debugDisabled = f.base[h];
    ZK_FREE(g.configName);
    ZK_FREE(g.gameName);
    // Copies are kept rather than pointers into the block. They belong to g_GameFile, are replaced
    // by the next header and are released in GameFile_Free.
    g.configName = ZK_STRDUP(config);
    g.gameName = ZK_STRDUP(name);
    g.gameId = (int32_t)f.U32At(h + 20);
    if (version >= 11) f.S64(h + 104, &g.value104);
    // Headers before version 12 carry no mask, and -1 sets every bit for them.
    g.capabilityMask = -1;
    if (version >= 12) f.S64(h + 112, &g.capabilityMask);
    if (version >= 13) g.steamAppId = (int32_t)f.U32At(h + 120);
    if (version >= 8)
    {
        g.defaultWidth = (int32_t)f.U32At(h + 60);
        g.defaultHeight = (int32_t)f.U32At(h + 64);
        g.infoFlags = f.U32At(h + 68);
        if (g.infoFlags & 0x1000) g_Switches.steam = true;
        // The window's size is also the size the application surface is first
        // made with; rooms and display resets leave it, surface_resize changes it.
        g_AppSurface.portWidth = g.defaultWidth;
        g_AppSurface.portHeight = g.defaultHeight;
    }
    Run_SetGameIdentity(g.gameName, (g.infoFlags & 0x2000) != 0);
    // The older header chunks register the older argument counts of the
    // functions whose forms changed between the formats.
    g.formatNumber = c.tag == GameFile_Tag("GEN8") ? 800 : 700;
    DebugConsole->Output("InitZTLFunctions\n");
    // This has to follow the choice of formatNumber above, since the registered argument counts
    // depend on it.
    InitZTLFunctions();
    return true;
}

// Bytecode ranges [start, end) of the code entries, sorted and disjoint, and
// disjoint from the entry headers and the offset table: reference patching
// writes only inside them, so it can never change the file's structure.
std::vector<std::pair<uint32_t, uint32_t>> g_codeRanges;

// Checks the (last) CODE chunk's table and entries and records where the code
// lies. A file without code is valid.
bool ValidateCode(const GameFileView& f, const ChunkList& list)
{
    GameFileState& g = g_GameFile;
    g_codeRanges.clear();
    g.codeChunk = g.codeChunkSize = 0;
    const GameFileChunk* code = nullptr;
    // With several non-empty CODE chunks the last one wins. ReadCodePrePass and WalkCodeMain
    // compare offsets with codeChunk to pass over the others.
    for (const GameFileChunk& c : list.chunks)
        if (c.tag == GameFile_Tag("CODE") && c.size != 0) code = &c;
    if (code == nullptr) return true;
    const GameFileChunk& c = *code;
    uint32_t n;
    if (!ChunkTable(f, c, 4, &n))
        return Fail("CODE: table of %u entries does not fit the chunk", f.U32At(c.offset));
    // The sums are made in 64 bits, so a large count, offset or length read from the file cannot
    // wrap round and pass the tests below.
    const uint64_t tableEnd = (uint64_t)c.offset + 4 + 4ull * n, chunkEnd = (uint64_t)c.offset + c.size;
    std::vector<std::pair<uint64_t, uint64_t>> entries; // header start, bytecode end
    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t e = f.U32At(c.offset + 4 + 4 * i);
        // An entry: name, length, then the bytecode, all inside the chunk after the table.
        if (e < tableEnd || (uint64_t)e + 8 > chunkEnd)
            return Fail("CODE: entry %u at offset %u is outside the chunk", i, e);
        uint32_t nameOff = f.U32At(e), len = f.U32At(e + 4);
        if ((uint64_t)e + 8 + len > chunkEnd)
            return Fail("CODE: entry %u has %u bytes of code past the end of the chunk", i, len);
        if (nameOff != 0 && f.String(nameOff) == nullptr)
            return Fail("CODE: entry %u has a name offset %u outside the file", i, nameOff);
        entries.emplace_back(e, (uint64_t)e + 8 + len);
    }
    // Several table slots may point at the same entry: such duplicates are equal pairs, which are
    // dropped here and do not count as overlaps. Once the rest is sorted, comparing each entry
    // with the one before it is enough to find any overlap.
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    for (size_t k = 1; k < entries.size(); ++k)
        if (entries[k].first < entries[k - 1].second)
            return Fail("CODE: entries at offsets %u and %u overlap", (uint32_t)entries[k - 1].first,
                        (uint32_t)entries[k].first);
    // The range starts after the name and length words, so patching cannot reach them. An entry at
    // 200 with 40 bytes of code gives the range from 208 up to, but not including, 248.
    for (const auto& e : entries)
        g_codeRanges.emplace_back((uint32_t)e.first + 8, (uint32_t)e.second);
    // The chunk is recorded only after every entry has passed. Until then codeChunk stays 0, which
    // is no chunk's offset.
    g.codeChunk = c.offset;
    g.codeChunkSize = c.size;
    return true;
}

// Tells whether all size bytes from offset lie in the bytecode of a single entry. With ranges 208
// to 248 and 300 to 340, 8 bytes at 240 fit exactly, while 8 bytes at 244 would end at 252 and are
// refused.
bool InCode(int64_t offset, uint32_t size)
{
    // The comparison ignores the searched pair and looks only at offset. It finds the first range
    // that starts after offset, so the one before it is the only candidate.
    auto it =
        std::upper_bound(g_codeRanges.begin(), g_codeRanges.end(), std::make_pair((uint32_t)0xFFFFFFFFu, 0u),
                         [&](const auto&, const auto& r) { return offset < (int64_t)r.first; });
    // Reference distances are signed, so a chain can lead to a negative offset. An iterator at the
    // beginning means that offset lies before every range, or that there is no code at all.
    if (offset < 0 || it == g_codeRanges.begin()) return false;
    --it;
    return offset >= (int64_t)it->first && offset + size <= (int64_t)it->second;
}

bool ReadCodePrePass(const GameFileView& f, const GameFileChunk& c)
{
    GameFileState& g = g_GameFile;
    DebugConsole->Output("Code_Load()\n");
    // The table was checked by ValidateCode when this is the chunk in use.
    if (c.offset != g.codeChunk) return true;
    g.codePresent = true;
    g.codeCount = f.U32At(c.offset);
    // The stored offset is that of the first entry, past the count word.
    // GameFile_PublishCodeTables and WalkCodeMain rely on this.
    g.codeOffsets = c.offset + 4;
    return true;
}

bool ReadStringsPrePass(const GameFileView& f, const GameFileChunk& c)
{
    GameFileState& g = g_GameFile;
    DebugConsole->Output("ID_STRG\n");
    uint32_t n;
    if (!ChunkTable(f, c, 4, &n))
        return Fail("STRG: table of %u strings does not fit the chunk", f.U32At(c.offset));
    for (uint32_t i = 0; i < n; ++i)
    {
        // Each entry points at the length word that its text follows.
        uint32_t s = f.U32At(c.offset + 4 + 4 * i);
        // Above this limit s + 4 would wrap round to a small offset: 0xFFFFFFFC would become 0 and
        // test the start of the file instead.
        if (s > 0xFFFFFFFBu || f.String(s + 4) == nullptr)
            return Fail("STRG: string %u at offset %u is outside the file", i, s);
    }
    g.stringCount = n;
    g.stringOffsets = c.offset + 4;
    return true;
}

// Walks one chain of references. Each reference is an instruction word inside
// the code whose following operand word is rewritten by patch; the old operand
// gives the distance to the next reference.
template <typename Patch>
bool WalkReferences(const GameFileView& f, const char* what, const char* name, uint32_t first, uint32_t count,
                    Patch patch)
{
    // A 64-bit position lets a distance lead backwards or far out without wrapping, and InCode
    // then judges the true value.
    int64_t ref = first;
    for (uint32_t k = 0; k < count; ++k)
    {
        // The 8 bytes are the instruction word and its operand, which must both lie in one entry.
        // A failure here leaves the earlier references already rewritten.
        if (!InCode(ref, 8))
        {
            DebugConsole->Output("%s: reference %u of %s at offset %lld is outside the code\n", what, k, name,
                                 (long long)ref);
            return false;
        }
        // The distance counts from the instruction word, not from the operand. A reference at 208
        // whose operand at 212 held 24 leads to 232. The distance taken from the last reference is
        // added but not followed, because count ends the loop.
        ref += patch((uint32_t)ref + 4);
    }
    return true;
}

// Resolves each 12-byte entry, made of a name offset, a reference count and the first reference,
// and writes the id found into every operand of its chain. The operands hold the chain's distances
// until then, so a table can be patched only once in a given block.
bool PatchTable(const GameFileView& f, uint32_t data, uint32_t size, GameFileNameLookup lookup,
                bool functions)
{
    const char* what = functions ? "FUNC" : "VARI";
    if (size % 12 != 0)
        return Fail(functions ? "FUNC: size %u is not a whole number of entries"
                              : "VARI: size %u is not a whole number of entries",
                    size);
    // Every reference is a distinct instruction and operand: no more than the file can hold.
    uint64_t budget = f.length / 8;
    // The budget is shared by all entries of the table: a file of 8000 bytes allows 1000
    // references in total. This bounds the work even when a chain leads back into itself.
    for (uint32_t e = data; e < data + size; e += 12)
    {
        uint32_t nameOff = f.U32At(e), count = f.U32At(e + 4), first = f.U32At(e + 8);
        const char* name = f.String(nameOff);
        if (name == nullptr)
            return Fail(functions ? "FUNC: name offset %u is outside the file"
                                  : "VARI: name offset %u is outside the file",
                        nameOff);
        if (count > budget)
            return Fail(functions ? "FUNC: reference count %u does not fit the file"
                                  : "VARI: reference count %u does not fit the file",
                        count);
        budget -= count;
        // A missing lookup function counts as a name not found. Id 0 is valid, and only negative
        // results are refused.
        int id = lookup ? lookup(name) : -1;
        if (id < 0)
        {
            char text[1024];
            std::snprintf(text, sizeof text,
                          functions ? "Error on load\nUnable to find function %s\n"
                                    : "Error on load\nUnable to find variable %s\n",
                          name);
            // The start-up reports it as a fatal error and ends the process.
            std::memcpy(s_unresolved, text, sizeof s_unresolved);
            Refuse("%s", text);
            return false;
        }
        bool ok;
        if (functions)
            ok = WalkReferences(f, what, name, first, count,
                                [&](uint32_t operand)
                                {
                                    // A function operand is the distance as a whole word, and the
                                    // id replaces all of it. It must be read before the write on
                                    // the next line destroys it.
                                    int32_t distance = (int32_t)f.U32At(operand);
                                    f.PutU32(operand, (uint32_t)id);
                                    return (int64_t)distance;
                                });
        else
            ok = WalkReferences(f, what, name, first, count,
                                [&](uint32_t operand)
                                {
                                    // The top 3 bits of a variable operand are not part of the
                                    // distance and must survive the patch. With id 5, the operand
                                    // 0xA0000010 gives distance 16 and becomes 0xA0000005.
                                    uint32_t w = f.U32At(operand);
                                    f.PutU32(operand, (w & 0xE0000000u) | ((uint32_t)id & 0x1FFFFFFFu));
                                    // The low 29 bits, sign-extended from bit 28.
                                    return (int64_t)((int32_t)(w << 3) >> 3);
                                });
        if (!ok) return false;
    }
    return true;
}

bool ReadVariablesPrePass(const GameFileView& f, const GameFileChunk& c)
{
    DebugConsole->Output("VARI_Load()\n");
    if (!VARI_Load(f, c.offset, c.size, &Variable_FindOrAdd)) return false;
    // Recorded only after patching has succeeded. The table's size is kept in words, 3 for each
    // entry.
    g_GameFile.variTable = c.offset;
    g_GameFile.variWords = c.size / 4;
    return true;
}

// ---------------------------------------------------------------------------
// Main-pass readers

bool ReadHeaderMain(const GameFileView& f, const GameFileChunk& c)
{
    // The version byte may be read only when the chunk has at least 2 bytes. The size must be
    // settled here because GameFile_ReadGEN8 reads its fields without checks.
    uint32_t needed = 44;
    if (c.size >= 2 && f.base[c.offset + 1] >= 8) needed = 72;
    if (c.size < needed) return Fail("Game file: header chunk too short (%u bytes)", c.size);
    GameFile_ReadGEN8(f, c.offset);
    // The room order lies in the header; an order that does not fit fails the load.
    return Room_LoadOrder(f, c, g_GameFile.formatVersion);
}

bool ReadHeaderOldMain(const GameFileView& f, const GameFileChunk& c)
{
    g_GameFile.formatNumber = 700;
    return ReadHeaderMain(f, c);
}

bool ReadOptions(const GameFileView& f, const GameFileChunk& c)
{
    // A layout this runner does not know leaves the defaults; only bad data fails.
    bool ok = Options_LoadChunk(f, c) != OptionsResult::BadData;
    // The sound readers choose their engine by this flag, so an OPTN chunk affects only the SOND
    // and AUDO chunks that come after it in the file.
    g_NewAudioEngine = g_GameOptions.newAudioEngine;
    return ok;
}

// SOND and AUDO belong to the audio engine while the game uses it, else to the
// legacy sound table.
bool ReadSounds(const GameFileView& f, const GameFileChunk& c)
{
    return g_NewAudioEngine ? Audio_Load(f.base, f.length, c.offset, c.size)
                            : Sound_Init(f, c.offset, c.size);
}
bool ReadWaves(const GameFileView& f, const GameFileChunk& c)
{
    return g_NewAudioEngine ? Audio_WAVs(f.base, f.length, c.offset, c.size) : Wave_Init(f, c.offset, c.size);
}

bool WalkCodeMain(const GameFileView& f, const GameFileChunk& c)
{
    const GameFileState& g = g_GameFile;
    if (!g.codePresent || c.offset != g.codeChunk) return true;
    for (uint32_t i = 0; i < g.codeCount; ++i)
    {
        // The walk starts 8 bytes into the entry, past its name and length words, and covers the
        // length stated there.
        uint32_t e = f.U32At(g.codeOffsets + 4 * i);
        if (!GameFile_WalkCode(f, e + 8, f.U32At(e + 4)))
            return Fail("CODE: entry %u has an instruction that runs past its end", i);
    }
    return true;
}

bool ReadFunctions(const GameFileView& f, const GameFileChunk& c)
{
    return FUNC_Load(f, c.offset, c.size, &Function_FindId);
}

bool ReadTexturePages(const GameFileView& f, const GameFileChunk& c)
{
    GameFileState& g = g_GameFile;
    uint32_t n;
    if (!ChunkTable(f, c, 4, &n))
        return Fail("TPAG: table of %u entries does not fit the chunk", f.U32At(c.offset));
    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t e = f.U32At(c.offset + 4 + 4 * i);
        // An entry takes 22 bytes, and its last two, at 20 and 21, hold the page number that
        // ReadTextures rewrites.
        if (e == 0 || !f.Has(e, 22)) return Fail("TPAG: entry %u at offset %u is outside the file", i, e);
    }
    // ReadTextures looks at this flag, so TPAG must stand before TXTR in the file for its page
    // numbers to be translated.
    g.tpagPresent = true;
    g.tpagCount = n;
    g.tpagOffsets = c.offset + 4;
    return true;
}

bool ReadTextures(const GameFileView& f, const GameFileChunk& c)
{
    GameFileState& g = g_GameFile;
    uint32_t n;
    if (!ChunkTable(f, c, 4, &n))
        return Fail("TXTR: table of %u entries does not fit the chunk", f.U32At(c.offset));
    // The whole table is checked before the first texture is made, so a bad entry is refused
    // without leaving some textures created. An image offset of 0 is allowed and means no image.
    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t e = f.U32At(c.offset + 4 + 4 * i);
        if (!f.Has(e, 8)) return Fail("TXTR: entry %u at offset %u is outside the file", i, e);
        uint32_t image = f.U32At(e + 4);
        if (image != 0 && !f.Has(image, 1))
            return Fail("TXTR: image of entry %u at offset %u is outside the file", i, image);
    }
    ZK_FREE(g.textureIds);
    g.textureIds = n ? static_cast<int*>(ZK_ALLOC(sizeof(int) * n)) : nullptr;
    g.textureCount = n;
    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t e = f.U32At(c.offset + 4 + 4 * i);
        uint32_t flags = f.U32At(e), image = f.U32At(e + 4);
        // The texture maker may read no further than the end of the file.
        uint32_t bound = image ? (c.size < f.length - image ? c.size : f.length - image) : c.size;
        // The bound is the smaller of the chunk's size and the bytes left in the file. In a file
        // of 10000 bytes, an image at 9000 in a chunk of 5000 bytes gets a bound of 1000.
        g.textureIds[i] = GR_Texture_CreateFromChunk(image ? f.base + image : nullptr, bound, 0, flags & 1);
    }
    // Turns each entry's page number from an index into the TXTR table into the id of the texture
    // just made. The result is written over the index, so running this twice on one block would
    // take ids for indices.
    if (g.tpagPresent)
        for (uint32_t i = 0; i < g.tpagCount; ++i)
        {
            // Checked again: patching an earlier entry may have rewritten this offset.
            uint32_t e = f.U32At(g.tpagOffsets + 4 * i);
            if (!f.Has(e, 22)) return Fail("TPAG: entry %u at offset %u is outside the file", i, e);
            int16_t page = (int16_t)(f.base[e + 20] | f.base[e + 21] << 8);
            // A page outside the table keeps its number and is only logged; whether the load goes
            // on is then up to the check below.
            if (page >= 0 && (uint32_t)page < n)
            {
                uint16_t id = (uint16_t)g.textureIds[page];
                f.base[e + 20] = (uint8_t)id;
                f.base[e + 21] = (uint8_t)(id >> 8);
            }
            else
                DebugConsole->Output("what!!!!\n");
            if (!GR_TexturePage_Check(reinterpret_cast<const TexturePageEntry*>(f.base + e)))
                return Fail("TPAG: entry %u lies outside its texture", i);
        }
    return true;
}

bool ReadScripts(const GameFileView& f, const GameFileChunk& c)
{
    // Rebuilds the code layer's record before the scripts load, this time with the tables of a
    // debug file if one is held.
    GameFile_PublishCodeTables();
    return Script_LoadChunk(f.base + c.offset, c.size);
}

bool ReadExtensions(const GameFileView& f, const GameFileChunk& c)
{
    return Extension_LoadChunk(f.base, f.length, c.offset, c.size);
}

// A chunk the main pass does not read.
bool Skipped(const GameFileView&, const GameFileChunk&)
{
    return true;
}

// The file decides the order of reading, not this table. Chunks that need no work here still have
// an entry, because a tag without one makes the load fail. VARI must stay skipped: its operands
// already hold ids after the pre-pass, and a second patching would follow them as distances.
const GameFileDispatch kDispatch[] = {
    {GameFile_Tag("GEN8"), ReadHeaderMain, "game file header"},
    {GameFile_Tag("GEN7"), ReadHeaderOldMain, "game file header"},
    {GameFile_Tag("GENL"), ReadHeaderOldMain, "game file header"},
    {GameFile_Tag("OPTN"), ReadOptions, "game options"},
    {GameFile_Tag("EXTN"), ReadExtensions, "extensions"},
    {GameFile_Tag("SOND"), ReadSounds, "audio (Audio_Load or Sound_Init)"},
    {GameFile_Tag("AUDO"), ReadWaves, "audio (Audio_WAVs or Wave_Init)"},
    {GameFile_Tag("SPRT"), Sprite_LoadChunk, "sprites (Sprite_LoadChunk)"},
    {GameFile_Tag("BGND"), Background_LoadChunk, "backgrounds (Background_LoadChunk)"},
    {GameFile_Tag("PATH"), Path_LoadChunk, "paths (Path_LoadChunk)"},
    {GameFile_Tag("SCPT"), ReadScripts, "scripts"},
    {GameFile_Tag("SHDR"), Shader_LoadChunk, "shaders (Shader_LoadChunk)"},
    {GameFile_Tag("FONT"), Font_LoadChunk, "fonts (Font_LoadChunk)"},
    {GameFile_Tag("TMLN"), TimeLine_LoadChunk, "timelines (TimeLine_LoadChunk)"},
    {GameFile_Tag("OBJT"), Object_LoadChunk, "objects (Object_LoadChunk)"},
    {GameFile_Tag("ROOM"), Room_LoadChunk, "rooms (Room_LoadChunk)"},
    {GameFile_Tag("TPAG"), ReadTexturePages, "texture pages"},
    {GameFile_Tag("CODE"), WalkCodeMain, "code"},
    {GameFile_Tag("VARI"), Skipped, "variables (patched by the pre-pass)"},
    {GameFile_Tag("FUNC"), ReadFunctions, "function references"},
    {GameFile_Tag("STRG"), Skipped, "strings (recorded by the pre-pass)"},
    {GameFile_Tag("DAFL"), Skipped, "not read"},
    {GameFile_Tag("HELP"), Skipped, "not read"},
    {GameFile_Tag("TXTR"), ReadTextures, "textures"},
};

} // namespace

void GameFile_PublishCodeTables()
{
    const GameFileState& g = g_GameFile;
    GameCodeTables t;
    t.file = g.file.base;
    t.fileLength = g.file.length;
    t.hasCode = g.codePresent;
    // A table that does not fit its file is left out, and the record keeps its default values for
    // it.
    if (g.codePresent && g.file.Has(g.codeOffsets, 4ull * g.codeCount))
    {
        t.codeCount = g.codeCount;
        t.codeOffsets = g.file.base + g.codeOffsets;
    }
    if (g.stringOffsets != 0 && g.file.Has(g.stringOffsets, 4ull * g.stringCount))
    {
        t.stringCount = g.stringCount;
        t.stringOffsets = g.file.base + g.stringOffsets;
    }
    if (g.debug.base != nullptr)
    {
        t.debugFile = g.debug.base;
        t.debugLength = g.debug.length;
        // The tables as {count, offsets}: the count word stands before the offsets.
        if (g.dbgiOffsets >= 4 && g.debug.Has(g.dbgiOffsets - 4, 4 + 4ull * g.dbgiCount))
        {
            // The pointer steps back to the count word, and the size includes it: 3 line tables
            // give 4 + 12 = 16 bytes.
            t.dbgi = g.debug.base + g.dbgiOffsets - 4;
            t.dbgiSize = 4 + 4 * (size_t)g.dbgiCount;
        }
        if (g.scptOffsets >= 4 && g.debug.Has(g.scptOffsets - 4, 4 + 4ull * g.scptCount))
        {
            t.dscpt = g.debug.base + g.scptOffsets - 4;
            t.dscptSize = 4 + 4 * (size_t)g.scptCount;
        }
    }
    // The record is replaced as a whole, so no field of an earlier file stays behind.
    g_GameCode = t;
}

const GameFileDispatch* GameFile_FindDispatch(uint32_t tag)
{
    for (const GameFileDispatch& d : kDispatch)
        if (d.tag == tag) return &d;
    return nullptr;
}

// Steps through the bytecode by instruction size alone and succeeds only if the last instruction
// ends exactly at the end of the range. An empty range passes.
bool GameFile_WalkCode(const GameFileView& f, uint32_t start, uint32_t length)
{
    uint64_t pos = start, end = (uint64_t)start + length;
    if (!f.Has(start, length)) return false;
    while (pos < end)
    {
        if (end - pos < 4) return false;
        uint32_t w = f.U32At(pos);
        pos += 4;
        // This bit of the top byte marks an instruction with an operand, whose size follows from
        // the type in bits 16 to 19. The word 0x40010000 has type 1, so it takes 8 bytes with its
        // operand; with type 0 it would take 12.
        if ((w >> 24) & 0x40)
        {
            uint32_t type = (w >> 16) & 0xF;
            uint32_t operand = (type == 0 || type == 3)                               ? 8
                               : (type == 1 || type == 2 || (type >= 4 && type <= 6)) ? 4
                                                                                      : 0;
            if (end - pos < operand) return false;
            pos += operand;
        }
    }
    return true;
}

// ValidateCode must have recorded the code ranges of the same block first, for without them every
// reference is refused. The test with Has comes before patching because PatchTable reads its
// entries on the strength of it.
bool VARI_Load(const GameFileView& f, uint32_t data, uint32_t size, GameFileNameLookup lookup)
{
    return f.Has(data, size) && PatchTable(f, data, size, lookup, false);
}

bool FUNC_Load(const GameFileView& f, uint32_t data, uint32_t size, GameFileNameLookup lookup)
{
    return f.Has(data, size) && PatchTable(f, data, size, lookup, true);
}

// Takes over the block, which is released by the next different block or by GameFile_Free. Setting
// the same block again only updates the length.
void GameFile_SetBlock(uint8_t* block, uint32_t length)
{
    if (g_GameFile.file.base != block) ZK_FREE(g_GameFile.file.base);
    g_GameFile.file = GameFileView{block, length};
}

bool GameFile_Contains(const void* address)
{
    const uint8_t* base = g_GameFile.file.base;
    if (base == nullptr || address == nullptr) return false;
    // The addresses are compared as integers, because ordering pointers into unrelated blocks has
    // no defined result. Testing at >= start first keeps the subtraction from wrapping. The byte
    // just past the end does not belong to the block.
    const uintptr_t at = reinterpret_cast<uintptr_t>(address), start = reinterpret_cast<uintptr_t>(base);
    return at >= start && at - start < g_GameFile.file.length;
}

const char* GameFile_UnresolvedText()
{
    return s_unresolved[0] != 0 ? s_unresolved : nullptr;
}

const char* GameFile_LastError()
{
    return s_lastError[0] != 0 ? s_lastError : "its contents are damaged (the debug console tells more)";
}

// Judges a file by its first bytes and its length alone. It also clears the reasons of an earlier
// attempt, so that they are not reported for this one.
bool GameFile_HeadFits(const uint8_t* head, size_t headBytes, uint64_t fileLength)
{
    s_lastError[0] = s_unresolved[0] = 0;
    return HeadFits(head, headBytes, fileLength, "Game file");
}

bool GameFile_PrePass(uint8_t* file, uint32_t length)
{
    s_lastError[0] = s_unresolved[0] = 0;
    GameFileView f{file, length};
    ChunkList list;
    // The code must be validated before any reader runs, since VARI may come anywhere in the file
    // and its patching needs the ranges.
    if (!ScanContainer(f, "Game file", list) || !ValidateCode(f, list)) return false;
    // Without this reset, the header of an earlier file would make the new one look like a
    // duplicate.
    g_GameFile.header = 0;
    g_GameFile.codePresent = false;
    for (const GameFileChunk& c : list.chunks)
    {
        if (c.size == 0) continue;
        bool ok = true;
        if (c.tag == GameFile_Tag("GEN8") || c.tag == GameFile_Tag("GEN7") || c.tag == GameFile_Tag("GENL"))
            ok = ReadHeaderPrePass(f, c);
        else if (c.tag == GameFile_Tag("CODE"))
            ok = ReadCodePrePass(f, c);
        else if (c.tag == GameFile_Tag("STRG"))
            ok = ReadStringsPrePass(f, c);
        else if (c.tag == GameFile_Tag("VARI"))
            ok = ReadVariablesPrePass(f, c);
        if (!ok) return false;
    }
    // The code layer reads the code and string tables through its own record.
    GameCodeTables& t = g_GameCode;
    t.file = file;
    t.fileLength = length;
    t.hasCode = g_GameFile.codePresent;
    t.codeCount = g_GameFile.codePresent ? g_GameFile.codeCount : 0;
    t.codeOffsets = t.codeCount ? file + g_GameFile.codeOffsets : nullptr;
    t.stringCount = g_GameFile.stringCount;
    t.stringOffsets = t.stringCount ? file + g_GameFile.stringOffsets : nullptr;
    return true;
}

bool GameFile_LoadChunks(uint8_t* file, uint32_t length)
{
    DebugConsole->Output("initialise everything!\n");
    // The resource tables are reset before the file is looked at, so a refused container does not
    // leave the resources of an earlier game mixed in.
    Sound_InitTable();
    g_AudioDisabled = g_Switches.noAudio;
    g_NewAudioEngine = g_GameOptions.newAudioEngine;
    Sprite_Init();
    Background_Init();
    Path_Init();
    Script_FreeAll();
    Font_Init();
    TimeLine_Init();
    Object_Init();
    Room_Init();
    Options_Reset();

    s_lastError[0] = s_unresolved[0] = 0;
    GameFileView f{file, length};
    ChunkList list;
    // The ranges are built again here because the FUNC chunk is patched in this pass.
    if (!ScanContainer(f, "Game file", list) || !ValidateCode(f, list)) return false;
    bool allKnown = true;
    for (const GameFileChunk& c : list.chunks)
    {
        char tag[5];
        GameFile_TagText(c.tag, tag);
        DebugConsole->Output("Process Chunk: %s   %d\n", tag, (int)c.size);
        if (c.size == 0) continue;
        const GameFileDispatch* d = GameFile_FindDispatch(c.tag);
        if (d == nullptr)
        {
            DebugConsole->Output("unknown Chunk %s:%d\n", tag, (int)c.tag);
            std::snprintf(s_lastError, sizeof s_lastError, "unknown chunk %s", tag);
            // An unknown chunk does not stop the loop: the chunks after it are still read, but the
            // load as a whole returns false.
            allKnown = false;
            continue;
        }
        if (!d->reader(f, c))
        {
            // A reader of this file has told why; the others have logged their reason.
            if (s_lastError[0] == 0)
                Refuse("Chunk %s could not be read", tag);
            else
                DebugConsole->Output("Chunk %s could not be read\n", tag);
            return false;
        }
    }
    return allKnown;
}

// The caller must have checked that the header holds 44 bytes, or 72 from version 8 on, as
// ReadHeaderMain does.
void GameFile_ReadGEN8(const GameFileView& f, uint32_t h)
{
    GameFileState& g = g_GameFile;
    g.header = h;
    g.formatVersion = f.base[h + 1];
    g.gameId = (int32_t)f.U32At(h + 20);
    g.identifierBlock = h + 24;
    g.lastInstanceId = (int32_t)f.U32At(h + 12);
    g.lastTileId = (int32_t)f.U32At(h + 16);
    Room_SetLastInstanceId(g.lastInstanceId);
    Room_SetLastTileId(g.lastTileId);
    if (g.formatVersion >= 8)
    {
        g.defaultWidth = (int32_t)f.U32At(h + 60);
        g.defaultHeight = (int32_t)f.U32At(h + 64);
        g.infoFlags = f.U32At(h + 68);
    }
}

namespace
{
bool ReadDebugChunks()
{
    GameFileState& g = g_GameFile;
    const GameFileView& f = g.debug;
    ChunkList list;
    if (!ScanContainer(f, "Debug file", list)) return false;
    // A text at offset t is NUL-terminated inside the file exactly when t is at or before the last NUL.
    int64_t lastNul = (int64_t)f.length - 1;
    // One scan from the end spares a search for the terminator of every text. If the last NUL is
    // at 95, offset 95 is an empty text and 96 is refused. Without any NUL the result is -1, and
    // every text offset other than 0 is refused.
    while (lastNul >= 0 && f.base[lastNul] != 0)
        --lastNul;
    for (const GameFileChunk& c : list.chunks)
    {
        if (c.size == 0) continue;
        char tag[5];
        GameFile_TagText(c.tag, tag);
        DebugConsole->Output("Process Chunk: %s   %d\n", tag, (int)c.size);
        bool lines = c.tag == GameFile_Tag("DBGI");
        // Other chunks in a debug file are passed over without an error, unlike in
        // GameFile_LoadChunks.
        if (!lines && c.tag != GameFile_Tag("SCPT") && c.tag != GameFile_Tag("INST")) continue;
        uint32_t n;
        if (!ChunkTable(f, c, 4, &n))
            return Fail("Debug file: table of %u entries does not fit the chunk", f.U32At(c.offset));
        for (uint32_t i = 0; i < n; ++i)
        {
            uint32_t e = f.U32At(c.offset + 4 + 4 * i);
            if (lines)
            {
                // A line table: a count word and that many words.
                uint32_t count;
                if (!f.Table(e, 4, &count))
                    return Fail("Debug file: line table %u at offset %u is outside the file", i, e);
                continue;
            }
            // A word that is 0 or the offset of a NUL-terminated source text.
            uint32_t text;
            if (!f.U32(e, &text))
                return Fail("Debug file: source entry %u at offset %u is outside the file", i, e);
            if (text != 0 && (int64_t)text > lastNul)
                return Fail("Debug file: source text %u at offset %u is not inside the file", i, text);
        }
        // The count and offset are stored only after all entries of the chunk have passed. A later
        // chunk with the same tag replaces them.
        if (lines)
            g.dbgiCount = n, g.dbgiOffsets = c.offset + 4;
        else if (c.tag == GameFile_Tag("SCPT"))
            g.scptCount = n, g.scptOffsets = c.offset + 4;
        else
            g.instCount = n, g.instOffsets = c.offset + 4;
    }
    return true;
}
} // namespace

// Takes over data whatever the outcome: on failure the block is freed here, so the caller must not
// use or free it after a false result.
bool DebugFile_Load(uint8_t* data, uint32_t length)
{
    GameFileState& g = g_GameFile;
    if (g.debug.base != data) ZK_FREE(g.debug.base);
    g.debug = GameFileView{data, length};
    // An offset of 0 means that there is no such table, and GameFile_PublishCodeTables passes over
    // it.
    g.dbgiCount = g.dbgiOffsets = g.scptCount = g.scptOffsets = g.instCount = g.instOffsets = 0;
    if (ReadDebugChunks()) return true;
    // The debug file is optional: a damaged one is dropped whole, as if it were absent.
    ZK_FREE(g.debug.base);
    g.debug = GameFileView{};
    g.dbgiCount = g.dbgiOffsets = g.scptCount = g.scptOffsets = g.instCount = g.instOffsets = 0;
    return false;
}

void GameFile_Free()
{
    // Time-line names and events point into the block.
    TimeLine_FreeAll();
    Path_FreeAll();
    GameFileState& g = g_GameFile;
    ZK_FREE(g.file.base);
    ZK_FREE(g.debug.base);
    ZK_FREE(g.configName);
    ZK_FREE(g.gameName);
    ZK_FREE(g.textureIds);
    // The fresh state clears the pointers just freed, so another call does not free them again.
    g = GameFileState{};
    // The code layer's record holds pointers of its own into the freed block, and they must go
    // with it.
    g_GameCode.file = nullptr;
    g_GameCode.fileLength = 0;
    g_GameCode.hasCode = false;
    g_GameCode.codeCount = g_GameCode.stringCount = 0;
    g_GameCode.codeOffsets = g_GameCode.stringOffsets = nullptr;
    g_codeRanges.clear();
}
