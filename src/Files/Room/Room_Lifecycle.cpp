/*
 * Records the texture refresh by name and does nothing else.
 */
#include "Files/Room/Room_Lifecycle.h"

#include "Files/Base/Base_CallLog.h"

void Background_RefreshTextures() { CallLog_Record("Background_RefreshTextures"); }
