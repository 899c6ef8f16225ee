// The server that accepts clients into the socket table. What the sockets
// call of it so far; the server itself grows here.
#pragma once

#include <cstdint>

class zrSocket;

class zrServer {
public:
    // What a client's message means in the client's state. A recorded call
    // until servers exist (nothing makes one yet).
    void HandleClientData(zrSocket* client, const uint8_t* data, int32_t length, int32_t messageType);
};
