// Skeletal instances: set-up, copy, the frame-to-seconds mapping with its
// wrap direction and hand-applied backward steps, the track functions, and
// the skeleton services that the instance and sprite code call.
#include "Files/Animation/Animation_Instance.h"

#include "Files/Animation/Animation_Bounds.h"
#include "Files/Animation/Animation_Skin.h"
#include "Files/Animation/Animation_SpriteData.h"
#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_GC.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/Platform_Timing.h"
#include "Shim/Skeletal/Skeletal.h"

#include <cmath>

// Poses one skeleton per instance from a frame number. Update compares that frame with lastFrame,
// moves the animation state by the difference in seconds, applies it to the skeleton and then
// refreshes the world transforms. Starting an animation without a mix, or setting a track's
// position, raises force, so the next Update poses even if the frame has not moved. Init has to
// succeed first, since the skeleton, the state and the borrowed data come from it, and Free undoes
// it. Sprite code reaches all this through a table of plain functions installed at start-up.
bool g_SkeletonEventsSuppressed = false;

namespace {

constexpr int32_t kAnimationUpdateSubtype = 58;

// Falls back to 30 when the clock reports no rate, so SecondsPerFrame can divide by the result.
float GameFps()
{
    const double fps = g_MainFrameClock.GetFps();
    return fps > 0 ? float(fps) : 30.0f;
}

// Truncates and has no fallback: 59.94 gives 59 and a stopped clock gives 0, which GetTrackTime
// and SetTrackFrame test for before using it.
int32_t GameFpsInt() { return int32_t(g_MainFrameClock.GetFps()); }

}  // namespace

// A sprite speed of 0 also falls back to the game's rate, which avoids a division by zero. A speed
// of 15 gives about 0.067 seconds per frame.
float CSkeletonInstance::SecondsPerFrame(const CSprite* sprite)
{
    if (sprite && sprite->speedType != 1 && sprite->speed != 0)
        return 1.0f / sprite->speed;
    return 1.0f / GameFps();
}

void CSkeletonInstance::Init(CSkeletonSpriteData* source)
{
    // Releases what an earlier Init made and resets the frame bookkeeping, so an instance can be
    // set up again.
    Free();
    spriteData = source;
    if (!source || !source->data)
        return;
    data = source->data;
    skeleton = spine::Skeleton_Create(data);
    stateData = spine::AnimationStateData_Create(data);
    state = spine::AnimationState_Create(stateData);
    // The listener is a static function without a this pointer, so the state carries the instance.
    // The object must therefore stay at its address while the state lives.
    state->rendererObject = this;
    state->listener = &CSkeletonInstance::OnAnimationEvent;
    if (!data->animations.empty())
        SetAnimation(nullptr, true);
    SetSkinByName(nullptr);
    bounds = spine::SkeletonBounds_Create();
    rotatedBounds = spine::SkeletonBounds_Create();
}

void CSkeletonInstance::Free()
{
    ReleaseSkinObject();
    FreeCustomAttachments();
    // The state goes before the stateData it was created from.
    spine::AnimationState_Dispose(state);
    spine::AnimationStateData_Dispose(stateData);
    spine::SkeletonBounds_Dispose(bounds);
    spine::SkeletonBounds_Dispose(rotatedBounds);
    spine::Skeleton_Dispose(skeleton);
    state = nullptr;
    stateData = nullptr;
    bounds = rotatedBounds = nullptr;
    skeleton = nullptr;
    currentAnimation = nullptr;
    // Only the pointer is dropped: the skeleton data is borrowed from the sprite data and shared
    // with other instances.
    data = nullptr;
    lastFrame = lastEventFrame = lastAngle = 0;
    wrapDirection = 0;
    force = drawCollision = false;
}

// True only when track 0 starts with a mix. Other tracks return false even after the animation was
// set, so false does not mean failure.
bool CSkeletonInstance::SetOnTrack(const spine::Animation* animation, int32_t track, bool loop, CInstance* instance)
{
    if (!state || !animation)
        return false;
    spine::TrackEntry* current = state->GetCurrent(track);
    // With no mix time between the two animations, an empty animation of zero mix goes in first,
    // so the new entry follows that and not the old animation.
    if (current && current->animation && stateData->GetMix(current->animation, animation) == 0) {
        state->SetEmptyAnimation(track, 0);
        // At image speed 0 the frame may not move and bring a time step, so the state gets one
        // millisecond here.
        if (instance && instance->i_imagespeed == 0)
            state->Update(0.001f);
    }
    spine::TrackEntry* entry = state->SetAnimation(track, animation, loop);
    if (!entry)
        return false;
    if (track != 0)
        return false;
    currentAnimation = animation;
    // Without a mix the animation starts from its beginning, so lastFrame returns to 0 to match
    // and the next Update is forced. With a mix lastFrame is kept and frame counting carries on.
    if (entry->mixDuration == 0) {
        lastFrame = 0;
        force = true;
        return false;
    }
    return true;
}

bool CSkeletonInstance::SetAnimation(const char* name, bool loop, CInstance* instance)
{
    if (!data)
        return false;
    // No name, or an empty one, picks the data's first animation; data without animations leaves
    // null, which SetOnTrack rejects.
    const spine::Animation* a = name && *name ? data->FindAnimation(name)
                                : data->animations.empty() ? nullptr
                                                           : data->animations[0];
    return SetOnTrack(a, 0, loop, instance);
}

bool CSkeletonInstance::SetAnimationOnTrack(const char* name, int32_t track, bool loop, CInstance* instance)
{
    if (!data || track < 0)
        return false;
    // An empty name means the first animation, but only on track 0; on other tracks it does
    // nothing.
    if (!name || !*name)
        return track == 0 && SetAnimation(nullptr, loop, instance);
    return SetOnTrack(data->FindAnimation(name), track, loop, instance);
}

void CSkeletonInstance::ClearTrack(int32_t track, bool withMix, float seconds)
{
    if (!state || track < 0 || size_t(track) >= state->tracks.size())
        return;
    // With a mix the track fades to an empty animation over the given seconds; otherwise it is
    // cleared at once and seconds is ignored.
    if (withMix)
        state->SetEmptyAnimation(track, seconds);
    else
        state->ClearTrack(track);
}

bool CSkeletonInstance::SetMix(const char* from, const char* to, float seconds)
{
    return stateData && from && to && stateData->SetMixByName(from, to, seconds);
}

std::string CSkeletonInstance::GetTrackAnimation(int32_t track) const
{
    const spine::TrackEntry* e = state ? state->GetCurrent(track) : nullptr;
    return e && e->animation ? e->animation->name : std::string();
}

float CSkeletonInstance::GetTrackFrame(const CSprite* sprite, int32_t track) const
{
    const spine::TrackEntry* e = state ? state->GetCurrent(track) : nullptr;
    // The result is the length of the track's animation in frames, not its position: 2 seconds at
    // 1/30 second per frame gives 60.
    return e ? e->Duration() / SecondsPerFrame(sprite) : 0.0f;
}

float CSkeletonInstance::GetTrackTime(int32_t track) const
{
    const spine::TrackEntry* e = state ? state->GetCurrent(track) : nullptr;
    const float f = float(GameFpsInt());
    if (!e || f <= 0 || e->Duration() <= 0)
        return 0.0f;
    // The position in frames at the game's rate, wrapped into the length. At 60 frames per second,
    // a track time of 2.5 s in a 2 s animation gives fmod(150, 120) = 30.
    return std::fmod(f * e->trackTime, f * e->Duration());
}

void CSkeletonInstance::SetTrackFrame(int32_t track, float frame)
{
    spine::TrackEntry* e = state ? state->GetCurrent(track) : nullptr;
    const float f = float(GameFpsInt());
    if (!e || f <= 0 || e->Duration() <= 0)
        return;
    // The inverse of GetTrackTime: at 60 frames per second and 2 s, frame 150 wraps to 30 and
    // becomes 0.5 s. The sign of a negative frame is kept.
    e->trackTime = std::fmod(frame, f * e->Duration()) / f;
    force = true;
}

bool CSkeletonInstance::IsAnimationFinished(int32_t track) const
{
    const spine::TrackEntry* e = state ? state->GetCurrent(track) : nullptr;
    // A looping entry is never finished, however long it has run, and neither is an empty track.
    return e && !e->loop && e->trackTime >= e->Duration();
}

bool CSkeletonInstance::IsAnimationLooping(int32_t track) const
{
    const spine::TrackEntry* e = state ? state->GetCurrent(track) : nullptr;
    return e && e->loop;
}

float CSkeletonInstance::GetAnimationDuration(const char* name) const
{
    const spine::Animation* a = data && name ? data->FindAnimation(name) : nullptr;
    if (!a) {
        g_OutputConsole.Output("WARNING: Could not find animation \"%s\"\n", name ? name : "");
        return 0.0f;
    }
    return a->duration;
}

int32_t CSkeletonInstance::GetAnimationFrameCount(const char* name) const
{
    const spine::Animation* a = data && name ? data->FindAnimation(name) : nullptr;
    if (!a) {
        g_OutputConsole.Output("WARNING: Could not find animation \"%s\"\n", name ? name : "");
        return 0;
    }
    // Adding 0.5 rounds to the nearest frame: 1.99 s at 30 frames per second is 59.7 and gives 60.
    return int32_t(float(GameFpsInt()) * a->duration + 0.5f);
}

// A negative step, applied by hand: the runtime only moves forward.
void CSkeletonInstance::StepBack(float step)
{
    for (spine::TrackEntry* e : state->tracks) {
        if (!e)
            continue;
        e->trackTime += step;
        // Walks the chain of entries being mixed out. Their own time runs back and stops at 0, but
        // mixTime grows by the size of the step, so a crossfade still completes while the
        // animation plays backwards.
        for (spine::TrackEntry* from = e->mixingFrom, *mixing = e; from; mixing = from, from = from->mixingFrom) {
            from->trackTime = std::max(0.0f, from->trackTime + step * from->timeScale);
            mixing->mixTime += std::fabs(step);
        }
        if (e->trackTime < 0) {
            // A looping entry re-enters from its end: in a 2 s loop, 0.1 s stepped by -0.3 s gives
            // -0.2 and becomes 1.8. Others stop at 0.
            const float d = e->Duration();
            e->trackTime = e->loop && d > 0 ? d - std::fmod(-e->trackTime, d) : 0.0f;
        }
        // Events fire again only moving forward from here.
        e->animationLast = e->trackTime;
    }
    state->Update(0);
}

bool CSkeletonInstance::Update(float f, float xscale, float yscale, float angle, CInstance* instance,
                               const CSprite* sprite)
{
    if (!skeleton)
        return false;
    // The angle is compared although it is not applied to the skeleton here; it is only recorded
    // in lastAngle.
    const bool stale = force || std::fabs(lastFrame - f) > spine::kEpsilon || skeleton->scaleX != xscale ||
                       skeleton->scaleY != yscale || lastAngle != angle;
    bool posed = false;
    if (stale) {
        const float spf = SecondsPerFrame(sprite);
        const spine::TrackEntry* t0 = state->GetCurrent(0);
        // Length of track 0 in frames, for example 2 s at 1/30 gives 60; 0 when the track has no
        // animation.
        const float L = t0 && t0->animation ? t0->animation->duration / spf : 0.0f;
        if (g_SkeletonDrawInstance) {
            // Events fire once per frame of an instance, however often it is
            // drawn or measured.
            if (force || lastEventFrame != f) {
                lastEventFrame = f;
                g_SkeletonEventsSuppressed = false;
            } else {
                g_SkeletonEventsSuppressed = true;
            }
        }
        if (!force || L != 0) {
            if (std::fabs(lastFrame - f) > spine::kEpsilon && f != lastFrame) {
                // The direction of this move, or 0 for a jump of half the length or more. It is
                // stored below for the next call, while the unwrapping here uses the direction
                // left by the previous one.
                const int32_t dir = L / 2 > std::fabs(f - lastFrame) ? (f > lastFrame ? 1 : -1) : 0;
                float m = lastFrame, target = f;
                if (wrapDirection <= 0) {
                    if (wrapDirection < 0 && f > m)
                        m += L;
                } else if (f < m) {
                    // Moving forward, a smaller frame means the loop passed its end. With a length
                    // of 60, going from 58 to 2 gives target 62, a step of 4 frames. Backwards
                    // from 2 to 58, m becomes 62 and the step is -4.
                    target = f + L;
                }
                const float step = (target - m) * spf;
                if (step < 0)
                    StepBack(step);
                else
                    state->Update(step);
                // Kept within the length, so frame 62 of 60 is remembered as 2.
                lastFrame = L > 0 ? std::fmod(f, L) : f;
                wrapDirection = dir;
            } else if (force && f == lastFrame) {
                // A zero step lets the state take in newly set entries without moving time.
                state->Update(0);
            }
        }
        // Without a length there are no frames to measure, so a forced update steps one fixed
        // second whatever f is, and lastFrame stays as it was.
        if (force && L == 0)
            state->Update(1.0f);
        state->Apply(*skeleton);
        // The pose is held at the origin; drawing and collision supply the position themselves.
        skeleton->x = 0;
        skeleton->y = 0;
        skeleton->scaleX = xscale;
        skeleton->scaleY = yscale;
        force = false;
        lastAngle = angle;
        posed = true;
    } else if (!instance) {
        return false;
    }
    // Runs after Apply and before the world update, so bone changes made by the event are not
    // overwritten and still reach the world transforms.
    if (instance && instance->objectKind == OBJECT_KIND_INSTANCE)
        PerformEvent_Guarded(instance, instance, EVENT_OTHER, kAnimationUpdateSubtype);
    Skeleton_UpdateWorld(*this);
    return posed;
}

void CSkeletonInstance::UpdateFromInstance(CInstance* instance)
{
    if (!instance)
        return;
    // The previous current instance is put back at the end, so calls can nest.
    CInstance* previous = g_SkeletonDrawInstance;
    Sprite_SetSkeletonDrawInstance(instance);
    float frame = instance->CurrentFrame();
    frame += instance->i_imagedelta;
    // Cleared once taken, so the pending advance counts only one time.
    instance->i_imagedelta = 0;
    Update(frame, instance->i_imagescalex, instance->i_imagescaley, instance->i_imageangle, instance,
           Sprite_Get(instance->i_spriteindex));
    Sprite_SetSkeletonDrawInstance(previous);
}

void CSkeletonInstance::CopyFrom(const CSkeletonInstance& source)
{
    // Init begins with Free, so source must be a different object from this one.
    Init(source.spriteData);
    if (!skeleton || !source.skeleton)
        return;
    const spine::TrackEntry* e = source.state ? source.state->GetCurrent(0) : nullptr;
    // Only track 0's animation is carried over, and it is set to loop.
    if (e && e->animation)
        SetAnimation(e->animation->name.c_str(), true);
    if (source.skinObject) {
        ReleaseSkinObject();
        skinObject = source.skinObject;
        // The skin object is shared and counted. Its first user puts it in the collector's root
        // container, which keeps it alive while in use.
        if (skinObject->useCount++ == 0)
            GC_AddToRootContainer(skinObject);
        if (skeleton->skin != skinObject->skin)
            skeleton->SetSkin(skinObject->skin);
    } else {
        // The source's skin by name, else the data's default; with neither, the skin set by Init
        // stays.
        const std::string name = source.skeleton->skin ? source.skeleton->skin->name
                                 : data->defaultSkin     ? data->defaultSkin->name
                                                         : std::string();
        if (!name.empty() && GetSkin() != name)
            SetSkinByName(name.c_str());
    }
    // Has to come before the slot loop, which looks attachments up by name and must be able to
    // find the custom ones.
    CopyCustomAttachments(source);
    for (size_t i = 0; i < skeleton->slots.size() && i < source.skeleton->slots.size(); ++i) {
        const spine::Attachment* a = source.skeleton->slots[i].attachment;
        const std::string& slot = skeleton->slots[i].data->name;
        if (!a)
            skeleton->slots[i].attachment = nullptr;
        else if (!SetAttachment(slot.c_str(), a->name.c_str(), false))
            skeleton->slots[i].attachment = nullptr;
    }
    // The animation pointers can be copied as they are because both instances use the same
    // skeleton data.
    for (const spine::AnimationStateData::Mix& m : source.stateData->mixes)
        stateData->SetMix(m.from, m.to, m.duration);
    drawCollision = source.drawCollision;
    Update(source.lastFrame, source.skeleton->bones.empty() ? 1.0f : source.skeleton->bones[0].scaleX,
           source.skeleton->bones.empty() ? 1.0f : source.skeleton->bones[0].scaleY, source.lastAngle, nullptr,
           nullptr);
    // The Update above went from frame 0 to the source's frame and may have recorded a forward
    // direction. Left in place, a smaller first frame would be taken for a wrap past the end.
    wrapDirection = 0;
    force = false;
}

// ---- The services the instance and sprite code call ----

namespace {

// Null for a sprite without valid skeleton data. The caller owns the result and gives it back
// through FreeInstance.
CSkeletonInstance* Create(CSprite* sprite)
{
    if (!sprite || !sprite->skeletonData || !sprite->skeletonData->IsValid())
        return nullptr;
    auto* s = new CSkeletonInstance();
    s->Init(sprite->skeletonData);
    return s;
}

void FreeInstance(CSkeletonInstance* s) { delete s; }

CSkeletonInstance* Copy(const CSkeletonInstance* source)
{
    auto* s = new CSkeletonInstance();
    s->CopyFrom(*source);
    return s;
}

// Drops any part frame: 59.7 counts as 59.
int32_t TrackFrameCount(CSkeletonInstance* s, CSprite* sprite) { return int32_t(s->GetTrackFrame(sprite, 0)); }

// Rescales the remembered frame when the caller's frame unit changes, so the next Update sees no
// jump: factor 2 turns 10 into 20.
void ScaleFrame(CSkeletonInstance* s, float factor) { s->lastFrame *= factor; }

const void* SourceData(const CSkeletonInstance* s) { return s->spriteData; }

// The position is ignored because the pose stays at the origin. With no instance the update event
// does not run, and with no sprite the game's rate sets the seconds per frame.
bool UpdatePose(CSkeletonInstance* s, float frame, float, float, float xs, float ys, float angle)
{
    return s->Update(frame, xs, ys, angle, nullptr, nullptr);
}

void UpdateWorld(CSkeletonInstance* s)
{
    if (s->skeleton)
        s->skeleton->UpdateWorldTransform();
}

// Counts the draw order, which is also what AttachmentVertices indexes, so a slot number here is a
// drawing position.
int32_t SlotCount(CSkeletonInstance* s) { return s->skeleton ? int32_t(s->skeleton->drawOrder.size()) : 0; }

// Capacity counts vertices, so out needs room for twice as many floats. The full vertex count is
// returned even when fewer were written: a region with capacity 2 writes 4 floats and returns 4.
int32_t AttachmentVertices(CSkeletonInstance* s, int32_t slot, float* out, int32_t capacity)
{
    if (!s->skeleton || slot < 0 || size_t(slot) >= s->skeleton->drawOrder.size())
        return 0;
    const spine::Slot& sl = *s->skeleton->drawOrder[size_t(slot)];
    const spine::Attachment* a = sl.attachment;
    if (!a)
        return 0;
    if (a->type == spine::AttachmentType::Region) {
        float v[8];
        static_cast<const spine::RegionAttachment*>(a)->ComputeWorldVertices(*sl.bone, v, 0, 2);
        for (int32_t i = 0; i < 4 && i < capacity; ++i)
            out[i * 2] = v[i * 2], out[i * 2 + 1] = v[i * 2 + 1];
        return 4;
    }
    if (a->type == spine::AttachmentType::Mesh) {
        const auto* m = static_cast<const spine::MeshAttachment*>(a);
        // Vertices are computed into a local buffer first, so a small capacity limits only the
        // copy into out.
        std::vector<float> v(m->vertices.size());
        m->ComputeWorldVertices(sl, v.data());
        const int32_t n = m->VertexCount();
        for (int32_t i = 0; i < n && i < capacity; ++i)
            out[i * 2] = v[size_t(i) * 2], out[i * 2 + 1] = v[size_t(i) * 2 + 1];
        return n;
    }
    // Other attachment types have no drawable vertices here and count as none.
    return 0;
}

int32_t SkinCount(CSkeletonInstance* s) { return s->data ? int32_t(s->data->skins.size()) : 0; }

void SetSkin(CSkeletonInstance* s, int32_t skin)
{
    // An index out of range is ignored. A skeleton exists only after Init has set data, so testing
    // the skeleton covers both.
    if (s->skeleton && skin >= 0 && size_t(skin) < s->data->skins.size())
        s->skeleton->SetSkin(s->data->skins[size_t(skin)]);
}

SkeletonServices MakeServices()
{
    SkeletonServices s{};
    s.create = &Create;
    s.free = &FreeInstance;
    s.copy = &Copy;
    s.trackFrameCount = &TrackFrameCount;
    s.scaleFrame = &ScaleFrame;
    s.sourceData = &SourceData;
    s.update = &UpdatePose;
    s.updateWorldTransform = &UpdateWorld;
    s.slotCount = &SlotCount;
    s.attachmentVertices = &AttachmentVertices;
    s.skinCount = &SkinCount;
    s.setSkin = &SetSkin;
    s.computeBBox = [](CSkeletonInstance* k, float box[4], float frame, float x, float y, float xs, float ys,
                       float angle) {
        // The current instance's sprite gives the seconds per frame.
        const CInstance* current = g_SkeletonDrawInstance;
        // Without a current instance the sprite is null.
        const CSprite* sprite = current ? Sprite_Get(current->i_spriteindex) : nullptr;
        return Skeleton_ComputeBBox(*k, box, frame, x, y, xs, ys, angle, sprite);
    };
    // These lambdas capture nothing, so they convert to plain function pointers. They dereference
    // the skeleton pointer without a test, so callers must pass a live one.
    s.collidePoint = [](CSkeletonInstance* k, const SkeletonPlace& at, float px, float py) {
        return Skeleton_CollidePoint(*k, at, px, py);
    };
    s.collideRect = [](CSkeletonInstance* k, const SkeletonPlace& at, float x1, float y1, float x2, float y2) {
        return Skeleton_CollideRect(*k, at, x1, y1, x2, y2);
    };
    s.collideLine = [](CSkeletonInstance* k, const SkeletonPlace& at, float x1, float y1, float x2, float y2) {
        return Skeleton_CollideLine(*k, at, x1, y1, x2, y2);
    };
    s.collideEllipse = [](CSkeletonInstance* k, const SkeletonPlace& at, float x1, float y1, float x2, float y2) {
        return Skeleton_CollideEllipse(*k, at, x1, y1, x2, y2);
    };
    s.collideSkeleton = [](CSkeletonInstance* k, const SkeletonPlace& at, CSkeletonInstance* o,
                           const SkeletonPlace& oat) { return Skeleton_CollideSkeleton(*k, at, *o, oat); };
    s.collideSpriteMask = [](CSkeletonInstance* k, const SkeletonPlace& at, const CSprite* sp, float sf,
                             const float box[4], float x, float y, float sx, float sy, float a) {
        return Skeleton_CollideSpriteMask(*k, at, sp, sf, box, x, y, sx, sy, a);
    };
    return s;
}

// Static storage keeps the table's address valid for the rest of the program after it is
// installed.
const SkeletonServices kServices = MakeServices();

}  // namespace

void Animation_InstallServices() { Skeleton_SetServices(&kServices); }

void Animation_ResetState() { g_SkeletonEventsSuppressed = false; }
