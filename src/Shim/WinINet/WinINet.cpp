// The back-end table of the HTTP client.
#include "Shim/WinINet/WinINet.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

// Sends each HTTP request to one of the back ends in a table of names and function pointers. The
// first use settles the choice from QF_WININET, or else takes the table's first entry, and keeps
// it in an atomic pointer. WinINet_SelectBackend can replace that pointer; a request loads it
// once, so a switch does not affect one already running.
bool WinINet_CurlPerform(const WinINetRequest& request, IWinINetSink* sink, std::string* error);
bool WinINet_NullPerform(const WinINetRequest& request, IWinINetSink* sink, std::string* error);

namespace {

struct Backend {
    const char* name;
    bool (*perform)(const WinINetRequest&, IWinINetSink*, std::string*);
};
constexpr Backend kBackends[] = {
    {"curl", WinINet_CurlPerform},
    {"null", WinINet_NullPerform},
};

const Backend* Find(const char* name)
{
    // A null name, as from an unset variable, matches nothing.
    for (const Backend& b : kBackends)
        if (name && std::strcmp(b.name, name) == 0)
            return &b;
    return nullptr;
}

const Backend* Initial()
{
    const Backend* forced = Find(std::getenv("QF_WININET"));
    return forced ? forced : &kBackends[0];
}

std::atomic<const Backend*> s_backend{nullptr};

const Backend* Current()
{
    const Backend* b = s_backend.load();
    if (!b) {
        b = Initial();
        s_backend.store(b);
    }
    return b;
}

}  // namespace

bool WinINet_SelectBackend(const char* name)
{
    // An unknown name leaves the current choice in place.
    const Backend* b = Find(name);
    if (b)
        s_backend.store(b);
    return b != nullptr;
}

const char* WinINet_BackendName() { return Current()->name; }

bool WinINet_Perform(const WinINetRequest& request, IWinINetSink* sink, std::string* error)
{
    return Current()->perform(request, sink, error);
}
