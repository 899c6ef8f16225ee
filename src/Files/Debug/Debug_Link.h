// What the debug server calls of the remote debugger link: the reply sink
// of an inbound packet, packet dispatch, and the link's reactions to a
// debugger client leaving or finishing its handshake. Recorded calls
// (Base_CallLog.h) until the link grows them. Main thread only.
#pragma once

#include <cstdint>

// Where the replies to one inbound packet go.
class DbgSocket {
public:
    virtual ~DbgSocket() = default;
    // Bytes written, or negative.
    virtual int32_t Write(const void* data, int32_t length) = 0;
};

// One inbound debugger packet (second framed form, whole).
void ProcessDebugPacket(DbgSocket* replies, const uint8_t* packet, int32_t length);
// Every breakpoint goes when the debugger leaves.
void VM_ClearBreakpointsForServer();
void Debug_SetPaused(bool paused);
// Stops announcing the runner and frees the announce socket.
void DebuggerDestroyIPSocket();
