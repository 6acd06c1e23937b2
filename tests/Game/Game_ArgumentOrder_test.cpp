// Built-in functions given several arguments of the wrong kind: the fatal
// report names the first wrong one, whichever compiler built the runner (a
// handler reads its checked arguments one statement at a time, never two
// inside one call's argument list, whose order C++ leaves open, and reads
// them first to last): a table of games, and a sweep over every registered
// built-in.
#include "Code/Code_Function.h"
#include "Object/Object_Instance.h"
#include "Physics/Physics_World.h"
#include "Room/Room_Class.h"
#include "support/Support_ErrorSink.h"
#include "support/Support_EventKinds.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace zktest;

namespace
{
struct ReportCase
{
    const char* code;   // the call, after the set-up every case shares
    const char* report; // the first report line the run gives
    bool fatal;
    // What the report line holds; empty: "incorrect type" for a fatal report,
    // "Illegal argument" for another.
    const char* key = "";
};

// The first line of the text that holds `what`; empty when none does.
std::string FirstLineWith(const std::string& text, const std::string& what)
{
    const size_t at = text.find(what);
    if (at == std::string::npos) return "";
    const size_t start = text.rfind('\n', at) + 1; // npos + 1 is 0
    const size_t end = text.find('\n', at);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
} // namespace

TEST(ArgumentOrderGame, TheReportNamesTheFirstWrongArgument)
{
    const ReportCase cases[] = {
        {"array_get_2D(a, \"x\", \"y\");", "array_get_2D argument 2 incorrect type expecting a Number", true},
        {"array_set_2D(a, \"x\", \"y\", 1);", "array_set_2D argument 2 incorrect type expecting a Number",
         true},
        {"ds_grid_set_disk(g, \"x\", \"y\", \"r\", 1);",
         "ds_grid_set_disk argument 2 incorrect type expecting a Number", true},
        {"ds_grid_get_sum(g, 0, \"y1\", \"x2\", \"y2\");",
         "ds_grid_get_sum argument 3 incorrect type expecting a Number", true},
        {"ds_grid_add_grid_region(g, g, 0, 0, \"x2\", \"y2\", \"x\", \"y\");",
         "ds_grid_add_grid_region argument 5 incorrect type expecting a Number", true},
        {"external_define(1, 2, 0, 0, 0);", "external_define argument 1 incorrect type expecting a String",
         true},
        {"external_define1(1, 2, \"k\", 0);", "external_define1 argument 1 incorrect type expecting a String",
         true},
        {"audio_play_sound_at(0, 0, \"y\", \"z\", 1, 1, 1, false, 1);",
         "audio_play_sound_at argument 3 incorrect type expecting a Number", true},
        {"physics_fixture_set_box_shape(f, \"w\", \"h\");",
         "physics_fixture_set_box_shape argument 2 incorrect type expecting a Number", true},
        // The library and the name come before the count and the kinds.
        {"external_define(1, \"cos\", 0, 0, \"n\");",
         "external_define argument 1 incorrect type expecting a String", true},
        {"external_define(1, \"cos\", 0, 0, 1, \"k\");",
         "external_define argument 1 incorrect type expecting a String", true},
        // The fixture and the instance come before the offsets, the flags
        // before the positions, the instance before the fixture index.
        {"physics_fixture_bind_ext(f, \"t\", \"x\", \"y\");",
         "physics_fixture_bind_ext argument 2 incorrect type expecting a Number", true},
        {"physics_particle_create(\"f\", 10, \"y\", 0, 0, 0, 1, 0);",
         "physics_particle_create argument 1 incorrect type expecting a Number", true},
        {"physics_remove_fixture(\"t\", \"i\");",
         "physics_remove_fixture argument 1 incorrect type expecting a Number", true},
        {"physics_particle_group_begin(\"a\", \"b\", \"c\", \"d\", \"e\", \"f\", \"g\", \"h\", \"i\", \"j\", "
         "\"k\", \"l\");",
         "physics_particle_group_begin argument 1 incorrect type expecting a Number", true},
        {"physics_particle_draw_ext(\"a\", \"b\", \"c\", \"d\", \"e\", \"f\", \"g\", \"h\", \"i\");",
         "physics_particle_draw_ext argument 1 incorrect type expecting a Number", true},
        // The runner's own range messages number the arguments as the fatal reports do.
        {"physics_test_overlap(x, y, power(10, 40), -3);", "physics_test_overlap: argument 3 is out of range",
         false, ": argument "},
        {"physics_fixture_bind_ext(f, id, 0, power(10, 39));",
         "physics_fixture_bind_ext: argument 4 is out of range", false, ": argument "},
        // The network functions check every kind first, with a report the game goes on from.
        {"network_set_timeout(0, \"r\", \"w\");", "Illegal argument type", false},
    };
    for (const ReportCase& c : cases)
    {
        SCOPED_TRACE(c.code);
        GameSource g = OneRoomGame({{"obj_calls",
                                     false,
                                     false,
                                     true,
                                     0,
                                     -1,
                                     {{CREATE, 0,
                                       std::string("a[1] = 0; g = ds_grid_create(4, 4);"
                                                   "f = physics_fixture_create();"
                                                   "physics_fixture_set_box_shape(f, 4, 4);"
                                                   "physics_fixture_bind(f, id);") +
                                           c.code + "show_debug_message(\"went on\"); game_end();"}}}});
        g.rooms[0].physics = true;
        RunResult r = RunGame(BuildGameOrFail(g));
        EXPECT_FALSE(r.timedOut);
        const std::string key = *c.key ? c.key : c.fatal ? "incorrect type" : "Illegal argument";
        EXPECT_EQ(FirstLineWith(r.output, key), c.report) << r.output;
        if (!c.fatal)
        {
            EXPECT_EQ(r.output.find("incorrect type"), std::string::npos) << r.output;
        }
        EXPECT_EQ(r.exitCode != 0, c.fatal) << r.console;
        EXPECT_EQ(r.output.find("went on") == std::string::npos, c.fatal) << r.output;
    }
}

// ---- every registered built-in, in-process ----
//
// A run of the runner ends at its first fatal report, so a sweep over every
// built-in and every place calls the handlers themselves, in a child process
// for each function (a handler may change or end what it finds), with every
// argument error a call raises collected, not only the first a player sees.
// A call starts with arguments of a kind no checked reader takes (the first
// one also a number or an array, for handlers that look at it leniently
// before they read the rest); the argument it names then gets a value of the
// kind it expected (0 or ""), and the call is made again, until none is
// named. The names must come first argument first: within a call, and from
// one call to the next.
namespace
{
struct Raised
{
    int position; // from 1, as the report numbers it
    std::string expecting;
};

// The argument errors in `errors`.
std::vector<Raised> ParseRaised(const std::vector<std::string>& errors)
{
    static const std::string kAt = " argument ", kExpecting = " incorrect type expecting a ";
    std::vector<Raised> out;
    for (const std::string& line : errors)
    {
        const size_t at = line.rfind(kAt), expecting = line.find(kExpecting);
        if (at == std::string::npos || expecting == std::string::npos || at > expecting) continue;
        out.push_back(
            {std::atoi(line.c_str() + at + kAt.size()), line.substr(expecting + kExpecting.size())});
    }
    return out;
}

// Calls built-in `id` with arguments of these kinds (VALUE_REAL `number`,
// VALUE_STRING "", VALUE_ARRAY an array of one 0, anything else undefined)
// and gives the argument errors it raised.
std::vector<Raised> Call(int id, const std::vector<uint32_t>& kinds, double number, CInstance* self)
{
    std::vector<SValue> args(kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i)
    {
        if (kinds[i] == VALUE_REAL)
            Value_SetReal(&args[i], number);
        else if (kinds[i] == VALUE_STRING)
            Value_SetString(&args[i], "");
        else if (kinds[i] == VALUE_ARRAY)
        {
            Value_SetReal(&args[i], 0.0);
            args[i].pArray = Array_Create(&args[i]);
            args[i].kind = VALUE_ARRAY;
            SValue zero;
            Value_SetReal(&zero, 0.0);
            Array_SetElement(&args[i], &zero, 0);
        }
        else
            Value_SetUndefined(&args[i]);
    }
    FatalErrorCapture capture;
    SValue result{};
    VM_CurrentFunction = id;
    g_Functions[id].routine(&result, self, self, static_cast<int>(args.size()), args.data());
    return ParseRaised(capture.callErrors);
}

std::string Positions(const std::vector<Raised>& raised)
{
    std::string s;
    for (const Raised& r : raised)
        s += " " + std::to_string(r.position);
    return s;
}

// Every count and start of built-in `id`; a line for each fault, then the
// last argument named ("reached N").
std::string Explore(int id, int fd)
{
    const SFunctionEntry& f = g_Functions[id];
    CInstance self(0, 0, 100001, -1, false);
    // Self has a body, of fixture 1.
    if (CPhysicsWorldB2* world = Physics_CurrentWorld(); world != nullptr && Fixture_Find(1) != nullptr)
        world->BindFixture(Fixture_Find(1), &self, 0.0f, 0.0f);
    // The registered count and each count the handler admits besides; a
    // function of any count is called with one to six arguments.
    std::set<int> counts;
    if (f.argumentCount >= 0) counts.insert(f.argumentCount);
    for (int n = 1; n <= 6 && f.argumentCount < 0; ++n)
        counts.insert(n);
    for (int n = 0; n < 32; ++n)
        if (f.admittedCounts >> n & 1u) counts.insert(n);
    std::string faults;
    int reached = 0;
    // Numbers are 0 (the first structure, buffer or particle group) or 1 (the first fixture).
    for (const double number : {0.0, 1.0})
        for (const int count : counts)
            for (const uint32_t first : {VALUE_UNDEFINED, VALUE_REAL, VALUE_ARRAY})
            {
                if (count == 0 || (count == 1 && first != VALUE_UNDEFINED)) continue;
                std::vector<uint32_t> kinds(static_cast<size_t>(count), VALUE_UNDEFINED);
                kinds[0] = first;
                int named = first != VALUE_UNDEFINED ? 1 : 0;
                for (int call = 1; call <= count; ++call)
                {
                    const char* start = first == VALUE_REAL    ? "a number"
                                        : first == VALUE_ARRAY ? "an array"
                                                               : "undefined";
                    const std::string where = std::string(f.name) + " (" + std::to_string(count) +
                                              " arguments, numbers " +
                                              std::to_string(static_cast<int>(number)) + ", the first " +
                                              start + ", call " + std::to_string(call) + ")";
                    // Said before the call, so a call that ends the child is named.
                    const std::string trying = "trying " + where + "\n";
                    if (write(fd, trying.data(), trying.size()) < 0) _exit(92);
                    const std::vector<Raised> raised = Call(id, kinds, number, &self);
                    if (raised.empty()) break;
                    // A later argument named before an earlier one, or an argument
                    // left wrong named after one past it: the report would name
                    // the later one. Reading a named argument again is no fault.
                    bool inOrder = raised.front().position > named || (first != VALUE_UNDEFINED && call == 1);
                    std::set<int> seen;
                    int last = 0;
                    for (const Raised& r : raised)
                    {
                        inOrder = inOrder && (r.position >= last || seen.count(r.position) > 0);
                        seen.insert(r.position);
                        last = std::max(last, r.position);
                    }
                    if (!inOrder) faults += "fault " + where + ": named" + Positions(raised) + "\n";
                    named = raised.front().position;
                    reached = std::max(reached, named);
                    // A pointer is not made up: this start ends there.
                    if (!inOrder || named < 1 || named > count || raised.front().expecting == "Pointer")
                        break;
                    kinds[static_cast<size_t>(named - 1)] =
                        raised.front().expecting == "String" ? VALUE_STRING : VALUE_REAL;
                }
            }
    return faults + "reached " + std::to_string(reached) + "\n";
}

struct Explored
{
    std::vector<std::string> faults;
    int reached = 0;
};

// Explore in a child process: its lines, or the call it ended in.
Explored ExploreInChild(int id, const std::string& folder)
{
    Explored out;
    int fds[2];
    if (pipe(fds) != 0)
    {
        out.faults.push_back(std::string(g_Functions[id].name) + ": no pipe");
        return out;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
    {
        close(fds[0]);
        alarm(60); // a handler that waits ends as a failure, not a hang
        if (chdir(folder.c_str()) != 0) _exit(90);
        setenv("HOME", folder.c_str(), 1);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            unsetenv(name);
        if (std::freopen("/dev/null", "w", stdout) == nullptr ||
            std::freopen("/dev/null", "w", stderr) == nullptr)
            _exit(91);
        const std::string text = Explore(id, fds[1]);
        const bool written = write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        _exit(written ? 0 : 92);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = -1;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) status = -1;
    std::string trying;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    {
        const std::string line = text.substr(start, end - start);
        if (line.rfind("trying ", 0) == 0) trying = line.substr(7);
        if (line.rfind("fault ", 0) == 0) out.faults.push_back(line.substr(6));
        if (line.rfind("reached ", 0) == 0) out.reached = std::atoi(line.c_str() + 8);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        out.faults.push_back(trying + ": the call ended with wait status " + std::to_string(status));
    return out;
}

void CallBuiltin(const char* name, const std::vector<double>& values)
{
    int id = -1;
    ASSERT_TRUE(Function_Find(name, &id)) << name;
    std::vector<SValue> args(values.size());
    size_t i = 0;
    for (double v : values)
        Value_SetReal(&args[i++], v);
    SValue result{};
    g_Functions[id].routine(&result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    Value_Free(&result);
}
} // namespace

TEST(ArgumentOrderSweep, EveryBuiltInNamesItsFirstWrongArgumentFirst)
{
    EnsureRunnerNames();
    TempDir folder;
    // What a game has when it calls them: a room with a physics world;
    // structures, a buffer and a particle group of index 0; and a box fixture,
    // whose first index is 1.
    CRoom* room = new CRoom();
    CRoom* const savedRoom = Run_Room;
    Run_Room = room;
    room->m_pPhysicsWorld = new CPhysicsWorldB2(0.1f, 30);
    const std::pair<const char*, std::vector<double>> made[] = {
        {"ds_grid_create", {4, 4}},
        {"ds_list_create", {}},
        {"ds_map_create", {}},
        {"ds_stack_create", {}},
        {"ds_queue_create", {}},
        {"ds_priority_create", {}},
        {"buffer_create", {16, 1, 1}},
        {"physics_fixture_create", {}},
        {"physics_fixture_set_box_shape", {1, 4, 4}},
        {"physics_fixture_set_density", {1, 1}},
        {"physics_particle_group_begin", {0, 0, 100, 100, 0, 0, 0, 0, 0, 1, 1, 0}},
        {"physics_particle_group_box", {10, 10}},
        {"physics_particle_group_end", {}},
    };
    for (const auto& [name, values] : made)
        CallBuiltin(name, values);

    std::map<std::string, int> reached; // the last argument named, by function
    std::vector<std::string> faults;
    for (int id = 0; id < g_FunctionCount; ++id)
    {
        if (g_Functions[id].routine == nullptr) continue;
        Explored e = ExploreInChild(id, folder.Path());
        faults.insert(faults.end(), e.faults.begin(), e.faults.end());
        reached[g_Functions[id].name] = std::max(reached[g_Functions[id].name], e.reached);
    }
    Run_Room = savedRoom;
    delete room;

    std::string list;
    for (const std::string& f : faults)
        list += "\n  " + f;
    EXPECT_TRUE(faults.empty()) << faults.size()
                                << " calls name a later argument first or end the process:" << list;
    // The sweep reaches deep into handlers that need the world, a body, the structures or an array.
    const std::pair<const char*, int> deep[] = {
        {"external_define", 6},
        {"physics_particle_group_begin", 12},
        {"physics_particle_draw_ext", 9},
        {"physics_fixture_bind_ext", 4},
        {"ds_grid_add_grid_region", 8},
        {"array_set_2D", 3},
        {"physics_apply_local_impulse", 4},
        {"physics_particle_group_get_data", 3},
        {"physics_fixture_set_edge_shape", 5},
    };
    for (const auto& [name, position] : deep)
        EXPECT_EQ(reached[name], position) << name;
}
