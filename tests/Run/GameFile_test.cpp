/*
 * Builds small game files in memory, optionally damages them, and checks what the loader accepts,
 * records and patches. A file goes through two passes over the same block: the pre-pass reads the
 * header and code tables and resolves variable references, then the main pass handles the
 * remaining chunks. Function references are patched by a separate FUNC_Load call that takes a name
 * lookup. Results land in the global g_GameFile, so one file can be loaded at a time, and the
 * pre-pass has to run before its tables are used.
 */
#include "Run/Run_GameFile.h"
#include "Variable/Variable_Names.h"
#include "Option/Option_Main.h"
#include "Platform/Platform_Memory.h"
#include "support/GameFileWriter.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
// A loaded copy of a built file in a memory-manager block, freed with the state.
struct Loaded
{
    // Takes over the global state: building a second Loaded frees the block of the first, whose
    // pointer must not be used afterwards. Both destructors still run, so GameFile_Free is also
    // called with nothing loaded.
    explicit Loaded(const std::vector<uint8_t>& bytes)
    {
        GameFile_Free();
        length = (uint32_t)bytes.size();
        // An empty file still gets one byte, so there is a real block to pass along with length 0.
        block = static_cast<uint8_t*>(ZK_ALLOC(bytes.size() ? bytes.size() : 1));
        // An empty vector may hand out a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
        GameFile_SetBlock(block, length);
    }
    ~Loaded() { GameFile_Free(); }
    bool PrePass() { return GameFile_PrePass(block, length); }
    bool Main() { return GameFile_LoadChunks(block, length); }
    uint32_t Word(uint32_t at) const
    {
        // Words are little-endian. The top byte is widened to unsigned before the shift, since
        // moving a set high bit into the sign of an int would go wrong.
        return block[at] | block[at + 1] << 8 | block[at + 2] << 16 | (uint32_t)block[at + 3] << 24;
    }
    uint8_t* block;
    uint32_t length;
};

std::vector<uint32_t> Code(size_t words, uint32_t fill = 0)
{
    // Tests pick a recognisable fill so that words the loader should leave alone can be told from
    // patched ones.
    return std::vector<uint32_t>(words, fill);
}
} // namespace

TEST(GameFile, MinimalFileLoadsInBothPasses)
{
    GameFileWriter w;
    GameHeaderInfo h;
    h.gameName = "Minimal";
    h.width = 320;
    h.height = 200;
    w.AddHeader(h);
    w.AddOptions();
    w.AddCode("ztl_Object_obj_Create_0", Code(4));
    w.StringIndex("hello");
    Loaded f(w.Build());
    ASSERT_TRUE(f.PrePass());
    EXPECT_STREQ(g_GameFile.gameName, "Minimal");
    EXPECT_STREQ(g_GameFile.configName, "Default");
    EXPECT_EQ(g_GameFile.formatNumber, 800);
    EXPECT_EQ(g_GameFile.formatVersion, 13);
    EXPECT_EQ(g_GameFile.defaultWidth, 320);
    EXPECT_EQ(g_GameFile.codeCount, 1u);
    EXPECT_TRUE(g_GameFile.codePresent);
    ASSERT_GE(g_GameFile.stringCount, 1u);
    // The STRG table points at length words; the text follows.
    uint32_t s0 = f.Word(g_GameFile.stringOffsets);
    EXPECT_EQ(f.Word(s0), 5u);
    EXPECT_STREQ(reinterpret_cast<const char*>(f.block + s0 + 4), "hello");
    EXPECT_TRUE(f.Main());
    EXPECT_EQ(g_GameFile.lastInstanceId, 100000);
}

TEST(GameFile, HeaderFieldsFollowTheVersion)
{
    struct Case
    {
        // The tag, not the version byte, decides the format number: GENL gives 700 even at version
        // 13, and GEN8 gives 800.
        const char* tag;
        uint8_t version;
        int width;              // expected
        // Read from version 12 on; older headers leave it at -1, even though the writer was given
        // 0x4.
        int64_t capabilityMask; // expected
        // Read from version 13 on, so the 77 set below shows up in the last case alone.
        int32_t steam;          // expected
        int formatNumber;       // from the pre-pass on (the functions register by it)
    } cases[] = {
        {"GEN7", 7, 0, -1, 0, 700},     {"GEN8", 8, 640, -1, 0, 800},    {"GEN8", 11, 640, -1, 0, 800},
        {"GEN8", 12, 640, 0x4, 0, 800}, {"GENL", 13, 640, 0x4, 77, 700},
    };
    for (const Case& c : cases)
    {
        GameFileWriter w;
        GameHeaderInfo h;
        h.tag = c.tag;
        h.version = c.version;
        h.capabilityMask = 0x4;
        h.steamAppId = 77;
        h.value104 = 0x123456789LL;
        w.AddHeader(h);
        Loaded f(w.Build());
        ASSERT_TRUE(f.PrePass()) << c.version;
        // Version 7 leaves the width at 0, while the later ones take 640 from the header.
        EXPECT_EQ(g_GameFile.defaultWidth, c.width) << c.version;
        EXPECT_EQ(g_GameFile.capabilityMask, c.capabilityMask) << c.version;
        EXPECT_EQ(g_GameFile.steamAppId, c.steam) << c.version;
        // This field starts one version earlier than the capability mask, at 11.
        EXPECT_EQ(g_GameFile.value104, c.version >= 11 ? 0x123456789LL : 0) << c.version;
        EXPECT_EQ(g_GameFile.formatNumber, c.formatNumber) << c.tag;
        ASSERT_TRUE(f.Main());
        // The main pass must not change the number that the pre-pass settled.
        EXPECT_EQ(g_GameFile.formatNumber, c.formatNumber) << c.version;
    }
}

TEST(GameFile, VariableChainPatchesOperandsKeepingTopBits)
{
    // References at 0, 40 and 24 of the code: distances 40, -16, then the end.
    GameFileWriter w;
    w.AddHeader();
    // The fill sets the top three bits of every word, the part that patching has to preserve.
    uint32_t code = w.AddCode("c", Code(16, 0xA0000000u));
    w.VariableRef("score", code, 0);
    w.VariableRef("score", code, 40);
    w.VariableRef("score", code, 24);
    std::vector<uint8_t> bytes = w.Build();
    uint32_t codeAt, codeSize, variAt, variSize;
    ASSERT_TRUE(FindChunk(bytes, "CODE", &codeAt, &codeSize));
    ASSERT_TRUE(FindChunk(bytes, "VARI", &variAt, &variSize));
    // The third word of the variable's record is the file offset of its first referencing
    // instruction.
    uint32_t first = ReadU32(bytes, variAt + 8);
    // Each operand sits 4 bytes after its instruction, and its low 29 bits hold the distance to
    // the next reference, here 40 - 0.
    EXPECT_EQ(ReadU32(bytes, first + 4) & 0x1FFFFFFF, 40u);
    // The step from 40 back to 24 is -16, cut to 29 bits as 0x1FFFFFF0; with the top bits kept,
    // the word reads 0xBFFFFFF0.
    EXPECT_EQ(ReadU32(bytes, first + 44), 0xA0000000u | (0x1FFFFFFFu & (uint32_t)-16));

    Loaded f(bytes);
    ASSERT_TRUE(f.PrePass());
    uint32_t id = (uint32_t)Variable_FindOrAdd("score");
    for (uint32_t at : {0u, 40u, 24u})
        EXPECT_EQ(f.Word(first + at + 4), 0xA0000000u | id) << at;
    EXPECT_EQ(f.Word(first + 8 + 4), 0xA0000000u); // untouched
    EXPECT_EQ(g_GameFile.variWords, variSize / 4);
}

TEST(GameFile, FunctionChainPatchesWholeWords)
{
    GameFileWriter w;
    w.AddHeader();
    // All bits set: a patched word that reads exactly 7 proves the whole word was replaced, unlike
    // a variable operand.
    uint32_t a = w.AddCode("a", Code(8, 0xFFFFFFFFu));
    uint32_t b = w.AddCode("b", Code(6, 0xFFFFFFFFu));
    // The first reference is in b, which lies after a in the file, so the link from here to the
    // next one is negative.
    w.FunctionRef("show_debug_message", b, 8);
    w.FunctionRef("show_debug_message", a, 0);
    w.FunctionRef("game_end", a, 16);
    std::vector<uint8_t> bytes = w.Build();
    uint32_t funcAt, funcSize;
    ASSERT_TRUE(FindChunk(bytes, "FUNC", &funcAt, &funcSize));
    Loaded f(bytes);
    ASSERT_TRUE(f.PrePass());
    GameFileView view{f.block, f.length};
    auto lookup = [](const char* name) -> int
    {
        // Two names are known; -1 tells FUNC_Load that a name cannot be resolved.
        return std::strcmp(name, "show_debug_message") == 0 ? 7
               : std::strcmp(name, "game_end") == 0         ? 100003
                                                            : -1;
    };
    ASSERT_TRUE(FUNC_Load(view, funcAt, funcSize, lookup));
    // A code entry opens with its name offset and its length, two words, and the instructions
    // start 8 bytes in.
    const uint32_t codeA = f.Word(g_GameFile.codeOffsets) + 8, codeB = f.Word(g_GameFile.codeOffsets + 4) + 8;
    EXPECT_EQ(f.Word(funcAt + 8), codeB + 8); // the chain starts at its first reference
    EXPECT_EQ(f.Word(codeB + 8 + 4), 7u);
    EXPECT_EQ(f.Word(codeA + 0 + 4), 7u); // reached by a negative distance
    EXPECT_EQ(f.Word(codeA + 16 + 4), 100003u);
    EXPECT_EQ(f.Word(codeA + 8 + 4), 0xFFFFFFFFu); // untouched

    // An unknown name fails with its message; nothing else is written.
    Loaded g(bytes);
    // This block is a fresh copy of the unpatched bytes, so its chains are intact; the earlier
    // block is gone by now.
    ASSERT_TRUE(g.PrePass());
    GameFileView gv{g.block, g.length};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(FUNC_Load(gv, funcAt, funcSize, [](const char*) { return -1; }));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error on load\nUnable to find function show_debug_message\n"), std::string::npos);
    // The start-up shows it as a fatal error and ends the process.
    ASSERT_NE(GameFile_UnresolvedText(), nullptr);
    // The message is kept as well as printed, so that it can be fetched after the load has failed.
    EXPECT_STREQ(GameFile_UnresolvedText(), "Error on load\nUnable to find function show_debug_message\n");
}

TEST(GameFile, BadReferencesAreRefused)
{
    struct Case
    {
        const char* what;
        // Two references really exist, so a claim of 4 runs past the end of the chain, and
        // 0xFFFFFFFF tests that the count is not trusted as a loop limit or size.
        uint32_t count;      // references claimed
        // 0x100000 pushes the first reference a megabyte on, far beyond this small file.
        uint32_t firstDelta; // added to the first reference
    } cases[] = {
        {"count beyond the chain", 4, 0},
        {"first outside the code", 1, 0x100000},
        {"huge count", 0xFFFFFFFFu, 0},
    };
    for (const Case& c : cases)
    {
        GameFileWriter w;
        w.AddHeader();
        uint32_t code = w.AddCode("c", Code(4));
        w.VariableRef("v", code, 0);
        w.VariableRef("v", code, 8);
        std::vector<uint8_t> bytes = w.Build();
        uint32_t variAt, variSize;
        ASSERT_TRUE(FindChunk(bytes, "VARI", &variAt, &variSize));
        WriteU32(bytes, variAt + 4, c.count);
        WriteU32(bytes, variAt + 8, ReadU32(bytes, variAt + 8) + c.firstDelta);
        Loaded f(bytes);
        EXPECT_FALSE(f.PrePass()) << c.what;
    }
    // A reference into the code table rather than the bytecode is refused too.
    GameFileWriter w;
    w.AddHeader();
    uint32_t code = w.AddCode("c", Code(4));
    w.VariableRef("v", code, 0);
    std::vector<uint8_t> bytes = w.Build();
    uint32_t codeAt, codeSize, variAt, variSize;
    FindChunk(bytes, "CODE", &codeAt, &codeSize);
    FindChunk(bytes, "VARI", &variAt, &variSize);
    // This offset is within the file and within the CODE chunk, but it names the count word at its
    // start, so a plain bounds check would let it through.
    WriteU32(bytes, variAt + 8, codeAt);
    Loaded f(bytes);
    EXPECT_FALSE(f.PrePass());
}

TEST(GameFile, ContainerAndChunkErrors)
{
    GameFileWriter w;
    w.AddHeader();
    w.AddCode("c", Code(2));
    const std::vector<uint8_t> good = w.Build();
    uint32_t codeAt, codeSize;
    FindChunk(good, "CODE", &codeAt, &codeSize);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    auto edit = [&](const char* what, auto change)
    {
        // Every case starts from its own copy of the good file, so it carries one fault and a
        // refusal can be put down to that fault.
        std::vector<uint8_t> b = good;
        change(b);
        cases.push_back({what, b});
    };
    // The word at offset 4 must equal the file length minus 8, so being off by one in either
    // direction is an error.
    edit("size word one too large", [](auto& b) { WriteU32(b, 4, ReadU32(b, 4) + 1); });
    edit("size word one too small", [](auto& b) { WriteU32(b, 4, ReadU32(b, 4) - 1); });
    edit("not a FORM", [](auto& b) { b[0] = 'X'; });
    edit("truncated chunk",
         [](auto& b)
         {
             b.resize(b.size() - 3);
             // The outer size is made to match again; otherwise the container check would refuse
             // the file before the cut chunk was reached.
             WriteU32(b, 4, (uint32_t)b.size() - 8);
         });
    edit("truncated chunk header",
         [](auto& b)
         {
             // Two bytes remain where a chunk header needs eight, four for the tag and four for
             // the size.
             b.insert(b.end(), {'A', 'B'});
             WriteU32(b, 4, (uint32_t)b.size() - 8);
         });
    edit("code count too large", [&](auto& b) { WriteU32(b, codeAt, 1000); });
    // So close to the top of the 32-bit range that adding a size to it can wrap round to a small
    // number; bounds checks have to allow for that.
    edit("code entry outside", [&](auto& b) { WriteU32(b, codeAt + 4, 0xFFFFFF00u); });
    // The entry itself is in place; its second word, the code length, is what runs beyond the
    // file.
    edit("code length too large", [&](auto& b) { WriteU32(b, ReadU32(b, codeAt + 4) + 4, 0x7FFFFFFF); });
    edit("code name outside", [&](auto& b) { WriteU32(b, ReadU32(b, codeAt + 4), 0xFFFFFFF0u); });
    // Offset 12 is the size word of the first chunk, the header: 8 bytes of container, then the
    // chunk's 4-byte tag.
    edit("header too short", [](auto& b) { WriteU32(b, 12, 20); });
    cases.push_back({"empty", {}});
    // A container whose size word is 0 and which holds no chunks.
    cases.push_back({"eight bytes", {'F', 'O', 'R', 'M', 0, 0, 0, 0}});
    for (const Case& c : cases)
    {
        Loaded f(c.bytes);
        bool pre = f.PrePass();
        // Runs even after a failed pre-pass, so the main pass has to cope with a file that was
        // already refused.
        bool main = f.Main();
        if (std::string(c.what) == "eight bytes")
        {
            EXPECT_TRUE(pre && main) << "an empty container is valid";
            continue;
        }
        // Refusal by either pass is enough, since the two check different parts of the file.
        EXPECT_FALSE(pre && main) << c.what;
    }
}

TEST(GameFile, UnknownChunkFailsAfterReadingTheRest)
{
    GameFileWriter w;
    w.AddHeader();
    w.AddRawChunk("XXXX", {1, 2, 3, 4});
    w.AddChunk("DAFL"); // size 0: skipped
    w.AddOptions();
    GameOptionsInfo o;
    Loaded f(w.Build());
    ASSERT_TRUE(f.PrePass());
    testing::internal::CaptureStdout();
    // Set to a value the file does not hold, so that finding 100 later proves the options chunk
    // was read.
    g_GameOptions.scale = 1;
    EXPECT_FALSE(f.Main());
    std::string out = testing::internal::GetCapturedStdout();
    // The number is the tag read as a word: four times 'X', 0x58, makes 0x58585858, or 1482184792.
    EXPECT_NE(out.find("unknown Chunk XXXX:1482184792\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Process Chunk: DAFL   0\n"), std::string::npos);
    EXPECT_NE(out.find("Process Chunk: OPTN"), std::string::npos);
    EXPECT_EQ(g_GameOptions.scale, 100); // read after the unknown chunk
}

TEST(GameFile, TexturesPatchPageEntries)
{
    GameFileWriter w;
    w.AddHeader();
    // Two textures follow, so pages 0 and 1 name real ones, while 5 and -1 do not and must keep
    // their values.
    w.AddTexturePages({0, 1, 5, -1});
    w.AddTextures({{0, {1, 2, 3}}, {1, {}}});
    std::vector<uint8_t> bytes = w.Build();
    Loaded f(bytes);
    ASSERT_TRUE(f.PrePass());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(f.Main());
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_GameFile.textureCount, 2u);
    EXPECT_EQ(g_GameFile.tpagCount, 4u);
    auto page = [&](uint32_t i)
    {
        uint32_t e = f.Word(g_GameFile.tpagOffsets + 4 * i);
        // The texture number is a signed 16-bit field at byte 20 of the page entry; without the
        // cast, -1 would read as 65535.
        return (int16_t)(f.block[e + 20] | f.block[e + 21] << 8);
    };
    EXPECT_EQ(page(0), g_GameFile.textureIds[0]);
    // The second texture has no image bytes, yet it receives an id and its page is patched.
    EXPECT_EQ(page(1), g_GameFile.textureIds[1]);
    EXPECT_EQ(page(2), 5);
    EXPECT_EQ(page(3), -1);
    size_t whats = 0;
    for (size_t p = out.find("what!!!!\n"); p != std::string::npos; p = out.find("what!!!!\n", p + 1))
        ++whats;
    // As many lines as there are pages left unpatched.
    EXPECT_EQ(whats, 2u);

    // An image offset beyond the file is refused.
    uint32_t txtrAt, txtrSize;
    FindChunk(bytes, "TXTR", &txtrAt, &txtrSize);
    // A texture entry's second word is the file offset of its image.
    WriteU32(bytes, ReadU32(bytes, txtrAt + 4) + 4, (uint32_t)bytes.size() + 10);
    Loaded g(bytes);
    // The pre-pass does not look at images, so the refusal is left to the main pass.
    ASSERT_TRUE(g.PrePass());
    EXPECT_FALSE(g.Main());
}

TEST(GameFile, CodeWalkHonoursOperandSizes)
{
    // Instruction words with bit 0x40 in the top byte carry an operand of their type's size.
    std::vector<uint8_t> b(64, 0);
    auto put = [&](uint32_t at, uint32_t v) { WriteU32(b, at, v); };
    // Instruction sizes add up as 4 + 8 = 12, then 4 + 4 to reach 20, 4 to reach 24 and 4 to reach
    // 28, which is where the next ones are placed.
    put(0, 0x40000000u);  // type 0: 8 bytes follow
    put(12, 0x40010000u); // type 1: 4 bytes
    put(20, 0x40070000u); // type 7: none
    put(24, 0x00000000u); // no operand flag
    GameFileView v{b.data(), (uint32_t)b.size()};
    // Takes a start and a length; the walk has to land exactly on the end, and 28 does.
    EXPECT_TRUE(GameFile_WalkCode(v, 0, 28));
    EXPECT_FALSE(GameFile_WalkCode(v, 0, 8));  // the double operand runs past the end
    EXPECT_FALSE(GameFile_WalkCode(v, 0, 30)); // a partial word
    // Starts inside the 64-byte buffer, but 60 + 8 = 68 lies past its end.
    EXPECT_FALSE(GameFile_WalkCode(v, 60, 8));
}

TEST(GameFile, DebugFileRecordsItsTablesAndRefusesBadOffsets)
{
    auto build = [](uint32_t badOffset)
    {
        GameFileWriter d;
        ChunkBuilder& dbgi = d.AddChunk("DBGI");
        dbgi.U32(1);
        uint32_t slot = dbgi.LocalRefSlot();
        // The slot was reserved before its target's position was known; it is now pointed at the
        // next word to be written.
        dbgi.SetLocalRef(slot, dbgi.Pos());
        dbgi.U32(2).U32(10).U32(20);
        ChunkBuilder& scpt = d.AddChunk("SCPT");
        scpt.U32(2);
        // Two slots, for an entry that leads to a text and an entry whose text offset is 0.
        uint32_t s0 = scpt.LocalRefSlot(), s1 = scpt.LocalRefSlot();
        scpt.SetLocalRef(s0, scpt.Pos());
        uint32_t textSlot = scpt.LocalRefSlot();
        scpt.SetLocalRef(s1, scpt.Pos());
        scpt.U32(0);
        scpt.SetLocalRef(textSlot, scpt.Pos());
        // Seven bytes for six characters: the terminator is included, as the string comparison
        // below depends on it.
        scpt.Bytes("x = 1;", 7);
        d.AddRawChunk("ZZZZ", {9}); // other tags are skipped
        std::vector<uint8_t> bytes = d.Build();
        if (badOffset)
        {
            uint32_t at, size;
            FindChunk(bytes, "SCPT", &at, &size);
            // Overwrites the first script slot, while the DBGI chunk before it stays valid.
            WriteU32(bytes, at + 4, badOffset);
        }
        return bytes;
    };
    // 0 leaves the file as built; the other value is an offset just below the top of the 32-bit
    // range.
    for (uint32_t bad : {0u, 0xFFFFFFF0u})
    {
        std::vector<uint8_t> bytes = build(bad);
        uint8_t* block = static_cast<uint8_t*>(ZK_ALLOC(bytes.size()));
        std::memcpy(block, bytes.data(), bytes.size());
        bool ok = DebugFile_Load(block, (uint32_t)bytes.size());
        if (bad)
        {
            // Dropped whole: nothing points into the freed block.
            EXPECT_FALSE(ok);
            EXPECT_EQ(g_GameFile.debug.base, nullptr);
            // The DBGI table was sound, yet its count is cleared too, because a table offset into
            // a released block would be useless.
            EXPECT_EQ(g_GameFile.dbgiCount + g_GameFile.scptCount + g_GameFile.instCount, 0u);
        }
        else
        {
            ASSERT_TRUE(ok);
            EXPECT_EQ(g_GameFile.dbgiCount, 1u);
            EXPECT_EQ(g_GameFile.scptCount, 2u);
            // The file has no such chunk, so the count stays at zero.
            EXPECT_EQ(g_GameFile.instCount, 0u);
            const GameFileView& v = g_GameFile.debug;
            // Three hops: the table slot gives the entry, the entry's word gives the text offset,
            // and the text is read from there.
            uint32_t entry = v.U32At(g_GameFile.scptOffsets);
            EXPECT_STREQ(reinterpret_cast<const char*>(v.base + v.U32At(entry)), "x = 1;");
        }
        // Releases the debug tables along with the rest, so the next round starts empty.
        GameFile_Free();
    }
}
