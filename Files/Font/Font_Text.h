// Text drawing: UTF-8 strings split into lines (at line breaks and, with a
// width limit, by greedy word wrapping), measured, placed by the alignment,
// line separation, scale and rotation, and handed line by line to the font.
//
// In the text, "#" is a line break and "\#" a plain "#". The caller's text is
// never changed: layout works on a copy in buffers that are reused from call
// to call, so drawing a line allocates nothing once they have grown.
#pragma once
#include "Font/Font_Main.h"

#include <cstdint>
#include <vector>

struct TextState
{
    int font = -1;   // font table index; -1 the built-in font
    int halign = 0;  // 0 left, 1 centre, 2 right
    int valign = 0;  // 0 top, 1 middle, 2 bottom
    CFontZT* defaultFont = nullptr;
    int defaultTexture = -1;
    CFontZT* active = nullptr;
};
extern TextState g_TextState;

// The lines of a text: zero-terminated runs of one 16-bit buffer.
struct TextLines
{
    std::vector<char> copy;        // the UTF-8 text with its breaks rewritten
    std::vector<uint16_t> buffer;  // the decoded text; breaks become 0
    std::vector<int> starts;       // where each line begins in buffer
    int Count() const { return (int)starts.size(); }
    const uint16_t* Line(int i) const { return buffer.data() + starts[(size_t)i]; }
    void Clear() { starts.clear(); }
};

void GR_Text_SetFont(int font);
int GR_Text_GetFont();
void GR_Text_SetHAlign(int align);
void GR_Text_SetVAlign(int align);
int GR_Text_GetHAlign();
int GR_Text_GetVAlign();
// The font for the current operation: the chosen font when it exists, else the built-in one.
CFontZT* GR_Text_SelectFont();
void GR_Text_CreateDefaultFont();
void GR_Text_FreeDefaultFont();
// Splits with the active font's advances; a width limit below 0 means none.
// A null text leaves the list untouched.
void GR_Text_SplitLines(const char* text, int limit, TextLines& lines);
int GR_Text_Width(const char* text, int separation, int limit);
int GR_Text_Height(const char* text, int separation, int limit);
// Separation below 0: the height of "M" in the active font.
void GR_Text_Draw(float x, float y, const char* text, int separation, int limit);
void GR_Text_DrawColour(float x, float y, const char* text, int separation, int limit, uint32_t c1, uint32_t c2,
                        uint32_t c3, uint32_t c4, float alpha);
void GR_Text_DrawTransformed(float x, float y, const char* text, int separation, int limit, float xscale,
                             float yscale, float angle);
void GR_Text_DrawTransformedColour(float x, float y, const char* text, int separation, int limit, float xscale,
                                   float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                   float alpha);
