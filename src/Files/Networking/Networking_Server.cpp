#include "Files/Networking/Networking_Server.h"

#include "Files/Base/Base_CallLog.h"

void zrServer::HandleClientData(zrSocket*, const uint8_t*, int32_t, int32_t) { CallLog_Record("zrServer::HandleClientData"); }
