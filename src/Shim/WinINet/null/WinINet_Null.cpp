// The headless HTTP back end: records each request and answers the
// scripted response, never touching the network.
#include "Shim/WinINet/WinINet.h"

#include <algorithm>
#include <mutex>

namespace {

// Answers requests from a script held in memory and logs each one, even those that fail for lack
// of a script. The mutex guards the log and the script, which tests may change while requests run.
// A request copies the script under the lock and calls the sink after releasing it, so the sink
// may use these functions itself.
std::mutex s_mutex;
std::vector<std::string> s_calls;
bool s_scripted = false;
WinINetScripted s_response;

}  // namespace

bool WinINet_NullPerform(const WinINetRequest& request, IWinINetSink* sink, std::string* error)
{
    WinINetScripted response;
    bool scripted;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_calls.push_back(std::string(request.method ? request.method : "GET") + " " +
                          (request.url ? request.url : ""));
        scripted = s_scripted;
        response = s_response;
    }
    if (!scripted) {
        *error = "InternetConnect: no connection in the headless back end\n";
        return false;
    }
    // A status line is put before the scripted headers, so the block starts as a real one does.
    sink->OnResponse(response.status, "HTTP/1.1 " + std::to_string(response.status) + "\r\n" + response.headers);
    constexpr size_t kChunk = 32 * 1024;
    // A body of 40000 bytes arrives as 32768 and 7232; an empty one makes no OnBody call.
    for (size_t at = 0; at < response.body.size(); at += kChunk)
        if (!sink->OnBody(response.body.data() + at, std::min(kChunk, response.body.size() - at))) {
            *error = "InternetReadFile: the transfer was stopped\n";
            return false;
        }
    return true;
}

void WinINetNull_Script(const WinINetScripted& response)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_response = response;
    s_scripted = true;
}

void WinINetNull_ClearScript()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    // The old response stays stored but goes unused while this is false.
    s_scripted = false;
    s_calls.clear();
}

std::vector<std::string> WinINetNull_Calls()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_calls;
}
