// The camera manager as far as rooms reach it: cameras by id, and its room
// start and room end. Recorded calls (Base_CallLog.h) until cameras exist:
// no camera is found. Main thread only.
#pragma once

#include <cstdint>

struct CCamera {
    int32_t id = -1;
    bool persistent = false;  // kept across the room end
};

class CCameraManager {
public:
    static CCamera* GetCamera(int32_t id);
    static void OnRoomEnd();
    static void OnRoomStart();
};
