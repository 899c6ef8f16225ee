#include "Shim/WinINet/WinINet.h"

#include <curl/curl.h>

#include <mutex>

namespace {

// The largest piece handed to the sink, as WinINet's reads of the runner.
constexpr size_t kReadChunk = 32 * 1024;

struct Transfer {
    IWinINetSink* sink;
    std::string headers;
    bool responded = false;
    bool stopped = false;
    CURL* curl;

    void Respond()
    {
        if (responded)
            return;
        responded = true;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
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
    t->Respond();
    for (size_t at = 0; at < n; at += kReadChunk) {
        const size_t piece = n - at < kReadChunk ? n - at : kReadChunk;
        if (!t->sink->OnBody(data + at, piece)) {
            t->stopped = true;
            return 0;
        }
    }
    return n;
}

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
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) {
        *error = "InternetConnect: out of memory\n";
        return false;
    }
    Transfer t{sink, {}, false, false, curl};
    char message[CURL_ERROR_SIZE] = {};
    curl_slist* list = nullptr;
    if (request.headers) {
        std::string all = request.headers;
        size_t at = 0;
        while (at < all.size()) {
            size_t end = all.find_first_of("\r\n", at);
            if (end == std::string::npos)
                end = all.size();
            if (end > at)
                list = curl_slist_append(list, all.substr(at, end - at).c_str());
            at = end + 1;
        }
    }
    curl_easy_setopt(curl, CURLOPT_URL, request.url ? request.url : "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kWinINetAgent);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    // Every byte the server sends is read, whatever its Content-Length says
    // (requests ask the server to close after the response).
    curl_easy_setopt(curl, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kReadChunk));
    if (request.connectTimeoutMs)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeoutMs));
    if (list)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    if (!request.noCookies)
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    const std::string method = request.method ? request.method : "GET";
    if (request.body || method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body ? request.body : "");
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodyLength));
    }
    if (method != "GET" && method != "POST")
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    const CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK)
        t.Respond();
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    if (code == CURLE_OK)
        return true;
    *error = std::string(t.stopped ? "InternetReadFile" : CallOf(code)) + ": " +
             (message[0] ? message : curl_easy_strerror(code)) + "\n";
    return false;
}
