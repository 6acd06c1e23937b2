/*
 * Loads skeletal sprites, plays and poses their animations per game instance, tests them for
 * collisions and draws them. A sprite owns a core of atlas, JSON reader and skeleton data, and
 * instances built on the same core share that data while keeping their own skeleton, animation
 * state and bounds. Hit tests and drawing go through Pose first, which turns a frame number and a
 * placement into world bones and bounding polygons that the later steps read.
 * Skeleton_InstallHooks connects this code to the engine and has to run before a skeleton is
 * loaded, because page textures are made through the host it sets.
 */
#include "Animation/Animation_Skeleton.h"
#include "DS/DS_Map.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_View.h"
#include "Render/Render_API.h"
#include "Image/Image_Decode.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"
#include "Object/Object_Sprite.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"
#include "Room/Room_Class.h"
#include "Sprite/Sprite_Draw.h"
#include "Sprite/Sprite_Main.h"
#include "Skeleton/Skeleton_AnimationState.h"
#include "Skeleton/Skeleton_Atlas.h"
#include "Skeleton/Skeleton_Attachment.h"
#include "Skeleton/Skeleton_Runtime.h"
#include "Skeleton/Skeleton_Pose.h"
#include "Skeleton/Skeleton_Bounds.h"
#include "Skeleton/Skeleton_Data.h"
#include "Skeleton/Skeleton_Json.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{
constexpr int kTriangleList = 4, kVertexStride = 24;
constexpr int kEventOther = 7, kEventAnimationUpdate = 58;
// Tracks past this are refused: a script's track number sizes the state's
// track array.
constexpr int kMaxTracks = 1024;

// The page image of the skeleton being read from the game file, for the page
// texture hook; no bytes while a file is read.
struct GameDataImage
{
    // A non-null pointer also selects the source in CreatePageTexture. LoadFromData points it into
    // the caller's buffer just for the atlas creation and then clears it; a non-null pointer with
    // length 0 means a sprite without an image.
    const uint8_t* bytes = nullptr;
    int length = 0;
    int width = 0, height = 0;
} g_image;

// Page and region renderer objects hold a texture id plus one, so that the
// zero a page starts with names no texture.
void* TextureObject(int id)
{
    return reinterpret_cast<void*>((intptr_t)id + 1);
}
// Undoes the offset of TextureObject: texture 0 is stored as 1 and comes back as 0, while a null
// object gives -1.
int TextureOf(const void* object)
{
    return (int)reinterpret_cast<intptr_t>(object) - 1;
}

// A texture of the decoded pixels; the page's size becomes width x height.
void MakePageTexture(AtlasPage* page, const uint32_t* pixels, int w, int h, int width, int height)
{
    // The data size is four bytes per pixel. When creation fails the page keeps its null renderer
    // object but still gets its size.
    const int id = GR_Texture_CreateFromImage(w, h, pixels, w * h * 4);
    if (id >= 0) page->rendererObject = TextureObject(id);
    page->width = width;
    page->height = height;
}

// Reached through the runtime host while an atlas is being built. The image comes either from the
// memory block in g_image or from a file, and a failure on either way leaves the page without a
// texture instead of stopping the load.
void CreatePageTexture(AtlasPage* page, const char* path)
{
    int w = 0, h = 0;
    if (g_image.bytes != nullptr)
    {
        if (g_image.length <= 0) return; // the sprite brought no image
        const uint32_t* pixels = Image_DecodePNG(g_image.bytes, g_image.length, &w, &h, false);
        // The texture always has the decoded size; the page keeps the size
        // the game file states (the decoded one when it states none).
        if (pixels != nullptr)
            MakePageTexture(page, pixels, w, h, g_image.width > 0 ? g_image.width : w,
                            g_image.height > 0 ? g_image.height : h);
        // Runs whether or not decoding succeeded, and after the texture has been made, because the
        // pixels come from the decoder that is released here.
        Image_FreePNG();
        return;
    }
    size_t size = 0;
    unsigned char* file = nullptr;
    // The save area is asked first, so an image there takes the place of one with the same path in
    // the bundle.
    if (File_ExistsSave(path))
        file = File_LoadFromSave(path, &size);
    else if (File_ExistsBundle(path))
        file = File_LoadFromBundle(path, &size);
    if (file == nullptr) return;
    // The decoder takes its length as an int, so a larger file is skipped, yet still freed below.
    if (size <= (size_t)INT32_MAX)
    {
        const uint32_t* pixels = Image_DecodePNG(file, (int)size, &w, &h, false);
        if (pixels != nullptr) MakePageTexture(page, pixels, w, h, w, h);
        Image_FreePNG();
    }
    ZK_FREE(file);
}

// Page textures stay for the run.
void DisposePageTexture(AtlasPage*) {}

// Installed by Init as the listener of the animation state, so that state events have a receiver
// that ignores them.
void NothingHeard(AnimationState*, int, EventType, Event*, int) {}

float RoomSpeed()
{
    // Without a current room the speed falls back to 30, which keeps frame counts usable before a
    // room exists.
    return Run_Room != nullptr ? (float)Run_Room->m_speed : 30.0f;
}

// Frames of one loop of an animation at the room's speed.
int FramesOf(const Animation* a)
{
    if (a == nullptr) return 0;
    // Adding 0.5 before the cut rounds to the nearest frame: 1.5 seconds at speed 30 gives 45.5,
    // so 45 frames. A negative, NaN or too large product gives 0, which Pose takes as nothing to
    // advance. The result changes with the room's speed, so it is worked out anew at each call.
    const double n = (double)RoomSpeed() * (double)a->duration + 0.5;
    return n >= 0 && n < 2147483647.0 ? (int)n : 0;
}

Animation* FirstAnimation(const SkeletonData* data)
{
    return data != nullptr && data->animationsCount > 0 ? data->animations[0] : nullptr;
}

// A colour channel product as a byte, kept inside 0..255.
uint32_t Channel(double v)
{
    // Written as a negated test so that NaN ends up as 0 too, before the cast below, which could
    // not represent it.
    if (!(v > 0)) return 0;
    return v >= 255.0 ? 255u : (uint32_t)(int)v;
}

// Reserves room in the batch for count vertices of the page's texture. A null result means nothing
// can be drawn, and callers must test for it; otherwise they fill all count vertices.
BatchVertex* Reserve(const void* pageObject, int count)
{
    PlatformTexture* texture = GR_Texture_Get(TextureOf(pageObject));
    if (texture == nullptr || count <= 0) return nullptr;
    return static_cast<BatchVertex*>(Graphics::AllocVerts(kTriangleList, texture, kVertexStride, count));
}

void Put(BatchVertex* v, float x, float y, uint32_t colour, float u, float w)
{
    v->x = x;
    v->y = y;
    // Depth is taken from the current draw state, so vertices of one skeleton share it and their
    // order in the batch follows the slots' draw order.
    v->z = DrawState.depth;
    v->colour = colour;
    v->u = u;
    v->v = w;
}

// A region or page that is missing gives null, which TextureOf turns into -1, so the caller needs
// no test of its own.
const void* PageObjectOf(void* regionObject)
{
    const AtlasRegion* region = static_cast<const AtlasRegion*>(regionObject);
    return region != nullptr && region->page != nullptr ? region->page->rendererObject : nullptr;
}

void DrawRegion(const Slot* slot, const RegionAttachment* a, float x, float y, uint32_t colour)
{
    float corners[8];
    // Fills four corners as x, y pairs from the slot's bone, so the bone's world transform must be
    // current; Pose sees to that.
    RegionAttachment_ComputeWorldVertices(a, x, y, slot->bone, corners);
    BatchVertex* v = Reserve(PageObjectOf(a->rendererObject), 6);
    if (v == nullptr) return;
    // Corners 2, 3, 4 and 4, 1, 2.
    static const int kOrder[6] = {1, 2, 3, 3, 0, 1};
    for (int k = 0; k < 6; ++k)
    {
        // Corner c sits at floats 2c and 2c + 1 of both arrays: for k = 3, c is 3 and floats 6 and
        // 7 are read.
        const int c = kOrder[k];
        Put(v + k, corners[2 * c], corners[2 * c + 1], colour, a->uvs[2 * c], a->uvs[2 * c + 1]);
    }
}

// Triangles over world vertices and uvs of count floats each; an index that
// names no vertex draws at the first one.
void DrawTriangles(const void* pageObject, const float* world, const float* uvs, int count, const int* triangles,
                   int trianglesCount, uint32_t colour)
{
    if (count < 2 || uvs == nullptr) return;
    // One vertex is reserved per index, so trianglesCount is the number of indices, three for a
    // triangle.
    BatchVertex* v = Reserve(pageObject, trianglesCount);
    if (v == nullptr) return;
    for (int k = 0; k < trianglesCount; ++k)
    {
        int i = triangles[k];
        // Vertex i needs floats 2i and 2i + 1 to exist. With count 8, index 3 reads up to float 7
        // and is kept, while index 4 would need float 9 and becomes 0. The 64-bit product keeps a
        // huge index from overflowing the test.
        if (i < 0 || 2 * (int64_t)i + 1 >= count) i = 0;
        Put(v + k, world[2 * i], world[2 * i + 1], colour, uvs[2 * i], uvs[2 * i + 1]);
    }
}

// Keys of the bone maps.
SValue Key(const char* text)
{
    // The caller owns the value and must release it with Value_Free, as ReadReal does right after
    // its lookup.
    SValue v{};
    Value_SetString(&v, text);
    return v;
}

// The real stored under a key, when the map has one.
bool ReadReal(const CDS_Map* map, const char* key, float* out)
{
    // The key is freed as soon as the lookup is done, since the entry found belongs to the map. A
    // missing key or a value that is not a number leaves *out untouched, which ReadLocal relies on
    // to keep a bone's old value.
    SValue k = Key(key);
    const DsMapEntry* e = map->Find(&k);
    Value_Free(&k);
    if (e == nullptr) return false;
    const uint32_t kind = Value_Kind(&e->value);
    if (kind == VALUE_REAL)
        *out = (float)e->value.val;
    else if (kind == VALUE_INT32)
        *out = (float)e->value.v32;
    else if (kind == VALUE_INT64)
        *out = (float)e->value.v64;
    else
        return false;
    return true;
}

} // namespace

// ===========================================================================
// Loading

void Skeleton_Unscramble(uint8_t* bytes, int length)
{
    // Subtracts a running key from the bytes. The key depends on its own last value and not on the
    // data, so each text has to be processed from its first byte, with a fresh seed.
    uint8_t k = kSkeletonScrambleSeed;
    for (int i = 0; i < length; ++i)
    {
        bytes[i] = (uint8_t)(bytes[i] - k);
        // The key wraps modulo 256: from 12 it goes to 12 * 13 = 156, and from there to 156 * 157
        // = 24492, which leaves 172.
        k = (uint8_t)(k * (k + 1));
    }
}

// The skeleton data goes first and the atlas last, because attachments in the data point to
// regions of the atlas.
SkeletonCore::~SkeletonCore()
{
    SkeletonData_Dispose(data);
    SkeletonJson_Dispose(json);
    Atlas_Dispose(atlas);
}

// Reads the atlas before the JSON, since the JSON reader is created on the atlas to resolve
// attachments. The directory must be empty or end with a separator, as the name is simply
// appended. After a failure the core stays partly filled, and LoadFromFile decides by IsValid.
bool SkeletonSprite::Load(const char* name, const char* dir)
{
    const std::string base = std::string(dir) + name;
    SkeletonCore& c = *m_core;
    c.atlas = Atlas_CreateFromFile((base + ".atlas").c_str(), nullptr);
    if (c.atlas == nullptr) return false;
    if (const AtlasRegion* r = c.atlas->regions)
        DebugConsole->Output("First region name: %s, x: %d, y: %d\n", r->name, r->x, r->y);
    if (const AtlasPage* p = c.atlas->pages)
        DebugConsole->Output("First page name: %s, size: %d, %d\n", p->name, p->width, p->height);
    c.json = SkeletonJson_Create(c.atlas);
    c.data = SkeletonJson_ReadSkeletonDataFile(c.json, (base + ".json").c_str());
    if (c.data == nullptr)
    {
        // The reader keeps its own error text, which may be null, and null must not reach the %s.
        DebugConsole->Output("Error: %s\n", c.json->error != nullptr ? c.json->error : "");
        return false;
    }
    if (c.data->defaultSkin != nullptr) DebugConsole->Output("Default skin name: %s\n", c.data->defaultSkin->name);
    return true;
}

SkeletonSprite* SkeletonSprite::LoadFromFile(const char* path)
{
    const size_t length = path != nullptr ? std::strlen(path) : 0;
    // The length test comes first so that path + length - 5 cannot point before the start of the
    // text. The extension is matched without regard to case.
    if (length <= 4 || strcasecmp(path + length - 5, ".json") != 0) return nullptr;
    const std::string p(path);
    const size_t dot = p.rfind('.');
    const size_t cut = p.find_last_of("/\\");
    // A path without a separator names a file of the working directory.
    const std::string dir = cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
    // For "a/b.json" the separator is at 1 and the dot at 3, so the directory is "a/" and the name
    // is 3 - 2 = 1 character long, "b".
    const std::string name = p.substr(cut == std::string::npos ? 0 : cut + 1,
                                      dot - (cut == std::string::npos ? 0 : cut + 1));
    // Clears the image source so that CreatePageTexture looks for page images in files.
    g_image = GameDataImage{};
    std::unique_ptr<SkeletonSprite> s(new SkeletonSprite());
    s->Load(name.c_str(), dir.c_str());
    // An invalid sprite is destroyed here by the unique_ptr, together with whatever parts did
    // load; a valid one passes to the caller.
    return s->IsValid() ? s.release() : nullptr;
}

// Builds a sprite from one block that holds the JSON text, the atlas text and the image, back to
// back. With lengths of 100 and 40 the atlas starts at byte 100 and the image at byte 140. The
// lengths must describe the block truly, as its total size is not passed.
SkeletonSprite* SkeletonSprite::LoadFromData(const uint8_t* bytes, int jsonLength, int atlasLength,
                                             int imageLength, int pageWidth, int pageHeight)
{
    if (bytes == nullptr || jsonLength < 0 || atlasLength < 0 || imageLength < 0) return nullptr;
    // The texts are unscrambled in copies: the game file stays as loaded.
    std::string json(reinterpret_cast<const char*>(bytes), (size_t)jsonLength);
    std::string atlas(reinterpret_cast<const char*>(bytes) + jsonLength, (size_t)atlasLength);
    // Each text is unscrambled by a call of its own, because the key starts again at the seed for
    // each of them.
    Skeleton_Unscramble(reinterpret_cast<uint8_t*>(json.data()), jsonLength);
    Skeleton_Unscramble(reinterpret_cast<uint8_t*>(atlas.data()), atlasLength);
    // Must be set before Atlas_Create, which asks for the page texture while it reads the pages.
    // It points into the caller's bytes, so it is cleared straight afterwards and cannot outlive
    // them.
    g_image = GameDataImage{bytes + jsonLength + atlasLength, imageLength, pageWidth, pageHeight};
    std::unique_ptr<SkeletonSprite> s(new SkeletonSprite());
    SkeletonCore& c = *s->m_core;
    c.atlas = Atlas_Create(atlas.data(), atlasLength, "", nullptr);
    g_image = GameDataImage{};
    if (c.atlas == nullptr) return nullptr;
    c.json = SkeletonJson_Create(c.atlas);
    // This reader takes no length and depends on the terminating zero that c_str provides, unlike
    // the atlas reader above.
    c.data = SkeletonJson_ReadSkeletonData(c.json, json.c_str());
    return s->IsValid() ? s.release() : nullptr;
}

// ===========================================================================
// Instances

SkeletonInstance::SkeletonInstance(CSkeletonSprite* data) : CSkeletonInstance(data)
{
    // Data that is null or of another class gives no core, and Init then leaves the instance
    // empty; the other methods test for that.
    if (const SkeletonSprite* sprite = dynamic_cast<const SkeletonSprite*>(data)) m_core = sprite->Core();
    Init();
}

SkeletonInstance::SkeletonInstance(const SkeletonInstance& other, bool copyState)
    : CSkeletonInstance(&other), m_core(other.m_core)
{
    // The copy gets a fresh skeleton on the same core, with the first animation and the default
    // skin. Attachments created at run time stay with the original, so they are disposed of once.
    Init();
    if (!copyState) return;
    m_lastFrame = other.m_lastFrame;
    m_drawCollision = other.m_drawCollision;
}

// Creates the parts that belong to this instance alone. Without skeleton data it stops early, and
// a null m_skeleton or m_bounds then marks an empty instance throughout the class.
void SkeletonInstance::Init()
{
    m_skeletonData = m_core != nullptr ? m_core->data : nullptr;
    if (m_skeletonData == nullptr) return;
    m_skeleton = Skeleton_Create(m_skeletonData);
    m_stateData = AnimationStateData_Create(m_skeletonData);
    m_state = AnimationState_Create(m_stateData);
    m_state->rendererObject = this;
    m_state->listener = NothingHeard;
    m_current = FirstAnimation(m_skeletonData);
    // Starts the first animation on track 0, looping, so that an instance animates even when no
    // script picks an animation.
    if (m_current != nullptr) AnimationState_SetAnimation(m_state, 0, m_current, 1);
    if (m_skeletonData->defaultSkin != nullptr) Skeleton_SetSkinByName(m_skeleton, m_skeletonData->defaultSkin->name);
    // Comes after the skin is set, because the setup pose finds the slots' attachments through the
    // skin.
    Skeleton_SetSlotsToSetupPose(m_skeleton);
    m_bounds = SkeletonBounds_Create();
}

// The liveness flag is cleared first, for callers up the stack that hold a copy of it while an
// event runs. The state goes before the state data it was created on, and the skeleton before the
// instance's own attachments, which its slots may still show.
SkeletonInstance::~SkeletonInstance()
{
    *m_alive = false;
    AnimationState_Dispose(m_state);
    AnimationStateData_Dispose(m_stateData);
    SkeletonBounds_Dispose(m_bounds);
    Skeleton_Dispose(m_skeleton);
    for (Atlas* a : m_ownAtlases)
        Atlas_Dispose(a);
    for (Attachment* a : m_ownAttachments)
        Attachment_Dispose(a);
}

// Gives null when there is no instance, when it has no skeleton, or when its skeleton is of
// another class.
SkeletonInstance* SkeletonInstance::Of(CInstance* instance)
{
    return instance != nullptr ? dynamic_cast<SkeletonInstance*>(instance->GetSkeleton()) : nullptr;
}

// Follows track 0, as m_current changes with that track and not with the others.
int SkeletonInstance::GetFrameCount() const
{
    return FramesOf(m_current);
}

// Brings the skeleton to a frame and a placement: advance the animation, place the root, let the
// instance's event run, then compute world bones and bounds. The order matters, since each step
// may overwrite or read what the one before it wrote. Passing no instance means that no event is
// performed, which hit tests and temporary instances use.
void SkeletonInstance::Pose(int frame, float x, float y, float xscale, float yscale, float angle,
                            CInstance* instance)
{
    if (m_skeleton == nullptr) return;
    const Bone* root = m_skeleton->root;
    // The root holds the absolute scale, so a mirrored skeleton does not match here and is posed
    // again at each call; for an unchanged frame the step is then 0.
    const bool same = m_posed && m_lastFrame == frame && m_skeleton->x == x && m_skeleton->y == y &&
                      (root == nullptr || (root->scaleX == xscale && root->scaleY == yscale &&
                                           root->rotation == angle));
    // With an instance the work goes on even when nothing moved, because the event must still run
    // and may change bones.
    if (same && instance == nullptr) return;
    if (!same && m_current != nullptr)
    {
        const float duration = m_current->duration;
        const int n = FramesOf(m_current);
        if (n > 0)
        {
            int a = frame % n;
            const int b = m_lastFrame % n;
            // Brings the new frame ahead of the last one when the animation has wrapped. With 45
            // frames, last frame 40 and new frame 47, a is 2 and b is 40; a becomes 47 and the
            // step is 7 of 45 frames.
            if (b > a) a += n;
            const float f = (float)((double)(a - b) / (double)n);
            // Bound that tells a small step from a jump. An animation of 1.5 seconds with 10
            // timelines gives 0.15: a step of 1/45 goes through the state, a step of 7/45, about
            // 0.156, does not. Without timelines the bound is infinite, which avoids a division by
            // zero.
            const double w = m_current->timelinesCount > 0 ? (double)duration / m_current->timelinesCount
                                                           : HUGE_VAL;
            if (w > (double)f)
            {
                // Going through the state advances all its tracks and any mix in progress. One
                // frame out of 45 over 1.5 seconds moves it by 1/30 second.
                AnimationState_Update(m_state, duration * f);
                AnimationState_Apply(m_state, m_skeleton);
            }
            else
            {
                // A jump applies track 0's animation directly at its time, without moving the
                // state. A frame past the end, such as 47 of 45, gives a time beyond the duration,
                // which the loop flag wraps.
                const float t = (float)a / (float)n * duration;
                Animation_Apply(m_current, m_skeleton, (float)(t - w), t, 1, nullptr);
            }
        }
    }
    if (!same)
    {
        m_lastFrame = frame;
        m_skeleton->x = x;
        m_skeleton->y = y;
        // The sign of a scale becomes a flip and its size goes to the root: xscale -2 sets flipX
        // and a root scale of 2. This follows the animation step, whose timelines may write the
        // root's scale and rotation and would otherwise undo the placement.
        m_skeleton->flipX = xscale < 0;
        m_skeleton->flipY = yscale < 0;
        if (Bone* r = m_skeleton->root)
        {
            r->scaleX = std::fabs(xscale);
            r->scaleY = std::fabs(yscale);
            r->rotation = angle;
        }
        m_posed = true;
    }
    if (instance != nullptr)
    {
        // The event may change the instance's sprite, which deletes this.
        const std::shared_ptr<bool> alive = m_alive;
        // Runs before the world transform, so that bone changes a script makes in this event show
        // in the same frame. Afterwards no member may be touched until the flag, held by a copy of
        // the shared pointer, says that this object still exists.
        PerformEvent_Instance(instance, instance, kEventOther, kEventAnimationUpdate);
        if (!*alive) return;
    }
    // World bones must be ready before the bounds, whose polygons are computed from them.
    Skeleton_UpdateWorldTransform(m_skeleton);
    SkeletonBounds_Update(m_bounds, m_skeleton, true);
}

// ---------------------------------------------------------------------------
// Script-facing operations

void SkeletonInstance::SetAnimation(const char* name)
{
    SetAnimationExt(name, 0);
}

void SkeletonInstance::SetAnimationExt(const char* name, int track)
{
    // The upper limit on the track guards the memory of the state, whose track array grows with
    // the highest track used.
    if (m_skeletonData == nullptr || track < 0 || track >= kMaxTracks) return;
    // A null name stands for the first animation of the data, while an unknown name changes
    // nothing.
    if (name == nullptr)
    {
        const Animation* first = FirstAnimation(m_skeletonData);
        if (first == nullptr) return;
        name = first->name;
    }
    Animation* a = SkeletonData_FindAnimation(m_skeletonData, name);
    if (a == nullptr) return;
    // Track 0 drives the frame count and Pose, so the new animation is remembered and the next
    // step is measured from frame 0. Other tracks play along through the state alone.
    if (track == 0)
    {
        m_current = a;
        m_lastFrame = 0;
    }
    AnimationState_SetAnimation(m_state, track, a, 1);
}

void SkeletonInstance::SetMix(const char* from, const char* to, float duration)
{
    // The mix is stored in the state data on which this instance's state was created, so other
    // instances keep their own mixes.
    if (m_stateData != nullptr && from != nullptr && to != nullptr)
        AnimationStateData_SetMixByName(m_stateData, from, to, duration);
}

const char* SkeletonInstance::GetAnimationName(int track) const
{
    // A track that was never used lies beyond tracksCount or holds a null entry; both give the
    // empty text. The name returned belongs to the skeleton data and is not to be freed.
    if (m_state == nullptr || track < 0 || track >= m_state->tracksCount) return "";
    const TrackEntry* e = m_state->tracks[track];
    return e != nullptr && e->animation != nullptr ? e->animation->name : "";
}

float SkeletonInstance::GetAnimationDuration(const char* name) const
{
    const Animation* a = m_skeletonData != nullptr && name != nullptr
                             ? SkeletonData_FindAnimation(m_skeletonData, name)
                             : nullptr;
    // A name that is null or unknown is reported on the console and counts as a duration of 0, so
    // callers that divide by the result have to check it.
    if (a == nullptr)
    {
        DebugConsole->Output("WARNING: Could not find animation \"%s\"\n", name != nullptr ? name : "");
        return 0.0f;
    }
    return a->duration;
}

void SkeletonInstance::SetSkin(const char* name)
{
    if (m_skeleton == nullptr) return;
    // A null name asks for the default skin. If the data has none, the current skin stays, but the
    // slots are still reset, which also drops attachments that SetAttachment had put there.
    if (name == nullptr && m_skeletonData->defaultSkin != nullptr) name = m_skeletonData->defaultSkin->name;
    if (name != nullptr) Skeleton_SetSkinByName(m_skeleton, name);
    Skeleton_SetSlotsToSetupPose(m_skeleton);
}

const char* SkeletonInstance::GetSkinName() const
{
    return m_skeleton != nullptr && m_skeleton->skin != nullptr ? m_skeleton->skin->name : "";
}

// Looks for the attachment in all skins, in their stored order, and then among those made by
// CreateAttachment. The first match wins, so a skin's attachment hides a created one of the same
// name. An unknown name leaves the slot as it was, while a null name empties it.
void SkeletonInstance::SetAttachment(const char* slotName, const char* name)
{
    if (m_skeleton == nullptr || slotName == nullptr) return;
    const int index = Skeleton_FindSlotIndex(m_skeleton, slotName);
    if (index < 0) return;
    Slot* slot = m_skeleton->slots[index];
    if (name == nullptr)
    {
        Slot_SetAttachment(slot, nullptr);
        return;
    }
    for (int i = 0; i < m_skeletonData->skinsCount; ++i)
        if (Attachment* a = Skin_GetAttachment(m_skeletonData->skins[i], index, name))
        {
            Slot_SetAttachment(slot, a);
            return;
        }
    // Created attachments are not tied to a slot, so the name alone decides, whereas the skins
    // above are searched for this slot's index.
    for (Attachment* a : m_ownAttachments)
        if (std::strcmp(a->name, name) == 0)
        {
            Slot_SetAttachment(slot, a);
            return;
        }
}

const char* SkeletonInstance::GetAttachmentName(const char* slotName) const
{
    if (m_skeleton == nullptr || slotName == nullptr) return "";
    const Slot* slot = Skeleton_FindSlot(m_skeleton, slotName);
    return slot != nullptr && slot->attachment != nullptr ? slot->attachment->name : "";
}

// Makes a region attachment out of a sprite frame by building a small atlas of one page and one
// region around the sprite's texture. Drawing then finds the texture by the same path as for
// loaded skeletons. The attachment is not shown until SetAttachment names it.
void SkeletonInstance::CreateAttachment(const char* name, CSprite* sprite, int image, float x, float y,
                                        float xscale, float yscale, float rotation)
{
    if (m_skeleton == nullptr || name == nullptr || sprite == nullptr || image < 0 || sprite->m_numb <= 0) return;
    // Image numbers past the end wrap around: image 7 of a sprite with 3 frames uses frame 1. The
    // check above rules out a frame count of zero.
    const int frame = image % sprite->m_numb;
    TexturePageEntry* entry =
        (size_t)frame < sprite->m_pageEntries.size() ? sprite->m_pageEntries[(size_t)frame] : nullptr;
    const TextureEntry* texture = entry != nullptr ? GR_Texture_Entry(entry->texture) : nullptr;
    // The last exit before anything is allocated, so none of the early returns has something to
    // free.
    if (texture == nullptr) return;

    Atlas* atlas = Runtime_New<Atlas>();
    AtlasPage* page = Runtime_New<AtlasPage>();
    const char* spriteName = Sprite_GetName(sprite->m_index);
    page->atlas = atlas;
    page->name = Runtime_CopyString(spriteName != nullptr ? spriteName : "");
    // The texture is shared with the sprite. Disposing of this atlas does not harm it, because the
    // page dispose hook does nothing.
    page->rendererObject = TextureObject(entry->texture);
    // The entry stores the inverse of the size, so it is inverted back: 1/1024 gives 1024.
    // Rounding takes care of the small error of the float division.
    page->width = texture->inverseWidth > 0 ? (int)std::lround(1.0f / texture->inverseWidth) : 0;
    page->height = texture->inverseHeight > 0 ? (int)std::lround(1.0f / texture->inverseHeight) : 0;
    atlas->pages = page;
    AtlasRegion* region = Runtime_New<AtlasRegion>();
    region->name = Runtime_CopyString(name);
    region->width = sprite->m_width;
    region->height = sprite->m_height;
    // Pixels on the texture page become fractions of it: a source x of 256 on a page 1024 wide
    // gives u = 0.25.
    region->u = (float)entry->sourceX * texture->inverseWidth;
    region->v = (float)entry->sourceY * texture->inverseHeight;
    region->u2 = (float)(entry->sourceX + entry->sourceWidth) * texture->inverseWidth;
    region->v2 = (float)(entry->sourceY + entry->sourceHeight) * texture->inverseHeight;
    region->originalWidth = sprite->m_width;
    region->originalHeight = sprite->m_height;
    region->page = page;
    atlas->regions = region;

    AtlasAttachmentLoader* loader = AtlasAttachmentLoader_Create(atlas);
    // The loader finds the region by its name in the atlas it was created on, which is why the
    // region above carries the attachment's name.
    Attachment* made = AttachmentLoader_NewAttachment(&loader->super, nullptr, ATTACHMENT_REGION, name, name);
    AttachmentLoader_Dispose(&loader->super);
    if (made == nullptr)
    {
        // The page and region are linked into the atlas, so disposing of it releases them as well.
        Atlas_Dispose(atlas);
        return;
    }
    RegionAttachment* a = reinterpret_cast<RegionAttachment*>(made);
    a->width = (float)region->width;
    a->height = (float)region->height;
    a->scaleX = xscale;
    a->scaleY = yscale;
    a->x = x;
    a->y = y;
    a->rotation = rotation;
    // Works out the corner offsets from the size, scale, position and rotation, so it has to
    // follow all the assignments above. Later changes to those fields would need it again.
    RegionAttachment_UpdateOffset(a);
    // The instance keeps both: the attachment refers to a region of the atlas, so the two must
    // live equally long. The destructor releases them.
    m_ownAttachments.push_back(made);
    m_ownAtlases.push_back(atlas);
}

namespace
{
// The local values that bone setup data and posed bones share, written to or
// read from a map. The root has no parent: its "parent" is the empty text.
template <typename T> void WriteLocal(CDS_Map* map, const T* bone, const BoneData* parent)
{
    map->AddRealOrString("x", bone->x, nullptr);
    map->AddRealOrString("y", bone->y, nullptr);
    map->AddRealOrString("angle", bone->rotation, nullptr);
    map->AddRealOrString("xscale", bone->scaleX, nullptr);
    map->AddRealOrString("yscale", bone->scaleY, nullptr);
    // Here the text is stored, not the number; the numeric entries above pass a null text instead.
    map->AddRealOrString("parent", 0, parent != nullptr ? parent->name : "");
}

// A key that is missing from the map leaves its field alone, so a script may pass a map with just
// the values it wants to change. The parent is written by WriteLocal but not read back.
template <typename T> void ReadLocal(const CDS_Map* map, T* bone)
{
    ReadReal(map, "x", &bone->x);
    ReadReal(map, "y", &bone->y);
    ReadReal(map, "angle", &bone->rotation);
    ReadReal(map, "xscale", &bone->scaleX);
    ReadReal(map, "yscale", &bone->scaleY);
}
} // namespace

BoneData* SkeletonInstance::FindBoneData(const char* name) const
{
    return m_skeletonData != nullptr && name != nullptr ? SkeletonData_FindBone(m_skeletonData, name) : nullptr;
}

Bone* SkeletonInstance::FindBone(const char* name) const
{
    return m_skeleton != nullptr && name != nullptr ? Skeleton_FindBone(m_skeleton, name) : nullptr;
}

// Reports the setup values, not the posed ones. An unknown map or bone gives false and writes
// nothing.
bool SkeletonInstance::GetBoneData(const char* boneName, int mapIndex) const
{
    CDS_Map* map = DsMap_Get(mapIndex);
    const BoneData* bone = FindBoneData(boneName);
    if (map == nullptr || bone == nullptr) return false;
    WriteLocal(map, bone, bone->parent);
    return true;
}

// Writes into the skeleton data, which is shared: the change reaches all instances built on the
// same core, not this one alone.
bool SkeletonInstance::SetBoneData(const char* boneName, int mapIndex)
{
    const CDS_Map* map = DsMap_Get(mapIndex);
    BoneData* bone = FindBoneData(boneName);
    if (map == nullptr || bone == nullptr) return false;
    ReadLocal(map, bone);
    return true;
}

bool SkeletonInstance::GetBoneState(const char* boneName, int mapIndex) const
{
    CDS_Map* map = DsMap_Get(mapIndex);
    const Bone* bone = FindBone(boneName);
    if (map == nullptr || bone == nullptr) return false;
    // A posed bone takes its parent's name from its setup data. The world values added below are
    // those of the last transform, so they lag behind local changes made since.
    WriteLocal(map, bone, bone->data->parent);
    map->AddRealOrString("worldX", bone->worldX, nullptr);
    map->AddRealOrString("worldY", bone->worldY, nullptr);
    map->AddRealOrString("worldAngle", bone->worldRotation, nullptr);
    map->AddRealOrString("worldScaleX", bone->worldScaleX, nullptr);
    map->AddRealOrString("worldScaleY", bone->worldScaleY, nullptr);
    return true;
}

// Changes the local values of this instance's bone. The world values follow at the next transform
// in Pose, so a call from the animation update event counts for the same frame, while at other
// times the next animation step may overwrite it.
bool SkeletonInstance::SetBoneState(const char* boneName, int mapIndex)
{
    const CDS_Map* map = DsMap_Get(mapIndex);
    Bone* bone = FindBone(boneName);
    if (map == nullptr || bone == nullptr) return false;
    ReadLocal(map, bone);
    return true;
}

// ===========================================================================
// Bounding box and hit tests

bool SkeletonInstance::Contains(float px, float py) const
{
    // Tests the polygons of the last Pose, so callers pose first and make sure that m_bounds is
    // not null. The result is a polygon or null.
    return SkeletonBounds_ContainsPoint(m_bounds, px, py) != nullptr;
}

bool SkeletonInstance::Crosses(float x1, float y1, float x2, float y2) const
{
    return SkeletonBounds_IntersectsSegment(m_bounds, x1, y1, x2, y2) != nullptr;
}

bool SkeletonInstance::GetBoundingBox(int32_t box[4], int frame, float x, float y, float xscale, float yscale,
                                      float angle)
{
    if (m_bounds == nullptr) return false;
    // A skeleton never posed is posed now, so its box does not depend on
    // whether it was drawn or tested before.
    if (m_posed && m_bounds->count == 0) return false;
    Pose(frame, x, y, xscale, yscale, angle, nullptr);
    // Posing can show that the skeleton has no bounding polygons, and then the box is left
    // unwritten.
    if (m_bounds->count == 0) return false;
    // Adds a half and cuts off the fraction: 10.6 becomes 11.1 and then 11. The range test
    // precedes the cast, so values too large or too small end at the limits of int32_t, and NaN
    // ends at the lower one.
    const auto whole = [](float v) {
        const double r = (double)v + 0.5;
        return r > -2147483648.0 && r < 2147483647.0 ? (int32_t)r : (r > 0 ? INT32_MAX : INT32_MIN);
    };
    box[0] = whole(m_bounds->minX);
    box[1] = whole(m_bounds->minY);
    box[2] = whole(m_bounds->maxX);
    box[3] = whole(m_bounds->maxY);
    return true;
}

bool SkeletonInstance::PointCollision(int frame, float x, float y, float xscale, float yscale, float angle,
                                      float px, float py)
{
    if (m_bounds == nullptr) return false;
    Pose(frame, x, y, xscale, yscale, angle, nullptr);
    return Contains(px, py);
}

// Testing one end for containment is enough: when no edge is crossed, both ends lie on the same
// side of each polygon.
bool SkeletonInstance::LineCollision(int frame, float x, float y, float xscale, float yscale, float angle,
                                     float x1, float y1, float x2, float y2)
{
    if (m_bounds == nullptr) return false;
    Pose(frame, x, y, xscale, yscale, angle, nullptr);
    // A segment wholly inside a polygon crosses no edge but still touches it.
    return Crosses(x1, y1, x2, y2) || Contains(x1, y1);
}

bool SkeletonInstance::RectangleCollision(int frame, float x, float y, float xscale, float yscale, float angle,
                                          float x1, float y1, float x2, float y2)
{
    if (m_bounds == nullptr) return false;
    Pose(frame, x, y, xscale, yscale, angle, nullptr);
    // The first test is the diagonal, the other four are the sides in turn.
    if (Crosses(x1, y1, x2, y2) || Crosses(x1, y1, x2, y1) || Crosses(x2, y1, x2, y2) || Crosses(x2, y2, x1, y2) ||
        Crosses(x1, y2, x1, y1))
        return true;
    // No edge crosses: the rectangle lies wholly inside a polygon, or a
    // polygon wholly inside the rectangle, or they are apart.
    if (Contains(x1, y1)) return true;
    // The corners may come in any order, so they are sorted before the containment test below.
    const float left = std::min(x1, x2), right = std::max(x1, x2);
    const float top = std::min(y1, y2), bottom = std::max(y1, y2);
    for (int p = 0; p < m_bounds->count; ++p)
    {
        const Polygon* poly = m_bounds->polygons[p];
        // Since no edges cross, one vertex speaks for the whole polygon. The count is in floats,
        // so 2 means that one x, y pair is present.
        if (poly->count >= 2 && poly->vertices[0] >= left && poly->vertices[0] <= right &&
            poly->vertices[1] >= top && poly->vertices[1] <= bottom)
            return true;
    }
    return false;
}

// Walks the whole-number points where the ellipse's box and the skeleton's bounds overlap, and
// hits at the first one that lies in the ellipse and in a polygon. If the two boxes do not
// overlap, the loops do not run.
bool SkeletonInstance::EllipseCollision(int frame, float x, float y, float xscale, float yscale, float angle,
                                        int left, int top, int right, int bottom)
{
    if (m_bounds == nullptr) return false;
    Pose(frame, x, y, xscale, yscale, angle, nullptr);
    const SkeletonBounds* b = m_bounds;
    const double i0 = std::floor(std::max((double)b->minX, (double)left));
    const double i1 = std::min((double)b->maxX, (double)right);
    const double j0 = std::floor(std::max((double)b->minY, (double)top));
    const double j1 = std::min((double)b->maxY, (double)bottom);
    // Centre and half sizes in floating point; a half size of 0 leaves the
    // ellipse a segment (or a point) along its centre line.
    const double cx = ((double)left + right) / 2.0, cy = ((double)top + bottom) / 2.0;
    // For left 10 and right 20 the centre is 15 and the half size 5. The sum is taken as double,
    // so large coordinates cannot overflow an int.
    const double rx = ((double)right - left) / 2.0, ry = ((double)bottom - top) / 2.0;
    const double width = (double)b->maxX - b->minX, height = (double)b->maxY - b->minY;
    const double ox = (double)x - b->minX, oy = (double)y - b->minY;
    const bool plain = xscale == 1 && yscale == 1 && std::fabs(angle) < 0.0001f;
    const float t = -angle * 3.14159274f / 180.0f;
    const double ct = std::cos(t), st = std::sin(t);
    // Distance from the centre as a share of the half size: 5 with a half size of 10 gives 0.5.
    // With a half size of 0 just the centre line passes, as any other distance becomes infinite.
    const auto along = [](double d, double r) { return r != 0.0 ? d / r : (d == 0.0 ? 0.0 : HUGE_VAL); };
    // Rows and columns beyond what the ellipse can reach are not visited.
    if (i1 - i0 > 1 << 16 || j1 - j0 > 1 << 16) return false;
    for (double i = i0; i <= i1; i += 1)
        for (double j = j0; j <= j1; j += 1)
        {
            const double ex = along(i - cx, rx), ey = along(j - cy, ry);
            // Outside the ellipse when the squared shares add up to more than 1; points on the
            // edge still count.
            if (ex * ex + ey * ey > 1.0) continue;
            double u, v;
            if (plain)
            {
                u = i - std::trunc((double)x - ox - 0.5);
                v = j - std::trunc((double)y - oy - 0.5);
            }
            else
            {
                u = std::floor((ct * (i - x) + st * (j - y)) / xscale + ox);
                v = std::floor((ct * (j - y) - st * (i - x)) / yscale + oy);
            }
            // The comparisons of u and v come before the polygon test, which is the costlier one.
            if (u >= 0 && u < width && v >= 0 && v < height && Contains((float)i, (float)j)) return true;
        }
    return false;
}

bool SkeletonInstance::SkeletonCollision(int frame, float x, float y, float xscale, float yscale, float angle,
                                         CSkeletonInstance* otherBase, int otherFrame, float ox, float oy,
                                         float oxscale, float oyscale, float oangle)
{
    // A skeleton of another class cannot be tested here and counts as no hit.
    SkeletonInstance* other = dynamic_cast<SkeletonInstance*>(otherBase);
    if (m_bounds == nullptr || other == nullptr || other->m_bounds == nullptr) return false;
    Pose(frame, x, y, xscale, yscale, angle, nullptr);
    // Both skeletons have to be posed before their polygons are compared, as either may still
    // stand at the placement of an earlier call.
    other->Pose(otherFrame, ox, oy, oxscale, oyscale, oangle, nullptr);
    for (int p = 0; p < other->m_bounds->count; ++p)
    {
        const Polygon* poly = other->m_bounds->polygons[p];
        // Drops an unpaired last float, so that k + 1 stays inside the array.
        const int n = poly->count & ~1;
        if (n < 2) continue;
        for (int k = 0; k < n; k += 2)
        {
            // Wraps from the last vertex to the first to close the polygon: with n = 8, k = 6 is
            // joined to vertex 0.
            const int next = (k + 2) % n;
            if (Crosses(poly->vertices[k], poly->vertices[k + 1], poly->vertices[next], poly->vertices[next + 1]))
                return true;
        }
        // No edge crosses: one polygon may still hold the other whole.
        if (Contains(poly->vertices[0], poly->vertices[1])) return true;
    }
    // The loop above finds polygons of the other skeleton inside this one; this loop covers the
    // opposite case.
    for (int p = 0; p < m_bounds->count; ++p)
    {
        const Polygon* poly = m_bounds->polygons[p];
        if (poly->count >= 2 && other->Contains(poly->vertices[0], poly->vertices[1])) return true;
    }
    return false;
}

// Compares the skeleton's polygons with the sprite's mask, point by point, where the bounds
// overlap the box, given as left, top, right, bottom. Each point is turned back into a pixel of
// the sprite's image and counts when that pixel is solid and the point lies in a polygon.
bool SkeletonInstance::SpriteCollision(int frame, float x, float y, float xscale, float yscale, float angle,
                                       CSprite* sprite, const int32_t box[4], int otherFrame, float ox, float oy,
                                       float oxscale, float oyscale, float oangle)
{
    if (m_bounds == nullptr) return false;
    Pose(frame, x, y, xscale, yscale, angle, nullptr);
    // The scales are divided by below, so a scale of 0 is refused here.
    if (sprite == nullptr || sprite->m_numb <= 0 || oxscale == 0 || oyscale == 0) return false;
    const int masks = sprite->MaskCount();
    if (masks > 0)
    {
        otherFrame %= masks;
        // The remainder of a negative frame is negative: -1 with 4 masks stays -1 and becomes 3
        // here.
        if (otherFrame < 0) otherFrame += masks;
    }
    const uint8_t* mask = sprite->HasMasks() ? sprite->MaskForFrame(otherFrame) : nullptr;
    const SkeletonBounds* b = m_bounds;
    const double i0 = std::floor(std::max((double)b->minX, (double)box[0]));
    const double i1 = std::min((double)b->maxX, (double)box[2]);
    const double j0 = std::floor(std::max((double)b->minY, (double)box[1]));
    const double j1 = std::min((double)b->maxY, (double)box[3]);
    if (i1 - i0 > 1 << 16 || j1 - j0 > 1 << 16) return false;
    // The angle is negated to undo the rotation on a screen whose y grows downwards. At 90
    // degrees, the point one above the origin has offsets 0 and -1; with ct = 0 and st = -1 this
    // gives 1 across and 0 down, the pixel right of the origin.
    const float t = -oangle * 0.0174532924f;
    const float ct = std::cos(t), st = std::sin(t);
    for (double i = i0; i <= i1; i += 1)
        for (double j = j0; j <= j1; j += 1)
        {
            const double c = (ct * (i - ox) + st * (j - oy)) * (1.0f / oxscale) + sprite->m_xorigin;
            const double r = (ct * (j - oy) - st * (i - ox)) * (1.0f / oyscale) + sprite->m_yorigin;
            // The lower limit is -1 because the cast below cuts towards zero: -0.4 still falls on
            // column 0. Negating the whole test also skips NaN.
            if (!(c > -1.0 && c < sprite->m_width && r > -1.0 && r < sprite->m_height)) continue;
            const int col = (int)c, row = (int)r;
            if (col < 0 || row < 0) continue;
            // Masks hold one byte per pixel, row after row: row 2, column 3 of a sprite 16 wide is
            // byte 35. A sprite without masks counts as solid all over, while one that has masks
            // but none for this frame is not hit.
            if (sprite->HasMasks() && (mask == nullptr || mask[(size_t)row * (size_t)sprite->m_width + (size_t)col] == 0))
                continue;
            if (Contains((float)i, (float)j)) return true;
        }
    return false;
}

// ===========================================================================
// Drawing

void SkeletonInstance::DrawSlots(uint32_t colour, float alpha) const
{
    if (m_skeleton == nullptr) return;
    // Alpha outside 0..1 is held to it: a byte never wraps.
    const double a = std::clamp((double)alpha, 0.0, 1.0);
    // The incoming colour has red in its lowest byte, while the vertex word below has blue there
    // and alpha at the top.
    const double red = (double)(colour & 0xFF), green = (double)((colour >> 8) & 0xFF),
                 blue = (double)((colour >> 16) & 0xFF);
    const Skeleton* s = m_skeleton;
    for (int i = 0; i < s->slotsCount; ++i)
    {
        // Taken from drawOrder and not from the slots array, so that an animation can change which
        // part lies in front.
        const Slot* slot = s->drawOrder[i];
        const Attachment* attachment = slot->attachment;
        if (attachment == nullptr) continue;
        // Skeleton, slot and call are multiplied per channel. Colour 0x0000FF with alpha 1 on a
        // white skeleton and slot gives 0xFFFF0000, opaque red.
        const uint32_t word = Channel((double)s->a * slot->a * a * 255.0) << 24 |
                              Channel((double)s->r * slot->r * red / 255.0 * 255.0) << 16 |
                              Channel((double)s->g * slot->g * green / 255.0 * 255.0) << 8 |
                              Channel((double)s->b * slot->b * blue / 255.0 * 255.0);
        switch (attachment->type)
        {
            case ATTACHMENT_REGION:
                DrawRegion(slot, reinterpret_cast<const RegionAttachment*>(attachment), s->x, s->y, word);
                break;
            case ATTACHMENT_MESH:
            {
                const MeshAttachment* m = reinterpret_cast<const MeshAttachment*>(attachment);
                std::vector<float> world((size_t)std::max(m->verticesCount, 0), 0.0f);
                // Nothing to draw, and data() of an empty vector may not be written to.
                if (world.empty()) break;
                MeshAttachment_ComputeWorldVertices(m, s->x, s->y, slot, world.data());
                DrawTriangles(PageObjectOf(m->rendererObject), world.data(), m->uvs, m->verticesCount,
                              m->triangles, m->trianglesCount, word);
                break;
            }
            case ATTACHMENT_SKINNED_MESH:
            {
                const SkinnedMeshAttachment* m = reinterpret_cast<const SkinnedMeshAttachment*>(attachment);
                // Sized by the uvs, not by the stored vertices: a skinned mesh keeps weighted
                // positions per bone, and the computation yields one x, y pair per uv pair.
                std::vector<float> world((size_t)std::max(m->uvsCount, 0), 0.0f);
                if (world.empty()) break;
                SkinnedMeshAttachment_ComputeWorldVertices(m, s->x, s->y, slot, world.data());
                DrawTriangles(PageObjectOf(m->rendererObject), world.data(), m->uvs, m->uvsCount, m->triangles,
                              m->trianglesCount, word);
                break;
            }
            default: // a bounding box shows nothing
                break;
        }
    }
}

void SkeletonInstance::DrawBounds() const
{
    if (m_bounds == nullptr) return;
    const SkeletonBounds* b = m_bounds;
    // The four sides of the box around all polygons come first, then the polygons themselves. The
    // values are those of the last Pose.
    GR_Draw_Line(b->minX, b->minY, b->minX, b->maxY);
    GR_Draw_Line(b->minX, b->maxY, b->maxX, b->maxY);
    GR_Draw_Line(b->maxX, b->maxY, b->maxX, b->minY);
    GR_Draw_Line(b->maxX, b->minY, b->minX, b->minY);
    for (int p = 0; p < b->count; ++p)
    {
        const Polygon* poly = b->polygons[p];
        const int n = poly->count & ~1;
        for (int k = 0; k + 1 < n; k += 2)
        {
            const int next = (k + 2) % n;
            GR_Draw_Line(poly->vertices[k], poly->vertices[k + 1], poly->vertices[next], poly->vertices[next + 1]);
        }
    }
}

void SkeletonInstance::Choose(const char* animation, const char* skin, bool chooseSkin)
{
    if (m_skeleton == nullptr) return;
    // Unlike SetAnimation, a null or unknown name keeps the animation that is already set.
    Animation* a = animation != nullptr ? SkeletonData_FindAnimation(m_skeletonData, animation) : nullptr;
    if (a != nullptr)
    {
        m_current = a;
        m_lastFrame = 0;
        AnimationState_SetAnimation(m_state, 0, a, 1);
    }
    if (chooseSkin)
    {
        if (skin != nullptr)
            Skeleton_SetSkinByName(m_skeleton, skin);
        else if (m_skeletonData->defaultSkin != nullptr)
            Skeleton_SetSkinByName(m_skeleton, m_skeletonData->defaultSkin->name);
    }
    // Last, so that the slots take their attachments from the skin just chosen.
    Skeleton_SetSlotsToSetupPose(m_skeleton);
}

// Draws through the current instance's own skeleton when that was built on this sprite's data,
// which keeps its animation, skin and bone changes. Otherwise, as when an instance draws some
// other skeleton sprite, a temporary one stands in.
void SkeletonSprite::Draw(int frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                          float alpha)
{
    Bone_SetYDown(1);
    CInstance* instance = g_RoomDraw.currentInstance;
    SkeletonInstance* own = SkeletonInstance::Of(instance);
    if (own != nullptr && own->Data() == Data() && Data() != nullptr)
    {
        // Pose performs an event that may delete the skeleton, so the flag is copied first and
        // tested before the skeleton is used again.
        const std::shared_ptr<bool> alive = own->Liveness();
        own->Pose(frame, x, y, xscale, yscale, angle, instance);
        if (!*alive) return;
        own->DrawSlots(colour, alpha);
        if (own->DrawsCollision()) own->DrawBounds();
        return;
    }
    // The null names choose the first animation and the default skin.
    DrawFrame(nullptr, nullptr, frame, x, y, xscale, yscale, angle, colour, alpha);
}

void SkeletonSprite::DrawFrame(const char* animation, const char* skin, int frame, float x, float y, float xscale,
                               float yscale, float angle, uint32_t colour, float alpha)
{
    Bone_SetYDown(1);
    if (!IsValid()) return;
    // Lives for this call alone, so the drawing leaves no trace in any game instance. Pose gets no
    // instance, and so no event runs for it.
    SkeletonInstance temporary(this);
    temporary.Choose(animation, skin, true);
    temporary.Pose(frame, x, y, xscale, yscale, angle, nullptr);
    temporary.DrawSlots(colour, alpha);
}

void SkeletonSprite::DrawTime(const char* animation, const char* skin, float time, float x, float y, float xscale,
                              float yscale, float angle, uint32_t colour, float alpha)
{
    if (!IsValid()) return;
    const Animation* a = animation != nullptr ? SkeletonData_FindAnimation(Data(), animation) : nullptr;
    if (a == nullptr) a = FirstAnimation(Data());
    int frame = 0;
    if (a != nullptr && a->duration > 0)
    {
        // Turns seconds into a frame: 0.5 of 1.5 seconds at 45 frames gives 15.5, so frame 15.
        // Pose divides by the same frame count, so the room's speed sets just how finely time is
        // divided. A time past the end gives a frame past the end, which Pose wraps.
        const double f = (double)((float)FramesOf(a) * (time / a->duration)) + 0.5;
        frame = f > -2147483648.0 && f < 2147483647.0 ? (int)f : 0;
    }
    DrawFrame(animation, skin, frame, x, y, xscale, yscale, angle, colour, alpha);
}

void SkeletonSprite::DrawCollision(const char* animation, int frame, float x, float y, float xscale, float yscale,
                                   float angle)
{
    Bone_SetYDown(1);
    if (!IsValid()) return;
    SkeletonInstance temporary(this);
    // Leaves the default skin that Init has set, as the bounds are drawn without a skin being
    // asked for.
    temporary.Choose(animation, nullptr, false);
    temporary.Pose(frame, x, y, xscale, yscale, angle, nullptr);
    temporary.DrawBounds();
}

// ===========================================================================
// Hooks

namespace
{
CSkeletonInstance* CreateInstance(CSkeletonSprite* data)
{
    return new SkeletonInstance(data);
}

CSkeletonInstance* CopyInstance(const CSkeletonInstance* other)
{
    // The copy takes the skeleton data from the state copied, never from a
    // sprite that may be gone.
    if (const SkeletonInstance* from = dynamic_cast<const SkeletonInstance*>(other))
        return new SkeletonInstance(*from, true);
    // A source of another class has no state to take over, so the result is an empty instance that
    // draws nothing and hits nothing.
    return new SkeletonInstance(nullptr);
}

CSkeletonSprite* FromData(const uint8_t* bytes, int jsonLength, int atlasLength, int imageLength, int pageWidth,
                          int pageHeight)
{
    return SkeletonSprite::LoadFromData(bytes, jsonLength, atlasLength, imageLength, pageWidth, pageHeight);
}

CSkeletonSprite* FromFile(const char* path)
{
    return SkeletonSprite::LoadFromFile(path);
}

void DrawSkeletonSprite(CSprite* sprite, int frame, float x, float y, float xscale, float yscale, float angle,
                        uint32_t colour, float alpha)
{
    // A sprite whose skeleton is missing or of another class draws nothing.
    if (SkeletonSprite* s = dynamic_cast<SkeletonSprite*>(sprite->m_pSkeleton))
        s->Draw(frame, x, y, xscale, yscale, angle, colour, alpha);
}
} // namespace

void Skeleton_InstallHooks()
{
    g_SkeletonHooks.create = CreateInstance;
    g_SkeletonHooks.copy = CopyInstance;
    g_SkeletonHooks.fromData = FromData;
    g_SkeletonHooks.fromFile = FromFile;
    g_SpriteDrawHooks.skeleton = DrawSkeletonSprite;
    RuntimeHost host{CreatePageTexture, DisposePageTexture, nullptr};
    // From here on, reading an atlas calls CreatePageTexture for its pages.
    Runtime_SetHost(&host);
    // The screen's y grows downwards for every posing, drawn or not.
    Bone_SetYDown(1);
}
