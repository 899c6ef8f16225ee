// Device-layer state that the rest of the runner reads and sets: the three
// transforms and their product, the render target's vertical sign, the
// current drawing depth, the projection record, and the window caption.
// Main thread only.
#pragma once

#include <cstdint>

struct Matrix44;

// Grows whenever any of the matrices may have changed (set, reset, or a
// writable pointer handed out), with every change of the frustum
// (GR_MarkMatricesChanged, the frame reset) and when profiling starts or
// stops, so that hot readers can keep derived values and check one number
// instead of comparing matrices.
// Owner Graphics_API; other modules write it only through
// GR_BumpViewVersion (the profiler's switch).
extern uint64_t g_GRViewVersion;
inline void GR_BumpViewVersion() { ++g_GRViewVersion; }

// The transform state: three set matrices and two products derived from
// them, in this order.
enum GRMatrixKind : int {
    GR_MATRIX_VIEW = 0,
    GR_MATRIX_PROJECTION = 1,
    GR_MATRIX_WORLD = 2,
    GR_MATRIX_COUNT = 3,
    GR_MATRIX_WORLDVIEW = 3,
    GR_MATRIX_WORLDVIEWPROJ = 4,
    GR_MATRIX_ALL = 5,
};

// Stores the matrix and recomputes world x view and world x view x
// projection. With a device the batch is flushed first and the built-in
// shaders' matrix constants are marked for upload; without one the matrix
// is only stored, so what is set before the device exists holds when it
// comes. A kind outside 0..2 changes nothing and answers false.
bool GR_SetMatrix(int which, const Matrix44& matrix);
// Any of the three may be null (kept).
void GR_SetMatrices(const Matrix44* world, const Matrix44* view, const Matrix44* projection);
// Matrices 0..4; identity for a kind outside that.
const Matrix44& GR_GetMatrix(int which);
void GR_GetMatrix(int which, float out[16]);
// Null outside 0..4.
Matrix44* GR_GetMatrixPtr(int which);
const Matrix44& GR_GetCombinedMatrix();
// An empty step of the display's after-initialisation.
int GR_PostInitHook();
// Back to identity matrices, sign 1, depth 0, no projection record.
void GR_ResetState();

// 1 when the target's rows run top to bottom as the window's do; a target
// stored upside down gives -1 so that 2D views flip to match.
float GR_GetRenderTargetVerticalSign();
void GR_SetRenderTargetVerticalSign(float sign);

// The depth that vertex writers give to 2D drawing; every quad and every
// sprite cull reads it, so the accessors are inline.
// Owner Graphics_API; written only there.
extern float g_GRDepth;
inline float GR_GetDepth() { return g_GRDepth; }
inline void GR_SetDepth(float depth) { g_GRDepth = depth; }

// What kind of projection is in force, kept for code that must rebuild it.
struct GRProjectionRecord {
    bool orthographic;
    float zNear;
    float zFar;
};
void GR_SetProjectionRecord(bool orthographic, float zNear, float zFar);
GRProjectionRecord GR_GetProjectionRecord();

// Called before every modal box so the device can give up exclusive modes.
void GR_Display_BeforeModalDialog();

// Keeps a copy of the UTF-8 caption (null counts as empty) and gives it to
// the main window as UTF-16 when there is one; message boxes use it as
// their title.
void GR_Window_SetCaption(const char* text);
// Never null.
const char* GR_Window_GetCaption();
