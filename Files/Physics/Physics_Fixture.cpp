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
#include <unordered_map>

namespace
{
std::unordered_map<int, std::unique_ptr<CPhysicsFixture>> g_fixtures;
int g_fixtureCounter = 0;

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

// Twice the signed area of the convex hull of the points (Andrew's monotone
// chain, collinear points dropped), and the hull's size: what Box2D's
// polygon needs to be well formed.
int HullSize(std::vector<b2Vec2> p, float* area2)
{
    std::sort(p.begin(), p.end(),
              [](const b2Vec2& a, const b2Vec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    auto cross = [](const b2Vec2& o, const b2Vec2& a, const b2Vec2& b)
    { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    std::vector<b2Vec2> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i)
    {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0.0f)
            --k;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i-- > 0;)
    {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i]) <= 0.0f)
            --k;
        h[k++] = p[i];
    }
    if (k > 0) --k;
    float a = 0.0f;
    for (size_t i = 0; i < k; ++i)
        a += h[i].x * h[(i + 1) % k].y - h[(i + 1) % k].x * h[i].y;
    *area2 = a;
    return (int)k;
}

// Box2D welds points closer than half its linear slop.
bool TooClose(const b2Vec2& a, const b2Vec2& b)
{
    return b2DistanceSquared(a, b) < (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop);
}
} // namespace

bool Physics_PolygonIsSound(const b2Vec2* vertices, int count)
{
    if (count < 3 || count > b2_maxPolygonVertices) return false;
    std::vector<b2Vec2> points(vertices, vertices + count);
    for (const b2Vec2& p : points)
        if (!Finite(p)) return false;
    float area2 = 0.0f;
    if (HullSize(points, &area2) < 3 || !(area2 > 4.0f * FLT_EPSILON)) return false;
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (TooClose(points[(size_t)i], points[(size_t)j])) return false;
    return true;
}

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

void CPhysicsFixture::ClearShape()
{
    m_shape.reset();
    m_def.shape = nullptr;
    m_vertices.clear();
    m_vertices.shrink_to_fit();
    m_vertexCapacity = 0;
    m_kind = NoShape;
}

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
    auto box = std::make_unique<b2PolygonShape>();
    if (std::isfinite(halfWidth) && std::isfinite(halfHeight) && halfWidth > 0.0f && halfHeight > 0.0f)
        box->SetAsBox(halfWidth, halfHeight);
    else
        box->m_count = 0; // refused at the bind
    m_shape = std::move(box);
    m_def.shape = m_shape.get();
    m_kind = BoxShape;
}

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
    m_shape = std::make_unique<b2PolygonShape>();
    m_def.shape = m_shape.get();
    m_vertices.reserve(8);
    m_vertexCapacity = 8;
    m_kind = PolygonShape;
}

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
            m_vertexCapacity = std::max(8, (int)m_vertices.size() * 3 / 2);
            m_vertices.reserve((size_t)m_vertexCapacity);
        }
        m_vertices.push_back(b2Vec2(x, y));
        return true;
    }
    return false;
}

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
            if (static_cast<b2PolygonShape*>(m_shape.get())->m_count < 3)
                return refuse("Invalid box size in fixture shape");
            return true;
        case EdgeShape:
            if (TooClose(m_vertices[0], m_vertices[1])) return refuse("Zero-length edge in fixture shape");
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
            if (!Physics_PolygonIsSound(m_vertices.data(), (int)m_vertices.size()))
                return refuse("Degenerate polygon shape in fixture");
            auto polygon = std::make_unique<b2PolygonShape>();
            polygon->Set(m_vertices.data(), (int32)m_vertices.size());
            m_shape = std::move(polygon);
            m_def.shape = m_shape.get();
            return true;
        }
        case ChainShape:
        {
            const size_t n = m_vertices.size();
            if (n < (m_chainLoop ? 3u : 2u)) return refuse("Too few vertices in chain shape fixture");
            for (size_t i = 0; i + 1 < n; ++i)
                if (b2DistanceSquared(m_vertices[i], m_vertices[i + 1]) <= b2_linearSlop * b2_linearSlop)
                    return refuse("Chain shape vertices too close in fixture");
            if (m_chainLoop &&
                b2DistanceSquared(m_vertices[0], m_vertices[n - 1]) <= b2_linearSlop * b2_linearSlop)
                return refuse("Chain shape vertices too close in fixture");
            // A chain is rebuilt at every bind, so the old one is cleared first.
            b2ChainShape* chain = static_cast<b2ChainShape*>(m_shape.get());
            chain->Clear();
            if (m_chainLoop)
                chain->CreateLoop(m_vertices.data(), (int32)n);
            else
            {
                b2Vec2 prev = 2.0f * m_vertices[0] - m_vertices[1];
                b2Vec2 next = 2.0f * m_vertices[n - 1] - m_vertices[n - 2];
                chain->CreateChain(m_vertices.data(), (int32)n, prev, next);
            }
            return true;
        }
    }
    return true;
}

CPhysicsFixture* Fixture_Create()
{
    auto fixture = std::make_unique<CPhysicsFixture>();
    fixture->m_id = ++g_fixtureCounter;
    CPhysicsFixture* raw = fixture.get();
    g_fixtures[raw->m_id] = std::move(fixture);
    return raw;
}

CPhysicsFixture* Fixture_Find(int id)
{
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
