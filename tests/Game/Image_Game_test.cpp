// Whole games that add sprites and backgrounds from tiny image files whose
// headers or chunks claim huge sizes: each is refused at once with its name,
// without a large allocation.
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zlib.h>

using namespace zktest;

namespace
{
void Big32(std::string& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += (char)(uint8_t)(v >> shift);
}

// A PNG chunk: its length (as declared: may lie), type, data and CRC.
std::string Chunk(const std::string& type, const std::string& data, int64_t declared = -1)
{
    std::string out;
    Big32(out, declared >= 0 ? (uint32_t)declared : (uint32_t)data.size());
    const std::string body = type + data;
    out += body;
    Big32(out, (uint32_t)crc32(0, reinterpret_cast<const Bytef*>(body.data()), (uInt)body.size()));
    return out;
}

std::string Ihdr(uint32_t w, uint32_t h, int depth, int colour, int interlace)
{
    std::string d;
    Big32(d, w);
    Big32(d, h);
    d += (char)depth;
    d += (char)colour;
    d += '\0';
    d += '\0';
    d += (char)interlace;
    return Chunk("IHDR", d);
}

// A few rows' worth of compressed zeros: far less than the header's size needs.
std::string SmallIdat()
{
    std::string raw(64, '\0'), packed(128, '\0');
    uLongf n = (uLongf)packed.size();
    compress(reinterpret_cast<Bytef*>(&packed[0]), &n, reinterpret_cast<const Bytef*>(raw.data()),
             (uLong)raw.size());
    return Chunk("IDAT", packed.substr(0, n));
}

const std::string kSignature = "\x89PNG\r\n\x1a\n";

std::string Png(const std::string& chunks)
{
    return kSignature + chunks + Chunk("IEND", "");
}

// GIF89a, a logical screen of sw x sh without a colour table, then one image
// of iw x ih with a two-entry table and a little LZW data.
std::string Gif(uint16_t sw, uint16_t sh, uint16_t iw, uint16_t ih)
{
    std::string g = "GIF89a";
    auto u16 = [&](uint16_t v)
    {
        g += (char)(v & 0xFF);
        g += (char)(v >> 8);
    };
    u16(sw);
    u16(sh);
    g += '\0';
    g += '\0';
    g += '\0';
    g += ',';
    u16(0);
    u16(0);
    u16(iw);
    u16(ih);
    g += (char)0x80; // local table of two entries
    g += std::string("\xFF\x00\x00\x00\x00\xFF", 6);
    g += '\x02';                                 // LZW minimum code size
    g += std::string("\x03\x84\x2D\x05\x00", 5); // one sub-block, then its end
    g += ';';
    return g;
}

} // namespace

// Files whose headers or chunks claim sizes their few bytes cannot hold, as
// sprites (PNG only) and backgrounds (by their magic): each is refused at
// once, and no allocation passes 32 MB (the sanitizer's limit ends the run
// otherwise). A failure line names each file.
TEST(ImageGame, TinyFilesClaimingHugeSizesAreRefusedCheaply)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    std::string text(4, 'k');
    const std::vector<Case> cases = {
        {"rgba.png", Png(Ihdr(4096, 4096, 8, 6, 0) + SmallIdat())},
        {"rgba16.png", Png(Ihdr(4000, 4000, 16, 6, 1) + SmallIdat())},
        {"text.png", Png(Ihdr(1, 1, 8, 6, 0) + Chunk("tEXt", text, 0x52000000))},
        {"huge.png", Png(Ihdr(100000, 100000, 8, 6, 0) + SmallIdat())},
        {"tall.gif", Gif(10, 10, 65535, 26000)},
        {"screen.gif", Gif(60000, 60000, 1, 1)},
        {"frame.jpg",
         std::string("\xFF\xD8\xFF\xC0\x00\x11\x08\xFF\xDC\xFF\xDC\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01"
                     "\xFF\xD9",
                     23)},
    };
    std::string code;
    RunOptions options;
    for (const Case& c : cases)
    {
        options.extraFiles[c.name] = c.bytes;
        code += "show_debug_message(\"" + std::string(c.name) + " \" + string(sprite_add(\"" + c.name +
                "\", 1, false, false, 0, 0)) + \" \" + string(background_add(\"" + c.name +
                "\", false, false)));";
    }
    code += "game_end();";
    TempDir dir;
    options.extraArgs = {"-debugoutput", dir.Path() + "/debug.txt"};
    options.environment = {{"ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0:max_allocation_size_mb=32"}};
    ObjectSource o{"obj_images", false, false, true, 0, -1, {{0, 0, code}}};
    RunResult r = RunGameIn(dir, BuildGameOrFail(OneRoomGame({o})), options);
    ExpectCleanExit(r);
    std::string want;
    for (const Case& c : cases)
        want += std::string(c.name) + " -1 -1\n";
    EXPECT_EQ(r.output, want);
    const std::string log = dir.Read("debug.txt");
    for (const Case& c : cases)
        EXPECT_NE(log.find(c.name), std::string::npos) << c.name << " is not named in:\n" << log;
}
