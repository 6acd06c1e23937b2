// Phase 1 of the run-time compiler: source text to tokens.
//
// The token kind numbers are shared by the whole compiler: the symbol pass
// keeps them for every token that is not a name, number or string, the parser
// dispatches on them and the syntax tree reuses them as statement and
// operator kinds.
#pragma once
#include <cstdint>

class CCode;

enum ETokenKind : int32_t
{
    TOKEN_IDENTIFIER = 0,
    TOKEN_NUMBER = 1,
    TOKEN_STRING = 2,
    TOKEN_BAD = -1, // a character that starts no token
    TOKEN_EOF = -2,

    TOKEN_BEGIN = 11, // "begin" or "{"
    TOKEN_END = 12,   // "end" or "}"
    TOKEN_IF = 13,
    TOKEN_THEN = 14,
    TOKEN_ELSE = 15,
    TOKEN_WHILE = 16,
    TOKEN_DO = 17,
    TOKEN_FOR = 18,
    TOKEN_UNTIL = 19,
    TOKEN_REPEAT = 20,
    TOKEN_EXIT = 21,
    TOKEN_BREAK = 22,
    TOKEN_CONTINUE = 23,
    TOKEN_WITH = 24,
    TOKEN_RETURN = 25,
    TOKEN_SWITCH = 26,
    TOKEN_CASE = 27,
    TOKEN_DEFAULT = 28,
    TOKEN_VAR = 29,
    TOKEN_GLOBALVAR = 30,

    TOKEN_ASSIGN = 101, // "=" and ":="
    TOKEN_ADD_ASSIGN = 102,
    TOKEN_SUB_ASSIGN = 103,
    TOKEN_MUL_ASSIGN = 104,
    TOKEN_DIV_ASSIGN = 105,
    TOKEN_OPEN = 106,  // (
    TOKEN_CLOSE = 107, // )
    TOKEN_SEMICOLON = 108,
    TOKEN_COMMA = 109,
    TOKEN_OPEN_INDEX = 110,  // [
    TOKEN_CLOSE_INDEX = 111, // ]
    TOKEN_DOT = 112,
    TOKEN_COLON = 113,
    TOKEN_OR_ASSIGN = 114,
    TOKEN_AND_ASSIGN = 115,
    TOKEN_XOR_ASSIGN = 116,

    TOKEN_AND = 201, // "&&" and "and"
    TOKEN_OR = 202,  // "||" and "or"
    TOKEN_NOT = 203, // "!" and "not"
    TOKEN_LESS = 204,
    TOKEN_LESS_EQUAL = 205,
    TOKEN_EQUAL = 206,
    TOKEN_NOT_EQUAL = 207, // "!=" and "<>"
    TOKEN_GREATER_EQUAL = 208,
    TOKEN_GREATER = 209,
    TOKEN_PLUS = 210,
    TOKEN_MINUS = 211,
    TOKEN_TIMES = 212,
    TOKEN_DIVIDE = 213,
    TOKEN_DIV = 214, // "div"
    TOKEN_MOD = 215, // "%" and "mod"
    TOKEN_XOR = 216, // "^^" and "xor"
    TOKEN_BIT_OR = 217,
    TOKEN_BIT_AND = 218,
    TOKEN_BIT_XOR = 219,
    TOKEN_BIT_NOT = 220,
    TOKEN_SHIFT_LEFT = 221,
    TOKEN_SHIFT_RIGHT = 222,
};

struct SToken
{
    int32_t kind;
    char* text;       // owned; null for operators and punctuation
    int32_t position; // byte offset in the source text
};

struct TokenList
{
    int32_t count;
    int32_t capacity;
    SToken* tokens;
};

// Tokenises the code's source text into list (emptied first). Records
// "Unexpected symbol." through Code_CompileError and returns false at the
// first character that starts no token. The list always ends with a TOKEN_EOF
// token on success.
bool Lex_Tokenise(CCode* code, TokenList* list);

// The same on a plain text; error (when not null) receives the position of the
// offending character. Used by Lex_Tokenise and by tests.
bool Lex_TokeniseText(const char* source, TokenList* list, int* errorPosition);

// Frees every token text and the array; the list becomes empty.
void TokenList_Free(TokenList* list);
