// The connection test over getifaddrs and the kernel's routing table.
#include "Shim/WinINet/WinINet.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// Judges whether the machine looks online: a usable interface and a default route must both exist,
// and the route tables are read only if the interface test passes. Nothing is sent and no result
// is cached. A value of 0 or 1 in this override skips both tests.
std::atomic<int32_t> s_override{-1};

bool InterfaceUp()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool up = false;
    // An interface may have a null ifa_addr, so that is tested before its family is read. The loop
    // ends at the first match.
    for (const ifaddrs* a = list; a && !up; a = a->ifa_next)
        up = a->ifa_addr != nullptr && (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING) &&
             !(a->ifa_flags & IFF_LOOPBACK) && (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6);
    freeifaddrs(list);
    return up;
}

// An IPv4 route with destination 0 and mask 0, or an IPv6 one of prefix 0.
bool DefaultRoute()
{
    bool found = false;
    if (FILE* f = std::fopen("/proc/net/route", "r")) {
        char line[256];
        while (!found && std::fgets(line, sizeof line, f)) {
            char name[64];
            unsigned long destination = 1, gateway = 0, flags = 0, refs = 0, use = 0, metric = 0, mask = 1;
            // The heading line does not yield eight values and is skipped. The low flag bit marks
            // a route that is up.
            if (std::sscanf(line, "%63s %lx %lx %lx %lu %lu %lu %lx", name, &destination, &gateway, &flags, &refs, &use,
                            &metric, &mask) == 8)
                found = destination == 0 && mask == 0 && (flags & 1) != 0 && std::strcmp(name, "lo") != 0;
        }
        std::fclose(f);
    }
    if (!found) {
        if (FILE* f = std::fopen("/proc/net/ipv6_route", "r")) {
            char line[256];
            while (!found && std::fgets(line, sizeof line, f)) {
                char destination[40], name[64];
                unsigned prefix = 1;
                // Starred fields are skipped. The destination is too long for an integer, so it is
                // checked as text made up of zeros only.
                if (std::sscanf(line, "%39s %x %*s %*s %*s %*s %*s %*s %*s %63s", destination, &prefix, name) == 3)
                    found = prefix == 0 && std::strcmp(name, "lo") != 0 &&
                            std::strspn(destination, "0") == std::strlen(destination);
            }
            std::fclose(f);
        }
    }
    return found;
}

}  // namespace

bool InternetGetConnectedState(uint32_t* flags, uint32_t)
{
    const int32_t forced = s_override.load();
    const bool online = forced >= 0 ? forced != 0 : InterfaceUp() && DefaultRoute();
    if (flags)
        *flags = online ? INTERNET_CONNECTION_LAN : 0;
    return online;
}

// Stores only -1, 0 or 1: -7 becomes -1 and 5 becomes 1.
void WinINet_SetConnectedOverride(int32_t state) { s_override.store(state < 0 ? -1 : state != 0 ? 1 : 0); }
