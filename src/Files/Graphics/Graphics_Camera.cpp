#include "Files/Graphics/Graphics_Camera.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Graphics/Graphics_Frame.h"

namespace {

constexpr int32_t kMaxCameras = 64;
CCamera s_cameras[kMaxCameras];
bool s_used[kMaxCameras];
int32_t s_active = -1;

}  // namespace

int32_t Camera_Create()
{
    for (int32_t i = 0; i < kMaxCameras; ++i) {
        if (s_used[i])
            continue;
        s_used[i] = true;
        CCamera& c = s_cameras[i];
        c.id = i;
        c.followsView = false;
        c.persistent = false;
        c.perspective = false;
        Matrix_BuildIdentity(&c.viewProjection);
        Matrix_BuildIdentity(&c.inverseViewProjection);
        return i;
    }
    return -1;
}

CCamera* Camera_Get(int32_t id) { return (id >= 0 && id < kMaxCameras && s_used[id]) ? &s_cameras[id] : nullptr; }

void Camera_SetMatrices(CCamera* camera, const Matrix44& view, const Matrix44& projection)
{
    if (!camera)
        return;
    Matrix_Multiply(&camera->viewProjection, view, projection);
    camera->inverseViewProjection = camera->viewProjection;
    if (!Matrix_Inverse(&camera->inverseViewProjection))
        Matrix_BuildIdentity(&camera->inverseViewProjection);
}

// The view rectangle lives with the camera built-ins, which do not exist
// yet: nothing to rebuild from.
void Camera_Update(CCamera*) {}

void Camera_FreeAll()
{
    for (bool& used : s_used)
        used = false;
    s_active = -1;
}

CCamera* CCameraManager::GetActiveCamera() { return Camera_Get(s_active); }
void CCameraManager::SetActiveCamera(int32_t id) { s_active = id; }

void Draw_ViewArea(float* left, float* top, float* right, float* bottom)
{
    const GRViewArea a = GR_GetViewArea();
    *left = a.x;
    *top = a.y;
    *right = a.x + a.width;
    *bottom = a.y + a.height;
}

void CCameraManager::OnRoomEnd() { CallLog_Record("CCameraManager::OnRoomEnd"); }

void CCameraManager::OnRoomStart() { CallLog_Record("CCameraManager::OnRoomStart"); }
void CCameraManager::Serialise(IBuffer*) { CallLog_Record("CCameraManager::Serialise"); }
bool CCameraManager::Deserialise(IBuffer*)
{
    CallLog_Record("CCameraManager::Deserialise");
    return true;
}
