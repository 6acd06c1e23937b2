/*
 * Parses a text atlas into a list of pages and a list of regions, with texture coordinates worked
 * out from pixel positions. Atlas_Create drives a LineReader over the text: a blank line closes
 * the page, the next line with content names a new page, and further blocks up to the following
 * blank line are its regions. Values are spans into the text until they are converted to numbers
 * or copied, so the finished atlas does not depend on the input buffer. Nodes are linked into the
 * atlas as soon as they are allocated, which lets one failure path release a partly read atlas
 * through Atlas_Dispose.
 */
#include "Skeleton/Skeleton_Atlas.h"
#include "Skeleton/Skeleton_Runtime.h"

#include <climits>
#include <cstring>

namespace
{
// The position of a name is the number stored in the page, so reordering changes the stored
// values. The calls to IndexOf pass the length 7 by hand for both tables.
const char* const kFormatNames[] = {"Alpha",    "Intensity", "LuminanceAlpha", "RGB565",
                                    "RGBA4444", "RGB888",    "RGBA8888"};
const char* const kFilterNames[] = {"Nearest",
                                    "Linear",
                                    "MipMap",
                                    "MipMapNearestNearest",
                                    "MipMapLinearNearest",
                                    "MipMapNearestLinear",
                                    "MipMapLinearLinear"};

// A span of the atlas text.
struct Str
{
    // The range is half open and has no terminator, so code that reads it must stay within end. It
    // points into memory it does not own.
    const char* begin;
    const char* end;
};

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void Trim(Str* s)
{
    while (s->begin < s->end && IsSpace(*s->begin))
        s->begin++;
    while (s->end > s->begin && IsSpace(s->end[-1]))
        s->end--;
}

// A cursor that moves forward only. A line is consumed even when the read then fails for lack of a
// ':', so a failed read cannot be retried on the same line.
struct LineReader
{
    const char* at;
    const char* end;

    // The next line, trimmed; false at the end of the text.
    bool ReadLine(Str* line)
    {
        if (at == end) return false;
        line->begin = at;
        while (at != end && *at != '\n')
            at++;
        line->end = at;
        // Steps over the newline. At the end of the text there is none, so a last line without one
        // is still returned.
        if (at != end) at++;
        Trim(line);
        return true;
    }

    // A value line: the text after its first ':', trimmed. False without ':'.
    bool ReadValue(Str* value)
    {
        Str line;
        if (!ReadLine(&line)) return false;
        const char* colon =
            static_cast<const char*>(std::memchr(line.begin, ':', (size_t)(line.end - line.begin)));
        if (colon == nullptr) return false;
        value->begin = colon + 1;
        value->end = line.end;
        Trim(value);
        return true;
    }

    // A tuple line: up to four comma-separated elements, the fourth taking the
    // rest. Returns the element count, 0 for a line without ':'.
    int ReadTuple(Str tuple[4])
    {
        Str value;
        if (!ReadValue(&value)) return 0;
        // Missing elements become empty spans with valid pointers, which ToInt turns into 0. This
        // happens only after a value was found, so a failed read leaves the caller's tuple as it
        // was.
        for (int k = 0; k < 4; k++)
            tuple[k] = {"", ""};
        int i = 0;
        const char* start = value.begin;
        for (; i < 3; i++)
        {
            const char* comma =
                static_cast<const char*>(std::memchr(start, ',', (size_t)(value.end - start)));
            if (comma == nullptr) break;
            tuple[i] = {start, comma};
            Trim(&tuple[i]);
            start = comma + 1;
        }
        // The remainder becomes the last element. "xy: 2, 4" gives "2" and "4" and returns 2,
        // while a line with nothing after the ':' returns 1 with an empty element.
        tuple[i] = {start, value.end};
        Trim(&tuple[i]);
        return i + 1;
    }
};

// Decimal integer in the manner of strtol: optional sign, digits up to the
// first other character; none gives 0. Saturates like strtol does for a long
// and then keeps the low bits' sign-preserving int range.
int ToInt(const Str& s)
{
    const char* p = s.begin;
    while (p < s.end && IsSpace(*p))
        p++;
    bool negative = false;
    if (p < s.end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    long long value = 0;
    // Digits stop being added once the value exceeds INT_MAX, so the long long cannot overflow
    // however long the number is; the clamps below then bring it into range. "12px" gives 12 and
    // "99999999999" gives INT_MAX.
    for (; p < s.end && *p >= '0' && *p <= '9'; p++)
        if (value <= INT_MAX) value = value * 10 + (*p - '0');
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return (int)value;
}

// Makes a terminated copy that the caller must free, or returns null when allocation fails.
char* CopyStr(const Str& s)
{
    size_t n = (size_t)(s.end - s.begin);
    char* copy = static_cast<char*>(Runtime_Alloc(n + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, s.begin, n);
    copy[n] = 0;
    return copy;
}

// Compares each name with the element over the element's length, last name
// first: so a prefix (the empty element included) matches.
int IndexOf(const char* const* names, int count, const Str& s)
{
    size_t len = (size_t)(s.end - s.begin);
    // An element longer than a name cannot match, because the name's terminator takes part in the
    // comparison. An unknown name gives -1, which the caller stores without failing the load.
    for (int i = count - 1; i >= 0; i--)
        if (std::strncmp(names[i], s.begin, len) == 0) return i;
    return -1;
}

bool Matches(const char* name, const Str& s)
{
    return std::strncmp(name, s.begin, (size_t)(s.end - s.begin)) == 0;
}

void DisposePage(AtlasPage* page)
{
    // Runs while the page's name is still intact. It is also reached for pages whose reading
    // failed before AtlasPage_CreateTexture, so it has to cope with a page that never got a
    // texture.
    AtlasPage_DisposeTexture(page);
    Runtime_Free(page->name);
    Runtime_Free(page);
}

// The page pointer is only a reference and is not freed here. Splits and pads are null for regions
// without those lines.
void DisposeRegion(AtlasRegion* region)
{
    Runtime_Free(region->name);
    Runtime_Free(region->splits);
    Runtime_Free(region->pads);
    Runtime_Free(region);
}

int* CopyFour(const Str tuple[4])
{
    int* values = Runtime_NewArray<int>(4);
    if (values != nullptr)
        for (int i = 0; i < 4; i++)
            values[i] = ToInt(tuple[i]);
    return values;
}

// The page's image path: the directory, a '/' unless it is empty or already
// ends in a separator, then the page's name.
char* ImagePath(const char* dir, int dirLength, const char* name)
{
    // The length test comes first so that an empty directory does not read before its start; the
    // name is then used alone. "gfx" and "a.png" give "gfx/a.png".
    bool needsSlash = dirLength > 0 && dir[dirLength - 1] != '/' && dir[dirLength - 1] != '\\';
    size_t n = (size_t)dirLength + (needsSlash ? 1 : 0) + std::strlen(name);
    char* path = static_cast<char*>(Runtime_Alloc(n + 1));
    if (path == nullptr) return nullptr;
    std::memcpy(path, dir, (size_t)dirLength);
    if (needsSlash) path[dirLength] = '/';
    std::strcpy(path + dirLength + (needsSlash ? 1 : 0), name);
    return path;
}
} // namespace

// The text needs no terminator, as length bounds the reading. Returns null for bad arguments,
// failed allocation or a malformed block; text without content gives an atlas with no pages. The
// caller releases the result with Atlas_Dispose.
Atlas* Atlas_Create(const char* begin, int length, const char* dir, void* rendererObject)
{
    if (begin == nullptr || length < 0) return nullptr;
    if (dir == nullptr) dir = "";
    int dirLength = (int)std::strlen(dir);
    Atlas* self = Runtime_New<Atlas>();
    if (self == nullptr) return nullptr;
    self->rendererObject = rendererObject;

    LineReader reader{begin, begin + length};
    AtlasPage* page = nullptr;
    AtlasPage* lastPage = nullptr;
    AtlasRegion* lastRegion = nullptr;
    Str line, tuple[4] = {{"", ""}, {"", ""}, {"", ""}, {"", ""}};
    while (reader.ReadLine(&line))
    {
        // Blank lines count as separators only between blocks. Inside a block one is read as a
        // line without ':' and mostly fails the load.
        if (line.begin == line.end)
        {
            page = nullptr;
            continue;
        }
        if (page == nullptr)
        {
            page = Runtime_New<AtlasPage>();
            if (page == nullptr) goto fail;
            // Linked before it is filled, so that the failure path can find and free it.
            if (lastPage)
                lastPage->next = page;
            else
                self->pages = page;
            lastPage = page;
            page->atlas = self;
            page->name = CopyStr(line);
            if (page->name == nullptr) goto fail;

            int count = reader.ReadTuple(tuple);
            if (count == 0) goto fail;
            // The size line is optional and told apart by its two elements. If it was there, the
            // format is on the following line; otherwise the tuple in hand already holds the
            // format.
            if (count == 2)
            {
                page->width = ToInt(tuple[0]);
                page->height = ToInt(tuple[1]);
                if (reader.ReadTuple(tuple) == 0) goto fail;
            }
            page->format = IndexOf(kFormatNames, 7, tuple[0]);

            if (reader.ReadTuple(tuple) == 0) goto fail;
            page->minFilter = IndexOf(kFilterNames, 7, tuple[0]);
            page->magFilter = IndexOf(kFilterNames, 7, tuple[1]);

            Str wrap;
            if (!reader.ReadValue(&wrap)) goto fail;
            if (!Matches("none", wrap))
            {
                const char first = wrap.begin < wrap.end ? *wrap.begin : 0;
                page->uWrap = first == 'y' ? ATLAS_REPEAT : ATLAS_CLAMP_TO_EDGE;
                page->vWrap = first == 'x' ? ATLAS_REPEAT : ATLAS_CLAMP_TO_EDGE;
            }

            char* path = ImagePath(dir, dirLength, page->name);
            if (path == nullptr) goto fail;
            // The path is freed right after this call, so the callee must copy whatever it wants
            // to keep.
            AtlasPage_CreateTexture(page, path);
            Runtime_Free(path);
        }
        else
        {
            AtlasRegion* region = Runtime_New<AtlasRegion>();
            if (region == nullptr) goto fail;
            if (lastRegion)
                lastRegion->next = region;
            else
                self->regions = region;
            lastRegion = region;
            region->page = page;
            region->name = CopyStr(line);
            if (region->name == nullptr) goto fail;

            Str rotate;
            if (!reader.ReadValue(&rotate)) goto fail;
            region->rotate = Matches("true", rotate);

            if (reader.ReadTuple(tuple) != 2) goto fail;
            region->x = ToInt(tuple[0]);
            region->y = ToInt(tuple[1]);
            if (reader.ReadTuple(tuple) != 2) goto fail;
            region->width = ToInt(tuple[0]);
            region->height = ToInt(tuple[1]);

            region->u = (float)region->x / (float)page->width;
            region->v = (float)region->y / (float)page->height;
            // Width and height describe the upright image, so a rotated region covers height
            // pixels across and width pixels down. With x 10, width 30, height 20 and a page 100
            // wide, u2 is 0.3 when rotated and 0.4 when not. The sums use long long because both
            // parts can be as large as INT_MAX.
            if (region->rotate)
            {
                region->u2 = (float)((long long)region->x + region->height) / (float)page->width;
                region->v2 = (float)((long long)region->y + region->width) / (float)page->height;
            }
            else
            {
                region->u2 = (float)((long long)region->x + region->width) / (float)page->width;
                region->v2 = (float)((long long)region->y + region->height) / (float)page->height;
            }

            int count = reader.ReadTuple(tuple);
            if (count == 0) goto fail;
            // Splits and pads are optional and recognised by having four elements, pads only after
            // splits. Each one found is followed by another read, so the tuple holds the original
            // size when this block ends.
            if (count == 4)
            {
                region->splits = CopyFour(tuple);
                if (region->splits == nullptr) goto fail;
                count = reader.ReadTuple(tuple);
                if (count == 0) goto fail;
                if (count == 4)
                {
                    region->pads = CopyFour(tuple);
                    if (region->pads == nullptr) goto fail;
                    if (reader.ReadTuple(tuple) == 0) goto fail;
                }
            }
            region->originalWidth = ToInt(tuple[0]);
            region->originalHeight = ToInt(tuple[1]);

            // A line without ':' leaves the previous tuple in hand.
            reader.ReadTuple(tuple);
            region->offsetX = ToInt(tuple[0]);
            region->offsetY = ToInt(tuple[1]);

            Str index;
            if (!reader.ReadValue(&index)) goto fail;
            region->index = ToInt(index);
        }
    }
    return self;

fail:
    // The lists hold the nodes read so far, so this releases them all and the caller never sees a
    // partial atlas.
    Atlas_Dispose(self);
    return nullptr;
}

Atlas* Atlas_CreateFromFile(const char* path, void* rendererObject)
{
    if (path == nullptr) return nullptr;
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    // Takes whichever separator comes later, so paths that mix both kinds work.
    const char* last = (backslash > slash) ? backslash : slash;
    int dirLength = last ? (int)(last - path) : 0;
    // A file directly under the root would otherwise get an empty directory. "/a.atlas" keeps "/",
    // while "gfx/a.atlas" gives "gfx" without its separator.
    if (last == path) dirLength = 1;
    char* dir = static_cast<char*>(Runtime_Alloc((size_t)dirLength + 1));
    if (dir == nullptr) return nullptr;
    std::memcpy(dir, path, (size_t)dirLength);
    dir[dirLength] = 0;

    Atlas* atlas = nullptr;
    int length = 0;
    char* data = Runtime_ReadFile(path, &length);
    if (data != nullptr) atlas = Atlas_Create(data, length, dir, rendererObject);
    // The atlas holds its own copies, so both buffers can go. After a failed read data is null
    // here.
    Runtime_Free(data);
    Runtime_Free(dir);
    return atlas;
}

// Walks the regions in file order and compares exactly, case included, so the first of several
// regions with one name wins. The result still belongs to the atlas.
AtlasRegion* Atlas_FindRegion(const Atlas* atlas, const char* name)
{
    if (atlas == nullptr || name == nullptr) return nullptr;
    for (AtlasRegion* r = atlas->regions; r != nullptr; r = r->next)
        if (std::strcmp(r->name, name) == 0) return r;
    return nullptr;
}

// Accepts null and partly filled atlases. Textures are released along with their pages, so regions
// must not be used for drawing afterwards; rendererObject is left to the caller.
void Atlas_Dispose(Atlas* atlas)
{
    if (atlas == nullptr) return;
    for (AtlasPage* page = atlas->pages; page != nullptr;)
    {
        AtlasPage* next = page->next;
        DisposePage(page);
        page = next;
    }
    for (AtlasRegion* region = atlas->regions; region != nullptr;)
    {
        AtlasRegion* next = region->next;
        DisposeRegion(region);
        region = next;
    }
    Runtime_Free(atlas);
}
