// Connecting, synchronously or finished frame by frame, and the client side
// of the connection handshake (messages in Networking_Handshake.h).
//
// Client states: not connected -> connecting (TCP) or WebSocket connecting
// -> handshake step 0, 1 (waiting for the greeting), 3 (waiting for the
// confirmation), when the handshake is used -> connected. Any failure closes
// the handle; an asynchronous attempt then posts "failed".
#include "Files/Networking/Networking_Socket.h"

#include "Files/Base/Base_Console.h"
#include "Files/Networking/Networking_Handshake.h"
#include "Files/Networking/Networking_Table.h"
#include "Files/Networking/Networking_WebSocket.h"
#include "Platform/Platform_Timing.h"

#include <cstring>
#include <stdexcept>

namespace {

// Microseconds are cut to whole milliseconds before a strict compare: with a timeout of 4000,
// 4000999 us gives 4000 and is still in time, 4001000 us gives 4001 and is not.
bool StepTimedOut(int64_t start, int64_t now) { return (now - start) / 1000 > int64_t(g_network_connect_timeout); }

// Least significant byte first, whatever the host's byte order: 10 00 00 00 (hex) reads as 16.
uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void WriteU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

// Returns 0 for success and a negative number for failure. With g_network_async_connect set, 0
// means only that the attempt has begun; UpdateConnection carries it on and posts the outcome.
// Otherwise the call blocks until the connection, and the handshake if asked for, is done.
int32_t zrSocket::ConnectWrap(const char* target, int32_t portArgument, bool handshake)
{
    const bool webSocket = SocketType_IsWebSocket(type);
    if (webSocket) {
        try {
            // Parsed into a local first: if Parse throws, the url held from before is neither
            // deleted nor replaced.
            WebSocketURL parsed = WebSocketURL::Parse(target, type == eSocketType_wss);
            delete url;
            url = new WebSocketURL(std::move(parsed));
        } catch (const std::runtime_error&) {
            g_OutputConsole.Output("Unable to parse WebSocket URL '%s'\n", target);
            return -1;
        }
        // Only port 80 moves to 443 with the upgrade; a URL naming 8080 keeps it. This must come
        // before the argument below, which overrides the port either way.
        if (type == eSocketType_wss && !url->secure) {
            g_OutputConsole.Output("Socket type is eSocketType_wss, but URL (%s) is insecure - upgrading to wss://\n", target);
            url->secure = 1;
            if (url->port == 80)
                url->port = 443;
        }
        if (portArgument != 0)
            url->port = uint16_t(portArgument);
    }
    useHandshake = handshake;
    // Both the synchronous wait below and UpdateConnection measure the connect timeout from here,
    // so it is set before the attempt starts.
    connectStart = Timing_GetMicroseconds();

    if (webSocket) {
        DeleteWebSocketClient();
        // The limit applies to the payload alone, so 12 is added for the frame header that
        // UnpackQFS strips. The sum is 64-bit, so a limit near INT32_MAX does not overflow.
        webSocketClient = WebSocketClient_Create(id, *url, webSocketProtocol, int64_t(messageSizeLimit) + 12,
                                                 g_network_connect_timeout);
        webSocketConnecting = true;
    } else {
        const int32_t rc = ConnectWithTimeout(target, portArgument);
        if (rc != 0) {
            // A positive error code becomes -1, so that callers can take any negative result as
            // failure.
            const int32_t result = rc > 0 ? -1 : rc;
            g_OutputConsole.Output("Socket ConnectWrap failed error:%d\n", result);
            return result;
        }
    }
    if (g_network_async_connect) {
        g_OutputConsole.Output("ConnectWrap with g_network_async_connect setting handshake state to %d %d\n", int(useHandshake), id);
        return 0;
    }
    if (webSocket) {
        g_OutputConsole.Output("Socket(%d): Waiting for synchronous connection to %s to complete...\n", id, url->host.c_str());
        uint8_t result = 0;
        // The result stays 0 while pending and is 1 once connected. Running out of time leaves it
        // at 0, which the test after the loop treats like a refusal.
        while (result == 0) {
            if (Timing_GetMicroseconds() >= connectStart + int64_t(g_network_connect_timeout) * 1000)
                break;
            result = webSocketClient->WaitForConnection(50);
            Network_PollServers();
        }
        webSocketConnecting = false;
        if (result != 1) {
            DeleteWebSocketClient();
            return -1;
        }
    }
    if (useHandshake) {
        handshakeStep = 0;
        int32_t step;
        // Step 1 means call again, 2 done, 0 failed. The connect timeout no longer counts here:
        // ProcessQFSHandshake times each of its two waits by itself, so the whole call can outlast
        // a single timeout.
        while ((step = ProcessQFSHandshake()) == 1) {
            Network_PollServers();
            // A step waits for bytes from the peer: 1 ms between looks, never a spin.
            Sleep(1);
        }
        if (step == 0) {
            DeleteWebSocketClient();
            webSocketConnecting = false;
            CloseHandle();
            return -1;
        }
    }
    g_OutputConsole.Output("Socket(%d): Synchronous connection completed\n", id);
    return 0;
}

// Moves an asynchronous attempt on without waiting. The flags connecting, webSocketConnecting and
// handshakePending say which stage is open, and the blocks run in that order, so a connection
// completed in this call also takes its first handshake step in it.
void zrSocket::UpdateConnection()
{
    const int64_t now = Timing_GetMicroseconds();
    const bool within = now - connectStart <= int64_t(g_network_connect_timeout) * 1000;
    if (connecting) {
        const int32_t polled = PollConnect();
        // The poll is looked at before the deadline, so a connection that completes late still
        // counts; only a pending one can time out.
        if (polled == 0) {
            if (within)
                return;
            g_OutputConsole.Output("Socket(%d): Socket connection timed out (start=%lld, now=%lld)\n", id,
                                   (long long)connectStart, (long long)now);
            connecting = false;
            CloseHandle();
            Network_PostConnectResultEvent(id, false);
            return;
        }
        connecting = false;
        if (polled < 0) {
            CloseHandle();
            Network_PostConnectResultEvent(id, false);
            return;
        }
        // With a handshake the success event is held back until step 2 below, so the attempt
        // reports one result, not two.
        if (useHandshake) {
            handshakeStep = 0;
            handshakePending = true;
        } else {
            Network_PostConnectResultEvent(id, true);
        }
    }
    if (webSocketConnecting && webSocketClient) {
        const uint8_t polled = webSocketClient->PollConnection();
        // As for TCP, the timeout applies only while the poll still answers 0.
        if (polled == 0 && !within) {
            g_OutputConsole.Output("Socket(%d): WebSocket connection timed out (start=%lld, now=%lld)\n", id,
                                   (long long)connectStart, (long long)now);
            DeleteWebSocketClient();
            webSocketConnecting = false;
            Network_PostConnectResultEvent(id, false);
        } else if (polled == 1) {
            webSocketConnecting = false;
            if (useHandshake) {
                handshakeStep = 0;
                handshakePending = true;
            } else {
                Network_PostConnectResultEvent(id, true);
            }
        } else if (polled == 2) {
            DeleteWebSocketClient();
            webSocketConnecting = false;
            Network_PostConnectResultEvent(id, false);
        }
    }
    if (handshakePending) {
        const int32_t step = ProcessQFSHandshake();
        // Step 1 matches neither branch: handshakePending stays set and the next call tries again.
        if (step == 0) {
            DeleteWebSocketClient();
            webSocketConnecting = false;
            CloseHandle();
            handshakePending = false;
            Network_PostConnectResultEvent(id, false);
        } else if (step == 2) {
            Network_PostConnectResultEvent(id, true);
            handshakePending = false;
        }
    }
}

// Reads one handshake message of exactly n bytes: 2 when the buffer is filled, 1 when there is not
// enough yet, 0 on failure.
int32_t zrSocket::ReadHandshakeBytes(uint8_t* buffer, int32_t n)
{
    if (webSocketClient) {
        const uint8_t* data;
        int32_t length;
        bool isText;
        if (!webSocketClient->Receive(&data, &length, &isText))
            return 1;
        // A WebSocket message arrives whole, so another length can't be completed by waiting and
        // fails at once.
        if (length != n)
            return 0;
        std::memcpy(buffer, data, size_t(n));
        return 2;
    }
    // A partial message is left unread in the socket until all n bytes are there, so no half-read
    // state has to be kept between calls. Bytes after the n also stay, for the next read.
    if (BytesAvailable() < n)
        return 1;
    return Recv(buffer, n, 0) == n ? 2 : 0;
}

// Takes at most one step per call and never waits; ConnectWrap and UpdateConnection repeat it
// while it returns 1. handshakeStep goes 0, 1, 3, and stepStart holds when the current wait began.
int32_t zrSocket::ProcessQFSHandshake()
{
    const int64_t now = Timing_GetMicroseconds();
    switch (handshakeStep) {
    case 0:
        stepStart = now;
        if (!useHandshake) {
            g_OutputConsole.Output("ProcessQFSHandshake shouldn't happen %d\n", id);
            return 2;
        }
        g_OutputConsole.Output("Starting QFS handshake for socket(%d) at t=%lld\n", id, (long long)now);
        handshakeStep = 1;
        return 1;
    case 1: {
        uint8_t greeting[sizeof(kHandshakeGreeting)];
        const int32_t got = ReadHandshakeBytes(greeting, int32_t(sizeof(greeting)));
        // The time is checked only when nothing could be read, so a greeting already here is
        // accepted even past the timeout.
        if (got == 1) {
            if (StepTimedOut(stepStart, now)) {
                g_OutputConsole.Output("Socket(%d): Handshake step 1 timed out (start=%lld, now=%lld).\n", id,
                                       (long long)stepStart, (long long)now);
                return 0;
            }
            return 1;
        }
        if (got == 0 || std::memcmp(greeting, kHandshakeGreeting, sizeof(greeting)) != 0) {
            g_OutputConsole.Output("Socket(%d): Handshake step 1 failed (format mismatch).\n", id);
            return 0;
        }
        // Four little-endian words: two signature words, the answer's own size, and zero. It goes
        // out without a frame header, since the server side takes the first kHandshakeAnswerSize
        // bytes as they are.
        uint8_t answer[kHandshakeAnswerSize];
        WriteU32(answer, kHandshakeAnswerWord1);
        WriteU32(answer + 4, kHandshakeAnswerWord2);
        WriteU32(answer + 8, kHandshakeAnswerSize);
        WriteU32(answer + 12, 0);
        if (webSocketClient)
            webSocketClient->Send(answer, int32_t(sizeof(answer)), false);
        else
            Send(answer, int32_t(sizeof(answer)));
        g_OutputConsole.Output("Socket(%d): Handshake step 1 completed.\n", id);
        // Restarting the clock gives the confirmation a full timeout of its own, however long the
        // greeting took.
        stepStart = now;
        handshakeStep = 3;
        return 1;
    }
    case 3: {
        uint8_t confirmation[kHandshakeConfirmSize];
        const int32_t got = ReadHandshakeBytes(confirmation, int32_t(sizeof(confirmation)));
        if (got == 1) {
            if (StepTimedOut(stepStart, now)) {
                g_OutputConsole.Output("Socket(%d): Handshake step 2 timed out (start=%lld, now=%lld).\n", id,
                                       (long long)stepStart, (long long)now);
                return 0;
            }
            return 1;
        }
        if (got == 2) {
            const uint32_t w1 = ReadU32(confirmation), w2 = ReadU32(confirmation + 4), w3 = ReadU32(confirmation + 8);
            // The third word must repeat the message's own size, as in the answer sent above.
            if (w1 == kHandshakeConfirmWord1 && w2 == kHandshakeConfirmWord2 && w3 == kHandshakeConfirmSize) {
                g_OutputConsole.Output("ProcessQFSHandshakeData2 returning true %d\n", id);
                g_OutputConsole.Output("Socket(%d): Handshake completed.\n", id);
                return 2;
            }
            g_OutputConsole.Output("ProcessQFSHandshakeData2 failed SIG1 %d SIG2 %d Size %d\n", int32_t(w1), int32_t(w2), int32_t(w3));
        }
        // Reached by a failed read as well as by wrong words; the log counts this as step 2
        // although handshakeStep is 3.
        g_OutputConsole.Output("Socket(%d): Handshake step 2 failed (format mismatch).\n", id);
        return 0;
    }
    default:
        return 1;
    }
}
