// Reading vector sprite data. Every count is checked against the bytes left
// before anything is allocated for it, so a short or damaged block can make
// neither a large allocation nor a read past its end.
#include "Sprite/Sprite_Vector.h"

#include <cstring>

namespace
{
// Limits on what drawing can use: 16-bit indices, and masks no larger than
// the largest texture side squared.
constexpr uint32_t kMaxPoints = 65536;
constexpr uint32_t kMaxMaskSide = 16384;

// A cursor over a block it does not own, with a failure that sticks. After the first failure every
// read yields 0, so parsing code may read several values in a row and test Ok() once before using
// them for a size or an index.
class Reader
{
  public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Ok() const { return m_ok; }
    size_t At() const { return m_at; }
    size_t Left() const { return m_size - m_at; }
    const std::string& Why() const { return m_why; }
    bool Fail(const std::string& why)
    {
        // Only the first reason is kept, and its position is taken before the cursor moves.
        // Jumping to the end leaves no bytes for later reads.
        if (m_ok) m_why = why + " (at byte " + std::to_string(m_at) + ")";
        m_ok = false;
        m_at = m_size;
        return false;
    }
    uint32_t U32()
    {
        if (!m_ok || Left() < 4)
        {
            Fail("the data end inside a word");
            return 0;
        }
        uint32_t v;
        // Copied rather than cast because a word may start at an unaligned address in the caller's
        // buffer.
        std::memcpy(&v, m_data + m_at, 4);
        m_at += 4;
        return v;
    }
    int32_t S32() { return (int32_t)U32(); }
    float F32()
    {
        uint32_t w = U32();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    // An RGBA byte quad as an ARGB word.
    uint32_t Colour()
    {
        // The bytes 11 22 33 FF load as 0xFF332211 on a little-endian machine and come back as
        // 0xFF112233.
        uint32_t w = U32();
        uint32_t r = w & 255, g = (w >> 8) & 255, b = (w >> 16) & 255, a = w >> 24;
        return a << 24 | r << 16 | g << 8 | b;
    }
    // A count of elements of at least minBytes each that must fit the bytes left.
    uint32_t Count(uint64_t minBytes, const char* what)
    {
        // The product is taken in 64 bits, so a huge count cannot wrap around and pass. Zero on
        // failure makes the caller's resize and loop do nothing.
        uint32_t n = U32();
        if (m_ok && (uint64_t)n * minBytes > Left())
            Fail(std::string(what) + " count " + std::to_string(n) + " does not fit");
        return m_ok ? n : 0;
    }
    // Skips n bytes padded to a multiple of 4.
    bool Skip(uint64_t n)
    {
        // Five bytes take eight, and zero take none. The padding must be present too, even after
        // the last block.
        uint64_t padded = (n + 3) & ~(uint64_t)3;
        if (!m_ok || padded > Left()) return Fail("a block runs past the end of the data");
        m_at += (size_t)padded;
        return true;
    }
    void Matrix(VectorMatrix* m)
    {
        // Separate initialisers run in the written order, which function arguments would not
        // guarantee; the stream stores a, c, tx before b, d, ty.
        float a = F32(), c = F32(), tx = F32(), b = F32(), d = F32(), ty = F32();
        m->Set(a, c, tx, b, d, ty);
    }

  private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    bool m_ok = true;
    std::string m_why;
};

void Floats(Reader& r, uint32_t n, std::vector<float>& out)
{
    // Allocates before reading, so the caller must already have checked that n words fit.
    out.resize(n);
    for (uint32_t i = 0; i < n && r.Ok(); ++i)
        out[i] = r.F32();
}

// Index components, each a word whose low 16 bits are the index; every one
// must name one of the points.
void Indices(Reader& r, uint32_t n, uint32_t points, std::vector<uint16_t>& out, const char* what)
{
    out.resize(n);
    for (uint32_t i = 0; i < n && r.Ok(); ++i)
    {
        // The high 16 bits are dropped before the range check. With no points at all, any index
        // fails.
        uint16_t v = (uint16_t)(r.U32() & 0xFFFF);
        if (r.Ok() && v >= points)
        {
            r.Fail(std::string(what) + " names point " + std::to_string(v) + " of " + std::to_string(points));
            return;
        }
        out[i] = v;
    }
}

void ReadFillStyle(Reader& r, VectorFillStyle* f)
{
    // The kind decides how many words follow, so each case must consume exactly its own layout or
    // everything after it is read out of step.
    int kind = r.S32();
    switch (kind)
    {
        case kVectorFillSolid:
            f->kind = kind;
            f->colour = r.Colour();
            break;
        case kVectorFillGradient:
        {
            f->kind = kind;
            f->gradientKind = r.S32();
            r.Matrix(&f->matrix);
            // These three words are not kept but must be read to reach the stop count.
            r.U32(), r.U32(), r.U32();
            uint32_t stops = r.Count(8, "gradient stop");
            f->stops.resize(stops);
            for (uint32_t i = 0; i < stops && r.Ok(); ++i)
            {
                f->stops[i].ratio = r.S32();
                f->stops[i].colour = r.Colour();
            }
            break;
        }
        case kVectorFillBitmap:
            f->kind = kind;
            f->repeat = r.S32();
            f->bitmapId = r.S32();
            r.Matrix(&f->matrix);
            r.U32(), r.U32(), r.U32();
            break;
        default: // no fill, and nothing more to read
            f->kind = kVectorFillNone;
            break;
    }
}

void ReadPath(Reader& r, uint32_t version, VectorPath* p)
{
    r.U32();
    p->fillStyle = r.S32();
    p->lineColour = r.S32();
    uint32_t counts[9] = {};
    // Older versions store fewer counts. The rest stay 0, so version 4 data, with five counts, get
    // empty fringe and offset arrays.
    int n = version >= 6 ? 9 : version >= 5 ? 7 : 5;
    for (int i = 0; i < n; ++i)
        counts[i] = r.U32();
    if (!r.Ok()) return;
    // Words per element of each array, in the order they follow.
    static const uint32_t kWords[9] = {2, 2, 3, 2, 3, 2, 2, 2, 2};
    // All nine arrays are checked together before the first is allocated. Counts of 4 fill points,
    // 4 outline pairs and 2 triangles make 8 + 8 + 6 = 22 words, or 88 bytes.
    uint64_t words = 0;
    for (int i = 0; i < 9; ++i)
        words += (uint64_t)counts[i] * kWords[i];
    if (words * 4 > r.Left())
    {
        r.Fail("the path's arrays do not fit");
        return;
    }
    // Indices are 16 bits wide, so 65535 is the last point they can name.
    if (counts[0] > kMaxPoints || counts[3] > kMaxPoints)
    {
        r.Fail("a path has more than 65536 points");
        return;
    }
    uint32_t fillPoints = counts[0], strokePoints = counts[3];
    // The arrays follow each other without separators, so this order must match that of the
    // counts. Each index array is checked against its own point set, fill or stroke, which is
    // therefore read first.
    Floats(r, counts[0] * 2, p->fillPoints);
    Indices(r, counts[1] * 2, fillPoints, p->outline, "an outline pair");
    Indices(r, counts[2] * 3, fillPoints, p->fillTriangles, "a fill triangle");
    Floats(r, counts[3] * 2, p->strokePoints);
    Indices(r, counts[4] * 3, strokePoints, p->strokeTriangles, "a stroke triangle");
    Indices(r, counts[5] * 2, fillPoints, p->fillFringe, "a fill fringe edge");
    Floats(r, counts[6] * 2, p->fillOffsets);
    Indices(r, counts[7] * 2, strokePoints, p->strokeFringe, "a stroke fringe edge");
    Floats(r, counts[8] * 2, p->strokeOffsets);
    // A fringe needs an offset for every point it may name.
    if (r.Ok() && !p->fillFringe.empty() && counts[6] < fillPoints) r.Fail("the fill fringe lacks offsets");
    if (r.Ok() && !p->strokeFringe.empty() && counts[8] < strokePoints)
        r.Fail("the stroke fringe lacks offsets");
}

void ReadShape(Reader& r, uint32_t version, VectorItem* item)
{
    for (float& b : item->bounds)
        b = r.F32();
    // Twelve bytes are the three counts that open every sub-shape.
    uint32_t subShapes = r.Count(12, "sub-shape");
    item->shapes.resize(subShapes);
    for (VectorSubShape& s : item->shapes)
    {
        if (!r.Ok()) return;
        uint32_t fills = r.U32(), lines = r.U32(), paths = r.U32();
        if (!r.Ok()) return;
        // Each fill style takes a word at least, each colour one, each path eight.
        if ((uint64_t)fills * 4 + (uint64_t)lines * 4 + (uint64_t)paths * 32 > r.Left())
        {
            r.Fail("the sub-shape's counts do not fit");
            return;
        }
        s.fills.resize(fills);
        for (VectorFillStyle& f : s.fills)
            if (r.Ok()) ReadFillStyle(r, &f);
        s.lineColours.resize(lines);
        for (uint32_t& c : s.lineColours)
            c = r.Colour();
        s.paths.resize(paths);
        for (VectorPath& p : s.paths)
            if (r.Ok()) ReadPath(r, version, &p);
    }
}

// The image parts are not copied: only their offsets from the start of the data are kept, so
// whoever uses them needs the same block.
void ReadBitmap(Reader& r, VectorItem* item)
{
    item->imageKind = r.S32();
    item->width = r.S32();
    item->height = r.S32();
    uint64_t total = 0;
    for (uint32_t& l : item->partLength)
    {
        l = r.U32();
        total += l;
    }
    if (!r.Ok()) return;
    // The parts lie back to back, with padding only after the last. Starting at 100 with lengths
    // 10, 20 and 5, they get offsets 100, 110 and 130, and Skip moves on by 36. Lengths too large
    // for the block may wrap these offsets, but Skip then fails on the 64-bit total.
    uint32_t at = (uint32_t)r.At();
    for (int i = 0; i < 3; ++i)
    {
        item->partOffset[i] = at;
        at += item->partLength[i];
    }
    r.Skip(total);
}
} // namespace

// Reads strictly in stream order: header and table, items, frame header, frames, masks. On failure
// *out is emptied and *why is set, so a caller never sees half-read data.
bool Vector_Parse(const uint8_t* data, size_t size, VectorData* out, std::string* why)
{
    *out = VectorData{};
    // Offsets are kept in 32 bits, which caps the size.
    if (data == nullptr || size > UINT32_MAX)
    {
        *why = "no vector data";
        return false;
    }
    Reader r(data, size);
    uint32_t header = r.U32();
    // The low 31 bits are the table's length; the top bit says that a version word follows.
    // 0x80000010 means a version word and then 16 table bytes.
    uint32_t table = header & 0x7FFFFFFFu;
    out->version = header & 0x80000000u ? r.U32() : 4;
    out->jpegTableOffset = (uint32_t)r.At();
    out->jpegTableLength = table;
    r.Skip(table);

    uint32_t items = r.Count(8, "item");
    out->items.resize(items);
    for (uint32_t i = 0; i < items && r.Ok(); ++i)
    {
        VectorItem& item = out->items[i];
        // An item of another kind is taken to end after its id.
        item.kind = r.S32();
        item.id = r.S32();
        if (item.kind == kVectorItemShape)
            ReadShape(r, out->version, &item);
        else if (item.kind == kVectorItemBitmap)
            ReadBitmap(r, &item);
    }
    // A bitmap fill names the first earlier bitmap item of its id.
    for (size_t i = 0; i < out->items.size() && r.Ok(); ++i)
        for (VectorSubShape& s : out->items[i].shapes)
            for (VectorFillStyle& f : s.fills)
                if (f.kind == kVectorFillBitmap)
                    for (size_t k = 0; k < i; ++k)
                        if (out->items[k].kind == kVectorItemBitmap && out->items[k].id == f.bitmapId)
                        {
                            // Drawing can then index the item directly. A fill whose id matches no
                            // earlier bitmap keeps the default.
                            f.bitmapItem = (int)k;
                            break;
                        }

    out->frameWord = r.U32();
    // Both this count and the mask count are only checked further down, because other header words
    // come between them and their data.
    uint32_t frames = r.U32();
    for (float& b : out->bounds)
        b = r.F32() * 0.05f;
    uint32_t masks = r.U32();
    out->maskWidth = r.U32();
    out->maskHeight = r.U32();
    if (r.Ok() && (uint64_t)frames * 20 > r.Left())
        r.Fail("frame count " + std::to_string(frames) + " does not fit");
    if (r.Ok() && masks > 0 &&
        (out->maskWidth == 0 || out->maskHeight == 0 || out->maskWidth > kMaxMaskSide ||
         out->maskHeight > kMaxMaskSide))
        r.Fail("the mask size is not usable");
    if (!r.Ok())
    {
        *why = r.Why();
        *out = VectorData{};
        return false;
    }
    out->frames.resize(frames);
    for (VectorFrame& f : out->frames)
    {
        // An object is 25 words: 4 of state, 8 of colour, 4 of bounds, 6 of matrix and 3 unused.
        uint32_t objects = r.Count(25 * 4, "display object");
        for (float& b : f.bounds)
            b = r.F32() * 0.05f;
        f.objects.resize(objects);
        for (VectorObject& o : f.objects)
        {
            if (!r.Ok()) break;
            o.visible = r.S32();
            o.item = r.S32();
            o.depth = r.S32();
            o.clipDepth = r.S32();
            // Stored red goes to element 2, green to 1, blue to 0 and alpha to 3, the byte order
            // of an ARGB word from its low end.
            static const int kRGBA[4] = {2, 1, 0, 3}; // stored R, G, B, A
            for (int k : kRGBA)
                o.multiply[k] = r.S32();
            for (int k : kRGBA)
                o.add[k] = r.S32();
            std::memcpy(o.fringeAdd, o.add, sizeof o.add);
            for (float& b : o.bounds)
                b = r.F32() * 0.05f;
            r.Matrix(&o.matrix);
            r.U32(), r.U32(), r.U32();
        }
        if (!r.Ok()) break;
    }
    if (r.Ok() && (uint64_t)masks * 4 > r.Left())
        r.Fail("mask count " + std::to_string(masks) + " does not fit");
    if (r.Ok()) out->maskRuns.resize(masks);
    for (uint32_t i = 0; i < masks && r.Ok(); ++i)
    {
        uint32_t length = r.U32();
        // Taken before Skip, which also passes the padding; only the length bytes themselves are
        // copied below.
        size_t at = r.At();
        if (!r.Skip(length)) break;
        // A run byte covers at most 128 cells, so runs too few to reach the
        // last cell cannot be a mask of this size (and would make a few bytes
        // ask for masks of hundreds of megabytes).
        const uint64_t cells = (uint64_t)out->maskWidth * out->maskHeight;
        // A 64 x 64 mask has 4096 cells and so needs at least 32 run bytes.
        if ((uint64_t)length * 128 < cells)
        {
            r.Fail("mask " + std::to_string(i) + " holds " + std::to_string(length) + " run bytes, too few for " +
                   std::to_string(out->maskWidth) + " x " + std::to_string(out->maskHeight) + " cells");
            break;
        }
        out->maskRuns[i].assign(data + at, data + at + length);
    }
    if (!r.Ok())
    {
        *why = r.Why();
        *out = VectorData{};
        return false;
    }
    return true;
}

// Each run byte holds the cell value in its top bit and the run length less one in the other
// seven: 0x83 is four set cells, 0x05 six clear ones. Cells the runs do not reach stay 0, and a
// run past the end is cut.
std::vector<uint8_t> Vector_DecodeMask(const std::vector<uint8_t>& runs, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> cells((size_t)width * height, 0);
    size_t at = 0;
    for (uint8_t b : runs)
    {
        size_t n = (size_t)(b & 0x7F) + 1;
        if (n > cells.size() - at) n = cells.size() - at;
        std::memset(cells.data() + at, b >> 7, n);
        at += n;
        if (at == cells.size()) break;
    }
    return cells;
}

uint32_t Vector_GradientColourAt(const VectorFillStyle& style, int p)
{
    const std::vector<VectorGradientStop>& s = style.stops;
    if (s.empty()) return 0;
    p = p < 0 ? 0 : p > 255 ? 255 : p;
    if (p < s[0].ratio) return s[0].colour;
    // Finds the first stop at or beyond p, which relies on the stops being in ascending order of
    // ratio.
    size_t i = 1;
    while (i < s.size() && s[i].ratio < p)
        ++i;
    if (i >= s.size()) return s.back().colour;
    int64_t r0 = s[i - 1].ratio, r1 = s[i].ratio;
    uint32_t c0 = s[i - 1].colour, c1 = s[i].colour;
    // The weight of the second stop in 256ths. Between ratios 0 and 255, p = 128 gives 128, and a
    // channel going from 0 to 255 becomes 127. Two stops at the same ratio would divide by zero,
    // so the first one's colour is used.
    int64_t f = r1 == r0 ? 0 : ((int64_t)p - r0) * 256 / (r1 - r0);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        int64_t a = (c0 >> shift) & 255, b = (c1 >> shift) & 255;
        int64_t v = ((a * (256 - f)) >> 8) + ((f * b) >> 8);
        out |= (uint32_t)(v & 255) << shift;
    }
    return out;
}
