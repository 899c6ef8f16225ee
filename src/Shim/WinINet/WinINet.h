// The HTTP client the runner's request threads use, over libcurl. One call
// runs one request to its end on the calling thread; failures name the
// WinINet step they stand for ("InternetConnect", "HttpOpenRequest",
// "HttpSendRequest", "InternetReadFile") so that error texts keep their
// form. TLS peer and host verification stay on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct WinINetRequest {
    const char* url = nullptr;
    const char* method = "GET";
    const char* headers = nullptr;  // "Name: value" lines, sent unchanged
    const void* body = nullptr;
    size_t bodyLength = 0;
    uint32_t connectTimeoutMs = 0;  // 0: the library's default
    bool noCookies = false;
};

// Receives the response as it arrives (on the request's thread).
class IWinINetSink {
public:
    virtual ~IWinINetSink() = default;
    // Status code and the raw header block (lines ending "\r\n").
    virtual void OnResponse(int32_t status, const std::string& rawHeaders) = 0;
    // False stops the transfer (recorded as an "InternetReadFile" failure).
    virtual bool OnBody(const void* bytes, size_t length) = 0;
};

// True when the body was read to its end; else *error is
// "<call>: <message>\n". Runs on the chosen back end.
bool WinINet_Perform(const WinINetRequest& request, IWinINetSink* sink, std::string* error);

// Back ends in order of choice: "curl", then "null" (always last). The
// environment variable QF_WININET forces one by name; tests select "null".
// False for an unknown name.
bool WinINet_SelectBackend(const char* name);
const char* WinINet_BackendName();
// The curl back end opens libcurl by the soname the build linked against
// at its first request; a request while it cannot be loaded fails as
// "InternetConnect: <soname>: <reason>". Tests name another soname here
// (null: the build's again); the next request loads it.
void WinINet_SetCurlLibrary(const char* soname);

// ---- The null back end ----
// Every request is recorded as "<method> <url>" (thread-safe) and answered
// with the scripted response; without one it fails as a refused
// connection.
struct WinINetScripted {
    int32_t status = 200;
    std::string headers;  // raw header block, "Key: value\r\n" lines
    std::string body;
};
void WinINetNull_Script(const WinINetScripted& response);
void WinINetNull_ClearScript();
std::vector<std::string> WinINetNull_Calls();
// The agent every request sends.
inline constexpr const char* kWinINetAgent = "Quillforge HTTP";

// ---- The connection state ----
// True when the machine looks online: an interface other than loopback is
// up with an address and the routing table has a default route. flags
// (when given) becomes INTERNET_CONNECTION_LAN then, else 0.
constexpr uint32_t INTERNET_CONNECTION_LAN = 0x02;
bool InternetGetConnectedState(uint32_t* flags, uint32_t reserved);
// A fixed answer in place of the system's (tests): 1 online, 0 offline,
// -1 back to the system's.
void WinINet_SetConnectedOverride(int32_t state);
