// The runtime's own JSON reader: numbers as floats, escapes, case-blind member
// lookups, failure positions, and texts that end inside a string.
#include "spine-c/src/spine/Json.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>

namespace
{
struct NumberCase
{
    const char* text;
    float value;
    int intValue;
};

TEST(SkeletonJsonReader, NumbersAreFloatsWithTruncatedInts)
{
    const NumberCase cases[] = {
        {"0.5", 0.5f, 0},      {"-2.5e1", -25.0f, -25}, {"12", 12.0f, 12}, {"-0.75", -0.75f, 0},
        {"1E+2", 100.0f, 100}, {"25e-1", 2.5f, 2},      {"3.9", 3.9f, 3},  {"1e99", INFINITY, 2147483647},
    };
    for (const NumberCase& c : cases)
    {
        Json* root = Json_Create(c.text);
        ASSERT_NE(root, nullptr) << c.text;
        EXPECT_EQ(root->type, Json_Number) << c.text;
        EXPECT_FLOAT_EQ(root->valueFloat, c.value) << c.text;
        EXPECT_EQ(root->valueInt, c.intValue) << c.text;
        Json_Dispose(root);
    }
}

TEST(SkeletonJsonReader, StringEscapesAndCodePoints)
{
    struct Case
    {
        const char* text;
        std::string value;
    } cases[] = {
        {R"("\u00e9")", "\xC3\xA9"},
        {R"("a\tb\nc\\d\/e\"")", "a\tb\nc\\d/e\""},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"}, // a surrogate pair is one code point
        {R"("x\u0000y")", "xy"},                   // code point 0 is dropped
        {R"("x\udc00y")", "xy"},                   // so is a lone low surrogate
        {R"("\u20AC")", "\xE2\x82\xAC"},
        {"\"open", "open"}, // the text's end closes a string
        {"\"ab\\", "ab"},   // a backslash at the end escapes nothing
    };
    for (const auto& c : cases)
    {
        Json* root = Json_Create(c.text);
        ASSERT_NE(root, nullptr) << c.text;
        EXPECT_EQ(root->type, Json_String);
        EXPECT_EQ(std::string(root->valueString), c.value) << c.text;
        Json_Dispose(root);
    }
}

TEST(SkeletonJsonReader, FailuresRecordTheirPosition)
{
    struct Case
    {
        const char* text;
        int errorAt; // offset of the failure in the text
    } cases[] = {
        {"[1 2]", 3},           {"{\"a\" 1}", 5}, {"{\"a\":1,}", 7}, {"{1:2}", 1}, {"[00]", 2}, {"nul", 0},
        {"\"\\u12", 1},         // \u with fewer than four digits before the end
        {"\"\\uzz12\"", 1},     // or with a non-hexadecimal digit
        {"\"\\ud800\\u1\"", 7}, // the second half of a pair likewise
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Json_Create(c.text), nullptr) << c.text;
        ASSERT_NE(Json_GetError(), nullptr) << c.text;
        EXPECT_EQ(Json_GetError() - c.text, c.errorAt) << c.text;
    }
    // A success clears the error.
    Json* ok = Json_Create("[]");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(Json_GetError(), nullptr);
    Json_Dispose(ok);
}

TEST(SkeletonJsonReader, DeepNestingFailsInsteadOfExhaustingTheStack)
{
    std::string text(100000, '[');
    EXPECT_EQ(Json_Create(text.c_str()), nullptr);
    std::string fine = std::string(100, '[') + std::string(100, ']');
    Json* root = Json_Create(fine.c_str());
    EXPECT_NE(root, nullptr);
    Json_Dispose(root);
}

TEST(SkeletonJsonReader, ObjectsAndLookups)
{
    const char* text =
        "  {\"x\": 1.5, \"Name\": \"hero\", \"n\": 7, \"flag\": true, \"off\": false, \"none\": null,"
        " \"list\": [1, {\"a\": []}, \"s\"], \"x\": 99} trailing text is not read";
    Json* root = Json_Create(text);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->type, Json_Object);
    EXPECT_EQ(root->size, 8);
    EXPECT_FLOAT_EQ(Json_GetFloat(root, "X", 0), 1.5f); // case ignored; the first of duplicates
    EXPECT_STREQ(Json_GetString(root, "name", "dflt"), "hero");
    EXPECT_EQ(Json_GetString(root, "n", "dflt"), nullptr); // present but not a string
    EXPECT_STREQ(Json_GetString(root, "missing", "dflt"), "dflt");
    EXPECT_EQ(Json_GetInt(root, "flag", 5), 1);
    EXPECT_EQ(Json_GetInt(root, "off", 5), 0);
    EXPECT_EQ(Json_GetItem(root, "none")->type, Json_NULL);
    Json* list = Json_GetItem(root, "list");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->type, Json_Array);
    EXPECT_EQ(list->size, 3);
    EXPECT_EQ(list->child->next->child->type, Json_Array);
    EXPECT_EQ(list->child->next->next->prev, list->child->next);
    // Members of an array have no names and are never found by name.
    EXPECT_EQ(Json_GetItem(list, ""), nullptr);
    Json_Dispose(root);
}
} // namespace
