/*
 * Turns skeleton JSON text into a SkeletonData tree. The text is parsed into a Json document, a
 * Reader walks that document section by section, and the document is freed before the result is
 * returned. Bones come first, then slots, skins, events and finally animations, because later
 * sections look up names and indices that earlier ones have stored in the shared SkeletonData. A
 * failure leaves a message in the SkeletonJson's error: in the setup sections it discards the
 * whole result, while a failed animation is merely left out. Data can therefore come back together
 * with an error.
 */
#include "spine-c/src/spine/SkeletonJson.h"
#include "spine-c/src/spine/Animation.h"
#include "spine-c/src/spine/Attachment.h"
#include "spine-c/src/spine/Json.h"
#include "spine-c/src/spine/Runtime.h"
#include "spine-c/src/spine/SkeletonData.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace
{
// Error texts are the message followed by its detail (and, for our own checks,
// a reason in brackets), cut to 255 characters.
void SetError(SkeletonJson* self, const char* message, const char* detail, const char* reason = nullptr)
{
    char text[256];
    size_t n = 0;
    // A null part adds nothing, so a missing detail or reason needs no special case. With "Invalid
    // mesh attachment: ", "head" and "odd vertex count" the text is "Invalid mesh attachment: head
    // (odd vertex count)".
    for (const char* part : {message, detail, reason ? " (" : nullptr, reason, reason ? ")" : nullptr})
        for (; part && *part && n < sizeof text - 1; part++)
            text[n++] = *part;
    text[n] = 0;
    // The old text is released only after the new one is built, so a part may point into it. A
    // later failure replaces an earlier one.
    Runtime_Free(self->error);
    self->error = Runtime_CopyString(text);
}

// Null equals nothing here, not even another null. The comparison respects letter case, unlike
// Json member lookups: a member called "Type" is found, but the value "Mesh" does not match
// "mesh".
bool Same(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// Keeps a running maximum, so the order in which timelines are added does not affect the
// animation's duration.
float MaxDuration(float duration, const Timeline* timeline)
{
    const float last = Timeline_GetDuration(timeline);
    return last > duration ? last : duration;
}

// Numbers of an array node into a new float array of its size, times scale.
float* ReadFloats(const Json* array, float scale)
{
    float* values = Runtime_NewArray<float>(array->size);
    if (values == nullptr) return nullptr;
    int i = 0;
    // Bounded by both the list and the size, so the writes stay inside the allocation.
    for (const Json* v = array->child; v != nullptr && i < array->size; v = v->next)
        values[i++] = v->valueFloat * scale;
    return values;
}

// Takes the parser's integer value of each number and applies no scale, since the results are
// indices and counts rather than lengths.
int* ReadInts(const Json* array)
{
    int* values = Runtime_NewArray<int>(array->size);
    if (values == nullptr) return nullptr;
    int i = 0;
    for (const Json* v = array->child; v != nullptr && i < array->size; v = v->next)
        values[i++] = v->valueInt;
    return values;
}

// Triangles must index existing vertices, whole triangles at a time.
bool TrianglesValid(const int* triangles, int count, int vertexCount)
{
    // Six indices make two triangles, while seven are refused. With four vertices the accepted
    // indices are 0 to 3. A count of zero passes without touching the pointer.
    if (count % 3 != 0) return false;
    for (int i = 0; i < count; i++)
        if (triangles[i] < 0 || triangles[i] >= vertexCount) return false;
    return true;
}

// Lives for one load and owns neither pointer. The setup readers store each new object in data as
// soon as it exists, so after a failure the caller can dispose data as a whole.
struct Reader
{
    // Supplies the scale and the attachment loader, and receives the error text.
    SkeletonJson* self;
    // Filled in while reading and also searched while reading, which is why the order of the
    // sections matters.
    SkeletonData* data;

    // The result is false in every case, so a reader can record the message and stop with a single
    // return statement.
    bool Fail(const char* message, const char* detail, const char* reason = nullptr)
    {
        SetError(self, message, detail, reason);
        return false;
    }

    // Without a "color" member the four outputs keep the values they already had. With "ff8000ff"
    // they become 1, 128/255 (about 0.502), 0 and 1.
    void ReadColor(const Json* map, float* r, float* g, float* b, float* a)
    {
        const char* color = Json_GetString(const_cast<Json*>(map), "color", nullptr);
        if (color == nullptr) return;
        *r = SkeletonJson_ToColor(color, 0);
        *g = SkeletonJson_ToColor(color, 1);
        *b = SkeletonJson_ToColor(color, 2);
        *a = SkeletonJson_ToColor(color, 3);
    }

    // The one required section: a skeleton without a bone is refused, whereas slots, skins, events
    // and animations may be absent.
    bool ReadBones(Json* root)
    {
        Json* bones = Json_GetItem(root, "bones");
        if (bones == nullptr || bones->type != Json_Array)
            return Fail("Missing or invalid member: ", "bones");
        if (bones->size == 0) return Fail("Skeleton has no bones", nullptr);
        data->bones = Runtime_NewArray<BoneData*>(bones->size);
        if (data->bones == nullptr) return Fail("Out of memory reading ", "bones");
        const float scale = self->scale;
        for (Json* map = bones->child; map != nullptr; map = map->next)
        {
            BoneData* parent = nullptr;
            const char* parentName = Json_GetString(map, "parent", nullptr);
            if (parentName != nullptr)
            {
                // The search can only meet bones stored by earlier rounds of this loop, so a
                // parent has to stand before its children in the array. A bone without a "parent"
                // member keeps a null parent.
                parent = SkeletonData_FindBone(data, parentName);
                if (parent == nullptr) return Fail("Parent bone not found: ", parentName);
            }
            const char* name = Json_GetString(map, "name", nullptr);
            if (name == nullptr) return Fail("Missing or invalid member: ", "bone name");
            BoneData* bone = BoneData_Create(name, parent);
            if (bone == nullptr) return Fail("Out of memory reading bone ", name);
            // The position in this array is the bone's index. Skinned mesh vertices refer to bones
            // by that number, so the file's order must be kept.
            data->bones[data->bonesCount++] = bone;
            // Only lengths and positions take the load scale; rotation and the scale factors do
            // not. At a scale of 0.5, an x of 100 is stored as 50 and a scaleX of 2 stays 2.
            bone->length = Json_GetFloat(map, "length", 0) * scale;
            bone->x = Json_GetFloat(map, "x", 0) * scale;
            bone->y = Json_GetFloat(map, "y", 0) * scale;
            bone->rotation = Json_GetFloat(map, "rotation", 0);
            bone->scaleX = Json_GetFloat(map, "scaleX", 1);
            bone->scaleY = Json_GetFloat(map, "scaleY", 1);
            bone->inheritScale = Json_GetInt(map, "inheritScale", 1);
            bone->inheritRotation = Json_GetInt(map, "inheritRotation", 1);
        }
        return true;
    }

    // Needs the bones in place, since each slot is tied to one by name. A missing or empty section
    // counts as success.
    bool ReadSlots(Json* root)
    {
        Json* slots = Json_GetItem(root, "slots");
        if (slots == nullptr || slots->size == 0) return true;
        data->slots = Runtime_NewArray<SlotData*>(slots->size);
        if (data->slots == nullptr) return Fail("Out of memory reading ", "slots");
        for (Json* map = slots->child; map != nullptr; map = map->next)
        {
            const char* boneName = Json_GetString(map, "bone", nullptr);
            BoneData* bone = boneName ? SkeletonData_FindBone(data, boneName) : nullptr;
            // The bone name may be null here; the message then simply ends after its colon.
            if (bone == nullptr) return Fail("spSlot bone not found: ", boneName);
            const char* name = Json_GetString(map, "name", nullptr);
            if (name == nullptr) return Fail("Missing or invalid member: ", "slot name");
            SlotData* slot = SlotData_Create(name, bone);
            if (slot == nullptr) return Fail("Out of memory reading slot ", name);
            // The file's order gives each slot its index, which skins, slot timelines and draw
            // order offsets all rely on.
            data->slots[data->slotsCount++] = slot;
            ReadColor(map, &slot->r, &slot->g, &slot->b, &slot->a);
            Json* attachment = Json_GetItem(map, "attachment");
            if (attachment != nullptr) SlotData_SetAttachmentName(slot, attachment->valueString);
            slot->additiveBlending = Json_GetInt(map, "additive", 0);
        }
        return true;
    }

    // Has no failing path; the bool result lets ReadAttachment handle it like the other kinds.
    bool ReadRegion(RegionAttachment* region, Json* map, const char* path)
    {
        const float scale = self->scale;
        // The path points into the Json document, which is freed at the end of the load, so the
        // attachment needs its own copy.
        region->path = Runtime_CopyString(path);
        region->x = Json_GetFloat(map, "x", 0) * scale;
        region->y = Json_GetFloat(map, "y", 0) * scale;
        region->scaleX = Json_GetFloat(map, "scaleX", 1);
        region->scaleY = Json_GetFloat(map, "scaleY", 1);
        region->rotation = Json_GetFloat(map, "rotation", 0);
        // A missing size falls back to 32 before scaling, so at a scale of 0.5 the stored width is
        // 16.
        region->width = Json_GetFloat(map, "width", 32) * scale;
        region->height = Json_GetFloat(map, "height", 32) * scale;
        ReadColor(map, &region->r, &region->g, &region->b, &region->a);
        // Has to follow the assignments above, because the corner offsets are worked out from
        // position, scale, rotation and size.
        RegionAttachment_UpdateOffset(region);
        return true;
    }

    // A required array member of an attachment.
    Json* RequireArray(Json* map, const char* member, const char* kind, const char* name)
    {
        // Looks the member up and accepts nothing but an array. Null means that the error has
        // already been recorded, so callers just return false.
        Json* array = Json_GetItem(map, member);
        if (array == nullptr || array->type != Json_Array)
        {
            // A local buffer is enough, since Fail copies the text before this function returns.
            // For "uvs" the reason reads: no "uvs" array.
            char reason[64];
            std::snprintf(reason, sizeof reason, "no \"%s\" array", member);
            Fail(kind, name, reason);
            return nullptr;
        }
        return array;
    }

    // Fails only when the edges cannot be copied, and records no message itself; both callers add
    // the out of memory text. Without edges the count and pointer are left as they were, and the
    // size is still read.
    bool ReadEdgesAndSize(Json* map, int* edgesCount, int** edges, float* width, float* height)
    {
        Json* entry = Json_GetItem(map, "edges");
        if (entry != nullptr && entry->size > 0)
        {
            *edges = ReadInts(entry);
            if (*edges == nullptr) return false;
            *edgesCount = entry->size;
        }
        *width = Json_GetFloat(map, "width", 32) * self->scale;
        *height = Json_GetFloat(map, "height", 32) * self->scale;
        return true;
    }

    // Vertices and uvs are flat lists of pairs in the same order. verticesCount counts numbers
    // rather than points, so a quad has a count of 8 and its triangles may use indices 0 to 3.
    bool ReadMesh(MeshAttachment* mesh, Json* map, const char* path, const char* name)
    {
        static const char* kKind = "Invalid mesh attachment: ";
        mesh->path = Runtime_CopyString(path);
        Json* vertices = RequireArray(map, "vertices", kKind, name);
        // Each lookup runs only if the one before it succeeded, so the error names the first
        // missing array and is not overwritten by the next.
        Json* triangles = vertices ? RequireArray(map, "triangles", kKind, name) : nullptr;
        Json* uvs = triangles ? RequireArray(map, "uvs", kKind, name) : nullptr;
        if (uvs == nullptr) return false;
        if (vertices->size % 2 != 0) return Fail(kKind, name, "odd vertex count");
        // Every x, y pair needs its own u, v pair, so the two lists must be equally long.
        if (uvs->size != vertices->size) return Fail(kKind, name, "uvs do not match the vertices");
        mesh->vertices = ReadFloats(vertices, self->scale);
        // The count stays zero when the copy failed. Comparing it with the array's size below
        // reveals the failure, yet accepts an empty array whether or not a pointer came back for
        // it.
        mesh->verticesCount = mesh->vertices ? vertices->size : 0;
        mesh->triangles = ReadInts(triangles);
        mesh->trianglesCount = mesh->triangles ? triangles->size : 0;
        // Texture coordinates are not lengths, so they are copied with a factor of 1.
        mesh->regionUVs = ReadFloats(uvs, 1);
        if (mesh->verticesCount != vertices->size || mesh->trianglesCount != triangles->size ||
            (uvs->size > 0 && mesh->regionUVs == nullptr))
            return Fail("Out of memory reading attachment ", name);
        // Half the number count is the point count, which is the limit for a triangle index.
        if (!TrianglesValid(mesh->triangles, mesh->trianglesCount, mesh->verticesCount / 2))
            return Fail(kKind, name, "triangle index out of range");
        // Derives the final uvs from regionUVs, so those and the vertex count must be set first.
        MeshAttachment_UpdateUVs(mesh);
        ReadColor(map, &mesh->r, &mesh->g, &mesh->b, &mesh->a);
        mesh->hullLength = Json_GetInt(map, "hull", 0);
        return ReadEdgesAndSize(map, &mesh->edgesCount, &mesh->edges, &mesh->width, &mesh->height) ||
               Fail("Out of memory reading attachment ", name);
    }

    // Splits one flat list into two arrays: bones receives each vertex's bone count and bone
    // indices, weights receives x, y and weight for each bone. The group 2, 0, 10, 5, 0.75, 3, -4,
    // 6, 0.25 becomes 2, 0, 3 in bones and 10, 5, 0.75, -4, 6, 0.25 in weights, at a scale of 1.
    bool ReadSkinnedMesh(SkinnedMeshAttachment* mesh, Json* map, const char* path, const char* name)
    {
        static const char* kKind = "Invalid skinned mesh attachment: ";
        mesh->path = Runtime_CopyString(path);
        Json* uvs = RequireArray(map, "uvs", kKind, name);
        Json* vertices = uvs ? RequireArray(map, "vertices", kKind, name) : nullptr;
        Json* triangles = vertices ? RequireArray(map, "triangles", kKind, name) : nullptr;
        if (triangles == nullptr) return false;
        if (uvs->size % 2 != 0) return Fail(kKind, name, "odd uv count");
        mesh->regionUVs = ReadFloats(uvs, 1);
        mesh->uvsCount = mesh->regionUVs ? uvs->size : 0;
        if (mesh->uvsCount != uvs->size) return Fail("Out of memory reading attachment ", name);

        // Groups of a bone count n, then n entries of bone index, x, y, weight.
        // Checked in a first pass, so the arrays are sized from what is there.
        Json** values = Runtime_NewArray<Json*>(vertices->size);
        // This scratch array gives direct access by position to what is otherwise a linked list.
        // It must be freed on each way out from here on.
        if (vertices->size > 0 && values == nullptr) return Fail("Out of memory reading attachment ", name);
        int n = 0;
        for (Json* v = vertices->child; v != nullptr && n < vertices->size; v = v->next)
            values[n++] = v;
        int bonesCount = 0, weightsCount = 0, vertexCount = 0;
        const char* fault = nullptr;
        for (int i = 0; i < n && fault == nullptr;)
        {
            const int boneCount = values[i++]->valueInt;
            // At this point i is already past the count, so n - i numbers remain and each bone
            // takes four. Of nine numbers, eight remain after the count: two bones fit, three do
            // not. Dividing the remainder instead of multiplying the count keeps a huge count from
            // overflowing.
            if (boneCount < 0 || boneCount > (n - i) / 4)
            {
                fault = "vertex bone count out of range";
                break;
            }
            // The range test above guarantees that these positions exist. A bad index does not
            // leave this inner loop; the outer loop's condition stops on the fault.
            for (int k = 0; k < boneCount; k++)
            {
                const int bone = values[i + k * 4]->valueInt;
                if (bone < 0 || bone >= data->bonesCount) fault = "bone index out of range";
            }
            i += boneCount * 4;
            // The extra one is the place for the count itself, which is stored in front of the
            // vertex's bone indices.
            bonesCount += boneCount + 1;
            weightsCount += boneCount * 3;
            vertexCount++;
        }
        // uvsCount counts numbers, two for each vertex: four groups need eight uv numbers.
        if (fault == nullptr && vertexCount * 2 != mesh->uvsCount) fault = "vertices do not match the uvs";
        if (fault != nullptr)
        {
            Runtime_Free(values);
            return Fail(kKind, name, fault);
        }
        mesh->bones = Runtime_NewArray<int>(bonesCount);
        mesh->weights = Runtime_NewArray<float>(weightsCount);
        // A null pointer means failure only when something was asked for, so a mesh without
        // vertices passes.
        if ((bonesCount > 0 && mesh->bones == nullptr) || (weightsCount > 0 && mesh->weights == nullptr))
        {
            Runtime_Free(values);
            return Fail("Out of memory reading attachment ", name);
        }
        mesh->bonesCount = bonesCount;
        mesh->weightsCount = weightsCount;
        const float scale = self->scale;
        // The second pass repeats the walk without checks, because the first one got through the
        // whole list in complete groups. It ends with b equal to bonesCount and w equal to
        // weightsCount.
        for (int i = 0, b = 0, w = 0; i < n;)
        {
            const int boneCount = values[i++]->valueInt;
            mesh->bones[b++] = boneCount;
            for (const int end = i + boneCount * 4; i < end; i += 4, w += 3)
            {
                mesh->bones[b++] = values[i]->valueInt;
                // The x and y are lengths and take the load scale; the weight is a share and must
                // stay as written.
                mesh->weights[w] = values[i + 1]->valueFloat * scale;
                mesh->weights[w + 1] = values[i + 2]->valueFloat * scale;
                mesh->weights[w + 2] = values[i + 3]->valueFloat;
            }
        }
        Runtime_Free(values);

        mesh->triangles = ReadInts(triangles);
        mesh->trianglesCount = mesh->triangles ? triangles->size : 0;
        if (mesh->trianglesCount != triangles->size) return Fail("Out of memory reading attachment ", name);
        // The limit is the number of groups found in the first pass, not a figure derived from the
        // length of the vertices array, which varies with the number of bones per vertex.
        if (!TrianglesValid(mesh->triangles, mesh->trianglesCount, vertexCount))
            return Fail(kKind, name, "triangle index out of range");
        SkinnedMeshAttachment_UpdateUVs(mesh);
        ReadColor(map, &mesh->r, &mesh->g, &mesh->b, &mesh->a);
        mesh->hullLength = Json_GetInt(map, "hull", 0);
        return ReadEdgesAndSize(map, &mesh->edgesCount, &mesh->edges, &mesh->width, &mesh->height) ||
               Fail("Out of memory reading attachment ", name);
    }

    // The outline is a flat list of x, y pairs, so its length must be even. As with meshes,
    // verticesCount counts numbers, not points.
    bool ReadBoundingBox(BoundingBoxAttachment* box, Json* map, const char* name)
    {
        static const char* kKind = "Invalid bounding box attachment: ";
        Json* vertices = RequireArray(map, "vertices", kKind, name);
        if (vertices == nullptr) return false;
        if (vertices->size % 2 != 0) return Fail(kKind, name, "odd vertex count");
        box->vertices = ReadFloats(vertices, self->scale);
        box->verticesCount = box->vertices ? vertices->size : 0;
        if (box->verticesCount != vertices->size) return Fail("Out of memory reading attachment ", name);
        return true;
    }

    // Works with up to three names. The member's key is what the skin files the attachment under,
    // "name" replaces it for the loader, and "path" falls back to that name. Key "head" with only
    // a "path" of "img/head" gives the name "head" and the path "img/head".
    bool ReadAttachment(Skin* skin, int slotIndex, Json* map)
    {
        const char* skinAttachmentName = map->name;
        const char* name = Json_GetString(map, "name", skinAttachmentName);
        const char* path = Json_GetString(map, "path", name);
        const char* typeName = Json_GetString(map, "type", "region");
        int type;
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
            // Null from the loader is a failure only if it also set an error. Otherwise the
            // attachment is skipped and the load goes on.
            if (loader->error1 != nullptr) return Fail(loader->error1, loader->error2);
            return true;
        }
        // A loader of the caller's making could answer with another kind.
        if (attachment->type != type)
        {
            Attachment_Dispose(attachment);
            return Fail("Unknown attachment type: ", typeName);
        }
        bool ok = true;
        // The casts below depend on the type check just made: each one treats the object as the
        // struct that its type value stands for.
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
            // The attachment is put into the skin only after it has been read successfully, so
            // until then it has to be disposed here.
            Attachment_Dispose(attachment);
            return false;
        }
        // Filed under the key from the skin rather than the resolved name, because deform
        // timelines look attachments up by that key.
        Skin_AddAttachment(skin, slotIndex, skinAttachmentName, attachment);
        return true;
    }

    // Walks three nested objects: skin name, slot name, attachment name. Slots must have been read
    // already, since their names are turned into indices here.
    bool ReadSkins(Json* root)
    {
        Json* skins = Json_GetItem(root, "skins");
        if (skins == nullptr || skins->size == 0) return true;
        if (skins->type != Json_Object) return Fail("Missing or invalid member: ", "skins");
        data->skins = Runtime_NewArray<Skin*>(skins->size);
        if (data->skins == nullptr) return Fail("Out of memory reading ", "skins");
        for (Json* skinMap = skins->child; skinMap != nullptr; skinMap = skinMap->next)
        {
            // The names of the children are needed, so a filled node must be an object. An empty
            // node of another type is accepted, as it has no children to walk.
            if (skinMap->size > 0 && skinMap->type != Json_Object)
                return Fail("Missing or invalid member: ", "skin", skinMap->name);
            Skin* skin = Skin_Create(skinMap->name);
            if (skin == nullptr) return Fail("Out of memory reading skin ", skinMap->name);
            // Stored before its attachments are read, so if one of them fails the skin is released
            // together with data.
            data->skins[data->skinsCount++] = skin;
            // The default skin stays in the list as well; defaultSkin is a second pointer to the
            // same object.
            if (Same(skinMap->name, "default")) data->defaultSkin = skin;
            for (Json* slotMap = skinMap->child; slotMap != nullptr; slotMap = slotMap->next)
            {
                if (slotMap->size > 0 && slotMap->type != Json_Object)
                    return Fail("Missing or invalid member: ", "skin slot", slotMap->name);
                // A slot name that the skeleton lacks gives -1 and is not an error here: its
                // attachments are still read and kept under that index. ReadDeformTimelines
                // refuses to look them up.
                const int slotIndex = SkeletonData_FindSlotIndex(data, slotMap->name);
                for (Json* map = slotMap->child; map != nullptr; map = map->next)
                    if (!ReadAttachment(skin, slotIndex, map)) return false;
            }
        }
        return true;
    }

    // These values are the defaults of each event; a frame in an event timeline may override them
    // one by one.
    bool ReadEvents(Json* root)
    {
        Json* events = Json_GetItem(root, "events");
        if (events == nullptr || events->size == 0) return true;
        if (events->type != Json_Object) return Fail("Missing or invalid member: ", "events");
        data->events = Runtime_NewArray<EventData*>(events->size);
        if (data->events == nullptr) return Fail("Out of memory reading ", "events");
        for (Json* map = events->child; map != nullptr; map = map->next)
        {
            EventData* event = EventData_Create(map->name);
            if (event == nullptr) return Fail("Out of memory reading event ", map->name);
            data->events[data->eventsCount++] = event;
            event->intValue = Json_GetInt(map, "int", 0);
            event->floatValue = Json_GetFloat(map, "float", 0);
            // Copied because the text belongs to the Json document, which does not outlive the
            // load.
            event->stringValue = Runtime_CopyString(Json_GetString(map, "string", nullptr));
        }
        return true;
    }

    // Curve of the segment after a frame: "stepped", or four Bezier numbers.
    bool ReadCurve(CurveTimeline* timeline, int frameIndex, Json* frame, const char* animationName)
    {
        Json* curve = Json_GetItem(frame, "curve");
        // Without a "curve" member the segment keeps the state the timeline was created with. The
        // same goes for any string other than "stepped".
        if (curve == nullptr) return true;
        if (curve->type == Json_String && Same(curve->valueString, "stepped"))
            CurveTimeline_SetStepped(timeline, frameIndex);
        else if (curve->type == Json_Array)
        {
            float c[4];
            int n = 0;
            // Numbers after the fourth are ignored, while fewer than four are an error, so c is
            // completely filled before it is used.
            for (Json* v = curve->child; v != nullptr && n < 4; v = v->next)
                c[n++] = v->valueFloat;
            if (n < 4) return Fail("Invalid curve in animation: ", animationName, "fewer than four numbers");
            CurveTimeline_SetCurve(timeline, frameIndex, c[0], c[1], c[2], c[3]);
        }
        return true;
    }

    // The last step for every timeline. Creators that got null also come through here, so that
    // they report the same out of memory message. The duration is extended only once the timeline
    // has been added.
    bool Add(Animation* animation, Timeline* timeline)
    {
        if (timeline == nullptr) return Fail("Out of memory reading animation ", animation->name);
        if (!Animation_AddTimeline(animation, timeline))
            return Fail("Out of memory reading animation ", animation->name);
        animation->duration = MaxDuration(animation->duration, timeline);
        return true;
    }

    // Slot names lead to timeline kinds, and those to lists of frames. A null section means that
    // the loop does not run, which counts as success.
    bool ReadSlotTimelines(Animation* animation, Json* slots)
    {
        for (Json* slotMap = slots ? slots->child : nullptr; slotMap != nullptr; slotMap = slotMap->next)
        {
            const int slotIndex = SkeletonData_FindSlotIndex(data, slotMap->name);
            if (slotIndex == -1) return Fail("Slot not found: ", slotMap->name);
            for (Json* array = slotMap->child; array != nullptr; array = array->next)
            {
                if (Same(array->name, "color"))
                {
                    ColorTimeline* timeline = ColorTimeline_Create(array->size);
                    if (timeline == nullptr) return Add(animation, nullptr);
                    timeline->slotIndex = slotIndex;
                    int i = 0;
                    // The timeline was created for array->size frames and i advances with the
                    // list, so each frame goes into the slot of its own position.
                    for (Json* frame = array->child; frame != nullptr; frame = frame->next, i++)
                    {
                        const char* color = Json_GetString(frame, "color", nullptr);
                        if (color == nullptr)
                        {
                            // The timeline has not been added to the animation yet, so disposing
                            // the animation would not free it. The base is two levels down because
                            // a color timeline is also a curve timeline; an attachment timeline
                            // needs one step only.
                            Timeline_Dispose(&timeline->super.super);
                            return Fail("Missing or invalid member: ", "color", animation->name);
                        }
                        ColorTimeline_SetFrame(timeline, i, Json_GetFloat(frame, "time", 0),
                                               SkeletonJson_ToColor(color, 0), SkeletonJson_ToColor(color, 1),
                                               SkeletonJson_ToColor(color, 2),
                                               SkeletonJson_ToColor(color, 3));
                        if (!ReadCurve(&timeline->super, i, frame, animation->name))
                        {
                            Timeline_Dispose(&timeline->super.super);
                            return false;
                        }
                    }
                    if (!Add(animation, &timeline->super.super)) return false;
                }
                else if (Same(array->name, "attachment"))
                {
                    AttachmentTimeline* timeline = AttachmentTimeline_Create(array->size);
                    if (timeline == nullptr) return Add(animation, nullptr);
                    timeline->slotIndex = slotIndex;
                    int i = 0;
                    for (Json* frame = array->child; frame != nullptr; frame = frame->next, i++)
                    {
                        // Fetches the node instead of its string, to tell a missing "name", which
                        // is an error, from a null one, which is a valid frame that shows no
                        // attachment.
                        Json* name = Json_GetItem(frame, "name");
                        if (name == nullptr)
                        {
                            Timeline_Dispose(&timeline->super);
                            return Fail("Missing or invalid member: ", "attachment name", animation->name);
                        }
                        AttachmentTimeline_SetFrame(timeline, i, Json_GetFloat(frame, "time", 0),
                                                    name->valueString); // none for null
                    }
                    if (!Add(animation, &timeline->super)) return false;
                }
                else
                    return Fail("Invalid timeline type for a slot: ", array->name);
            }
        }
        return true;
    }

    // Handles rotate, translate and scale together, as all three share the BoneTimeline struct and
    // differ in their creator and in the values read per frame.
    bool ReadBoneTimelines(Animation* animation, Json* bones)
    {
        for (Json* boneMap = bones ? bones->child : nullptr; boneMap != nullptr; boneMap = boneMap->next)
        {
            const int boneIndex = SkeletonData_FindBoneIndex(data, boneMap->name);
            if (boneIndex == -1) return Fail("spBone not found: ", boneMap->name);
            for (Json* array = boneMap->child; array != nullptr; array = array->next)
            {
                const bool rotate = Same(array->name, "rotate");
                const bool translate = Same(array->name, "translate");
                const bool scale = Same(array->name, "scale");
                if (!rotate && !translate && !scale)
                    return Fail("Invalid timeline type for a bone: ", array->name);
                BoneTimeline* timeline = rotate      ? RotateTimeline_Create(array->size)
                                         : translate ? TranslateTimeline_Create(array->size)
                                                     : ScaleTimeline_Create(array->size);
                if (timeline == nullptr) return Add(animation, nullptr);
                timeline->boneIndex = boneIndex;
                // Translation is a length and follows the load scale, while scale factors do not.
                // At 0.5, a translate x of 40 becomes 20 and a scale x of 2 stays 2.
                const float timelineScale = translate ? self->scale : 1;
                int i = 0;
                for (Json* frame = array->child; frame != nullptr; frame = frame->next, i++)
                {
                    const float time = Json_GetFloat(frame, "time", 0);
                    // Translate and scale frames both hold a time, an x and a y, so one setter
                    // serves both kinds.
                    if (rotate)
                        RotateTimeline_SetFrame(timeline, i, time, Json_GetFloat(frame, "angle", 0));
                    else
                        TranslateTimeline_SetFrame(timeline, i, time,
                                                   Json_GetFloat(frame, "x", 0) * timelineScale,
                                                   Json_GetFloat(frame, "y", 0) * timelineScale);
                    if (!ReadCurve(&timeline->super, i, frame, animation->name))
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

    // Expands each frame to the full list of deform values. For a plain mesh these are final
    // positions, setup vertices plus changes; for a skinned mesh they are the changes alone. On
    // failure the timeline is left for the caller to dispose.
    bool ReadDeformFrames(FFDTimeline* timeline, Json* array, const char* animationName)
    {
        const Attachment* attachment = timeline->attachment;
        const MeshAttachment* mesh = attachment->type == ATTACHMENT_MESH
                                         ? reinterpret_cast<const MeshAttachment*>(attachment)
                                         : nullptr;
        const int count = timeline->frameVerticesCount;
        // The extra element means that the request is never for zero items, so null here can only
        // be a failed allocation.
        float* values = static_cast<float*>(Runtime_Calloc((size_t)count + 1, sizeof(float)));
        if (values == nullptr) return Fail("Out of memory reading animation ", animationName);
        const float scale = self->scale;
        int i = 0;
        for (Json* frame = array->child; frame != nullptr; frame = frame->next, i++)
        {
            Json* vertices = Json_GetItem(frame, "vertices");
            // One buffer serves all the frames. Without clearing it, values from the previous
            // frame would survive outside the range that this frame sets.
            std::memset(values, 0, sizeof(float) * (size_t)count);
            if (vertices == nullptr)
            {
                // A frame without "vertices" stands for the undeformed shape: the setup positions
                // for a plain mesh, the zeros just written for a skinned one.
                if (mesh != nullptr && count > 0)
                    std::memcpy(values, mesh->vertices, sizeof(float) * (size_t)count);
            }
            else
            {
                const int offset = Json_GetInt(frame, "offset", 0);
                // The offset is tested against count first, so the subtraction cannot go negative.
                // With a count of 8 and an offset of 4, four values fit and five are refused.
                if (offset < 0 || offset > count || vertices->size > count - offset)
                {
                    Runtime_Free(values);
                    return Fail("Invalid deform frame for attachment: ", attachment->name,
                                "vertices out of range");
                }
                int v = offset;
                for (Json* vertex = vertices->child; vertex != nullptr && v < count;
                     vertex = vertex->next, v++)
                    values[v] = scale == 1 ? vertex->valueFloat : vertex->valueFloat * scale;
                // The setup vertices were already scaled by ReadMesh, so the changes are scaled
                // before they are added. Setup 10, 20, 30, 40 with offset 2 and changes 1, -1
                // gives 10, 20, 31, 39.
                if (mesh != nullptr)
                    for (int k = 0; k < count; k++)
                        values[k] += mesh->vertices[k];
            }
            // The buffer is refilled for the next frame and freed at the end, so the timeline has
            // to hold its own copy of the values.
            FFDTimeline_SetFrame(timeline, i, Json_GetFloat(frame, "time", 0), values);
            if (!ReadCurve(&timeline->super, i, frame, animationName))
            {
                Runtime_Free(values);
                return false;
            }
        }
        Runtime_Free(values);
        return true;
    }

    // Goes through skin, slot and attachment name down to a list of frames. The attachment must
    // have been loaded by ReadSkins, as its type and size determine how the frames are laid out.
    bool ReadDeformTimelines(Animation* animation, Json* ffd)
    {
        for (Json* ffdMap = ffd ? ffd->child : nullptr; ffdMap != nullptr; ffdMap = ffdMap->next)
        {
            Skin* skin = SkeletonData_FindSkin(data, ffdMap->name);
            for (Json* slotMap = ffdMap->child; slotMap != nullptr; slotMap = slotMap->next)
            {
                const int slotIndex = SkeletonData_FindSlotIndex(data, slotMap->name);
                for (Json* array = slotMap->child; array != nullptr; array = array->next)
                {
                    // Entries a skin keeps for a slot the skeleton lacks name no slot.
                    Attachment* attachment =
                        slotIndex < 0 ? nullptr : Skin_GetAttachment(skin, slotIndex, array->name);
                    if (attachment == nullptr) return Fail("Attachment not found: ", array->name);
                    int count = 0;
                    // Counts the numbers per frame. A skinned mesh keeps three weight values per
                    // bone of a vertex but deforms only x and y, so a weightsCount of 6 gives 4.
                    // Other attachment kinds keep a count of 0.
                    if (attachment->type == ATTACHMENT_MESH)
                        count = reinterpret_cast<MeshAttachment*>(attachment)->verticesCount;
                    else if (attachment->type == ATTACHMENT_SKINNED_MESH)
                        count = reinterpret_cast<SkinnedMeshAttachment*>(attachment)->weightsCount / 3 * 2;
                    FFDTimeline* timeline = FFDTimeline_Create(array->size, count);
                    if (timeline == nullptr) return Add(animation, nullptr);
                    timeline->slotIndex = slotIndex;
                    // Must be set before the frames are read, since ReadDeformFrames takes the
                    // setup vertices from it. The timeline only refers to the attachment, which
                    // belongs to the skin.
                    timeline->attachment = attachment;
                    if (!ReadDeformFrames(timeline, array, animation->name))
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
    bool ReadDrawOrderOffsets(Json* offsets, int* order, int* unchanged, const char* animationName)
    {
        // In order, the index is a draw position and the value a slot index, with -1 marking a
        // free position. Both buffers come from the caller and need room for slotsCount entries.
        const int slotsCount = data->slotsCount;
        for (int i = 0; i < slotsCount; i++)
            order[i] = -1;
        int originalIndex = 0, unchangedIndex = 0;
        for (Json* offsetMap = offsets->child; offsetMap != nullptr; offsetMap = offsetMap->next)
        {
            const char* slotName = Json_GetString(offsetMap, "slot", nullptr);
            const int slotIndex = slotName ? SkeletonData_FindSlotIndex(data, slotName) : -1;
            if (slotIndex == -1) return Fail("Slot not found: ", slotName);
            // originalIndex only moves forward, so an earlier slot cannot be reached any more and
            // the loop below would not stop at it. This also rejects a slot that is named twice.
            if (slotIndex < originalIndex)
                return Fail("Draw order offsets out of slot order: ", slotName, animationName);
            // Slots passed over on the way to the named one have no offset, so they are collected
            // in setup order.
            while (originalIndex != slotIndex)
                unchanged[unchangedIndex++] = originalIndex++;
            // Added in 64 bits, so that an extreme offset cannot overflow before the range test. A
            // position already taken by another moved slot is refused too.
            const long long position = (long long)originalIndex + Json_GetInt(offsetMap, "offset", 0);
            if (position < 0 || position >= slotsCount || order[position] != -1)
                return Fail("Invalid draw order offset: ", slotName, animationName);
            order[position] = originalIndex++;
        }
        while (originalIndex < slotsCount)
            unchanged[unchangedIndex++] = originalIndex++;
        // Each moved slot uses up one position, so the gaps and the unchanged slots are equal in
        // number. Filling from the back keeps their order. With four slots and slot 0 moved by 2,
        // position 2 holds 0, the unchanged are 1, 2, 3, and the result is 1, 2, 0, 3.
        for (int i = slotsCount - 1; i >= 0; i--)
            if (order[i] == -1) order[i] = unchanged[--unchangedIndex];
        return true;
    }

    // Allocates the two work arrays once and reuses them for each frame, which is why
    // ReadDrawOrderOffsets resets order at its start.
    bool ReadDrawOrderTimeline(Animation* animation, Json* drawOrder)
    {
        const int slotsCount = data->slotsCount;
        DrawOrderTimeline* timeline = DrawOrderTimeline_Create(drawOrder->size, slotsCount);
        int* order = Runtime_NewArray<int>(slotsCount);
        int* unchanged = Runtime_NewArray<int>(slotsCount);
        // A skeleton without slots needs no work arrays, so null pointers are accepted in that
        // case.
        bool ok = timeline != nullptr && (slotsCount == 0 || (order && unchanged));
        if (!ok) Fail("Out of memory reading animation ", animation->name);
        int i = 0;
        // After a failed allocation the loop starts at null and does nothing, so that case and a
        // bad frame share the cleanup below.
        for (Json* frame = ok ? drawOrder->child : nullptr; frame != nullptr; frame = frame->next, i++)
        {
            Json* offsets = Json_GetItem(frame, "offsets");
            const float time = Json_GetFloat(frame, "time", 0);
            if (offsets == nullptr)
            {
                // A frame without "offsets" returns to the setup order, which a null order stands
                // for.
                DrawOrderTimeline_SetFrame(timeline, i, time, nullptr);
                continue;
            }
            ok = ReadDrawOrderOffsets(offsets, order, unchanged, animation->name);
            if (!ok) break;
            DrawOrderTimeline_SetFrame(timeline, i, time, order);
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

    // Each frame creates an Event of its own from the definition read by ReadEvents, so that
    // section must come before the animations.
    bool ReadEventTimeline(Animation* animation, Json* events)
    {
        EventTimeline* timeline = EventTimeline_Create(events->size);
        if (timeline == nullptr) return Add(animation, nullptr);
        int i = 0;
        for (Json* frame = events->child; frame != nullptr; frame = frame->next, i++)
        {
            const char* name = Json_GetString(frame, "name", nullptr);
            EventData* eventData = name ? SkeletonData_FindEvent(data, name) : nullptr;
            Event* event = eventData ? Event_Create(eventData) : nullptr;
            // Reached for a missing name, for a name without a definition and for an event that
            // could not be created; all three give the same message.
            if (event == nullptr)
            {
                Timeline_Dispose(&timeline->super);
                return Fail("Event not found: ", name);
            }
            // A value the frame leaves out is taken from the event's definition. With a default
            // "int" of 5, a frame without "int" carries 5.
            event->intValue = Json_GetInt(frame, "int", eventData->intValue);
            event->floatValue = Json_GetFloat(frame, "float", eventData->floatValue);
            event->stringValue = Runtime_CopyString(Json_GetString(frame, "string", eventData->stringValue));
            EventTimeline_SetFrame(timeline, i, Json_GetFloat(frame, "time", 0), event);
        }
        return Add(animation, &timeline->super);
    }

    // Returns the finished animation, or null with the error recorded and everything built for it
    // disposed.
    Animation* ReadAnimation(Json* root)
    {
        Json* bones = Json_GetItem(root, "bones");
        Json* slots = Json_GetItem(root, "slots");
        Json* ffd = Json_GetItem(root, "ffd");
        // Member lookups ignore letter case, so this also finds a member spelled "drawOrder".
        Json* drawOrder = Json_GetItem(root, "draworder");
        Json* events = Json_GetItem(root, "events");

        // The timelines are counted beforehand because the animation is created with room for that
        // many. Each member of a bone or slot is one timeline: a bone with rotate and translate, a
        // second with rotate, and an event list make 4.
        long long timelinesCount = 0;
        for (Json* map = bones ? bones->child : nullptr; map != nullptr; map = map->next)
            timelinesCount += map->size;
        for (Json* map = slots ? slots->child : nullptr; map != nullptr; map = map->next)
            timelinesCount += map->size;
        // Deform timelines sit one level deeper, under skin and slot, hence the nested loop.
        for (Json* skinMap = ffd ? ffd->child : nullptr; skinMap != nullptr; skinMap = skinMap->next)
            for (Json* map = skinMap->child; map != nullptr; map = map->next)
                timelinesCount += map->size;
        if (events) timelinesCount++;
        if (drawOrder) timelinesCount++;

        Animation* animation = Animation_Create(root->name, (int)timelinesCount);
        if (animation == nullptr || (timelinesCount > 0 && animation->timelines == nullptr))
        {
            Animation_Dispose(animation);
            Fail("Out of memory reading animation ", root->name);
            return nullptr;
        }
        // Evaluation stops at the first reader that fails, so the recorded error is that reader's.
        // Draw order and events are read only when present, since their readers use the node
        // without a null test.
        if (!ReadSlotTimelines(animation, slots) || !ReadBoneTimelines(animation, bones) ||
            !ReadDeformTimelines(animation, ffd) ||
            (drawOrder && !ReadDrawOrderTimeline(animation, drawOrder)) ||
            (events && !ReadEventTimeline(animation, events)))
        {
            Animation_Dispose(animation);
            return nullptr;
        }
        return animation;
    }

    // Returns nothing, because a failure here does not undo the skeleton that has already been
    // read; the recorded error is the only sign of it.
    void ReadAnimations(Json* root)
    {
        Json* animations = Json_GetItem(root, "animations");
        if (animations == nullptr || animations->size == 0) return;
        if (animations->type != Json_Object)
        {
            Fail("Missing or invalid member: ", "animations");
            return;
        }
        data->animations = Runtime_NewArray<Animation*>(animations->size);
        if (data->animations == nullptr)
        {
            Fail("Out of memory reading ", "animations");
            return;
        }
        for (Json* map = animations->child; map != nullptr; map = map->next)
        {
            // A failed animation is dropped with the error kept; the others still count.
            Animation* animation = ReadAnimation(map);
            // The count grows only for animations that were read, so the list has no holes,
            // although the array has room for all of them.
            if (animation != nullptr) data->animations[data->animationsCount++] = animation;
        }
    }
};

// Accepts both letter cases; -1 marks a character that is not a hex digit.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

// Index 0 to 3 selects red, green, blue or alpha from eight hex digits. The digits "80" give 8 *
// 16 + 0 = 128, and 128 / 255 is about 0.502. The result is -1 for a null text, a wrong length, an
// index out of range or a bad digit.
float SkeletonJson_ToColor(const char* value, int index)
{
    if (value == nullptr || std::strlen(value) != 8 || index < 0 || index > 3) return -1;
    const int high = HexValue(value[index * 2]), low = HexValue(value[index * 2 + 1]);
    if (high < 0 || low < 0) return -1;
    return (float)(high * 16 + low) / (float)255;
}

// Does not mark the loader as owned, so it stays the caller's to dispose and must live as long as
// this object is used for reading. This relies on Runtime_New returning cleared fields.
SkeletonJson* SkeletonJson_CreateWithLoader(AttachmentLoader* loader)
{
    SkeletonJson* self = Runtime_New<SkeletonJson>();
    if (self == nullptr) return nullptr;
    self->scale = 1;
    self->attachmentLoader = loader;
    return self;
}

// Builds the atlas loader itself and therefore owns it, unlike SkeletonJson_CreateWithLoader.
SkeletonJson* SkeletonJson_Create(Atlas* atlas)
{
    AtlasAttachmentLoader* loader = AtlasAttachmentLoader_Create(atlas);
    if (loader == nullptr) return nullptr;
    SkeletonJson* self = SkeletonJson_CreateWithLoader(&loader->super);
    if (self == nullptr)
    {
        // Nothing else refers to the loader yet, so it is released here when the object that would
        // own it cannot be created.
        AttachmentLoader_Dispose(&loader->super);
        return nullptr;
    }
    self->ownsLoader = 1;
    return self;
}

// Accepts null. Skeleton data returned by earlier reads is separate and is not freed here.
void SkeletonJson_Dispose(SkeletonJson* self)
{
    if (self == nullptr) return;
    if (self->ownsLoader) AttachmentLoader_Dispose(self->attachmentLoader);
    Runtime_Free(self->error);
    Runtime_Free(self);
}

SkeletonData* SkeletonJson_ReadSkeletonData(SkeletonJson* self, const char* json)
{
    // Clears the error of an earlier read, so one found after this call belongs to this call.
    Runtime_Free(self->error);
    self->error = nullptr;
    Json* root = Json_Create(json);
    if (root == nullptr)
    {
        // The detail is the text from the point where parsing stopped, so the message shows the
        // start of the part that could not be read.
        SetError(self, "Invalid skeleton JSON: ", Json_GetError());
        return nullptr;
    }
    Reader reader{self, SkeletonData_Create()};
    if (reader.data == nullptr)
    {
        Json_Dispose(root);
        SetError(self, "Out of memory reading ", "skeleton");
        return nullptr;
    }
    // Evaluated from left to right, stopping at the first failure, which keeps the order the
    // sections depend on.
    if (!reader.ReadBones(root) || !reader.ReadSlots(root) || !reader.ReadSkins(root) ||
        !reader.ReadEvents(root))
    {
        // Drops everything read so far, while the error stays in self for the caller.
        SkeletonData_Dispose(reader.data);
        Json_Dispose(root);
        return nullptr;
    }
    reader.ReadAnimations(root);
    // Nothing in the returned data may still point into the document after this, which is why the
    // readers copy paths and strings.
    Json_Dispose(root);
    return reader.data;
}

// The caller owns the returned data. Null means that the file could not be read or that its setup
// sections failed; the error tells which.
SkeletonData* SkeletonJson_ReadSkeletonDataFile(SkeletonJson* self, const char* path)
{
    int length = 0;
    char* json = Runtime_ReadFile(path, &length);
    if (json == nullptr)
    {
        Runtime_Free(self->error);
        self->error = nullptr;
        SetError(self, "Unable to read skeleton file: ", path);
        return nullptr;
    }
    SkeletonData* data = SkeletonJson_ReadSkeletonData(self, json);
    // The text is needed only during the read, as is the Json document built from it, so it can be
    // released whether or not the read succeeded.
    Runtime_Free(json);
    return data;
}
