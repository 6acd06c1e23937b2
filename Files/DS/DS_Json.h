// JSON text and the ds containers: objects are ds maps, arrays ds lists, held
// in their containers as reals carrying the map or list mark.
//
// Contract
// - JSON null is no entry in a map and an element of real 0 in a list; true
//   and false are 1 and 0; numbers are reals (integers through the parser's
//   64 bits, so 12345678901 stays itself); strings are strings.
// - Encoding: a marked real names a nested map or list (null when it does not
//   exist, or when it is already being encoded further out: a structure that
//   holds itself is cut there); other reals are numbers, strings strings, an
//   array value one flat JSON array of its rows in order; anything else null.
//   A string key is used as it is, a number key as the decimal text of its
//   integer part at any size (12345678901.5 is "12345678901").
// - Nesting has no fixed limit: the encoder writes every depth and the
//   decoder reads every depth back, neither recursing per level, as far as
//   memory holds the structures.
#pragma once
#include "Code/Code_Value.h"

// Parses the text. An index below 0 makes a new map and returns its index; an
// index of 0 or more adds the object's members to that existing map and
// returns -1. -1 when the text is not a JSON object.
int Json_TextToMap(const char* text, int mapIndex);
// Sets out to the map's JSON text (a string); out is left unchanged when the
// index names no map.
void Json_MapToText(int mapIndex, SValue* out);
// The text of json_decode: a real becomes a "default" entry of its two-decimal
// text, any text not in braces is wrapped into a "default" entry (an array as
// it is, anything else as a string), and text that does not parse is wrapped
// once more as a string. The new map's index, or -1.
int Json_Decode(const SValue* argument);
// Json_Decode without its direct reader of plain JSON: every text through the
// parser. The reader's results must be these, wherever it reads a text.
int Json_DecodeThroughParser(const SValue* argument);
