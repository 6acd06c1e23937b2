// The particle actions: one particle system with 16 type slots and 16
// emitter slots, addressed by slot numbers instead of the indices the
// particle engine hands out.
#include "Function/Function_Action.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Particle/Particle.h"

#include <cmath>

// Gives the particle actions a small numbered front to the particle engine, keeping one system
// index and two tables of engine indices in a shared state. A handler turns its slot argument into
// an engine index through the helpers, then passes its remaining arguments on to the engine.
// Systems and types are made on first use, so type actions work without a create action before
// them. Emitters are stricter: burst and stream report an error until the emitter's slot has been
// filled. The handlers become callable by name once the registration function at the end has run.
ActionParticleState g_ActionParticles;

namespace
{
// The action system, made when there is none.
int System()
{
    // Below 0 means no system, so repeated calls return the same index until the state is set back
    // to -1.
    if (g_ActionParticles.system < 0) g_ActionParticles.system = ParticleSystem_Create();
    return g_ActionParticles.system;
}

// A slot argument: its number when it lies in 0..15, else -1 (the action
// then does nothing).
int Slot(int argc, const SValue* args, int i)
{
    const int slot = Arg_Rounded(argc, args, i);
    // With 16 slots, 15 passes and 16 gives -1, so callers can index the tables with any result
    // that is not negative.
    return slot >= 0 && slot < ActionParticleState::kSlots ? slot : -1;
}

// The particle type of a type slot, made when the slot has none; -1 for a
// slot outside the table.
int TypeOfSlot(int slot)
{
    // This test must come before the table lookup, as Slot reports a bad number as -1.
    if (slot < 0) return -1;
    if (g_ActionParticles.types[slot] < 0) g_ActionParticles.types[slot] = ParticleType_Create();
    return g_ActionParticles.types[slot];
}

// The type-slot argument's particle type (the system made first).
int TypeArgument(int argc, const SValue* args, int i)
{
    // Called only for its side effect: even an action whose slot turns out to be invalid leaves a
    // system behind.
    System();
    return TypeOfSlot(Slot(argc, args, i));
}

void F_PartSystCreate(ZK_ARGS)
{
    const int system = System();
    // System() may have returned one already in use, so it is emptied and given the new depth
    // instead of being replaced.
    ParticleSystem_Clear(system);
    ParticleSystem_Depth(system, static_cast<float>(Arg_Rounded(argc, args, 0)));
    // Every slot reads as unused afterwards, so the next action naming a type slot makes a fresh
    // type, and emitters must be created again before a burst or stream.
    for (int i = 0; i < ActionParticleState::kSlots; ++i)
        g_ActionParticles.types[i] = g_ActionParticles.emitters[i] = -1;
}
void F_PartSystDestroy(ZK_ARGS)
{
    if (g_ActionParticles.system < 0) return;
    ParticleSystem_Destroy(g_ActionParticles.system);
    // Marks the system as gone, so the next call of System() makes a new one.
    g_ActionParticles.system = -1;
}
void F_PartSystClear(ZK_ARGS)
{
    // Does not go through System(), because clearing should not make a system when there is none.
    if (g_ActionParticles.system >= 0) Particles_Clear(g_ActionParticles.system);
}
void F_PartTypeCreateOld(ZK_ARGS)
{
    const int type = TypeArgument(argc, args, 0);
    if (type < 0) return;
    ParticleType_Shape(type, Arg_Rounded(argc, args, 1));
    ParticleType_Size(type, Arg_Float(argc, args, 2), Arg_Float(argc, args, 3), 0, 0);
    // The two colours come from arguments 4 and 5; unlike F_PartTypeCreate, no sprite is set and
    // both trailing size values are 0.
    ParticleType_Colour2(type, Arg_Rounded(argc, args, 4), Arg_Rounded(argc, args, 5));
}
void F_PartTypeCreate(ZK_ARGS)
{
    const int type = TypeArgument(argc, args, 0);
    if (type < 0) return;
    ParticleType_Shape(type, Arg_Rounded(argc, args, 1));
    ParticleType_Sprite(type, Arg_Rounded(argc, args, 2), true, false, false);
    ParticleType_Size(type, Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5), 0);
}
void F_PartTypeColour(ZK_ARGS)
{
    const int type = TypeArgument(argc, args, 0);
    if (type < 0) return;
    // Argument 1 picks how the two colours are used: 0 passes them to the mix call, any other
    // value to the two-colour call.
    if (Arg_Rounded(argc, args, 1) == 0)
        ParticleType_ColourMix(type, Arg_Rounded(argc, args, 2), Arg_Rounded(argc, args, 3));
    else
        ParticleType_Colour2(type, Arg_Rounded(argc, args, 2), Arg_Rounded(argc, args, 3));
    ParticleType_Alpha2(type, Arg_Float(argc, args, 4), Arg_Float(argc, args, 5));
}
void F_PartTypeLife(ZK_ARGS)
{
    const int type = TypeArgument(argc, args, 0);
    if (type >= 0) ParticleType_Life(type, Arg_Rounded(argc, args, 1), Arg_Rounded(argc, args, 2));
}
void F_PartTypeSpeed(ZK_ARGS)
{
    const int type = TypeArgument(argc, args, 0);
    if (type < 0) return;
    // Argument 5 is a slowdown, so it is negated to become the speed change: 0.25 is passed on as
    // -0.25.
    ParticleType_Speed(type, Arg_Float(argc, args, 1), Arg_Float(argc, args, 2), -Arg_Float(argc, args, 5),
                       0);
    ParticleType_Direction(type, Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), 0, 0);
}
void F_PartTypeGravity(ZK_ARGS)
{
    const int type = TypeArgument(argc, args, 0);
    if (type >= 0) ParticleType_Gravity(type, Arg_Float(argc, args, 1), Arg_Float(argc, args, 2));
}
// The step and death slots are read as they are: a slot of the table gives
// its type (below 0 when it has none), a negative slot passes its own value;
// either way no particles spawn for a negative type.
int SpawnedType(int argc, const SValue* args, int i)
{
    // Unlike TypeOfSlot, this never makes a type: an empty slot gives -1, slot 20 gives -1 and
    // slot -3 gives -3.
    const int slot = Arg_Rounded(argc, args, i);
    if (slot >= 0 && slot < ActionParticleState::kSlots) return g_ActionParticles.types[slot];
    return slot < 0 ? slot : -1;
}
void F_PartTypeSecondary(ZK_ARGS)
{
    const int type = TypeArgument(argc, args, 0);
    if (type < 0) return;
    // In the arguments each spawned type comes before its number, while the engine calls take the
    // number first, hence the swapped indices 2, 1 and 4, 3.
    ParticleType_Step(type, Arg_Rounded(argc, args, 2), SpawnedType(argc, args, 1));
    ParticleType_Death(type, Arg_Rounded(argc, args, 4), SpawnedType(argc, args, 3));
}
void F_PartEmitCreate(ZK_ARGS)
{
    const int system = System();
    const int slot = Slot(argc, args, 0);
    if (slot < 0) return;
    // A slot that already has an emitter keeps it, so repeating the action only changes the
    // emitter's region and shape.
    if (g_ActionParticles.emitters[slot] < 0)
        g_ActionParticles.emitters[slot] = ParticleEmitter_Create(system);
    ParticleEmitter_Region(system, g_ActionParticles.emitters[slot], Arg_Float(argc, args, 2),
                           Arg_Float(argc, args, 3), Arg_Float(argc, args, 4), Arg_Float(argc, args, 5),
                           Arg_Rounded(argc, args, 1), 0);
}
void F_PartEmitDestroy(ZK_ARGS)
{
    const int system = System();
    const int slot = Slot(argc, args, 0);
    if (slot < 0 || g_ActionParticles.emitters[slot] < 0) return;
    ParticleEmitter_Destroy(system, g_ActionParticles.emitters[slot]);
    // Frees the slot, so a later burst or stream reports the missing emitter instead of using a
    // destroyed index.
    g_ActionParticles.emitters[slot] = -1;
}
// The emitter of the slot argument; -1 after the message when there is none.
int Emitter(int argc, const SValue* args, int i)
{
    const int slot = Slot(argc, args, i);
    if (slot < 0 || g_ActionParticles.emitters[slot] < 0)
    {
        // A slot number outside 0..15 ends here too, with the same message as an empty slot.
        Error_ShowRuntime("The particle emitter must first be created.", false);
        return -1;
    }
    return g_ActionParticles.emitters[slot];
}
void F_PartEmitBurst(ZK_ARGS)
{
    const int system = System();
    const int emitter = Emitter(argc, args, 0);
    // The type is looked up only once the emitter is known, so a failed lookup does not make a
    // type as a side effect. An empty type slot is filled with a new type here.
    const int type = emitter >= 0 ? TypeOfSlot(Slot(argc, args, 1)) : -1;
    if (type >= 0) ParticleEmitter_Burst(system, emitter, type, Arg_Rounded(argc, args, 2));
}
void F_PartEmitStream(ZK_ARGS)
{
    const int system = System();
    const int emitter = Emitter(argc, args, 0);
    // Same order as in the burst action: no type is made unless the emitter exists.
    const int type = emitter >= 0 ? TypeOfSlot(Slot(argc, args, 1)) : -1;
    if (type >= 0) ParticleEmitter_Stream(system, emitter, type, Arg_Rounded(argc, args, 2));
}
} // namespace

void ActionParticleState::Reset()
{
    // Only forgets the indices and makes no engine call, so nothing is destroyed here.
    system = -1;
    for (int i = 0; i < kSlots; ++i)
        types[i] = emitters[i] = -1;
}

void InitActionParticleFunctions()
{
    // The last number is the argument count, one more than the highest position the handler reads:
    // F_PartTypeLife reads 0 to 2 and is registered with 3.
    Function_Add("action_partsyst_create", F_PartSystCreate, 1);
    Function_Add("action_partsyst_destroy", F_PartSystDestroy, 0);
    Function_Add("action_partsyst_clear", F_PartSystClear, 0);
    Function_Add("action_parttype_create_old", F_PartTypeCreateOld, 6);
    Function_Add("action_parttype_create", F_PartTypeCreate, 6);
    // Both spellings lead to the same handler, so they must keep the same argument count.
    Function_Add("action_parttype_color", F_PartTypeColour, 6);
    Function_Add("action_parttype_colour", F_PartTypeColour, 6);
    Function_Add("action_parttype_life", F_PartTypeLife, 3);
    Function_Add("action_parttype_speed", F_PartTypeSpeed, 6);
    Function_Add("action_parttype_gravity", F_PartTypeGravity, 3);
    Function_Add("action_parttype_secondary", F_PartTypeSecondary, 5);
    Function_Add("action_partemit_create", F_PartEmitCreate, 6);
    Function_Add("action_partemit_destroy", F_PartEmitDestroy, 1);
    Function_Add("action_partemit_burst", F_PartEmitBurst, 3);
    Function_Add("action_partemit_stream", F_PartEmitStream, 3);
}
