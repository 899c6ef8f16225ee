#include "Files/Run/Run_Lifecycle.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Run/Run_Deferred.h"

void Run_StartGame(bool restart) { CallLog_Record(restart ? "Run_StartGame(restart)" : "Run_StartGame"); }
void Run_FreePersistentInstances() { CallLog_Record("Run_FreePersistentInstances"); }
void Run_ClearDeferredLists()
{
    CallLog_Record("Run_ClearDeferredLists");
    Run_ClearChangeLists();
}
