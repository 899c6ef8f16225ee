// An instance's own skeleton: pose, animation state and the mapping of the
// engine's frames onto the runtime's seconds.
#pragma once

#include <cstdint>
#include <string>

class CDS_List;
class CInstance;
class CSprite;
class CSkeletonSpriteData;
namespace spine {
struct Skeleton;
struct SkeletonBounds;
struct Animation;
struct AnimationState;
struct AnimationStateData;
struct SkeletonData;
}  // namespace spine

class CSkeletonInstance {
public:
    ~CSkeletonInstance() { Free(); }
    void Init(CSkeletonSpriteData* spriteData);
    void Free();
    void CopyFrom(const CSkeletonInstance& source);
    // Poses for frame; true when it re-posed.
    bool Update(float frame, float xscale, float yscale, float angle, const CSprite* sprite);

    bool SetAnimation(const char* name, bool loop);
    bool SetAnimationOnTrack(const char* name, int32_t track, bool loop);
    void ClearTrack(int32_t track, bool withMix, float seconds);
    bool SetMix(const char* from, const char* to, float seconds);
    std::string GetTrackAnimation(int32_t track) const;
    float GetTrackFrame(const CSprite* sprite, int32_t track) const;
    float GetTrackTime(int32_t track) const;
    void SetTrackFrame(int32_t track, float frame);
    bool IsAnimationFinished(int32_t track) const;
    bool IsAnimationLooping(int32_t track) const;
    float GetAnimationDuration(const char* name) const;
    int32_t GetAnimationFrameCount(const char* name) const;
    bool SetSkinByName(const char* name);

    // The names of the instance's slots whose attachments hold the room
    // point (x, y), posed at the instance's frame (wrapped into track 0's
    // length), scale and angle, into list (cleared first), topmost first.
    // False without an instance, a skeletal sprite or a list.
    static bool FindSlotsAtPoint(CInstance* instance, float x, float y, CDS_List* list);

    // Seconds per frame of the sprite: 1 / its speed unless its speed type
    // is 1 or it is absent, else 1 / the game's frame rate.
    static float SecondsPerFrame(const CSprite* sprite);

    float lastFrame = 0;
    int32_t wrapDirection = 0;
    float lastEventFrame = 0;
    bool drawCollision = false;
    bool force = false;
    float lastAngle = 0;
    spine::Skeleton* skeleton = nullptr;
    spine::SkeletonBounds* bounds = nullptr;
    spine::SkeletonBounds* rotatedBounds = nullptr;
    const spine::Animation* currentAnimation = nullptr;
    spine::AnimationState* state = nullptr;
    spine::AnimationStateData* stateData = nullptr;
    spine::SkeletonData* data = nullptr;
    CSkeletonSpriteData* spriteData = nullptr;

private:
    bool SetOnTrack(const spine::Animation* animation, int32_t track, bool loop);
    void StepBack(float seconds);
};

// The process-wide events-suppressed flag (set by an update that found the
// frame unchanged while a current instance was set).
extern bool g_SkeletonEventsSuppressed;

// Installs the real skeleton services (called by Animation_Init).
void Animation_InstallServices();
