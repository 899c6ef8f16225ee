/*
 * Walks the socket table by index and frees each slot in use, after recording the call.
 */
#include "Files/Networking/Networking_Lifecycle.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Networking/Networking_Table.h"

void Network_FreeAllSockets()
{
    CallLog_Record("Network_FreeAllSockets");
    for (int32_t i = 0; i < SOCKET_TABLE_SIZE; ++i)
        if (g_SocketTable[i].used)
            FreeSocket(i);
}
