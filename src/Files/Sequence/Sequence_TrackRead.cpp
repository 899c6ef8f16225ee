// Track records of sequences (the SEQN chunk's and the sprites' embedded
// ones) and the curves they embed.
//
// A track record: {type name, name, built-in kind, traits, creation flag,
// T, R, S} (32 bytes), T tags {kind, [link target id for kind 0]}, R own
// resources {type name, [embedded curve for "QFAnimCurve"]}, S sub-track
// records, then the kind's keyframe section: re-aligned to a word of the
// file, [interpolation for the parameter kinds], K, K keyframes {frame,
// length, stretch, disabled, C, C channel records of the kind's size}.
//
// Nothing carries a length, so a byte read wrong shifts everything after
// it. The reader therefore checks every field before it reads it: each
// record and word lies in the image; each count is not negative and its
// records (at their smallest) fit in the bytes left; each text offset is 0
// or a NUL-terminated text inside the image; each channel number is not
// negative, and below the cache's row limit for the parameter kinds; a type
// name that is missing (offset 0) or names no kind fails, since the rest of
// such a record cannot be found; sub-tracks nest at most kMaxDepth deep; a
// link whose store keeps keys of another kind is not followed.
// A fault fails the load naming the chunk and the offset. What was made
// before a fault is left to the collector.
#include "Files/Base/Base_ChunkRead.h"
#include "Files/Code/Code_GC.h"
#include "Files/Sequence/Sequence_Curve.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"

#include <cstring>

namespace {

constexpr uint64_t kTrackHead = 32;
constexpr uint64_t kKeyframeHead = 20;
constexpr uint64_t kCurveHead = 8;
constexpr uint64_t kCurveChannelHead = 16;
constexpr uint64_t kPointBytes = 24;
// Deeper nesting than any editor makes; it keeps a hostile file from
// running the recursion off the stack.
constexpr int32_t kMaxDepth = 64;

struct KindRow {
    const char* name;
    int32_t type;
};
// In the order the names are compared.
constexpr KindRow kKinds[] = {
    {"RealTrack", SEQUENCE_TRACK_REAL},
    {"GraphicTrack", SEQUENCE_TRACK_GRAPHIC},
    {"InstanceTrack", SEQUENCE_TRACK_INSTANCE},
    {"ParticleTrack", SEQUENCE_TRACK_PARTICLE},
    {"ColourTrack", SEQUENCE_TRACK_COLOR},
    {"SpriteFramesTrack", SEQUENCE_TRACK_SPRITE_FRAMES},
    {"SequenceTrack", SEQUENCE_TRACK_SEQUENCE},
    {"AudioTrack", SEQUENCE_TRACK_AUDIO},
    {"TextTrack", SEQUENCE_TRACK_TEXT},
    {"GroupTrack", SEQUENCE_TRACK_GROUP},
    {"ClipMaskTrack", SEQUENCE_TRACK_CLIP_MASK},
    {"ClipMask_Mask", SEQUENCE_TRACK_CLIP_MASK_MASK},
    {"ClipMask_Subject", SEQUENCE_TRACK_CLIP_MASK_SUBJECT},
    {"StringTrack", SEQUENCE_TRACK_STRING},
    {"BoolTrack", SEQUENCE_TRACK_BOOL},
    {"AudioEffectTrack", SEQUENCE_TRACK_AUDIO_EFFECT},
};

bool IsParameterKind(int32_t type)
{
    return type == SEQUENCE_TRACK_REAL || type == SEQUENCE_TRACK_COLOR || type == SEQUENCE_TRACK_AUDIO_EFFECT;
}

// Bytes of one channel record of the kind, before any embedded curve.
uint64_t ChannelBytes(int32_t type)
{
    switch (type) {
    case SEQUENCE_TRACK_AUDIO: return 16;
    case SEQUENCE_TRACK_TEXT: return 28;
    case SEQUENCE_TRACK_REAL:
    case SEQUENCE_TRACK_COLOR:
    case SEQUENCE_TRACK_AUDIO_EFFECT: return 16;
    default: return 8;
    }
}

// The curve words of a real, colour or audio-effect record at *at, and the
// embedded curve after the record when its flag is set.
bool ReadCurveRef(const ChunkReader& r, uint64_t* at, CTrackKeyBase* key, KeyCurveRef& curve)
{
    curve.embedded = int32_t(r.U32(*at + 8));
    curve.curveIndex = int32_t(r.U32(*at + 12));
    *at += 16;
    if (!curve.embedded)
        return true;
    // A keyframe's own curve stays out of the table.
    if (!Sequence_ReadEmbeddedCurve(r, at, false, &curve.embeddedCurve))
        return false;
    GC_WriteBarrier(key, curve.embeddedCurve);
    return true;
}

// One channel record at *at of the track's kind: the key made, *at past it.
bool ReadChannel(const ChunkReader& r, uint64_t* at, int32_t type, CTrackKeyBase** out)
{
    *out = nullptr;
    if (!r.Holds(*at, ChannelBytes(type)))
        return r.Fail(*at, "channel record past the end of the file");
    const int32_t channel = int32_t(r.U32(*at));
    if (channel < 0 || (IsParameterKind(type) && channel >= CSequenceParameterTrack::kMaxRows))
        return r.Fail(*at, "channel %d outside what a track of type %d holds", channel, type);
    CTrackKeyBase* key = TrackKey_New(type);
    if (!key)
        return r.Fail(*at, "no key of type %d could be made", type);
    key->channel = channel;
    *out = key;
    const uint64_t start = *at;
    const char* text = nullptr;
    switch (type) {
    case SEQUENCE_TRACK_GRAPHIC: static_cast<CGraphicTrackKey*>(key)->spriteIndex = int32_t(r.U32(start + 4)); break;
    case SEQUENCE_TRACK_INSTANCE: static_cast<CInstanceTrackKey*>(key)->objectIndex = int32_t(r.U32(start + 4)); break;
    case SEQUENCE_TRACK_PARTICLE:
        static_cast<CParticleTrackKey*>(key)->particleSystemIndex = int32_t(r.U32(start + 4));
        break;
    case SEQUENCE_TRACK_SEQUENCE: static_cast<CSequenceTrackKey*>(key)->sequenceIndex = int32_t(r.U32(start + 4)); break;
    case SEQUENCE_TRACK_SPRITE_FRAMES:
        static_cast<CSpriteFramesTrackKey*>(key)->imageIndex = int32_t(r.U32(start + 4));
        break;
    case SEQUENCE_TRACK_BOOL: static_cast<CBoolTrackKey*>(key)->value = r.image[start + 4] != 0; break;
    case SEQUENCE_TRACK_STRING:
        if (!r.String(start + 4, &text))
            return false;
        static_cast<CStringTrackKey*>(key)->value = text ? text : "";
        break;
    case SEQUENCE_TRACK_AUDIO: {
        auto* k = static_cast<CAudioTrackKey*>(key);
        k->soundIndex = int32_t(r.U32(start + 4));
        k->emitterIndex = int32_t(r.U32(start + 8));
        k->playbackMode = int32_t(r.U32(start + 12));
        break;
    }
    case SEQUENCE_TRACK_TEXT: {
        auto* k = static_cast<CTextTrackKey*>(key);
        if (!r.String(start + 4, &text))
            return false;
        k->text = text ? text : "";
        k->wrap = int32_t(r.U32(start + 8)) == 1;
        k->alignment = int32_t(r.U32(start + 12));
        k->fontIndex = int32_t(r.U32(start + 16));
        k->wrapMode = int32_t(r.U32(start + 20));
        k->origin = int32_t(r.U32(start + 24));
        break;
    }
    case SEQUENCE_TRACK_REAL: {
        auto* k = static_cast<CRealTrackKey*>(key);
        k->value = r.F32(start + 4);
        return ReadCurveRef(r, at, k, k->curve);
    }
    case SEQUENCE_TRACK_AUDIO_EFFECT: {
        auto* k = static_cast<CAudioEffectTrackKey*>(key);
        k->value = r.F32(start + 4);
        return ReadCurveRef(r, at, k, k->curve);
    }
    case SEQUENCE_TRACK_COLOR: {
        auto* k = static_cast<CColorTrackKey*>(key);
        k->colour = int32_t(r.U32(start + 4));
        return ReadCurveRef(r, at, k, k->curve);
    }
    default: break;
    }
    *at += ChannelBytes(type);
    return true;
}

// The keyframe section of a track of the type at *cursor.
bool ReadKeyframeSection(CSequenceBaseTrack* track, const ChunkReader& r, uint64_t* cursor, int32_t type)
{
    *cursor = (*cursor + 3) & ~uint64_t(3);
    // Keys of a linked track go to the store its link chain ends at, when
    // the target exists already (a lower id) and keeps keys of this kind:
    // a store of another kind would hand its readers keys of a class they
    // do not expect.
    CKeyFrameStore* store = track->GetKeyframeStore();
    if (track->GetLinkedTrack())
        if (CKeyFrameStore* linked = track->ResolveKeyframeStore(); linked && linked->keyType == type)
            store = linked;
    if (IsParameterKind(type)) {
        if (!r.Holds(*cursor, 4))
            return r.Fail(*cursor, "track record ends before its interpolation");
        static_cast<CSequenceParameterTrack*>(track)->interpolation = int32_t(r.U32(*cursor));
        *cursor += 4;
    }
    int32_t count = 0;
    if (!r.Count(*cursor, kKeyframeHead, "track record", "keyframes", &count))
        return false;
    *cursor += 4;
    for (int32_t k = 0; k < count; ++k) {
        if (!r.Holds(*cursor, kKeyframeHead))
            return r.Fail(*cursor, "keyframe record %d past the end of the file", k);
        const float frame = r.F32(*cursor);
        const float length = r.F32(*cursor + 4);
        const bool stretch = r.U32(*cursor + 8) != 0;
        const bool disabled = r.U32(*cursor + 12) != 0;
        int32_t channels = 0;
        if (!r.Count(*cursor + 16, ChannelBytes(type), "track record", "channels", &channels))
            return false;
        *cursor += kKeyframeHead;
        KeyframeChannelMap map(1);
        for (int32_t c = 0; c < channels; ++c) {
            CTrackKeyBase* key = nullptr;
            if (!ReadChannel(r, cursor, type, &key))
                return false;
            map.Insert(key->channel, key);  // a later record of the channel replaces it
        }
        if (!store)
            continue;
        // A keyframe at a frame already taken is refused; its keys are
        // left to the collector.
        if (!store->AddKeyframe(frame, length, stretch, disabled, map) || type != SEQUENCE_TRACK_REAL)
            continue;
        for (CKeyframe* added : store->Keyframes())
            if (added && added->frame == frame)
                added->channels.ForEach([store](const KeyframeChannelMap::Element& e) {
                    if (!e.value)
                        return;
                    if (CAnimCurve* curve = AnimCurveManager::Get(static_cast<CRealTrackKey*>(e.value)->curve.curveIndex))
                        GC_WriteBarrier(store, curve);
                });
    }
    return true;
}

bool ReadTrackAt(const ChunkReader& r, uint64_t* cursor, CSequenceBaseTrack** out, int32_t depth)
{
    *out = nullptr;
    const uint64_t at = *cursor;
    if (depth > kMaxDepth)
        return r.Fail(at, "sub-tracks nested deeper than %d", kMaxDepth);
    if (!r.Holds(at, kTrackHead))
        return r.Fail(at, "track record past the end of the file");
    const char* typeName = nullptr;
    if (!r.String(at, &typeName))
        return false;
    if (!typeName)
        return r.Fail(at, "track record without a type name");
    int32_t type = 0;
    if (std::strlen(typeName) >= 2)
        for (const KindRow& row : kKinds)
            if (std::strcmp(typeName + 2, row.name) == 0) {
                type = row.type;
                break;
            }
    if (!type)
        return r.Fail(at, "unknown track type \"%.64s\"", typeName);
    const char* name = nullptr;
    if (!r.String(at + 4, &name))
        return false;
    CSequenceBaseTrack* track = SequenceTrack_New(type);
    if (!track)
        return r.Fail(at, "no track of type %d could be made", type);
    *out = track;
    if (name) {
        track->name = name;
        track->SetSubTypeFromName();
    }
    track->subType = int32_t(r.U32(at + 8));
    track->traits = int32_t(r.U32(at + 12));
    track->firstOnly = r.U32(at + 16) != 0;
    int32_t tags = 0, resources = 0, subTracks = 0;
    if (!r.Count(at + 20, 4, "track record", "tags", &tags) ||
        !r.Count(at + 24, 4, "track record", "resources", &resources) ||
        !r.Count(at + 28, kTrackHead, "track record", "sub-tracks", &subTracks))
        return false;
    *cursor = at + kTrackHead;

    for (int32_t t = 0; t < tags; ++t) {
        if (!r.Holds(*cursor, 4))
            return r.Fail(*cursor, "tag entry past the end of the file");
        const int32_t kind = int32_t(r.U32(*cursor));
        *cursor += 4;
        switch (kind) {
        case TRACK_TAG_LINK:
            if (!r.Holds(*cursor, 4))
                return r.Fail(*cursor, "link tag past the end of the file");
            track->AddTag(new TagLink(int32_t(r.U32(*cursor))));
            *cursor += 4;
            break;
        case TRACK_TAG_INVISIBLE: track->AddTag(new TagInvisible()); break;
        case TRACK_TAG_DISABLE: track->AddTag(new TagDisable()); break;
        default: break;  // no tag
        }
    }

    for (int32_t e = 0; e < resources; ++e) {
        if (!r.Holds(*cursor, 4))
            return r.Fail(*cursor, "resource entry past the end of the file");
        const char* resource = nullptr;
        if (!r.String(*cursor, &resource))
            return false;
        *cursor += 4;
        if (!resource || std::strcmp(resource, "QFAnimCurve") != 0)
            continue;
        CAnimCurve* curve = nullptr;
        if (!Sequence_ReadEmbeddedCurve(r, cursor, true, &curve))
            return false;
        track->embeddedCurves.push_back(curve);
        GC_WriteBarrier(track, curve);
    }

    for (int32_t s = 0; s < subTracks; ++s) {
        CSequenceBaseTrack* sub = nullptr;
        if (!ReadTrackAt(r, cursor, &sub, depth + 1))
            return false;
        Sequence_AttachSubTrack(track, sub, false);  // at the head: C, B, A
    }

    switch (type) {
    case SEQUENCE_TRACK_GRAPHIC: return Sequence_ReadGraphicKeyframes(track, r, cursor);
    case SEQUENCE_TRACK_AUDIO: return Sequence_ReadAudioKeyframes(track, r, cursor);
    case SEQUENCE_TRACK_REAL: return Sequence_ReadRealKeyframes(track, r, cursor);
    case SEQUENCE_TRACK_COLOR: return Sequence_ReadColourKeyframes(track, r, cursor);
    case SEQUENCE_TRACK_BOOL: return Sequence_ReadBoolKeyframes(track, r, cursor);
    case SEQUENCE_TRACK_STRING: return Sequence_ReadStringKeyframes(track, r, cursor);
    case SEQUENCE_TRACK_SEQUENCE: return Sequence_ReadSequenceKeyframes(track, r, cursor);
    case SEQUENCE_TRACK_SPRITE_FRAMES: return Sequence_ReadSpriteFramesKeyframes(track, r, cursor);
    case SEQUENCE_TRACK_INSTANCE: return Sequence_ReadInstanceKeyframes(track, r, cursor);
    case SEQUENCE_TRACK_TEXT: return Sequence_ReadTextKeyframes(track, r, cursor);
    case SEQUENCE_TRACK_PARTICLE: return Sequence_ReadParticleKeyframes(track, r, cursor);
    case SEQUENCE_TRACK_AUDIO_EFFECT: return Sequence_ReadAudioEffectKeyframes(track, r, cursor);
    default: return true;  // groups and clip masks have no keyframes
    }
}

}  // namespace

bool Sequence_ReadGraphicKeyframes(CSequenceBaseTrack* t, const ChunkReader& r, uint64_t* c)
{
    return ReadKeyframeSection(t, r, c, SEQUENCE_TRACK_GRAPHIC);
}
bool Sequence_ReadAudioKeyframes(CSequenceBaseTrack* t, const ChunkReader& r, uint64_t* c)
{
    return ReadKeyframeSection(t, r, c, SEQUENCE_TRACK_AUDIO);
}
bool Sequence_ReadRealKeyframes(CSequenceBaseTrack* t, const ChunkReader& r, uint64_t* c)
{
    return ReadKeyframeSection(t, r, c, SEQUENCE_TRACK_REAL);
}
bool Sequence_ReadColourKeyframes(CSequenceBaseTrack* t, const ChunkReader& r, uint64_t* c)
{
    return ReadKeyframeSection(t, r, c, SEQUENCE_TRACK_COLOR);
}
bool Sequence_ReadBoolKeyframes(CSequenceBaseTrack* t, const ChunkReader& r, uint64_t* c)
{
    return ReadKeyframeSection(t, r, c, SEQUENCE_TRACK_BOOL);
}
bool Sequence_ReadStringKeyframes(CSequenceBaseTrack* t, const ChunkReader& r, uint64_t* c)
{
    return ReadKeyframeSection(t, r, c, SEQUENCE_TRACK_STRING);
}
bool Sequence_ReadSequenceKeyframes(CSequenceBaseTrack* t, const ChunkReader& r, uint64_t* c)
{
    return ReadKeyframeSection(t, r, c, SEQUENCE_TRACK_SEQUENCE);
}
bool Sequence_ReadSpriteFramesKeyframes(CSequenceBaseTrack* t, const ChunkReader& r, uint64_t* c)
{
    return ReadKeyframeSection(t, r, c, SEQUENCE_TRACK_SPRITE_FRAMES);
}
bool Sequence_ReadInstanceKeyframes(CSequenceBaseTrack* t, const ChunkReader& r, uint64_t* c)
{
    return ReadKeyframeSection(t, r, c, SEQUENCE_TRACK_INSTANCE);
}
bool Sequence_ReadTextKeyframes(CSequenceBaseTrack* t, const ChunkReader& r, uint64_t* c)
{
    return ReadKeyframeSection(t, r, c, SEQUENCE_TRACK_TEXT);
}
bool Sequence_ReadParticleKeyframes(CSequenceBaseTrack* t, const ChunkReader& r, uint64_t* c)
{
    return ReadKeyframeSection(t, r, c, SEQUENCE_TRACK_PARTICLE);
}
bool Sequence_ReadAudioEffectKeyframes(CSequenceBaseTrack* t, const ChunkReader& r, uint64_t* c)
{
    return ReadKeyframeSection(t, r, c, SEQUENCE_TRACK_AUDIO_EFFECT);
}

bool Sequence_ReadTrack(const ChunkReader& r, uint64_t* cursor, CSequenceBaseTrack** track)
{
    return ReadTrackAt(r, cursor, track, 0);
}

bool Sequence_ReadEmbeddedCurve(const ChunkReader& r, uint64_t* cursor, bool enterInTable, CAnimCurve** out)
{
    *out = nullptr;
    const uint64_t at = *cursor;
    if (!r.Holds(at, kCurveHead))
        return r.Fail(at, "embedded curve past the end of the file");
    const int32_t n = int32_t(r.U32(at + 4));
    if (n < 0 || uint64_t(n) > (r.size - at - kCurveHead) / kCurveChannelHead)
        return r.Fail(at + 4, "embedded curve has %d channels, more than the bytes left", n);
    // The check pass, before anything is made.
    uint64_t walk = at + kCurveHead;
    for (int32_t c = 0; c < n; ++c) {
        if (!r.Holds(walk, kCurveChannelHead))
            return r.Fail(walk, "curve channel %d past the end of the file", c);
        const char* text = nullptr;
        if (!r.String(walk, &text))
            return false;
        const int32_t points = int32_t(r.U32(walk + 12));
        if (points < 0 || uint64_t(points) > (r.size - walk - kCurveChannelHead) / kPointBytes)
            return r.Fail(walk + 12, "curve channel %d has %d points, more than the bytes left", c, points);
        walk += kCurveChannelHead + kPointBytes * uint64_t(points);
    }

    auto* curve = new CAnimCurve();
    if (enterInTable)
        AnimCurveManager::Enter(curve);
    curve->channels.reserve(size_t(n));
    curve->UpdateMax();
    walk = at + kCurveHead;
    for (int32_t c = 0; c < n; ++c) {
        auto* channel = new CAnimCurveChannel();
        const char* text = nullptr;
        r.String(walk, &text);
        channel->name = text ? text : "";
        channel->type = int32_t(r.U32(walk + 4));
        channel->iterations = int32_t(r.U32(walk + 8));
        const int32_t points = int32_t(r.U32(walk + 12));
        channel->points.reserve(size_t(points));
        channel->UpdateMax();
        walk += kCurveChannelHead;
        for (int32_t p = 0; p < points; ++p, walk += kPointBytes) {
            auto* point = new CCurvePoint();
            point->posx = r.F32(walk);
            point->value = r.F32(walk + 4);
            point->inX = r.F32(walk + 8);
            point->inY = r.F32(walk + 12);
            point->outX = r.F32(walk + 16);
            point->outY = r.F32(walk + 20);
            point->UpdateMax();
            channel->points.push_back(point);
            GC_WriteBarrier(channel, point);
        }
        curve->channels.push_back(channel);
        GC_WriteBarrier(curve, channel);
    }
    *cursor = walk;
    *out = curve;
    return true;
}
