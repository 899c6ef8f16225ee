// The network built-ins and their registration.
#pragma once

#include <cstdint>

// Clears the socket table (freeing what it holds) and registers the 17
// network built-ins.
void Network_RegisterFunctions();

// The worker of network_send_udp (framed) and network_send_udp_raw: the
// datagram's length (header included when framed), the payload bytes on a
// reliable socket, or negative. `name` is the built-in's, for its log line.
int32_t Network_SendUDP(int32_t socket, const char* host, int32_t port, int32_t buffer, int32_t size, bool framed,
                        const char* name);

// The registration rows in order (one golden test).
struct BuiltinTableEntry;
const BuiltinTableEntry* Network_FunctionRows(int32_t* count);
