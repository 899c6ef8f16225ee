#include "Files/Sprite/Sprite_Lifecycle.h"

#include "Files/Base/Base_CallLog.h"

void RunnerImages_Register() { CallLog_Record("RunnerImages_Register"); }
// No skeletal sprites are loaded yet, so none failed.
int32_t Skeleton_LoadErrorCount() { return 0; }
const char* Skeleton_LastLoadError() { return ""; }
