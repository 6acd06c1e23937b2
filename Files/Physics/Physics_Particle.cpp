// The particle system's data: arrays and their growth, creation and marking
// of particles, compaction and rotation with the renumbering of everything
// that refers to particles; the spatial tags, particle contacts, box queries
// and ray casts over the sorted proxies.
#include "Physics/Physics_Particle.h"
#include "Platform/Platform_Memory.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <new>
#include <type_traits>

namespace
{
constexpr int32_t kMinRecords = 256;
constexpr float kFloatMax = 3.4028235e38f;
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

// Every array here holds plain values, so the C allocator may move a large
// one by remapping its pages rather than copying them.
template <typename T> T* Reallocate(T* old, int32_t newCapacity)
{
    static_assert(std::is_trivially_copyable_v<T>);
    T* fresh = static_cast<T*>(std::realloc(old, sizeof(T) * (size_t)newCapacity));
    if (fresh == nullptr) OutOfMemoryHandler();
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
    // Wraps for inputs with the sign bit set (negative NaN), as the four-lane form does.
    const uint32_t u = 0x5f3759dfu - static_cast<uint32_t>(i >> 1);
    std::memcpy(&x, &u, sizeof(x));
    return x * (1.5f - half * x * x);
}

template <typename T> T& ParticleRecords<T>::Append()
{
    if (count >= capacity)
    {
        const int32_t fresh = count ? 2 * count : kMinRecords;
        data = Reallocate(data, fresh);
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
    data = Reallocate(data, fresh);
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
template struct ParticleRecords<int32_t>;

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
    m_pairA.Free();
    m_pairB.Free();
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
        if (buffer == nullptr) OutOfMemoryHandler();
    }
    return buffer;
}

template float* CPhysicsParticles::RequestParticleBuffer<float>(float*);
template b2Vec2* CPhysicsParticles::RequestParticleBuffer<b2Vec2>(b2Vec2*);
template ParticleColour* CPhysicsParticles::RequestParticleBuffer<ParticleColour>(ParticleColour*);

template <typename T>
void CPhysicsParticles::ReallocateParticleBuffer(ParticleBuffer<T>* buffer, int32_t newCapacity,
                                                 bool deferred)
{
    // A caller's array is never grown; a deferred array grows only once it exists.
    if (buffer->userCapacity != 0) return;
    if (deferred && buffer->data == nullptr) return;
    buffer->data = Reallocate(buffer->data, newCapacity);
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
            ReallocateParticleBuffer(&m_flags, capacity, false);
            ReallocateParticleBuffer(&m_positions, capacity, false);
            ReallocateParticleBuffer(&m_velocities, capacity, false);
            m_accumulation = Reallocate(m_accumulation, capacity);
            m_groupBuffer = Reallocate(m_groupBuffer, capacity);
            if (m_accumulation2 != nullptr) m_accumulation2 = Reallocate(m_accumulation2, capacity);
            if (m_depth != nullptr) m_depth = Reallocate(m_depth, capacity);
            ReallocateParticleBuffer(&m_colours, capacity, true);
            ReallocateParticleBuffer(&m_userData, capacity, true);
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

namespace
{
// For each mask of four lanes, the lanes set in it packed to the front, and
// how many there are.
struct LanePacking
{
    alignas(16) int32_t lanes[16][4];
    int32_t counts[16];
};
constexpr LanePacking MakeLanePacking()
{
    LanePacking p{};
    for (int m = 0; m < 16; ++m)
    {
        int k = 0;
        for (int lane = 0; lane < 4; ++lane)
            if (m & (1 << lane)) p.lanes[m][k++] = lane;
        p.counts[m] = k;
    }
    return p;
}
constexpr LanePacking kLanePacking = MakeLanePacking();

// The candidates b of proxy a from b up to limit whose tag is at most last:
// those that touch a are appended to the pairs (outA, outB) four candidates
// at a time, with no branch on the distance test (each group writes four
// entries and counts only the touching ones, packed to the front). The tags
// are sorted, so the candidates whose tag passes are a run from the first:
// the scan stops at the first group that is not all candidates.
inline int32_t ScanCandidates(const uint32_t* tags, const float* xs, const float* ys, int32_t a, int32_t b,
                              int32_t limit, uint32_t last, __m128 xa, __m128 ya, __m128 squaredDiameter,
                              int32_t* outA, int32_t* outB, int32_t count)
{
    const __m128i sign = _mm_set1_epi32(INT32_MIN);
    const __m128i lastBiased = _mm_set1_epi32((int32_t)(last ^ 0x80000000u));
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i limits = _mm_set1_epi32(limit);
    const __m128i as = _mm_set1_epi32(a);
    for (;;)
    {
        // Unsigned tag <= last, as a signed comparison of the biased values.
        const __m128i tag = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tags + b)), sign);
        const __m128i bs = _mm_set1_epi32(b);
        const __m128i inRange = _mm_andnot_si128(_mm_cmpgt_epi32(tag, lastBiased),
                                                 _mm_cmplt_epi32(_mm_add_epi32(bs, lanes), limits));
        const __m128 dx = _mm_sub_ps(_mm_loadu_ps(xs + b), xa);
        const __m128 dy = _mm_sub_ps(_mm_loadu_ps(ys + b), ya);
        const __m128 s = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
        const int valid = _mm_movemask_ps(_mm_castsi128_ps(inRange));
        const int touching = valid & _mm_movemask_ps(_mm_cmplt_ps(s, squaredDiameter));
        const __m128i packed =
            _mm_add_epi32(bs, _mm_load_si128(reinterpret_cast<const __m128i*>(kLanePacking.lanes[touching])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outA + count), as);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outB + count), packed);
        count += kLanePacking.counts[touching];
        if (valid != 0xF) return count;
        b += 4;
    }
}

// The first proxy from c whose tag is not below bound (the tags past the
// last proxy are UINT32_MAX, never below).
inline int32_t SkipBelow(const uint32_t* tags, int32_t c, uint32_t bound)
{
    const __m128i sign = _mm_set1_epi32(INT32_MIN);
    const __m128i boundBiased = _mm_set1_epi32((int32_t)(bound ^ 0x80000000u));
    for (;;)
    {
        const __m128i tag = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tags + c)), sign);
        const int below = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(tag, boundBiased)));
        if (below != 0xF) return c + __builtin_ctz(~below);
        c += 4;
    }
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
    const b2Vec2* positions = m_positions.data;
    uint32_t lo = UINT32_MAX, hi = 0;
    auto tagOne = [&](int32_t i)
    {
        const uint32_t tag =
            ComputeTag(m_inverseDiameter * positions[i].x, m_inverseDiameter * positions[i].y);
        src[i].index = i;
        src[i].tag = tag;
        lo = std::min(lo, tag);
        hi = std::max(hi, tag);
    };
    // Four particles at a time, with ComputeTag's arithmetic in each lane,
    // where every value to truncate lies within the 32-bit integers: there
    // the four-lane truncation gives the low 32 bits of Trunc's 64-bit one.
    // A group with any other value goes one particle at a time. The lowest
    // and highest tags are kept as signed lanes with the sign bit flipped.
    const __m128 inverseDiameters = _mm_set1_ps(m_inverseDiameter);
    const __m128 yOffsets = _mm_set1_ps((float)kYOffset), xScales = _mm_set1_ps(kXScale),
                 xOffsets = _mm_set1_ps((float)kXOffset);
    const __m128 lowest = _mm_set1_ps(-0x1p31f), beyond = _mm_set1_ps(0x1p31f);
    const __m128i sign = _mm_set1_epi32(INT32_MIN), lanes = _mm_setr_epi32(0, 1, 2, 3);
    __m128i los = _mm_set1_epi32(INT32_MAX), his = _mm_set1_epi32(INT32_MIN);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 p01 = _mm_loadu_ps(&positions[i].x), p23 = _mm_loadu_ps(&positions[i + 2].x);
        const __m128 x = _mm_mul_ps(inverseDiameters, _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128 y = _mm_mul_ps(inverseDiameters, _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128 row = _mm_add_ps(y, yOffsets);
        const __m128 column = _mm_add_ps(_mm_mul_ps(xScales, x), xOffsets);
        const __m128 within =
            _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(row, lowest), _mm_cmplt_ps(row, beyond)),
                       _mm_and_ps(_mm_cmpge_ps(column, lowest), _mm_cmplt_ps(column, beyond)));
        if (_mm_movemask_ps(within) != 0xF)
        {
            for (int32_t j = i; j < i + 4; ++j)
                tagOne(j);
            continue;
        }
        const __m128i tag =
            _mm_add_epi32(_mm_slli_epi32(_mm_cvttps_epi32(row), kYShift), _mm_cvttps_epi32(column));
        const __m128i index = _mm_add_epi32(_mm_set1_epi32(i), lanes);
        static_assert(sizeof(ParticleProxy) == 8 && offsetof(ParticleProxy, tag) == 4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(src + i), _mm_unpacklo_epi32(index, tag));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(src + i + 2), _mm_unpackhi_epi32(index, tag));
        const __m128i biased = _mm_xor_si128(tag, sign);
        const __m128i below = _mm_cmplt_epi32(biased, los), above = _mm_cmpgt_epi32(biased, his);
        los = _mm_or_si128(_mm_and_si128(below, biased), _mm_andnot_si128(below, los));
        his = _mm_or_si128(_mm_and_si128(above, biased), _mm_andnot_si128(above, his));
    }
    for (; i < n; ++i)
        tagOne(i);
    alignas(16) int32_t lows[4], highs[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lows), los);
    _mm_store_si128(reinterpret_cast<__m128i*>(highs), his);
    for (int lane = 0; lane < 4; ++lane)
    {
        lo = std::min(lo, (uint32_t)lows[lane] ^ 0x80000000u);
        hi = std::max(hi, (uint32_t)highs[lane] ^ 0x80000000u);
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
    m_tagDrift = 0.0f;
}

void CPhysicsParticles::UpdateContacts(bool exceptZombie)
{
    RefreshProxies();
    // Tags, coordinates and flags in the proxies' order, so that the search
    // reads them in sequence rather than all over the particle arrays; the
    // tags and coordinates run kProxyPad entries past the last proxy, tags of
    // UINT32_MAX, for the search's groups of four.
    const int32_t n = m_proxies.count;
    m_proxyTags.resize((size_t)n + kProxyPad);
    m_proxyX.resize((size_t)n + kProxyPad);
    m_proxyY.resize((size_t)n + kProxyPad);
    m_proxyFlags.resize((size_t)n);
    m_contactCounts.resize((size_t)n);
    const ParticleProxy* proxies = m_proxies.data;
    uint32_t* tags = m_proxyTags.data();
    float* xs = m_proxyX.data();
    float* ys = m_proxyY.data();
    uint32_t* flags = m_proxyFlags.data();
    for (int32_t i = 0; i < n; ++i)
    {
        const int32_t index = proxies[i].index;
        tags[i] = proxies[i].tag;
        xs[i] = m_positions.data[index].x;
        ys[i] = m_positions.data[index].y;
        flags[i] = m_flags.data[index];
    }
    for (int32_t i = n; i < n + kProxyPad; ++i)
    {
        tags[i] = UINT32_MAX;
        xs[i] = ys[i] = 0.0f;
    }
    // Without the bound on contacts per particle, then with it only when some
    // particle went past it: a search within the bound keeps every touching
    // candidate, so both give the same contacts whenever none goes past.
    // Where the proxies are sparse enough no particle can go past it, and
    // the contacts need no counting.
    SearchContacts(false);
    if (Sparse())
        FinishContacts(false);
    else if (!FinishContacts(true))
    {
        SearchContacts(true);
        FinishContacts(false);
    }
    if (exceptZombie)
        RemoveIf(m_contacts, [](const ParticleContact& c) { return (c.flags & kParticleZombie) != 0; });
}

void CPhysicsParticles::SearchContacts(bool bounded)
{
    const int32_t n = m_proxies.count;
    const uint32_t* tags = m_proxyTags.data();
    const float* xs = m_proxyX.data();
    const float* ys = m_proxyY.data();
    int32_t* counts = m_contactCounts.data();
    if (bounded) std::fill(counts, counts + n, 0);
    const float squaredDiameter = m_squaredDiameter;
    const __m128 squaredDiameters = _mm_set1_ps(squaredDiameter);
    // One proxy adds at most kParticleMaxScan pairs in each of its two scans,
    // and a scan writes up to three entries past its count.
    constexpr int32_t kRoom = 2 * kParticleMaxScan + kProxyPad;
    // Room at the start for four contacts a particle (a fluid has about
    // three), so the pairs rarely grow during the search; when they do, they
    // keep what the search wrote.
    if (m_pairA.capacity < 4 * n + kRoom)
    {
        m_pairA.Free();
        m_pairB.Free();
        m_pairA.Reserve(4 * n + kRoom);
        m_pairB.Reserve(4 * n + kRoom);
    }
    int32_t count = 0, capacity = std::min(m_pairA.capacity, m_pairB.capacity);
    int32_t *outA = m_pairA.data, *outB = m_pairB.data;
    int32_t c = 0; // the first proxy not left of bottomLeft, moving forward only
    for (int32_t a = 0; a < n; ++a)
    {
        if (capacity - count < kRoom)
        {
            m_pairA.Reserve(count + kRoom);
            m_pairB.Reserve(count + kRoom);
            capacity = std::min(m_pairA.capacity, m_pairB.capacity);
            outA = m_pairA.data;
            outB = m_pairB.data;
        }
        const uint32_t tag = tags[a];
        const uint32_t right = ComputeRelativeTag(tag, 1, 0);
        const uint32_t bottomLeft = ComputeRelativeTag(tag, -1, 1);
        const uint32_t bottomRight = ComputeRelativeTag(tag, 1, 1);
        const int32_t rightLimit = a + 1 + std::min(kParticleMaxScan, n - (a + 1));
        if (!bounded)
        {
            // Each particle's contacts as the first of the pair, for the check
            // of the bound after.
            const int32_t before = count;
            const __m128 xa = _mm_set1_ps(xs[a]), ya = _mm_set1_ps(ys[a]);
            count = ScanCandidates(tags, xs, ys, a, a + 1, rightLimit, right, xa, ya, squaredDiameters, outA,
                                   outB, count);
            c = SkipBelow(tags, c, bottomLeft);
            count = ScanCandidates(tags, xs, ys, a, c, c + std::min(kParticleMaxScan, n - c), bottomRight, xa,
                                   ya, squaredDiameters, outA, outB, count);
            counts[a] = count - before;
            continue;
        }
        // One candidate at a time, kept when it touches and neither particle
        // has its fill of contacts.
        int32_t na = counts[a];
        auto add = [&](int32_t b)
        {
            const float dx = xs[b] - xs[a], dy = ys[b] - ys[a];
            const float s = dx * dx + dy * dy;
            const int32_t nb = counts[b];
            const int32_t ok =
                (s < squaredDiameter) & (na < kParticleMaxContacts) & (nb < kParticleMaxContacts);
            outA[count] = a;
            outB[count] = b;
            count += ok;
            na += ok;
            counts[b] = nb + ok;
        };
        for (int32_t b = a + 1; b < rightLimit && tags[b] <= right; ++b)
            add(b);
        while (c < n && tags[c] < bottomLeft)
            ++c;
        const int32_t limit = c + std::min(kParticleMaxScan, n - c);
        for (int32_t b = c; b < limit && tags[b] <= bottomRight; ++b)
            add(b);
        counts[a] = na;
    }
    // The records are all written afresh: none need keeping when they grow.
    if (m_contacts.capacity < count)
    {
        m_contacts.Free();
        m_contacts.Reserve(std::max(count, 4 * n));
    }
    m_contacts.count = count;
}

bool CPhysicsParticles::Sparse() const
{
    // The search pairs a particle only with proxies of its own row whose
    // columns are within a diameter of its own, and of the rows above and
    // below likewise: three spans of tags two diameters wide. When no
    // kSparse + 1 consecutive sorted tags lie within two diameters, each span
    // holds at most kSparse proxies, and a particle touches at most
    // 3 kSparse - 1 others (the end of a row next to the start of the next
    // only makes the test stricter).
    constexpr int32_t kSparse = (kParticleMaxContacts + 1) / 3;
    constexpr uint32_t kSpan = 2u << kXShift;
    const int32_t n = m_proxies.count;
    const uint32_t* tags = m_proxyTags.data();
    bool sparse = true;
    for (int32_t i = 0; i + kSparse < n; ++i)
        sparse &= tags[i + kSparse] - tags[i] > kSpan;
    return sparse;
}

bool CPhysicsParticles::FinishContacts(bool checkBound)
{
    // The pairs are of proxies' positions in the sorted order; the records
    // get their particles, flags, weight and unit normal. When checking the
    // bound, each proxy's count of contacts as the first of a pair (left by
    // the search) gets those as the second.
    const float inverseDiameter = m_inverseDiameter;
    const ParticleProxy* proxies = m_proxies.data;
    const float* xs = m_proxyX.data();
    const float* ys = m_proxyY.data();
    const uint32_t* flags = m_proxyFlags.data();
    const int32_t* pairA = m_pairA.data;
    const int32_t* pairB = m_pairB.data;
    int32_t* counts = m_contactCounts.data();
    ParticleContact* out = m_contacts.data;
    const int32_t count = m_contacts.count;
    // Four contacts at a time, each lane with the arithmetic of one contact
    // below (the same operations in the same order, so the same bits).
    const __m128 inverseDiameters = _mm_set1_ps(inverseDiameter);
    const __m128 halves = _mm_set1_ps(0.5f), threeHalves = _mm_set1_ps(1.5f), ones = _mm_set1_ps(1.0f);
    const __m128i magic = _mm_set1_epi32(0x5f3759df);
    int32_t k = 0;
    for (; k + 4 <= count; k += 4)
    {
        const int32_t a0 = pairA[k], a1 = pairA[k + 1], a2 = pairA[k + 2], a3 = pairA[k + 3];
        const int32_t b0 = pairB[k], b1 = pairB[k + 1], b2 = pairB[k + 2], b3 = pairB[k + 3];
        const __m128 dx = _mm_sub_ps(_mm_setr_ps(xs[b0], xs[b1], xs[b2], xs[b3]),
                                     _mm_setr_ps(xs[a0], xs[a1], xs[a2], xs[a3]));
        const __m128 dy = _mm_sub_ps(_mm_setr_ps(ys[b0], ys[b1], ys[b2], ys[b3]),
                                     _mm_setr_ps(ys[a0], ys[a1], ys[a2], ys[a3]));
        const __m128 s = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
        // Particle_InvSqrt of each lane.
        const __m128 half = _mm_mul_ps(halves, s);
        const __m128 x = _mm_castsi128_ps(_mm_sub_epi32(magic, _mm_srai_epi32(_mm_castps_si128(s), 1)));
        const __m128 r = _mm_mul_ps(x, _mm_sub_ps(threeHalves, _mm_mul_ps(_mm_mul_ps(half, x), x)));
        // The weights, the last field of the rows below.
        __m128 r3 = _mm_sub_ps(ones, _mm_mul_ps(_mm_mul_ps(s, r), inverseDiameters));
        const __m128 nx = _mm_mul_ps(r, dx), ny = _mm_mul_ps(r, dy);
        const __m128 n01 = _mm_unpacklo_ps(nx, ny), n23 = _mm_unpackhi_ps(nx, ny);
        // The fields by lane turned into each record's particles, flags and
        // weight, stored as one row of 16 bytes and its normal as 8 rather
        // than a store for every field.
        __m128 r0 = _mm_castsi128_ps(
            _mm_setr_epi32(proxies[a0].index, proxies[a1].index, proxies[a2].index, proxies[a3].index));
        __m128 r1 = _mm_castsi128_ps(
            _mm_setr_epi32(proxies[b0].index, proxies[b1].index, proxies[b2].index, proxies[b3].index));
        __m128 r2 = _mm_castsi128_ps(_mm_or_si128(
            _mm_setr_epi32((int32_t)flags[a0], (int32_t)flags[a1], (int32_t)flags[a2], (int32_t)flags[a3]),
            _mm_setr_epi32((int32_t)flags[b0], (int32_t)flags[b1], (int32_t)flags[b2], (int32_t)flags[b3])));
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        static_assert(offsetof(ParticleContact, weight) == 12 && offsetof(ParticleContact, normal) == 16);
        ParticleContact* c = out + k;
        _mm_storeu_ps(reinterpret_cast<float*>(&c[0]), r0);
        _mm_storel_pi(reinterpret_cast<__m64*>(&c[0].normal), n01);
        _mm_storeu_ps(reinterpret_cast<float*>(&c[1]), r1);
        _mm_storeh_pi(reinterpret_cast<__m64*>(&c[1].normal), n01);
        _mm_storeu_ps(reinterpret_cast<float*>(&c[2]), r2);
        _mm_storel_pi(reinterpret_cast<__m64*>(&c[2].normal), n23);
        _mm_storeu_ps(reinterpret_cast<float*>(&c[3]), r3);
        _mm_storeh_pi(reinterpret_cast<__m64*>(&c[3].normal), n23);
        if (checkBound)
        {
            ++counts[b0];
            ++counts[b1];
            ++counts[b2];
            ++counts[b3];
        }
    }
    for (; k < count; ++k)
    {
        const int32_t a = pairA[k], b = pairB[k];
        const float dx = xs[b] - xs[a], dy = ys[b] - ys[a];
        const float s = dx * dx + dy * dy;
        const float r = Particle_InvSqrt(s);
        ParticleContact& c = out[k];
        c.indexA = proxies[a].index;
        c.indexB = proxies[b].index;
        c.flags = flags[a] | flags[b];
        c.weight = 1.0f - s * r * inverseDiameter;
        c.normal.Set(r * dx, r * dy);
        if (checkBound) ++counts[b];
    }
    if (!checkBound) return true;
    int32_t most = 0;
    for (int32_t i = 0; i < m_proxies.count; ++i)
        most = std::max(most, counts[i]);
    return most <= kParticleMaxContacts;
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

namespace
{
// The row or column ComputeTag takes from v (v already in its units and
// offset), when it is within bounds: no carry into or out of the row bits.
bool TagField(float v, uint32_t bound, uint32_t* field)
{
    if (!(v >= 0.0f && v < (float)bound)) return false;
    *field = (uint32_t)(int64_t)v;
    return *field < bound;
}
} // namespace

const std::vector<CPhysicsParticles::ProxySpan>& CPhysicsParticles::ProxySpans(const b2AABB& aabb,
                                                                               float drift)
{
    m_spans.clear();
    const ParticleProxy *first, *last;
    ProxyRun(aabb, &first, &last);
    if (first >= last) return m_spans;
    // The run goes from the lower corner's tag to the upper's: the rest of
    // the first row, whole rows between, the start of the last row. A
    // particle in the box has a tag between the columns of the box's sides;
    // one that moved up to drift since its tag was found, between the
    // columns of the sides moved out by drift (and a little more for the
    // rounding of the move). Rows are kept as the run has them.
    constexpr uint32_t kRows = 1u << kYTruncBits, kColumns = 1u << kXShift << kXTruncBits;
    const float reach =
        drift + 0x1p-22f * std::max(std::fabs(aabb.lowerBound.x), std::fabs(aabb.upperBound.x)) + 0x1p-126f;
    const float left = std::nextafter(aabb.lowerBound.x - reach, -kFloatMax);
    const float right = std::nextafter(aabb.upperBound.x + reach, kFloatMax);
    uint32_t rowLo, rowHi, columnLo, columnHi;
    const size_t length = (size_t)(last - first);
    if (!TagField(m_inverseDiameter * aabb.lowerBound.y + (float)kYOffset, kRows, &rowLo) ||
        !TagField(m_inverseDiameter * aabb.upperBound.y + (float)kYOffset, kRows, &rowHi) ||
        !TagField(kXScale * (m_inverseDiameter * left) + (float)kXOffset, kColumns, &columnLo) ||
        !TagField(kXScale * (m_inverseDiameter * right) + (float)kXOffset, kColumns, &columnHi) ||
        rowHi <= rowLo || (size_t)(rowHi - rowLo) * 16 > length)
    {
        // Out of the tags' range, one row, or rows enough that looking each
        // up costs more than walking them.
        m_spans.push_back({first, last});
        return m_spans;
    }
    const uint32_t lower = first->tag, upper = (last - 1)->tag;
    const ParticleProxy* from = first;
    for (uint32_t row = rowLo; row <= rowHi; ++row)
    {
        const uint32_t start = row == rowLo ? lower : (row << kYShift) + columnLo;
        const uint32_t end = row == rowHi ? upper : (row << kYShift) + columnHi;
        const ParticleProxy* a =
            std::lower_bound(from, last, start, [](const ParticleProxy& p, uint32_t t) { return p.tag < t; });
        const ParticleProxy* b =
            std::upper_bound(a, last, end, [](uint32_t t, const ParticleProxy& p) { return t < p.tag; });
        if (a < b) m_spans.push_back({a, b});
        from = b;
    }
    return m_spans;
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
