// One particle step: gravity, collision with fixtures, movement, the contacts
// with particles and bodies, then the solvers the present flags call for.
// The solvers after the contact update change velocities only.
#include "Physics/Physics_Particle.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <xmmintrin.h>

namespace
{
constexpr float kMaxFloat = 3.4028235e38f;
constexpr int32_t kPrefetchAhead = 16;

// The two velocities of a contact in one register, A's in the low half and
// B's in the high half, and back.
inline __m128 LoadPair(const b2Vec2* a, const b2Vec2* b)
{
    const __m128 low = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(a));
    return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(b));
}
// A contact's normal in both halves.
inline __m128 LoadNormal(const b2Vec2& n)
{
    const __m128 low = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&n));
    return _mm_movelh_ps(low, low);
}

void SegmentDistance(const b2Vec2& v1, const b2Vec2& v2, const b2Vec2& p, float* distance, b2Vec2* normal)
{
    b2Vec2 d = p - v1;
    const b2Vec2 s = v2 - v1;
    const float ds = b2Dot(d, s);
    if (ds > 0.0f)
    {
        const float s2 = b2Dot(s, s);
        if (ds > s2)
            d = p - v2;
        else
            d -= ds / s2 * s;
    }
    *distance = d.Length();
    *normal = *distance > 0.0f ? (1.0f / *distance) * d : b2Vec2(0.0f, 0.0f);
}

// The candidate particles of a fixture child: those of the sorted proxies'
// run over its box widened by one diameter that lie inside that box, edges
// included, in the run's order. Only the run's spans near the box's columns
// are looked at (a wall would otherwise walk every row it spans whole): the
// rest of the run lies outside.
template <typename Visit> void ForCandidates(CPhysicsParticles& system, const b2AABB& childBox, Visit visit)
{
    const float diameter = system.Diameter();
    b2AABB box;
    box.lowerBound = childBox.lowerBound - b2Vec2(diameter, diameter);
    box.upperBound = childBox.upperBound + b2Vec2(diameter, diameter);
    const b2Vec2* positions = system.GetParticlePositionBuffer();
    for (const CPhysicsParticles::ProxySpan& span : system.ProxySpans(box, system.TagDrift()))
        for (const ParticleProxy* proxy = span.first; proxy < span.last; ++proxy)
        {
            const b2Vec2& p = positions[proxy->index];
            if (box.lowerBound.x <= p.x && p.x <= box.upperBound.x && box.lowerBound.y <= p.y &&
                p.y <= box.upperBound.y)
                visit(proxy->index);
        }
}
} // namespace

b2AABB Particle_Bounds(const b2Vec2* positions, const b2Vec2* velocities, float dt, int32_t count)
{
    auto plain = [&]
    {
        b2AABB box;
        box.lowerBound.Set(kMaxFloat, kMaxFloat);
        box.upperBound.Set(-kMaxFloat, -kMaxFloat);
        for (int32_t i = 0; i < count; ++i)
        {
            const b2Vec2 p1 = positions[i];
            const b2Vec2 p2 = velocities != nullptr ? p1 + dt * velocities[i] : p1;
            box.lowerBound = b2Min(box.lowerBound, b2Min(p1, p2));
            box.upperBound = b2Max(box.upperBound, b2Max(p1, p2));
        }
        return box;
    };
    // Two particles a register, x and y of each in its own lane: minps and
    // maxps pick as b2Min and b2Max do. Without a NaN the order the lanes
    // take does not change the box's values (at most the sign of a zero
    // bound, which no use of the box tells apart); with one it does, and the
    // plain loop runs.
    const __m128 dts = _mm_set1_ps(dt);
    __m128 low = _mm_set1_ps(kMaxFloat), high = _mm_set1_ps(-kMaxFloat), unordered = _mm_setzero_ps();
    int32_t i = 0;
    for (; i + 2 <= count; i += 2)
    {
        const __m128 p1 = _mm_loadu_ps(&positions[i].x);
        const __m128 p2 =
            velocities != nullptr ? _mm_add_ps(p1, _mm_mul_ps(dts, _mm_loadu_ps(&velocities[i].x))) : p1;
        low = _mm_min_ps(low, _mm_min_ps(p1, p2));
        high = _mm_max_ps(high, _mm_max_ps(p1, p2));
        unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(p2, p1));
    }
    if (i < count)
    {
        // The last particle in both halves.
        const __m128 half = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&positions[i]));
        const __m128 p1 = _mm_movelh_ps(half, half);
        __m128 p2 = p1;
        if (velocities != nullptr)
        {
            const __m128 v = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&velocities[i]));
            p2 = _mm_add_ps(p1, _mm_mul_ps(dts, _mm_movelh_ps(v, v)));
        }
        low = _mm_min_ps(low, _mm_min_ps(p1, p2));
        high = _mm_max_ps(high, _mm_max_ps(p1, p2));
        unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(p2, p1));
    }
    if (_mm_movemask_ps(unordered) != 0) return plain();
    low = _mm_min_ps(low, _mm_movehl_ps(low, low));
    high = _mm_max_ps(high, _mm_movehl_ps(high, high));
    b2AABB box;
    _mm_storel_pi(reinterpret_cast<__m64*>(&box.lowerBound), low);
    _mm_storel_pi(reinterpret_cast<__m64*>(&box.upperBound), high);
    return box;
}

void Particle_ShapeDistance(const b2Shape* shape, const b2Transform& xf, const b2Vec2& p, int32_t child,
                            float* distance, b2Vec2* normal)
{
    switch (shape->GetType())
    {
        case b2Shape::e_circle:
        {
            const b2CircleShape* circle = static_cast<const b2CircleShape*>(shape);
            const b2Vec2 centre = b2Mul(xf, circle->m_p);
            b2Vec2 d = p - centre;
            const float length = d.Normalize();
            *distance = length - circle->m_radius;
            *normal = d;
            return;
        }
        case b2Shape::e_polygon:
        {
            const b2PolygonShape* poly = static_cast<const b2PolygonShape*>(shape);
            const b2Vec2 local = b2MulT(xf, p);
            float maxDistance = -kMaxFloat;
            b2Vec2 normalForMax(0.0f, 0.0f);
            for (int32 i = 0; i < poly->m_count; ++i)
            {
                const float dot = b2Dot(poly->m_normals[i], local - poly->m_vertices[i]);
                if (dot > maxDistance)
                {
                    maxDistance = dot;
                    normalForMax = poly->m_normals[i];
                }
            }
            if (maxDistance > 0.0f)
            {
                b2Vec2 minVector = normalForMax;
                float minDistance2 = maxDistance * maxDistance;
                for (int32 i = 0; i < poly->m_count; ++i)
                {
                    const b2Vec2 d = local - poly->m_vertices[i];
                    const float d2 = d.LengthSquared();
                    if (minDistance2 > d2)
                    {
                        minVector = d;
                        minDistance2 = d2;
                    }
                }
                *distance = std::sqrt(minDistance2);
                *normal = b2Mul(xf.q, minVector);
                normal->Normalize();
            }
            else
            {
                *distance = maxDistance;
                *normal = b2Mul(xf.q, normalForMax);
            }
            return;
        }
        case b2Shape::e_edge:
        {
            const b2EdgeShape* edge = static_cast<const b2EdgeShape*>(shape);
            SegmentDistance(b2Mul(xf, edge->m_vertex1), b2Mul(xf, edge->m_vertex2), p, distance, normal);
            return;
        }
        case b2Shape::e_chain:
        {
            const b2ChainShape* chain = static_cast<const b2ChainShape*>(shape);
            b2EdgeShape edge;
            chain->GetChildEdge(&edge, child);
            SegmentDistance(b2Mul(xf, edge.m_vertex1), b2Mul(xf, edge.m_vertex2), p, distance, normal);
            return;
        }
        default:
            *distance = kMaxFloat;
            *normal = b2Vec2(0.0f, 0.0f);
            return;
    }
}

// ---- contacts with bodies ----

namespace
{
struct BodyContactsCallback final : ParticleQueryCallback
{
    CPhysicsParticles* system;
    ParticleRecords<ParticleBodyContact>* contacts;

    bool ReportFixture(b2Fixture* fixture) override
    {
        if (fixture->IsSensor()) return true;
        const b2Shape* shape = fixture->GetShape();
        b2Body* body = fixture->GetBody();
        const b2Vec2 bp = body->GetWorldCenter();
        const float bm = body->GetMass();
        const b2Vec2 lc = body->GetLocalCenter();
        const float bI = body->GetInertia() - bm * b2Dot(lc, lc);
        const float invBm = bm > 0.0f ? 1.0f / bm : 0.0f;
        const float invBI = bI > 0.0f ? 1.0f / bI : 0.0f;
        const uint32_t* flags = system->GetParticleFlagsBuffer();
        const b2Vec2* positions = system->GetParticlePositionBuffer();
        const float diameter = system->Diameter();
        const float invDiameter = 1.0f / diameter;
        const float invMass = system->GetParticleInvMass();
        const int32 children = shape->GetChildCount();
        for (int32 child = 0; child < children; ++child)
            ForCandidates(*system, fixture->GetAABB(child),
                          [&](int32_t a)
                          {
                              const b2Vec2& p = positions[a];
                              float d;
                              b2Vec2 n;
                              Particle_ShapeDistance(shape, body->GetTransform(), p, child, &d, &n);
                              if (!(d < diameter)) return;
                              const float invAm = (flags[a] & kParticleWall) ? 0.0f : invMass;
                              const float rpn = b2Cross(p - bp, n);
                              const float invM = invAm + invBm + invBI * rpn * rpn;
                              ParticleBodyContact& c = contacts->Append();
                              c.index = a;
                              c.body = body;
                              c.weight = 1.0f - d * invDiameter;
                              c.normal = -n;
                              // A wall particle against a body that cannot move: no exchange
                              // rather than an infinite mass.
                              c.mass = invM > 0.0f ? 1.0f / invM : 0.0f;
                          });
        return true;
    }
};

struct CollisionCallback final : ParticleQueryCallback
{
    CPhysicsParticles* system;
    ParticleStep step;

    bool ReportFixture(b2Fixture* fixture) override
    {
        if (fixture->IsSensor()) return true;
        const b2Shape* shape = fixture->GetShape();
        b2Body* body = fixture->GetBody();
        b2Vec2* positions = system->GetParticlePositionBuffer();
        b2Vec2* velocities = system->GetParticleVelocityBuffer();
        const b2Transform previous = system->PreviousTransform(body);
        const b2Transform& current = body->GetTransform();
        const float mass = system->GetParticleMass();
        const int32 children = shape->GetChildCount();
        for (int32 child = 0; child < children; ++child)
            ForCandidates(*system, fixture->GetAABB(child),
                          [&](int32_t a)
                          {
                              const b2Vec2 ap = positions[a];
                              const b2Vec2 av = velocities[a];
                              b2RayCastInput input;
                              input.p1 = b2Mul(current, b2MulT(previous, ap));
                              input.p2 = ap + step.dt * av;
                              input.maxFraction = 1.0f;
                              b2RayCastOutput output;
                              if (!fixture->RayCast(&output, input, child)) return;
                              const b2Vec2 n = output.normal;
                              const b2Vec2 q = (1.0f - output.fraction) * input.p1 +
                                               output.fraction * input.p2 + b2_linearSlop * n;
                              const b2Vec2 v = step.inv_dt * (q - ap);
                              velocities[a] = v;
                              const b2Vec2 f = mass * (av - v);
                              body->ApplyLinearImpulse(b2Dot(f, n) * n, q, true);
                          });
        return true;
    }
};
} // namespace

void CPhysicsParticles::UpdateBodyContacts()
{
    b2AABB aabb = Particle_Bounds(m_positions.data, nullptr, 0.0f, m_count);
    aabb.lowerBound -= b2Vec2(m_diameter, m_diameter);
    aabb.upperBound += b2Vec2(m_diameter, m_diameter);
    m_bodyContacts.count = 0;
    BodyContactsCallback callback;
    callback.system = this;
    callback.contacts = &m_bodyContacts;
    QueryWorld(&callback, aabb);
}

void CPhysicsParticles::SolveCollision(const ParticleStep& step)
{
    const b2AABB aabb = Particle_Bounds(m_positions.data, m_velocities.data, step.dt, m_count);
    CollisionCallback callback;
    callback.system = this;
    callback.step = step;
    QueryWorld(&callback, aabb);
}

void CPhysicsParticles::RecordBodyTransforms()
{
    m_previous.clear();
    // Without particles nothing reads them; a later first solve falls back to
    // the bodies' current transforms rather than old ones.
    if (m_count == 0) return;
    for (const b2Body* b = m_world->GetBodyList(); b != nullptr; b = b->GetNext())
        m_previous.emplace_back(b, b->GetTransform());
    std::sort(m_previous.begin(), m_previous.end(),
              [](const auto& a, const auto& b) { return std::less<const b2Body*>()(a.first, b.first); });
}

b2Transform CPhysicsParticles::PreviousTransform(const b2Body* body) const
{
    auto at = std::lower_bound(m_previous.begin(), m_previous.end(), body,
                               [](const auto& e, const b2Body* b)
                               { return std::less<const b2Body*>()(e.first, b); });
    if (at != m_previous.end() && at->first == body) return at->second;
    return body->GetTransform();
}

// ---- the step ----

void CPhysicsParticles::Solve(float dt)
{
    ++m_timestamp;
    if (m_count == 0 || !(dt > 0.0f)) return;
    m_locked = true;
    const ParticleStep step{dt, 1.0f / dt};

    {
        __m128i all = _mm_setzero_si128();
        int32_t i = 0;
        for (; i + 4 <= m_count; i += 4)
            all = _mm_or_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_flags.data + i)));
        all = _mm_or_si128(all, _mm_shuffle_epi32(all, _MM_SHUFFLE(1, 0, 3, 2)));
        all = _mm_or_si128(all, _mm_shuffle_epi32(all, _MM_SHUFFLE(2, 3, 0, 1)));
        m_allParticleFlags = (uint32_t)_mm_cvtsi128_si32(all);
        for (; i < m_count; ++i)
            m_allParticleFlags |= m_flags.data[i];
    }
    if (m_allParticleFlags & kParticleZombie) SolveZombie();
    if (m_count == 0)
    {
        m_locked = false;
        return;
    }
    m_allGroupFlags = 0;
    for (const CPhysicsParticleGroup* g = m_groupList; g != nullptr; g = g->m_next)
        m_allGroupFlags |= g->m_groupFlags;

    const b2Vec2 gravity = step.dt * m_gravityScale * m_world->GetGravity();
    const float criticalVelocitySquared = GetCriticalVelocitySquared(step);
    // Two particles a register, each lane with the arithmetic of the plain
    // loop at the end (a velocity past the limit scaled by the same square
    // root of the same quotient).
    {
        const __m128 gravities = _mm_setr_ps(gravity.x, gravity.y, gravity.x, gravity.y);
        const __m128 limits = _mm_set1_ps(criticalVelocitySquared);
        int32_t i = 0;
        for (; i + 2 <= m_count; i += 2)
        {
            float* at = &m_velocities.data[i].x;
            const __m128 v = _mm_add_ps(_mm_loadu_ps(at), gravities);
            const __m128 squares = _mm_mul_ps(v, v);
            const __m128 v2 = _mm_add_ps(squares, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(2, 3, 0, 1)));
            // The division and square root only for a pair with a particle
            // past the limit, as rare as in the plain loop.
            const __m128 fast = _mm_cmpgt_ps(v2, limits);
            if (_mm_movemask_ps(fast) == 0)
            {
                _mm_storeu_ps(at, v);
                continue;
            }
            const __m128 limited = _mm_mul_ps(v, _mm_sqrt_ps(_mm_div_ps(limits, v2)));
            _mm_storeu_ps(at, _mm_or_ps(_mm_and_ps(fast, limited), _mm_andnot_ps(fast, v)));
        }
        for (; i < m_count; ++i)
        {
            b2Vec2& v = m_velocities.data[i];
            v += gravity;
            const float v2 = b2Dot(v, v);
            if (v2 > criticalVelocitySquared) v *= std::sqrt(criticalVelocitySquared / v2);
        }
    }
    // Particles made since the last step have no place in the sorted proxies yet.
    if (m_proxiesDirty) RefreshProxies();
    SolveCollision(step);
    if (m_allGroupFlags & kParticleGroupRigid) SolveRigid(step);
    if (m_allParticleFlags & kParticleWall) SolveWall();
    // The move; the proxies keep their tags until the contact update, so the
    // contacts with bodies look up to the longest move in x around a fixture.
    // Two particles a register; the longest move by lanes, joined after (no
    // lane keeps a NaN, as std::max does not, and none holds a zero of the
    // other sign).
    float drift = 0.0f;
    {
        const __m128 dts = _mm_set1_ps(step.dt);
        const __m128 xMagnitudes = _mm_castsi128_ps(_mm_setr_epi32(INT32_MAX, 0, INT32_MAX, 0));
        __m128 drifts = _mm_setzero_ps();
        int32_t i = 0;
        for (; i + 2 <= m_count; i += 2)
        {
            const __m128 move = _mm_mul_ps(dts, _mm_loadu_ps(&m_velocities.data[i].x));
            float* at = &m_positions.data[i].x;
            _mm_storeu_ps(at, _mm_add_ps(_mm_loadu_ps(at), move));
            drifts = _mm_max_ps(_mm_and_ps(move, xMagnitudes), drifts);
        }
        drifts = _mm_max_ps(drifts, _mm_movehl_ps(drifts, drifts));
        drift = _mm_cvtss_f32(drifts);
        for (; i < m_count; ++i)
        {
            const b2Vec2 move = step.dt * m_velocities.data[i];
            m_positions.data[i] += move;
            drift = std::max(drift, std::fabs(move.x));
        }
    }
    m_tagDrift += drift;
    UpdateBodyContacts();
    UpdateContacts(false);
    if (m_allParticleFlags & kParticleViscous) SolveViscous();
    if (m_allParticleFlags & kParticlePowder) SolvePowder(step);
    if (m_allParticleFlags & kParticleTensile) SolveTensile(step);
    if (m_allParticleFlags & kParticleElastic) SolveElastic(step);
    if (m_allParticleFlags & kParticleSpring) SolveSpring(step);
    if (m_allGroupFlags & kParticleGroupSolid) SolveSolid(step);
    if (m_allParticleFlags & kParticleColourMixing) SolveColourMixing();
    SolvePressure(step);
    SolveDamping(step);
    m_locked = false;
}

void CPhysicsParticles::SolveWall()
{
    for (int32_t i = 0; i < m_count; ++i)
        if (m_flags.data[i] & kParticleWall) m_velocities.data[i].SetZero();
}

void CPhysicsParticles::SolvePressure(const ParticleStep& step)
{
    float* acc = m_accumulation;
    b2Vec2* v = m_velocities.data;
    std::fill(acc, acc + m_count, 0.0f);
    for (const ParticleBodyContact& c : m_bodyContacts)
        acc[c.index] += c.weight;
    // The weight sums, and on the way each contact's depth and with it the
    // contacts in order of depth, which this step's pressure and damping
    // both take (see SolveDamping).
    const int32_t m = m_contacts.count;
    const ParticleContact* contacts = m_contacts.data;
    m_depthOf.resize((size_t)m);
    m_depthOrder.resize((size_t)m);
    m_lastDepth.assign((size_t)m_count, 0);
    int32_t* depthOf = m_depthOf.data();
    int32_t* last = m_lastDepth.data();
    int32_t deepest = 0;
    for (int32_t k = 0; k < m; ++k)
    {
        const ParticleContact& c = contacts[k];
        const int32_t a = c.indexA, b = c.indexB;
        acc[a] += c.weight;
        acc[b] += c.weight;
        const int32_t depth = std::max(last[a], last[b]);
        last[a] = last[b] = depth + 1;
        depthOf[k] = depth;
        deepest = std::max(deepest, depth);
    }
    OrderByDepth(deepest);
    if (m_allParticleFlags & kParticlePowder)
        for (int32_t i = 0; i < m_count; ++i)
            if (m_flags.data[i] & kParticlePowder) acc[i] = 0.0f;
    const float pressurePerWeight = m_pressureStrength * GetCriticalPressure(step);
    // Four at a time: minps and maxps pick as b2Min and b2Max do (the first
    // operand when the comparison holds, else the second), so the bits are
    // the same.
    const __m128 pressures = _mm_set1_ps(pressurePerWeight), fives = _mm_set1_ps(5.0f),
                 ones = _mm_set1_ps(1.0f);
    int32_t at = 0;
    for (; at + 4 <= m_count; at += 4)
    {
        const __m128 sum = _mm_min_ps(_mm_loadu_ps(acc + at), fives);
        _mm_storeu_ps(acc + at, _mm_mul_ps(pressures, _mm_max_ps(_mm_setzero_ps(), _mm_sub_ps(sum, ones))));
    }
    for (; at < m_count; ++at)
        acc[at] = pressurePerWeight * b2Max(0.0f, b2Min(acc[at], 5.0f) - 1.0f);
    const float velocityPerPressure = step.dt / (m_density * m_diameter);
    const float invMass = GetParticleInvMass();
    for (const ParticleBodyContact& c : m_bodyContacts)
    {
        const b2Vec2& p = m_positions.data[c.index];
        const float h = acc[c.index] + pressurePerWeight * c.weight;
        const b2Vec2 f = velocityPerPressure * c.weight * c.mass * h * c.normal;
        v[c.index] -= invMass * f;
        c.body->ApplyLinearImpulse(f, p, true);
    }
    // The pushes in order of depth: each particle still takes its own in
    // the contacts' order, so its velocity gets the same sums. Each
    // particle's velocity as a pair of lanes, loaded apart so that neither
    // waits for the other.
    const int32_t* order = m_depthOrder.data();
    for (int32_t i = 0; i < m; ++i)
    {
        if (i + kPrefetchAhead < m)
            _mm_prefetch(reinterpret_cast<const char*>(contacts + order[i + kPrefetchAhead]), _MM_HINT_T0);
        const ParticleContact& c = contacts[order[i]];
        const float h = acc[c.indexA] + acc[c.indexB];
        const __m128 f = _mm_mul_ps(_mm_set1_ps(velocityPerPressure * c.weight * h), LoadNormal(c.normal));
        __m64* va = reinterpret_cast<__m64*>(v + c.indexA);
        __m64* vb = reinterpret_cast<__m64*>(v + c.indexB);
        _mm_storel_pi(va, _mm_sub_ps(_mm_loadl_pi(_mm_setzero_ps(), va), f));
        _mm_storel_pi(vb, _mm_add_ps(_mm_loadl_pi(_mm_setzero_ps(), vb), f));
    }
}

void CPhysicsParticles::SolveDamping(const ParticleStep&)
{
    const float damping = m_dampingStrength;
    const float invMass = GetParticleInvMass();
    b2Vec2* v = m_velocities.data;
    for (const ParticleBodyContact& c : m_bodyContacts)
    {
        const b2Vec2& p = m_positions.data[c.index];
        const b2Vec2 vb = c.body->GetLinearVelocityFromWorldPoint(p);
        const float vn = b2Dot(vb - v[c.index], c.normal);
        if (vn < 0.0f)
        {
            const b2Vec2 f = damping * c.weight * c.mass * vn * c.normal;
            v[c.index] += invMass * f;
            c.body->ApplyLinearImpulse(-f, p, true);
        }
    }
    // Only approaching pairs are damped. Whether a pair approaches goes
    // either way from one contact to the next, so rather than branch on it
    // both sides are computed and the sum picked: a pair that does not
    // approach adds -0, which leaves every velocity as it was (x + -0 is x,
    // -0 included, where adding 0 would turn a velocity of -0 into 0). Both
    // particles' velocities are in one register, A's low and B's high: the
    // low lanes add f or -0, the high lanes -f or -0.
    //
    // Each contact reads the velocities the contacts before it left, so in
    // their own order they form one long chain of dependent arithmetic. They
    // are taken in order of depth instead: a contact's depth is one more than
    // that of the last contact before it that shares a particle, so every
    // particle meets its contacts in the same order as before (each contact
    // sees the same velocities and gives the same bits), while the contacts of
    // one depth share no particle and the processor overlaps them. The order
    // is the one SolvePressure found for this step's contacts.
    const int32_t m = m_contacts.count;
    const ParticleContact* contacts = m_contacts.data;
    const int32_t* order = m_depthOrder.data();
    const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(INT32_MIN));
    const __m128 signLow = _mm_castsi128_ps(_mm_setr_epi32(INT32_MIN, INT32_MIN, 0, 0));
    const __m128 dampings = _mm_set_ss(damping);
    for (int32_t i = 0; i < m; ++i)
    {
        if (i + kPrefetchAhead < m)
            _mm_prefetch(reinterpret_cast<const char*>(contacts + order[i + kPrefetchAhead]), _MM_HINT_T0);
        const ParticleContact& c = contacts[order[i]];
        b2Vec2* va = v + c.indexA;
        b2Vec2* vb = v + c.indexB;
        const __m128 ab = LoadPair(va, vb);
        const __m128 n = LoadNormal(c.normal);
        // vn = dot(vb - va, n) in lane 0, x's product first.
        const __m128 p = _mm_mul_ps(_mm_sub_ps(_mm_movehl_ps(ab, ab), ab), n);
        const __m128 vn = _mm_add_ss(p, _mm_shuffle_ps(p, p, 1));
        const __m128 s = _mm_mul_ss(_mm_mul_ss(dampings, _mm_set_ss(c.weight)), vn);
        const __m128 f = _mm_mul_ps(_mm_shuffle_ps(s, s, 0), n);
        const __m128 approaching = _mm_cmplt_ss(vn, _mm_setzero_ps());
        const __m128 mask = _mm_shuffle_ps(approaching, approaching, 0);
        // Low lanes ((f ^ sign) & mask) ^ sign: f or -0; high lanes
        // (f & mask) ^ sign: -f or -0.
        const __m128 picked = _mm_xor_ps(_mm_and_ps(_mm_xor_ps(f, signLow), mask), sign);
        const __m128 sum = _mm_add_ps(ab, picked);
        _mm_storel_pi(reinterpret_cast<__m64*>(va), sum);
        _mm_storeh_pi(reinterpret_cast<__m64*>(vb), sum);
    }
}

void CPhysicsParticles::OrderByDepth(int32_t deepest)
{
    // A counting sort by depth, stable: contacts of one depth keep their order.
    const int32_t m = m_contacts.count;
    const int32_t* depthOf = m_depthOf.data();
    m_depthStart.assign((size_t)deepest + 2, 0);
    int32_t* start = m_depthStart.data();
    for (int32_t k = 0; k < m; ++k)
        ++start[depthOf[k] + 1];
    for (int32_t d = 1; d <= deepest + 1; ++d)
        start[d] += start[d - 1];
    int32_t* order = m_depthOrder.data();
    for (int32_t k = 0; k < m; ++k)
        order[start[depthOf[k]]++] = k;
}

void CPhysicsParticles::SolveViscous()
{
    const float strength = m_viscousStrength;
    const float invMass = GetParticleInvMass();
    b2Vec2* v = m_velocities.data;
    for (const ParticleBodyContact& c : m_bodyContacts)
    {
        if (!(m_flags.data[c.index] & kParticleViscous)) continue;
        const b2Vec2& p = m_positions.data[c.index];
        const b2Vec2 vb = c.body->GetLinearVelocityFromWorldPoint(p);
        const b2Vec2 f = strength * c.mass * c.weight * (vb - v[c.index]);
        v[c.index] += invMass * f;
        c.body->ApplyLinearImpulse(-f, p, true);
    }
    for (const ParticleContact& c : m_contacts)
    {
        if (!(c.flags & kParticleViscous)) continue;
        const b2Vec2 f = strength * c.weight * (v[c.indexB] - v[c.indexA]);
        v[c.indexA] += f;
        v[c.indexB] -= f;
    }
}

void CPhysicsParticles::SolvePowder(const ParticleStep& step)
{
    const float strength = m_powderStrength * GetCriticalVelocity(step);
    const float minWeight = 1.0f - 0.75f;
    const float invMass = GetParticleInvMass();
    b2Vec2* v = m_velocities.data;
    for (const ParticleBodyContact& c : m_bodyContacts)
    {
        if (!(m_flags.data[c.index] & kParticlePowder) || !(c.weight > minWeight)) continue;
        const b2Vec2 f = strength * c.mass * (c.weight - minWeight) * c.normal;
        v[c.index] -= invMass * f;
        c.body->ApplyLinearImpulse(f, m_positions.data[c.index], true);
    }
    for (const ParticleContact& c : m_contacts)
    {
        if (!(c.flags & kParticlePowder) || !(c.weight > minWeight)) continue;
        const b2Vec2 f = strength * (c.weight - minWeight) * c.normal;
        v[c.indexA] -= f;
        v[c.indexB] += f;
    }
}

void CPhysicsParticles::SolveTensile(const ParticleStep& step)
{
    m_accumulation2 = RequestParticleBuffer(m_accumulation2);
    float* acc = m_accumulation;
    b2Vec2* acc2 = m_accumulation2;
    for (int32_t i = 0; i < m_count; ++i)
    {
        acc[i] = 0.0f;
        acc2[i].SetZero();
    }
    for (const ParticleContact& c : m_contacts)
    {
        if (!(c.flags & kParticleTensile)) continue;
        const b2Vec2 weighted = (1.0f - c.weight) * c.weight * c.normal;
        acc[c.indexA] += c.weight;
        acc[c.indexB] += c.weight;
        acc2[c.indexA] -= weighted;
        acc2[c.indexB] += weighted;
    }
    const float strengthA = m_surfaceTensionStrengthA * GetCriticalVelocity(step);
    const float strengthB = m_surfaceTensionStrengthB * GetCriticalVelocity(step);
    b2Vec2* v = m_velocities.data;
    for (const ParticleContact& c : m_contacts)
    {
        if (!(c.flags & kParticleTensile)) continue;
        const float h = acc[c.indexA] + acc[c.indexB];
        const b2Vec2 s = acc2[c.indexB] - acc2[c.indexA];
        const float fn = (strengthA * (h - 2.0f) + strengthB * b2Dot(s, c.normal)) * c.weight;
        const b2Vec2 f = fn * c.normal;
        v[c.indexA] -= f;
        v[c.indexB] += f;
    }
}

void CPhysicsParticles::SolveColourMixing()
{
    m_colours.data = RequestParticleBuffer(m_colours.data);
    ParticleColour* colours = m_colours.data;
    const int32_t k = (int32_t)(m_colourMixingStrength * 256);
    for (const ParticleContact& c : m_contacts)
    {
        if (!(m_flags.data[c.indexA] & m_flags.data[c.indexB] & kParticleColourMixing)) continue;
        ParticleColour& a = colours[c.indexA];
        ParticleColour& b = colours[c.indexB];
        auto mix = [k](uint8_t& ca, uint8_t& cb)
        {
            const int32_t d = ((int32_t)cb - (int32_t)ca) * k >> 8;
            ca = (uint8_t)(ca + d);
            cb = (uint8_t)(cb - d);
        };
        mix(a.r, b.r);
        mix(a.g, b.g);
        mix(a.b, b.b);
        mix(a.a, b.a);
    }
}

// ---- structural solvers ----

void CPhysicsParticles::SolveRigid(const ParticleStep& step)
{
    for (CPhysicsParticleGroup* g = m_groupList; g != nullptr; g = g->m_next)
    {
        if (!(g->m_groupFlags & kParticleGroupRigid)) continue;
        g->UpdateStatistics();
        const b2Rot rotation(step.dt * g->m_angularVelocity);
        const b2Transform transform(
            g->m_center + step.dt * g->m_linearVelocity - b2Mul(rotation, g->m_center), rotation);
        g->m_transform = b2Mul(transform, g->m_transform);
        b2Transform velocityTransform;
        velocityTransform.p = step.inv_dt * transform.p;
        velocityTransform.q.s = step.inv_dt * transform.q.s;
        velocityTransform.q.c = step.inv_dt * (transform.q.c - 1.0f);
        for (int32_t i = g->m_first; i < g->m_last; ++i)
            m_velocities.data[i] = b2Mul(velocityTransform, m_positions.data[i]);
    }
}

void CPhysicsParticles::SolveElastic(const ParticleStep& step)
{
    const float elasticStrength = step.inv_dt * m_elasticStrength;
    const b2Vec2* x = m_positions.data;
    b2Vec2* v = m_velocities.data;
    for (const ParticleTriad& t : m_triads)
    {
        if (!(t.flags & kParticleElastic)) continue;
        const b2Vec2 pa = x[t.indexA], pb = x[t.indexB], pc = x[t.indexC];
        const b2Vec2 oa = t.pa, ob = t.pb, oc = t.pc;
        float s = b2Cross(oa, pa) + b2Cross(ob, pb) + b2Cross(oc, pc);
        float c = b2Dot(oa, pa) + b2Dot(ob, pb) + b2Dot(oc, pc);
        const float invR = Particle_InvSqrt(s * s + c * c);
        s *= invR;
        c *= invR;
        const b2Vec2 m = 0.33333334f * (pa + pb + pc);
        const float strength = elasticStrength * t.strength;
        auto rotate = [&](const b2Vec2& o) { return b2Vec2(c * o.x - s * o.y, s * o.x + c * o.y); };
        v[t.indexA] += strength * (rotate(oa) - (pa - m));
        v[t.indexB] += strength * (rotate(ob) - (pb - m));
        v[t.indexC] += strength * (rotate(oc) - (pc - m));
    }
}

void CPhysicsParticles::SolveSpring(const ParticleStep& step)
{
    const float springStrength = step.inv_dt * m_springStrength;
    const b2Vec2* x = m_positions.data;
    b2Vec2* v = m_velocities.data;
    for (const ParticlePair& p : m_pairs)
    {
        if (!(p.flags & kParticleSpring)) continue;
        const b2Vec2 d = x[p.indexB] - x[p.indexA];
        const float r = d.Length();
        // Coincident particles have no direction to push along: skipped this step.
        if (!(r > 0.0f)) continue;
        const b2Vec2 f = springStrength * p.strength * (p.distance - r) / r * d;
        v[p.indexA] -= f;
        v[p.indexB] += f;
    }
}

void CPhysicsParticles::SolveSolid(const ParticleStep& step)
{
    m_depth = RequestParticleBuffer(m_depth);
    const float ejectionStrength = step.inv_dt * m_ejectionStrength;
    b2Vec2* v = m_velocities.data;
    for (const ParticleContact& c : m_contacts)
    {
        if (m_groupBuffer[c.indexA] == m_groupBuffer[c.indexB]) continue;
        const b2Vec2 f = ejectionStrength * (m_depth[c.indexA] + m_depth[c.indexB]) * c.weight * c.normal;
        v[c.indexA] -= f;
        v[c.indexB] += f;
    }
}
