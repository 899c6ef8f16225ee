// What the debug server calls of the remote debugger link: the reply sink
// of an inbound packet, packet dispatch, the link's reactions to a debugger
// client leaving or proving itself, and the run's token. The link itself
// (Files/DebugLink) installs the handlers when it starts; without it
// every entry point does nothing. Main thread (or the debugger thread while
// a modal dialog holds the main thread).
#pragma once

#include <cstdint>

// Where the replies to one inbound packet go.
class DbgSocket {
public:
    virtual ~DbgSocket() = default;
    // Bytes written, or negative.
    virtual int32_t Write(const void* data, int32_t length) = 0;
    // A heap copy that stays usable while the client is connected (for a
    // packet answered later), or null.
    virtual DbgSocket* Keep() const { return nullptr; }
};

// One inbound debugger packet (second framed form, whole).
void ProcessDebugPacket(DbgSocket* replies, const uint8_t* packet, int32_t length);
// Every breakpoint goes when the debugger leaves.
void VM_ClearBreakpointsForServer();
void Debug_SetPaused(bool paused);
// Stops announcing the runner and frees the announce socket.
void DebuggerDestroyIPSocket();

struct DebugLinkHandlers {
    void (*processPacket)(DbgSocket* replies, const uint8_t* packet, int32_t length);
    void (*clearBreakpoints)();
    void (*setPaused)(bool paused);
    void (*destroyAnnounceSocket)();
    // After Debug_SetConnected changed the state.
    void (*connectionChanged)(bool connected);
};
void Debug_InstallLinkHandlers(const DebugLinkHandlers* handlers);

// The per-run token a debugger client must send first. Shorter than 16
// characters (or null) clears it, and then no client is taken.
constexpr int32_t DEBUG_TOKEN_MIN_LENGTH = 16;
constexpr uint32_t DEBUG_PACKET_MAGIC = 0xBE11C0DEu;
constexpr uint32_t DEBUG_PACKET_WORD = 44;
// The token packet: magic, 44, total length, command 0, u32 n, n bytes.
constexpr uint32_t DEBUG_TOKEN_COMMAND = 0;
bool Debug_SetLinkToken(const char* token);
bool Debug_HasLinkToken();
// Whether the packet is the token packet with the run's token (compared in
// constant time over the token's length).
bool Debug_LinkTokenMatches(const uint8_t* packet, int32_t length);
