// Cameras: the camera record with its matrices and follow step, the camera
// manager that owns every camera by id (the default, active and view
// cameras, room start and end, the saved-game form), the collector handle
// that keeps a camera's method scripts alive, and the small colour and
// rotation helpers the drawing code shares. Main thread only.
//
// Matrices are row vectors (p x M); a camera's stored projection is
// unflipped, and everything that hands it to the device or to a script
// uses projMat x diag(1, -1, 1, 1).
#pragma once

#include "Files/Code/Code_Value.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"

#include <cstdint>

class CInstance;
class IBuffer;
class Camera_GCProxy;

// Finds the instance a camera follows (target: an object index for its
// first live instance, or an instance id) and answers its position; false
// when none is followed. The world above supplies it (Instance_FindFollowed).
using CameraTargetFind = bool (*)(int32_t target, float* x, float* y);

struct CCamera {
    // Identity matrices, every float 0 (speeds 0: never moves when it
    // follows until a speed is set), no target, id -1, scripts -1, 2D.
    CCamera();
    ~CCamera();
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;

    // Rebuilds when dirty, hands the matrices to the view-area derivation
    // and sets the device's view and (flipped) projection.
    void UpdateMatrices();
    void LookAt2D(float cx, float cy);
    void LookAtPerspective(float cx, float cy);
    // From the rectangle's centre, keeping the kind of projection.
    void RebuildFromView();
    void SetViewMat(const float* m);
    void SetProjMat(const float* m);
    void ComputeIs2D();
    void GetViewMat(float* out) const;
    void GetProjMat(float* out) const;
    void GetViewProjMat(float* out) const;
    void GetInvViewProjMat(float* out) const;
    // The projection as the device and scripts see it (Y negated).
    Matrix44 AppliedProjection() const;

    float GetViewX() const { return viewX; }
    float GetViewY() const { return viewY; }
    float GetViewWidth() const { return viewWidth; }
    float GetViewHeight() const { return viewHeight; }
    float GetViewAngle() const { return angle; }
    int32_t GetID() const { return id; }
    bool Is2D() const { return is2D; }
    bool IsAutoUpdate() const { return dirty; }
    // These do not mark the camera dirty.
    void SetViewX(float v) { viewX = v; }
    void SetViewY(float v) { viewY = v; }
    void SetViewWidth(float v) { viewWidth = v; }
    void SetViewHeight(float v) { viewHeight = v; }
    void SetViewAngle(float v) { angle = v; }

    // Checked (reported, then stored all the same) and stored under the
    // camera's proxy, made first for an object value.
    void SetBeginScript(const RValue& value);
    void SetEndScript(const RValue& value);
    void SetUpdateScript(const RValue& value);
    void RunBeginScript() { RunScript(beginScript); }
    void RunEndScript() { RunScript(endScript); }
    // Whether the script counts as run: a method value always, -1 never,
    // an index when it was performed (or when no runner exists to run it).
    bool RunScript(const RValue& script);

    // The per-frame step: the update script, else target following, the
    // target asked of find only then.
    void Update(CameraTargetFind find);
    // Matrices, rectangle and angle (the surface-target camera cache).
    void CopyFrom(const CCamera& other);
    // Scripts released, proxy unlinked and out of the root container.
    void Destroy();

    void WriteToBuffer(IBuffer* buffer) const;
    // False when the data ends early.
    bool ReadFromBuffer(IBuffer* buffer);

    Camera_GCProxy* proxy = nullptr;
    Matrix44 projMat;
    Matrix44 viewMat;
    Matrix44 viewProjMat;
    Matrix44 invProjMat;
    Matrix44 invViewMat;
    Matrix44 invViewProjMat;
    float viewX = 0.0f, viewY = 0.0f;
    float viewWidth = 0.0f, viewHeight = 0.0f;
    float speedX = 0.0f, speedY = 0.0f;  // negative: unlimited
    float borderX = 0.0f, borderY = 0.0f;
    float angle = 0.0f;  // degrees
    int32_t target = -1;  // -1 none, 0..99999 an object, 100000 up an instance id
    int32_t id = -1;      // its slot in the manager
    RValue beginScript;
    RValue endScript;
    RValue updateScript;
    bool is2D = true;
    bool dirty = false;  // rebuild from the rectangle before the next use
    bool roomOwned = false;
    bool keepWithRoom = false;
};

// Writes one matrix row by row as 16 f32.
void Camera_WriteMatrix(IBuffer* buffer, const Matrix44& m);

// The one camera manager (all state is static: there is one). Cameras sit
// at the slot equal to their id.
class CCameraManager {
public:
    static CCamera* CreateCamera();
    // A camera from a room view definition's rectangle, speeds, borders and
    // followed object, built at the rectangle's centre.
    static CCamera* CreateCameraFromView(float x, float y, float width, float height, float speedX, float speedY,
                                         float borderX, float borderY, int32_t target);
    // A room-owned copy of the camera with that id; null when none.
    static CCamera* CloneCamera(int32_t id);
    // Null for -1 or an id that names no camera.
    static CCamera* GetCamera(int32_t id);
    static int32_t FindIndex(int32_t id);
    static void DestroyCamera(int32_t id);
    // Slot -1: the first free one. Grows for a slot past the capacity.
    static void InsertCamera(CCamera* camera, int32_t slot);
    // The view entries again from the current room's view cameras
    // (GR_SetRoomLink); nothing while no room runs.
    static void RefreshViewCameras();
    static CCamera* GetActiveCamera() { return s_active; }
    static void SetActiveCamera(int32_t id);
    // The spare camera for drawing when the default id names none.
    static CCamera* GetDefaultCamera();
    // Every camera destroyed; active, runner, spare and lookups cleared.
    static void Reset();
    // The script runner made (when none is) and the view entries refreshed.
    static void OnRoomStart();
    static void OnRoomEnd();
    static void Serialise(IBuffer* buffer);
    // False, with a report, for data that cannot be a camera table; the
    // table is then left as it was.
    // Without apply the table is only read through and checked.
    static bool Deserialise(IBuffer* buffer, bool apply = true);

    static int32_t Capacity() { return s_capacity; }
    static int32_t FirstFree() { return s_firstFree; }
    static int32_t LastFound() { return s_lastFound; }
    // The room reader's end: cameras made later never take the slots below.
    static void SetFirstFree(int32_t slot) { s_firstFree = slot; }
    static CCamera* ViewCamera(int32_t entry) { return entry >= 0 && entry < 9 ? s_viewCameras[entry] : nullptr; }
    static CInstance* ScriptRunner() { return s_scriptRunner; }
    // Who makes and releases the instance that camera scripts run as (an
    // instance of the internal object): the world above installs them
    // (Room_InstallServices). Until then no runner is made, and a script
    // given by index counts as run without being performed.
    static void SetScriptRunnerHooks(CInstance* (*make)(), void (*release)(CInstance*));

private:
    static bool Grow(int32_t capacity);
    static void ReleaseScriptRunner();

    static CCamera* s_active;
    static CInstance* s_scriptRunner;
    static CCamera** s_cameras;
    static CCamera* s_viewCameras[9];
    static int32_t s_capacity;
    static int32_t s_firstFree;
    static int32_t s_lastFound;
    static CCamera* s_spareCamera;
    static CInstance* (*s_makeRunner)();
    static void (*s_releaseRunner)(CInstance*);
};

// The default camera id (-1 at program start; camera_set_default).
// Owner Graphics; other modules write it only through
// CCameraManager_SetDefaultId (camera_set_default).
extern int32_t g_DefaultCameraId;
inline void CCameraManager_SetDefaultId(int32_t id) { g_DefaultCameraId = id; }

// The game data load's step: the manager reset and the default camera made
// (id 0).
void CameraManager_Reset();

// Accepts a real, int32, int64 or bool (a script index), a method value and
// a function reference; anything else reports "%s :: invalid script
// reference" with the name and answers false.
bool Script_CheckReference(const RValue& value, const char* name);

// Rotates the rectangle's corners (0, 0)..(rect[2], rect[3]) about the
// pivot and answers their bounds; below the math epsilon, the rectangle.
void Camera_RotatePoint(float* out, const float* rect, float px, float py, float angle);

