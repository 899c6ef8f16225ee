// The script classes of keyframes and of each key class's data. Main
// thread only.
#pragma once

#include "Files/Sequence/Sequence_TrackProperty.h"

#include <cstdint>

// "SequenceKeyframe".
const SequenceNativeClass& Keyframe_NativeClass();
// The class of a key type's data; null for a type without keys.
const SequenceNativeClass* TrackKey_NativeClass(int32_t type);
// The key classes' fourteen, in table order (for the golden test).
const SequenceNativeClass* TrackKey_NativeClasses(int32_t* count);
