// The window-to-room mapping: a window point through the ports of the
// current room's visible views drawn to the screen, else scaled to the room.
#include "Files/Draw/Draw_WindowToRoom.h"

#include "Files/Graphics/Graphics_ViewPort.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/Input/Input_State.h"
#include "Files/Room/Room_Main.h"

namespace {

// Both sizes are read from the shared block on each call, so a changed back buffer counts from the
// next mapping on.
float DisplayWidth() { return float(g_pSharedRunnerBlock->backBufferWidth); }
float DisplayHeight() { return float(g_pSharedRunnerBlock->backBufferHeight); }

bool Qualifies(int32_t index)
{
    // The range test comes before the array reads, since callers may pass an index from a loop
    // that runs to GR_VIEWPORT_COUNT. With no current room nothing qualifies.
    const CRoom* room = g_pCurrentRoom;
    if (!room || index < 0 || index > 7 || !g_ViewPorts[index].active)
        return false;
    const CRoomView& view = room->views[index];
    return view.visible && view.surfaceId == -1;
}

bool Contains(int32_t index, int32_t x, int32_t y)
{
    // The test is made in port pixels and the far edges are excluded: a port at 0 with width 640
    // holds pixels 0 to 639, so two ports side by side never both claim the shared edge.
    int32_t px, py;
    GR_Window_ToPortPixel(x, y, &px, &py);
    const ViewPort& p = g_ViewPorts[index];
    return float(px) >= p.portX && float(px) < p.portX + p.portWidth && float(py) >= p.portY &&
           float(py) < p.portY + p.portHeight;
}

bool AnyQualifying()
{
    for (int32_t i = 0; i < 8; ++i)
        if (Qualifies(i))
            return true;
    return false;
}

}  // namespace

void GR_Window_ToRoomCoords(int32_t x, int32_t y, int32_t* roomX, int32_t* roomY, bool applyCamera)
{
    const CRoom* room = g_pCurrentRoom;
    if (room && AnyQualifying()) {
        // The highest index wins where ports overlap. Each qualifying port overwrites the outputs
        // before the hit test, so a point outside all of them keeps the mapping of the lowest
        // qualifying port.
        for (int32_t i = GR_VIEWPORT_COUNT - 1; i >= 0; --i) {
            if (!Qualifies(i))
                continue;
            GR_Window_ToViewCoords(i, x, y, roomX, roomY, applyCamera);
            if (Contains(i, x, y))
                return;
        }
        return;
    }
    // With no qualifying view the area inside the letterbox bars is stretched over the room. For a
    // display 1280 wide, ox 160 and a room 480 wide, sx is 480 / 960 = 0.5, and x 400 becomes (400
    // - 160) * 0.5 = 120. Without a room only the bars are subtracted.
    int32_t ox, oy;
    GR_Window_LetterboxOffsets(&ox, &oy);
    float sx = 1.0f, sy = 1.0f;
    if (room) {
        sx = float(room->width) / (DisplayWidth() - float(2 * ox));
        sy = float(room->height) / (DisplayHeight() - float(2 * oy));
    }
    *roomX = int32_t(float(x - ox) * sx);
    *roomY = int32_t(float(y - oy) * sy);
}

int32_t GR_Window_ToRoomX(int32_t device)
{
    if (device < 0 || device >= IO_MOUSE_DEVICES)
        return 0;
    const int32_t x = g_IOInput.deviceX[device], y = g_IOInput.deviceY[device];
    if (!g_pCurrentRoom)
        return x;
    // Both axes are mapped though one is returned, because the port that is chosen depends on the
    // whole point.
    int32_t rx = 0, ry = 0;
    GR_Window_ToRoomCoords(x, y, &rx, &ry, true);
    return rx;
}

int32_t GR_Window_ToRoomY(int32_t device)
{
    if (device < 0 || device >= IO_MOUSE_DEVICES)
        return 0;
    const int32_t x = g_IOInput.deviceX[device], y = g_IOInput.deviceY[device];
    if (!g_pCurrentRoom)
        return y;
    int32_t rx = 0, ry = 0;
    GR_Window_ToRoomCoords(x, y, &rx, &ry, true);
    return ry;
}

int32_t GR_Window_FindViewAt(int32_t x, int32_t y)
{
    if (!g_pCurrentRoom)
        return -1;
    for (int32_t i = GR_VIEWPORT_COUNT - 1; i >= 0; --i)
        if (Qualifies(i) && Contains(i, x, y))
            return i;
    return -1;
}

int32_t GR_Window_GestureToRoom(int32_t x, int32_t y, int32_t* roomX, int32_t* roomY, bool applyCamera)
{
    // A miss returns -1, but the outputs may already hold the mapping of a qualifying port that
    // was not hit, so callers must go by the return value.
    for (int32_t i = GR_VIEWPORT_COUNT - 1; i >= 0; --i) {
        if (!Qualifies(i))
            continue;
        GR_Window_ToViewCoords(i, x, y, roomX, roomY, applyCamera);
        if (Contains(i, x, y))
            return i;
    }
    return -1;
}

int32_t GR_Window_ViewMouseX(int32_t port)
{
    // The port is passed on without the Qualifies test, so a view that is hidden or draws to a
    // surface is not filtered out here.
    int32_t rx = 0, ry = 0;
    GR_Window_ToViewCoords(port, g_IOInput.deviceX[0], g_IOInput.deviceY[0], &rx, &ry, true);
    return rx;
}

int32_t GR_Window_ViewMouseY(int32_t port)
{
    int32_t rx = 0, ry = 0;
    GR_Window_ToViewCoords(port, g_IOInput.deviceX[0], g_IOInput.deviceY[0], &rx, &ry, true);
    return ry;
}

int32_t GR_Window_GetMouseX() { return g_IOInput.mouseX; }
int32_t GR_Window_GetMouseY() { return g_IOInput.mouseY; }
