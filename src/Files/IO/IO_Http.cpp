#include "Files/IO/IO_Http.h"

#include "Platform/MemoryManager.h"
#include "Platform/Platform_Mutex.h"

#include <cstring>

namespace {
Mutex* s_httpMutex = nullptr;
HTTP_REQ_CONTEXT* s_head = nullptr;
int32_t s_nextId = 0;
}  // namespace

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT()
{
    if (url)
        MEM_FREE(url);
}

void HTTP_REQ_CONTEXT::SetUrl(const char* text)
{
    if (url)
        MEM_FREE(url);
    url = nullptr;
    if (text) {
        const size_t length = std::strlen(text);
        url = static_cast<char*>(MEM_ALLOC(length + 1));
        if (url)
            std::memcpy(url, text, length + 1);
    }
}

Mutex* HTTP_Mutex()
{
    if (s_httpMutex == nullptr)
        s_httpMutex = Mutex::Create("HttpMutex");
    return s_httpMutex;
}

HTTP_REQ_CONTEXT* HTTP_FirstRequest() { return s_head; }

int32_t HTTP_AddRequest(HTTP_REQ_CONTEXT* request)
{
    MutexGuard lock(HTTP_Mutex());
    request->next = nullptr;
    request->id = s_nextId++;
    HTTP_REQ_CONTEXT** link = &s_head;
    while (*link != nullptr)
        link = &(*link)->next;
    *link = request;
    return request->id;
}

bool HTTP_Unlink(HTTP_REQ_CONTEXT* request)
{
    MutexGuard lock(HTTP_Mutex());
    for (HTTP_REQ_CONTEXT** link = &s_head; *link != nullptr; link = &(*link)->next)
        if (*link == request) {
            *link = request->next;
            request->next = nullptr;
            return true;
        }
    return false;
}

int32_t HTTP_RequestCount()
{
    MutexGuard lock(HTTP_Mutex());
    int32_t count = 0;
    for (HTTP_REQ_CONTEXT* request = s_head; request != nullptr; request = request->next)
        ++count;
    return count;
}

void HTTP_FreeAll()
{
    MutexGuard lock(HTTP_Mutex());
    while (HTTP_REQ_CONTEXT* request = s_head) {
        s_head = request->next;
        if (request->cleanUp)
            request->cleanUp(request);
        delete request;
    }
    s_nextId = 0;
}

void HTTP_ProcessThreads() {}
