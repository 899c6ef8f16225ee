/*
 * Checks the shim's event handles and its choice of audio back end. One event is taken through
 * timeout, signal, a signal from another thread, a periodic wake and finally closing, so the steps
 * depend on their order. The second test switches the forced back end and then creates objects to
 * check error codes and the live count.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Shim/WASAPI/WASAPI.h"
#include "Shim/WASAPI/WASAPI_Backend.h"
#include "Shim/WASAPI/null/WASAPI_Null.h"

namespace {

using Clock = std::chrono::steady_clock;

// The cast truncates, so 4.9 ms reads as 4; lower bounds must allow for that.
int64_t MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(ShimWASAPIEvent, SignalTimeOutAndPeriod)
{
    // Zero flags ask for an auto-reset event that starts unsignalled, hence the immediate timeout
    // that follows.
    HANDLE event = CreateEventExA(nullptr, nullptr, 0, 0);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObjectEx(event, 0, FALSE), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObjectEx(event, 1000, FALSE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObjectEx(event, 0, FALSE), WAIT_TIMEOUT);  // auto-reset

    std::thread signaller([event] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SetEvent(event);
    });
    auto start = Clock::now();
    EXPECT_EQ(WaitForSingleObjectEx(event, 5000, FALSE), WAIT_OBJECT_0);
    // Well under the 5000 ms timeout, so a wait that merely ran out would fail, while a slow
    // machine still passes.
    EXPECT_LT(MillisecondsSince(start), 4000);
    signaller.join();

    // With a stream period, a wait ends as signalled once the period passed.
    ShimWASAPI_SetEventPeriod(event, 5000000);
    start = Clock::now();
    // Nobody calls SetEvent here; the period alone has to end the wait before its 2000 ms are up.
    EXPECT_EQ(WaitForSingleObjectEx(event, 2000, FALSE), WAIT_OBJECT_0);
    EXPECT_GE(MillisecondsSince(start), 4);
    EXPECT_LT(MillisecondsSince(start), 1000);
    EXPECT_EQ(WaitForSingleObjectEx(event, 1, FALSE), WAIT_TIMEOUT);  // a wait shorter than the period

    ShimWASAPI_CloseEvent(event);
    // The old handle value must be refused with an error, not time out.
    EXPECT_EQ(WaitForSingleObjectEx(event, 0, FALSE), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(event));
}

TEST(ShimWASAPIBackends, ForcedChoice)
{
    char report[128];
    ShimWASAPI_ForceBackend("sdl");
    EXPECT_STREQ(ShimWASAPI_ChosenBackend(report, sizeof report), "sdl");
    ShimWASAPI_ForceBackend(nullptr);
    // The unit tests' environment names the recording back end.
    EXPECT_STREQ(ShimWASAPI_ChosenBackend(report, sizeof report), "null");
    EXPECT_STREQ(report, "");

    void* out = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IAudioClient, &out), E_NOINTERFACE);
    ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, &out), S_OK);
    auto* enumerator = static_cast<IMMDeviceEnumerator*>(out);
    IMMDevice* endpoint = nullptr;
    EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &endpoint), E_INVALIDARG);
    EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &endpoint), S_OK);
    // Counts the enumerator and the endpoint. The two failed calls above must have left no object
    // behind.
    EXPECT_EQ(ShimWASAPINull_LiveObjects(), 2);
    endpoint->Release();
    enumerator->Release();
    EXPECT_EQ(ShimWASAPINull_LiveObjects(), 0);
}

}  // namespace
