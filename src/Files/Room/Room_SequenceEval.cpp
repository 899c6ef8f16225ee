// Track evaluation: a playing sequence's track tree evaluated at the head
// into the nodes the drawing reads, values combined down the tree, and the
// work of each track kind: sprites and texts prepared, nested sequences
// evaluated at their local time, owned instances moved and coloured,
// particle systems run, and sounds played on emitters through the track's
// bus and its effects. Main thread only.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_SequencePlay.h"
#include "Files/Sequence/Sequence_Frame.h"
#include "Files/Sequence/Sequence_Head.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/Platform_Timing.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

SequenceTextMeasure s_measure = nullptr;

// Pops the evaluation path on every way out.
struct PathScope {
    // The objects pushed form the path under which an instance's emitters, driven instances and
    // particle systems are looked up. Evaluation and preparation must push the same objects in the
    // same order (track, keyframe, key, nested sequence), or entries made by one are not found by
    // the other.
    explicit PathScope(void* object) { Sequence_PushActive(object); }
    ~PathScope() { Sequence_PopActive(); }
    // A copy would pop the path a second time, so copying is ruled out.
    PathScope(const PathScope&) = delete;
    PathScope& operator=(const PathScope&) = delete;
};

// Reported without ending the evaluation.
void ReportAndGoOn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportAndGoOn(const char* format, ...)
{
    // Longer messages are cut at 1023 characters.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Error_ReportWithContext(text, false, true);
}

constexpr Matrix44 kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// The one is widened before the shift so that kinds of 32 and more get a bit too. k must lie in 0
// to 63; Sequence_EvaluateParameters checks this for kinds that come from tracks.
constexpr uint64_t Bit(int32_t k) { return uint64_t(1) << k; }
constexpr uint64_t kTextEffectBits = 0x3FF000000ull;  // kinds 24..33
constexpr uint32_t kFlagAlwaysPlace = 0x2000000;      // instances placed by the sequence whatever is set
constexpr uint32_t kDrivenFlags = INSTANCE_FLAG_SEQUENCE_DRIVEN | INSTANCE_FLAG_SEQUENCE_HELD;

// The lowest byte goes to out[0] and the highest to out[3], each from 0 to 1: 0xFF0000FF gives 1,
// 0, 0, 1.
void ColourToFloats(uint32_t c, float out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = float(double((c >> (8 * i)) & 0xFF) / 255.0);
}

// Null stands both for a missing store and for a head that lies in no keyframe, so callers need a
// single test.
CKeyframe* KeyframeAt(CKeyFrameStore* store, float head, float length)
{
    if (!store)
        return nullptr;
    const int32_t k = store->FindKeyframeAt(head, length);
    return k >= 0 ? store->Keyframes()[size_t(k)] : nullptr;
}

// The per-step speed of a sequence in frames per game frame.
double FramesPerGameFrame(const CSequence* s, double fps)
{
    // Type 0 is a speed per second and is divided by the frame rate: 30 at 60 fps gives 0.5. Other
    // types are taken as frames per game frame already.
    return s->playbackSpeedType == 0 ? double(s->playbackSpeed) / fps : double(s->playbackSpeed);
}

// ---- Parameters ----

uint32_t ChannelColour(CSequenceBaseTrack* track, float head, float length, uint32_t none)
{
    // A channel without a value gives the caller's fallback. The cast goes through int64_t so that
    // a negative number wraps to its bit pattern, -1 to 0xFFFFFFFF, where a direct cast to
    // unsigned would be undefined.
    double v;
    if (!track->EvaluateResolved(0, head, length, &v))
        return none;
    return uint32_t(int64_t(v));
}

// Without a value the output is left untouched. Many callers ignore the result and rely on this:
// the field then keeps what it held before.
bool Channel(CSequenceBaseTrack* track, int32_t channel, float head, float length, float* out)
{
    double v;
    if (!track->EvaluateResolved(channel, head, length, &v))
        return false;
    *out = float(v);
    return true;
}

// The audio effect types of kinds 35..45.
int32_t EffectTypeOf(int32_t kind)
{
    // Valid for kinds 35 to 45 only, which ApplyKind checks before it gets here. Kind 38, for
    // instance, takes entry 3 of the table, which is 2.
    static constexpr int32_t kTypes[] = {0, 11, 1, 2, 8, 3, 9, 4, 7, 5, 6};
    return kTypes[kind - 35];
}

// The object kind is tested before the cast, because a track's parent need not be a track. Null
// means that the sub-track doesn't sit directly in an audio track.
CSequenceAudioTrack* ParentAudioTrack(CSequenceBaseTrack* sub)
{
    ZRObjectBase* parent = sub->parent;
    if (!parent || parent->objectKind != OBJECT_KIND_SEQUENCE_TRACK)
        return nullptr;
    auto* track = static_cast<CSequenceBaseTrack*>(parent);
    return track->type == SEQUENCE_TRACK_AUDIO ? static_cast<CSequenceAudioTrack*>(track) : nullptr;
}

// The bus is made on first need and then kept by the track. The write barrier tells the collector
// about the new reference. The result is null when there is no service to make one, so callers
// must test it.
ZRObjectBase* EnsureBus(CSequenceAudioTrack* track, const SequenceAudioService* audio)
{
    if (!track->bus && audio && audio->busCreate) {
        track->bus = audio->busCreate();
        if (track->bus)
            GC_WriteBarrier(track, track->bus);
    }
    return track->bus;
}

void BusParameters(CSequenceBaseTrack* sub, float head, float length, bool skip)
{
    // A parent that is no track is reported, while a track of another type is passed over
    // silently.
    ZRObjectBase* parent = sub->parent;
    if (!parent || parent->objectKind != OBJECT_KIND_SEQUENCE_TRACK) {
        ReportAndGoOn("Error: eT_AudioEffect_Bus sequence track has NULL parent");
        return;
    }
    const SequenceAudioService* audio = Sequence_GetAudioService();
    auto* track = static_cast<CSequenceBaseTrack*>(parent);
    if (track->type != SEQUENCE_TRACK_AUDIO || !audio)
        return;
    // The bus is made before skip is looked at, so it exists even when its values are being held.
    ZRObjectBase* bus = EnsureBus(static_cast<CSequenceAudioTrack*>(track), audio);
    if (!bus || skip || !audio->busParamCount || !audio->busGetParam || !audio->busSetParam)
        return;
    // The parameter number is also the channel number. The present value is read first, so a
    // parameter whose channel has no value is written back as it was.
    for (int32_t i = 0, n = audio->busParamCount(bus); i < n; ++i) {
        float value = float(audio->busGetParam(bus, i));
        Channel(sub, i, head, length, &value);
        audio->busSetParam(bus, i, value);
    }
}

// False when the kind was not written (an effect track outside an audio
// track).
bool EffectParameters(CSequenceAudioEffectTrack* sub, int32_t kind, float head, float length, bool skip)
{
    CSequenceAudioTrack* track = ParentAudioTrack(sub);
    const SequenceAudioService* audio = Sequence_GetAudioService();
    if (!track || !audio)
        return false;
    // The effect is made once and stays with the sub-track. From then on only its parameters are
    // written.
    if (!sub->effect) {
        if (!audio->effectCreate)
            return false;
        sub->effect = audio->effectCreate(EffectTypeOf(kind));
        if (!sub->effect)
            return false;
        GC_WriteBarrier(sub, sub->effect);
        if (ZRObjectBase* bus = EnsureBus(track, audio)) {
            // The search runs from slot 7 down to the first empty one: with 7 and 6 taken, the
            // effect goes into 5. A result of -1 means all eight are in use; the effect is then
            // reported and kept, but put in no slot.
            int32_t slot = 7;
            while (slot >= 0 && audio->busGetEffect && audio->busGetEffect(bus, slot))
                --slot;
            if (slot < 0)
                ReportAndGoOn("Failed to push effect to bus. Audio tracks cannot hold more than %d audio effect tracks\n",
                              8);
            else if (audio->busSetEffect)
                audio->busSetEffect(bus, slot, sub->effect);
        }
    }
    // The result is true although no value was written, since the effect itself exists. The caller
    // leaves the kind unmarked in the value mask when skip is set.
    if (skip || !audio->effectParamCount || !audio->effectGetParam || !audio->effectSetParam)
        return true;
    for (int32_t i = 0, n = audio->effectParamCount(sub->effect); i < n; ++i) {
        float value = float(audio->effectGetParam(sub->effect, i));
        Channel(sub, i, head, length, &value);
        audio->effectSetParam(sub->effect, i, value);
    }
    return true;
}

// Besides the plain speed this works out how far the image has advanced since the keyframe began,
// which EvaluateInstanceTrack needs to pick an image when the speed varies over time.
void ImageSpeed(CSequenceBaseTrack* owner, CSequenceBaseTrack* sub, float head, float length, TrackEvalValues& v)
{
    Channel(sub, 0, head, length, &v.imageSpeed);
    v.overrideBits |= 4;
    // A negative number means that no integral is known; EvaluateInstanceTrack uses the value only
    // from 0 up. It is reset here so that one from an earlier head can't remain.
    v.integratedFrame = -1.0f;
    if (owner->type != SEQUENCE_TRACK_GRAPHIC && owner->type != SEQUENCE_TRACK_INSTANCE)
        return;
    CKeyframe* keyframe = KeyframeAt(owner->ResolveKeyframeStore(), head, length);
    if (!keyframe || sub->type != SEQUENCE_TRACK_REAL)
        return;
    float integral;
    // Integrated from the start of the owner's keyframe to the head, so the image count begins
    // anew with each keyframe.
    if (static_cast<CSequenceRealTrack*>(sub)->IntegrateChannel(0, keyframe->frame, head, &integral))
        v.integratedFrame = integral;
}

// The kind's action; false when it wrote nothing (wrong track type).
bool ApplyKind(CSequenceBaseTrack* owner, CSequenceBaseTrack* sub, int32_t kind, float head, float length,
               TrackEvalValues& v, bool skipAudio)
{
    // A true result marks the kind in the value mask, even if its channel had no value at this
    // head. The forms with a comma and true do just that: the field keeps its old value but counts
    // as set.
    const bool real = sub->type == SEQUENCE_TRACK_REAL;
    const bool colour = sub->type == SEQUENCE_TRACK_COLOR;
    TextEffectBlock* fx = v.textEffects;
    // The present colour is also the fallback, so without a value it stays. The alpha is always
    // taken again from the top byte: 0x80 gives 128 / 255, about 0.502.
    auto textColour = [&](uint32_t* c, float* alpha) {
        if (!colour || !fx)
            return false;
        *c = ChannelColour(sub, head, length, *c);
        *alpha = float(double(*c >> 24) / 255.0);
        return true;
    };
    switch (kind) {
    case 5: return real && (Channel(sub, 0, head, length, &v.gain), true);
    case 6: return real && (Channel(sub, 0, head, length, &v.pitch), true);
    case 7:
        if (!real)
            return false;
        Channel(sub, 0, head, length, &v.falloffRef);
        Channel(sub, 1, head, length, &v.falloffMax);
        Channel(sub, 2, head, length, &v.falloffFactor);
        return true;
    case 8: Channel(sub, 0, head, length, &v.rotation); return true;
    // The fallbacks of the two colours are the neutral ones: 0 adds nothing and 0xFFFFFFFF
    // multiplies by 1. Unlike the number channels, a colour without a value therefore returns to
    // neutral instead of keeping the last one.
    case 9: ColourToFloats(ChannelColour(sub, head, length, 0u), v.add); return true;
    case 10: ColourToFloats(ChannelColour(sub, head, length, 0xFFFFFFFFu), v.multiply); return true;
    case 14:
        Channel(sub, 0, head, length, &v.x);
        Channel(sub, 1, head, length, &v.y);
        return true;
    case 15:
        Channel(sub, 0, head, length, &v.scaleX);
        Channel(sub, 1, head, length, &v.scaleY);
        return true;
    // Replaces the origin that was set to 0 at the start of the evaluation. The origin of a
    // sprite, text or nested sequence is added to it later.
    case 16:
        Channel(sub, 0, head, length, &v.originX);
        Channel(sub, 1, head, length, &v.originY);
        return true;
    case 17:
        if (!real)
            return false;
        ImageSpeed(owner, sub, head, length, v);
        return true;
    case 18:
        if (!real)
            return false;
        Channel(sub, 0, head, length, &v.imageIndex);
        // This bit keeps EvaluateGraphicTrack from gathering the sprite's own messages, since the
        // image no longer follows the sprite's sequence.
        v.overrideBits |= 8;
        return true;
    case 20:
        if (!real)
            return false;
        Channel(sub, 0, head, length, &v.frameSizeX);
        Channel(sub, 1, head, length, &v.frameSizeY);
        return true;
    case 21: return real && (Channel(sub, 0, head, length, &v.characterSpacing), true);
    case 22: return real && (Channel(sub, 0, head, length, &v.lineSpacing), true);
    case 23: return real && (Channel(sub, 0, head, length, &v.paragraphSpacing), true);
    case 24: return real && fx && (Channel(sub, 0, head, length, &fx->thickness), true);
    case 25: return textColour(&fx->coreColour, &fx->coreAlpha);
    case 26: return real && fx && (Channel(sub, 0, head, length, &fx->glowStart), true);
    case 27: return real && fx && (Channel(sub, 0, head, length, &fx->glowEnd), true);
    case 28: return textColour(&fx->glowColour, &fx->glowAlpha);
    case 29: return real && fx && (Channel(sub, 0, head, length, &fx->outlineDistance), true);
    case 30: return textColour(&fx->outlineColour, &fx->outlineAlpha);
    case 31: return real && fx && (Channel(sub, 0, head, length, &fx->shadowSoftness), true);
    case 32:
        if (!real || !fx)
            return false;
        Channel(sub, 0, head, length, &fx->shadowOffsetX);
        Channel(sub, 1, head, length, &fx->shadowOffsetY);
        return true;
    case 33: return textColour(&fx->shadowColour, &fx->shadowAlpha);
    default:
        // Effect kinds need their own track type, because EffectParameters stores the effect in
        // it.
        if (kind >= 35 && kind <= 45 && sub->type == SEQUENCE_TRACK_AUDIO_EFFECT)
            return EffectParameters(static_cast<CSequenceAudioEffectTrack*>(sub), kind, head, length, skipAudio);
        return false;
    }
}

// ---- Value inheritance ----

void Inherit(TrackEvalValues& v, const TrackEvalValues& p)
{
    // For each kind below, a value the node lacks is copied from the parent and one it has is
    // combined with the parent's: gains of 0.5 and 0.8 give 0.4. Combining also happens when only
    // the node has the kind, so the parent's unused fields must hold neutral values.
    const uint64_t own = v.valueMask;
    const uint64_t missing = p.valueMask & ~own;
    const uint64_t merged = own | p.valueMask;
    // The mask takes over the parent's kinds as a whole, also those with no group below, such as
    // position (14). Their effect arrives through the matrix, but the bit tells
    // EvaluateInstanceTrack that a parent moves, turns or scales the instance.
    v.valueMask = merged;
    auto group = [&](int32_t k, auto copy, auto combine) {
        if (!(merged & Bit(k)))
            return;
        if (missing & Bit(k))
            copy();
        else
            combine();
    };
    group(
        10, [&] { std::copy(p.multiply, p.multiply + 4, v.multiply); },
        [&] {
            for (int i = 0; i < 4; ++i)
                v.multiply[i] *= p.multiply[i];
        });
    group(
        9, [&] { std::copy(p.add, p.add + 4, v.add); },
        [&] {
            for (int i = 0; i < 4; ++i)
                v.add[i] += p.add[i];
        });
    group(5, [&] { v.gain = p.gain; }, [&] { v.gain *= p.gain; });
    group(6, [&] { v.pitch = p.pitch; }, [&] { v.pitch *= p.pitch; });
    group(
        7,
        [&] {
            v.falloffRef = p.falloffRef;
            v.falloffMax = p.falloffMax;
            v.falloffFactor = p.falloffFactor;
        },
        [&] {
            v.falloffRef *= p.falloffRef;
            v.falloffMax *= p.falloffMax;
            v.falloffFactor *= p.falloffFactor;
        });
    group(17, [&] { v.imageSpeed = p.imageSpeed; }, [&] { v.imageSpeed *= p.imageSpeed; });
    // The image index is an offset, so it is added, where the speed above is multiplied.
    group(18, [&] { v.imageIndex = p.imageIndex; }, [&] { v.imageIndex += p.imageIndex; });
}

// ---- Kinds: first pass ----

struct EvalContext {
    // May be null: EvaluateInstanceTrack then works with a white blend, an alpha of 1 and no layer
    // offset.
    CLayerSequenceElement* element;
    CSequence* sequence;
    CSequenceInstance* instance;
};

void EvaluateGraphicTrack(const EvalContext& c, TrackEvalValues& v, CSequenceBaseTrack* track, float head,
                          float previous, float direction)
{
    // Cleared first, so that each early return below leaves the node without a sprite instead of
    // with the one of an earlier keyframe.
    v.spriteIndex = -1;
    CKeyFrameStore* store = track->ResolveKeyframeStore();
    const int32_t k = store ? store->FindKeyframeAt(head, c.sequence->length) : -1;
    if (k < 0)
        return;
    CKeyframe* keyframe = store->Keyframes()[size_t(k)];
    const CTrackKeyBase* key = keyframe->FirstKey();
    if (!key || key->type != SEQUENCE_TRACK_GRAPHIC)
        return;
    const int32_t index = static_cast<const CGraphicTrackKey*>(key)->spriteIndex;
    if (!Sprite_Exists(index))
        return;
    v.spriteIndex = index;
    const CSprite* sprite = Sprite_Get(index);
    // Added to the origin from the parameters, not put in its place. This has to happen before the
    // node's matrix is built, which is why graphic tracks are handled in the first pass.
    if (!(v.overrideBits & 1))
        v.originX += float(sprite->xOrigin);
    if (!(v.overrideBits & 2))
        v.originY += float(sprite->yOrigin);
    // Messages are gathered only for a sprite that has a sequence and more than one frame, and
    // whose image is not set by an image index track.
    CSequence* own = sprite->sequence;
    if (!own || (v.overrideBits & 8) || sprite->frameCount <= 1)
        return;
    // The sprite's messages between the previous and the current head, both
    // as positions in the sprite's own sequence: the time inside the
    // keyframe converted from the outer sequence's frames to the sprite's
    // through game frames, then wrapped by the sprite sequence's loop mode.
    if (head == previous)
        return;
    const double fps = g_MainFrameClock.GetFps();
    const double outer = FramesPerGameFrame(c.sequence, fps);
    // A sequence that stands still has no rate to convert from, and the division below would be by
    // zero.
    if (outer == 0.0)
        return;
    // Sprite frames per outer frame. With the outer sequence at 60 and the sprite at 15, both per
    // second, the factor is 0.25, so 8 frames into the keyframe is frame 2 of the sprite.
    const float factor = float(FramesPerGameFrame(own, fps) / outer);
    const float span = store->SpanAt(k, c.sequence->length - keyframe->frame);
    // Both heads are first held inside the keyframe. A previous head from before it counts as its
    // start, so the time spent in another keyframe raises no messages of this sprite.
    auto local = [&](float h) {
        float t = (std::clamp(h, keyframe->frame, keyframe->frame + span) - keyframe->frame) * factor;
        float unused = 1.0f;
        Sequence_WrapHeadPosition(own, &t, &unused, nullptr, nullptr);
        return t;
    };
    const float from = local(previous), to = local(head);
    // Equal local positions, for example when both heads were clamped to the same end, leave
    // nothing to gather.
    if (from == to)
        return;
    Sequence_GatherSpriteMessages(own, c.instance->index, fps, 1.0f, direction < 0.0f ? -1.0f : 1.0f, from, to);
}

void EvaluateTextTrack(const EvalContext& c, TrackEvalValues& v, CSequenceBaseTrack* track, float head)
{
    CKeyframe* keyframe = KeyframeAt(track->ResolveKeyframeStore(), head, c.sequence->length);
    const CTrackKeyBase* key = keyframe ? keyframe->FirstKey() : nullptr;
    if (key && key->type == SEQUENCE_TRACK_TEXT) {
        const auto* text = static_cast<const CTextTrackKey*>(key);
        // The origin counts through a 3 x 3 grid, the column being a % 3 and the row a / 3; 0 is
        // the top left and needs no shift. For 5 the column is 2 and the row 1: a text of 100 x 20
        // moves the origin by 100 and 10.
        const int32_t a = text->origin;
        if (a > 0 && a <= 8) {
            float width = 0.0f, height = 0.0f;
            // Wrapped text is placed by its frame, other text by its measured size. With no
            // measure function set the size stays 0 and the origin is not shifted.
            if (text->wrap) {
                width = v.frameSizeX;
                height = v.frameSizeY;
            } else if (s_measure) {
                s_measure(text->text.c_str(), text->fontIndex, v.characterSpacing, v.lineSpacing,
                          v.paragraphSpacing, &width, &height);
            }
            if (!(v.overrideBits & 1))
                v.originX += float(a % 3) * width * 0.5f;
            if (!(v.overrideBits & 2))
                v.originY += float(a / 3) * height * 0.5f;
        }
    }
    TextEffectBlock* fx = v.textEffects;
    if (!fx)
        return;
    fx->effectsEnabled = false;
    const uint64_t m = v.valueMask;
    // With none of the text effect kinds set only effectsEnabled is cleared. The glow, outline and
    // shadow flags keep their last state, so they mean something only together with
    // effectsEnabled.
    if (!(m & kTextEffectBits))
        return;
    // A kind that is set to its neutral value doesn't switch the effects on: a thickness of 0, or
    // a white core with an alpha of 1.
    fx->effectsEnabled = ((m & Bit(24)) && fx->thickness != 0.0f) ||
                         ((m & Bit(25)) && ((fx->coreColour & 0xFFFFFF) != 0xFFFFFF || fx->coreAlpha != 1.0f));
    // Only the distances decide. A glow colour alone doesn't enable the glow, and the outline and
    // shadow below follow the same rule.
    fx->glowEnabled = ((m & Bit(26)) && fx->glowStart != 0.0f) || ((m & Bit(27)) && fx->glowEnd != 0.0f);
    fx->outlineEnabled = (m & Bit(29)) && fx->outlineDistance != 0.0f;
    fx->dropShadowEnabled = ((m & Bit(31)) && fx->shadowSoftness != 0.0f) ||
                            ((m & Bit(32)) && (fx->shadowOffsetX != 0.0f || fx->shadowOffsetY != 0.0f));
    fx->effectsEnabled = fx->effectsEnabled || fx->glowEnabled || fx->outlineEnabled || fx->dropShadowEnabled;
}

// ---- Nested sequences (both passes) ----

void EvaluateSequenceTrack(const EvalContext& c, TrackEvalNode* node, Matrix44* accumulated,
                           CSequenceBaseTrack* track, float head, float previous, bool force, int pass)
{
    // Called twice for each node. Pass 0 only adds the nested sequence's origin, which the node's
    // matrix needs; pass 1 runs when that matrix is part of the accumulated one and evaluates the
    // nested tracks under it. Pass 0 also clears what the last evaluation left.
    TrackEvalValues& v = node->values;
    v.sequence = nullptr;
    v.sequenceIndex = -1;
    CKeyFrameStore* store = track->ResolveKeyframeStore();
    if (!store || store->KeyframeCount() == 0)
        return;
    const CSequence* outer = c.sequence;
    int32_t first[2], last[2];
    // A negative speed turns the head's direction round, so the search gets the direction in which
    // the frames are really passed.
    const float direction = outer->playbackSpeed < 0.0f ? -c.instance->headDirection : c.instance->headDirection;
    // Up to two ranges of keyframes come back for the way from the previous head to the present
    // one; a negative bound marks a range that is not in use.
    if (!store->FindKeyframes(outer->loopMode, std::fabs(outer->playbackSpeed), outer->length, previous, head,
                              direction, first, last, false, false))
        return;
    const int32_t n = store->KeyframeCount();
    for (int r = 0; r < 2; ++r) {
        if (first[r] < 0 || last[r] < 0)
            continue;
        // A range met moving backwards is walked in frame order too.
        const int32_t lo = std::min(first[r], last[r]), hi = std::max(first[r], last[r]);
        for (int32_t i = lo; i <= hi && i < n; ++i) {
            CKeyframe* keyframe = store->Keyframes()[size_t(i)];
            const CTrackKeyBase* key = keyframe->FirstKey();
            if (!key || key->type != SEQUENCE_TRACK_SEQUENCE)
                continue;
            CSequence* nested = SequenceManager::GetSequence(static_cast<const CSequenceTrackKey*>(key)->sequenceIndex);
            // A sequence already on the path is not evaluated inside itself.
            if (!nested || Sequence_IsActive(nested))
                continue;
            // Pushed in the order used by PrepareAudio, and the sequence last. While it is on the
            // path, the test above stops a sequence that contains itself from recursing without
            // end.
            PathScope keyframeScope(keyframe);
            PathScope keyScope(const_cast<CTrackKeyBase*>(key));
            PathScope sequenceScope(nested);
            const float span = store->SpanAt(i, outer->length - keyframe->frame);
            // The ranges also hold keyframes that were only passed; this keeps the one under the
            // head. The whole frame is compared: a keyframe at 10 with a span of 5 takes heads
            // from 10 up to 14.9 and refuses 15.
            const float whole = std::trunc(head);
            if (!(keyframe->frame <= whole && whole < keyframe->frame + span))
                continue;
            if (pass == 0) {
                if (!(v.overrideBits & 1))
                    v.originX += nested->xorigin;
                if (!(v.overrideBits & 2))
                    v.originY += nested->yorigin;
                continue;
            }
            v.sequence = nested;
            v.sequenceIndex = nested->index;
            GC_WriteBarrier(node, nested);
            // Both heads are held within the keyframe and counted from its start, so a previous
            // head from before the keyframe becomes local 0.
            float localHead = std::clamp(head, keyframe->frame, keyframe->frame + span) - keyframe->frame;
            float localPrevious = std::clamp(previous, keyframe->frame, keyframe->frame + span) - keyframe->frame;
            // Nested frames per outer frame. With both speeds per second, 30 inside 60 gives 0.5,
            // so 10 outer frames are 5 nested ones. An outer sequence that stands still uses 1 and
            // avoids the division by zero.
            float factor = 1.0f;
            if (outer->playbackSpeed != 0.0f) {
                factor = nested->playbackSpeed;
                if (outer->playbackSpeedType == 0)
                    factor /= outer->playbackSpeed;
            }
            localHead *= factor;
            localPrevious *= factor;
            float localDirection = head < previous ? -1.0f : 1.0f;
            // Applied after the scaling, as the loop mode works on the nested sequence's own
            // frames. It may also turn the local direction.
            Sequence_WrapHeadPosition(nested, &localHead, &localDirection, nullptr, nullptr);
            EvalContext inner{c.element, nested, c.instance};
            // The nested nodes hang under this node, so they inherit its values and matrix. The
            // same instance is passed on: sounds, instances and particle systems at any depth are
            // kept in its maps, told apart by their path.
            Sequence_EvaluateTracks(inner.element, nested, c.instance, &node->firstChild, node, accumulated, track,
                                    nested->firstTrack, localHead, localPrevious, localDirection, force);
        }
    }
}

// ---- Kinds: second pass ----

void EvaluateInstanceTrack(const EvalContext& c, TrackEvalValues& v, const Matrix44& m, CSequenceBaseTrack* track,
                           float head)
{
    // Stays -4 when no instance belongs to the keyframe under the head.
    v.instanceId = -4;
    CKeyFrameStore* store = track->ResolveKeyframeStore();
    if (!store)
        return;
    const float* a = m.m;
    // Undoes Sequence_ApplyNodeTransform, which puts scaleX * cos in element 0 and -scaleX * sin
    // in element 1. A turn of 90 gives 0 and -1, atan2 gives -90 degrees, and the minus sign
    // restores 90. The scales are the lengths of the two rows.
    float angle = -std::atan2(a[1], a[0]) * 57.2957763671875f;
    float scaleX = std::sqrt(a[0] * a[0] + a[1] * a[1]);
    float scaleY = std::sqrt(a[4] * a[4] + a[5] * a[5]);
    const float x = a[12], y = a[13];
    // A negative determinant means that one axis is mirrored, which the lengths can't show. With a
    // scaleX of -1 and no rotation the angle comes out as a half turn and differs from v.rotation,
    // so another 180 is taken off and x is mirrored. If the angle agrees, y is the mirrored axis.
    if (a[5] * a[0] - a[4] * a[1] < 0.0f) {
        if (std::fabs(angle - v.rotation) > 0.0001f) {
            angle += -180.0f;
            scaleX = -scaleX;
        } else {
            scaleY = -scaleY;
        }
    }
    const int32_t current = store->FindKeyframeAt(head, c.sequence->length);
    const CLayerSequenceElement* e = c.element;
    // Properties changed on the element itself are applied to the instance as well, even when no
    // track sets them.
    const uint64_t pending = e ? e->changedFlags : 0;
    const bool layerOffset = e && e->layer && (e->layer->xOffset != 0.0f || e->layer->yOffset != 0.0f);
    const uint32_t blend = e ? e->blend : 0xFFFFFFFFu;
    const float elementAlpha = e ? e->alpha : 1.0f;
    const bool white = (blend & 0xFFFFFF) == 0xFFFFFF;
    const double fps = g_MainFrameClock.GetFps();
    // All keyframes are walked, not just the current one, because the instances of the others have
    // to be hidden.
    const int32_t n = store->KeyframeCount();
    for (int32_t i = 0; i < n; ++i) {
        CKeyframe* keyframe = store->Keyframes()[size_t(i)];
        PathScope keyframeScope(keyframe);
        keyframe->channels.ForEach([&](const KeyframeChannelMap::Element& entry) {
            PathScope keyScope(entry.value);
            // Found by the whole path, so the same key reached through two different tracks has
            // two instances. A key without an instance is passed over; none is made here.
            const SequenceInstanceEntry* found = c.instance->instanceMap.FindValue(Sequence_ActivePath());
            if (!found || found->instanceId < 0)
                return;
            CInstance* driven = InstanceMap_Find(found->instanceId);
            if (!driven)
                return;
            driven->m_Instflags |= kDrivenFlags;
            driven->sequenceInstance = c.instance;
            GC_WriteBarrier(driven, c.instance);
            // The flags and the link to the sequence are set for hidden instances too; only
            // visibility and the properties depend on the keyframe.
            if (i != current) {
                driven->m_Instflags &= ~INSTANCE_FLAG_VISIBLE;
                return;
            }
            v.instanceId = driven->i_id;
            driven->m_Instflags |= INSTANCE_FLAG_VISIBLE;
            // Position, angle and scale are written only when something sets them. Otherwise the
            // instance keeps the values its own code gave it.
            if ((driven->m_Instflags & kFlagAlwaysPlace) || (v.valueMask & Bit(14)) || (pending & Bit(14)) ||
                layerOffset)
                driven->SetPosition(x, y);
            if ((v.valueMask & Bit(8)) || (pending & Bit(8)))
                driven->SetImageAngle(angle);
            if ((v.valueMask & Bit(15)) || (pending & Bit(15))) {
                driven->SetImageXScale(scaleX);
                driven->SetImageYScale(scaleY);
            }
            if ((v.valueMask & Bit(10)) || !white || elementAlpha != 1.0f) {
                float rgb[3] = {v.multiply[0], v.multiply[1], v.multiply[2]};
                // The element's blend is applied per channel, lowest byte first, to match the
                // order of v.multiply.
                if (!white)
                    for (int k = 0; k < 3; ++k)
                        rgb[k] *= float((blend >> (8 * k)) & 0xFF) / 255.0f;
                // Truncated and packed with red in the lowest byte: 1, 0.5 and 0 become 255, 127
                // and 0, that is 0x007FFF.
                const uint32_t colour = (uint32_t(int32_t(rgb[2] * 255.0f)) & 0xFF) << 16 |
                                        (uint32_t(int32_t(rgb[1] * 255.0f)) & 0xFF) << 8 |
                                        (uint32_t(int32_t(rgb[0] * 255.0f)) & 0xFF);
                driven->SetImageBlend(colour);
                driven->CheckIdentityTransform();
                driven->SetImageAlpha(elementAlpha * v.multiply[3]);
                driven->CheckIdentityTransform();
            }
            if (v.valueMask & Bit(17)) {
                driven->i_imagespeed = v.imageSpeed;
                const CSprite* sprite = Sprite_Get(driven->i_spriteindex);
                const CSequence* own = sprite ? sprite->sequence : nullptr;
                // The image is worked out from the integrated speed only if no image index is set,
                // the sprite's sequence begins with a frames track and an integral is known. A
                // speed of 0 is left out because it is the divisor below.
                if (!(v.valueMask & Bit(18)) && own && own->firstTrack &&
                    own->firstTrack->type == SEQUENCE_TRACK_SPRITE_FRAMES && v.integratedFrame >= 0.0f &&
                    c.sequence->playbackSpeed != 0.0f) {
                    // Turns outer frames into frames of the sprite's sequence. With an integral of
                    // 12, a sprite at 15 per second and an outer speed of 60, the result is 3. A
                    // per-frame sprite speed is first brought to seconds by the frame rate: 0.25
                    // at 60 fps is the same 15.
                    float f = v.integratedFrame;
                    if (own->playbackSpeedType == 0)
                        f *= own->playbackSpeed / c.sequence->playbackSpeed;
                    else
                        f *= float(double(own->playbackSpeed) * fps / double(c.sequence->playbackSpeed));
                    float direction = 1.0f;
                    Sequence_WrapHeadPosition(own, &f, &direction, nullptr, nullptr);
                    CSequenceSpriteFramesTrack* frames = Sequence_SpriteFramesTrack(own);
                    driven->i_imageindex = frames ? frames->GetImageIndexAt(f) : -1.0f;
                }
            }
            // Comes last so that an image index track wins over whatever the speed produced.
            if (v.valueMask & Bit(18))
                driven->i_imageindex = v.imageIndex;
        });
    }
}

void EvaluateParticleTrack(const EvalContext& c, TrackEvalValues& v, const Matrix44& m, CSequenceBaseTrack* track,
                           float head)
{
    // Set again only when a system is really there, so early returns leave the node with nothing
    // to draw.
    v.particleSystem = -1;
    const SequenceParticleService* particles = Sequence_GetParticleService();
    CKeyframe* keyframe = KeyframeAt(track->ResolveKeyframeStore(), head, c.sequence->length);
    const CTrackKeyBase* key = keyframe ? keyframe->FirstKey() : nullptr;
    // Unlike sounds and instances, the path ends at the track and leaves out keyframe and key. A
    // track therefore has one system at a time, and lastKey tells which key it was made for.
    PathScope scope(track);
    const IdList& path = Sequence_ActivePath();
    SequenceParticleEntry* entry = c.instance->particleMap.FindValue(path);
    // Runs before the key is examined, so the old system also goes when the head has left all
    // keyframes: key is then null and differs from lastKey.
    if (entry && entry->systemId != -1 && entry->lastKey != key) {
        Sequence_DestroyParticleSystem(entry->systemId);
        entry->systemId = -1;
    }
    if (!key || key->type != SEQUENCE_TRACK_PARTICLE)
        return;
    const int32_t asset = static_cast<const CParticleTrackKey*>(key)->particleSystemIndex;
    if (asset == -1)
        return;
    if (!entry)
        entry = c.instance->particleMap.Insert(path, SequenceParticleEntry{});
    if (!entry)
        return;
    // Made only when there is none. If that fails the id remains -1, and the next evaluation tries
    // again.
    if (entry->systemId == -1 && particles && particles->createFromAsset)
        entry->systemId = particles->createFromAsset(asset);
    entry->lastKey = const_cast<CTrackKeyBase*>(key);
    if (entry->systemId == -1 || !particles)
        return;
    v.particleSystem = entry->systemId;
    // The matrix is set before the update so that the particles of this step are emitted at the
    // present place.
    if (particles->setMatrix)
        particles->setMatrix(entry->systemId, m.m);
    // When the sequence has looped, the existing system has its emitters restarted instead of
    // being replaced.
    if (c.instance->wrapped && particles->restartEmitters)
        particles->restartEmitters(entry->systemId);
    if (particles->update)
        particles->update(entry->systemId);
}

// Ends the voice but keeps the emitter and the entry, so the key can play again. The bus loses its
// emitters here, and EvaluateAudioTrack joins them again before the next sound. The voice must not
// be -1 when this is called.
void StopVoice(SequenceAudioEntry& entry, CSequenceAudioTrack* track, const SequenceAudioService* audio)
{
    if (audio->soundStop)
        audio->soundStop(entry.voice);
    entry.voice = -1;
    if (track->bus && audio->busClearEmitters)
        audio->busClearEmitters(track->bus);
}

// The effects of the track's effect sub-tracks into bus slots 7 down, in
// track order; slots left below them emptied.
void AssignEffects(CSequenceAudioTrack* track, int32_t emitter, const SequenceAudioService* audio)
{
    // Slots follow the order of the sub-tracks, and one without an effect uses none. Two effects
    // take 7 and 6, and 5 to 0 are emptied, so a sub-track that was removed doesn't go on
    // sounding.
    int32_t slot = 7;
    bool stopped = false;
    for (CSequenceBaseTrack* sub = track->firstSubTrack; sub; sub = sub->next) {
        if (sub->type != SEQUENCE_TRACK_AUDIO_EFFECT)
            continue;
        ZRObjectBase* effect = static_cast<CSequenceAudioEffectTrack*>(sub)->effect;
        if (!effect)
            continue;
        ZRObjectBase* bus = EnsureBus(track, audio);
        if (!bus)
            break;
        if (slot < 0) {
            ReportAndGoOn("Failed to assign effect to bus. Audio tracks cannot hold more than %d audio effect tracks\n",
                          8);
            stopped = true;
            break;
        }
        // Compared first, as this runs on each evaluation of a playing sound and the slot usually
        // holds the right effect already.
        if (audio->busGetEffect && audio->busSetEffect && audio->busGetEffect(bus, slot) != effect)
            audio->busSetEffect(bus, slot, effect);
        --slot;
    }
    // Without effects no bus is asked for, so there may be none; the emitter's bus is then left
    // alone.
    if (!track->bus)
        return;
    if (!stopped && audio->busGetEffect && audio->busSetEffect)
        for (int32_t s = slot; s >= 0; --s)
            if (audio->busGetEffect(track->bus, s))
                audio->busSetEffect(track->bus, s, nullptr);
    if (audio->emitterGetBus && audio->emitterSetBus && audio->emitterGetBus(emitter) != track->bus)
        audio->emitterSetBus(emitter, track->bus);
}

void EvaluateAudioTrack(const EvalContext& c, TrackEvalValues& v, const Matrix44& m, CSequenceBaseTrack* base,
                        float head, float previous, float direction)
{
    auto* track = static_cast<CSequenceAudioTrack*>(base);
    v.emitterId = v.voiceId = -1;
    CKeyFrameStore* store = track->ResolveKeyframeStore();
    const SequenceAudioService* audio = Sequence_GetAudioService();
    if (!store || !audio)
        return;
    const float x = m.m[12], y = m.m[13];
    // The volumes of the instance and of the sequence that holds the track scale the node's gain:
    // 0.5 * 0.8 * 1 gives 0.4. Inside a nested sequence it is the nested one's volume that counts.
    const float gain = v.gain * c.instance->volume * c.sequence->volume;
    int32_t current = store->FindKeyframeAt(head, c.sequence->length);
    // With -1 no keyframe is the current one, so the loop below stops all voices of the track. A
    // paused, finished or hidden track falls silent this way without a case of its own.
    if (c.instance->finished || c.instance->paused || !track->IsVisible())
        current = -1;
    const int32_t n = store->KeyframeCount();
    for (int32_t i = 0; i < n; ++i) {
        CKeyframe* keyframe = store->Keyframes()[size_t(i)];
        PathScope keyframeScope(keyframe);
        keyframe->channels.ForEach([&](const KeyframeChannelMap::Element& e) {
            PathScope keyScope(e.value);
            // Entries are made by PrepareAudio. A key without one, for example because its emitter
            // could not be made, is passed over.
            SequenceAudioEntry* entry = c.instance->audioMap.FindValue(Sequence_ActivePath());
            if (!entry)
                return;
            if (i != current) {
                if (entry->voice != -1)
                    StopVoice(*entry, track, audio);
                return;
            }
            // A sound stops when the direction or the movement of the head is opposite to the one
            // it started in. A loop back to the start counts too, since head - previous is then
            // negative. The voice is -1 afterwards, so the sound starts again further down in the
            // same call.
            if (entry->voice != -1 && (float(entry->startDirection) * direction < 0.0f ||
                                       (head - previous) * float(entry->startDirection) < 0.0f))
                StopVoice(*entry, track, audio);
            const auto* key = e.value && e.value->type == SEQUENCE_TRACK_AUDIO
                                  ? static_cast<const CAudioTrackKey*>(e.value)
                                  : nullptr;
            // A voice id is kept until StopVoice clears it, so a sound that has come to its end is
            // not started anew on each evaluation within the keyframe.
            if (entry->voice == -1 && key && key->soundIndex != -1) {
                entry->startDirection = int32_t(direction);
                // Joined again before playing, because StopVoice clears the bus's emitters.
                if (track->bus && audio->emitterSetBus)
                    audio->emitterSetBus(entry->emitter, track->bus);
                SequenceSoundRequest request;
                request.emitter = entry->emitter;
                request.sound = key->soundIndex;
                request.priority = 1.0;
                request.loop = key->playbackMode == 1;
                // Frames already passed: forwards from the keyframe's start, backwards from its
                // last frame and not below 0. With a keyframe at 20 of length 10 and the head at
                // 27, backwards gives 10 - 1 + 20 - 27 = 2.
                const float o = entry->startDirection > 0
                                    ? head - keyframe->frame
                                    : std::max(0.0f, keyframe->length - 1.0f + keyframe->frame - head);
                // Frames to seconds: per-frame sequences count game frames.
                double rate = double(c.instance->speedScale) * double(c.sequence->playbackSpeed);
                if (c.sequence->playbackSpeedType == 1)
                    rate *= g_MainFrameClock.GetFps();
                // At 60 frames per second and a scale of 1, 30 frames in is an offset of 0.5
                // seconds. A rate of 0 or less can't be divided by, so the frames are passed on
                // unchanged.
                request.offset = rate > 0.0 ? double(o) / rate : double(o);
                // Set before the sound starts, so that its first moment is not heard from the
                // emitter's old place.
                if (audio->emitterSetPosition)
                    audio->emitterSetPosition(entry->emitter, x, y, 0.0);
                entry->voice = audio->soundPlay ? audio->soundPlay(&request) : -1;
            }
            // The settings are renewed on every evaluation while there is a voice, since gain,
            // pitch, place and effects may all follow the head.
            if (entry->voice != -1 && audio->emitterExists && audio->emitterExists(entry->emitter) == 1) {
                if (audio->emitterSetGain)
                    audio->emitterSetGain(entry->emitter, gain, 0);
                if (audio->emitterSetPitch)
                    audio->emitterSetPitch(entry->emitter, v.pitch);
                if (audio->emitterSetFalloff)
                    audio->emitterSetFalloff(entry->emitter, v.falloffRef, v.falloffMax, v.falloffFactor);
                if (audio->emitterSetPosition)
                    audio->emitterSetPosition(entry->emitter, x, y, 0.0);
                AssignEffects(track, entry->emitter, audio);
            }
            // The node has room for one emitter and voice. With several keys in the keyframe,
            // those of the last one visited remain.
            v.emitterId = entry->emitter;
            v.voiceId = entry->voice;
        });
    }
}

// ---- Audio preparation ----

void PrepareAudio(CSequenceInstance* instance, CSequenceBaseTrack* first);

// The first sub-track of the type, or null.
CSequenceBaseTrack* FirstSubTrackOf(CSequenceBaseTrack* track, int32_t type)
{
    for (CSequenceBaseTrack* sub = track->firstSubTrack; sub; sub = sub->next)
        if (sub->type == type)
            return sub;
    return nullptr;
}

void PrepareAudioKey(CSequenceInstance* instance, const SequenceAudioService* audio, const CAudioTrackKey* key)
{
    // A path that already has an entry is left alone, which makes repeated preparation harmless
    // and keeps a playing voice in its entry.
    if (key->soundIndex == -1 || instance->audioMap.FindValue(Sequence_ActivePath()))
        return;
    if (!audio || !audio->emitterCreate)
        return;
    SequenceAudioEntry entry;
    entry.emitter = audio->emitterCreate();
    entry.startDirection = 1;
    // An emitter that could not be made is not entered: the key stays silent.
    if (!audio->emitterExists || audio->emitterExists(entry.emitter) != 1)
        return;
    instance->audioMap.Insert(Sequence_ActivePath(), entry);
}

// Every audio key of the tree (nested sequences too) gets an emitter under
// its path; a clip mask's mask and subject lists are walked before its
// sub-tracks, where they are met again and make nothing new.
void PrepareAudio(CSequenceInstance* instance, CSequenceBaseTrack* first)
{
    const SequenceAudioService* audio = Sequence_GetAudioService();
    for (CSequenceBaseTrack* track = first; track; track = track->next) {
        PathScope trackScope(track);
        // Keyframes are searched only for sounds and nested sequences. Other tracks still matter
        // for their sub-tracks, which are walked at the end of the loop.
        CKeyFrameStore* store = track->GetKeyframeStore();
        if (store && (track->type == SEQUENCE_TRACK_AUDIO || track->type == SEQUENCE_TRACK_SEQUENCE))
            for (CKeyframe* keyframe : store->Keyframes()) {
                if (!keyframe)
                    continue;
                PathScope keyframeScope(keyframe);
                keyframe->channels.ForEach([&](const KeyframeChannelMap::Element& e) {
                    if (!e.value)
                        return;
                    if (e.value->type == SEQUENCE_TRACK_AUDIO) {
                        PathScope keyScope(e.value);
                        PrepareAudioKey(instance, audio, static_cast<const CAudioTrackKey*>(e.value));
                    } else if (e.value->type == SEQUENCE_TRACK_SEQUENCE) {
                        CSequence* nested =
                            SequenceManager::GetSequence(static_cast<const CSequenceTrackKey*>(e.value)->sequenceIndex);
                        // Tested before the sequence is pushed. A sequence that contains itself,
                        // directly or through others, would otherwise recurse without end;
                        // evaluation leaves out the same case.
                        if (!nested || Sequence_IsActive(nested))
                            return;
                        PathScope keyScope(e.value);
                        PathScope nestedScope(nested);
                        PrepareAudio(instance, nested->firstTrack);
                    }
                });
            }
        if (track->type == SEQUENCE_TRACK_CLIP_MASK) {
            if (CSequenceBaseTrack* mask = FirstSubTrackOf(track, SEQUENCE_TRACK_CLIP_MASK_MASK))
                PrepareAudio(instance, mask);
            if (CSequenceBaseTrack* subject = FirstSubTrackOf(track, SEQUENCE_TRACK_CLIP_MASK_SUBJECT))
                PrepareAudio(instance, subject);
        }
        // Still inside the scope of the track, so that the paths of sub-tracks begin with their
        // parent as they do in evaluation.
        PrepareAudio(instance, track->firstSubTrack);
    }
}

}  // namespace

// Null is allowed: text that is not wrapped is then placed as if its size were 0.
void SequenceEval_SetTextMeasure(SequenceTextMeasure measure) { s_measure = measure; }

// The active path on entry must be the same as when Sequence_EvaluateTracks is called for this
// instance. The entries are stored under the whole path, so with another beginning the evaluation
// would not find them and the sounds would stay silent.
void SequenceInstance_CreateAudioEmitters(CSequenceInstance* instance, CSequenceBaseTrack* firstTrack)
{
    if (!instance)
        return;
    PrepareAudio(instance, firstTrack);
}

// Puts scale, turn and move into one matrix, arranged so that the origin lands on x, y, and
// multiplies it onto the node's matrix. The rotation is in degrees.
void Sequence_ApplyNodeTransform(Matrix44* node, float x, float y, float scaleX, float scaleY, float rotation,
                                 float originX, float originY)
{
    // No turn (+0, the usual case) needs no cosine and sine: they are 1 and
    // +0 exactly.
    float cs = 1.0f, sn = 0.0f;
    if (std::bit_cast<uint32_t>(rotation) != 0) {
        const float radians = rotation * 0.017453292f;
        cs = std::cos(radians);
        sn = std::sin(radians);
    }
    Matrix44 local = kIdentity;
    local.m[0] = scaleX * cs;
    local.m[1] = -scaleX * sn;
    local.m[4] = scaleY * sn;
    local.m[5] = scaleY * cs;
    // The scaled and turned origin is taken off the position. With a scale of 2, no rotation, an
    // origin of 8, 8 and an x of 100 the move is -16 + 100 = 84, and the origin's point comes to 8
    // * 2 + 84 = 100 again.
    local.m[12] = -originX * local.m[0] - originY * local.m[4] + x;
    local.m[13] = -originX * local.m[1] - originY * local.m[5] + y;
    Matrix_Multiply(node, *node, local);
}

void Sequence_EvaluateParameters(CSequenceBaseTrack* track, float head, float length, TrackEvalValues& v,
                                 uint32_t inherited)
{
    // Zeroed each time because the origin of the sprite, text or nested sequence is added
    // afterwards; otherwise it would grow with every new head.
    v.originX = v.originY = 0.0f;
    // A bit set here lets a firstOnly value go on being held. Origin (16) is taken out because it
    // was just zeroed and must be read again. As inherited has 32 bits, kinds from 32 up are not
    // held from one evaluation to the next either.
    const uint64_t M = uint64_t(inherited) & ~Bit(16);
    v.valueMask = 0;
    v.retainedMask &= M;
    v.overrideBits = 0;
    for (CSequenceBaseTrack* sub = track->firstSubTrack; sub; sub = sub->next) {
        if (!sub->IsParameterTrack() || sub->IsDisabled())
            continue;
        const int32_t k = sub->subType;
        if (k <= 0 || k > 63)
            continue;
        const uint64_t b = Bit(k);
        // A firstOnly track gives its value once. On later evaluations the held bit skips it: the
        // field keeps the value but the kind is missing from the value mask, so a driven instance
        // is no longer forced to it and may move by itself. A normal track of the same kind ends
        // the holding.
        if (sub->firstOnly) {
            if (v.retainedMask & b)
                continue;
            if (!(v.valueMask & b))
                v.retainedMask |= b;
        } else {
            v.retainedMask &= ~b;
        }
        // True when an earlier sub-track has set this kind in the same evaluation; the firstOnly
        // one then gives way to it.
        const bool skip = sub->firstOnly && (v.valueMask & b);
        // The bus writes its parameters straight to the audio service and leaves no mark in the
        // value mask, as no node value has changed.
        if (k == 34) {
            if (sub->type == SEQUENCE_TRACK_AUDIO_EFFECT)
                BusParameters(sub, head, length, skip);
            continue;
        }
        if (k >= 35 && k <= 45) {
            // The effect is made even when its values are held.
            if (ApplyKind(track, sub, k, head, length, v, skip) && !skip)
                v.valueMask |= b;
            continue;
        }
        if (skip)
            continue;
        if (ApplyKind(track, sub, k, head, length, v, false))
            v.valueMask |= b;
    }
    // Applied once more at the end, so that a kind the parent sets anew is not held from this
    // evaluation on. If the parent sets position (14), bit 14 is missing here and a firstOnly
    // position is read again the next time.
    v.retainedMask &= M;
}

void Sequence_EvaluateTracks(CLayerSequenceElement* element, CSequence* sequence, CSequenceInstance* instance,
                             TrackEvalNode** slot, ZRObjectBase* owner, Matrix44* accumulated,
                             CSequenceBaseTrack* parentTrack, CSequenceBaseTrack* first, float head, float previous,
                             float direction, bool force)
{
    if (!sequence || !instance || !slot || !accumulated)
        return;
    const EvalContext c{element, sequence, instance};
    // At the top of the tree the owner is some other object, and there is no parent to inherit
    // from. It still serves as the holder named to the collector.
    TrackEvalNode* parentNode =
        owner && owner->objectKind == OBJECT_KIND_TRACK_EVAL_NODE ? static_cast<TrackEvalNode*>(owner) : nullptr;
    for (CSequenceBaseTrack* track = first; track; track = track->next) {
        if (track->IsParameterTrack() || track->IsDisabled())
            continue;
        PathScope scope(track);
        // Nodes are kept between calls and reused in order. Parameter and disabled tracks take no
        // node and don't advance the slot, so a node may serve another track than before; its
        // track is therefore set each time.
        TrackEvalNode* node = *slot;
        if (!node) {
            node = new TrackEvalNode();
            if (!node)
                return;
            node->parentNode = parentNode;
            *slot = node;
            if (owner)
                GC_WriteBarrier(owner, node);
        }
        node->track = track;
        TrackEvalValues& v = node->values;
        // With an unchanged head the values and the matrix are kept. The work of the kinds is done
        // in any case, so particles keep running and sounds are kept up to date. The flag is
        // passed to the sub-tracks as force, since their values and matrices depend on this node.
        const bool evaluated = force || v.lastHead != head;
        if (evaluated) {
            uint32_t inherited = 0xFFFFFFFFu;
            // Lets the sub-track hold only those kinds that the parent doesn't set, or is itself
            // holding. The parent's mask already includes its own ancestors, as Inherit ran for it
            // before its children are reached.
            if (parentNode)
                inherited = uint32_t(~parentNode->values.valueMask | parentNode->values.retainedMask);
            Sequence_EvaluateParameters(track, head, sequence->length, v, inherited);
            v.lastHead = head;
        }
        // First pass: these kinds add to the origin, so they must run after the parameters and
        // before the matrix is built from it.
        switch (track->type) {
        case SEQUENCE_TRACK_GRAPHIC: EvaluateGraphicTrack(c, v, track, head, previous, direction); break;
        case SEQUENCE_TRACK_SEQUENCE:
            EvaluateSequenceTrack(c, node, accumulated, track, head, previous, force, 0);
            break;
        case SEQUENCE_TRACK_TEXT: EvaluateTextTrack(c, v, track, head); break;
        default: break;
        }
        Matrix44& matrix = *reinterpret_cast<Matrix44*>(v.matrix);
        if (evaluated) {
            matrix = kIdentity;
            Sequence_ApplyNodeTransform(&matrix, v.x, v.y, v.scaleX, v.scaleY, v.rotation, v.originX, v.originY);
            if (parentNode) {
                // Sub-tracks count from the parent's origin, not from its corner. With a parent at
                // 100, scale 2 and origin 8, a child at 0 gets a move of 8, and 8 * 2 + 84 gives
                // 100. Parents with trait bit 1 are left out. For these matrices element 3 of a
                // row is 1 in the last row only, so just the move changes.
                if (!(parentTrack && (parentTrack->traits & 1))) {
                    const float ox = parentNode->values.originX, oy = parentNode->values.originY;
                    for (int r = 0; r < 4; ++r) {
                        matrix.m[r * 4 + 0] += matrix.m[r * 4 + 3] * ox;
                        matrix.m[r * 4 + 1] += matrix.m[r * 4 + 3] * oy;
                    }
                }
                Inherit(v, parentNode->values);
            }
        }
        // Kept so that the accumulated matrix can be put back after the track and all below it;
        // the next sibling has to start from the parent's matrix, not from this track's.
        const Matrix44 saved = *accumulated;
        Matrix_Multiply(accumulated, matrix, saved);
        // Second pass: sounds, instances, particles and nested tracks need the finished matrix,
        // with that of all parents in it.
        switch (track->type) {
        case SEQUENCE_TRACK_AUDIO: EvaluateAudioTrack(c, v, *accumulated, track, head, previous, direction); break;
        case SEQUENCE_TRACK_SEQUENCE:
            EvaluateSequenceTrack(c, node, accumulated, track, head, previous, force, 1);
            break;
        case SEQUENCE_TRACK_INSTANCE: EvaluateInstanceTrack(c, v, *accumulated, track, head); break;
        case SEQUENCE_TRACK_PARTICLE: EvaluateParticleTrack(c, v, *accumulated, track, head); break;
        default: break;
        }
        // Runs while the accumulated matrix still includes this node, and within the track's path
        // scope, so the paths of the sub-tracks contain their parent.
        if (track->firstSubTrack)
            Sequence_EvaluateTracks(element, sequence, instance, &node->firstChild, node, accumulated, track,
                                    track->firstSubTrack, head, previous, direction, evaluated);
        *accumulated = saved;
        slot = &node->next;
    }
}
