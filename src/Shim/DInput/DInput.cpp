/*
 * Presents connected gamepads through a subset of the DirectInput 8 interfaces, with an SDL or
 * null backend supplying the data. The first ShimDInput_LoadLibrary picks and starts a backend,
 * ShimDInput_GetProcAddress hands out DirectInput8Create, and from there EnumDevices yields GUIDs
 * that CreateDevice turns into open devices. Everything reaches hardware through the shared
 * s_backend, which is set only between the first load and the last ShimDInput_FreeLibrary. A
 * device needs SetDataFormat, then Acquire, before Poll or GetDeviceState will deliver anything.
 */
#include "Shim/DInput/DInput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "Shim/DInput/DInput_Backend.h"
#include "Shim/User/User_Window.h"

// The address of the single instance serves as the library handle; the count decides when the
// backend starts and stops.
struct ShimDInputModule {
    int32_t loads = 0;
};

// Object type GUIDs: identifiers of this layer, compared by value only.
const DIGUID GUID_XAxis = {0x51460001, 0, 0, {'Q', 'F', 'D', 'I', 'O', 'B', 'J', 0}};
const DIGUID GUID_YAxis = {0x51460002, 0, 0, {'Q', 'F', 'D', 'I', 'O', 'B', 'J', 0}};
const DIGUID GUID_ZAxis = {0x51460003, 0, 0, {'Q', 'F', 'D', 'I', 'O', 'B', 'J', 0}};
const DIGUID GUID_RxAxis = {0x51460004, 0, 0, {'Q', 'F', 'D', 'I', 'O', 'B', 'J', 0}};
const DIGUID GUID_RyAxis = {0x51460005, 0, 0, {'Q', 'F', 'D', 'I', 'O', 'B', 'J', 0}};
const DIGUID GUID_RzAxis = {0x51460006, 0, 0, {'Q', 'F', 'D', 'I', 'O', 'B', 'J', 0}};
const DIGUID GUID_Slider = {0x51460007, 0, 0, {'Q', 'F', 'D', 'I', 'O', 'B', 'J', 0}};
const DIGUID GUID_Button = {0x51460008, 0, 0, {'Q', 'F', 'D', 'I', 'O', 'B', 'J', 0}};
const DIGUID GUID_POV = {0x51460009, 0, 0, {'Q', 'F', 'D', 'I', 'O', 'B', 'J', 0}};
const DIGUID IID_IDirectInput8W = {0x51460100, 0, 0, {'Q', 'F', 'D', 'I', '8', 'W', 0, 0}};
const DIDATAFORMAT c_dfDIJoystick2 = {sizeof(DIDATAFORMAT), DIDF_ABSAXIS, sizeof(DIJOYSTATE2)};

bool DIGUID_Equal(const DIGUID& a, const DIGUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

namespace {

// Order matters: the first entry is what Choose falls back to.
const DInputBackend* const kBackends[] = {&g_DInputBackendSdl, &g_DInputBackendNull};

ShimDInputModule s_module;
// Non-null exactly while s_module.loads is above zero, so objects that outlive the library must
// test it before use.
const DInputBackend* s_backend = nullptr;
char s_forced[16] = "";

// Instance GUIDs carry the source's instance id in Data1 under this mark.
constexpr uint8_t kInstanceMark[8] = {'Q', 'F', 'J', 'O', 'Y', 'I', 'D', 0};

// Reversible: instance 3 gives Data1 = 3 plus the mark, and CreateDevice checks the mark before
// casting Data1 back to the id.
DIGUID InstanceGuid(int32_t instance)
{
    DIGUID g{uint32_t(instance), 0, 0, {}};
    std::memcpy(g.Data4, kInstanceMark, 8);
    return g;
}

// UTF-8 into a fixed UTF-16 field, cut at a whole character; bad bytes
// become U+FFFD.
void Utf16Copy(char16_t* out, size_t capacity, const std::string& in)
{
    // The capacity counts UTF-16 units including the terminator and must be at least 1, because
    // the final zero is written unconditionally.
    size_t n = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(in.c_str());
    while (*s) {
        uint32_t c = *s++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (c >= 0x80 && c < 0xC0)
            c = 0xFFFD;
        else if (more) {
            // Strips the length bits from the lead byte: the mask is 0x1F, 0x0F or 0x07 for one,
            // two or three following bytes.
            c &= 0x3Fu >> more;
            for (int i = 0; i < more; ++i) {
                // The offending byte is not consumed, so decoding resumes with it. The string's
                // closing zero fails this test too, which keeps a truncated sequence from reading
                // past the end.
                if ((*s & 0xC0) != 0x80) {
                    c = 0xFFFD;
                    break;
                }
                c = (c << 6) | (*s++ & 0x3F);
            }
            if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
                c = 0xFFFD;
        }
        const size_t units = c >= 0x10000 ? 2 : 1;
        // The extra 1 reserves the terminator. With capacity 260 and n = 258 a single unit still
        // fits, but a surrogate pair would need 261 and is dropped whole.
        if (n + units + 1 > capacity)
            break;
        if (units == 2) {
            // Example: U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
            c -= 0x10000;
            out[n++] = char16_t(0xD800 + (c >> 10));
            out[n++] = char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out[n++] = char16_t(c);
        }
    }
    out[n] = 0;
}

// Asks the backend for a fresh list on each call, so a source that has gone since enumeration is
// not found. The output is written only on success.
bool FindSource(int32_t instance, DInputSourceDevice& out)
{
    if (s_backend == nullptr)
        return false;
    std::vector<DInputSourceDevice> devices;
    s_backend->list(devices);
    for (const DInputSourceDevice& d : devices)
        if (d.instance == instance) {
            out = d;
            return true;
        }
    return false;
}

// Axes 6 and 7 share the slider GUID and are told apart by offset and instance number. The index
// must be below kDInputAxes.
const DIGUID& AxisGuid(int axis)
{
    static const DIGUID* const kGuids[kDInputAxes] = {&GUID_XAxis,  &GUID_YAxis,  &GUID_ZAxis,  &GUID_RxAxis,
                                                      &GUID_RyAxis, &GUID_RzAxis, &GUID_Slider, &GUID_Slider};
    return *kGuids[axis];
}

// Hundredths of a degree clockwise from up for SDL's hat bits.
uint32_t PovFromHat(uint8_t hat)
{
    // Bits 1, 2, 4 and 8 are up, right, down and left, so 3 is up plus right, 4500. Zero and
    // impossible mixes such as 5 count as centred.
    switch (hat & 0xF) {
    case 1: return 0;
    case 3: return 4500;
    case 2: return 9000;
    case 6: return 13500;
    case 4: return 18000;
    case 12: return 22500;
    case 8: return 27000;
    case 9: return 31500;
    default: return 0xFFFFFFFFu;
    }
}

// One opened source. Construct it only after the backend's open succeeded, since the last Release
// closes that source. It keeps no pointer to the CDirectInput that made it, so either may be
// released first.
class CDevice final : public IDirectInputDevice8W {
public:
    explicit CDevice(const DInputSourceDevice& source) : m_source(source)
    {
        for (int i = 0; i < kDInputAxes; ++i) {
            m_min[i] = 0;
            m_max[i] = 65535;
        }
    }

    uint32_t Release() override
    {
        if (--m_refs > 0)
            return m_refs;
        // Null once the library has been fully freed; the device then just deletes itself.
        if (s_backend)
            s_backend->close(m_source.instance);
        delete this;
        return 0;
    }

    HRESULT GetCapabilities(DIDEVCAPS* caps) override
    {
        if (caps == nullptr || caps->dwSize != sizeof(DIDEVCAPS))
            return DIERR_INVALIDPARAM;
        caps->dwFlags = m_unplugged ? 0 : DIDC_ATTACHED;
        caps->dwDevType = DI8DEVTYPE_GAMEPAD | DIDEVTYPE_HID;
        caps->dwAxes = uint32_t(m_source.axes);
        caps->dwButtons = uint32_t(m_source.buttons);
        caps->dwPOVs = uint32_t(m_source.povs);
        return DI_OK;
    }

    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKW callback, void* context, uint32_t flags) override
    {
        if (callback == nullptr)
            return DIERR_INVALIDPARAM;
        // DIDFT_ALL is a request for everything rather than a mask, so it is widened to let each
        // kind test below pass.
        const uint32_t kinds = flags == DIDFT_ALL ? 0xFF : flags;
        DIDEVICEOBJECTINSTANCEW o{};
        o.dwSize = sizeof o;
        // The same structure is refilled for each object, so a callback must copy what it wants to
        // keep. A false result ends the enumeration, which still reports DI_OK.
        auto emit = [&](const DIGUID& type, uint32_t offset, uint32_t kind, uint32_t n, const char* name) {
            o.guidType = type;
            o.dwOfs = offset;
            o.dwType = kind | DIDFT_MakeInstance(n);
            Utf16Copy(o.tszName, 260, name);
            return callback(&o, context) != DIENUM_STOP;
        };
        // Offsets follow DIJOYSTATE2: axes from 0 in steps of 4, hats from 32 in steps of 4,
        // buttons from 48 one byte each. Axis 6 is thus at 24 and button 5 at 53. They must agree
        // with what GetDeviceState fills in.
        if (kinds & DIDFT_AXIS)
            for (int i = 0; i < m_source.axes; ++i)
                if (!emit(AxisGuid(i), uint32_t(4 * i), DIDFT_ABSAXIS, uint32_t(i), i < 6 ? "Axis" : "Slider"))
                    return DI_OK;
        if (kinds & DIDFT_BUTTON)
            for (int i = 0; i < m_source.buttons; ++i)
                if (!emit(GUID_Button, uint32_t(48 + i), DIDFT_PSHBUTTON, uint32_t(i), "Button"))
                    return DI_OK;
        if (kinds & DIDFT_POV)
            for (int i = 0; i < m_source.povs; ++i)
                if (!emit(GUID_POV, uint32_t(32 + 4 * i), DIDFT_POV, uint32_t(i), "Hat"))
                    return DI_OK;
        return DI_OK;
    }

    HRESULT GetProperty(DIPROPID property, DIPROPHEADER* header) override
    {
        // The header is the front of a larger structure; each case checks dwSize before casting to
        // the type it expects.
        if (header == nullptr || header->dwHeaderSize != sizeof(DIPROPHEADER))
            return DIERR_INVALIDPARAM;
        switch (property) {
        case DIPROP_GUIDANDPATH: {
            if (header->dwSize != sizeof(DIPROPGUIDANDPATH))
                return DIERR_INVALIDPARAM;
            auto* p = reinterpret_cast<DIPROPGUIDANDPATH*>(header);
            p->guidClass = DIGUID{};
            Utf16Copy(p->wszPath, 260, m_source.path);
            return DI_OK;
        }
        case DIPROP_VIDPID: {
            if (header->dwSize != sizeof(DIPROPDWORD))
                return DIERR_INVALIDPARAM;
            // Two zero ids mean the source has none to report, so the caller gets an error instead
            // of a made-up zero value.
            if (m_source.vendorId == 0 && m_source.productId == 0)
                return DIERR_UNSUPPORTED;
            // Vendor in the low word, product in the high one: 0x1234 and 0x5678 give 0x56781234.
            reinterpret_cast<DIPROPDWORD*>(header)->dwData =
                uint32_t(m_source.vendorId) | (uint32_t(m_source.productId) << 16);
            return DI_OK;
        }
        case DIPROP_RANGE: {
            // Reading needs one particular axis; the whole-device form that SetProperty accepts
            // ends in DIERR_OBJECTNOTFOUND here.
            const int axis = AxisOf(*header);
            if (header->dwSize != sizeof(DIPROPRANGE) || axis < 0)
                return axis < 0 ? DIERR_OBJECTNOTFOUND : DIERR_INVALIDPARAM;
            auto* r = reinterpret_cast<DIPROPRANGE*>(header);
            r->lMin = m_min[axis];
            r->lMax = m_max[axis];
            return DI_OK;
        }
        default:
            return DIERR_UNSUPPORTED;
        }
    }

    HRESULT SetProperty(DIPROPID property, const DIPROPHEADER* header) override
    {
        if (header == nullptr || header->dwHeaderSize != sizeof(DIPROPHEADER))
            return DIERR_INVALIDPARAM;
        // The object is resolved before the property is looked at, so a bad object is reported
        // even for an unsupported property.
        const bool whole = header->dwHow == DIPH_DEVICE && header->dwObj == 0;
        const int axis = whole ? -1 : AxisOf(*header);
        if (!whole && axis < 0)
            return DIERR_OBJECTNOTFOUND;
        switch (property) {
        case DIPROP_RANGE: {
            if (header->dwSize != sizeof(DIPROPRANGE))
                return DIERR_INVALIDPARAM;
            const auto* r = reinterpret_cast<const DIPROPRANGE*>(header);
            // Keeps the minimum strictly below the maximum, so the span used in GetDeviceState
            // stays positive.
            if (r->lMin >= r->lMax)
                return DIERR_INVALIDPARAM;
            for (int i = 0; i < kDInputAxes; ++i)
                if (whole || i == axis) {
                    m_min[i] = r->lMin;
                    m_max[i] = r->lMax;
                }
            return DI_OK;
        }
        case DIPROP_DEADZONE: {
            // Kept as accepted: the layer above applies its own dead zone.
            if (header->dwSize != sizeof(DIPROPDWORD))
                return DIERR_INVALIDPARAM;
            // Only the limit is checked. Nothing is stored, so readings do not change.
            return reinterpret_cast<const DIPROPDWORD*>(header)->dwData <= 10000 ? DI_OK : DIERR_INVALIDPARAM;
        }
        default:
            return DIERR_UNSUPPORTED;
        }
    }

    // The refusals come before the already-acquired test, so DI_NOEFFECT also means that the
    // device is usable now.
    HRESULT Acquire() override
    {
        if (!m_formatSet)
            return DIERR_INVALIDPARAM;
        if (m_unplugged)
            return DIERR_UNPLUGGED;
        if (!HasFocus())
            return E_ACCESSDENIED;
        if (m_acquired)
            return DI_NOEFFECT;
        m_acquired = true;
        // Makes the next GetDeviceState poll afresh instead of returning a reading from before
        // this acquisition.
        m_read = false;
        return DI_OK;
    }

    HRESULT Unacquire() override
    {
        if (!m_acquired)
            return DI_NOEFFECT;
        m_acquired = false;
        return DI_OK;
    }

    HRESULT Poll() override
    {
        if (!m_acquired)
            return DIERR_NOTACQUIRED;
        // Read into a local so that a failed read or lost focus leaves m_reading untouched.
        DInputSourceState reading;
        // The source is read before focus is checked, so an unplugged pad is noticed even while
        // another window is in front.
        if (s_backend == nullptr || !s_backend->read(m_source.instance, reading)) {
            m_unplugged = true;
            m_acquired = false;
            return DIERR_INPUTLOST;
        }
        // Losing the foreground ends the acquisition; the game must call Acquire again once its
        // window is back.
        if (!HasFocus()) {
            m_acquired = false;
            return DIERR_NOTACQUIRED;
        }
        m_reading = reading;
        m_read = true;
        return DI_OK;
    }

    // Returns the snapshot from the last Poll. Only the first call after Acquire polls by itself,
    // so a caller wanting fresh values must call Poll each time.
    HRESULT GetDeviceState(uint32_t size, void* data) override
    {
        if (data == nullptr || size != sizeof(DIJOYSTATE2))
            return DIERR_INVALIDPARAM;
        if (!m_acquired)
            return DIERR_NOTACQUIRED;
        // Poll fails for one of two reasons, and m_unplugged tells a vanished source from lost
        // focus.
        if (!m_read && Poll() != DI_OK)
            return m_unplugged ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
        DIJOYSTATE2 state{};
        int32_t* axes[kDInputAxes] = {&state.lX,  &state.lY,  &state.lZ,           &state.lRx,
                                      &state.lRy, &state.lRz, &state.rglSlider[0], &state.rglSlider[1]};
        for (int i = 0; i < kDInputAxes; ++i) {
            // -32768..32767 onto the range, both ends reached exactly.
            const int64_t v = i < m_source.axes ? m_reading.axes[i] : 0;
            // 64-bit because a full int32 range spans 4294967295. The added 32767 rounds to
            // nearest: for -1000..1000, v = 0 gives 1000 steps and so 0, while v = 32767 gives
            // 2000 and so 1000. Axes the source lacks rest at the centre.
            const int64_t span = int64_t(m_max[i]) - m_min[i];
            *axes[i] = int32_t(m_min[i] + ((v + 32768) * span + 32767) / 65535);
        }
        // Absent hats must read as centred, since zero would mean pushed up.
        for (int i = 0; i < kDInputPovs; ++i)
            state.rgdwPOV[i] = i < m_source.povs ? PovFromHat(m_reading.hats[i]) : 0xFFFFFFFFu;
        // DirectInput marks a pressed button by the high bit of its byte.
        for (int i = 0; i < m_source.buttons && i < kDInputButtons; ++i)
            state.rgbButtons[i] = m_reading.buttons[i] ? 0x80 : 0;
        std::memcpy(data, &state, sizeof state);
        return DI_OK;
    }

    // Only the data size is examined; the state is delivered as DIJOYSTATE2 whatever objects the
    // format lists.
    HRESULT SetDataFormat(const DIDATAFORMAT* format) override
    {
        if (format == nullptr || format->dwDataSize != sizeof(DIJOYSTATE2))
            return DIERR_INVALIDPARAM;
        m_formatSet = true;
        return DI_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, uint32_t flags) override
    {
        const bool foreground = (flags & DISCL_FOREGROUND) != 0;
        if ((flags & DISCL_FOREGROUND) && (flags & DISCL_BACKGROUND))
            return DIERR_INVALIDPARAM;
        if ((flags & DISCL_EXCLUSIVE) && (flags & DISCL_NONEXCLUSIVE))
            return DIERR_INVALIDPARAM;
        // A null window would match whenever GetForegroundWindow returned null, giving focus by
        // accident.
        if (foreground && window == nullptr)
            return DIERR_INVALIDPARAM;
        m_window = window;
        m_foreground = foreground;
        return DI_OK;
    }

private:
    ~CDevice() override = default;

    bool HasFocus() const { return !m_foreground || GetForegroundWindow() == m_window; }

    // Decodes the dwType value EnumObjects hands out back to an axis index. Yields -1 for other
    // addressing modes, non-axis objects and axes the source does not have.
    int AxisOf(const DIPROPHEADER& header) const
    {
        if (header.dwHow != DIPH_BYID || (header.dwObj & DIDFT_AXIS) == 0)
            return -1;
        const uint32_t n = DIDFT_GetInstance(header.dwObj);
        return n < uint32_t(m_source.axes) ? int(n) : -1;
    }

    DInputSourceDevice m_source;
    DInputSourceState m_reading{};
    int32_t m_min[kDInputAxes];
    int32_t m_max[kDInputAxes];
    HWND m_window = nullptr;
    uint32_t m_refs = 1;
    bool m_foreground = false;
    bool m_formatSet = false;
    bool m_acquired = false;
    // Set by a failed Poll and never cleared, so a pad that comes back needs a new device from
    // CreateDevice.
    bool m_unplugged = false;
    bool m_read = false;
};

class CDirectInput final : public IDirectInput8W {
public:
    uint32_t Release() override
    {
        if (--m_refs > 0)
            return m_refs;
        delete this;
        return 0;
    }

    HRESULT CreateDevice(const DIGUID& instance, IDirectInputDevice8W** device, void*) override
    {
        if (device == nullptr)
            return DIERR_INVALIDPARAM;
        *device = nullptr;
        if (s_backend == nullptr)
            return DIERR_NOTINITIALIZED;
        DInputSourceDevice source;
        // The order matters: the mark shows that Data1 is an id of this layer, the lookup fills
        // the description, and open comes last so that no failure leaves a source open.
        if (std::memcmp(instance.Data4, kInstanceMark, 8) != 0 || !FindSource(int32_t(instance.Data1), source) ||
            !s_backend->open(source.instance))
            return DIERR_DEVICENOTREG;
        *device = new CDevice(source);
        return DI_OK;
    }

    HRESULT EnumDevices(uint32_t deviceClass, LPDIENUMDEVICESCALLBACKW callback, void* context, uint32_t) override
    {
        if (callback == nullptr)
            return DIERR_INVALIDPARAM;
        if (s_backend == nullptr)
            return DIERR_NOTINITIALIZED;
        // Every source device is a game controller, attached.
        if (deviceClass != 0 && deviceClass != DI8DEVCLASS_GAMECTRL)
            return DI_OK;
        // Working from a local copy lets the callback call CreateDevice, which lists the devices
        // again.
        std::vector<DInputSourceDevice> devices;
        s_backend->list(devices);
        for (const DInputSourceDevice& d : devices) {
            DIDEVICEINSTANCEW info{};
            info.dwSize = sizeof info;
            info.guidInstance = InstanceGuid(d.instance);
            std::memcpy(&info.guidProduct, d.product, 16);
            info.dwDevType = DI8DEVTYPE_GAMEPAD | DIDEVTYPE_HID;
            Utf16Copy(info.tszInstanceName, 260, d.name);
            Utf16Copy(info.tszProductName, 260, d.name);
            // HID usage page 1 is Generic Desktop, and usage 5 on it is Game Pad.
            info.wUsagePage = 1;
            info.wUsage = 5;
            if (callback(&info, context) == DIENUM_STOP)
                break;
        }
        return DI_OK;
    }

private:
    ~CDirectInput() override = default;
    uint32_t m_refs = 1;
};

HRESULT DirectInput8Create(HINSTANCE, uint32_t version, const DIGUID& iid, void** out, void*)
{
    if (out == nullptr)
        return DIERR_INVALIDPARAM;
    *out = nullptr;
    if (version != DIRECTINPUT_VERSION || !DIGUID_Equal(iid, IID_IDirectInput8W))
        return DIERR_INVALIDPARAM;
    if (s_backend == nullptr)
        return DIERR_NOTINITIALIZED;
    *out = static_cast<IDirectInput8W*>(new CDirectInput);
    return DI_OK;
}

// A name from ShimDInput_ForceBackend wins over the QF_GAMEPAD variable. Names are case-sensitive,
// and an unknown one selects the default without an error.
const DInputBackend* Choose()
{
    const char* forced = s_forced[0] ? s_forced : std::getenv("QF_GAMEPAD");
    if (forced && *forced)
        for (const DInputBackend* b : kBackends)
            if (std::strcmp(b->name, forced) == 0)
                return b;
    return kBackends[0];
}

}  // namespace

ShimDInputModule* ShimDInput_LoadLibrary(const char* name)
{
    if (name == nullptr || strcasecmp(name, "dinput8.dll") != 0)
        return nullptr;
    if (s_module.loads == 0) {
        const DInputBackend* backend = Choose();
        char why[256] = "";
        // On failure the count stays zero and s_backend null, so a later load chooses and tries
        // again.
        if (!backend->start(why, sizeof why))
            return nullptr;
        s_backend = backend;
    }
    ++s_module.loads;
    return &s_module;
}

// The handle works only while the library is loaded, and unlike the library name, the function
// name must match in case.
void* ShimDInput_GetProcAddress(ShimDInputModule* module, const char* name)
{
    if (module != &s_module || s_module.loads == 0 || name == nullptr)
        return nullptr;
    return std::strcmp(name, "DirectInput8Create") == 0 ? reinterpret_cast<void*>(&DirectInput8Create) : nullptr;
}

void ShimDInput_FreeLibrary(ShimDInputModule* module)
{
    if (module != &s_module || s_module.loads == 0)
        return;
    // Surplus frees were turned away above, so the count cannot go negative and s_backend is
    // non-null here. Devices still alive afterwards report lost input on their next Poll.
    if (--s_module.loads == 0) {
        s_backend->stop();
        s_backend = nullptr;
    }
}

// Takes effect at the next load that starts from a zero count. Null or an empty name removes the
// override; longer names are cut to 15 characters.
void ShimDInput_ForceBackend(const char* name)
{
    std::snprintf(s_forced, sizeof s_forced, "%s", name ? name : "");
}
