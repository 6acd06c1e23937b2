// Phase 2 of the run-time compiler: tokens to resolved symbols. The user
// variable-name registry it fills is Variable/Variable_Names.h.
#pragma once
#include <cstdint>

#include "Code/Code_Lex.h"
#include "Code/Code_Value.h"
#include "Variable/Variable_Names.h"

class CCode;

enum ESymbolKind : int32_t
{
    SYMBOL_UNKNOWN_FUNCTION = -1,
    SYMBOL_CONSTANT = 5, // value set
    SYMBOL_FUNCTION = 6, // id = function id
    SYMBOL_VARIABLE = 7, // id = variable id
    // every other token kind is kept as it is
};

struct SSymbol
{
    int32_t kind;
    int32_t id;
    SValue value;
    int32_t position;
};

struct SymbolList
{
    int32_t count;
    SSymbol* symbols;
};

// Resolves every token: calls, constants and resource names, variables,
// numbers and strings. False after the first "Unknown function or script: ".
bool Symbols_Resolve(CCode* code, TokenList* tokens, SymbolList* symbols);

// Frees the strings held by the symbols and the array.
void SymbolList_Free(SymbolList* symbols);

// The real value of a number token's text ("$" hexadecimal, "." fraction),
// accumulated digit by digit.
double Symbols_NumberValue(const char* text);
