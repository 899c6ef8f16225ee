// Tracks, keyframe stores, keyframes and keys: constructors, marking and
// their script properties.
#include "Files/Sequence/Sequence_Track.h"

#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Sequence/Sequence_Property.h"

#include <iterator>

using seqprop::RefuseIndex;
using seqprop::Self;
using seqprop::Written;

namespace {

ZRObjectBase* g_pTrackPrototype = nullptr;
ZRObjectBase* g_pKeyframePrototype = nullptr;
ZRObjectBase* g_pTrackKeyPrototype = nullptr;
ZRObjectBase* g_pInstanceKeyPrototype = nullptr;

// ---- Track properties ----

void GetTrackName(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (auto* t = Self<CSequenceBaseTrack>(self, OBJECT_KIND_SEQUENCE_TRACK); t && !RefuseIndex(args, 0)) {
        result.FreeValue();
        Value_MakeString(&result, t->name.c_str());
    }
}
void SetTrackName(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    if (auto* t = Self<CSequenceBaseTrack>(self, OBJECT_KIND_SEQUENCE_TRACK); t && !RefuseIndex(args, 1))
        t->name = seqprop::Text(Written(args));
}
void GetTrackType(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (auto* t = Self<CSequenceBaseTrack>(self, OBJECT_KIND_SEQUENCE_TRACK); t && !RefuseIndex(args, 0))
        result.AssignReal(t->type);
}
void GetTrackKeyframes(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    auto* t = Self<CSequenceBaseTrack>(self, OBJECT_KIND_SEQUENCE_TRACK);
    if (!t)
        return;
    const std::vector<CKeyframe*> none;
    const std::vector<CKeyframe*>& keys = t->keyframeStore ? t->keyframeStore->keyframes : none;
    seqprop::GetList(result, reinterpret_cast<ZRObjectBase* const*>(keys.data()), int32_t(keys.size()),
                     seqprop::AccessIndex(args, 0));
}
void SetTrackKeyframes(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    auto* t = Self<CSequenceBaseTrack>(self, OBJECT_KIND_SEQUENCE_TRACK);
    if (!t || !t->keyframeStore)
        return;
    std::vector<ZRObjectBase*> items(t->keyframeStore->keyframes.begin(), t->keyframeStore->keyframes.end());
    static constexpr seqprop::ListMessages kMessages = {
        "Parameter passed to keyframes property is not a keyframe",
        "Array index %d passed to keyframes property is invalid\nYou can only overwrite an existing entry or add a "
        "new one just following the existing entries",
        "Entry %d in array passed to keyframes property is not a keyframe"};
    if (seqprop::SetList(t->keyframeStore, items, Written(args), seqprop::AccessIndex(args, 1), OBJECT_KIND_KEYFRAME,
                         kMessages)) {
        t->keyframeStore->keyframes.clear();
        for (ZRObjectBase* item : items)
            t->keyframeStore->keyframes.push_back(static_cast<CKeyframe*>(item));
    }
}

const NativePropertyEntry kTrackProperties[] = {
    {"name", GetTrackName, SetTrackName},
    {"type", GetTrackType, nullptr},
    {"keyframes", GetTrackKeyframes, SetTrackKeyframes},
};

// ---- Keyframe properties ----

template <float CKeyframe::*Field>
void GetKeyframeReal(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (auto* k = Self<CKeyframe>(self, OBJECT_KIND_KEYFRAME); k && !RefuseIndex(args, 0))
        result.AssignReal(k->*Field);
}
template <float CKeyframe::*Field>
void SetKeyframeReal(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    if (auto* k = Self<CKeyframe>(self, OBJECT_KIND_KEYFRAME); k && Written(args) && !RefuseIndex(args, 1))
        k->*Field = float(Written(args)->AsReal());
}
template <bool CKeyframe::*Field>
void GetKeyframeBool(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (auto* k = Self<CKeyframe>(self, OBJECT_KIND_KEYFRAME); k && !RefuseIndex(args, 0))
        result.AssignBool(k->*Field);
}
template <bool CKeyframe::*Field>
void SetKeyframeBool(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    if (auto* k = Self<CKeyframe>(self, OBJECT_KIND_KEYFRAME); k && Written(args) && !RefuseIndex(args, 1))
        k->*Field = Written(args)->AsBool();
}

const NativePropertyEntry kKeyframeProperties[] = {
    {"frame", GetKeyframeReal<&CKeyframe::frame>, SetKeyframeReal<&CKeyframe::frame>},
    {"length", GetKeyframeReal<&CKeyframe::length>, SetKeyframeReal<&CKeyframe::length>},
    {"stretch", GetKeyframeBool<&CKeyframe::stretch>, SetKeyframeBool<&CKeyframe::stretch>},
    {"disabled", GetKeyframeBool<&CKeyframe::disabled>, SetKeyframeBool<&CKeyframe::disabled>},
};

// ---- Key properties ----

void GetKeyChannel(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (auto* k = Self<CTrackKey>(self, OBJECT_KIND_TRACK_KEY); k && !RefuseIndex(args, 0))
        result.AssignReal(k->channel);
}
void SetKeyChannel(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    if (auto* k = Self<CTrackKey>(self, OBJECT_KIND_TRACK_KEY); k && Written(args) && !RefuseIndex(args, 1))
        k->channel = Value_ToInt32(Written(args));
}
CInstanceTrackKey* InstanceKey(CInstance* self)
{
    auto* k = Self<CTrackKey>(self, OBJECT_KIND_TRACK_KEY);
    return k && k->type == SEQUENCE_TRACK_INSTANCE ? static_cast<CInstanceTrackKey*>(k) : nullptr;
}
void GetKeyObject(RValue& result, CInstance* self, CInstance*, int, RValue** args)
{
    if (auto* k = InstanceKey(self); k && !RefuseIndex(args, 0))
        result.AssignReal(k->objectIndex);
}
void SetKeyObject(RValue&, CInstance* self, CInstance*, int, RValue** args)
{
    if (auto* k = InstanceKey(self); k && Written(args) && !RefuseIndex(args, 1))
        k->objectIndex = Value_ToInt32(Written(args));
}

const NativePropertyEntry kKeyProperties[] = {
    {"channel", GetKeyChannel, SetKeyChannel},
};
const NativePropertyEntry kInstanceKeyProperties[] = {
    {"channel", GetKeyChannel, SetKeyChannel},
    {"objectIndex", GetKeyObject, SetKeyObject},
};

// Key class by type number; null where the type has none.
constexpr const char* kKeyClasses[] = {
    nullptr,           "CGraphicTrackKey", "CAudioTrackKey",  "CRealTrackKey",         "CColorTrackKey",
    "CBoolTrackKey",   "CStringTrackKey",  "CSequenceTrackKey", nullptr,               nullptr,
    nullptr,           nullptr,            nullptr,           "CSpriteFramesTrackKey", "CInstanceTrackKey",
    "CMessageEventKey", "CMomentEventKey", "CTextTrackKey",   "CParticleTrackKey",
};

}  // namespace

const char* TrackKey_ClassName(int32_t type)
{
    return type >= 0 && type < int32_t(std::size(kKeyClasses)) ? kKeyClasses[type] : nullptr;
}

// ---- Keys ----

CTrackKey::CTrackKey(int32_t keyType, const char* cls) : ZRObjectBase(0, VALUE_UNSET), type(keyType), keyClass(cls)
{
    EnterCollector(OBJECT_KIND_TRACK_KEY);
    if (keyType == SEQUENCE_TRACK_INSTANCE)
        InitNativeClass(&g_pInstanceKeyPrototype, cls, "InstanceTrackKeyPrototype", kInstanceKeyProperties,
                        int32_t(std::size(kInstanceKeyProperties)));
    else
        InitNativeClass(&g_pTrackKeyPrototype, cls, "TrackKeyPrototype", kKeyProperties,
                        int32_t(std::size(kKeyProperties)));
}

CInstanceTrackKey::CInstanceTrackKey() : CTrackKey(SEQUENCE_TRACK_INSTANCE, "CInstanceTrackKey") {}
CSpriteFramesTrackKey::CSpriteFramesTrackKey() : CTrackKey(SEQUENCE_TRACK_SPRITE_FRAMES, "CSpriteFramesTrackKey") {}
CMessageEventKey::CMessageEventKey() : CTrackKey(SEQUENCE_TRACK_MESSAGE_EVENT, "CMessageEventKey") {}

CTrackKey* TrackKey_New(int32_t type)
{
    const char* cls = TrackKey_ClassName(type);
    if (!cls)
        return nullptr;
    if (type == SEQUENCE_TRACK_INSTANCE)
        return new CInstanceTrackKey();
    if (type == SEQUENCE_TRACK_SPRITE_FRAMES)
        return new CSpriteFramesTrackKey();
    if (type == SEQUENCE_TRACK_MESSAGE_EVENT)
        return new CMessageEventKey();
    return new CTrackKey(type, cls);
}

// ---- Keyframes and stores ----

CKeyframe::CKeyframe(int32_t keyType, const char* cls) : ZRObjectBase(0, VALUE_UNSET), type(keyType), keyClass(cls)
{
    EnterCollector(OBJECT_KIND_KEYFRAME);
    InitNativeClass(&g_pKeyframePrototype, "SequenceKeyframe", "SequenceKeyframePrototype", kKeyframeProperties,
                    int32_t(std::size(kKeyframeProperties)));
}

bool CKeyframe::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    if (!ZRObjectBase::Mark(markBits, slotCapacity))
        return false;
    for (const auto& entry : channels)
        if (entry.second)
            GC_PushMark(entry.second, false);
    return true;
}

CKeyFrameStore::CKeyFrameStore(int32_t keyType, const char* cls)
    : ZRObjectBase(0, VALUE_UNSET), type(keyType), keyClass(cls)
{
    EnterCollector(OBJECT_KIND_KEYFRAME_STORE);
    className = "KeyframeStore";
}

bool CKeyFrameStore::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    if (!ZRObjectBase::Mark(markBits, slotCapacity))
        return false;
    for (CKeyframe* keyframe : keyframes)
        if (keyframe)
            GC_PushMark(keyframe, false);
    return true;
}

// ---- Tracks ----

CSequenceBaseTrack::CSequenceBaseTrack(int32_t trackType, const char* cls)
    : ZRObjectBase(0, VALUE_UNSET), type(trackType), trackClass(cls)
{
    EnterCollector(OBJECT_KIND_SEQUENCE_TRACK);
}

void CSequenceBaseTrack::SetupProperties()
{
    InitNativeClass(&g_pTrackPrototype, trackClass, "SequenceTrackPrototype", kTrackProperties,
                    int32_t(std::size(kTrackProperties)));
}

void CSequenceBaseTrack::SetKeyframeStore(CKeyFrameStore* store)
{
    keyframeStore = store;
    if (store)
        GC_WriteBarrier(this, store);
}

bool CSequenceBaseTrack::Mark(uint32_t* markBits, int32_t slotCapacity)
{
    if (!ZRObjectBase::Mark(markBits, slotCapacity))
        return false;
    if (keyframeStore)
        GC_PushMark(keyframeStore, false);
    for (CSequenceBaseTrack* track : subTracks)
        if (track)
            GC_PushMark(track, false);
    return true;
}

CSequenceParameterTrack::CSequenceParameterTrack(int32_t trackType, const char* cls) : CSequenceBaseTrack(trackType, cls)
{
}

CSequenceAudioTrack::CSequenceAudioTrack() : CSequenceBaseTrack(SEQUENCE_TRACK_AUDIO, "CSequenceAudioTrack")
{
    if (auto* store = new CKeyFrameStore(SEQUENCE_TRACK_AUDIO, "CAudioTrackKey"))
        SetKeyframeStore(store);
    SetupProperties();
}

CSequenceAudioEffectTrack::CSequenceAudioEffectTrack()
    : CSequenceBaseTrack(SEQUENCE_TRACK_AUDIO_EFFECT, "CSequenceAudioEffectTrack")
{
    SetupProperties();
}

// ---- Sequence instances ----

CSequenceInstance::CSequenceInstance() : ZRObjectBase(0, VALUE_UNSET)
{
    EnterCollector(OBJECT_KIND_SEQUENCE_INSTANCE);
    className = "SequenceInstance";
}
