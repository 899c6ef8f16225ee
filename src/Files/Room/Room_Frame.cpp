// The room's frame upkeep: queued activation changes move instances
// between the two lists and their elements to the matching end of their
// layer. Animations and timed destroys are recorded calls.
#include "Files/Base/Base_CallLog.h"
#include "Files/Object/Object_Deferred.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Room/Room_Main.h"

namespace {

// Puts the instance on the list its requested state names.
void ApplyActivation(void* user, CInstance* instance)
{
    CRoom* room = static_cast<CRoom*>(user);
    const uint32_t flags = instance->m_Instflags;
    const bool wantsDeactivated = (flags & INSTANCE_FLAG_DEACTIVATED) != 0;
    const bool onDeactivated = (flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST) != 0;
    if (wantsDeactivated && !onDeactivated && room->active.Contains(instance)) {
        room->DeactivateInstance(instance);
        room->ResortInstanceElement(instance);
    } else if (!wantsDeactivated && onDeactivated && room->deactivated.Contains(instance)) {
        room->ActivateInstance(instance);
        room->ResortInstanceElement(instance);
    }
}

}  // namespace

void CRoom::ReleaseDeactivatedInstances()
{
    CallLog_Record("CRoom::ReleaseDeactivatedInstances");
    Object_VisitQueuedDeactivated(ApplyActivation, this);
}

void CRoom::UpdateLayerAnimations() { CallLog_Record("CRoom::UpdateLayerAnimations"); }

void CRoom::ProcessTimedDestroys(int32_t) { CallLog_Record("CRoom::ProcessTimedDestroys"); }
