// Winsock over POSIX sockets, with the headless back end's scripted parts
// (interfaces, names, broadcast and multicast records) beside the real ones.
#include "Shim/Winsock/Winsock.h"

// Our numbers, taken before the C library's macros of the same names hide
// them, to be checked against the library's below.
namespace ours {
constexpr int kAfInet = ws::AF_INET, kAfInet6 = ws::AF_INET6, kAfUnspec = ws::AF_UNSPEC;
constexpr int kStream = ws::SOCK_STREAM, kDgram = ws::SOCK_DGRAM;
constexpr int kSolSocket = ws::SOL_SOCKET, kReuse = ws::SO_REUSEADDR, kError = ws::SO_ERROR;
constexpr int kBroadcast = ws::SO_BROADCAST, kLinger = ws::SO_LINGER, kRcvTimeo = ws::SO_RCVTIMEO, kSndTimeo = ws::SO_SNDTIMEO;
constexpr int kNoDelay = ws::TCP_NODELAY, kV6Only = ws::IPV6_V6ONLY, kAdd = ws::IPV6_ADD_MEMBERSHIP, kDrop = ws::IPV6_DROP_MEMBERSHIP;
constexpr int kProtoTcp = ws::IPPROTO_TCP, kProtoUdp = ws::IPPROTO_UDP, kProtoV6 = ws::IPPROTO_IPV6;
constexpr long kFionread = ws::FIONREAD, kFionbio = ws::FIONBIO;
constexpr int kPeek = ws::MSG_PEEK, kAddrConfig = ws::AI_ADDRCONFIG, kAll = ws::AI_ALL, kNumericHost = ws::NI_NUMERICHOST;
constexpr int kNumericServ = ws::NI_NUMERICSERV;
constexpr int16_t kRdNorm = ws::POLLRDNORM, kWrNorm = ws::POLLWRNORM, kErr = ws::POLLERR, kHup = ws::POLLHUP;
}  // namespace ours

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// The wrappers below hand families, types, levels, option names and flags to the system calls
// untranslated, so every number a caller may pass must equal the library's. A mismatch stops the
// build here instead of setting the wrong option at run time.
static_assert(ours::kAfInet == AF_INET && ours::kAfInet6 == AF_INET6 && ours::kAfUnspec == AF_UNSPEC);
static_assert(ours::kStream == SOCK_STREAM && ours::kDgram == SOCK_DGRAM);
static_assert(ours::kSolSocket == SOL_SOCKET && ours::kReuse == SO_REUSEADDR && ours::kError == SO_ERROR);
static_assert(ours::kBroadcast == SO_BROADCAST && ours::kLinger == SO_LINGER && ours::kRcvTimeo == SO_RCVTIMEO &&
              ours::kSndTimeo == SO_SNDTIMEO);
static_assert(ours::kNoDelay == TCP_NODELAY && ours::kV6Only == IPV6_V6ONLY && ours::kAdd == IPV6_ADD_MEMBERSHIP &&
              ours::kDrop == IPV6_DROP_MEMBERSHIP);
static_assert(ours::kProtoTcp == IPPROTO_TCP && ours::kProtoUdp == IPPROTO_UDP && ours::kProtoV6 == IPPROTO_IPV6);
static_assert(ours::kFionread == FIONREAD && ours::kFionbio == FIONBIO && ours::kPeek == MSG_PEEK);
static_assert(ours::kAddrConfig == AI_ADDRCONFIG && ours::kAll == AI_ALL && ours::kNumericHost == NI_NUMERICHOST &&
              ours::kNumericServ == NI_NUMERICSERV);
static_assert(ours::kRdNorm == POLLRDNORM && ours::kWrNorm == POLLWRNORM && ours::kErr == POLLERR && ours::kHup == POLLHUP);
// Equal sizes are what let the wrappers cast a SOCKADDR pointer to a sockaddr pointer and hand the
// length on. Only the sizes are compared here, so a change to the order of the fields would pass
// unnoticed.
static_assert(sizeof(SOCKADDR_IN6) == sizeof(sockaddr_in6) && sizeof(SOCKADDR_STORAGE) == sizeof(sockaddr_storage));
static_assert(sizeof(IPV6_MREQ) == sizeof(ipv6_mreq));

namespace {

// Winsock_FromErrno searches the rows from the top and takes the first match, so of two rows with
// the same errno the later is never used for translation.
const WinsockErrnoRow kErrnoTable[] = {
#include "Shim/Winsock/Winsock_Errno.inc"
};

// One value a thread, so a failure on one thread can't replace the code another is about to read.
// Successful calls leave it as it was: it means something only after a call has reported failure.
thread_local int t_lastError = 0;

// A value above INT32_MAX, such as 2147483648, becomes -1 instead of being narrowed to some other
// number. The system calls refuse -1 with EBADF, so most wrappers need no check of their own
// before the call.
int Fd(SOCKET s) { return s > SOCKET(INT32_MAX) ? -1 : int(s); }

// To be called straight after the failed call, since another library call in between could change
// errno.
void SetFromErrno() { t_lastError = Winsock_FromErrno(errno); }
// A call on no socket at all fails as Winsock's do: not a socket.
void SetFromErrno(SOCKET s) { t_lastError = Fd(s) < 0 ? WSAENOTSOCK : Winsock_FromErrno(errno); }

// ---- Back-end choice ----
enum class Backend { Posix, Headless };
// In the order of Backend: the names are indexed by the enum's value, and Winsock_SelectBackend
// turns an index back into the enum.
const char* const kBackendNames[] = {"posix", "headless"};

// Runs once, while the statics are set up, so a later change of the environment has no effect. Any
// value but exactly "headless", or none, gives the POSIX back end.
Backend ChooseDefault()
{
    const char* forced = std::getenv("QF_WINSOCK");
    if (forced && std::strcmp(forced, "headless") == 0)
        return Backend::Headless;
    return Backend::Posix;
}
// Looked up at each call, so a switch works from the next call on. A notification already
// registered keeps the watcher thread it got, or goes on without one.
Backend g_backend = ChooseDefault();

bool Headless() { return g_backend == Backend::Headless; }

// ---- The headless back end's state ----
struct HeadlessState {
    // Guards the four lists below. It isn't recursive, so code that holds it must not call Record
    // or FailureFor, which take it themselves.
    std::mutex lock;
    std::vector<WinsockHeadlessInterface> interfaces;
    // Host name and the numeric address it stands for. A name may be there twice; getaddrinfo then
    // uses the one added last.
    std::vector<std::pair<std::string, std::string>> names;
    std::vector<std::string> records;
    // Kind of call and the WSA code it is to fail with. The kinds asked for are "sendto",
    // "SO_BROADCAST", "join" and "leave"; WinsockHeadless_FailWith keeps at most one entry for
    // each.
    std::vector<std::pair<std::string, int>> failures;
};
HeadlessState& State()
{
    // Built at first use, so code that runs during the set-up of other statics finds it ready.
    static HeadlessState state;
    return state;
}

void Record(const std::string& text)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().records.push_back(text);
}

// Returns 0 when no failure is set for the kind. Reading doesn't use the failure up: each later
// call of that kind fails too until the test clears it.
int FailureFor(const char* kind)
{
    std::lock_guard<std::mutex> guard(State().lock);
    for (const auto& f : State().failures)
        if (f.first == kind)
            return f.second;
    return 0;
}

bool IsBroadcastOrMulticast(const SOCKADDR* to, int length)
{
    if (!to || length < int(sizeof(SOCKADDR_IN6)) || to->sa_family != AF_INET6)
        return false;
    const auto* a6 = reinterpret_cast<const SOCKADDR_IN6*>(to);
    const uint8_t* b = a6->sin6_addr.bytes;
    if (b[0] == 0xFF)
        return true;
    static const uint8_t kMappedBroadcast[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 255, 255, 255, 255};
    return std::memcmp(b, kMappedBroadcast, 16) == 0;
}

// ---- Interface change notification ----
struct Notification {
    PIPINTERFACE_CHANGE_CALLBACK callback;
    void* context;
    // Guards stop, and is what the watcher waits on. The callback and context are set before the
    // thread starts and don't change after.
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    // Left empty under the headless back end, where changes come from
    // WinsockHeadless_NotifyChange. StopNotification therefore asks whether it can be joined.
    std::thread thread;
};

// Guards the list alone; callbacks and joins happen outside it. Whoever takes a pointer off the
// list owns it from then on and must stop and delete it.
std::mutex g_notificationsLock;
std::vector<Notification*> g_notifications;

// Indexes with their IPv6 addresses: a change of either is a change.
std::set<std::pair<uint32_t, std::string>> SystemIPv6Addresses()
{
    std::set<std::pair<uint32_t, std::string>> out;
    ifaddrs* list = nullptr;
    // A failure gives the empty set, which WatchInterfaces can't tell from a machine without IPv6
    // addresses.
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET6)
            continue;
        const auto* a6 = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
        // The address is kept as its 16 raw bytes. The length is given because the bytes may hold
        // zeros, at which a plain C string would end.
        out.emplace(if_nametoindex(it->ifa_name), std::string(reinterpret_cast<const char*>(&a6->sin6_addr), 16));
    }
    freeifaddrs(list);
    return out;
}

void WatchInterfaces(Notification* n)
{
    // The baseline is taken on the watcher's own thread, so a change counts only if it comes after
    // this first reading.
    auto last = SystemIPv6Addresses();
    std::unique_lock<std::mutex> guard(n->lock);
    while (!n->stop) {
        // Gives the lock up while it waits and returns after a second, or sooner when
        // StopNotification wakes it. A wake without cause does no harm: it only brings the next
        // comparison forward.
        n->wake.wait_for(guard, std::chrono::seconds(1));
        if (n->stop)
            break;
        // Reading the interfaces and running the callback can take long, so neither holds the lock
        // and StopNotification can set stop meanwhile. The loop's condition sees it once the lock
        // is taken again.
        guard.unlock();
        auto now = SystemIPv6Addresses();
        if (now != last) {
            // Stored before the callback runs, so one change is reported once. Several changes
            // within the same second come as a single call.
            last = std::move(now);
            n->callback(n->context);
        }
        guard.lock();
    }
}

// Takes ownership of n, which must already be off g_notifications. Setting stop under the lock
// means the watcher either sees it before it waits or is waiting and gets the wake-up, so none is
// lost.
void StopNotification(Notification* n)
{
    {
        std::lock_guard<std::mutex> guard(n->lock);
        n->stop = true;
    }
    n->wake.notify_all();
    // The join must come before the delete, because the watcher uses n until it returns. It also
    // waits for a callback that is still running.
    if (n->thread.joinable())
        n->thread.join();
    delete n;
}

// Stops what is still registered at exit, so no watcher outlives the process's statics.
struct NotificationReaper {
    // Statics of one file are destroyed in reverse order, so g_reaper, defined after the list and
    // its lock, still finds both alive. The list is emptied under the lock but the threads are
    // joined without it, or a callback that registers or cancels would wait for ever.
    ~NotificationReaper()
    {
        std::vector<Notification*> left;
        {
            std::lock_guard<std::mutex> guard(g_notificationsLock);
            left.swap(g_notifications);
        }
        for (Notification* n : left)
            StopNotification(n);
    }
} g_reaper;

// Copies the C library's list into nodes of our own, so that it can be freed at once and ours is
// released by our freeaddrinfo. Writing through tail keeps the order, in which the resolver puts
// the preferred addresses first.
ADDRINFOA* CopyAddrInfo(const addrinfo* list)
{
    ADDRINFOA* head = nullptr;
    ADDRINFOA** tail = &head;
    for (const addrinfo* it = list; it; it = it->ai_next) {
        auto* node = new ADDRINFOA{};
        node->ai_flags = it->ai_flags;
        node->ai_family = it->ai_family;
        node->ai_socktype = it->ai_socktype;
        node->ai_protocol = it->ai_protocol;
        node->ai_addrlen = it->ai_addrlen;
        // Always a full SOCKADDR_STORAGE, however short the address, because freeaddrinfo deletes
        // it as that type. The copy is capped at the same size, and the rest stays zero.
        auto* storage = new SOCKADDR_STORAGE{};
        std::memcpy(storage, it->ai_addr, std::min<size_t>(it->ai_addrlen, sizeof(SOCKADDR_STORAGE)));
        node->ai_addr = reinterpret_cast<SOCKADDR*>(storage);
        *tail = node;
        tail = &node->ai_next;
    }
    return head;
}

int FromGaiError(int code)
{
    switch (code) {
    case EAI_SERVICE: return WSASERVICE_NOT_FOUND;
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
    case EAI_FAMILY: return WSAEAFNOSUPPORT;
    case EAI_MEMORY: return WSAENOBUFS;
    case EAI_BADFLAGS: return WSAEINVAL;
    // The true cause is in errno here, so this function has to be called before anything else can
    // change it.
    case EAI_SYSTEM: return Winsock_FromErrno(errno);
    default: return WSANO_RECOVERY;
    }
}

// Tells whether a host can be resolved without a name server. A null host counts as numeric, as it
// asks for the local or wildcard address and there is no name to look up.
bool IsNumericHost(const char* node)
{
    unsigned char scratch[16];
    if (!node)
        return true;
    if (inet_pton(AF_INET, node, scratch) == 1)
        return true;
    // inet_pton knows no scope, so it is cut off first: "fe80::1%2" is tested as "fe80::1". What
    // follows the percent sign isn't checked here.
    std::string text(node);
    const size_t percent = text.find('%');
    if (percent != std::string::npos)
        text.resize(percent);
    return inet_pton(AF_INET6, text.c_str(), scratch) == 1;
}

}  // namespace

// ---- Back ends and errors ----
bool Winsock_SelectBackend(const char* name)
{
    if (!name)
        return false;
    // An unknown name returns false and leaves the current back end in place. The bound must
    // follow the length of kBackendNames.
    for (size_t i = 0; i < 2; ++i)
        if (std::strcmp(name, kBackendNames[i]) == 0) {
            g_backend = Backend(i);
            return true;
        }
    return false;
}

const char* Winsock_BackendName() { return kBackendNames[size_t(g_backend)]; }

const WinsockErrnoRow* Winsock_ErrnoTable(size_t* count)
{
    *count = sizeof(kErrnoTable) / sizeof(kErrnoTable[0]);
    return kErrnoTable;
}

int Winsock_FromErrno(int errnoValue)
{
    // Both names may stand for one number or two, depending on the platform. Folding them lets the
    // table do with a single row.
    if (errnoValue == EWOULDBLOCK)
        errnoValue = EAGAIN;
    for (const WinsockErrnoRow& row : kErrnoTable)
        if (row.errnoValue == errnoValue)
            return row.wsaCode;
    // An errno the table doesn't list is reported as an invalid argument, so a caller always gets
    // some WSA code.
    return WSAEINVAL;
}

// ---- Headless test interface ----
void WinsockHeadless_SetInterfaces(const std::vector<WinsockHeadlessInterface>& interfaces)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().interfaces = interfaces;
}

void WinsockHeadless_NotifyChange()
{
    // The callbacks are copied under the lock and run without it, so one may register or cancel
    // notifications itself. They run on the calling thread, in the order of registration, and are
    // finished when this returns.
    std::vector<std::pair<PIPINTERFACE_CHANGE_CALLBACK, void*>> callbacks;
    {
        std::lock_guard<std::mutex> guard(g_notificationsLock);
        for (Notification* n : g_notifications)
            callbacks.emplace_back(n->callback, n->context);
    }
    for (auto& c : callbacks)
        c.first(c.second);
}

// The address must be numeric, since getaddrinfo passes it on with AI_NUMERICHOST set. A name
// added again hides the earlier entry.
void WinsockHeadless_AddName(const char* name, const char* numericAddress)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().names.emplace_back(name, numericAddress);
}

void WinsockHeadless_ClearNames()
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().names.clear();
}

std::vector<std::string> WinsockHeadless_Records()
{
    std::lock_guard<std::mutex> guard(State().lock);
    return State().records;
}

void WinsockHeadless_ClearRecords()
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().records.clear();
}

// Replaces what was set for the kind, and a wsaError of 0 only clears it. The loop has to stop
// after the erase, which makes its iterator invalid.
void WinsockHeadless_FailWith(const char* kind, int wsaError)
{
    std::lock_guard<std::mutex> guard(State().lock);
    auto& failures = State().failures;
    for (auto it = failures.begin(); it != failures.end(); ++it)
        if (it->first == kind) {
            failures.erase(it);
            break;
        }
    if (wsaError != 0)
        failures.emplace_back(kind, wsaError);
}

// Clears what the tests put in or recorded. The chosen back end and the registered notifications
// stay.
void WinsockHeadless_Reset()
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().interfaces.clear();
    State().names.clear();
    State().records.clear();
    State().failures.clear();
}

// ---- Winsock ----
namespace ws {

int WSAStartup(WORD version, WSADATA* data)
{
    if (data) {
        // Whatever version is asked for, the answer is 2.2. Nothing is set up here, so the other
        // calls don't depend on this one.
        data->wVersion = version == MAKEWORD(2, 2) ? version : MAKEWORD(2, 2);
        data->wHighVersion = MAKEWORD(2, 2);
    }
    return 0;
}

int WSAGetLastError() { return t_lastError; }
void WSASetLastError(int error) { t_lastError = error; }

SOCKET socket(int family, int type, int protocol)
{
    // Close-on-exec keeps a program started later from inheriting the socket and holding its port
    // or connection open.
    const int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        SetFromErrno();
        return INVALID_SOCKET;
    }
    return SOCKET(fd);
}

int closesocket(SOCKET s)
{
    if (Fd(s) < 0 || ::close(Fd(s)) != 0) {
        t_lastError = Fd(s) < 0 ? WSAENOTSOCK : Winsock_FromErrno(errno);
        return SOCKET_ERROR;
    }
    return 0;
}

int bind(SOCKET s, const SOCKADDR* address, int length)
{
    if (::bind(Fd(s), reinterpret_cast<const sockaddr*>(address), socklen_t(length)) != 0) {
        SetFromErrno(s);
        return SOCKET_ERROR;
    }
    return 0;
}

int listen(SOCKET s, int backlog)
{
    // Winsock never counts connections in TIME_WAIT as holding a port. Linux
    // lets a bind with SO_REUSEADDR past them only when they allowed reuse
    // too, so every listener does (its connections inherit it); a live
    // listener still refuses every bind of its port.
    const int on = 1;
    ::setsockopt(Fd(s), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (::listen(Fd(s), backlog) != 0) {
        SetFromErrno(s);
        return SOCKET_ERROR;
    }
    return 0;
}

SOCKET accept(SOCKET s, SOCKADDR* address, int* length)
{
    // Winsock's accepted sockets take the listener's blocking mode.
    const int flags = ::fcntl(Fd(s), F_GETFL);
    socklen_t len = length ? socklen_t(*length) : 0;
    // Linux doesn't hand O_NONBLOCK down to an accepted socket, so it is asked for here. If the
    // flags couldn't be read, the new socket would block, but then accept4 normally fails as well
    // and reports the error.
    const int fd = ::accept4(Fd(s), reinterpret_cast<sockaddr*>(address), length ? &len : nullptr,
                             SOCK_CLOEXEC | (flags >= 0 && (flags & O_NONBLOCK) ? SOCK_NONBLOCK : 0));
    if (fd < 0) {
        SetFromErrno(s);
        return INVALID_SOCKET;
    }
    if (length)
        *length = int(len);
    return SOCKET(fd);
}

int connect(SOCKET s, const SOCKADDR* address, int length)
{
    // Callers may pass the size of a whole SOCKADDR_STORAGE. For IPv6 it is cut to the real
    // structure, so 128 becomes 28 on Linux.
    socklen_t len = socklen_t(length);
    if (address && address->sa_family == AF_INET6 && len > sizeof(sockaddr_in6))
        len = sizeof(sockaddr_in6);
    if (::connect(Fd(s), reinterpret_cast<const sockaddr*>(address), len) != 0) {
        // A non-blocking connect under way is EINPROGRESS in POSIX but WSAEWOULDBLOCK in Winsock.
        // Callers wait on that code, so it can't go through the table's plain translation.
        t_lastError = errno == EINPROGRESS ? WSAEWOULDBLOCK : Winsock_FromErrno(errno);
        return SOCKET_ERROR;
    }
    return 0;
}

int send(SOCKET s, const void* data, int length, int flags)
{
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and by
    // default end the process; now it returns an error. A negative length is sent as 0, since as a
    // size_t it would be huge.
    const ssize_t n = ::send(Fd(s), data, size_t(length < 0 ? 0 : length), flags | MSG_NOSIGNAL);
    if (n < 0) {
        SetFromErrno(s);
        return SOCKET_ERROR;
    }
    return int(n);
}

int recv(SOCKET s, void* buffer, int length, int flags)
{
    // On a stream, 0 means the peer has closed its side. An empty non-blocking socket is an error
    // instead, with the translation of EAGAIN.
    const ssize_t n = ::recv(Fd(s), buffer, size_t(length < 0 ? 0 : length), flags);
    if (n < 0) {
        SetFromErrno(s);
        return SOCKET_ERROR;
    }
    return int(n);
}

int sendto(SOCKET s, const void* data, int length, int flags, const SOCKADDR* to, int toLength)
{
    // The headless back end lets no broadcast or multicast onto the network. This comes before any
    // use of s, so such a send succeeds even on a socket that was never opened.
    if (Headless() && IsBroadcastOrMulticast(to, toLength)) {
        const auto* a6 = reinterpret_cast<const SOCKADDR_IN6*>(to);
        char text[INET6_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET6, &a6->sin6_addr, text, sizeof(text));
        // Twelve bytes to ff02::1 on interface 3, port 5000, are recorded as "sendto
        // [ff02::1%3]:5000 12". The scope is left out when it is 0.
        std::string record = "sendto [" + std::string(text);
        if (a6->sin6_scope_id)
            record += "%" + std::to_string(a6->sin6_scope_id);
        record += "]:" + std::to_string(ntohs(a6->sin6_port)) + " " + std::to_string(length);
        Record(record);
        // Asked after the record is made, so a test also sees the attempts it made fail.
        if (const int fail = FailureFor("sendto")) {
            t_lastError = fail;
            return SOCKET_ERROR;
        }
        return length;
    }
    socklen_t len = socklen_t(toLength);
    if (to && to->sa_family == AF_INET6 && len > sizeof(sockaddr_in6))
        len = sizeof(sockaddr_in6);
    const ssize_t n = ::sendto(Fd(s), data, size_t(length < 0 ? 0 : length), flags | MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(to), len);
    if (n < 0) {
        SetFromErrno(s);
        return SOCKET_ERROR;
    }
    return int(n);
}

int recvfrom(SOCKET s, void* buffer, int length, int flags, SOCKADDR* from, int* fromLength)
{
    socklen_t len = fromLength ? socklen_t(*fromLength) : 0;
    const ssize_t n = ::recvfrom(Fd(s), buffer, size_t(length < 0 ? 0 : length), flags,
                                 reinterpret_cast<sockaddr*>(from), fromLength ? &len : nullptr);
    if (n < 0) {
        SetFromErrno(s);
        return SOCKET_ERROR;
    }
    if (fromLength)
        *fromLength = int(len);
    return int(n);
}

int setsockopt(SOCKET s, int level, int name, const void* value, int length)
{
    if (Headless()) {
        const char* kind = nullptr;
        std::string record;
        if (level == SOL_SOCKET && name == SO_BROADCAST) {
            kind = "SO_BROADCAST";
            // A value shorter than four bytes isn't read and is recorded as 0.
            record = "SO_BROADCAST " + std::to_string(length >= 4 ? *static_cast<const int32_t*>(value) : 0);
        } else if (level == IPPROTO_IPV6 && (name == IPV6_ADD_MEMBERSHIP || name == IPV6_DROP_MEMBERSHIP) &&
                   length >= int(sizeof(IPV6_MREQ))) {
            // Recorded with the interface index only, such as "join 3"; the group's address isn't
            // kept.
            kind = name == IPV6_ADD_MEMBERSHIP ? "join" : "leave";
            record = std::string(kind) + " " + std::to_string(static_cast<const IPV6_MREQ*>(value)->ipv6mr_interface);
        }
        if (kind) {
            Record(record);
            // A failure set by the test ends the call before the real socket is touched. Without
            // one, SO_BROADCAST goes on to the real option below.
            if (const int fail = FailureFor(kind)) {
                t_lastError = fail;
                return SOCKET_ERROR;
            }
            // Group memberships stay recorded only: the interfaces are the test's.
            if (std::strcmp(kind, "SO_BROADCAST") != 0)
                return 0;
        }
    }
    int rc;
    if (level == SOL_SOCKET && (name == SO_RCVTIMEO || name == SO_SNDTIMEO)) {
        if (length < int(sizeof(DWORD))) {
            t_lastError = WSAEFAULT;
            return SOCKET_ERROR;
        }
        const DWORD ms = *static_cast<const DWORD*>(value);
        // Winsock gives timeouts in milliseconds, POSIX wants seconds and microseconds: 1500
        // becomes 1 s and 500000 µs. Zero stays zero, which means no timeout in both.
        timeval tv{time_t(ms / 1000), suseconds_t((ms % 1000) * 1000)};
        rc = ::setsockopt(Fd(s), level, name, &tv, sizeof(tv));
    } else if (level == SOL_SOCKET && name == SO_LINGER) {
        if (length < int(sizeof(LINGER))) {
            t_lastError = WSAEFAULT;
            return SOCKET_ERROR;
        }
        const auto* l = static_cast<const LINGER*>(value);
        // Copied field by field, so LINGER needn't have the layout of the system's linger.
        linger lg{l->l_onoff, l->l_linger};
        rc = ::setsockopt(Fd(s), level, name, &lg, sizeof(lg));
    } else {
        rc = ::setsockopt(Fd(s), level, name, value, socklen_t(length));
    }
    if (rc != 0) {
        SetFromErrno(s);
        return SOCKET_ERROR;
    }
    return 0;
}

int getsockopt(SOCKET s, int level, int name, void* value, int* length)
{
    socklen_t len = length ? socklen_t(*length) : 0;
    if (::getsockopt(Fd(s), level, name, value, &len) != 0) {
        SetFromErrno(s);
        return SOCKET_ERROR;
    }
    // Winsock's SO_ERROR is a WSA code.
    if (level == SOL_SOCKET && name == SO_ERROR && len >= sizeof(int)) {
        int* error = static_cast<int*>(value);
        // Zero means no pending error and must stay zero, as the translation is meant for failures
        // only. The system clears the pending error when it is read, so a second call normally
        // gives 0.
        if (*error != 0)
            *error = Winsock_FromErrno(*error);
    }
    if (length)
        *length = int(len);
    return 0;
}

int getpeername(SOCKET s, SOCKADDR* address, int* length)
{
    socklen_t len = length ? socklen_t(*length) : 0;
    if (::getpeername(Fd(s), reinterpret_cast<sockaddr*>(address), &len) != 0) {
        SetFromErrno(s);
        return SOCKET_ERROR;
    }
    if (length)
        *length = int(len);
    return 0;
}

int getsockname(SOCKET s, SOCKADDR* address, int* length)
{
    socklen_t len = length ? socklen_t(*length) : 0;
    if (::getsockname(Fd(s), reinterpret_cast<sockaddr*>(address), &len) != 0) {
        SetFromErrno(s);
        return SOCKET_ERROR;
    }
    if (length)
        *length = int(len);
    return 0;
}

int ioctlsocket(SOCKET s, long command, uint32_t* argument)
{
    if (command == FIONBIO) {
        const int flags = ::fcntl(Fd(s), F_GETFL);
        // Only O_NONBLOCK is changed; the other flags read above are written back. A null argument
        // counts as 0 and makes the socket blocking.
        if (flags < 0 || ::fcntl(Fd(s), F_SETFL, argument && *argument ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) != 0) {
            SetFromErrno(s);
            return SOCKET_ERROR;
        }
        return 0;
    }
    if (command == FIONREAD) {
        // The system writes an int, so it gets a local one, and the caller's unsigned value is
        // filled only on success.
        int waiting = 0;
        if (::ioctl(Fd(s), FIONREAD, &waiting) != 0) {
            SetFromErrno(s);
            return SOCKET_ERROR;
        }
        if (argument)
            *argument = uint32_t(waiting < 0 ? 0 : waiting);
        return 0;
    }
    t_lastError = WSAEINVAL;
    return SOCKET_ERROR;
}

int shutdown(SOCKET s, int how)
{
    if (::shutdown(Fd(s), how) != 0) {
        SetFromErrno(s);
        return SOCKET_ERROR;
    }
    return 0;
}

int WSAPoll(WSAPOLLFD* fds, uint32_t count, int timeoutMs)
{
    // Copied because the two structures differ in the type of the descriptor. An entry whose
    // socket becomes -1 is skipped by poll and comes back with no events.
    std::vector<pollfd> list(count);
    for (uint32_t i = 0; i < count; ++i)
        list[i] = pollfd{Fd(fds[i].fd), fds[i].events, 0};
    int rc;
    // A signal isn't a result Winsock callers know, so the wait begins again, each time with the
    // full timeout. Any negative timeout waits without limit.
    do
        rc = ::poll(list.data(), count, timeoutMs < 0 ? -1 : timeoutMs);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        SetFromErrno();
        return SOCKET_ERROR;
    }
    for (uint32_t i = 0; i < count; ++i)
        fds[i].revents = list[i].revents;
    return rc;
}

int getaddrinfo(const char* node, const char* service, const ADDRINFOA* hints, ADDRINFOA** result)
{
    *result = nullptr;
    addrinfo h{};
    if (hints) {
        h.ai_flags = hints->ai_flags;
        h.ai_family = hints->ai_family;
        h.ai_socktype = hints->ai_socktype;
        h.ai_protocol = hints->ai_protocol;
    }
    // Declared outside the block because node may point into its text, which must last until the
    // library call below.
    std::string mapped;
    if (Headless()) {
        // Only numeric hosts and the names a test gave: nothing asks a name server.
        if (!IsNumericHost(node)) {
            // The search doesn't stop at a match, so the last entry for a name wins. The lock
            // covers only this block and isn't held during the library call.
            std::lock_guard<std::mutex> guard(State().lock);
            for (const auto& n : State().names)
                if (n.first == node)
                    mapped = n.second;
            if (mapped.empty())
                return WSAHOST_NOT_FOUND;
            node = mapped.c_str();
        }
        // The test machine may have loopback only, which AI_ADDRCONFIG ignores.
        h.ai_flags = (h.ai_flags & ~AI_ADDRCONFIG) | AI_NUMERICHOST;
    }
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(node, service, &h, &list);
    if (rc != 0)
        return FromGaiError(rc);
    *result = CopyAddrInfo(list);
    ::freeaddrinfo(list);
    return 0;
}

void freeaddrinfo(ADDRINFOA* list)
{
    // Each address is deleted as the SOCKADDR_STORAGE that CopyAddrInfo allocated, so only lists
    // from our getaddrinfo belong here. A null list does nothing.
    while (list) {
        ADDRINFOA* next = list->ai_next;
        delete reinterpret_cast<SOCKADDR_STORAGE*>(list->ai_addr);
        delete list;
        list = next;
    }
}

int getnameinfo(const SOCKADDR* address, int length, char* host, DWORD hostSize, char* service, DWORD serviceSize, int flags)
{
    // The size of a whole storage structure is cut to that of the family, on Linux 28 for IPv6 and
    // 16 for IPv4, as the library may refuse a length that doesn't fit.
    socklen_t len = socklen_t(length);
    if (address && address->sa_family == AF_INET6 && len > sizeof(sockaddr_in6))
        len = sizeof(sockaddr_in6);
    else if (address && address->sa_family == AF_INET && len > sizeof(sockaddr_in))
        len = sizeof(sockaddr_in);
    const int rc = ::getnameinfo(reinterpret_cast<const sockaddr*>(address), len, host, hostSize, service, serviceSize, flags);
    return rc == 0 ? 0 : FromGaiError(rc);
}

const char* inet_ntop(int family, const void* address, char* text, size_t size)
{
    const char* r = ::inet_ntop(family, address, text, socklen_t(size));
    if (!r)
        SetFromErrno();
    return r;
}

int inet_pton(int family, const char* text, void* address) { return ::inet_pton(family, text, address); }
// In parentheses: the C library makes both names macros.
uint16_t(htons)(uint16_t value) { return uint16_t(__builtin_bswap16(value)); }
// The swap is its own inverse, so it serves both directions. It is unconditional, which fits a
// little-endian host: port 8080 is 0x1F90 and becomes 0x901F.
uint16_t(ntohs)(uint16_t value) { return uint16_t(__builtin_bswap16(value)); }

int WSAAddressToStringA(const SOCKADDR* address, DWORD length, void*, char* text, DWORD* size)
{
    char buffer[128];
    // Stays -1 when the address is null, too short or of another family, which ends in WSAEINVAL
    // below.
    int written = -1;
    if (address && address->sa_family == AF_INET && length >= sizeof(SOCKADDR_IN)) {
        const auto* a4 = reinterpret_cast<const SOCKADDR_IN*>(address);
        char ip[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &a4->sin_addr, ip, sizeof(ip));
        written = std::snprintf(buffer, sizeof(buffer), "%s:%u", ip, unsigned(ntohs(a4->sin_port)));
    } else if (address && address->sa_family == AF_INET6 && length >= sizeof(SOCKADDR_IN6)) {
        const auto* a6 = reinterpret_cast<const SOCKADDR_IN6*>(address);
        const uint8_t* b = a6->sin6_addr.bytes;
        static const uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        if (std::memcmp(b, kMappedPrefix, 12) == 0) {
            written = std::snprintf(buffer, sizeof(buffer), "%u.%u.%u.%u:%u", b[12], b[13], b[14], b[15],
                                    unsigned(ntohs(a6->sin6_port)));
        } else {
            char ip[INET6_ADDRSTRLEN];
            ::inet_ntop(AF_INET6, &a6->sin6_addr, ip, sizeof(ip));
            // The brackets keep the port apart from the address's own colons. With scope 3 the
            // text is "[fe80::1%3]:80", with scope 0 "[fe80::1]:80".
            if (a6->sin6_scope_id)
                written = std::snprintf(buffer, sizeof(buffer), "[%s%%%u]:%u", ip, a6->sin6_scope_id, unsigned(ntohs(a6->sin6_port)));
            else
                written = std::snprintf(buffer, sizeof(buffer), "[%s]:%u", ip, unsigned(ntohs(a6->sin6_port)));
        }
    }
    if (written < 0) {
        t_lastError = WSAEINVAL;
        return SOCKET_ERROR;
    }
    if (!size || !text || *size < DWORD(written + 1)) {
        if (size)
            *size = DWORD(written + 1);
        t_lastError = WSAEFAULT;
        return SOCKET_ERROR;
    }
    std::memcpy(text, buffer, size_t(written) + 1);
    *size = DWORD(written + 1);
    return 0;
}

}  // namespace ws

// ---- IP Helper ----
DWORD GetAdaptersAddresses(uint32_t family, DWORD, IP_ADAPTER_ADDRESSES** out)
{
    *out = nullptr;
    // Both families give the same list, of IPv6 addresses only.
    if (family != uint32_t(AF_INET6) && family != uint32_t(AF_UNSPEC))
        return ERROR_INVALID_PARAMETER;
    std::vector<std::pair<uint32_t, IN6_ADDR>> found;
    if (Headless()) {
        std::lock_guard<std::mutex> guard(State().lock);
        for (const auto& i : State().interfaces) {
            IN6_ADDR a{};
            if (i.linkLocal) {
                a.bytes[0] = 0xFE;
                a.bytes[1] = 0x80;
            } else {
                a.bytes[0] = 0x20;
                a.bytes[1] = 0x01;
            }
            // Makes an address out of the index: 3 gives fe80::3, or 2001::3 when not link-local.
            // Only the low byte goes in, so index 300 ends in 44, while the adapter keeps the full
            // index.
            a.bytes[15] = uint8_t(i.index);
            found.emplace_back(i.index, a);
        }
    } else {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0)
            return ERROR_NOT_ENOUGH_MEMORY;
        for (ifaddrs* it = list; it; it = it->ifa_next) {
            if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET6)
                continue;
            IN6_ADDR a;
            std::memcpy(a.bytes, &reinterpret_cast<const sockaddr_in6*>(it->ifa_addr)->sin6_addr, 16);
            found.emplace_back(if_nametoindex(it->ifa_name), a);
        }
        freeifaddrs(list);
    }
    // One adapter per index, its addresses gathered.
    IP_ADAPTER_ADDRESSES* head = nullptr;
    IP_ADAPTER_ADDRESSES** tail = &head;
    // The system lists an interface once for each address. Indexes 2, 3, 2 become two adapters, in
    // the order first seen, the first with two addresses.
    for (const auto& f : found) {
        IP_ADAPTER_ADDRESSES* adapter = head;
        while (adapter && adapter->Ipv6IfIndex != f.first)
            adapter = adapter->Next;
        if (!adapter) {
            adapter = new IP_ADAPTER_ADDRESSES{nullptr, f.first, {}};
            *tail = adapter;
            tail = &adapter->Next;
        }
        adapter->unicast.push_back(f.second);
    }
    *out = head;
    return ERROR_SUCCESS;
}

void FreeAdaptersAddresses(IP_ADAPTER_ADDRESSES* list)
{
    while (list) {
        // Read before the delete, after which the node is gone. The adapter's address list goes
        // with it.
        IP_ADAPTER_ADDRESSES* next = list->Next;
        delete list;
        list = next;
    }
}

DWORD NotifyIpInterfaceChange(uint32_t, PIPINTERFACE_CHANGE_CALLBACK callback, void* context, bool initialNotification,
                              HANDLE* handle)
{
    if (!callback || !handle)
        return ERROR_INVALID_PARAMETER;
    auto* n = new Notification;
    n->callback = callback;
    n->context = context;
    // Started last, because the watcher reads the fields set above as soon as it runs.
    if (!Headless())
        n->thread = std::thread(WatchInterfaces, n);
    {
        std::lock_guard<std::mutex> guard(g_notificationsLock);
        g_notifications.push_back(n);
    }
    *handle = n;
    // This first call comes on the caller's own thread, before the function returns. The handle is
    // already stored and no lock is held, so the callback can use both.
    if (initialNotification)
        callback(context);
    return ERROR_SUCCESS;
}

DWORD CancelMibChangeNotify2(HANDLE handle)
{
    auto* n = static_cast<Notification*>(handle);
    {
        std::lock_guard<std::mutex> guard(g_notificationsLock);
        // The handle is looked up by its address before anything in it is read, so one already
        // cancelled is refused instead of being deleted twice.
        auto it = std::find(g_notifications.begin(), g_notifications.end(), n);
        if (it == g_notifications.end())
            return ERROR_INVALID_HANDLE;
        g_notifications.erase(it);
    }
    // Done without the list's lock, and returns only when the watcher has ended. A callback
    // running on that watcher must therefore not cancel its own handle, as the thread would have
    // to join itself.
    StopNotification(n);
    return ERROR_SUCCESS;
}
