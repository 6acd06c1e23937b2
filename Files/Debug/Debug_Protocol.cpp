// The remote debugger's commands and replies: what each command reads from
// its packet and the reply it builds. Packets come from a peer: every count
// is checked against the bytes the command holds, and every index, handle
// and position against what exists, before anything is read or written.
#include "Buffer/Buffer_Standard.h"
#include "Code/Code_Code.h"
#include "Code/Code_Function.h"
#include "Code/VM_Disasm.h"
#include "Code/VM_Exec.h"
#include "Code/VM_Instructions.h"
#include "Code/VM_Validate.h"
#include "DS/DS_Grid.h"
#include "DS/DS_List.h"
#include "DS/DS_Map.h"
#include "DS/DS_Priority.h"
#include "DS/DS_Stack.h"
#include "DS/DS_Table.h"
#include "Debug/Debug_Profiler.h"
#include "Debug/Debug_Remote.h"
#include "Debug/Debug_Wire.h"
#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Services.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Texture.h"
#include "Render/Render_API.h"
#include "Networking/Net_Framing.h"
#include "Networking/Net_Socket.h"
#include "Object/Object_Instance.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Room/Room_Class.h"
#include "Room/Room_RunState.h"
#include "Script/Script_Main.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_List.h"
#include "Variable/Variable_Names.h"

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The most a command with payload may claim (its bytes wait on the socket).
constexpr uint32_t kMaxCommandBytes = 4u * 1024u * 1024u;
// Four 32-bit words: the command number is at byte 8, and byte 12 holds the first argument or, for
// commands with payload, the length. Payload is read from byte 16 on.
constexpr int kHeaderBytes = 16;

// For these commands the word at byte 12 is the size of the whole command, header included; the
// others have the fixed size kNetDebugCommandSize. A new command with payload must be listed here,
// or Debug_HandlePacket passes on only the fixed size and takes the rest for the next packet.
bool HasPayload(uint32_t command)
{
    switch (command)
    {
        case 7:
        case 8:
        case 9:
        case 11:
        case 12:
        case 15:
        case 16:
        case 17:
            return true;
        default:
            return false;
    }
}

uint32_t Id(const CInstance* i)
{
    return i != nullptr ? static_cast<uint32_t>(i->i_id) : kDebugMissing;
}

// ---- the instance block ----

float PhysicsReal(CInstance* inst, const char* name)
{
    // Goes through the same getter table as the built-in variables instead of the physics body
    // itself. An unknown name, a missing or failing getter and a value that is not numeric each
    // give 0.
    const int id = BuiltinVar_Find(name);
    if (id < 0 || g_BuiltinVariables[id].getter == nullptr) return 0.0f;
    SValue v{};
    if (!g_BuiltinVariables[id].getter(inst, ARRAY_INDEX_NONE, &v)) return 0.0f;
    float f = 0.0f;
    switch (Value_Kind(&v))
    {
        case VALUE_REAL:
            f = static_cast<float>(v.val);
            break;
        case VALUE_INT32:
            f = static_cast<float>(v.v32);
            break;
        case VALUE_INT64:
            f = static_cast<float>(v.v64);
            break;
        default:
            break;
    }
    // The getter may have stored something other than a number, so the value is released whatever
    // its kind was.
    Value_Free(&v);
    return f;
}

// Writes 18 fields whether or not the instance has a body. The reader finds what follows by
// position alone, so an instance without a body sends zeros and none of the getters is called.
void WritePhysics(DebugWriter& w, CInstance* inst)
{
    // {name, 1 for a u32 flag}
    static const struct
    {
        const char* name;
        bool flag;
    } kItems[18] = {{"phy_active", true},
                    {"phy_fixed_rotation", true},
                    {"phy_angular_velocity", false},
                    {"phy_linear_velocity_x", false},
                    {"phy_linear_velocity_y", false},
                    {"phy_speed_x", false},
                    {"phy_speed_y", false},
                    {"phy_position_x", false},
                    {"phy_position_y", false},
                    {"phy_rotation", false},
                    {"phy_bullet", true},
                    {"phy_com_x", false},
                    {"phy_com_y", false},
                    {"phy_dynamic", true},
                    {"phy_kinematic", true},
                    {"phy_inertia", false},
                    {"phy_mass", false},
                    {"phy_sleeping", true}};
    const bool body = inst->i_physicsbody != nullptr;
    for (const auto& item : kItems)
    {
        const float f = body ? PhysicsReal(inst, item.name) : 0.0f;
        if (item.flag)
            w.U32(f != 0.0f ? 1u : 0u);
        else
            w.F32(f);
    }
}

// Fields carry no tags: their order is the format, and both ends have to change together. Indices
// that may be -1 are sent as their unsigned bit pattern, 0xFFFFFFFF. The variables come last.
void WriteInstance(DebugWriter& w, CInstance* i)
{
    w.U32(static_cast<uint32_t>(i->i_id));
    w.U32(static_cast<uint32_t>(i->i_objindex));
    for (float f : {i->i_x, i->i_y, i->i_direction, i->i_friction, i->i_gravity, i->i_gravitydir, i->i_hspeed,
                    i->i_vspeed, i->i_speed, i->i_xprevious, i->i_yprevious})
        w.F32(f);
    w.U32(static_cast<uint32_t>(i->i_spriteindex));
    w.F32(i->i_imagealpha);
    w.F32(i->i_imageangle);
    w.U32(static_cast<uint32_t>(i->i_imageblend));
    w.F32(i->i_imageindex);
    w.U32(static_cast<uint32_t>(i->GetImageNumber()));
    w.F32(i->i_imagespeed);
    w.F32(i->i_imagescalex);
    w.F32(i->i_imagescaley);
    for (int t : i->i_timer)
        w.U32(static_cast<uint32_t>(t));
    w.U32(static_cast<uint32_t>(i->i_pathindex));
    w.F32(i->i_pathposition);
    w.F32(i->i_pathpositionprevious);
    w.U32(static_cast<uint32_t>(i->i_pathend));
    w.F32(i->i_pathscale);
    w.F32(i->i_pathspeed);
    w.F32(i->i_pathorientation);
    WritePhysics(w, i);
    w.U32(static_cast<uint32_t>(i->i_timelineindex));
    w.U32(i->i_timelinerunning ? 1u : 0u);
    w.F32(i->i_timelinespeed);
    w.F32(i->i_timelineposition);
    w.U32(i->i_timelineloop ? 1u : 0u);
    w.Variables(i->i_variables);
}

// ---- the call stack of the stopped VM ----

void WriteArguments(DebugWriter& w, const VMArguments* a)
{
    // A null block or a negative count sends 0 arguments, and a count of 20 is cut to 16, so the
    // loop stays within the 16 argument slots.
    const int argc = a == nullptr || a->count < 0 ? 0 : (a->count > 16 ? 16 : a->count);
    w.U32(static_cast<uint32_t>(argc));
    for (int i = 0; i < argc; ++i)
        w.Value(*a->Read(i));
}

// The frame below the one at fp, or null when it lies outside the stopped
// run's stack block.
const VMFrame* CallerFrame(const VMState* st, const VMFrame* f)
{
    // The entire VMFrame has to fit in the block, not just its first byte, since callers read it
    // to the end.
    const uint8_t* fp = f->framePointer;
    if (fp < st->stackBase || fp + sizeof(VMFrame) > st->stackBase + st->stackSize) return nullptr;
    return reinterpret_cast<const VMFrame*>(fp);
}

// The stopped run's frames, top first (at most its call depth of them), with
// the arguments the code of each one's caller sees (a frame's own block, or
// at depth 0 those the run began with). Stops at a frame outside the block.
template <typename Visit> void ForEachFrame(const VMState* st, Visit&& visit)
{
    // With a call depth of 2, the first visit gets the top frame with the arguments stored in the
    // frame below it, and the second gets that lower frame with the arguments the run began with.
    const uint8_t* fp = st->framePointer;
    if (st->callDepth <= 0 || fp < st->stackBase || fp + sizeof(VMFrame) > st->stackBase + st->stackSize)
        return;
    const VMFrame* f = reinterpret_cast<const VMFrame*>(fp);
    for (int depth = st->callDepth; depth > 0 && f != nullptr; --depth)
    {
        const VMFrame* caller = depth > 1 ? CallerFrame(st, f) : nullptr;
        if (depth > 1 && caller == nullptr)
        {
            // The frame itself is still good, so it is reported; null arguments are written as a
            // count of 0, and the walk ends because the chain below cannot be followed.
            visit(f, static_cast<const VMArguments*>(nullptr));
            return;
        }
        visit(f, depth > 1 ? &caller->arguments : st->arguments);
        f = caller;
    }
}

// The arguments the stopped code itself sees.
const VMArguments* StoppedArguments(const VMState* st)
{
    // The newest frame holds the arguments of the code now running. At depth 0, or when the frame
    // pointer lies outside the stack block, the arguments given to the run are used instead.
    if (st->callDepth > 0 && st->framePointer >= st->stackBase &&
        st->framePointer + sizeof(VMFrame) <= st->stackBase + st->stackSize)
        return &reinterpret_cast<const VMFrame*>(st->framePointer)->arguments;
    return st->arguments;
}

void WriteCallStack(DebugWriter& w, VMState* st)
{
    WriteArguments(w, StoppedArguments(st));
    // The number of frames is known only after the walk, which can end before callDepth is
    // reached, so a placeholder is written here and patched below.
    const int at = w.Pos();
    w.U32(0);
    uint32_t frames = 0;
    ForEachFrame(st,
                 [&](const VMFrame* f, const VMArguments* callers)
                 {
                     w.U64(Debug_BufferHandle(f->codeBuffer));
                     w.U32(static_cast<uint32_t>(f->pc));
                     w.U32(Id(f->self));
                     w.U32(Id(f->other));
                     WriteArguments(w, callers);
                     w.Variables(f->locals);
                     ++frames;
                 });
    w.PatchU32(at, frames);
}

// ---- command 1 ----

void SendUpdate(DebugWriter& w, uint32_t echo, uint32_t flags)
{
    // Applies the settings in flags before answering: bit 0 switches profiling on and bit 1
    // switches frame sync off, so flags 3 does both and flags 0 undoes both. Debug_BuildReply adds
    // the profiler's block after these fields.
    DebugLink& d = g_DebugLink;
    CProfiler::SetRecording((flags & 1) != 0);
    g_FrameClock.frameSync = (flags & 2) == 0;
    w.Begin(1);
    w.U32(g_Paused ? 1 : 0);
    w.U32(echo);
    // The average of the frame-rate readings since the last update. Sum and count are cleared
    // afterwards, so readings are not used twice, and an update without any sends 0 instead of
    // dividing by zero.
    const int32_t fps = d.fpsCount > 0 ? static_cast<int32_t>(d.fpsSum / static_cast<float>(d.fpsCount)) : 0;
    d.fpsSum = 0.0f;
    d.fpsCount = 0;
    w.S32(fps);
    w.U32(Debug_MemoryInUse());
    w.U64(0);
    Debug_TakeConsoleText(w);
}

// ---- command 10 ----

void SendState(DebugWriter& w, IBuffer* reply, uint32_t sections)
{
    // A paused game sends the stopped code, global variables, console text, container counts and
    // three optional sections. Bits 0, 1 and 2 of sections ask for the instance list, the render
    // state and the textures.
    w.Begin(10);
    w.U32(g_Paused ? 1 : 0);
    w.U32(Debug_MemoryInUse());
    w.U64(0);
    // While the game runs the reply ends here, and the reader can tell from the paused word
    // written first.
    if (!g_Paused) return;
    if (VMState* st = Debug_StoppedVM; st != nullptr)
    {
        // When no code is stopped, all ones take the place of this handle and the frame details
        // are left out.
        w.U64(Debug_BufferHandle(st->codeBuffer));
        w.U32(static_cast<uint32_t>(st->pc));
        w.U32(Id(st->self));
        w.U32(Id(st->other));
        w.Variables(st->locals);
        if (st->self != nullptr)
            WriteInstance(w, st->self);
        else
            w.U32(kDebugMissing);
        WriteCallStack(w, st);
    }
    else
        w.U64(~0ull);
    w.Variables(g_GlobalVariables);
    Debug_TakeConsoleText(w);
    w.U32(static_cast<uint32_t>(g_DsLists.count));
    w.U32(static_cast<uint32_t>(g_DsStacks.count));
    w.U32(static_cast<uint32_t>(g_DsMaps.count));
    w.U32(static_cast<uint32_t>(g_DsQueues.count));
    w.U32(static_cast<uint32_t>(g_DsPriorities.count));
    w.U32(static_cast<uint32_t>(g_DsGrids.count));
    if ((sections & 1) != 0 && Run_Room != nullptr)
    {
        // The list is counted while it is walked, so the count in front of it is patched in
        // afterwards. A section that was not requested, or has nothing to show, is a single 0
        // instead.
        const int at = w.Pos();
        w.U32(0);
        uint32_t n = 0;
        for (CInstance* i = Run_Room->m_Active.m_pFirst; i != nullptr; i = i->i_next, ++n)
        {
            w.U32(static_cast<uint32_t>(i->i_id));
            w.U32(static_cast<uint32_t>(i->i_objindex));
        }
        w.PatchU32(at, n);
    }
    else
        w.U32(0);
    if ((sections & 2) != 0)
    {
        // 32 render states plus the colour, the alpha and the 3D flag; this number must grow with
        // any word added below.
        w.U32(35);
        for (int id = 0; id < 32; ++id)
            w.U32(g_RenderStateManager.GetRenderState(id));
        w.U32(GR_Draw_GetColour() & 0xFFFFFFu); // as draw_get_colour gives it
        w.U32(DrawState.alpha);
        w.U32(GR_3D_GetMode() ? 1 : 0);
    }
    else
        w.U32(0);
    if ((sections & 4) != 0 && GR_Texture_Count() > 0)
    {
        w.U32(static_cast<uint32_t>(GR_Texture_Count()));
        w.U32(g_AppSurface.surfaceId);
        w.U32(static_cast<uint32_t>(GR_Surface_Count()));
        // The count written just above tells the reader how many ids follow, so the walk has to
        // write one id for each surface counted.
        GR_Surface_ForEach([](const CSurface& s, void* writer)
                           { static_cast<DebugWriter*>(writer)->U32(static_cast<uint32_t>(s.id)); },
                           &w);
    }
    else
        w.U32(0);
    w.String(Debug_PendingErrorText);
    // Cleared once sent, so an error appears in one reply only.
    Debug_PendingErrorText = nullptr;
    (void)reply;
}

// ---- command 7 ----

void SendInstances(DebugWriter& w, DebugReader& r)
{
    // Answers come in the order of the request. A missing or freed instance still takes one word,
    // kDebugMissing, so the reader can match each answer to the id it asked for.
    const int32_t n = r.Count(4);
    w.U32(static_cast<uint32_t>(n));
    for (int32_t k = 0; k < n; ++k)
    {
        const int32_t id = r.S32();
        CInstance* i = Instance_Find(id);
        if (i != nullptr && !i->IsFreed())
        {
            // The requested id comes first as the sign that a block follows; WriteInstance then
            // writes the id again as its first field.
            w.U32(static_cast<uint32_t>(id));
            WriteInstance(w, i);
        }
        else
            w.U32(kDebugMissing);
    }
}

// ---- command 8 ----

void SetBreakpoints(DebugReader& r)
{
    // An item takes 12 bytes, an 8-byte address and a 4-byte flag. Flag 1 sets the breakpoint, 0
    // removes it, and any other value is read past without effect.
    const int32_t n = r.Count(12);
    for (int32_t k = 0; k < n; ++k)
    {
        const uint64_t address = r.U64();
        const uint32_t flag = r.U32();
        if (flag == 1)
            VM_AddBreakpoint(address);
        else if (flag == 0)
            VM_RemoveBreakpoint(address);
    }
}

// ---- command 9 ----

std::vector<std::string>* g_WatchStrings = nullptr;

// Stands in as VM_DebugString while a watch runs, so string numbers in its code refer to the
// strings sent with that watch. An index out of range gives an empty string.
const char* WatchString(int index)
{
    if (g_WatchStrings == nullptr || index < 0 || static_cast<size_t>(index) >= g_WatchStrings->size())
        return "";
    return (*g_WatchStrings)[static_cast<size_t>(index)].c_str();
}

// The code word at an offset (4-aligned, inside the code), or null.
uint8_t* CodeWord(std::vector<uint8_t>& code, int64_t offset)
{
    // The offset is 64 bits wide so that a position plus or minus 4 cannot wrap around. For 12
    // bytes of code the offsets 0, 4 and 8 are accepted; -4, 6 and 12 are not.
    if (offset < 0 || (offset & 3) != 0 || offset + 4 > static_cast<int64_t>(code.size())) return nullptr;
    return code.data() + offset;
}

// Each watch arrives as compiled code with lists of the names, functions and strings it uses. The
// numbers in the code are replaced by those of this run, then the code is validated, run and
// answered under its tag. A watch found unusable is still read to its end, because the next one
// starts right after it.
void EvaluateWatches(DebugWriter& w, DebugReader& r)
{
    const int32_t n = r.Count(8);
    const int at = w.Pos();
    // Patched at the end: a request that breaks off early answers fewer watches than it announced.
    w.U32(0);
    uint32_t answered = 0;
    for (int32_t k = 0; k < n && r.ok; ++k)
    {
        const uint32_t tag = r.U32();
        r.String(); // the source text is not needed to run the code
        const int32_t length = r.Count(1);
        std::vector<uint8_t> code(static_cast<size_t>(length));
        for (int32_t i = 0; i < length; ++i)
            code[static_cast<size_t>(i)] = r.U8();
        // Code must be a whole number of 4-byte words, and empty code is refused here too.
        bool usable = (length & 3) == 0 && length > 0;
        const int32_t names = r.Count(8);
        for (int32_t i = 0; i < names && r.ok; ++i)
        {
            const std::string name = r.String();
            // A name the game has not used yet is added, which gives the code a valid id to refer
            // to.
            const int id = name.empty() ? -1 : Variable_FindOrAdd(name.c_str());
            const int32_t m = r.Count(4);
            for (int32_t j = 0; j < m; ++j)
            {
                // The word patched lies 4 bytes after the position sent: position 8 changes bytes
                // 12 to 15.
                uint8_t* p = CodeWord(code, static_cast<int64_t>(r.U32()) + 4);
                if (p == nullptr || id < 0)
                {
                    // The loop goes on after a bad position, since the remaining ones still have
                    // to be taken out of the packet.
                    usable = false;
                    continue;
                }
                uint32_t word = VM_ReadU32(p);
                // Only the id bits change; the other bits of the word stay as the sender wrote
                // them.
                word = (word & ~kVarIdMask) | (static_cast<uint32_t>(id) & kVarIdMask);
                std::memcpy(p, &word, 4);
            }
        }
        const int32_t functions = r.Count(8);
        for (int32_t i = 0; i < functions && r.ok; ++i)
        {
            const std::string name = r.String();
            int id = -1;
            // Unlike a bad variable name, an unknown function does not clear usable. Its word
            // becomes 0xFFFFFFFF, and the verdict is left to VM_ValidateCode.
            if (!Function_Find(name.c_str(), &id)) id = -1;
            const int32_t m = r.Count(4);
            for (int32_t j = 0; j < m; ++j)
            {
                uint8_t* p = CodeWord(code, static_cast<int64_t>(r.U32()) + 4);
                if (p == nullptr)
                {
                    usable = false;
                    continue;
                }
                const uint32_t word = static_cast<uint32_t>(id);
                std::memcpy(p, &word, 4);
            }
        }
        std::vector<std::string> strings;
        const int32_t stringCount = r.Count(4);
        for (int32_t i = 0; i < stringCount && r.ok; ++i)
            strings.push_back(r.String());
        const int32_t pushes = r.Count(4);
        for (int32_t j = 0; j < pushes; ++j)
        {
            // Here the position names the word after the one to replace. Position 4 rewrites bytes
            // 0 to 3, and position 0 gives -4, which CodeWord refuses.
            uint8_t* p = CodeWord(code, static_cast<int64_t>(r.U32()) - 4);
            if (p == nullptr)
            {
                usable = false;
                continue;
            }
            const uint32_t word = 0xC0070000u;
            std::memcpy(p, &word, 4);
        }
        // The packet ended inside this watch, so it gets no answer and is not counted.
        if (!r.ok) break;
        SValue result{};
        // The answer is 0 if the evaluation leaves the result untouched.
        Value_SetReal(&result, 0.0);
        // Code from the peer runs only when the load-time check passes it.
        VMValidateContext ctx;
        ctx.stringCount = Code_StringCount();
        ctx.functionCount = g_FunctionCount;
        ctx.scriptCount = Script_Count();
        ctx.builtinVariableCount = g_BuiltinVariableCount;
        // Read after the names above were resolved, so ids that Variable_FindOrAdd has just handed
        // out lie within the count.
        ctx.userVariableCount = Variable_UserNameCount();
        ctx.allowDebugStrings = true;
        auto map = std::make_shared<VMStackMap>();
        char why[256];
        bool endUnsure = false;
        if (usable && VM_ValidateCode(code.data(), static_cast<uint32_t>(code.size()), ctx, why, sizeof why,
                                      &endUnsure, map.get()))
        {
            VMOwnedBuffer buffer(code.data(), static_cast<int>(code.size()));
            // What the validator learned about this code goes with the buffer; both settings have
            // to be in place before it is run.
            buffer.m_endUnsure = endUnsure;
            buffer.m_stackMap = map;
            // The strings live only until the end of this pass of the loop, so the previous table
            // and callback are put back right after the run and nothing keeps a pointer to them.
            std::vector<std::string>* savedStrings = g_WatchStrings;
            const char* (*savedDebugString)(int) = VM_DebugString;
            g_WatchStrings = &strings;
            VM_DebugString = WatchString;
            Debug_EvaluateWatch(&buffer, &result);
            VM_DebugString = savedDebugString;
            g_WatchStrings = savedStrings;
        }
        else
            Value_SetString(&result, "Unable to evaluate");
        // Answers carry the tag from the request, which is how the sender pairs them with its
        // watches.
        w.U32(tag);
        w.Value(result);
        Value_Free(&result);
        ++answered;
    }
    w.PatchU32(at, answered);
}

// ---- command 11 ----

bool ReachesArray(const SValue& v, const SValueArray* target, int depth);

// Looks through the values of one variable list. The target serves only as an address to compare
// with and is not read through.
bool ListReaches(const CVariableList* list, const SValueArray* target)
{
    if (list == nullptr) return false;
    for (const SVariable* v = list->First(); v != nullptr; v = v->pNextList)
        if (ReachesArray(v->value, target, 0)) return true;
    return false;
}

// Searches nested arrays depth first. The comparison comes before the depth test, so an array up
// to eight levels below the variable is found, and the limit ends the search when an array
// contains itself. Arrays that are not marked as holding arrays are not scanned cell by cell.
bool ReachesArray(const SValue& v, const SValueArray* target, int depth)
{
    if (Value_Kind(&v) != VALUE_ARRAY || v.pArray == nullptr) return false;
    if (v.pArray == target) return true;
    if (depth >= 8 || !v.pArray->holdsArrays) return false;
    const SValueArray* a = v.pArray;
    for (int r = 0; r < a->length; ++r)
        for (int c = 0; c < a->pRows[r].length; ++c)
            if (ReachesArray(a->pRows[r].pArray[c], target, depth + 1)) return true;
    return false;
}

// Goes through the 16 slots whatever the count says, so an array in a slot beyond the count is
// found too.
bool ArgumentsReach(const VMArguments* a, const SValueArray* target)
{
    if (a != nullptr)
        for (int i = 0; i < 16; ++i)
            if (ReachesArray(*a->Read(i), target, 0)) return true;
    return false;
}

// Used for the active and the deactivated instances of the room, since either may hold the array.
bool InstancesReach(const InstanceList& list, const SValueArray* target)
{
    for (CInstance* i = list.m_pFirst; i != nullptr; i = i->i_next)
        if (ListReaches(i->i_variables, target)) return true;
    return false;
}

// The array a reference names when a live value holds it, else null: a
// reference is never followed unless it is found among the live values.
const SValueArray* FindLiveArray(uint64_t reference)
{
    const SValueArray* target = reinterpret_cast<const SValueArray*>(static_cast<uintptr_t>(reference));
    if (target == nullptr) return nullptr;
    if (ListReaches(g_GlobalVariables, target)) return target;
    if (Run_Room != nullptr &&
        (InstancesReach(Run_Room->m_Active, target) || InstancesReach(Run_Room->m_Deactive, target)))
        return target;
    // Covers the arguments in use now and those at the root; the blocks of a stopped run are
    // searched below.
    if (ArgumentsReach(VM_Arguments(), target) || ArgumentsReach(&VM_RootArguments, target)) return target;
    if (VMState* st = Debug_StoppedVM; st != nullptr)
    {
        if (ListReaches(st->locals, target)) return target;
        if (st->self != nullptr && ListReaches(st->self->i_variables, target)) return target;
        if (ArgumentsReach(StoppedArguments(st), target)) return target;
        // ForEachFrame cannot be ended early, so found stays set once true and the remaining
        // frames are skipped by the short circuit.
        bool found = false;
        ForEachFrame(st, [&](const VMFrame* f, const VMArguments* callers)
                     { found = found || ListReaches(f->locals, target) || ArgumentsReach(callers, target); });
        if (found) return target;
    }
    return nullptr;
}

void SendArrays(DebugWriter& w, DebugReader& r)
{
    // Each item is an 8-byte reference and a 4-byte first row, and at most 10 rows go out per
    // item. In an array of 25 rows, first = 20 sends rows 20 to 24 and first = 30 sends none.
    const int32_t n = r.Count(12);
    w.U32(static_cast<uint32_t>(n));
    for (int32_t k = 0; k < n; ++k)
    {
        const uint64_t reference = r.U64();
        const int32_t first = r.S32();
        const SValueArray* a = FindLiveArray(reference);
        // An array that is not found answers with 0 rows, so the item keeps its usual layout.
        const int rows = a != nullptr && a->pRows != nullptr ? a->length : 0;
        int from = 0;
        int count = 0;
        // A negative first row asks for the whole array. Beyond 10 rows only the size is sent, and
        // the reader can then ask for parts.
        if (first < 0)
            count = rows <= 10 ? rows : 0;
        else if (first < rows)
        {
            from = first;
            count = rows - first < 10 ? rows - first : 10;
        }
        else
            from = first;
        w.U64(reference);
        w.U32(static_cast<uint32_t>(rows));
        w.U32(static_cast<uint32_t>(from));
        w.U32(static_cast<uint32_t>(count));
        for (int i = 0; i < count; ++i)
        {
            const SValueArrayRow& row = a->pRows[from + i];
            const int length = row.pArray != nullptr ? row.length : 0;
            w.U32(static_cast<uint32_t>(length));
            for (int c = 0; c < length; ++c)
                w.Value(row.pArray[c]);
        }
    }
}

// ---- command 12 ----

// How many entries a view of `total` sends from `start` (at most `limit`);
// negative when the start lies past the end.
int ViewCount(int total, int start, int limit)
{
    // With a total of 120 and a limit of 50, start 0 gives 50, start 100 gives 20, start 130 gives
    // -10 and start -1 gives 0 because the whole does not fit.
    if (start < 0) return total <= limit ? total : 0;
    const int64_t k = static_cast<int64_t>(total) - start;
    if (k < 0) return static_cast<int>(k < INT32_MIN ? INT32_MIN : k);
    return k > limit ? limit : static_cast<int>(k);
}

// Writes the total, the number of entries and then the entries through at. A negative number from
// ViewCount is sent as it is, and the loop then writes nothing.
template <typename At> void WriteSequence(DebugWriter& w, int total, int start, At at)
{
    const int k = ViewCount(total, start, 50);
    w.U32(static_cast<uint32_t>(total));
    w.U32(static_cast<uint32_t>(k));
    const int from = start < 0 ? 0 : start;
    for (int i = 0; i < k; ++i)
        at(from + i);
}

// Each case returns as soon as it has written its view. Leaving the switch means that the kind is
// unknown or the container does not exist, and a single kDebugMissing is the answer.
void WriteDsView(DebugWriter& w, uint32_t kind, int32_t index, int32_t start)
{
    switch (kind)
    {
        case 0:
            if (CDS_List* l = g_DsLists.Get(index); l != nullptr)
                return WriteSequence(w, l->Size(), start, [&](int i) { w.Value(*l->At(i)); });
            break;
        case 1:
            if (CDS_Map* m = g_DsMaps.Get(index); m != nullptr)
            {
                // The map is read by walking it, so the entries are gathered first to let the view
                // start at any position. The pointers are used only within this call.
                std::vector<const DsMapEntry*> entries;
                m->ForEach([&](const DsMapEntry* e) { entries.push_back(e); });
                const int total = m->Size();
                return WriteSequence(w, total, start,
                                     [&](int i)
                                     {
                                         if (i >= static_cast<int>(entries.size()))
                                         {
                                             DebugConsole->Output(
                                                 "GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", total,
                                                 start, i);
                                             return;
                                         }
                                         w.Value(entries[static_cast<size_t>(i)]->key);
                                         w.Value(entries[static_cast<size_t>(i)]->value);
                                     });
            }
            break;
        case 2:
            // Position 0 is the top of the stack. DsEntry counts the same way, so a position seen
            // in a view can be used to change that entry.
            if (CDS_Stack* s = g_DsStacks.Get(index); s != nullptr)
                return WriteSequence(w, s->Size(), start, [&](int i) { w.Value(*s->FromTop(i)); });
            break;
        case 3:
            if (CDS_Queue* q = g_DsQueues.Get(index); q != nullptr)
                return WriteSequence(w, q->Size(), start, [&](int i) { w.Value(*q->FromHead(i)); });
            break;
        case 4:
            if (CDS_Priority* p = g_DsPriorities.Get(index); p != nullptr)
                return WriteSequence(w, p->Size(), start,
                                     [&](int i)
                                     {
                                         w.Value(*p->ValueAt(i));
                                         const SValue* pr = p->PriorityAt(i);
                                         // Each entry is a value followed by its priority as a
                                         // plain double; a priority that is not a real is sent as
                                         // 0.
                                         w.F64(Value_Kind(pr) == VALUE_REAL ? pr->val : 0.0);
                                     });
            break;
        case 5:
            if (CDS_Grid* g = g_DsGrids.Get(index); g != nullptr)
            {
                // For a grid, start is a column instead of an entry. A negative start sends the
                // whole grid up to 400 cells: 20 by 20 goes out complete, 21 by 20 sends no
                // columns and has to be fetched one column at a time.
                const int width = g->Width();
                const int height = g->Height();
                w.U32(static_cast<uint32_t>(width));
                w.U32(static_cast<uint32_t>(height));
                int first = 0;
                int columns = 0;
                if (start < 0)
                    columns = static_cast<int64_t>(width) * height <= 400 ? width : 0;
                else if (start < width)
                {
                    first = start;
                    columns = 1;
                }
                w.U32(static_cast<uint32_t>(columns));
                for (int x = first; x < first + columns; ++x)
                    for (int y = 0; y < height; ++y)
                    {
                        const SValue* cell = g->Cell(x, y);
                        if (cell != nullptr)
                            w.Value(*cell);
                        else
                        {
                            // A cell that cannot be read still sends a value, because the reader
                            // expects columns times height of them.
                            SValue zero{};
                            w.Value(zero);
                        }
                    }
                return;
            }
            break;
        default:
            break;
    }
    w.U32(kDebugMissing);
}

void SendDsViews(DebugWriter& w, DebugReader& r)
{
    // An item is three words: kind, index and start. They are repeated in the answer, with a
    // negative start shown as 0.
    const int32_t n = r.Count(12);
    w.U32(static_cast<uint32_t>(n));
    for (int32_t k = 0; k < n; ++k)
    {
        const uint32_t kind = r.U32();
        const int32_t index = r.S32();
        const int32_t start = r.S32();
        w.U32(kind);
        w.U32(static_cast<uint32_t>(index));
        w.U32(static_cast<uint32_t>(start < 0 ? 0 : start));
        WriteDsView(w, kind, index, start);
    }
}

// ---- command 15 ----

void SendBufferPages(DebugWriter& w, DebugReader& r)
{
    // Each item names a buffer and a page of 1024 bytes. The answer gives the size, kind,
    // alignment and position of the buffer, then the bytes of that page.
    const int32_t n = r.Count(8);
    w.U32(static_cast<uint32_t>(n));
    for (int32_t k = 0; k < n; ++k)
    {
        const int32_t index = r.S32();
        const uint32_t page = r.U32();
        IBuffer* b = index >= 0 ? Buffer_Get(index) : nullptr;
        w.U32(static_cast<uint32_t>(index));
        if (b == nullptr)
        {
            w.U32(kDebugMissing);
            continue;
        }
        const int size = b->m_Size > 0 ? b->m_Size : 0;
        int64_t offset = static_cast<int64_t>(page) * 1024;
        // A page past the end is answered with the last one: for a size of 2500, page 9 becomes
        // offset 2048 with 452 bytes. An empty buffer gives offset 0 and no bytes.
        if (offset >= size) offset = size > 0 ? static_cast<int64_t>((size - 1) / 1024) * 1024 : 0;
        int64_t count = size - offset;
        if (count < 0) count = 0;
        if (count > 1024) count = 1024;
        w.U32(static_cast<uint32_t>(size));
        w.U32(static_cast<uint32_t>(b->m_Kind));
        w.U32(static_cast<uint32_t>(b->m_Alignment));
        w.U32(static_cast<uint32_t>(b->m_Pos));
        w.U32(static_cast<uint32_t>(offset));
        w.U32(static_cast<uint32_t>(count));
        if (count > 0 && b->m_pData != nullptr) w.Bytes(b->m_pData + offset, static_cast<int>(count));
    }
}

// ---- command 16 ----

SValue* DsEntry(uint32_t kind, int32_t index, int32_t position, int32_t second)
{
    // Finds the slot to overwrite, or null when there is none. Positions have to mean the same as
    // in WriteDsView; second is used only for grids, as the row. For a priority queue this is the
    // value, so the priority cannot be changed here.
    switch (kind)
    {
        case 0:
            if (CDS_List* l = g_DsLists.Get(index)) return l->At(position);
            return nullptr;
        case 1:
            if (CDS_Map* m = g_DsMaps.Get(index))
            {
                SValue* found = nullptr;
                int i = 0;
                m->ForEach(
                    [&](DsMapEntry* e)
                    {
                        // Counts in the order ForEach visits the entries, the same walk
                        // WriteDsView numbers them by.
                        if (i++ == position) found = &e->value;
                    });
                return found;
            }
            return nullptr;
        case 2:
            if (CDS_Stack* s = g_DsStacks.Get(index)) return s->FromTop(position);
            return nullptr;
        case 3:
            if (CDS_Queue* q = g_DsQueues.Get(index)) return q->FromHead(position);
            return nullptr;
        case 4:
            if (CDS_Priority* p = g_DsPriorities.Get(index)) return p->ValueAt(position);
            return nullptr;
        case 5:
            if (CDS_Grid* g = g_DsGrids.Get(index)) return g->Cell(position, second);
            return nullptr;
        default:
            return nullptr;
    }
}

void SetDsValue(DebugWriter& w, DebugReader& r)
{
    const uint32_t kind = r.U32();
    const int32_t index = r.S32();
    const int32_t position = r.S32();
    const int32_t second = r.S32();
    const uint32_t valueKind = r.U32();
    SValue v{};
    // Value kind 1 is followed by a string; any other kind is read as an 8-byte real.
    if (valueKind == 1)
        Value_SetString(&v, r.String().c_str());
    else
        Value_SetReal(&v, r.F64());
    // Looked up only when the command was read completely, so one that is cut short changes
    // nothing.
    SValue* entry = r.ok ? DsEntry(kind, index, position, second) : nullptr;
    if (entry != nullptr)
    {
        // Drops the bits above the kind before the old value is released. The release has to come
        // before the copy, or the old contents would be overwritten while still held.
        entry->kind &= VALUE_KIND_MASK;
        Value_Free(entry);
        Value_Copy(entry, &v);
    }
    // Released whether or not an entry was found, since v belongs to this function.
    Value_Free(&v);
    w.U32(entry != nullptr ? 1 : 0);
}

// ---- command 17 ----

// Items of kind 1 name a texture, kind 0 a surface whose texture is read.
// Each answers its whole level 0 as stored, or -1 when there is nothing to
// read (no device, no such texture or surface, or the read-back failed).
void SendTexturePixels(DebugWriter& w, DebugReader& r)
{
    const int32_t n = r.Count(8);
    w.U32(static_cast<uint32_t>(n));
    for (int32_t k = 0; k < n; ++k)
    {
        const int32_t id = static_cast<int32_t>(r.U32());
        const uint32_t kind = r.U32();
        int32_t texture = -1, surface = -1;
        // Any other kind, or a surface that does not exist, leaves texture at -1 and ends in the
        // -1 answer.
        if (kind == 1)
            texture = id;
        else if (kind == 0 && GR_Surface_Exists(id))
        {
            surface = id;
            texture = GR_Surface_GetTexture(id);
        }
        PlatformTexture* t = texture >= 0 ? GR_Texture_Get(texture) : nullptr;
        const int width = t != nullptr ? t->Width() : 0, height = t != nullptr ? t->Height() : 0;
        // The pixel block belongs to this loop and must be freed with ZK_FREE on each path that
        // got one.
        uint8_t* pixels = t != nullptr ? Graphics::GetTexturePixels(t, 0, 0, width, height) : nullptr;
        // Four bytes per pixel, so 256 by 128 takes 131072 bytes.
        const uint32_t size = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4u;
        // A reply that could not hold the pixels answers nothing rather than
        // a block cut short.
        if (pixels != nullptr && static_cast<int64_t>(w.Pos()) + 20 + size > INT_MAX - 1024)
        {
            ZK_FREE(pixels);
            pixels = nullptr;
        }
        if (pixels == nullptr)
        {
            // A failed item is this one word, without the other header fields, so the reader has
            // to test it before reading on.
            w.S32(-1);
            continue;
        }
        w.S32(texture);
        w.S32(surface);
        w.U32(static_cast<uint32_t>(width));
        w.U32(static_cast<uint32_t>(height));
        w.U32(size);
        w.Bytes(pixels, static_cast<int>(size));
        ZK_FREE(pixels);
    }
}

uint32_t Word(const uint8_t* bytes, int at)
{
    return Net_Word(bytes + at);
}
} // namespace

// Carries out one command and returns the size of the reply left in the client's reply buffer, or
// 0 when there is nothing to send. The commands that only change state return from within the
// switch; those that leave it with break share the Finish at the end.
int Debug_BuildReply(zkSocket* client, const uint8_t* bytes, int count)
{
    if (client == nullptr || !client->m_pReply || count < kHeaderBytes) return 0;
    IBuffer* reply = client->m_pReply.get();
    DebugWriter w(reply);
    const uint32_t command = Word(bytes, 8);
    const uint32_t first = Word(bytes, 12);
    // Some commands are only 16 bytes long, so the second argument counts as 0 when it is absent.
    const uint32_t second = count >= 20 ? Word(bytes, 16) : 0;
    switch (command)
    {
        case 1:
            SendUpdate(w, first, second);
            break;
        case 2:
        {
            w.Begin(2);
            Debug_WriteGameStructure(w);
            const int size = w.Finish();
            DebugConsole->Output("Debug_SendGameStructure: packet size %d\n", size);
            return size;
        }
        case 3:
            Debug_SetPaused(true);
            return 0;
        case 4:
            Debug_SetPaused(false);
            return 0;
        case 6:
        {
            if (VMState* st = Debug_StoppedVM; st != nullptr)
            {
                const VMCodeNames here = VM_Names(st);
                const LineTableEntry* e = LineTable_Find(here.lineTable, st->pc);
                // Line, text and call depth at the stop are kept as the point the step is measured
                // from. Without stopped code they are set to values that match no line.
                VM_StepLine = Code_GetLineNumber(e, here.text, nullptr);
                VM_StepText = here.text;
                VM_StepDepth = st->callDepth;
            }
            else
            {
                VM_StepText = nullptr;
                VM_StepDepth = 0;
                VM_StepLine = -1;
            }
            g_Paused = false;
            // Step modes 0 to 2 are taken as sent; anything larger becomes 1.
            VM_StepMode = first <= 2 ? static_cast<int>(first) : 1;
            // Called last, once the breakpoint state it may depend on (pause flag, mode and step
            // position) is set.
            VM_UpdateDebugChecks();
            return 0;
        }
        case 8:
        {
            DebugReader r(bytes, count, kHeaderBytes);
            SetBreakpoints(r);
            return 0;
        }
        case 10:
        {
            SendState(w, reply, first);
            const int size = w.Finish();
            DebugLink& d = g_DebugLink;
            // Console capture is held off while this line is logged and then put back as it was,
            // so the debugger is not sent reports about its own updates.
            const bool capture = d.captureOn;
            d.captureOn = false;
            DebugConsole->Output("Debug_GetUpdate:sent %d bytes\n\n", size);
            d.captureOn = capture;
            return size;
        }
        case 13:
            g_RunState.requestCode = REQUEST_RESTART;
            return 0;
        case 14:
            w.Begin(14);
            w.S32(g_DebugLink.pickedInstance);
            break;
        case 7:
        case 9:
        case 11:
        case 12:
        case 15:
        case 16:
        case 17:
        {
            // The reply carries the number of the command it answers.
            w.Begin(command);
            DebugReader r(bytes, count, kHeaderBytes);
            switch (command)
            {
                case 7:
                    SendInstances(w, r);
                    break;
                case 9:
                    EvaluateWatches(w, r);
                    break;
                case 11:
                    SendArrays(w, r);
                    break;
                case 12:
                    SendDsViews(w, r);
                    break;
                case 15:
                    SendBufferPages(w, r);
                    break;
                case 16:
                    SetDsValue(w, r);
                    break;
                // Only 17 gets here, because the outer labels let in no other command. A number
                // added to them needs its own case above this one.
                default:
                    SendTexturePixels(w, r);
                    break;
            }
            break;
        }
        default:
            return 0; // unknown commands are consumed without a reply
    }
    // Has to come after SendUpdate and before Finish, so that the block follows the update's
    // fields and is included in the reply's size.
    if (command == 1) CProfiler::WriteDebugBlock(reply);
    return w.Finish();
}

// Returns how many bytes were used up; 0 means the command is incomplete and must be offered again
// with more data. Bytes that are not a debug command are consumed in full.
int Debug_HandlePacket(zkSocket* client, const uint8_t* bytes, int count)
{
    if (count < 8 || !Net_IsDebugCommand(bytes, count)) return count;
    // The command number and the length both lie within the first 16 bytes, so nothing can be
    // decided before these are here.
    if (count < kHeaderBytes) return 0;
    const uint32_t command = Word(bytes, 8);
    int used = static_cast<int>(kNetDebugCommandSize);
    bool ignored = false;
    if (HasPayload(command))
    {
        // The length includes the 16 header bytes, so a smaller value cannot be right, and the
        // upper limit keeps a sender from making the socket wait for an endless command.
        const uint32_t length = Word(bytes, 12);
        // A command that lies about its size is dropped as a plain packet.
        if (length >= kHeaderBytes && length <= kMaxCommandBytes)
            used = static_cast<int>(length);
        else
            ignored = true;
    }
    if (count < used) return 0; // the rest has not arrived yet
    if (ignored) return used;
    // Passes used, not count, so that reading the payload stops at the end of this command even
    // when the next one has already arrived.
    const int size = Debug_BuildReply(client, bytes, used);
    if (size > 0) Debug_SendAll(client, client->m_pReply->m_pData, size);
    return used;
}
