#include "Files/Networking/Networking_Lifecycle.h"

#include "Files/Base/Base_CallLog.h"

void Network_FreeAllSockets() { CallLog_Record("Network_FreeAllSockets"); }
