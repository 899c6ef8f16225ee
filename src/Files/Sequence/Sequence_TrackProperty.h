// The script classes of tracks and keyframe stores: each track family's
// class, prototype and property table, and the accessor pair of a store's
// own "keyframes" property. Main thread only.
#pragma once

#include "Files/Code/Code_Object.h"

#include <cstdint>

// A native class: names, its table in attachment order and the process-wide
// holder of its prototype.
struct SequenceNativeClass {
    const char* className;
    const char* prototypeName;
    const NativePropertyEntry* properties;
    int32_t count;
    ZRObjectBase** prototype;
};

// The family of a track type: real, colour, audio-effect and clip-mask
// tracks have their own, every other type the common one.
const SequenceNativeClass& SequenceTrack_NativeClass(int32_t type);
// The five families, common first (for the tables' golden test).
const SequenceNativeClass* SequenceTrack_NativeClasses(int32_t* count);

// A store's "keyframes", bound to the store itself.
void KeyframeStore_GetKeyframes(RValue& result, CInstance* self, CInstance* other, int argc, RValue** args);
void KeyframeStore_SetKeyframes(RValue& result, CInstance* self, CInstance* other, int argc, RValue** args);
