// The particle and effect script functions: thin shells over the particle
// engine (Particle_Types, Particle_Effects, Particle_Draw).
#include "Particle/Particle.h"
#include "Particle/Particle_Draw.h"
#include "Particle/Particle_Internal.h"
#include "Physics/Physics_Services.h"

#include "Code/Code_Args.h"
#include "Code/Code_Function.h"

namespace
{
// Adapts script calls to the particle engine. A shell takes its arguments by position, converts
// them with the Arg_ helpers (whole numbers for indices, counts and kinds, floats for measures,
// bits for colour words, flags for switches) and passes them on in the engine's parameter order.
// Shells that create or answer something write a number to result through Real, and the others
// leave result alone. No state is kept here: types, systems and components are named by plain
// indices that the engine looks up again on a later call. InitParticleFunctions ties the shells to
// their script names.
void Real(SValue* result, double v)
{
    Value_SetReal(result, v);
}

// Marks a shell that gives the script no value: result stays as the caller prepared it, and the
// cast keeps the compiler from warning about an unused parameter.
#define ZK_UNUSED_RESULT (void)result

// ---- types ----
void F_PartTypeCreate(ZK_ARGS)
{
    (void)argc, (void)args;
    // The index travels as a real, which holds an int exactly, and comes back as argument 0 of the
    // other type functions.
    Real(result, ParticleType_Create());
}
// The slot stays in the table with cleared values, so particles still carrying this index find a
// record; a later part_type_create can hand the same index out again.
void F_PartTypeDestroy(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Destroy(Arg_RoundedClamped(argc, args, 0));
}
void F_PartTypeExists(ZK_ARGS)
{
    // Scripts get 1 or 0. An index that was destroyed and then reused answers 1, since only the
    // slot is looked at.
    Real(result, ParticleType_Exists(Arg_RoundedClamped(argc, args, 0)) ? 1 : 0);
}
// Puts the settings back to their defaults while the type goes on existing under the same index,
// unlike part_type_destroy.
void F_PartTypeClear(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Clear(Arg_RoundedClamped(argc, args, 0));
}
// Choosing a shape also takes any sprite off the type, so a script that wants a sprite must set it
// after the shape.
void F_PartTypeShape(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Shape(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1));
}
void F_PartTypeSprite(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    // The three flags are animate, stretch and random, in that order. The shape number stays
    // stored underneath.
    ParticleType_Sprite(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                        Arg_Flag(argc, args, 2), Arg_Flag(argc, args, 3), Arg_Flag(argc, args, 4));
}
// Order is minimum, maximum, increment, wiggle, the same as for speed and direction. The starting
// size is drawn between the first two, and a maximum at or below the minimum gives the minimum.
void F_PartTypeSize(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Size(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                      Arg_Float(argc, args, 3), Arg_Float(argc, args, 4));
}
// Horizontal factor first, then vertical; a cleared type has 1 for both.
void F_PartTypeScale(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Scale(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2));
}
// Bounds are whole numbers, but the draw between them is made in floats and then cut down: 20 and
// 41 with a random value of 0.5 give 30.5, stored as 30.
void F_PartTypeLife(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Life(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                      Arg_RoundedClamped(argc, args, 2));
}
// The number comes before the type index. Both are ints, so swapping them would compile and
// quietly do something else.
void F_PartTypeStep(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Step(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                      Arg_RoundedClamped(argc, args, 2));
}
// Same argument order as the step function: how many first, then of which type.
void F_PartTypeDeath(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Death(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                       Arg_RoundedClamped(argc, args, 2));
}
// Particle_Init picks the starting speed from minimum and maximum at birth; increment and wiggle
// are stored beside them.
void F_PartTypeSpeed(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Speed(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                       Arg_Float(argc, args, 3), Arg_Float(argc, args, 4));
}
// Angles are treated as plain numbers with no wrap at 360. A range of 350 to 10 is negative and
// always yields 350; to cross zero a script passes 350 to 370.
void F_PartTypeDirection(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Direction(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1),
                           Arg_Float(argc, args, 2), Arg_Float(argc, args, 3), Arg_Float(argc, args, 4));
}
void F_PartTypeOrientation(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    // Same first five arguments as the direction function, with the relative flag added as the
    // sixth.
    ParticleType_Orientation(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1),
                             Arg_Float(argc, args, 2), Arg_Float(argc, args, 3), Arg_Float(argc, args, 4),
                             Arg_Flag(argc, args, 5));
}
// Amount precedes direction. A cleared type has amount 0 and direction 270.
void F_PartTypeGravity(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Gravity(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1),
                         Arg_Float(argc, args, 2));
}
// Each particle gets one random blend of the two colours at birth and keeps it, whereas
// part_type_colour2 moves from one to the other over the life.
void F_PartTypeColourMix(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    // Colour words go through Arg_Bits rather than the rounding helper, and the cast only fits
    // them to the engine's int parameters.
    ParticleType_ColourMix(Arg_RoundedClamped(argc, args, 0), (int)Arg_Bits(argc, args, 1),
                           (int)Arg_Bits(argc, args, 2));
}
void F_PartTypeColourRgb(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    // The bounds come in pairs, red, green, then blue. With 200, 255, 0, 0, 0, 0 a particle gets a
    // random red of at least 200 and no green or blue.
    ParticleType_ColourRGB(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                           Arg_RoundedClamped(argc, args, 2), Arg_RoundedClamped(argc, args, 3),
                           Arg_RoundedClamped(argc, args, 4), Arg_RoundedClamped(argc, args, 5),
                           Arg_RoundedClamped(argc, args, 6));
}
// Pairs run hue, saturation, value. Each drawn part is cut to a byte, so the scale is 0 to 255: a
// hue of 360 would end up as 104.
void F_PartTypeColourHsv(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_ColourHSV(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                           Arg_RoundedClamped(argc, args, 2), Arg_RoundedClamped(argc, args, 3),
                           Arg_RoundedClamped(argc, args, 4), Arg_RoundedClamped(argc, args, 5),
                           Arg_RoundedClamped(argc, args, 6));
}
// A single fixed colour, given to the particle at birth.
void F_PartTypeColour1(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Colour1(Arg_RoundedClamped(argc, args, 0), (int)Arg_Bits(argc, args, 1));
}
// The colour runs from the first word at birth to the second at the end of the life.
void F_PartTypeColour2(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Colour2(Arg_RoundedClamped(argc, args, 0), (int)Arg_Bits(argc, args, 1),
                         (int)Arg_Bits(argc, args, 2));
}
// The middle colour is reached at half the life. This shell also serves the names without a digit,
// part_type_color and part_type_colour.
void F_PartTypeColour3(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Colour3(Arg_RoundedClamped(argc, args, 0), (int)Arg_Bits(argc, args, 1),
                         (int)Arg_Bits(argc, args, 2), (int)Arg_Bits(argc, args, 3));
}
// One value is used for the start, middle and end of the life.
void F_PartTypeAlpha1(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Alpha1(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1));
}
// Only start and end are given; the engine fills in their average for the middle.
void F_PartTypeAlpha2(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Alpha2(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1),
                        Arg_Float(argc, args, 2));
}
// Start, middle and end in that order; registered a second time as part_type_alpha.
void F_PartTypeAlpha3(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Alpha3(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                        Arg_Float(argc, args, 3));
}
void F_PartTypeBlend(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    // True selects additive blending. The flag is not among the things part_type_clear resets.
    ParticleType_Blend(Arg_RoundedClamped(argc, args, 0), Arg_Flag(argc, args, 1));
}

// ---- systems ----
void F_PartSystemCreate(ZK_ARGS)
{
    (void)argc, (void)args;
    // A new system starts at depth 0 and position 0, 0, with automatic update and automatic draw
    // both on.
    Real(result, ParticleSystem_Create());
}
// Particles and components go with the system, and its index becomes free for the next
// part_system_create.
void F_PartSystemDestroy(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleSystem_Destroy(Arg_RoundedClamped(argc, args, 0));
}
void F_PartSystemExists(ZK_ARGS)
{
    Real(result, ParticleSystem_Exists(Arg_RoundedClamped(argc, args, 0)) ? 1 : 0);
}
// Empties the system and also resets its depth, position, draw order and automatic flags;
// part_particles_clear removes the particles alone.
void F_PartSystemClear(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleSystem_Clear(Arg_RoundedClamped(argc, args, 0));
}
void F_PartSystemDrawOrder(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    // True means old to new, which is also the setting of a fresh system.
    ParticleSystem_DrawOrder(Arg_RoundedClamped(argc, args, 0), Arg_Flag(argc, args, 1));
}
// Depth is kept as a float, so whole numbers above 16777216 are no longer all distinct: 16777217
// is stored as 16777216.
void F_PartSystemDepth(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleSystem_Depth(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1));
}
void F_PartSystemPosition(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleSystem_Position(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1),
                            Arg_Float(argc, args, 2));
}
// Sets a flag on the system and updates nothing by itself; part_system_update is the call that
// asks for an update.
void F_PartSystemAutomaticUpdate(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleSystem_AutomaticUpdate(Arg_RoundedClamped(argc, args, 0), Arg_Flag(argc, args, 1));
}
// Likewise a stored flag only; part_system_drawit is the call that draws.
void F_PartSystemAutomaticDraw(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleSystem_AutomaticDraw(Arg_RoundedClamped(argc, args, 0), Arg_Flag(argc, args, 1));
}
// Goes straight to the engine without looking at the automatic flag here, so a script can ask for
// extra updates.
void F_PartSystemUpdate(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleSystem_Update(Arg_RoundedClamped(argc, args, 0));
}
// The engine's name for this is ParticleSystem_Draw; as with the update, the automatic flag is not
// consulted in the shell.
void F_PartSystemDrawit(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleSystem_Draw(Arg_RoundedClamped(argc, args, 0));
}

// ---- particles ----
void F_PartParticlesCreate(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    // Order is system, x, y, type, count. A count of 0 or less creates nothing, and a missing
    // system or type is reported on the debug console.
    Particles_Create(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                     Arg_RoundedClamped(argc, args, 3), Arg_RoundedClamped(argc, args, 4));
}
void F_PartParticlesCreateColour(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    // The colour comes before the count here, so the count moves from argument 4 to argument 5
    // compared with part_particles_create.
    Particles_CreateColour(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1),
                           Arg_Float(argc, args, 2), Arg_RoundedClamped(argc, args, 3),
                           (int)Arg_Bits(argc, args, 4), Arg_RoundedClamped(argc, args, 5));
}
// Settings, emitters and the other components of the system stay as they are.
void F_PartParticlesClear(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    Particles_Clear(Arg_RoundedClamped(argc, args, 0));
}
void F_PartParticlesCount(ZK_ARGS)
{
    // A system that does not exist counts as 0, so the answer alone does not tell an empty system
    // from a missing one.
    Real(result, Particles_Count(Arg_RoundedClamped(argc, args, 0)));
}

// ---- components: the five table operations of each kind ----
#define ZK_COMPONENT_FUNCTIONS(Name, Kind)                                                                   \
    void F_Part##Name##Create(ZK_ARGS)                                                                       \
    {                                                                                                        \
        Real(result, Kind##_Create(Arg_RoundedClamped(argc, args, 0)));                                      \
    }                                                                                                        \
    void F_Part##Name##Destroy(ZK_ARGS)                                                                      \
    {                                                                                                        \
        ZK_UNUSED_RESULT;                                                                                    \
        Kind##_Destroy(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1));                \
    }                                                                                                        \
    void F_Part##Name##DestroyAll(ZK_ARGS)                                                                   \
    {                                                                                                        \
        ZK_UNUSED_RESULT;                                                                                    \
        Kind##_DestroyAll(Arg_RoundedClamped(argc, args, 0));                                                \
    }                                                                                                        \
    void F_Part##Name##Exists(ZK_ARGS)                                                                       \
    {                                                                                                        \
        Real(result,                                                                                         \
             Kind##_Exists(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1)) ? 1 : 0);   \
    }                                                                                                        \
    void F_Part##Name##Clear(ZK_ARGS)                                                                        \
    {                                                                                                        \
        ZK_UNUSED_RESULT;                                                                                    \
        Kind##_Clear(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1));                  \
    }
// Each line makes five shells by pasting names: Emitter with ParticleEmitter gives
// F_PartEmitterCreate calling ParticleEmitter_Create, and so on. Argument 0 is the system and
// argument 1 the component's index inside it. Create answers -1 when the system does not exist.
ZK_COMPONENT_FUNCTIONS(Emitter, ParticleEmitter)
ZK_COMPONENT_FUNCTIONS(Attractor, ParticleAttractor)
ZK_COMPONENT_FUNCTIONS(Destroyer, ParticleDestroyer)
ZK_COMPONENT_FUNCTIONS(Deflector, ParticleDeflector)
ZK_COMPONENT_FUNCTIONS(Changer, ParticleChanger)
#undef ZK_COMPONENT_FUNCTIONS

void F_PartEmitterRegion(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    // Bounds go xmin, xmax, ymin, ymax, not corner by corner: the area from (10, 20) to (30, 60)
    // is passed as 10, 30, 20, 60. Shape and distribution follow.
    ParticleEmitter_Region(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                           Arg_Float(argc, args, 2), Arg_Float(argc, args, 3), Arg_Float(argc, args, 4),
                           Arg_Float(argc, args, 5), Arg_RoundedClamped(argc, args, 6),
                           Arg_RoundedClamped(argc, args, 7));
}
// Takes its arguments in the same positions as the stream function below, but calls the engine's
// burst operation.
void F_PartEmitterBurst(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleEmitter_Burst(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                          Arg_RoundedClamped(argc, args, 2), Arg_RoundedClamped(argc, args, 3));
}
// Stores a particle type and a number on the emitter; no particle is made during this call.
void F_PartEmitterStream(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleEmitter_Stream(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                           Arg_RoundedClamped(argc, args, 2), Arg_RoundedClamped(argc, args, 3));
}
// Position and force are set separately, so moving an attractor leaves its force settings alone.
void F_PartAttractorPosition(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleAttractor_Position(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                               Arg_Float(argc, args, 2), Arg_Float(argc, args, 3));
}
void F_PartAttractorForce(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    // Order is force, distance, kind, additive; the kind is a whole number and additive a flag.
    ParticleAttractor_Force(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                            Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                            Arg_RoundedClamped(argc, args, 4), Arg_Flag(argc, args, 5));
}
// Bounds in the same order as for an emitter, then the shape. There is no distribution argument.
void F_PartDestroyerRegion(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleDestroyer_Region(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                             Arg_Float(argc, args, 2), Arg_Float(argc, args, 3), Arg_Float(argc, args, 4),
                             Arg_Float(argc, args, 5), Arg_RoundedClamped(argc, args, 6));
}
// A deflector has bounds only, neither shape nor distribution, hence six arguments where the
// destroyer has seven.
void F_PartDeflectorRegion(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleDeflector_Region(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                             Arg_Float(argc, args, 2), Arg_Float(argc, args, 3), Arg_Float(argc, args, 4),
                             Arg_Float(argc, args, 5));
}
// The kind is stored as given, without a range check on the way.
void F_PartDeflectorKind(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleDeflector_Kind(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                           Arg_RoundedClamped(argc, args, 2));
}
// Friction is a float and is kept apart from the kind, so either can be changed alone.
void F_PartDeflectorFriction(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleDeflector_Friction(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                               Arg_Float(argc, args, 2));
}
// Same arguments as the destroyer region.
void F_PartChangerRegion(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleChanger_Region(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                           Arg_Float(argc, args, 2), Arg_Float(argc, args, 3), Arg_Float(argc, args, 4),
                           Arg_Float(argc, args, 5), Arg_RoundedClamped(argc, args, 6));
}
// Decides how the changer works, while part_changer_types decides which types it works on.
void F_PartChangerKind(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleChanger_Kind(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                         Arg_RoundedClamped(argc, args, 2));
}
void F_PartChangerTypes(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    // The type to change from comes first, the type to change to second. Neither index is checked
    // for existence when it is stored.
    ParticleChanger_Types(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                          Arg_RoundedClamped(argc, args, 2), Arg_RoundedClamped(argc, args, 3));
}

// ---- effects ----
void F_EffectCreateAbove(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    // The leading false stands for above and true for below; it is the only difference between the
    // two shells. The script names no system, since the engine has its own for effects.
    Effect_Create(false, Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1),
                  Arg_Float(argc, args, 2), Arg_RoundedClamped(argc, args, 3), (int)Arg_Bits(argc, args, 4));
}
void F_EffectCreateBelow(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    Effect_Create(true, Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                  Arg_RoundedClamped(argc, args, 3), (int)Arg_Bits(argc, args, 4));
}
// Takes no arguments and acts on effects as a whole.
void F_EffectClear(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    (void)argc, (void)args;
    Effect_Clear();
}
#undef ZK_UNUSED_RESULT

} // namespace

// The last number of each entry is the argument count and equals the highest argument index its
// shell reads plus one: F_PartEmitterRegion reads 0 to 7 and is entered with 8. Change the two
// together. A new entry placed in the middle would move the ids of all entries after it.
void InitParticleFunctions()
{
    // Registration order fixes the function ids.
    Function_Add("part_type_create", F_PartTypeCreate, 0);
    Function_Add("part_type_destroy", F_PartTypeDestroy, 1);
    Function_Add("part_type_exists", F_PartTypeExists, 1);
    Function_Add("part_type_clear", F_PartTypeClear, 1);
    Function_Add("part_type_shape", F_PartTypeShape, 2);
    Function_Add("part_type_sprite", F_PartTypeSprite, 5);
    Function_Add("part_type_size", F_PartTypeSize, 5);
    Function_Add("part_type_scale", F_PartTypeScale, 3);
    Function_Add("part_type_life", F_PartTypeLife, 3);
    Function_Add("part_type_step", F_PartTypeStep, 3);
    Function_Add("part_type_death", F_PartTypeDeath, 3);
    Function_Add("part_type_speed", F_PartTypeSpeed, 5);
    Function_Add("part_type_direction", F_PartTypeDirection, 5);
    Function_Add("part_type_orientation", F_PartTypeOrientation, 6);
    Function_Add("part_type_gravity", F_PartTypeGravity, 3);
    Function_Add("part_type_color_mix", F_PartTypeColourMix, 3);
    Function_Add("part_type_color_rgb", F_PartTypeColourRgb, 7);
    Function_Add("part_type_color_hsv", F_PartTypeColourHsv, 7);
    Function_Add("part_type_color1", F_PartTypeColour1, 2);
    Function_Add("part_type_color2", F_PartTypeColour2, 3);
    Function_Add("part_type_color3", F_PartTypeColour3, 4);
    // Shares its shell with part_type_color3, so the two names behave alike; it still takes an id
    // of its own.
    Function_Add("part_type_color", F_PartTypeColour3, 4);
    // The colour functions are entered again under the British spelling, with the same shells and
    // counts.
    Function_Add("part_type_colour_mix", F_PartTypeColourMix, 3);
    Function_Add("part_type_colour_rgb", F_PartTypeColourRgb, 7);
    Function_Add("part_type_colour_hsv", F_PartTypeColourHsv, 7);
    Function_Add("part_type_colour1", F_PartTypeColour1, 2);
    Function_Add("part_type_colour2", F_PartTypeColour2, 3);
    Function_Add("part_type_colour3", F_PartTypeColour3, 4);
    Function_Add("part_type_colour", F_PartTypeColour3, 4);
    Function_Add("part_type_alpha1", F_PartTypeAlpha1, 2);
    Function_Add("part_type_alpha2", F_PartTypeAlpha2, 3);
    Function_Add("part_type_alpha3", F_PartTypeAlpha3, 4);
    Function_Add("part_type_alpha", F_PartTypeAlpha3, 4);
    Function_Add("part_type_blend", F_PartTypeBlend, 2);
    Function_Add("part_system_create", F_PartSystemCreate, 0);
    Function_Add("part_system_destroy", F_PartSystemDestroy, 1);
    Function_Add("part_system_exists", F_PartSystemExists, 1);
    Function_Add("part_system_clear", F_PartSystemClear, 1);
    Function_Add("part_system_draw_order", F_PartSystemDrawOrder, 2);
    Function_Add("part_system_depth", F_PartSystemDepth, 2);
    Function_Add("part_system_position", F_PartSystemPosition, 3);
    Function_Add("part_system_automatic_update", F_PartSystemAutomaticUpdate, 2);
    Function_Add("part_system_automatic_draw", F_PartSystemAutomaticDraw, 2);
    Function_Add("part_system_update", F_PartSystemUpdate, 1);
    Function_Add("part_system_drawit", F_PartSystemDrawit, 1);
    Function_Add("part_particles_create", F_PartParticlesCreate, 5);
    Function_Add("part_particles_create_color", F_PartParticlesCreateColour, 6);
    Function_Add("part_particles_create_colour", F_PartParticlesCreateColour, 6);
    Function_Add("part_particles_clear", F_PartParticlesClear, 1);
    Function_Add("part_particles_count", F_PartParticlesCount, 1);
    // The create, destroy, destroy_all, exists and clear shells of the five component kinds come
    // from ZK_COMPONENT_FUNCTIONS, so a text search for their definitions finds only the macro.
    Function_Add("part_emitter_create", F_PartEmitterCreate, 1);
    Function_Add("part_emitter_destroy", F_PartEmitterDestroy, 2);
    Function_Add("part_emitter_destroy_all", F_PartEmitterDestroyAll, 1);
    Function_Add("part_emitter_exists", F_PartEmitterExists, 2);
    Function_Add("part_emitter_clear", F_PartEmitterClear, 2);
    Function_Add("part_emitter_region", F_PartEmitterRegion, 8);
    Function_Add("part_emitter_burst", F_PartEmitterBurst, 4);
    Function_Add("part_emitter_stream", F_PartEmitterStream, 4);
    Function_Add("part_attractor_create", F_PartAttractorCreate, 1);
    Function_Add("part_attractor_destroy", F_PartAttractorDestroy, 2);
    Function_Add("part_attractor_destroy_all", F_PartAttractorDestroyAll, 1);
    Function_Add("part_attractor_exists", F_PartAttractorExists, 2);
    Function_Add("part_attractor_clear", F_PartAttractorClear, 2);
    Function_Add("part_attractor_position", F_PartAttractorPosition, 4);
    Function_Add("part_attractor_force", F_PartAttractorForce, 6);
    Function_Add("part_destroyer_create", F_PartDestroyerCreate, 1);
    Function_Add("part_destroyer_destroy", F_PartDestroyerDestroy, 2);
    Function_Add("part_destroyer_destroy_all", F_PartDestroyerDestroyAll, 1);
    Function_Add("part_destroyer_exists", F_PartDestroyerExists, 2);
    Function_Add("part_destroyer_clear", F_PartDestroyerClear, 2);
    Function_Add("part_destroyer_region", F_PartDestroyerRegion, 7);
    Function_Add("part_deflector_create", F_PartDeflectorCreate, 1);
    Function_Add("part_deflector_destroy", F_PartDeflectorDestroy, 2);
    Function_Add("part_deflector_destroy_all", F_PartDeflectorDestroyAll, 1);
    Function_Add("part_deflector_exists", F_PartDeflectorExists, 2);
    Function_Add("part_deflector_clear", F_PartDeflectorClear, 2);
    Function_Add("part_deflector_region", F_PartDeflectorRegion, 6);
    Function_Add("part_deflector_kind", F_PartDeflectorKind, 3);
    Function_Add("part_deflector_friction", F_PartDeflectorFriction, 3);
    Function_Add("part_changer_create", F_PartChangerCreate, 1);
    Function_Add("part_changer_destroy", F_PartChangerDestroy, 2);
    Function_Add("part_changer_destroy_all", F_PartChangerDestroyAll, 1);
    Function_Add("part_changer_exists", F_PartChangerExists, 2);
    Function_Add("part_changer_clear", F_PartChangerClear, 2);
    Function_Add("part_changer_region", F_PartChangerRegion, 7);
    Function_Add("part_changer_kind", F_PartChangerKind, 3);
    Function_Add("part_changer_types", F_PartChangerTypes, 4);
    Function_Add("effect_create_above", F_EffectCreateAbove, 5);
    Function_Add("effect_create_below", F_EffectCreateBelow, 5);
    Function_Add("effect_clear", F_EffectClear, 0);
}
