// An instance's own skeleton: pose, animation state and the mapping of the
// engine's frames onto the runtime's seconds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDS_List;
class CInstance;
class CSprite;
class CSkeletonSpriteData;
class CSkeletonSkin;
namespace spine {
struct Atlas;
struct Event;
struct RegionAttachment;
struct TrackEntry;
enum class EventType : int32_t;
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
    // Poses for frame; true when it re-posed. With an instance its other
    // event 58 runs and the world and bounds are refreshed even when the
    // pose was current.
    bool Update(float frame, float xscale, float yscale, float angle, CInstance* instance, const CSprite* sprite);
    // The instance's frame (its pending image advance taken), scales, angle
    // and sprite, with the instance as the current skeleton instance.
    void UpdateFromInstance(CInstance* instance);

    // False when the new entry starts without a mix (or for an unknown name).
    bool SetAnimation(const char* name, bool loop, CInstance* instance = nullptr);
    bool SetAnimationOnTrack(const char* name, int32_t track, bool loop, CInstance* instance = nullptr);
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

    // ---- Skins (Animation_Skin.cpp) ----
    // A new skin with the entries of each named skin of the data, in order.
    CSkeletonSkin* CreateSkin(const char* name, const char* const* skins, int32_t count);
    void SetSkinObject(CSkeletonSkin* skin);
    // No name: the data's default skin. Releases the skin object.
    bool SetSkinByName(const char* name);
    std::string GetSkin() const;

    // ---- Attachments ----
    // A region attachment from a sprite frame; false when nothing was made.
    bool AddCustomAttachment(const char* name, const CSprite* sprite, int32_t frame, float x, float y, float xscale,
                             float yscale, float angle, uint32_t colour, float alpha, bool replace);
    bool DestroyAttachment(const char* name);
    bool HasCustomAttachment(const char* name) const;
    // No name empties the slot; false for an unknown slot or when nothing changed.
    bool SetAttachment(const char* slot, const char* name, bool customOnly);
    std::string GetAttachment(const char* slot) const;
    // The name when a skin of the data (unless custom only) or a custom
    // attachment holds it for the slot, else null.
    const char* FindAttachment(const char* slot, const char* name, bool customOnly) const;

    // ---- Slots ----
    void GetSlotData(CDS_List* list) const;
    // 0xFFBBGGRR, -1 for an unknown slot.
    int64_t GetSlotColour(const char* slot) const;
    float GetSlotAlpha(const char* slot) const;
    bool SetSlotColour(const char* slot, uint32_t colour);
    bool SetSlotAlpha(const char* slot, float alpha);

    // ---- Bones (under the data-structure lock) ----
    bool GetBoneData(const char* bone, int32_t map) const;
    bool SetBoneData(const char* bone, int32_t map);
    bool GetBoneState(const CInstance* instance, const char* bone, int32_t map) const;
    bool SetBoneState(const CInstance* instance, const char* bone, int32_t map);

    // ---- Events ----
    static void OnAnimationEvent(spine::AnimationState* state, spine::EventType type, spine::TrackEntry* entry,
                                 const spine::Event* event);
    // Frame numbers (key time x the game's frame rate) of the animation's
    // keys of that event, in timeline order; empty (after a warning) for none.
    std::vector<float> GetEventFrames(const char* animation, const char* event) const;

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
    CSkeletonSkin* skinObject = nullptr;
    // Region attachments made from sprite frames, each with its own
    // one-page atlas at the same index.
    std::vector<spine::RegionAttachment*> customAttachments;
    std::vector<spine::Atlas*> customAtlases;

private:
    bool SetOnTrack(const spine::Animation* animation, int32_t track, bool loop, CInstance* instance);
    void StepBack(float seconds);
    void ReleaseSkinObject();
    void FreeCustomAttachments();
    void CopyCustomAttachments(const CSkeletonInstance& source);
    // The custom attachment of that name, or -1.
    int32_t FindCustom(const char* name) const;
    friend class CSkeletonSpriteData;
};

// The process-wide events-suppressed flag (set by an update that found the
// frame unchanged while a current instance was set).
// Owner Animation; written only there.
extern bool g_SkeletonEventsSuppressed;
// Skeleton events on, as at start.
void Animation_ResetState();

// Installs the real skeleton services (called by Animation_Init).
void Animation_InstallServices();
