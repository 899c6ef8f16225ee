// The runner interface table for extension libraries: 100 pointers (800
// bytes) handed to each library's initialisation entry with its size. The
// table is one static array, filled once and kept for the whole run:
// libraries keep the pointer and call through it later. The slot list is
// Extension_InterfaceSlots.inc. The adapters below are the slots whose
// argument order or checks differ from the runner's own routines.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

constexpr int32_t EXTENSION_INTERFACE_SLOTS = 100;
constexpr uint64_t EXTENSION_INTERFACE_BYTES = EXTENSION_INTERFACE_SLOTS * sizeof(void*);

struct ZRRunnerInterface {
    void* slots[EXTENSION_INTERFACE_SLOTS];
};
static_assert(sizeof(ZRRunnerInterface) == 800);

// The filled table (the same address on every call).
const ZRRunnerInterface* Extension_GetRunnerInterface();
// The slot's name as the table lists it.
const char* Extension_GetInterfaceSlotName(int32_t slot);

// Slot 51: the buffer's used bytes as a new block (slot 6 frees it). Waits
// for the buffer-table lock (the frame lock). False for no such buffer; an
// empty buffer gives null and 0.
bool Extension_BufferGetContent(int32_t buffer, void** data, int32_t* size);
// Slot 52: size bytes into the buffer at offset by the buffer's own copy
// rules; that copy's result, -1 for no such buffer. Under the same lock.
int32_t Extension_BufferWrite(int32_t buffer, int32_t offset, const void* source, int32_t size, bool grow, bool wrap);
// Slot 65: false (nothing written) unless size / 4 - 1 >= ceil(length / 3)
// and size >= 4.
bool Extension_Base64Encode(const void* source, int32_t length, char* destination, int32_t size);
// Slot 92: at most *count names stored in bucket order; *count becomes the
// number stored; the struct's member count is answered.
int32_t Extension_StructGetKeys(RValue* structValue, const char** names, int32_t* count);
// Slot 93: &args[i] when it holds a struct, else a runtime error and null.
RValue* Extension_ArgGetStruct(RValue* args, int32_t i);
// Slots 67 to 70: true when the list already covers the path, else the
// path is added (as a prefix entry for the prefix forms).
bool Extension_AllowReadPrefix(const char* path);
bool Extension_AllowRead(const char* path);
bool Extension_AllowWritePrefix(const char* path);
bool Extension_AllowWrite(const char* path);
