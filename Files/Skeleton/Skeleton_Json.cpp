/*
 * Reads a skeleton from JSON text and builds the bones, slots, skins, events and animations of a
 * SkeletonData. Parse turns the text into a json-c tree, and Reader walks that tree section by
 * section, filling the data object through small helpers that look up members and coerce values.
 * The order of sections matters: slots look up bones, skins look up slots, and animations look up
 * everything read before them. A failure stores its text in the SkeletonJson's error field; one in
 * the first four sections discards the whole result, while a failed animation is merely left out.
 * Strings handed out by the helpers point into the tree, so the tree is released last and whatever
 * must outlive it is copied.
 */
#include "Skeleton/Skeleton_Json.h"
#include "Skeleton/Skeleton_Animation.h"
#include "Skeleton/Skeleton_Attachment.h"
#include "Skeleton/Skeleton_Runtime.h"
#include "Skeleton/Skeleton_Data.h"

#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace
{
// Nesting deeper than this is refused; skeleton documents need a handful of levels.
constexpr int kMaxDepth = 512;

// Error texts are the message followed by its detail (and, for our own checks,
// a reason in brackets), cut to 255 characters.
void SetError(SkeletonJson* self, const char* message, const char* detail, const char* reason = nullptr)
{
    // The text is complete before the old error is freed, so a part may point into the old error
    // itself.
    char text[256];
    size_t n = 0;
    // Null parts are skipped, which lets callers leave out the detail or the reason. A message
    // "Invalid mesh attachment: ", detail "cape" and reason "odd vertex count" give "Invalid mesh
    // attachment: cape (odd vertex count)". The loop stops at 255 characters to keep room for the
    // terminator.
    for (const char* part : {message, detail, reason ? " (" : nullptr, reason, reason ? ")" : nullptr})
        for (; part && *part && n < sizeof text - 1; part++)
            text[n++] = *part;
    text[n] = 0;
    Runtime_Free(self->error);
    self->error = Runtime_CopyString(text);
}

bool Same(const char* a, const char* b)
{
    // A null matches nothing, not even another null, so the result of StringOf or a nameless array
    // element can be passed in unchecked.
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

int LowerAscii(unsigned char c)
{
    // Just the 26 ASCII capitals change; other bytes, such as those of multi-byte UTF-8
    // characters, pass through whatever the locale is.
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

bool SameIgnoringCase(const char* a, const char* b)
{
    // Testing *a is enough to stay inside both strings: if b ends first, its terminator differs
    // from *a and stops the loop. Neither argument may be null.
    while (*a && LowerAscii((unsigned char)*a) == LowerAscii((unsigned char)*b))
        a++, b++;
    // Equal here means that both strings ended together. After a mismatch the two characters
    // differ, and if a ended first, b still has a character that is not the terminator.
    return LowerAscii((unsigned char)*a) == LowerAscii((unsigned char)*b);
}

// The runtime holds every number as a float: out-of-range values become
// infinities, and an integer is that float truncated toward zero (saturated).
float ToFloat(double value)
{
    // The bound is the largest finite float. Converting a double beyond the float range is
    // undefined in C++, so those values are replaced before the cast. A NaN fails both comparisons
    // and is converted as it is.
    if (value > 3.4028234663852886e38) return INFINITY;
    if (value < -3.4028234663852886e38) return -INFINITY;
    return (float)value;
}

int TruncateToInt(float value)
{
    // A NaN is the one value unequal to itself. Casting it to int would be undefined, so it
    // becomes 0.
    if (!(value == value)) return 0;
    // As a float, 2147483647 rounds up to 2147483648, which no longer fits an int; hence >= rather
    // than >. Inside the limits the cast drops the fraction: 2.9 gives 2 and -2.9 gives -2.
    if (value >= 2147483647.0f) return 2147483647;
    if (value <= -2147483648.0f) return -2147483647 - 1;
    return (int)value;
}

bool IsNumber(const json_object* v)
{
    // json-c represents a JSON null as a null pointer and accepts one in its type test, so callers
    // may pass a missing member or a null element here.
    return json_object_is_type(v, json_type_double) || json_object_is_type(v, json_type_int);
}

// A value read as a number: 0 when it is none.
float FloatOf(json_object* v)
{
    // The type test comes first because json-c would otherwise convert other types too, for
    // instance parse a string such as "12" into a number. Here such a string counts as 0.
    return IsNumber(v) ? ToFloat(json_object_get_double(v)) : 0;
}

// A value read as an integer: true is 1; 0 when it is neither number nor boolean.
int IntOf(json_object* v)
{
    // Going through float is deliberate even for JSON integers, and it costs precision above 2^24:
    // 16777217 is read as 16777216.
    if (IsNumber(v)) return TruncateToInt(FloatOf(v));
    return json_object_is_type(v, json_type_boolean) ? json_object_get_boolean(v) : 0;
}

// A value's text; none when it is not a string.
const char* StringOf(json_object* v)
{
    // Without the type test json-c would return the serialized text of a non-string value. The
    // returned pointer belongs to the JSON value and is valid no longer than the tree.
    return json_object_is_type(v, json_type_string) ? json_object_get_string(v) : nullptr;
}

// Elements of an array or members of an object; 0 for anything else.
int CountOf(json_object* v)
{
    // A null pointer is neither array nor object and counts as 0, so a missing section looks the
    // same as an empty one to callers that test the count alone.
    if (json_object_is_type(v, json_type_array)) return (int)json_object_array_length(v);
    if (json_object_is_type(v, json_type_object)) return json_object_object_length(v);
    return 0;
}

// The first member of an object whose name matches, ASCII letter case ignored;
// none for anything but an object. *found tells a member holding null (whose
// value is none) from a missing one.
json_object* Member(json_object* map, const char* name, bool* found = nullptr)
{
    if (found) *found = false;
    if (!json_object_is_type(map, json_type_object)) return nullptr;
    // json-c keeps members in the order of insertion, so of two keys that differ in letter case
    // alone, the one that came first in the text wins.
    for (lh_entry* e = lh_table_head(json_object_get_object(map)); e != nullptr; e = lh_entry_next(e))
        if (SameIgnoringCase(static_cast<const char*>(lh_entry_k(e)), name))
        {
            // The value may be a null pointer although the member exists, so callers that treat
            // null differently from absence must look at *found, not at the result.
            if (found) *found = true;
            return static_cast<json_object*>(lh_entry_v(e));
        }
    return nullptr;
}

// A member's text, number or integer as above; the default when there is no such member.
const char* String(json_object* map, const char* name, const char* defaultValue)
{
    bool found;
    json_object* v = Member(map, name, &found);
    // The default stands in for a missing member alone. A member of the wrong type, or null,
    // yields none even when a default was given.
    return found ? StringOf(v) : defaultValue;
}

float Float(json_object* map, const char* name, float defaultValue)
{
    bool found;
    json_object* v = Member(map, name, &found);
    // The same rule for numbers: "scaleX": null gives 0, whereas leaving scaleX out gives the
    // default, 1 for a bone.
    return found ? FloatOf(v) : defaultValue;
}

int Int(json_object* map, const char* name, int defaultValue)
{
    bool found;
    json_object* v = Member(map, name, &found);
    // Booleans work as well, through IntOf: "inheritScale": false gives 0 and true gives 1.
    return found ? IntOf(v) : defaultValue;
}

// The elements of an array, or the members of an object with their names, in
// order, each with its position; nothing for any other value. Array elements
// have no name.
struct Child
{
    // Points into the JSON tree; null for an array element.
    const char* name;
    json_object* value;
    // Zero-based position. The timeline readers use it as the frame index, which stays in range
    // because the timelines are created with CountOf of the same node.
    int index;
};

// A range for range-based for loops over a node it does not own. The node must stay alive and
// unchanged while it is being walked. A null node is allowed and yields nothing.
class Children
{
public:
    explicit Children(json_object* node) : m_node(node) {}

    // Walks in one of two modes: with m_array set it fetches elements by index, otherwise it
    // follows the linked entries of the object's table and counts along.
    class Iterator
    {
    public:
        Iterator(json_object* array, size_t index, lh_entry* entry) : m_array(array), m_index(index), m_entry(entry)
        {
        }
        Child operator*() const
        {
            if (m_array != nullptr) return {nullptr, json_object_array_get_idx(m_array, m_index), (int)m_index};
            return {static_cast<const char*>(lh_entry_k(m_entry)), static_cast<json_object*>(lh_entry_v(m_entry)),
                    (int)m_index};
        }
        Iterator& operator++()
        {
            // An array needs no entry, as its elements are fetched by index on dereference.
            if (m_array == nullptr) m_entry = lh_entry_next(m_entry);
            m_index++;
            return *this;
        }
        // Comparing positions is enough because both iterators come from the same node. It also
        // spares end() from having to know the entry behind the last member.
        bool operator!=(const Iterator& other) const { return m_index != other.m_index; }

    private:
        json_object* m_array;
        size_t m_index;
        lh_entry* m_entry;
    };

    Iterator begin() const
    {
        // Arrays carry the node and no entry; objects carry the first entry and no node. The
        // iterator tells its mode from that.
        if (json_object_is_type(m_node, json_type_array)) return {m_node, 0, nullptr};
        if (json_object_is_type(m_node, json_type_object))
            return {nullptr, 0, lh_table_head(json_object_get_object(m_node))};
        return end();
    }
    Iterator end() const
    {
        if (json_object_is_type(m_node, json_type_array)) return {m_node, json_object_array_length(m_node), nullptr};
        // For an object the end position is the member count, and for any other non-array value it
        // is 0, which equals the start.
        return {nullptr, (size_t)CountOf(m_node), nullptr};
    }

private:
    json_object* m_node;
};

float MaxDuration(float duration, const Timeline* timeline)
{
    // An animation lasts as long as its longest timeline, so Add folds the timelines in one at a
    // time with this.
    const float last = Timeline_GetDuration(timeline);
    return last > duration ? last : duration;
}

// Numbers of an array into a new float array of its size, times scale.
float* ReadFloats(json_object* array, float scale)
{
    // Null can mean failed memory or, depending on the allocator, an empty array. Callers
    // therefore do not judge by the pointer alone but compare the count they stored with the count
    // they expected.
    float* values = Runtime_NewArray<float>(CountOf(array));
    if (values == nullptr) return nullptr;
    int i = 0;
    for (Child v : Children(array))
        values[i++] = FloatOf(v.value) * scale;
    return values;
}

int* ReadInts(json_object* array)
{
    // Elements that are not numbers or booleans become 0 instead of failing; where the range
    // matters, the caller checks the values afterwards.
    int* values = Runtime_NewArray<int>(CountOf(array));
    if (values == nullptr) return nullptr;
    int i = 0;
    for (Child v : Children(array))
        values[i++] = IntOf(v.value);
    return values;
}

// Triangles must index existing vertices, whole triangles at a time.
bool TrianglesValid(const int* triangles, int count, int vertexCount)
{
    // The count is in indices, the limit in vertices, not in floats. With 4 vertices, 6 indices
    // from 0 to 3 pass; 5 indices fail for the incomplete triangle, and an index of 4 fails for
    // its range.
    if (count % 3 != 0) return false;
    for (int i = 0; i < count; i++)
        if (triangles[i] < 0 || triangles[i] >= vertexCount) return false;
    return true;
}

// The state of one read: the SkeletonJson supplying scale, loader and error field, and the data
// being filled. Methods return false once an error has been set, with exceptions noted at
// ReadEdgesAndSize. Finished objects are appended to data at once, so on failure the caller has a
// single thing to dispose of.
struct Reader
{
    SkeletonJson* self;
    SkeletonData* data;

    // Returns false so that a caller can write "return Fail(...)". A later call replaces the
    // earlier text, so after a failure callers should stop rather than go on and fail again.
    bool Fail(const char* message, const char* detail, const char* reason = nullptr)
    {
        SetError(self, message, detail, reason);
        return false;
    }

    void ReadColor(json_object* map, float* r, float* g, float* b, float* a)
    {
        // Without a colour the four channels keep what the object was created with. The digits are
        // read in the order r, g, b, a.
        const char* color = String(map, "color", nullptr);
        if (color == nullptr) return;
        *r = SkeletonJson_ToColor(color, 0);
        *g = SkeletonJson_ToColor(color, 1);
        *b = SkeletonJson_ToColor(color, 2);
        *a = SkeletonJson_ToColor(color, 3);
    }

    bool ReadBones(json_object* root)
    {
        json_object* bones = Member(root, "bones");
        // Bones are the one required section: a missing, non-array or empty one fails the read,
        // unlike the sections below, which may be absent.
        if (!json_object_is_type(bones, json_type_array)) return Fail("Missing or invalid member: ", "bones");
        if (CountOf(bones) == 0) return Fail("Skeleton has no bones", nullptr);
        data->bones = Runtime_NewArray<BoneData*>(CountOf(bones));
        if (data->bones == nullptr) return Fail("Out of memory reading ", "bones");
        const float scale = self->scale;
        for (Child entry : Children(bones))
        {
            json_object* map = entry.value;
            BoneData* parent = nullptr;
            const char* parentName = String(map, "parent", nullptr);
            if (parentName != nullptr)
            {
                // The search covers the bones read so far, so a parent has to come before its
                // children in the document. This is what gives the data its parents-first order.
                parent = SkeletonData_FindBone(data, parentName);
                if (parent == nullptr) return Fail("Parent bone not found: ", parentName);
            }
            const char* name = String(map, "name", nullptr);
            if (name == nullptr) return Fail("Missing or invalid member: ", "bone name");
            BoneData* bone = BoneData_Create(name, parent);
            if (bone == nullptr) return Fail("Out of memory reading bone ", name);
            // The array was sized for the whole section, but the count grows one finished bone at
            // a time. Lookups and disposal thus never meet an unfilled place, and a failure
            // further on leaves this bone owned by data.
            data->bones[data->bonesCount++] = bone;
            // Lengths and positions are multiplied by the scale; rotation and the scale factors
            // are not, as they do not depend on the unit of length.
            bone->length = Float(map, "length", 0) * scale;
            bone->x = Float(map, "x", 0) * scale;
            bone->y = Float(map, "y", 0) * scale;
            bone->rotation = Float(map, "rotation", 0);
            bone->scaleX = Float(map, "scaleX", 1);
            bone->scaleY = Float(map, "scaleY", 1);
            bone->inheritScale = Int(map, "inheritScale", 1);
            bone->inheritRotation = Int(map, "inheritRotation", 1);
        }
        return true;
    }

    bool ReadSlots(json_object* root)
    {
        json_object* slots = Member(root, "slots");
        // An absent or empty slots member is valid and leaves a skeleton without slots.
        if (CountOf(slots) == 0) return true;
        data->slots = Runtime_NewArray<SlotData*>(CountOf(slots));
        if (data->slots == nullptr) return Fail("Out of memory reading ", "slots");
        for (Child slotMap : Children(slots))
        {
            json_object* map = slotMap.value;
            const char* boneName = String(map, "bone", nullptr);
            // A slot without a usable bone name and one naming an unknown bone take the same error
            // path; in the first case the message simply has no detail.
            BoneData* bone = boneName ? SkeletonData_FindBone(data, boneName) : nullptr;
            if (bone == nullptr) return Fail("spSlot bone not found: ", boneName);
            const char* name = String(map, "name", nullptr);
            if (name == nullptr) return Fail("Missing or invalid member: ", "slot name");
            SlotData* slot = SlotData_Create(name, bone);
            if (slot == nullptr) return Fail("Out of memory reading slot ", name);
            data->slots[data->slotsCount++] = slot;
            ReadColor(map, &slot->r, &slot->g, &slot->b, &slot->a);
            bool found;
            json_object* attachment = Member(map, "attachment", &found);
            // An explicit null, or a value that is not a string, clears the setup attachment,
            // while a missing member leaves the slot as created.
            if (found) SlotData_SetAttachmentName(slot, StringOf(attachment));
            slot->additiveBlending = Int(map, "additive", 0);
        }
        return true;
    }

    bool ReadRegion(RegionAttachment* region, json_object* map, const char* path)
    {
        const float scale = self->scale;
        region->path = Runtime_CopyString(path);
        region->x = Float(map, "x", 0) * scale;
        region->y = Float(map, "y", 0) * scale;
        region->scaleX = Float(map, "scaleX", 1);
        region->scaleY = Float(map, "scaleY", 1);
        region->rotation = Float(map, "rotation", 0);
        region->width = Float(map, "width", 32) * scale;
        region->height = Float(map, "height", 32) * scale;
        ReadColor(map, &region->r, &region->g, &region->b, &region->a);
        // Done after position, scale, rotation and size are all set, since the offsets are
        // computed from the fields as they stand at the call.
        RegionAttachment_UpdateOffset(region);
        return true;
    }

    // A required array member of an attachment.
    json_object* RequireArray(json_object* map, const char* member, const char* kind, const char* name)
    {
        json_object* array = Member(map, member);
        if (!json_object_is_type(array, json_type_array))
        {
            // A local buffer is enough, because SetError copies the text before this function
            // returns.
            char reason[64];
            std::snprintf(reason, sizeof reason, "no \"%s\" array", member);
            Fail(kind, name, reason);
            return nullptr;
        }
        return array;
    }

    bool ReadEdgesAndSize(json_object* map, int* edgesCount, int** edges, float* width, float* height)
    {
        json_object* entry = Member(map, "edges");
        // Edges are optional, and an empty list leaves both fields untouched. The count is written
        // after the allocation succeeded, so it does not claim elements that are not there.
        if (CountOf(entry) > 0)
        {
            *edges = ReadInts(entry);
            // Sets no error itself; both callers add the message, as memory is the one thing that
            // can fail here.
            if (*edges == nullptr) return false;
            *edgesCount = CountOf(entry);
        }
        *width = Float(map, "width", 32) * self->scale;
        *height = Float(map, "height", 32) * self->scale;
        return true;
    }

    bool ReadMesh(MeshAttachment* mesh, json_object* map, const char* path, const char* name)
    {
        static const char* kKind = "Invalid mesh attachment: ";
        mesh->path = Runtime_CopyString(path);
        // Each lookup runs only if the one before succeeded. The chain stops at the first missing
        // array, so its error is not replaced by one about the next.
        json_object* vertices = RequireArray(map, "vertices", kKind, name);
        json_object* triangles = vertices ? RequireArray(map, "triangles", kKind, name) : nullptr;
        json_object* uvs = triangles ? RequireArray(map, "uvs", kKind, name) : nullptr;
        if (uvs == nullptr) return false;
        const int verticesCount = CountOf(vertices), trianglesCount = CountOf(triangles);
        // The counts are in floats, x and y alternating: a quad has 4 vertices, a verticesCount of
        // 8 and also 8 uv numbers.
        if (verticesCount % 2 != 0) return Fail(kKind, name, "odd vertex count");
        if (CountOf(uvs) != verticesCount) return Fail(kKind, name, "uvs do not match the vertices");
        mesh->vertices = ReadFloats(vertices, self->scale);
        // The stored count drops to 0 when the allocation fails, so that the attachment stays
        // consistent for disposal. The comparison below turns the difference into an error, and an
        // empty array with a null pointer still passes as 0 equals 0.
        mesh->verticesCount = mesh->vertices ? verticesCount : 0;
        mesh->triangles = ReadInts(triangles);
        mesh->trianglesCount = mesh->triangles ? trianglesCount : 0;
        // Texture coordinates are not lengths, so the skeleton scale does not apply to them.
        mesh->regionUVs = ReadFloats(uvs, 1);
        if (mesh->verticesCount != verticesCount || mesh->trianglesCount != trianglesCount ||
            (verticesCount > 0 && mesh->regionUVs == nullptr))
            return Fail("Out of memory reading attachment ", name);
        // Halved because the indices refer to vertices, each of which takes two floats. Checking
        // here means later users of the mesh can index without testing.
        if (!TrianglesValid(mesh->triangles, mesh->trianglesCount, mesh->verticesCount / 2))
            return Fail(kKind, name, "triangle index out of range");
        MeshAttachment_UpdateUVs(mesh);
        ReadColor(map, &mesh->r, &mesh->g, &mesh->b, &mesh->a);
        mesh->hullLength = Int(map, "hull", 0);
        // The right-hand side runs if the edges could not be allocated; it sets the error and
        // makes the result false.
        return ReadEdgesAndSize(map, &mesh->edgesCount, &mesh->edges, &mesh->width, &mesh->height) ||
               Fail("Out of memory reading attachment ", name);
    }

    bool ReadSkinnedMesh(SkinnedMeshAttachment* mesh, json_object* map, const char* path, const char* name)
    {
        static const char* kKind = "Invalid skinned mesh attachment: ";
        mesh->path = Runtime_CopyString(path);
        json_object* uvs = RequireArray(map, "uvs", kKind, name);
        json_object* vertices = uvs ? RequireArray(map, "vertices", kKind, name) : nullptr;
        json_object* triangles = vertices ? RequireArray(map, "triangles", kKind, name) : nullptr;
        if (triangles == nullptr) return false;
        const int uvsCount = CountOf(uvs);
        // This count also fixes how many vertices the weighted list below must describe, as that
        // list carries no total of its own.
        if (uvsCount % 2 != 0) return Fail(kKind, name, "odd uv count");
        mesh->regionUVs = ReadFloats(uvs, 1);
        mesh->uvsCount = mesh->regionUVs ? uvsCount : 0;
        if (mesh->uvsCount != uvsCount) return Fail("Out of memory reading attachment ", name);

        // Groups of a bone count n, then n entries of bone index, x, y, weight.
        // Checked in a first pass, so the arrays are sized from what is there.
        const int n = CountOf(vertices);
        auto value = [vertices](int i) { return json_object_array_get_idx(vertices, (size_t)i); };
        int bonesCount = 0, weightsCount = 0, vertexCount = 0;
        const char* fault = nullptr;
        for (int i = 0; i < n && fault == nullptr;)
        {
            const int boneCount = IntOf(value(i++));
            // i already stands behind the bone count, so n - i numbers remain and each entry takes
            // four. Dividing the remainder instead of multiplying boneCount keeps a huge count
            // from overflowing.
            if (boneCount < 0 || boneCount > (n - i) / 4)
            {
                fault = "vertex bone count out of range";
                break;
            }
            for (int k = 0; k < boneCount; k++)
            {
                const int bone = IntOf(value(i + k * 4));
                // The fault ends the outer loop through its condition. The rest of this group may
                // still be scanned, which is harmless because the group is known to fit into the
                // array.
                if (bone < 0 || bone >= data->bonesCount) fault = "bone index out of range";
            }
            i += boneCount * 4;
            // One place for the count itself plus one per bone index. The vertex [2, 0, 10, 20,
            // 0.5, 1, 30, 40, 0.5] adds 3 to bonesCount (2, 0, 1), 6 to weightsCount (10, 20, 0.5,
            // 30, 40, 0.5) and 1 to vertexCount.
            bonesCount += boneCount + 1;
            weightsCount += boneCount * 3;
            vertexCount++;
        }
        // A vertex with no bones still counts as a vertex and needs its uv pair. For 4 vertices
        // uvsCount must be 8.
        if (fault == nullptr && vertexCount * 2 != mesh->uvsCount) fault = "vertices do not match the uvs";
        if (fault != nullptr) return Fail(kKind, name, fault);
        mesh->bones = Runtime_NewArray<int>(bonesCount);
        mesh->weights = Runtime_NewArray<float>(weightsCount);
        // Null is an error only where something was asked for; a mesh without vertices has both
        // counts at 0.
        if ((bonesCount > 0 && mesh->bones == nullptr) || (weightsCount > 0 && mesh->weights == nullptr))
            return Fail("Out of memory reading attachment ", name);
        mesh->bonesCount = bonesCount;
        mesh->weightsCount = weightsCount;
        const float scale = self->scale;
        // The second pass repeats the walk of the first without checks, because the same values
        // were just verified. Any change to how the first pass steps or counts must be made here
        // too, or the writes run past the arrays.
        for (int i = 0, b = 0, w = 0; i < n;)
        {
            const int boneCount = IntOf(value(i++));
            mesh->bones[b++] = boneCount;
            for (const int end = i + boneCount * 4; i < end; i += 4, w += 3)
            {
                mesh->bones[b++] = IntOf(value(i));
                // x and y are positions and take the scale; the third number is the bone's
                // influence and stays as given.
                mesh->weights[w] = FloatOf(value(i + 1)) * scale;
                mesh->weights[w + 1] = FloatOf(value(i + 2)) * scale;
                mesh->weights[w + 2] = FloatOf(value(i + 3));
            }
        }

        const int trianglesCount = CountOf(triangles);
        mesh->triangles = ReadInts(triangles);
        mesh->trianglesCount = mesh->triangles ? trianglesCount : 0;
        if (mesh->trianglesCount != trianglesCount) return Fail("Out of memory reading attachment ", name);
        // Uses the number of groups found in the first pass, since the vertex list of a skinned
        // mesh has a varying length per vertex and cannot just be halved.
        if (!TrianglesValid(mesh->triangles, mesh->trianglesCount, vertexCount))
            return Fail(kKind, name, "triangle index out of range");
        SkinnedMeshAttachment_UpdateUVs(mesh);
        ReadColor(map, &mesh->r, &mesh->g, &mesh->b, &mesh->a);
        mesh->hullLength = Int(map, "hull", 0);
        return ReadEdgesAndSize(map, &mesh->edgesCount, &mesh->edges, &mesh->width, &mesh->height) ||
               Fail("Out of memory reading attachment ", name);
    }

    bool ReadBoundingBox(BoundingBoxAttachment* box, json_object* map, const char* name)
    {
        static const char* kKind = "Invalid bounding box attachment: ";
        json_object* vertices = RequireArray(map, "vertices", kKind, name);
        if (vertices == nullptr) return false;
        const int verticesCount = CountOf(vertices);
        // A polygon is stored as x, y pairs, so a triangle has a verticesCount of 6.
        if (verticesCount % 2 != 0) return Fail(kKind, name, "odd vertex count");
        box->vertices = ReadFloats(vertices, self->scale);
        box->verticesCount = box->vertices ? verticesCount : 0;
        if (box->verticesCount != verticesCount) return Fail("Out of memory reading attachment ", name);
        return true;
    }

    bool ReadAttachment(Skin* skin, int slotIndex, Child entry)
    {
        json_object* map = entry.value;
        const char* skinAttachmentName = entry.name;
        // The names fall back in a chain: path defaults to name, and name to the key in the skin.
        // An entry "hat" with the name "hats/red" and no path is loaded with the path "hats/red"
        // but is still looked up as "hat".
        const char* name = String(map, "name", skinAttachmentName);
        const char* path = String(map, "path", name);
        const char* typeName = String(map, "type", "region");
        int type;
        // Type names are compared exactly, unlike member names. A type that is present but not a
        // string is none and ends in the error below.
        if (Same(typeName, "region"))
            type = ATTACHMENT_REGION;
        else if (Same(typeName, "mesh"))
            type = ATTACHMENT_MESH;
        else if (Same(typeName, "skinnedmesh"))
            type = ATTACHMENT_SKINNED_MESH;
        else if (Same(typeName, "boundingbox"))
            type = ATTACHMENT_BOUNDING_BOX;
        else
            return Fail("Unknown attachment type: ", typeName);

        AttachmentLoader* loader = self->attachmentLoader;
        Attachment* attachment = AttachmentLoader_NewAttachment(loader, skin, type, name, path);
        if (attachment == nullptr)
        {
            // A loader that returns nothing has two meanings: with error1 set the read fails with
            // the loader's text, without it the entry is skipped and reading goes on.
            if (loader->error1 != nullptr) return Fail(loader->error1, loader->error2);
            return true;
        }
        // A loader of the caller's making could answer with another kind.
        if (attachment->type != type)
        {
            Attachment_Dispose(attachment);
            return Fail("Unknown attachment type: ", typeName);
        }
        // From here until it is added to the skin the attachment belongs to this method. The casts
        // below rely on the type check above and on each kind starting with the common Attachment.
        bool ok = true;
        switch (type)
        {
            case ATTACHMENT_REGION:
                ok = ReadRegion(reinterpret_cast<RegionAttachment*>(attachment), map, path);
                break;
            case ATTACHMENT_MESH:
                ok = ReadMesh(reinterpret_cast<MeshAttachment*>(attachment), map, path, name);
                break;
            case ATTACHMENT_SKINNED_MESH:
                ok = ReadSkinnedMesh(reinterpret_cast<SkinnedMeshAttachment*>(attachment), map, path, name);
                break;
            case ATTACHMENT_BOUNDING_BOX:
                ok = ReadBoundingBox(reinterpret_cast<BoundingBoxAttachment*>(attachment), map, name);
                break;
        }
        if (!ok)
        {
            // The partly filled attachment is released here, as no skin knows of it yet. The error
            // was already set by the method that failed.
            Attachment_Dispose(attachment);
            return false;
        }
        // Filed under the key from the document rather than under name, because slots and
        // timelines refer to attachments by that key. The skin owns the attachment from now on.
        Skin_AddAttachment(skin, slotIndex, skinAttachmentName, attachment);
        return true;
    }

    bool ReadSkins(json_object* root)
    {
        json_object* skins = Member(root, "skins");
        if (CountOf(skins) == 0) return true;
        // The skin's name is its key, so a non-empty array, whose elements have no keys, is
        // refused. Empty values of any type were let through above.
        if (!json_object_is_type(skins, json_type_object)) return Fail("Missing or invalid member: ", "skins");
        data->skins = Runtime_NewArray<Skin*>(CountOf(skins));
        if (data->skins == nullptr) return Fail("Out of memory reading ", "skins");
        for (Child skinMap : Children(skins))
        {
            if (CountOf(skinMap.value) > 0 && !json_object_is_type(skinMap.value, json_type_object))
                return Fail("Missing or invalid member: ", "skin", skinMap.name);
            Skin* skin = Skin_Create(skinMap.name);
            if (skin == nullptr) return Fail("Out of memory reading skin ", skinMap.name);
            // Added before its attachments are read, so that a failure inside the skin is cleaned
            // up together with data.
            data->skins[data->skinsCount++] = skin;
            // The default skin is also an element of skins; defaultSkin is a second pointer to it,
            // not a separate object.
            if (Same(skinMap.name, "default")) data->defaultSkin = skin;
            for (Child slotMap : Children(skinMap.value))
            {
                if (CountOf(slotMap.value) > 0 && !json_object_is_type(slotMap.value, json_type_object))
                    return Fail("Missing or invalid member: ", "skin slot", slotMap.name);
                // A slot the skeleton lacks gives -1 and is not an error here: its attachments are
                // still stored under that index. A deform timeline for such a slot is refused
                // later.
                const int slotIndex = SkeletonData_FindSlotIndex(data, slotMap.name);
                for (Child entry : Children(slotMap.value))
                    if (!ReadAttachment(skin, slotIndex, entry)) return false;
            }
        }
        return true;
    }

    bool ReadEvents(json_object* root)
    {
        json_object* events = Member(root, "events");
        if (CountOf(events) == 0) return true;
        // Events are named by their keys, so, as with skins, a non-empty section must be an
        // object.
        if (!json_object_is_type(events, json_type_object)) return Fail("Missing or invalid member: ", "events");
        data->events = Runtime_NewArray<EventData*>(CountOf(events));
        if (data->events == nullptr) return Fail("Out of memory reading ", "events");
        for (Child entry : Children(events))
        {
            json_object* map = entry.value;
            EventData* event = EventData_Create(entry.name);
            if (event == nullptr) return Fail("Out of memory reading event ", entry.name);
            data->events[data->eventsCount++] = event;
            // These values are the defaults for event frames in the animations, which may override
            // each of them separately.
            event->intValue = Int(map, "int", 0);
            event->floatValue = Float(map, "float", 0);
            event->stringValue = Runtime_CopyString(String(map, "string", nullptr));
        }
        return true;
    }

    // Curve of the segment after a frame: "stepped", or four Bezier numbers.
    bool ReadCurve(CurveTimeline* timeline, int frameIndex, json_object* frame, const char* animationName)
    {
        // Any other value, or no curve at all, leaves the segment as the timeline was created.
        json_object* curve = Member(frame, "curve");
        if (Same(StringOf(curve), "stepped"))
            CurveTimeline_SetStepped(timeline, frameIndex);
        else if (json_object_is_type(curve, json_type_array))
        {
            float c[4];
            int n = 0;
            for (Child v : Children(curve))
            {
                // Numbers beyond the fourth are ignored; fewer than four are an error, because a
                // Bezier segment needs two control points of two coordinates.
                if (n == 4) break;
                c[n++] = FloatOf(v.value);
            }
            if (n < 4) return Fail("Invalid curve in animation: ", animationName, "fewer than four numbers");
            CurveTimeline_SetCurve(timeline, frameIndex, c[0], c[1], c[2], c[3]);
        }
        return true;
    }

    bool Add(Animation* animation, Timeline* timeline)
    {
        // Accepts null so that a caller whose creation failed can write "return Add(animation,
        // nullptr)" and get the same message. Until this call succeeds, a timeline is not part of
        // the animation, so a reader that gives up earlier has to dispose of it.
        if (timeline == nullptr) return Fail("Out of memory reading animation ", animation->name);
        if (!Animation_AddTimeline(animation, timeline))
            return Fail("Out of memory reading animation ", animation->name);
        animation->duration = MaxDuration(animation->duration, timeline);
        return true;
    }

    bool ReadSlotTimelines(Animation* animation, json_object* slots)
    {
        for (Child slotMap : Children(slots))
        {
            const int slotIndex = SkeletonData_FindSlotIndex(data, slotMap.name);
            // Unlike in a skin, an unknown slot is an error here, since its index would be used to
            // reach the slot when the animation plays.
            if (slotIndex == -1) return Fail("Slot not found: ", slotMap.name);
            for (Child array : Children(slotMap.value))
            {
                const int framesCount = CountOf(array.value);
                if (Same(array.name, "color"))
                {
                    ColorTimeline* timeline = ColorTimeline_Create(framesCount);
                    if (timeline == nullptr) return Add(animation, nullptr);
                    timeline->slotIndex = slotIndex;
                    for (Child frame : Children(array.value))
                    {
                        const char* color = String(frame.value, "color", nullptr);
                        // The colour is the point of such a frame, so a missing one is an error,
                        // whereas a missing time simply means 0.
                        if (color == nullptr)
                        {
                            Timeline_Dispose(&timeline->super.super);
                            return Fail("Missing or invalid member: ", "color", animation->name);
                        }
                        ColorTimeline_SetFrame(timeline, frame.index, Float(frame.value, "time", 0),
                                               SkeletonJson_ToColor(color, 0), SkeletonJson_ToColor(color, 1),
                                               SkeletonJson_ToColor(color, 2), SkeletonJson_ToColor(color, 3));
                        if (!ReadCurve(&timeline->super, frame.index, frame.value, animation->name))
                        {
                            Timeline_Dispose(&timeline->super.super);
                            return false;
                        }
                    }
                    if (!Add(animation, &timeline->super.super)) return false;
                }
                else if (Same(array.name, "attachment"))
                {
                    AttachmentTimeline* timeline = AttachmentTimeline_Create(framesCount);
                    if (timeline == nullptr) return Add(animation, nullptr);
                    timeline->slotIndex = slotIndex;
                    for (Child frame : Children(array.value))
                    {
                        bool found;
                        json_object* name = Member(frame.value, "name", &found);
                        // Null and absence differ here: "name": null is a valid frame that shows
                        // no attachment, while a frame without the member is refused.
                        if (!found)
                        {
                            Timeline_Dispose(&timeline->super);
                            return Fail("Missing or invalid member: ", "attachment name", animation->name);
                        }
                        AttachmentTimeline_SetFrame(timeline, frame.index, Float(frame.value, "time", 0),
                                                    StringOf(name)); // none for null
                    }
                    if (!Add(animation, &timeline->super)) return false;
                }
                else
                    return Fail("Invalid timeline type for a slot: ", array.name);
            }
        }
        return true;
    }

    bool ReadBoneTimelines(Animation* animation, json_object* bones)
    {
        for (Child boneMap : Children(bones))
        {
            const int boneIndex = SkeletonData_FindBoneIndex(data, boneMap.name);
            if (boneIndex == -1) return Fail("spBone not found: ", boneMap.name);
            for (Child array : Children(boneMap.value))
            {
                const bool rotate = Same(array.name, "rotate");
                const bool translate = Same(array.name, "translate");
                const bool scale = Same(array.name, "scale");
                // The kind is settled before anything is allocated, so this exit has nothing to
                // release.
                if (!rotate && !translate && !scale)
                    return Fail("Invalid timeline type for a bone: ", array.name);
                const int framesCount = CountOf(array.value);
                BoneTimeline* timeline = rotate      ? RotateTimeline_Create(framesCount)
                                         : translate ? TranslateTimeline_Create(framesCount)
                                                     : ScaleTimeline_Create(framesCount);
                if (timeline == nullptr) return Add(animation, nullptr);
                timeline->boneIndex = boneIndex;
                // Translations are lengths and follow the skeleton scale. Scale frames are plain
                // factors and use 1, although both kinds go through the same frame setter below.
                const float timelineScale = translate ? self->scale : 1;
                for (Child frame : Children(array.value))
                {
                    const float time = Float(frame.value, "time", 0);
                    if (rotate)
                        RotateTimeline_SetFrame(timeline, frame.index, time, Float(frame.value, "angle", 0));
                    else
                        TranslateTimeline_SetFrame(timeline, frame.index, time,
                                                   Float(frame.value, "x", 0) * timelineScale,
                                                   Float(frame.value, "y", 0) * timelineScale);
                    if (!ReadCurve(&timeline->super, frame.index, frame.value, animation->name))
                    {
                        Timeline_Dispose(&timeline->super.super);
                        return false;
                    }
                }
                if (!Add(animation, &timeline->super.super)) return false;
            }
        }
        return true;
    }

    bool ReadDeformFrames(FFDTimeline* timeline, json_object* array, const char* animationName)
    {
        // The caller has to set timeline->attachment before this call. On failure the timeline
        // stays with the caller, and just the scratch buffer is released here.
        const Attachment* attachment = timeline->attachment;
        // Stays null for a skinned mesh. Frames of a plain mesh are stored as final positions,
        // setup vertex plus offset, and those of a skinned mesh as bare offsets.
        const MeshAttachment* mesh = attachment->type == ATTACHMENT_MESH
                                         ? reinterpret_cast<const MeshAttachment*>(attachment)
                                         : nullptr;
        const int count = timeline->frameVerticesCount;
        // One element more than needed, so that a count of 0 still requests memory and null can
        // only mean failure.
        float* values = static_cast<float*>(Runtime_Calloc((size_t)count + 1, sizeof(float)));
        if (values == nullptr) return Fail("Out of memory reading animation ", animationName);
        const float scale = self->scale;
        for (Child frame : Children(array))
        {
            bool found;
            json_object* vertices = Member(frame.value, "vertices", &found);
            // The buffer serves all frames in turn, and a frame may cover part of it, so what the
            // previous frame wrote must be cleared first.
            std::memset(values, 0, sizeof(float) * (size_t)count);
            if (!found)
            {
                // A frame without vertices means no deformation: the setup positions for a plain
                // mesh, zero offsets for a skinned one.
                if (mesh != nullptr && count > 0)
                    std::memcpy(values, mesh->vertices, sizeof(float) * (size_t)count);
            }
            else
            {
                const int offset = Int(frame.value, "offset", 0);
                // The offset is checked first, so count - offset cannot be negative or overflow.
                // With a count of 8 and an offset of 6, two numbers fit and three are refused.
                if (offset < 0 || offset > count || CountOf(vertices) > count - offset)
                {
                    Runtime_Free(values);
                    return Fail("Invalid deform frame for attachment: ", attachment->name,
                                "vertices out of range");
                }
                for (Child vertex : Children(vertices))
                {
                    const float value = FloatOf(vertex.value);
                    // With an offset of 2, a scale of 2 and the vertices [1, 3], values[2] becomes
                    // 2 and values[3] becomes 6; the rest stays 0 until the setup positions are
                    // added.
                    values[offset + vertex.index] = scale == 1 ? value : value * scale;
                }
                // These setup vertices were already scaled when the mesh was read, so the scaled
                // offsets can be added directly.
                if (mesh != nullptr)
                    for (int k = 0; k < count; k++)
                        values[k] += mesh->vertices[k];
            }
            FFDTimeline_SetFrame(timeline, frame.index, Float(frame.value, "time", 0), values);
            if (!ReadCurve(&timeline->super, frame.index, frame.value, animationName))
            {
                Runtime_Free(values);
                return false;
            }
        }
        Runtime_Free(values);
        return true;
    }

    bool ReadDeformTimelines(Animation* animation, json_object* ffd)
    {
        // Three levels of names: skin, slot, attachment. Each attachment found holds one array of
        // frames and becomes one timeline, which is also how ReadAnimation counts them.
        for (Child ffdMap : Children(ffd))
        {
            Skin* skin = SkeletonData_FindSkin(data, ffdMap.name);
            for (Child slotMap : Children(ffdMap.value))
            {
                const int slotIndex = SkeletonData_FindSlotIndex(data, slotMap.name);
                for (Child array : Children(slotMap.value))
                {
                    // Entries a skin keeps for a slot the skeleton lacks name no slot.
                    Attachment* attachment =
                        slotIndex < 0 ? nullptr : Skin_GetAttachment(skin, slotIndex, array.name);
                    if (attachment == nullptr) return Fail("Attachment not found: ", array.name);
                    int count = 0;
                    if (attachment->type == ATTACHMENT_MESH)
                        count = reinterpret_cast<MeshAttachment*>(attachment)->verticesCount;
                    else if (attachment->type == ATTACHMENT_SKINNED_MESH)
                        count = reinterpret_cast<SkinnedMeshAttachment*>(attachment)->weightsCount / 3 * 2;
                    FFDTimeline* timeline = FFDTimeline_Create(CountOf(array.value), count);
                    if (timeline == nullptr) return Add(animation, nullptr);
                    timeline->slotIndex = slotIndex;
                    timeline->attachment = attachment;
                    if (!ReadDeformFrames(timeline, array.value, animation->name))
                    {
                        Timeline_Dispose(&timeline->super.super);
                        return false;
                    }
                    if (!Add(animation, &timeline->super.super)) return false;
                }
            }
        }
        return true;
    }

    // One frame's order from its offsets: slots named in setup order move by
    // their offsets; the others keep their relative order in the gaps.
    bool ReadDrawOrderOffsets(json_object* offsets, int* order, int* unchanged, const char* animationName)
    {
        // Both arrays must have room for slotsCount integers. Take 4 slots and one entry moving
        // slot 1 by 2: slot 0 goes to unchanged, order[3] becomes 1, and slots 2 and 3 follow into
        // unchanged. Filling the gaps gives the order 0, 2, 3, 1.
        const int slotsCount = data->slotsCount;
        for (int i = 0; i < slotsCount; i++)
            order[i] = -1;
        int originalIndex = 0, unchangedIndex = 0;
        for (Child offsetMap : Children(offsets))
        {
            const char* slotName = String(offsetMap.value, "slot", nullptr);
            const int slotIndex = slotName ? SkeletonData_FindSlotIndex(data, slotName) : -1;
            if (slotIndex == -1) return Fail("Slot not found: ", slotName);
            // originalIndex has already passed the slots dealt with, so this refuses a slot named
            // twice as well as one out of order. Without it the loop below would never reach
            // slotIndex and would run past the array.
            if (slotIndex < originalIndex)
                return Fail("Draw order offsets out of slot order: ", slotName, animationName);
            while (originalIndex != slotIndex)
                unchanged[unchangedIndex++] = originalIndex++;
            // Added in 64 bits, because an extreme offset could overflow an int before the range
            // check sees it.
            const long long position = (long long)originalIndex + Int(offsetMap.value, "offset", 0);
            if (position < 0 || position >= slotsCount || order[position] != -1)
                return Fail("Invalid draw order offset: ", slotName, animationName);
            order[position] = originalIndex++;
        }
        while (originalIndex < slotsCount)
            unchanged[unchangedIndex++] = originalIndex++;
        // Each slot is now either placed or in unchanged, so the gaps are exactly as many as the
        // slots left over. Working from the back of both keeps their relative order. With no
        // offsets listed this yields the setup order.
        for (int i = slotsCount - 1; i >= 0; i--)
            if (order[i] == -1) order[i] = unchanged[--unchangedIndex];
        return true;
    }

    bool ReadDrawOrderTimeline(Animation* animation, json_object* drawOrder)
    {
        const int slotsCount = data->slotsCount;
        DrawOrderTimeline* timeline = DrawOrderTimeline_Create(CountOf(drawOrder), slotsCount);
        int* order = Runtime_NewArray<int>(slotsCount);
        int* unchanged = Runtime_NewArray<int>(slotsCount);
        // The three allocations are judged together, and any of them may have failed; the common
        // exit below releases what there is. With no slots, null index arrays are acceptable.
        bool ok = timeline != nullptr && (slotsCount == 0 || (order && unchanged));
        if (!ok) Fail("Out of memory reading animation ", animation->name);
        // After a failed allocation the loop runs over nothing and control falls through to the
        // cleanup.
        for (Child frame : Children(ok ? drawOrder : nullptr))
        {
            bool found;
            json_object* offsets = Member(frame.value, "offsets", &found);
            const float time = Float(frame.value, "time", 0);
            if (!found)
            {
                // A frame without offsets passes no order at all, in contrast to an empty offsets
                // list, which produces a full array in setup order.
                DrawOrderTimeline_SetFrame(timeline, frame.index, time, nullptr);
                continue;
            }
            ok = ReadDrawOrderOffsets(offsets, order, unchanged, animation->name);
            if (!ok) break;
            DrawOrderTimeline_SetFrame(timeline, frame.index, time, order);
        }
        Runtime_Free(order);
        Runtime_Free(unchanged);
        if (!ok)
        {
            if (timeline) Timeline_Dispose(&timeline->super);
            return false;
        }
        return Add(animation, &timeline->super);
    }

    bool ReadEventTimeline(Animation* animation, json_object* events)
    {
        EventTimeline* timeline = EventTimeline_Create(CountOf(events));
        if (timeline == nullptr) return Add(animation, nullptr);
        for (Child frame : Children(events))
        {
            const char* name = String(frame.value, "name", nullptr);
            EventData* eventData = name ? SkeletonData_FindEvent(data, name) : nullptr;
            // A missing name, an unknown event and a failed allocation all end up as null here and
            // share one error.
            Event* event = eventData ? Event_Create(eventData) : nullptr;
            if (event == nullptr)
            {
                Timeline_Dispose(&timeline->super);
                return Fail("Event not found: ", name);
            }
            // A frame inherits from the event's setup data whatever it does not state itself. With
            // "int" at 5 in the setup, a frame without "int" gets 5, and one with "int": 0 gets 0.
            event->intValue = Int(frame.value, "int", eventData->intValue);
            event->floatValue = Float(frame.value, "float", eventData->floatValue);
            // Copied because the source is either text in the JSON tree, which is released after
            // reading, or the string owned by the event data.
            event->stringValue =
                Runtime_CopyString(String(frame.value, "string", eventData->stringValue));
            EventTimeline_SetFrame(timeline, frame.index, Float(frame.value, "time", 0), event);
        }
        return Add(animation, &timeline->super);
    }

    Animation* ReadAnimation(const char* name, json_object* map)
    {
        bool hasDrawOrder, hasEvents;
        json_object* bones = Member(map, "bones");
        json_object* slots = Member(map, "slots");
        json_object* ffd = Member(map, "ffd");
        // Member ignores letter case, so "drawOrder" in the document matches as well.
        json_object* drawOrder = Member(map, "draworder", &hasDrawOrder);
        json_object* events = Member(map, "events", &hasEvents);

        // The animation's timeline array is sized once, here, so this count must agree with what
        // the readers below add: one per named array under each bone and slot, one per deformed
        // attachment, and one each for events and draw order. Two bones with rotate and translate
        // plus an events member make 5.
        long long timelinesCount = 0;
        for (Child entry : Children(bones))
            timelinesCount += CountOf(entry.value);
        for (Child entry : Children(slots))
            timelinesCount += CountOf(entry.value);
        for (Child skinMap : Children(ffd))
            for (Child entry : Children(skinMap.value))
                timelinesCount += CountOf(entry.value);
        // Presence decides, not content: an empty or null events member still gets a timeline,
        // with no frames.
        if (hasEvents) timelinesCount++;
        if (hasDrawOrder) timelinesCount++;

        Animation* animation = Animation_Create(name, (int)timelinesCount);
        if (animation == nullptr || (timelinesCount > 0 && animation->timelines == nullptr))
        {
            Animation_Dispose(animation);
            // Uses name, which lives in the JSON tree, because animation->name is gone by now.
            Fail("Out of memory reading animation ", name);
            return nullptr;
        }
        // Stops at the first reader that fails, which keeps its error text. The timelines added
        // before that go with the animation.
        if (!ReadSlotTimelines(animation, slots) || !ReadBoneTimelines(animation, bones) ||
            !ReadDeformTimelines(animation, ffd) ||
            (hasDrawOrder && !ReadDrawOrderTimeline(animation, drawOrder)) ||
            (hasEvents && !ReadEventTimeline(animation, events)))
        {
            Animation_Dispose(animation);
            return nullptr;
        }
        return animation;
    }

    // Returns nothing because trouble here does not fail the skeleton. A caller can thus receive
    // data and an error at the same time and should look at the error even when data was returned.
    // If several animations fail, the text is that of the last one.
    void ReadAnimations(json_object* root)
    {
        json_object* animations = Member(root, "animations");
        if (CountOf(animations) == 0) return;
        if (!json_object_is_type(animations, json_type_object))
        {
            Fail("Missing or invalid member: ", "animations");
            return;
        }
        data->animations = Runtime_NewArray<Animation*>(CountOf(animations));
        if (data->animations == nullptr)
        {
            Fail("Out of memory reading ", "animations");
            return;
        }
        for (Child entry : Children(animations))
        {
            // A failed animation is dropped with the error kept; the others still count.
            Animation* animation = ReadAnimation(entry.name, entry.value);
            // The count advances for successful animations alone, so the array has no holes and
            // may end up shorter than what was allocated.
            if (animation != nullptr) data->animations[data->animationsCount++] = animation;
        }
    }
};

// The document of a NUL-terminated text: its one value (none for null), whatever
// follows it unread. On failure, *failedAt is where the text stopped making sense.
bool Parse(const char* text, json_object** root, const char** failedAt)
{
    *root = nullptr;
    *failedAt = text;
    // The limit bounds the tokener's nesting; a document that goes deeper ends in a parse error
    // like any other malformed text.
    json_tokener* tokener = json_tokener_new_ex(kMaxDepth);
    if (tokener == nullptr) return false;
    // The length of -1 tells json-c to read up to the terminating NUL.
    json_object* value = json_tokener_parse_ex(tokener, text, -1);
    // Success must be taken from the tokener and not from the value, as the valid text "null" also
    // yields a null pointer. Text that ends too early counts as a failure, because the tokener is
    // then still waiting for more.
    const bool parsed = json_tokener_get_error(tokener) == json_tokener_success;
    if (parsed)
        *root = value;
    else
    {
        // json-c ignores a null pointer here. The position is capped at the text's length, so
        // failedAt points at the terminator at the latest and can be printed as a string.
        json_object_put(value);
        *failedAt = text + std::min(json_tokener_get_parse_end(tokener), std::strlen(text));
    }
    json_tokener_free(tokener);
    return parsed;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // The value -1 cannot be a digit, so the caller can test both digits after converting them.
    return -1;
}
} // namespace

float SkeletonJson_ToColor(const char* value, int index)
{
    // The length test comes before any indexing, so the pairs read below exist: index 3 reads
    // characters 6 and 7. A value of -1 marks unusable input, as valid channels lie between 0 and
    // 1.
    if (value == nullptr || std::strlen(value) != 8 || index < 0 || index > 3) return -1;
    const int high = HexValue(value[index * 2]), low = HexValue(value[index * 2 + 1]);
    if (high < 0 || low < 0) return -1;
    // "ff000080" gives 1 at index 0, 0 at indices 1 and 2, and 128 / 255, about 0.502, at index 3.
    return (float)(high * 16 + low) / (float)255;
}

SkeletonJson* SkeletonJson_CreateWithLoader(AttachmentLoader* loader)
{
    SkeletonJson* self = Runtime_New<SkeletonJson>();
    if (self == nullptr) return nullptr;
    self->scale = 1;
    // The loader is borrowed: ownsLoader is not set here, so the caller keeps it and has to keep
    // it alive while this object reads skeletons.
    self->attachmentLoader = loader;
    return self;
}

SkeletonJson* SkeletonJson_Create(Atlas* atlas)
{
    AtlasAttachmentLoader* loader = AtlasAttachmentLoader_Create(atlas);
    if (loader == nullptr) return nullptr;
    SkeletonJson* self = SkeletonJson_CreateWithLoader(&loader->super);
    if (self == nullptr)
    {
        // Nobody else knows of the loader at this point, so it is released here.
        AttachmentLoader_Dispose(&loader->super);
        return nullptr;
    }
    // Marks the loader as made here, which lets SkeletonJson_Dispose release it along with the
    // object.
    self->ownsLoader = 1;
    return self;
}

void SkeletonJson_Dispose(SkeletonJson* self)
{
    if (self == nullptr) return;
    // A loader supplied by the caller is left alone. Skeleton data already read is not touched
    // either, since this object keeps no pointer to it.
    if (self->ownsLoader) AttachmentLoader_Dispose(self->attachmentLoader);
    Runtime_Free(self->error);
    Runtime_Free(self);
}

SkeletonData* SkeletonJson_ReadSkeletonData(SkeletonJson* self, const char* json)
{
    // Clears the result of an earlier read, so a non-null error afterwards belongs to this call.
    Runtime_Free(self->error);
    self->error = nullptr;
    json_object* root = nullptr;
    const char* failedAt = nullptr;
    if (!Parse(json, &root, &failedAt))
    {
        // The detail is the rest of the text from the point of failure, cut by SetError, which
        // shows where the document broke. On this path root is null and needs no release.
        SetError(self, "Invalid skeleton JSON: ", failedAt);
        return nullptr;
    }
    // A document that is just null leaves root null and still gets this far; ReadBones then
    // reports the missing bones.
    Reader reader{self, SkeletonData_Create()};
    if (reader.data == nullptr)
    {
        json_object_put(root);
        SetError(self, "Out of memory reading ", "skeleton");
        return nullptr;
    }
    // Evaluation from left to right fixes the order the sections depend on, and the first failure
    // skips the rest.
    if (!reader.ReadBones(root) || !reader.ReadSlots(root) || !reader.ReadSkins(root) ||
        !reader.ReadEvents(root))
    {
        SkeletonData_Dispose(reader.data);
        json_object_put(root);
        return nullptr;
    }
    reader.ReadAnimations(root);
    // Must come after the last reader, as names and paths taken from the document point into this
    // tree. The returned data belongs to the caller, who releases it with SkeletonData_Dispose.
    json_object_put(root);
    return reader.data;
}

SkeletonData* SkeletonJson_ReadSkeletonDataFile(SkeletonJson* self, const char* path)
{
    int length = 0;
    // The length is not passed on, so parsing relies on the terminator at the end of the buffer.
    char* json = Runtime_ReadFile(path, &length);
    if (json == nullptr)
    {
        Runtime_Free(self->error);
        self->error = nullptr;
        SetError(self, "Unable to read skeleton file: ", path);
        return nullptr;
    }
    SkeletonData* data = SkeletonJson_ReadSkeletonData(self, json);
    // The buffer can go right after the read, because an error that quotes the text holds its own
    // copy.
    Runtime_Free(json);
    return data;
}
