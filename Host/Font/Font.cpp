/*
 * Turns a font request into an opened and sized FreeType face, and looks up the file of an
 * installed family. CreateFont gets a file and face index from fontconfig, opens that face,
 * derives the em size from its metrics and fills a FontHandle, which the caller keeps until
 * DeleteFont. FindInstalledFontFile sends a similar query but rejects a substitute family. One
 * mutex covers the shared FreeType library and the fontconfig calls; the helpers take no lock and
 * rely on their callers holding it.
 */
#include "Host/Font/Font.h"
#include "Host/OS/LeakSuppressions.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <mutex>

ZK_DEFINE_LEAK_SUPPRESSIONS

namespace host
{
namespace
{
// Cell height used when the caller asks for height 0.
constexpr int kDefaultCellHeight = 16;

std::mutex g_fontLock;
FT_Library g_library = nullptr;

// The FreeType library is created once and kept. After a failure the pointer is null again, so the
// next call retries. FcInit does nothing more when its configuration is already loaded.
bool EnsureLibraries()
{
    if (g_library == nullptr && FT_Init_FreeType(&g_library) != 0)
    {
        g_library = nullptr;
        return false;
    }
    return FcInit() == FcTrue;
}

// The closest installed face for the name, weight and slant.
bool MatchFace(const char* faceName, int weight, bool italic, std::string& file, int& index)
{
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return false;
    if (faceName != nullptr && faceName[0] != '\0')
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(faceName));
    // Fontconfig has its own weight scale: 400 becomes 80 and 700 becomes 200.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Both substitutions must come before FcFontMatch, which expects a pattern completed by the
    // configuration's rules and the defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return false;

    bool found = false;
    FcChar8* path = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr)
    {
        // The string belongs to match, so it is copied before the pattern is destroyed.
        file = reinterpret_cast<const char*>(path);
        index = 0;
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        found = true;
    }
    FcPatternDestroy(match);
    return found;
}

// Em size in pixels for the mapper's height convention.
long EmPixels(FT_Face face, int height)
{
    if (height < 0) return -static_cast<long>(height);
    const long cell = height > 0 ? height : kDefaultCellHeight;
    // The descender is normally negative, so subtracting it adds the part below the baseline. With
    // ascender 1900, descender -500 and 2048 units per em, a cell of 16 gives 16 * 2048 / 2400 =
    // 13.65, rounded to 14.
    const long extent = long(face->ascender) - long(face->descender);
    if (!FT_IS_SCALABLE(face) || extent <= 0) return cell;
    return std::lround(double(cell) * face->units_per_EM / double(extent));
}
} // namespace

FontHandle* CreateFont(int height, int weight, bool italic, bool underline, bool strikeOut,
                       const char* faceName)
{
    std::lock_guard<std::mutex> guard(g_fontLock);
    if (!EnsureLibraries()) return nullptr;

    std::string file;
    int index = 0;
    if (!MatchFace(faceName, weight, italic, file, index)) return nullptr;

    FT_Face face = nullptr;
    if (FT_New_Face(g_library, file.c_str(), index, &face) != 0) return nullptr;
    const long em = EmPixels(face, height);
    // Width 0 means the same as the height. No FontHandle owns the face yet, so a failure here
    // must close it.
    if (em <= 0 || em > 0xFFFF || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em)) != 0)
    {
        FT_Done_Face(face);
        return nullptr;
    }

    FontHandle* font = new FontHandle();
    font->face = face;
    font->file = file;
    font->faceIndex = index;
    font->pixelHeight = static_cast<int>(em);
    font->weight = weight;
    font->italic = italic;
    font->underline = underline;
    font->strikeOut = strikeOut;
    // Judged by the face really opened: weight 700 matched to a face without the bold flag sets
    // simulateBold.
    font->simulateBold = weight >= 600 && (face->style_flags & FT_STYLE_FLAG_BOLD) == 0;
    font->simulateItalic = italic && (face->style_flags & FT_STYLE_FLAG_ITALIC) == 0;
    return font;
}

void DeleteFont(FontHandle* font)
{
    if (font == nullptr) return;
    {
        // FT_Done_Face changes the library's list of faces, so it needs the lock that CreateFont
        // holds when opening one.
        std::lock_guard<std::mutex> guard(g_fontLock);
        if (font->face != nullptr) FT_Done_Face(font->face);
    }
    delete font;
}

bool FindInstalledFontFile(const char* family, bool bold, bool italic, std::string* path)
{
    if (family == nullptr || family[0] == '\0' || path == nullptr) return false;
    std::lock_guard<std::mutex> guard(g_fontLock);
    if (!EnsureLibraries()) return false;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return false;
    // The matcher always offers something; only a face of that family counts.
    bool found = false;
    FcChar8* name = nullptr;
    FcChar8* file = nullptr;
    // A face can list several family names; the lookup stops matching once i passes the last.
    for (int i = 0; !found && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        found = name != nullptr && FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0;
    if (found && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
        *path = reinterpret_cast<const char*>(file);
    else
        found = false;
    FcPatternDestroy(match);
    return found;
}
} // namespace host
