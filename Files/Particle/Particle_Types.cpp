// Particle types, systems and their components: the two tables, creation with
// lowest-slot reuse, the setters, and the creation of particles.
#include "Particle/Particle.h"
#include "Code/Code_Args.h"
#include "Particle/Particle_Draw.h"
#include "Particle/Particle_Internal.h"
#include "Physics/Physics_Services.h"

#include "Platform/Platform_Colour.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Random.h"

#include <algorithm>
#include <cmath>

// Owns the tables of particle types and systems and makes the particles that live in a system. An
// index is turned into a pointer by a Get function, which gives null for an index out of range or
// a slot not in use, and the setters then do nothing. A destroyed type, system or single component
// keeps its slot, marked free, and TakeSlot hands out the lowest free one again. New particles go
// from ParticlesCreateWith through Particles_Append, which limits the count, to Particle_Init,
// which draws their starting values from the type. Particle_ResetTables empties both tables and
// restarts the numbering.
std::vector<std::unique_ptr<ParticleType>> ParticleTypeTable;
// Entries are held by pointer, so growing the table does not move a system that someone is still
// working on.
std::vector<std::unique_ptr<ParticleSystem>> ParticleSystemTable;

namespace
{
// Counts type creations and is not set back by Particle_ResetTables, so a type made after a reset
// does not repeat an earlier generation.
uint32_t g_typeGeneration = 0;

// Touches neither exists nor generation; both belong to ParticleType_Create and
// ParticleType_Destroy, which call this.
void ClearType(ParticleType& p)
{
    // The last three colour words and the additive flag are left as they are.
    p.sprite = -1;
    p.animate = true;
    p.stretch = false;
    p.random = false;
    p.shape = 0;
    p.sizeMin = p.sizeMax = 1;
    p.sizeIncrement = p.sizeWiggle = 0;
    p.xScale = p.yScale = 1;
    p.lifeMin = p.lifeMax = 100;
    p.deathType = p.deathNumber = p.stepType = p.stepNumber = 0;
    p.speedMin = p.speedMax = p.speedIncrement = p.speedWiggle = 0;
    p.directionMin = p.directionMax = p.directionIncrement = p.directionWiggle = 0;
    p.orientationMin = p.orientationMax = p.orientationIncrement = p.orientationWiggle = 0;
    p.orientationRelative = false;
    p.gravityAmount = 0;
    p.gravityDirection = 270;
    p.colourMode = 0;
    p.colour[0] = p.colour[1] = p.colour[2] = 0xFFFFFF;
    p.alpha1 = p.alpha2 = p.alpha3 = 1;
}

// Leaves exists alone so that creating, clearing and destroying can share it. Component tables are
// emptied outright, so component indices start from 0 again.
void ClearSystem(ParticleSystem& s)
{
    s.particles.clear();
    // clear() alone would keep the storage; shrinking asks for it to be given back, and the
    // nominal capacity goes to 0 to match.
    s.particles.shrink_to_fit();
    s.capacity = 0;
    s.emitters.clear();
    s.attractors.clear();
    s.destroyers.clear();
    s.deflectors.clear();
    s.changers.clear();
    s.oldToNew = true;
    s.depth = 0;
    s.x = s.y = 0;
    s.automaticUpdate = true;
    s.automaticDraw = true;
}

// The first free slot from 0, or a new slot at the end.
template <class T> int TakeSlot(std::vector<std::unique_ptr<T>>& table)
{
    // With slots 0, 1, 2 and only 1 free, this gives 1 and the next call gives 3. The caller must
    // set exists before asking again, or the same slot is handed out twice.
    for (size_t i = 0; i < table.size(); ++i)
        if (!table[i]->exists) return (int)i;
    table.push_back(std::make_unique<T>());
    return (int)table.size() - 1;
}

// The five Clear overloads assign a default-built component, which overwrites exists too, so it is
// set to true again afterwards. ComponentCreate relies on this to mark the slot as taken.
void Clear(ParticleEmitter& e)
{
    e = ParticleEmitter{};
    e.exists = true;
}
void Clear(ParticleAttractor& a)
{
    a = ParticleAttractor{};
    a.exists = true;
}
void Clear(ParticleDestroyer& d)
{
    d = ParticleDestroyer{};
    d.exists = true;
}
void Clear(ParticleDeflector& d)
{
    d = ParticleDeflector{};
    d.exists = true;
}
void Clear(ParticleChanger& c)
{
    c = ParticleChanger{};
    c.exists = true;
}

// Maps a component type to its list in the system; the specialisations are told apart by their
// return type. A new kind needs one here, a Clear overload, an instantiation of
// ParticleComponent_Get, a line of ZK_PARTICLE_COMPONENT_OPS and a place in ClearSystem.
template <class T> std::vector<std::unique_ptr<T>>& TableOf(ParticleSystem& s);
template <> std::vector<std::unique_ptr<ParticleEmitter>>& TableOf(ParticleSystem& s)
{
    return s.emitters;
}
template <> std::vector<std::unique_ptr<ParticleAttractor>>& TableOf(ParticleSystem& s)
{
    return s.attractors;
}
template <> std::vector<std::unique_ptr<ParticleDestroyer>>& TableOf(ParticleSystem& s)
{
    return s.destroyers;
}
template <> std::vector<std::unique_ptr<ParticleDeflector>>& TableOf(ParticleSystem& s)
{
    return s.deflectors;
}
template <> std::vector<std::unique_ptr<ParticleChanger>>& TableOf(ParticleSystem& s)
{
    return s.changers;
}

template <class T> int ComponentCreate(int si)
{
    ParticleSystem* s = ParticleSystem_Get(si);
    // This -1 goes back to the script as the index, and later calls with it find nothing because
    // negative indices are refused.
    if (s == nullptr) return -1;
    auto& table = TableOf<T>(*s);
    int i = TakeSlot(table);
    Clear(*table[i]);
    return i;
}
// Frees the slot but keeps the object and the table's length, so the indices of the other
// components stay valid.
template <class T> void ComponentDestroy(int si, int i)
{
    if (T* c = ParticleComponent_Get<T>(si, i)) c->exists = false;
}
template <class T> void ComponentDestroyAll(int si)
{
    // Unlike destroying one by one, this deletes the objects and empties the table: pointers to
    // them become invalid and the next component gets index 0.
    if (ParticleSystem* s = ParticleSystem_Get(si)) TableOf<T>(*s).clear();
}
template <class T> void ComponentClear(int si, int i)
{
    if (T* c = ParticleComponent_Get<T>(si, i)) Clear(*c);
}
} // namespace

// Every component operation in this file that takes an index goes through here, so a missing
// system, a bad index and a freed slot are all handled in one place.
template <class T> T* ParticleComponent_Get(int si, int i)
{
    ParticleSystem* s = ParticleSystem_Get(si);
    if (s == nullptr) return nullptr;
    auto& table = TableOf<T>(*s);
    // The negative test must come first: cast to size_t, -1 would become a huge number, and the
    // table may only be indexed once both range tests have passed.
    if (i < 0 || (size_t)i >= table.size() || !table[i]->exists) return nullptr;
    return table[i].get();
}
// The template's body is visible only in this file, so each kind is instantiated here for the
// other files that use the header's declaration; leaving one out would show up as a link error
// there.
template ParticleEmitter* ParticleComponent_Get<ParticleEmitter>(int, int);
template ParticleAttractor* ParticleComponent_Get<ParticleAttractor>(int, int);
template ParticleDestroyer* ParticleComponent_Get<ParticleDestroyer>(int, int);
template ParticleDeflector* ParticleComponent_Get<ParticleDeflector>(int, int);
template ParticleChanger* ParticleComponent_Get<ParticleChanger>(int, int);

// Writes the five public functions for one kind, each a plain call to the template above. Kind
// serves both as the type and as the name's prefix, so the two must agree.
#define ZK_PARTICLE_COMPONENT_OPS(Kind)                                                                      \
    int Kind##_Create(int s)                                                                                 \
    {                                                                                                        \
        return ComponentCreate<Kind>(s);                                                                     \
    }                                                                                                        \
    void Kind##_Destroy(int s, int i)                                                                        \
    {                                                                                                        \
        ComponentDestroy<Kind>(s, i);                                                                        \
    }                                                                                                        \
    void Kind##_DestroyAll(int s)                                                                            \
    {                                                                                                        \
        ComponentDestroyAll<Kind>(s);                                                                        \
    }                                                                                                        \
    bool Kind##_Exists(int s, int i)                                                                         \
    {                                                                                                        \
        return ParticleComponent_Get<Kind>(s, i) != nullptr;                                                 \
    }                                                                                                        \
    void Kind##_Clear(int s, int i)                                                                          \
    {                                                                                                        \
        ComponentClear<Kind>(s, i);                                                                          \
    }
ZK_PARTICLE_COMPONENT_OPS(ParticleEmitter)
ZK_PARTICLE_COMPONENT_OPS(ParticleAttractor)
ZK_PARTICLE_COMPONENT_OPS(ParticleDestroyer)
ZK_PARTICLE_COMPONENT_OPS(ParticleDeflector)
ZK_PARTICLE_COMPONENT_OPS(ParticleChanger)
#undef ZK_PARTICLE_COMPONENT_OPS

// ---- types ----

ParticleType* ParticleType_Get(int t)
{
    if (t < 0 || (size_t)t >= ParticleTypeTable.size() || !ParticleTypeTable[t]->exists) return nullptr;
    return ParticleTypeTable[t].get();
}

// Differs from ParticleType_Get in skipping the exists test, so particles that outlive their type
// can still be given a colour.
const ParticleType* ParticleType_Record(int t)
{
    if (t < 0 || (size_t)t >= ParticleTypeTable.size()) return nullptr;
    return ParticleTypeTable[t].get();
}

// Goes through ParticleType_Get, so a destroyed type gives 0. Counting starts at 1, which lets a
// caller tell a reused index from the type it knew by comparing numbers.
uint32_t ParticleType_Generation(int t)
{
    const ParticleType* p = ParticleType_Get(t);
    return p ? p->generation : 0;
}

int ParticleType_Create()
{
    int t = TakeSlot(ParticleTypeTable);
    ParticleType& p = *ParticleTypeTable[t];
    p.exists = true;
    // A reused slot gets a new number: destroying type 0 with generation 1 and creating again
    // gives index 0 with generation 2.
    p.generation = ++g_typeGeneration;
    ClearType(p);
    return t;
}

void ParticleType_Destroy(int t)
{
    if (ParticleType* p = ParticleType_Get(t))
    {
        // Clearing comes with destroying because ParticleType_Record goes on handing out this
        // record, now with default values.
        ClearType(*p);
        p->exists = false;
    }
}

bool ParticleType_Exists(int t)
{
    return ParticleType_Get(t) != nullptr;
}

void ParticleType_Clear(int t)
{
    if (ParticleType* p = ParticleType_Get(t)) ClearType(*p);
}

void ParticleType_Shape(int t, int shape)
{
    if (ParticleType* p = ParticleType_Get(t))
    {
        p->shape = shape;
        // The same value ClearType gives for the sprite. ParticleType_Sprite does not touch the
        // shape in return.
        p->sprite = -1;
    }
}

void ParticleType_Sprite(int t, int sprite, bool animate, bool stretch, bool random)
{
    if (ParticleType* p = ParticleType_Get(t))
    {
        p->sprite = sprite;
        p->animate = animate;
        p->stretch = stretch;
        p->random = random;
    }
}

void ParticleType_Size(int t, float min, float max, float increment, float wiggle)
{
    if (ParticleType* p = ParticleType_Get(t))
    {
        p->sizeMin = min;
        p->sizeMax = max;
        p->sizeIncrement = increment;
        p->sizeWiggle = wiggle;
    }
}

void ParticleType_Scale(int t, float x, float y)
{
    if (ParticleType* p = ParticleType_Get(t))
    {
        p->xScale = x;
        p->yScale = y;
    }
}

void ParticleType_Life(int t, int min, int max)
{
    // The bounds are stored unchecked; a maximum at or below the minimum is dealt with by
    // Particle_RandomRange, which then returns the minimum.
    if (ParticleType* p = ParticleType_Get(t))
    {
        p->lifeMin = min;
        p->lifeMax = max;
    }
}

void ParticleType_Step(int t, int number, int type)
{
    if (ParticleType* p = ParticleType_Get(t))
    {
        p->stepNumber = number;
        p->stepType = type;
    }
}

void ParticleType_Death(int t, int number, int type)
{
    if (ParticleType* p = ParticleType_Get(t))
    {
        p->deathNumber = number;
        p->deathType = type;
    }
}

void ParticleType_Speed(int t, float min, float max, float increment, float wiggle)
{
    if (ParticleType* p = ParticleType_Get(t))
    {
        p->speedMin = min;
        p->speedMax = max;
        p->speedIncrement = increment;
        p->speedWiggle = wiggle;
    }
}

void ParticleType_Direction(int t, float min, float max, float increment, float wiggle)
{
    if (ParticleType* p = ParticleType_Get(t))
    {
        p->directionMin = min;
        p->directionMax = max;
        p->directionIncrement = increment;
        p->directionWiggle = wiggle;
    }
}

void ParticleType_Orientation(int t, float min, float max, float increment, float wiggle, bool relative)
{
    if (ParticleType* p = ParticleType_Get(t))
    {
        p->orientationMin = min;
        p->orientationMax = max;
        p->orientationIncrement = increment;
        p->orientationWiggle = wiggle;
        p->orientationRelative = relative;
    }
}

void ParticleType_Gravity(int t, float amount, float direction)
{
    if (ParticleType* p = ParticleType_Get(t))
    {
        p->gravityAmount = amount;
        p->gravityDirection = direction;
    }
}

namespace
{
// Writes the mode and as many words as it is given, from colour[0] up. The rest keep old values,
// which does no harm because a mode reads only the words its own setter writes. RGB and HSV use
// the most, six.
void SetColours(int t, int mode, std::initializer_list<int> words)
{
    ParticleType* p = ParticleType_Get(t);
    if (p == nullptr) return;
    p->colourMode = mode;
    int i = 0;
    for (int w : words)
        p->colour[i++] = w;
}
} // namespace

// The mode numbers passed by these setters are the ones Particle_ComputeColour switches on, so
// they have to be changed in both places.
void ParticleType_Colour1(int t, int c)
{
    SetColours(t, 0, {c});
}
void ParticleType_Colour2(int t, int c1, int c2)
{
    SetColours(t, 1, {c1, c2});
}
void ParticleType_Colour3(int t, int c1, int c2, int c3)
{
    SetColours(t, 2, {c1, c2, c3});
}
// Here the words are bounds rather than packed colours: colour[0] and colour[1] limit red, the
// next two green, the last two blue.
void ParticleType_ColourRGB(int t, int rmin, int rmax, int gmin, int gmax, int bmin, int bmax)
{
    SetColours(t, 3, {rmin, rmax, gmin, gmax, bmin, bmax});
}
void ParticleType_ColourHSV(int t, int hmin, int hmax, int smin, int smax, int vmin, int vmax)
{
    SetColours(t, 4, {hmin, hmax, smin, smax, vmin, vmax});
}
// Stores two packed colours like ParticleType_Colour2; only the mode differs, and with it whether
// they are mixed at random once or over the life.
void ParticleType_ColourMix(int t, int c1, int c2)
{
    SetColours(t, 5, {c1, c2});
}

void ParticleType_Alpha1(int t, float a)
{
    ParticleType_Alpha3(t, a, a, a);
}
void ParticleType_Alpha2(int t, float a1, float a2)
{
    // The average makes the middle lie on a straight line: 1 and 0 become 1, 0.5, 0.
    ParticleType_Alpha3(t, a1, (a1 + a2) / 2, a2);
}
void ParticleType_Alpha3(int t, float a1, float a2, float a3)
{
    if (ParticleType* p = ParticleType_Get(t))
    {
        p->alpha1 = a1;
        p->alpha2 = a2;
        p->alpha3 = a3;
    }
}

void ParticleType_Blend(int t, bool additive)
{
    if (ParticleType* p = ParticleType_Get(t)) p->additive = additive;
}

// ---- systems ----

ParticleSystem* ParticleSystem_Get(int s)
{
    if (s < 0 || (size_t)s >= ParticleSystemTable.size() || !ParticleSystemTable[s]->exists) return nullptr;
    return ParticleSystemTable[s].get();
}

int ParticleSystem_Create()
{
    int s = TakeSlot(ParticleSystemTable);
    ParticleSystem& p = *ParticleSystemTable[s];
    p.exists = true;
    // Needed for a reused slot and a new one alike: it sets every field to a known start, whatever
    // the previous system left.
    ClearSystem(p);
    return s;
}

void ParticleSystem_Destroy(int s)
{
    if (ParticleSystem* p = ParticleSystem_Get(s))
    {
        // Frees particles and components now, since the slot itself stays in the table until
        // ParticleSystem_DestroyAll or a reset.
        ClearSystem(*p);
        p->exists = false;
    }
}

bool ParticleSystem_Exists(int s)
{
    return ParticleSystem_Get(s) != nullptr;
}

void ParticleSystem_Clear(int s)
{
    if (ParticleSystem* p = ParticleSystem_Get(s)) ClearSystem(*p);
}

void ParticleSystem_DrawOrder(int s, bool oldToNew)
{
    if (ParticleSystem* p = ParticleSystem_Get(s)) p->oldToNew = oldToNew;
}
void ParticleSystem_Depth(int s, float depth)
{
    if (ParticleSystem* p = ParticleSystem_Get(s)) p->depth = depth;
}
void ParticleSystem_Position(int s, float x, float y)
{
    if (ParticleSystem* p = ParticleSystem_Get(s))
    {
        p->x = x;
        p->y = y;
    }
}
void ParticleSystem_AutomaticUpdate(int s, bool flag)
{
    if (ParticleSystem* p = ParticleSystem_Get(s)) p->automaticUpdate = flag;
}
void ParticleSystem_AutomaticDraw(int s, bool flag)
{
    if (ParticleSystem* p = ParticleSystem_Get(s)) p->automaticDraw = flag;
}

void ParticleSystem_DestroyAll()
{
    // Destroying only marks slots, so the table keeps its length during the loop. Types are left
    // alone; the systems' numbering restarts at 0.
    for (size_t i = 0; i < ParticleSystemTable.size(); ++i)
        ParticleSystem_Destroy((int)i);
    ParticleSystemTable.clear();
    ParticleSystemTable.shrink_to_fit();
}

// ---- creation ----

float Particle_RandomRange(float min, float max, int distribution)
{
    float range = max - min;
    // An empty or reversed range takes no random number, so giving a type equal bounds changes
    // which random values later draws receive.
    if (range <= 0) return min;
    if (distribution == 1 || distribution == 2)
    {
        float x;
        // Draws x between -3 and 3 and keeps it with probability exp(-x*x/2), which gives a bell
        // curve cut at three deviations. The number of random values used varies from call to
        // call.
        for (;;)
        {
            x = (float)((Random_Real(1) - 0.5) * 6.0);
            float e = std::exp(-0.5f * x * x);
            if (Random_Real(1) < e) break;
        }
        // Moves -3..3 onto the range with its peak in the middle: for 10 to 20, x = 0 gives 15 and
        // x = 1.5 gives 17.5.
        if (distribution == 1) return min + (x + 3) / 6 * range;
        // The inverse curve moves the negative half behind the positive one, so values crowd at
        // both ends: for 10 to 20, x = 0 gives 10 and x = -0.6 becomes 5.4 and gives 19.
        if (x < 0) x += 6;
        return min + x / 6 * range;
    }
    return min + (float)Random_Real(1) * range;
}

namespace
{
int RandomByte(int min, int max)
{
    // The cast keeps the low eight bits, so bounds outside 0 to 255 wrap instead of stopping at
    // the edge: 300 becomes 44.
    return (uint8_t)Real_TruncInt32(Particle_RandomRange((float)min, (float)max, 0));
}
} // namespace

// Gives the starting colour at age 0 and the current colour later. Only modes 1 and 2 change with
// age; they read the type's words on each call, so a change to the type shows on living particles.
int Particle_ComputeColour(const Particle& p)
{
    const ParticleType* t = ParticleType_Record(p.type);
    if (t == nullptr) return p.colour;
    if (p.age > 0 && p.life > 0)
    {
        if (t->colourMode == 1)
        {
            // The cast avoids integer division. Age 25 of life 100 gives 0.25, and the cap holds
            // the last colour when the age passes the life.
            double f = (double)p.age / p.life;
            if (f > 1) f = 1;
            return (int)Colour_Merge((uint32_t)t->colour[0], (uint32_t)t->colour[1], f);
        }
        if (t->colourMode == 2)
        {
            // The life is split into two halves: age 75 of 100 gives 1.5, which is half way from
            // the second colour to the third.
            double f = 2.0 * p.age / p.life;
            if (f > 2) return t->colour[2];
            if (f >= 1) return (int)Colour_Merge((uint32_t)t->colour[1], (uint32_t)t->colour[2], f - 1);
            return (int)Colour_Merge((uint32_t)t->colour[0], (uint32_t)t->colour[1], f);
        }
        // The other modes were decided at birth, so the stored colour stands; drawing again would
        // make the particle flicker.
        return p.colour;
    }
    // Reached at age 0, and at any age by a particle whose life is 0 or less, which also keeps the
    // divisions above from dividing by zero.
    switch (t->colourMode)
    {
        case 0:
        case 1:
        case 2:
            return t->colour[0];
        case 3:
        {
            int r = RandomByte(t->colour[0], t->colour[1]);
            int g = RandomByte(t->colour[2], t->colour[3]);
            int b = RandomByte(t->colour[4], t->colour[5]);
            // Red sits in the low byte: 255, 128, 0 pack to 0x0080FF.
            return r | (g << 8) | (b << 16);
        }
        case 4:
        {
            int h = RandomByte(t->colour[0], t->colour[1]);
            int s = RandomByte(t->colour[2], t->colour[3]);
            int v = RandomByte(t->colour[4], t->colour[5]);
            ColourTriple hsv;
            Colour_MakeHSV(&hsv, (uint8_t)h, (uint8_t)s, (uint8_t)v);
            return (int)Colour_FromHSV(&hsv);
        }
        case 5:
            return (int)Colour_Merge((uint32_t)t->colour[0], (uint32_t)t->colour[1], Random_Real(1));
        default:
            return p.colour;
    }
}

// Fills a particle from its type. The random draws happen in the order written, so moving lines
// changes the particles a given random sequence produces.
void Particle_Init(float x, float y, int t, Particle* p)
{
    static const ParticleType kNone{};
    const ParticleType* type = ParticleType_Record(t);
    // An index outside the table falls back to a default-built type instead of failing, while the
    // particle still records the index it was given.
    if (type == nullptr) type = &kNone;
    p->alive = true;
    p->type = t;
    p->x = p->previousX = x;
    p->y = p->previousY = y;
    p->speed = Particle_RandomRange(type->speedMin, type->speedMax, 0);
    p->direction = Particle_RandomRange(type->directionMin, type->directionMax, 0);
    p->orientation = Particle_RandomRange(type->orientationMin, type->orientationMax, 0);
    p->life = ParticleLife(Particle_RandomRange((float)type->lifeMin, (float)type->lifeMax, 0));
    p->age = 0;
    // Particle_ComputeColour reads type, age and life, and may return the colour already there, so
    // all four must be set before the call.
    p->colour = 0;
    p->colour = Particle_ComputeColour(*p);
    p->alpha = type->alpha1;
    p->size = Particle_RandomRange(type->sizeMin, type->sizeMax, 0);
    p->frameOffset = type->random ? (int32_t)Random_Int(10000) : 0;
    p->seed = (int32_t)Random_Int(100000);
}

int ParticleLife(float value)
{
    // Truncated towards zero; values past the int range stay at its ends.
    if (!(value == value)) return 0;
    // As a float, 2147483647 rounds up to 2147483648, so this test catches every value too large
    // for an int; casting one of those would be undefined.
    if (value >= 2147483647.0f) return 2147483647;
    // The minimum is written as a subtraction because 2147483648 does not fit an int literal.
    if (value <= -2147483648.0f) return (-2147483647 - 1);
    return (int)value;
}

// With storage for 100, a need of 101 reserves 200, while a need of 500 reserves exactly 500.
void Particles_Reserve(ParticleSystem& s, size_t need)
{
    // The list's storage grows geometrically whatever the nominal capacity
    // says, so that many small additions cost no repeated copies.
    if (s.particles.capacity() < need) s.particles.reserve(std::max(need, s.particles.capacity() * 2));
}

// Adds no particles itself; the caller must push as many as are returned. It expects n above 0,
// which ParticlesCreateWith makes sure of.
int Particles_Append(ParticleSystem& s, int n)
{
    // A system holds at most kMaxParticles; what a script asks beyond that is
    // not created (a count from a script can be any number).
    long long room = (long long)kMaxParticles - (long long)s.particles.size();
    if (room <= 0) return 0;
    if (n > room) n = (int)room;
    // From 250 particles and a capacity of 300, adding 120 needs 370, so the capacity goes up to
    // 400.
    size_t need = s.particles.size() + (size_t)n;
    while ((size_t)s.capacity < need)
        s.capacity += 100;
    Particles_Reserve(s, need);
    return n;
}

void Particles_Create(int si, float x, float y, int t, int n)
{
    ParticlesCreateWith(si, x, y, t, n, nullptr);
}

void Particles_CreateColour(int si, float x, float y, int t, int colour, int n)
{
    // The pointer to the local parameter is used only during the call, and null is what tells the
    // shared function to keep the type's own colour.
    ParticlesCreateWith(si, x, y, t, n, &colour);
}

void ParticlesCreateWith(int si, float x, float y, int t, int n, const int* colour)
{
    ParticleSystem* s = ParticleSystem_Get(si);
    if (s == nullptr)
    {
        DebugConsole->Output("part_particles_create :: particle system does not exist!");
        return;
    }
    // Both checks come before the count, so a bad system or type is reported even when no
    // particles are asked for.
    if (!ParticleType_Exists(t))
    {
        DebugConsole->Output("part_particles_create :: particle type does not exist!");
        return;
    }
    if (n <= 0) return;
    // From here n is what fits, and the storage is already reserved, so the loop does not
    // reallocate.
    n = Particles_Append(*s, n);
    for (int i = 0; i < n; ++i)
    {
        Particle p;
        Particle_Init(x, y, t, &p);
        // Set after Particle_Init, which would overwrite it. It lasts in the modes that keep their
        // birth colour; in modes 1 and 2 Particle_ComputeColour goes by the type's colours once
        // the particle has aged.
        if (colour) p.colour = *colour;
        s->particles.push_back(p);
    }
}

// Removes the particles and their storage only; ParticleSystem_Clear also drops the components and
// the settings.
void Particles_Clear(int si)
{
    if (ParticleSystem* s = ParticleSystem_Get(si))
    {
        s->particles.clear();
        s->particles.shrink_to_fit();
        s->capacity = 0;
    }
}

int Particles_Count(int si)
{
    ParticleSystem* s = ParticleSystem_Get(si);
    // The cast to int loses nothing, as Particles_Append limits the list to kMaxParticles.
    return s ? (int)s->particles.size() : 0;
}

// ---- component setters ----

void ParticleEmitter_Region(int s, int i, float xmin, float xmax, float ymin, float ymax, int shape,
                            int distribution)
{
    if (ParticleEmitter* e = ParticleComponent_Get<ParticleEmitter>(s, i))
    {
        e->xMin = xmin;
        e->xMax = xmax;
        e->yMin = ymin;
        e->yMax = ymax;
        e->shape = shape;
        e->distribution = distribution;
    }
}

// Keeps the type by index without testing it, so it may be set before that type exists.
void ParticleEmitter_Stream(int s, int i, int t, int number)
{
    if (ParticleEmitter* e = ParticleComponent_Get<ParticleEmitter>(s, i))
    {
        e->type = t;
        e->number = number;
    }
}

void ParticleAttractor_Position(int s, int i, float x, float y)
{
    if (ParticleAttractor* a = ParticleComponent_Get<ParticleAttractor>(s, i))
    {
        a->x = x;
        a->y = y;
    }
}

// Leaves x and y alone, as ParticleAttractor_Position leaves these four.
void ParticleAttractor_Force(int s, int i, float force, float distance, int kind, bool additive)
{
    if (ParticleAttractor* a = ParticleComponent_Get<ParticleAttractor>(s, i))
    {
        a->force = force;
        a->distance = distance;
        a->kind = kind;
        a->additive = additive;
    }
}

void ParticleDestroyer_Region(int s, int i, float xmin, float xmax, float ymin, float ymax, int shape)
{
    if (ParticleDestroyer* d = ParticleComponent_Get<ParticleDestroyer>(s, i))
    {
        d->xMin = xmin;
        d->xMax = xmax;
        d->yMin = ymin;
        d->yMax = ymax;
        d->shape = shape;
    }
}

void ParticleDeflector_Region(int s, int i, float xmin, float xmax, float ymin, float ymax)
{
    if (ParticleDeflector* d = ParticleComponent_Get<ParticleDeflector>(s, i))
    {
        d->xMin = xmin;
        d->xMax = xmax;
        d->yMin = ymin;
        d->yMax = ymax;
    }
}

void ParticleDeflector_Kind(int s, int i, int kind)
{
    if (ParticleDeflector* d = ParticleComponent_Get<ParticleDeflector>(s, i)) d->kind = kind;
}

void ParticleDeflector_Friction(int s, int i, float friction)
{
    if (ParticleDeflector* d = ParticleComponent_Get<ParticleDeflector>(s, i)) d->friction = friction;
}

void ParticleChanger_Region(int s, int i, float xmin, float xmax, float ymin, float ymax, int shape)
{
    if (ParticleChanger* c = ParticleComponent_Get<ParticleChanger>(s, i))
    {
        c->xMin = xmin;
        c->xMax = xmax;
        c->yMin = ymin;
        c->yMax = ymax;
        c->shape = shape;
    }
}

// Like the emitter's type, both indices are stored unchecked.
void ParticleChanger_Types(int s, int i, int from, int to)
{
    if (ParticleChanger* c = ParticleComponent_Get<ParticleChanger>(s, i))
    {
        c->fromType = from;
        c->toType = to;
    }
}

void ParticleChanger_Kind(int s, int i, int kind)
{
    if (ParticleChanger* c = ParticleComponent_Get<ParticleChanger>(s, i)) c->kind = kind;
}

// ---- lifecycle ----

void Particle_ResetTables()
{
    // Deletes the records themselves, unlike the destroy functions, so pointers from any Get
    // function are invalid after this.
    ParticleSystemTable.clear();
    ParticleSystemTable.shrink_to_fit();
    ParticleTypeTable.clear();
    ParticleTypeTable.shrink_to_fit();
    // Effects hold on to systems and types in these tables; with the numbering restarted, their
    // old indices could name something a script creates later.
    Effect_Forget();
}

void Particle_InitDefaults()
{
    Particle_ResetTables();
}

void Particle_Shutdown()
{
    Particle_ResetTables();
    // Only shutdown releases the textures; Particle_InitDefaults resets the tables and leaves them
    // loaded.
    Particle_FreeTextures();
}
