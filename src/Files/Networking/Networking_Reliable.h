// Reliable UDP: numbered, checksummed datagrams resent every 3 s until the
// receiver acknowledges them; acknowledgements are gathered per sending
// peer and sent as a list once a second (or at once when 254 wait), and are
// themselves resent until acknowledged. Both ends must have it on.
//
// Datagram (little-endian, sent without the framing header):
//   0  u32 check: Crc32_Buffer over every byte from offset 4 on
//   4  u8  type: 0 plain (payload from 8), 1 reliable, 2 acknowledgement
//   5  3 zero bytes
//   8  s32 id (types 1 and 2), from one process-wide counter starting at 1
//   12 type 1: the payload; type 2: the acknowledged ids, 4 bytes each
//
// Outside input: datagrams shorter than their type's header are dropped
// unread; an acknowledgement cancels only resends of the socket it arrived
// on whose resolved destination is its sender; a socket's peers (at most
// 1,024, the oldest forgotten first) and resend entries go with the socket.
// Main thread, under SocketMutex.
#pragma once

#include <cstdint>

constexpr int32_t RELIABLE_HEADER_SIZE = 12;
constexpr int32_t RELIABLE_PLAIN_HEADER_SIZE = 8;
constexpr float RELIABLE_RESEND_INTERVAL = 3.0f;
constexpr float RELIABLE_ACK_INTERVAL = 1.0f;
constexpr int32_t RELIABLE_RING_SIZE = 255;
constexpr int32_t RELIABLE_MAX_PEERS_PER_SOCKET = 1024;
enum : uint8_t { RELIABLE_TYPE_PLAIN = 0, RELIABLE_TYPE_RELIABLE = 1, RELIABLE_TYPE_ACK = 2 };

// The payload of a received datagram (running to its end), or null when it
// is dropped (corrupt, a duplicate, an acknowledgement, unknown).
const uint8_t* ReliableUDP_Receive(int32_t socketId, const uint8_t* datagram, int32_t length, const char* sender,
                                   int32_t senderPort);
// False for a duplicate id from that peer.
bool ReliableUDP_MarkReceived(int32_t socketId, const char* host, int32_t port, int32_t id);
// The reliable send path of network_send_udp: the payload bytes sent, -4
// when 12 or fewer went, or the negative send result.
int32_t ReliableUDP_Send(int32_t socketId, const char* host, int32_t port, const uint8_t* data, int32_t size);
// Sends a buffer's bytes (-1: its used size) as one unframed datagram, as
// network_send_udp_raw does; -1 when the buffer is gone.
int32_t ReliableUDP_SendRaw(int32_t socketId, const char* host, int32_t port, int32_t buffer, int32_t size);
// Takes ownership of the buffer.
void ReliableUDP_QueueResend(int32_t socketId, const char* host, int32_t port, int32_t buffer, int32_t id);
// The acknowledgement and resend timers, once a frame.
void ReliableUDP_Update();
// Frees the socket's peers and resend entries.
void ReliableUDP_ForgetSocket(int32_t socketId);
// Takes the next id.
int32_t ReliableUDP_NextId();

// For tests: peers and waiting resends (of one socket; -1 all).
int32_t ReliableUDP_PeerCount(int32_t socketId);
int32_t ReliableUDP_ResendCount(int32_t socketId);
