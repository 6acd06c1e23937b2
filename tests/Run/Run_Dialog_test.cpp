// Modal and asynchronous dialogs with no display: defaults taken at once, the
// dialog queue showing one request at a time in call order, completion into
// the request list, the result pairs, the script functions, and a whole game
// whose dialog answers arrive as asynchronous event 63.
#include "Code/Code_Value.h"
#include "Networking/Net_Services.h"
#include "Platform/Platform_Memory.h"
#include "Host/Window/Dialog.h"
#include "Run/Run_Dialog.h"
#include "Run/Run_Step.h"
#include "support/Support_Game.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

class CInstance;
// These script functions are declared by hand, so the signatures must match their definitions: the
// result, two instances, the argument count and the arguments. The tests pass null for both
// instances.
void F_ShowMessageAsync(SValue*, CInstance*, CInstance*, int, SValue*);
void F_GetStringAsync(SValue*, CInstance*, CInstance*, int, SValue*);
void F_GetLoginAsync(SValue*, CInstance*, CInstance*, int, SValue*);
void F_GetInteger(SValue*, CInstance*, CInstance*, int, SValue*);
void F_GetString(SValue*, CInstance*, CInstance*, int, SValue*);

namespace
{
// A copy of what a request answered. The record is deleted right after its cleanup callback, so
// tests compare these values instead of reading the record.
struct Delivered
{
    int id;
    int kind;
    int status;
    std::string result, user, password;
    // Stays 0 for dialogs whose result has no "value" pair, such as logins.
    double value;
};
std::vector<Delivered> g_delivered;

// Runs after the result callback, just before the pass deletes the record.
void Record(HTTP_REQ_CONTEXT* r)
{
    // The cast holds because Watch is only given ids of dialog requests.
    auto* d = static_cast<DIALOG_REQ_CONTEXT*>(r);
    DialogResult res;
    Dialog_BuildResult(d, &res);
    Delivered x{d->m_id, d->m_kind, d->m_httpStatus, res.result, res.user, res.password, 0.0};
    for (int i = 0; i < res.count; ++i)
        if (std::string(res.pairs[i].key) == "value") x.value = res.pairs[i].real;
    g_delivered.push_back(x);
}

// Puts Record in place of the request's cleanup callback. It has to be called between making the
// request and the pass that delivers it.
void Watch(int id)
{
    HTTP_REQ_CONTEXT* r = Http_FindRequest(id);
    ASSERT_NE(r, nullptr);
    r->m_pCleanup = Record;
}

class Dialogs : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_delivered.clear();
        // A request left by another test would be delivered along with the new ones and upset the
        // counts.
        ASSERT_EQ(g_pHttpRequests, nullptr);
    }
    void TearDown() override
    {
        while (g_pHttpRequests != nullptr)
        {
            // The head is unlinked before it is deleted, so the next pointer is read while the
            // record still exists. Tests that never run the pass rely on this loop to free their
            // records.
            HTTP_REQ_CONTEXT* r = g_pHttpRequests;
            g_pHttpRequests = r->m_pNext;
            delete r;
        }
        // The queue keeps its own note of the dialog shown, which must not point to a request
        // deleted above.
        DialogQueue_Reset();
    }
};

SValue Real(double d)
{
    SValue v{};
    Value_SetReal(&v, d);
    return v;
}

// The caller has to release the string with Value_Free; values made by Real need no release.
SValue Text(const char* t)
{
    SValue v{};
    Value_SetString(&v, t);
    return v;
}
} // namespace

// Call order is worth checking because the pass by itself takes finished requests newest first.
// Here the three dialogs must be answered oldest first, and all within one pass.
TEST_F(Dialogs, QueuedDialogsAnswerOneAfterAnotherInCallOrder)
{
    const int a = DialogAsync_Message("Cap", "first");
    const int b = DialogAsync_Message("Cap", "second");
    const int c = DialogAsync_Message("Cap", "third");
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, a + 2);
    // Only the oldest is shown; nothing is answered before the pass.
    EXPECT_EQ(DialogQueue_ShownId(), a);
    for (int id : {a, b, c})
    {
        Watch(id);
        // Status 1 means still waiting; a completed request has status 7. This holds for the shown
        // dialog too, although its default answer needs no user.
        EXPECT_EQ(Http_FindRequest(id)->m_status, 1);
    }
    HandleAsyncEvents();
    ASSERT_EQ(g_delivered.size(), 3u);
    EXPECT_EQ(g_delivered[0].id, a);
    EXPECT_EQ(g_delivered[1].id, b);
    EXPECT_EQ(g_delivered[2].id, c);
    for (const Delivered& d : g_delivered)
        EXPECT_EQ(d.status, 1);
    EXPECT_EQ(g_pHttpRequests, nullptr);
    // With the last answer given, no dialog is shown and no result map is left open.
    EXPECT_EQ(DialogQueue_ShownId(), -1);
    EXPECT_EQ(g_AsyncLoadMap, -1);
}

TEST_F(Dialogs, DefaultAnswersAndTheirResults)
{
    const int input = DialogAsync_Input("Cap", "How many?", "3");
    const int question = DialogAsync_Question("Cap", "Sure?");
    const int login = DialogAsync_Login("bob", "secret");
    // A null default is answered as empty text. It still counts as accepted, with status 1, where
    // a cancelled input has status 0.
    const int empty = DialogAsync_Input("Cap", "Name?", nullptr);
    for (int id : {input, question, login, empty})
        Watch(id);
    HandleAsyncEvents();
    ASSERT_EQ(g_delivered.size(), 4u);
    EXPECT_EQ(g_delivered[0].result, "3");
    EXPECT_EQ(g_delivered[0].value, 3.0);
    EXPECT_EQ(g_delivered[0].status, 1);
    EXPECT_EQ(g_delivered[1].result, "1"); // Yes
    EXPECT_EQ(g_delivered[1].value, 1.0);
    EXPECT_EQ(g_delivered[2].user, "bob");
    EXPECT_EQ(g_delivered[2].password, "secret");
    // An accepted login reports 4 here, not the 1 of the other dialogs.
    EXPECT_EQ(g_delivered[2].status, 4);
    EXPECT_EQ(g_delivered[3].result, "");
    EXPECT_EQ(g_delivered[3].status, 1);
}

TEST_F(Dialogs, CompletionsAndResultPairs)
{
    // For a login, the status field is the length of the user name within the text. With 3 and
    // "ann#pw" the first three characters are the name, the "#" is skipped and "pw" is the
    // password. A length of 50 for "ann" stops at the end of the text and leaves the password
    // empty. A typed "12abc" keeps its text, and its value is the leading number 12.
    struct Case
    {
        const char* what;
        int kind;
        bool login;
        int status; // or the user-name length for a login
        const char* text;
        int expectStatus;
        std::string result, user, password;
        double value;
    } cases[] = {
        {"typed number", DIALOG_INPUT, false, 1, "12abc", 1, "12abc", "", "", 12.0},
        {"cancelled input", DIALOG_INPUT, false, 0, "", 0, "", "", "", 0.0},
        {"no", DIALOG_QUESTION, false, 0, "", 0, "", "", "", 0.0},
        {"login", DIALOG_LOGIN, true, 3, "ann#pw", 4, "", "ann", "pw", 0.0},
        {"login without a name", DIALOG_LOGIN, true, 0, "#pw", 0, "", "", "pw", 0.0},
        {"cancelled login", DIALOG_LOGIN, true, 0, "", 0, "", "", "", 0.0},
        {"user length beyond the text", DIALOG_LOGIN, true, 50, "ann", 4, "", "ann", "", 0.0},
    };
    for (const Case& c : cases)
    {
        // The constructor itself enters the record in the request list, which is how the
        // completion finds it by id. The fixture deletes it from there.
        auto* d = new DIALOG_REQ_CONTEXT(c.kind, "u", "p", nullptr);
        if (c.login)
            DialogAsync_CompleteLogin(d->m_id, c.status, c.text);
        else
            DialogAsync_Complete(d->m_id, c.status, c.text);
        // Cancelled dialogs finish as well; only m_httpStatus tells them from accepted ones.
        EXPECT_EQ(d->m_status, 7) << c.what;
        EXPECT_EQ(d->m_httpStatus, c.expectStatus) << c.what;
        DialogResult res;
        Dialog_BuildResult(d, &res);
        // The pairs have fixed places: the id first, the status last, and between them either
        // result and value or user and password.
        EXPECT_EQ(res.count, 4) << c.what;
        EXPECT_STREQ(res.pairs[0].key, "id");
        EXPECT_EQ(res.pairs[0].real, d->m_id);
        EXPECT_STREQ(res.pairs[3].key, "status");
        EXPECT_EQ(res.pairs[3].real, c.expectStatus) << c.what;
        if (c.login)
        {
            EXPECT_STREQ(res.pairs[1].text, c.user.c_str()) << c.what;
            EXPECT_STREQ(res.pairs[2].text, c.password.c_str()) << c.what;
        }
        else
        {
            EXPECT_STREQ(res.pairs[1].text, c.result.c_str()) << c.what;
            EXPECT_EQ(res.pairs[2].real, c.value) << c.what;
        }
    }
    auto* m = new DIALOG_REQ_CONTEXT(DIALOG_MESSAGE, "c", "m", nullptr);
    DialogAsync_Complete(m->m_id, 1, "OK");
    DialogResult res;
    Dialog_BuildResult(m, &res);
    // A message has nothing to answer, so its result has two pairs where the other kinds have
    // four.
    EXPECT_EQ(res.count, 2);
    // A completion for an id that is not on the list changes nothing.
    DialogAsync_Complete(999999, 1, "x");
    DialogAsync_CompleteLogin(999999, 1, "x#y");
}

TEST_F(Dialogs, ModalFormsTakeTheDefault)
{
    // The result pointer is both input and output: the block it leads to may be reused or
    // replaced, so it must be a heap block or null. The caller frees whatever it holds at the end.
    char* out = ZK_STRDUP("a long previous result text");
    char* block = out;
    EXPECT_TRUE(InputQuery_Show("Cap", "Prompt", "short", &out));
    EXPECT_EQ(out, block); // the block was large enough to reuse
    EXPECT_STREQ(out, "short");
    const std::string big(10000, 'x'); // cut to the buffer
    EXPECT_TRUE(InputQuery_Show("Cap", "Prompt", big.c_str(), &out));
    EXPECT_EQ(std::string(out).size(), size_t(DIALOG_TEXT_SIZE - 1));
    ZK_FREE(out);
    // With no previous block a new one is made even for an empty answer, so the result is not null
    // and has to be freed.
    char* none = nullptr;
    EXPECT_TRUE(InputQuery_Show("Cap", "Prompt", nullptr, &none));
    EXPECT_STREQ(none, "");
    ZK_FREE(none);
    // With no display the question is answered yes.
    EXPECT_TRUE(Question_Show("Cap", "Sure?"));
}

TEST_F(Dialogs, ScriptFunctions)
{
    // Real defaults of the asynchronous input show the rounded value (ties to even).
    struct Case
    {
        double value;
        const char* shown;
    } cases[] = {{2.6, "3"}, {1.5, "2"}, {2.5, "2"}, {-0.4, "0"}};
    for (const Case& c : cases)
    {
        // A "#" in the prompt stands for a line break and reaches the dialog as "\r".
        SValue args[2] = {Text("Prompt#two"), Real(c.value)};
        SValue result = Real(-1);
        F_GetStringAsync(&result, nullptr, nullptr, 2, args);
        // The script function returns the request's id, which is enough to find the record in the
        // list.
        auto* d = static_cast<DIALOG_REQ_CONTEXT*>(Http_FindRequest(int(result.val)));
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->m_pDefault, c.shown);
        EXPECT_STREQ(d->m_pPrompt, "Prompt\rtwo");
        Value_Free(&args[0]);
        Value_Free(&result);
    }
    // Requests that are not made: a string default with no text, a login
    // without two strings, a message with no text.
    const HTTP_REQ_CONTEXT* before = g_pHttpRequests;
    SValue noDefault[2] = {Text("p"), Text("")};
    SValue result = Real(-1);
    F_GetStringAsync(&result, nullptr, nullptr, 2, noDefault);
    EXPECT_EQ(result.val, 0.0);
    // The first call fails on the second argument, which is a number. The same array is then
    // passed with a count of 1, so the second call fails on the count.
    SValue login[2] = {Text("user"), Real(3)};
    F_GetLoginAsync(&result, nullptr, nullptr, 2, login);
    EXPECT_EQ(result.val, 0.0);
    F_GetLoginAsync(&result, nullptr, nullptr, 1, login);
    EXPECT_EQ(result.val, 0.0);
    SValue message = Text("");
    F_ShowMessageAsync(&result, nullptr, nullptr, 1, &message);
    // A message without text returns 1, not 0, yet makes no request either, as the list check
    // below shows.
    EXPECT_EQ(result.val, 1.0);
    // New requests go to the head of the list, so an unchanged head means that none of the calls
    // added one.
    EXPECT_EQ(g_pHttpRequests, before);
    for (SValue* v : {&noDefault[0], &noDefault[1], &login[0], &message})
        Value_Free(v);

    // The modal input answers with its default.
    SValue integer[2] = {Text("n"), Real(7.6)};
    SValue got = Real(0);
    F_GetInteger(&got, nullptr, nullptr, 2, integer);
    // The default 7.6 is rounded to a whole number, like the defaults of the asynchronous input.
    EXPECT_EQ(got.val, 8.0);
    SValue text[2] = {Text("s"), Real(1.5)};
    SValue str{};
    F_GetString(&str, nullptr, nullptr, 2, text);
    ASSERT_EQ(Value_Kind(&str), VALUE_STRING);
    // A real default becomes text with two decimals, unlike the whole numbers shown by
    // get_string_async above.
    EXPECT_STREQ(str.str, "1.50");
    for (SValue* v : {&integer[0], &text[0], &str})
        Value_Free(v);
}

TEST(DialogGame, AnswersArriveAsAsynchronousEvent63)
{
    using namespace zktest;
    GameSource g;
    ObjectSource o;
    o.name = "obj_dialogs";
    // The three asynchronous calls print their ids at once, 0, 1 and 2. The question and the
    // integer input are modal, so their answers 1 and 41 are printed before any dialog event runs.
    EventSource create{0, 0,
                       "global.n = 0;"
                       "show_debug_message(show_message_async(\"one\"));"
                       "show_debug_message(show_message_async(\"two\"));"
                       "show_debug_message(get_integer_async(\"num\", 2.6));"
                       "show_debug_message(show_question(\"ok?\"));"
                       "show_debug_message(get_integer(\"n\", 41));"};
    // Event type 7 with number 63 receives the answers. It counts them and ends the game at the
    // third, so a lost answer would show up as a timeout.
    EventSource dialog{7, 63,
                       "global.n += 1; show_debug_message(\"dialog event\"); show_debug_message(global.n);"
                       "if (global.n == 3) game_end();"};
    o.events = {create, dialog};
    g.objects.push_back(o);
    RoomSource r;
    r.name = "room0";
    // The instance refers to object 0, the only one in this game; without it neither event would
    // run.
    r.instances.push_back({0, 0, 0, "", 0});
    g.rooms.push_back(r);
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(BuildGame(g, &file, &error)) << error;
    RunResult run = RunGame(file);
    EXPECT_FALSE(run.timedOut) << run.console;
    EXPECT_EQ(run.exitCode, 0) << run.console;
    EXPECT_EQ(run.console.find("AddressSanitizer"), std::string::npos) << run.console;
    EXPECT_EQ(run.output, "0\n1\n2\n1\n41\ndialog event\n1\ndialog event\n2\ndialog event\n3\n");
    // With no display the prompts are logged.
    EXPECT_NE(run.console.find("one"), std::string::npos);
    EXPECT_NE(run.console.find("num"), std::string::npos);
}

// The capacity includes the terminator, and text is added or removed by whole UTF-8 characters.
// With four of five bytes used, the euro sign is refused entirely, while "cd" still gets its first
// letter in.
TEST(DialogTextField, EditsWholeCharactersWithinItsCapacity)
{
    host::TextField f(6);     // five bytes of text
    f.Set("ab\xC3\xA9");      // a, b, e-acute: four bytes
    f.Insert("\xE2\x82\xAC"); // the euro sign needs three more: does not fit
    EXPECT_EQ(f.Text(), "ab\xC3\xA9");
    f.Insert("cd");
    EXPECT_EQ(f.Text(), "ab\xC3\xA9"
                        "c");
    f.Backspace();
    f.Backspace(); // both bytes of the e-acute
    EXPECT_EQ(f.Text(), "ab");
    f.Backspace();
    f.Backspace();
    // Only two letters were left, so this third call finds the field empty and must do nothing.
    f.Backspace();
    EXPECT_EQ(f.Text(), "");
    char out[4];
    // The four-byte buffer holds "x" and a terminator, which leaves two bytes for a character that
    // needs three. It is dropped whole instead of being split.
    host::CopyTextCut(out, sizeof out, "x\xE2\x82\xAC"); // the euro sign would end past the buffer
    EXPECT_STREQ(out, "x");
    host::CopyTextCut(out, sizeof out, "\xE2\x82"); // a character cut short by the end of the text
    EXPECT_STREQ(out, "");
}

TEST(HighScoreGame, TableKeptInTheSaveAreaBetweenRuns)
{
    using namespace zktest;
    // Builds a game of one object in one room that runs the code on creation and then ends itself,
    // so each run is a single short process.
    auto build = [](const std::string& code)
    {
        GameSource g;
        ObjectSource o;
        o.name = "obj_scores";
        o.events = {{0, 0, code + "game_end();"}};
        g.objects.push_back(o);
        RoomSource r;
        r.name = "room0";
        r.instances.push_back({0, 0, 0, "", 0});
        g.rooms.push_back(r);
        std::vector<uint8_t> file;
        std::string error;
        EXPECT_TRUE(BuildGame(g, &file, &error)) << error;
        return file;
    };
    // All three runs share this folder, which is what carries the score table from one process to
    // the next.
    TempDir dir;
    // Scores are ranked from the highest: bob with 70 is first although added second, and ann's 50
    // is second. Place 11 lies past the end of the table and reads as "<nobody>".
    RunResult first = RunGameIn(dir, build("highscore_add(\"ann\", 50); highscore_add(\"bob\", 70);"
                                           "show_debug_message(highscore_name(1));"
                                           "show_debug_message(highscore_value(2));"
                                           "show_debug_message(highscore_name(11));"));
    EXPECT_EQ(first.exitCode, 0) << first.console;
    EXPECT_EQ(first.output, "bob\n50\n<nobody>\n");
    // The second place still being ann proves the table was loaded from the folder, since this run
    // adds no scores. After the clear, the first value reads 0.
    RunResult second = RunGameIn(dir, build("show_debug_message(highscore_name(2));"
                                            "highscore_clear(); show_debug_message(highscore_value(1));"));
    EXPECT_EQ(second.exitCode, 0) << second.console;
    // The -output file of the same folder collects every run's lines.
    EXPECT_EQ(second.output, first.output + "ann\n0\n");
    // Cleared without an add: the file keeps the table of the first run.
    RunResult third = RunGameIn(dir, build("show_debug_message(highscore_name(1));"));
    EXPECT_EQ(third.output, second.output + "bob\n");
}
