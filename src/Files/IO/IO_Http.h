// The run-wide list of asynchronous requests (HTTP, file and buffer loads,
// posted async events) and the lock "HttpMutex" that guards it. Request
// threads change a request's state and counters under the lock; the
// update's async pass delivers finished requests with the lock held, so
// the lock is recursive: code that async events run may start requests.
#pragma once

#include <cstdint>

class Mutex;

enum HttpRequestState : int32_t {
    HTTP_STATE_IN_PROGRESS = 3,  // a progress report is due
    HTTP_STATE_FINISHED = 7,
};

struct HTTP_REQ_CONTEXT;
// Answers the async subtype (60 and up is delivered) and may leave a
// payload map index in *asyncLoad.
using HttpProcessRoutine = int32_t (*)(HTTP_REQ_CONTEXT* request, void* userData, int32_t* asyncLoad);
using HttpRequestRoutine = void (*)(HTTP_REQ_CONTEXT* request);

struct HTTP_REQ_CONTEXT {
    HTTP_REQ_CONTEXT* next = nullptr;
    void* userData = nullptr;
    char* url = nullptr;  // memory-manager copy, owned; null for none
    HttpProcessRoutine process = nullptr;
    HttpRequestRoutine cleanUp = nullptr;
    HttpRequestRoutine perFrame = nullptr;
    bool active = true;
    int32_t state = 0;
    int32_t id = 0;
    int64_t received = 0;
    int64_t expected = -1;
    uint64_t visitedPass = 0;  // the async pass that last looked at it

    HTTP_REQ_CONTEXT() = default;
    ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;
    void SetUrl(const char* text);
};

// "HttpMutex", made on first use.
Mutex* HTTP_Mutex();
// The list's first request (read under the lock).
HTTP_REQ_CONTEXT* HTTP_FirstRequest();
// Appends at the tail with the next request id (answered); takes ownership.
int32_t HTTP_AddRequest(HTTP_REQ_CONTEXT* request);
// Takes it off the list; false when it was not listed.
bool HTTP_Unlink(HTTP_REQ_CONTEXT* request);
int32_t HTTP_RequestCount();
// Deletes every request (clean-up routines run), shutdown and tests.
void HTTP_FreeAll();
// Reaps finished request threads and starts queued ones; nothing to do
// until request threads exist.
void HTTP_ProcessThreads();
