/*
 * Records from capture devices as 16-bit mono. A caller lists the devices, starts one by its index
 * in that list, and gets a handle with which it asks for the available bytes, reads them and
 * stops. The table maps handles to capture objects and owns them. Stopping closes the device and
 * gives the handle back for reuse, so a new start opens the device afresh.
 */
#include "ZRAL/src/AudioInput.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/ZROpenAL/AL.h"
#include "ZRAL/src/ZROpenAL/ALCdevice.h"

namespace {

// Samples are 16-bit mono, so one sample is 2 bytes; ZRAL_InputGetAvailable and ZRAL_InputRead
// rely on this when they convert.
constexpr int32_t kCaptureRate = 16000;
constexpr int32_t kCaptureSamples = 32000;  // two seconds

const char* const kNull = "A given parameter was nullptr\n";
const char* const kNotActive = "Handle did not map to an active audio input\n";

// Owns one capture device. While capturing is set the device is open; after Stop it is null and
// the object cannot be started again.
struct CaptureInput {
    // A failed open leaves device null and is only logged, so the creator has to check it.
    explicit CaptureInput(const std::string& deviceName) : name(deviceName)
    {
        device = zralcCaptureOpenDevice(name.c_str(), kCaptureRate, AL_FORMAT_MONO16, kCaptureSamples);
        if (!device)
            ZRAL_Log(ZRAL_LOG_ERROR, "Error: Unable to open audio input device '%s'\n", name.c_str());
    }
    // Stop closes the device itself, so the device is closed once on either path.
    ~CaptureInput()
    {
        if (capturing)
            Stop();
        else if (device)
            zralcCaptureCloseDevice(device);
    }
    CaptureInput(const CaptureInput&) = delete;
    CaptureInput& operator=(const CaptureInput&) = delete;

    bool Start()
    {
        if (capturing)
            ZRAL_Log(ZRAL_LOG_ERROR, "Error: Audio input device '%s' is already capturing\n", name.c_str());
        if (!device) {
            ZRAL_Log(ZRAL_LOG_ERROR, "Error: Unable to capture from audio input device '%s'\n", name.c_str());
            return false;
        }
        zralcCaptureStart(device);
        capturing = true;
        return true;
    }
    bool Stop()
    {
        if (!capturing) {
            ZRAL_Log(ZRAL_LOG_ERROR, "Error: Audio input device '%s' is not currently capturing\n", name.c_str());
            return false;
        }
        zralcCaptureCloseDevice(device);
        device = nullptr;
        capturing = false;
        return true;
    }

    std::string name;
    ALCdevice_struct* device = nullptr;
    bool capturing = false;
};

// Owns the capture objects. A handle is either in entries, waiting in released, or not given out
// yet.
struct InputTable {
    std::unordered_map<int32_t, CaptureInput*> entries;
    std::deque<int32_t> released;
    int32_t counter = 0;

    // The handle released longest ago is reused first: after 0, 1 and 2, removing 1 and then 0
    // gives 1, 0 and then 3.
    int32_t NewHandle()
    {
        if (!released.empty()) {
            const int32_t handle = released.front();
            released.pop_front();
            return handle;
        }
        return counter++;
    }
    void Remove(int32_t handle)
    {
        auto it = entries.find(handle);
        if (it == entries.end())
            return;
        delete it->second;
        entries.erase(it);
        released.push_back(handle);
    }
    // Null for an unknown handle and also for an entry that is not capturing.
    CaptureInput* Active(int32_t handle) const
    {
        auto it = entries.find(handle);
        return it != entries.end() && it->second->capturing ? it->second : nullptr;
    }
};

InputTable* s_inputs = nullptr;
std::vector<std::string> s_deviceNames;

// Made on first use, so the input calls work without ZRAL_InputDeviceTableInit and after
// Audio_CloseInputs.
InputTable& Inputs()
{
    if (!s_inputs)
        s_inputs = new InputTable;
    return *s_inputs;
}

// Refreshes the device-name list from the device layer; its length.
int32_t Enumerate()
{
    const char* list = zralcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    if (!list) {
        s_deviceNames.clear();
        return 0;
    }
    std::vector<std::string> names;
    // The names lie one after another, each with its own terminator, and an empty name ends the
    // list: "A\0B\0\0" gives A and B.
    for (const char* p = list; *p; p += std::strlen(p) + 1)
        names.emplace_back(p);
    // An unchanged list keeps its strings, so pointers given out by ZRAL_InputGetName survive a
    // refresh that finds the same devices.
    if (names != s_deviceNames)
        s_deviceNames.swap(names);
    return int32_t(s_deviceNames.size());
}

ZRAL_Status Null() { return ZRAL_Fail(ZRAL_NULL_ARGUMENT, "%s", kNull); }
ZRAL_Status NotActive() { return ZRAL_Fail(ZRAL_NO_SUCH_INDEX, "%s", kNotActive); }

}  // namespace

// Deleting an entry also stops and closes its device. The next table counts its handles from 0
// again.
void Audio_CloseInputs()
{
    if (!s_inputs)
        return;
    for (auto& entry : s_inputs->entries)
        delete entry.second;
    delete s_inputs;
    s_inputs = nullptr;
}

ZRAL_Status ZRAL_InputDeviceTableInit()
{
    Audio_CloseInputs();
    s_inputs = new InputTable;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_InputGetCount(int32_t* count)
{
    if (!count)
        return Null();
    *count = Enumerate();
    return ZRAL_OK;
}

// The name belongs to the device list and lasts until a refresh finds other devices or none; a
// caller who needs it longer must copy it.
ZRAL_Status ZRAL_InputGetName(int32_t index, const char** name)
{
    if (!name)
        return Null();
    const int32_t count = Enumerate();
    if (index < 0 || index >= count)
        return ZRAL_Fail(ZRAL_NO_SUCH_INDEX, "Index did not map to an existing audio input device\n");
    *name = s_deviceNames[size_t(index)].c_str();
    return ZRAL_OK;
}

ZRAL_Status ZRAL_InputStart(int32_t index, int32_t* handle)
{
    if (!handle)
        return Null();
    // The list is read again here, so the index refers to the devices present now, which may
    // differ from an earlier count.
    const int32_t count = Enumerate();
    if (index < 0 || index >= count)
        return ZRAL_Fail(ZRAL_NO_SUCH_INDEX, "Index does not map to an existing audio input device\n");
    const std::string& name = s_deviceNames[size_t(index)];
    InputTable& table = Inputs();
    int32_t found = -1;
    // Entries are matched by device name, not by index, because an index can move when devices
    // come and go.
    for (const auto& entry : table.entries) {
        if (entry.second->name == name) {
            found = entry.first;
            break;
        }
    }
    if (found < 0) {
        found = table.NewHandle();
        auto* input = new CaptureInput(name);
        // Entered before the check, so that Remove can free the object and return the handle in
        // one step when the open failed.
        table.entries[found] = input;
        if (!input->device) {
            table.Remove(found);
            return ZRAL_Fail(ZRAL_FAILED, "Failed to open audio input device\n");
        }
    }
    CaptureInput* input = table.entries[found];
    // A second start of a running device is refused, and the handle output is left unwritten.
    if (input->capturing)
        return ZRAL_Fail(ZRAL_NOT_ALLOWED, "Audio input device is already active\n");
    if (!input->Start())
        return ZRAL_Fail(ZRAL_FAILED, "Failed to start audio input device\n");
    *handle = found;
    return ZRAL_OK;
}

ZRAL_Status ZRAL_InputStop(int32_t handle)
{
    InputTable& table = Inputs();
    CaptureInput* input = table.Active(handle);
    if (!input)
        return NotActive();
    if (!input->Stop())
        return ZRAL_Fail(ZRAL_FAILED, "Failed to close audio input device\n");
    // Stop has already closed the device, so the entry is of no more use and its handle can be
    // given out again.
    table.Remove(handle);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_InputGetAvailable(int32_t handle, int32_t* bytes)
{
    if (!bytes)
        return Null();
    CaptureInput* input = Inputs().Active(handle);
    if (!input)
        return NotActive();
    // Starts at 0, so a query that writes nothing reports no data. Below, the doubling is done in
    // 64 bits and capped at an even number, so the result is whole samples: 1600 samples give 3200
    // bytes.
    int32_t samples = 0;
    zralcGetIntegerv(input->device, ALC_CAPTURE_SAMPLES, 1, &samples);
    *bytes = samples > 0 ? int32_t(std::min<int64_t>(int64_t(samples) * 2, INT32_MAX - 1)) : 0;
    return ZRAL_OK;
}

// The size is in bytes and must be even, as half a sample cannot be read. The device call takes
// samples, so 3200 bytes ask for 1600.
ZRAL_Status ZRAL_InputRead(int32_t handle, void* buffer, int32_t bytes)
{
    if (!buffer)
        return Null();
    if (bytes < 0)
        return ZRAL_Fail(ZRAL_OUT_OF_RANGE, "Requested audio input data size cannot be less than 0\n");
    if (bytes % 2 != 0)
        return ZRAL_Fail(ZRAL_OUT_OF_RANGE, "Requested audio input data size must be a multiple of 2\n");
    CaptureInput* input = Inputs().Active(handle);
    if (!input)
        return NotActive();
    zralcCaptureSamples(input->device, buffer, bytes / 2);
    return ZRAL_OK;
}

ZRAL_Status ZRAL_InputGetNumActive(int32_t* count)
{
    if (!count)
        return Null();
    int32_t n = 0;
    for (const auto& entry : Inputs().entries)
        n += entry.second->capturing ? 1 : 0;
    *count = n;
    return ZRAL_OK;
}

// The array's size is not passed, so the caller must provide room for as many handles as
// ZRAL_InputGetNumActive reports.
ZRAL_Status ZRAL_InputGetActiveHandles(int32_t* handles)
{
    if (!handles)
        return Null();
    std::vector<int32_t> active;
    for (const auto& entry : Inputs().entries)
        if (entry.second->capturing)
            active.push_back(entry.first);
    // The map has no fixed order; sorting gives the caller ascending handles.
    std::sort(active.begin(), active.end());
    std::copy(active.begin(), active.end(), handles);
    return ZRAL_OK;
}
