// The device release of a game change, in a unit of its own: the device
// layer's header and the process shim's declare clashing Windows types.
#include "Files/Function/Function_GameChange.h"

#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"

void GameChange_ReleaseDevice() { GR_D3D_Shutdown(); }
