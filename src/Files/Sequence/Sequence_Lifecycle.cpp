#include "Files/Sequence/Sequence_Lifecycle.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Sequence/Sequence_Curve.h"

bool Sequence_BindEventFunctions()
{
    CallLog_Record("Sequence_BindEventFunctions");
    return true;
}

void AnimCurveManager_FreeAll() { AnimCurveManager::FreeAll(); }
