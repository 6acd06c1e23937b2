// demobuild turns a game description into a game file; a mistake is named by
// the description's own line, code that does not compile included.
#include "support/RunnerProcess.h"

#include <gtest/gtest.h>
#include <string>

using namespace zktest;

namespace
{
// The head of every description below: lines 1 to 4, the event's code next.
const char kHead[] = "game Built\n"
                     "room rm_main speed=60 width=64 height=48 colour=000000\n"
                     "instance obj_a 0 0\n"
                     "object obj_a\n";
} // namespace

// The compiler counts only the lines of an event's code; the report counts
// the description's, over blank lines and comments among the code, in the
// second event as in the first.
TEST(demobuild, AScriptErrorNamesTheDescriptionsLine)
{
    struct Case
    {
        const char* name;
        std::string body; // after the head
        std::string said; // empty: it builds
    } cases[] = {
        {"good code", "event create\n    n = 0;\n\n    n += 1;\n", ""},
        {"an error after a blank line and a comment",
         "event create\n    n = 0;\n\n# a comment\n    n = (1 + ;\n",
         "desc.game:9: Unexpected symbol in expression (column 14)\n"},
        {"an error in the second event",
         "event create\n    n = 0;\nevent step\n    x = 1;\n\n    y = 2 +* 3;\n",
         "desc.game:10: Unexpected symbol in expression (column 12)\n"},
        {"a block left open ends at the event's last line",
         "event create\n    if (true) {\n        n = 0;\n\nevent step\n    x = 1;\n", "desc.game:7: "},
        {"a declaration's mistake", "event create\n    n = 0;\nobject\n", "desc.game:7: a name is missing\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(dir.Write("desc.game", kHead + c.body));
        int status = -1;
        const std::string out =
            RunTool("demobuild", "'" + dir.Path() + "/desc.game' '" + dir.Path() + "/out.win'", &status);
        if (c.said.empty())
        {
            EXPECT_EQ(status, 0) << out;
            EXPECT_EQ(out, "");
            EXPECT_FALSE(dir.Read("out.win").empty());
            continue;
        }
        EXPECT_EQ(status, 1) << out;
        // One line, file:line: message.
        EXPECT_EQ(out.rfind(dir.Path() + "/" + c.said, 0), 0u) << out;
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
        EXPECT_EQ(dir.Read("out.win"), "");
    }
}
