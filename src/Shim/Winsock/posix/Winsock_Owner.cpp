// The owner of a listening socket, from /proc/net/tcp and /proc/net/tcp6:
// one line a socket, "sl local_address rem_address st ... uid ...", the
// addresses as hexadecimal words with the port after a colon, state 0A a
// listener.
#include "Shim/Winsock/Winsock.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Loopback or any: 127.x.x.x (the first byte is the low one of the word as
// printed), 0, ::1, ::, or ::ffff:127.x.x.x.
bool LocalAddress(const char* hex)
{
    const size_t n = std::strlen(hex);
    if (n == 8) {
        unsigned word = 0;
        std::sscanf(hex, "%8x", &word);
        return word == 0 || (word & 0xFFu) == 127;
    }
    if (n != 32)
        return false;
    if (std::strcmp(hex, "00000000000000000000000000000000") == 0 ||
        std::strcmp(hex, "00000000000000000000000001000000") == 0)
        return true;
    unsigned last = 0;
    std::sscanf(hex + 24, "%8x", &last);
    return std::strncmp(hex, "0000000000000000FFFF0000", 24) == 0 && (last & 0xFFu) == 127;
}

// Counts the table's listeners on port: ours and others'.
void Scan(const char* path, uint16_t port, int& own, int& foreign)
{
    FILE* file = std::fopen(path, "r");
    if (file == nullptr)
        return;
    char line[512];
    const unsigned me = unsigned(getuid());
    if (std::fgets(line, sizeof line, file) == nullptr) {  // the heading
        std::fclose(file);
        return;
    }
    while (std::fgets(line, sizeof line, file) != nullptr) {
        char local[64], remote[64];
        unsigned state = 0, uid = 0, localPort = 0;
        if (std::sscanf(line, " %*u: %63[0-9A-Fa-f]:%x %63[0-9A-Fa-f:] %x %*s %*s %*s %u", local, &localPort,
                        remote, &state, &uid) != 5)
            continue;
        if (state != 0x0A || localPort != port || !LocalAddress(local))
            continue;
        (uid == me ? own : foreign) += 1;
    }
    std::fclose(file);
}

}  // namespace

bool Winsock_ListenerIsOwnUser(uint16_t port)
{
    int own = 0, foreign = 0;
    Scan("/proc/net/tcp", port, own, foreign);
    Scan("/proc/net/tcp6", port, own, foreign);
    return own > 0 && foreign == 0;
}
