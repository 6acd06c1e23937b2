// The per-instance skeleton animation state that instances of skeleton sprites
// hold. The skeletal-animation runtime supplies its own states (subclasses made
// through g_SkeletonHooks, filled at start-up). Until it does, skeleton data
// carries only the duration of its default animation, and a state poses
// nothing: it has no bounding-box attachments and touches nothing.
#pragma once
#include <cstdint>

class CSprite;

// The skeleton data of a skeleton sprite, from which instance states are made.
class CSkeletonSprite
{
  public:
    CSkeletonSprite() = default;
    explicit CSkeletonSprite(float defaultAnimationSeconds) : m_defaultDuration(defaultAnimationSeconds) {}
    virtual ~CSkeletonSprite() = default;
    CSkeletonSprite(const CSkeletonSprite&) = delete;
    CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;
    // Duration in seconds of the animation a new state starts with; 0 without one.
    float DefaultAnimationDuration() const { return m_defaultDuration; }

  private:
    float m_defaultDuration = 0.0f;
};

class CSkeletonInstance
{
  public:
    explicit CSkeletonInstance(CSkeletonSprite* data);
    // A copy of another state: the same skeleton data and current animation.
    explicit CSkeletonInstance(const CSkeletonInstance* other);
    virtual ~CSkeletonInstance();

    CSkeletonSprite* SkeletonData() const { return m_data; }
    float AnimationDuration() const { return m_duration; }

    // Frames of the current animation at the running room's speed (30 without
    // a room): duration * speed + 0.5, truncated.
    virtual int GetFrameCount() const;

    // Poses the skeleton and writes the box of its bounding-box attachments
    // (left, top, right, bottom); false when it has none.
    virtual bool GetBoundingBox(int32_t box[4], int frame, float x, float y, float xscale, float yscale, float angle);

    virtual bool PointCollision(int frame, float x, float y, float xscale, float yscale, float angle, float px,
                        float py);
    virtual bool RectangleCollision(int frame, float x, float y, float xscale, float yscale, float angle, float x1,
                            float y1, float x2, float y2);
    virtual bool LineCollision(int frame, float x, float y, float xscale, float yscale, float angle, float x1,
                       float y1, float x2, float y2);
    virtual bool EllipseCollision(int frame, float x, float y, float xscale, float yscale, float angle, int left,
                          int top, int right, int bottom);
    virtual bool SkeletonCollision(int frame, float x, float y, float xscale, float yscale, float angle,
                           CSkeletonInstance* other, int otherFrame, float ox, float oy, float oxscale,
                           float oyscale, float oangle);
    virtual bool SpriteCollision(int frame, float x, float y, float xscale, float yscale, float angle,
                         CSprite* sprite, const int32_t box[4], int otherFrame, float ox, float oy,
                         float oxscale, float oyscale, float oangle);

  protected:
    CSkeletonSprite* m_data = nullptr;
    float m_duration = 0.0f;
};

// How instance states are made: the skeletal-animation runtime fills these at
// start-up; while a hook is null the state is a plain CSkeletonInstance.
struct SkeletonHooks
{
    CSkeletonInstance* (*create)(CSkeletonSprite* data) = nullptr;
    CSkeletonInstance* (*copy)(const CSkeletonInstance* other) = nullptr;
    // Skeleton data of a skeleton sprite of the game file: the JSON text
    // (jsonLength bytes), the atlas text (atlasLength) and a PNG page image
    // (imageLength), one after the other and scrambled as stored; null when
    // the skeleton cannot be read.
    CSkeletonSprite* (*fromData)(const uint8_t* bytes, int jsonLength, int atlasLength, int imageLength,
                                 int pageWidth, int pageHeight) = nullptr;
    // Skeleton data of a ".json" file with its ".atlas" beside it; null when
    // either cannot be read.
    CSkeletonSprite* (*fromFile)(const char* path) = nullptr;
};
extern SkeletonHooks g_SkeletonHooks;
CSkeletonInstance* Skeleton_CreateInstance(CSkeletonSprite* data);
CSkeletonInstance* Skeleton_CopyInstance(const CSkeletonInstance* other);
