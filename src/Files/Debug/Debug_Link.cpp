/*
 * Forwards the debug server's calls to one installed handler table and keeps the run's token. Each
 * forwarder tests both the table and its slot, so a table may leave slots null. The token check
 * uses only its own state and works without handlers.
 */
#include "Files/Debug/Debug_Link.h"

#include "Files/Debug/Debug_Main.h"

#include <cstring>
#include <string>

namespace {
// Only the pointer is kept, so the table must outlive its use here.
const DebugLinkHandlers* s_handlers = nullptr;
std::string s_token;

uint32_t Word(const uint8_t* p)
{
    // A plain copy, since the words in a packet need not be aligned.
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}
}  // namespace

void Debug_InstallLinkHandlers(const DebugLinkHandlers* handlers) { s_handlers = handlers; }

void ProcessDebugPacket(DbgSocket* replies, const uint8_t* packet, int32_t length)
{
    if (s_handlers && s_handlers->processPacket)
        s_handlers->processPacket(replies, packet, length);
}

void VM_ClearBreakpointsForServer()
{
    if (s_handlers && s_handlers->clearBreakpoints)
        s_handlers->clearBreakpoints();
}

void Debug_SetPaused(bool paused)
{
    if (s_handlers && s_handlers->setPaused)
        s_handlers->setPaused(paused);
}

void DebuggerDestroyIPSocket()
{
    if (s_handlers && s_handlers->destroyAnnounceSocket)
        s_handlers->destroyAnnounceSocket();
}

void Debug_LinkConnectionChanged(bool connected)
{
    if (s_handlers && s_handlers->connectionChanged)
        s_handlers->connectionChanged(connected);
}

bool Debug_SetLinkToken(const char* token)
{
    if (!token || std::strlen(token) < size_t(DEBUG_TOKEN_MIN_LENGTH)) {
        s_token.clear();
        return false;
    }
    s_token = token;
    return true;
}

bool Debug_HasLinkToken() { return !s_token.empty(); }

bool Debug_LinkTokenMatches(const uint8_t* packet, int32_t length)
{
    // The header is five words, so shorter packets are refused before a word is read.
    if (s_token.empty() || !packet || length < 20)
        return false;
    if (Word(packet) != DEBUG_PACKET_MAGIC || Word(packet + 4) != DEBUG_PACKET_WORD ||
        Word(packet + 8) != uint32_t(length) || Word(packet + 12) != DEBUG_TOKEN_COMMAND)
        return false;
    const uint32_t n = Word(packet + 16);
    if (n != uint64_t(length) - 20)
        return false;
    // Every byte of the token is compared whatever the sent bytes are.
    uint32_t difference = n != s_token.size() ? 1u : 0u;
    for (size_t i = 0; i < s_token.size(); ++i) {
        // Bytes that were not sent count as zero, which keeps the read inside the packet; the
        // length mismatch has already set difference.
        const uint8_t sent = i < n ? packet[20 + i] : 0;
        difference |= uint32_t(sent ^ uint8_t(s_token[i]));
    }
    return difference == 0;
}
