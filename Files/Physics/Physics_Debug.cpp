// Debug drawing of physics worlds and bodies with the 2D primitives, in room
// coordinates.
#include "Graphics/Graphics_Services.h"
#include "Physics/Physics_World.h"

#include <algorithm>
#include <cmath>

namespace
{
// In a line list each pair of vertices is a separate line, and in a triangle list each three are a
// separate triangle, so shared corners are sent again.
constexpr int kLineList = 2;
constexpr int kTriangleList = 4;
constexpr int kCircleSegments = 24;

void Line(float x1, float y1, float x2, float y2)
{
    GR_Draw_PrimitiveBegin(kLineList, -1);
    GR_Draw_Vertex(x1, y1);
    GR_Draw_Vertex(x2, y2);
    GR_Draw_PrimitiveEnd();
}

// Draws a circle outline as 24 separate lines of 15 degrees each. The last one ends at the full
// turn, which closes the ring. Centre and radius must already be in room units.
void Ellipse(float cx, float cy, float r)
{
    GR_Draw_PrimitiveBegin(kLineList, -1);
    for (int i = 0; i < kCircleSegments; ++i)
    {
        const float a0 = 2.0f * kPhysicsPi * (float)i / kCircleSegments;
        const float a1 = 2.0f * kPhysicsPi * (float)(i + 1) / kCircleSegments;
        GR_Draw_Vertex(cx + r * std::cos(a0), cy + r * std::sin(a0));
        GR_Draw_Vertex(cx + r * std::cos(a1), cy + r * std::sin(a1));
    }
    GR_Draw_PrimitiveEnd();
}

void FilledEllipse(float cx, float cy, float r)
{
    GR_Draw_PrimitiveBegin(kTriangleList, -1);
    for (int i = 0; i < kCircleSegments; ++i)
    {
        const float a0 = 2.0f * kPhysicsPi * (float)i / kCircleSegments;
        const float a1 = 2.0f * kPhysicsPi * (float)(i + 1) / kCircleSegments;
        GR_Draw_Vertex(cx, cy);
        GR_Draw_Vertex(cx + r * std::cos(a0), cy + r * std::sin(a0));
        GR_Draw_Vertex(cx + r * std::cos(a1), cy + r * std::sin(a1));
    }
    GR_Draw_PrimitiveEnd();
}

// Turns a 0..1 component into a byte, clamped at both ends so that the cast stays in range. The
// negated test also sends NaN to 0; 0.5 gives 127.5, cut to 127.
uint8_t Component(float c)
{
    // Scaled by 255: a full component is 255, not an overflowing 256.
    if (!(c > 0.0f)) return 0;
    if (c >= 1.0f) return 255;
    return (uint8_t)(c * 255.0f);
}
} // namespace

// Red goes in the low byte, then green, then blue: full red is 255 and full blue is 0xFF0000.
uint32_t CPhysicsDebugRender::PackColour(const b2Color& color)
{
    return (uint32_t)Component(color.r) | ((uint32_t)Component(color.g) << 8) |
           ((uint32_t)Component(color.b) << 16);
}

void CPhysicsDebugRender::SetColour(const b2Color& color)
{
    UseColour(PackColour(color));
}

// What is drawn next takes this colour: it becomes the draw colour (the
// current alpha is kept) for the primitives below.
void CPhysicsDebugRender::UseColour(uint32_t colour)
{
    m_colour = colour;
    GR_Draw_SetColour(colour);
}

// Box2D hands over vertices in world metres, and dividing by m_pixelToMetre gives room units: at
// 0.1 metres per pixel f is 10, and x = 2.5 lands at 25. The modulo below joins the last vertex
// back to the first.
void CPhysicsDebugRender::DrawPolygon(const b2Vec2* v, int32 count, const b2Color& color)
{
    SetColour(color);
    const float f = 1.0f / m_world->m_pixelToMetre;
    for (int32 i = 0; i < count; ++i)
    {
        const b2Vec2& a = v[i];
        const b2Vec2& b = v[(i + 1) % count];
        Line(a.x * f, a.y * f, b.x * f, b.y * f);
    }
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* v, int32 count, const b2Color& color)
{
    SetColour(color);
    if (count < 3) return;
    const float f = 1.0f / m_world->m_pixelToMetre;
    GR_Draw_PrimitiveBegin(kTriangleList, -1);
    // Fans out from vertex 0, which works because Box2D polygons are convex: five vertices give
    // (0,1,2), (0,2,3) and (0,3,4).
    for (int32 i = 1; i + 1 < count; ++i)
    {
        GR_Draw_Vertex(v[0].x * f, v[0].y * f);
        GR_Draw_Vertex(v[i].x * f, v[i].y * f);
        GR_Draw_Vertex(v[i + 1].x * f, v[i + 1].y * f);
    }
    GR_Draw_PrimitiveEnd();
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& c, float radius, const b2Color& color)
{
    SetColour(color);
    const float f = 1.0f / m_world->m_pixelToMetre;
    Ellipse(c.x * f, c.y * f, radius * f);
}

void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& c, float radius, const b2Vec2&, const b2Color& color)
{
    SetColour(color);
    const float f = 1.0f / m_world->m_pixelToMetre;
    FilledEllipse(c.x * f, c.y * f, radius * f);
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color)
{
    SetColour(color);
    const float f = 1.0f / m_world->m_pixelToMetre;
    Line(p1.x * f, p1.y * f, p2.x * f, p2.y * f);
}

// Draws the transform's two local axes, 0.4 metres long: x along (c, s) in red and y along (-s, c)
// in blue, going by the byte order of PackColour. With no rotation (c = 1, s = 0) they follow the
// room's axes.
void CPhysicsDebugRender::DrawTransform(const b2Transform& xf)
{
    const float f = 1.0f / m_world->m_pixelToMetre;
    const float len = 0.4f;
    const b2Vec2 p = xf.p;
    UseColour(255);
    Line(p.x * f, p.y * f, (p.x + len * xf.q.c) * f, (p.y + len * xf.q.s) * f);
    UseColour(0xFF0000);
    Line(p.x * f, p.y * f, (p.x - len * xf.q.s) * f, (p.y + len * xf.q.c) * f);
}

void CPhysicsDebugRender::DrawPoint(const b2Vec2& p, float size, const b2Color& color)
{
    SetColour(color);
    const float f = 1.0f / m_world->m_pixelToMetre;
    // The size is taken as a diameter in room units, so it is halved but not multiplied by f; a
    // point looks the same at any world scale.
    Ellipse(p.x * f, p.y * f, size * 0.5f);
}

// The flag values taken here are not Box2D's own, so they are mapped one by one: 4 asks for
// centres of mass, while the value 4 in Box2D means bounding boxes. Other bits are ignored.
void CPhysicsWorldB2::DrawDebug(int flags)
{
    uint32 b2flags = 0;
    if (flags & 1) b2flags |= b2Draw::e_shapeBit;
    if (flags & 2) b2flags |= b2Draw::e_jointBit;
    if (flags & 4) b2flags |= b2Draw::e_centerOfMassBit;
    if (flags & 8) b2flags |= b2Draw::e_aabbBit;
    if (flags & 64) b2flags |= b2Draw::e_pairBit;
    m_debug.SetFlags(b2flags);
    m_world.DebugDraw();
    // Particles are drawn in a separate pass after the world, so they land on top of the bodies;
    // they share the shape flag.
    if (b2flags & b2Draw::e_shapeBit)
        m_particles->Draw([this](const b2Vec2* centres, float radius, const ParticleColour* colours, int32 count) {
            m_debug.DrawParticles(centres, radius, colours, count);
        });
    m_debug.SetFlags(0);
}

void CPhysicsDebugRender::DrawParticles(const b2Vec2* centres, float radius, const ParticleColour* colours,
                                        int32 count)
{
    const float f = 1.0f / m_world->m_pixelToMetre;
    for (int32 i = 0; i < count; ++i)
    {
        // Without a colour array the particles are drawn white. The particle's alpha is not passed
        // on.
        const ParticleColour c = colours != nullptr ? colours[i] : ParticleColour{255, 255, 255, 255};
        UseColour((uint32_t)c.r | ((uint32_t)c.g << 8) | ((uint32_t)c.b << 16));
        Ellipse(centres[i].x * f, centres[i].y * f, radius * f);
    }
}

// Sets no colour, so the outlines take the draw colour current at the call. The factor turns
// metres into room units, as f does in the functions above.
void CPhysicsObjectB2::DrawDebug(float factor)
{
    if (m_body == nullptr) return;
    const b2Transform& xf = m_body->GetTransform();
    for (const auto& entry : m_fixtures)
    {
        const b2Fixture* fixture = entry.second.empty() ? nullptr : entry.second.front();
        if (fixture == nullptr) continue;
        const b2Shape* shape = fixture->GetShape();
        if (shape->GetType() == b2Shape::e_circle)
            Ellipse(xf.p.x * factor, xf.p.y * factor, shape->m_radius * factor);
        else if (shape->GetType() == b2Shape::e_polygon)
        {
            const b2PolygonShape* poly = static_cast<const b2PolygonShape*>(shape);
            for (int32 i = 0; i < poly->m_count; ++i)
            {
                // Polygon vertices are stored relative to the body; b2Mul rotates and moves them
                // into the world.
                const b2Vec2 a = b2Mul(xf, poly->m_vertices[i]);
                const b2Vec2 b = b2Mul(xf, poly->m_vertices[(i + 1) % poly->m_count]);
                Line(a.x * factor, a.y * factor, b.x * factor, b.y * factor);
            }
        }
    }
    for (b2JointEdge* e = m_body->GetJointList(); e != nullptr; e = e->next)
    {
        b2Joint* j = e->joint;
        const b2Vec2 a = j->GetAnchorA();
        switch (j->GetType())
        {
            case e_revoluteJoint:
                // Marks the pivot with a cross 4 room units wide and high. The 2.0 is added after
                // scaling, so the cross does not grow with the factor.
                Line(a.x * factor - 2.0f, a.y * factor, a.x * factor + 2.0f, a.y * factor);
                Line(a.x * factor, a.y * factor - 2.0f, a.x * factor, a.y * factor + 2.0f);
                break;
            case e_prismaticJoint:
                Line(a.x * factor, a.y * factor, xf.p.x * factor, xf.p.y * factor);
                break;
            case e_distanceJoint:
                Line(a.x * factor, a.y * factor, j->GetAnchorB().x * factor, j->GetAnchorB().y * factor);
                break;
            case e_pulleyJoint:
            {
                const b2PulleyJoint* p = static_cast<const b2PulleyJoint*>(j);
                // Picks the rope on this body's side of the pulley. The line between the two
                // ground anchors is drawn whichever side this is.
                const bool isA = j->GetBodyA() == m_body;
                const b2Vec2 anchor = isA ? p->GetAnchorA() : p->GetAnchorB();
                const b2Vec2 ground = isA ? p->GetGroundAnchorA() : p->GetGroundAnchorB();
                Line(anchor.x * factor, anchor.y * factor, ground.x * factor, ground.y * factor);
                Line(p->GetGroundAnchorA().x * factor, p->GetGroundAnchorA().y * factor,
                     p->GetGroundAnchorB().x * factor, p->GetGroundAnchorB().y * factor);
                break;
            }
            default:
                break;
        }
    }
}
