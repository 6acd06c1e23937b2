/*
 * Keeps a path as a list of control points and derives from it a second list of built points,
 * straight or smoothed, that carry the distance from the start. Position queries and drawing read
 * the built list, while edits and transforms work on the control points. A change to the points,
 * kind, closing or precision must therefore end in Rebuild, or queries would answer from the old
 * shape. Both arrays belong to the path and are released by its destructor. Values are stored as
 * floats, with much of the arithmetic done in double.
 */
#include "Path/Path_Class.h"
#include "Object/Object_Services.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_GameFile.h"
#include "Platform/Platform_Stream.h"

#include <cmath>
#include <cstring>

namespace
{
const SPathPoint kZeroPoint = {0.0f, 0.0f, 0.0f};
constexpr double kPi = 3.1415927410125732; // the f32 nearest pi

inline float F32(double v)
{
    return (float)v;
}

SPathPoint Mid(const SPathPoint& a, const SPathPoint& b)
{
    return {F32(((double)a.x + b.x) / 2.0), F32(((double)a.y + b.y) / 2.0),
            F32(((double)a.speed + b.speed) / 2.0)};
}

// Left squared so that callers can compare against a squared limit without a root.
double SquaredLeg(const SPathPoint& a, const SPathPoint& b)
{
    double dx = (double)a.x - b.x, dy = (double)a.y - b.y;
    return dx * dx + dy * dy;
}

// Copying the bits with memcpy reads them as a float without breaking the aliasing rules. The
// caller checks the range first.
float FloatAt(const GameFileView& file, uint64_t offset)
{
    uint32_t bits = file.U32At(offset);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
} // namespace

CPath::~CPath()
{
    ZK_FREE(m_points);
    ZK_FREE(m_built);
}

const SPathPoint& CPath::GetPoint(int i) const
{
    // A bad index yields a shared zero point, so the returned reference is valid in either case.
    if (i < 0 || i >= m_count) return kZeroPoint;
    return m_points[i];
}

// ---------------------------------------------------------------------------
// Building

void CPath::Rebuild()
{
    // Resets the count but keeps the buffer, so repeated edits reuse its memory.
    m_builtCount = 0;
    if (m_kind == 1)
        BuildSmooth();
    else
        BuildStraight();
    ComputeLengths();
}

// The length is stored as 0 here and filled in by ComputeLengths once the list is complete.
void CPath::AppendBuilt(const SPathPoint& p)
{
    if (m_builtCount >= m_builtCapacity)
    {
        // Grows by a few slots at a time. The buffer may move, so pointers into m_built do not
        // survive this call.
        int capacity = m_builtCount + 11;
        m_built =
            static_cast<SPathBuiltPoint*>(ZK_REALLOC(m_built, sizeof(SPathBuiltPoint) * (size_t)capacity));
        m_builtCapacity = capacity;
    }
    m_built[m_builtCount++] = {p.x, p.y, p.speed, 0.0f};
}

void CPath::BuildStraight()
{
    if (m_count == 0) return;
    for (int i = 0; i < m_count; ++i)
        AppendBuilt(m_points[i]);
    // Repeating the first point gives the closing leg a length like the others.
    if (m_closed) AppendBuilt(m_points[0]);
}

// Each piece runs from the midpoint of one leg to the midpoint of the next, with the shared
// control point pulling the curve. Neighbouring pieces meet at a midpoint, so the curve bends
// without corners and in general passes beside the inner control points.
void CPath::BuildSmooth()
{
    const int n = m_count;
    if (n == 0) return;
    // An open curve starts and ends exactly on its outer control points, which the pieces
    // themselves do not reach.
    if (!m_closed) AppendBuilt(m_points[0]);
    // With 4 open points, i takes 1 and 2, the inner points. Closed, it takes 1 to 4, and the
    // modulo makes the last piece use points 3, 0 and 1.
    const int last = m_closed ? n : n - 2;
    for (int i = 1; i <= last; ++i)
    {
        const SPathPoint& p = m_points[(i - 1) % n];
        const SPathPoint& q = m_points[i % n];
        const SPathPoint& r = m_points[(i + 1) % n];
        Subdivide(m_precision, Mid(p, q), q, Mid(q, r));
    }
    if (!m_closed)
        AppendBuilt(m_points[n - 1]);
    else if (m_builtCount > 0)
    {
        // With precision 0 a closed curve has no points at all: it stays empty.
        SPathPoint first = {m_built[0].x, m_built[0].y, m_built[0].speed};
        AppendBuilt(first);
    }
}

// A quadratic piece from p0 through the control point p1 to p2, refined until
// its control legs are at most 4 pixels long or the depth is used up.
void CPath::Subdivide(int depth, const SPathPoint& p0, const SPathPoint& p1, const SPathPoint& p2)
{
    // Depth d adds at most 2^d - 1 points per piece, so the limit of 8 set elsewhere means 255 at
    // most.
    if (depth == 0) return;
    // The curve's point at half its parameter, (p0 + 2 * p1 + p2) / 4. It splits the piece into
    // two smaller quadratic ones that share m.
    SPathPoint m = {F32(((double)p0.x + p1.x + p1.x + p2.x) * 0.25),
                    F32(((double)p0.y + p1.y + p1.y + p2.y) * 0.25),
                    F32(((double)p0.speed + p1.speed + p1.speed + p2.speed) * 0.25)};
    // First half, then m, then second half: this order makes the points come out along the curve.
    // The end points p0 and p2 are not added here.
    if (SquaredLeg(p1, p0) > 16.0) Subdivide(depth - 1, p0, Mid(p0, p1), m);
    AppendBuilt(m);
    if (SquaredLeg(p1, p2) > 16.0) Subdivide(depth - 1, m, Mid(p1, p2), p2);
}

void CPath::ComputeLengths()
{
    // Without this return the write to m_built[0] would touch an array that may be null.
    if (m_builtCount == 0)
    {
        m_length = 0.0f;
        return;
    }
    // The running sum makes length rise or stay equal along the list, which the search in
    // GetPosition relies on.
    float total = 0.0f;
    m_built[0].length = 0.0f;
    for (int i = 1; i < m_builtCount; ++i)
    {
        double dx = (double)m_built[i].x - m_built[i - 1].x;
        double dy = (double)m_built[i].y - m_built[i - 1].y;
        float squared = F32(dx * dx + dy * dy);
        float distance = F32(std::sqrt((double)squared));
        total = total + distance;
        m_built[i].length = total;
    }
    m_length = total;
}

// ---------------------------------------------------------------------------
// Queries

void CPath::GetPosition(double f, double* x, double* y, double* speed) const
{
    const int n = m_builtCount;
    if (n == 0)
    {
        *x = 0.0, *y = 0.0, *speed = 100.0;
        return;
    }
    const SPathBuiltPoint* b = m_built;
    const SPathBuiltPoint* pick = nullptr;
    if (n == 1 || m_length == 0.0f || f <= 0.0)
        pick = &b[0];
    else if (f >= 1.0)
        pick = &b[n - 1];
    if (pick != nullptr)
    {
        *x = pick->x, *y = pick->y, *speed = pick->speed;
        return;
    }
    // With lengths 0, 30 and 50, an f of 0.8 gives a = 40. The search stops at i = 1, and t / len
    // = 10 / 20 puts the result halfway along the second leg.
    float a = F32((double)m_length * f);
    int i = 0;
    while (i < n - 1 && !(a < b[i + 1].length))
        ++i;
    // Rounding can make a equal to the full length, which runs the search to the end; stepping
    // back keeps b[i + 1] inside the list.
    if (i >= n - 1) i = n - 2;
    const SPathBuiltPoint& p = b[i];
    const SPathBuiltPoint& q = b[i + 1];
    *x = p.x, *y = p.y, *speed = p.speed;
    // Two built points at the same distance would divide by zero, so the first is taken as it is.
    if (p.length != q.length)
    {
        double t = (double)a - p.length;
        double len = (double)q.length - p.length;
        *x = p.x + ((double)q.x - p.x) * t / len;
        *y = p.y + ((double)q.y - p.y) * t / len;
        *speed = p.speed + ((double)q.speed - p.speed) * t / len;
    }
}

double CPath::GetX(double f) const
{
    double x, y, s;
    GetPosition(f, &x, &y, &s);
    return x;
}

double CPath::GetY(double f) const
{
    double x, y, s;
    GetPosition(f, &x, &y, &s);
    return y;
}

double CPath::GetSpeed(double f) const
{
    double x, y, s;
    GetPosition(f, &x, &y, &s);
    return s;
}

// The middle of the bounding box of the control points, not their average and not that of the
// smoothed curve. With no points the start values cancel out to 0.
void CPath::GetCentre(double* x, double* y) const
{
    float minX = 1e8f, minY = 1e8f, maxX = -1e8f, maxY = -1e8f;
    for (int i = 0; i < m_count; ++i)
    {
        const SPathPoint& p = m_points[i];
        if (p.x < minX) minX = p.x;
        if (p.x > maxX) maxX = p.x;
        if (p.y < minY) minY = p.y;
        if (p.y > maxY) maxY = p.y;
    }
    *x = F32(((double)minX + maxX) / 2.0);
    *y = F32(((double)minY + maxY) / 2.0);
}

// ---------------------------------------------------------------------------
// Changes

void CPath::SetKind(int kind)
{
    // An unknown kind falls back to 0, the straight form.
    m_kind = (kind == 0 || kind == 1) ? kind : 0;
    Rebuild();
}

void CPath::SetClosed(bool closed)
{
    m_closed = closed;
    Rebuild();
}

void CPath::SetPrecision(int precision)
{
    m_precision = precision < 0 ? 0 : (precision > 8 ? 8 : precision);
    Rebuild();
}

int CPath::AddPoint(double x, double y, double speed)
{
    int index = m_count;
    InsertPoint(index, x, y, speed);
    return index;
}

void CPath::InsertPoint(int i, double x, double y, double speed)
{
    // i equal to m_count is allowed and appends, which is how AddPoint uses it.
    if (i < 0 || i > m_count) return;
    if (m_count >= m_capacity)
    {
        int capacity = m_count + 6;
        m_points = static_cast<SPathPoint*>(ZK_REALLOC(m_points, sizeof(SPathPoint) * (size_t)capacity));
        m_capacity = capacity;
    }
    // The ranges overlap, so this must be memmove. The capacity check above has to come first, as
    // the tail moves one slot up.
    std::memmove(m_points + i + 1, m_points + i, sizeof(SPathPoint) * (size_t)(m_count - i));
    m_points[i] = {F32(x), F32(y), F32(speed)};
    ++m_count;
    Rebuild();
}

void CPath::ChangePoint(int i, double x, double y, double speed)
{
    if (i < 0 || i >= m_count) return;
    m_points[i] = {F32(x), F32(y), F32(speed)};
    Rebuild();
}

void CPath::DeletePoint(int i)
{
    if (i < 0 || i >= m_count) return;
    // For the last point this moves nothing. The capacity stays, ready for later inserts.
    std::memmove(m_points + i, m_points + i + 1, sizeof(SPathPoint) * (size_t)(m_count - i - 1));
    --m_count;
    Rebuild();
}

void CPath::ClearPoints()
{
    ZK_FREE(m_points);
    ZK_FREE(m_built);
    m_points = nullptr;
    m_built = nullptr;
    m_count = m_capacity = m_builtCapacity = m_builtCount = 0;
    // With no points left, this sets the length to 0. Kind, closing and precision are kept.
    Rebuild();
}

void CPath::Assign(const CPath* other)
{
    // Assigning a path to itself would copy a block onto itself, which memcpy does not allow.
    if (other == nullptr || other == this) return;
    m_kind = other->m_kind;
    m_closed = other->m_closed;
    m_precision = other->m_precision;
    if (other->m_count > m_capacity)
    {
        m_points =
            static_cast<SPathPoint*>(ZK_REALLOC(m_points, sizeof(SPathPoint) * (size_t)other->m_count));
        m_capacity = other->m_count;
    }
    if (other->m_count > 0)
        std::memcpy(m_points, other->m_points, sizeof(SPathPoint) * (size_t)other->m_count);
    m_count = other->m_count;
    // The built list is derived again from the copied points and settings instead of being copied.
    Rebuild();
}

void CPath::Append(const CPath* other)
{
    if (other == nullptr || other->m_count == 0) return;
    // Appending a path to itself doubles its points: read the count first.
    const int n = other->m_count;
    if (m_count + n > m_capacity)
    {
        m_points = static_cast<SPathPoint*>(ZK_REALLOC(m_points, sizeof(SPathPoint) * (size_t)(m_count + n)));
        m_capacity = m_count + n;
    }
    // other->m_points is read after the reallocation, so a path appended to itself copies from the
    // moved buffer and not from the old one.
    std::memmove(m_points + m_count, other->m_points, sizeof(SPathPoint) * (size_t)n);
    m_count += n;
    Rebuild();
}

void CPath::Reverse()
{
    if (m_count < 2) return;
    // Whole points are swapped, so each speed stays with its position.
    for (int i = 0, j = m_count - 1; i < j; ++i, --j)
    {
        SPathPoint t = m_points[i];
        m_points[i] = m_points[j];
        m_points[j] = t;
    }
    Rebuild();
}

void CPath::Shift(double dx, double dy)
{
    for (int i = 0; i < m_count; ++i)
    {
        m_points[i].x = F32(m_points[i].x + dx);
        m_points[i].y = F32(m_points[i].y + dy);
    }
    Rebuild();
}

// Shared frame of the transforms below: f receives a point relative to the centre and changes it
// in place. The centre is taken once, before the loop, because moving points would shift it.
template <typename F> void CPath::AboutCentre(F f)
{
    double cx, cy;
    GetCentre(&cx, &cy);
    for (int i = 0; i < m_count; ++i)
    {
        SPathPoint& p = m_points[i];
        double x = F32(p.x - cx), y = F32(p.y - cy);
        f(&x, &y);
        p.x = F32(F32(x) + cx);
        p.y = F32(F32(y) + cy);
    }
    Rebuild();
}

void CPath::Mirror()
{
    AboutCentre([](double* x, double*) { *x = -*x; });
}

void CPath::Flip()
{
    AboutCentre([](double*, double* y) { *y = -*y; });
}

void CPath::Scale(double xscale, double yscale)
{
    AboutCentre(
        [xscale, yscale](double* x, double* y)
        {
            *x *= xscale;
            *y *= yscale;
        });
}

void CPath::Rotate(double degrees)
{
    float r = F32(degrees * kPi / 180.0);
    double c = std::cos((double)r), s = std::sin((double)r);
    AboutCentre(
        [c, s](double* x, double* y)
        {
            // Both results are worked out before either is stored, since each needs the old x and
            // y. An offset of (10, 0) turned by 90 degrees becomes (0, -10).
            double nx = c * *x + s * *y;
            double ny = c * *y - s * *x;
            *x = nx;
            *y = ny;
        });
}

// ---------------------------------------------------------------------------
// Drawing and loading

void CPath::Draw(double x, double y, bool absolute) const
{
    double sx, sy, ss;
    GetPosition(0.0, &sx, &sy, &ss);
    // A relative drawing starts at (x, y); an absolute one uses x and y as an offset to the path's
    // own coordinates.
    if (!absolute)
    {
        x -= sx;
        y -= sy;
    }
    // One step for about 4 units of length: a length of 200 gives k = 50 and 51 vertices. A path
    // too short for one step draws nothing.
    double k = std::nearbyint((double)m_length * 0.25);
    if (!(k >= 1.0)) return;
    // The primitive keeps its first 1001 vertices: further ones are not worth computing.
    int last = k < 1000.0 ? (int)k : 1000;
    Draw_PrimitiveBegin(3, -1);
    for (int i = 0; i <= last; ++i)
    {
        double px, py, ps;
        GetPosition((double)i / k, &px, &py, &ps);
        Draw_Vertex(px + x, py + y);
    }
    Draw_PrimitiveEnd();
}

bool CPath::LoadFromChunk(const GameFileView& file, uint64_t entry)
{
    // The old points go before anything is checked, so a failed load leaves the path empty.
    ClearPoints();
    uint32_t closed, count;
    int32_t kind, precision;
    // The last test makes sure the file holds the 12 bytes per point before memory is reserved for
    // them. The 64-bit product cannot overflow.
    if (!file.S32(entry + 4, &kind) || !file.U32(entry + 8, &closed) || !file.S32(entry + 12, &precision) ||
        !file.U32(entry + 16, &count) || !file.Has(entry + 20, (uint64_t)count * 12))
        return false;
    // Taken unchecked, unlike in SetKind; Rebuild treats a value other than 1 as straight.
    m_kind = kind;
    m_closed = closed != 0;
    // Deeper smoothing than 8 is never written; a larger value would let the
    // curve grow without bound.
    m_precision = precision < 0 ? 0 : (precision > 8 ? 8 : precision);
    if (count > 0)
    {
        m_points = static_cast<SPathPoint*>(ZK_ALLOC(sizeof(SPathPoint) * (size_t)count));
        m_capacity = (int)count;
        for (uint32_t i = 0; i < count; ++i)
        {
            uint64_t at = entry + 20 + 12 * (uint64_t)i;
            m_points[i] = {FloatAt(file, at), FloatAt(file, at + 4), FloatAt(file, at + 8)};
        }
        m_count = (int)count;
    }
    Rebuild();
    return true;
}

bool CPath::LoadFromStream(CStream* stream)
{
    constexpr int32_t kRecordVersion = 530;
    // The checks come before ClearPoints, so a refused stream leaves the path as it was, although
    // the read position may have moved.
    if (stream == nullptr || stream->GetSize() - stream->GetPosition() < 20) return false;
    if (stream->ReadInt32() != kRecordVersion) return false;
    const int32_t kind = stream->ReadInt32();
    const bool closed = stream->ReadBool();
    const int32_t precision = stream->ReadInt32();
    const int32_t count = stream->ReadInt32();
    // Each point is three doubles.
    if (count < 0 || count > (stream->GetSize() - stream->GetPosition()) / 24) return false;
    ClearPoints();
    m_kind = kind;
    m_closed = closed;
    m_precision = precision < 0 ? 0 : (precision > 8 ? 8 : precision);
    if (count > 0)
    {
        m_points = static_cast<SPathPoint*>(ZK_ALLOC(sizeof(SPathPoint) * (size_t)count));
        m_capacity = count;
        for (int32_t i = 0; i < count; ++i)
        {
            const double x = stream->ReadDouble();
            const double y = stream->ReadDouble();
            const double speed = stream->ReadDouble();
            // The stream holds doubles and the path floats, so precision is lost here.
            m_points[i] = {F32(x), F32(y), F32(speed)};
        }
        m_count = count;
    }
    Rebuild();
    return true;
}
