/*
 * Turns script calls into transport requests and finished requests into ds_maps for the script's
 * event. Each request built-in picks a result routine, which the transport is given together with
 * an optional HttpTarget and its clean-up. The target has one owner at a time: a result routine
 * takes it out of userData and frees it, otherwise Target_CleanUp does. The request built-ins set
 * their result to -1 first, so an early return reports failure without further work.
 */
#include "Files/Function/Function_Http.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Function.h"
#include "Files/IO/IO_Http.h"
#include "Files/IO/IO_LoadSave.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_RunMode.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>


namespace {

constexpr int32_t kHttpEventKind = 62;

// What a request hands its result routine: the destination path of a file
// download or the buffer that receives the answer (with its use count
// raised). Consumed by the result routine; freed by the clean-up when the
// request goes without delivery.
struct HttpTarget {
    char* name;  // as the script gave it: the save-area writer maps it
    char* path;  // the mapped path the event reports
    // -1 when the answer does not go to a buffer; FreeTarget and ResultMap test for that.
    int32_t buffer;
};

// Takes over name and path without copying them, so both must come from the memory manager. It
// does not raise the buffer's use count: the caller does that before, to match the Buffer_DropUse
// in FreeTarget.
HttpTarget* NewTarget(char* name, char* path, int32_t buffer)
{
    HttpTarget* t = static_cast<HttpTarget*>(MEM_ALLOC(sizeof(HttpTarget)));
    t->name = name;
    t->path = path;
    t->buffer = buffer;
    return t;
}

void FreeTarget(HttpTarget* t)
{
    if (!t)
        return;
    MEM_FREE(t->name);
    MEM_FREE(t->path);
    if (t->buffer >= 0)
        Buffer_DropUse(t->buffer);
    MEM_FREE(t);
}

void Target_CleanUp(HTTP_REQ_CONTEXT* request)
{
    FreeTarget(static_cast<HttpTarget*>(request->userData));
    // Cleared so that a second clean-up finds null and frees nothing.
    request->userData = nullptr;
}

bool IsTokenChar(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c && std::strchr("!#$%&'*+-.^_`|~", c));
}

bool IsToken(const std::string& s)
{
    if (s.empty())
        return false;
    for (unsigned char c : s)
        if (!IsTokenChar(c))
            return false;
    return true;
}

// Gives a copy, and "" in place of null, from which a std::string must not be built.
std::string EntryText(const RValue& value)
{
    const char* text = Arg_GetString(const_cast<RValue*>(&value), 0);
    return text ? text : "";
}

// Keys that are not strings never match, so a numeric key cannot be taken for a header name.
bool IsStringKey(const MapEntry* e, const char* name, bool anyCase)
{
    if ((e->key.kind & KIND_MASK) != VALUE_STRING)
        return false;
    const char* k = Value_StringText(&e->key);
    return anyCase ? strcasecmp(k, name) == 0 : std::strcmp(k, name) == 0;
}

// Common entries of the three maps, "status" last.
int32_t ResultMap(HTTP_REQ_CONTEXT* r, int32_t* asyncLoad, const char* resultText, double resultReal,
                  const HttpTarget* target, int64_t received, bool written)
{
    const int32_t map = CreateDsMap(0, static_cast<const DsMapTriple*>(nullptr));
    DsMap_AddReal(map, "id", r->id);
    DsMap_AddString(map, "url", r->url ? r->url : "");
    if (resultText)
        DsMap_AddString(map, "result", resultText);
    else
        DsMap_AddReal(map, "result", resultReal);
    DsMap_AddReal(map, "http_status", r->httpStatus.load());
    DsMap_AddReal(map, "response_headers", r->headersMap);
    // Only a request that answers into a buffer gets the two sizes, and both are the same received
    // count.
    if (target && target->buffer >= 0) {
        DsMap_AddReal(map, "contentLength", double(received));
        DsMap_AddReal(map, "sizeDownloaded", double(received));
    }
    // 0 needs both a completed request and a successful write. The HTTP status plays no part here,
    // so a script has to read http_status as well.
    DsMap_AddReal(map, "status", r->completed && written ? 0 : -1);
    *asyncLoad = map;
    return kHttpEventKind;
}

int32_t HTTP_ResultAsString(HTTP_REQ_CONTEXT* r, void*, int32_t* asyncLoad)
{
    // The count comes from received, so the bytes need no terminator. The text is then passed on
    // as a C string and ends at the first NUL byte of the answer.
    const int64_t n = r->buffer ? r->received.load() : 0;
    std::string text(reinterpret_cast<const char*>(r->buffer ? r->buffer : reinterpret_cast<const uint8_t*>("")),
                     size_t(n));
    return ResultMap(r, asyncLoad, text.c_str(), 0, nullptr, n, true);
}

int32_t HTTP_ResultToFile(HTTP_REQ_CONTEXT* r, void* user, int32_t* asyncLoad)
{
    HttpTarget* t = static_cast<HttpTarget*>(user);
    // Taken out of the request before FreeTarget below; otherwise Target_CleanUp could free the
    // same target again.
    r->userData = nullptr;
    const int64_t n = r->buffer ? r->received.load() : 0;
    // A failed write does not stop the event: it still carries the path, with status -1.
    const bool written = t && t->name && LoadSave_WriteSaveFile(t->name, r->buffer, uint32_t(n));
    const int32_t kind = ResultMap(r, asyncLoad, t && t->path ? t->path : "", 0, nullptr, n, written);
    FreeTarget(t);
    return kind;
}

int32_t HTTP_ResultToBuffer(HTTP_REQ_CONTEXT* r, void* user, int32_t* asyncLoad)
{
    HttpTarget* t = static_cast<HttpTarget*>(user);
    r->userData = nullptr;
    const int64_t n = r->buffer ? r->received.load() : 0;
    // Stays -1 as the event's result when the buffer is gone; otherwise the result is the buffer's
    // position after the write.
    double position = -1;
    // A buffer deleted meanwhile is not written.
    if (IBuffer* b = t ? Buffer_Get(t->buffer) : nullptr) {
        // The answer goes in at the buffer's current position, and the returned end becomes the
        // new position. An empty answer leaves the position where it was, and a negative end skips
        // the Seek.
        const int32_t end = n > 0 ? Buffer_CopyMemoryIn(b, r->buffer, int32_t(n), 0, int32_t(n), int32_t(b->position),
                                                        b->type == BUFFER_GROW, b->type == BUFFER_WRAP, false)
                                  : int32_t(b->position);
        if (end >= 0)
            b->Seek(0, end);
        position = double(b->position);
    }
    const int32_t kind = ResultMap(r, asyncLoad, nullptr, position, t, n, true);
    FreeTarget(t);
    return kind;
}

// Live-wallpaper mode reports and refuses (the reporter may return).
bool RefusedInWallpaper(const char* name)
{
    if (!g_Wallpaper)
        return false;
    Error_Report("Error :: %s invalid in a Live Wallpaper\n", name);
    return true;
}

bool UrlAccepted(const char* url)
{
    return url && (std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0);
}

void SetReal(RValue& result, double d)
{
    // Built-ins call this twice, first with -1 and then with the request's id, so the earlier
    // value is released before it is replaced.
    result.FreeValue();
    result = RValue::Real(d);
}

void F_HttpGet(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, -1);
    if (RefusedInWallpaper("http_get"))
        return;
    HTTP_MarkScriptUsed();
    const char* url = Arg_GetString(args, 0);
    if (!UrlAccepted(url))
        return;
    SetReal(result, HTTP_Get(url, HTTP_ResultAsString, nullptr, nullptr, uint32_t(g_HttpConnectTimeout)));
}

void F_HttpGetFile(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, -1);
    if (RefusedInWallpaper("http_get_file"))
        return;
    HTTP_MarkScriptUsed();
    const char* url = Arg_GetString(args, 0);
    if (!UrlAccepted(url))
        return;
    // A copy of the name, because the target must hold it until the answer arrives. It belongs to
    // this function until NewTarget takes it, hence the free when no path can be made.
    char* name = String_Duplicate(Arg_GetString(args, 1));
    char path[2048];
    if (LoadSave_SaveFileName(path, sizeof(path), name) != 0) {
        MEM_FREE(name);
        return;
    }
    // The folders are made before the request starts, so they exist even if the download later
    // fails.
    LoadSave_CreateDirectoriesForFile(path);
    HttpTarget* t = NewTarget(name, String_Duplicate(path), -1);
    SetReal(result, HTTP_Get(url, HTTP_ResultToFile, Target_CleanUp, t, uint32_t(g_HttpConnectTimeout)));
}

void F_HttpPostString(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, -1);
    if (RefusedInWallpaper("http_post_string"))
        return;
    HTTP_MarkScriptUsed();
    const char* url = Arg_GetString(args, 0);
    if (!UrlAccepted(url))
        return;
    // Copied so that the address does not depend on the first argument's pointer while the second
    // is read.
    std::string u = url;
    const char* body = Arg_GetString(args, 1);
    SetReal(result, HTTP_Post(u.c_str(), body, HTTP_ResultAsString, nullptr, nullptr, uint32_t(g_HttpConnectTimeout)));
}

bool BufferExists(int32_t index) { return Buffer_Get(index) != nullptr; }

// The fourth argument chooses both body and result routine. A string or a buffer with content is
// sent, and the answer comes back as text. An empty buffer is not sent but receives the answer. If
// no buffer is found, the request has no body and the answer is text.
void F_HttpRequest(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, -1);
    if (RefusedInWallpaper("http_request"))
        return;
    HTTP_MarkScriptUsed();
    const std::string url = Arg_GetString(args, 0) ? Arg_GetString(args, 0) : "";
    const std::string method = Arg_GetString(args, 1) ? Arg_GetString(args, 1) : "";
    const int32_t headers = Arg_GetInt32(args, 2);
    const bool stringBody = (args[3].kind & KIND_MASK) == VALUE_STRING;
    int64_t length = -1;
    int32_t buffer = -1;
    // A text body starts at its own length too, so that a Content-Length
    // header can neither promise more bytes than are sent nor leave the
    // rest of the text to be read as a second request.
    if (stringBody)
        length = int64_t(std::strlen(Value_StringText(&args[3])));
    else {
        buffer = Arg_GetRefChecked(args, 3, BUFFER_REF_TAG, BufferExists, false, false);
        if (IBuffer* b = Buffer_Get(buffer); b && b->usedSize != 0)
            length = b->usedSize;
    }
    bool noCookies = false;
    // May lower length: a 10-byte text with a Content-Length of 4 sends 4 bytes, while a
    // Content-Length of 50 leaves it at 10. The text is this function's to free, on the refusal
    // below as well as after the request.
    char* headerText = HTTP_BuildHeaderText(headers, &length, &noCookies);
    if (!UrlAccepted(url.c_str())) {
        MEM_FREE(headerText);
        return;
    }
    const void* body = nullptr;
    HttpProcessRoutine process = HTTP_ResultAsString;
    HttpTarget* target = nullptr;
    if (stringBody) {
        body = Value_StringText(&args[3]);
    } else if (IBuffer* b = Buffer_Get(buffer)) {
        if (b->usedSize != 0) {
            body = b->data;
        } else {
            // Held while the request runs; FreeTarget gives the use back through Buffer_DropUse.
            ++b->refCount;
            target = NewTarget(nullptr, nullptr, buffer);
            process = HTTP_ResultToBuffer;
            length = -1;
        }
    }
    // Without a body the transport needs a length of 0, not "a text".
    if (!body && length < 0)
        length = 0;
    const int32_t id = HTTP_Request(url.c_str(), method.c_str(), headerText, body, process,
                                    target ? Target_CleanUp : nullptr, target, uint32_t(g_HttpConnectTimeout),
                                    length, noCookies);
    MEM_FREE(headerText);
    SetReal(result, id);
}

void F_HttpGetConnectTimeout(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // In wallpaper mode the script gets -1 instead of the timeout.
    SetReal(result, RefusedInWallpaper("http_get_connect_timeout") ? -1 : g_HttpConnectTimeout);
}

void F_HttpSetConnectTimeout(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (RefusedInWallpaper("http_set_connect_timeout"))
        return;
    const int32_t ms = Arg_GetInt32(args, 0);
    // Keeps the timeout between 1 and 600000 ms: 0 becomes 1, and 700000 becomes 600000.
    HTTP_SetConnectTimeout(ms > 600000 ? 600000 : ms < 1 ? 1 : ms);
}

void F_HttpGetRequestCrossorigin(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.FreeValue();
    Value_InitString(&result, "");
    // Called for its report alone; the result is already set and is the same in both modes.
    RefusedInWallpaper("http_get_request_crossorigin");
}

void F_HttpSetRequestCrossorigin(RValue&, CInstance*, CInstance*, int, RValue*)
{
    RefusedInWallpaper("http_set_request_crossorigin");
}

}  // namespace

char* HTTP_BuildHeaderText(int32_t mapIndex, int64_t* contentLength, bool* noCookies)
{
    // Held for both walks, so that they see the same entries.
    DsMutexScope lock;
    const CDS_Map* map = GetDsMap(mapIndex);
    if (!map)
        return String_Duplicate("");
    // The length is settled in a walk of its own, since a map can hold the key in several
    // spellings. With a length of 10 and entries of 7 and 4, both lines must say 4, which the
    // first one could not know in a single walk.
    for (const MapEntry* e = map->FindFirst(); e; e = map->FindNext(e->key)) {
        if (contentLength && IsStringKey(e, "Content-Length", true)) {
            // Text that does not start with a number counts as 0.
            const int64_t n = std::atol(EntryText(e->value).c_str());
            if (*contentLength < 0 || n < *contentLength)
                *contentLength = n;
        }
        if (noCookies && IsStringKey(e, "Cookie", true))
            *noCookies = true;
    }
    std::string text;
    for (const MapEntry* e = map->FindFirst(); e; e = map->FindNext(e->key)) {
        const std::string name = EntryText(e->key);
        std::string value = EntryText(e->value);
        // A line break in a value would begin a new header line. The explicit count of 3 keeps the
        // NUL in the set, where a plain literal would end before it.
        if (!IsToken(name) || value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
            g_OutputConsole.Output("http_request: header \"%s\" dropped (invalid name or value)\n", name.c_str());
            continue;
        }
        // Any case: the length line must carry the length actually sent.
        if (contentLength && IsStringKey(e, "Content-Length", true))
            value = std::to_string(*contentLength);
        text += name + ": " + value + "\r\n";
    }
    return String_Duplicate(text.c_str());
}

// The built-ins index args without checking how many there are, so the count given here has to
// cover the highest index used: http_request reads args[3] and therefore has 4.
void HTTP_RegisterFunctions()
{
    Function_Add("http_get", F_HttpGet, 1, false);
    Function_Add("http_get_file", F_HttpGetFile, 2, false);
    Function_Add("http_post_string", F_HttpPostString, 2, false);
    Function_Add("http_request", F_HttpRequest, 4, false);
    Function_Add("http_get_connect_timeout", F_HttpGetConnectTimeout, 0, false);
    Function_Add("http_set_connect_timeout", F_HttpSetConnectTimeout, 1, false);
    Function_Add("http_get_request_crossorigin", F_HttpGetRequestCrossorigin, 0, false);
    Function_Add("http_set_request_crossorigin", F_HttpSetRequestCrossorigin, 1, false);
}
