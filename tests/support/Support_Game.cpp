#include "support/Support_Game.h"

#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Networking/Net_Services.h"
#include "Platform/Platform_Memory.h"
#include "Function/Function_Services.h"
#include "Run/Run_Startup.h"
#include "Variable/Variable_Builtin.h"
#include "Run/Run_Variables.h"
#include "support/GameFileObjects.h"
#include "support/GameFileWriter_Path.h"
#include "support/GameFileWriter_Room.h"
#include "support/Support_Compile.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>

namespace zktest
{
// The compiler resolves names against the runner's own built-in functions,
// variables and constants, so those are registered once per process.
void EnsureRunnerNames()
{
    // Each registry is refilled when missing: a test may have emptied one.
    if (BuiltinVar_Find("x") < 0)
    {
        // The name "x" is the probe for the whole variable registry: when it is not found, both
        // the instance and the global variables are registered again.
        BuiltinVar_RegisterInstance();
        BuiltinVar_RegisterGlobal();
    }
    int id = -1;
    // In the same way "game_end" stands for all functions; only whether it is found matters, and
    // the id is not used.
    if (!Function_Find("game_end", &id))
    {
        Function_InstallHooks();
        InitZTLFunctions();
    }
    EnsureCompiler();
    // The runner adds the platform constants after the built-in ones.
    if (Constant_Find("os_win32") == nullptr) InitOSConstants();
}

void ForgetRunnerVariables()
{
    for (int i = 0; i < g_BuiltinVariableCount; ++i)
    {
        // The names belong to the registry, so they are freed here; the pointer is cleared so that
        // no entry keeps a freed name.
        ZK_FREE(g_BuiltinVariables[i].name);
        g_BuiltinVariables[i].name = nullptr;
    }
    g_BuiltinVariableCount = 0;
}

namespace
{
const char* EventTypeName(int type)
{
    static const char* kNames[12] = {"Create", "Destroy", "Alarm", "Step",     "Collision",  "Keyboard",
                                     "Mouse",  "Other",   "Draw",  "KeyPress", "KeyRelease", "Trigger"};
    // The text only goes into the names of code entries, so an unknown type gets a general word
    // and is no error.
    return type >= 0 && type < 12 ? kNames[type] : "Event";
}

// The size a room shows: the extent of its visible views' ports (at least
// 8 x 8), else the room's own size.
void RoomDisplaySize(const RoomSource& r, int32_t* w, int32_t* h)
{
    *w = r.width;
    *h = r.height;
    if (!r.enableViews) return;
    *w = *h = 8;
    // A port counts up to its far edge, not by its width alone: one at x 100 with width 200 needs
    // 300. Hidden views add nothing.
    for (const RoomViewInfo& v : r.views)
        if (v.visible)
        {
            *w = std::max(*w, v.portX + v.portW);
            *h = std::max(*h, v.portY + v.portH);
        }
}
} // namespace

// The file is assigned only at the very end, so on a false return the caller's vector is
// unchanged. The error and site pointers may be null, but file may not. Site is filled only when
// an object's event fails to compile; for scripts, moments, rooms and instances it keeps the
// values the caller gave it.
bool BuildGame(const GameSource& game, std::vector<uint8_t>* file, std::string* error, BuildErrorSite* site)
{
    EnsureRunnerNames();
    GameFileWriter w;
    GameHeaderInfo h;
    h.gameName = game.name;
    h.gameId = game.gameId;
    h.steamAppId = game.steamAppId;
    h.debugDisabled = game.debugger ? 0 : 1;
    h.infoFlags = game.infoFlags;
    // The first room gives the default size, and each window dimension above 0 then replaces its
    // own half, so a width can be set while the height still follows the room.
    if (!game.rooms.empty()) RoomDisplaySize(game.rooms[0], &h.width, &h.height);
    if (game.windowWidth > 0) h.width = game.windowWidth;
    if (game.windowHeight > 0) h.height = game.windowHeight;
    int instanceCount = 0;
    for (const RoomSource& r : game.rooms)
        instanceCount += static_cast<int>(r.instances.size());
    // Matches the numbering in the room loop below: three instances without ids of their own
    // become 100001 to 100003, and this gives 100003.
    h.lastInstanceId = 100000 + instanceCount;
    for (size_t i = 0; i < game.rooms.size(); ++i)
        h.roomOrder.push_back(static_cast<uint32_t>(i));
    w.AddHeader(h);
    GameOptionsInfo options = game.options;
    // Added to the flags the caller chose, on a copy, since the game description is const.
    if (game.newAudio) options.flags |= 0x4;
    w.AddOptions(options);
    if (!game.sounds.empty()) AddSoundChunks(w, game.sounds);
    if (!game.sprites.empty())
    {
        std::vector<std::optional<SpriteInfo>> sprites(game.sprites.begin(), game.sprites.end());
        AddSprites(w, sprites);
    }
    if (game.addChunks) game.addChunks(w);

    const bool texts = game.sourceTexts;
    // A time line moment refers to its code by compiled index, and in this mode no code chunks are
    // written for such an index to point into.
    if (texts && (!game.timelines.empty() || game.addChunks))
    {
        if (error != nullptr) *error = "a game of source texts takes no time lines or chunks of its own";
        return false;
    }
    GameCodeCompiler cc(w);
    // All names are declared before any code is compiled, so a script or event can name an object
    // or room that stands later in the lists.
    cc.DeclareScripts(game.scripts);
    auto names = [](const auto& list)
    {
        std::vector<std::string> out;
        for (const auto& item : list)
            out.push_back(item.name);
        return out;
    };
    cc.DeclareResources(CONSTANT_RES_OBJECT, names(game.objects));
    cc.DeclareResources(CONSTANT_RES_SPRITE, names(game.sprites));
    cc.DeclareResources(CONSTANT_RES_TIMELINE, names(game.timelines));
    cc.DeclareResources(CONSTANT_RES_ROOM, names(game.rooms));
    // A negative index means failure, with the error already set to the entry's name and the
    // compiler's message. Callers must stop on it and not store it.
    auto compile = [&](const std::string& name, const std::string& source) -> int
    {
        int index = cc.Compile(name, source);
        if (index < 0 && error != nullptr) *error = name + ": " + cc.Error();
        return index;
    };
    if (texts && !game.scripts.empty()) GameCodeCompiler::AddSourceScriptChunk(w, game.scripts);
    if (!texts && !game.scripts.empty() && !cc.AddScriptChunk())
    {
        if (error != nullptr) *error = cc.Error();
        return false;
    }

    if (!game.timelines.empty())
    {
        std::vector<TimeLineInfo> timelines;
        for (const TimeLineSource& t : game.timelines)
        {
            TimeLineInfo info;
            info.name = t.name;
            for (const MomentSource& m : t.moments)
            {
                int code = compile("Timeline." + t.name + "." + std::to_string(m.step), m.code);
                if (code < 0) return false;
                info.moments.push_back({m.step, code});
            }
            timelines.push_back(info);
        }
        AddTimeLines(w, timelines);
    }

    std::vector<std::optional<ObjectInfo>> objects;
    for (size_t oi = 0; oi < game.objects.size(); ++oi)
    {
        const ObjectSource& o = game.objects[oi];
        ObjectInfo info;
        info.name = o.name;
        info.persistent = o.persistent ? 1 : 0;
        info.solid = o.solid ? 1 : 0;
        info.visible = o.visible ? 1 : 0;
        info.depth = o.depth;
        info.parent = o.parent;
        // No sprite, -1, becomes 0xFFFFFFFF in this unsigned field.
        info.spriteField = (uint32_t)o.sprite;
        info.mask = o.mask;
        for (size_t ei = 0; ei < o.events.size(); ++ei)
        {
            const EventSource& e = o.events[ei];
            // A step event of o_ball, type 3 and sub 0, is named "ztl_Object_o_ball_Step_0", which
            // is also how a compile error reports it.
            std::string name =
                "ztl_Object_" + o.name + "_" + EventTypeName(e.type) + "_" + std::to_string(e.sub);
            // An action list wins over the event's own code text.
            const std::string source = e.actions.empty() ? e.code : ActionListCode(e.actions);
            ObjectEventInfo ev;
            ev.type = e.type;
            ev.sub = e.sub;
            if (texts)
                ev.source = source;
            else
            {
                // An entry that addChunks wrote is taken as it is and the compiler is not called,
                // so only a failed compile can make the index negative here.
                ev.code = e.codeEntry >= 0 ? e.codeEntry : compile(name, source);
                if (ev.code < 0)
                {
                    if (site != nullptr) *site = {static_cast<int>(oi), static_cast<int>(ei)};
                    return false;
                }
            }
            if (!e.actions.empty()) ev.actionCount = static_cast<int>(e.actions.size());
            info.events.push_back(ev);
        }
        objects.push_back(info);
    }
    AddObjects(w, objects);

    std::vector<RoomInfo> rooms;
    int nextId = 100001;
    for (const RoomSource& r : game.rooms)
    {
        RoomInfo info;
        info.name = r.name;
        info.speed = r.speed;
        info.width = r.width;
        info.height = r.height;
        info.persistent = r.persistent;
        info.physics = r.physics;
        info.gravityX = r.gravityX;
        info.gravityY = r.gravityY;
        info.pixelsToMetres = r.pixelsToMetres;
        info.colour = r.colour;
        info.showColour = r.showColour;
        if (r.enableViews) info.flags |= 1;
        // Stops at the shorter of the two lists: slots without a source keep the writer's
        // defaults, and layers beyond the record's slots are dropped.
        for (size_t b = 0; b < r.backgrounds.size() && b < info.backgrounds.size(); ++b)
            info.backgrounds[b] = r.backgrounds[b];
        for (size_t v = 0; v < r.views.size() && v < info.views.size(); ++v)
            info.views[v] = r.views[v];
        info.tiles = r.tiles;
        if (texts)
            info.codeText = r.code;
        else if (!r.code.empty())
        {
            info.code = compile("ztl_Room_" + r.name + "_Create", r.code);
            if (info.code < 0) return false;
        }
        for (const InstanceSource& i : r.instances)
        {
            RoomInstanceInfo inst;
            inst.x = i.x;
            inst.y = i.y;
            inst.object = i.object;
            // The counter runs on across rooms, so automatic ids do not restart. It also jumps
            // past larger explicit ids: 0, 100010, 0 give 100001, 100010, 100011. A smaller
            // explicit id still uses up a number: 0, 5, 0 give 100001, 5, 100003, in step with the
            // header's 100000 + 3.
            inst.id = i.id != 0 ? i.id : nextId;
            nextId = std::max(nextId, inst.id) + 1;
            if (texts)
                inst.codeText = i.code;
            else if (!i.code.empty())
            {
                inst.code =
                    compile("ztl_RoomCC_" + r.name + "_" + std::to_string(inst.id) + "_Create", i.code);
                if (inst.code < 0) return false;
            }
            info.instances.push_back(inst);
        }
        rooms.push_back(info);
    }
    AddRooms(w, rooms, true, !texts);
    // Has to follow the last compile call, since time lines, objects and rooms have all been
    // adding entries up to here.
    if (!texts) w.AddCodeChunks();
    *file = w.Build();
    return true;
}

// Writes one line per action and leaves the structure to the language: a question gives an if
// without a body, so the next action or block becomes its body. BEGIN, END and ELSE are copied as
// plain marks and are not checked for balance here; a bad list shows up as a compile error.
std::string ActionListCode(const std::vector<ActionSource>& actions)
{
    // The whole list is one block: a program that starts with a block ends with it.
    std::string out = "{\n";
    for (const ActionSource& a : actions)
    {
        std::string call = a.function + "(";
        for (size_t i = 0; i < a.args.size(); ++i)
            call += (i > 0 ? ", " : "") + a.args[i];
        call += ")";
        // A clear box still emits a call with 0, so a flag set by an earlier action does not carry
        // over; only -1 emits nothing.
        const std::string relative =
            a.relative >= 0 ? "action_set_relative(" + std::to_string(a.relative) + ")" : "";
        switch (a.kind)
        {
            case ActionSource::CALL:
            {
                // The braces make the flag call and the action one statement, so a with, or a
                // question or else before it, governs both.
                std::string body = "{ " + (relative.empty() ? "" : relative + "; ") + call + "; }";
                out += a.appliesTo.empty() ? body : "with (" + a.appliesTo + ") " + body;
                break;
            }
            case ActionSource::QUESTION:
            {
                // The flag is set inside the condition so that the if stays one statement.
                std::string condition = relative.empty() ? call : "(" + relative + " + " + call + ")";
                // With the box ticked this reads "if ((action_set_relative(1) + call))". It relies
                // on the flag call yielding 0, so that the sum is the question's own answer.
                out += a.negate ? "if (!" + condition + ")" : "if (" + condition + ")";
                break;
            }
            case ActionSource::BEGIN:
                out += "{";
                break;
            case ActionSource::END:
                out += "}";
                break;
            case ActionSource::ELSE:
                out += "else";
                break;
            case ActionSource::CODE:
                // The line break keeps a // comment at the end of the author's code from
                // swallowing the closing brace.
                out += "{ " + a.code + "\n}";
                break;
        }
        out += "\n";
    }
    return out + "}\n";
}

// Splits the text into a word and an optional number and writes to the event only on success,
// touching nothing but type and sub. The fixed names must stand without a number, so "step 1" is
// refused, while alarm, user and other need one.
bool EventFromName(const std::string& text, EventSource* e)
{
    std::istringstream in(text);
    std::string word;
    in >> word;
    int n = 0;
    bool hasNumber = static_cast<bool>(in >> n);
    struct Fixed
    {
        const char* name;
        int type, sub;
    };
    static const Fixed kFixed[] = {
        {"create", 0, 0},     {"destroy", 1, 0},  {"step", 3, 0},          {"begin_step", 3, 1},
        {"end_step", 3, 2},   {"draw", 8, 0},     {"game_start", 7, 2},    {"game_end", 7, 3},
        {"room_start", 7, 4}, {"room_end", 7, 5}, {"animation_end", 7, 7}, {"draw_gui", 8, 64},
    };
    for (const Fixed& f : kFixed)
        if (word == f.name && !hasNumber)
        {
            e->type = f.type;
            e->sub = f.sub;
            return true;
        }
    if (!hasNumber || n < 0) return false;
    // Each range starts at 0 and excludes its limit, so "alarm 11" passes and "alarm 12" fails.
    // User events lie from sub 10 on: "user 3" becomes type 7, sub 13.
    if (word == "alarm" && n < 12)
        e->type = 2, e->sub = n;
    else if (word == "user" && n < 16)
        e->type = 7, e->sub = 10 + n;
    else if (word == "other" && n < 256)
        e->type = 7, e->sub = n;
    else
        return false;
    return true;
}

// The SHDR chunk word by word: count, entry offsets, then per entry the name,
// type, eight source offsets (HLSL in the third pair) and the attributes.
std::function<void(GameFileWriter&)> ShaderChunk(std::vector<ShaderText> shaders)
{
    // The list is copied into the function, but its entries hold bare pointers: the names and
    // program texts must stay alive until BuildGame has called it.
    return [shaders](GameFileWriter& w)
    {
        ChunkBuilder& c = w.AddChunk("SHDR");
        c.U32((uint32_t)shaders.size());
        std::vector<uint32_t> slots;
        // The offset table comes before the entries, whose positions are not known yet, so slots
        // are reserved for all of them and filled as each entry begins.
        for (size_t i = 0; i < shaders.size(); ++i)
            slots.push_back(c.LocalRefSlot());
        for (size_t i = 0; i < shaders.size(); ++i)
        {
            c.SetLocalRef(slots[i], c.Pos());
            c.StringRef(shaders[i].name).U32(1);
            // Counted from 0, the third pair is at 4 and 5; the other six offsets are written as
            // zero.
            for (int k = 0; k < 8; ++k)
            {
                if (k == 4)
                    c.StringRef(shaders[i].vertex);
                else if (k == 5)
                    c.StringRef(shaders[i].fragment);
                else
                    c.U32(0);
            }
            c.U32(2).StringRef("in_Position").StringRef("in_Colour");
        }
    };
}

// The search resumes one character after each hit, so "aa" stands twice in "aaa". An empty part is
// found at each position and at the end, which gives the length plus one.
int Occurrences(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The text needs a shell: the semicolon ends "true", exec without a program redirects the shell's
// own streams, and only then is the signal sent. $PPID is the shell's parent, so the runner must
// have started that shell directly.
const char* const kSignalItself =
    "execute_program(\"true\", \"; exec </dev/null >/dev/null 2>&1; kill -TERM $PPID\", true);";

// Marks are counted wherever they stand, inside strings and comments too, so the code cannot use
// '@' for anything else.
int StopPoints(const std::string& code)
{
    return (int)std::count(code.begin(), code.end(), '@');
}

// Points are numbered from 1 in text order, as StopPoints counts them, so choosing 1 up to that
// count tries each one. For "a();@b();@" and 2 the stop goes after b(), and the first mark just
// vanishes.
std::string StopAt(const std::string& code, int chosen)
{
    std::string made;
    int point = 0;
    for (const char c : code)
        if (c != '@')
            made += c;
        else if (++point == chosen)
            made += std::string("if (global.go) { global.go = 0; ") + kSignalItself + " }";
    return made;
}

} // namespace zktest
