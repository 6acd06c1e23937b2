// The particle system's data: arrays and their growth, creation and marking
// of particles, compaction and rotation with the renumbering of everything
// that refers to particles; the spatial tags, particle contacts, box queries
// and ray casts over the sorted proxies.
#include "Physics/Physics_Particle.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
constexpr int32_t kMinRecords = 256;
// The proxies' radix sort: digits of at most 11 bits, so at most three passes
// over a 32-bit tag.
constexpr int kRadixBits = 11;

// Tags: row (whole diameters, offset 2048) in the high 12 bits, column in
// 1/256 diameter (offset 2048 diameters) in the low 20.
constexpr int kXTruncBits = 12;
constexpr int kYTruncBits = 12;
constexpr int kTagBits = 32;
constexpr uint32_t kYOffset = 1u << (kYTruncBits - 1);
constexpr int kYShift = kTagBits - kYTruncBits;
constexpr int kXShift = kTagBits - kYTruncBits - kXTruncBits;
constexpr float kXScale = (float)(1u << kXShift);
constexpr uint32_t kXOffset = kXScale * (1u << (kXTruncBits - 1));

// Truncation toward zero through a 64-bit integer; values no 64-bit integer
// holds (never a real position) give 0 instead of undefined behaviour.
inline uint32_t Trunc(float v)
{
    if (!(v > -9.2e18f && v < 9.2e18f)) return 0;
    return (uint32_t)(int64_t)v;
}

inline uint32_t ComputeTag(float x, float y)
{
    return (Trunc(y + (float)kYOffset) << kYShift) + Trunc(kXScale * x + (float)kXOffset);
}

inline uint32_t ComputeRelativeTag(uint32_t tag, int32_t x, int32_t y)
{
    return tag + ((uint32_t)y << kYShift) + ((uint32_t)x << kXShift);
}

template <typename T> T* Reallocate(T* old, int32_t oldCapacity, int32_t newCapacity)
{
    T* fresh = static_cast<T*>(std::malloc(sizeof(T) * (size_t)newCapacity));
    if (fresh == nullptr) throw std::bad_alloc();
    if (old != nullptr)
    {
        std::memcpy(fresh, old, sizeof(T) * (size_t)std::min(oldCapacity, newCapacity));
        std::free(old);
    }
    return fresh;
}

int32_t LimitCapacity(int32_t capacity, int32_t limit)
{
    return limit && capacity > limit ? limit : capacity;
}

template <typename T, typename Keep> void RemoveIf(ParticleRecords<T>& list, Keep remove)
{
    T* out = list.data;
    for (T* r = list.data; r != list.data + list.count; ++r)
        if (!remove(*r)) *out++ = *r;
    list.count = (int32_t)(out - list.data);
}
} // namespace

float Particle_InvSqrt(float x)
{
    const float half = 0.5f * x;
    int32_t i;
    std::memcpy(&i, &x, sizeof(i));
    i = 0x5f3759df - (i >> 1);
    std::memcpy(&x, &i, sizeof(x));
    return x * (1.5f - half * x * x);
}

template <typename T> T& ParticleRecords<T>::Append()
{
    if (count >= capacity)
    {
        const int32_t fresh = count ? 2 * count : kMinRecords;
        data = Reallocate(data, capacity, fresh);
        capacity = fresh;
    }
    return data[count++];
}

template <typename T> void ParticleRecords<T>::Reserve(int32_t n)
{
    if (n <= capacity) return;
    int32_t fresh = capacity ? capacity : kMinRecords;
    while (fresh < n)
        fresh = fresh <= INT32_MAX / 2 ? 2 * fresh : INT32_MAX;
    data = Reallocate(data, capacity, fresh);
    capacity = fresh;
}

template <typename T> void ParticleRecords<T>::Free()
{
    std::free(data);
    data = nullptr;
    count = capacity = 0;
}

template struct ParticleRecords<ParticleProxy>;
template struct ParticleRecords<ParticleContact>;
template struct ParticleRecords<ParticleBodyContact>;
template struct ParticleRecords<ParticlePair>;
template struct ParticleRecords<ParticleTriad>;

// ---------------------------------------------------------------------------

CPhysicsParticles::CPhysicsParticles(b2World* world) : m_world(world) {}

CPhysicsParticles::~CPhysicsParticles()
{
    while (m_groupList != nullptr)
        FreeGroup(m_groupList);
    auto freeOwned = [](auto& buffer)
    {
        if (buffer.userCapacity == 0) std::free(buffer.data);
    };
    freeOwned(m_flags);
    freeOwned(m_positions);
    freeOwned(m_velocities);
    freeOwned(m_colours);
    freeOwned(m_userData);
    std::free(m_accumulation);
    std::free(m_accumulation2);
    std::free(m_depth);
    std::free(m_groupBuffer);
    m_proxies.Free();
    m_proxyScratch.Free();
    m_contacts.Free();
    m_bodyContacts.Free();
    m_pairs.Free();
    m_triads.Free();
}

void CPhysicsParticles::SetParticleDensity(float density)
{
    m_density = density;
    m_inverseDensity = 1.0f / density;
}

void CPhysicsParticles::SetParticleRadius(float radius)
{
    m_diameter = 2.0f * radius;
    m_squaredDiameter = m_diameter * m_diameter;
    m_inverseDiameter = 1.0f / m_diameter;
    m_proxiesDirty = true; // tags are in diameters
}

float CPhysicsParticles::GetParticleMass() const
{
    const float stride = GetParticleStride();
    return m_density * stride * stride;
}

float CPhysicsParticles::GetParticleInvMass() const
{
    return 1.777777f * m_inverseDensity * m_inverseDiameter * m_inverseDiameter;
}

float CPhysicsParticles::GetCriticalVelocitySquared(const ParticleStep& step) const
{
    const float v = GetCriticalVelocity(step);
    return v * v;
}

float CPhysicsParticles::GetCriticalPressure(const ParticleStep& step) const
{
    return m_density * GetCriticalVelocitySquared(step);
}

// ---- arrays ----

template <typename T> T* CPhysicsParticles::RequestParticleBuffer(T* buffer)
{
    if (buffer == nullptr)
    {
        buffer = static_cast<T*>(std::calloc((size_t)std::max(m_internalAllocatedCapacity, 1), sizeof(T)));
        if (buffer == nullptr) throw std::bad_alloc();
    }
    return buffer;
}

template float* CPhysicsParticles::RequestParticleBuffer<float>(float*);
template b2Vec2* CPhysicsParticles::RequestParticleBuffer<b2Vec2>(b2Vec2*);
template ParticleColour* CPhysicsParticles::RequestParticleBuffer<ParticleColour>(ParticleColour*);

template <typename T>
void CPhysicsParticles::ReallocateParticleBuffer(ParticleBuffer<T>* buffer, int32_t oldCapacity,
                                                 int32_t newCapacity, bool deferred)
{
    // A caller's array is never grown; a deferred array grows only once it exists.
    if (buffer->userCapacity != 0) return;
    if (deferred && buffer->data == nullptr) return;
    buffer->data = Reallocate(buffer->data, oldCapacity, newCapacity);
}

template <typename T>
void CPhysicsParticles::SetParticleBuffer(ParticleBuffer<T>* buffer, T* data, int32_t capacity)
{
    if (buffer->userCapacity == 0) std::free(buffer->data);
    buffer->data = data;
    buffer->userCapacity = capacity;
}

void CPhysicsParticles::SetParticleFlagsBuffer(uint32_t* data, int32_t capacity)
{
    SetParticleBuffer(&m_flags, data, capacity);
}
void CPhysicsParticles::SetParticlePositionBuffer(b2Vec2* data, int32_t capacity)
{
    SetParticleBuffer(&m_positions, data, capacity);
}
void CPhysicsParticles::SetParticleVelocityBuffer(b2Vec2* data, int32_t capacity)
{
    SetParticleBuffer(&m_velocities, data, capacity);
}
void CPhysicsParticles::SetParticleColorBuffer(ParticleColour* data, int32_t capacity)
{
    SetParticleBuffer(&m_colours, data, capacity);
}
void CPhysicsParticles::SetParticleUserDataBuffer(intptr_t* data, int32_t capacity)
{
    SetParticleBuffer(&m_userData, data, capacity);
}

ParticleColour* CPhysicsParticles::GetParticleColorBuffer()
{
    m_colours.data = RequestParticleBuffer(m_colours.data);
    return m_colours.data;
}

intptr_t* CPhysicsParticles::GetParticleUserDataBuffer()
{
    m_userData.data = RequestParticleBuffer(m_userData.data);
    return m_userData.data;
}

// ---- particles ----

int32_t CPhysicsParticles::CreateParticle(const ParticleDef& def)
{
    if (IsLocked()) return 0;
    if (m_count >= m_internalAllocatedCapacity)
    {
        int32_t capacity = m_count ? 2 * m_count : kMinRecords;
        capacity = LimitCapacity(capacity, kParticleHardLimit);
        capacity = LimitCapacity(capacity, m_maxCount);
        capacity = LimitCapacity(capacity, m_flags.userCapacity);
        capacity = LimitCapacity(capacity, m_positions.userCapacity);
        capacity = LimitCapacity(capacity, m_velocities.userCapacity);
        capacity = LimitCapacity(capacity, m_colours.userCapacity);
        capacity = LimitCapacity(capacity, m_userData.userCapacity);
        if (m_internalAllocatedCapacity < capacity)
        {
            const int32_t old = m_internalAllocatedCapacity;
            ReallocateParticleBuffer(&m_flags, old, capacity, false);
            ReallocateParticleBuffer(&m_positions, old, capacity, false);
            ReallocateParticleBuffer(&m_velocities, old, capacity, false);
            m_accumulation = Reallocate(m_accumulation, old, capacity);
            m_groupBuffer = Reallocate(m_groupBuffer, old, capacity);
            if (m_accumulation2 != nullptr) m_accumulation2 = Reallocate(m_accumulation2, old, capacity);
            if (m_depth != nullptr) m_depth = Reallocate(m_depth, old, capacity);
            ReallocateParticleBuffer(&m_colours, old, capacity, true);
            ReallocateParticleBuffer(&m_userData, old, capacity, true);
            m_internalAllocatedCapacity = capacity;
        }
    }
    if (m_count >= m_internalAllocatedCapacity)
    {
        ++m_refusal.full;
        return -1;
    }
    const int32_t index = m_count++;
    m_flags.data[index] = def.flags;
    m_positions.data[index] = def.position;
    m_velocities.data[index] = def.velocity;
    m_groupBuffer[index] = nullptr;
    if (m_depth != nullptr) m_depth[index] = 0.0f;
    if (m_colours.data != nullptr || !def.colour.IsZero())
    {
        m_colours.data = RequestParticleBuffer(m_colours.data);
        m_colours.data[index] = def.colour;
    }
    if (m_userData.data != nullptr || def.userData != 0)
    {
        m_userData.data = RequestParticleBuffer(m_userData.data);
        m_userData.data[index] = def.userData;
    }
    ParticleProxy& proxy = m_proxies.Append();
    proxy.index = index;
    proxy.tag = 0;
    m_proxiesDirty = true;
    return index;
}

void CPhysicsParticles::DestroyParticle(int32_t index, bool callDestructionListener)
{
    // The script functions pass any index through: outside the particles it means nothing.
    if (index < 0 || index >= m_count) return;
    uint32_t flags = kParticleZombie;
    if (callDestructionListener) flags |= kParticleDestructionListener;
    m_flags.data[index] |= flags;
}

void CPhysicsParticles::SolveZombie()
{
    m_newIndices.resize((size_t)m_count);
    int32_t* newIndices = m_newIndices.data();
    int32_t w = 0;
    for (int32_t i = 0; i < m_count; ++i)
    {
        const uint32_t flags = m_flags.data[i];
        if (flags & kParticleZombie)
        {
            if (m_listener != nullptr && (flags & kParticleDestructionListener)) m_listener->SayGoodbye(i);
            newIndices[i] = -1;
            continue;
        }
        newIndices[i] = w;
        if (i != w)
        {
            m_flags.data[w] = m_flags.data[i];
            m_positions.data[w] = m_positions.data[i];
            m_velocities.data[w] = m_velocities.data[i];
            m_groupBuffer[w] = m_groupBuffer[i];
            if (m_depth != nullptr) m_depth[w] = m_depth[i];
            if (m_colours.data != nullptr) m_colours.data[w] = m_colours.data[i];
            if (m_userData.data != nullptr) m_userData.data[w] = m_userData.data[i];
        }
        ++w;
    }

    for (ParticleProxy& p : m_proxies)
        p.index = newIndices[p.index];
    RemoveIf(m_proxies, [](const ParticleProxy& p) { return p.index < 0; });
    for (ParticleContact& c : m_contacts)
    {
        c.indexA = newIndices[c.indexA];
        c.indexB = newIndices[c.indexB];
    }
    RemoveIf(m_contacts, [](const ParticleContact& c) { return c.indexA < 0 || c.indexB < 0; });
    for (ParticleBodyContact& c : m_bodyContacts)
        c.index = newIndices[c.index];
    RemoveIf(m_bodyContacts, [](const ParticleBodyContact& c) { return c.index < 0; });
    for (ParticlePair& p : m_pairs)
    {
        p.indexA = newIndices[p.indexA];
        p.indexB = newIndices[p.indexB];
    }
    RemoveIf(m_pairs, [](const ParticlePair& p) { return p.indexA < 0 || p.indexB < 0; });
    for (ParticleTriad& t : m_triads)
    {
        t.indexA = newIndices[t.indexA];
        t.indexB = newIndices[t.indexB];
        t.indexC = newIndices[t.indexC];
    }
    RemoveIf(m_triads, [](const ParticleTriad& t) { return t.indexA < 0 || t.indexB < 0 || t.indexC < 0; });

    for (CPhysicsParticleGroup* g = m_groupList; g != nullptr; g = g->m_next)
    {
        int32_t first = m_count, last = 0;
        bool modified = false;
        for (int32_t i = g->m_first; i < g->m_last; ++i)
        {
            const int32_t j = newIndices[i];
            if (j >= 0)
            {
                first = std::min(first, j);
                last = std::max(last, j + 1);
            }
            else
                modified = true;
        }
        if (first < last)
        {
            g->m_first = first;
            g->m_last = last;
            if (modified && (g->m_groupFlags & kParticleGroupRigid)) g->m_toBeSplit = true;
        }
        else
        {
            g->m_first = 0;
            g->m_last = 0;
            if (g->m_destroyAutomatically) g->m_toBeDestroyed = true;
        }
    }
    m_count = w;

    for (CPhysicsParticleGroup* g = m_groupList; g != nullptr;)
    {
        CPhysicsParticleGroup* next = g->m_next;
        if (g->m_toBeDestroyed) DestroyParticleGroup(g);
        g = next;
    }
}

void CPhysicsParticles::RotateBuffer(int32_t start, int32_t mid, int32_t end)
{
    if (start == mid || mid == end) return;
    auto rotate = [&](auto* array)
    {
        if (array != nullptr) std::rotate(array + start, array + mid, array + end);
    };
    rotate(m_flags.data);
    rotate(m_positions.data);
    rotate(m_velocities.data);
    rotate(m_groupBuffer);
    rotate(m_depth);
    rotate(m_colours.data);
    rotate(m_userData.data);
    auto renumber = [&](int32_t i) -> int32_t
    {
        if (i < start) return i;
        if (i < mid) return i + end - mid;
        if (i < end) return i + start - mid;
        return i;
    };
    for (ParticleProxy& p : m_proxies)
        p.index = renumber(p.index);
    for (ParticleContact& c : m_contacts)
    {
        c.indexA = renumber(c.indexA);
        c.indexB = renumber(c.indexB);
    }
    for (ParticleBodyContact& c : m_bodyContacts)
        c.index = renumber(c.index);
    for (ParticlePair& p : m_pairs)
    {
        p.indexA = renumber(p.indexA);
        p.indexB = renumber(p.indexB);
    }
    for (ParticleTriad& t : m_triads)
    {
        t.indexA = renumber(t.indexA);
        t.indexB = renumber(t.indexB);
        t.indexC = renumber(t.indexC);
    }
    for (CPhysicsParticleGroup* g = m_groupList; g != nullptr; g = g->m_next)
    {
        g->m_first = renumber(g->m_first);
        g->m_last = renumber(g->m_last - 1) + 1;
    }
}

// ---- spatial index and contacts ----

ParticleRefusal CPhysicsParticles::TakeRefusal()
{
    const ParticleRefusal out = m_refusal;
    m_refusal = ParticleRefusal();
    return out;
}

namespace
{
// A stable radix sort of n proxies from src by tag - lo, in passes digits of
// digitBits each (low digit first); returns the array that holds the result
// (src or dst, they take turns).
template <int passes>
ParticleProxy* RadixSort(ParticleProxy* src, ParticleProxy* dst, int32_t n, uint32_t lo, int digitBits)
{
    const uint32_t mask = (1u << digitBits) - 1;
    const size_t buckets = (size_t)mask + 1;
    int32_t starts[passes][1 << kRadixBits];
    for (int pass = 0; pass < passes; ++pass)
        std::fill(starts[pass], starts[pass] + buckets, 0);
    for (int32_t i = 0; i < n; ++i)
    {
        const uint32_t key = src[i].tag - lo;
        for (int pass = 0; pass < passes; ++pass)
            ++starts[pass][(key >> (pass * digitBits)) & mask];
    }
    for (int pass = 0; pass < passes; ++pass)
    {
        int32_t* start = starts[pass];
        int32_t sum = 0;
        for (size_t d = 0; d < buckets; ++d)
        {
            const int32_t k = start[d];
            start[d] = sum;
            sum += k;
        }
        const int shift = pass * digitBits;
        for (int32_t i = 0; i < n; ++i)
            dst[start[((src[i].tag - lo) >> shift) & mask]++] = src[i];
        std::swap(src, dst);
    }
    return src;
}
} // namespace

void CPhysicsParticles::RefreshProxies()
{
    // One proxy for each particle, made in index order and sorted by tag with
    // a stable radix sort: proxies are in ascending order of tag and, among
    // equal tags, of particle index, so the order (and with it the order of
    // contacts) follows from the positions alone.
    const int32_t n = m_count;
    m_proxies.Reserve(n);
    m_proxyScratch.Reserve(n);
    ParticleProxy* src = m_proxyScratch.data;
    uint32_t lo = UINT32_MAX, hi = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        const b2Vec2& pos = m_positions.data[i];
        const uint32_t tag = ComputeTag(m_inverseDiameter * pos.x, m_inverseDiameter * pos.y);
        src[i].index = i;
        src[i].tag = tag;
        lo = std::min(lo, tag);
        hi = std::max(hi, tag);
    }
    // Digits of at most kRadixBits over the tags' span above the lowest tag:
    // a tank of water spans some 25 bits, three passes.
    const int bits = hi > lo ? 32 - std::countl_zero(hi - lo) : 0;
    const int passes = (bits + kRadixBits - 1) / kRadixBits;
    const int digitBits = passes ? (bits + passes - 1) / passes : 0;
    ParticleProxy* dst = m_proxies.data;
    if (passes == 1) src = RadixSort<1>(src, dst, n, lo, digitBits);
    if (passes == 2) src = RadixSort<2>(src, dst, n, lo, digitBits);
    if (passes == 3) src = RadixSort<3>(src, dst, n, lo, digitBits);
    if (src != m_proxies.data)
    {
        std::swap(m_proxies.data, m_proxyScratch.data);
        std::swap(m_proxies.capacity, m_proxyScratch.capacity);
    }
    m_proxies.count = n;
    m_proxiesDirty = false;
}

void CPhysicsParticles::UpdateContacts(bool exceptZombie)
{
    RefreshProxies();
    // Tags, positions and flags in the proxies' order, so that the search
    // below reads them in sequence rather than all over the particle arrays;
    // a contact count for each proxy (each particle has one).
    const int32_t n = m_proxies.count;
    m_contactCounts.assign((size_t)n, 0);
    m_proxySlots.resize((size_t)n);
    m_proxyTags.resize((size_t)n);
    const ParticleProxy* proxies = m_proxies.data;
    ProxySlot* slots = m_proxySlots.data();
    uint32_t* tags = m_proxyTags.data();
    int32_t* counts = m_contactCounts.data();
    for (int32_t i = 0; i < n; ++i)
    {
        const int32_t index = proxies[i].index;
        tags[i] = proxies[i].tag;
        slots[i].position = m_positions.data[index];
        slots[i].flags = m_flags.data[index];
        slots[i].index = index;
    }
    const float squaredDiameter = m_squaredDiameter, inverseDiameter = m_inverseDiameter;
    m_contacts.count = 0;
    ParticleContact* out = m_contacts.data;
    int32_t count = 0, capacity = m_contacts.capacity;
    int32_t c = 0; // the first proxy not left of bottomLeft, moving forward only
    for (int32_t a = 0; a < n; ++a)
    {
        // One proxy adds at most kParticleMaxContacts contacts; one record
        // more is written (and not counted) by a rejected candidate.
        if (capacity - count <= kParticleMaxContacts)
        {
            m_contacts.count = count;
            m_contacts.Reserve(count + kParticleMaxContacts + 1);
            out = m_contacts.data;
            capacity = m_contacts.capacity;
        }
        const uint32_t tag = tags[a];
        const ProxySlot sa = slots[a];
        int32_t na = counts[a];
        // Every candidate is written in the next record and counted only
        // when it touches and neither particle has its fill of contacts:
        // no branch on the test, which goes either way. The record holds the
        // squared distance and offset until the search is done.
        auto add = [&](int32_t b)
        {
            const ProxySlot& sb = slots[b];
            const b2Vec2 d = sb.position - sa.position;
            const float s = b2Dot(d, d);
            const int32_t nb = counts[b];
            const int32_t ok = (s < squaredDiameter) & (na < kParticleMaxContacts) & (nb < kParticleMaxContacts);
            ParticleContact& k = out[count];
            k.indexA = sa.index;
            k.indexB = sb.index;
            k.flags = sa.flags | sb.flags;
            k.weight = s; // weight and normal follow below
            k.normal = d;
            count += ok;
            na += ok;
            counts[b] = nb + ok;
        };
        const uint32_t right = ComputeRelativeTag(tag, 1, 0);
        int32_t limit = a + 1 + std::min(kParticleMaxScan, n - (a + 1));
        for (int32_t b = a + 1; b < limit && tags[b] <= right; ++b)
            add(b);
        const uint32_t bottomLeft = ComputeRelativeTag(tag, -1, 1);
        while (c < n && tags[c] < bottomLeft)
            ++c;
        const uint32_t bottomRight = ComputeRelativeTag(tag, 1, 1);
        limit = c + std::min(kParticleMaxScan, n - c);
        for (int32_t b = c; b < limit && tags[b] <= bottomRight; ++b)
            add(b);
        counts[a] = na;
    }
    m_contacts.count = count;
    // The weight and unit normal of the contacts kept, from the squared
    // distance and the offset the search left in them.
    for (ParticleContact& k : m_contacts)
    {
        const float s = k.weight;
        const float r = Particle_InvSqrt(s);
        k.weight = 1.0f - s * r * inverseDiameter;
        k.normal = r * k.normal;
    }
    if (exceptZombie)
        RemoveIf(m_contacts, [](const ParticleContact& c) { return (c.flags & kParticleZombie) != 0; });
}

void CPhysicsParticles::ProxyRun(const b2AABB& aabb, const ParticleProxy** first,
                                 const ParticleProxy** last) const
{
    const ParticleProxy* begin = m_proxies.data;
    const ParticleProxy* end = m_proxies.data + m_proxies.count;
    const uint32_t lower =
        ComputeTag(m_inverseDiameter * aabb.lowerBound.x, m_inverseDiameter * aabb.lowerBound.y);
    const uint32_t upper =
        ComputeTag(m_inverseDiameter * aabb.upperBound.x, m_inverseDiameter * aabb.upperBound.y);
    *first =
        std::lower_bound(begin, end, lower, [](const ParticleProxy& p, uint32_t t) { return p.tag < t; });
    *last =
        std::upper_bound(*first, end, upper, [](uint32_t t, const ParticleProxy& p) { return t < p.tag; });
}

void CPhysicsParticles::QueryAABB(ParticleQueryCallback* callback, const b2AABB& aabb)
{
    if (m_proxies.count == 0) return;
    if (m_proxiesDirty) RefreshProxies();
    const ParticleProxy *first, *last;
    ProxyRun(aabb, &first, &last);
    for (const ParticleProxy* p = first; p < last; ++p)
    {
        const b2Vec2& pos = m_positions.data[p->index];
        if (aabb.lowerBound.x < pos.x && pos.x < aabb.upperBound.x && aabb.lowerBound.y < pos.y &&
            pos.y < aabb.upperBound.y)
            if (!callback->ReportParticle(p->index)) break;
    }
}

void CPhysicsParticles::RayCast(ParticleRayCastCallback* callback, const b2Vec2& point1, const b2Vec2& point2)
{
    if (m_proxies.count == 0) return;
    if (m_proxiesDirty) RefreshProxies();
    b2AABB box;
    box.lowerBound = b2Min(point1, point2) - b2Vec2(m_diameter, m_diameter);
    box.upperBound = b2Max(point1, point2) + b2Vec2(m_diameter, m_diameter);
    const ParticleProxy *first, *last;
    ProxyRun(box, &first, &last);
    float fraction = 1.0f;
    const b2Vec2 v = point2 - point1;
    const float v2 = b2Dot(v, v);
    for (const ParticleProxy* proxy = first; proxy < last; ++proxy)
    {
        const int32_t i = proxy->index;
        const b2Vec2 p = point1 - m_positions.data[i];
        const float pv = b2Dot(p, v);
        const float p2 = b2Dot(p, p);
        const float determinant = pv * pv - v2 * (p2 - m_squaredDiameter);
        if (!(determinant >= 0.0f)) continue;
        const float sqrtDeterminant = std::sqrt(determinant);
        float t = (-pv - sqrtDeterminant) / v2;
        if (t > fraction) continue;
        if (t < 0.0f)
        {
            t = (-pv + sqrtDeterminant) / v2;
            if (t < 0.0f || t > fraction) continue;
        }
        if (!(t >= 0.0f)) continue; // v2 == 0: a ray of no length hits nothing
        b2Vec2 n = p + t * v;
        n.Normalize();
        const float f = callback->ReportParticle(i, point1 + t * v, n, t);
        fraction = std::min(fraction, f);
        if (fraction <= 0.0f) break;
    }
}

namespace
{
struct DestroyInShapeCallback final : ParticleQueryCallback
{
    CPhysicsParticles* system;
    const b2Shape* shape;
    b2Transform xf;
    bool callDestructionListener;
    int32_t destroyed = 0;

    bool ReportFixture(b2Fixture*) override { return false; }
    bool ReportParticle(int32_t index) override
    {
        if (shape->TestPoint(xf, system->GetParticlePositionBuffer()[index]))
        {
            system->DestroyParticle(index, callDestructionListener);
            ++destroyed;
        }
        return true;
    }
};
} // namespace

int32_t CPhysicsParticles::DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf,
                                                   bool callDestructionListener)
{
    if (IsLocked()) return 0;
    DestroyInShapeCallback callback;
    callback.system = this;
    callback.shape = &shape;
    callback.xf = xf;
    callback.callDestructionListener = callDestructionListener;
    b2AABB aabb;
    shape.ComputeAABB(&aabb, xf, 0);
    QueryWorld(&callback, aabb);
    return callback.destroyed;
}

void CPhysicsParticles::QueryWorld(ParticleQueryCallback* callback, const b2AABB& aabb)
{
    m_world->QueryAABB(callback, aabb);
    QueryAABB(callback, aabb);
}

void CPhysicsParticles::RayCastWorld(ParticleRayCastCallback* callback, const b2Vec2& point1,
                                     const b2Vec2& point2)
{
    m_world->RayCast(callback, point1, point2);
    RayCast(callback, point1, point2);
}

void CPhysicsParticles::ForgetBody(const b2Body* body)
{
    m_previous.erase(std::remove_if(m_previous.begin(), m_previous.end(),
                                    [body](const auto& e) { return e.first == body; }),
                     m_previous.end());
    RemoveIf(m_bodyContacts, [body](const ParticleBodyContact& c) { return c.body == body; });
}

float CPhysicsParticles::ComputeParticleCollisionEnergy() const
{
    float sum = 0.0f;
    for (int32_t k = 0; k < m_contacts.count; ++k)
    {
        const ParticleContact& c = m_contacts.data[k];
        const b2Vec2 v = m_velocities.data[c.indexB] - m_velocities.data[c.indexA];
        const float vn = b2Dot(v, c.normal);
        if (vn < 0.0f) sum += vn * vn;
    }
    return 0.5f * GetParticleMass() * sum;
}
