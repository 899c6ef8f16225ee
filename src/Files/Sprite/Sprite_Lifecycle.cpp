#include "Files/Sprite/Sprite_Lifecycle.h"

#include "Files/Base/Base_CallLog.h"

void RunnerImages_Register() { CallLog_Record("RunnerImages_Register"); }
#include "Files/Sprite/Sprite_Main.h"

#include <string>

namespace {
// Written by the skeletal loaders on the main thread, read by the start-up report.
int32_t s_skeletonErrors = 0;
std::string s_skeletonLastError;
}  // namespace

void Skeleton_RecordLoadError(const char* text)
{
    ++s_skeletonErrors;
    s_skeletonLastError = text ? text : "";
}

int32_t Skeleton_LoadErrorCount() { return s_skeletonErrors; }
const char* Skeleton_LastLoadError() { return s_skeletonLastError.c_str(); }

void Sprite_ShutdownClass() {}
