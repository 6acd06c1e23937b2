// The font layer: a realised font from a face name, a height and style
// attributes, as the window system's font mapper makes one. The face name is
// matched through fontconfig (an unknown name falls back to the closest
// installed face, as the mapper does); the face is opened with FreeType and
// sized.
#pragma once
#include <string>

struct FT_FaceRec_;

namespace host
{
struct FontHandle
{
    FT_FaceRec_* face = nullptr; // FreeType face, sized to pixelHeight
    std::string file;            // the font file the face came from
    int faceIndex = 0;
    int pixelHeight = 0; // em size in pixels
    int weight = 400;    // requested weight (400 normal, 700 bold)
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    // The face lacks the requested weight or slant; text drawing simulates it.
    bool simulateBold = false;
    bool simulateItalic = false;
};

// height < 0: character (em) height of -height pixels; height > 0: cell
// height (ascent + descent) of height pixels; 0: a default size. Null when no
// font can be made.
FontHandle* CreateFont(int height, int weight, bool italic, bool underline, bool strikeOut,
                       const char* faceName);
void DeleteFont(FontHandle* font);

// The file of an installed face whose family is the name (any case), closest
// to the weight and slant; false when no installed family has that name.
bool FindInstalledFontFile(const char* family, bool bold, bool italic, std::string* path);
} // namespace host
