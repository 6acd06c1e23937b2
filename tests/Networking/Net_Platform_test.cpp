// The script callback queue.
#include "Networking/Net_Platform.h"
#include "Networking/Net_Services.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_ScriptError.h"
#include "Script/Script_Main.h"
#include "support/Support_QuietErrors.h"
#include "support/Support_ScriptWorld.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// What the scripts handed to test_record, one text per call.
std::vector<std::string> g_calls;

// Appends one tagged value and a trailing space, so "hello" and 1 become "s:hello r:1 ". The space
// is part of the expected texts. A null string gives a bare "s:", and a real is cut to an integer,
// so 2.7 would read "r:2".
void Describe(std::string& out, const SValue& v)
{
    if (Value_Kind(&v) == VALUE_STRING)
        out += std::string("s:") + (v.str ? v.str : "");
    else
        out += "r:" + std::to_string(static_cast<int>(v.val));
    out += ' ';
}

void Record(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    std::string call;
    for (int i = 0; i < argc; ++i)
        Describe(call, args[i]);
    // A call without arguments still adds an entry, an empty text, so the size of g_calls is the
    // number of calls.
    g_calls.push_back(call);
    Value_SetReal(result, 0);
}

// test_queue(script, arguments...): queues a call from inside a script.
void Queue(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // The script index comes first and is not passed on: (cb, 'again', 2) queues cb with two
    // arguments.
    ScriptCallbackQueue_Add(static_cast<int>(args[0].val), argc - 1, args + 1);
    Value_SetReal(result, 0);
}

// test_fail(): leaves a pending script error, as an error that does not end
// the process does.
void Fail(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    Code_SetErrorText("boom");
    Code_ErrorFlag = true;
    Value_SetReal(result, 0);
}

class CallbackQueue : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        int id;
        // SetUp runs before each test, so the functions are added only when the lookup misses;
        // test_record stands for all three.
        if (!Function_Find("test_record", &id))
        {
            Function_Add("test_record", Record, -1);
            Function_Add("test_queue", Queue, -1);
            Function_Add("test_fail", Fail, 0);
        }
        g_calls.clear();
    }
    zktest::QuietErrors m_quiet;
    zktest::ScriptWorld m_world;
};
} // namespace

TEST_F(CallbackQueue, RunsQueuedCallsAndTakesAddsFromInsideACall)
{
    // The script queues itself only when argument1 is 1. Its second run gets 2, which ends the
    // chain.
    ASSERT_TRUE(m_world.LoadScripts({
        {"cb", "test_record(argument0, argument1); if (argument1 == 1) test_queue(cb, 'again', 2);"},
    }));
    ScriptCallbackQueue_Process(); // nothing queued yet
    const int cb = Script_Find("cb");
    ASSERT_GE(cb, 0);
    SValue args[2] = {};
    Value_SetString(&args[0], "hello");
    Value_SetReal(&args[1], 1);
    ScriptCallbackQueue_Add(cb, 2, args);
    // Released before the queue runs, so the "s:hello" expected below also shows that the queued
    // call does not depend on the caller's string.
    Value_Free(&args[0]);

    // The call made by the script waits for the next pass.
    ScriptCallbackQueue_Process();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"s:hello r:1 "}));
    ScriptCallbackQueue_Process();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"s:hello r:1 ", "s:again r:2 "}));
    ScriptCallbackQueue_Process();
    EXPECT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(Error_Last, nullptr);
}

TEST_F(CallbackQueue, AFailingCallIsReportedAndTheRestStillRun)
{
    ASSERT_TRUE(m_world.LoadScripts({
        {"bad", "test_fail();"},
        {"good", "test_record(argument0);"},
    })) << m_world.Error();
    const int bad = Script_Find("bad");
    const int good = Script_Find("good");
    SValue arg = {};
    Value_SetReal(&arg, 7);
    ScriptCallbackQueue_Add(-1, 1, &arg); // no script: dropped with its argument
    // Queued ahead of the good script, so the recorded 7 proves that the pass went on after the
    // failure.
    ScriptCallbackQueue_Add(bad, 0, nullptr);
    ScriptCallbackQueue_Add(good, 1, &arg);
    ScriptCallbackQueue_Process();
    // Stops the test on null, because the next line builds a std::string from this pointer.
    ASSERT_NE(Error_Last, nullptr);
    EXPECT_NE(std::string(Error_Last).find("boom"), std::string::npos) << Error_Last;
    EXPECT_FALSE(Code_ErrorFlag);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"r:7 "}));
}
