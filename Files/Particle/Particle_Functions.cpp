// The particle and effect script functions: thin shells over the particle
// engine, and the engine's start-up, room-change and shutdown entries.
#include "Particle/Particle.h"
#include "Particle/Particle_Draw.h"
#include "Particle/Particle_Internal.h"
#include "Physics/Physics_Services.h"

#include "Code/Code_Args.h"
#include "Code/Code_Function.h"

namespace
{
void Real(SValue* result, double v)
{
    Value_SetReal(result, v);
}

#define ZK_UNUSED_RESULT (void)result

// ---- types ----
void part_type_create(ZK_ARGS)
{
    (void)argc, (void)args;
    Real(result, ParticleType_Create());
}
void part_type_destroy(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Destroy(Arg_RoundedClamped(argc, args, 0));
}
void part_type_exists(ZK_ARGS)
{
    Real(result, ParticleType_Exists(Arg_RoundedClamped(argc, args, 0)) ? 1 : 0);
}
void part_type_clear(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Clear(Arg_RoundedClamped(argc, args, 0));
}
void part_type_shape(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Shape(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1));
}
void part_type_sprite(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Sprite(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                        Arg_Flag(argc, args, 2), Arg_Flag(argc, args, 3), Arg_Flag(argc, args, 4));
}
void part_type_size(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Size(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                      Arg_Float(argc, args, 3), Arg_Float(argc, args, 4));
}
void part_type_scale(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Scale(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2));
}
void part_type_life(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Life(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                      Arg_RoundedClamped(argc, args, 2));
}
void part_type_step(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Step(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                      Arg_RoundedClamped(argc, args, 2));
}
void part_type_death(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Death(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                       Arg_RoundedClamped(argc, args, 2));
}
void part_type_speed(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Speed(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                       Arg_Float(argc, args, 3), Arg_Float(argc, args, 4));
}
void part_type_direction(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Direction(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1),
                           Arg_Float(argc, args, 2), Arg_Float(argc, args, 3), Arg_Float(argc, args, 4));
}
void part_type_orientation(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Orientation(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1),
                             Arg_Float(argc, args, 2), Arg_Float(argc, args, 3), Arg_Float(argc, args, 4),
                             Arg_Flag(argc, args, 5));
}
void part_type_gravity(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Gravity(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1),
                         Arg_Float(argc, args, 2));
}
void part_type_colour_mix(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_ColourMix(Arg_RoundedClamped(argc, args, 0), (int)Arg_Bits(argc, args, 1),
                           (int)Arg_Bits(argc, args, 2));
}
void part_type_colour_rgb(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_ColourRGB(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                           Arg_RoundedClamped(argc, args, 2), Arg_RoundedClamped(argc, args, 3),
                           Arg_RoundedClamped(argc, args, 4), Arg_RoundedClamped(argc, args, 5),
                           Arg_RoundedClamped(argc, args, 6));
}
void part_type_colour_hsv(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_ColourHSV(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                           Arg_RoundedClamped(argc, args, 2), Arg_RoundedClamped(argc, args, 3),
                           Arg_RoundedClamped(argc, args, 4), Arg_RoundedClamped(argc, args, 5),
                           Arg_RoundedClamped(argc, args, 6));
}
void part_type_colour1(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Colour1(Arg_RoundedClamped(argc, args, 0), (int)Arg_Bits(argc, args, 1));
}
void part_type_colour2(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Colour2(Arg_RoundedClamped(argc, args, 0), (int)Arg_Bits(argc, args, 1),
                         (int)Arg_Bits(argc, args, 2));
}
void part_type_colour3(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Colour3(Arg_RoundedClamped(argc, args, 0), (int)Arg_Bits(argc, args, 1),
                         (int)Arg_Bits(argc, args, 2), (int)Arg_Bits(argc, args, 3));
}
void part_type_alpha1(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Alpha1(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1));
}
void part_type_alpha2(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Alpha2(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1),
                        Arg_Float(argc, args, 2));
}
void part_type_alpha3(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Alpha3(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                        Arg_Float(argc, args, 3));
}
void part_type_blend(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleType_Blend(Arg_RoundedClamped(argc, args, 0), Arg_Flag(argc, args, 1));
}

// ---- systems ----
void part_system_create(ZK_ARGS)
{
    (void)argc, (void)args;
    Real(result, ParticleSystem_Create());
}
void part_system_destroy(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleSystem_Destroy(Arg_RoundedClamped(argc, args, 0));
}
void part_system_exists(ZK_ARGS)
{
    Real(result, ParticleSystem_Exists(Arg_RoundedClamped(argc, args, 0)) ? 1 : 0);
}
void part_system_clear(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleSystem_Clear(Arg_RoundedClamped(argc, args, 0));
}
void part_system_draw_order(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleSystem_DrawOrder(Arg_RoundedClamped(argc, args, 0), Arg_Flag(argc, args, 1));
}
void part_system_depth(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleSystem_Depth(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1));
}
void part_system_position(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleSystem_Position(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1),
                            Arg_Float(argc, args, 2));
}
void part_system_automatic_update(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleSystem_AutomaticUpdate(Arg_RoundedClamped(argc, args, 0), Arg_Flag(argc, args, 1));
}
void part_system_automatic_draw(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleSystem_AutomaticDraw(Arg_RoundedClamped(argc, args, 0), Arg_Flag(argc, args, 1));
}
void part_system_update(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleSystem_Update(Arg_RoundedClamped(argc, args, 0));
}
void part_system_drawit(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleSystem_Draw(Arg_RoundedClamped(argc, args, 0));
}

// ---- particles ----
void part_particles_create(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    Particles_Create(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                     Arg_RoundedClamped(argc, args, 3), Arg_RoundedClamped(argc, args, 4));
}
void part_particles_create_colour(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    Particles_CreateColour(Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1),
                           Arg_Float(argc, args, 2), Arg_RoundedClamped(argc, args, 3),
                           (int)Arg_Bits(argc, args, 4), Arg_RoundedClamped(argc, args, 5));
}
void part_particles_clear(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    Particles_Clear(Arg_RoundedClamped(argc, args, 0));
}
void part_particles_count(ZK_ARGS)
{
    Real(result, Particles_Count(Arg_RoundedClamped(argc, args, 0)));
}

// ---- components: the five table operations of each kind ----
#define ZK_COMPONENT_FUNCTIONS(name, Kind)                                                                   \
    void part_##name##_create(ZK_ARGS)                                                                       \
    {                                                                                                        \
        Real(result, Kind##_Create(Arg_RoundedClamped(argc, args, 0)));                                      \
    }                                                                                                        \
    void part_##name##_destroy(ZK_ARGS)                                                                      \
    {                                                                                                        \
        ZK_UNUSED_RESULT;                                                                                    \
        Kind##_Destroy(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1));                \
    }                                                                                                        \
    void part_##name##_destroy_all(ZK_ARGS)                                                                  \
    {                                                                                                        \
        ZK_UNUSED_RESULT;                                                                                    \
        Kind##_DestroyAll(Arg_RoundedClamped(argc, args, 0));                                                \
    }                                                                                                        \
    void part_##name##_exists(ZK_ARGS)                                                                       \
    {                                                                                                        \
        Real(result,                                                                                         \
             Kind##_Exists(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1)) ? 1 : 0);   \
    }                                                                                                        \
    void part_##name##_clear(ZK_ARGS)                                                                        \
    {                                                                                                        \
        ZK_UNUSED_RESULT;                                                                                    \
        Kind##_Clear(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1));                  \
    }
ZK_COMPONENT_FUNCTIONS(emitter, ParticleEmitter)
ZK_COMPONENT_FUNCTIONS(attractor, ParticleAttractor)
ZK_COMPONENT_FUNCTIONS(destroyer, ParticleDestroyer)
ZK_COMPONENT_FUNCTIONS(deflector, ParticleDeflector)
ZK_COMPONENT_FUNCTIONS(changer, ParticleChanger)
#undef ZK_COMPONENT_FUNCTIONS

void part_emitter_region(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleEmitter_Region(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                           Arg_Float(argc, args, 2), Arg_Float(argc, args, 3), Arg_Float(argc, args, 4),
                           Arg_Float(argc, args, 5), Arg_RoundedClamped(argc, args, 6),
                           Arg_RoundedClamped(argc, args, 7));
}
void part_emitter_burst(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleEmitter_Burst(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                          Arg_RoundedClamped(argc, args, 2), Arg_RoundedClamped(argc, args, 3));
}
void part_emitter_stream(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleEmitter_Stream(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                           Arg_RoundedClamped(argc, args, 2), Arg_RoundedClamped(argc, args, 3));
}
void part_attractor_position(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleAttractor_Position(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                               Arg_Float(argc, args, 2), Arg_Float(argc, args, 3));
}
void part_attractor_force(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleAttractor_Force(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                            Arg_Float(argc, args, 2), Arg_Float(argc, args, 3),
                            Arg_RoundedClamped(argc, args, 4), Arg_Flag(argc, args, 5));
}
void part_destroyer_region(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleDestroyer_Region(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                             Arg_Float(argc, args, 2), Arg_Float(argc, args, 3), Arg_Float(argc, args, 4),
                             Arg_Float(argc, args, 5), Arg_RoundedClamped(argc, args, 6));
}
void part_deflector_region(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleDeflector_Region(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                             Arg_Float(argc, args, 2), Arg_Float(argc, args, 3), Arg_Float(argc, args, 4),
                             Arg_Float(argc, args, 5));
}
void part_deflector_kind(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleDeflector_Kind(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                           Arg_RoundedClamped(argc, args, 2));
}
void part_deflector_friction(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleDeflector_Friction(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                               Arg_Float(argc, args, 2));
}
void part_changer_region(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleChanger_Region(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                           Arg_Float(argc, args, 2), Arg_Float(argc, args, 3), Arg_Float(argc, args, 4),
                           Arg_Float(argc, args, 5), Arg_RoundedClamped(argc, args, 6));
}
void part_changer_kind(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleChanger_Kind(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                         Arg_RoundedClamped(argc, args, 2));
}
void part_changer_types(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    ParticleChanger_Types(Arg_RoundedClamped(argc, args, 0), Arg_RoundedClamped(argc, args, 1),
                          Arg_RoundedClamped(argc, args, 2), Arg_RoundedClamped(argc, args, 3));
}

// ---- effects ----
void effect_create_above(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    Effect_Create(false, Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1),
                  Arg_Float(argc, args, 2), Arg_RoundedClamped(argc, args, 3), (int)Arg_Bits(argc, args, 4));
}
void effect_create_below(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    Effect_Create(true, Arg_RoundedClamped(argc, args, 0), Arg_Float(argc, args, 1), Arg_Float(argc, args, 2),
                  Arg_RoundedClamped(argc, args, 3), (int)Arg_Bits(argc, args, 4));
}
void effect_clear(ZK_ARGS)
{
    ZK_UNUSED_RESULT;
    (void)argc, (void)args;
    Effect_Clear();
}
#undef ZK_UNUSED_RESULT

struct Entry
{
    const char* name;
    TRoutine routine;
    int argumentCount;
};

// Registration order fixes the function ids.
const Entry kFunctions[] = {
    {"part_type_create", part_type_create, 0},
    {"part_type_destroy", part_type_destroy, 1},
    {"part_type_exists", part_type_exists, 1},
    {"part_type_clear", part_type_clear, 1},
    {"part_type_shape", part_type_shape, 2},
    {"part_type_sprite", part_type_sprite, 5},
    {"part_type_size", part_type_size, 5},
    {"part_type_scale", part_type_scale, 3},
    {"part_type_life", part_type_life, 3},
    {"part_type_step", part_type_step, 3},
    {"part_type_death", part_type_death, 3},
    {"part_type_speed", part_type_speed, 5},
    {"part_type_direction", part_type_direction, 5},
    {"part_type_orientation", part_type_orientation, 6},
    {"part_type_gravity", part_type_gravity, 3},
    {"part_type_color_mix", part_type_colour_mix, 3},
    {"part_type_color_rgb", part_type_colour_rgb, 7},
    {"part_type_color_hsv", part_type_colour_hsv, 7},
    {"part_type_color1", part_type_colour1, 2},
    {"part_type_color2", part_type_colour2, 3},
    {"part_type_color3", part_type_colour3, 4},
    {"part_type_color", part_type_colour3, 4},
    {"part_type_colour_mix", part_type_colour_mix, 3},
    {"part_type_colour_rgb", part_type_colour_rgb, 7},
    {"part_type_colour_hsv", part_type_colour_hsv, 7},
    {"part_type_colour1", part_type_colour1, 2},
    {"part_type_colour2", part_type_colour2, 3},
    {"part_type_colour3", part_type_colour3, 4},
    {"part_type_colour", part_type_colour3, 4},
    {"part_type_alpha1", part_type_alpha1, 2},
    {"part_type_alpha2", part_type_alpha2, 3},
    {"part_type_alpha3", part_type_alpha3, 4},
    {"part_type_alpha", part_type_alpha3, 4},
    {"part_type_blend", part_type_blend, 2},
    {"part_system_create", part_system_create, 0},
    {"part_system_destroy", part_system_destroy, 1},
    {"part_system_exists", part_system_exists, 1},
    {"part_system_clear", part_system_clear, 1},
    {"part_system_draw_order", part_system_draw_order, 2},
    {"part_system_depth", part_system_depth, 2},
    {"part_system_position", part_system_position, 3},
    {"part_system_automatic_update", part_system_automatic_update, 2},
    {"part_system_automatic_draw", part_system_automatic_draw, 2},
    {"part_system_update", part_system_update, 1},
    {"part_system_drawit", part_system_drawit, 1},
    {"part_particles_create", part_particles_create, 5},
    {"part_particles_create_color", part_particles_create_colour, 6},
    {"part_particles_create_colour", part_particles_create_colour, 6},
    {"part_particles_clear", part_particles_clear, 1},
    {"part_particles_count", part_particles_count, 1},
    {"part_emitter_create", part_emitter_create, 1},
    {"part_emitter_destroy", part_emitter_destroy, 2},
    {"part_emitter_destroy_all", part_emitter_destroy_all, 1},
    {"part_emitter_exists", part_emitter_exists, 2},
    {"part_emitter_clear", part_emitter_clear, 2},
    {"part_emitter_region", part_emitter_region, 8},
    {"part_emitter_burst", part_emitter_burst, 4},
    {"part_emitter_stream", part_emitter_stream, 4},
    {"part_attractor_create", part_attractor_create, 1},
    {"part_attractor_destroy", part_attractor_destroy, 2},
    {"part_attractor_destroy_all", part_attractor_destroy_all, 1},
    {"part_attractor_exists", part_attractor_exists, 2},
    {"part_attractor_clear", part_attractor_clear, 2},
    {"part_attractor_position", part_attractor_position, 4},
    {"part_attractor_force", part_attractor_force, 6},
    {"part_destroyer_create", part_destroyer_create, 1},
    {"part_destroyer_destroy", part_destroyer_destroy, 2},
    {"part_destroyer_destroy_all", part_destroyer_destroy_all, 1},
    {"part_destroyer_exists", part_destroyer_exists, 2},
    {"part_destroyer_clear", part_destroyer_clear, 2},
    {"part_destroyer_region", part_destroyer_region, 7},
    {"part_deflector_create", part_deflector_create, 1},
    {"part_deflector_destroy", part_deflector_destroy, 2},
    {"part_deflector_destroy_all", part_deflector_destroy_all, 1},
    {"part_deflector_exists", part_deflector_exists, 2},
    {"part_deflector_clear", part_deflector_clear, 2},
    {"part_deflector_region", part_deflector_region, 6},
    {"part_deflector_kind", part_deflector_kind, 3},
    {"part_deflector_friction", part_deflector_friction, 3},
    {"part_changer_create", part_changer_create, 1},
    {"part_changer_destroy", part_changer_destroy, 2},
    {"part_changer_destroy_all", part_changer_destroy_all, 1},
    {"part_changer_exists", part_changer_exists, 2},
    {"part_changer_clear", part_changer_clear, 2},
    {"part_changer_region", part_changer_region, 7},
    {"part_changer_kind", part_changer_kind, 3},
    {"part_changer_types", part_changer_types, 4},
    {"effect_create_above", effect_create_above, 5},
    {"effect_create_below", effect_create_below, 5},
    {"effect_clear", effect_clear, 0},
};
} // namespace

void InitParticleFunctions()
{
    for (const Entry& e : kFunctions)
        Function_Add(e.name, e.routine, e.argumentCount);
}

void Particle_InitDefaults()
{
    Particle_ResetTables();
}

void Particle_CreateShapeTextures()
{
    Particle_CreateTextures();
}

void Effect_ClearRoomSystems()
{
    Effect_Clear();
}

void Particle_Shutdown()
{
    Particle_ResetTables();
    Particle_FreeTextures();
}
