// The HTTP transport against an in-process loopback server: the worker
// limit and queue, buffer growth past Content-Length, headers, failures.
#include "Files/IO/IO_Http.h"

#include "Files/Code/Code_DataStructures.h"
#include "Files/IO/LoopbackServer.h"
#include "Platform/Platform_Thread.h"
#include "Shim/WinINet/WinINet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

std::atomic<bool> g_release{false};
// Held requests that may still finish before g_release.
std::atomic<int> g_allowed{0};

std::string Answer(const std::string& path)
{
    if (path == "/hold")
        while (!g_release) {
            int allowed = g_allowed;
            if (allowed > 0 && g_allowed.compare_exchange_strong(allowed, allowed - 1))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    if (path == "/long")
        return "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n" + std::string(40000, 'x');
    if (path == "/missing")
        return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    return "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Twice: first\r\nX-Twice: second\r\n\r\nhello";
}

struct Http : testing::Test {
    void SetUp() override
    {
        g_release = false;
        g_allowed = 0;
        HTTP_FreeAll();
    }
    void TearDown() override
    {
        g_release = true;
        HTTP_FreeAll();
        HTTP_SetStartFailure(false, false);
    }
    static HTTP_REQ_CONTEXT* Find(int32_t id)
    {
        for (HTTP_REQ_CONTEXT* r = HTTP_FirstRequest(); r; r = r->next)
            if (r->id == id)
                return r;
        return nullptr;
    }
    // Reaps until the request is done (bounded).
    static HTTP_REQ_CONTEXT* Wait(int32_t id)
    {
        for (int i = 0; i < 5000; ++i) {
            HTTP_ProcessThreads();
            HTTP_REQ_CONTEXT* r = Find(id);
            if (!r || r->state == HTTP_STATE_FINISHED)
                return r;
            Thread_Sleep(1);
        }
        return Find(id);
    }
    static std::string Header(const HTTP_REQ_CONTEXT* r, const char* key)
    {
        CDS_Map* map = GetDsMap(r->headersMap);
        RValue k;
        Value_InitString(&k, key);
        const auto* e = map ? map->Find(k) : nullptr;
        Value_Release(&k);
        return e && e->value.kind == VALUE_STRING ? std::string(Value_StringText(&e->value)) : std::string();
    }
};

TEST_F(Http, GetReceivesBodyStatusAndTheFirstOfRepeatedHeaders)
{
    LoopbackServer server(Answer);
    const int32_t id = HTTP_Get(server.Url("/ok").c_str(), nullptr, nullptr, nullptr, 2000);
    HTTP_REQ_CONTEXT* r = Wait(id);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->state, HTTP_STATE_FINISHED);
    EXPECT_TRUE(r->completed);
    EXPECT_EQ(r->httpStatus, 200);
    EXPECT_EQ(r->expected, 5);
    ASSERT_EQ(r->received, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r->buffer), 5), "hello");
    EXPECT_EQ(Header(r, "X-Twice"), "first");
    EXPECT_EQ(r->errorText, nullptr);

    const int32_t missing = HTTP_Get(server.Url("/missing").c_str(), nullptr, nullptr, nullptr, 2000);
    r = Wait(missing);
    EXPECT_EQ(r->httpStatus, 404);
    EXPECT_TRUE(r->completed);
}

TEST_F(Http, ABodyLongerThanItsContentLengthIsReceivedWhole)
{
    LoopbackServer server(Answer);
    HTTP_REQ_CONTEXT* r = Wait(HTTP_Get(server.Url("/long").c_str(), nullptr, nullptr, nullptr, 2000));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->expected, 10);
    EXPECT_EQ(r->received, 40000);
    EXPECT_GE(r->bufferSize, 40000);
    EXPECT_EQ(r->buffer[39999], 'x');
}

TEST_F(Http, NineRequestsRunEightAndTheNinthStartsWhenOneEnds)
{
    LoopbackServer server(Answer);
    int32_t ids[10];
    for (int i = 0; i < 9; ++i)
        ids[i] = HTTP_Get(server.Url("/hold").c_str(), nullptr, nullptr, nullptr, 2000);
    ids[9] = HTTP_Get(server.Url("/hold").c_str(), nullptr, nullptr, nullptr, 2000);
    EXPECT_EQ(HTTP_WorkerCount(), 8);
    EXPECT_EQ(Find(ids[8])->state, HTTP_STATE_QUEUED_GET);
    EXPECT_EQ(Find(ids[9])->state, HTTP_STATE_QUEUED_GET);
    // One finishes: the oldest queued request takes its worker.
    g_allowed = 1;
    for (int i = 0; i < 5000 && Find(ids[8])->state == HTTP_STATE_QUEUED_GET; ++i) {
        HTTP_ProcessThreads();
        Thread_Sleep(1);
    }
    EXPECT_NE(Find(ids[8])->state, HTTP_STATE_QUEUED_GET);
    EXPECT_EQ(Find(ids[9])->state, HTTP_STATE_QUEUED_GET);
    EXPECT_EQ(HTTP_WorkerCount(), 8);
    g_release = true;
    for (int32_t id : ids)
        EXPECT_TRUE(Wait(id)->completed);
}

TEST_F(Http, FailuresEndWithTheirCallNamed)
{
    int port = 0;
    {
        LoopbackServer closed(Answer);
        port = std::stoi(closed.Url("").substr(17));
    }
    HTTP_REQ_CONTEXT* r =
        Wait(HTTP_Get(("http://127.0.0.1:" + std::to_string(port) + "/").c_str(), nullptr, nullptr, nullptr, 2000));
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->completed);
    EXPECT_EQ(r->httpStatus, 0);
    ASSERT_NE(r->errorText, nullptr);
    EXPECT_EQ(std::string(r->errorText).rfind("InternetConnect: ", 0), 0u) << r->errorText;

    // A request that cannot start is listed finished with its failure.
    HTTP_SetStartFailure(true, false);
    r = Find(HTTP_Get("http://127.0.0.1:1/", nullptr, nullptr, nullptr, 0));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->state, HTTP_STATE_FINISHED);
    EXPECT_EQ(std::string(r->errorText).rfind("InternetOpen: ", 0), 0u);
    HTTP_SetStartFailure(false, true);
    r = Find(HTTP_Get("http://127.0.0.1:1/", nullptr, nullptr, nullptr, 0));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->state, HTTP_STATE_FINISHED);
    EXPECT_EQ(std::string(r->errorText).rfind("Create Http Thread: ", 0), 0u);
    EXPECT_EQ(HTTP_WorkerCount(), 0);
}

TEST_F(Http, WithoutLibcurlARequestFailsNamingItAndTheNextLoadsIt)
{
    LoopbackServer server(Answer);
    WinINet_SetCurlLibrary("libqf-missing.so.4");
    HTTP_REQ_CONTEXT* r = Wait(HTTP_Get(server.Url("/ok").c_str(), nullptr, nullptr, nullptr, 2000));
    WinINet_SetCurlLibrary(nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->completed);
    EXPECT_EQ(r->httpStatus, 0);
    ASSERT_NE(r->errorText, nullptr);
    EXPECT_EQ(std::string(r->errorText).rfind("InternetConnect: libqf-missing.so.4: cannot open shared object file", 0), 0u)
        << r->errorText;
    r = Wait(HTTP_Get(server.Url("/ok").c_str(), nullptr, nullptr, nullptr, 2000));
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->completed);
    EXPECT_EQ(r->httpStatus, 200);
}

TEST_F(Http, TheHeadlessBackEndRecordsCallsAndAnswersTheScript)
{
    ASSERT_TRUE(WinINet_SelectBackend("null"));
    WinINetNull_ClearScript();
    HTTP_REQ_CONTEXT* r = Wait(HTTP_Post("http://example.invalid/form", "a=1", nullptr, nullptr, nullptr, 0));
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->completed);
    EXPECT_EQ(std::string(r->errorText).rfind("InternetConnect: ", 0), 0u);
    WinINetNull_Script({201, "Content-Length: 2\r\nX-A: 1\r\n", "ok"});
    r = Wait(HTTP_Get("http://example.invalid/x", nullptr, nullptr, nullptr, 0));
    EXPECT_TRUE(r->completed);
    EXPECT_EQ(r->httpStatus, 201);
    EXPECT_EQ(Header(r, "X-A"), "1");
    EXPECT_EQ(WinINetNull_Calls(),
              (std::vector<std::string>{"POST http://example.invalid/form", "GET http://example.invalid/x"}));
    WinINetNull_ClearScript();
    ASSERT_TRUE(WinINet_SelectBackend("curl"));
    EXPECT_FALSE(WinINet_SelectBackend("wininet"));
}

}  // namespace

namespace {

int g_cleanUps = 0;

TEST_F(Http, UnlinkAndDeleteRunsTheCleanUp)
{
    g_cleanUps = 0;
    auto* listed = new HTTP_REQ_CONTEXT();
    listed->cleanUp = [](HTTP_REQ_CONTEXT* r) {
        ++g_cleanUps;
        delete static_cast<int*>(r->userData);
        r->userData = nullptr;
    };
    listed->userData = new int(7);
    auto* other = new HTTP_REQ_CONTEXT();
    HTTP_AddRequest(listed);
    HTTP_AddRequest(other);
    HTTP_UnlinkAndDelete(listed);
    EXPECT_EQ(g_cleanUps, 1);
    EXPECT_EQ(HTTP_RequestCount(), 1);
    EXPECT_EQ(HTTP_FirstRequest(), other);
    HTTP_UnlinkAndDelete(nullptr);
    HTTP_UnlinkAndDelete(other);  // no clean-up routine
    EXPECT_EQ(HTTP_RequestCount(), 0);
}

// Appends go to the list's end whatever was pushed, unlinked or freed before.
TEST_F(Http, AppendsStayInOrderAfterUnlinksPushesAndFreeing)
{
    auto order = [] {
        std::string out;
        for (HTTP_REQ_CONTEXT* r = HTTP_FirstRequest(); r; r = r->next)
            out += char('a' + r->id % 26);
        return out;
    };
    *HTTP_RequestIdCounter() = 0;
    HTTP_REQ_CONTEXT* a = new HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT* b = new HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT* c = new HTTP_REQ_CONTEXT();
    HTTP_AddRequest(a);
    HTTP_AddRequest(b);
    HTTP_AddRequest(c);
    HTTP_UnlinkAndDelete(c);  // the last one
    HTTP_AddRequest(new HTTP_REQ_CONTEXT());
    EXPECT_EQ(order(), "abd");
    HTTP_UnlinkAndDelete(a);
    HTTP_UnlinkAndDelete(b);
    HTTP_UnlinkAndDelete(HTTP_FirstRequest());  // empty again
    HTTP_PushRequest(new HTTP_REQ_CONTEXT());
    HTTP_AddRequest(new HTTP_REQ_CONTEXT());
    EXPECT_EQ(order(), "ef");
    HTTP_FreeAll();
    HTTP_AddRequest(new HTTP_REQ_CONTEXT());
    HTTP_AddRequest(new HTTP_REQ_CONTEXT());
    EXPECT_EQ(order(), "ab");
}

}  // namespace
