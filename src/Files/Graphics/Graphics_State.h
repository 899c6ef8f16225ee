// Device-layer state that the rest of the runner reads and sets: the three
// transforms and their product, the render target's vertical sign, the
// current drawing depth, the projection record, and the window caption.
// Main thread only.
#pragma once

struct Matrix44;

enum GRMatrixKind : int {
    GR_MATRIX_VIEW = 0,
    GR_MATRIX_PROJECTION = 1,
    GR_MATRIX_WORLD = 2,
    GR_MATRIX_COUNT = 3,
};

// Stores the matrix and recomputes world * view * projection. A kind outside
// 0..2 changes nothing and answers false.
bool GR_SetMatrix(int which, const Matrix44& matrix);
// Identity for a kind outside 0..2.
const Matrix44& GR_GetMatrix(int which);
const Matrix44& GR_GetCombinedMatrix();
// Back to identity matrices, sign 1, depth 0, no projection record.
void GR_ResetState();

// 1 when the target's rows run top to bottom as the window's do; a target
// stored upside down gives -1 so that 2D views flip to match.
float GR_GetRenderTargetVerticalSign();
void GR_SetRenderTargetVerticalSign(float sign);

// The depth that vertex writers give to 2D drawing.
float GR_GetDepth();
void GR_SetDepth(float depth);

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
