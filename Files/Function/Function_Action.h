// The action library: the action_ functions that the compiled actions of
// objects and time lines call, registered by InitActionFunctions.
//
// Every handler acts on the self instance it is given, reads its arguments by
// position (a missing one reads as 0 or as no text) and reports a misuse as a
// non-fatal run-time error. The relative flag (ActionRelativeFlag, set only
// by action_set_relative and scoped to one event by CEvent::Execute) adds the
// instance's position or the property's current value to the arguments of the
// handlers that honour it.
#pragma once
#include "Code/Code_Function.h"

#include <cstdint>

// The drawing and resource cores the drawing actions need. A null entry draws
// or replaces nothing (the action still checks its arguments and reports its
// messages); the owners of sprite, background, text and shape drawing fill
// these with their cores.
struct ActionDrawHooks
{
    // Frame `frame` of the sprite at (x, y): scales, angle (degrees), blend colour (BGR), alpha.
    void (*sprite)(int sprite, int frame, float x, float y, float xscale, float yscale, float angle,
                   uint32_t blend, float alpha) = nullptr;
    // The background at (x, y), unscaled, repeated in both directions when
    // tiled, clipped to (0, 0, clip width, clip height).
    void (*background)(int background, float x, float y, bool tiled, int clipWidth, int clipHeight,
                       uint32_t blend, float alpha) = nullptr;
    // Text with the current font, colour and alignment.
    void (*text)(float x, float y, const char* text, int separation, int width) = nullptr;
    void (*textTransformed)(float x, float y, const char* text, float xscale, float yscale,
                            float angle) = nullptr;
    // The width of the text in the current font (separation and width as for text).
    float (*textWidth)(const char* text, int separation, int width) = nullptr;
    void (*rectangle)(float x1, float y1, float x2, float y2, bool outline) = nullptr;
    // c1 top-left, c2 top-right, c3 bottom-right, c4 bottom-left (BGR).
    void (*rectangleColour)(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, bool outline) = nullptr;
    void (*ellipse)(float x1, float y1, float x2, float y2, bool outline) = nullptr;
    void (*ellipseColour)(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge,
                          bool outline) = nullptr;
    void (*line)(float x1, float y1, float x2, float y2) = nullptr;
    void (*arrow)(float x1, float y1, float x2, float y2, float size) = nullptr;
    void (*healthbar)(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minColour,
                      uint32_t midColour, uint32_t maxColour, int direction, bool showBack,
                      bool showBorder) = nullptr;
    // The draw colour (keeping the alpha), the font and the horizontal alignment.
    void (*setColour)(uint32_t colour) = nullptr;
    void (*setFont)(int font) = nullptr;
    void (*setHAlign)(int align) = nullptr;
    // Replaces the resource from the file keeping the old one's flags (and a
    // sprite's origin); false when the file cannot be read.
    bool (*spriteReplace)(int sprite, const char* file, int frames) = nullptr;
    bool (*backgroundReplace)(int background, const char* file) = nullptr;
};
extern ActionDrawHooks g_ActionDraw;

// The particle actions' system and their type and emitter slots (-1: none).
// The system lives until action_partsyst_destroy, across rooms.
struct ActionParticleState
{
    static constexpr int kSlots = 16;
    int system = -1;
    int types[kSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int emitters[kSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    void Reset();
};
extern ActionParticleState g_ActionParticles;

// Registers the 136 action names with their argument counts.
void InitActionFunctions();
void InitActionParticleFunctions();
// Handlers kept beside their groups' own functions.
void F_ActionIfQuestion(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args);
void F_HighscoreClear(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args);
