// Skeleton sprites over the skeletal-animation runtime: the skeleton data a
// sprite shares (SkeletonSprite) and the posed skeleton every instance of it
// owns (SkeletonInstance), with drawing, bounding boxes and hit tests. They
// stand behind the world's CSkeletonSprite and CSkeletonInstance, made through
// the hooks Skeleton_InstallHooks fills.
#pragma once
#include "Object/Object_Skeleton.h"

#include <cstdint>
#include <memory>
#include <vector>

struct Animation;
struct Atlas;
struct Bone;
struct BoneData;
struct Attachment;
struct AnimationState;
struct AnimationStateData;
struct Skeleton;
struct SkeletonBounds;
struct SkeletonData;
struct SkeletonJson;
struct Slot;
class CInstance;
class CSprite;

// The key byte the JSON and atlas texts of a game file's skeleton sprite are
// scrambled with; each following key is k * (k + 1) modulo 256.
inline constexpr uint8_t kSkeletonScrambleSeed = 0x5D;
// Unscrambles a block in place.
void Skeleton_Unscramble(uint8_t* bytes, int length);

// What a skeleton sprite reads: the reader (with its attachment loader), the
// skeleton data and the atlas. Shared by the sprite and every skeleton made
// over it, so that replacing or deleting the sprite leaves those intact.
struct SkeletonCore
{
    SkeletonJson* json = nullptr;
    ::SkeletonData* data = nullptr;
    Atlas* atlas = nullptr;
    SkeletonCore() = default;
    ~SkeletonCore();
    SkeletonCore(const SkeletonCore&) = delete;
    SkeletonCore& operator=(const SkeletonCore&) = delete;
};

class SkeletonSprite final : public CSkeletonSprite
{
  public:
    SkeletonSprite() = default;

    // A ".json" file (letter case ignored) with "<name>.atlas" in the same
    // directory; null when the file is not one or either cannot be read.
    static SkeletonSprite* LoadFromFile(const char* path);
    // The three blocks of a game file's skeleton sprite (see SkeletonHooks).
    static SkeletonSprite* LoadFromData(const uint8_t* bytes, int jsonLength, int atlasLength, int imageLength,
                                        int pageWidth, int pageHeight);
    // Reads "<dir><name>.atlas" and "<dir><name>.json"; false when either fails.
    bool Load(const char* name, const char* dir);
    bool IsValid() const { return m_core->json != nullptr && m_core->data != nullptr && m_core->atlas != nullptr; }
    ::SkeletonData* Data() const { return m_core->data; }
    const std::shared_ptr<SkeletonCore>& Core() const { return m_core; }

    // Drawing; angles in degrees, colour BGR, alpha 0 to 1. Draw poses the
    // skeleton of the instance being drawn when it is of this sprite, else
    // draws the first animation like DrawFrame.
    void Draw(int frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha);
    // Names are null for the first animation and the default skin; a name
    // that matches nothing counts as null.
    void DrawFrame(const char* animation, const char* skin, int frame, float x, float y, float xscale,
                   float yscale, float angle, uint32_t colour, float alpha);
    void DrawTime(const char* animation, const char* skin, float time, float x, float y, float xscale,
                  float yscale, float angle, uint32_t colour, float alpha);
    void DrawCollision(const char* animation, int frame, float x, float y, float xscale, float yscale,
                       float angle);

  private:
    std::shared_ptr<SkeletonCore> m_core = std::make_shared<SkeletonCore>();
};

class SkeletonInstance final : public CSkeletonInstance
{
  public:
    // A new skeleton in the first animation (looping) and the default skin.
    explicit SkeletonInstance(CSkeletonSprite* data);
    // A new skeleton over the same skeleton data as another, taking its last
    // posed frame and collision-drawing flag.
    explicit SkeletonInstance(const SkeletonInstance& other, bool copyState);
    ~SkeletonInstance() override;
    SkeletonInstance(const SkeletonInstance&) = delete;
    SkeletonInstance& operator=(const SkeletonInstance&) = delete;

    // The state of an instance, when it is one of these.
    static SkeletonInstance* Of(CInstance* instance);

    int GetFrameCount() const override;
    bool GetBoundingBox(int32_t box[4], int frame, float x, float y, float xscale, float yscale,
                        float angle) override;
    bool PointCollision(int frame, float x, float y, float xscale, float yscale, float angle, float px,
                        float py) override;
    bool RectangleCollision(int frame, float x, float y, float xscale, float yscale, float angle, float x1,
                            float y1, float x2, float y2) override;
    bool LineCollision(int frame, float x, float y, float xscale, float yscale, float angle, float x1, float y1,
                       float x2, float y2) override;
    bool EllipseCollision(int frame, float x, float y, float xscale, float yscale, float angle, int left,
                          int top, int right, int bottom) override;
    bool SkeletonCollision(int frame, float x, float y, float xscale, float yscale, float angle,
                           CSkeletonInstance* other, int otherFrame, float ox, float oy, float oxscale,
                           float oyscale, float oangle) override;
    bool SpriteCollision(int frame, float x, float y, float xscale, float yscale, float angle, CSprite* sprite,
                         const int32_t box[4], int otherFrame, float ox, float oy, float oxscale, float oyscale,
                         float oangle) override;

    // Poses the skeleton for an image index (truncated), place, scales and
    // angle (degrees); with an instance its "Animation Update" event runs
    // between the animation and the world transform.
    void Pose(int frame, float x, float y, float xscale, float yscale, float angle, CInstance* instance);

    // The operations behind the skeleton_* script functions.
    void SetAnimation(const char* name);
    void SetAnimationExt(const char* name, int track);
    void SetMix(const char* from, const char* to, float duration);
    const char* GetAnimationName(int track) const;
    float GetAnimationDuration(const char* name) const;
    void SetSkin(const char* name);
    const char* GetSkinName() const;
    void SetAttachment(const char* slot, const char* attachment);
    const char* GetAttachmentName(const char* slot) const;
    void CreateAttachment(const char* name, CSprite* sprite, int image, float x, float y, float xscale,
                          float yscale, float rotation);
    bool GetBoneData(const char* bone, int map) const;
    bool SetBoneData(const char* bone, int map);
    bool GetBoneState(const char* bone, int map) const;
    bool SetBoneState(const char* bone, int map);

    int LastFrame() const { return m_lastFrame; }
    bool DrawsCollision() const { return m_drawCollision != 0; }
    void SetDrawCollision(bool on) { m_drawCollision = on ? 1 : 0; }
    Skeleton* GetSkeletonPose() const { return m_skeleton; }
    SkeletonBounds* Bounds() const { return m_bounds; }
    ::SkeletonData* Data() const { return m_skeletonData; }
    Animation* CurrentAnimation() const { return m_current; }

    // Draws the slots in draw order (colour BGR, alpha clamped to 0..1).
    void DrawSlots(uint32_t colour, float alpha) const;
    // Outlines the bounds' box and polygons in the drawing colour.
    void DrawBounds() const;
    // Current animation on track 0 (a name matching nothing: the first) and
    // skin (none: the default), for the temporary skeletons of the drawers.
    void Choose(const char* animation, const char* skin, bool chooseSkin);
    // False once this state is deleted (an event may change the instance's
    // sprite while it is posed).
    std::shared_ptr<bool> Liveness() const { return m_alive; }

  private:
    void Init();
    BoneData* FindBoneData(const char* name) const;
    Bone* FindBone(const char* name) const;
    bool Contains(float px, float py) const;
    bool Crosses(float x1, float y1, float x2, float y2) const;

    std::shared_ptr<SkeletonCore> m_core; // keeps m_skeletonData alive
    ::SkeletonData* m_skeletonData = nullptr;
    Skeleton* m_skeleton = nullptr;
    SkeletonBounds* m_bounds = nullptr;
    AnimationStateData* m_stateData = nullptr;
    AnimationState* m_state = nullptr;
    Animation* m_current = nullptr;
    int m_lastFrame = 0;
    bool m_posed = false;
    uint8_t m_drawCollision = 0;
    std::vector<Attachment*> m_ownAttachments;
    std::vector<Atlas*> m_ownAtlases;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Fills the skeleton hooks of the world and of sprite drawing, the runtime's
// host hooks, and turns on y-down placing for the screen. Called once at
// start-up.
void Skeleton_InstallHooks();
