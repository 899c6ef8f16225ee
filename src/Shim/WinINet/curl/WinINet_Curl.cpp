// The HTTP back end over libcurl, which is opened at the first request
// rather than linked: a game that makes none never loads it and the
// libraries it brings (TLS, Kerberos, LDAP, SSH, ...).
#include "Shim/WinINet/WinINet.h"

#include "Shim/Process/Process_Bind.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>

namespace {

// ---- The library ----

#define QF_CURL_FUNCTIONS(X) \
    X(curl_global_init)      \
    X(curl_easy_init)        \
    X(curl_easy_setopt)      \
    X(curl_easy_getinfo)     \
    X(curl_easy_perform)     \
    X(curl_easy_cleanup)     \
    X(curl_easy_strerror)    \
    X(curl_slist_append)     \
    X(curl_slist_free_all)

// Performs HTTP requests through libcurl functions looked up at run time. Curl() fills this table
// once under a lock and then publishes it through an atomic pointer. Each request makes its own
// easy handle and a Transfer on the stack, which libcurl's callbacks use to gather headers and
// pass the body to the sink. The sink gets the response before any body bytes, and the handle is
// freed before the call returns.
struct CurlApi {
#define QF_CURL_SLOT(name) decltype(&::name) name = nullptr;
    QF_CURL_FUNCTIONS(QF_CURL_SLOT)
#undef QF_CURL_SLOT
};

// Guards the binding: s_api, s_bound and s_soname.
std::mutex s_libraryLock;
CurlApi s_api;
bool s_bound = false;
std::string s_soname = QF_CURL_SONAME;
// Once bound, requests read the table without the lock.
std::atomic<const CurlApi*> s_ready{nullptr};

// The table, the library opened and initialised at the first call; null
// with *reason set while it cannot be loaded (each request tries again, as
// a failed LoadLibrary would be retried).
const CurlApi* Curl(std::string* reason)
{
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the filled table.
    if (const CurlApi* api = s_ready.load(std::memory_order_acquire))
        return api;
    std::lock_guard<std::mutex> hold(s_libraryLock);
    if (!s_bound) {
        // Bound into a local first, so a failed attempt leaves s_api as it was.
        CurlApi api;
        const ShimLibraryFunction functions[] = {
#define QF_CURL_ENTRY(name) {#name, &api.name},
            QF_CURL_FUNCTIONS(QF_CURL_ENTRY)
#undef QF_CURL_ENTRY
        };
        if (!Shim_BindLibrary(s_soname.c_str(), functions, sizeof functions / sizeof functions[0], reason))
            return nullptr;
        // Runs under the lock and before the table is published, so no request can create a handle
        // ahead of it.
        api.curl_global_init(CURL_GLOBAL_DEFAULT);
        s_api = api;
        s_bound = true;
    }
    s_ready.store(&s_api, std::memory_order_release);
    return &s_api;
}

// The largest piece handed to the sink, as WinINet's reads of the runner.
constexpr size_t kReadChunk = 32 * 1024;

// State of one request, reached by the callbacks through their user pointer. stopped records that
// the sink ended the transfer, which libcurl's result code alone would not tell.
struct Transfer {
    const CurlApi* api;
    IWinINetSink* sink;
    std::string headers;
    bool responded = false;
    bool stopped = false;
    CURL* curl;

    // Reports the status and headers at most once, however many body pieces follow.
    void Respond()
    {
        if (responded)
            return;
        responded = true;
        long status = 0;
        api->curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        sink->OnResponse(static_cast<int32_t>(status), headers);
    }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // A new status line (after a 100 Continue or a redirect) starts a new block.
    if (n >= 5 && std::string(data, 5) == "HTTP/")
        t->headers.clear();
    t->headers.append(data, n);
    return n;
}

size_t OnWrite(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // The first body bytes show that the final header block is complete.
    t->Respond();
    // A block of 70000 bytes goes out as 32768, 32768 and 4464.
    for (size_t at = 0; at < n; at += kReadChunk) {
        const size_t piece = n - at < kReadChunk ? n - at : kReadChunk;
        if (!t->sink->OnBody(data + at, piece)) {
            t->stopped = true;
            // Returning less than was offered makes libcurl abort the transfer with a write error.
            return 0;
        }
    }
    return n;
}

// Sorts libcurl's codes by the WinINet step that would have failed; whatever is not listed, such
// as a receive error, counts as reading the body.
const char* CallOf(CURLcode code)
{
    switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return "HttpOpenRequest";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT: return "InternetConnect";
    case CURLE_SEND_ERROR:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_GOT_NOTHING: return "HttpSendRequest";
    default: return "InternetReadFile";
    }
}

}  // namespace

bool WinINet_CurlPerform(const WinINetRequest& request, IWinINetSink* sink, std::string* error)
{
    std::string why;
    const CurlApi* api = Curl(&why);
    if (!api) {
        *error = "InternetConnect: " + why + "\n";
        return false;
    }
    CURL* curl = api->curl_easy_init();
    if (!curl) {
        *error = "InternetConnect: out of memory\n";
        return false;
    }
    Transfer t{api, sink, {}, false, false, curl};
    // libcurl writes its detailed message here during the transfer, so the buffer must outlive the
    // handle. It starts empty so that an unused buffer can be told apart.
    char message[CURL_ERROR_SIZE] = {};
    curl_slist* list = nullptr;
    if (request.headers) {
        std::string all = request.headers;
        size_t at = 0;
        while (at < all.size()) {
            // Either line-end character ends a line, and empty pieces are dropped. For "A: 1\r\nB:
            // 2" the first line ends at 4, the piece at 5 is empty, and the next line starts at 6.
            size_t end = all.find_first_of("\r\n", at);
            if (end == std::string::npos)
                end = all.size();
            // libcurl copies the string, so the temporary may go.
            if (end > at)
                list = api->curl_slist_append(list, all.substr(at, end - at).c_str());
            at = end + 1;
        }
    }
    api->curl_easy_setopt(curl, CURLOPT_URL, request.url ? request.url : "");
    api->curl_easy_setopt(curl, CURLOPT_USERAGENT, kWinINetAgent);
    api->curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
    // Keeps libcurl from using signals, which would be unsuitable with requests on several
    // threads.
    api->curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    api->curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to match the host name.
    api->curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    api->curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    api->curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    api->curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    api->curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    api->curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnWrite);
    api->curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    // Every byte the server sends is read, whatever its Content-Length says
    // (requests ask the server to close after the response).
    api->curl_easy_setopt(curl, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    api->curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kReadChunk));
    if (request.connectTimeoutMs)
        api->curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeoutMs));
    if (list)
        api->curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    // Cookies live in the handle, so they carry over redirects but not from one request to the
    // next.
    if (!request.noCookies)
        api->curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    const std::string method = request.method ? request.method : "GET";
    // libcurl does not copy the body, so the caller's buffer must stay valid until the transfer
    // ends. The explicit size lets it contain zero bytes.
    if (request.body || method == "POST") {
        api->curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body ? request.body : "");
        api->curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodyLength));
    }
    // Changes only the verb; a PUT with a body still sends it through the POST options above.
    if (method != "GET" && method != "POST")
        api->curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    const CURLcode code = api->curl_easy_perform(curl);
    // A response without a body never reaches OnWrite, so it is reported here. A transfer that
    // fails before any body bytes reports none.
    if (code == CURLE_OK)
        t.Respond();
    // The handle refers to this list without copying it, so it is freed only after the transfer.
    api->curl_slist_free_all(list);
    api->curl_easy_cleanup(curl);
    if (code == CURLE_OK)
        return true;
    *error = std::string(t.stopped ? "InternetReadFile" : CallOf(code)) + ": " +
             (message[0] ? message : api->curl_easy_strerror(code)) + "\n";
    return false;
}

// Both marks are reset: s_ready sends the next request to the locked path, and s_bound makes that
// path load the named library.
void WinINet_SetCurlLibrary(const char* soname)
{
    std::lock_guard<std::mutex> hold(s_libraryLock);
    s_soname = soname ? soname : QF_CURL_SONAME;
    s_bound = false;
    s_ready.store(nullptr, std::memory_order_release);
}
