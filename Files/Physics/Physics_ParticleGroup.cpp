// Particle groups: filling a shape on a square lattice, spring pairs, elastic
// triads from a grid Voronoi diagram, depth of solid groups, joining and
// destroying groups, and the cached statistics of a group.
#include "Physics/Physics_Particle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// Builds contiguous index ranges of particles into groups and derives their structure from where
// the particles stand. Creation fills a shape, links the new group at the head of the system's
// list, refreshes the contacts, then makes pairs from contacts and triads from the Voronoi
// diagram. Joining brings two ranges side by side and adds only the links that cross between them.
// Both end with the depth pass when the group is solid. All of it rests on a group being exactly
// the range from m_first up to, not including, m_last, and on creating and joining being refused
// while the system is locked.
constexpr float kMaxFloat = 3.4028235e38f;
// The bound that keeps a scattered group from asking for unbounded work:
// cells of a Voronoi grid.
constexpr int64_t kMaxVoronoiCells = 1 << 20;

// A discrete Voronoi diagram on a square grid: every cell goes to its nearest
// generator; three different generators meeting around a grid corner make a
// triangle.
class VoronoiDiagram
{
  public:
    explicit VoronoiDiagram(int32_t capacity) { m_generators.reserve((size_t)std::max(capacity, 0)); }

    void AddGenerator(const b2Vec2& centre, int32_t tag) { m_generators.push_back(Generator{centre, tag}); }

    // Runs in two stages: a flood outward from all generators gives every reachable cell a first
    // owner, then repair passes correct owners by real distance. The centres are rewritten in
    // place to cell units, so the original coordinates are gone afterwards. Every early return
    // leaves both counts at zero, which makes GetNodes visit nothing.
    void Generate(float radius)
    {
        m_countX = m_countY = 0;
        m_diagram.clear();
        // No generators: an empty grid.
        if (m_generators.empty()) return;
        const float inverseRadius = 1.0f / radius;
        b2Vec2 lower(kMaxFloat, kMaxFloat), upper(-kMaxFloat, -kMaxFloat);
        for (const Generator& g : m_generators)
        {
            lower = b2Min(lower, g.centre);
            upper = b2Max(upper, g.centre);
        }
        const float cellsX = inverseRadius * (upper.x - lower.x);
        const float cellsY = inverseRadius * (upper.y - lower.y);
        // Written as a negated test so that a NaN extent is refused too. The product is taken in
        // double, and the check comes before the conversions to int32_t below, which would be
        // undefined for huge values.
        if (!(cellsX >= 0.0f && cellsY >= 0.0f) ||
            (double)(cellsX + 1) * (double)(cellsY + 1) > kMaxVoronoiCells)
            return; // too scattered (or not finite) to triangulate
        // A spread of 3.2 cells gives 4 columns, so the rightmost generator at coordinate 3.2
        // lands in column 3, the last one.
        m_countX = 1 + (int32_t)cellsX;
        m_countY = 1 + (int32_t)cellsY;
        m_diagram.assign((size_t)m_countX * (size_t)m_countY, nullptr);
        // The queue is sized by the grid, four tasks per cell.
        Queue queue((size_t)4 * m_diagram.size());
        for (Generator& g : m_generators)
        {
            g.centre = inverseRadius * (g.centre - lower);
            const int32_t x = Cell(g.centre.x, m_countX);
            const int32_t y = Cell(g.centre.y, m_countY);
            queue.Push(Task{x, y, x + y * m_countX, &g});
        }
        // The queue is first in, first out, so all floods advance in step and the first to arrive
        // keeps the cell. That measures distance in grid steps, not in a straight line, and so
        // borders can still be wrong here.
        while (!queue.Empty())
        {
            const Task t = queue.Pop();
            if (m_diagram[(size_t)t.i] == nullptr)
            {
                m_diagram[(size_t)t.i] = t.g;
                PushNeighbours(queue, t.x, t.y, t.i, t.g);
            }
        }
        // Each pass offers every cell on a border the owner from the other side. Corrections can
        // move borders and open new ones, hence the repetition; it ends at the first pass that
        // changes nothing, and at the latest after width plus height passes.
        for (int32_t pass = 0; pass < m_countX + m_countY; ++pass)
        {
            for (int32_t y = 0; y < m_countY; ++y)
                for (int32_t x = 0; x < m_countX - 1; ++x)
                {
                    const int32_t i = x + y * m_countX;
                    Generator* a = m_diagram[(size_t)i];
                    Generator* b = m_diagram[(size_t)i + 1];
                    if (a != b)
                    {
                        queue.Push(Task{x, y, i, b});
                        queue.Push(Task{x + 1, y, i + 1, a});
                    }
                }
            for (int32_t y = 0; y < m_countY - 1; ++y)
                for (int32_t x = 0; x < m_countX; ++x)
                {
                    const int32_t i = x + y * m_countX;
                    Generator* a = m_diagram[(size_t)i];
                    Generator* b = m_diagram[(size_t)(i + m_countX)];
                    if (a != b)
                    {
                        queue.Push(Task{x, y, i, b});
                        queue.Push(Task{x, y + 1, i + m_countX, a});
                    }
                }
            bool updated = false;
            while (!queue.Empty())
            {
                const Task t = queue.Pop();
                Generator* a = m_diagram[(size_t)t.i];
                Generator* k = t.g;
                // The owner is read when the task is popped, not when it was pushed, since an
                // earlier task may already have changed it.
                if (a == k || k == nullptr) continue;
                const b2Vec2 cell((float)t.x, (float)t.y);
                // Both distances are measured to the cell's integer coordinates. A tie keeps the
                // present owner, so two equally near generators cannot keep taking a cell from
                // each other.
                if (a == nullptr || (a->centre - cell).LengthSquared() > (k->centre - cell).LengthSquared())
                {
                    m_diagram[(size_t)t.i] = k;
                    // A corrected cell offers its new owner to its neighbours at once, so a change
                    // travels on within the same pass.
                    PushNeighbours(queue, t.x, t.y, t.i, k);
                    updated = true;
                }
            }
            if (!updated) break;
        }
    }

    // Looks at each block of four cells, a and b above c and d in index order, split along the
    // diagonal from b to c. With owners a=1, b=2, c=3, d=3 only the first triangle (1, 2, 3) is
    // reported; four different owners give two triangles sharing b and c. The callback receives
    // the generators' tags, which the callers here set to particle indexes.
    template <typename Callback> void GetNodes(Callback callback) const
    {
        for (int32_t y = 0; y < m_countY - 1; ++y)
            for (int32_t x = 0; x < m_countX - 1; ++x)
            {
                const size_t i = (size_t)(x + y * m_countX);
                const Generator* a = m_diagram[i];
                const Generator* b = m_diagram[i + 1];
                const Generator* c = m_diagram[i + (size_t)m_countX];
                const Generator* d = m_diagram[i + 1 + (size_t)m_countX];
                // A cell the flood never reached (a full queue) makes no triangle.
                if (a == nullptr || b == nullptr || c == nullptr || d == nullptr) continue;
                if (b != c)
                {
                    if (a != b && a != c) callback(a->tag, b->tag, c->tag);
                    if (d != b && d != c) callback(b->tag, d->tag, c->tag);
                }
            }
    }

  private:
    // The cell of a coordinate in cell units, truncated and kept on the grid
    // (a value that is not a number lands in the first cell).
    static int32_t Cell(float v, int32_t count)
    {
        if (!(v >= 0.0f)) return 0;
        // The upper clamp matters when rounding puts a coordinate at or past the count; the float
        // comparison comes first so that an oversized value is never converted to an integer.
        return v < (float)count ? std::min((int32_t)v, count - 1) : count - 1;
    }

    struct Generator
    {
        b2Vec2 centre;
        int32_t tag;
    };
    struct Task
    {
        int32_t x, y, i;
        Generator* g;
    };
    // First in, first out on one array of fixed capacity; a push that finds
    // no room even after moving the live tasks down is dropped.
    class Queue
    {
      public:
        explicit Queue(size_t capacity) : m_tasks(capacity) {}
        bool Empty() const { return m_front >= m_back; }
        // Does not check for emptiness; callers test Empty first.
        Task Pop() { return m_tasks[m_front++]; }
        void Push(const Task& t)
        {
            // Popped slots at the front are reclaimed only when the end of the array is reached.
            // With capacity 4, front 3 and back 4, the one live task moves to slot 0 and the new
            // one goes into slot 1.
            if (m_back >= m_tasks.size())
            {
                std::copy(m_tasks.begin() + (ptrdiff_t)m_front, m_tasks.begin() + (ptrdiff_t)m_back,
                          m_tasks.begin());
                m_back -= m_front;
                m_front = 0;
                if (m_back >= m_tasks.size()) return;
            }
            m_tasks[m_back++] = t;
        }

      private:
        std::vector<Task> m_tasks;
        size_t m_front = 0, m_back = 0;
    };

    // The bounds tests also protect the flat index: without them i - 1 in the first column would
    // name the last cell of the row before.
    void PushNeighbours(Queue& queue, int32_t x, int32_t y, int32_t i, Generator* g) const
    {
        if (x > 0) queue.Push(Task{x - 1, y, i - 1, g});
        if (y > 0) queue.Push(Task{x, y - 1, i - m_countX, g});
        if (x < m_countX - 1) queue.Push(Task{x + 1, y, i + 1, g});
        if (y < m_countY - 1) queue.Push(Task{x, y + 1, i + m_countX, g});
    }

    std::vector<Generator> m_generators;
    int32_t m_countX = 0, m_countY = 0;
    // Holds pointers into m_generators, so no generator may be added between Generate and
    // GetNodes: growth of that vector past its reserve would leave them dangling.
    std::vector<Generator*> m_diagram;
};

// The velocity of a point at offset r turning at rate w: w = 2 and r = (1, 0) give (0, 2).
b2Vec2 Cross(float w, const b2Vec2& r)
{
    return b2Vec2(-w * r.y, w * r.x);
}
} // namespace

// ---- statistics ----

void CPhysicsParticleGroup::UpdateStatistics()
{
    // The sums are computed at most once per system timestamp, which Solve advances at its start.
    // Every getter below goes through here.
    if (m_timestamp == m_system->m_timestamp) return;
    const float m = m_system->GetParticleMass();
    const b2Vec2* x = m_system->m_positions.data;
    const b2Vec2* v = m_system->m_velocities.data;
    m_mass = 0.0f;
    m_center.SetZero();
    m_linearVelocity.SetZero();
    for (int32_t i = m_first; i < m_last; ++i)
    {
        m_mass += m;
        m_center += m * x[i];
        m_linearVelocity += m * v[i];
    }
    // An empty group has no mass; the guard leaves its centre and velocity at zero instead of
    // dividing by zero.
    if (m_mass > 0.0f)
    {
        m_center *= 1.0f / m_mass;
        m_linearVelocity *= 1.0f / m_mass;
    }
    // Needs a second loop because inertia and spin are taken about the centre and relative to the
    // mean velocity, both known only after the first.
    m_inertia = 0.0f;
    m_angularVelocity = 0.0f;
    for (int32_t i = m_first; i < m_last; ++i)
    {
        const b2Vec2 p = x[i] - m_center;
        const b2Vec2 dv = v[i] - m_linearVelocity;
        m_inertia += m * b2Dot(p, p);
        m_angularVelocity += m * b2Cross(p, dv);
    }
    // Until this line the field holds angular momentum. If all particles sit on the centre the
    // inertia is zero, and so is the reported spin.
    if (m_inertia > 0.0f) m_angularVelocity *= 1.0f / m_inertia;
    m_timestamp = m_system->m_timestamp;
}

float CPhysicsParticleGroup::GetMass()
{
    UpdateStatistics();
    return m_mass;
}
float CPhysicsParticleGroup::GetInertia()
{
    UpdateStatistics();
    return m_inertia;
}
b2Vec2 CPhysicsParticleGroup::GetCenter()
{
    UpdateStatistics();
    return m_center;
}
b2Vec2 CPhysicsParticleGroup::GetLinearVelocity()
{
    UpdateStatistics();
    return m_linearVelocity;
}
float CPhysicsParticleGroup::GetAngularVelocity()
{
    UpdateStatistics();
    return m_angularVelocity;
}

// ---- creation, joining, destruction ----

bool CPhysicsParticles::HasGroup(const CPhysicsParticleGroup* group) const
{
    // The argument is only compared with the list's entries, never dereferenced.
    for (const CPhysicsParticleGroup* g = m_groupList; g != nullptr; g = g->m_next)
        if (g == group) return true;
    return false;
}

void CPhysicsParticles::CreateParticleTriad(int32_t a, int32_t b, int32_t c, float strength)
{
    const b2Vec2& pa = m_positions.data[a];
    const b2Vec2& pb = m_positions.data[b];
    const b2Vec2& pc = m_positions.data[c];
    const float maxDistanceSquared = 4.0f * m_squaredDiameter;
    // Every side must be shorter than two diameters, compared as squares, hence the factor 4. This
    // drops the long triangles a Voronoi diagram makes across gaps, and the negated form drops NaN
    // positions as well.
    if (!(b2DistanceSquared(pa, pb) < maxDistanceSquared && b2DistanceSquared(pb, pc) < maxDistanceSquared &&
          b2DistanceSquared(pc, pa) < maxDistanceSquared))
        return;
    const b2Vec2 midPoint = 0.33333334f * (pa + pb + pc);
    ParticleTriad& t = m_triads.Append();
    t.indexA = a;
    t.indexB = b;
    t.indexC = c;
    t.flags = m_flags.data[a] | m_flags.data[b] | m_flags.data[c];
    t.strength = strength;
    // The rest shape is kept as offsets from the midpoint; SolveElastic finds the rotation that
    // best matches them to the current positions and pulls the corners towards it.
    t.pa = pa - midPoint;
    t.pb = pb - midPoint;
    t.pc = pc - midPoint;
}

// Returns null only when locked. Without a shape, or with a refused lattice, the group is still
// created and linked, with an empty range.
CPhysicsParticleGroup* CPhysicsParticles::CreateParticleGroup(const ParticleGroupDef& def)
{
    if (IsLocked()) return nullptr;
    const float stride = GetParticleStride();
    // Particles are appended, so the counts taken before and after the fill delimit the group;
    // nothing else may add or remove particles between the two.
    const int32_t first = m_count;
    b2Transform transform;
    transform.SetIdentity();
    if (def.shape != nullptr)
    {
        transform.Set(def.position, def.angle);
        const b2Shape* shape = def.shape;
        b2AABB aabb;
        aabb.lowerBound.Set(kMaxFloat, kMaxFloat);
        aabb.upperBound.Set(-kMaxFloat, -kMaxFloat);
        b2Transform identity;
        identity.SetIdentity();
        for (int32 child = 0; child < shape->GetChildCount(); ++child)
        {
            b2AABB childBox;
            shape->ComputeAABB(&childBox, identity, child);
            aabb.Combine(childBox);
        }
        // Estimates the lattice points before any are visited: a box of 3 by 2 with stride 0.5
        // gives 6 * 4 = 24. Double keeps the differences and the product from overflowing float.
        const double points = ((double)aabb.upperBound.x - aabb.lowerBound.x) / stride *
                              (((double)aabb.upperBound.y - aabb.lowerBound.y) / stride);
        if (!(stride > 0.0f && std::isfinite(points) && points >= 0.0 && points <= kParticleMaxLatticePoints))
            m_refusal.lattice = true;
        else
        {
            // Starts on a multiple of the stride at or below the box's edge: a lower bound of 1.0
            // with stride 0.75 starts at 0.75. The lattice lies in the shape's own space and is
            // transformed afterwards, so it turns with the group.
            const float startX = std::floor(aabb.lowerBound.x / stride) * stride;
            for (float y = std::floor(aabb.lowerBound.y / stride) * stride; y < aabb.upperBound.y;)
            {
                for (float x = startX; x < aabb.upperBound.x;)
                {
                    const b2Vec2 local(x, y);
                    if (shape->TestPoint(identity, local))
                    {
                        ParticleDef pd;
                        pd.flags = def.flags;
                        pd.position = b2Mul(transform, local);
                        pd.velocity =
                            def.linearVelocity + Cross(def.angularVelocity, pd.position - def.position);
                        pd.colour = def.colour;
                        pd.userData = def.userData;
                        CreateParticle(pd);
                    }
                    const float next = x + stride;
                    if (!(next > x)) break; // far from the origin the step is lost to rounding
                    x = next;
                }
                const float next = y + stride;
                if (!(next > y)) break;
                y = next;
            }
        }
    }
    const int32_t last = m_count;

    // The system owns the group and FreeGroup deletes it; the caller gets a pointer to use, not to
    // free.
    CPhysicsParticleGroup* group = new CPhysicsParticleGroup();
    group->m_system = this;
    group->m_first = first;
    group->m_last = last;
    group->m_groupFlags = def.groupFlags;
    group->m_strength = def.strength;
    group->m_userData = def.userData;
    group->m_transform = transform;
    group->m_destroyAutomatically = def.destroyAutomatically;
    group->m_next = m_groupList;
    if (m_groupList != nullptr) m_groupList->m_prev = group;
    m_groupList = group;
    ++m_groupCount;
    for (int32_t i = first; i < last; ++i)
        m_groupBuffer[i] = group;

    // Must follow the fill, as the spring pairs and the depth pass read m_contacts and need the
    // contacts among the new particles.
    UpdateContacts(true);
    if (def.flags & kParticleSpring)
        for (const ParticleContact& c : m_contacts)
        {
            int32_t a = c.indexA, b = c.indexB;
            if (a > b) std::swap(a, b);
            // With a the smaller index, these two tests are enough to place both ends inside the
            // group.
            if (first <= a && b < last)
            {
                ParticlePair& pair = m_pairs.Append();
                pair.indexA = a;
                pair.indexB = b;
                pair.flags = c.flags;
                pair.strength = def.strength;
                // The current distance becomes the rest length that SolveSpring restores.
                pair.distance = b2Distance(m_positions.data[a], m_positions.data[b]);
            }
        }
    if (def.flags & kParticleElastic)
    {
        VoronoiDiagram diagram(last - first);
        for (int32_t i = first; i < last; ++i)
            diagram.AddGenerator(m_positions.data[i], i);
        // Cells are half a stride wide, so lattice neighbours lie two cells apart and keep
        // separate cells.
        diagram.Generate(stride / 2);
        diagram.GetNodes([&](int32_t a, int32_t b, int32_t c)
                         { CreateParticleTriad(a, b, c, def.strength); });
    }
    if (def.groupFlags & kParticleGroupSolid) ComputeDepthForGroup(group);
    return group;
}

void CPhysicsParticles::JoinParticleGroups(CPhysicsParticleGroup* groupA, CPhysicsParticleGroup* groupB)
{
    if (IsLocked()) return;
    // Joining a group to itself would destroy the group its particles still name.
    if (groupA == nullptr || groupB == nullptr || groupA == groupB || !HasGroup(groupA) || !HasGroup(groupB))
        return;
    // Moves B to the end of the buffer, then A directly before it. Everything below relies on A's
    // range ending where B's begins.
    RotateBuffer(groupB->m_first, groupB->m_last, m_count);
    RotateBuffer(groupA->m_first, groupA->m_last, groupB->m_first);
    uint32_t particleFlags = 0;
    for (int32_t i = groupA->m_first; i < groupB->m_last; ++i)
        particleFlags |= m_flags.data[i];
    UpdateContacts(true);
    const float strength = b2Min(groupA->m_strength, groupB->m_strength);
    if (particleFlags & kParticleSpring)
        for (const ParticleContact& c : m_contacts)
        {
            int32_t a = c.indexA, b = c.indexB;
            if (a > b) std::swap(a, b);
            // Only contacts across the seam get a pair, leaving links within either group
            // untouched. Since A lies before B, the smaller index must be the one in A.
            if (groupA->m_first <= a && a < groupA->m_last && groupB->m_first <= b && b < groupB->m_last)
            {
                ParticlePair& pair = m_pairs.Append();
                pair.indexA = a;
                pair.indexB = b;
                pair.flags = c.flags;
                pair.strength = strength;
                pair.distance = b2Distance(m_positions.data[a], m_positions.data[b]);
            }
        }
    if (particleFlags & kParticleElastic)
    {
        VoronoiDiagram diagram(groupB->m_last - groupA->m_first);
        for (int32_t i = groupA->m_first; i < groupB->m_last; ++i)
            if (!(m_flags.data[i] & kParticleZombie)) diagram.AddGenerator(m_positions.data[i], i);
        diagram.Generate(GetParticleStride() / 2);
        const int32_t seam = groupB->m_first;
        diagram.GetNodes(
            [&](int32_t a, int32_t b, int32_t c)
            {
                // Counts the corners belonging to A. With the seam at 10, the triangle (8, 9, 12)
                // counts 2 and is kept, while (7, 8, 9) counts 3 and lies wholly inside A.
                const int32_t below = (a < seam) + (b < seam) + (c < seam);
                if (below == 0 || below == 3) return;
                const uint32_t af = m_flags.data[a], bf = m_flags.data[b], cf = m_flags.data[c];
                if (!(af & bf & cf & kParticleElastic)) return;
                CreateParticleTriad(a, b, c, strength);
            });
    }
    for (int32_t i = groupB->m_first; i < groupB->m_last; ++i)
        m_groupBuffer[i] = groupA;
    groupA->m_groupFlags |= groupB->m_groupFlags;
    groupA->m_last = groupB->m_last;
    // Empties B's range before it is destroyed; otherwise DestroyParticleGroup would clear the
    // group pointers just handed to A.
    groupB->m_first = groupB->m_last;
    DestroyParticleGroup(groupB);
    if (groupA->m_groupFlags & kParticleGroupSolid) ComputeDepthForGroup(groupA);
}

void CPhysicsParticles::DestroyParticlesInGroup(CPhysicsParticleGroup* group, bool callDestructionListener)
{
    if (IsLocked() || group == nullptr) return;
    // Counts on DestroyParticle leaving the group's range and the indexes as they are while the
    // loop runs.
    for (int32_t i = group->m_first; i < group->m_last; ++i)
        DestroyParticle(i, callDestructionListener);
}

// The particles live on without a group. The listener is told first, while the group's fields and
// range are still intact.
void CPhysicsParticles::DestroyParticleGroup(CPhysicsParticleGroup* group)
{
    if (m_listener != nullptr) m_listener->SayGoodbye(group);
    for (int32_t i = group->m_first; i < group->m_last; ++i)
        m_groupBuffer[i] = nullptr;
    FreeGroup(group);
}

void CPhysicsParticles::FreeGroup(CPhysicsParticleGroup* group)
{
    if (group->m_prev != nullptr) group->m_prev->m_next = group->m_next;
    if (group->m_next != nullptr) group->m_next->m_prev = group->m_prev;
    // The head of the list has no predecessor to relink, so the list pointer itself has to move
    // on.
    if (group == m_groupList) m_groupList = group->m_next;
    --m_groupCount;
    delete group;
}

// Finds each particle's shortest path through contacts to the group's surface, a contact counting
// as 1 - weight. In a chain from the surface with weights of 0.25, the depths are 0, 0.75 and 1.5;
// a diameter of 0.5 turns them into 0, 0.375 and 0.75. SolveSolid uses the result to push
// different groups apart.
void CPhysicsParticles::ComputeDepthForGroup(CPhysicsParticleGroup* group)
{
    for (int32_t i = group->m_first; i < group->m_last; ++i)
        m_accumulation[i] = 0.0f;
    auto inGroup = [&](const ParticleContact& c)
    {
        return c.indexA >= group->m_first && c.indexA < group->m_last && c.indexB >= group->m_first &&
               c.indexB < group->m_last;
    };
    for (const ParticleContact& c : m_contacts)
        if (inGroup(c))
        {
            m_accumulation[c.indexA] += c.weight;
            m_accumulation[c.indexB] += c.weight;
        }
    m_depth = RequestParticleBuffer(m_depth);
    // Particles with a contact weight sum under 0.8 count as surface and start at depth 0; the
    // rest start as not yet reached.
    for (int32_t i = group->m_first; i < group->m_last; ++i)
        m_depth[i] = m_accumulation[i] < 0.8f ? 0.0f : kMaxFloat;
    const int32_t iterations = group->GetParticleCount();
    // Repeated relaxation: a shortest path visits no particle twice, so as many rounds as there
    // are particles are enough, and a round without change ends it sooner.
    for (int32_t t = 0; t < iterations; ++t)
    {
        bool updated = false;
        for (const ParticleContact& c : m_contacts)
        {
            if (!inGroup(c)) continue;
            const float r = 1.0f - c.weight;
            float& ap0 = m_depth[c.indexA];
            float& bp0 = m_depth[c.indexB];
            const float ap1 = bp0 + r;
            const float bp1 = ap0 + r;
            // Two unreached particles leave each other alone, because adding so small an r to
            // kMaxFloat rounds back to kMaxFloat.
            if (ap0 > ap1)
            {
                ap0 = ap1;
                updated = true;
            }
            if (bp0 > bp1)
            {
                bp0 = bp1;
                updated = true;
            }
        }
        if (!updated) break;
    }
    for (int32_t i = group->m_first; i < group->m_last; ++i)
    {
        float& p = m_depth[i];
        // Particles with no path to the surface get depth 0, so the huge starting value never
        // reaches SolveSolid.
        p = p < kMaxFloat ? p * m_diameter : 0.0f;
    }
}
