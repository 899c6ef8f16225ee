// Shutdown of the motion-planning grids. A recorded call (Base_CallLog.h)
// until the grids exist. Main thread only.
#pragma once

void MPGrid_FreeAll();
