// Skeletons, world transforms, animation state, bounds and clipping.
#include "Shim/Skeletal/Skeletal.h"

#include <algorithm>
#include <cmath>

namespace spine {

namespace {
constexpr float kDegRad = float(M_PI) / 180.0f;
constexpr float kRadDeg = 180.0f / float(M_PI);
}  // namespace

// ---- Bones ----

void Bone::SetToSetupPose()
{
    x = data->x;
    y = data->y;
    rotation = data->rotation;
    scaleX = data->scaleX;
    scaleY = data->scaleY;
    shearX = data->shearX;
    shearY = data->shearY;
}

// The columns (a, c) and (b, d) are the world directions of the bone's local X and Y axes. atan2
// yields their angles and the column lengths yield the scales, so an unrotated, unsheared bone
// reads 0 for X and 90 for Y.
float Bone::WorldRotationX() const { return std::atan2(c, a) * kRadDeg; }
float Bone::WorldRotationY() const { return std::atan2(d, b) * kRadDeg; }
float Bone::WorldScaleX() const { return std::sqrt(a * a + c * c); }
float Bone::WorldScaleY() const { return std::sqrt(b * b + d * d); }

void Bone::WorldToLocal(float wx, float wy, float* lx, float* ly) const
{
    // Inverts the 2x2 part after removing the translation. With a = d = 2, b = c = 0 and dx = 4,
    // det is 8/2 = 4 and lx is 4 * 2 * 0.25 = 2. A collapsed matrix, such as one with zero scale,
    // has no inverse, so inv becomes 0 and the result is the local origin.
    const float det = a * d - b * c;
    const float inv = std::fabs(det) > kEpsilon ? 1.0f / det : 0.0f;
    const float dx = wx - worldX, dy = wy - worldY;
    *lx = (dx * d - dy * b) * inv;
    *ly = (dy * a - dx * c) * inv;
}

void Bone::LocalToWorld(float lx, float ly, float* wx, float* wy) const
{
    *wx = lx * a + ly * b + worldX;
    *wy = lx * c + ly * d + worldY;
}

// ---- Skeleton ----

Skeleton* Skeleton_Create(SkeletonData* data)
{
    auto* s = new Skeleton();
    s->data = data;
    // Sized once up front, because parent, slot.bone and drawOrder hold raw pointers into these
    // vectors. Resizing bones or slots later would leave those pointers dangling.
    s->bones.resize(data->bones.size());
    for (size_t i = 0; i < data->bones.size(); ++i) {
        Bone& b = s->bones[i];
        b.data = data->bones[i];
        // Parents are linked by index into this skeleton's own bones, since the shared data only
        // knows other data objects. A null parent marks a root.
        b.parent = b.data->parent ? &s->bones[size_t(b.data->parent->index)] : nullptr;
    }
    s->slots.resize(data->slots.size());
    for (size_t i = 0; i < data->slots.size(); ++i) {
        s->slots[i].data = data->slots[i];
        s->slots[i].bone = &s->bones[size_t(data->slots[i]->bone->index)];
        s->drawOrder.push_back(&s->slots[i]);
    }
    // The world pass reads the local values, so the setup pose has to be in place first. Callers
    // then receive a skeleton whose matrices are already valid.
    s->SetToSetupPose();
    s->UpdateWorldTransform();
    return s;
}

void Skeleton_Dispose(Skeleton* skeleton) { delete skeleton; }

// Turns local bone values into world matrices. Run it after anything that changes local values,
// such as AnimationState::Apply, and before reading world positions or computing attachment
// vertices.
void Skeleton::UpdateWorldTransform()
{
    const float sy = YDown() ? -1.0f : 1.0f;
    // Parents precede children (checked by the reader), so one pass.
    for (Bone& bone : bones) {
        const float rx = (bone.rotation + bone.shearX) * kDegRad;
        const float ry = (bone.rotation + 90.0f + bone.shearY) * kDegRad;
        // Columns of the local matrix: (la, lc) is the X axis and (lb, ld) the Y axis. A rotation
        // of 90 with unit scale and no shear gives la = 0, lc = 1, lb = -1, ld = 0.
        float la = std::cos(rx) * bone.scaleX, lb = std::cos(ry) * bone.scaleY;
        float lc = std::sin(rx) * bone.scaleX, ld = std::sin(ry) * bone.scaleY;
        // Roots are where the skeleton's own scale, position and Y flip enter. Children in Normal
        // mode pick these up through the parent's matrix, so applying them again there would
        // double them.
        if (!bone.parent) {
            bone.a = la * scaleX;
            bone.b = lb * scaleX;
            bone.c = lc * scaleY * sy;
            bone.d = ld * scaleY * sy;
            bone.worldX = bone.x * scaleX + x;
            bone.worldY = bone.y * scaleY * sy + y;
            continue;
        }
        const Bone& p = *bone.parent;
        // The position follows the full parent matrix in each transform mode; the modes below
        // differ only in how a, b, c and d are built.
        bone.worldX = p.a * bone.x + p.b * bone.y + p.worldX;
        bone.worldY = p.c * bone.x + p.d * bone.y + p.worldY;
        switch (bone.data->transformMode) {
        case TransformMode::Normal:
            bone.a = p.a * la + p.b * lc;
            bone.b = p.a * lb + p.b * ld;
            bone.c = p.c * la + p.d * lc;
            bone.d = p.c * lb + p.d * ld;
            break;
        case TransformMode::OnlyTranslation:
            // The parent's matrix is bypassed here, and the skeleton scale and Y flip with it, so
            // they are applied directly as for a root.
            bone.a = la * scaleX;
            bone.b = lb * scaleX;
            bone.c = lc * scaleY * sy;
            bone.d = ld * scaleY * sy;
            break;
        case TransformMode::NoRotationOrReflection:
        case TransformMode::NoScale:
        case TransformMode::NoScaleOrReflection: {
            // Keep the parent's rotation, drop its scale (and for the first,
            // its rotation too).
            float pa = p.a, pc = p.c;
            float len = std::sqrt(pa * pa + pc * pc);
            // A parent whose X axis has shrunk to nearly nothing has no usable direction, so it is
            // handled as if it were unrotated. With a positive scaleX above the threshold, ca
            // becomes 1 and sa becomes 0.
            if (bone.data->transformMode == TransformMode::NoRotationOrReflection || len < kEpsilon) {
                pa = scaleX;
                pc = 0;
                len = scaleX;
            }
            const float ca = pa / (len > kEpsilon ? len : 1), sa = pc / (len > kEpsilon ? len : 1);
            bone.a = (ca * la - sa * lc) * scaleX;
            bone.b = (ca * lb - sa * ld) * scaleX;
            bone.c = (sa * la + ca * lc) * scaleY * sy;
            bone.d = (sa * lb + ca * ld) * scaleY * sy;
            break;
        }
        }
    }
}

void Skeleton::SetBonesToSetupPose()
{
    for (Bone& b : bones)
        b.SetToSetupPose();
}

// Also undoes draw order changes, putting slots back in data order. Attachments are looked up by
// name through the current skin, so the result depends on which skin is set when this runs.
void Skeleton::SetSlotsToSetupPose()
{
    drawOrder.clear();
    for (Slot& s : slots) {
        drawOrder.push_back(&s);
        s.color = s.data->color;
        s.hasDark = s.data->hasDark;
        s.dark = s.data->dark;
        s.attachment = s.data->attachmentName.empty() ? nullptr : GetAttachment(s.data->index, s.data->attachmentName);
    }
}

void Skeleton::SetToSetupPose()
{
    SetBonesToSetupPose();
    SetSlotsToSetupPose();
}

Bone* Skeleton::FindBone(const std::string& name)
{
    for (Bone& b : bones)
        if (b.data->name == name)
            return &b;
    return nullptr;
}

Slot* Skeleton::FindSlot(const std::string& name)
{
    for (Slot& s : slots)
        if (s.data->name == name)
            return &s;
    return nullptr;
}

int32_t Skeleton::FindSlotIndex(const std::string& name) const
{
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].data->name == name)
            return int32_t(i);
    return -1;
}

// The active skin wins and the default skin fills the gaps, so a skin needs to list only the
// attachments it changes. Null means neither has the name.
Attachment* Skeleton::GetAttachment(int32_t slot, const std::string& name) const
{
    if (skin)
        if (Attachment* a = skin->GetAttachment(slot, name))
            return a;
    return data->defaultSkin ? data->defaultSkin->GetAttachment(slot, name) : nullptr;
}

// An empty name hides the slot's attachment and counts as success. An unknown slot or attachment
// name returns false and leaves the slot as it was.
bool Skeleton::SetAttachment(const std::string& slotName, const std::string& name)
{
    Slot* slot = FindSlot(slotName);
    if (!slot)
        return false;
    if (name.empty()) {
        slot->attachment = nullptr;
        return true;
    }
    Attachment* a = GetAttachment(slot->data->index, name);
    if (!a)
        return false;
    slot->attachment = a;
    return true;
}

// Swaps attachments along with the skin. A slot for which the new skin has no matching entry keeps
// what it shows, and passing null only clears the skin without touching any slot.
void Skeleton::SetSkin(Skin* newSkin)
{
    if (newSkin == skin)
        return;
    if (newSkin) {
        if (skin) {
            // Slots showing an entry of the old skin take the new skin's of
            // the same name.
            for (const Skin::Entry& e : skin->entries) {
                Slot& slot = slots[size_t(e.slot)];
                // Comparing the attachment pointer limits the swap to slots that really show the
                // old skin's entry. Slots that were hidden or switched to something else are left
                // alone.
                if (slot.attachment == e.attachment)
                    if (Attachment* a = newSkin->GetAttachment(e.slot, e.name))
                        slot.attachment = a;
            }
        } else {
            // With no previous skin there are no entries to match, so the setup attachment names
            // decide what each slot receives.
            for (Slot& slot : slots)
                if (!slot.data->attachmentName.empty())
                    if (Attachment* a = newSkin->GetAttachment(slot.data->index, slot.data->attachmentName))
                        slot.attachment = a;
        }
    }
    // Assigned last because the loop above still reads the old skin's entries.
    skin = newSkin;
}

// An empty name removes the skin and succeeds, while an unknown name returns false and keeps the
// current one.
bool Skeleton::SetSkinByName(const std::string& name)
{
    if (name.empty()) {
        SetSkin(nullptr);
        return true;
    }
    Skin* s = data->FindSkin(name);
    if (!s)
        return false;
    SetSkin(s);
    return true;
}

// ---- Attachment geometry ----

void VertexAttachment::ComputeWorldVertices(const Slot& slot, float* out) const
{
    const Bone& bone = *slot.bone;
    for (size_t i = 0; i + 1 < vertices.size(); i += 2) {
        const float vx = vertices[i], vy = vertices[i + 1];
        out[i] = vx * bone.a + vy * bone.b + bone.worldX;
        out[i + 1] = vx * bone.c + vy * bone.d + bone.worldY;
    }
}

// ---- Animations ----

namespace {

// Index of the last key at or before time (times ascending, time >= first).
size_t KeyAt(const std::vector<float>& times, float time)
{
    // upper_bound finds the first key after time, so the one before it is wanted. For times 0, 1,
    // 2 and time 1 it points at index 2, which gives key 1. A time before the first key falls back
    // to 0.
    const auto it = std::upper_bound(times.begin(), times.end(), time);
    return it == times.begin() ? 0 : size_t(it - times.begin()) - 1;
}

// Interpolates linearly between the two keys around time, holding the first key's values before
// the range and the last key's after it. Values are packed width per key, so with width 2 key 1
// starts at values[2]. The timeline needs at least one key.
void Sample(const Timeline& t, float time, int32_t width, float* out)
{
    const size_t n = t.times.size();
    if (time <= t.times[0]) {
        for (int32_t w = 0; w < width; ++w)
            out[w] = t.values[size_t(w)];
        return;
    }
    const size_t k = KeyAt(t.times, time);
    if (k + 1 >= n) {
        for (int32_t w = 0; w < width; ++w)
            out[w] = t.values[k * size_t(width) + size_t(w)];
        return;
    }
    const float span = t.times[k + 1] - t.times[k];
    // Two keys at the same time would divide by zero, so a zero span takes the earlier key's
    // value.
    const float p = span > 0 ? (time - t.times[k]) / span : 0.0f;
    for (int32_t w = 0; w < width; ++w) {
        const float a = t.values[k * size_t(width) + size_t(w)], b = t.values[(k + 1) * size_t(width) + size_t(w)];
        out[w] = a + (b - a) * p;
    }
}

// Poses the skeleton toward the animation at time with weight alpha; adds
// events in (lastTime, time] (wrapping once when looping) to fired.
void ApplyAnimation(const Animation& anim, Skeleton& sk, float lastTime, float time, bool loop, float alpha,
                    std::vector<const Event*>* fired)
{
    if (loop && anim.duration > 0) {
        time = std::fmod(time, anim.duration);
        // A negative lastTime is left as it is, because the event case below reads it as "not
        // applied yet".
        if (lastTime > 0)
            lastTime = std::fmod(lastTime, anim.duration);
    }
    // Each value moves from what the skeleton holds now toward the keyed one. Alpha 1 overwrites
    // it, a smaller alpha blends over earlier tracks, and properties without a timeline stay
    // untouched.
    for (const Timeline& t : anim.timelines) {
        switch (t.kind) {
        case Timeline::Rotate: {
            Bone& b = sk.bones[size_t(t.index)];
            float v = 0;
            Sample(t, time, 1, &v);
            float target = b.data->rotation + v, delta = target - b.rotation;
            // Wraps delta into (-180, 180] so that the blend turns the short way. For 270,
            // ceil(0.75 - 0.5) is 1 and delta becomes -90; 180 stays 180.
            delta -= std::ceil(delta / 360.0f - 0.5f) * 360.0f;
            b.rotation += delta * alpha;
            break;
        }
        case Timeline::Translate:
        case Timeline::Scale:
        case Timeline::Shear: {
            Bone& b = sk.bones[size_t(t.index)];
            float v[2];
            Sample(t, time, 2, v);
            float *fx, *fy, bx, by;
            // Translate and shear keys are offsets added to the setup value, while scale keys
            // multiply it: a setup scale of 2 with a key of 1.5 targets 3.
            if (t.kind == Timeline::Translate)
                fx = &b.x, fy = &b.y, bx = b.data->x + v[0], by = b.data->y + v[1];
            else if (t.kind == Timeline::Scale)
                fx = &b.scaleX, fy = &b.scaleY, bx = b.data->scaleX * v[0], by = b.data->scaleY * v[1];
            else
                fx = &b.shearX, fy = &b.shearY, bx = b.data->shearX + v[0], by = b.data->shearY + v[1];
            *fx += (bx - *fx) * alpha;
            *fy += (by - *fy) * alpha;
            break;
        }
        case Timeline::Attachment: {
            // Attachments cannot be blended, so the switch takes place once the weight reaches one
            // half.
            if (alpha < 0.5f)
                break;
            Slot& s = sk.slots[size_t(t.index)];
            // Before the first key the setup attachment applies. An empty key name hides the slot.
            const std::string& name = time < t.times[0] ? s.data->attachmentName : t.names[KeyAt(t.times, time)];
            s.attachment = name.empty() ? nullptr : sk.GetAttachment(t.index, name);
            break;
        }
        case Timeline::Colour: {
            Slot& s = sk.slots[size_t(t.index)];
            float v[4];
            Sample(t, time, 4, v);
            // Colour keys are absolute and are not combined with the setup colour.
            s.color.r += (v[0] - s.color.r) * alpha;
            s.color.g += (v[1] - s.color.g) * alpha;
            s.color.b += (v[2] - s.color.b) * alpha;
            s.color.a += (v[3] - s.color.a) * alpha;
            break;
        }
        case Timeline::Events: {
            if (!fired || lastTime == time)
                break;
            // Open at the low end and closed at the high end, so an event landing exactly on one
            // call's time is not fired again by the next.
            auto in = [&](float e, float lo, float hi) { return e > lo && e <= hi; };
            const bool wrapped = loop && lastTime > time;
            for (const Event& e : t.events) {
                // After a wrap the window has two parts. With duration 2, lastTime 1.9 and time
                // 0.1, events in (1.9, 2] and [0, 0.1] fire. On a first pass, with lastTime
                // negative, the window includes 0, so an event at time 0 is not lost.
                const bool hit = wrapped ? in(e.time, lastTime, anim.duration) || (e.time >= 0 && e.time <= time)
                                         : (lastTime < 0 ? e.time >= 0 && e.time <= time : in(e.time, lastTime, time));
                if (hit)
                    fired->push_back(&e);
            }
            break;
        }
        }
    }
}

}  // namespace

float TrackEntry::AnimationTime() const
{
    const float d = Duration();
    // Looping wraps, so a track time of 5.5 with duration 2 gives 1.5. Without looping the time
    // stops at the end.
    if (loop && d > 0)
        return std::fmod(trackTime, d);
    return std::min(trackTime, d);
}

// ---- Animation state ----

float AnimationStateData::GetMix(const Animation* from, const Animation* to) const
{
    for (const Mix& m : mixes)
        if (m.from == from && m.to == to)
            return m.duration;
    return defaultMix;
}

void AnimationStateData::SetMix(const Animation* from, const Animation* to, float duration)
{
    // Overwrites an existing pair rather than appending, since GetMix stops at the first match and
    // would never see a later duplicate.
    for (Mix& m : mixes)
        if (m.from == from && m.to == to) {
            m.duration = duration;
            return;
        }
    mixes.push_back({from, to, duration});
}

bool AnimationStateData::SetMixByName(const std::string& from, const std::string& to, float duration)
{
    const Animation* a = skeletonData->FindAnimation(from);
    const Animation* b = skeletonData->FindAnimation(to);
    if (!a || !b)
        return false;
    SetMix(a, b, duration);
    return true;
}

AnimationStateData* AnimationStateData_Create(SkeletonData* data)
{
    auto* d = new AnimationStateData();
    d->skeletonData = data;
    return d;
}

void AnimationStateData_Dispose(AnimationStateData* data) { delete data; }

namespace {
// Frees an entry and everything it is mixing from. The listener runs before the delete so it can
// still read the entry, but the pointer must not be kept afterwards. A null entry does nothing.
void DisposeChain(AnimationState* state, TrackEntry* e)
{
    while (e) {
        TrackEntry* next = e->mixingFrom;
        if (state->listener)
            state->listener(state, EventType::Dispose, e, nullptr);
        delete e;
        e = next;
    }
}
}  // namespace

AnimationState::~AnimationState()
{
    for (TrackEntry* e : tracks)
        DisposeChain(this, e);
}

AnimationState* AnimationState_Create(AnimationStateData* data)
{
    auto* s = new AnimationState();
    s->data = data;
    return s;
}

void AnimationState_Dispose(AnimationState* state) { delete state; }

TrackEntry* AnimationState::GetCurrent(int32_t track) const
{
    return track >= 0 && size_t(track) < tracks.size() ? tracks[size_t(track)] : nullptr;
}

// Replaces the track's entry and returns the new one, which the state owns; it stays valid until
// it is disposed by a later change to the track. A track outside 0 to kMaxTracks - 1 gives null.
TrackEntry* AnimationState::SetAnimation(int32_t track, const Animation* animation, bool loop)
{
    if (track < 0 || track >= kMaxTracks)
        return nullptr;
    if (size_t(track) >= tracks.size())
        tracks.resize(size_t(track) + 1, nullptr);
    TrackEntry* current = tracks[size_t(track)];
    auto* entry = new TrackEntry();
    entry->animation = animation;
    entry->trackIndex = track;
    entry->loop = loop;
    if (current) {
        if (listener)
            listener(this, EventType::Interrupt, current, nullptr);
        entry->mixDuration = data ? data->GetMix(current->animation, animation) : 0;
        // With a positive mix time the old entry lives on as mixingFrom so Apply can fade it out.
        // Dropping its own mixingFrom first keeps the chain at two entries, which is why Apply
        // looks only one level down.
        if (entry->mixDuration > 0) {
            // Only the newest mixed-from entry is kept in the chain's head;
            // older ones end.
            DisposeChain(this, current->mixingFrom);
            current->mixingFrom = nullptr;
            entry->mixingFrom = current;
        } else {
            DisposeChain(this, current);
        }
    }
    // Stored before Start is sent, so a listener calling GetCurrent already sees the new entry.
    tracks[size_t(track)] = entry;
    if (listener)
        listener(this, EventType::Start, entry, nullptr);
    return entry;
}

bool AnimationState::SetAnimationByName(int32_t track, const std::string& name, bool loop)
{
    const Animation* a = data && data->skeletonData ? data->skeletonData->FindAnimation(name) : nullptr;
    return a && SetAnimation(track, a, loop);
}

TrackEntry* AnimationState::SetEmptyAnimation(int32_t track, float mixDuration)
{
    TrackEntry* e = SetAnimation(track, nullptr, false);
    if (e && e->mixingFrom)
        e->mixDuration = mixDuration;
    else if (e && mixDuration > 0 && track >= 0 && size_t(track) < tracks.size())
        e->mixDuration = mixDuration;
    return e;
}

void AnimationState::ClearTrack(int32_t track)
{
    if (track < 0 || size_t(track) >= tracks.size() || !tracks[size_t(track)])
        return;
    // End is sent while the entry is still on its track; DisposeChain then sends Dispose for it
    // and for any entry it was mixing from.
    if (listener)
        listener(this, EventType::End, tracks[size_t(track)], nullptr);
    DisposeChain(this, tracks[size_t(track)]);
    tracks[size_t(track)] = nullptr;
}

void AnimationState::ClearTracks()
{
    // Goes through ClearTrack so that listeners get their End and Dispose events before the vector
    // is emptied.
    for (size_t i = 0; i < tracks.size(); ++i)
        ClearTrack(int32_t(i));
    tracks.clear();
}

// Advances the clocks only; no pose changes until Apply.
void AnimationState::Update(float delta)
{
    delta *= timeScale;
    for (TrackEntry* e : tracks) {
        if (!e)
            continue;
        e->trackTime += delta * e->timeScale;
        for (TrackEntry* from = e->mixingFrom; from; from = from->mixingFrom)
            from->trackTime += delta * from->timeScale;
        if (e->mixingFrom) {
            // The mix clock follows the state's timeScale but not the entry's. With delta 0.1, a
            // state scale of 2 and an entry scale of 0.5, trackTime gains 0.1 and mixTime 0.2.
            // When the mix is over, the outgoing entry is freed.
            e->mixTime += delta;
            if (e->mixTime >= e->mixDuration) {
                DisposeChain(this, e->mixingFrom);
                e->mixingFrom = nullptr;
            }
        }
    }
}

// Poses the skeleton track by track, with higher tracks blending over lower ones. It writes local
// values only, so UpdateWorldTransform has to follow.
void AnimationState::Apply(Skeleton& skeleton)
{
    std::vector<const Event*> fired;
    for (size_t i = 0; i < tracks.size(); ++i) {
        TrackEntry* e = tracks[i];
        if (!e)
            continue;
        float mix = 1;
        if (e->mixingFrom) {
            mix = e->mixDuration > 0 ? std::min(1.0f, e->mixTime / e->mixDuration) : 1.0f;
            TrackEntry* from = e->mixingFrom;
            // On track 0 the outgoing animation is applied in full and the incoming one blends
            // over it: mixTime 0.1 of 0.4 moves the pose a quarter of the way. Higher tracks fade
            // the outgoing one by 1 - mix so lower tracks show through. Passing null keeps it from
            // firing events.
            if (from->animation)
                ApplyAnimation(*from->animation, skeleton, from->animationLast, from->trackTime, from->loop,
                               i == 0 ? 1.0f : 1.0f - mix, nullptr);
            from->animationLast = from->trackTime;
        }
        if (e->animation) {
            fired.clear();
            const float before = e->animationLast;
            ApplyAnimation(*e->animation, skeleton, before, e->trackTime, e->loop, mix, &fired);
            // A loop completes when the count of whole cycles rises: with duration 2, going from
            // 1.9 to 2.1 takes it from 0 to 1. Clamping before to 0 stops a negative start value
            // from counting as a finished cycle. Without looping, completion is reported once, on
            // crossing the end.
            const bool completed = e->animation->duration > 0 &&
                                   (e->loop ? std::floor(std::max(before, 0.0f) / e->animation->duration) <
                                                  std::floor(e->trackTime / e->animation->duration)
                                            : before < e->animation->duration &&
                                                  e->trackTime >= e->animation->duration);
            // Events are delivered after this track has been posed, and before its Complete.
            for (const Event* ev : fired)
                if (listener)
                    listener(this, EventType::Event, e, ev);
            if (completed && listener)
                listener(this, EventType::Complete, e, nullptr);
        }
        // Moved forward only after use, since the old value marks the start of this call's event
        // window.
        e->animationLast = e->trackTime;
    }
}

// ---- Bounds ----

SkeletonBounds* SkeletonBounds_Create() { return new SkeletonBounds(); }
void SkeletonBounds_Dispose(SkeletonBounds* bounds) { delete bounds; }

// Collects the bounding boxes of the slots in draw order. boxes and polygons stay parallel, so an
// index found in one identifies the other. Call it again after the pose changes, as the polygons
// are world-space copies.
void SkeletonBounds::Update(const Skeleton& skeleton, bool updateAabb)
{
    boxes.clear();
    polygons.clear();
    minX = minY = 1e30f;
    maxX = maxY = -1e30f;
    for (const Slot* slot : skeleton.drawOrder) {
        if (!slot->attachment || slot->attachment->type != AttachmentType::BoundingBox)
            continue;
        auto* box = static_cast<BoundingBoxAttachment*>(slot->attachment);
        boxes.push_back(box);
        std::vector<float> poly(box->vertices.size());
        box->ComputeWorldVertices(*slot, poly.data());
        for (size_t i = 0; i + 1 < poly.size(); i += 2) {
            minX = std::min(minX, poly[i]);
            maxX = std::max(maxX, poly[i]);
            minY = std::min(minY, poly[i + 1]);
            maxY = std::max(maxY, poly[i + 1]);
        }
        polygons.push_back(std::move(poly));
    }
    // Without updateAabb the box collapses to the origin, so AabbContainsPoint is only meaningful
    // after an update that asked for it. The polygon queries work either way.
    if (!updateAabb || boxes.empty())
        minX = minY = maxX = maxY = 0;
}

bool SkeletonBounds::AabbContainsPoint(float x, float y) const
{
    return !boxes.empty() && x >= minX && x <= maxX && y >= minY && y <= maxY;
}

bool SkeletonBounds::PolygonContainsPoint(const std::vector<float>& p, float x, float y)
{
    const size_t n = p.size() / 2;
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const float xi = p[i * 2], yi = p[i * 2 + 1], xj = p[j * 2], yj = p[j * 2 + 1];
        // Counts edges crossing the horizontal line through the point on its left; an odd count
        // means inside. One end is strict and the other is not, so a shared vertex counts once and
        // horizontal edges, which would divide by zero, are skipped. For a square from 0 to 10 and
        // point (5, 5), only the edge at x = 0 counts.
        if ((yi < y && yj >= y) || (yj < y && yi >= y))
            if (xi + (y - yi) / (yj - yi) * (xj - xi) < x)
                inside = !inside;
    }
    return inside;
}

// Tests the segment against the polygon's edges only, so a segment lying wholly inside does not
// count as a hit.
bool SkeletonBounds::PolygonIntersectsSegment(const std::vector<float>& p, float x1, float y1, float x2, float y2)
{
    const size_t n = p.size() / 2;
    const float w12 = x1 - x2, h12 = y1 - y2, det1 = x1 * y2 - y1 * x2;
    // Starting from the last point makes the first pass test the closing edge.
    float x3 = p[(n - 1) * 2], y3 = p[(n - 1) * 2 + 1];
    for (size_t i = 0; i < n; ++i) {
        const float x4 = p[i * 2], y4 = p[i * 2 + 1];
        const float det2 = x3 * y4 - y3 * x4, w34 = x3 - x4, h34 = y3 - y4;
        const float det3 = w12 * h34 - h12 * w34;
        // Zero means the lines are parallel, which also rules out overlapping collinear ones.
        // Otherwise (x, y) is where the infinite lines meet, and the range checks confirm that it
        // lies on both pieces. Segment (0,0)-(10,0) and edge (5,-5)-(5,5) give det3 = 100 and the
        // point (5, 0).
        if (det3 != 0) {
            const float x = (det1 * w34 - w12 * det2) / det3;
            const float y = (det1 * h34 - h12 * det2) / det3;
            if (((x >= x3 && x <= x4) || (x >= x4 && x <= x3)) && ((x >= x1 && x <= x2) || (x >= x2 && x <= x1)) &&
                ((y >= y3 && y <= y4) || (y >= y4 && y <= y3)) && ((y >= y1 && y <= y2) || (y >= y2 && y <= y1)))
                return true;
        }
        x3 = x4;
        y3 = y4;
    }
    return false;
}

// Where boxes overlap, the first in draw order is returned.
BoundingBoxAttachment* SkeletonBounds::ContainsPoint(float x, float y) const
{
    for (size_t i = 0; i < polygons.size(); ++i)
        if (PolygonContainsPoint(polygons[i], x, y))
            return boxes[i];
    return nullptr;
}

BoundingBoxAttachment* SkeletonBounds::IntersectsSegment(float x1, float y1, float x2, float y2) const
{
    for (size_t i = 0; i < polygons.size(); ++i)
        if (PolygonIntersectsSegment(polygons[i], x1, y1, x2, y2))
            return boxes[i];
    return nullptr;
}

// ---- Clipping ----

SkeletonClipping* SkeletonClipping_Create() { return new SkeletonClipping(); }
void SkeletonClipping_Dispose(SkeletonClipping* clipping) { delete clipping; }

int32_t SkeletonClipping::ClipStart(const Slot& slot, ClippingAttachment* attachment)
{
    // Only one clip is active at a time. A start during another clip is ignored and returns 0,
    // leaving the first in force.
    if (clip || !attachment)
        return 0;
    clip = attachment;
    polygon.resize(attachment->vertices.size());
    attachment->ComputeWorldVertices(slot, polygon.data());
    // Counter-clockwise, so "inside" is the left of every edge.
    float area = 0;
    const size_t n = polygon.size() / 2;
    // Sums twice the signed area, negative for clockwise points: (0,0), (0,1), (1,1), (1,0) gives
    // -2. It is measured on world vertices because a flipped axis or negative scale reverses the
    // winding.
    for (size_t i = 0, j = n - 1; i < n; j = i++)
        area += polygon[j * 2] * polygon[i * 2 + 1] - polygon[i * 2] * polygon[j * 2 + 1];
    if (area < 0)
        for (size_t i = 0; i < n / 2; ++i) {
            std::swap(polygon[i * 2], polygon[(n - 1 - i) * 2]);
            std::swap(polygon[i * 2 + 1], polygon[(n - 1 - i) * 2 + 1]);
        }
    return int32_t(n);
}

// Meant to be called for each slot in turn; it ends the clip only at the slot the attachment
// names.
void SkeletonClipping::ClipEnd(const Slot& slot)
{
    if (clip && clip->endSlot == slot.data)
        ClipEnd();
}

// Also empties the clipped output, so use those buffers before ending the clip.
void SkeletonClipping::ClipEnd()
{
    clip = nullptr;
    polygon.clear();
    clippedVertices.clear();
    clippedUVs.clear();
    clippedTriangles.clear();
}

// Cuts each triangle against the polygon and replaces the previous call's output. triangleCount is
// the number of indices, not of triangles. Without an active polygon the triangles come through
// uncut.
void SkeletonClipping::ClipTriangles(const float* vertices, int32_t vertexCount, const uint16_t* triangles,
                                     int32_t triangleCount, const float* uvs)
{
    clippedVertices.clear();
    clippedUVs.clear();
    clippedTriangles.clear();
    const size_t edges = polygon.size() / 2;
    // Each point carries x, y, u, v.
    std::vector<float> in, out;
    for (int32_t t = 0; t + 2 < triangleCount; t += 3) {
        in.clear();
        bool bad = false;
        for (int k = 0; k < 3; ++k) {
            const uint16_t i = triangles[t + k];
            // A triangle with an index beyond the vertices is left out whole.
            if (i >= vertexCount) {
                bad = true;
                break;
            }
            in.insert(in.end(), {vertices[i * 2], vertices[i * 2 + 1], uvs[i * 2], uvs[i * 2 + 1]});
        }
        if (bad)
            continue;
        // Each edge trims what the previous one left, treating its line as a half plane, so the
        // polygon is expected to be convex. The loop stops once nothing remains.
        for (size_t e = 0; e < edges && !in.empty(); ++e) {
            const float ax = polygon[e * 2], ay = polygon[e * 2 + 1];
            const float bx = polygon[((e + 1) % edges) * 2], by = polygon[((e + 1) % edges) * 2 + 1];
            auto side = [&](const float* p) { return (bx - ax) * (p[1] - ay) - (by - ay) * (p[0] - ax); };
            out.clear();
            const size_t n = in.size() / 4;
            for (size_t i = 0; i < n; ++i) {
                const float* p = &in[i * 4];
                const float* q = &in[((i + 1) % n) * 4];
                const float sp = side(p), sq = side(q);
                // Points exactly on the edge count as inside.
                if (sp >= 0)
                    out.insert(out.end(), p, p + 4);
                if ((sp >= 0) != (sq >= 0)) {
                    // The two signs differ here, so the divisor cannot be zero. With sp = 3 and sq
                    // = -1, s is 0.75, and position and UV are interpolated by the same amount.
                    const float s = sp / (sp - sq);
                    for (int c = 0; c < 4; ++c)
                        out.push_back(p[c] + (q[c] - p[c]) * s);
                }
            }
            in.swap(out);
        }
        const size_t n = in.size() / 4;
        // Fewer than three points cover no area. The second test keeps indices within 16 bits by
        // dropping pieces that would pass the limit.
        if (n < 3 || clippedVertices.size() / 2 + n > 65535)
            continue;
        const uint16_t base = uint16_t(clippedVertices.size() / 2);
        for (size_t i = 0; i < n; ++i) {
            clippedVertices.insert(clippedVertices.end(), {in[i * 4], in[i * 4 + 1]});
            clippedUVs.insert(clippedUVs.end(), {in[i * 4 + 2], in[i * 4 + 3]});
        }
        // Splits the piece into a fan around its first point. With base 10 and n = 4 this gives
        // (10, 11, 12) and (10, 12, 13).
        for (size_t i = 1; i + 1 < n; ++i)
            clippedTriangles.insert(clippedTriangles.end(),
                                    {base, uint16_t(base + i), uint16_t(base + i + 1)});
    }
}

}  // namespace spine
