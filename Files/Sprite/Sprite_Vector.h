// Vector sprite data: shapes already cut into triangles, strokes already
// turned into triangles, anti-alias fringes as edge lists with per-point
// offsets, embedded images, and frames of display objects (with clipping
// objects and colour transforms). The data come from a versioned SPRT record
// or from a ".zks" file; the reader checks every count and offset against
// the bytes that are there and refuses data that do not fit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PlatformTexture;

// A 4 x 4 matrix, 16 floats row by row; the data's six values (a, c, tx, b,
// d, ty) sit at m00, m10, m30, m01, m11, m31; (x, y) maps to (a x + c y + tx,
// b x + d y + ty).
struct VectorMatrix
{
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    void Set(float a, float c, float tx, float b, float d, float ty)
    {
        *this = VectorMatrix{};
        m[0] = a, m[4] = c, m[12] = tx, m[1] = b, m[5] = d, m[13] = ty;
    }
};

struct VectorGradientStop
{
    int32_t ratio;   // 0..255
    uint32_t colour; // ARGB
};

enum VectorFillKind
{
    kVectorFillNone = 0,
    kVectorFillSolid = 1,
    kVectorFillGradient = 2,
    kVectorFillBitmap = 3,
};

struct VectorFillStyle
{
    int kind = kVectorFillNone; // another kind in the data reads as none
    uint32_t colour = 0;        // solid: ARGB
    int gradientKind = 0;       // 0 linear, 1 radial
    VectorMatrix matrix;
    std::vector<VectorGradientStop> stops;
    int repeat = 0; // bitmap: 0 and 2 repeat, 1 and 3 clamp
    int bitmapId = 0;
    int bitmapItem = -1; // the first earlier bitmap item of that id, or -1
    int texture = -1;    // gradient texture id, made at load
    PlatformTexture* platform = nullptr;
};

// One path: triangles index the points of their own kind (16-bit indices,
// checked against the point counts when read); offsets are per point.
struct VectorPath
{
    int32_t fillStyle = -1, lineColour = -1; // below 0: no fill, no stroke
    std::vector<float> fillPoints;           // x, y
    std::vector<uint16_t> outline;           // pairs; not drawn
    std::vector<uint16_t> fillTriangles;     // triples
    std::vector<float> strokePoints;
    std::vector<uint16_t> strokeTriangles;
    std::vector<uint16_t> fillFringe; // pairs of fill-point indices
    std::vector<float> fillOffsets;   // one x, y per fill point (or none)
    std::vector<uint16_t> strokeFringe;
    std::vector<float> strokeOffsets;
};

struct VectorSubShape
{
    std::vector<VectorFillStyle> fills;
    std::vector<uint32_t> lineColours; // ARGB
    std::vector<VectorPath> paths;
};

enum VectorItemKind
{
    kVectorItemShape = 1,
    kVectorItemBitmap = 2,
};

struct VectorItem
{
    int kind = 0, id = 0;
    // shape
    float bounds[4] = {}; // as stored
    std::vector<VectorSubShape> shapes;
    // bitmap: the image parts (offsets into the data, lengths) until decoded
    int imageKind = 0, width = 0, height = 0;
    uint32_t partOffset[3] = {}, partLength[3] = {};
    int texture = -1;
    PlatformTexture* platform = nullptr;
};

// Channel arrays are in the byte order of an ARGB word: blue, green, red, alpha.
struct VectorObject
{
    int32_t visible = 0, item = 0, depth = 0, clipDepth = 0;
    int32_t multiply[4] = {}, add[4] = {}, fringeAdd[4] = {};
    float bounds[4] = {}; // minimum x, maximum x, minimum y, maximum y (pixels)
    VectorMatrix matrix;
};

struct VectorFrame
{
    std::vector<VectorObject> objects;
    float bounds[4] = {};
};

struct VectorData
{
    uint32_t version = 4;
    uint32_t jpegTableOffset = 0, jpegTableLength = 0;
    std::vector<VectorItem> items;
    uint32_t frameWord = 0;
    float bounds[4] = {}; // of all frames, pixels
    std::vector<VectorFrame> frames;
    uint32_t maskWidth = 0, maskHeight = 0;
    std::vector<std::vector<uint8_t>> maskRuns; // run-length bytes per mask
};

// Reads vector data; false with the reason when a count or length does not
// fit the bytes left or a triangle or fringe names a point that is not there.
bool Vector_Parse(const uint8_t* data, size_t size, VectorData* out, std::string* why);

// One mask of width x height cells (0 free, 1 solid) from run-length bytes:
// each byte b gives (b AND 0x7F) + 1 cells of value b >> 7. Runs past the
// last cell are cut off there.
std::vector<uint8_t> Vector_DecodeMask(const std::vector<uint8_t>& runs, uint32_t width, uint32_t height);

// The colour at a position (clamped to 0..255) along a gradient's stops.
uint32_t Vector_GradientColourAt(const VectorFillStyle& style, int position);

// ---- textures and drawing ----

// Fringes are drawn while g_SwfAntiAlias is on, scaled by g_SwfAntiAliasLevel
// (Graphics/Graphics_Swf.h; draw_enable_swf_aa and draw_set_swf_aa_level).

// Decodes every bitmap item (data: the block the data were read from) and
// makes every gradient's texture. An image that does not decode leaves its
// item without texture.
void Vector_MakeTextures(VectorData& v, const uint8_t* data, size_t size);
void Vector_FreeTextures(VectorData& v);

// Draws one frame (taken modulo the frame count): origin (ox, oy) in pixels,
// at (x, y), scaled, rotated by angle degrees, blended with colour (BGR) and alpha.
void Vector_Draw(const VectorData& v, int frame, float ox, float oy, float x, float y, float sx, float sy,
                 float angle, uint32_t colour, float alpha);
// Repeats a frame over the clip rectangle in both directions; the sprite's
// origin and size place the tiles.
void Vector_DrawTiled(const VectorData& v, int frame, float ox, float oy, int width, int height, float x,
                      float y, float sx, float sy, float clipLeft, float clipTop, float clipWidth,
                      float clipHeight, uint32_t colour, float alpha);
