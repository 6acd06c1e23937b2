// Fixture templates: the shape and material a script describes before binding
// it to instances, kept by id until the script deletes it.
#include "Code/Code_Error.h"
#include "Object/Object_Class.h"
#include "Object/Object_Instance.h"
#include "Physics/Physics_World.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <new>
#include <unordered_map>

namespace
{
// Owns the templates. The pointers that Fixture_Create and Fixture_Find hand out stay valid while
// other ids come and go, because a rehash moves the unique_ptr and not the object; deleting the id
// ends them.
std::unordered_map<int, std::unique_ptr<CPhysicsFixture>> g_fixtures;
// Raised before use, so the first id is 1. Fixture_DeleteAll leaves it alone, so an old id held by
// a script cannot come to name a newer template.
int g_fixtureCounter = 0;

// Gives an empty string rather than null, so BuildShape can pass the result straight to a %s.
const char* ObjectName(CInstance* instance)
{
    return instance != nullptr && instance->i_object != nullptr && instance->i_object->m_pName != nullptr
               ? instance->i_object->m_pName
               : "";
}

bool Finite(b2Vec2 v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

// Box2D welds points closer than half its linear slop.
bool TooClose(const b2Vec2& a, const b2Vec2& b)
{
    // Squared distances are compared, which spares a square root. With Box2D's default slop of
    // 0.005 the limit is 0.0025 metres.
    return b2DistanceSquared(a, b) < (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop);
}

// Points an edge cannot join: Box2D's edge normal needs a length.
bool Coincide(const b2Vec2& a, const b2Vec2& b)
{
    // Written as a negated "greater than" so that a NaN distance also counts as coinciding.
    return !(b2DistanceSquared(a, b) > b2_epsilon * b2_epsilon);
}

// The gift-wrapped hull of the points, as indices, in Box2D's order (from the
// right-most point, counter-clockwise with y up). At most n corners: points in
// a line or rounding can never make the walk go round for ever.
int GiftWrap(const b2Vec2* ps, int n, int* hull)
{
    // The walk starts at the right-most point, the lower one on a tie, since that is certain to be
    // a hull corner. For the square (0,0), (1,0), (1,1), (0,1) it starts at index 1 and yields 1,
    // 2, 3, 0.
    int i0 = 0;
    float x0 = ps[0].x;
    for (int i = 1; i < n; ++i)
    {
        const float x = ps[i].x;
        if (x > x0 || (x == x0 && ps[i].y < ps[i0].y))
        {
            i0 = i;
            x0 = x;
        }
    }
    int m = 0;
    int ih = i0;
    for (;;)
    {
        // A closed walk has at most n corners. Wanting one more means rounding kept it from
        // returning to the start, so 0 is returned and the caller sees too few corners.
        if (m >= n) return 0;
        hull[m] = ih;
        int ie = 0;
        for (int j = 1; j < n; ++j)
        {
            // The candidate must differ from the current corner, or r would be a zero vector and
            // the cross products would decide nothing.
            if (ie == ih)
            {
                ie = j;
                continue;
            }
            const b2Vec2 r = ps[ie] - ps[hull[m]];
            const b2Vec2 v = ps[j] - ps[hull[m]];
            const float c = b2Cross(r, v);
            // A negative cross product puts j to the right of the line to the candidate, so j
            // replaces it; at the end no point is left outside that edge. On a tie the farther
            // point wins, which drops points lying in the middle of an edge.
            if (c < 0.0f) ie = j;
            if (c == 0.0f && v.LengthSquared() > r.LengthSquared()) ie = j;
        }
        ++m;
        ih = ie;
        if (ie == i0) break;
    }
    return m;
}

// Box2D's centroid of a polygon, with its area; the reference point is the
// first vertex.
b2Vec2 Centroid(const b2Vec2* vs, int count, float* area)
{
    // Sums signed triangles fanned out from the first vertex. Working relative to that vertex
    // keeps the products small when the polygon lies far from the origin; s is added back at the
    // end.
    b2Vec2 c(0.0f, 0.0f);
    float a = 0.0f;
    const b2Vec2 s = vs[0];
    const float inv3 = 1.0f / 3.0f;
    for (int i = 0; i < count; ++i)
    {
        const b2Vec2 p1 = vs[0] - s;
        const b2Vec2 p2 = vs[i] - s;
        const b2Vec2 p3 = i + 1 < count ? vs[i + 1] - s : vs[0] - s;
        const b2Vec2 e1 = p2 - p1;
        const b2Vec2 e2 = p3 - p1;
        const float d = b2Cross(e1, e2);
        const float triangleArea = 0.5f * d;
        a += triangleArea;
        c += triangleArea * inv3 * (p1 + p2 + p3);
    }
    *area = a;
    // Divides by the area unchecked, so the caller must test the area before it uses the result,
    // as BuildWelded does.
    return (1.0f / a) * c + s;
}

// Box2D's own way: welding, hull, float normals and centroid. False where
// Box2D would stop.
bool BuildWelded(b2PolygonShape* shape, const b2Vec2* vertices, int count)
{
    // Fixed arrays suffice because Physics_BuildPolygon has already limited count to
    // b2_maxPolygonVertices.
    b2Vec2 ps[b2_maxPolygonVertices];
    int n = 0;
    for (int i = 0; i < count; ++i)
    {
        bool unique = true;
        for (int j = 0; j < n; ++j)
            if (TooClose(vertices[i], ps[j]))
            {
                unique = false;
                break;
            }
        if (unique) ps[n++] = vertices[i];
    }
    if (n < 3) return false;
    int hull[b2_maxPolygonVertices];
    const int m = GiftWrap(ps, n, hull);
    if (m < 3) return false;
    b2Vec2 v[b2_maxPolygonVertices];
    for (int i = 0; i < m; ++i)
        v[i] = ps[hull[i]];
    b2Vec2 normals[b2_maxPolygonVertices];
    for (int i = 0; i < m; ++i)
    {
        const b2Vec2 edge = v[i + 1 < m ? i + 1 : 0] - v[i];
        if (!(edge.LengthSquared() > b2_epsilon * b2_epsilon)) return false;
        // The cross product with 1 gives (edge.y, -edge.x), which points outward on a
        // counter-clockwise hull: the right side's edge (0,1) gives the normal (1,0).
        normals[i] = b2Cross(edge, 1.0f);
        normals[i].Normalize();
    }
    float area = 0.0f;
    const b2Vec2 centroid = Centroid(v, m, &area);
    if (!(area > b2_epsilon)) return false;
    // The shape is written after the last check has passed, so a failed attempt leaves it
    // untouched for BuildUnwelded.
    shape->m_count = m;
    for (int i = 0; i < m; ++i)
    {
        shape->m_vertices[i] = v[i];
        shape->m_normals[i] = normals[i];
    }
    shape->m_centroid = centroid;
    return true;
}

// A polygon below the welding size: the hull of the distinct points, with
// unit normals and the centroid in double precision. False when it has no area.
bool BuildUnwelded(b2PolygonShape* shape, const b2Vec2* vertices, int count)
{
    b2Vec2 ps[b2_maxPolygonVertices];
    int n = 0;
    for (int i = 0; i < count; ++i)
    {
        bool unique = true;
        for (int j = 0; j < n; ++j)
            if (vertices[i] == ps[j]) unique = false;
        if (unique) ps[n++] = vertices[i];
    }
    if (n < 3) return false;
    int hull[b2_maxPolygonVertices];
    const int m = GiftWrap(ps, n, hull);
    if (m < 3) return false;
    const b2Vec2 s = ps[hull[0]];
    double area = 0.0, cx = 0.0, cy = 0.0;
    b2Vec2 normals[b2_maxPolygonVertices];
    for (int i = 0; i < m; ++i)
    {
        const b2Vec2 a = ps[hull[i]], b = ps[hull[i + 1 < m ? i + 1 : 0]];
        // The subtraction is done in double because the points may be extremely close: a length of
        // 1e-23 squares to 1e-46, which is zero in float but not in double.
        const double ex = (double)b.x - a.x, ey = (double)b.y - a.y;
        const double length = std::sqrt(ex * ex + ey * ey);
        if (!(length > 0.0)) return false;
        normals[i].Set((float)(ey / length), (float)(-ex / length));
        const double ax = (double)a.x - s.x, ay = (double)a.y - s.y;
        const double bx = (double)b.x - s.x, by = (double)b.y - s.y;
        // d is twice the triangle's signed area. The triangle's centroid is (a + b) / 3 from s, so
        // weighting it by d / 2 gives the division by 6 below.
        const double d = ax * by - ay * bx;
        area += 0.5 * d;
        cx += d * (ax + bx) / 6.0;
        cy += d * (ay + by) / 6.0;
    }
    if (!(area > 0.0)) return false;
    shape->m_count = m;
    for (int i = 0; i < m; ++i)
    {
        shape->m_vertices[i] = ps[hull[i]];
        shape->m_normals[i] = normals[i];
    }
    shape->m_centroid.Set((float)(s.x + cx / area), (float)(s.y + cy / area));
    return true;
}
} // namespace

// Refuses bad counts and non-finite corners before either builder runs. Welding is tried first; a
// triangle with sides of 0.001 metres welds to a single point there and is then built unwelded.
bool Physics_BuildPolygon(b2PolygonShape* shape, const b2Vec2* vertices, int count)
{
    if (count < 3 || count > b2_maxPolygonVertices) return false;
    for (int i = 0; i < count; ++i)
        if (!Finite(vertices[i])) return false;
    return BuildWelded(shape, vertices, count) || BuildUnwelded(shape, vertices, count);
}

// Copies as PhysicsPolygonShape so that the copy Box2D keeps still uses the ComputeMass below. The
// block must have the plain polygon's size, since Box2D's allocator frees by size.
b2Shape* PhysicsPolygonShape::Clone(b2BlockAllocator* allocator) const
{
    static_assert(sizeof(PhysicsPolygonShape) == sizeof(b2PolygonShape),
                  "Box2D frees a fixture's polygon as a plain b2PolygonShape");
    void* memory = allocator->Allocate(sizeof(b2PolygonShape));
    return new (memory) PhysicsPolygonShape(*this);
}

// Sums area, centre and inertia over triangles fanned out from the first vertex, then moves the
// inertia to the body origin. Corners must run counter-clockwise for the area to come out
// positive.
void PhysicsPolygonShape::ComputeMass(b2MassData* massData, float density) const
{
    b2Vec2 center(0.0f, 0.0f);
    float area = 0.0f;
    float inertia = 0.0f;
    const b2Vec2 s = m_vertices[0];
    const float inv3 = 1.0f / 3.0f;
    for (int32 i = 0; i < m_count; ++i)
    {
        const b2Vec2 e1 = m_vertices[i] - s;
        const b2Vec2 e2 = i + 1 < m_count ? m_vertices[i + 1] - s : m_vertices[0] - s;
        const float d = b2Cross(e1, e2);
        const float triangleArea = 0.5f * d;
        area += triangleArea;
        center += triangleArea * inv3 * (e1 + e2);
        const float intx2 = e1.x * e1.x + e2.x * e1.x + e2.x * e2.x;
        const float inty2 = e1.y * e1.y + e2.y * e1.y + e2.y * e2.y;
        inertia += (0.25f * inv3 * d) * (intx2 + inty2);
    }
    massData->mass = density * area;
    // An area that rounds to zero or below would make the division useless, so the shape gets no
    // mass and keeps its stored centroid.
    if (!(area > 0.0f))
    {
        massData->mass = 0.0f;
        massData->center = m_centroid;
        massData->I = 0.0f;
        return;
    }
    center *= 1.0f / area;
    massData->center = center + s;
    massData->I = density * inertia;
    // Parallel axis shift from s, through the centre of mass, to the body origin; center is still
    // relative to s here. A unit square of density 1 with s at (10,0) has 2/3 about s and ends at
    // 2/3 + 110.5 - 0.5, about 110.667.
    massData->I += massData->mass * (b2Dot(massData->center, massData->center) - b2Dot(center, center));
    // Far from the body origin the centre's own term can swallow the inertia
    // about the centre in single precision; Box2D needs it left positive.
    const float origin = massData->mass * b2Dot(massData->center, massData->center);
    // The margin is 64 float epsilons, about 7.6e-6 of the origin term, so that subtracting that
    // term again leaves something above zero.
    const float least = origin + origin * (64.0f * FLT_EPSILON);
    if (massData->I > 0.0f && origin > 0.0f && !(massData->I > least)) massData->I = least;
}

// Group 0 leaves collision to the category and mask bits, and the mask 0xFFFF accepts all 16
// categories.
CPhysicsFixture::CPhysicsFixture()
{
    m_def.friction = 0.2f;
    m_def.restitution = 0.0f;
    m_def.density = 0.0f;
    m_def.isSensor = false;
    m_def.filter.categoryBits = 1;
    m_def.filter.maskBits = 0xFFFF;
    m_def.filter.groupIndex = 0;
}

// Each shape setter calls this first. m_def.shape is a plain pointer into m_shape, so the two must
// be cleared together; friction, density and the other material values stay.
void CPhysicsFixture::ClearShape()
{
    m_shape.reset();
    m_def.shape = nullptr;
    m_vertices.clear();
    m_vertices.shrink_to_fit();
    m_vertexCapacity = 0;
    m_kind = NoShape;
}

// The radius is stored as given; BuildShape refuses a negative or non-finite one.
void CPhysicsFixture::SetCircleShape(float radius)
{
    ClearShape();
    auto circle = std::make_unique<b2CircleShape>();
    circle->m_radius = radius;
    m_shape = std::move(circle);
    m_def.shape = m_shape.get();
    m_kind = CircleShape;
}

void CPhysicsFixture::SetBoxShape(float halfWidth, float halfHeight)
{
    ClearShape();
    auto box = std::make_unique<PhysicsPolygonShape>();
    if (std::isfinite(halfWidth) && std::isfinite(halfHeight) && halfWidth > 0.0f && halfHeight > 0.0f)
        box->SetAsBox(halfWidth, halfHeight);
    else
        box->m_count = 0; // refused at the bind
    m_shape = std::move(box);
    m_def.shape = m_shape.get();
    m_kind = BoxShape;
}

// The end points are also kept in m_vertices, where BuildShape checks them for being finite and
// apart.
void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2)
{
    ClearShape();
    auto edge = std::make_unique<b2EdgeShape>();
    edge->SetTwoSided(b2Vec2(x1, y1), b2Vec2(x2, y2));
    m_shape = std::move(edge);
    m_def.shape = m_shape.get();
    m_vertices = {b2Vec2(x1, y1), b2Vec2(x2, y2)};
    m_vertexCapacity = 2;
    m_kind = EdgeShape;
}

void CPhysicsFixture::SetChainShape(bool loop)
{
    ClearShape();
    // Only a mark: a bind makes the chain as edges (BindFixture).
    m_shape = std::make_unique<b2ChainShape>();
    m_def.shape = m_shape.get();
    m_chainLoop = loop;
    m_vertices.reserve(8);
    m_vertexCapacity = 8;
    m_kind = ChainShape;
}

void CPhysicsFixture::SetPolygonShape()
{
    ClearShape();
    m_shape = std::make_unique<PhysicsPolygonShape>();
    m_def.shape = m_shape.get();
    m_vertices.reserve(8);
    m_vertexCapacity = 8;
    m_kind = PolygonShape;
}

// A polygon point that fails the convexity check stays in the list although false is returned.
// Kinds other than polygon and chain take no points.
bool CPhysicsFixture::AddPoint(float x, float y)
{
    if (m_kind == PolygonShape)
    {
        if (m_vertices.size() >= 8) return false;
        m_vertices.push_back(b2Vec2(x, y));
        return CheckConvex();
    }
    if (m_kind == ChainShape)
    {
        if ((int)m_vertices.size() >= m_vertexCapacity)
        {
            // Capacity grows by half once full: 8, 12, 18 and so on.
            m_vertexCapacity = std::max(8, (int)m_vertices.size() * 3 / 2);
            m_vertices.reserve((size_t)m_vertexCapacity);
        }
        m_vertices.push_back(b2Vec2(x, y));
        return true;
    }
    return false;
}

// Tests each edge against the points not on it; the cross product must be strictly positive. The
// order (0,0), (1,0), (1,1) gives 1 and passes, the reverse gives -1. Three points in a line give
// 0 and are refused, as is NaN.
bool CPhysicsFixture::CheckConvex()
{
    const int n = (int)m_vertices.size();
    if (n <= 2) return true;
    for (int i = 0; i < n; ++i)
    {
        const b2Vec2& a = m_vertices[(size_t)i];
        const b2Vec2& b = m_vertices[(size_t)((i + 1) % n)];
        for (int j = 0; j < n; ++j)
        {
            if (j == i || j == (i + 1) % n) continue;
            const b2Vec2& c = m_vertices[(size_t)j];
            const float cross = (c.y - a.y) * (b.x - a.x) - (c.x - a.x) * (b.y - a.y);
            if (!(cross > 0.0f))
            {
                char message[256];
                std::snprintf(message, sizeof(message),
                              "ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise",
                              m_id);
                Error_ShowRuntime(message, false);
                return false;
            }
        }
    }
    return true;
}

// Checks the described shape and, for polygons and chains, derives what the bind will use.
// m_vertices is left as the script gave it, so a template can be built again for a later bind.
bool CPhysicsFixture::BuildShape(CInstance* instance)
{
    char message[1024];
    const char* name = ObjectName(instance);
    auto refuse = [&](const char* what)
    {
        std::snprintf(message, sizeof(message), "%s for %s", what, name);
        Error_ShowRuntime(message, false);
        return false;
    };
    for (const b2Vec2& v : m_vertices)
        if (!Finite(v)) return refuse("Invalid vertex in fixture shape");
    switch (m_kind)
    {
        case NoShape:
            return true;
        case CircleShape:
        {
            const float r = m_shape->m_radius;
            if (!std::isfinite(r) || r < 0.0f) return refuse("Invalid circle radius in fixture shape");
            return true;
        }
        case BoxShape:
            // Catches the count of 0 that SetBoxShape leaves for a bad size.
            if (static_cast<b2PolygonShape*>(m_shape.get())->m_count < 3)
                return refuse("Invalid box size in fixture shape");
            return true;
        case EdgeShape:
            if (Coincide(m_vertices[0], m_vertices[1])) return refuse("Zero-length edge in fixture shape");
            return true;
        case PolygonShape:
        {
            if (m_vertices.size() < 3)
            {
                std::snprintf(message, sizeof(message), "Too few vertices in polygon shape fixture for %s",
                              name);
                Error_ShowRuntime(message, true);
                return false;
            }
            auto polygon = std::make_unique<PhysicsPolygonShape>();
            if (!Physics_BuildPolygon(polygon.get(), m_vertices.data(), (int)m_vertices.size()))
                return refuse("Degenerate polygon shape in fixture");
            // Assigning frees the old polygon, so m_def.shape has to be pointed at the new one
            // straight away.
            m_shape = std::move(polygon);
            m_def.shape = m_shape.get();
            return true;
        }
        case ChainShape:
        {
            // Points on top of each other give edges of no length: they go.
            m_chainPoints.clear();
            for (const b2Vec2& v : m_vertices)
                if (m_chainPoints.empty() || !Coincide(m_chainPoints.back(), v)) m_chainPoints.push_back(v);
            // A loop closes itself, so a last point repeating the first would add an edge of no
            // length. A square given with five points, the last equal to the first, keeps four.
            if (m_chainLoop && m_chainPoints.size() > 1 &&
                Coincide(m_chainPoints.front(), m_chainPoints.back()))
                m_chainPoints.pop_back();
            if (m_chainPoints.size() < (m_chainLoop ? 3u : 2u))
                return refuse("Too few vertices in chain shape fixture");
            return true;
        }
    }
    return true;
}

CPhysicsFixture* Fixture_Create()
{
    auto fixture = std::make_unique<CPhysicsFixture>();
    // The id is set before the template enters the map, as it is also the key.
    fixture->m_id = ++g_fixtureCounter;
    CPhysicsFixture* raw = fixture.get();
    g_fixtures[raw->m_id] = std::move(fixture);
    return raw;
}

CPhysicsFixture* Fixture_Find(int id)
{
    // Uses find and not the index operator, which would insert an empty entry for an unknown id.
    auto it = g_fixtures.find(id);
    return it != g_fixtures.end() ? it->second.get() : nullptr;
}

bool Fixture_Delete(int id)
{
    return g_fixtures.erase(id) > 0;
}

void Fixture_DeleteAll()
{
    g_fixtures.clear();
}
