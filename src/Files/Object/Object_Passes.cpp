#include "Files/Object/Object_Passes.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Function/Function_TimeSource.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Main.h"

void Event_StepPass(int32_t kind)
{
    static const char* const kNames[3] = {"Event_StepPass(step)", "Event_StepPass(begin step)",
                                          "Event_StepPass(end step)"};
    CallLog_Record(kind >= 0 && kind < 3 ? kNames[kind] : "Event_StepPass");
    // Instances made during the pass are stamped above `begun` and wait
    // for the next one.
    const int64_t begun = g_EventPassCounter++;
    if (Room_ChangePending() || g_pCurrentRoom == nullptr)
        return;
    for (CInstance* instance = g_pCurrentRoom->active.head; instance != nullptr;) {
        // Destruction and deactivation are deferred: the next link holds.
        CInstance* next = instance->m_pNext;
        if ((instance->m_Instflags & INSTANCE_FLAGS_SKIP_PASS) == 0 && instance->createdAtPass <= begun)
            PerformEvent(instance, instance, instance->i_objectindex, EVENT_STEP, kind, false);
        if (g_pCurrentRoom == nullptr || Room_ChangePending())
            return;
        instance = next;
    }
}

void Event_TimelinePass() { CallLog_Record("Event_TimelinePass"); }

void Event_TimeSourcePass()
{
    CallLog_Record("Event_TimeSourcePass");
    TimeSource_UpdatePass(g_FrameTiming.deltaTime);
}

void Event_AlarmPass() { CallLog_Record("Event_AlarmPass"); }

void Event_JoystickPass() { CallLog_Record("Event_JoystickPass"); }

void Event_OtherPass() { CallLog_Record("Event_OtherPass"); }

void Event_HttpPass() { CallLog_Record("Event_HttpPass"); }
