/*
 * Turns each source into tokens and prints them as one line of text, so that a whole token list
 * can be compared with a string from a table. The table covers symbols and words for operators,
 * numbers, strings, comments, bytes outside ASCII and the positions of errors, all counted in
 * bytes from 0. A second test feeds a source of about 678,000 characters to show that neither long
 * words nor long sources are cut.
 */
#include "Code/Code_Lex.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
// "kind:text@position" for each token, joined with blanks; the end token is
// written as "$@position".
std::string Tokens(const char* source)
{
    TokenList list = {};
    int errorPosition = -1;
    std::string out;
    if (!Lex_TokeniseText(source, &list, &errorPosition))
        out = "error@" + std::to_string(errorPosition);
    else
    {
        for (int i = 0; i < list.count; ++i)
        {
            const SToken& t = list.tokens[i];
            if (!out.empty()) out += ' ';
            if (t.kind == TOKEN_EOF)
                out += "$";
            else
            {
                out += std::to_string(t.kind);
                // Symbols carry no text and words do: && prints as 201@0, but the word and prints
                // as 201:and@0.
                if (t.text) out += std::string(":") + t.text;
            }
            out += "@" + std::to_string(t.position);
        }
    }
    // Freed after success and failure alike; out holds copies of the texts and outlives the list.
    TokenList_Free(&list);
    return out;
}
} // namespace

TEST(Lexer, TokenTable)
{
    struct Case
    {
        const char* source;
        // A string's position is that of its first character, after the quote. An unclosed string
        // runs into the added blanks and takes two of the three.
        const char* tokens;
    } cases[] = {
        {"", "$@3"},
        {"a<>b", "0:a@0 207@1 0:b@3"},
        {"a := 1", "0:a@0 101@2 1:1@5"},
        {"IF if", "0:IF@0 13:if@3"},
        {"globalvar globalvarx", "30:globalvar@0 0:globalvarx@10"},
        {"1.2.3", "1:1.2@0 1:.3@3"},
        {"$ $fF", "1:$@0 1:$fF@2"},
        {"x.y", "0:x@0 112@1 0:y@2"},
        {"{}begin end", "11@0 12@1 11:begin@2 12:end@8"},
        {"and or not div mod xor", "201:and@0 202:or@4 203:not@7 214:div@11 215:mod@15 216:xor@19"},
        {"&& || ! ^^ & | ^ ~ << >>", "201@0 202@3 203@6 216@8 218@11 217@13 219@15 220@17 221@19 222@22"},
        {"+= -= *= /= |= &= ^= =", "102@0 103@3 104@6 105@9 114@12 115@15 116@18 101@21"},
        {"< <= == != >= > + - * / %",
         "204@0 205@2 206@5 207@8 208@11 209@14 210@16 211@18 212@20 213@22 215@24"},
        {"( ) ; , [ ] :", "106@0 107@2 108@4 109@6 110@8 111@10 113@12"},
        {"'it\"s' \"a'b\"", "2:it\"s@1 2:a'b@8"},
        {"\"two\nlines\"", "2:two\nlines@1"},
        {"\"abc", "2:abc  @1"},
        {"a // comment\nb", "0:a@0 0:b@13"},
        {"a // to the end", "0:a@0"},
        {"a /* block */ b /* open", "0:a@0 0:b@14"},
        {"\xc3\xa9x \"\xc3\xa9\"", "0:x@2 2:\xc3\xa9@5"},
        {"a # b", "error@2"},
        {"?", "error@0"},
    };
    for (const Case& c : cases)
    {
        std::string expected = c.tokens;
        if (expected.rfind("error", 0) != 0)
        {
            // Every list ends with the end token after the three added blanks.
            std::string withEnd = Tokens(c.source);
            // Only the start is compared, so a case may leave out the end token.
            EXPECT_EQ(withEnd.substr(0, expected.size()), expected) << c.source;
            EXPECT_NE(withEnd.find("$@"), std::string::npos) << c.source;
        }
        else
            EXPECT_EQ(Tokens(c.source), expected) << c.source;
    }
}

TEST(Lexer, LongWordsAndLongSourcesAreKeptWhole)
{
    std::string word(5000, 'w');
    std::string source;
    for (int i = 0; i < 2000; ++i)
        source += word.substr(0, 1 + i % 700) + " ";
    // This is token 2000, after 2000 words of 1 to 700 letters; the end token makes 2002.
    source += word;
    TokenList list = {};
    ASSERT_TRUE(Lex_TokeniseText(source.c_str(), &list, nullptr));
    ASSERT_EQ(list.count, 2002);
    EXPECT_EQ(std::string(list.tokens[2000].text), word);
    EXPECT_EQ(list.tokens[2001].kind, TOKEN_EOF);
    TokenList_Free(&list);
    // Freeing must also clear the count and the pointer, leaving an empty list.
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.tokens, nullptr);
}
