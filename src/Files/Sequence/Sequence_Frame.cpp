/*
 * Records these sequence calls by name in the call log and holds the running event's map index, -1
 * for none.
 */
#include "Files/Sequence/Sequence_Frame.h"

#include "Files/Base/Base_CallLog.h"

int32_t g_EventDataMap = -1;

void SequenceManager::PerformEvent(CRoom*, int32_t type, int32_t subtype)
{
    // Type 3 is told apart by subtype: 1 begin step, 0 step, 2 end step; any other pair logs the
    // bare name.
    if (type == 3 && subtype == 1)
        CallLog_Record("SequenceManager::PerformEvent(begin step)");
    else if (type == 3 && subtype == 0)
        CallLog_Record("SequenceManager::PerformEvent(step)");
    else if (type == 3 && subtype == 2)
        CallLog_Record("SequenceManager::PerformEvent(end step)");
    else
        CallLog_Record("SequenceManager::PerformEvent");
}

void SequenceManager::StepRoom(CRoom*) { CallLog_Record("SequenceManager::StepRoom"); }

void Sequence_DispatchSpriteEvents() { CallLog_Record("Sequence_DispatchSpriteEvents"); }

void Sequence_ClearSpriteEvents() { CallLog_Record("Sequence_ClearSpriteEvents"); }

