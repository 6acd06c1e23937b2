// Seeds of the targets for files from outside: images (PNG through the
// runner's writer, JPEG and GIF through their libraries), sound file images,
// font files, zip archives and HTTP responses. The Ogg Vorbis and mp3 seeds
// are tones made by tonegen (tools/fuzz/run.sh).
#include "Fuzz_MediaSeeds.h"
#include "Graphics/Graphics_Services.h"
#include "support/Support_ImageFiles.h"

#include <gif_lib.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using PutFn = void (*)(const std::string&, const std::string&, const std::vector<uint8_t>&);

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// An RGBA picture of w x h: a gradient with a transparent corner.
std::vector<uint8_t> Picture(int w, int h)
{
    std::vector<uint8_t> p((size_t)w * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            uint8_t* q = &p[((size_t)y * w + x) * 4];
            q[0] = (uint8_t)(x * 255 / w), q[1] = (uint8_t)(y * 255 / h), q[2] = 128;
            q[3] = x < 2 && y < 2 ? 0 : 255;
        }
    return p;
}

// RGB samples of the picture, for the JPEG encoder.
std::vector<uint8_t> Rgb(int w, int h)
{
    std::vector<uint8_t> rgba = Picture(w, h), rgb;
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), rgba.begin() + (long)i, rgba.begin() + (long)i + 3);
    return rgb;
}

int GifWrite(GifFileType* gif, const GifByteType* bytes, int n)
{
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + n);
    return n;
}

// A w x h GIF of four colours, the last transparent, drawn in a frame inset
// by one pixel; `interlaced` stores its rows interlaced.
std::vector<uint8_t> Gif(int w, int h, bool interlaced)
{
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifWrite, &error);
    if (gif == nullptr) return out;
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, w, h, 2, 0, map);
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = 3;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(gif, 1, 1, w - 2, h - 2, interlaced, nullptr);
    std::vector<GifPixelType> line((size_t)w - 2);
    for (int y = 0; y < h - 2; ++y)
    {
        for (int x = 0; x < w - 2; ++x)
            line[(size_t)x] = (GifPixelType)((x + y) % 4);
        EGifPutLine(gif, line.data(), w - 2);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

void Le(std::vector<uint8_t>* out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out->push_back((uint8_t)(v >> (8 * i)));
}

// A RIFF WAVE image: 16-bit or 8-bit PCM, or mu-law, with an extra chunk
// before the data.
std::vector<uint8_t> Wave(int format, int channels, int bits, int frames)
{
    const int block = channels * bits / 8;
    std::vector<uint8_t> w;
    const std::string riff = "RIFF", wave = "WAVEfmt ", list = "LIST", data = "data";
    w.insert(w.end(), riff.begin(), riff.end());
    Le(&w, (uint32_t)(4 + 24 + 12 + 8 + frames * block), 4);
    w.insert(w.end(), wave.begin(), wave.end());
    Le(&w, 16, 4);
    Le(&w, (uint32_t)format, 2);
    Le(&w, (uint32_t)channels, 2);
    Le(&w, 8000, 4);
    Le(&w, (uint32_t)(8000 * block), 4);
    Le(&w, (uint32_t)block, 2);
    Le(&w, (uint32_t)bits, 2);
    w.insert(w.end(), list.begin(), list.end());
    Le(&w, 4, 4);
    Le(&w, 0x4F464E49, 4); // "INFO"
    w.insert(w.end(), data.begin(), data.end());
    Le(&w, (uint32_t)(frames * block), 4);
    for (int i = 0; i < frames * block; ++i)
        w.push_back((uint8_t)(i * 37));
    return w;
}

// Big-endian fields of a font file.
struct Be
{
    std::vector<uint8_t> b;
    Be& U16(uint32_t v)
    {
        b.push_back((uint8_t)(v >> 8));
        b.push_back((uint8_t)v);
        return *this;
    }
    Be& U32(uint32_t v) { return U16(v >> 16).U16(v & 0xFFFF); }
};

// The smallest TrueType face the font library opens with a Unicode map:
// three glyphs (an empty one, a triangle for 'A', an empty space).
std::vector<uint8_t> TinyTrueType()
{
    Be head, hhea, maxp, hmtx, cmap, loca, glyf;
    head.U32(0x10000).U32(0x10000).U32(0).U32(0x5F0F3CF5).U16(0).U16(1000);
    head.U32(0).U32(0).U32(0).U32(0);        // created, modified
    head.U16(0).U16(0).U16(600).U16(700);    // bounds
    head.U16(0).U16(8).U16(2).U16(0).U16(0); // style, smallest size, direction, short offsets, format
    hhea.U32(0x10000).U16(800).U16((uint16_t)-200).U16(0).U16(600);
    hhea.U16(0).U16(0).U16(600).U16(1).U16(0).U16(0); // side bearings, extent, caret
    hhea.U16(0).U16(0).U16(0).U16(0).U16(0).U16(3);   // reserved, metric format, metrics
    maxp.U32(0x10000).U16(3).U16(3).U16(1).U16(0).U16(0).U16(2);
    for (int i = 0; i < 8; ++i)
        maxp.U16(i < 5 ? 1 : 0); // twilight, storage, functions, ... depth
    hmtx.U16(500).U16(0).U16(600).U16(0).U16(250).U16(0);
    // A format 4 map: space to glyph 2, 'A' to glyph 1, and the closing segment.
    cmap.U16(0).U16(1).U16(3).U16(1).U32(12);
    cmap.U16(4).U16(16 + 3 * 8).U16(0).U16(6).U16(4).U16(1).U16(2);
    cmap.U16(0x20).U16(0x41).U16(0xFFFF).U16(0); // ends, pad
    cmap.U16(0x20).U16(0x41).U16(0xFFFF);        // starts
    cmap.U16((uint16_t)(2 - 0x20)).U16((uint16_t)(1 - 0x41)).U16(1);
    cmap.U16(0).U16(0).U16(0);                                 // range offsets
    glyf.U16(1).U16(0).U16(0).U16(600).U16(700).U16(2).U16(0); // one contour of three points
    glyf.b.insert(glyf.b.end(), {1, 1, 1});                    // on-curve, 16-bit deltas
    glyf.U16(0).U16(300).U16(300).U16(0).U16(700).U16((uint16_t)-700).b.push_back(0);
    loca.U16(0).U16(0).U16((uint32_t)glyf.b.size() / 2).U16((uint32_t)glyf.b.size() / 2);
    struct Table
    {
        const char* tag;
        const Be* data;
    } tables[] = {{"cmap", &cmap}, {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea},
                  {"hmtx", &hmtx}, {"loca", &loca}, {"maxp", &maxp}};
    const uint32_t n = sizeof tables / sizeof tables[0];
    Be file;
    file.U32(0x10000).U16(n).U16(64).U16(2).U16(n * 16 - 64);
    uint32_t at = 12 + 16 * n;
    for (const Table& t : tables)
    {
        file.U32((uint32_t)t.tag[0] << 24 | (uint32_t)t.tag[1] << 16 | (uint32_t)t.tag[2] << 8 |
                 (uint32_t)t.tag[3]);
        file.U32(0).U32(at).U32((uint32_t)t.data->b.size());
        at += ((uint32_t)t.data->b.size() + 3) & ~3u;
    }
    for (const Table& t : tables)
    {
        file.b.insert(file.b.end(), t.data->b.begin(), t.data->b.end());
        while (file.b.size() % 4)
            file.b.push_back(0);
    }
    return file.b;
}

// A zip archive of stored and deflated entries, one in a folder and one empty.
std::vector<uint8_t> Zip(const std::string& scratch)
{
    const std::string path = scratch + "/seed.zip";
    std::remove(path.c_str());
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (z == nullptr) return {};
    static const char kText[] = "some text, some text, some text, some text\n";
    static const char kData[] = "\x01\x02\x03\x04 binary";
    zip_int64_t a = zip_file_add(z, "readme.txt", zip_source_buffer(z, kText, sizeof kText - 1, 0), 0);
    zip_int64_t b = zip_file_add(z, "data/level.bin", zip_source_buffer(z, kData, sizeof kData - 1, 0), 0);
    zip_file_add(z, "empty.txt", zip_source_buffer(z, "", 0, 0), 0);
    zip_dir_add(z, "folder", 0);
    if (a >= 0) zip_set_file_compression(z, (zip_uint64_t)a, ZIP_CM_DEFLATE, 9);
    if (b >= 0) zip_set_file_compression(z, (zip_uint64_t)b, ZIP_CM_STORE, 0);
    if (zip_close(z) != 0) return {};
    std::vector<uint8_t> bytes = ReadFile(path);
    std::remove(path.c_str());
    return bytes;
}
} // namespace

void MediaSeeds(const std::string& root, PutFn put)
{
    // PNG: through the runner's own writer, in two sizes.
    for (int side : {3, 17})
    {
        const std::string path = root + "/png-seed.png";
        std::vector<uint8_t> rgba = Picture(side, side + 1);
        if (write_png_file(path.c_str(), rgba.data(), side, side + 1))
            put("png", "rgba" + std::to_string(side), ReadFile(path));
        std::remove(path.c_str());
    }
    put("jpeg", "baseline", zktest::EncodeJpeg(9, 7, 3, Rgb(9, 7), 75));
    put("jpeg", "progressive", zktest::EncodeJpeg(16, 5, 3, Rgb(16, 5), 75, true));
    put("jpeg", "grey", zktest::EncodeJpeg(5, 4, 1, std::vector<uint8_t>(20, 90), 50));
    put("gif", "frame", Gif(6, 5, false));
    put("gif", "interlaced", Gif(9, 12, true));
    put("wav", "pcm16_stereo", Wave(1, 2, 16, 12));
    put("wav", "pcm8_mono", Wave(1, 1, 8, 9));
    put("wav", "mulaw", Wave(7, 1, 8, 10));
    put("zip", "archive", Zip(root));

    // A bitmap distribution font (a text form the font library opens) and a
    // small TrueType face; byte 0 is the size.
    const std::string bdf = std::string(1, '\x0C') +
                            "STARTFONT 2.1\nFONT -fuzz-seed-medium-r-normal--8-80-75-75-c-60-iso10646-1\n"
                            "SIZE 8 75 75\nFONTBOUNDINGBOX 6 8 0 -2\nSTARTPROPERTIES 2\nFONT_ASCENT 6\n"
                            "FONT_DESCENT 2\nENDPROPERTIES\nCHARS 2\n"
                            "STARTCHAR A\nENCODING 65\nSWIDTH 750 0\nDWIDTH 6 0\nBBX 5 6 0 0\nBITMAP\n"
                            "20\n50\n88\nF8\n88\n88\nENDCHAR\n"
                            "STARTCHAR space\nENCODING 32\nSWIDTH 750 0\nDWIDTH 6 0\nBBX 1 1 0 0\nBITMAP\n"
                            "00\nENDCHAR\nENDFONT\n";
    put("truetype", "bdf", Bytes(bdf));
    std::vector<uint8_t> face = TinyTrueType();
    face.insert(face.begin(), 16);
    put("truetype", "tiny", face);

    // HTTP responses; byte 0 picks the request.
    const char* responses[] = {
        "\x00HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nX-Name: value\r\n\r\nhello",
        "\x02HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n3\r\nefg\r\n0\r\n\r\n",
        "\x01HTTP/1.0 404 Not Found\r\nServer: seed\r\n\r\nmissing",
        "\x00HTTP/1.1 302 Found\r\nLocation: http://elsewhere.invalid/next\r\nContent-Length: 0\r\n\r\n",
        "\x03HTTP/1.1 204 No Content\r\nA: b\r\nA: c\r\nNoSpace:x\r\n\r\n",
    };
    int n = 0;
    for (const char* r : responses)
    {
        std::vector<uint8_t> bytes{0};
        bytes[0] = (uint8_t)r[0];
        const char* text = r + 1;
        bytes.insert(bytes.end(), text, text + std::strlen(text));
        put("http", "response" + std::to_string(n++), bytes);
    }
}
