#include "Files/Room/Room_Lifecycle.h"

#include "Files/Base/Base_CallLog.h"

void Camera_RegisterBuiltins() { CallLog_Record("Camera_RegisterBuiltins"); }

bool Room_ResolveAfterLoad()
{
    CallLog_Record("Room_ResolveAfterLoad");
    return true;
}

void Room_FreeTable() { CallLog_Record("Room_FreeTable"); }
void Background_RefreshTextures() { CallLog_Record("Background_RefreshTextures"); }
