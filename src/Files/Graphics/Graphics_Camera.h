// Cameras by id with the matrices the window mapping reads. The camera
// built-ins grow this table. Main thread only.
#pragma once

#include <cstdint>

#include "Files/Graphics/Graphics_Matrix.h"

class IBuffer;

struct CCamera {
    int32_t id = -1;
    bool followsView = false;   // rebuilt from its view rectangle before use
    bool persistent = false;    // kept across the room end
    Matrix44 viewProjection;    // view x projection
    Matrix44 inverseViewProjection;
    bool perspective = false;  // not a plain 2D view: tiled entries draw once
    bool Is2D() const { return !perspective; }
};

// A new camera with identity matrices; its id (-1 when the table is full).
int32_t Camera_Create();
// Null for an unknown id.
CCamera* Camera_Get(int32_t id);
// Sets both matrices from a view and a projection.
void Camera_SetMatrices(CCamera* camera, const Matrix44& view, const Matrix44& projection);
// Rebuilds a camera that follows its view rectangle.
void Camera_Update(CCamera* camera);
void Camera_FreeAll();

// The camera manager as rooms reach it: cameras by id, and its room start
// and room end (recorded calls, Base_CallLog.h, until the camera built-ins
// keep per-room cameras).
class CCameraManager {
public:
    // Null for an unknown id.
    static CCamera* GetCamera(int32_t id) { return Camera_Get(id); }
    // The camera of the view being drawn; null when none is active.
    static CCamera* GetActiveCamera();
    static void SetActiveCamera(int32_t id);
    static void OnRoomEnd();
    static void OnRoomStart();
    // The cameras' part of a saved game (recorded calls that write and read
    // nothing until the camera built-ins keep cameras to save).
    static void Serialise(IBuffer* buffer);
    static bool Deserialise(IBuffer* buffer);
};

// The view area of the room being drawn (left, top, right, bottom), the
// area tiled entries cover.
void Draw_ViewArea(float* left, float* top, float* right, float* bottom);
