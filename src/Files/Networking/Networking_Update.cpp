/*
 * Runs one frame of networking over the socket table and keeps the count of messages the frame may
 * still handle. Network_Update refreshes the interfaces, takes the socket lock, refills the count,
 * visits the used slots and ends with the reliable-UDP step. The small budget functions share that
 * one count, which stops at zero.
 */
#include "Files/Networking/Networking_Update.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Networking/Networking_Reliable.h"
#include "Files/Networking/Networking_Server.h"
#include "Files/Networking/Networking_Socket.h"
#include "Files/Networking/Networking_Table.h"
#include "Platform/Platform_Mutex.h"

namespace {

int32_t s_frameMessagesLeft = NETWORK_MESSAGES_PER_FRAME;

}  // namespace

void Network_StartFrameBudget() { s_frameMessagesLeft = NETWORK_MESSAGES_PER_FRAME; }
int32_t Network_FrameMessagesLeft() { return s_frameMessagesLeft; }
void Network_TakeFrameMessage()
{
    if (s_frameMessagesLeft > 0)
        --s_frameMessagesLeft;
}

void Network_Update()
{
    CallLog_Record("Network_Update");
    const bool changed = Network_RefreshInterfaces();
    MutexGuard guard(Network_SocketMutex());
    Network_StartFrameBudget();
    for (SocketTableEntry& slot : g_SocketTable) {
        if (!slot.used)
            continue;
        if (zrSocket* socket = slot.socket) {
            if (changed && socket->multicast)
                socket->SyncMulticastGroups(Network_Interfaces());
            // Comes before the reading below, so a connect that completes here can be read in the
            // same frame.
            socket->UpdateConnection();
        }
        if (zrServer* server = slot.server) {
            if (changed && server->listener && server->listener->multicast)
                server->listener->SyncMulticastGroups(Network_Interfaces());
            server->Update();
            continue;
        }
        // Fetched again from the slot: if UpdateConnection released it, the null check below skips
        // it.
        zrSocket* socket = slot.socket;
        // A client is read by its server; a socket still connecting is not read.
        if (!socket || !socket->receiveBuffer || slot.owner || socket->connecting || socket->webSocketConnecting ||
            socket->handshakePending)
            continue;
        if (SocketType_IsStream(socket->type))
            socket->ReceiveStream(nullptr);
        else if (SocketType_IsDatagram(socket->type))
            socket->ReceiveDatagrams();
    }
    ReliableUDP_Update();
}
