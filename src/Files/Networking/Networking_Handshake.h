// The connection handshake's messages, shared by the client and server
// sides. Integers are little-endian.
//   greeting      server to client, 18 bytes: "QF:Studio-Connect" and its zero
//   answer        client to server, 16 bytes: word 1, word 2, 16, 0
//   confirmation  server to client, 12 bytes: word 1, word 2, 12
//   refusal       server to client, 6 bytes: "QF:BYE", then the server closes
// The four words only let each end recognise a runner of this engine.
#pragma once

#include <cstdint>

inline constexpr char kHandshakeGreeting[18] = "QF:Studio-Connect";
inline constexpr char kHandshakeRefusal[6] = {'Q', 'F', ':', 'B', 'Y', 'E'};
inline constexpr uint32_t kHandshakeAnswerWord1 = 0x51465343u;  // "CSFQ"
inline constexpr uint32_t kHandshakeAnswerWord2 = 0x0C0FFEE1u;
inline constexpr uint32_t kHandshakeConfirmWord1 = 0x51464F4Bu;  // "KOFQ"
inline constexpr uint32_t kHandshakeConfirmWord2 = 0xBADC0DE5u;
inline constexpr uint32_t kHandshakeAnswerSize = 16;
inline constexpr uint32_t kHandshakeConfirmSize = 12;

// Framed messages: the engine's header and the debugger's.
inline constexpr uint32_t kFrameMagic = 0xDEADC0DEu;
inline constexpr uint32_t kFrameHeaderSize = 12;
inline constexpr uint32_t kDebugFrameMagic = 0xBE11C0DEu;
inline constexpr uint32_t kDebugFrameWord = 44;
