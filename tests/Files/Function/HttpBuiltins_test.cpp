// The HTTP built-ins against the in-process loopback server: URL checks,
// the connect timeout, header text and body choice as the server sees
// them, and the result maps.
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Function/Function_Files.h"
#include "Files/Function/Function_Http.h"
#include "Files/Function/Function_TestSupport.h"
#include "Files/IO/IO_Http.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/IO/LoopbackServer.h"
#include "Platform/MemoryManager.h"
#include "Files/Input/Input_Frame.h"
#include "Platform/Platform_RunMode.h"
#include "Platform/Platform_Thread.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace {

// Gives every request the same complete response, whatever it asked for. The five bytes of "hello"
// match Content-Length: 5, and the checks for the text, the sizes and the written file all depend
// on that.
std::string Answer(const std::string&) { return "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"; }

// Each test starts and ends with an empty request list. The helpers follow a request through its
// life: Wait pumps it until it is finished, Deliver turns it into a result map, Entry reads that
// map, and Sent gives the raw request the server logged.
class HttpBuiltins : public BuiltinTest {
protected:
    // Registers the built-ins only when the table does not know http_get yet. Leftover requests
    // and reports are dropped because tests expect a request count of 0 and exact report lists.
    void SetUp() override
    {
        BuiltinTest::SetUp();
        if (Index("http_get") < 0)
            File_RegisterFunctions();
        HTTP_FreeAll();
        ClearReports();
    }
    // Puts the timeout back to 60000, the value the clamp test expects to find before it sets
    // anything.
    void TearDown() override
    {
        HTTP_FreeAll();
        HTTP_SetConnectTimeout(60000);
        BuiltinTest::TearDown();
    }
    // Polls up to 5000 times with a 1 ms sleep, so a stuck request fails after some seconds
    // instead of hanging the run. HTTP_ProcessThreads has to be called in each round, since the
    // wait itself advances nothing. The result is the list's own node, or nullptr on giving up.
    static HTTP_REQ_CONTEXT* Wait(int32_t id)
    {
        for (int i = 0; i < 5000; ++i) {
            HTTP_ProcessThreads();
            for (HTTP_REQ_CONTEXT* r = HTTP_FirstRequest(); r; r = r->next)
                if (r->id == id && r->state == HTTP_STATE_FINISHED)
                    return r;
            Thread_Sleep(1);
        }
        return nullptr;
    }
    // Runs the request's result routine as the delivery would: the map.
    static int32_t Deliver(HTTP_REQ_CONTEXT* r)
    {
        // Stays -1 if the result routine stores no map through the pointer.
        int32_t map = -1;
        EXPECT_EQ(r->process(r, r->userData, &map), 62);
        return map;
    }
    // A key the map lacks gives a default-constructed RValue instead of a failure. The temporary
    // key string is freed as soon as the search is over.
    static RValue Entry(int32_t map, const char* key)
    {
        RValue k = Str(key), out;
        const MapEntry* e = GetDsMap(map)->Find(k);
        k.FreeValue();
        if (e)
            out = e->value;
        return out;
    }
    // The caller owns the new map and ends it with DestroyDsMap.
    static int32_t HeaderMap(std::initializer_list<std::pair<const char*, const char*>> entries)
    {
        // The cast gives the null pointer a type for the overload that takes triples; with a count
        // of 0 there are none to read.
        const int32_t map = CreateDsMap(0, static_cast<const DsMapTriple*>(nullptr));
        for (const auto& [k, v] : entries)
            DsMap_AddString(map, k, v);
        return map;
    }
    // The request as the server received it.
    static std::string Sent(LoopbackServer& server, int32_t id)
    {
        // The log is read only after the request has finished, when the server must have seen it.
        // The last entry is taken, so requests have to be sent one after another. An empty log
        // gives an empty string.
        EXPECT_NE(Wait(id), nullptr);
        const auto log = server.log();
        return log.empty() ? std::string() : log.back();
    }
};

TEST_F(HttpBuiltins, OnlyExactHttpSchemesStartARequest)
{
    // A foreign scheme, an upper-case scheme, an empty text and a single slash. The comparison is
    // therefore case-sensitive and needs both slashes.
    for (const char* url : {"ftp://127.0.0.1/", "HTTP://127.0.0.1/", "", "http:/x"}) {
        EXPECT_EQ(CallReal("http_get", {Str(url)}), -1) << url;
        EXPECT_EQ(CallReal("http_post_string", {Str(url), Str("a=1")}), -1) << url;
        EXPECT_EQ(CallReal("http_request", {Str(url), Str("GET"), RValue::Real(-1), Str("")}), -1) << url;
    }
    // A refused URL leaves no entry in the list and, unlike the wallpaper refusal, no report.
    EXPECT_EQ(HTTP_RequestCount(), 0);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(HttpBuiltins, LiveWallpaperRefusesRequests)
{
    // Refused in wallpaper mode whether or not the desktop mouse is hooked.
    Platform_SetWallpaper(true);
    Input_SetWallpaperDesktopMouse(false);
    EXPECT_EQ(CallReal("http_get", {Str("http://127.0.0.1/")}), -1);
    EXPECT_EQ(CallReal("http_get_connect_timeout", {}), -1);
    // Switched off inside the test, as TearDown does not reset this mode.
    Platform_SetWallpaper(false);
    EXPECT_EQ(HTTP_RequestCount(), 0);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"Error :: http_get invalid in a Live Wallpaper\n",
                                                   "Error :: http_get_connect_timeout invalid in a Live Wallpaper\n"}));
}

TEST_F(HttpBuiltins, ConnectTimeoutClampsAndCrossOriginIsEmpty)
{
    EXPECT_EQ(CallReal("http_get_connect_timeout", {}), 60000);
    // The stored value is held within 1 to 600000: 0 and -5 become 1, 700000 becomes 600000, while
    // the limit itself and 2500 pass unchanged.
    const struct {
        double set, get;
    } cases[] = {{0, 1}, {-5, 1}, {700000, 600000}, {600000, 600000}, {2500, 2500}};
    for (const auto& c : cases) {
        Call("http_set_connect_timeout", {RValue::Real(c.set)}).FreeValue();
        EXPECT_EQ(CallReal("http_get_connect_timeout", {}), c.get) << c.set;
    }
    RValue r = Call("http_get_request_crossorigin", {});
    EXPECT_STREQ(Value_StringText(&r), "");
    r.FreeValue();
}

TEST_F(HttpBuiltins, ContentLengthFollowsTheBodyActuallySent)
{
    LoopbackServer server(Answer);
    const std::string url = server.Url("/up");
    const int32_t b = Buffer_Create(4, BUFFER_GROW, 1);
    const uint8_t bytes[4] = {'a', 'b', 'c', 'd'};
    Buffer_WriteArray(b, bytes, 4);
    // One header pair, the kind of body, and the header line and request end expected for them.
    // With the buffer, "10" is corrected to the 4 bytes it holds; with the ten-character text,
    // "10" is right and "3" cuts the body to "012".
    struct Case {
        const char* key;
        const char* value;
        bool buffer;
        const char* line;
        const char* body;
    } cases[] = {
        {"Content-Length", "10", true, "\r\nContent-Length: 4\r\n", "\r\n\r\nabcd"},
        {"Content-Length", "10", false, "\r\nContent-Length: 10\r\n", "\r\n\r\n0123456789"},
        // A header shorter than the text: only that much is sent.
        {"Content-Length", "3", false, "\r\nContent-Length: 3\r\n", "\r\n\r\n012"},
        // Lower case: matched in both passes, so the line carries the length sent.
        {"content-length", "10", true, "\r\ncontent-length: 4\r\n", "\r\n\r\nabcd"},
    };
    for (const Case& c : cases) {
        const int32_t headers = HeaderMap({{c.key, c.value}});
        RValue body = c.buffer ? RValue::Ref(BUFFER_REF_TAG, b) : Str("0123456789");
        const int32_t id = int32_t(CallReal("http_request", {Str(url.c_str()), Str("POST"), RValue::Real(headers), body}));
        // Stops here on a refused request; otherwise Sent would poll to its limit for an id that
        // never appears.
        ASSERT_GE(id, 0);
        const std::string sent = Sent(server, id);
        // The line breaks on both sides of the wanted line make the match exact, so a length of 4
        // cannot match 40.
        EXPECT_NE(sent.find(c.line), std::string::npos) << c.key << c.buffer << "\n" << sent;
        // The expected end starts with the blank line after the headers, so it proves that the
        // body is these bytes and nothing more.
        EXPECT_EQ(sent.substr(sent.size() - std::strlen(c.body)), c.body) << c.key << c.buffer;
        DestroyDsMap(headers, true);
    }
    Buffer_Free(b);
}

TEST_F(HttpBuiltins, HeaderEntriesThatWouldSplitTheRequestAreDropped)
{
    // The second value carries a line break and the third name a space. Each of these entries must
    // vanish as a whole, while its neighbours stay in order.
    const int32_t headers = HeaderMap({{"X-Ok", "fine"},
                                       {"X-Bad", "a\r\nInjected: yes"},
                                       {"Bad Name", "v"},
                                       {"Cookie", "k=v"}});
    // Stays -1 because the map has no Content-Length entry, whereas the Cookie entry turns the
    // flag below on.
    int64_t length = -1;
    bool noCookies = false;
    char* text = HTTP_BuildHeaderText(headers, &length, &noCookies);
    EXPECT_STREQ(text, "X-Ok: fine\r\nCookie: k=v\r\n");
    EXPECT_TRUE(noCookies);
    EXPECT_EQ(length, -1);
    MEM_FREE(text);
    // An id that names no map still gives an allocated, empty text to free, and both output
    // pointers may be null.
    text = HTTP_BuildHeaderText(-7, nullptr, nullptr);
    EXPECT_STREQ(text, "");
    MEM_FREE(text);

    LoopbackServer server(Answer);
    const int32_t id = int32_t(
        CallReal("http_request", {Str(server.Url("/c").c_str()), Str("GET"), RValue::Real(headers), Str("")}));
    const std::string sent = Sent(server, id);
    // Checks the same rule on the wire: the text after the line break must not arrive as a header
    // of its own.
    EXPECT_EQ(sent.find("Injected"), std::string::npos);
    EXPECT_NE(sent.find("\r\nCookie: k=v\r\n"), std::string::npos);
    DestroyDsMap(headers, true);
}

TEST_F(HttpBuiltins, ResultMapsForTextAndForAnEmptyBuffer)
{
    LoopbackServer server(Answer);
    HTTP_REQ_CONTEXT* r = Wait(int32_t(CallReal("http_get", {Str(server.Url("/t").c_str())})));
    ASSERT_NE(r, nullptr);
    int32_t map = Deliver(r);
    const RValue text = Entry(map, "result");
    EXPECT_STREQ(Value_StringText(&text), "hello");
    EXPECT_EQ(Entry(map, "status").real, 0);
    EXPECT_EQ(Entry(map, "http_status").real, 200);
    EXPECT_EQ(Entry(map, "id").real, r->id);
    DestroyDsMap(map, true);

    // An empty buffer receives the answer after its position and is held
    // (not deletable) until then.
    const int32_t b = Buffer_Create(2, BUFFER_GROW, 1);
    // The object is fetched once and used to the end; its data pointer is read only after
    // delivery, since taking 5 bytes into a buffer made with 2 requires it to grow.
    IBuffer* buffer = Buffer_Get(b);
    const int32_t id = int32_t(CallReal(
        "http_request", {Str(server.Url("/b").c_str()), Str("GET"), RValue::Real(-1), RValue::Ref(BUFFER_REF_TAG, b)}));
    // The hold begins with the call itself, before any thread has been processed.
    EXPECT_EQ(buffer->refCount, 1);
    r = Wait(id);
    ASSERT_NE(r, nullptr);
    map = Deliver(r);
    // With a buffer as target, the result entry is the number of bytes, not the text.
    EXPECT_EQ(Entry(map, "result").real, 5);
    EXPECT_EQ(Entry(map, "contentLength").real, 5);
    EXPECT_EQ(Entry(map, "sizeDownloaded").real, 5);
    EXPECT_EQ(Entry(map, "status").real, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->data), 5), "hello");
    EXPECT_EQ(buffer->refCount, 0);
    DestroyDsMap(map, true);
    Buffer_Free(b);
}

TEST_F(HttpBuiltins, GetFileWritesIntoTheSaveAreaAndNamesThePath)
{
    namespace fs = std::filesystem;
    // The random suffix keeps runs at the same time out of each other's directories.
    const fs::path root = fs::temp_directory_path() / ("qf-httpfile-" + std::to_string(std::random_device{}()));
    fs::create_directories(root);
    LoadSave_SetSaveDirectory(root.string().c_str());
    LoopbackServer server(Answer);
    // A path that climbs out of the save area is refused with -1, like a bad URL.
    EXPECT_EQ(CallReal("http_get_file", {Str(server.Url("/f").c_str()), Str("../escape.txt")}), -1);
    HTTP_REQ_CONTEXT* r = Wait(int32_t(CallReal("http_get_file", {Str(server.Url("/f").c_str()), Str("dl/page.txt")})));
    ASSERT_NE(r, nullptr);
    // The missing subdirectory already exists before the result routine has run.
    EXPECT_TRUE(fs::is_directory(root / "dl"));
    const int32_t map = Deliver(r);
    const RValue path = Entry(map, "result");
    // Compared as paths and not as text, so the kind of separator does not matter on Windows.
    EXPECT_EQ(fs::path(Value_StringText(&path)), root / "dl" / "page.txt");
    EXPECT_EQ(Entry(map, "status").real, 0);
    std::ifstream in(root / "dl" / "page.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");
    DestroyDsMap(map, true);
    // The save directory is unset before the tree it points to is removed.
    LoadSave_SetSaveDirectory(nullptr);
    fs::remove_all(root);
}

}  // namespace
