#include "Files/Networking/Networking_Table.h"

#include "Files/Networking/Networking_Socket.h"
#include "Platform/Platform_Mutex.h"

SocketTableEntry g_SocketTable[SOCKET_TABLE_SIZE];

int32_t g_network_connect_timeout = 50000;
bool g_network_async_connect = false;
bool g_network_winsock_started = false;

Mutex* Network_SocketMutex()
{
    static Mutex* mutex = Mutex::Create("SocketMutex");
    return mutex;
}

int32_t SocketTable_Alloc()
{
    MutexGuard guard(Network_SocketMutex());
    for (int32_t i = 0; i < SOCKET_TABLE_SIZE; ++i) {
        SocketTableEntry& slot = g_SocketTable[i];
        if (slot.used)
            continue;
        slot = SocketTableEntry{true, nullptr, nullptr, nullptr};
        return i;
    }
    return -1;
}

void Network_PollServers()
{
    // Servers come with the socket table's built-ins; no slot holds one yet.
    MutexGuard guard(Network_SocketMutex());
}

bool Network_IsWindows8OrNewer() { return true; }

std::vector<NetworkDataRecord>& Network_DataRecords()
{
    static std::vector<NetworkDataRecord> records;
    return records;
}

std::vector<NetworkConnectResultRecord>& Network_ConnectResultRecords()
{
    static std::vector<NetworkConnectResultRecord> records;
    return records;
}

void Network_PostConnectResultEvent(int32_t socketId, bool succeeded)
{
    MutexGuard guard(Network_SocketMutex());
    Network_ConnectResultRecords().push_back({socketId, succeeded});
}
