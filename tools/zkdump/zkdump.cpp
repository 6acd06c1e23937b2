// zkdump: prints a game data file's chunks, header and tables.
//   zkdump [-strings] [-code] file
// Every offset is checked before it is followed; bad data is reported, not trusted.
#include "Run/Run_GameFile.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Turns a file offset into something printf can always take for %s: 0 gives an empty string, and
// an offset that f.String rejects gives a visible marker instead of null. The offset must point at
// the characters themselves, unlike the entries of the string table, which DumpTable moves on by
// 4.
const char* Text(const GameFileView& f, uint32_t offset)
{
    if (offset == 0) return "";
    const char* s = f.String(offset);
    return s ? s : "<bad string offset>";
}

// Expects the caller to have checked that at and size lie within the file; offsets below are
// relative to the chunk's data.
void DumpHeader(const GameFileView& f, uint32_t at, uint32_t size)
{
    // The highest fixed field read below is the 4-byte word at 68, so 72 bytes cover them all.
    if (size < 72)
    {
        std::printf("  header too short (%u bytes)\n", size);
        return;
    }
    int version = f.base[at + 1];
    std::printf("  debug-disabled %u, version %d\n", f.base[at], version);
    std::printf("  configuration \"%s\", game \"%s\", game id %d\n", Text(f, f.U32At(at + 8)),
                Text(f, f.U32At(at + 40)), (int)f.U32At(at + 20));
    std::printf("  last instance id %d, last tile id %d\n", (int)f.U32At(at + 12), (int)f.U32At(at + 16));
    if (version >= 8)
        std::printf("  window %dx%d, info flags 0x%X\n", (int)f.U32At(at + 60), (int)f.U32At(at + 64),
                    f.U32At(at + 68));
    // Where the room count sits depends on the version; 8, 9 and anything above 13 fall through to
    // 100.
    uint32_t order = version < 8     ? 36
                     : version == 10 ? 104
                     : version == 11 ? 112
                     : version == 12 ? 120
                     : version == 13 ? 124
                                     : 100;
    uint32_t count;
    // The list must also end inside this chunk, not just inside the file. With version 13 and size
    // 136, 124 + 4 + 4 * 2 = 136, so at most two rooms pass. The 64-bit product keeps a huge count
    // from wrapping past the test.
    if (order + 4 <= size && f.Table(at + order, 4, &count) && order + 4 + 4ull * count <= size)
    {
        std::printf("  room order (%u):", count);
        for (uint32_t i = 0; i < count; ++i)
            std::printf(" %u", f.U32At(at + order + 4 + 4 * i));
        std::printf("\n");
    }
}

void DumpTable(const GameFileView& f, const GameFileChunk& c, const char* what, bool strings, bool code)
{
    uint32_t n;
    // The count is tested against a view of the chunk alone, but the entries are offsets from the
    // start of the file, so they are followed through f.
    GameFileView in{f.base + c.offset, c.size};
    if (!in.Table(0, 4, &n))
    {
        std::printf("  %s table does not fit the chunk\n", what);
        return;
    }
    std::printf("  %u %s\n", n, what);
    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t e = f.U32At(c.offset + 4 + 4 * i);
        if (strings)
        {
            // A string entry points 4 bytes ahead of its text. The limit keeps e + 4 from
            // wrapping: 0xFFFFFFFB + 4 is the largest 32-bit value.
            const char* s = e <= 0xFFFFFFFBu ? f.String(e + 4) : nullptr;
            std::printf("    %u: \"%s\"\n", i, s ? s : "<bad offset>");
        }
        else if (code)
        {
            // A code entry holds a name offset, a length, then the code: for e = 1000 these are at
            // 1000, 1004 and 1008.
            uint32_t name, len;
            if (f.U32(e, &name) && f.U32((uint64_t)e + 4, &len))
                std::printf("    %u: %s (%u bytes at %u)\n", i, Text(f, name), len, e + 8);
            else
                std::printf("    %u: <bad offset %u>\n", i, e);
        }
    }
}

// Walks 12-byte records with no count word in front. A leftover tail is ignored: 30 bytes give 2
// records. The bounds rest on main's check of the chunk.
void DumpReferences(const GameFileView& f, const GameFileChunk& c, const char* what)
{
    std::printf("  %u %s\n", c.size / 12, what);
    for (uint32_t e = c.offset; e + 12 <= c.offset + c.size; e += 12)
        std::printf("    %s: %u references, first at %u\n", Text(f, f.U32At(e)), f.U32At(e + 4),
                    f.U32At(e + 8));
}
} // namespace

int main(int argc, char** argv)
{
    bool showStrings = false, showCode = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "-strings") == 0)
            showStrings = true;
        else if (std::strcmp(argv[i], "-code") == 0)
            showCode = true;
        else
            path = argv[i];
    }
    if (path == nullptr)
    {
        std::fprintf(stderr, "usage: zkdump [-strings] [-code] file\n");
        return 2;
    }
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
    {
        std::fprintf(stderr, "zkdump: cannot open %s\n", path);
        return 1;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, file)) > 0)
        bytes.insert(bytes.end(), buf, buf + got);
    std::fclose(file);
    if (bytes.size() > 0xFFFFFFFFu)
    {
        std::fprintf(stderr, "zkdump: %s is too large\n", path);
        return 1;
    }
    GameFileView f{bytes.data(), (uint32_t)bytes.size()};
    // The length test comes first, so neither the compare nor the size word reads past a short
    // file, and length - 8 below cannot go negative.
    if (f.length < 8 || std::memcmp(f.base, "FORM", 4) != 0)
    {
        std::printf("%s: not a FORM container (%u bytes)\n", path, f.length);
        return 1;
    }
    uint32_t declared = f.U32At(4);
    std::printf("FORM size %u, file length %u%s\n", declared, f.length,
                declared == f.length - 8 ? "" : " (size word does not match)");
    // A wrong size word or an unknown chunk makes the exit code 1, but the listing continues.
    int status = declared == f.length - 8 ? 0 : 1;
    for (uint64_t at = 8; at < f.length;)
    {
        if (!f.Has(at, 8))
        {
            std::printf("truncated chunk header at %" PRIu64 "\n", at);
            return 1;
        }
        GameFileChunk c{f.U32At(at), (uint32_t)at + 8, f.U32At(at + 4)};
        char tag[5];
        GameFile_TagText(c.tag, tag);
        const GameFileDispatch* d = GameFile_FindDispatch(c.tag);
        std::printf("%s offset %u size %u  [%s]\n", tag, c.offset, c.size, d ? d->owner : "unknown chunk");
        // Must stay ahead of the dump calls, which rely on the chunk lying within the file.
        if (!f.Has(c.offset, c.size))
        {
            std::printf("  chunk runs past the end of the file\n");
            return 1;
        }
        if (d == nullptr) status = 1;
        if (c.tag == GameFile_Tag("GEN8") || c.tag == GameFile_Tag("GEN7") || c.tag == GameFile_Tag("GENL"))
            DumpHeader(f, c.offset, c.size);
        else if (c.tag == GameFile_Tag("CODE") && c.size)
            DumpTable(f, c, "code entries", false, showCode);
        else if (c.tag == GameFile_Tag("STRG") && c.size)
            DumpTable(f, c, "strings", showStrings, false);
        else if (c.tag == GameFile_Tag("VARI"))
            DumpReferences(f, c, "variables");
        else if (c.tag == GameFile_Tag("FUNC"))
            DumpReferences(f, c, "functions");
        else if ((c.tag == GameFile_Tag("TXTR") || c.tag == GameFile_Tag("TPAG")) && c.size)
            DumpTable(f, c, "entries", false, false);
        // Moves on by at least the 8 header bytes, so even an empty chunk cannot stall the loop.
        at = (uint64_t)c.offset + c.size;
    }
    return status;
}
