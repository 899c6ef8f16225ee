// The debugger link's packet dispatch over any bytes after the token: the
// first byte picks the command (0..23), the rest are its arguments. Peer
// addresses, counts, strings and code buffers all come from the input.
// A watch's code may loop: as for the bytecode target, the message pump
// abandons an input after 64K branches.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/VM_Call.h"
#include "Files/Debug/Debug_Breakpoint.h"
#include "Files/Debug/Debug_Link.h"
#include "Files/DebugLink/Debug_LinkMain.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct BranchBudgetSpent {};
int s_pumps = 0;

class NullSink : public DbgSocket {
public:
    int32_t Write(const void*, int32_t length) override { return length; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool setup = [] {
        Error_SetHook([](const char*) {});
        Console_SetSink([](unsigned char, const char*) {});
        DebugLink_Install();
        VM_SetMessagePump([] {
            if (++s_pumps > 16)
                throw BranchBudgetSpent{};
        });
        return true;
    }();
    (void)setup;
    if (size < 1 || size > 65536)
        return 0;
    std::vector<uint8_t> packet(16 + size - 1);
    const uint32_t words[4] = {DEBUG_PACKET_MAGIC, DEBUG_PACKET_WORD, uint32_t(packet.size()), uint32_t(data[0] % 24)};
    std::memcpy(packet.data(), words, 16);
    if (size > 1)
        std::memcpy(packet.data() + 16, data + 1, size - 1);
    NullSink sink;
    s_pumps = 0;
    try {
        ProcessDebugPacket(&sink, packet.data(), int32_t(packet.size()));
    } catch (const BranchBudgetSpent&) {
    }
    VMBreakpoint_RemoveAll();
    return 0;
}
