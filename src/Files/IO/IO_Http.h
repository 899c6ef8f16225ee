// The run-wide list of asynchronous requests (HTTP, file and buffer loads,
// posted async events), the lock "HttpMutex" that guards it, event posting
// and the HTTP transport.
//
// HTTP contexts go to the head of the list, posted events to its tail, so a
// pass delivers finished HTTP and buffer work before the posts, and posts in
// the order they were made. At most 8 request threads run; the rest wait in
// their queued state and start oldest first. A request thread writes only
// its own context: state, status, counters and its response buffer; the
// fields the main thread reads while it runs are atomic. The list, the
// worker table and the queue change on the main thread only. The lock is
// recursive: code that async events run may start requests. Lock order:
// "HttpMutex" before "DsMutex".
#pragma once

#include <atomic>
#include <cstdint>

class Mutex;

// States: 1 new or running, 3 receiving, 5/6 request opened, 7 done,
// 8/9/10 queued POST/GET/full request.
enum HttpRequestState : int32_t {
    HTTP_STATE_RUNNING = 1,
    HTTP_STATE_IN_PROGRESS = 3,  // receiving: a progress report is due
    HTTP_STATE_OPENED = 5,
    HTTP_STATE_OPENED_FULL = 6,
    HTTP_STATE_FINISHED = 7,
    HTTP_STATE_QUEUED_POST = 8,
    HTTP_STATE_QUEUED_GET = 9,
    HTTP_STATE_QUEUED_FULL = 10,
};

struct HTTP_REQ_CONTEXT;
// Answers the async subtype (60 and up is delivered) and may leave a
// payload map index in *asyncLoad.
using HttpProcessRoutine = int32_t (*)(HTTP_REQ_CONTEXT* request, void* userData, int32_t* asyncLoad);
using HttpRequestRoutine = void (*)(HTTP_REQ_CONTEXT* request);

enum HttpRequestKind : int32_t { HTTP_KIND_NONE, HTTP_KIND_GET, HTTP_KIND_POST, HTTP_KIND_FULL };

struct HTTP_REQ_CONTEXT {
    HTTP_REQ_CONTEXT* next = nullptr;
    // Response bytes (the request body before sending), memory manager,
    // owned; made filled with 0xFF.
    uint8_t* buffer = nullptr;
    void* userData = nullptr;
    char* url = nullptr;  // memory-manager copy, owned; null for none
    HttpProcessRoutine process = nullptr;
    HttpRequestRoutine cleanUp = nullptr;
    HttpRequestRoutine perFrame = nullptr;
    bool active = true;
    std::atomic<int32_t> state{0};
    int32_t id = 0;
    std::atomic<bool> completed{false};  // the response was read to its end
    std::atomic<int32_t> httpStatus{200};
    int32_t headersMap = -1;             // ds_map of the response headers
    int64_t bufferSize = 0;              // capacity of buffer
    std::atomic<int64_t> received{0};
    std::atomic<int64_t> expected{-1};   // Content-Length, -1 when absent
    uint64_t visitedPass = 0;            // the async pass that last looked at it
    // The transport's part.
    HttpRequestKind kind = HTTP_KIND_NONE;
    int64_t bodyLength = 0;
    char* errorText = nullptr;  // 512 bytes, made on the first error
    uint32_t connectTimeout = 0;  // milliseconds
    char* method = nullptr;
    char* headerText = nullptr;
    bool noCookies = false;

    HTTP_REQ_CONTEXT() = default;
    // Virtual: requests of other kinds derive from it (the dialogs') and are
    // deleted through the list.
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;
    void SetUrl(const char* text);
    void SetError(const char* text);
};

// "HttpMutex", made on first use (and at start-up by HTTP_Init).
Mutex* HTTP_Mutex();
void HTTP_Init();
// The list's first request (read under the lock).
HTTP_REQ_CONTEXT* HTTP_FirstRequest();
// Appends at the tail / puts at the head with the next request id
// (answered); takes ownership.
int32_t HTTP_AddRequest(HTTP_REQ_CONTEXT* request);
int32_t HTTP_PushRequest(HTTP_REQ_CONTEXT* request);
// Takes it off the list; false when it was not listed.
bool HTTP_Unlink(HTTP_REQ_CONTEXT* request);
// Takes it off the list, runs its clean-up routine and deletes it.
void HTTP_UnlinkAndDelete(HTTP_REQ_CONTEXT* request);
int32_t HTTP_RequestCount();
// The live counter of request ids (advanced by one per request), whose
// address the extension interface table hands out.
int32_t* HTTP_RequestIdCounter();
// Deletes every request (clean-up routines run), shutdown and tests; waits
// for running request threads first.
void HTTP_FreeAll();
// Reaps finished request threads and starts queued ones, oldest first.
void HTTP_ProcessThreads();

// ---- Posting ----
// A finished context at the tail whose event (kind, payload map) arrives in
// the next pass. The new context.
HTTP_REQ_CONTEXT* Async_PostEvent(int32_t mapIndex, int32_t kind);
// The same with a payload index (a buffer, say; -1: none) that release
// frees after the event: its owner passes its own free routine.
using AsyncReleaseRoutine = void (*)(int32_t index);
HTTP_REQ_CONTEXT* Async_PostEventWithPayload(int32_t mapIndex, int32_t payload, AsyncReleaseRoutine release,
                                             int32_t kind);

// ---- HTTP ----
// Each answers the request id. A request that cannot start (no internet
// handle, no thread) is listed finished with its error text, so its
// process routine still reports the failure.
int32_t HTTP_Get(const char* url, HttpProcessRoutine process, HttpRequestRoutine cleanUp, void* userData,
                 uint32_t connectTimeout);
int32_t HTTP_Post(const char* url, const char* body, HttpProcessRoutine process, HttpRequestRoutine cleanUp,
                  void* userData, uint32_t connectTimeout);
// bodyLength -1: body is a text whose length is taken.
int32_t HTTP_Request(const char* url, const char* method, const char* headers, const void* body,
                     HttpProcessRoutine process, HttpRequestRoutine cleanUp, void* userData, uint32_t connectTimeout,
                     int64_t bodyLength, bool noCookies);
// Running request threads.
int32_t HTTP_WorkerCount();
// Set by the script front ends: failures are then logged "HttpError:%s\n".
// Owner IO; other modules set it only through HTTP_MarkScriptUsed.
extern bool g_HttpScriptUsed;
inline void HTTP_MarkScriptUsed() { g_HttpScriptUsed = true; }
// Milliseconds, handed by the script front ends and the sprite loads to
// every new request; 60000 at start.
// Owner IO; other modules write it only through HTTP_SetConnectTimeout.
extern int32_t g_HttpConnectTimeout;
inline void HTTP_SetConnectTimeout(int32_t ms) { g_HttpConnectTimeout = ms; }
// No script use yet and the 60000 ms time-out, as at start; requests stay.
void IO_ResetState();
// Tests: make starting fail as if there were no internet handle / no thread.
void HTTP_SetStartFailure(bool noInternet, bool noThread);
