// Builds a game file from a game description (see demo/demo.game for the
// format): demobuild <description> <game file>.
#include "support/Support_Game.h"
#include "Platform/Platform_Console.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
// The runner's registration steps log on the debug console; a build keeps quiet.
struct QuietConsole : tagIConsole
{
    bool Initialise(int, int) override { return true; }
    void Output(const char*, ...) override {}
} g_quiet;

struct Pending
{
    // Holds an instance's object name or, in objectSprites, an object's sprite name; the line is
    // kept so that a name that fails to resolve later is reported where it was written.
    std::string object;
    int line;
};

// Always returns false, so a caller can report an error and give up in a single return statement.
bool Fail(const std::string& file, int line, const std::string& message)
{
    std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), line, message.c_str());
    return false;
}

// Reads "key=value" options; false for a word it does not know.
bool Option(const std::string& word, const char* key, int* value)
{
    std::string prefix = std::string(key) + "=";
    if (word.compare(0, prefix.size(), prefix) != 0) return false;
    char* end = nullptr;
    long v = std::strtol(word.c_str() + prefix.size(), &end, 10);
    // The number must fill the rest of the word: "depth=" and "depth=12x" both give false and
    // leave the value as it was, so the caller reports them like an unknown option.
    if (end == word.c_str() + prefix.size() || *end != 0) return false;
    *value = static_cast<int>(v);
    return true;
}

// ---- pictures made here: small pixel art, words 0xAARRGGBB, rows top first ----
struct Picture
{
    std::string name;
    bool background = false;
    // The width and height of one frame; the pixel rows are width x frames long.
    int width = 0, height = 0, frames = 1;
    // Puts a sprite's origin in its middle; the "corner" option clears it and leaves the origin at
    // its default.
    bool centred = true;
    std::vector<uint32_t> pixels; // frames side by side, rows of width x frames
};

// Scales each colour channel by f, stopping at 255 so that a bright channel cannot spill into its
// neighbour, and makes the result opaque. Shade(0x3070E0, 0.5) halves 48, 112 and 224 to give
// 0xFF183870. The factor must not be negative, as the product is converted to an unsigned number.
uint32_t Shade(uint32_t rgb, float f)
{
    auto c = [&](int shift) {
        float v = (float)((rgb >> shift) & 0xFF) * f;
        return (uint32_t)(v > 255.0f ? 255.0f : v) << shift;
    };
    return 0xFF000000u | c(16) | c(8) | c(0);
}

// A ball lit from the top left; the frames turn a stripe around it.
void PaintBall(Picture& p, uint32_t rgb)
{
    const int w = p.width, h = p.height, row = w * p.frames;
    // Both the radius and the centre in pixel coordinates: a width of 16 gives 7.5, which puts
    // columns 0 and 15 equally far out. It serves for y as well, so the ball stays round whatever
    // the height.
    const float r = w / 2.0f - 0.5f;
    for (int f = 0; f < p.frames; ++f)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const float dx = x - r, dy = y - r, d = std::sqrt(dx * dx + dy * dy);
                uint32_t c = 0;
                if (d <= r)
                {
                    // Brightness is 1.25 at a point 0.4 r left of and above the centre and drops
                    // by 0.6 for each radius of distance from it. The centre gets about 0.91 and
                    // the lower right edge about 0.31, which the next step raises to 0.35.
                    const float light = 1.25f - 0.6f * std::sqrt((dx + r * 0.4f) * (dx + r * 0.4f) +
                                                                  (dy + r * 0.4f) * (dy + r * 0.4f)) / r;
                    c = Shade(rgb, light < 0.35f ? 0.35f : light);
                    // Over all frames the stripes shift by one full width, which is two of their w
                    // / 2 periods, so the animation loops without a jump. At width 16 with 4
                    // frames they move 4 pixels a frame and repeat every 8.
                    const float band = dx + (float)(f * w) / (float)p.frames - r;
                    // Adding 4 w keeps the argument of fmod positive, since band can fall to
                    // almost -w; as a whole number of periods it does not move the stripes.
                    if (std::fabs(std::fmod(band + 4.0f * w, (float)w / 2.0f)) < 1.5f) c = Shade(0xFFFFFF, light);
                    // The dark rim comes last so that it also covers the ends of the stripes.
                    if (d > r - 1.0f) c = Shade(rgb, 0.3f);
                }
                p.pixels[(size_t)y * row + f * w + x] = c;
            }
}

// A little rocket pointing right, its flame flickering through the frames.
void PaintShip(Picture& p, uint32_t rgb)
{
    const int w = p.width, h = p.height, row = w * p.frames;
    for (int f = 0; f < p.frames; ++f)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                // u runs from 0 at the tail towards 1 at the nose; v is 0 on the middle row and 1
                // at the top and bottom edges.
                const float u = (float)x / w, v = std::fabs((float)y / (h - 1) - 0.5f) * 2.0f;
                uint32_t c = 0;
                // The hull's half height shrinks from 0.82 at u = 0.2 to about 0.1 at the nose,
                // which gives the point. The window is painted over it afterwards.
                if (u > 0.2f && v < 1.0f - u * 0.9f) c = Shade(rgb, 1.1f - v * 0.5f);
                if (u > 0.55f && u < 0.7f && v < 0.2f) c = 0xFF80E0FFu; // the window
                // The flame is 5, 10 or 15 percent of the width long, chosen by (f + y) % 3, so
                // neighbouring rows differ and each frame moves the pattern by a row. At width 16
                // that is 1, 2 or 3 pixels; the cycle repeats after 3 frames.
                if (u <= 0.2f && v < 0.35f && u > 0.2f - 0.05f * (float)(1 + (f + y) % 3)) c = 0xFFFFA020u;
                p.pixels[(size_t)y * row + f * w + x] = c;
            }
}

// A tile of grass and earth, or a sky that fades towards the horizon.
void PaintBackground(Picture& p, const std::string& art, uint32_t rgb)
{
    // A fixed seed gives the same noise, and so the same picture, in every build.
    uint32_t seed = 7;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
        {
            seed = seed * 1103515245u + 12345u;
            // Takes bits 16 to 23 because the low bits of such a generator repeat after short
            // periods; the factor lies between 0.85 and 1.15.
            const float noise = 0.85f + 0.3f * (float)((seed >> 16) & 0xFF) / 255.0f;
            uint32_t c;
            if (art == "sky")
                c = Shade(rgb, 0.55f + 0.6f * (float)y / p.height);
            else if (art == "checker")
                c = Shade(rgb, ((x / 8 + y / 8) % 2 ? 1.0f : 0.8f) * noise);
            else
                c = y < p.height / 4 ? Shade(0x40B040, noise) : Shade(rgb, noise * (y % 8 == 0 ? 0.8f : 1.0f));
            p.pixels[(size_t)y * p.width + x] = c;
        }
}

bool MakePicture(const std::string& art, uint32_t rgb, Picture* p)
{
    // The painters write by index, so the buffer must have its full size first. Zero is a fully
    // transparent pixel, which is what stays around a ball or a ship.
    p->pixels.assign((size_t)p->width * p->frames * p->height, 0);
    if (p->background)
    {
        // Sprites and backgrounds have separate art names: a background asking for "ball" fails
        // just as an unknown name does.
        if (art != "sky" && art != "checker" && art != "ground") return false;
        PaintBackground(*p, art, rgb);
        return true;
    }
    if (art == "ball")
        PaintBall(*p, rgb);
    else if (art == "ship")
        PaintShip(*p, rgb);
    else
        return false;
    return true;
}

// Each picture's frames become one texture and one texture page each; the
// sprites and backgrounds point at their pages.
void AddPictures(GameSource* game, const std::vector<Picture>& pictures)
{
    // Without pictures addChunks stays unset, so no texture chunks are added from here.
    if (pictures.empty()) return;
    std::vector<BackgroundInfo> backgrounds;
    std::vector<TextureInfo> textures;
    std::vector<std::array<int16_t, 11>> pages;
    for (const Picture& p : pictures)
    {
        const int16_t texture = (int16_t)textures.size();
        textures.push_back({0, PngFromPixels(p.width * p.frames, p.height, p.pixels)});
        std::vector<int> frames;
        for (int f = 0; f < p.frames; ++f)
        {
            // Page numbers run on across all pictures, so the number is taken before the page is
            // added: after a sprite of 4 frames the next picture starts at page 4.
            frames.push_back((int)pages.size());
            const int16_t w = (int16_t)p.width, h = (int16_t)p.height;
            // The first number is the frame's x within the strip (frame 2 of a sprite 16 wide
            // starts at 32) and the last is the strip's texture. The int16_t casts hold because
            // Parse limits a strip to 2048 pixels each way.
            pages.push_back({(int16_t)(f * p.width), 0, w, h, 0, 0, w, h, w, h, texture});
        }
        if (p.background)
        {
            BackgroundInfo b;
            b.name = p.name;
            b.page = frames[0];
            backgrounds.push_back(b);
            continue;
        }
        SpriteInfo s;
        s.name = p.name;
        s.width = p.width;
        s.height = p.height;
        // The right and bottom edges are inclusive, hence the - 1.
        s.right = p.width - 1;
        s.bottom = p.height - 1;
        s.bboxMode = 1;
        s.precise = 0;
        if (p.centred) s.xorigin = p.width / 2, s.yorigin = p.height / 2;
        s.pages = frames;
        s.frames = p.frames;
        // Sprites are added in the order of their declarations, the order in which Parse numbered
        // them for the objects that use them.
        game->sprites.push_back(s);
    }
    // Captures copies, because the local vectors are gone once this function returns while the
    // function stored in game is kept for later.
    game->addChunks = [textures, pages, backgrounds](GameFileWriter& w) {
        // Pages before textures, as game files have them: the textures' ids are written into the pages.
        w.AddTexturePageRecords(pages);
        w.AddTextures(textures);
        if (!backgrounds.empty())
        {
            std::vector<std::optional<BackgroundInfo>> slots(backgrounds.begin(), backgrounds.end());
            AddBackgrounds(w, slots);
        }
    };
}

// The description's lines of an event: its declaration and each line of its code.
struct EventLines
{
    int declared = 0;
    // The description's line number for each code line, in order; blank lines in between make the
    // numbers jump.
    std::vector<int> code;
};
using CodeLines = std::vector<std::vector<EventLines>>; // [object][event]

// Reads the description line by line: an indented line is code for the event above it, any other
// is a declaration. Names that may refer to something declared further down are collected with
// their line numbers and turned into indices after the last line. The first error is printed
// through Fail and ends the parse, leaving the outputs partly filled.
bool Parse(const std::string& path, GameSource* game, std::vector<Picture>* pictures, CodeLines* lines)
{
    std::ifstream in(path);
    if (!in) return Fail(path, 0, "cannot read the description");
    std::string text;
    int lineNumber = 0;
    EventSource* event = nullptr;
    std::vector<std::vector<Pending>> pending; // per room: instance object names
    std::map<std::string, int> objectIndex;
    std::map<std::string, int> spriteIndex;
    std::vector<Pending> objectSprites; // object sprite names, resolved at the end
    std::map<std::string, int> backgroundIndex;
    // Names in room declarations, resolved at the end: a layer's background,
    // a view's followed object, a tile's background.
    struct Ref
    {
        int room, index;
        std::string name;
        int line;
    };
    std::vector<Ref> layerRefs, followRefs;
    struct TileRef
    {
        size_t room, tile;
        std::string name;
        int line;
    };
    std::vector<TileRef> tileRefs;
    while (std::getline(in, text))
    {
        ++lineNumber;
        // A description saved with Windows line endings would otherwise keep a carriage return at
        // the end of its last word.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        // An empty line does not end the event, so code may have gaps.
        if (text.empty()) continue;
        if (text[0] == ' ' || text[0] == '\t')
        {
            if (event == nullptr)
            {
                if (text.find_first_not_of(" \t") == std::string::npos) continue;
                return Fail(path, lineNumber, "code outside an event");
            }
            event->code += text + "\n";
            // lines grows together with the objects and their events, so its last entry belongs to
            // the event that is receiving code.
            lines->back().back().code.push_back(lineNumber);
            continue;
        }
        // Tested before event is reset, so a comment in the first column does not end the event's
        // code. An indented # never gets here and counts as code.
        if (text[0] == '#') continue;
        event = nullptr;
        std::istringstream words(text);
        std::string keyword, name;
        words >> keyword;
        if (keyword == "event")
        {
            if (game->objects.empty()) return Fail(path, lineNumber, "event before any object");
            std::string rest;
            // The rest keeps its leading blank, which is why the error message has none after its
            // colon.
            std::getline(words, rest);
            EventSource e;
            if (!EventFromName(rest, &e)) return Fail(path, lineNumber, "unknown event:" + rest);
            game->objects.back().events.push_back(e);
            // Points into a vector, so it is good only until another event or object is added; the
            // reset above clears it at every declaration before that can happen.
            event = &game->objects.back().events.back();
            lines->back().push_back({lineNumber, {}});
            continue;
        }
        if (!(words >> name)) return Fail(path, lineNumber, "a name is missing");
        if (keyword == "game")
            game->name = name;
        else if (keyword == "object")
        {
            ObjectSource o;
            o.name = name;
            std::string spriteName;
            for (std::string w; words >> w;)
            {
                if (w == "persistent")
                    o.persistent = true;
                else if (w == "solid")
                    o.solid = true;
                else if (w == "invisible")
                    o.visible = false;
                else if (w.compare(0, 7, "sprite=") == 0)
                    spriteName = w.substr(7);
                else if (!Option(w, "depth", &o.depth))
                    return Fail(path, lineNumber, "unknown object option " + w);
            }
            if (objectIndex.count(name)) return Fail(path, lineNumber, "object " + name + " given twice");
            // The size before the push is the index the new object will have.
            objectIndex[name] = static_cast<int>(game->objects.size());
            game->objects.push_back(o);
            lines->emplace_back();
            // Added even when no sprite is named, so that entry o always belongs to object o; an
            // empty name is passed over at the end.
            objectSprites.push_back({spriteName, lineNumber});
        }
        else if (keyword == "room")
        {
            RoomSource r;
            r.name = name;
            for (std::string w; words >> w;)
            {
                if (w == "persistent")
                    r.persistent = true;
                else if (w.compare(0, 7, "colour=") == 0)
                    r.colour = (uint32_t)std::strtoul(w.c_str() + 7, nullptr, 16);
                else if (!Option(w, "speed", &r.speed) && !Option(w, "width", &r.width) &&
                         !Option(w, "height", &r.height))
                    return Fail(path, lineNumber, "unknown room option " + w);
            }
            game->rooms.push_back(r);
            // One list per room, in step with game->rooms, even if the room stays without
            // instances.
            pending.emplace_back();
        }
        else if (keyword == "sound")
        {
            // A tone made here: sound NAME ms=N hz=N
            int ms = 200, hz = 440;
            for (std::string w; words >> w;)
                if (!Option(w, "ms", &ms) && !Option(w, "hz", &hz))
                    return Fail(path, lineNumber, "unknown sound option " + w);
            if (ms <= 0 || ms > 10000 || hz <= 0)
                return Fail(path, lineNumber, "a tone needs 1-10000 ms and a pitch");
            game->newAudio = true;
            // Dividing by 1000.0 keeps the fraction: 200 ms becomes 0.2 seconds, where whole
            // numbers would give 0.
            game->sounds.push_back({name, 0, 1.0f, ".wav", ToneWav(ms / 1000.0, hz)});
        }
        else if (keyword == "sprite" || keyword == "background")
        {
            // A picture made here: sprite NAME art=ball|ship size=N [frames=N] [colour=RRGGBB] [corner]
            //                       background NAME art=sky|ground|checker width=N height=N [colour=RRGGBB]
            Picture p;
            p.name = name;
            p.background = keyword == "background";
            std::string art;
            int size = 16, colour = 0x3070E0;
            // Zero stands for "not given" and is replaced by size below, so width=32 alone makes a
            // picture 32 x 16.
            p.width = p.height = 0;
            for (std::string w; words >> w;)
            {
                if (w.compare(0, 4, "art=") == 0)
                    art = w.substr(4);
                else if (w.compare(0, 7, "colour=") == 0)
                    colour = (int)std::strtol(w.c_str() + 7, nullptr, 16);
                else if (w == "corner")
                    p.centred = false;
                else if (!Option(w, "size", &size) && !Option(w, "frames", &p.frames) &&
                         !Option(w, "width", &p.width) && !Option(w, "height", &p.height))
                    return Fail(path, lineNumber, "unknown picture option " + w);
            }
            if (p.width == 0) p.width = size;
            if (p.height == 0) p.height = size;
            // The width limit applies to the whole strip of frames: a sprite 16 wide can have at
            // most 128.
            if (p.width < 1 || p.height < 1 || p.width * p.frames > 2048 || p.height > 2048 || p.frames < 1)
                return Fail(path, lineNumber, "a picture needs a size of 1-2048 and 1 or more frames");
            if (!MakePicture(art, (uint32_t)colour, &p)) return Fail(path, lineNumber, "unknown art " + art);
            if (p.background)
                backgroundIndex[name] = (int)backgroundIndex.size();
            else
            {
                if (spriteIndex.count(name)) return Fail(path, lineNumber, "sprite " + name + " given twice");
                // The right side is evaluated first, before the name is inserted, so the first
                // sprite gets 0. The check above keeps a repeated name from taking over an index
                // already given out.
                spriteIndex[name] = (int)spriteIndex.size();
            }
            pictures->push_back(p);
        }
        else if (keyword == "layer" || keyword == "view" || keyword == "tile")
        {
            // Belong to the last room:
            //   layer INDEX BACKGROUND [x=N] [y=N] [htiled] [vtiled] [foreground]
            //   view INDEX X Y W H PORTX PORTY PORTW PORTH [follow=OBJECT] [hborder=N] [vborder=N]
            //   tile BACKGROUND X Y LEFT TOP W H DEPTH
            if (game->rooms.empty()) return Fail(path, lineNumber, keyword + " before any room");
            RoomSource& room = game->rooms.back();
            if (keyword == "tile")
            {
                RoomTileInfo t;
                if (!(words >> t.x >> t.y >> t.left >> t.top >> t.width >> t.height >> t.depth))
                    return Fail(path, lineNumber, "tile needs a background, x, y, left, top, width, height, depth");
                // Counts from the tiles already in the room: the first gets 10000001, the second
                // 10000002.
                t.id = 10000001 + (int)room.tiles.size();
                room.tiles.push_back(t);
                // Stores positions instead of a pointer, because the vectors of rooms and tiles
                // may move as they grow.
                tileRefs.push_back({game->rooms.size() - 1, room.tiles.size() - 1, name, lineNumber});
                continue;
            }
            const int index = std::atoi(name.c_str());
            if (index < 0 || index > 7) return Fail(path, lineNumber, "index 0-7 expected");
            if (keyword == "layer")
            {
                // All 8 slots exist from the first layer on, so any index from 0 to 7 fits; for
                // later layers the call changes nothing and the earlier ones stay.
                room.backgrounds.resize(8);
                RoomBackgroundInfo& b = room.backgrounds[(size_t)index];
                b.visible = true;
                // Tiling is off unless the options that follow ask for it.
                b.htiled = b.vtiled = false;
                std::string background;
                if (!(words >> background)) return Fail(path, lineNumber, "layer needs a background");
                layerRefs.push_back({(int)game->rooms.size() - 1, index, background, lineNumber});
                for (std::string w; words >> w;)
                {
                    if (w == "htiled")
                        b.htiled = true;
                    else if (w == "vtiled")
                        b.vtiled = true;
                    else if (w == "foreground")
                        b.foreground = true;
                    else if (!Option(w, "x", &b.x) && !Option(w, "y", &b.y))
                        return Fail(path, lineNumber, "unknown layer option " + w);
                }
                continue;
            }
            room.views.resize(8);
            // A single view declaration turns views on for the whole room.
            room.enableViews = true;
            RoomViewInfo& v = room.views[(size_t)index];
            v.visible = true;
            if (!(words >> v.viewX >> v.viewY >> v.viewW >> v.viewH >> v.portX >> v.portY >> v.portW >> v.portH))
                return Fail(path, lineNumber, "view needs x, y, w, h and the port's x, y, w, h");
            for (std::string w; words >> w;)
            {
                if (w.compare(0, 7, "follow=") == 0)
                    followRefs.push_back({(int)game->rooms.size() - 1, index, w.substr(7), lineNumber});
                else if (!Option(w, "hborder", &v.hborder) && !Option(w, "vborder", &v.vborder))
                    return Fail(path, lineNumber, "unknown view option " + w);
            }
        }
        else if (keyword == "instance")
        {
            if (game->rooms.empty()) return Fail(path, lineNumber, "instance before any room");
            InstanceSource i;
            if (!(words >> i.x >> i.y)) return Fail(path, lineNumber, "instance needs an object, x and y");
            game->rooms.back().instances.push_back(i);
            // Grows in step with the room's instances, so entry i names the object of instance i
            // when the names are resolved.
            pending.back().push_back({name, lineNumber});
        }
        else
            return Fail(path, lineNumber, "unknown declaration " + keyword);
    }
    // Objects may be declared after the rooms that place them.
    for (size_t r = 0; r < pending.size(); ++r)
        for (size_t i = 0; i < pending[r].size(); ++i)
        {
            auto found = objectIndex.find(pending[r][i].object);
            if (found == objectIndex.end())
                return Fail(path, pending[r][i].line, "no object " + pending[r][i].object);
            game->rooms[r].instances[i].object = found->second;
        }
    for (size_t o = 0; o < objectSprites.size() && o < game->objects.size(); ++o)
    {
        if (objectSprites[o].object.empty()) continue;
        auto found = spriteIndex.find(objectSprites[o].object);
        if (found == spriteIndex.end()) return Fail(path, objectSprites[o].line, "no sprite " + objectSprites[o].object);
        game->objects[o].sprite = found->second;
    }
    for (const Ref& r : layerRefs)
    {
        auto found = backgroundIndex.find(r.name);
        if (found == backgroundIndex.end()) return Fail(path, r.line, "no background " + r.name);
        game->rooms[(size_t)r.room].backgrounds[(size_t)r.index].index = found->second;
    }
    for (const Ref& r : followRefs)
    {
        auto found = objectIndex.find(r.name);
        if (found == objectIndex.end()) return Fail(path, r.line, "no object " + r.name);
        game->rooms[(size_t)r.room].views[(size_t)r.index].follow = found->second;
    }
    for (const TileRef& r : tileRefs)
    {
        auto found = backgroundIndex.find(r.name);
        if (found == backgroundIndex.end()) return Fail(path, r.line, "no background " + r.name);
        game->rooms[r.room].tiles[r.tile].background = found->second;
    }
    // Checked last, when every line has been read, so the message carries the number of the last
    // line.
    if (game->rooms.empty()) return Fail(path, lineNumber, "a game needs a room");
    return true;
}
// An event's code that does not compile, named by the description's line:
// the compiler counts the lines of the event's code ("Error in code at line
// N:", the line, "at position P: message"), which skips blank lines.
int CodeFailure(const std::string& path, const EventLines& lines, const std::string& error)
{
    int line = 0, position = 0;
    const size_t head = error.find("Error in code at line ");
    const size_t at = error.find("\n\nat position ");
    if (head == std::string::npos || at == std::string::npos ||
        std::sscanf(error.c_str() + head, "Error in code at line %d:", &line) != 1 ||
        std::sscanf(error.c_str() + at, "\n\nat position %d:", &position) != 1)
    {
        Fail(path, lines.declared, error);
        return 1;
    }
    const size_t colon = error.find(": ", at + 2);
    std::string message = colon == std::string::npos ? error.substr(at + 2) : error.substr(colon + 2);
    // The final full stop goes because the column may be added after the message.
    if (!message.empty() && message.back() == '.') message.pop_back();
    // The compiler counts from 1 and the vector from 0.
    if (line >= 1 && line <= (int)lines.code.size())
        Fail(path, lines.code[(size_t)line - 1], message + " (column " + std::to_string(position) + ")");
    else // past the last line (a block left open): the end of the event's code
        Fail(path, lines.code.empty() ? lines.declared : lines.code.back(), message);
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: demobuild <description> <game file>\n");
        return 2;
    }
    // Set before BuildGame, whose registration steps write to this console.
    DebugConsole = &g_quiet;
    GameSource game;
    std::vector<Picture> pictures;
    CodeLines lines;
    // Parse has already printed its error, so only the exit code is left to give; wrong arguments
    // give 2 and all other failures 1.
    if (!Parse(argv[1], &game, &pictures, &lines)) return 1;
    // Must come between the two: it needs the pictures Parse collected, and BuildGame needs the
    // sprites and chunks it adds.
    AddPictures(&game, pictures);
    std::vector<uint8_t> file;
    std::string error;
    BuildErrorSite site;
    if (!BuildGame(game, &file, &error, &site))
    {
        // A negative object means that the error is not tied to an event's code. Otherwise object
        // and event index lines directly, as Parse added an entry for each in the same order.
        if (site.object >= 0)
            return CodeFailure(argv[1], lines[(size_t)site.object][(size_t)site.event], error);
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // Binary mode keeps the bytes as built; text mode would change line ends on Windows.
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out.good())
    {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
