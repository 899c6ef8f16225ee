// Capture inputs over the stand-in capture devices: the device list, the
// handle scheme, the read checks and the byte counts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "Shim/WASAPI/null/WASAPI_Null.h"
#include "ZRAL/src/AudioInput.h"
#include "ZRAL/src/ZRAL.h"
#include "ZralTestSupport.h"

namespace {

// Each test begins with reset capture devices and a fresh input table, then sets the device names
// it needs.
class ZralInputs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShimWASAPINull_Reset();
        ASSERT_EQ(ZRAL_InputDeviceTableInit(), ZRAL_OK);
    }
    void TearDown() override
    {
        // Tests leave inputs running, so these are closed before the devices under them are reset.
        Audio_CloseInputs();
        ShimWASAPINull_Reset();
    }
    // Uses EXPECT because the ASSERT macros need a void function; a failed start is recorded and
    // the handle is still returned.
    static int32_t Start(int32_t device)
    {
        int32_t handle = -1;
        EXPECT_EQ(ZRAL_InputStart(device, &handle), ZRAL_OK);
        return handle;
    }
    ZralLogCapture log;
};

TEST_F(ZralInputs, WithoutADeviceThereIsNothingToStart)
{
    // Set after SetUp has initialised the table, yet the count below follows it.
    ShimWASAPINull_SetCaptureDevices({});
    int32_t count = -1, handle = -1;
    ASSERT_EQ(ZRAL_InputGetCount(&count), ZRAL_OK);
    EXPECT_EQ(count, 0);
    // With no devices even index 0 is out of range. Starting and naming report this with
    // differently worded messages.
    EXPECT_EQ(ZRAL_InputStart(0, &handle), ZRAL_NO_SUCH_INDEX);
    EXPECT_STREQ(ZRAL_GetLastError(), "Index does not map to an existing audio input device\n");
    const char* name = nullptr;
    EXPECT_EQ(ZRAL_InputGetName(0, &name), ZRAL_NO_SUCH_INDEX);
    EXPECT_STREQ(ZRAL_GetLastError(), "Index did not map to an existing audio input device\n");
    EXPECT_EQ(ZRAL_InputGetCount(nullptr), ZRAL_NULL_ARGUMENT);
}

TEST_F(ZralInputs, HandlesAreReusedOldestReleasedFirst)
{
    ShimWASAPINull_SetCaptureDevices({"Mic A", "Mic B", "Mic C"});
    int32_t count = 0;
    ASSERT_EQ(ZRAL_InputGetCount(&count), ZRAL_OK);
    EXPECT_EQ(count, 3);
    const char* name = nullptr;
    ASSERT_EQ(ZRAL_InputGetName(1, &name), ZRAL_OK);
    EXPECT_STREQ(name, "Mic B");

    EXPECT_EQ(Start(0), 0);
    int32_t handle = -1;
    // Device 0 is running, so a second start is refused and takes no handle: the next start still
    // gets 1.
    EXPECT_EQ(ZRAL_InputStart(0, &handle), ZRAL_NOT_ALLOWED);
    EXPECT_STREQ(ZRAL_GetLastError(), "Audio input device is already active\n");
    EXPECT_EQ(Start(1), 1);
    int32_t active = 0;
    ASSERT_EQ(ZRAL_InputGetNumActive(&active), ZRAL_OK);
    EXPECT_EQ(active, 2);
    ASSERT_EQ(ZRAL_InputStop(0), ZRAL_OK);
    EXPECT_EQ(ZRAL_InputStop(0), ZRAL_NO_SUCH_INDEX);
    EXPECT_STREQ(ZRAL_GetLastError(), "Handle did not map to an active audio input\n");
    // The handle query takes no array size, so the active count is checked first to make sure the
    // array is large enough.
    int32_t handles[2] = {-1, -1};
    ASSERT_EQ(ZRAL_InputGetNumActive(&active), ZRAL_OK);
    ASSERT_EQ(active, 1);
    ASSERT_EQ(ZRAL_InputGetActiveHandles(handles), ZRAL_OK);
    EXPECT_EQ(handles[0], 1);
    // Handle 0 is the only released one and is taken again; the start after it finds none free and
    // gets the new handle 2.
    EXPECT_EQ(Start(0), 0);
    EXPECT_EQ(Start(2), 2);
}

TEST_F(ZralInputs, ReadsAreCheckedAndCountedInBytes)
{
    ShimWASAPINull_SetCaptureDevices({"Microphone"});
    // Mono 16-bit at 16 kHz: 2 bytes a frame and 16000 * 2 = 32000 bytes a second. Set before the
    // start, which opens the device with it.
    WAVEFORMATEXTENSIBLE f{};
    f.Format.wFormatTag = WAVE_FORMAT_PCM;
    f.Format.nChannels = 1;
    f.Format.nSamplesPerSec = 16000;
    f.Format.wBitsPerSample = 16;
    f.Format.nBlockAlign = 2;
    f.Format.nAvgBytesPerSec = 32000;
    ShimWASAPINull_SetCaptureFormat(f);
    const int32_t handle = Start(0);
    ASSERT_EQ(handle, 0);
    int16_t buffer[1000] = {};
    EXPECT_EQ(ZRAL_InputRead(handle, buffer, 3), ZRAL_OUT_OF_RANGE);
    EXPECT_STREQ(ZRAL_GetLastError(), "Requested audio input data size must be a multiple of 2\n");
    // -2 is a multiple of 2, so only the check for negative sizes can refuse it.
    EXPECT_EQ(ZRAL_InputRead(handle, buffer, -2), ZRAL_OUT_OF_RANGE);
    EXPECT_STREQ(ZRAL_GetLastError(), "Requested audio input data size cannot be less than 0\n");
    EXPECT_EQ(ZRAL_InputRead(handle, nullptr, 2), ZRAL_NULL_ARGUMENT);
    EXPECT_EQ(ZRAL_InputRead(5, buffer, 2), ZRAL_NO_SUCH_INDEX);

    // 800 frames of 2 bytes make 1600 bytes, which fit the 2000 bytes of the read buffer.
    ShimWASAPIPacket packet{800, 0, std::vector<uint8_t>(1600)};
    for (size_t i = 0; i < 800; ++i) {
        // Each sample differs, the last being 799 * 3 = 2397, so a shifted or shortened read would
        // show.
        const int16_t v = int16_t(i * 3);
        std::memcpy(packet.bytes.data() + i * 2, &v, 2);
    }
    ShimWASAPINull_QueueCapturePackets({packet});
    int32_t bytes = 0;
    // The packet arrives in the background, so the available count is polled. The deadline only
    // ends the wait; the check after the loop decides the result.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (bytes < 1600 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(ZRAL_InputGetAvailable(handle, &bytes), ZRAL_OK);
    }
    EXPECT_EQ(bytes, 1600);
    ASSERT_EQ(ZRAL_InputRead(handle, buffer, bytes), ZRAL_OK);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[799], int16_t(799 * 3));
    // The read consumed everything, so nothing remains available.
    ASSERT_EQ(ZRAL_InputGetAvailable(handle, &bytes), ZRAL_OK);
    EXPECT_EQ(bytes, 0);
}

}  // namespace
