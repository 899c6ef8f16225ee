#include "Files/Networking/Networking_Update.h"

#include "Files/Base/Base_CallLog.h"

void Network_Update() { CallLog_Record("Network_Update"); }
