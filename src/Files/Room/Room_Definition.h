// What a room is built from: its instances (with ids and codes), layers,
// views, persistence and creation code. The room table keeps one definition
// per room index; CRoom::CopyRoom makes the running room from it. Until the
// room chunk is read into definitions, whoever builds a game (tests) enters
// them here. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CCode;

struct RoomInstanceDefinition {
    int32_t id = -1;
    int32_t objectIndex = -1;
    float x = 0.0f;
    float y = 0.0f;
    int32_t layerId = -1;         // -1: a layer at the object's depth
    CCode* creationCode = nullptr;   // the code table's
    CCode* preCreateCode = nullptr;  // the code table's
};

struct RoomLayerDefinition {
    int32_t id = -1;
    const char* name = nullptr;  // copied by the room
    int32_t depth = 0;
};

constexpr int32_t ROOM_VIEW_COUNT = 8;

struct RoomDefinition {
    bool persistent = false;
    CCode* creationCode = nullptr;  // the code table's
    // In creation order: the order the room's create events run in.
    std::vector<RoomInstanceDefinition> instances;
    std::vector<RoomLayerDefinition> layers;
    int32_t viewCameras[ROOM_VIEW_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// The definition of a room index (not owned; it must outlive the game), or
// null. Setting one for an index outside the table is ignored.
void Room_SetDefinition(int32_t index, const RoomDefinition* definition);
const RoomDefinition* Room_GetDefinition(int32_t index);
// The first room of the room order, -1 when the order is empty.
int32_t RoomOrder_First();
int32_t RoomOrder_Last();
// The room after (before) that one in the order; -1 for the last (first)
// room or a room not in the order.
int32_t RoomOrder_Next(int32_t room);
int32_t RoomOrder_Previous(int32_t room);
