// Phase 1 of the run-time compiler: source text to tokens.
#include "Code/Code_Lex.h"

#include "Code/Code_Compile.h"
#include "Code/Code_Error.h"
#include "Code/Code_ScriptError.h"
#include "Code/Code_Code.h"
#include "Platform/Platform_Memory.h"

#include <cstring>

namespace
{
// The working copy of the source: grows when a longer source arrives and is
// kept between compilations. Main thread only.
char* s_Buffer = nullptr;
// Bytes allocated for s_Buffer, which can exceed what the present source fills; s_Length is the
// part being scanned.
size_t s_BufferSize = 0;
// Counts the three blanks Lex_TokeniseText appends but not the zero after them: for the source
// "a=1" it is 6.
int s_Length = 0;
// Next unread byte. NextToken starts here and leaves it just behind the token it returns.
int s_Pos = 0;

// Words are matched by exact case, so "If" stays an identifier.
struct SKeyword
{
    const char* word;
    int32_t kind;
};

// In the order they are tried.
const SKeyword kKeywords[] = {
    {"var", TOKEN_VAR},         {"if", TOKEN_IF},
    {"end", TOKEN_END},         {"else", TOKEN_ELSE},
    {"while", TOKEN_WHILE},     {"do", TOKEN_DO},
    {"for", TOKEN_FOR},         {"begin", TOKEN_BEGIN},
    {"then", TOKEN_THEN},       {"with", TOKEN_WITH},
    {"until", TOKEN_UNTIL},     {"repeat", TOKEN_REPEAT},
    {"exit", TOKEN_EXIT},       {"return", TOKEN_RETURN},
    {"break", TOKEN_BREAK},     {"continue", TOKEN_CONTINUE},
    {"switch", TOKEN_SWITCH},   {"case", TOKEN_CASE},
    {"default", TOKEN_DEFAULT}, {"and", TOKEN_AND},
    {"or", TOKEN_OR},           {"not", TOKEN_NOT},
    {"div", TOKEN_DIV},         {"mod", TOKEN_MOD},
    {"xor", TOKEN_XOR},         {"globalvar", TOKEN_GLOBALVAR},
};

// The third byte of text holds the terminator; matching compares just the first two.
struct SOperator
{
    char text[3];
    int32_t kind;
};

// Tried before the single characters, or "<=" would split into "<" and "=". No two entries share a
// text, so their order is free. "a<<=b" reads as "<<" followed by "=".
const SOperator kTwoCharOperators[] = {
    {":=", TOKEN_ASSIGN},     {"+=", TOKEN_ADD_ASSIGN},
    {"-=", TOKEN_SUB_ASSIGN}, {"*=", TOKEN_MUL_ASSIGN},
    {"/=", TOKEN_DIV_ASSIGN}, {"|=", TOKEN_OR_ASSIGN},
    {"&=", TOKEN_AND_ASSIGN}, {"^=", TOKEN_XOR_ASSIGN},
    {"&&", TOKEN_AND},        {"||", TOKEN_OR},
    {"^^", TOKEN_XOR},        {"<=", TOKEN_LESS_EQUAL},
    {"==", TOKEN_EQUAL},      {"!=", TOKEN_NOT_EQUAL},
    {"<>", TOKEN_NOT_EQUAL},  {">=", TOKEN_GREATER_EQUAL},
    {"<<", TOKEN_SHIFT_LEFT}, {">>", TOKEN_SHIFT_RIGHT},
};

// Sees a character only after no pair matched. Braces give the same kinds as the words begin and
// end, so later phases cannot tell the spellings apart.
int32_t OneCharOperator(char c)
{
    switch (c)
    {
        case '{':
            return TOKEN_BEGIN;
        case '}':
            return TOKEN_END;
        // A single "=" has one kind whether it assigns or compares; Operator_Binary treats that
        // kind as equality.
        case '=':
            return TOKEN_ASSIGN;
        case '(':
            return TOKEN_OPEN;
        case ')':
            return TOKEN_CLOSE;
        case ';':
            return TOKEN_SEMICOLON;
        case ',':
            return TOKEN_COMMA;
        case '[':
            return TOKEN_OPEN_INDEX;
        case ']':
            return TOKEN_CLOSE_INDEX;
        case '.':
            return TOKEN_DOT;
        case ':':
            return TOKEN_COLON;
        case '!':
            return TOKEN_NOT;
        case '<':
            return TOKEN_LESS;
        case '>':
            return TOKEN_GREATER;
        case '+':
            return TOKEN_PLUS;
        case '-':
            return TOKEN_MINUS;
        case '*':
            return TOKEN_TIMES;
        case '/':
            return TOKEN_DIVIDE;
        case '%':
            return TOKEN_MOD;
        case '|':
            return TOKEN_BIT_OR;
        case '&':
            return TOKEN_BIT_AND;
        case '^':
            return TOKEN_BIT_XOR;
        case '~':
            return TOKEN_BIT_NOT;
        // Reached by characters such as "#", "?" or "@"; Lex_TokeniseText stops at the first one.
        default:
            return TOKEN_BAD;
    }
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsHexDigit(char c)
{
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
// The underscore counts as a letter. Bytes of 0x80 and above do not, so they end a word.
bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Copies the bytes from start up to but not including end into a new terminated block, which the
// token then owns. Equal bounds give an empty string, not null.
char* CopyText(int start, int end)
{
    int n = end - start;
    char* text = static_cast<char*>(ZK_ALLOC_NOCLEAR(static_cast<size_t>(n) + 1));
    memcpy(text, s_Buffer + start, static_cast<size_t>(n));
    text[n] = '\0';
    return text;
}

// Leaves s_Pos on the first byte of a token or at s_Length. It loops because blanks and further
// comments may follow a comment.
void SkipBlanksAndComments()
{
    for (;;)
    {
        // Control characters, the blank and every byte of 0x80 and above.
        while (s_Pos < s_Length && static_cast<signed char>(s_Buffer[s_Pos]) <= 32)
            ++s_Pos;
        if (s_Pos + 1 >= s_Length || s_Buffer[s_Pos] != '/') return;
        if (s_Buffer[s_Pos + 1] == '/')
        {
            s_Pos += 2;
            while (s_Pos < s_Length && s_Buffer[s_Pos] != '\r' && s_Buffer[s_Pos] != '\n')
                ++s_Pos;
            // Steps over one line-end byte; in a "\r\n" pair the second is skipped as a blank on
            // the next round.
            if (s_Pos < s_Length) ++s_Pos;
        }
        else if (s_Buffer[s_Pos + 1] == '*')
        {
            s_Pos += 2;
            while (s_Pos + 1 < s_Length && !(s_Buffer[s_Pos] == '*' && s_Buffer[s_Pos + 1] == '/'))
                ++s_Pos;
            // An unclosed comment runs to the end of the source without an error.
            s_Pos = (s_Pos + 1 < s_Length) ? s_Pos + 2 : s_Length;
        }
        else
            return;
    }
}

// Chooses the token's form from its first character. At the end it returns TOKEN_EOF without
// moving; operators leave text null.
SToken NextToken()
{
    SToken token = {TOKEN_EOF, nullptr, 0};
    SkipBlanksAndComments();
    token.position = s_Pos;
    if (s_Pos >= s_Length) return token;

    int start = s_Pos;
    char c = s_Buffer[s_Pos];
    if (c == '$')
    {
        // The dollar sign stays in the text, so "$FF" can still be told from a decimal number.
        ++s_Pos;
        while (s_Pos < s_Length && IsHexDigit(s_Buffer[s_Pos]))
            ++s_Pos;
        token.kind = TOKEN_NUMBER;
        token.text = CopyText(start, s_Pos);
    }
    else if (IsDigit(c) || (c == '.' && s_Pos + 1 < s_Length && IsDigit(s_Buffer[s_Pos + 1])))
    {
        // At most one point belongs to a number: "1.2.3" gives "1.2" and then ".3". Signs and
        // exponents are not part of it, so "-5" is two tokens.
        bool point = false;
        while (s_Pos < s_Length)
        {
            char d = s_Buffer[s_Pos];
            if (d == '.')
            {
                if (point) break;
                point = true;
            }
            else if (!IsDigit(d))
                break;
            ++s_Pos;
        }
        token.kind = TOKEN_NUMBER;
        token.text = CopyText(start, s_Pos);
    }
    else if (IsLetter(c))
    {
        // Words of any length are kept whole.
        while (s_Pos < s_Length && (IsLetter(s_Buffer[s_Pos]) || IsDigit(s_Buffer[s_Pos])))
            ++s_Pos;
        token.kind = TOKEN_IDENTIFIER;
        token.text = CopyText(start, s_Pos);
        size_t length = static_cast<size_t>(s_Pos - start);
        // The bounds are those of the shortest keywords ("if", "do", "or") and the longest
        // ("globalvar"). A keyword outside them would never be found unless they are changed too.
        if (length >= 2 && length <= 9)
        {
            for (const SKeyword& keyword : kKeywords)
            {
                if (strcmp(keyword.word, token.text) == 0)
                {
                    // The token keeps its text, which TokenList_Free releases as for an
                    // identifier.
                    token.kind = keyword.kind;
                    break;
                }
            }
        }
    }
    else if (c == '"' || c == '\'')
    {
        ++s_Pos;
        // The position of a string is that of its first character inside the quotes, not of the
        // quote.
        token.position = s_Pos;
        int textStart = s_Pos;
        // Only the same quote character ends the string. There are no escapes, and line ends and
        // the other kind of quote are ordinary content.
        while (s_Pos < s_Length && s_Buffer[s_Pos] != c)
            ++s_Pos;
        token.kind = TOKEN_STRING;
        if (s_Pos < s_Length)
        {
            token.text = CopyText(textStart, s_Pos);
            ++s_Pos;
        }
        else
        {
            // Unterminated: everything after the quote but the last byte.
            token.text = CopyText(textStart, s_Length - 1 > textStart ? s_Length - 1 : textStart);
        }
    }
    else
    {
        if (s_Pos + 1 < s_Length)
        {
            for (const SOperator& op : kTwoCharOperators)
            {
                if (op.text[0] == c && op.text[1] == s_Buffer[s_Pos + 1])
                {
                    token.kind = op.kind;
                    s_Pos += 2;
                    return token;
                }
            }
        }
        token.kind = OneCharOperator(c);
        ++s_Pos;
    }
    return token;
}

// Stores a copy of the struct, which hands the ownership of its text to the list. Capacity goes
// 16, 32, 64 and so on.
void Append(TokenList* list, const SToken& token)
{
    if (list->count >= list->capacity)
    {
        int32_t capacity = list->capacity < 16 ? 16 : list->capacity * 2;
        list->tokens =
            static_cast<SToken*>(ZK_REALLOC(list->tokens, sizeof(SToken) * static_cast<size_t>(capacity)));
        list->capacity = capacity;
    }
    list->tokens[list->count++] = token;
}
} // namespace

// The list must be initialised, because whatever it holds is freed first.
bool Lex_TokeniseText(const char* source, TokenList* list, int* errorPosition)
{
    TokenList_Free(list);
    if (source == nullptr) return true;

    size_t length = strlen(source);
    // Keeps length + 3 within an int: the largest value is 2147483631. A longer source is cut
    // there.
    if (length > 0x7FFFFFF0u - 4) length = 0x7FFFFFF0u - 4;
    size_t needed = length + 4;
    if (needed > s_BufferSize)
    {
        // Freed and allocated anew instead of resized, since the old text need not be copied.
        ZK_FREE(s_Buffer);
        s_Buffer = static_cast<char*>(ZK_ALLOC_NOCLEAR(needed));
        s_BufferSize = needed;
    }
    memcpy(s_Buffer, source, length);
    // Copies three blanks and the terminator. The last source byte thus has a byte behind it for
    // the two-character look-ahead.
    memcpy(s_Buffer + length, "   ", 4);
    s_Length = static_cast<int>(length + 3);
    s_Pos = 0;

    for (;;)
    {
        SToken token = NextToken();
        // A bad token owns no text, so it can be dropped. The tokens before it stay in the list
        // for the caller to free.
        if (token.kind == TOKEN_BAD)
        {
            if (errorPosition) *errorPosition = token.position;
            return false;
        }
        Append(list, token);
        if (token.kind == TOKEN_EOF) return true;
    }
}

bool Lex_Tokenise(CCode* code, TokenList* list)
{
    // Cleared first so that an error from an earlier compilation does not carry over into this
    // one.
    Code_ErrorFlag = false;
    int position = 0;
    if (!Lex_TokeniseText(code->source, list, &position))
    {
        Code_CompileError(code, position, "Unexpected symbol.");
        return false;
    }
    return true;
}

void TokenList_Free(TokenList* list)
{
    // Goes by count, not capacity, because the slots beyond count were never filled.
    for (int32_t i = 0; i < list->count; ++i)
        ZK_FREE(list->tokens[i].text);
    ZK_FREE(list->tokens);
    // With the fields reset, the list can be filled again, and a second call does not free the
    // same blocks twice.
    list->tokens = nullptr;
    list->count = 0;
    list->capacity = 0;
}
