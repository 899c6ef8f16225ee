/*
 * Delivers asynchronous results to game objects as events. Event_HttpPass runs the queued debug
 * callbacks, then visits each HTTP request once and turns its progress or completion into an
 * event. A payload map is published through async_load for the length of one delivery, and
 * PayloadScope destroys it afterwards. Event_DeliverAsync carries the event to sequences first and
 * then to instances, while Async_DispatchEvent lets other code deliver a map of its own the same
 * way.
 */
#include "Files/Run/Run_Async.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Json.h"
#include "Files/Code/Code_Value.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/IO/IO_Http.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Passes.h"
#include "Files/Sequence/Sequence_Frame.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Mutex.h"

#include <deque>

namespace {

// Must pass IsAsyncKind, or progress events would be dropped.
constexpr int32_t kProgressSubtype = 62;

// Accepts 60 to 64, 66 to 75, and 80.
bool IsAsyncKind(int32_t kind) { return kind >= 60 && kind <= 80 && kind != 65 && (kind < 76 || kind > 79); }

struct DebugCallback {
    RValue callback;
    RValue argument;
};
std::deque<DebugCallback> s_debugCallbacks;
// Raised before each walk, so the first pass is number 1; requests are stamped with it.
uint64_t s_httpPass = 0;

// Destroys what async_load still names (event code may have destroyed it
// and made a new map at the same index: ds_map_destroy then cleared it).
void ReleasePayload()
{
    // A negative index means there is no map to destroy.
    if (g_AsyncLoadIndex >= 0)
        DestroyDsMap(g_AsyncLoadIndex, false);
    Async_SetLoadIndex(-1);
}

// async_load back to -1 on every way out of a delivery.
struct PayloadScope {
    ~PayloadScope() { ReleasePayload(); }
};

void RunDebugCallbacks()
{
    CInstance* global = Code_ObjectAsInstance(g_pGlobalObject);
    while (!s_debugCallbacks.empty()) {
        DebugCallback node = s_debugCallbacks.front();
        // Taken off the queue before the call, so a callback that queues another does not disturb
        // this one. The loop runs until the queue is empty, so the new one also runs in this pass.
        s_debugCallbacks.pop_front();
        struct Release {
            DebugCallback& node;
            ~Release()
            {
                Value_Release(&node.callback);
                Value_Release(&node.argument);
            }
        } release{node};
        RValue result = RValue::Undefined();
        RValue* args[1] = {&node.argument};
        Function_CallValue(global, global, result, 1, node.callback, args);
        Value_Release(&result);
    }
}

void ReportProgress(HTTP_REQ_CONTEXT* request)
{
    Async_SetLoadIndex(-1);
    if (request->process == nullptr)
        return;
    PayloadScope payload;
    const DsMapTriple entries[] = {
        {"id", static_cast<double>(request->id), nullptr},
        {"status", 1.0, nullptr},
        {"url", 0.0, request->url ? request->url : ""},
        {"contentLength", static_cast<double>(request->expected), nullptr},
        {"sizeDownloaded", static_cast<double>(request->received), nullptr},
    };
    // The count must match the number of entries above.
    Async_SetLoadIndex(CreateDsMap(5, entries));
    Event_DeliverAsync(kProgressSubtype);
}

void DeliverFinished(HTTP_REQ_CONTEXT* request)
{
    // Unlinked before any routine runs, so the restarted walk in Event_HttpPass cannot meet a
    // request that is about to be deleted.
    HTTP_Unlink(request);
    // Declared before the payload scope and so destroyed after it: the map goes first, then
    // cleanUp runs, then the request is deleted. This also covers the early return for a request
    // without a process routine.
    struct Delete {
        HTTP_REQ_CONTEXT* request;
        ~Delete()
        {
            if (request->cleanUp)
                request->cleanUp(request);
            delete request;
        }
    } remove{request};
    Async_SetLoadIndex(-1);
    if (request->process == nullptr)
        return;
    PayloadScope payload;
    int32_t index = -1;
    const int32_t subtype = request->process(request, request->userData, &index);
    Async_SetLoadIndex(index);
    // A smaller result means no event; the map is still destroyed on the way out.
    if (subtype >= 60)
        Event_DeliverAsync(subtype);
}

}  // namespace

void Event_DeliverAsync(int32_t subtype)
{
    if (!IsAsyncKind(subtype))
        return;
    SequenceManager::PerformEvent(g_pCurrentRoom, EVENT_OTHER, subtype);
    // Instances stamped with a later pass are left out: if this is 7, one created at 7 gets the
    // event and one created at 8 does not.
    const int64_t taken = Event_TakePass();
    const int32_t count = ObjectLists_Count(EVENT_OTHER, subtype);
    const int32_t* objects = count > 0 ? ObjectLists_Items(EVENT_OTHER, subtype) : nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const CObject* object = Object_Lookup(objects[i]);
        if (object == nullptr)
            continue;
        for (CInstance* instance = object->FirstInstance(); instance != nullptr;) {
            // Fetched before the event runs, so the walk does not depend on what the handler does
            // to this instance.
            CInstance* next = object->NextInstance(instance);
            if ((instance->m_Instflags & INSTANCE_FLAGS_SKIP_PASS) == 0 && instance->createdAtPass <= taken)
                PerformEvent_Object(instance, instance, object->m_index, EVENT_OTHER, subtype);
            instance = next;
        }
    }
}

// Takes over the map: it is destroyed on return even when the kind is refused and no event runs.
void Async_DispatchEvent(int32_t kind, int32_t mapIndex)
{
    PayloadScope payload;
    Async_SetLoadIndex(mapIndex);
    Event_DeliverAsync(kind);
}

void Event_HttpPass()
{
    CallLog_Record("Event_HttpPass");
    ProfilerScope profile(PROFILER_CATEGORY_ENGINE, PROFILER_PARTICLE_UPDATE_ALL);
    HTTP_ProcessThreads();
    // Held for the rest of the pass, so callbacks and event handlers run under the request lock.
    MutexGuard lock(HTTP_Mutex());
    RunDebugCallbacks();
    // Routines may add or remove requests: after each one the walk starts
    // again from the head, and the pass stamp keeps it from visiting a
    // request twice.
    const uint64_t pass = ++s_httpPass;
    for (;;) {
        HTTP_REQ_CONTEXT* request = HTTP_FirstRequest();
        while (request != nullptr && request->visitedPass == pass)
            request = request->next;
        if (request == nullptr)
            break;
        // Stamped before any routine runs, so the restarted walk passes over it, inactive requests
        // included.
        request->visitedPass = pass;
        if (!request->active)
            continue;
        if (request->perFrame)
            request->perFrame(request);
        // Read after perFrame, so a state that routine sets is acted on in the same pass.
        if (request->state == HTTP_STATE_IN_PROGRESS)
            ReportProgress(request);
        else if (request->state == HTTP_STATE_FINISHED)
            DeliverFinished(request);
    }
}

// Keeps its own copy of the callback and takes over json, which must be a memory-manager block.
// With null or unparsable json the argument is undefined, and the callback is queued all the same.
void Run_QueueDebugCallback(const RValue& callback, char* json)
{
    DebugCallback node;
    node.callback = RValue::Undefined();
    Value_CopyInit(&node.callback, &callback);
    node.argument = RValue::Undefined();
    if (json != nullptr) {
        if (!JSON_Parse(&node.argument, json))
            node.argument = RValue::Undefined();
        MEM_FREE(json);
    }
    s_debugCallbacks.push_back(node);
}

// A callback that is running has already left the queue and is not counted.
int32_t Run_DebugCallbackCount() { return static_cast<int32_t>(s_debugCallbacks.size()); }
