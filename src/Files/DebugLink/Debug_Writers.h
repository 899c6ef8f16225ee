// The debugger's binary replies of runtime state: values, instances, struct
// and instance variables, globals, locals, the interpreter's call stack, the
// room's instances and the data-structure views and edits. Little-endian,
// unaligned, written at the buffer's position; counts written first as 0 are
// patched when their list is done. Texts are a u32 count with the NUL, the
// bytes and the NUL ("<null>" for none). Runs on the thread that serves the
// debugger; no locks of its own (the map view and edit take DsMutex).
#pragma once

#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_Value.h"

#include <cstdint>
#include <cstring>

class CInstance;
class ZRObjectBase;
struct VMExec;

// Raw writes at the position (the buffer grows).
void DebugOut_Bytes(IBuffer* buffer, const void* bytes, uint32_t length);
template <typename T>
inline void DebugOut(IBuffer* buffer, T value)
{
    const uint32_t end = buffer->position + uint32_t(sizeof(T));
    if (__builtin_expect(end < buffer->position || end > buffer->size, 0)) {
        DebugOut_Bytes(buffer, &value, sizeof(T));
        return;
    }
    std::memcpy(buffer->data + buffer->position, &value, sizeof(T));
    buffer->position = end;
    if (end > buffer->usedSize)
        buffer->usedSize = end;
}
inline void DebugOut_U32(IBuffer* b, uint32_t v) { DebugOut(b, v); }
inline void DebugOut_S32(IBuffer* b, int32_t v) { DebugOut(b, v); }
inline void DebugOut_U64(IBuffer* b, uint64_t v) { DebugOut(b, v); }
inline void DebugOut_F32(IBuffer* b, float v) { DebugOut(b, v); }
inline void DebugOut_F64(IBuffer* b, double v) { DebugOut(b, v); }
void DebugOut_Text(IBuffer* buffer, const char* text);
// A u32 0 placeholder; answers its position for DebugOut_Patch.
uint32_t DebugOut_Placeholder(IBuffer* buffer);
void DebugOut_Patch(IBuffer* buffer, uint32_t at, uint32_t value);

void Value_WriteDebug(IBuffer* buffer, const RValue* value);
void DebugLink_WriteInstanceRef(IBuffer* buffer, ZRObjectBase* object);
void Debug_WriteLocals(IBuffer* buffer, ZRObjectBase* locals, bool on);
void Debug_WriteCallStack(IBuffer* buffer, VMExec* current, bool on);
void Debug_WriteGlobals(IBuffer* buffer, bool on);
void Debug_WriteInstanceVariables(IBuffer* buffer, CInstance* instance, bool on);
void Debug_WriteInstance(IBuffer* buffer, CInstance* instance);
void Debug_WriteObjectVariables(IBuffer* buffer, ZRObjectBase* object, bool on);
void Debug_WriteRoomInstances(IBuffer* buffer, bool on);
void Debug_WriteVMState(IBuffer* buffer, int32_t flags);
void Debug_WriteStateParts(IBuffer* buffer, int32_t flags);

// The first variable id the debugger has no name for: 100000 plus the
// number of names it was given (the game-information reply sets it).
void DebugLink_SetNamedVariableCount(int32_t count);
int32_t DebugLink_FirstUnnamedVariableId();

// The state blocks the link fills: the captured console text, the queued
// output (emptied, with clear) and the pending message.
void Debug_WriteConsoleOutput(IBuffer* buffer);
void Debug_WriteQueuedOutput(IBuffer* buffer, bool clear);
void Debug_WritePendingMessage(IBuffer* buffer);
// The error text held for the debugger while it pauses on an error.
void DebugLink_SetPendingMessage(const char* text);
// The texture pages and surfaces block: u32 pages in use, u32 surfaces,
// the s32 index of each page in use, then per surface {s32 id, s32 colour
// page} in the surface table's order; two u32 0 with the switch clear.
void Debug_WriteTexturePages(IBuffer* buffer, bool on);

// Data-structure views: a missing handle answers u32 0xFFFFFFFF.
// u32 total and u32 n, the entries that follow from *start (a negative
// start becomes 0 and sends all when total is at most 50, else none).
int32_t Debug_WritePageHeader(IBuffer* buffer, int32_t total, int32_t* start);
void Debug_WriteDSCounts(IBuffer* buffer);
void Debug_WriteDSList(IBuffer* buffer, int32_t handle, int32_t start);
void Debug_WriteDSMap(IBuffer* buffer, int32_t handle, int32_t start);
void Debug_WriteDSGrid(IBuffer* buffer, int32_t handle, int32_t start);
void Debug_WriteDSQueue(IBuffer* buffer, int32_t handle, int32_t start);
void Debug_WriteDSStack(IBuffer* buffer, int32_t handle, int32_t start);
void Debug_WriteDSPriority(IBuffer* buffer, int32_t handle, int32_t start);
// Edits: false when the element does not exist (nothing changed).
bool Debug_SetDSListValue(int32_t handle, int32_t index, const RValue* value);
bool Debug_SetDSMapValue(int32_t handle, int32_t n, const RValue* value);
bool Debug_SetDSGridValue(int32_t handle, int32_t column, int32_t row, const RValue* value);
bool Debug_SetDSQueueValue(int32_t handle, int32_t index, const RValue* value);
bool Debug_SetDSStackValue(int32_t handle, int32_t index, const RValue* value);
bool Debug_SetDSPriorityValue(int32_t handle, int32_t index, const RValue* value);
