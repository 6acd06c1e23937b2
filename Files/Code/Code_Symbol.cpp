// Phase 2 of the run-time compiler: tokens to resolved symbols.
#include "Code/Code_Symbol.h"

#include "Code/Code_Constant.h"
#include "Code/Code_Compile.h"
#include "Code/Code_Error.h"
#include "Code/Code_ScriptError.h"
#include "Code/Code_Function.h"
#include "Platform/Platform_Memory.h"

#include <cstring>
#include <string>

namespace
{
// Returns -1 for a character that is not a hexadecimal digit, so that the caller can skip it
// instead of adding a wrong digit.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
} // namespace

// Accumulates in a double, so a long run of digits loses precision instead of wrapping round. Null
// or empty text gives 0. "$1F" runs 1, then 1 * 16 + 15 = 31.
double Symbols_NumberValue(const char* text)
{
    double value = 0.0, scale = 1.0;
    bool hex = false, fraction = false;
    for (const char* p = text; p && *p; ++p)
    {
        char c = *p;
        if (c == '$')
            hex = true;
        else if (c == '.')
            fraction = true;
        else if (hex)
        {
            int d = HexDigit(c);
            if (d >= 0) value = value * 16.0 + d;
        }
        else if (c >= '0' && c <= '9')
        {
            if (fraction)
            {
                // Each fraction digit weighs a tenth of the one before: "2.75" goes 2, then 2 + 7
                // * 0.1, then + 5 * 0.01.
                scale = scale / 10.0;
                value = value + (c - '0') * scale;
            }
            else
                value = value * 10.0 + (c - '0');
        }
    }
    return value;
}

// Makes one symbol per token, in the same order, so both lists share their indices. The list must
// be initialised beforehand, because its old contents are released first. After a false return it
// still holds the symbols made so far, and SymbolList_Free releases them.
bool Symbols_Resolve(CCode* code, TokenList* tokens, SymbolList* symbols)
{
    // A flag left set by an earlier compile would otherwise end the loop at the first token.
    Code_ErrorFlag = false;
    SymbolList_Free(symbols);
    if (tokens->count > 0)
        symbols->symbols =
            static_cast<SSymbol*>(ZK_ALLOC(sizeof(SSymbol) * static_cast<size_t>(tokens->count)));
    for (int32_t i = 0; i < tokens->count; ++i)
    {
        const SToken& token = tokens->tokens[i];
        SSymbol& symbol = symbols->symbols[i];
        // The count rises with each symbol, so an early return leaves only filled entries for
        // SymbolList_Free to visit.
        symbols->count = i + 1;
        symbol.kind = token.kind;
        symbol.id = 0;
        symbol.value = {};
        symbol.position = token.position;
        switch (token.kind)
        {
            case TOKEN_IDENTIFIER:
                // Only a following opening parenthesis makes a name a call. Without one, even a
                // function's name is tried as a constant and then becomes a variable.
                if (i + 1 < tokens->count && tokens->tokens[i + 1].kind == TOKEN_OPEN)
                {
                    int id = -1;
                    if (Function_Find(token.text, &id))
                    {
                        symbol.kind = SYMBOL_FUNCTION;
                        symbol.id = id;
                    }
                    else
                    {
                        symbol.kind = SYMBOL_UNKNOWN_FUNCTION;
                        std::string message = std::string("Unknown function or script: ") + token.text;
                        Code_CompileError(code, token.position, message.c_str());
                    }
                }
                else if (Constant_Resolve(token.text, &symbol.value))
                    symbol.kind = SYMBOL_CONSTANT;
                else
                {
                    symbol.kind = SYMBOL_VARIABLE;
                    symbol.id = Variable_FindOrAdd(token.text);
                }
                break;
            case TOKEN_NUMBER:
                symbol.kind = SYMBOL_CONSTANT;
                Value_SetReal(&symbol.value, Symbols_NumberValue(token.text));
                break;
            case TOKEN_STRING:
                symbol.kind = SYMBOL_CONSTANT;
                Value_SetString(&symbol.value, token.text ? token.text : "");
                break;
            // Other tokens keep their own kind, with id 0 and a cleared value.
            default:
                break;
        }
        if (Code_ErrorFlag) return false;
    }
    return true;
}

void SymbolList_Free(SymbolList* symbols)
{
    for (int32_t i = 0; i < symbols->count; ++i)
        if (symbols->symbols[i].kind == SYMBOL_CONSTANT) Value_Free(&symbols->symbols[i].value);
    ZK_FREE(symbols->symbols);
    symbols->symbols = nullptr;
    symbols->count = 0;
}
