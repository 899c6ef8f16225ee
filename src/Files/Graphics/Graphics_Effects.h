// Layer effects: the FEDS chunk, the per-step effect update, the room
// hooks and the calls layer drawing makes on a layer's effect. Until the
// effects subsystem exists an effect value names no effect, so the calls
// do nothing (the chunk and the room hooks are recorded, Base_CallLog.h).
// Main thread only.
#pragma once

#include <cstdint>

struct CRoom;
struct RValue;

class EffectsManager {
public:
    static bool LoadFEDS(const uint8_t* body, uint32_t length, const uint8_t* image);
    static void StepEffects(CRoom* room);
    // Room hooks (Draw_Room.cpp): an event ("room_start", "room_end") on
    // the room's layer effects, the start for the first room, and the
    // effects dropped at the game end.
    static void CallLayerEvent(CRoom* room, const char* event);
    static void RoomStart(CRoom* room);
    static void ClearRoomEffects();
    // The effect instance a layer's effect value names, null for none.
    static void* FindEffect(const RValue& value);
    // Calls the effect's named callback ("layer_begin", "layer_end") with
    // the layer id.
    static void CallEffect(void* effect, const char* name, int32_t layerId);
};
