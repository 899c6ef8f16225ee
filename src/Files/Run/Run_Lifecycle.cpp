#include "Files/Run/Run_Lifecycle.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Run/Run_Deferred.h"

bool Run_StartGame(bool restart)
{
    CallLog_Record(restart ? "Run_StartGame(restart)" : "Run_StartGame");
    return true;
}
void Run_FreePersistentInstances() { CallLog_Record("Run_FreePersistentInstances"); }
void Run_ClearDeferredLists()
{
    CallLog_Record("Run_ClearDeferredLists");
    Run_ClearChangeLists();
}
