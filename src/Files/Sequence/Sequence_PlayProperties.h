// The script properties of what plays: the "SequenceEvalNode" class (the
// nodes of an evaluation tree) and the "SequenceInstance" class (playing
// sequences), each table in its fixed order. Main thread only.
#pragma once

#include <cstdint>

struct NativePropertyEntry;
struct RValue;
class ZRObjectBase;

const NativePropertyEntry* SequenceEvalNode_PropertyTable(int32_t* count);
const NativePropertyEntry* SequenceInstance_PropertyTable(int32_t* count);

// What these properties need of the room module, which sits above this one
// and installs it at start-up. Without it a transform write leaves the
// matrix as it was and `elementID` reads -1.
struct SequencePropertyRoomService {
    // matrix (16 floats) becomes the node transform of the components
    // applied to identity.
    void (*buildNodeMatrix)(float* matrix, float x, float y, float scaleX, float scaleY, float rotation,
                            float originX, float originY);
    // The id of the current room's sequence element that plays the
    // instance: the cached id while that element still does, else the first
    // in layer and element order, -1 for none. False without a current room.
    bool (*findElement)(int32_t instanceIndex, int32_t cachedId, int32_t* elementId);
};
void Sequence_SetPropertyRoomService(const SequencePropertyRoomService* service);
const SequencePropertyRoomService* Sequence_GetPropertyRoomService();
