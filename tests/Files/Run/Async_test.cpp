// Async delivery: the payload map belongs to the event and goes with it.
#include "Files/Code/Code_DataStructures.h"
#include "Files/Function/Function_Http.h"
#include "Files/Run/Run_Async.h"

#include <gtest/gtest.h>

namespace {

// Checks that the dispatch takes ownership of the payload: the map is gone afterwards even when
// the kind raises no event, so a caller must not use or destroy the index again.
TEST(AsyncDispatch, DestroysThePayloadMapAndResetsAsyncLoad)
{
    for (int32_t kind : {62, 65, 90}) {  // delivered, and two kinds that are not async ones
        const int32_t index = CreateDsMap(1, "status", 0.0, (const char*)nullptr);
        ASSERT_NE(GetDsMap(index), nullptr);
        Async_DispatchEvent(kind, index);
        EXPECT_EQ(GetDsMap(index), nullptr) << kind;
        EXPECT_EQ(g_AsyncLoadIndex, -1);
    }
    // An index of -1 stands for no payload, and the dispatch has to accept it and still leave the
    // global at -1.
    Async_DispatchEvent(62, -1);
    EXPECT_EQ(g_AsyncLoadIndex, -1);
}

}  // namespace

// ---- The async pass over the request list ----

#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Value.h"
#include "Files/IO/IO_Http.h"
#include "Files/IO/LoopbackServer.h"
#include "Files/Object/EventFixture.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Main.h"

#include "Platform/Platform_Mutex.h"

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// One shared log for a whole test: events go in as "subtype@instance id", beside clean-up marks
// and error texts, so comparing it checks order as well as content.
std::vector<std::string> s_events;
std::vector<double> s_payloads;  // "n" of each subtype-63 payload
int32_t s_seenProgressStatus = -1;
struct Progress {
    double id, status, contentLength, sizeDownloaded;
};
// SetUp does not clear this list, so a test that reads it has to clear it first.
std::vector<Progress> s_progress;
std::string s_progressUrl;

// Reads a number from a map. The two odd results tell failures apart: -999 means no such map, -998
// means no such key. The entry's kind is not checked, so the key must be one that holds a number.
double MapReal(int32_t index, const char* key)
{
    CDS_Map* map = GetDsMap(index);
    if (map == nullptr)
        return -999;
    RValue k;
    Value_InitString(&k, key);
    MapEntry* entry = map->Find(k);
    // The key can go before the entry is read, because the entry belongs to the map.
    Value_Release(&k);
    return entry ? entry->value.real : -998;
}

std::string MapText(int32_t index, const char* key)
{
    CDS_Map* map = GetDsMap(index);
    if (map == nullptr)
        return "<no map>";
    RValue k;
    Value_InitString(&k, key);
    MapEntry* entry = map->Find(k);
    Value_Release(&k);
    return entry && entry->value.Kind() == VALUE_STRING ? Value_StringText(&entry->value) : "<none>";
}

// One row for each subtype 62 event that reaches Record. A download can add several rows, and the
// last one tells whether it has ended.
struct HttpResult {
    double id, status, httpStatus;
    std::string result;
};
std::vector<HttpResult> s_httpResults;

struct AsyncPass : testing::Test {
    // Record and the request routines are plain function pointers and cannot capture anything, so
    // they reach the running test through this pointer. It is valid from SetUp to TearDown.
    static AsyncPass* s_fixture;
    void SetUp() override
    {
        s_fixture = this;
        s_events.clear();
        s_payloads.clear();
        s_httpResults.clear();
        Object_FreeAll();
        m_object = Object_Add("obj_async");
        Room_SetCurrent(&m_room, 0);
        for (int32_t subtype : {62, 63, 65, 77})
            m_events.Add(m_object, EVENT_OTHER, subtype, Record, m_object->m_index, "qfl_Object_async_Event");
        ObjectLists_Build();
        Make();
    }
    void TearDown() override
    {
        // Requests go first, while s_fixture still points at a live fixture that their routines
        // may use.
        HTTP_FreeAll();
        for (CInstance* instance : m_instances) {
            // Taken out of the room before the delete, so the room never holds a pointer to a
            // freed instance.
            m_room.RemoveInstance(instance);
            delete instance;
        }
        Room_SetCurrent(nullptr, -1);
        ObjectLists_Free();
        Object_FreeAll();
        m_events.Clear();
        s_fixture = nullptr;
    }
    // Ids count up from 100000 by the size of m_instances, so the instance from SetUp is 100000
    // and the next one 100001; the expected logs rely on this. The fixture keeps ownership and
    // TearDown deletes the instances.
    CInstance* Make()
    {
        auto* instance = new CInstance(0, 0, 100000 + static_cast<int32_t>(m_instances.size()), m_object->m_index, true);
        instance->m_Instflags = INSTANCE_FLAG_ACTIVE;
        m_room.AddInstance(instance);
        m_instances.push_back(instance);
        return instance;
    }
    // Handler for all four subtypes. It takes the subtype from the global event context, since its
    // arguments don't carry it, and copies what it needs from the payload at once, because the map
    // does not outlive the event.
    static void Record(CInstance* self, CInstance*)
    {
        const int32_t subtype = g_ErrorEventContext.eventNumber;
        s_events.push_back(std::to_string(subtype) + "@" + std::to_string(self->i_id));
        if (subtype == 63 && g_AsyncLoadIndex >= 0)
            s_payloads.push_back(MapReal(g_AsyncLoadIndex, "n"));
        if (subtype == 62) {
            s_seenProgressStatus = static_cast<int32_t>(MapReal(g_AsyncLoadIndex, "status"));
            s_httpResults.push_back({MapReal(g_AsyncLoadIndex, "id"), MapReal(g_AsyncLoadIndex, "status"),
                                     MapReal(g_AsyncLoadIndex, "http_status"), MapText(g_AsyncLoadIndex, "result")});
            s_progress.push_back({MapReal(g_AsyncLoadIndex, "id"), MapReal(g_AsyncLoadIndex, "status"),
                                  MapReal(g_AsyncLoadIndex, "contentLength"),
                                  MapReal(g_AsyncLoadIndex, "sizeDownloaded")});
            // Without a map the last URL stays as it was; with a map whose "url" is missing or not
            // a string it becomes empty.
            if (CDS_Map* map = GetDsMap(g_AsyncLoadIndex)) {
                RValue k;
                Value_InitString(&k, "url");
                const MapEntry* url = map->Find(k);
                Value_Release(&k);
                s_progressUrl = url && url->value.kind == VALUE_STRING ? Value_StringText(&url->value) : "";
            }
        }
        if (subtype == 63 && s_fixture->m_makeInEvent) {
            // Cleared before Make, so only the first subtype 63 event adds an instance.
            s_fixture->m_makeInEvent = false;
            s_fixture->Make();
        }
        if (subtype == 63 && s_fixture->m_failInEvent) {
            // The script starts a request (the lock is held and recursive),
            // then fails.
            s_fixture->m_started = HTTP_AddRequest(new HTTP_REQ_CONTEXT());
            throw ZRQFLException(RValue::Real(1));
        }
        if (subtype == 63 && s_fixture->m_reuseMap) {
            // The script destroys async_load and makes a map that takes its index.
            DsMap_DestroyIndex(g_AsyncLoadIndex);
            // The index was freed a moment ago, so the new map is expected to get the same number,
            // which the pass must not take for its own payload.
            s_fixture->m_reusedIndex = CreateDsMap(1, "kept", 1.0, (const char*)nullptr);
        }
    }
    // A finished request whose process routine answers subtype.
    static HTTP_REQ_CONTEXT* Finished(int32_t subtype, int32_t* mapOut = nullptr)
    {
        auto* request = new HTTP_REQ_CONTEXT();
        request->state = HTTP_STATE_FINISHED;
        // The subtype travels in the user pointer as an integer, since the routine below cannot
        // capture it; the routine casts it back and returns it.
        request->userData = reinterpret_cast<void*>(static_cast<intptr_t>(subtype));
        request->process = [](HTTP_REQ_CONTEXT* r, void* user, int32_t* asyncLoad) -> int32_t {
            EXPECT_EQ(*asyncLoad, -1) << "async_load is -1 before each request";
            *asyncLoad = CreateDsMap(1, "id", static_cast<double>(r->id), (const char*)nullptr);
            // Each payload index is kept, so a test can check that maps which were never delivered
            // were destroyed as well.
            s_fixture->m_maps.push_back(*asyncLoad);
            return static_cast<int32_t>(reinterpret_cast<intptr_t>(user));
        };
        // Logged beside the events, so the expected lists also fix where each clean-up falls.
        request->cleanUp = [](HTTP_REQ_CONTEXT*) { s_events.push_back("clean-up"); };
        HTTP_AddRequest(request);
        (void)mapOut;
        return request;
    }

    CRoom m_room;
    CObject* m_object = nullptr;
    std::vector<CInstance*> m_instances;
    NativeEventStore m_events;
    std::vector<int32_t> m_maps;
    bool m_makeInEvent = false;
    bool m_reuseMap = false;
    bool m_failInEvent = false;
    int32_t m_started = -1;
    int32_t m_reusedIndex = -1;
};
AsyncPass* AsyncPass::s_fixture = nullptr;

TEST_F(AsyncPass, FinishedRequestsInListOrderThenDeleted)
{
    m_makeInEvent = true;
    Finished(63);
    Finished(59);  // below 60: no event
    Finished(65);  // never delivered
    Finished(77);
    Finished(63);
    Event_HttpPass();
    // The first clean-up belongs to the first 63. The next three belong to 59, 65 and 77, which
    // raise nothing although Record is registered for 65 and 77. The instance made during the
    // first event misses that event but takes part in the last one.
    EXPECT_EQ(s_events, (std::vector<std::string>{"63@100000", "clean-up", "clean-up", "clean-up", "clean-up",
                                                  "63@100000", "63@100001", "clean-up"}))
        << "the instance made by the first event gets only the second";
    EXPECT_EQ(HTTP_RequestCount(), 0);
    EXPECT_EQ(g_AsyncLoadIndex, -1);
    for (int32_t map : m_maps)
        EXPECT_EQ(GetDsMap(map), nullptr) << "every payload destroyed, delivered or not";
}

TEST_F(AsyncPass, ProgressEveryFrameAlsoBeforeAFinishedRequest)
{
    auto* download = new HTTP_REQ_CONTEXT();
    download->state = HTTP_STATE_IN_PROGRESS;
    // The routine makes no map, so the status, sizes and URL that Record reads are put there by
    // the pass itself.
    download->process = [](HTTP_REQ_CONTEXT*, void*, int32_t*) -> int32_t { return 62; };
    download->SetUrl("http://example.invalid/file");
    download->received = 10;
    download->expected = 100;
    HTTP_AddRequest(download);
    Finished(63);
    Event_HttpPass();
    EXPECT_EQ(s_events, (std::vector<std::string>{"62@100000", "63@100000", "clean-up"}));
    EXPECT_EQ(s_seenProgressStatus, 1);
    s_events.clear();
    Event_HttpPass();
    // The finished request left the list in the first pass, while the one in progress stays and
    // reports again.
    EXPECT_EQ(s_events, (std::vector<std::string>{"62@100000"}));
    EXPECT_EQ(HTTP_RequestCount(), 1);
    EXPECT_EQ(g_AsyncLoadIndex, -1);
    // Inactive: left alone.
    download->active = false;
    s_events.clear();
    Event_HttpPass();
    EXPECT_TRUE(s_events.empty());
}

TEST_F(AsyncPass, EventCodeReusingTheAsyncLoadIndexKeepsItsNewMap)
{
    m_reuseMap = true;
    Finished(63);
    Event_HttpPass();
    // The index starts at -1, so this also catches a handler that never ran.
    ASSERT_GE(m_reusedIndex, 0);
    EXPECT_EQ(m_reusedIndex, m_maps.front()) << "the freed index is taken again";
    EXPECT_NE(GetDsMap(m_reusedIndex), nullptr);
    // The pass leaves the script's map alone, so the test has to destroy it.
    DestroyDsMap(m_reusedIndex, false);
}

TEST_F(AsyncPass, AScriptErrorInAsyncCodeReleasesTheLock)
{
    m_failInEvent = true;
    Finished(63);
    // The exception must get out of the pass to the caller, yet the checks below need the finished
    // request removed, the global reset and the mutex released on the way.
    EXPECT_THROW(Event_HttpPass(), ZRQFLException);
    EXPECT_GE(m_started, 0);
    EXPECT_EQ(HTTP_RequestCount(), 1) << "the finished request went, the one the script started stays";
    EXPECT_EQ(g_AsyncLoadIndex, -1);
    // Another thread can take the lock now (detached, so that a held lock
    // fails the test instead of hanging it).
    auto taken = std::make_shared<std::promise<void>>();
    // A second thread is needed because a recursive lock would let this one in even if it were
    // still held. The promise is shared with that thread, so it stays alive if the wait times out
    // and the test ends first.
    std::future<void> done = taken->get_future();
    std::thread([taken] {
        MutexGuard lock(HTTP_Mutex());
        taken->set_value();
    }).detach();
    EXPECT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "HttpMutex still held";
}

// Starts at -1, so a callback that never ran differs from one called with no arguments.
int s_callbackArgc = -1;
int32_t s_callbackKind = -1;

RValue& DebugCallback(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    s_callbackArgc = argc;
    s_callbackKind = argc > 0 ? static_cast<int32_t>(args[0]->Kind()) : -1;
    return result;
}

TEST_F(AsyncPass, DebugCallbackWithoutTextGetsOneUndefinedArgument)
{
    RValue callback;
    Method_Create(&callback, DebugCallback, nullptr);
    // Queuing does not call anything; the callback runs in the next pass, which then empties the
    // queue.
    Run_QueueDebugCallback(callback, nullptr);
    EXPECT_EQ(Run_DebugCallbackCount(), 1);
    Event_HttpPass();
    EXPECT_EQ(Run_DebugCallbackCount(), 0);
    EXPECT_EQ(s_callbackArgc, 1);
    EXPECT_EQ(s_callbackKind, static_cast<int32_t>(VALUE_UNDEFINED));
}

TEST_F(AsyncPass, PostsArriveInOrderAfterFinishedRequestsAndFreeTheirBuffers)
{
    Async_PostEvent(CreateDsMap(1, "n", 1.0, (const char*)nullptr), 63);
    const int32_t buffer = Buffer_Create(16, BUFFER_GROW, 1);
    ASSERT_GE(buffer, 0);
    // The payload here is the buffer index, and Buffer_Free is the routine that releases it after
    // the event.
    Async_PostEventWithPayload(CreateDsMap(1, "n", 2.0, (const char*)nullptr), buffer, Buffer_Free, 63);
    const int32_t quiet = CreateDsMap(1, "n", 3.0, (const char*)nullptr);
    Async_PostEvent(quiet, 59);  // below 60: nothing delivered
    // A finished HTTP context made after the posts still comes first.
    auto* http = new HTTP_REQ_CONTEXT();
    http->state = HTTP_STATE_FINISHED;
    http->process = [](HTTP_REQ_CONTEXT*, void*, int32_t* out) -> int32_t {
        *out = CreateDsMap(1, "n", 0.0, (const char*)nullptr);
        return 63;
    };
    HTTP_PushRequest(http);
    // Still alive before the pass, so its later absence is the work of the pass and not of the
    // posting.
    EXPECT_NE(Buffer_Get(buffer), nullptr);
    Event_HttpPass();
    // The context gives 0 and the posts 1 and 2. The 3 of the quiet map is absent because subtype
    // 59 raised no event.
    EXPECT_EQ(s_payloads, (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(Buffer_Get(buffer), nullptr) << "the posted buffer goes after its event";
    EXPECT_EQ(GetDsMap(quiet), nullptr) << "an undelivered payload is destroyed too";
    EXPECT_EQ(HTTP_RequestCount(), 0);
}

TEST_F(AsyncPass, ARequestThatCannotStartStillReportsItsFailure)
{
    for (bool noInternet : {true, false}) {
        HTTP_SetStartFailure(noInternet, !noInternet);
        HTTP_Get("http://127.0.0.1:1/", [](HTTP_REQ_CONTEXT* r, void*, int32_t* out) -> int32_t {
            *out = CreateDsMap(1, "n", r->completed ? 1.0 : -1.0, (const char*)nullptr);
            s_events.push_back(r->errorText ? std::string(r->errorText) : "");
            return 63;
        }, nullptr, nullptr, 0);
    }
    // The failure switches are global, so they are turned off again before other tests start
    // requests.
    HTTP_SetStartFailure(false, false);
    Event_HttpPass();
    ASSERT_EQ(s_payloads, (std::vector<double>{-1, -1}));
    // Each request logs two entries, its error text from the process routine and then the event,
    // so the texts are at 0 and 2. A result of 0 from rfind with position 0 means that the text
    // starts with the prefix.
    EXPECT_EQ(s_events[0].rfind("Create Http Thread: ", 0), 0u);
    EXPECT_EQ(s_events[2].rfind("InternetOpen: ", 0), 0u);
}

// A script's http_get, from the loopback server to the object's async
// event, through the pass the frame runs.
TEST_F(AsyncPass, HttpGetIsDeliveredToTheObjectWithItsResultMap)
{
    LoopbackServer server([](const std::string&) {
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world");
    });
    // Registration is global, so it is done only if the function is not there yet.
    if (Code_FunctionFindBuiltin("http_get") < 0)
        HTTP_RegisterFunctions();
    RValue url;
    Value_InitString(&url, server.Url("/greeting").c_str());
    RValue* args[1] = {&url};
    RValue id = RValue::Undefined();
    Function_CallByIndex(nullptr, nullptr, id, 1, Code_FunctionFindBuiltin("http_get"), args);
    Value_Release(&url);
    ASSERT_GE(id.real, 0);
    // Status 1 means still in progress, so the loop runs until a row has another status. The limit
    // of 5000 passes ends the test with a failure if the answer never comes.
    for (int i = 0; i < 5000 && (s_httpResults.empty() || s_httpResults.back().status == 1); ++i) {
        Event_HttpPass();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(s_httpResults.empty());
    const HttpResult& last = s_httpResults.back();
    EXPECT_EQ(last.id, id.real);
    EXPECT_EQ(last.status, 0);
    EXPECT_EQ(last.httpStatus, 200);
    EXPECT_EQ(last.result, "hello world");
    EXPECT_EQ(s_events.back(), "62@100000");
    EXPECT_EQ(HTTP_RequestCount(), 0);
    EXPECT_EQ(g_AsyncLoadIndex, -1);
}

}  // namespace

// ---- Progress of a real download ----

#include "Files/IO/LoopbackServer.h"
#include "Platform/Platform_Thread.h"

namespace {

TEST_F(AsyncPass, ADownloadReportsItsProgressFromTheLoopbackServer)
{
    s_progress.clear();
    LoopbackServer server([](const std::string&) {
        // The server stops at kPause until Release is called, which holds the download at "half".
        // The marker is not part of the body: 4 + 4 bytes make the announced 8.
        return "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nhalf" + std::string(LoopbackServer::kPause) + "rest";
    });
    const std::string url = server.Url("/file");
    // This routine answers only for the finished request; the progress events before that come
    // from the pass.
    const int32_t id = HTTP_Get(url.c_str(), [](HTTP_REQ_CONTEXT*, void*, int32_t*) -> int32_t { return 62; },
                                nullptr, nullptr, 2000);
    // Passes until the first half has arrived and been reported.
    for (int i = 0; i < 2000 && (s_progress.empty() || s_progress.back().sizeDownloaded < 4); ++i) {
        Event_HttpPass();
        Thread_Sleep(1);
    }
    ASSERT_FALSE(s_progress.empty());
    const Progress& p = s_progress.back();
    EXPECT_EQ(p.id, id);
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.contentLength, 8);
    EXPECT_EQ(p.sizeDownloaded, 4);
    EXPECT_EQ(s_progressUrl, url);
    // Lets "rest" through, after which the request can finish and leave the list within the passes
    // below.
    server.Release();
    for (int i = 0; i < 2000 && HTTP_RequestCount() > 0; ++i) {
        Event_HttpPass();
        Thread_Sleep(1);
    }
    EXPECT_EQ(HTTP_RequestCount(), 0);
}

}  // namespace
