// Names and titles of events, as code names and error reports print them.
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"

#include <gtest/gtest.h>
#include <string>

namespace
{

// Compares the text made for event types, sub-events, keys and mouse buttons with tables of
// expected strings. Most functions are checked on plain numbers, but a collision event is named
// after the object its sub-event number points to, so the first test needs a fixture with one
// object in the table. Many rows sit at the edge of a range or in a gap, where the fallback text
// has to appear.
struct NameCase
{
    int type, sub;
    const char* name;
    const char* title;
};

class EventNamesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Object_Init();
        // This takes index 0, which the collision rows look up; index 5 has no object and gives
        // the undefined text.
        int a = Object_Add(); // "__newobject0"
        (void)a;
    }
    void TearDown() override { Object_FreeAll(); }
};

TEST_F(EventNamesTest, NamesAndTitles)
{
    // Step titles begin with a space and end with the bare sub-event number, and collision titles
    // have the same shape with the object name. Within type 7 the title changes from Other to
    // Async between 59 and 62, even for unknown numbers.
    const NameCase cases[] = {
        {0, 0, "Create", "Create Event"},
        {1, 0, "Destroy", "Destroy Event"},
        {2, 7, "Alarm 7", "Alarm Event for alarm 7"},
        {3, 0, "Step", " Step Event0"},
        {3, 1, "BeginStep", " Step Event1"},
        {3, 2, "EndStep", " Step Event2"},
        {4, 0, "__newobject0", " Step Event__newobject0"},
        {4, 5, "<undefined>", " Step Event<undefined>"},
        {5, 65, "A-key", "Keyboard Event for A-key Key"},
        {5, 0, "<no key>", "Keyboard Event for <no key> Key"},
        {5, 200, "<unknown>", "Keyboard Event for <unknown> Key"},
        {6, 3, "No Button", "Mouse Event for No Button"},
        {6, 12, "<unknown>", "Mouse Event for <unknown>"},
        {6, 60, "Mouse Wheel Up", "Mouse Event for Mouse Wheel Up"},
        {7, 5, "Room End", "Other Event: Room End"},
        {7, 25, "User Defined 15", "Other Event: User Defined 15"},
        {7, 58, "Animation Update", "Other Event: Animation Update"},
        {7, 59, "<unknown>", "Other Event: <unknown>"},
        {7, 62, "HTTP", "Async Event: HTTP"},
        {7, 64, "<unknown>", "Async Event: <unknown>"},
        {7, 72, "Save-Load", "Async Event: Save-Load"},
        {8, 0, "Draw", "Draw Event"},
        {9, 65, "press A-key", "Key Press Event for A-key Key"},
        {10, 32, "release <Space>", "Key Release Event for <Space> Key"},
        {11, 0, "<Unknown Event>", "<Unknown Event>"},
        {-1, 0, "<Unknown Event>", "<Unknown Event>"},
    };
    for (const NameCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.sub));
        // The conversion to std::string makes EXPECT_EQ compare text; two char pointers would be
        // compared by address.
        EXPECT_EQ(std::string(Event_GetName(c.type, c.sub)), c.name);
        EXPECT_EQ(std::string(Event_GetTitle(c.type, c.sub)), c.title);
    }
}

TEST(EventNames, KeyNames)
{
    // Digits run from 48 to 57 and function keys from 112 to 123, so 47 and 124 test the numbers
    // just outside. 108 is a gap inside the keypad range, and a negative key must also give the
    // fallback.
    const std::pair<int, const char*> cases[] = {
        {1, "<any key>"},  {8, "<Backspace>"}, {13, "<Enter>"},    {27, "<Escape>"},   {33, "<Page Up>"},
        {46, "<Delete>"},  {48, "0-key"},      {57, "9-key"},      {90, "Z-key"},      {96, "Keypad-0"},
        {100, "Keypad-4"}, {105, "Keypad-9"},  {106, "Keypad *"},  {108, "<unknown>"}, {111, "Keypad /"},
        {112, "F1"},       {123, "F12"},       {124, "<unknown>"}, {47, "<unknown>"},  {-3, "<unknown>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(Event_GetKeyName(c.first)), c.second) << c.first;
}

TEST(EventNames, MouseOtherAsyncAndStepNames)
{
    EXPECT_STREQ(Event_GetMouseName(11), "Mouse Leave");
    EXPECT_STREQ(Event_GetMouseName(13), "<unknown>");
    EXPECT_STREQ(Event_GetMouseName(16), "Joystick 1 Left");
    EXPECT_STREQ(Event_GetMouseName(28), "Joystick 1 Button 8");
    EXPECT_STREQ(Event_GetMouseName(29), "<unknown>");
    EXPECT_STREQ(Event_GetMouseName(34), "Joystick 2 Down");
    EXPECT_STREQ(Event_GetMouseName(36), "Joystick 2 Button 1");
    EXPECT_STREQ(Event_GetMouseName(50), "Glob Left Button");
    EXPECT_STREQ(Event_GetMouseName(58), "Glob Middle Released");
    EXPECT_STREQ(Event_GetMouseName(61), "Mouse Wheel Down");
    EXPECT_STREQ(Event_GetOtherName(9), "No More Health");
    // User events start at 10, so 25 is User Defined 15 and 26 already falls outside.
    EXPECT_STREQ(Event_GetOtherName(10), "User Defined 0");
    EXPECT_STREQ(Event_GetOtherName(30), "Close Button");
    EXPECT_STREQ(Event_GetOtherName(47), "Outside View 7");
    EXPECT_STREQ(Event_GetOtherName(50), "Boundary View 0");
    EXPECT_STREQ(Event_GetOtherName(26), "<unknown>");
    EXPECT_STREQ(Event_GetAsyncName(60), "Image Loaded");
    EXPECT_STREQ(Event_GetAsyncName(65), "<unknown>");
    EXPECT_STREQ(Event_GetAsyncName(66), "IAP");
    EXPECT_STREQ(Event_GetStepPrefix(1), "Begin");
    EXPECT_STREQ(Event_GetStepPrefix(2), "End");
    EXPECT_STREQ(Event_GetStepPrefix(0), "");
    // An unknown step number gives an empty prefix, the same as the plain step, and not the
    // unknown text used by the other functions.
    EXPECT_STREQ(Event_GetStepPrefix(3), "");
}

} // namespace
