// Asynchronous buffer saves and loads, alone or in one named group at a
// time. Each request rides on the asynchronous request list (IO_Http.h):
// the next async pass runs its work routine on the main thread, marks it
// done and completes it with an event of kind 72 {id, status, error}.
// Saves copy their bytes at the call; loads hold a use reference on their
// buffer until the completion, so buffer_delete refuses it meanwhile.
// Main thread only.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

struct HTTP_REQ_CONTEXT;
class CInstance;

struct AsyncSaveLoadEntry {
    AsyncSaveLoadEntry* next;
    int32_t buffer;   // -1 for none
    char* fileName;   // the caller's name, owned
    uint8_t* data;    // saves: the copied bytes, owned; loads: null
    int32_t size;     // saves: bytes copied; loads: bytes to take (-1 all)
    int32_t offset;   // saves: where they came from; loads: destination
    void* user;
    uint8_t skip;     // set: not loaded
};

// The request's own part, held as the context's userData (freed by its
// clean-up routine, which also runs when a request goes undelivered).
struct AsyncSaveLoadRequest {
    AsyncSaveLoadEntry* entries;
    char* groupName;  // "default" when the caller gave none
    bool save;
    int32_t status;   // 1, or 0 once an entry failed
    int32_t error;    // stays 0
    bool fromGroup;
    bool nameEmpty;
    void* platform;   // passed through, unused on this platform
    bool usesDropped; // the completion let go of the load buffers
};

// Completion routines: the request, its AsyncSaveLoadRequest, the payload
// map out; the answer is the event kind.
using AsyncSaveLoadComplete = int32_t (*)(HTTP_REQ_CONTEXT* request, void* user, int32_t* asyncLoad);

// The request id, or -1 when the entry only joined the open group or was
// refused (with its error reported).
int32_t Buffer_SaveAsync(int32_t buffer, const char* fileName, int32_t offset, int32_t size,
                         AsyncSaveLoadComplete process, void* user, void* platform, bool joinGroup,
                         const char* groupName);
int32_t Buffer_LoadAsync(int32_t buffer, const char* fileName, int32_t offset, int32_t size,
                         AsyncSaveLoadComplete process, void* user, void* platform, bool joinGroup,
                         const char* groupName);
bool Buffer_AsyncGroupActive();

void AsyncSaveLoad_Work(HTTP_REQ_CONTEXT* request);
int32_t AsyncSaveLoad_Complete(HTTP_REQ_CONTEXT* request, void* user, int32_t* asyncLoad);
// The save/load part of a request made here, else null.
AsyncSaveLoadRequest* AsyncSaveLoad_Get(HTTP_REQ_CONTEXT* request);
// Drops the open group, its pending entries and the stored options
// (game end, tests).
void Buffer_AsyncReset();

void F_BufferSaveAsync(RValue& result, CInstance*, CInstance*, int, RValue* args);
void F_BufferLoadAsync(RValue& result, CInstance*, CInstance*, int, RValue* args);
void F_BufferAsyncGroupBegin(RValue& result, CInstance*, CInstance*, int, RValue* args);
void F_BufferAsyncGroupEnd(RValue& result, CInstance*, CInstance*, int, RValue* args);
void F_BufferAsyncGroupOption(RValue& result, CInstance*, CInstance*, int, RValue* args);
