// Whole games built from action lists, run on the real runner: movement by a
// direction grid, the relative flag, alarms, lives and health events, the
// variable comparisons, scripts with arguments and messages.
#include "support/Support_Game.h"
#include "support/Support_EventKinds.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
using A = ActionSource;

// The default of -1 leaves the relative flag as an earlier action of the same event set it. After
// a relative call, pass 0 to get absolute values again.
A Call(const std::string& function, std::vector<std::string> args, int relative = -1)
{
    A a;
    a.function = function;
    a.args = std::move(args);
    a.relative = relative;
    return a;
}
// The answer decides whether the next action runs, or the next block between BEGIN and END marks.
// An ELSE mark takes the other case.
A Question(const std::string& function, std::vector<std::string> args, bool negate = false)
{
    A a = Call(function, std::move(args));
    a.kind = A::QUESTION;
    a.negate = negate;
    return a;
}
A Code(const std::string& code)
{
    A a;
    a.kind = A::CODE;
    a.code = code;
    return a;
}
A Mark(A::Kind kind)
{
    A a;
    a.kind = kind;
    return a;
}
// The expression is source text that the game evaluates, so a literal needs its own quotes, as in
// Print("'yes'").
A Print(const std::string& expression)
{
    return Code("show_debug_message(" + expression + ");");
}

// Gives the name obj_actor each time, so a second object in the same game has to be renamed.
ObjectSource Object(std::vector<EventSource> events)
{
    ObjectSource o;
    o.name = "obj_actor";
    o.events = std::move(events);
    return o;
}
EventSource Event(int type, int sub, std::vector<A> actions)
{
    EventSource e;
    e.type = type;
    e.sub = sub;
    e.actions = std::move(actions);
    return e;
}

// For games that must end by themselves without a failure, which is why the action lists finish
// with game_end().
RunResult RunClean(const GameSource& game)
{
    RunResult r = RunGame(BuildGameOrFail(game));
    ExpectCleanExit(r);
    return r;
}

// The output without the reports of non-fatal errors (each from "ERROR!!! :: "
// to its closing line of '#' and the empty line after it); *messages gets
// their texts.
std::string WithoutReports(std::string output, std::string* messages)
{
    // Searches from the start again after each cut, which ends because every pass makes the output
    // shorter.
    for (size_t at; (at = output.find("ERROR!!! :: ")) != std::string::npos;)
    {
        size_t end = output.find("#\n\n", at);
        // A report without its closing line stays in the output, where the caller's comparison
        // shows it. Without the break the loop would find it forever.
        if (end == std::string::npos) break;
        *messages += output.substr(at, end + 3 - at);
        // The 3 covers the closing '#' and the two line breaks after it.
        output.erase(at, end + 3 - at);
    }
    return output;
}
} // namespace

// The nine characters are the cells of a 3 by 3 grid, row by row from the lower left. In
// '000001000' the mark has index 5, the right cell of the middle row, so the direction is 0. Index
// 7 is the middle of the top row, 90 degrees, and index 0 the lower left, 225.
TEST(ActionGame, MoveByDirectionGrid)
{
    const std::string state = "string(direction) + ' ' + string(speed)";
    RunResult r = RunClean(OneRoomGame({Object(
        {Event(CREATE, 0,
               {Call("action_move", {"'000001000'", "3"}), Print(state),    // the right cell only: 0 degrees
                Call("action_move", {"'000000010'", "2"}, 1), Print(state), // relative speed, up
                Call("action_move", {"'000000000'", "7"}, 0), Print(state), // no cell: nothing changes
                Call("action_move", {"'000010000'", "5"}, 0), Print(state), // the middle: stop
                Call("action_move", {"'100000000'", "4"}, 0), Print(state), // lower left
                Call("action_move", {"'10000000'", "4"}, 0), Print(state),  // 8 bytes: the message
                Code("game_end();")})})}));
    std::string messages;
    // The second line is 3 + 2 = 5 at 90 degrees. The last repeats "225 4", because the refused
    // call changes neither direction nor speed.
    EXPECT_EQ(WithoutReports(r.output, &messages), "0 3\n90 5\n90 5\n0 0\n225 4\n225 4\n");
    EXPECT_NE(messages.find("Wrong argument to action_move()."), std::string::npos) << r.output;
}

// With the flag set, (5, 7) and (10, 1) add up to 15 8, and alarm 0 goes from 5 to 8.
// action_set_relative takes 0.4 as off and 0.5 as on, so the create event ends with the flag on.
TEST(ActionGame, RelativeFlagHoldsWithinItsEventOnly)
{
    // The create event ends with the flag set; the step event starts without it.
    RunResult r = RunClean(OneRoomGame({Object({
        Event(CREATE, 0,
              {Call("action_move_to", {"5", "7"}), Call("action_move_to", {"10", "1"}, 1),
               Print("string(x) + ' ' + string(y) + ' ' + string(argument_relative)"), Code("alarm[0] = 5;"),
               Call("action_set_alarm", {"3", "0"}, 1), Print("alarm[0]"),
               Call("action_set_alarm", {"4", "1"}, 1), Print("alarm[1]"), // off: set, not added
               Call("action_set_alarm", {"6", "0"}, 0), Print("alarm[0]"),
               Call("action_set_relative", {"0.4"}), Print("argument_relative"),
               Call("action_set_relative", {"0.5"})}),
        Event(STEP, 0,
              {Print("argument_relative"), Call("action_move_to", {"1", "2"}),
               Print("string(x) + ' ' + string(y)"), Code("game_end();")}),
    })}));
    // The second 0 is the step event's flag. The move there gives "1 2"; a flag carried over would
    // have given "16 10".
    EXPECT_EQ(r.output, "15 8 1\n8\n4\n6\n0\n0\n1 2\n");
}

// The event fires only when the value goes from above 0 to 0 or below. Lives going 1 to 0 and
// later 2 to 0 fire it, 0 to -1 does not. Health drops from 5 to -5 and fires once, then goes to
// -6 in silence.
TEST(ActionGame, LivesAndHealthEventsFireOnceWhenCrossingZero)
{
    RunResult r = RunClean(OneRoomGame({Object({
        Event(CREATE, 0,
              {Call("action_set_life", {"1"}), Print("'to 0'"), Call("action_set_life", {"0"}),
               Print("'to -1'"), Call("action_set_life", {"-1"}), Print("'to 2'"),
               Call("action_set_life", {"2"}), Call("action_set_life", {"-2"}, 1), Print("lives"),
               Call("action_set_health", {"5"}, 0), Call("action_set_health", {"-10"}, 1), Print("health"),
               Call("action_set_health", {"-1"}, 1), Print("health"), Code("game_end();")}),
        Event(OTHER, 6, {Print("'no more lives'")}),
        Event(OTHER, 9, {Print("'no more health'")}),
    })}));
    // "no more lives" stands before "to -1", so the event runs inside the action that caused it
    // and not at the end of the step.
    EXPECT_EQ(r.output, "to 0\nno more lives\nto -1\nto 2\nno more lives\n0\nno more health\n-5\n-6\n");
}

// Operation 1 is less, 2 greater, 3 less or equal, 4 greater or equal, and 0 equal. Strings
// compare by their text. The last row sets a string against a number, which does not hold and also
// reports an error.
TEST(ActionGame, VariableComparisons)
{
    struct Case
    {
        const char *a, *b, *operation;
        bool holds;
    } cases[] = {
        {"1", "2", "1", true},     {"2", "1", "1", false},        {"2", "1", "2", true},
        {"1", "2", "2", false},    {"1", "1", "3", true},         {"2", "1", "3", false},
        {"1", "1", "4", true},     {"0", "1", "4", false},        {"1", "1", "0", true},
        {"1", "2", "0", false},    {"'abc'", "'abd'", "1", true}, {"'b'", "'a'", "2", true},
        {"'a'", "'a'", "0", true}, {"'a'", "'ab'", "4", false},   {"'1'", "1", "0", false},
    };
    std::vector<A> actions;
    std::string expected;
    // Each case becomes a question, its 'yes', an ELSE and its 'no', so it prints exactly one line
    // whichever way it goes.
    for (const Case& c : cases)
    {
        actions.push_back(Question("action_if_variable", {c.a, c.b, c.operation}));
        actions.push_back(Print("'yes'"));
        actions.push_back(Mark(A::ELSE));
        actions.push_back(Print("'no'"));
        expected += c.holds ? "yes\n" : "no\n";
    }
    // The NOT box negates the answer in the calling code.
    actions.push_back(Question("action_if_variable", {"1", "2", "1"}, true));
    // 1 is less than 2, so the negated answer is false and the whole block is skipped. For that
    // reason nothing is added to expected.
    actions.push_back(Mark(A::BEGIN));
    actions.push_back(Print("'negated'"));
    actions.push_back(Mark(A::END));
    actions.push_back(Code("game_end();"));
    RunResult r = RunClean(OneRoomGame({Object({Event(CREATE, 0, actions)})}));
    std::string messages;
    EXPECT_EQ(WithoutReports(r.output, &messages), expected);
    EXPECT_NE(messages.find("Cannot compare arguments."), std::string::npos) << r.output;
}

// The first argument names the script, and the five after it become argument0 to argument4. They
// are evaluated before the call: x is 0 in the calling instance, so x + 5 arrives as 5.
TEST(ActionGame, ExecuteScriptPassesFiveArguments)
{
    GameSource g = OneRoomGame(
        {Object({Event(CREATE, 0,
                       {Call("action_execute_script", {"scr_show", "1", "'two'", "3.5", "4", "x + 5"}),
                        Code("game_end();")})})});
    g.scripts = {{"scr_show", "show_debug_message(string(argument0) + ',' + string(argument1) + ',' +"
                              "string(argument2) + ',' + string(argument3) + ',' + string(argument4));"}};
    RunResult r = RunClean(g);
    // string() writes a number that is not whole with two decimals, hence 3.50.
    EXPECT_EQ(r.output, "1,two,3.50,4,5\n");
}

// The message shows '#' as a line break, but s must still print with its '#' afterwards. Messages
// appear in the console text only, while the output holds what show_debug_message wrote.
TEST(ActionGame, MessageShowsLineBreaksFromACopy)
{
    RunResult r = RunClean(OneRoomGame(
        {Object({Event(CREATE, 0,
                       {Code("s = 'one#two';"), Call("action_message", {"s"}), Print("s"),
                        Call("action_message", {"2.5"}), Call("action_message", {"'constant#text'"}),
                        Call("action_message", {"'constant#text'"}), Code("game_end();")})})}));
    EXPECT_EQ(r.output, "one#two\n");
    EXPECT_NE(r.console.find("one\rtwo"), std::string::npos) << r.console;
    // A number given as the message is shown in exponent form, unlike the 2.50 that string() would
    // give.
    EXPECT_NE(r.console.find("2.500000e+00"), std::string::npos) << r.console;
    // The game file's own text is not rewritten: the second message is the same.
    size_t first = r.console.find("constant\rtext");
    ASSERT_NE(first, std::string::npos) << r.console;
    // Starts one character past the first match, so it can only find the second message.
    EXPECT_NE(r.console.find("constant\rtext", first + 1), std::string::npos) << r.console;
}

// One create event runs a chain of actions and prints the state after them. The order matters,
// since several of them add to values that earlier ones set.
TEST(ActionGame, InstanceSpriteTimelineAndRoomActions)
{
    const std::string made =
        "'made ' + string(x) + ' ' + string(y) + ' ' + string(speed) + ' ' + string(direction)";
    ObjectSource actor =
        Object({Event(CREATE, 0,
                      {// Speed and direction are set before the new instance's create event.
                       Call("action_create_object_motion", {"obj_made", "5", "6", "3", "90"}),
                       Call("action_create_object", {"obj_made", "5", "6"}, 1),
                       Call("action_create_object_random", {"-1", "-1", "-1", "-1", "0", "0"}, 0),
                       Call("action_create_object", {"7", "0", "0"}),
                       Print("instance_number(obj_made)"),
                       Question("action_if_number", {"obj_made", "1", "2"}),
                       Print("'more than one'"),
                       Call("action_sprite_transform", {"2", "3", "45", "3"}),
                       Print("string(image_xscale) + ' ' + string(image_yscale) + ' ' + string(image_angle)"),
                       Call("action_sprite_set", {"-1", "-1", "0.5"}),
                       Print("image_speed"),
                       Call("action_timeline_set", {"0", "2.6", "1", "2"}),
                       Print("string(timeline_index) + ' ' + string(timeline_position) + ' ' + "
                             "string(timeline_running) + "
                             "' ' + string(timeline_loop)"),
                       Call("action_set_timeline_position", {"2"}, 1),
                       Print("timeline_position"),
                       Call("action_set_gravity", {"270", "0.5"}, 0),
                       Call("action_set_gravity", {"10", "0.25"}, 1),
                       Print("string(gravity_direction) + ' ' + string(gravity)"),
                       Question("action_if_previous_room", {}),
                       Print("'has previous'"),
                       Mark(A::ELSE),
                       Print("'first room'"),
                       Call("action_kill_object", {}),
                       Call("action_kill_object", {}),
                       Code("game_end();")}),
                Event(1, 0, {Print("'destroyed'")})});
    // Prints in its own create event, which shows what the creating action had already set by
    // then.
    ObjectSource target = Object({Event(CREATE, 0, {Print(made)})});
    target.name = "obj_made";
    GameSource g = OneRoomGame({actor, target});
    // Only the actor is placed, at (40, 30), so both obj_made instances come from actions. The
    // relative one lands at 40 + 5, 30 + 6.
    g.rooms[0].instances = {{0, 40, 30}};
    RunResult r = RunClean(g);
    std::string messages;
    // Mirror value 3 flips both scales to -2 -3. The timeline position 2.6 is kept as 3, and
    // adding 2 gives 5. Gravity goes from 270 and 0.5 to 280 and 0.75. The actor is killed twice
    // but prints "destroyed" once, and its event still runs on to game_end().
    EXPECT_EQ(WithoutReports(r.output, &messages),
              "made 5 6 3 90\nmade 45 36 0 0\n2\nmore than one\n-2 -3 45\n"
              "0.50\n0 3 0 0\n5\n280 0.75\nfirst room\ndestroyed\n");
    EXPECT_NE(messages.find("Creating instance for non-existing object: 7"), std::string::npos) << r.output;
    // An object of -1 stands for no choice in the random action and is passed over without a
    // report, unlike the unknown object 7.
    EXPECT_EQ(messages.find("Creating instance for non-existing object: -1"), std::string::npos) << r.output;
}

// An instance a tiny distance off the grid, 32.0005 on 32, still counts as aligned, while 33 does
// not. A grid size of 0 leaves that axis unchecked, so the same x of 33 passes with {0, 32}.
TEST(ActionGame, GridAlignmentAndWrapping)
{
    RunResult r = RunClean(OneRoomGame({Object({Event(CREATE, 0,
                                                      {Call("action_move_to", {"32.0005", "64"}),
                                                       Question("action_if_aligned", {"32", "32"}),
                                                       Print("'aligned'"),
                                                       Mark(A::ELSE),
                                                       Print("'off'"),
                                                       Call("action_move_to", {"33", "64"}),
                                                       Question("action_if_aligned", {"32", "32"}),
                                                       Print("'aligned'"),
                                                       Mark(A::ELSE),
                                                       Print("'off'"),
                                                       Question("action_if_aligned", {"0", "32"}),
                                                       Print("'aligned'"),
                                                       Mark(A::ELSE),
                                                       Print("'off'"),
                                                       Code("x = 640; hspeed = 3;"),
                                                       Call("action_wrap", {"2"}),
                                                       Print("x"),
                                                       Code("x = -5; hspeed = -3;"),
                                                       Call("action_wrap", {"1"}),
                                                       Print("x"),
                                                       Call("action_wrap", {"0"}),
                                                       Print("x"),
                                                       Code("game_end();")})})}));
    // Wrap modes 2 and 0 act on x and mode 1 leaves it alone. With a width of 640, 640 wraps to 0
    // and -5 to 635. The speed is set to point out of the room on the side where the instance
    // stands.
    EXPECT_EQ(r.output, "aligned\noff\naligned\n0\n-5\n635\n");
}
