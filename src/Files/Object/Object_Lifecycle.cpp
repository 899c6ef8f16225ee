/*
 * Each step records its name in the call log; preparation then reports success.
 */
#include "Files/Object/Object_Lifecycle.h"

#include "Files/Base/Base_CallLog.h"

bool Object_Prepare()
{
    CallLog_Record("Object_Prepare");
    return true;
}

void ObjectLists_Build() { CallLog_Record("ObjectLists_Build"); }

void ObjectLists_Free() { CallLog_Record("ObjectLists_Free"); }
