#include "Files/Sequence/Sequence_Lifecycle.h"

#include "Files/Base/Base_CallLog.h"

bool Sequence_BindEventFunctions()
{
    CallLog_Record("Sequence_BindEventFunctions");
    return true;
}

void AnimCurveManager_FreeAll() { CallLog_Record("AnimCurveManager_FreeAll"); }
