// The classic particle engine: particle types (how a particle looks and
// moves), particle systems (live particles and the emitters, attractors,
// destroyers, deflectors and changers acting on them), the per-step update,
// drawing between instances by depth, and the built-in effects.
//
// Indices are stable: a destroyed type, system or component keeps its record
// (answering reads with cleared values) and its slot is reused lowest first.
// Every operation ignores an index that is out of range or does not exist.
// Coordinates are room pixels, angles degrees (90 is up), times steps.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

struct ParticleType
{
    bool exists = false;
    int32_t sprite = 0;
    bool animate = false, stretch = false, random = false;
    int32_t shape = 0;
    float sizeMin = 0, sizeMax = 0, sizeIncrement = 0, sizeWiggle = 0;
    float xScale = 0, yScale = 0;
    int32_t lifeMin = 0, lifeMax = 0;
    int32_t deathType = 0, deathNumber = 0;
    int32_t stepType = 0, stepNumber = 0;
    float speedMin = 0, speedMax = 0, speedIncrement = 0, speedWiggle = 0;
    float directionMin = 0, directionMax = 0, directionIncrement = 0, directionWiggle = 0;
    float gravityAmount = 0, gravityDirection = 0;
    float orientationMin = 0, orientationMax = 0, orientationIncrement = 0, orientationWiggle = 0;
    bool orientationRelative = false;
    int32_t colourMode = 0;
    int32_t colour[6] = {};
    float alpha1 = 0, alpha2 = 0, alpha3 = 0;
    bool additive = false;
    // Counts creations, so that a slot taken over by another type is told apart.
    uint32_t generation = 0;
};

struct Particle
{
    bool alive;
    int32_t type;
    int32_t age;
    int32_t life;
    float x, y;
    float previousX, previousY;
    float speed, direction, orientation;
    int32_t colour;
    float alpha;
    float size;
    int32_t frameOffset;
    int32_t seed;
};

struct ParticleEmitter
{
    bool exists = false;
    int32_t number = 0;
    float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    int32_t distribution = 0;
    int32_t shape = 0;
    int32_t type = 0;
};

struct ParticleAttractor
{
    bool exists = false;
    float x = 0, y = 0;
    float force = 0;
    float distance = 0;
    int32_t kind = 0;
    bool additive = true;
};

struct ParticleDestroyer
{
    bool exists = false;
    float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    int32_t shape = 0;
};

struct ParticleDeflector
{
    bool exists = false;
    float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    int32_t kind = 0;
    float friction = 0;
};

struct ParticleChanger
{
    bool exists = false;
    float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    int32_t shape = 0;
    int32_t fromType = -1, toType = -1;
    int32_t kind = 0;
};

struct ParticleSystem
{
    bool exists = false;
    // Live particles, dense; `capacity` is the reserved length (it grows by
    // 100 when full, or to exactly what a burst needs).
    std::vector<Particle> particles;
    int capacity = 0;
    std::vector<std::unique_ptr<ParticleEmitter>> emitters;
    std::vector<std::unique_ptr<ParticleAttractor>> attractors;
    std::vector<std::unique_ptr<ParticleDestroyer>> destroyers;
    std::vector<std::unique_ptr<ParticleDeflector>> deflectors;
    std::vector<std::unique_ptr<ParticleChanger>> changers;
    bool oldToNew = true;
    float depth = 0;
    float x = 0, y = 0;
    bool automaticUpdate = true;
    bool automaticDraw = true;
};

// The two tables; records live until shutdown.
extern std::vector<std::unique_ptr<ParticleType>> ParticleTypeTable;
extern std::vector<std::unique_ptr<ParticleSystem>> ParticleSystemTable;

// The existing type or system of an index, or null.
ParticleType* ParticleType_Get(int t);
ParticleSystem* ParticleSystem_Get(int s);

// ---- types ----
int ParticleType_Create();
void ParticleType_Destroy(int t);
bool ParticleType_Exists(int t);
void ParticleType_Clear(int t);
void ParticleType_Shape(int t, int shape);
void ParticleType_Sprite(int t, int sprite, bool animate, bool stretch, bool random);
void ParticleType_Size(int t, float min, float max, float increment, float wiggle);
void ParticleType_Scale(int t, float x, float y);
void ParticleType_Life(int t, int min, int max);
void ParticleType_Step(int t, int number, int type);
void ParticleType_Death(int t, int number, int type);
void ParticleType_Speed(int t, float min, float max, float increment, float wiggle);
void ParticleType_Direction(int t, float min, float max, float increment, float wiggle);
void ParticleType_Orientation(int t, float min, float max, float increment, float wiggle, bool relative);
void ParticleType_Gravity(int t, float amount, float direction);
void ParticleType_Colour1(int t, int c);
void ParticleType_Colour2(int t, int c1, int c2);
void ParticleType_Colour3(int t, int c1, int c2, int c3);
void ParticleType_ColourRGB(int t, int rmin, int rmax, int gmin, int gmax, int bmin, int bmax);
void ParticleType_ColourHSV(int t, int hmin, int hmax, int smin, int smax, int vmin, int vmax);
void ParticleType_ColourMix(int t, int c1, int c2);
void ParticleType_Alpha1(int t, float a);
void ParticleType_Alpha2(int t, float a1, float a2);
void ParticleType_Alpha3(int t, float a1, float a2, float a3);
void ParticleType_Blend(int t, bool additive);

// ---- systems ----
int ParticleSystem_Create();
void ParticleSystem_Destroy(int s);
bool ParticleSystem_Exists(int s);
void ParticleSystem_Clear(int s);
void ParticleSystem_DrawOrder(int s, bool oldToNew);
void ParticleSystem_Depth(int s, float depth);
void ParticleSystem_Position(int s, float x, float y);
void ParticleSystem_AutomaticUpdate(int s, bool flag);
void ParticleSystem_AutomaticDraw(int s, bool flag);
void ParticleSystem_DestroyAll();

// ---- particles ----
void Particles_Create(int s, float x, float y, int t, int n);
void Particles_CreateColour(int s, float x, float y, int t, int colour, int n);
void Particles_Clear(int s);
int Particles_Count(int s);

// ---- components: the same five operations for each kind ----
#define ZK_PARTICLE_COMPONENT_OPS(Kind)                                                                      \
    int Kind##_Create(int s);                                                                                \
    void Kind##_Destroy(int s, int i);                                                                       \
    void Kind##_DestroyAll(int s);                                                                           \
    bool Kind##_Exists(int s, int i);                                                                        \
    void Kind##_Clear(int s, int i);
ZK_PARTICLE_COMPONENT_OPS(ParticleEmitter)
ZK_PARTICLE_COMPONENT_OPS(ParticleAttractor)
ZK_PARTICLE_COMPONENT_OPS(ParticleDestroyer)
ZK_PARTICLE_COMPONENT_OPS(ParticleDeflector)
ZK_PARTICLE_COMPONENT_OPS(ParticleChanger)
#undef ZK_PARTICLE_COMPONENT_OPS

void ParticleEmitter_Region(int s, int i, float xmin, float xmax, float ymin, float ymax, int shape,
                            int distribution);
void ParticleEmitter_Stream(int s, int i, int t, int number);
void ParticleEmitter_Burst(int s, int i, int t, int number);
void ParticleAttractor_Position(int s, int i, float x, float y);
void ParticleAttractor_Force(int s, int i, float force, float distance, int kind, bool additive);
void ParticleDestroyer_Region(int s, int i, float xmin, float xmax, float ymin, float ymax, int shape);
void ParticleDeflector_Region(int s, int i, float xmin, float xmax, float ymin, float ymax);
void ParticleDeflector_Kind(int s, int i, int kind);
void ParticleDeflector_Friction(int s, int i, float friction);
void ParticleChanger_Region(int s, int i, float xmin, float xmax, float ymin, float ymax, int shape);
void ParticleChanger_Types(int s, int i, int from, int to);
void ParticleChanger_Kind(int s, int i, int kind);

// ---- creation helpers ----
float Particle_RandomRange(float min, float max, int distribution);
void Particle_Init(float x, float y, int t, Particle* p);
// The colour the particle has now (modes 1 and 2 follow its age; at birth
// every mode draws its starting colour).
int Particle_ComputeColour(const Particle& p);

// ---- update ----
void ParticleSystem_Update(int s);
void ParticleSystem_UpdateAll();

// ---- drawing ----
void Particle_CreateTextures();
void ParticleSystem_Draw(int s);
float ParticleSystem_MaxDrawDepth();
float ParticleSystem_NextDrawDepth(float depth);
void ParticleSystem_DrawAtDepth(float depth);

// ---- effects ----
extern int EffectSystemBelow;
extern int EffectSystemAbove;
void Effect_Create(bool below, int kind, float x, float y, int size, int colour);
void Effect_EnsureSystems();
void Effect_Clear();
float Effect_Scale();

// ---- lifecycle ----
// Frees both tables (pre-initialisation) and forgets the effect systems.
void Particle_ResetTables();
