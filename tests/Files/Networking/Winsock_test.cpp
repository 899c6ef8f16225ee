// The socket layer: error tables, names and address texts, binding, the
// headless back end's broadcast, multicast and interfaces, the hex dump.
#include "NetFixture.h"

#include "Files/Option/Option_Main.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

namespace {

using Winsock = NetTest;

// The address is built in zeroed storage big enough for either family. The port is given in host
// order and turned round here, the scope id goes in as it stands. The result of inet_pton is not
// looked at, so the text has to be a valid IPv6 literal.
SOCKADDR_STORAGE V6(const char* text, uint32_t scope = 0, uint16_t port = 0)
{
    SOCKADDR_STORAGE s{};
    auto* a = reinterpret_cast<SOCKADDR_IN6*>(&s);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    a->sin6_scope_id = scope;
    ws::inet_pton(AF_INET6, text, &a->sin6_addr);
    return s;
}

// Both tables are compared row by row with copies written out here, so a changed text, code or
// order fails. The last part goes through the resolver and the log instead of the tables.
TEST_F(Winsock, ErrorTablesAreGolden)
{
    // The texts, exactly (the misspelling is the runner's own).
    const NetworkWSAErrorText expected[] = {
        {10004, "Error (WSAEINTR): interrupted system call\n"},
        {10009, "Error (WSAEBADF): bad file number\n"},
        {10013, "Error (WSAEACCES): permission denied\n"},
        {10014, "Error (WSAEFAULT): bad address\n"},
        {10022, "Error (WSAEINVAL): invalid argument\n"},
        {10024, "Error (WSAEMFILE): too many open files\n"},
        {10035, "Error (WSAEWOULDBLOCK): operation would block\n"},
        {10036, "Error (WSAEINPROGRESS): operation now in progress\n"},
        {10037, "Error (WSAEALREADY): operation already in progress\n"},
        {10038, "Error (WSAENOTSOCK): socket operation on non-socket\n"},
        {10039, "Error (WSAEDESTADDRREQ): destination address required\n"},
        {10040, "Error (WSAEMSGSIZE): message too long\n"},
        {10041, "Error (WSAEPROTOTYPE): protocol wrong type for socket\n"},
        {10042, "Error (WSAENOPROTOOPT): bad protocol option\n"},
        {10043, "Error (WSAEPROTONOSUPPORT): protocol not suppported\n"},
        {10045, "Error (WSAEOPNOTSUPP): operation not supported on socket\n"},
        {10060, "Error (WSAETIMEDOUT): Connection timed out.\n"},
        {10061, "Error (WSAECONNREFUSED): Connection refused.\n"},
        {10108, "Error (WSASERVICE_NOT_FOUND): (Winsock2)\n"},
    };
    int32_t count = 0;
    const NetworkWSAErrorText* table = Network_WSAErrorTexts(&count);
    // A hard stop, because the loop below indexes the expected rows by the table's own count.
    ASSERT_EQ(count, int32_t(std::size(expected)));
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(table[i].code, expected[i].code);
        EXPECT_STREQ(table[i].text, expected[i].text);
    }
    // Every errno the stand-in maps, with its code, in table order.
    const WinsockErrnoRow errnoGolden[] = {
        {EINTR, 10004}, {EBADF, 10009}, {EACCES, 10013}, {EPERM, 10013}, {EFAULT, 10014}, {EINVAL, 10022},
        {EMFILE, 10024}, {ENFILE, 10024}, {EAGAIN, 10035}, {EINPROGRESS, 10036}, {EALREADY, 10037},
        {ENOTSOCK, 10038}, {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040}, {EPROTOTYPE, 10041}, {ENOPROTOOPT, 10042},
        {EPROTONOSUPPORT, 10043}, {EOPNOTSUPP, 10045}, {EAFNOSUPPORT, 10047}, {EADDRINUSE, 10048},
        {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050}, {ENETUNREACH, 10051}, {ECONNABORTED, 10053},
        {ECONNRESET, 10054}, {EPIPE, 10054}, {ENOBUFS, 10055}, {ENOMEM, 10055}, {EISCONN, 10056},
        {ENOTCONN, 10057}, {ETIMEDOUT, 10060}, {ECONNREFUSED, 10061}, {EHOSTUNREACH, 10065},
    };
    size_t rows = 0;
    const WinsockErrnoRow* map = Winsock_ErrnoTable(&rows);
    // Several errno values may share one code (EACCES and EPERM both give 10013), so rows are
    // matched by position, not looked up by code. The index is streamed into each failure, since
    // the codes alone would not tell such rows apart.
    ASSERT_EQ(rows, std::size(errnoGolden));
    for (size_t i = 0; i < rows; ++i) {
        EXPECT_EQ(map[i].errnoValue, errnoGolden[i].errnoValue) << i;
        EXPECT_EQ(map[i].wsaCode, errnoGolden[i].wsaCode) << i;
    }
    // A name the resolver refuses for its service is WSASERVICE_NOT_FOUND.
    ADDRINFOA* list = nullptr;
    // The host is already numeric, which leaves the service name as the part that can be refused.
    // With the call refused there is no list to free.
    ADDRINFOA hints{};
    hints.ai_socktype = SOCK_STREAM;
    EXPECT_EQ(ws::getaddrinfo("127.0.0.1", "no-such-service-name", &hints, &list), WSASERVICE_NOT_FOUND);
    // The log line of one code, and silence for one outside the table.
    ws::WSASetLastError(WSAECONNREFUSED);
    // WSAECONNREFUSED is 10061 and has a row in the text table. WSAEADDRINUSE is 10048, which the
    // errno table yields but the text table lacks, so the second call adds nothing to the log.
    Network_LogWSAError();
    ws::WSASetLastError(WSAEADDRINUSE);
    Network_LogWSAError();
    EXPECT_EQ(Log(), "Error (WSAECONNREFUSED): Connection refused.\n");
}

// Covers three ways to a text: resolving a name, printing an address alone, and printing it with
// its port. A resolved text is an array the caller frees with delete[]; a name that fails gives
// null.
TEST_F(Winsock, NamesAndAddressTexts)
{
    // The loopback name comes out in dotted form, while a literal IPv6 address keeps its own form.
    char* text = Network_ResolveToText("localhost");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "127.0.0.1");
    delete[] text;
    text = Network_ResolveToText("::1");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "::1");
    delete[] text;
    // A name the headless resolver was not given does not resolve (nothing asks a name server).
    EXPECT_EQ(Network_ResolveToText("game.example"), nullptr);
    // The same name that has just failed now resolves, so the earlier failure has not been
    // remembered.
    WinsockHeadless_AddName("game.example", "127.0.0.1");
    text = Network_ResolveToText("game.example");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "127.0.0.1");
    delete[] text;

    struct Row {
        SOCKADDR_STORAGE address;
        bool ok;
        const char* text;
    };
    SOCKADDR_STORAGE other{};
    other.ss_family = 1;  // AF_UNIX
    // A mapped IPv4 address is cut down to its dotted part. The scope is printed for the
    // link-local fe80::1 but dropped for 2001:db8::5, although 7 was set there. A family that is
    // not an internet one is refused.
    const Row rows[] = {
        {V6("::ffff:10.1.2.3"), true, "10.1.2.3"},
        {V6("fe80::1", 3), true, "fe80::1%3"},
        {V6("2001:db8::5", 7), true, "2001:db8::5"},
        {other, false, ""},
    };
    for (const Row& row : rows) {
        // Filled beforehand so that the refused row shows the buffer being emptied, not merely
        // left alone.
        char out[64] = "unchanged";
        EXPECT_EQ(Network_AddressToText(&row.address, out, sizeof(out)), row.ok);
        EXPECT_STREQ(out, row.text);
    }

    // The connect text of the host: dotted with the port, or bracketed.
    struct TextRow {
        SOCKADDR_STORAGE address;
        const char* text;
    };
    const TextRow forms[] = {
        {V6("::ffff:127.0.0.1", 0, 8080), "127.0.0.1:8080"},
        {V6("::1", 0, 9000), "[::1]:9000"},
        {V6("fe80::2", 4, 1), "[fe80::2%4]:1"},
    };
    for (const TextRow& row : forms) {
        char out[64];
        DWORD size = sizeof(out);
        ASSERT_EQ(ws::WSAAddressToStringA(reinterpret_cast<const SOCKADDR*>(&row.address), sizeof(SOCKADDR_STORAGE), nullptr, out, &size), 0);
        EXPECT_STREQ(out, row.text);
        EXPECT_EQ(size, std::strlen(row.text) + 1);
    }
    // Four bytes cannot hold the 15 that the first form needs, so the call fails with WSAEFAULT.
    char tiny[4];
    DWORD small = sizeof(tiny);
    EXPECT_EQ(ws::WSAAddressToStringA(reinterpret_cast<const SOCKADDR*>(&forms[0].address), sizeof(SOCKADDR_STORAGE), nullptr, tiny, &small),
              SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), WSAEFAULT);
}

// The unspecified address with a chosen port; 0 lets the system pick a free one. The port is
// narrowed to 16 bits, so it must lie within 0 to 65535.
SOCKADDR_STORAGE AnyPort(int port) { return V6("::", 0, uint16_t(port)); }

// Three sockets want the same port in turn. The first leaves it in TIME_WAIT, the second gets it
// on the retry, and the third meets a live listener and fails both times.
TEST_F(Winsock, BindRetriesWithReuseAddressOnlyPastTimeWait)
{
    // A port held only by a closed connection in TIME_WAIT: the side that
    // closes first keeps it, so the test's server closes first.
    int port = 0;
    {
        zrSocket server(eSocketType_tcp, SOCKET_MESSAGE_LIMIT_SERVER);
        ASSERT_EQ(server.CreateSocket(), 0);
        SOCKADDR_STORAGE any = AnyPort(0);
        ASSERT_EQ(server.Bind(reinterpret_cast<SOCKADDR*>(&any), sizeof(SOCKADDR_IN6)), 0);
        ASSERT_EQ(server.Listen(5), 0);
        SOCKADDR_STORAGE bound{};
        // The bind asked for port 0, so the real number has to be read back before a client can
        // connect or a later socket can ask for the same port.
        int len = sizeof(bound);
        ws::getsockname(server.handle, reinterpret_cast<SOCKADDR*>(&bound), &len);
        port = ntohs(reinterpret_cast<SOCKADDR_IN6*>(&bound)->sin6_port);
        // A plain IPv4 client, which reaches the IPv6 server through its mapped address. The
        // server socket therefore has to accept both families.
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
        SOCKET accepted = INVALID_SOCKET;
        // The accept may answer before the connection has arrived, so it is tried up to 200 times
        // with 2 ms between, about 400 ms in all.
        for (int i = 0; i < 200 && accepted == INVALID_SOCKET; ++i) {
            accepted = ws::accept(server.handle, nullptr, nullptr);
            if (accepted == INVALID_SOCKET)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_NE(accepted, INVALID_SOCKET);
        // The accepted side closes before the client does, which puts TIME_WAIT on the server's
        // port. The listener goes next, so that no live socket holds the port any more.
        ws::closesocket(accepted);
        server.CloseHandle();
        // The read returns once the server's close has reached the client. Closing the client
        // before that could put TIME_WAIT on the client's own port instead.
        char b;
        ::recv(client, &b, 1, 0);
        ::close(client);
    }
    ClearLog();
    zrSocket again(eSocketType_tcp, SOCKET_MESSAGE_LIMIT_SERVER);
    ASSERT_EQ(again.CreateSocket(), 0);
    SOCKADDR_STORAGE any = AnyPort(port);
    EXPECT_EQ(again.Bind(reinterpret_cast<SOCKADDR*>(&any), sizeof(SOCKADDR_IN6)), 0);
    // 0x2740 is 10048, WSAEADDRINUSE, padded to eight places. The bind returned 0, so the text
    // ends with the retry; that message has no line end, and whatever is logged next continues on
    // its line.
    EXPECT_EQ(Log(), "Error (0x    2740): Can't bind port\nSetting SO_REUSEADDR and retrying...");

    // A live listener keeps its port even so.
    ASSERT_EQ(again.Listen(5), 0);
    ClearLog();
    zrSocket third(eSocketType_tcp, SOCKET_MESSAGE_LIMIT_SERVER);
    ASSERT_EQ(third.CreateSocket(), 0);
    // SO_REUSEADDR gets past TIME_WAIT but not past a socket that is listening, so the retry fails
    // too and a second error follows.
    EXPECT_NE(third.Bind(reinterpret_cast<SOCKADDR*>(&any), sizeof(SOCKADDR_IN6)), 0);
    EXPECT_EQ(Log(), "Error (0x    2740): Can't bind port\nSetting SO_REUSEADDR and retrying..."
                     "Error (0x    2740): Can't bind port even with SO_REUSEADDR\n");
}

// The headless back end records each option, send, join and leave as text, so the order of the
// calls can be checked as well as their results.
TEST_F(Winsock, BroadcastMulticastAndInterfaces)
{
    zrSocket s(eSocketType_udp, SOCKET_MESSAGE_LIMIT_SCRIPT);
    // The id appears in the log lines for group changes, as "[Socket 5]".
    s.id = 5;
    ASSERT_EQ(s.CreateSocket(), 0);
    // Before any change: the first refresh reads the list, the next has nothing new.
    WinsockHeadless_SetInterfaces({{1, true}, {2, true}, {2, true}, {9, false}});
    EXPECT_TRUE(Network_RefreshInterfaces());
    EXPECT_FALSE(Network_RefreshInterfaces());
    // Interface 2 was given twice and is kept once; 9 was given with false and is left out.
    EXPECT_EQ(Network_Interfaces(), (std::set<uint32_t>{1, 2}));

    const char payload[] = "hello";
    EXPECT_EQ(s.SendBroadcast(6510, payload, 5), 0);
    EXPECT_EQ(s.SendBroadcast(6510, payload, 5), 0);
    // The option is set ahead of the first send and not again for the second. The length 5 leaves
    // out the terminator of the payload.
    EXPECT_EQ(WinsockHeadless_Records(), (std::vector<std::string>{"SO_BROADCAST 1", "sendto [::ffff:255.255.255.255]:6510 5",
                                                                    "sendto [::ffff:255.255.255.255]:6510 5"}));
    WinsockHeadless_ClearRecords();
    // Turning multicast on joins the group on each interface known at that moment. From then on a
    // broadcast also sends one copy to ff02::1 for every joined interface, after the IPv4 one.
    s.SetMulticast(true);
    EXPECT_EQ(s.joinedInterfaces, (std::set<uint32_t>{1, 2}));
    EXPECT_EQ(s.SendBroadcast(7000, payload, 5), 0);
    EXPECT_EQ(WinsockHeadless_Records(), (std::vector<std::string>{"join 1", "join 2", "sendto [::ffff:255.255.255.255]:7000 5",
                                                                    "sendto [ff02::1%1]:7000 5", "sendto [ff02::1%2]:7000 5"}));

    // A fed change: noticed once, and the groups follow the new list.
    WinsockHeadless_SetInterfaces({{2, true}, {3, true}});
    WinsockHeadless_NotifyChange();
    EXPECT_TRUE(Network_RefreshInterfaces());
    EXPECT_FALSE(Network_RefreshInterfaces());
    WinsockHeadless_ClearRecords();
    // The joined set {1, 2} is brought to {2, 3} by its differences: 1 is left, 3 is joined, and 2
    // is not touched. Leaves come before joins.
    s.SyncMulticastGroups(Network_Interfaces());
    EXPECT_EQ(WinsockHeadless_Records(), (std::vector<std::string>{"leave 1", "join 3"}));
    EXPECT_EQ(s.joinedInterfaces, (std::set<uint32_t>{2, 3}));

    // Refusals: the option, a send to a group, a leave and a join.
    ClearLog();
    // The failure stays in force until it is set back to 0, so it hits the IPv4 send and both
    // group sends. A refused IPv4 send does not stop the group sends from being tried.
    WinsockHeadless_FailWith("sendto", WSAENETUNREACH);
    EXPECT_EQ(s.SendBroadcast(7000, payload, 5), -2);
    WinsockHeadless_FailWith("sendto", 0);
    WinsockHeadless_FailWith("leave", WSAEINVAL);
    WinsockHeadless_FailWith("join", WSAEADDRNOTAVAIL);
    // With both operations refused, 2 and 3 are still dropped from the joined set and 4 is not
    // added, which leaves it empty.
    s.SyncMulticastGroups({4});
    EXPECT_EQ(s.joinedInterfaces, (std::set<uint32_t>{}));
    EXPECT_EQ(Log(), "Error sending broadcast message to 255.255.255.255:7000 (10051)\n"
                     "Failed to send multicast message to [FF02::1%2]:7000: (10051)\n"
                     "Failed to send multicast message to [FF02::1%3]:7000: (10051)\n"
                     "[Socket 5] Failed to leave multicast group FF02::1%2 (error code 10022)\n"
                     "[Socket 5] Failed to leave multicast group FF02::1%3 (error code 10022)\n"
                     "[Socket 5] Failed to join multicast group FF02::1%4 (error code 10049)\n");

    // A new socket is needed, because the first one already has the option on and would not ask
    // for it again.
    zrSocket refused(eSocketType_udp, SOCKET_MESSAGE_LIMIT_SCRIPT);
    ASSERT_EQ(refused.CreateSocket(), 0);
    ClearLog();
    WinsockHeadless_FailWith("SO_BROADCAST", WSAEACCES);
    // A refused option gives -1 where a refused send gave -2, and the flag stays false.
    EXPECT_EQ(refused.SendBroadcast(7000, payload, 5), -1);
    EXPECT_FALSE(refused.broadcastEnabled);
    EXPECT_EQ(Log(), "Error setting SO_BROADCAST option (10013)\n");
}

// These socket types get no system handle. Creation reports -1, and sending afterwards has to fail
// in an orderly way on the invalid handle: Send with SOCKET_ERROR, SendTo with -2.
TEST_F(Winsock, SocketKindsWithoutHandles)
{
    for (int32_t type : {3, 4, 5}) {
        zrSocket s(type, SOCKET_MESSAGE_LIMIT_SCRIPT);
        EXPECT_EQ(s.CreateSocket(), -1);
        EXPECT_EQ(s.handle, INVALID_SOCKET);
        EXPECT_EQ(s.Send("x", 1), SOCKET_ERROR);
        EXPECT_EQ(s.SendTo("127.0.0.1", 9, "x", 1, false), -2);
    }
    EXPECT_TRUE(LogHas("Error (WSAENOTSOCK): socket operation on non-socket\n"));
}

// The set keeps a member list in the order of adding, plus handle lists in which a handle stands
// once however many members asked for it. Removal has to keep the two in step.
TEST_F(Winsock, SocketSetListsAndReadiness)
{
    zrSocket a(eSocketType_udp, SOCKET_MESSAGE_LIMIT_SERVER), b(eSocketType_udp, SOCKET_MESSAGE_LIMIT_SERVER),
        c(eSocketType_udp, SOCKET_MESSAGE_LIMIT_SERVER);
    for (zrSocket* s : {&a, &b, &c}) {
        ASSERT_EQ(s->CreateSocket(), 0);
        SOCKADDR_STORAGE any = V6("::");
        ASSERT_EQ(s->Bind(reinterpret_cast<SOCKADDR*>(&any), sizeof(SOCKADDR_IN6)), 0);
    }
    auto set = std::make_unique<SocketSet>();
    set->Clear();
    EXPECT_TRUE(set->Add(&a, true, false, true));
    EXPECT_TRUE(set->Add(&b, true, false, false));
    EXPECT_TRUE(set->Add(&c, true, false, false));
    EXPECT_TRUE(set->Add(&a, true, false, false));  // a second member entry, the handle listed once
    EXPECT_EQ(set->Count(), 4);
    // Three different handles stand in the first list, but four members asked for it. The last
    // flag of Add leads to the third list, which only the first entry asked for.
    EXPECT_EQ(set->lists[0].used, 3);
    EXPECT_EQ(set->lists[0].askers, 4);
    EXPECT_EQ(set->lists[2].used, 1);
    // Removing b moves c up in the list; the last member takes b's place.
    EXPECT_TRUE(set->Remove(&b));
    EXPECT_FALSE(set->Remove(&b));
    EXPECT_EQ(set->lists[0].used, 2);
    EXPECT_EQ(set->lists[0].handles[1], c.handle);
    // The members a, b, c, a become a, a, c: the last entry moves into slot 1. An index held
    // across a Remove may therefore name another socket.
    EXPECT_EQ(set->Get(1), &a);
    EXPECT_EQ(set->Count(), 3);
    // Nothing waiting: the zero wait answers at once.
    EXPECT_EQ(set->Select(0), 0);
    EXPECT_FALSE(set->IsReady(0));
    // A datagram for c makes it, and only it, readable.
    SOCKADDR_IN6 bound{};
    int len = sizeof(bound);
    ws::getsockname(c.handle, reinterpret_cast<SOCKADDR*>(&bound), &len);
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Both fields are in network order, so the port is copied without conversion.
    to.sin_port = bound.sin6_port;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(sender, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    EXPECT_EQ(set->Select(1000), 1);
    // The loop keeps the last ready index, and c stands last, so it alone would not show that no
    // other member is ready. The answer of 1 from Select does that.
    int32_t ready = -1;
    for (int32_t i = 0; i < set->Count(); ++i)
        if (set->IsReady(i))
            ready = i;
    ASSERT_GE(ready, 0);
    EXPECT_EQ(set->Get(ready), &c);
    // An index outside the members is answered with false.
    EXPECT_FALSE(set->IsReady(-1));
    EXPECT_FALSE(set->IsReady(set->Count()));
    ::close(sender);
    // Full at 1,024 members.
    set->Clear();
    // The limit counts member entries, not different handles: one socket added over and over fills
    // the set, although its handle is listed once.
    for (int32_t i = 0; i < SocketSet::kMaxHandles; ++i)
        ASSERT_TRUE(set->Add(&a, true, false, false));
    EXPECT_FALSE(set->Add(&b, true, false, false));
}

// Checks one packet twice: the hex dump in the log, and the bytes a plain peer receives.
TEST_F(Winsock, SendPacketTraceIsGolden)
{
    int port = 0;
    const int listener = ListenLoopback(&port);
    zrSocket s(eSocketType_tcp, SOCKET_MESSAGE_LIMIT_SCRIPT);
    s.id = 2;
    Network_SetConnectSettings(200, g_network_async_connect);
    ASSERT_EQ(s.ConnectWithTimeout("127.0.0.1", port), 0);
    const int peer = AcceptWithin(listener, 1000);
    ASSERT_GE(peer, 0);
    ClearLog();
    // Switched on after the connection is made, so that the log holds just the dump of this
    // packet, and switched off again because the setting is global.
    Option_SetNetworkDebug(true);
    const char payload[] = "Quillforge data 0\x01\xff";
    // The payload is 20 bytes with its terminator, and the result of 32 counts 12 more for the
    // header. The dump shows the payload alone, 16 bytes to a row, with spaces and unprintable
    // bytes as dots.
    EXPECT_EQ(s.SendPacket(payload, 20), 32);
    Option_SetNetworkDebug(false);
    EXPECT_EQ(Log(), "WRI : 00000000 ::  51 75 69 6c 6c 66 6f 72 67 65 20 64 61 74 61 20\t Q u i l l f o r g e . d a t a .\n"
                     "00000010 ::  30 01 ff 00\t 0 . . .\n");
    // The length is passed explicitly, since the payload ends in a zero byte that belongs to the
    // packet.
    EXPECT_EQ(RecvExactly(peer, 32, 1000), Framed(std::string(payload, 20)));
    ::close(peer);
    ::close(listener);
}

}  // namespace
