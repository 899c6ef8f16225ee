// Cameras and the camera manager; the colour and rotation helpers.
#include "Files/Graphics/Graphics_Camera.h"

#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Numeric.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"

#include <cmath>
#include <cstring>
#include <vector>

// Keeps a camera's method scripts alive: rooted while the camera lives, and
// its marking marks the three script values.
class Camera_GCProxy : public ZRObjectBase {
public:
    // The root container keeps the proxy reachable although no script value names it;
    // CCamera::Destroy takes it out again.
    explicit Camera_GCProxy(CCamera* owner) : ZRObjectBase(0, VALUE_UNSET), camera(owner)
    {
        EnterCollector(OBJECT_KIND_CONTAINER);
        className = "Camera_GCProxy";
        GC_AddToRootContainer(this);
    }
    ~Camera_GCProxy() override { camera = nullptr; }
    // The camera test matters after Destroy: an unlinked proxy may still be waiting for the
    // collector, and its camera's memory may already be gone.
    bool Mark(uint32_t* markBits, int32_t slotCapacity) override
    {
        const bool marked = ZRObjectBase::Mark(markBits, slotCapacity);
        if (marked && camera) {
            GC_MarkValue(&camera->beginScript, this);
            GC_MarkValue(&camera->endScript, this);
            GC_MarkValue(&camera->updateScript, this);
        }
        return marked;
    }
    void Free(bool keepMap) override { ZRObjectBase::Free(keepMap); }
    void FreeOnThread(bool keepMap, GCReleaseContext* context) override
    {
        ZRObjectBase::FreeOnThread(keepMap, context);
    }

    // Not owned; null once the camera has been destroyed.
    CCamera* camera;
};

namespace {

constexpr float kDegToRad = 0.017453292f;
// The upper 32 bits of a VALUE_REF that refers to a function; ScriptIndex takes the index from the
// low 24 bits.
constexpr uint32_t kRefFunction = 0x1000005;

void Identity(Matrix44* m) { Matrix_BuildIdentity(m); }

// Answers false when no camera is active. Grow hands this function to the texture code.
bool ActiveCameraIs3D()
{
    const CCamera* camera = CCameraManager::GetActiveCamera();
    return camera && !camera->Is2D();
}

bool IsObjectValue(const RValue& v) { return (v.kind & KIND_MASK) == VALUE_OBJECT && v.obj != nullptr; }
bool IsMethodValue(const RValue& v) { return IsObjectValue(v) && v.obj->IsMethod(); }

// The int32 a script value names, without reports: -1 for anything that is
// not a number (a method value, or an invalid value that was stored).
int32_t ScriptIndex(const RValue& v)
{
    switch (v.kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: return Value_ToInt32(&v);
    case VALUE_REF: return static_cast<int32_t>(v.v64 & 0xFFFFFF);
    default: return -1;
    }
}

void WriteS32(IBuffer* buffer, int32_t n)
{
    RValue v = RValue::Real(n);
    buffer->Write(BUFFER_S32, &v);
}

void WriteF32(IBuffer* buffer, float f)
{
    RValue v = RValue::Real(f);
    buffer->Write(BUFFER_F32, &v);
}

// A nonzero answer from Read means failure, and out then keeps its old value.
bool ReadS32(IBuffer* buffer, int32_t* out)
{
    RValue v;
    if (buffer->Read(BUFFER_S32, &v) != 0)
        return false;
    *out = Value_ToInt32(&v);
    return true;
}

bool ReadF32(IBuffer* buffer, float* out)
{
    RValue v;
    if (buffer->Read(BUFFER_F32, &v) != 0)
        return false;
    *out = static_cast<float>(Value_ToReal(&v));
    return true;
}

bool ReadMatrix(IBuffer* buffer, Matrix44* m)
{
    for (float& f : m->m)
        if (!ReadF32(buffer, &f))
            return false;
    return true;
}

// Saves and restores event_object around a camera script.
struct EventObjectScope {
    // The destructor restores the saved id on each return path of RunScript, so camera scripts
    // that nest unwind in the right order.
    explicit EventObjectScope(int32_t id) : saved(g_ErrorEventContext.objectIndex)
    {
        Error_SetEventObject(id);
    }
    ~EventObjectScope() { Error_SetEventObject(saved); }
    int32_t saved;
};

}  // namespace

// ---- CCamera ----

CCamera::CCamera()
{
    Identity(&projMat);
    Identity(&viewMat);
    Identity(&viewProjMat);
    Identity(&invProjMat);
    Identity(&invViewMat);
    Identity(&invViewProjMat);
    beginScript = RValue::Real(-1.0);
    endScript = RValue::Real(-1.0);
    updateScript = RValue::Real(-1.0);
}

CCamera::~CCamera() { Destroy(); }

// The proxy is not deleted here: cut from the camera and taken out of the root container, it is
// left to the collector. A second call finds proxy null and does no harm, so the destructor can
// call this after an explicit Destroy.
void CCamera::Destroy()
{
    beginScript = RValue::Real(-1.0);
    endScript = RValue::Real(-1.0);
    updateScript = RValue::Real(-1.0);
    if (proxy) {
        proxy->camera = nullptr;
        GC_RemoveFromContainer(proxy);
        proxy = nullptr;
    }
}

// Works on a copy, so projMat stays unflipped and repeated calls don't undo each other.
Matrix44 CCamera::AppliedProjection() const
{
    Matrix44 out = projMat;
    for (int c = 0; c < 4; ++c)
        out.m[4 + c] = -out.m[4 + c];
    return out;
}

// The rebuild has to come first, as a dirty camera's matrices may lag behind its rectangle. The
// view-area derivation gets the stored projection, while the device gets the flipped copy.
void CCamera::UpdateMatrices()
{
    if (dirty)
        RebuildFromView();
    GR_SetViewFromMatrices(viewMat, projMat, &invViewMat, &invViewProjMat);
    const Matrix44 applied = AppliedProjection();
    GR_SetMatrices(nullptr, &viewMat, &applied);
}

// The eye stands 16000 in front of the z = 0 plane and the depth range is 32000, which puts that
// plane in the middle. The angle turns the up vector: 0 gives (0, 1, 0), 90 gives about (-1, 0,
// 0). Setting both matrices also refreshes the products, the inverses and is2D.
void CCamera::LookAt2D(float cx, float cy)
{
    const float r = -angle * kDegToRad;
    Matrix44 view, projection;
    Matrix_BuildLookAt(&view, {cx, cy, -16000.0f}, {cx, cy, 0.0f}, {std::sin(r), std::cos(r), 0.0f});
    Matrix_BuildOrtho(&projection, viewWidth, viewHeight, 0.0f, 32000.0f);
    SetViewMat(view.m);
    SetProjMat(projection.m);
    dirty = false;
}

// The eye's distance equals the view width, so the view's size sets how far back the camera
// stands. For 640 x 480 it stands 640 away and the projection height is -0.75. viewWidth must not
// be 0, since it divides.
void CCamera::LookAtPerspective(float cx, float cy)
{
    const float r = -angle * kDegToRad;
    Matrix44 view, projection;
    Matrix_BuildLookAt(&view, {cx, cy, -viewWidth}, {cx, cy, 0.0f}, {std::sin(r), std::cos(r), 0.0f});
    Matrix_BuildPerspective(&projection, 1.0f, -viewHeight / viewWidth, 1.0f, 32000.0f);
    SetViewMat(view.m);
    SetProjMat(projection.m);
    dirty = false;
}

void CCamera::RebuildFromView()
{
    const float cx = viewX + viewWidth * 0.5f, cy = viewY + viewHeight * 0.5f;
    // This element feeds z into w: it is 0 for an orthographic projection and nonzero for a
    // perspective one. The identity of a new camera therefore counts as orthographic. Both
    // branches clear dirty.
    if (projMat.m[2 * 4 + 3] == 0.0f)
        LookAt2D(cx, cy);
    else
        LookAtPerspective(cx, cy);
}

// Copies the matrix and refreshes what depends on it: its inverse, the product with the current
// projection, and that product's inverse. Matrix_Inverse works in place, hence the copy before
// each call. dirty is left as it was, so a camera marked dirty replaces this matrix at its next
// rebuild.
void CCamera::SetViewMat(const float* m)
{
    std::memcpy(viewMat.m, m, sizeof viewMat.m);
    invViewMat = viewMat;
    Matrix_Inverse(&invViewMat);
    Matrix_Multiply(&viewProjMat, viewMat, projMat);
    invViewProjMat = viewProjMat;
    Matrix_Inverse(&invViewProjMat);
    ComputeIs2D();
}

// The counterpart of SetViewMat. When both matrices change, the first call yields a product of one
// new and one old matrix, and the second call puts it right.
void CCamera::SetProjMat(const float* m)
{
    std::memcpy(projMat.m, m, sizeof projMat.m);
    invProjMat = projMat;
    Matrix_Inverse(&invProjMat);
    Matrix_Multiply(&viewProjMat, viewMat, projMat);
    invViewProjMat = viewProjMat;
    Matrix_Inverse(&invViewProjMat);
    ComputeIs2D();
}

// 2D means that the tested projection terms mixing x, y, z and w are exactly 0 and that view depth
// does not depend on x or y. Scale, translation and a turn about the z axis are allowed. There is
// no tolerance, so a tiny nonzero term makes the camera 3D.
void CCamera::ComputeIs2D()
{
    const float* p = projMat.m;
    const float* v = viewMat.m;
    is2D = p[1] == 0.0f && p[2] == 0.0f && p[4] == 0.0f && p[6] == 0.0f && p[8] == 0.0f && p[9] == 0.0f &&
           p[11] == 0.0f && v[2] == 0.0f && v[6] == 0.0f;
}

void CCamera::GetViewMat(float* out) const { std::memcpy(out, viewMat.m, sizeof viewMat.m); }
void CCamera::GetProjMat(float* out) const { std::memcpy(out, projMat.m, sizeof projMat.m); }
void CCamera::GetViewProjMat(float* out) const { std::memcpy(out, viewProjMat.m, sizeof viewProjMat.m); }
void CCamera::GetInvViewProjMat(float* out) const { std::memcpy(out, invViewProjMat.m, sizeof invViewProjMat.m); }

namespace {

// A bad reference is reported and still stored. The proxy is made at the first object value and
// then reused for the camera's other scripts; numbers need none.
void StoreScript(CCamera* camera, RValue* slot, const RValue& value, const char* name)
{
    Script_CheckReference(value, name);
    if (IsObjectValue(value) && !camera->proxy) {
        auto* proxy = new Camera_GCProxy(camera);
        if (proxy && proxy->gcSlot < 0) {
            // Refused by the collector (off the main thread): no proxy.
            delete proxy;
            proxy = nullptr;
        }
        camera->proxy = proxy;
    }
    // The scope has to be open while the slot is assigned, so that the value is stored with the
    // proxy as its owner.
    ContextStackScope owner(camera->proxy);
    *slot = value;
    // The proxy may already have been marked in a running collection; the barrier tells the
    // collector about the object it now refers to.
    if (IsObjectValue(value) && camera->proxy)
        GC_WriteBarrier(camera->proxy, value.obj);
}

}  // namespace

void CCamera::SetBeginScript(const RValue& value) { StoreScript(this, &beginScript, value, "camera_set_begin_script"); }
void CCamera::SetEndScript(const RValue& value) { StoreScript(this, &endScript, value, "camera_set_end_script"); }
void CCamera::SetUpdateScript(const RValue& value)
{
    StoreScript(this, &updateScript, value, "camera_set_update_script");
}

// The result decides whether Update goes on to target following. While the script runs,
// event_object holds this camera's id.
bool CCamera::RunScript(const RValue& script)
{
    EventObjectScope scope(id);
    CInstance* runner = CCameraManager::ScriptRunner();
    if (IsMethodValue(script)) {
        RValue result;
        Method_Call(runner, result, script, 0, nullptr);
        return true;
    }
    // An object value that is not a method also becomes -1 here and counts as no script.
    const int32_t index = ScriptIndex(script);
    if (index == -1)
        return false;
    if (runner) {
        RValue result;
        // Script_Perform is given indices from 100000 up: 5 becomes 100005, while 100005 passes
        // unchanged.
        Script_Perform(index > 99999 ? index : index + 100000, runner, runner, 0, &result, nullptr);
    }
    return true;
}

void CCamera::Update(CameraTargetFind find)
{
    // A script that counts as run replaces target following for this frame; just a pending rebuild
    // is still carried out.
    if (RunScript(updateScript)) {
        if (dirty)
            RebuildFromView();
        return;
    }
    float tx, ty;
    if (target >= 0 && find && find(target, &tx, &ty)) {
        // The target is floored to whole units, so 100.7 is followed as 100.
        const float px = std::floor(tx), py = std::floor(ty);
        const float w = viewWidth, h = viewHeight;
        // Works on one axis: p is the target, at the current view edge. A view no larger than both
        // borders is centred on the target. Otherwise it moves just far enough to keep the border:
        // with size 640, border 100 and at 0, a target at 600 gives 600 + 100 - 640 = 60, and one
        // at 300 leaves the view at 0.
        auto goal = [](float p, float size, float border, float at) {
            if (size <= 2.0f * border)
                return p - size / 2.0f;
            if (at > p - border)
                return p - border;
            if (p + border > at + size)
                return p + border - size;
            return at;
        };
        float newX = std::fmax(goal(px, w, borderX, viewX), 0.0f);
        float newY = std::fmax(goal(py, h, borderY, viewY), 0.0f);
        // Without a room the far edges are not limited. This follows the clamp to 0, so a view
        // wider than the room ends up negative: 640 in a room of 500 gives -140.
        if (const GRRoomLink& room = GR_GetRoomLink(); room.width) {
            if (newX + w > float(*room.width))
                newX = float(*room.width) - w;
            if (newY + h > float(*room.height))
                newY = float(*room.height) - h;
        }
        // Speed limits the step per update: from 0 towards 60 at speed 4 gives 4. A negative speed
        // jumps straight to the goal, and 0 holds the view still. Being applied last, it can leave
        // the view outside the room limits until it has caught up.
        auto limit = [](float to, float from, float speed) {
            if (speed >= 0.0f && std::fabs(to - from) > speed)
                return to > from ? from + speed : from - speed;
            return to;
        };
        viewX = limit(newX, viewX, speedX);
        viewY = limit(newY, viewY, speedY);
        // Also clears dirty, so the check below matters when no target was followed.
        RebuildFromView();
    }
    if (dirty)
        RebuildFromView();
}

// The inverses are copied, not computed again. The id, scripts and proxy stay the receiver's own,
// so two cameras don't come to share a proxy.
void CCamera::CopyFrom(const CCamera& other)
{
    projMat = other.projMat;
    viewMat = other.viewMat;
    viewProjMat = other.viewProjMat;
    invProjMat = other.invProjMat;
    invViewMat = other.invViewMat;
    invViewProjMat = other.invViewProjMat;
    viewX = other.viewX;
    viewY = other.viewY;
    viewWidth = other.viewWidth;
    viewHeight = other.viewHeight;
    angle = other.angle;
}

void Camera_WriteMatrix(IBuffer* buffer, const Matrix44& m)
{
    for (float f : m.m)
        WriteF32(buffer, f);
}

// The order and types must match ReadFromBuffer exactly, as no field is tagged. One camera takes
// 112 four-byte values: the id, 96 matrix floats, 9 view floats, the target, 3 scripts and 2
// flags. roomOwned and keepWithRoom are not written.
void CCamera::WriteToBuffer(IBuffer* buffer) const
{
    WriteS32(buffer, id);
    for (const Matrix44* m : {&projMat, &viewMat, &viewProjMat, &invProjMat, &invViewMat, &invViewProjMat})
        Camera_WriteMatrix(buffer, *m);
    for (float f : {viewX, viewY, viewWidth, viewHeight, speedX, speedY, borderX, borderY, angle})
        WriteF32(buffer, f);
    WriteS32(buffer, target);
    // A method value has no index to save, so it is written as -1 and loads as no script.
    for (const RValue* script : {&beginScript, &endScript, &updateScript})
        WriteS32(buffer, IsMethodValue(*script) ? -1 : ScriptIndex(*script));
    WriteS32(buffer, is2D ? 1 : 0);
    WriteS32(buffer, dirty ? 1 : 0);
}

// A false answer leaves the camera partly filled, so the caller has to discard it, as Deserialise
// does. Scripts come back as plain numbers and need no proxy.
bool CCamera::ReadFromBuffer(IBuffer* buffer)
{
    if (!ReadS32(buffer, &id))
        return false;
    for (Matrix44* m : {&projMat, &viewMat, &viewProjMat, &invProjMat, &invViewMat, &invViewProjMat})
        if (!ReadMatrix(buffer, m))
            return false;
    for (float* f : {&viewX, &viewY, &viewWidth, &viewHeight, &speedX, &speedY, &borderX, &borderY, &angle})
        if (!ReadF32(buffer, f))
            return false;
    if (!ReadS32(buffer, &target))
        return false;
    for (RValue* script : {&beginScript, &endScript, &updateScript}) {
        int32_t index;
        if (!ReadS32(buffer, &index))
            return false;
        *script = RValue::Real(index);
    }
    int32_t flag2D, flagDirty;
    if (!ReadS32(buffer, &flag2D) || !ReadS32(buffer, &flagDirty))
        return false;
    is2D = flag2D != 0;
    dirty = flagDirty != 0;
    return true;
}

// ---- CCameraManager ----

CCamera* CCameraManager::s_active = nullptr;
// Made in OnRoomStart when a make hook is installed, given back at room end or reset.
CInstance* CCameraManager::s_scriptRunner = nullptr;
// Owns the cameras. A camera's slot equals its id, and a free slot is null.
CCamera** CCameraManager::s_cameras = nullptr;
// Borrowed pointers: entry 0 is the default camera, 1 to 8 are the room's views.
CCamera* CCameraManager::s_viewCameras[9] = {};
int32_t CCameraManager::s_capacity = 0;
// The search for a free slot starts here, and OnRoomEnd leaves the slots below alone.
int32_t CCameraManager::s_firstFree = 0;
// The slot of the last successful lookup. Its range, slot and id are checked again before use, so
// an outdated value costs a search and no more.
int32_t CCameraManager::s_lastFound = -1;
// Also held in s_cameras, which owns it.
CCamera* CCameraManager::s_spareCamera = nullptr;
CInstance* (*CCameraManager::s_makeRunner)() = nullptr;
void (*CCameraManager::s_releaseRunner)(CInstance*) = nullptr;
int32_t g_DefaultCameraId = -1;

bool CCameraManager::Grow(int32_t capacity)
{
    if (capacity <= s_capacity)
        return true;
    // Tiled entries ask about the active camera from the first camera on.
    if (!s_cameras)
        Texture_SetCameraIs3DQuery(&ActiveCameraIs3D);
    // The trailing parentheses zero the array, so the added slots start out free. Just the
    // pointers move: ids and CCamera pointers held elsewhere remain good.
    auto** grown = new CCamera*[size_t(capacity)]();
    if (!grown)
        return false;
    for (int32_t i = 0; i < s_capacity; ++i)
        grown[i] = s_cameras[i];
    delete[] s_cameras;
    s_cameras = grown;
    s_capacity = capacity;
    return true;
}

CCamera* CCameraManager::CreateCamera()
{
    auto* camera = new CCamera();
    InsertCamera(camera, -1);
    // The id is still -1 when no slot could be had; the table then did not take the camera, so it
    // is deleted here.
    if (camera->id < 0) {
        delete camera;
        return nullptr;
    }
    return camera;
}

CCamera* CCameraManager::CreateCameraFromView(float x, float y, float width, float height, float speedX,
                                              float speedY, float borderX, float borderY, int32_t target)
{
    CCamera* camera = CreateCamera();
    if (!camera)
        return nullptr;
    camera->viewX = x;
    camera->viewY = y;
    camera->viewWidth = width;
    camera->viewHeight = height;
    camera->speedX = speedX;
    camera->speedY = speedY;
    camera->borderX = borderX;
    camera->borderY = borderY;
    camera->angle = 0.0f;
    camera->target = target;
    // Builds the matrices straight away, so the camera starts orthographic and not dirty.
    camera->LookAt2D(x + width * 0.5f, y + height * 0.5f);
    return camera;
}

CCamera* CCameraManager::CloneCamera(int32_t id)
{
    // This pointer survives CreateCamera, because a growing table moves its entries and not the
    // cameras.
    const CCamera* source = GetCamera(id);
    if (!source)
        return nullptr;
    CCamera* camera = CreateCamera();
    if (!camera)
        return nullptr;
    camera->viewX = source->viewX;
    camera->viewY = source->viewY;
    camera->viewWidth = source->viewWidth;
    camera->viewHeight = source->viewHeight;
    camera->speedX = source->speedX;
    camera->speedY = source->speedY;
    camera->borderX = source->borderX;
    camera->borderY = source->borderY;
    camera->angle = source->angle;
    camera->target = source->target;
    // The setters give the clone a proxy of its own; copying the values directly would leave
    // method scripts unmarked once the source is gone.
    camera->SetBeginScript(source->beginScript);
    camera->SetEndScript(source->endScript);
    camera->SetUpdateScript(source->updateScript);
    camera->SetViewMat(source->viewMat.m);
    camera->SetProjMat(source->projMat.m);
    // Marks the clone for removal in OnRoomEnd, unless keepWithRoom was copied as true.
    camera->roomOwned = true;
    camera->keepWithRoom = source->keepWithRoom;
    return camera;
}

int32_t CCameraManager::FindIndex(int32_t id)
{
    // -1 is the id of a camera without a slot, so it must not match anything.
    if (id == -1)
        return -1;
    if (s_lastFound >= 0 && s_lastFound < s_capacity && s_cameras[s_lastFound] && s_cameras[s_lastFound]->id == id)
        return s_lastFound;
    for (int32_t i = 0; i < s_capacity; ++i)
        if (s_cameras[i] && s_cameras[i]->id == id) {
            s_lastFound = i;
            return i;
        }
    return -1;
}

CCamera* CCameraManager::GetCamera(int32_t id)
{
    if (s_lastFound >= 0 && s_lastFound < s_capacity && s_cameras[s_lastFound] && s_cameras[s_lastFound]->id == id)
        return s_cameras[s_lastFound];
    // The view entries are read here without checking the table, which is why DestroyCamera has to
    // clear them before it deletes a camera.
    for (CCamera* camera : s_viewCameras)
        if (camera && camera->id == id)
            return camera;
    if (id == -1)
        return nullptr;
    const int32_t slot = FindIndex(id);
    return slot >= 0 ? s_cameras[slot] : nullptr;
}

// Each pointer to the camera that the manager holds is dropped before the delete, and the surface
// stack is told as well. g_DefaultCameraId is not changed; if it named this camera, view entry 0
// becomes null.
void CCameraManager::DestroyCamera(int32_t id)
{
    const int32_t slot = FindIndex(id);
    if (slot < 0)
        return;
    CCamera* camera = s_cameras[slot];
    if (s_active == camera)
        s_active = nullptr;
    if (s_spareCamera == camera)
        s_spareCamera = nullptr;
    // Every view entry that names it, room or no room: a stale entry would
    // be read by the next lookup.
    for (CCamera*& entry : s_viewCameras)
        if (entry == camera)
            entry = nullptr;
    GR_SurfaceStack_ForgetCamera(id);
    delete camera;
    s_cameras[slot] = nullptr;
    if (s_lastFound == slot)
        s_lastFound = -1;
    // Comes after the slot is cleared, so the lookups by id can no longer find the deleted camera.
    RefreshViewCameras();
}

// On success the table owns the camera and its id is the slot. If the table can't grow, the id is
// unchanged and the caller still owns the camera.
void CCameraManager::InsertCamera(CCamera* camera, int32_t slot)
{
    if (!camera)
        return;
    if (slot == -1) {
        if (s_capacity == 0 && !Grow(1))
            return;
        int32_t free = -1;
        for (int32_t i = s_firstFree < 0 ? 0 : s_firstFree; i < s_capacity; ++i)
            if (!s_cameras[i]) {
                free = i;
                break;
            }
        if (free < 0) {
            // With no gap, the new slot is the larger of the capacity and s_firstFree. A full
            // table of 4 with s_firstFree 0 uses slot 4 and doubles to 8; with s_firstFree 20 it
            // uses slot 20 and grows to 21.
            free = s_capacity > s_firstFree ? s_capacity : s_firstFree;
            if (!Grow(free + 1 > s_capacity * 2 ? free + 1 : s_capacity * 2))
                return;
        }
        s_cameras[free] = camera;
        camera->id = free;
        s_lastFound = free;
        return;
    }
    if (slot < 0)
        return;
    // Doubling is enough for a near slot: 5 with a capacity of 4 gives 8. A far one gets room to
    // spare: 20 gives 36.
    if (slot >= s_capacity && !Grow(slot >= s_capacity * 2 ? slot + 16 : s_capacity * 2))
        return;
    // The previous holder is destroyed, so the camera passed in must not be the one already in
    // this slot.
    if (CCamera* held = s_cameras[slot])
        DestroyCamera(held->id);
    s_cameras[slot] = camera;
    camera->id = slot;
}

void CCameraManager::RefreshViewCameras()
{
    const GRRoomLink& room = GR_GetRoomLink();
    if (!room.width)
        return;
    // By slot, never through the view entries being replaced.
    auto find = [](int32_t id) {
        const int32_t slot = FindIndex(id);
        return slot >= 0 ? s_cameras[slot] : nullptr;
    };
    // An id of -1, or one whose camera is gone, gives a null entry.
    s_viewCameras[0] = find(g_DefaultCameraId);
    for (int32_t i = 0; i < 8; ++i)
        s_viewCameras[1 + i] = find(*room.viewCameraIds[i]);
}

// An id that names no camera leaves no camera active.
void CCameraManager::SetActiveCamera(int32_t id) { s_active = GetCamera(id); }

// Made on first use and kept. It takes an ordinary slot, and the result is null if it could not be
// created; the next call then tries again.
CCamera* CCameraManager::GetDefaultCamera()
{
    if (!s_spareCamera)
        s_spareCamera = CreateCamera();
    return s_spareCamera;
}

// Deletes directly instead of through DestroyCamera, so the pointers to the cameras are cleared by
// hand below. The table keeps its capacity.
void CCameraManager::Reset()
{
    for (int32_t i = 0; i < s_capacity; ++i) {
        delete s_cameras[i];
        s_cameras[i] = nullptr;
    }
    for (CCamera*& entry : s_viewCameras)
        entry = nullptr;
    s_active = nullptr;
    ReleaseScriptRunner();
    s_spareCamera = nullptr;
    s_lastFound = -1;
    // The default camera of the next load takes slot 0 again.
    s_firstFree = 0;
    if (s_capacity == 0)
        Grow(1);
}

void CCameraManager::SetScriptRunnerHooks(CInstance* (*make)(), void (*release)(CInstance*))
{
    s_makeRunner = make;
    s_releaseRunner = release;
}

// Without a release hook the pointer is simply dropped.
void CCameraManager::ReleaseScriptRunner()
{
    if (s_scriptRunner && s_releaseRunner)
        s_releaseRunner(s_scriptRunner);
    s_scriptRunner = nullptr;
}

void CCameraManager::OnRoomStart()
{
    if (!s_scriptRunner && s_makeRunner)
        s_scriptRunner = s_makeRunner();
    RefreshViewCameras();
}

void CCameraManager::OnRoomEnd()
{
    ReleaseScriptRunner();
    for (int32_t i = s_firstFree < 0 ? 0 : s_firstFree; i < s_capacity; ++i)
        if (CCamera* camera = s_cameras[i])
            if (camera->roomOwned && !camera->keepWithRoom)
                DestroyCamera(camera->id);
    // Has to follow the loop, since each DestroyCamera may fill these entries again from the
    // room's ids.
    for (CCamera*& entry : s_viewCameras)
        entry = nullptr;
}

// Writes the slot count, then for each slot a presence flag followed by the camera if there is
// one. Empty slots are written too, so cameras return to the same ids.
void CCameraManager::Serialise(IBuffer* buffer)
{
    if (!buffer)
        return;
    if (s_capacity == 0)
        Grow(1);
    WriteS32(buffer, s_capacity);
    for (int32_t i = 0; i < s_capacity; ++i) {
        WriteS32(buffer, s_cameras[i] ? 1 : 0);
        if (s_cameras[i])
            s_cameras[i]->WriteToBuffer(buffer);
    }
}

// Works in three phases: check the count, read the cameras into a separate list, then swap them
// in. Even without apply, the buffer's position moves past the table.
bool CCameraManager::Deserialise(IBuffer* buffer, bool apply)
{
    if (!buffer)
        return false;
    int32_t count;
    if (!ReadS32(buffer, &count)) {
        Error_Report("Unable to load the cameras from the saved game: the data ends early");
        return false;
    }
    // A slot costs at least its 4-byte flag: a count the data cannot hold
    // would grow the table without bound.
    const uint32_t left = buffer->position < buffer->size ? buffer->size - buffer->position : 0;
    // The 64-bit product can't wrap. With 100 bytes left, at most 25 slots are accepted.
    if (count < 0 || uint64_t(count) * 4 > left) {
        Error_Report("Unable to load the cameras from the saved game: %d slots do not fit the data", count);
        return false;
    }
    // Read whole before anything is replaced, so a bad save keeps the table.
    std::vector<CCamera*> loaded;
    auto fail = [&loaded](const char* format, int32_t slot) {
        for (CCamera* camera : loaded)
            delete camera;
        Error_Report(format, slot);
        return false;
    };
    for (int32_t slot = 0; slot < count; ++slot) {
        int32_t present;
        if (!ReadS32(buffer, &present))
            return fail("Unable to load the cameras from the saved game: the data ends at slot %d", slot);
        if (!present)
            continue;
        auto* camera = new CCamera();
        // Listed before it is read, so that fail also deletes a camera that was only half filled.
        loaded.push_back(camera);
        if (!camera->ReadFromBuffer(buffer))
            return fail("Unable to load the cameras from the saved game: the data ends at slot %d", slot);
        // Guards the rule that id equals slot, and so makes the ids unique: no loaded camera can
        // push out another below.
        if (camera->id != slot)
            return fail("Unable to load the cameras from the saved game: the camera of slot %d has another id", slot);
    }
    if (!apply) {
        for (CCamera* camera : loaded)
            delete camera;
        return true;
    }
    for (int32_t i = 0; i < s_capacity; ++i)
        if (s_cameras[i])
            DestroyCamera(s_cameras[i]->id);
    // Ownership passes from the list to the table. These cameras have roomOwned false, so
    // OnRoomEnd does not remove them.
    for (CCamera* camera : loaded)
        InsertCamera(camera, camera->id);
    RefreshViewCameras();
    return true;
}

// Reset empties the table and sets s_firstFree to 0, so the camera made next gets id 0. If none
// can be made, the default id keeps its old value.
void CameraManager_Reset()
{
    CCameraManager::Reset();
    if (CCamera* camera = CCameraManager::CreateCamera())
        g_DefaultCameraId = camera->id;
}

// ---- Script references ----

bool Script_CheckReference(const RValue& value, const char* name)
{
    // Just the kind is checked for numbers, so the -1 that stands for no script passes, as does an
    // index that names nothing.
    switch (value.kind & KIND_MASK) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: return true;
    case VALUE_OBJECT:
        if (value.obj && value.obj->objectKind == OBJECT_KIND_METHOD)
            return true;
        break;
    case VALUE_REF:
        if (uint32_t(uint64_t(value.v64) >> 32) == kRefFunction)
            return true;
        break;
    default: break;
    }
    Error_Report("%s :: invalid script reference", name);
    return false;
}

// ---- Helpers ----

void Camera_RotatePoint(float* out, const float* rect, float px, float py, float angle)
{
    // Written as a negated comparison so that a NaN angle also takes the copy path.
    if (!(std::fabs(angle) > MathEpsilon)) {
        std::memcpy(out, rect, 4 * sizeof(float));
        return;
    }
    const double theta = double(angle) * M_PI / 180.0;
    const double c = std::cos(theta), s = std::sin(theta);
    const double corners[4][2] = {{0.0, 0.0}, {rect[2], 0.0}, {0.0, rect[3]}, {rect[2], rect[3]}};
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        const double dx = corners[i][0] - px, dy = corners[i][1] - py;
        // A 10 x 20 rectangle turned 90 degrees about (0, 0) sends (10, 0) to (0, 10) and (0, 20)
        // to (-20, 0), giving bounds of about -20, 0, 0, 10.
        const double x = px + dx * c - dy * s, y = py + dx * s + dy * c;
        // The first corner seeds the bounds; starting from 0 would stretch a box that does not
        // contain the origin.
        if (i == 0 || x < minX)
            minX = x;
        if (i == 0 || x > maxX)
            maxX = x;
        if (i == 0 || y < minY)
            minY = y;
        if (i == 0 || y > maxY)
            maxY = y;
    }
    out[0] = float(minX);
    out[1] = float(minY);
    out[2] = float(maxX);
    out[3] = float(maxY);
}
