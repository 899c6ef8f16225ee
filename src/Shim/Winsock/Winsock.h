// The Winsock 2 and IP Helper calls the networking code makes, over POSIX
// sockets. Shapes and numbers:
// - SOCKET is 64-bit, all ones invalid; results are Winsock's (SOCKET_ERROR
//   and WSAGetLastError, which maps errno onto the WSA codes).
// - Socket addresses keep the Linux layout and address-family numbers, so
//   they pass through unchanged; the constants live in namespace ws, since the
//   C library defines the same names as macros.
// - Every send carries MSG_NOSIGNAL: a closed peer never raises SIGPIPE.
// - SO_RCVTIMEO and SO_SNDTIMEO take DWORD milliseconds, as Winsock's do.
// - A non-blocking connect that is under way fails with WSAEWOULDBLOCK.
// - Waiting on several sockets goes through WSAPoll (poll(), any descriptor).
//
// Back ends, chosen by Winsock_SelectBackend or QF_WINSOCK: "posix" (the
// default) and "headless", which still makes real sockets (tests talk over
// loopback) but takes the interface list, its change notification and name
// resolution from the test, and records broadcast and multicast traffic and
// group membership instead of putting it on a network.
#pragma once

#include "Shim/Kernel/Kernel.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using SOCKET = uint64_t;
inline constexpr SOCKET INVALID_SOCKET = ~SOCKET(0);
inline constexpr int SOCKET_ERROR = -1;

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
};
inline constexpr WORD MAKEWORD(uint8_t low, uint8_t high) { return WORD(low | (WORD(high) << 8)); }

struct IN_ADDR {
    uint32_t s_addr_;  // network byte order
};
struct IN6_ADDR {
    uint8_t bytes[16];
};
struct SOCKADDR {
    uint16_t sa_family;
    char sa_data[14];
};
struct SOCKADDR_IN {
    uint16_t sin_family;
    uint16_t sin_port;  // network byte order
    IN_ADDR sin_addr;
    uint8_t sin_zero[8];
};
struct SOCKADDR_IN6 {
    uint16_t sin6_family;
    uint16_t sin6_port;  // network byte order
    uint32_t sin6_flowinfo;
    IN6_ADDR sin6_addr;
    uint32_t sin6_scope_id;
};
// 128 bytes, as the runner's address blocks.
struct SOCKADDR_STORAGE {
    uint16_t ss_family;
    uint8_t pad[126];
};
static_assert(sizeof(SOCKADDR_IN6) == 28 && sizeof(SOCKADDR_STORAGE) == 128);

struct ADDRINFOA {
    int ai_flags;
    int ai_family;
    int ai_socktype;
    int ai_protocol;
    size_t ai_addrlen;
    SOCKADDR* ai_addr;
    char* ai_canonname;
    ADDRINFOA* ai_next;
};

struct LINGER {
    uint16_t l_onoff;
    uint16_t l_linger;
};
struct IPV6_MREQ {
    IN6_ADDR ipv6mr_multiaddr;
    uint32_t ipv6mr_interface;
};

struct WSAPOLLFD {
    SOCKET fd;
    int16_t events;
    int16_t revents;
};

// One adapter with the indexes IP Helper gives; only the fields the runner
// reads. Unicast addresses are IPv6 ones (the query is for IPv6).
struct IP_ADAPTER_ADDRESSES {
    IP_ADAPTER_ADDRESSES* Next;
    uint32_t Ipv6IfIndex;
    std::vector<IN6_ADDR> unicast;
};

namespace ws {
inline constexpr int AF_UNSPEC = 0;
inline constexpr int AF_INET = 2;
inline constexpr int AF_INET6 = 10;
inline constexpr int SOCK_STREAM = 1;
inline constexpr int SOCK_DGRAM = 2;
inline constexpr int IPPROTO_TCP = 6;
inline constexpr int IPPROTO_UDP = 17;
inline constexpr int IPPROTO_IPV6 = 41;
inline constexpr int SOL_SOCKET = 1;
inline constexpr int SO_REUSEADDR = 2;
inline constexpr int SO_ERROR = 4;
inline constexpr int SO_BROADCAST = 6;
inline constexpr int SO_LINGER = 13;
inline constexpr int SO_RCVTIMEO = 20;
inline constexpr int SO_SNDTIMEO = 21;
inline constexpr int TCP_NODELAY = 1;
inline constexpr int IPV6_V6ONLY = 26;
inline constexpr int IPV6_ADD_MEMBERSHIP = 20;
inline constexpr int IPV6_DROP_MEMBERSHIP = 21;
inline constexpr long FIONREAD = 0x541B;
inline constexpr long FIONBIO = 0x5421;
inline constexpr int AI_ADDRCONFIG = 0x20;
inline constexpr int AI_ALL = 0x10;
inline constexpr int NI_NUMERICHOST = 1;
inline constexpr int NI_NUMERICSERV = 2;
inline constexpr int16_t POLLRDNORM = 0x040;
inline constexpr int16_t POLLWRNORM = 0x100;
inline constexpr int16_t POLLERR = 0x008;
inline constexpr int16_t POLLHUP = 0x010;
inline constexpr int MSG_PEEK = 2;

int WSAStartup(WORD version, WSADATA* data);
SOCKET socket(int family, int type, int protocol);
int closesocket(SOCKET s);
int bind(SOCKET s, const SOCKADDR* address, int length);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, SOCKADDR* address, int* length);
int connect(SOCKET s, const SOCKADDR* address, int length);
int send(SOCKET s, const void* data, int length, int flags);
int recv(SOCKET s, void* buffer, int length, int flags);
int sendto(SOCKET s, const void* data, int length, int flags, const SOCKADDR* to, int toLength);
int recvfrom(SOCKET s, void* buffer, int length, int flags, SOCKADDR* from, int* fromLength);
int setsockopt(SOCKET s, int level, int name, const void* value, int length);
int getsockopt(SOCKET s, int level, int name, void* value, int* length);
int getpeername(SOCKET s, SOCKADDR* address, int* length);
int getsockname(SOCKET s, SOCKADDR* address, int* length);
int ioctlsocket(SOCKET s, long command, uint32_t* argument);
int shutdown(SOCKET s, int how);
// Sockets ready within the milliseconds (negative: no limit), or SOCKET_ERROR.
int WSAPoll(WSAPOLLFD* fds, uint32_t count, int timeoutMs);
int WSAGetLastError();
void WSASetLastError(int error);

// getaddrinfo's result code (0 or a WSA code); the list is freed with freeaddrinfo.
int getaddrinfo(const char* node, const char* service, const ADDRINFOA* hints, ADDRINFOA** result);
void freeaddrinfo(ADDRINFOA* list);
int getnameinfo(const SOCKADDR* address, int length, char* host, DWORD hostSize, char* service, DWORD serviceSize, int flags);
const char* inet_ntop(int family, const void* address, char* text, size_t size);
int inet_pton(int family, const char* text, void* address);
uint16_t htons(uint16_t value);
uint16_t ntohs(uint16_t value);

// "a.b.c.d:port" for IPv4 and IPv4-mapped addresses, "[v6]:port" (with
// "%scope" for a scoped address) otherwise; *size in: room, out: characters
// written with the terminator. SOCKET_ERROR when the room is short
// (WSAEFAULT) or the family is neither (WSAEINVAL).
int WSAAddressToStringA(const SOCKADDR* address, DWORD length, void* protocolInfo, char* text, DWORD* size);
}  // namespace ws

// IP Helper. The list holds the adapters with an IPv6 index; *size follows
// Windows' two-call form (ERROR_BUFFER_OVERFLOW asks for more). Here the
// list is allocated by the call and freed with FreeAdaptersAddresses, so a
// null buffer with any size is answered with the list in *out.
inline constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
inline constexpr DWORD GAA_FLAG_SKIP_DNS_SERVER = 0x8;
inline constexpr DWORD GAA_FLAG_SKIP_FRIENDLY_NAME = 0x20;
DWORD GetAdaptersAddresses(uint32_t family, DWORD flags, IP_ADAPTER_ADDRESSES** out);
void FreeAdaptersAddresses(IP_ADAPTER_ADDRESSES* list);

// Calls back on a thread of the shim when an IPv6 interface or address comes
// or goes (the real back end checks the system's list once a second). The
// callback only ever runs between the registration and the cancel, which
// stops and joins the thread.
using PIPINTERFACE_CHANGE_CALLBACK = void (*)(void* context);
DWORD NotifyIpInterfaceChange(uint32_t family, PIPINTERFACE_CHANGE_CALLBACK callback, void* context,
                              bool initialNotification, HANDLE* handle);
DWORD CancelMibChangeNotify2(HANDLE handle);

// The Winsock error codes the runner names.
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSASERVICE_NOT_FOUND = 10108;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;

// ---- Back ends ----
// "posix", then "headless" (always last); QF_WINSOCK forces one by name.
// False for an unknown name.
bool Winsock_SelectBackend(const char* name);
const char* Winsock_BackendName();

// The errno to WSA code table behind WSAGetLastError, in its order (one
// golden test).
struct WinsockErrnoRow {
    int errnoValue;
    int wsaCode;
};
const WinsockErrnoRow* Winsock_ErrnoTable(size_t* count);
int Winsock_FromErrno(int errnoValue);

// ---- Not Winsock ----
// Whether a socket listens on this local TCP port (any or loopback address,
// IPv4 or IPv6) and every one that does belongs to the calling process's
// user, as the kernel's TCP tables say. False when none listens or the
// tables cannot be read.
bool Winsock_ListenerIsOwnUser(uint16_t port);

// ---- The headless back end's test interface ----
// The interfaces GetAdaptersAddresses lists: each index with one fe80::
// address when linkLocal is set, else with a global one.
struct WinsockHeadlessInterface {
    uint32_t index;
    bool linkLocal;
};
void WinsockHeadless_SetInterfaces(const std::vector<WinsockHeadlessInterface>& interfaces);
// Runs the registered change callbacks (on the calling thread).
void WinsockHeadless_NotifyChange();
// Names the resolver answers (numeric hosts resolve as usual); any other
// name fails as unknown.
void WinsockHeadless_AddName(const char* name, const char* numericAddress);
void WinsockHeadless_ClearNames();
// One record per broadcast or multicast datagram, group join or leave and
// SO_BROADCAST setting: "sendto [addr%scope]:port n", "join 3", "leave 1",
// "SO_BROADCAST 1".
std::vector<std::string> WinsockHeadless_Records();
void WinsockHeadless_ClearRecords();
// The WSA error the next such operation of that kind fails with (0: succeed):
// kind "sendto", "join", "leave" or "SO_BROADCAST". Stays until cleared.
void WinsockHeadless_FailWith(const char* kind, int wsaError);
// Back to no names, no interfaces, no records and no failures.
void WinsockHeadless_Reset();
