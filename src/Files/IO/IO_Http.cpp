// The request list, event posting and the HTTP transport's request threads.
#include "Files/IO/IO_Http.h"

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_DataStructures.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Mutex.h"
#include "Shim/Kernel/Kernel.h"
#include "Shim/WinINet/WinINet.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

// Read in HTTP_ProcessThreads when a failed request is reaped: while it is false, the failure is
// still stored in the context but nothing is logged.
bool g_HttpScriptUsed = false;
int32_t g_HttpConnectTimeout = 60000;

namespace {

// 131072 bytes: the least capacity NewContext gives a buffer, and the size OnBody starts from when
// a context has none.
constexpr int64_t kReceiveSize = 0x20000;
// The highest value of a signed 32-bit integer. Sizes are compared as 64-bit numbers, so the sum
// in OnBody can pass this limit without wrapping.
constexpr int64_t kLargestBody = 0x7FFFFFFF;
constexpr int32_t kMaxWorkers = 8;
constexpr size_t kErrorTextSize = 512;

Mutex* s_httpMutex = nullptr;
HTTP_REQ_CONTEXT* s_head = nullptr;
HTTP_REQ_CONTEXT* s_tail = nullptr;  // so that a post does not walk the list
// Shared by both ways of listing a request, so an id is not repeated until HTTP_FreeAll sets the
// counter back to 0.
int32_t s_nextId = 0;

// Pairs a thread handle with the context that thread writes to. Entries 0 to s_workerCount - 1 are
// in use, in no lasting order, because reaping moves the last entry into a gap.
struct Worker {
    HANDLE thread;
    HTTP_REQ_CONTEXT* request;
};
Worker s_workers[kMaxWorkers];
int32_t s_workerCount = 0;
bool s_internetOpen = false;
bool s_failInternet = false;
bool s_failThread = false;

// The length leaves out the terminator, which is added here. Answers null when the allocation
// fails; otherwise the caller owns the copy.
char* CopyText(const char* text, size_t length)
{
    char* copy = static_cast<char*>(MEM_ALLOC(length + 1));
    if (copy) {
        std::memcpy(copy, text, length);
        copy[length] = 0;
    }
    return copy;
}

// ---- Posted events ----

struct AsyncEventData {
    int32_t map;
    int32_t kind;
    int32_t payload;              // -1: none
    AsyncReleaseRoutine release;  // frees the payload after the event
};

// Answers the stored kind as the async subtype and hands the map index out through out, so a
// posted event passes through the same routine type as a finished transfer.
int32_t AsyncEvent_Process(HTTP_REQ_CONTEXT*, void* user, int32_t* out)
{
    const auto* data = static_cast<const AsyncEventData*>(user);
    *out = data->map;
    return data->kind;
}

// Releases the payload only when there is one (index 0 counts) and a routine was given. Clearing
// userData makes a second call harmless, as deleting null does nothing.
void AsyncEvent_Cleanup(HTTP_REQ_CONTEXT* request)
{
    auto* data = static_cast<AsyncEventData*>(request->userData);
    if (data && data->payload >= 0 && data->release)
        data->release(data->payload);
    delete data;
    request->userData = nullptr;
}

// ---- Request threads ----

// Response headers into the context's map: "Key: value" lines, the first of
// repeated keys kept; lines without ": " (the status line) skipped.
void ParseHeaders(HTTP_REQ_CONTEXT* r, const std::string& raw)
{
    // This runs on a request thread, so the map lookup and the additions stay under one hold of
    // the lock.
    DsMutexScope lock;
    CDS_Map* map = GetDsMap(r->headersMap);
    if (!map) {
        g_OutputConsole.Output("Unable to find ResponseHeaders map\n");
        return;
    }
    size_t at = 0;
    while (at < raw.size()) {
        // Either character ends a line, so "\r\n" yields an extra empty line between the two; it
        // has no colon and is skipped.
        size_t end = raw.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = raw.size();
        const std::string line = raw.substr(at, end - at);
        at = end + 1;
        // For "Content-Type: text/html" the colon is at 12, so the key is the first 12 characters
        // and the value starts at 14.
        const size_t colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        const std::string key = line.substr(0, colon);
        map->AddPair(key.c_str(), 0.0, line.c_str() + colon + 2);  // Add keeps an existing key
        if (strcasecmp(key.c_str(), "Content-Length") == 0) {
            char* stop = nullptr;
            const long long n = std::strtoll(line.c_str() + colon + 2, &stop, 10);
            // If no digits were read, stop still points at the start of the value. Such a value,
            // or a negative one, leaves expected as it was, -1 meaning unknown.
            if (stop != line.c_str() + colon + 2 && n >= 0)
                r->expected = n;
        }
    }
}

// Receives the response on the request thread and writes it into the context, which it does not
// own. RequestThread keeps it on its stack for one transfer and afterwards asks it whether a
// response ever began.
class Sink : public IWinINetSink {
public:
    explicit Sink(HTTP_REQ_CONTEXT* r) : m_r(r) {}
    void OnResponse(int32_t status, const std::string& raw) override
    {
        responded = true;
        m_r->httpStatus = status;
        ParseHeaders(m_r, raw);
        m_r->state = HTTP_STATE_IN_PROGRESS;
    }
    // The buffer grows by halves as bytes arrive; Content-Length never
    // sizes it (a server may send more or less than it says).
    bool OnBody(const void* bytes, size_t length) override
    {
        // The request thread is the one that advances received during a transfer, so reading it
        // here and storing the sum below loses no update.
        const int64_t have = m_r->received;
        const int64_t need = have + static_cast<int64_t>(length);
        if (need > kLargestBody) {
            m_r->SetError("InternetReadFile: response body larger than 2147483647 bytes\n");
            return false;
        }
        if (need > m_r->bufferSize) {
            int64_t size = m_r->bufferSize > 0 ? m_r->bufferSize : kReceiveSize;
            // With a capacity of 131072 and 200000 bytes needed, the size goes to 196608 and then
            // 294912. Growing in proportion keeps the number of reallocations small for long
            // bodies.
            while (size < need)
                size += size / 2;
            // The result goes into its own pointer first: if the reallocation fails, the context
            // still owns the old block and its destructor frees it.
            auto* grown = static_cast<uint8_t*>(MEM_REALLOC(m_r->buffer, static_cast<size_t>(size)));
            if (!grown) {
                m_r->SetError("InternetReadFile: out of memory\n");
                return false;
            }
            m_r->buffer = grown;
            m_r->bufferSize = size;
        }
        std::memcpy(m_r->buffer + have, bytes, length);
        // Stored after the copy, so the count does not cover bytes that are still to be written.
        m_r->received = need;
        return true;
    }

    bool responded = false;

private:
    HTTP_REQ_CONTEXT* m_r;
};

// Body of a request thread: turns the context into a WinINetRequest, performs it and leaves the
// outcome in the context. It does not set HTTP_STATE_FINISHED; HTTP_ProcessThreads does that once
// the thread has ended.
uint64_t RequestThread(void* argument)
{
    auto* r = static_cast<HTTP_REQ_CONTEXT*>(argument);
    WinINetRequest q;
    // The request borrows its pointers from the context and from local strings, so all of them
    // have to stay alive until WinINet_Perform returns.
    q.url = r->url;
    q.connectTimeoutMs = r->connectTimeout;
    // Each line carries its own "\r\n", so further header text can simply be appended.
    std::string headers = "Connection: close\r\n";
    if (r->kind == HTTP_KIND_POST) {
        q.method = "POST";
        headers += "Content-Type: application/x-www-form-urlencoded\r\n";
    } else if (r->kind == HTTP_KIND_FULL) {
        q.method = r->method ? r->method : "GET";
        if (r->headerText)
            headers += r->headerText;
        q.noCookies = r->noCookies;
    }
    if (r->kind != HTTP_KIND_GET && r->bodyLength > 0) {
        // The body leaves the receive buffer, which then takes the response.
        q.body = r->buffer;
        q.bodyLength = static_cast<size_t>(r->bodyLength);
    }
    q.headers = headers.c_str();
    const bool full = r->kind == HTTP_KIND_FULL;
    // A full request with POST becomes OPENED_FULL and one with GET becomes OPENED; another
    // method, PUT for example, stays RUNNING. Plain GET and POST requests become OPENED. The
    // comparison is case-sensitive.
    r->state = full && std::strcmp(q.method, "POST") != 0 && std::strcmp(q.method, "GET") != 0
                   ? HTTP_STATE_RUNNING
                   : (full && std::strcmp(q.method, "POST") == 0 ? HTTP_STATE_OPENED_FULL : HTTP_STATE_OPENED);
    // The body is copied aside so that the response can reuse the buffer.
    std::string body;
    if (q.body) {
        body.assign(static_cast<const char*>(q.body), q.bodyLength);
        q.body = body.data();
    }
    Sink sink(r);
    std::string error;
    const bool ok = WinINet_Perform(q, &sink, &error);
    // An error the sink has already recorded, such as a body that is too large, says more than the
    // transfer's general one and is kept.
    if (!ok && !r->errorText)
        r->SetError(error.c_str());
    r->completed = ok && !r->errorText;
    // The context starts with status 200, so without this a transfer that got no response would
    // look successful.
    if (!sink.responded)
        r->httpStatus = 0;  // no status line could be read
    // Neither result equals STILL_ACTIVE (259), which HTTP_ProcessThreads takes as the sign of a
    // running thread.
    return r->errorText ? 0xFFFFFFFFu : 0;
}

// A request that cannot start ends at once with its failure.
void FailStart(HTTP_REQ_CONTEXT* r, const char* text)
{
    r->SetError(text);
    r->httpStatus = 0;
    r->state = HTTP_STATE_FINISHED;
}

// Expects the caller to hold the lock and to have checked that the worker table has a free place,
// since the index is not tested here. On failure the request is finished with an error and takes
// no place.
bool StartThread(HTTP_REQ_CONTEXT* r)
{
    r->state = HTTP_STATE_RUNNING;
    HANDLE thread = s_failThread ? nullptr : CreateThread(nullptr, 0, RequestThread, r, 0, nullptr);
    if (!thread) {
        g_OutputConsole.Output("Create Http Thread: %s\n", "the thread could not be created");
        FailStart(r, "Create Http Thread: the thread could not be created\n");
        return false;
    }
    s_workers[s_workerCount++] = {thread, r};
    return true;
}

// Common end of the three request calls. The request is listed before anything can fail, so it has
// an id to return and its failure is found in the list like any other result.
int32_t Start(HTTP_REQ_CONTEXT* r, HttpRequestKind kind)
{
    r->kind = kind;
    const int32_t id = HTTP_PushRequest(r);
    MutexGuard lock(HTTP_Mutex());
    if (!s_internetOpen && !s_failInternet)
        s_internetOpen = true;  // the library's global state is made by the first transfer
    if (!s_internetOpen || s_failInternet) {
        g_OutputConsole.Output("InternetOpen: %s\n", "no internet handle");
        FailStart(r, "InternetOpen: no internet handle\n");
        return id;
    }
    // With eight threads running, a ninth request is only marked with the queued state of its
    // kind. HTTP_ProcessThreads looks for those states and starts it later.
    if (s_workerCount < kMaxWorkers)
        StartThread(r);
    else
        r->state = kind == HTTP_KIND_GET ? HTTP_STATE_QUEUED_GET
                                         : (kind == HTTP_KIND_POST ? HTTP_STATE_QUEUED_POST : HTTP_STATE_QUEUED_FULL);
    return id;
}

// Builds an unlisted context that owns copies of the URL and the body; the caller keeps its own.
// userData is only stored, and belongs to the clean-up routine.
HTTP_REQ_CONTEXT* NewContext(const char* url, HttpProcessRoutine process, HttpRequestRoutine cleanUp, void* user,
                             uint32_t timeout, const void* body, int64_t bodyLength)
{
    auto* r = new HTTP_REQ_CONTEXT();
    r->SetUrl(url);
    r->process = process;
    r->cleanUp = cleanUp;
    r->userData = user;
    r->connectTimeout = timeout;
    r->state = HTTP_STATE_RUNNING;
    // A 10-byte body still gets 131072 bytes, while one of 200000 bytes gets exactly 200000. The
    // same buffer later takes the response.
    const int64_t size = bodyLength > kReceiveSize ? bodyLength : kReceiveSize;
    r->buffer = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(size)));
    if (r->buffer) {
        std::memset(r->buffer, 0xFF, static_cast<size_t>(size));
        r->bufferSize = size;
        if (body && bodyLength > 0)
            std::memcpy(r->buffer, body, static_cast<size_t>(bodyLength));
    }
    r->bodyLength = body && bodyLength > 0 ? bodyLength : 0;
    // Held to the end of the function, so creating the header map cannot interleave with a request
    // thread filling another one.
    DsMutexScope lock;
    r->headersMap = CreateDsMap(0, static_cast<const DsMapTriple*>(nullptr));
    return r;
}

}  // namespace

// Takes HttpMutex before DsMutex, the order the locks must keep. Posted events reach this with
// null pointers and a map index of -1, so each part is tested before it is released.
HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT()
{
    MutexGuard lock(HTTP_Mutex());
    if (url)
        MEM_FREE(url);
    if (buffer)
        MEM_FREE(buffer);
    if (errorText)
        MEM_FREE(errorText);
    if (method)
        MEM_FREE(method);
    if (headerText)
        MEM_FREE(headerText);
    if (headersMap >= 0) {
        DsMutexScope ds;
        DestroyDsMap(headersMap, true);
        headersMap = -1;
    }
}

// The old copy is freed before the new text is read, so text must not point into the current url.
// Null clears it.
void HTTP_REQ_CONTEXT::SetUrl(const char* text)
{
    if (url)
        MEM_FREE(url);
    url = text ? CopyText(text, std::strlen(text)) : nullptr;
}

// One buffer is reused for every error of a request, so a later text replaces the earlier one.
// Texts over 511 characters are cut. If the buffer cannot be allocated, errorText stays null.
void HTTP_REQ_CONTEXT::SetError(const char* text)
{
    if (!errorText)
        errorText = static_cast<char*>(MEM_ALLOC(kErrorTextSize));
    if (errorText)
        std::snprintf(errorText, kErrorTextSize, "%s", text);
}

Mutex* HTTP_Mutex()
{
    // This test is not itself guarded, so the first call belongs at start-up, before other threads
    // exist; HTTP_Init makes it.
    if (s_httpMutex == nullptr)
        s_httpMutex = Mutex::Create("HttpMutex");
    return s_httpMutex;
}

void HTTP_Init() { HTTP_Mutex(); }

HTTP_REQ_CONTEXT* HTTP_FirstRequest() { return s_head; }

int32_t HTTP_AddRequest(HTTP_REQ_CONTEXT* request)
{
    MutexGuard lock(HTTP_Mutex());
    request->next = nullptr;
    request->id = s_nextId++;
    if (s_tail)
        s_tail->next = request;
    else
        s_head = request;
    s_tail = request;
    return request->id;
}

int32_t HTTP_PushRequest(HTTP_REQ_CONTEXT* request)
{
    MutexGuard lock(HTTP_Mutex());
    request->id = s_nextId++;
    request->next = s_head;
    s_head = request;
    // Only a push onto an empty list changes the tail, because the new head is then the last
    // element too.
    if (!s_tail)
        s_tail = request;
    return request->id;
}

// Walks the links rather than the nodes, so removing the head needs no special case. The trailing
// previous pointer serves only to repair the tail; it is null when the removed request was the
// only one.
bool HTTP_Unlink(HTTP_REQ_CONTEXT* request)
{
    MutexGuard lock(HTTP_Mutex());
    HTTP_REQ_CONTEXT* previous = nullptr;
    for (HTTP_REQ_CONTEXT** link = &s_head; *link != nullptr; previous = *link, link = &(*link)->next)
        if (*link == request) {
            *link = request->next;
            if (s_tail == request)
                s_tail = previous;
            request->next = nullptr;
            return true;
        }
    return false;
}

void HTTP_UnlinkAndDelete(HTTP_REQ_CONTEXT* request)
{
    if (!request)
        return;
    // Unlinked first, so that a clean-up routine walking the list no longer meets this request.
    // The clean-up must precede the delete, because it reads the context.
    HTTP_Unlink(request);
    // Its clean-up owns what userData points at (targets, buffer uses).
    if (request->cleanUp)
        request->cleanUp(request);
    delete request;
}

int32_t* HTTP_RequestIdCounter() { return &s_nextId; }

int32_t HTTP_RequestCount()
{
    MutexGuard lock(HTTP_Mutex());
    int32_t count = 0;
    for (HTTP_REQ_CONTEXT* request = s_head; request != nullptr; request = request->next)
        ++count;
    return count;
}

// Waits while holding HttpMutex. This works because RequestThread and its sink lock only DsMutex;
// making them take HttpMutex would deadlock here.
void HTTP_FreeAll()
{
    MutexGuard lock(HTTP_Mutex());
    for (int32_t i = 0; i < s_workerCount; ++i) {
        WaitForSingleObject(s_workers[i].thread, INFINITE);
        CloseHandle(s_workers[i].thread);
    }
    s_workerCount = 0;
    while (HTTP_REQ_CONTEXT* request = s_head) {
        s_head = request->next;
        if (request->cleanUp)
            request->cleanUp(request);
        delete request;
    }
    s_tail = nullptr;
    s_nextId = 0;
}

void HTTP_ProcessThreads()
{
    MutexGuard lock(HTTP_Mutex());
    for (int32_t i = 0; i < s_workerCount; ++i) {
        DWORD code = STILL_ACTIVE;
        // A failed query is treated like a running thread: the entry stays and is asked again on
        // the next call.
        if (!GetExitCodeThread(s_workers[i].thread, &code) || code == STILL_ACTIVE)
            continue;
        HTTP_REQ_CONTEXT* r = s_workers[i].request;
        // The thread has ended, so its error text can be read without racing against SetError.
        if (r->errorText && g_HttpScriptUsed)
            g_OutputConsole.Output("HttpError:%s\n", r->errorText);
        r->state = HTTP_STATE_FINISHED;
        CloseHandle(s_workers[i].thread);
        // The last entry takes the freed place; it is looked at next pass.
        s_workers[i] = s_workers[--s_workerCount];
    }
    // Queued requests start oldest first (nearest the end of the list), as
    // long as a worker is free: several finishing in one pass free several.
    while (s_workerCount < kMaxWorkers) {
        HTTP_REQ_CONTEXT* oldest = nullptr;
        for (HTTP_REQ_CONTEXT* r = s_head; r; r = r->next)
            if (r->active && r->state >= HTTP_STATE_QUEUED_POST && r->state <= HTTP_STATE_QUEUED_FULL)
                oldest = r;
        if (!oldest)
            break;
        // A start that fails sets the request to finished, so the search does not find it again
        // and the loop still ends.
        StartThread(oldest);
    }
}

int32_t HTTP_WorkerCount()
{
    MutexGuard lock(HTTP_Mutex());
    return s_workerCount;
}

void HTTP_SetStartFailure(bool noInternet, bool noThread)
{
    s_failInternet = noInternet;
    s_failThread = noThread;
}

HTTP_REQ_CONTEXT* Async_PostEvent(int32_t mapIndex, int32_t kind)
{
    return Async_PostEventWithPayload(mapIndex, -1, nullptr, kind);
}

// The context is born finished and needs no thread, buffer or header map. It holds the event in
// userData, which AsyncEvent_Cleanup frees, so the two routines set here must stay paired with
// that type.
HTTP_REQ_CONTEXT* Async_PostEventWithPayload(int32_t mapIndex, int32_t payload, AsyncReleaseRoutine release,
                                             int32_t kind)
{
    auto* r = new HTTP_REQ_CONTEXT();
    r->process = AsyncEvent_Process;
    r->cleanUp = AsyncEvent_Cleanup;
    r->userData = new AsyncEventData{mapIndex, kind, payload, release};
    r->state = HTTP_STATE_FINISHED;
    HTTP_AddRequest(r);
    return r;
}

int32_t HTTP_Get(const char* url, HttpProcessRoutine process, HttpRequestRoutine cleanUp, void* userData,
                 uint32_t connectTimeout)
{
    return Start(NewContext(url, process, cleanUp, userData, connectTimeout, nullptr, 0), HTTP_KIND_GET);
}

int32_t HTTP_Post(const char* url, const char* body, HttpProcessRoutine process, HttpRequestRoutine cleanUp,
                  void* userData, uint32_t connectTimeout)
{
    // The length is taken up to the first zero byte; binary data needs HTTP_Request with an
    // explicit length.
    const int64_t length = body ? static_cast<int64_t>(std::strlen(body)) : 0;
    return Start(NewContext(url, process, cleanUp, userData, connectTimeout, body, length), HTTP_KIND_POST);
}

int32_t HTTP_Request(const char* url, const char* method, const char* headers, const void* body,
                     HttpProcessRoutine process, HttpRequestRoutine cleanUp, void* userData, uint32_t connectTimeout,
                     int64_t bodyLength, bool noCookies)
{
    if (bodyLength < 0)
        bodyLength = body ? static_cast<int64_t>(std::strlen(static_cast<const char*>(body))) : 0;
    HTTP_REQ_CONTEXT* r = NewContext(url, process, cleanUp, userData, connectTimeout, body, bodyLength);
    // Method and headers must be set before Start, since the thread may read them as soon as it
    // exists. Both are copies the context frees.
    r->method = method ? CopyText(method, std::strlen(method)) : nullptr;
    r->headerText = headers ? CopyText(headers, std::strlen(headers)) : nullptr;
    r->noCookies = noCookies;
    return Start(r, HTTP_KIND_FULL);
}

void IO_ResetState()
{
    g_HttpScriptUsed = false;
    g_HttpConnectTimeout = 60000;
}
