// The property lists of the sequence family's script classes (tracks,
// keyframes, keyframe data; nodes and playing sequences have their own
// tables, Sequence_PlayProperties.h), in their fixed order. A property whose accessors are not served yet gets a pair
// that reports "<class>.<property> - not available yet"; a read-only one
// has no setter. Main thread only.
#pragma once

#include <cstdint>

struct NativePropertyEntry;

struct SequenceClassRow {
    const char* className;
    const char* property;
    bool readOnly;
    const char* aliasOf;  // "" or the property whose accessors it shares
};
const SequenceClassRow* SequenceClass_Rows(int32_t* count);

// The class's table, the served entries (by name) in place of the
// placeholders; built on the first call and kept for the run. Null (count
// 0) for a class without rows.
const NativePropertyEntry* SequenceClass_Properties(const char* className, const NativePropertyEntry* served,
                                                    int32_t servedCount, int32_t* count);
