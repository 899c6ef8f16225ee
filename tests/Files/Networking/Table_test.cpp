// The socket table and the network built-ins: registration, slots, the
// built-ins' refusals and their texts, and live-wallpaper mode.
#include "NetFixture.h"

#include "Files/Networking/Networking_Server.h"
#include "Files/Networking/Networking_Update.h"
#include "Platform/Platform_RunMode.h"

#include <dirent.h>

namespace {

using NetTable = NetTest;

// Compares whole texts, so an error that merely contains the wanted words does not count.
bool ErrorsHave(const std::string& text)
{
    for (const std::string& e : g_netErrors)
        if (e == text)
            return true;
    return false;
}

int32_t UsedSlots()
{
    int32_t n = 0;
    for (const SocketTableEntry& slot : g_SocketTable)
        n += slot.used;
    return n;
}

TEST_F(NetTable, RegistrationEmptiesTheTableAndAddsTheSeventeenInOrder)
{
    // Occupies a slot first, so the empty table below is the work of the registration and not just
    // the starting state.
    ASSERT_EQ(Call("network_create_socket", {0}), 0);
    // Empties the function table, so the count checked below comes from this one registration.
    Function_Free();
    Network_RegisterFunctions();
    EXPECT_EQ(UsedSlots(), 0);
    // The order matters as much as the names, because the loop compares by index. An argc of -1
    // marks a built-in that takes a varying number of arguments and checks the count itself.
    const std::pair<const char*, int32_t> expected[] = {
        {"network_create_socket", 1},     {"network_create_socket_ext", 2}, {"network_create_server", 3},
        {"network_create_server_raw", 3}, {"network_connect", 3},           {"network_connect_raw", 3},
        {"network_connect_async", 3},     {"network_connect_raw_async", 3}, {"network_send_packet", 3},
        {"network_send_raw", 3},          {"network_send_broadcast", 4},    {"network_send_udp", 5},
        {"network_send_udp_raw", 5},      {"network_resolve", 1},           {"network_destroy", 1},
        {"network_set_timeout", 3},       {"network_set_config", -1},
    };
    // Has to be fatal: with a larger count the loop would read past the end of the expected array.
    ASSERT_EQ(Code_FunctionBuiltinCount(), int32_t(std::size(expected)));
    for (int32_t i = 0; i < Code_FunctionBuiltinCount(); ++i) {
        EXPECT_STREQ(Code_FunctionGetBuiltin(i)->name, expected[i].first);
        EXPECT_EQ(Code_FunctionGetBuiltin(i)->argc, expected[i].second) << expected[i].first;
    }
    Function_Free();
}

TEST_F(NetTable, SlotsAreTakenLowestFirstUntilTheTableIsFull)
{
    for (int32_t i = 0; i < SOCKET_TABLE_SIZE; ++i)
        ASSERT_EQ(Call("network_create_socket", {0}), i);
    EXPECT_EQ(Call("network_create_socket", {0}), -1);
    EXPECT_TRUE(ErrorsHave("Cannot allocate any more sockets"));
    // 700 is freed before 300, yet 300 is handed out first. The choice goes by the lowest free
    // index, not by which slot was freed first.
    Call("network_destroy", {700});
    Call("network_destroy", {300});
    EXPECT_EQ(Call("network_create_socket", {0}), 300);
    EXPECT_EQ(Call("network_create_socket", {0}), 700);
    // An index outside the table is logged and changes nothing: the table, full again after the
    // two creations above, must stay full.
    for (int index : {1024, -1}) {
        ClearLog();
        Call("network_destroy", {index});
        EXPECT_EQ(Log(), "FreeSocket: Specified socket " + std::to_string(index) + " invalid\n");
        EXPECT_EQ(UsedSlots(), SOCKET_TABLE_SIZE);
    }
}

TEST_F(NetTable, DestroyingAServerFreesItsClientSlotsWithoutEvents)
{
    const int port = ClosedLoopbackPort();
    ASSERT_EQ(Call("network_create_server", {0, port, 4}), 0);
    std::vector<int> peers;
    for (int i = 0; i < 2; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // This succeeds before the server accepts, because the kernel completes the connection
        // from the listener's queue. The slots appear only in the frames below.
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
        peers.push_back(fd);
    }
    // Three slots are the server and its two peers; the loop gives up after 200 frames and leaves
    // the verdict to the assertion.
    for (int i = 0; i < 200 && UsedSlots() < 3; ++i) {
        Network_Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(UsedSlots(), 3);
    EXPECT_EQ(g_SocketTable[1].owner, g_SocketTable[0].server);
    // Accepted slots point at their server, so they must go with it, or they would keep a pointer
    // to a destroyed object.
    Call("network_destroy", {0});
    EXPECT_EQ(UsedSlots(), 0);
    EXPECT_TRUE(NetEvents().empty());
    // Slot 0 can be used again at once, which shows that the server's own entry was fully
    // released.
    EXPECT_EQ(Call("network_create_socket", {0}), 0);
    for (int fd : peers)
        ::close(fd);
}

TEST_F(NetTable, RefusalsAndTheirTexts)
{
    const int port = ClosedLoopbackPort();
    const int32_t tcp = int32_t(Call("network_create_socket", {0}));
    const int32_t udp = int32_t(Call("network_create_socket", {1}));
    const int32_t server = int32_t(Call("network_create_server", {0, port, 4}));
    // A connect_raw attempt marks the socket raw (then fails at a closed port).
    const int32_t raw = int32_t(Call("network_create_socket", {0}));
    // A short time-out keeps the failing connect from holding up the test. The attempt is made
    // only for its side effect on the socket.
    Network_SetConnectSettings(100, g_network_async_connect);
    EXPECT_LT(Call("network_connect_raw", {raw, "127.0.0.1", ClosedLoopbackPort()}), 0);
    const int32_t buffer = NewBuffer("payload");
    const Arg b = Arg::Buf(buffer);
    struct Row {
        const char* name;
        std::vector<Arg> args;
        double result;
        std::string log;    // exactly
        std::string error;  // the script errors, "|" between them
    };
    const std::string mixPacket = "WARNING: network_send_packet() called on RAW socket - you appear to be mixing raw/non-raw APIs.\n";
    const std::string mixRaw = "WARNING: network_send_raw() called on NON-RAW socket - you appear to be mixing raw/non-raw APIs.\n";
    // A built-in may refuse through the log, through a script error, or silently, as for the
    // unused slot 900. Options 3 sets both the binary and the text bit and gives two errors, so
    // checking goes on after the first. The results differ as well: network_connect gives 0 for an
    // illegal index while network_connect_raw gives -1, and the per-socket options give 0 when
    // handed a server.
    const Row rows[] = {
        {"network_send_packet", {udp, b, 7}, -1, "network_send_packet() - can only be used on TCP sockets\n", ""},
        {"network_send_packet", {server, b, 7}, -1, "network_send_packet() - can only be used on TCP sockets (not servers)\n", ""},
        {"network_send_packet", {raw, b, 7}, -1, mixPacket, ""},
        {"network_send_packet", {900, b, 7}, -1, "", ""},
        {"network_send_raw", {udp, b, 7}, -1, "network_send_raw() - can only be used on TCP sockets\n", ""},
        {"network_send_raw", {server, b, 7}, -1, "network_send_raw() - can only be used on TCP sockets (not servers)\n", ""},
        {"network_send_raw", {tcp, b, 7}, -1, mixRaw, ""},
        {"network_send_raw", {raw, b, 7, 3}, -1, "",
         "network_send_raw() - Invalid combined use of network_send_binary and network_send_text|"
         "network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket"},
        {"network_send_raw", {raw, b, 7, 4}, -1, "", "network_send_raw() - Invalid 'options' parameter"},
        {"network_send_raw", {raw, b, 7, 1}, -1, "",
         "network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket"},
        {"network_send_raw", {raw, b, 7, 2}, -1, "",
         "network_send_raw() - Invalid use of network_send_text option with non-WebSocket socket"},
        {"network_send_udp", {tcp, "127.0.0.1", port, b, 7}, -1, "network_send_udp() - can only send UDP on UDP sockets\n", ""},
        {"network_send_udp_raw", {tcp, "127.0.0.1", port, b, 7}, -1,
         "network_send_udp_raw() - can only send UDP on UDP sockets\n", ""},
        {"network_send_udp", {udp, "127.0.0.1", port, b, -1}, -1, "", ""},
        {"network_send_broadcast", {tcp, port, b, 7}, -1, "network_send_broadcast - can only send broadcast on UDP sockets\n", ""},
        {"network_send_broadcast", {901, port, b, 7}, -1, "network_send_broadcast - invalid socket ID specified (901)\n", ""},
        {"network_send_broadcast", {udp, port, Arg::Buf(999), 7}, -1, "", "Illegal Buffer ID"},
        {"network_set_config", {99}, -1, "", "network_set_config : unknown parameter"},
        {"network_set_config", {2, server}, 0, "", "unable to enable reliable UDP on a server it must be a socket"},
        {"network_set_config", {3, server}, 0, "", "unable to disable reliable UDP on a server it must be a socket"},
        {"network_set_config", {5, server, "chat"}, 0, "", "unable to set WS Protocol on a server it must be a socket"},
        {"network_set_config", {0}, -1, "", "Illegal argument count"},
        {"network_create_socket", {2}, -1, "", "Error: Bluetooth not yet implemented"},
        {"network_create_server", {2, port, 4}, -1, "", "Error: Bluetooth not yet implemented"},
        {"network_create_server", {7, port, 4}, -1, "", "Error: WSS not yet implemented"},
        {"network_create_server", {0, port, 1015}, -1, "",
         "Maximum number of clients for server must be less than 1014 on this platform"},
        {"network_create_server", {0, port, 0}, -1, "", "Maximum number of clients for server cannot be less than 1"},
        {"network_connect", {-1, "127.0.0.1", port}, 0, "", "Illegal socket index"},
        {"network_connect", {1024, "127.0.0.1", port}, 0, "", "Illegal socket index"},
        {"network_connect", {server, "127.0.0.1", port}, 0, "", "Illegal socket index"},
        {"network_connect_raw", {950, "127.0.0.1", port}, -1, "", "Illegal socket index"},
        {"network_connect_async", {tcp, "127.0.0.1"}, -1, "", "Illegal argument count"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(int(row.args[0].number)));
        // Both records are compared exactly, so nothing from the previous row may remain.
        ClearLog();
        g_netErrors.clear();
        EXPECT_EQ(Call(row.name, row.args), row.result);
        EXPECT_EQ(Log(), row.log);
        std::string errors;
        for (const std::string& e : g_netErrors)
            errors += (errors.empty() ? "" : "|") + e;
        EXPECT_EQ(errors, row.error);
    }
    // The accepted maximum, and the options that answer.
    const int32_t big = int32_t(Call("network_create_server", {0, ClosedLoopbackPort(), 1014}));
    // Slot 0 is held by the TCP socket made at the start, so a successful creation must return a
    // higher index.
    EXPECT_GT(big, 0);
    EXPECT_EQ(g_SocketTable[big].server->maxClients, 1014);
    EXPECT_EQ(Call("network_set_config", {8, udp, 1000}), 0);
    EXPECT_EQ(g_SocketTable[udp].socket->messageSizeLimit, 1000);
    EXPECT_EQ(Call("network_set_config", {5, tcp, "chat.v2"}), 0);
    EXPECT_STREQ(g_SocketTable[tcp].socket->webSocketProtocol, "chat.v2");
    EXPECT_EQ(Call("network_set_config", {4, server}), 0);
    // Unlike the options above, which act on one socket, this one switches the global async flag
    // for later connects.
    EXPECT_EQ(Call("network_set_config", {1, 1}), 0);
    EXPECT_TRUE(g_network_async_connect);
    EXPECT_EQ(CallText("network_resolve", {"localhost"}), "127.0.0.1");
    // The .invalid top-level domain is reserved and never resolves, so the failure does not depend
    // on the network the test runs in.
    EXPECT_EQ(CallText("network_resolve", {"no-such-host.invalid"}), "");
    kTestBufferHooks.free(buffer);
}

TEST_F(NetTable, SetConfigTimeOutEndsASynchronousConnect)
{
    FullListener full;
    // Without waiting connections in its queue the listener would take the connect at once and no
    // time-out could be seen.
    ASSERT_FALSE(full.fillers.empty());
    const int32_t s = int32_t(Call("network_create_socket", {0}));
    // Option 0 sets the connect time-out in milliseconds.
    EXPECT_EQ(Call("network_set_config", {0, 200}), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Call("network_connect", {s, "127.0.0.1", full.port}), -1);
    // The bound is far above the 200 ms set, to allow for a slow machine, but still shows that the
    // connect was cut short. The steady clock is not moved by changes to the system time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(LogHas("Socket(" + std::to_string(s) + "): Connection to 127.0.0.1 failed (timeout)\n")) << Log();
}

TEST_F(NetTable, EveryBuiltInIsRefusedInLiveWallpaperMode)
{
    Platform_SetWallpaper(true);
    int32_t count;
    // The names come from the registration rows themselves, so a built-in added later is covered
    // without touching this test.
    const BuiltinTableEntry* rows = Network_FunctionRows(&count);
    for (int32_t i = 0; i < count; ++i) {
        g_netErrors.clear();
        // Five zeros are enough for the longest fixed argument list. The refusal must come before
        // the arguments are looked at, since exactly one error is expected even where zeros would
        // be illegal.
        Call(rows[i].name, {0, 0, 0, 0, 0});
        // network_create_socket_ext reports itself under the name of network_create_socket; the
        // others use their own.
        const std::string shown = std::strcmp(rows[i].name, "network_create_socket_ext") == 0 ? "network_create_socket" : rows[i].name;
        EXPECT_EQ(g_netErrors, std::vector<std::string>{"Error :: " + shown + " invalid in a Live Wallpaper\n"}) << rows[i].name;
    }
    // The mode is process-wide, so it is switched off again before the test ends.
    Platform_SetWallpaper(false);
    EXPECT_EQ(UsedSlots(), 0);
}

// ---- The frame's socket step ----

TEST_F(NetTable, UpdateSkipsSocketsInTheirHandshakeAndFollowsInterfaceChanges)
{
    int port = 0;
    const int listener = ListenLoopback(&port);
    const int32_t s = int32_t(Call("network_create_socket", {0}));
    Network_SetConnectSettings(2000, g_network_async_connect);
    EXPECT_EQ(Call("network_connect_async", {s, "127.0.0.1", port}), s);
    const int peer = AcceptWithin(listener, 1000);
    ASSERT_GE(peer, 0);
    // The peer never greets, but sends a framed message: it stays unread.
    const std::string framed = Framed("early");
    SendAllFd(peer, framed.data(), framed.size());
    // The test waits for something not to happen, so there is no condition to pump for; a fixed 20
    // frames give the message time to be read wrongly.
    for (int i = 0; i < 20; ++i) {
        Network_Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The message is left alone because the handshake is still pending. Reading it as data would
    // take bytes that the handshake expects to be its greeting.
    EXPECT_TRUE(g_SocketTable[s].socket->handshakePending);
    EXPECT_TRUE(EventsOfType(NETWORK_EVENT_DATA).empty());
    ::close(peer);
    ::close(listener);

    // Multicast members follow a fed interface change: sockets and listeners.
    Network_Update();  // the first refresh reads the starting list
    const int32_t udp = int32_t(Call("network_create_socket", {1}));
    const int32_t server = int32_t(Call("network_create_server", {1, ClosedLoopbackPort(), 4}));
    // Option 6 works on a socket and on a server; for a server the memberships are kept by its
    // listener.
    Call("network_set_config", {6, udp});
    Call("network_set_config", {6, server});
    // Clears the joins made by the two calls above, so the records hold only what the interface
    // changes cause.
    WinsockHeadless_ClearRecords();
    // Interface 9 is listed as false and must not be joined, which leaves 1 and 4.
    WinsockHeadless_SetInterfaces({{1, true}, {4, true}, {9, false}});
    WinsockHeadless_NotifyChange();
    // The new list has no effect until a frame runs after the notification.
    Network_Update();
    EXPECT_EQ(g_SocketTable[udp].socket->joinedInterfaces, (std::set<uint32_t>{1, 4}));
    EXPECT_EQ(g_SocketTable[server].server->listener->joinedInterfaces, (std::set<uint32_t>{1, 4}));
    WinsockHeadless_SetInterfaces({{4, true}});
    WinsockHeadless_NotifyChange();
    Network_Update();
    EXPECT_EQ(g_SocketTable[udp].socket->joinedInterfaces, (std::set<uint32_t>{4}));
    EXPECT_EQ(g_SocketTable[server].server->listener->joinedInterfaces, (std::set<uint32_t>{4}));
    // The first change gives two joins for each of the two members. The second gives only one
    // leave each: interface 4 stays in the list and is neither left nor joined again.
    EXPECT_EQ(WinsockHeadless_Records(), (std::vector<std::string>{"join 1", "join 4", "join 1", "join 4", "leave 1", "leave 1"}));
}

// ---- Game end ----

std::vector<std::string> OpenDescriptors()
{
    // The directory being read has a descriptor of its own, so it shows up in every listing. With
    // the same descriptors open it gets the same number, as the lowest free one is used, and two
    // listings stay comparable.
    std::vector<std::string> out;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.')
                out.push_back(e->d_name);
        ::closedir(dir);
    }
    // Sorted because readdir promises no order. The names sort as text, not as numbers, which is
    // enough for an equality check.
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(NetTable, FreeAllSocketsLeavesNoSlotAndNoDescriptor)
{
    const std::vector<std::string> before = OpenDescriptors();
    const int port = ClosedLoopbackPort();
    ASSERT_EQ(Call("network_create_server", {0, port, 4}), 0);
    ASSERT_GE(Call("network_create_server", {1, ClosedLoopbackPort(), 4}), 0);
    const int32_t udp = int32_t(Call("network_create_socket_ext", {1, 0}));
    ASSERT_GE(udp, 0);
    Call("network_set_config", {2, udp});
    const int32_t buffer = NewBuffer("reliable");
    // With reliable mode switched on by option 2, the result is the 8 payload bytes and not the 20
    // that a plain framed datagram of this size reports.
    EXPECT_EQ(Call("network_send_udp", {udp, "127.0.0.1", ClosedLoopbackPort(), Arg::Buf(buffer), 8}), 8);
    const int32_t client = int32_t(Call("network_create_socket", {0}));
    Network_SetConnectSettings(2000, g_network_async_connect);
    ASSERT_EQ(Call("network_connect", {client, "127.0.0.1", port}), 0) << Log();
    // Five slots are in use: two servers, the UDP socket, the client, and the connection the TCP
    // server accepted from it.
    EXPECT_GT(UsedSlots(), 4);
    Network_FreeAllSockets();
    EXPECT_EQ(UsedSlots(), 0);
    kTestBufferHooks.free(buffer);
    NetEvents().clear();
    // Comparing the names and not just the count also catches a descriptor that was closed by
    // mistake while another one leaked.
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
