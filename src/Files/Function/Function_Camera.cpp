// The camera and view built-ins. Camera built-ins answer the real -1 unless
// they say otherwise, and an id that names no camera is not an error: the
// built-in does nothing. View built-ins forward to the view variables; an
// index outside 0..7 addresses view 0.
#include "Files/Function/Function_Camera.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Function.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Room/Room_Views.h"

#include <iterator>

namespace {

// Frees what the slot held before the new value overwrites it, so one result can be set twice,
// first to -1 and then to the real answer. The value must not be the result itself, since it would
// be freed before it is read.
void SetResult(RValue& result, const RValue& value)
{
    result.FreeValue();
    result = value;
}

// The count rule of most camera rows: a report and nothing else.
bool CountIs(int argc, int expected, const char* message)
{
    // Answers whether the caller may go on. The caller must return on false, because args may then
    // hold fewer entries than it is about to read.
    if (argc == expected)
        return true;
    // The message goes through "%s" and is never the format itself, so a percent sign in it would
    // print as it stands.
    Error_Report("%s", message);
    return false;
}

// The camera the argument names, or null.
CCamera* CameraArg(RValue* args, int i) { return CCameraManager::GetCamera(Arg_GetInt32(args, i)); }

// Rows that accept any count read a missing argument as undefined, never
// past the arguments given.
RValue ArgOrUndefined(int argc, RValue* args, int i) { return i < argc ? args[i] : RValue::Undefined(); }

// 16 reals, row by row.
void MatrixResult(RValue& result, CInstance* self, const Matrix44& m)
{
    // Drops the -1 the caller put in the result, which then becomes a fresh array.
    result.FreeValue();
    Value_MakeArray(&result);
    // The highest index first: one growth.
    for (int32_t i = 15; i >= 0; --i) {
        // Index i counts along the rows of four: i = 6 is row 1, column 2, counted from 0.
        RValue v = RValue::Real(m.m[i]);
        ValueArray_Put(&result, &v, self, i);
    }
}

// Reads 16 floats; false (reported with the row's texts) otherwise.
bool MatrixArg(RValue* args, int i, float* out, const char* invalid, const char* length)
{
    // The order of the tests matters: arr may be looked at only once the kind says array, and
    // items only once arr is not null.
    const RValue& v = args[i];
    if ((v.kind & KIND_MASK) != VALUE_ARRAY || !v.arr || !v.arr->items) {
        Error_Report("%s", invalid);
        return false;
    }
    // Exactly 16 entries, neither fewer nor more, so the loop below can't run past the items.
    if (v.arr->length != 16) {
        Error_Report("%s", length);
        return false;
    }
    // out is written only after both checks have passed. On false the caller's array is still
    // uninitialised, so the caller must return without using it.
    for (int32_t k = 0; k < 16; ++k)
        out[k] = static_cast<float>(Arg_ValueGetReal(&v.arr->items[k], i));
    return true;
}

// Called first by the rows that answer -1, so each early return after it already leaves a valid
// answer in the result.
void Minus1(RValue& result) { SetResult(result, RValue::Real(-1.0)); }

// ---- Camera rows ----

void F_CameraCreate(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    // The -1 stays when the count is wrong and also when no camera could be created; only a
    // created camera's id replaces it.
    Minus1(result);
    if (argc != 0) {
        Error_Report("camera_create() - doesn't take any arguments");
        return;
    }
    if (CCamera* camera = CCameraManager::CreateCamera())
        SetResult(result, RValue::Real(camera->id));
}

// Needs x, y, width and height; the other six arguments are optional by position. With six
// arguments the angle and target are taken as given, while both speeds stay -1 and both borders 0.
// Arguments past the tenth are ignored.
void F_CameraCreateView(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Minus1(result);
    if (argc < 4) {
        Error_Report("camera_create_view() - must have at least 4 arguments");
        return;
    }
    // All arguments are converted before the camera is created, so the code from creation to the
    // answer only stores finished values.
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const float w = Arg_GetFloat(args, 2), h = Arg_GetFloat(args, 3);
    const float angle = argc > 4 ? Arg_GetFloat(args, 4) : 0.0f;
    const int32_t target = argc > 5 ? Arg_GetInt32(args, 5) : -1;
    const float speedX = argc > 6 ? Arg_GetFloat(args, 6) : -1.0f;
    const float speedY = argc > 7 ? Arg_GetFloat(args, 7) : -1.0f;
    const float borderX = argc > 8 ? Arg_GetFloat(args, 8) : 0.0f;
    const float borderY = argc > 9 ? Arg_GetFloat(args, 9) : 0.0f;
    // A null camera leaves the -1 set at the top as the answer, with no report from here.
    CCamera* camera = CCameraManager::CreateCamera();
    if (!camera)
        return;
    camera->viewX = x;
    camera->viewY = y;
    camera->viewWidth = w;
    camera->viewHeight = h;
    camera->angle = angle;
    camera->target = target;
    camera->speedX = speedX;
    camera->speedY = speedY;
    camera->borderX = borderX;
    camera->borderY = borderY;
    // The camera looks at the middle of its view, not at the corner that viewX and viewY hold: x =
    // 100 with w = 640 gives 420, y = 50 with h = 360 gives 230.
    camera->LookAt2D(x + w * 0.5f, y + h * 0.5f);
    SetResult(result, RValue::Real(camera->id));
}

void F_CameraDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Minus1(result);
    if (!CountIs(argc, 1, "camera_destroy() - wrong number of arguments"))
        return;
    CCamera* camera = CameraArg(args, 0);
    if (!camera)
        return;
    // The active camera is deselected before it is destroyed, so that the manager isn't left with
    // an active camera that no longer exists. The test must come first, while the pointer still
    // names a live camera.
    if (CCameraManager::GetActiveCamera() == camera)
        CCameraManager::SetActiveCamera(-1);
    // The answer is -1 here too, so a script can't tell from it whether a camera was destroyed.
    CCameraManager::DestroyCamera(camera->id);
}

void F_CameraApply(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Minus1(result);
    if (!CountIs(argc, 1, "camera_apply() - wrong number of arguments"))
        return;
    if (CCamera* camera = CameraArg(args, 0)) {
        // The matrices are brought up to date before the camera becomes the active one.
        camera->UpdateMatrices();
        CCameraManager::SetActiveCamera(camera->id);
    }
}

// Takes the destination first and the source second. Position, size, speed, border, angle and both
// matrices are copied; the destination keeps its own id, target and three scripts.
void F_CameraCopyTransforms(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Minus1(result);
    if (!CountIs(argc, 2, "camera_copy_transforms() - wrong number of arguments"))
        return;
    CCamera* to = CameraArg(args, 0);
    // Unlike most camera rows, this one reports an id that names no camera, with a separate text
    // for each side. The destination is tested first, so two bad ids give one report.
    if (!to) {
        Error_Report("camera_copy_transforms() - camera to copy to doesn't exist");
        return;
    }
    CCamera* from = CameraArg(args, 1);
    if (!from) {
        Error_Report("camera_copy_transforms() - camera to copy from doesn't exist");
        return;
    }
    // Compares the cameras found, not the arguments, and returns before anything is written.
    if (to == from) {
        Error_Report("camera_copy_transforms() - source and destination cameras are the same");
        return;
    }
    to->viewX = from->viewX;
    to->viewY = from->viewY;
    to->viewWidth = from->viewWidth;
    to->viewHeight = from->viewHeight;
    to->speedX = from->speedX;
    to->speedY = from->speedY;
    to->borderX = from->borderX;
    to->borderY = from->borderY;
    to->angle = from->angle;
    // The matrices go through the same setters that camera_set_view_mat and camera_set_proj_mat
    // use, not through plain assignment as the fields above do.
    to->SetViewMat(from->viewMat.m);
    to->SetProjMat(from->projMat.m);
}

// Looks at neither the count nor the arguments, so it never reports; with no active camera the
// answer is -1.
void F_CameraGetActive(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const CCamera* camera = CCameraManager::GetActiveCamera();
    SetResult(result, RValue::Real(camera ? camera->id : -1));
}

void F_CameraGetDefault(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The stored id is looked up and not answered directly, so a default whose camera is no longer
    // found gives -1 and not a stale id.
    const CCamera* camera = CCameraManager::GetCamera(g_DefaultCameraId);
    SetResult(result, RValue::Real(camera ? camera->id : -1));
}

// Leaves the result untouched, unlike the rows that start with Minus1.
void F_CameraSetDefault(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // The argument is copied into a local, which is then read as argument 0 of a list of one; this
    // lets a missing argument take the same path as a given one.
    RValue id = ArgOrUndefined(argc, args, 0);
    // Only an id that finds a camera changes the default; with an unknown id the former default
    // stays.
    if (const CCamera* camera = CCameraManager::GetCamera(Arg_GetInt32(&id, 0)))
        CCameraManager_SetDefaultId(camera->id);
}

// Checks the count, then the camera, then the array. With an unknown camera the row returns before
// it looks at the array, so a bad array goes unreported in that case.
void F_CameraSetViewMat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Minus1(result);
    if (!CountIs(argc, 2, "camera_set_view_mat() - wrong number of arguments"))
        return;
    CCamera* camera = CameraArg(args, 0);
    if (!camera)
        return;
    float m[16];
    if (!MatrixArg(args, 1, m, "camera_set_view_mat() - array invalid (has it been created properly?)",
                   "camera_set_view_mat() - must be 16 entries in array"))
        return;
    // A pending change of position, size or angle is worked in first, so that the given matrix is
    // written last. In the opposite order the rebuild would run over the matrix just set.
    if (camera->dirty)
        camera->RebuildFromView();
    camera->SetViewMat(m);
}

void F_CameraSetProjMat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Minus1(result);
    if (!CountIs(argc, 2, "camera_set_proj_mat() - wrong number of arguments"))
        return;
    CCamera* camera = CameraArg(args, 0);
    if (!camera)
        return;
    float m[16];
    if (!MatrixArg(args, 1, m, "camera_set_proj_mat() - array invalid (has it been created properly?)",
                   "camera_set_proj_mat() - must be 16 entries in array"))
        return;
    // As in camera_set_view_mat, the pending rebuild must come before the given matrix is stored.
    if (camera->dirty)
        camera->RebuildFromView();
    camera->SetProjMat(m);
}

// Makes one built-in for each script slot. The name is joined to the text by literal
// concatenation, so "camera_set_end_script" reports "camera_set_end_script() - wrong number of
// arguments". It must therefore be a string literal. The script argument is handed on unconverted,
// and dirty isn't touched.
#define QF_SCRIPT_SETTER(Routine, name, Setter)                                     \
    void Routine(RValue& result, CInstance*, CInstance*, int argc, RValue* args)    \
    {                                                                               \
        Minus1(result);                                                             \
        if (!CountIs(argc, 2, name "() - wrong number of arguments"))               \
            return;                                                                 \
        if (CCamera* camera = CameraArg(args, 0))                                   \
            camera->Setter(args[1]);                                                \
    }
QF_SCRIPT_SETTER(F_CameraSetUpdateScript, "camera_set_update_script", SetUpdateScript)
QF_SCRIPT_SETTER(F_CameraSetBeginScript, "camera_set_begin_script", SetBeginScript)
QF_SCRIPT_SETTER(F_CameraSetEndScript, "camera_set_end_script", SetEndScript)
#undef QF_SCRIPT_SETTER

#define QF_PAIR_SETTER(Routine, name, a, b, markDirty)                              \
    void Routine(RValue& result, CInstance*, CInstance*, int argc, RValue* args)    \
    {                                                                               \
        Minus1(result);                                                             \
        if (!CountIs(argc, 3, name "() - wrong number of arguments"))               \
            return;                                                                 \
        if (CCamera* camera = CameraArg(args, 0)) {                                 \
            camera->a = Arg_GetFloat(args, 1);                                      \
            camera->b = Arg_GetFloat(args, 2);                                      \
            if (markDirty)                                                          \
                camera->dirty = true;                                               \
        }                                                                           \
    }
QF_PAIR_SETTER(F_CameraSetViewPos, "camera_set_view_pos", viewX, viewY, true)
QF_PAIR_SETTER(F_CameraSetViewSize, "camera_set_view_size", viewWidth, viewHeight, true)
QF_PAIR_SETTER(F_CameraSetViewSpeed, "camera_set_view_speed", speedX, speedY, false)
QF_PAIR_SETTER(F_CameraSetViewBorder, "camera_set_view_border", borderX, borderY, false)
#undef QF_PAIR_SETTER

void F_CameraSetViewAngle(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Minus1(result);
    if (!CountIs(argc, 2, "camera_set_view_angle() - wrong number of arguments"))
        return;
    if (CCamera* camera = CameraArg(args, 0)) {
        camera->angle = Arg_GetFloat(args, 1);
        // The matrices depend on the angle, so they are only marked here and rebuilt when one is
        // next read or set. Several changes in a row thus need one rebuild. Position and size do
        // the same, while speed and border leave the mark alone.
        camera->dirty = true;
    }
}

void F_CameraSetViewTarget(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Minus1(result);
    if (!CountIs(argc, 2, "camera_set_view_target() - wrong number of arguments"))
        return;
    // The target is stored as a plain number without a check that it exists, and the matrices
    // aren't marked for a rebuild.
    if (CCamera* camera = CameraArg(args, 0))
        camera->target = Arg_GetInt32(args, 1);
}

void F_CameraGetViewMat(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Minus1(result);
    if (!CountIs(argc, 1, "camera_get_view_mat() - wrong number of arguments"))
        return;
    if (CCamera* camera = CameraArg(args, 0)) {
        // Rebuilds before reading, so a script that has just moved the camera gets the matrix for
        // the new position.
        if (camera->dirty)
            camera->RebuildFromView();
        MatrixResult(result, self, camera->viewMat);
    }
}

void F_CameraGetProjMat(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Minus1(result);
    if (!CountIs(argc, 1, "camera_get_proj_mat() - wrong number of arguments"))
        return;
    if (CCamera* camera = CameraArg(args, 0)) {
        if (camera->dirty)
            camera->RebuildFromView();
        // Answers AppliedProjection() and not the projMat field, which is what
        // camera_copy_transforms reads; the two aren't interchangeable here.
        MatrixResult(result, self, camera->AppliedProjection());
    }
}

// Answers the stored value itself, whatever its kind, where the float getters further down wrap
// their field in a real. Neither sort checks dirty, because the setters write these fields at once
// and only the matrices lag behind.
#define QF_SCRIPT_GETTER(Routine, name, field)                                      \
    void Routine(RValue& result, CInstance*, CInstance*, int argc, RValue* args)    \
    {                                                                               \
        Minus1(result);                                                             \
        if (!CountIs(argc, 1, name "() - wrong number of arguments"))               \
            return;                                                                 \
        if (CCamera* camera = CameraArg(args, 0))                                   \
            SetResult(result, camera->field);                                       \
    }
QF_SCRIPT_GETTER(F_CameraGetUpdateScript, "camera_get_update_script", updateScript)
QF_SCRIPT_GETTER(F_CameraGetBeginScript, "camera_get_begin_script", beginScript)
QF_SCRIPT_GETTER(F_CameraGetEndScript, "camera_get_end_script", endScript)
#undef QF_SCRIPT_GETTER

#define QF_FLOAT_GETTER(Routine, name, field)                                       \
    void Routine(RValue& result, CInstance*, CInstance*, int argc, RValue* args)    \
    {                                                                               \
        Minus1(result);                                                             \
        if (!CountIs(argc, 1, name "() - wrong number of arguments"))               \
            return;                                                                 \
        if (const CCamera* camera = CameraArg(args, 0))                             \
            SetResult(result, RValue::Real(camera->field));                         \
    }
QF_FLOAT_GETTER(F_CameraGetViewX, "camera_get_view_x", viewX)
QF_FLOAT_GETTER(F_CameraGetViewY, "camera_get_view_y", viewY)
QF_FLOAT_GETTER(F_CameraGetViewWidth, "camera_get_view_width", viewWidth)
QF_FLOAT_GETTER(F_CameraGetViewHeight, "camera_get_view_height", viewHeight)
QF_FLOAT_GETTER(F_CameraGetViewSpeedX, "camera_get_view_speed_x", speedX)
QF_FLOAT_GETTER(F_CameraGetViewSpeedY, "camera_get_view_speed_y", speedY)
QF_FLOAT_GETTER(F_CameraGetViewBorderX, "camera_get_view_border_x", borderX)
QF_FLOAT_GETTER(F_CameraGetViewBorderY, "camera_get_view_border_y", borderY)
QF_FLOAT_GETTER(F_CameraGetViewAngle, "camera_get_view_angle", angle)
#undef QF_FLOAT_GETTER

void F_CameraGetViewTarget(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Minus1(result);
    if (!CountIs(argc, 1, "camera_get_view_target() - wrong number of arguments"))
        return;
    // A negative target stays a real and any other becomes an instance reference: -1 answers real
    // -1, 100001 a reference to 100001. A target of -1 thus gives the same answer as an id that
    // names no camera.
    if (const CCamera* camera = CameraArg(args, 0))
        SetResult(result, camera->target < 0 ? RValue::Real(camera->target) : RValue::Ref(REF_TAG_INSTANCE, camera->target));
}

// ---- View rows ----

int32_t ViewIndex(int argc, RValue* args)
{
    // A missing index is converted from undefined. The number is passed on as it is, since the
    // range rule belongs to the view variables and isn't applied here.
    RValue index = ArgOrUndefined(argc, args, 0);
    return Arg_GetInt32(&index, 0);
}

// The ## joins the variable's name to the accessor's, so view_camera calls
// Variable_Get_view_camera. The accessor fills the freed result itself, and no -1 is put there
// first.
#define QF_VIEW_GETTER(Routine, variable)                                           \
    void Routine(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) \
    {                                                                               \
        const int32_t view = ViewIndex(argc, args);                                 \
        result.FreeValue();                                                         \
        Variable_Get_##variable(self, view, &result);                               \
    }
QF_VIEW_GETTER(F_ViewGetCamera, view_camera)
QF_VIEW_GETTER(F_ViewGetVisible, view_visible)
QF_VIEW_GETTER(F_ViewGetXPort, view_xport)
QF_VIEW_GETTER(F_ViewGetYPort, view_yport)
QF_VIEW_GETTER(F_ViewGetWPort, view_wport)
QF_VIEW_GETTER(F_ViewGetHPort, view_hport)
QF_VIEW_GETTER(F_ViewGetSurfaceId, view_surface_id)
#undef QF_VIEW_GETTER

#define QF_VIEW_SETTER(Routine, variable)                                           \
    void Routine(RValue&, CInstance* self, CInstance*, int argc, RValue* args)      \
    {                                                                               \
        const int32_t view = ViewIndex(argc, args);                                 \
        RValue given = ArgOrUndefined(argc, args, 1);                               \
        RValue value = RValue::Real(Arg_ValueGetReal(&given, 1));                      \
        Variable_Set_##variable(self, view, &value);                                \
    }
QF_VIEW_SETTER(F_ViewSetCamera, view_camera)
QF_VIEW_SETTER(F_ViewSetVisible, view_visible)
QF_VIEW_SETTER(F_ViewSetXPort, view_xport)
QF_VIEW_SETTER(F_ViewSetYPort, view_yport)
QF_VIEW_SETTER(F_ViewSetWPort, view_wport)
QF_VIEW_SETTER(F_ViewSetHPort, view_hport)
#undef QF_VIEW_SETTER

// A surface reference or a number, as the variable reads it.
void F_ViewSetSurfaceId(RValue&, CInstance* self, CInstance*, int argc, RValue* args)
{
    const int32_t view = ViewIndex(argc, args);
    // Passed on without the conversion to a real that the other view setters make, as that would
    // strip a surface reference of its kind.
    RValue value = ArgOrUndefined(argc, args, 1);
    Variable_Set_view_surface_id(self, view, &value);
}

// The rows come from the .inc file, and their order there is the row number that
// Camera_FunctionInfo takes.
constexpr BuiltinTableEntry kCameraFunctions[] = {
#include "Files/Function/Function_Camera.inc"
};
// Adding or removing a row stops the build until this number is changed; the count in the header's
// comment has to follow by hand.
static_assert(std::size(kCameraFunctions) == 48);

}  // namespace

// Taken from the table itself, so valid rows run from 0 to one below this count.
int32_t Camera_FunctionCount() { return static_cast<int32_t>(std::size(kCameraFunctions)); }

// Lets a caller walk the table without seeing its type. Both out pointers must be valid for a row
// in range; on false neither is written.
bool Camera_FunctionInfo(int32_t row, const char** name, int32_t* argc)
{
    // With 48 rows, -1 and 48 are both refused, while 0 and 47 are the first and last accepted.
    if (row < 0 || row >= Camera_FunctionCount())
        return false;
    *name = kCameraFunctions[row].name;
    *argc = kCameraFunctions[row].argc;
    return true;
}

void Camera_RegisterBuiltins()
{
    // The table has static storage, so its address stays valid for the whole run.
    Code_FunctionAddTable(kCameraFunctions, std::size(kCameraFunctions));
}
