// The live wallpaper's configuration, subscriptions and companion link:
// the definition builder, the holders across a collection, the events, and
// the link against a fake companion on loopback (bounded in messages and
// time): framing, reassembly, reconnecting and the owner check.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Json.h"
#include "Files/Code/GC_TestFixture.h"
#include "Files/Input/Input_Wallpaper.h"
#include "Files/Object/EventFixture.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Main.h"
#include "Platform/Platform_RunMode.h"

namespace {

// These live at namespace scope because the hooks are lambdas without captures and the events are
// plain functions, so none of them can carry the test object. SetUp empties them.
std::vector<std::string> s_reports;
std::string s_console;
int s_configEvents = 0;
int s_dataEvents = 0;
std::vector<int> s_hookCalls;

void OnConfig(CInstance*, CInstance*) { ++s_configEvents; }
void OnData(CInstance*, CInstance*) { ++s_dataEvents; }

// Puts a 4-byte length, lowest byte first, before the text. The length counts the text alone: "{}"
// becomes 02 00 00 00 and then two bytes, and an empty text is a bare head.
std::string Frame(const std::string& json)
{
    std::string out(4, '\0');
    const uint32_t n = uint32_t(json.size());
    for (int i = 0; i < 4; ++i)
        out[size_t(i)] = char(uint8_t(n >> (8 * i)));
    return out + json;
}

// A companion on a loopback port of its own choosing.
struct Companion {
    int listener = -1;
    // -1 means no connection has been accepted yet.
    int peer = -1;
    uint16_t port = 0;
    std::string received;

    Companion()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is left at 0, so the system picks a free one; getsockname reads
        // it back below. Tests can then run side by side without fighting over a number.
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // The backlog lets a connect finish before accept is called. One thread can therefore
        // connect the link first and accept it afterwards.
        listen(listener, 4);
        socklen_t n = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~Companion()
    {
        if (peer >= 0)
            close(peer);
        close(listener);
    }
    // Waits at most 2 s for a connection. A newer one replaces the old peer, and leftover bytes
    // are dropped, because a half message from the old connection would shift the framing of the
    // new one.
    bool Accept()
    {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0)
            return false;
        if (peer >= 0)
            close(peer);
        peer = accept(listener, nullptr, nullptr);
        received.clear();
        return peer >= 0;
    }
    // Everything goes out in a single send, which is how the tests put two messages, or a chosen
    // part of one, on the wire together.
    void SendRaw(const std::string& bytes) { ASSERT_EQ(send(peer, bytes.data(), bytes.size(), 0), ssize_t(bytes.size())); }
    // The next count messages the runner sent (fewer after 2 s).
    std::vector<std::string> Read(size_t count)
    {
        std::vector<std::string> out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (out.size() < count && std::chrono::steady_clock::now() < end) {
            // Takes out each whole message at hand before reading more, so the result can exceed
            // count if more arrived together. A partial one stays in received for the next pass or
            // the next call.
            while (received.size() >= 4) {
                uint32_t n = 0;
                // Reads the length in the host's order, so it matches the framing on a
                // little-endian host.
                std::memcpy(&n, received.data(), 4);
                if (received.size() < 4 + n)
                    break;
                out.push_back(received.substr(4, n));
                received.erase(0, 4 + n);
            }
            if (out.size() >= count)
                break;
            pollfd p{peer, POLLIN, 0};
            // Short waits of 50 ms keep the overall deadline in view even when nothing arrives.
            if (poll(&p, 1, 50) > 0) {
                char buffer[4096];
                const ssize_t got = recv(peer, buffer, sizeof buffer, 0);
                // A closed or failed connection ends the read early, with the messages gathered so
                // far.
                if (got <= 0)
                    break;
                received.append(buffer, size_t(got));
            }
        }
        return out;
    }
};

// Sets up what the wallpaper code talks to: a current room with one instance whose two events are
// counted, and hooks that gather errors, console text and mouse hook calls. Tests call the
// builtins or feed messages, then look at these records. TearDown takes the pieces apart so that
// nothing global still points at the instance.
class WallpaperTest : public GCTest {
protected:
    void SetUp() override
    {
        GCTest::SetUp();
        s_reports.clear();
        s_console.clear();
        s_configEvents = s_dataEvents = 0;
        s_hookCalls.clear();
        // The hook that was there before is kept and put back in TearDown.
        m_hook = Error_SetHook([](const char* text) { s_reports.emplace_back(text); });
        Console_SetSink([](unsigned char, const char* text) { s_console += text; });
        Wallpaper_Reset();
        Wallpaper_SetMouseHook([](bool on) { s_hookCalls.push_back(on ? 1 : 0); });
        Object_FreeAll();
        m_object = Object_Add("obj_wallpaper");
        // The events hang on the object and the instance is made from it, so the object has to
        // exist before both.
        m_store.Add(m_object, EVENT_OTHER, WALLPAPER_EVENT_CONFIG, OnConfig, m_object->m_index, "qfl_Object_wp_79");
        m_store.Add(m_object, EVENT_OTHER, WALLPAPER_EVENT_SUBSCRIPTION, OnData, m_object->m_index, "qfl_Object_wp_81");
        Room_SetCurrent(&m_room, 0);
        m_instance = new CInstance(0.0f, 0.0f, 100001, m_object->m_index, false);
        m_room.AddInstance(m_instance);
        // The room, not the collector, owns it here.
        GC_AddToRootContainer(m_instance);
        // Subscriptions are ignored outside wallpaper mode, so the tests start with it on.
        Platform_SetWallpaper(true);
    }
    void TearDown() override
    {
        Platform_SetWallpaper(false);
        Wallpaper_Reset();
        Wallpaper_SetMouseHook(nullptr);
        Wallpaper_SetOwnerCheck(nullptr);
        // The room, the root container and the generations each may hold a pointer to the
        // instance. All must let go before the delete, or a later collection would follow a dead
        // pointer.
        m_room.RemoveInstance(m_instance);
        GC_RemoveFromContainer(m_instance);
        // Made while the collector runs: its generation remembers it.
        for (GCGeneration& g : g_GCGenerations)
            g.RemoveObject(m_instance);
        delete m_instance;
        Room_SetCurrent(nullptr, -1);
        Object_FreeAll();
        m_store.Clear();
        Console_SetSink(nullptr);
        Error_SetHook(m_hook);
        GCTest::TearDown();
    }

    // Parses the text into a value and passes it as the single argument, with no calling
    // instances. A failed parse ends this helper, not the test that called it.
    static void Call(void (*builtin)(RValue&, CInstance*, CInstance*, int, RValue*), const char* json)
    {
        RValue argument, result;
        ASSERT_TRUE(JSON_Parse(&argument, json)) << json;
        builtin(result, nullptr, nullptr, 1, &argument);
    }
    static void SetConfig(const char* json) { Call(F_WallpaperSetConfig, json); }
    static void Subscribe(const char* json) { Call(F_WallpaperSetSubscriptions, json); }

    // The member at a dotted path of wallpaper_config (null when absent).
    static RValue* Config(const char* path)
    {
        // Static, so the value read is still held after the return. The next call overwrites it,
        // so a result should be used before asking for another path.
        static RValue holder;
        Wallpaper_GetConfig(nullptr, 0, &holder);
        if (holder.Kind() != VALUE_OBJECT)
            return nullptr;
        ZRObjectBase* object = holder.obj;
        std::string rest = path;
        // Goes down one name at a time. For "audio.volume" it finds audio, steps into it, then
        // finds volume and returns it, as no dot is left. A missing name, or a middle member that
        // is no object, gives null.
        for (;;) {
            const size_t dot = rest.find('.');
            RValue* slot = object->FindSlotByName(rest.substr(0, dot).c_str());
            if (slot == nullptr || dot == std::string::npos)
                return slot;
            if (slot->Kind() != VALUE_OBJECT)
                return nullptr;
            object = slot->obj;
            rest = rest.substr(dot + 1);
        }
    }

    // Returns a link already connected to and accepted by the fake companion. The order matters:
    // any link from the creation is dropped, the port changed, and only then is the connection
    // made.
    NetworkManager* Link(Companion& companion)
    {
        // The link is made against the companion's port, not 38183.
        Wallpaper_CreateNetworkManager();
        NetworkManager* link = Wallpaper_GetNetworkManager();
        link->Disconnect();
        link->port = companion.port;
        EXPECT_TRUE(link->Connect());
        EXPECT_TRUE(companion.Accept());
        return link;
    }
    // Processes frames until done() holds (at most 2 s).
    template <typename Done>
    static bool ProcessUntil(NetworkManager* link, Done done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // The condition is tested before each frame, so no frame runs once it holds. This lets a
        // test stop at the exact state it waits for.
        while (!done() && std::chrono::steady_clock::now() < end) {
            link->Process();
            // A nap of 1 ms gives the loopback bytes time to arrive without a busy loop.
            usleep(1000);
        }
        return done();
    }

    CRoom m_room;
    CObject* m_object = nullptr;
    CInstance* m_instance = nullptr;
    NativeEventStore m_store;
    ErrorHook m_hook = nullptr;
};

TEST_F(WallpaperTest, DefinitionsBuildTheConfiguration)
{
    // Covers a nested section, a boolean, a string, a number past 32 bits, and two incomplete
    // entries: one without a value and one without a name.
    SetConfig(R"([{"type": "section", "name": "audio", "label": "Sound",
                   "children": [{"type": "slider", "name": "volume", "value": 0.5}]},
                  {"name": "on", "value": true}, {"name": "title", "value": "night"},
                  {"name": "big", "value": 9000000000}, {"name": "unnamed"}, {"value": 3}])");
    // The incomplete entries are passed over without a report.
    EXPECT_TRUE(s_reports.empty());
    ASSERT_NE(Config("audio.volume"), nullptr);
    EXPECT_EQ(Config("audio.volume")->real, 0.5);
    ASSERT_NE(Config("on"), nullptr);
    EXPECT_EQ(Config("on")->Kind(), uint32_t(VALUE_REAL));
    // A boolean is stored as a real, so true reads as 1.0.
    EXPECT_EQ(Config("on")->real, 1.0);
    EXPECT_STREQ(Value_StringText(Config("title")), "night");
    // 9000000000 lies above 2147483647 and is kept as a 64-bit integer, not as a real.
    EXPECT_EQ(Config("big")->Kind(), uint32_t(VALUE_INT64));
    EXPECT_EQ(Config("big")->v64, 9000000000LL);
    EXPECT_EQ(Config("unnamed"), nullptr);
    // One event for the whole definition, not one for each member.
    EXPECT_EQ(s_configEvents, 1);
    // The definition travels as given; the text resets from the struct.
    EXPECT_EQ(Wallpaper_DefinitionMessage().rfind("{\"type\":\"config_definition\",\"value\":[", 0), 0u);
    // Labels play no part in the configuration, but the companion needs them, so they must survive
    // in the message.
    EXPECT_NE(Wallpaper_DefinitionMessage().find("\"label\":\"Sound\""), std::string::npos);
    EXPECT_NE(Wallpaper_ConfigText().find("\"volume\":0.5"), std::string::npos);
}

TEST_F(WallpaperTest, BadDefinitionsReportAndKeepThePreviousConfiguration)
{
    // A good configuration to lose: each bad definition below must leave it in place.
    SetConfig(R"([{"name": "kept", "value": 1}])");
    struct Case {
        const char* json;
        // The expected reports, in order. A wrong outer type gives one; a fault inside the array
        // gives its own report and then the general one.
        std::vector<std::string> reports;
    } cases[] = {
        {R"({"a": 1})", {"Error in RudaDededudez config definition. Expected array."}},
        {R"([1])",
         {"Error in RudaDededudez config definition. Array members should be objects.",
          "Error parsing RudaDededudez initial config."}},
        {R"([{"name": "list", "value": [1, 2]}])",
         {"Error in RudaDededudez config definition. Unsupported value of property 'list' of kind '2'.",
          "Error parsing RudaDededudez initial config."}},
        {R"([{"type": "section", "name": "s", "children": 4}])",
         {"Error in RudaDededudez config definition. Expected array in children property in section.",
          "Error parsing RudaDededudez initial config."}},
        {R"([{"type": "section", "name": "s", "children": [{"name": "n", "value": null}]}])",
         {"Error in RudaDededudez config definition. Unsupported value of property 'n' of kind '5'.",
          "Error parsing RudaDededudez initial config."}},
    };
    for (const Case& c : cases) {
        s_reports.clear();
        SetConfig(c.json);
        EXPECT_EQ(s_reports, c.reports) << c.json;
        ASSERT_NE(Config("kept"), nullptr) << c.json;
    }
    // The one event is from the good definition. None of the five refused ones may raise another.
    EXPECT_EQ(s_configEvents, 1);
}

TEST_F(WallpaperTest, HoldersSurviveAFullCollection)
{
    SetConfig(R"([{"type": "section", "name": "audio", "children": [{"name": "volume", "value": 0.5}]}])");
    Subscribe(R"(["time"])");
    // The length of 0 is not taken as an empty message: the text is still parsed and the data
    // event runs.
    Wallpaper_HandleMessage(R"({"type": "subscription_data", "value": {"time": 12}})", 0);
    GC_Collect(4);
    // The second run checks that the holders stay rooted after they have already been through one
    // collection.
    GC_Collect(4);
    ASSERT_NE(Config("audio.volume"), nullptr);
    EXPECT_EQ(Config("audio.volume")->real, 0.5);
    RValue data;
    Wallpaper_GetSubscriptionData(nullptr, 0, &data);
    ASSERT_EQ(data.Kind(), uint32_t(VALUE_OBJECT));
    ASSERT_NE(data.obj->FindSlotByName("time"), nullptr);
    EXPECT_EQ(data.obj->FindSlotByName("time")->real, 12.0);
    EXPECT_EQ(s_dataEvents, 1);
}

TEST_F(WallpaperTest, CompanionMessagesUpdateAndReport)
{
    RValue none;
    Wallpaper_GetConfig(nullptr, 0, &none);
    // Before a definition arrives there is no holder, and the script sees undefined instead of an
    // empty object.
    EXPECT_EQ(none.Kind(), uint32_t(VALUE_UNDEFINED));
    // Without a holder an update does nothing.
    Wallpaper_HandleMessage(R"({"type": "config_update", "value": {"a": 1}})", 0);
    EXPECT_EQ(s_configEvents, 0);

    SetConfig(R"([{"name": "speed", "value": 2}])");
    Wallpaper_HandleMessage(R"({"type": "config_update", "value": {"speed": 5}})", 0);
    EXPECT_EQ(Config("speed")->real, 5.0);
    Wallpaper_HandleMessage(R"({"type": "config_reset"})", 0);
    // The reset returns to the value the definition gave, 2, not to the one before the last
    // update.
    EXPECT_EQ(Config("speed")->real, 2.0);
    // One event each for the definition, the update and the reset. The update sent before there
    // was a holder adds none.
    EXPECT_EQ(s_configEvents, 3);

    struct Case {
        const char* text;
        const char* report;  // null: none
    } cases[] = {
        {"{not json", "JSON parse error of packet."},
        {"[1, 2]", "Unsupported structure of packet."},
        {R"({"type": "config_update", "value": 3})", "Error in RudaDededudez config update. Expected object as argument."},
        {R"({"value": {"speed": 9}})", nullptr},
        {R"({"type": "nonsense", "value": {"speed": 9}})", nullptr},
    };
    // The first three packets are reported; the two with a missing or unknown type are ignored
    // without a word. In no case may the 9 reach the configuration.
    for (const Case& c : cases) {
        s_reports.clear();
        Wallpaper_HandleMessage(c.text, 0);
        EXPECT_EQ(s_reports, c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{}) << c.text;
    }
    EXPECT_EQ(Config("speed")->real, 2.0);
    EXPECT_EQ(s_configEvents, 3);
}

TEST_F(WallpaperTest, SubscriptionsOnlyInWallpaperModeAndTheMouseHook)
{
    // Outside wallpaper mode the list is neither stored nor passed on to the mouse hook.
    Platform_SetWallpaper(false);
    Subscribe(R"(["desktop_mouse"])");
    EXPECT_TRUE(Wallpaper_SubscriptionsMessage().empty());
    EXPECT_TRUE(s_hookCalls.empty());
    Platform_SetWallpaper(true);

    Subscribe(R"(["time", "desktop_mouse"])");
    EXPECT_EQ(Wallpaper_SubscriptionsMessage(),
              R"({"type":"subscriptions","value":{"subscriber":"win_runner","subscriptions":["time","desktop_mouse"]}})");
    Subscribe("[]");
    Subscribe(R"(["time", 3])");
    // The hook follows changes: desktop_mouse in the list gives 1, the empty list gives 0. The
    // refused list makes no call.
    EXPECT_EQ(s_hookCalls, (std::vector<int>{1, 0}));
    EXPECT_EQ(s_reports,
              std::vector<std::string>{"Error in RudaDededudez subscriptions definition. Array members should be strings."});
    // Nothing of the refused list is kept, not even "time", which comes before the bad member.
    EXPECT_EQ(Wallpaper_SubscriptionsMessage(),
              R"({"type":"subscriptions","value":{"subscriber":"win_runner","subscriptions":[]}})");
}

TEST_F(WallpaperTest, ReassemblyKeepsSplitMessagesAndDropsBadLengths)
{
    // Lengths 2, 70000, 7 and 0. The second needs at least eight feeds of under 9000 bytes, and
    // the empty one is a bare head that must still be delivered.
    const std::vector<std::string> messages = {"{}", std::string(70000, 'x'), "{\"a\":1}", ""};
    std::string stream;
    for (const std::string& m : messages)
        stream += Frame(m);
    // A fixed seed gives the same cuts on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        WallpaperReceiver receiver;
        std::vector<std::string> got;
        size_t at = 0;
        while (at < stream.size()) {
            // A piece may be 0 to 8999 bytes long. An empty feed has to be accepted and change
            // nothing.
            const size_t n = std::min(stream.size() - at, size_t(rng() % 9000));
            ASSERT_TRUE(receiver.Feed(reinterpret_cast<const uint8_t*>(stream.data() + at), int32_t(n),
                                      [](const char* text, int32_t length, void* out) {
                                          // Handlers may read the text as a C string, so the byte
                                          // after it must be zero even when another message
                                          // follows directly in the stream.
                                          EXPECT_EQ(text[length], '\0');
                                          static_cast<std::vector<std::string>*>(out)->emplace_back(text, size_t(length));
                                      },
                                      &got));
            at += n;
        }
        EXPECT_EQ(got, messages);
        EXPECT_EQ(receiver.Pending(), 0u);
    }
    // Two lengths to refuse: all bits set, and 01 00 00 01, which is 16777217. The explicit count
    // of 4 is needed because the second has zero bytes inside.
    for (const std::string& bad : {std::string("\xff\xff\xff\xff", 4), Frame("").replace(0, 4, "\x01\x00\x00\x01", 4)}) {
        WallpaperReceiver receiver;
        const std::string bytes = Frame("{}") + bad + Frame("{}");
        int handled = 0;
        EXPECT_FALSE(receiver.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()),
                                   [](const char*, int32_t, void* n) { ++*static_cast<int*>(n); }, &handled));
        // The message before the bad length is delivered, the one after it is not. Once a length
        // is wrong the next boundary cannot be found, so the pending bytes are dropped too.
        EXPECT_EQ(handled, 1);
        EXPECT_EQ(receiver.Pending(), 0u);
    }
}

// What the fuzz target does, briefly: damaged streams of real messages,
// cut anywhere, are handled or refused, never more.
TEST_F(WallpaperTest, DamagedStreamsAreHandledOrRefused)
{
    SetConfig(R"([{"type": "section", "name": "audio", "children": [{"name": "volume", "value": 0.5}]}])");
    Subscribe(R"(["time"])");
    // One message of each kind, with nested data and a null, so that damage can land in heads,
    // names and values alike.
    const std::string clean = Frame(R"({"type": "config_update", "value": {"audio": {"volume": 1}}})") +
                              Frame(R"({"type": "subscription_data", "value": {"time": [1, {"a": null}]}})") +
                              Frame(R"({"type": "connected"})") + Frame(R"({"type": "config_reset"})");
    std::mt19937 rng(3);
    for (int round = 0; round < 300; ++round) {
        std::string bytes = clean;
        // Overwrites 0 to 3 random bytes, so some rounds also run on an undamaged stream.
        for (int flips = int(rng() % 4); flips > 0; --flips)
            bytes[rng() % bytes.size()] = char(rng());
        WallpaperReceiver receiver;
        size_t at = 0;
        while (at < bytes.size()) {
            // Pieces of 1 to 40 bytes often cut through a head or the middle of a message.
            const size_t n = std::min(bytes.size() - at, size_t(1 + rng() % 40));
            // A refusal ends the round: the rest of the stream is not fed, just as a link would be
            // dropped.
            if (!receiver.Feed(reinterpret_cast<const uint8_t*>(bytes.data() + at), int32_t(n),
                               [](const char* text, int32_t length, void*) { Wallpaper_HandleMessage(text, length); },
                               nullptr))
                break;
            at += n;
        }
    }
    // The holders are still there to read.
    RValue config;
    Wallpaper_GetConfig(nullptr, 0, &config);
    EXPECT_EQ(config.Kind(), uint32_t(VALUE_OBJECT));
}

// The same JSON object as the text wanted, its members in any order, and
// its "value" member written as there (numbers as 2.0).
bool SameMembers(const std::string& got, const std::string& want)
{
    // A text that does not parse gives null, which counts as unequal; json_object_put accepts
    // null, so both can be released either way.
    json_object* a = json_tokener_parse(got.c_str());
    json_object* b = json_tokener_parse(want.c_str());
    const bool equal = a && b && json_object_equal(a, b);
    json_object_put(a);
    json_object_put(b);
    const size_t at = want.find("\"value\":");
    // Cuts from "value": to the first closing brace. For {"value":{"speed":2.0},"type":"config"}
    // that is "value":{"speed":2.0}. A nested value would be cut short, so the wanted text must
    // keep it flat.
    const std::string value = at == std::string::npos ? want : want.substr(at, want.find('}', at) - at + 1);
    // Equal length rules out added spaces, and the search pins how the number is written, which a
    // comparison of parsed values would miss.
    return equal && got.size() == want.size() && got.find(value) != std::string::npos;
}

TEST_F(WallpaperTest, LinkExchangesMessagesWithTheCompanion)
{
    Companion companion;
    NetworkManager* link = Link(companion);
    EXPECT_NE(s_console.find("Connecting to 127.0.0.1:" + std::to_string(companion.port) + "...\n"), std::string::npos);

    SetConfig(R"([{"name": "speed", "value": 2}])");
    Subscribe(R"(["time"])");
    // Setting the configuration sends two messages, the definition and the current values;
    // subscribing sends the third.
    const std::vector<std::string> sent = companion.Read(3);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], Wallpaper_DefinitionMessage());
    // The members' order follows the name ids (the names made before): the
    // text is checked member by member.
    EXPECT_TRUE(SameMembers(sent[1], R"({"value":{"speed":2.0},"type":"config"})")) << sent[1];
    EXPECT_EQ(sent[2], Wallpaper_SubscriptionsMessage());

    // Two messages in one write, in order.
    companion.SendRaw(Frame(R"({"type": "config_update", "value": {"speed": 7}})") +
                      Frame(R"({"type": "subscription_data", "value": {"time": 3}})"));
    // Waits for the event of the second message, so by then the first must have been handled as
    // well.
    EXPECT_TRUE(ProcessUntil(link, [] { return s_dataEvents == 1; }));
    EXPECT_EQ(Config("speed")->real, 7.0);
    EXPECT_EQ(s_configEvents, 2);

    // A message split across two frames arrives whole.
    const std::string split = Frame(R"({"type": "config_update", "value": {"speed": 8}})");
    // 9 bytes are the 4-byte head and 5 bytes of text, so the length is known but the message is
    // not complete.
    companion.SendRaw(split.substr(0, 9));
    EXPECT_TRUE(ProcessUntil(link, [&] { return link->receiver.Pending() == 9; }));
    // A further frame with no new bytes must not deliver the partial message.
    link->Process();
    EXPECT_EQ(s_configEvents, 2);
    companion.SendRaw(split.substr(9));
    EXPECT_TRUE(ProcessUntil(link, [] { return s_configEvents == 3; }));
    EXPECT_EQ(Config("speed")->real, 8.0);

    // "connected" updates, then sends the definition, configuration and subscriptions.
    companion.SendRaw(Frame(R"({"type": "connected", "value": {"speed": 1}})"));
    // The value that comes with "connected" is applied first, so the configuration sent back
    // already has speed 1.0.
    EXPECT_TRUE(ProcessUntil(link, [] { return s_configEvents == 4; }));
    const std::vector<std::string> resent = companion.Read(3);
    ASSERT_EQ(resent.size(), 3u);
    EXPECT_EQ(resent[0], Wallpaper_DefinitionMessage());
    EXPECT_TRUE(SameMembers(resent[1], R"({"value":{"speed":1.0},"type":"config"})")) << resent[1];
    EXPECT_EQ(resent[2], Wallpaper_SubscriptionsMessage());
    EXPECT_NE(s_console.find("NetworkManager::Process, processing message of"), std::string::npos);
}

TEST_F(WallpaperTest, BadLengthDropsTheLinkAndTheNextIntervalReconnects)
{
    Companion companion;
    NetworkManager* link = Link(companion);
    // A good message follows the bad length on purpose: the link must drop, not search for the
    // next message.
    companion.SendRaw(std::string("\xff\xff\xff\xff", 4) + Frame("{}"));
    EXPECT_TRUE(ProcessUntil(link, [&] { return !link->IsConnected(); }));
    // Nothing happens before the interval; then a connection and the ping.
    link->Process();
    EXPECT_FALSE(link->IsConnected());
    // Moves the last attempt back by a whole interval, so the test need not wait for it to pass.
    link->lastAttempt -= link->retryInterval;
    link->Process();
    ASSERT_TRUE(link->IsConnected());
    ASSERT_TRUE(companion.Accept());
    // The new connection has its own receive buffer state, so the ping is the first whole message
    // read from it.
    EXPECT_EQ(companion.Read(1), std::vector<std::string>{R"({"type": "ping"})"});
}

TEST_F(WallpaperTest, LinkRefusesAListenerOfAnotherUser)
{
    Companion companion;
    // The listener belongs to this very process, so the real check accepts it.
    EXPECT_TRUE(Wallpaper_ListenerIsOurs(companion.port));
    EXPECT_FALSE(Wallpaper_ListenerIsOurs(1));  // nothing listens on port 1 as this user
    // From here the check refuses every port, which makes the test's own listener stand for one
    // run by somebody else.
    Wallpaper_SetOwnerCheck([](int32_t) { return false; });
    Wallpaper_CreateNetworkManager();
    NetworkManager* link = Wallpaper_GetNetworkManager();
    link->Disconnect();
    link->port = companion.port;
    EXPECT_FALSE(link->Connect());
    EXPECT_FALSE(link->IsConnected());
    EXPECT_NE(s_console.find("is not run by this user; link refused.\n"), std::string::npos);
    // Without a companion the attempt fails and says so.
    Companion gone;
    const uint16_t port = gone.port;
    close(gone.listener);
    // Closing the listener leaves its port with nobody to answer. The fresh socket is neither
    // bound nor listening; it gives the destructor a valid descriptor to close in place of the one
    // already closed.
    gone.listener = socket(AF_INET, SOCK_STREAM, 0);
    link->port = port;
    // Without the refusing check, the failure now has to come from the connection itself.
    Wallpaper_SetOwnerCheck(nullptr);
    EXPECT_FALSE(link->Connect());
    EXPECT_NE(s_console.find("Error connecting socket to 127.0.0.1:" + std::to_string(port)), std::string::npos);
    // Sending with no connection returns -1.
    EXPECT_EQ(link->Send("{}", 2), -1);
}

}  // namespace
