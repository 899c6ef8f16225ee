// Process-wide Winsock services: start-up, the IPv6 interface list with its
// change flag, name resolution, address texts, error texts, the hex dump.
#include "Files/Networking/Networking_Socket.h"

#include "Files/Base/Base_Console.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

// The getaddrinfo code of the latest lookup; a cache hit sets it to 0.
int32_t g_NetworkLastResolveError = 0;
int32_t g_NetworkLastConnectError = 0;

namespace {

const NetworkWSAErrorText kWSAErrorTexts[] = {
#include "Files/Networking/Winsock/Networking_WSAErrors.inc"
};

WSADATA g_wsaData;
// Null while no notification is registered.
HANDLE g_notificationHandle = nullptr;
// Set by the change notification's thread, taken by the main thread; 1 at
// start so that the first refresh reads the list.
std::atomic<uint8_t> g_interfacesChanged{1};
// Indices of the interfaces that have a link-local IPv6 address.
std::set<uint32_t> g_interfaces;

// Answers for numeric host texts, which only change with the interfaces:
// every reliable send resolves its destination, mostly the same one.
struct ResolvedText {
    char host[64];
    SOCKADDR_IN6 address;
};
constexpr int kResolveCacheSize = 8;
// Guards the cache and its two counters, not the lookup itself.
std::mutex g_resolveLock;
ResolvedText g_resolved[kResolveCacheSize];
// Grows to 8 and stays there, while g_resolvedNext goes round and picks the oldest slot to
// overwrite.
int g_resolvedCount = 0;
int g_resolvedNext = 0;

// True for an IPv4 or IPv6 address text of at most 63 characters. The length limit is what lets
// the resolver copy the text into a cache slot unchecked.
bool IsNumericText(const char* host)
{
    uint8_t bytes[16];
    return std::strlen(host) < sizeof(ResolvedText::host) &&
           (ws::inet_pton(ws::AF_INET, host, bytes) == 1 || ws::inet_pton(ws::AF_INET6, host, bytes) == 1);
}

void ForgetResolved()
{
    std::lock_guard<std::mutex> guard(g_resolveLock);
    g_resolvedCount = 0;
    g_resolvedNext = 0;
}

// An IPv4 address inside IPv6 has ten zero bytes and two 0xFF bytes before its own four, as in
// ::ffff:10.0.0.1.
bool IsMapped(const uint8_t* b)
{
    static const uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(b, kPrefix, 12) == 0;
}

}  // namespace

int32_t Network_InitWinsock()
{
    if (ws::WSAStartup(MAKEWORD(2, 2), &g_wsaData) != 0 || g_wsaData.wVersion != MAKEWORD(2, 2)) {
        g_OutputConsole.Output("Error: Cant init winsock\n");
        return 0;
    }
    // Registered once. After a failure the handle is null again, so another call retries; until
    // then interface changes go unnoticed.
    if (!g_notificationHandle) {
        const DWORD rc = NotifyIpInterfaceChange(ws::AF_INET6, Network_OnInterfaceChange, nullptr, false, &g_notificationHandle);
        if (rc != ERROR_SUCCESS) {
            g_notificationHandle = nullptr;
            g_OutputConsole.Output("Unable to register for network interface change events (%u)\n", rc);
        }
    }
    return 0;
}

// The notification is cancelled before the state is reset. The flag goes back to 1 so that the
// first refresh after a restart reads the list again.
void Network_ShutdownWinsock()
{
    if (g_notificationHandle)
        CancelMibChangeNotify2(g_notificationHandle);
    g_notificationHandle = nullptr;
    g_interfacesChanged.store(1);
    g_interfaces.clear();
    ForgetResolved();
}

// Runs on the notification's thread, so it only raises the flag; the set itself is rebuilt in
// Network_RefreshInterfaces.
void Network_OnInterfaceChange(void*) { g_interfacesChanged.store(1, std::memory_order_release); }

// Returns true if the list was read again, even if it came out the same. If the adapters can't be
// read the set stays empty until the next change.
bool Network_RefreshInterfaces()
{
    // The flag is taken before the list is read: a change that arrives during the reading raises
    // it again and the next call picks it up.
    if (g_interfacesChanged.exchange(0, std::memory_order_acq_rel) == 0)
        return false;
    ForgetResolved();
    g_interfaces.clear();
    IP_ADAPTER_ADDRESSES* adapters = nullptr;
    if (GetAdaptersAddresses(ws::AF_INET6, GAA_FLAG_SKIP_FRIENDLY_NAME | GAA_FLAG_SKIP_DNS_SERVER, &adapters) == ERROR_SUCCESS) {
        // Keeps interfaces with an address in fe80::/10. The second byte counts by its top two
        // bits: 0xBF & 0xC0 is 0x80 and passes, 0xC0 & 0xC0 is 0xC0 and doesn't. One such address
        // is enough.
        for (IP_ADAPTER_ADDRESSES* a = adapters; a; a = a->Next)
            for (const IN6_ADDR& address : a->unicast)
                if (address.bytes[0] == 0xFE && (address.bytes[1] & 0xC0) == 0x80) {
                    g_interfaces.insert(a->Ipv6IfIndex);
                    break;
                }
    }
    FreeAdaptersAddresses(adapters);
    return true;
}

// A reference to the live set, which the next refresh clears and refills; don't hold iterators
// across it.
const std::set<uint32_t>& Network_Interfaces() { return g_interfaces; }

// The caller deletes the result. It is storage-sized but holds an IPv6 address, with zeros after
// it.
SOCKADDR_STORAGE* Network_ResolveAddress(const char* host)
{
    SOCKADDR_IN6 address{};
    if (!Network_ResolveAddressTo(host, &address))
        return nullptr;
    auto* out = new SOCKADDR_STORAGE{};
    std::memcpy(out, &address, sizeof(address));
    return out;
}

// Gives every host as an IPv6 socket address, IPv4 in mapped form, and prefers IPv4 when a name
// has both. The callers fill in the port. On failure out is not written.
bool Network_ResolveAddressTo(const char* host, SOCKADDR_IN6* out)
{
    if (!host)
        return false;
    // Spares the name lookup, settles on IPv4 and makes the text numeric, so it can be cached.
    if (std::strcmp(host, "localhost") == 0)
        host = "127.0.0.1";
    const bool numeric = IsNumericText(host);
    if (numeric) {
        std::lock_guard<std::mutex> guard(g_resolveLock);
        for (int i = 0; i < g_resolvedCount; ++i)
            if (std::strcmp(g_resolved[i].host, host) == 0) {
                g_NetworkLastResolveError = 0;
                *out = g_resolved[i].address;
                return true;
            }
    }
    // The lock is not held during the lookup, which may take long. Two threads may then store the
    // same text twice, which costs only a slot.
    ADDRINFOA hints{};
    hints.ai_family = ws::AF_UNSPEC;
    hints.ai_flags = ws::AI_ALL | ws::AI_ADDRCONFIG;
    ADDRINFOA* list = nullptr;
    g_NetworkLastResolveError = ws::getaddrinfo(host, nullptr, &hints, &list);
    if (g_NetworkLastResolveError != 0)
        return false;
    SOCKADDR_IN6 v4{};
    SOCKADDR_IN6 v6{};
    bool haveV4 = false, haveV6 = false;
    for (ADDRINFOA* it = list; it; it = it->ai_next) {
        if (it->ai_family == ws::AF_INET && it->ai_addrlen >= sizeof(SOCKADDR_IN)) {
            const auto* a4 = reinterpret_cast<const SOCKADDR_IN*>(it->ai_addr);
            v4 = SOCKADDR_IN6{};
            v4.sin6_family = ws::AF_INET6;
            v4.sin6_addr.bytes[10] = 0xFF;
            v4.sin6_addr.bytes[11] = 0xFF;
            std::memcpy(&v4.sin6_addr.bytes[12], &a4->sin_addr, 4);
            haveV4 = true;
        } else if (it->ai_family == ws::AF_INET6 && it->ai_addrlen >= sizeof(SOCKADDR_IN6)) {
            const auto* a6 = reinterpret_cast<const SOCKADDR_IN6*>(it->ai_addr);
            // A mapped answer is IPv4 in truth and counts as such for the preference below.
            if (IsMapped(a6->sin6_addr.bytes)) {
                v4 = *a6;
                haveV4 = true;
            } else {
                v6 = *a6;
                haveV6 = true;
            }
        }
    }
    ws::freeaddrinfo(list);
    if (!haveV4 && !haveV6)
        return false;
    *out = haveV4 ? v4 : v6;
    // Names are not kept, since their addresses can change at any time.
    if (numeric) {
        std::lock_guard<std::mutex> guard(g_resolveLock);
        ResolvedText& slot = g_resolved[g_resolvedNext];
        std::strcpy(slot.host, host);
        slot.address = *out;
        g_resolvedNext = (g_resolvedNext + 1) % kResolveCacheSize;
        if (g_resolvedCount < kResolveCacheSize)
            ++g_resolvedCount;
    }
    return true;
}

// Writes the address without its port. IPv4 comes out dotted, whether plain or mapped. Returns
// false for a null address, no room or another family.
bool Network_AddressToText(const SOCKADDR_STORAGE* address, char* text, int32_t size)
{
    if (size > 0)
        text[0] = '\0';
    if (!address || size <= 0)
        return false;
    if (address->ss_family == ws::AF_INET) {
        const auto* a4 = reinterpret_cast<const SOCKADDR_IN*>(address);
        return ws::inet_ntop(ws::AF_INET, &a4->sin_addr, text, size_t(size)) != nullptr;
    }
    if (address->ss_family != ws::AF_INET6)
        return false;
    const auto* a6 = reinterpret_cast<const SOCKADDR_IN6*>(address);
    const uint8_t* b = a6->sin6_addr.bytes;
    if (IsMapped(b))
        return ws::inet_ntop(ws::AF_INET, b + 12, text, size_t(size)) != nullptr;
    if (!ws::inet_ntop(ws::AF_INET6, b, text, size_t(size)))
        return false;
    // A link-local address can exist on several interfaces, so the scope id is added, as in
    // fe80::1%12. A short buffer cuts it off.
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) {
        const size_t used = std::strlen(text);
        std::snprintf(text + used, size_t(size) - used, "%%%u", a6->sin6_scope_id);
    }
    return true;
}

// The caller frees the text with delete[]. 64 bytes suffice: at most 45 characters of address, the
// percent sign, ten digits and the end.
char* Network_ResolveToText(const char* host)
{
    SOCKADDR_STORAGE* address = Network_ResolveAddress(host);
    if (!address)
        return nullptr;
    char* text = new char[64];
    const bool ok = Network_AddressToText(address, text, 64);
    delete address;
    if (!ok) {
        delete[] text;
        return nullptr;
    }
    return text;
}

const NetworkWSAErrorText* Network_WSAErrorTexts(int32_t* count)
{
    *count = int32_t(sizeof(kWSAErrorTexts) / sizeof(kWSAErrorTexts[0]));
    return kWSAErrorTexts;
}

// Call it right after the failed call, before other Winsock calls can replace the error. Codes not
// in the table print nothing.
void Network_LogWSAError()
{
    const int32_t error = ws::WSAGetLastError();
    for (const NetworkWSAErrorText& row : kWSAErrorTexts)
        if (row.code == error) {
            g_OutputConsole.Output("%s", row.text);
            return;
        }
}

// Prints 16 bytes a row: offset, hex values, then the letters and digits, with a dot for anything
// else. 20 bytes give a row of 16 and one of 4; a length of 0 prints nothing.
void Console_HexDump(const void* data, int32_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (int32_t line = 0; line < length; line += 16) {
        // A full row takes 12 + 48 + 1 + 32 = 93 characters, so the 128 bytes hold it with its
        // end.
        char text[16 * 6 + 32];
        int used = std::snprintf(text, sizeof(text), "%08x :: ", unsigned(line));
        const int32_t n = length - line < 16 ? length - line : 16;
        for (int32_t i = 0; i < n; ++i)
            used += std::snprintf(text + used, sizeof(text) - size_t(used), " %02x", bytes[line + i]);
        used += std::snprintf(text + used, sizeof(text) - size_t(used), "\t");
        for (int32_t i = 0; i < n; ++i) {
            const unsigned char c = bytes[line + i];
            used += std::snprintf(text + used, sizeof(text) - size_t(used), " %c", ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) ? char(c) : '.');
        }
        g_OutputConsole.Output("%s\n", text);
    }
}
