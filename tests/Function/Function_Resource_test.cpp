// The sound, path, script, time-line, object, room and asset resource
// functions called in-process: the registry with every name and argument
// count, and tables of the cases at the edges of each group.
#include "Background/Background_Main.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Services.h"
#include "Object/Object_Class.h"
#include "Path/Path_Class.h"
#include "Path/Path_Load.h"
#include "Room/Room_Class.h"
#include "Room/Room_Entry.h"
#include "Room/Room_Table.h"
#include "Timeline/Timeline_Class.h"
#include "support/Support_QuietErrors.h"
#include "support/Support_ScriptWorld.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// Calls resource functions through their registry entries, the way a name is resolved for a
// script, and compares results, stored fields and error texts. The fixture sets up the path,
// time-line, object and room tables before each test and frees them after it. Call turns plain
// numbers into values and hands them to CallValues, which finds and runs the handler. Reported
// then gives the bare message of the last error and clears it, so a test reads it right after the
// call it belongs to.
struct Registered
{
    const char* name;
    int args;
};

// A count of -1 stands for any number of arguments; script_execute is the one row that has it. The
// others must match exactly, such as 16 for room_set_view.
const Registered kRegistered[] = {
    {"sound_exists", 1},
    {"sound_get_name", 1},
    {"sound_name", 1},
    {"sound_get_kind", 1},
    {"sound_get_preload", 1},
    {"sound_discard", 1},
    {"sound_restore", 1},
    {"sound_add", 3},
    {"sound_replace", 4},
    {"sound_delete", 1},
    {"script_exists", 1},
    {"script_get_name", 1},
    {"script_name", 1},
    {"script_get_text", 1},
    {"script_execute", -1},
    {"path_exists", 1},
    {"path_get_name", 1},
    {"path_name", 1},
    {"path_get_length", 1},
    {"path_get_kind", 1},
    {"path_get_closed", 1},
    {"path_get_precision", 1},
    {"path_get_number", 1},
    {"path_get_point_x", 2},
    {"path_get_point_y", 2},
    {"path_get_point_speed", 2},
    {"path_get_x", 2},
    {"path_get_y", 2},
    {"path_get_speed", 2},
    {"path_set_kind", 2},
    {"path_set_closed", 2},
    {"path_set_precision", 2},
    {"path_add", 0},
    {"path_duplicate", 1},
    {"path_assign", 2},
    {"path_append", 2},
    {"path_delete", 1},
    {"path_add_point", 4},
    {"path_insert_point", 5},
    {"path_change_point", 5},
    {"path_delete_point", 2},
    {"path_clear_points", 1},
    {"path_reverse", 1},
    {"path_mirror", 1},
    {"path_flip", 1},
    {"path_rotate", 2},
    {"path_rescale", 3},
    {"path_shift", 3},
    {"timeline_exists", 1},
    {"timeline_get_name", 1},
    {"timeline_name", 1},
    {"timeline_add", 0},
    {"timeline_delete", 1},
    {"timeline_moment_clear", 2},
    {"timeline_clear", 1},
    {"timeline_size", 1},
    {"timeline_max_moment", 1},
    {"timeline_moment_add", 3},
    {"timeline_moment_add_script", 3},
    {"object_exists", 1},
    {"object_get_name", 1},
    {"object_name", 1},
    {"object_get_sprite", 1},
    {"object_get_solid", 1},
    {"object_get_visible", 1},
    {"object_get_depth", 1},
    {"object_get_persistent", 1},
    {"object_get_mask", 1},
    {"object_get_parent", 1},
    {"object_get_physics", 1},
    {"object_is_ancestor", 2},
    {"object_set_sprite", 2},
    {"object_set_solid", 2},
    {"object_set_visible", 2},
    {"object_set_depth", 2},
    {"object_set_persistent", 2},
    {"object_set_mask", 2},
    {"object_set_parent", 2},
    {"object_add", 0},
    {"object_delete", 1},
    {"object_event_clear", 3},
    {"object_event_add", 4},
    {"room_exists", 1},
    {"room_get_name", 1},
    {"room_name", 1},
    {"room_set_width", 2},
    {"room_set_height", 2},
    {"room_set_caption", 2},
    {"room_set_persistent", 2},
    {"room_set_code", 2},
    {"room_set_background_color", 3},
    {"room_set_background_colour", 3},
    {"room_set_background", 12},
    {"room_set_view", 16},
    {"room_set_view_enabled", 2},
    {"room_add", 0},
    {"room_duplicate", 1},
    {"room_assign", 2},
    {"room_instance_add", 4},
    {"room_instance_clear", 1},
    {"room_tile_add", 9},
    {"room_tile_add_ext", 12},
    {"room_tile_clear", 1},
    {"asset_get_index", 1},
    {"asset_get_type", 1},
};

// Tests reach the handlers only through the static helpers, so a misspelt function name shows up
// as a failed lookup and not as a compile error.
class ResourceFunctions : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        int id;
        // The registry outlives a single test, so it is filled only if an earlier test has not
        // done so already.
        if (!Function_Find("path_add", &id)) InitResourceFunctions();
        Path_Init();
        TimeLine_Init();
        Object_Init();
        Room_Init();
    }
    void TearDown() override
    {
        // Freed in the reverse order of SetUp.
        Room_FreeAll();
        Object_FreeAll();
        TimeLine_FreeAll();
        Path_FreeAll();
    }

    // Calls the registered handler with real arguments; the result as a real.
    static double Call(const char* name, std::vector<double> reals)
    {
        std::vector<SValue> args(reals.size());
        for (size_t i = 0; i < reals.size(); ++i)
            Value_SetReal(&args[i], reals[i]);
        // CallValues frees the arguments, so args must not be used after this.
        SValue result = CallValues(name, args);
        // The number is taken before the result is freed. No kind is checked here, so Call is
        // meant for functions that return a real.
        const double d = result.val;
        Value_Free(&result);
        return d;
    }
    // Runs a handler with self passed as both of its instances. It takes over the contents of args
    // and frees them, while the result belongs to the caller.
    static SValue CallValues(const char* name, std::vector<SValue>& args, CInstance* self = nullptr)
    {
        int id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        SValue result;
        // Gives a defined result of 0 when the name is not found and no handler runs.
        Value_SetReal(&result, 0);
        // The failed EXPECT_TRUE above does not stop the function, so this keeps an id of -1 from
        // indexing the table.
        if (id >= 0 && id < g_FunctionCount)
            g_Functions[id].routine(&result, self, self, (int)args.size(), args.data());
        for (SValue& v : args)
            Value_Free(&v);
        return result;
    }
    // The message of the last error report without the report's frame ("" for
    // none); clears the report.
    static std::string Reported()
    {
        // Copied before the reset, which clears the report.
        std::string text = Error_Last != nullptr ? Error_Last : "";
        Error_Reset();
        // The message starts after the last run of three line breaks and ends before a line that
        // starts with '#'. A report ending in three breaks, "Error assigning a path." and a '#'
        // line gives just that sentence; text without these marks comes back whole.
        const size_t body = text.rfind("\n\n\n");
        if (body != std::string::npos) text = text.substr(body + 3);
        const size_t frame = text.find("\n#");
        return frame != std::string::npos ? text.substr(0, frame) : text;
    }

    // As a member it is built before SetUp and destroyed after TearDown, so it covers both.
    zktest::QuietErrors m_quiet;
};

TEST_F(ResourceFunctions, RegistryHoldsEveryNameWithItsCount)
{
    for (const Registered& r : kRegistered)
    {
        int id = -1;
        // ASSERT, because the count below needs a valid id; the first missing name ends the test.
        ASSERT_TRUE(Function_Find(r.name, &id)) << r.name;
        EXPECT_EQ(Function_GetArgCount(id), r.args) << r.name;
    }
}

// Positions along a three-point open path, points outside it, and inserting
// at and beyond the end.
TEST_F(ResourceFunctions, PathEdges)
{
    const double p = Call("path_add", {});
    // Left closed, the path would also run back to its start, which would change its length and
    // every position measured along it.
    Call("path_set_closed", {p, 0});
    Call("path_add_point", {p, 0, 0, 100});
    Call("path_add_point", {p, 100, 0, 50});
    Call("path_add_point", {p, 100, 50, 100});
    const double empty = Call("path_add", {});
    // Positions run from 0 to 1 and are held to that range, so 2 gives the end point (100, 50) and
    // -1 the start. The legs are 100 and 50 long, so 0.5 lies 75 along the path, at x 75. A point
    // index outside the path gives 0 instead, and a path that does not exist gives -1.
    struct Case
    {
        const char* function;
        std::vector<double> args;
        double expected;
    } cases[] = {
        {"path_get_x", {p, 2}, 100},
        {"path_get_y", {p, 2}, 50},
        {"path_get_x", {p, -1}, 0},
        {"path_get_x", {p, 0.5}, 75},
        {"path_get_point_x", {p, 99}, 0},
        {"path_get_point_speed", {p, -1}, 0},
        {"path_get_point_x", {p, 1}, 100},
        {"path_get_x", {empty, 0.5}, 0},
        {"path_get_speed", {empty, 0.5}, 100},
        {"path_get_x", {99, 0.5}, -1},
        {"path_get_length", {99}, -1},
        {"path_get_number", {empty}, 0},
        {"path_get_closed", {p}, 0},
        {"path_get_precision", {p}, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call(c.function, c.args), c.expected) << c.function << " " << c.args[1];

    Call("path_insert_point", {p, 3, 7, 7, 100}); // at the count: appends
    Call("path_insert_point", {p, 5, 9, 9, 100}); // beyond it: nothing
    EXPECT_EQ(Call("path_get_number", {p}), 4);
    EXPECT_EQ(Call("path_get_point_x", {p, 3}), 7);
    // Removing (0, 0) moves (100, 0) to index 0, which the shift by 10 then takes to 110.
    Call("path_delete_point", {p, 0});
    Call("path_shift", {p, 10, 0});
    EXPECT_EQ(Call("path_get_point_x", {p, 0}), 110);
    // Covers the whole test: neither the missing path 99 nor the insertion beyond the end may
    // leave a report.
    EXPECT_EQ(Reported(), "");
}

// Copying paths: onto itself, from nothing, outside the table, into an
// empty slot; appending and deleting what is not there.
TEST_F(ResourceFunctions, PathCopyErrors)
{
    const double p = Call("path_add", {});
    Call("path_add_point", {p, 5, 6, 100});
    // Two kinds of missing path are needed: this one leaves an empty slot inside the table, while
    // 42 lies outside it. Only the empty slot can be assigned to.
    const double gone = Call("path_add", {});
    Call("path_delete", {gone});

    // The first argument is the target and the second the source. All three refusals share one
    // message, so each is read and cleared before the next call.
    Call("path_assign", {p, p});
    EXPECT_EQ(Reported(), "Error assigning a path.");
    Call("path_assign", {p, 42});
    EXPECT_EQ(Reported(), "Error assigning a path.");
    Call("path_assign", {42, p});
    EXPECT_EQ(Reported(), "Error assigning a path.");
    // The deleted slot is made again as a copy.
    Call("path_assign", {gone, p});
    EXPECT_EQ(Reported(), "");
    EXPECT_EQ(Call("path_get_point_y", {gone, 0}), 6);

    Call("path_append", {42, p});
    EXPECT_EQ(Reported(), "Appending to non-existing path.");
    Call("path_append", {p, 42});
    EXPECT_EQ(Reported(), "Appending a non-existing path.");
    // The copy in the restored slot has one point, as has p, so p ends with two.
    Call("path_append", {p, gone});
    EXPECT_EQ(Call("path_get_number", {p}), 2);
    EXPECT_EQ(Call("path_delete", {42}), 0);
    EXPECT_EQ(Reported(), "Trying to delete non-existing path.");
}

TEST_F(ResourceFunctions, TimelineMoments)
{
    const double t = Call("timeline_add", {});
    EXPECT_EQ(Call("timeline_max_moment", {t}), 0);
    EXPECT_EQ(Call("timeline_size", {99}), 0);
    // The steps are added out of order and 5 comes twice, so the checks below show both that
    // moments are kept sorted by step and that a step holds a single event.
    Call("timeline_moment_add_script", {t, 5, 1});
    Call("timeline_moment_add_script", {t, 2, 0});
    Call("timeline_moment_add_script", {t, 5, 3});
    const CTimeLine* line = TimeLine_Get((int)t);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->GetCount(), 2);
    EXPECT_EQ(line->GetTime(0), 2);
    // A script is stored as twice its index plus one, so script 3 reads as 7.
    EXPECT_EQ(line->GetEvent(1), 3 * 2 + 1); // the second script replaced the first
    EXPECT_EQ(Call("timeline_max_moment", {t}), 5);
    Call("timeline_moment_clear", {t, 3}); // no moment at step 3
    EXPECT_EQ(Call("timeline_size", {t}), 2);
    // With step 5 gone the largest remaining step is 2, which shows that the maximum follows the
    // moments still present.
    Call("timeline_moment_clear", {t, 5});
    EXPECT_EQ(Call("timeline_max_moment", {t}), 2);
    EXPECT_EQ(Call("timeline_delete", {42}), 0);
    EXPECT_EQ(Reported(), "Trying to delete non-existing timeline.");
}

// The parent relation never gets a cycle, whatever its length; a negative
// parent clears it.
TEST_F(ResourceFunctions, ObjectParentsAndFields)
{
    // The parents set below form a chain from c over b to a, so a is the root and has no parent.
    const double a = Call("object_add", {}), b = Call("object_add", {}), c = Call("object_add", {});
    Call("object_set_parent", {b, a});
    Call("object_set_parent", {c, b});
    EXPECT_EQ(Reported(), "");
    // Object a is offered itself, its child and its grandchild, which would close cycles of one,
    // two and three objects, and then an object that does not exist.
    struct Refused
    {
        double object, parent;
        const char* message;
    } refused[] = {
        {a, a, "Creating a cycle in the parent relation."},
        {a, b, "Creating a cycle in the parent relation."},
        {a, c, "Creating a cycle in the parent relation."},
        {a, 77, "Setting a non-existing parent."},
    };
    for (const Refused& r : refused)
    {
        Call("object_set_parent", {r.object, r.parent});
        EXPECT_EQ(Reported(), r.message) << r.parent;
        // A refused call must leave the parent as it was, here none.
        EXPECT_EQ(Call("object_get_parent", {a}), -1);
    }
    EXPECT_EQ(Call("object_is_ancestor", {c, a}), 1);
    EXPECT_EQ(Call("object_is_ancestor", {a, c}), 0);
    // The value -1 for no parent counts as an ancestor of the root, but a missing object is
    // answered with -1 before that.
    EXPECT_EQ(Call("object_is_ancestor", {a, -1}), 1);
    EXPECT_EQ(Call("object_is_ancestor", {77, -1}), -1);
    Call("object_set_parent", {c, -5});
    EXPECT_EQ(Reported(), "");
    EXPECT_EQ(Call("object_get_parent", {c}), -1);
    // The relation is held as an index and as a pointer, and clearing it must reset both.
    EXPECT_EQ(Object_Find((int)c)->m_pParent, nullptr);

    // Numbers given for integer fields lose their fraction, 10.9 becoming 10. Flags are true from
    // one half upwards, so 0.4 reads as false and 0.5 as true.
    Call("object_set_depth", {a, 10.9});
    Call("object_set_sprite", {a, 2.5});
    Call("object_set_visible", {a, 0.4});
    Call("object_set_solid", {a, 0.5});
    EXPECT_EQ(Call("object_get_depth", {a}), 10);
    EXPECT_EQ(Call("object_get_sprite", {a}), 2);
    EXPECT_EQ(Call("object_get_visible", {a}), 0);
    EXPECT_EQ(Call("object_get_solid", {a}), 1);
    EXPECT_EQ(Call("object_get_parent", {77}), -1);
    EXPECT_EQ(Call("object_delete", {77}), 0);
    EXPECT_EQ(Reported(), "Trying to delete non-existing object.");
}

TEST_F(ResourceFunctions, RoomViewsInstancesAndTiles)
{
    const double r = Call("room_add", {});
    // Sixteen values in the order of the handler's arguments: room, view index, visibility, then
    // the view and port rectangles and the rest. The vector is kept so that the second call can
    // change just two of them.
    std::vector<double> view = {r, 8, 1, 10, 20, 300, 200, 0, 0, 300, 200, 5, 5, 1, 1, 0};
    Call("room_set_view", view); // view 8 does not exist
    CRoom* room = Room_Get((int)r);
    ASSERT_NE(room, nullptr);
    // The last view still has its default width, so an index of 8 is ignored and not pulled back
    // to 7.
    EXPECT_EQ(room->m_Views[7].viewWidth, 640.0f);
    view[1] = 7;
    view[3] = 10.5; // rounded, halves to even
    Call("room_set_view", view);
    EXPECT_TRUE(room->m_Views[7].visible);
    EXPECT_EQ(room->m_Views[7].viewX, 10.0f);
    EXPECT_EQ(room->m_Views[7].portWidth, 300);

    // Instance positions drop their fraction, 4.9 becoming 4, where 4.9 rounded would be 5.
    const double first = Call("room_instance_add", {r, 4.9, 5, 0});
    const double second = Call("room_instance_add", {r, 6, 7, 0});
    EXPECT_EQ(second, first + 1);
    ASSERT_EQ(room->m_pEntry->instanceCount, 2);
    EXPECT_EQ(room->m_pEntry->instances[0].x, 4);
    EXPECT_EQ(Call("room_instance_add", {99, 0, 0, 0}), -1);

    // The fixture does not set up backgrounds, so this test does it and shuts them down itself.
    // From here on it uses only EXPECT, so a failed check cannot skip the shutdown.
    Background_Init();
    const double bg = Background_Create();
    // This function returns the new tile's id and stores the tile in the room's entry. The _ext
    // form stores it in m_pTiles and returns its position there, which is why the next two calls
    // give 0 and 1.
    const double tileId = Call("room_tile_add", {r, bg, 0, 0, 8, 8, 16, 16, 100});
    EXPECT_EQ(room->m_pEntry->tiles[0].id, tileId);
    EXPECT_EQ(Call("room_tile_add_ext", {r, bg, 0, 0, 8, 8, 0, 0, 5, 1, 1, 0.5}), 0);
    EXPECT_EQ(Call("room_tile_add_ext", {r, bg, 0, 0, 8, 8, 0, 0, 5, 1, 1, 0.5}), 1);
    // Ids are drawn from one sequence for both lists: the two _ext tiles took tileId + 1 and
    // tileId + 2.
    EXPECT_EQ(room->m_pTiles[1].id, tileId + 2);
    EXPECT_EQ(Call("room_tile_add", {r, bg + 1, 0, 0, 8, 8, 16, 16, 100}), -1);
    EXPECT_EQ(Reported(), "Background does not exist.");
    // The _ext form answers a missing background with 0, which is also the position of a first
    // tile, so the report below is what shows the failure.
    EXPECT_EQ(Call("room_tile_add_ext", {r, bg + 1, 0, 0, 8, 8, 0, 0, 5, 1, 1, 1}), 0);
    EXPECT_EQ(Reported(), "Background does not exist.");
    Call("room_tile_clear", {r});
    EXPECT_EQ(room->GetTileCount(), 0);
    Background_Shutdown();
}

// script_execute passes at most 15 arguments after the index, however many
// it is given.
TEST_F(ResourceFunctions, ScriptExecuteCapsItsArguments)
{
    zktest::ScriptWorld world;
    ASSERT_TRUE(world.LoadScripts({{"count", "return argument_count;"}})) << world.Error();
    // One script index and 19 arguments, four more than are passed on.
    std::vector<SValue> args(20);
    for (SValue& v : args)
        Value_SetReal(&v, 1.0);
    args[0].val = 0; // the script
    // Called through CallValues because Call has no way to pass the instance the script runs in.
    SValue result = CallValues("script_execute", args, world.Self());
    EXPECT_EQ(Value_Kind(&result), (uint32_t)VALUE_REAL);
    // The script returns its own argument_count, so this is what arrived: 15 of the 19.
    EXPECT_EQ(result.val, 15);
    EXPECT_EQ(Reported(), "");
}
} // namespace
