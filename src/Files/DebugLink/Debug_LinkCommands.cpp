/*
 * Answers the debugger's binary requests. A packet whose header checks out is either dispatched at
 * once or, when it arrives off the main thread and needs script state, copied and held until the
 * main thread runs it. Most commands read their arguments through one bounds-checked cursor and
 * append the answer to a growing buffer, whose size word is filled in just before sending. The
 * cursor reaches the command handlers through a thread-local pointer, so a batch of sub-commands
 * shares one cursor and one reply.
 */
#include "Files/Base/Base_Console.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/VM_DebugCode.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Debug/Debug_Breakpoint.h"
#include "Files/Debug/Debug_Frame.h"
#include "Files/Debug/Debug_Link.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/DebugLink/Debug_LinkInternal.h"
#include "Files/DebugLink/Debug_Writers.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/MemoryManager.h"
#include "Platform/MemoryManager_Stats.h"
#include "ui/FlexPanel.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Starting size of a reply; the buffers are created with BUFFER_GROW because pixel and variable
// dumps can exceed it.
constexpr int32_t kReplyBytes = 128 * 1024;
// A request opens with four 32-bit words: magic, packet word, total length and command. The
// arguments start after them.
constexpr uint32_t kHeaderBytes = 16;

// Bounded reads of a request: every count and length is checked against the
// bytes left; a short read marks the request bad and answers zeros.
struct Request {
    const uint8_t* p;
    uint32_t n;
    // Starts past the header, so a Request built from a whole packet is ready to read its first
    // argument.
    uint32_t at = kHeaderBytes;
    bool ok = true;

    // The comparison comes first because the subtraction is unsigned: with n = 0 and at = 16 it
    // would wrap to a huge count instead of giving 0.
    uint32_t Left() const { return at <= n ? n - at : 0; }
    // Failure is sticky: once ok is false each later read gives zero and leaves the cursor where
    // it is. A handler can therefore read all its fields and test ok once. The copy goes through
    // memcpy since the cursor may not be aligned for T.
    template <typename T>
    T Get()
    {
        T v{};
        if (!ok || Left() < sizeof(T)) {
            ok = false;
            return v;
        }
        std::memcpy(&v, p + at, sizeof(T));
        at += sizeof(T);
        return v;
    }
    uint32_t U32() { return Get<uint32_t>(); }
    int32_t S32() { return Get<int32_t>(); }
    // A count of items of at least itemBytes each, cut to what can be there.
    uint32_t Count(uint32_t itemBytes)
    {
        const uint32_t c = U32();
        // With 20 bytes left and items of 8, at most 2 fit. A claimed count of 5 then returns 2
        // and marks the request bad, so the caller's loop stays short and reads zeros.
        const uint32_t fit = itemBytes ? Left() / itemBytes : c;
        if (c > fit) {
            ok = false;
            return fit;
        }
        return c;
    }
    std::string Text()
    {
        const uint32_t count = U32();
        if (!ok || count > Left()) {
            ok = false;
            return std::string();
        }
        // The text ends at its first NUL, yet the cursor skips the full count: 4 bytes holding
        // "ab" and two NULs give "ab" and move on by 4.
        const char* s = reinterpret_cast<const char*>(p + at);
        at += count;
        return std::string(s, strnlen(s, count));
    }
};

// The request buffer a data command reads (the batch reader advances it).
thread_local Request* t_request = nullptr;

// Reads an unaligned 32-bit word with no bounds check; the caller must know that four bytes are
// there.
uint32_t Word(const uint8_t* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// Puts the final size over the zero left at offset 4 and writes the reply out. Call it last, since
// bytes added afterwards would be neither counted nor sent.
void Send(DbgSocket* replies, IBuffer* reply)
{
    DebugOut_Patch(reply, 4, reply->usedSize);
    replies->Write(reply->data, int32_t(reply->usedSize));
}

// Lays down the 12-byte reply header: magic, a zero that Send later replaces with the size, and
// the command being answered. Offset 4 must stay the size word.
void BeginReply(IBuffer* reply, uint32_t command)
{
    DebugOut_U32(reply, DEBUG_PACKET_MAGIC);
    DebugOut_U32(reply, 0);
    DebugOut_U32(reply, command);
}

// The collector's table holds the object (peer addresses are never followed
// before this says so).
bool KnownObject(uint64_t address)
{
    // Zero is refused before the scan, because an empty slot holds null and would match it.
    if (!address)
        return false;
    for (int32_t i = 0; i < g_GCSlotTable.capacity; ++i)
        if (reinterpret_cast<uintptr_t>(g_GCSlotTable.entries[i]) == address)
            return true;
    return false;
}

// The peer names an array by its record, not by the collected object that holds it. The scan
// therefore looks inside each array holder and hands back the pointer found there, or null when no
// holder has that record.
ValueArray* KnownArray(uint64_t address)
{
    if (!address)
        return nullptr;
    for (int32_t i = 0; i < g_GCSlotTable.capacity; ++i) {
        ZRObjectBase* o = g_GCSlotTable.entries[i];
        if (o && o->objectKind == OBJECT_KIND_ARRAY_HOLDER) {
            ValueArray* record = static_cast<GCArrayThing*>(o)->record;
            if (record && reinterpret_cast<uintptr_t>(record) == address)
                return record;
        }
    }
    return nullptr;
}

// Shared by the frame status and the paused state reply, so both carry the figures in one layout:
// used as 32 bits, then pooled as 64.
void WriteMemory(IBuffer* reply)
{
    int64_t used = 0, pooled = 0, peak = 0;
    Debug_GetMemoryStats(&used, &pooled, &peak);
    DebugOut_U32(reply, uint32_t(used));
    DebugOut_U64(reply, uint64_t(pooled));
}

void FrameStatus(IBuffer* reply, Request& r)
{
    const uint32_t tag = r.U32();
    const int32_t switches = r.S32();
    DebugOut_U32(reply, g_DebugPaused ? 1 : 0);
    DebugOut_U32(reply, tag);
    DebugOut_U32(reply, uint32_t(g_DebugLink.fpsSamples.size()));
    for (float f : g_DebugLink.fpsSamples)
        DebugOut_F32(reply, f);
    // Emptied once written, so a sample goes out in one reply only. This also makes room again, as
    // the poll stops adding when the list is full.
    g_DebugLink.fpsSamples.clear();
    const DebugLinkHost& host = DebugLink_Host();
    DebugOut_S32(reply, host.fps ? host.fps() : 0);
    WriteMemory(reply);
    Debug_WriteQueuedOutput(reply, true);
    Debug_WriteConsoleOutput(reply);
    // A request cut short would read as switches = 0 and change both settings, so they are left
    // alone. Bit 1 is inverted: switches = 3 turns the profiler on and frame pacing off, while 0
    // does the opposite.
    if (r.ok) {
        Profiler_SetEnabled((switches & 1) != 0);
        if (host.setFramePacing)
            host.setFramePacing((switches & 2) == 0);
    }
    // The profiler writes through a plain callback, so the lambda captures nothing and gets the
    // reply buffer through the context argument.
    Profiler_WriteDebuggerReply(
        [](void* context, const void* bytes, int32_t length) {
            DebugOut_Bytes(static_cast<IBuffer*>(context), bytes, uint32_t(length));
        },
        reply);
}

// Each id is echoed and followed by 1 and the instance, or by 0 alone when it is negative or not
// found. The debugger can so match answers to its list even when instances have gone.
void Instances(IBuffer* reply, Request& r)
{
    const uint32_t count = r.Count(4);
    DebugOut_U32(reply, count);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t id = r.S32();
        DebugOut_U32(reply, uint32_t(id));
        CInstance* instance = id >= 0 ? InstanceMap_Find(id) : nullptr;
        if (instance) {
            DebugOut_U32(reply, 1);
            Debug_WriteInstance(reply, instance);
        } else {
            DebugOut_U32(reply, 0);
        }
    }
}

void Structs(IBuffer* reply, Request& r)
{
    const uint32_t count = r.Count(8);
    DebugOut_U32(reply, count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t address = r.Get<uint64_t>();
        DebugOut_U64(reply, address);
        auto* object = reinterpret_cast<ZRObjectBase*>(uintptr_t(address));
        // The order of the test matters: the cast above reads nothing, and objectKind may be read
        // only after the collector's table has confirmed the address.
        if (KnownObject(address) && object->objectKind <= 29) {
            DebugOut_U32(reply, 1);
            Debug_WriteObjectVariables(reply, object, true);
        } else {
            DebugOut_U32(reply, 0);
        }
    }
}

// Evaluates watch expressions sent as code. Each answer repeats the watch's id, followed by the
// resulting value.
void Watches(IBuffer* reply, Request& r)
{
    const uint32_t count = r.Count(8);
    DebugOut_U32(reply, count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = r.U32();
        RValue result;
        size_t used = 0;
        Debug_ReadCodeBuffer(r.p + r.at, r.Left(), &used, &result, true);
        // The code carries no length that is read here; the evaluator reports how many bytes it
        // took, and the next watch starts right after them.
        r.at += uint32_t(used);
        // Clears the failure mark after each watch, so one bad expression doesn't leave it set for
        // the next watch or for the game.
        Code_DebugSetEvaluationFailed(false);
        DebugOut_U32(reply, id);
        Value_WriteDebug(reply, &result);
    }
}

// The leading word tells the debugger which layout follows: 1 for memory figures and the full VM
// state, 0 for just the parts chosen by the switches.
void State(IBuffer* reply, Request& r)
{
    const int32_t switches = r.S32();
    DebugOut_U32(reply, g_DebugPaused ? 1 : 0);
    if (g_DebugPaused) {
        WriteMemory(reply);
        Debug_WriteVMState(reply, switches);
    } else {
        Debug_WriteStateParts(reply, switches);
    }
}

void Arrays(IBuffer* reply, Request& r)
{
    const uint32_t count = r.Count(12);
    DebugOut_U32(reply, count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t address = r.Get<uint64_t>();
        // Each entry is 12 bytes, an address and one more word. The word has to be consumed to
        // keep the cursor on entry boundaries.
        r.S32();
        DebugOut_U64(reply, address);
        ValueArray* array = KnownArray(address);
        // An unknown address or an array without items gives 0, so the reply still has its three
        // words but no values.
        const uint32_t n = array && array->items ? uint32_t(array->length) : 0;
        DebugOut_U32(reply, n);
        DebugOut_U32(reply, 0);
        DebugOut_U32(reply, n);
        for (uint32_t k = 0; k < n; ++k)
            Value_WriteDebug(reply, &array->items[k]);
    }
}

// Sends a view of each requested structure, starting at the given position. An unlisted kind gets
// the three echoed words and no body. The kind numbers are the same ones SetDataStructureValue
// takes, so the two switches must change together.
void DataStructures(IBuffer* reply, Request& r)
{
    const uint32_t count = r.Count(12);
    DebugOut_U32(reply, count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t kind = r.U32();
        const int32_t index = r.S32();
        const int32_t start = r.S32();
        DebugOut_U32(reply, kind);
        DebugOut_U32(reply, uint32_t(index));
        DebugOut_U32(reply, uint32_t(start < 0 ? 0 : start));
        switch (kind) {
        case 0: Debug_WriteDSList(reply, index, start); break;
        case 1: Debug_WriteDSMap(reply, index, start); break;
        case 2: Debug_WriteDSStack(reply, index, start); break;
        case 3: Debug_WriteDSQueue(reply, index, start); break;
        case 4: Debug_WriteDSPriority(reply, index, start); break;
        case 5: Debug_WriteDSGrid(reply, index, start); break;
        default: break;
        }
    }
}

// Sends one block of up to 1024 bytes from each requested buffer, after its size, type, alignment
// and position. The own argument is the storage of a buffer to leave out.
void Buffers(IBuffer* reply, Request& r, const uint8_t* own)
{
    const uint32_t count = r.Count(8);
    DebugOut_U32(reply, count);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t handle = r.S32();
        const uint32_t block = r.U32();
        DebugOut_U32(reply, uint32_t(handle));
        IBuffer* b = Buffer_Get(handle);
        // The marker stands where the size would be and ends the entry. When own is null, a buffer
        // that has no storage yet is answered this way too.
        if (!b || b->data == own) {
            DebugOut_U32(reply, 0xFFFFFFFFu);
            continue;
        }
        DebugOut_U32(reply, b->size);
        DebugOut_U32(reply, uint32_t(b->type));
        DebugOut_U32(reply, uint32_t(b->alignment));
        DebugOut_U32(reply, b->position);
        // Widened before multiplying, as a large block number times 1024 would overflow 32 bits.
        uint64_t offset = uint64_t(block) * 1024;
        if (b->size == 0)
            offset = 0;
        else if (offset >= b->size)
            offset = uint64_t(b->size - 1) / 1024 * 1024;
        const int64_t left = int64_t(b->size) - int64_t(offset);
        const uint32_t n = left <= 0 ? 0 : uint32_t(left < 1024 ? left : 1024);
        DebugOut_U32(reply, uint32_t(offset));
        DebugOut_U32(reply, n);
        if (n)
            DebugOut_Bytes(reply, b->data + offset, n);
    }
}

// Stores a string (form 1) or a double in a live structure and answers 1 or 0. The row is present
// in the request for every kind, though only the grid uses it.
void SetDataStructureValue(IBuffer* reply, Request& r)
{
    const uint32_t kind = r.U32();
    const int32_t index = r.S32();
    const int32_t position = r.S32();
    const int32_t row = r.S32();
    const uint32_t form = r.U32();
    RValue value;
    if (form == 1) {
        const std::string text = r.Text();
        Value_MakeString(&value, text.c_str());
    } else {
        value = RValue::Real(r.Get<double>());
    }
    bool stored = false;
    // Without this test a truncated request would store the zero or empty text that a failed read
    // returns.
    if (r.ok) {
        switch (kind) {
        case 0: stored = Debug_SetDSListValue(index, position, &value); break;
        case 1: stored = Debug_SetDSMapValue(index, position, &value); break;
        case 2: stored = Debug_SetDSStackValue(index, position, &value); break;
        case 3: stored = Debug_SetDSQueueValue(index, position, &value); break;
        case 4: stored = Debug_SetDSPriorityValue(index, position, &value); break;
        case 5: stored = Debug_SetDSGridValue(index, position, row, &value); break;
        default: break;
        }
    }
    DebugOut_U32(reply, stored ? 1 : 0);
}

// The device texture a request names: a surface's colour page (source 0)
// or a texture page; the page index, or -1 with null.
DeviceTexture* RequestedTexture(uint32_t id, uint32_t source, int32_t* page)
{
    *page = -1;
    // A surface is looked up first and gives its colour page; for other sources the id already is
    // the page index.
    if (source == 0) {
        const CSurface* surface = GR_Surface_Get(int32_t(id));
        if (!surface || surface->colour < 0)
            return nullptr;
        *page = surface->colour;
    } else {
        *page = int32_t(id);
    }
    // Never starts a load: a page that is not resident has nothing to read.
    const TexturePage* p = Texture_GetPageIfInUse(*page);
    // The page output may be filled in even when null is returned, so a caller has to test the
    // texture and not the page.
    return p && p->inUse && !p->borrowed ? p->texture : nullptr;
}

// Reads back whole textures for the debugger. Whatever stops an image, such as no device, a page
// not loaded or another pixel format, gives a single -1 in place of the page index.
void ImagePixels(IBuffer* reply, Request& r)
{
    const uint32_t count = r.Count(8);
    DebugOut_U32(reply, count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = r.U32();
        const uint32_t source = r.U32();
        int32_t page = -1;
        DeviceTexture* texture = GR_D3D_Device ? RequestedTexture(id, source, &page) : nullptr;
        void* pixels = nullptr;
        // The size computed below assumes four bytes per pixel, so other formats are turned away
        // here.
        if (texture && texture->format == DEVICE_FORMAT_RGBA8 && texture->width > 0 && texture->height > 0)
            pixels = GR_D3D_ReadPixels(texture, 0, 0, texture->width, texture->height);
        if (!pixels) {
            DebugOut_S32(reply, -1);
            continue;
        }
        // A 64 by 32 texture gives 8192 bytes, matching the full-size read above.
        const uint32_t bytes = uint32_t(texture->width) * uint32_t(texture->height) * 4;
        DebugOut_S32(reply, page);
        DebugOut_S32(reply, source == 0 ? int32_t(id) : -1);
        DebugOut_U32(reply, uint32_t(texture->width));
        DebugOut_U32(reply, uint32_t(texture->height));
        DebugOut_U32(reply, bytes);
        DebugOut_Bytes(reply, pixels, bytes);
        // The pixel block belongs to this loop once returned and is freed after the copy into the
        // reply.
        MEM_FREE(pixels);
    }
}

// The full 64-bit value is echoed, but its low 32 bits alone pick the node. The object comes from
// the node's own context rather than from an address in the request, so there is no table lookup.
// Dispatch has no case for this command; a packet reaches it as part of a batch.
void FlexPanelStructs(IBuffer* reply, Request& r)
{
    const uint32_t count = r.Count(8);
    DebugOut_U32(reply, count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t value = r.Get<uint64_t>();
        DebugOut_U64(reply, value);
        YGNodeRef node = FlexPanel_NodeAt(int32_t(uint32_t(value)));
        const FlexPanelNodeContext* context = node ? FlexPanel_GetContext(node) : nullptr;
        ZRObjectBase* data = context ? context->data : nullptr;
        if (data && data->objectKind <= 29) {
            DebugOut_U32(reply, 1);
            Debug_WriteObjectVariables(reply, data, true);
        } else {
            DebugOut_U32(reply, 0);
        }
    }
}

// ---- Packets served later (the debugger thread's rule) ----

struct HeldPacket {
    // Owned by the held packet, so the answer can still be sent after the receiving call has
    // returned.
    std::unique_ptr<DbgSocket> replies;
    // A full copy, header included, since Dispatch reads the command word from it again.
    std::vector<uint8_t> bytes;
};
// Guards s_held, which the debugger thread fills and the main thread drains.
std::mutex s_heldMutex;
std::vector<HeldPacket> s_held;

// Commands the debugger thread may serve: they read or set only the link's
// own state, never script objects or code.
bool ServedOffTheMainThread(uint32_t command, const uint8_t* packet, int32_t length)
{
    switch (command) {
    case 1: case 3: case 4: case 15: case 20: case 21: return true;
    // A batch qualifies if each entry is command 15, which takes no arguments, so the ids lie side
    // by side. The scan uses its own cursor and leaves the packet unread for the real pass. An
    // empty batch qualifies; a truncated one doesn't.
    case 19: {
        Request r{packet, uint32_t(length)};
        const uint32_t n = r.Count(4);
        for (uint32_t i = 0; i < n && r.ok; ++i) {
            const int32_t sub = r.S32();
            if (sub != 15)
                return false;
        }
        return r.ok;
    }
    default: return false;
    }
}

// Runs one command, or a batch for command 19, into a single reply and sends it.
void GenericReply(DbgSocket* replies, uint32_t command, const uint8_t* packet, int32_t length)
{
    IBuffer reply(kReplyBytes, BUFFER_GROW, 1);
    reply.usedSize = 0;
    BeginReply(&reply, command);
    Request r{packet, uint32_t(length)};
    // Debug_ReadCommand has no request parameter and finds the cursor through t_request. The old
    // pointer is put back afterwards, because r dies with this call.
    Request* const outer = t_request;
    t_request = &r;
    if (command == 19) {
        const uint32_t n = r.Count(4);
        DebugOut_U32(&reply, n);
        for (uint32_t i = 0; i < n && r.ok; ++i) {
            const int32_t sub = r.S32();
            DebugOut_U32(&reply, uint32_t(sub));
            // Each handler takes its arguments straight from the shared cursor, leaving it at the
            // next sub-command id. A handler must therefore consume exactly what its request
            // holds, or the rest of the batch is misread.
            Debug_ReadCommand(sub, &reply, nullptr);
        }
    } else {
        Debug_ReadCommand(int32_t(command), &reply, nullptr);
    }
    t_request = outer;
    Send(replies, &reply);
}

// Applies a list of breakpoint changes. An entry is an address, an enable word and a condition
// length, 16 bytes in all, followed by the condition's bytes.
void SetBreakpoints(const uint8_t* packet, int32_t length)
{
    Request r{packet, uint32_t(length)};
    const uint32_t count = r.Count(16);
    for (uint32_t i = 0; i < count && r.ok; ++i) {
        const uint64_t address = r.Get<uint64_t>();
        const uint32_t enable = r.U32();
        const uint32_t n = r.U32();
        if (!r.ok || n > r.Left())
            break;
        const uint8_t* condition = r.p + r.at;
        r.at += n;
        auto* at = reinterpret_cast<uint8_t*>(uintptr_t(address));
        // Removing first makes a repeated address replace its old condition, and lets an entry
        // with enable 0 serve as a plain removal.
        VMBreakpoint_Remove(at);
        if (enable && VMBreakpoint_Add(at, n, n ? condition : nullptr) == 0 && !VMBreakpoint_Find(at))
            g_OutputConsole.Output("Breakpoint refused at %p\n", static_cast<void*>(at));
    }
    // Set even when the list was empty or broke off early.
    Debug_SetBreakpointsReceived(true);
}

void SendDebugFile(DbgSocket* replies)
{
    const DebugLinkHost& host = DebugLink_Host();
    int32_t length = 0;
    const uint8_t* file = host.debugFile ? host.debugFile(&length) : nullptr;
    IBuffer reply(kReplyBytes, BUFFER_GROW, 1);
    reply.usedSize = 0;
    // This reply has no command word: the file's bytes begin at offset 8, right after the size.
    // With no file, one zero word takes their place.
    DebugOut_U32(&reply, DEBUG_PACKET_MAGIC);
    DebugOut_U32(&reply, 0);
    if (file && length > 0)
        DebugOut_Bytes(&reply, file, uint32_t(length));
    else
        DebugOut_U32(&reply, 0);
    g_OutputConsole.Output("Debug_SendZRDebug: packet size %d\n", int32_t(reply.usedSize));
    Send(replies, &reply);
}

// Routes a packet whose header has already been checked. Pause, resume, step, breakpoint, restart
// and quit commands send no reply from here.
void Dispatch(DbgSocket* replies, const uint8_t* packet, int32_t length)
{
    const uint32_t command = Word(packet + 12);
    switch (command) {
    case 1: case 7: case 8: case 10: case 11: case 12: case 13: case 16: case 17: case 18: case 19:
        GenericReply(replies, command, packet, length);
        break;
    case 2: {
        IBuffer reply(kReplyBytes, BUFFER_GROW, 1);
        reply.usedSize = 0;
        BeginReply(&reply, 2);
        DebugLink_WriteGameInfo(&reply);
        Send(replies, &reply);
        break;
    }
    case 3:
        Profiler_SetPaused(true);
        Debug_SetPausedFlag(true);
        Debug_SetStep(DebugStepRequest{});
        break;
    case 4: DebugLink_SetPausedFromCommand(false); break;
    case 6: {
        Request r{packet, uint32_t(length)};
        const uint32_t kind = r.U32();
        // Recording a step also resumes the game, so a packet without its kind must not get that
        // far.
        if (r.ok)
            DebugLink_RecordStepPosition(int32_t(kind));
        break;
    }
    case 9: SetBreakpoints(packet, length); break;
    case 14: {
        // Taken before the restart, which might change the flag. A paused game has to be resumed,
        // or the pause loop would keep the restart from going ahead.
        const bool wasPaused = g_DebugPaused;
        g_DebugLink.rearmRequested = true;
        VMBreakpoint_DisarmAll();
        if (DebugLink_Host().restartGame)
            DebugLink_Host().restartGame();
        if (wasPaused)
            DebugLink_SetPausedFromCommand(false);
        break;
    }
    // Built by hand, but in the same layout as BeginReply: magic, total size 16, command 15, then
    // the instance id.
    case 15: {
        uint8_t bytes[16];
        const uint32_t words[4] = {DEBUG_PACKET_MAGIC, 16, 15, uint32_t(g_DebugLink.instanceUnderMouse)};
        std::memcpy(bytes, words, 16);
        replies->Write(bytes, 16);
        break;
    }
    case 20:
        // Merely noted here; Poll stops the server once the debugger has disconnected.
        g_DebugLink.quitRequested = true;
        g_OutputConsole.Output("Got Debugger quit command\n");
        break;
    case 21: SendDebugFile(replies); break;
    default: g_OutputConsole.Output("ProcessDebugPacket called with unknown command %d\n", int32_t(command)); break;
    }
}

}  // namespace

void Debug_ReadCommand(int32_t command, IBuffer* reply, IBuffer*)
{
    // Called outside GenericReply, the handlers get this empty request: reads fail at once, lists
    // have no entries and the null pointer is not touched.
    Request empty{nullptr, 0};
    Request& r = t_request ? *t_request : empty;
    switch (command) {
    case 1: FrameStatus(reply, r); break;
    case 7: Instances(reply, r); break;
    case 8: Structs(reply, r); break;
    case 10: Watches(reply, r); break;
    case 11: State(reply, r); break;
    case 12: Arrays(reply, r); break;
    case 13: DataStructures(reply, r); break;
    case 15: DebugOut_U32(reply, uint32_t(g_DebugLink.instanceUnderMouse)); break;
    case 16: Buffers(reply, r, nullptr); break;
    case 17: SetDataStructureValue(reply, r); break;
    case 18: ImagePixels(reply, r); break;
    case 22: FlexPanelStructs(reply, r); break;
    default: g_OutputConsole.Output("Debug_ReadCommand: unknown command %d\n", command); break;
    }
}

void ProcessDebugPacketOnLink(DbgSocket* replies, const uint8_t* packet, int32_t length)
{
    // The length test must come before the Word calls, which read the first 12 bytes. The length
    // stated in the header must equal the bytes received, so neither partial nor joined packets
    // pass.
    if (!replies || !packet || length < int32_t(kHeaderBytes) || Word(packet) != DEBUG_PACKET_MAGIC ||
        Word(packet + 4) != DEBUG_PACKET_WORD || Word(packet + 8) != uint32_t(length))
        return;
    const uint32_t command = Word(packet + 12);
    if (!DebugLink_OnMainThread() && !ServedOffTheMainThread(command, packet, length)) {
        // Script objects belong to the main thread: answered when the dialog closes.
        DbgSocket* kept = replies->Keep();
        // Without a socket to answer on later, the packet is dropped and nothing is sent.
        if (!kept)
            return;
        std::lock_guard<std::mutex> lock(s_heldMutex);
        s_held.push_back({std::unique_ptr<DbgSocket>(kept), std::vector<uint8_t>(packet, packet + length)});
        return;
    }
    Dispatch(replies, packet, length);
}

void DebugLink_RunHeldPackets()
{
    std::vector<HeldPacket> held;
    {
        // The list is swapped out under the lock and run without it, so lengthy commands don't
        // block a thread that wants to hold another packet. Packets run in the order they arrived.
        std::lock_guard<std::mutex> lock(s_heldMutex);
        held.swap(s_held);
    }
    for (HeldPacket& h : held)
        Dispatch(h.replies.get(), h.bytes.data(), int32_t(h.bytes.size()));
}

// Discards the waiting packets unanswered, along with the sockets kept for them.
void DebugLink_DropHeldPackets()
{
    std::lock_guard<std::mutex> lock(s_heldMutex);
    s_held.clear();
}
