// DirectInput game controllers in slots 4-11.
//
// Device records live in one singly linked list in reverse enumeration
// order. Pads come from a pool of eight: pad k always sits in slot 4 + k,
// the pool is a stack whose first pop is pad 0, and a freed pad goes back on
// top, so the next device takes the most recently freed slot.
#include "Files/Input/Input_DInput.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Base/Base_Console.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/Input/Input_Gamepad.h"
#include "Files/Input/Input_GamepadMapping.h"
#include "Files/Option/Option_Main.h"
#include "Files/Support/Support_Utf.h"
#include "Shim/DInput/DInput.h"

namespace {

constexpr int32_t kMaxObjects = 256;
// Size of the buffer GetDeviceState fills. In it the axes and sliders lie at bytes 0 to 31, the
// hats at 32 to 47 and the buttons from 48 on, one byte each.
constexpr int32_t kStateSize = int32_t(sizeof(DIJOYSTATE2));
constexpr int32_t kMaxAxes = 8;  // offsets 0..28
constexpr int32_t kMaxPovs = 4;
constexpr int32_t kMappedButtons = 28;
constexpr int32_t kMappedAxes = 4;

enum DInputObjectKind : int32_t { OBJECT_BUTTON = 0, OBJECT_AXIS = 1, OBJECT_POV = 2 };

struct DInputObject {
    // Byte position of the value in the device's state buffer.
    uint32_t offset;
    int32_t kind;
    // Rank among the objects of the same kind, given by DInput_SetupDevice after sorting; it is
    // the place in the arrays that Deliver fills.
    uint8_t index;
};

// One attached controller. The record owns its DirectInput device, which ReleaseDevice lets go,
// but only borrows its pad from s_pads.
struct DInputDevice {
    DInputDevice* next = nullptr;
    DIGUID instance{};
    uint8_t padGuid[16] = {};
    IDirectInputDevice8W* device = nullptr;
    uint8_t state[kStateSize] = {};
    // Null until AttachPad succeeds, and it stays null while the pool is empty, so users of the
    // record check it.
    CGamepad* pad = nullptr;
    std::string instanceName;
    std::string productName;
    int32_t buttonCount = 0;
    int32_t povCount = 0;
    // Counts the sliders too; sliderCount only picks which of the two slider offsets comes next.
    int32_t axisCount = 0;
    int32_t sliderCount = 0;
    int32_t objectCount = 0;
    DInputObject objects[kMaxObjects] = {};
};

// The examples of the known-controller table; devices that the XInput
// ports serve are left out by the enumeration itself.
struct KnownController {
    uint32_t vendorProduct;  // vendor << 16 | product
    uint32_t type;
    const char* name;
};
constexpr KnownController kKnownControllers[] = {
    {0x0E6F02C6, 32, "PDP Xbox One Crimson Red"},
    {0x1BADF504, 31, nullptr},
    {0x0079181A, 33, nullptr},
    {0x054C0268, 33, nullptr},
    {0x28DE1142, 2, nullptr},
};

// Pad GUIDs of two controllers refused outright (vendor 0x057E, products
// 0x200E always, 0x2009 with more than 21 buttons). Compared up to byte 12:
// SDL's layout keeps the device's version in bytes 12-13.
constexpr uint8_t kRefusedGuid[16] = {3, 0, 0, 0, 0x7E, 0x05, 0, 0, 0x0E, 0x20, 0, 0, 0, 0, 0, 0};
constexpr size_t kGuidIdentityBytes = 12;
constexpr uint8_t kManyButtonGuid[16] = {3, 0, 0, 0, 0x7E, 0x05, 0, 0, 0x09, 0x20, 0, 0, 0, 0, 0, 0};

ShimDInputModule* s_module = nullptr;
IDirectInput8W* s_dinput = nullptr;
DInputDevice* s_devices = nullptr;
// Owns the pads from Input_DInputCreatePads to Input_DInputDeletePads. Entries are set and cleared
// together, so s_pads[0] tells whether they exist.
CGamepad* s_pads[GAMEPAD_DINPUT_SLOTS] = {};
std::vector<int32_t> s_pool;  // free pad numbers, top at the back

// The text ends at the first zero or at capacity, so a full array without a terminator is not
// overrun. The UTF-8 length is counted first to size the string before the conversion writes into
// it.
std::string Narrow(const char16_t* wide, size_t capacity)
{
    size_t n = 0;
    while (n < capacity && wide[n])
        ++n;
    std::string out(Utf16_CountUtf8(wide, n), '\0');
    Utf16_ToUtf8(wide, n, out.data());
    return out;
}

void Lower(std::string& text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
}

void ResetPool()
{
    s_pool.clear();
    // Pushed from 7 down to 0, so that pad 0 ends at the back, where TakePad pops.
    for (int32_t k = GAMEPAD_DINPUT_SLOTS - 1; k >= 0; --k)
        s_pool.push_back(k);
}

CGamepad* TakePad()
{
    if (s_pool.empty())
        return nullptr;
    const int32_t k = s_pool.back();
    s_pool.pop_back();
    return s_pads[k];
}

void GivePadBack(CGamepad* pad)
{
    // The pointer is turned back into its pad number, since the pool holds numbers. A null pad is
    // ignored, also while s_pads is still all null.
    for (int32_t k = 0; k < GAMEPAD_DINPUT_SLOTS; ++k)
        if (s_pads[k] == pad && pad)
            s_pool.push_back(k);
}

// Frees the record and its device but does not return the pad: a caller that drops a record with a
// pad calls GivePadBack first, or resets the whole pool as DInput_Shutdown does.
void ReleaseDevice(DInputDevice* d)
{
    if (d->device) {
        d->device->Unacquire();
        d->device->Release();
    }
    delete d;
}

// The path, lower-cased; false when the property cannot be read.
bool DInput_GetDevicePath(IDirectInputDevice8W* device, std::string& path)
{
    DIPROPGUIDANDPATH p{};
    p.diph = {sizeof p, sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
    if (device->GetProperty(DIPROP_GUIDANDPATH, &p.diph) < 0)
        return false;
    path = Narrow(p.wszPath, 260);
    Lower(path);
    return true;
}

// Filters one enumerated device and puts a record for it at the front of the list that context
// points to. It always asks to continue, so one refused device does not hide those after it. Until
// the record takes the device, each early exit has to release it here.
int DInput_EnumDeviceCallback(const DIDEVICEINSTANCEW* info, void* context)
{
    auto** head = static_cast<DInputDevice**>(context);
    if ((info->dwDevType & DIDEVTYPE_HID) == 0)
        return DIENUM_CONTINUE;
    IDirectInputDevice8W* device = nullptr;
    if (s_dinput->CreateDevice(info->guidInstance, &device, nullptr) < 0 || device == nullptr)
        return DIENUM_CONTINUE;
    std::string path;
    uint16_t vendor = 0, product = 0;
    bool idsRead = false;
    if (DInput_GetDevicePath(device, path)) {
        DIPROPDWORD ids{};
        ids.diph = {sizeof ids, sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
        // The ids are asked for only when the path could be read. The low word is the vendor and
        // the high word the product, so 0x02C60E6F gives vendor 0x0E6F and product 0x02C6.
        if (device->GetProperty(DIPROP_VIDPID, &ids.diph) >= 0) {
            vendor = uint16_t(ids.dwData & 0xFFFF);
            product = uint16_t(ids.dwData >> 16);
            idsRead = true;
        }
    }
    if (idsRead) {
        bool refuse = vendor == 0x0531;
        // The table's key has the vendor on top, the reverse of the property: the same device
        // becomes 0x0E6F02C6, which is listed with type 32 and so refused.
        const uint32_t id = (uint32_t(vendor) << 16) | product;
        for (const KnownController& k : kKnownControllers)
            if (k.vendorProduct == id) {
                refuse = refuse || k.type == 31 || k.type == 32;
                break;
            }
        if (refuse) {
            device->Release();
            return DIENUM_CONTINUE;
        }
    }
    uint8_t productGuid[16];
    std::memcpy(productGuid, &info->guidProduct, 16);
    auto* d = new DInputDevice;
    // Built before the remaining checks because the refusal below compares the finished pad GUID,
    // not the ids.
    Input_DInputPadGuidFromProduct(productGuid, vendor, product, idsRead, d->padGuid);
    if (std::memcmp(d->padGuid, kRefusedGuid, kGuidIdentityBytes) == 0) {
        delete d;
        device->Release();
        return DIENUM_CONTINUE;
    }
    d->instance = info->guidInstance;
    d->device = device;
    d->instanceName = Narrow(info->tszInstanceName, 260);
    d->productName = Narrow(info->tszProductName, 260);
    d->next = *head;
    *head = d;
    return DIENUM_CONTINUE;
}

// Records one button, hat or axis of the device in context and chooses its offset in the state
// buffer. Objects beyond a limit are skipped with DIENUM_CONTINUE, so that other kinds are still
// found; only a full object table stops the enumeration.
int DInput_EnumObjectCallback(const DIDEVICEOBJECTINSTANCEW* object, void* context)
{
    auto* d = static_cast<DInputDevice*>(context);
    if (d->objectCount >= kMaxObjects)
        return DIENUM_STOP;
    DInputObject o{};
    const uint32_t type = object->dwType;
    if (type & DIDFT_BUTTON) {
        if (d->buttonCount >= GAMEPAD_DINPUT_BUTTONS)
            return DIENUM_CONTINUE;
        // Buttons are numbered in the order they are enumerated: the third one gets offset 48 + 2
        // = 50.
        o = {uint32_t(48 + d->buttonCount), OBJECT_BUTTON, 0};
        ++d->buttonCount;
    } else if (type & DIDFT_POV) {
        if (d->povCount >= kMaxPovs)
            return DIENUM_CONTINUE;
        // Each hat takes four bytes, so the second one is read at 32 + 4 = 36.
        o = {uint32_t(32 + 4 * d->povCount), OBJECT_POV, 0};
        ++d->povCount;
    } else if (type & DIDFT_AXIS) {
        const DIGUID& g = object->guidType;
        uint32_t offset;
        // An axis is placed by its type, not by its turn. The two sliders go to 24 and 28; a third
        // slider or an unknown axis type is left out.
        if (DIGUID_Equal(g, GUID_XAxis)) offset = 0;
        else if (DIGUID_Equal(g, GUID_YAxis)) offset = 4;
        else if (DIGUID_Equal(g, GUID_ZAxis)) offset = 8;
        else if (DIGUID_Equal(g, GUID_RxAxis)) offset = 12;
        else if (DIGUID_Equal(g, GUID_RyAxis)) offset = 16;
        else if (DIGUID_Equal(g, GUID_RzAxis)) offset = 20;
        else if (DIGUID_Equal(g, GUID_Slider) && d->sliderCount < 2) offset = uint32_t(24 + 4 * d->sliderCount);
        else return DIENUM_CONTINUE;
        DIPROPRANGE range{};
        // Both properties are set for this one object, addressed by its type and instance id. The
        // range of -1000 to 1000 is what Deliver's division by 1000 depends on, so the two have to
        // change together.
        range.diph = {sizeof range, sizeof(DIPROPHEADER), type, DIPH_BYID};
        range.lMin = -1000;
        range.lMax = 1000;
        DIPROPDWORD dead{};
        dead.diph = {sizeof dead, sizeof(DIPROPHEADER), type, DIPH_BYID};
        dead.dwData = 0;
        if (d->device->SetProperty(DIPROP_RANGE, &range.diph) < 0 ||
            d->device->SetProperty(DIPROP_DEADZONE, &dead.diph) < 0)
            return DIENUM_CONTINUE;
        // Counted only after both properties were accepted, so a slider that fails leaves its
        // offset to the next one.
        if (DIGUID_Equal(g, GUID_Slider))
            ++d->sliderCount;
        o = {offset, OBJECT_AXIS, 0};
        ++d->axisCount;
    } else {
        return DIENUM_CONTINUE;
    }
    d->objects[d->objectCount++] = o;
    return d->objectCount >= kMaxObjects ? DIENUM_STOP : DIENUM_CONTINUE;
}

// Prepares a listed device for polling and fills its object table. On false the record is of no
// use and the caller releases it; no pad has been taken yet.
bool DInput_SetupDevice(DInputDevice* d)
{
    IDirectInputDevice8W* device = d->device;
    HWND window = static_cast<HWND>(g_GRWindow.mainWindow);
    DIDEVCAPS caps{};
    caps.dwSize = sizeof caps;
    // Every call here must succeed. Exclusive foreground access ties the device to the main
    // window, so that window has to exist before the set-up.
    if (device->SetDataFormat(&c_dfDIJoystick2) < 0 ||
        device->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND) < 0 ||
        device->GetCapabilities(&caps) < 0 || device->SetDataFormat(&c_dfDIJoystick2) < 0)
        return false;
    // The object callback adds to these counts, so they start from zero for each set-up.
    d->buttonCount = d->povCount = d->axisCount = d->sliderCount = d->objectCount = 0;
    if (device->EnumObjects(DInput_EnumObjectCallback, d, DIDFT_ALL) < 0)
        return false;
    // This check waits until here because the button count is known only after the objects were
    // enumerated.
    if (std::memcmp(d->padGuid, kManyButtonGuid, kGuidIdentityBytes) == 0 && d->buttonCount > 21)
        return false;
    // Sorting by offset makes the numbering independent of the enumeration order. A device with X,
    // Y and Rz axes has offsets 0, 4 and 20 and gets axis indices 0, 1 and 2. Objects with equal
    // offsets keep their order.
    std::stable_sort(d->objects, d->objects + d->objectCount,
                     [](const DInputObject& a, const DInputObject& b) { return a.offset < b.offset; });
    uint8_t next[3] = {0, 0, 0};
    for (int32_t i = 0; i < d->objectCount; ++i)
        d->objects[i].index = next[d->objects[i].kind]++;
    return true;
}

// A fresh list of the attached controllers (not yet set up).
DInputDevice* ListDevices()
{
    DInputDevice* head = nullptr;
    if (s_dinput)
        s_dinput->EnumDevices(DI8DEVCLASS_GAMECTRL, DInput_EnumDeviceCallback, &head, DIEDFL_ATTACHEDONLY);
    return head;
}

// Takes a pad from the pool and gives it the device's GUID and description. False means that the
// pool is empty, and the record is then unchanged.
bool AttachPad(DInputDevice* d)
{
    CGamepad* pad = TakePad();
    if (pad == nullptr)
        return false;
    d->pad = pad;
    pad->SetGuid(d->padGuid);
    const GamepadMapping* mapping = pad->GetMapping();
    // The mapping's name is preferred; the device's product name stands in when the pad has no
    // mapping.
    pad->SetDescription(mapping ? mapping->name.c_str() : d->productName.c_str());
    return true;
}

void ReadDevice(DInputDevice* d, HRESULT& answer)
{
    // Cleared first, so that values of the previous poll are not taken for new ones.
    std::memset(d->state, 0, sizeof d->state);
    answer = d->device->GetDeviceState(kStateSize, d->state);
}

// Turns the raw state buffer into button, axis and hat values and hands them to the pad, through
// its mapping if it has one. The record must have a pad; DInput_Poll checks that.
void Deliver(DInputDevice* d)
{
    float buttons[GAMEPAD_DINPUT_BUTTONS] = {};
    float axes[kMaxAxes] = {};
    int32_t hats[kMaxPovs] = {};
    const int32_t nb = std::min(d->buttonCount, GAMEPAD_DINPUT_BUTTONS);
    const int32_t na = std::min(d->axisCount, kMaxAxes);
    const int32_t nh = std::min(d->povCount, kMaxPovs);
    for (int32_t i = 0; i < d->objectCount; ++i) {
        const DInputObject& o = d->objects[i];
        switch (o.kind) {
        case OBJECT_BUTTON:
            if (o.index < nb && o.offset < uint32_t(kStateSize))
                buttons[o.index] = d->state[o.offset] != 0 ? 1.0f : 0.0f;
            break;
        case OBJECT_AXIS:
            if (o.index < na && o.offset <= 28) {
                int32_t v;
                // Copied out bytewise, since the buffer is a plain byte array. The low 16 bits are
                // then read as signed: -1000 is 0xFFFFFC18, its low half 0xFC18 is again -1000,
                // and the axis becomes -1.0.
                std::memcpy(&v, d->state + o.offset, 4);
                axes[o.index] = float(int16_t(uint32_t(v) & 0xFFFF)) / 1000.0f;
            }
            break;
        case OBJECT_POV:
            if (o.index < nh && o.offset + 4 <= 48) {
                uint32_t pov;
                std::memcpy(&pov, d->state + o.offset, 4);
                hats[o.index] = Input_DInputHatFromPov(pov);
            }
            break;
        default:
            break;
        }
    }
    CGamepad* pad = d->pad;
    if (const GamepadMapping* mapping = pad->GetMapping()) {
        DInput_ApplyMapping(pad, *mapping, axes, na, buttons, nb, hats, nh);
    } else {
        // Without a mapping the pad takes the device's own counts, and its hats are passed on as
        // hats.
        pad->ResizeWithHats(nb, na, nh);
        pad->UpdateValuesWithHats(buttons, axes, hats);
    }
}

}  // namespace

void Input_DInputPadGuidFromProduct(const uint8_t product[16], uint16_t vendor, uint16_t productId, bool idsRead,
                               uint8_t out[16])
{
    std::memcpy(out, product, 16);
    // A product GUID ending in "PIDVID" carries the vendor in bytes 0-1 and the product in bytes
    // 2-3. They move to bytes 4-5 and 8-9, so a GUID starting 7E 05 0E 20 gets 7E 05 at byte 4 and
    // 0E 20 at byte 8.
    if (std::memcmp(product + 10, "PIDVID", 6) == 0) {
        out[0] = 3;
        out[1] = out[2] = out[3] = 0;
        out[4] = product[0];
        out[5] = product[1];
        out[8] = product[2];
        out[9] = product[3];
        std::memset(out + 10, 0, 6);
    }
    // This overrides the 3 set above, so a device without readable ids does not match the refused
    // GUIDs, which begin with 3.
    if (!idsRead || vendor == 0 || productId == 0)
        out[0] = 5;
}

int32_t Input_DInputHatFromPov(uint32_t pov)
{
    static const int32_t kMasks[8] = {1, 3, 2, 6, 4, 12, 8, 9};
    // Only the low word is tested, so both 0xFFFF and 0xFFFFFFFF count as a centred hat.
    if ((pov & 0xFFFF) == 0xFFFF)
        return 0;
    // The angle is in hundredths of a degree, and adding 2250 centres each 45-degree sector on its
    // direction. 9000 gives 11250 / 4500 = 2 and mask 2 (right); 35000 wraps to 1250, sector 0 and
    // mask 1 (up). Diagonals combine two bits, as 3 does for up and right.
    return kMasks[((pov + 2250) % 36000) / 4500];
}

void Input_DInputCreatePads()
{
    // A second call keeps the existing pads, so pointers held by slots and records stay valid.
    if (s_pads[0])
        return;
    for (CGamepad*& pad : s_pads)
        pad = new CGamepad(GAMEPAD_DINPUT_BUTTONS, GAMEPAD_DINPUT_AXES);
    ResetPool();
}

// Records keep plain pointers to these pads, so no record with a pad may still be in use when they
// are deleted.
void Input_DInputDeletePads()
{
    for (CGamepad*& pad : s_pads) {
        delete pad;
        pad = nullptr;
    }
    s_pool.clear();
}

// Loads DirectInput, creates its interface and keeps the devices that can be set up. Each step is
// skipped when its result already exists, so a repeated call returns 0 if devices are already
// listed. Pads are not given out here; DInput_AttachDevices does that.
int32_t DInput_Init()
{
    if (g_NoDirectInput) {
        Gamepad_CreateSlots(0);
        return 0;
    }
    int32_t kept = 0;
    if (s_module == nullptr)
        s_module = ShimDInput_LoadLibrary("dinput8.dll");
    auto create = s_module ? reinterpret_cast<PFN_DirectInput8Create>(
                                 ShimDInput_GetProcAddress(s_module, "DirectInput8Create"))
                           : nullptr;
    if (create && s_dinput == nullptr) {
        void* out = nullptr;
        if (create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8W, &out, nullptr) >= 0)
            s_dinput = static_cast<IDirectInput8W*>(out);
    }
    if (s_dinput && s_devices == nullptr) {
        DInputDevice* listed = ListDevices();
        DInputDevice** tail = &s_devices;
        // Appending at the tail keeps the order of the enumerated list, which later decides who
        // gets pad 0.
        while (listed) {
            DInputDevice* d = listed;
            listed = d->next;
            d->next = nullptr;
            if (DInput_SetupDevice(d)) {
                *tail = d;
                tail = &d->next;
                ++kept;
            } else {
                ReleaseDevice(d);
            }
        }
    }
    // The slots are created even when the library or the interface is missing; the result is then
    // 0 devices.
    Gamepad_CreateSlots(GAMEPAD_DINPUT_SLOTS);
    return kept;
}

void DInput_AttachDevices(int32_t first, int32_t n)
{
    int32_t given = 0;
    // A record that already has a pad counts as given, so a repeated call does not take a second
    // pad for it.
    for (DInputDevice* d = s_devices; d && given < n; d = d->next)
        if (d->pad || AttachPad(d))
            ++given;
    // Pads are stored by pad number whether or not a device uses them, so a controller found later
    // appears in its slot without another store.
    for (int32_t k = 0; k < n && k < GAMEPAD_DINPUT_SLOTS; ++k)
        Gamepad_StoreSlot(first + k, s_pads[k]);
}

// Compares a fresh enumeration with the current list. Known devices move over with their pad and
// set-up, new ones are set up, and what remains in the old list is removed. Devices are matched by
// instance GUID, so two controllers of the same model stay apart.
void DInput_EnumerateDevices()
{
    if (s_dinput == nullptr)
        return;
    DInputDevice* listed = ListDevices();
    DInputDevice* kept = nullptr;
    DInputDevice** tail = &kept;
    while (listed) {
        DInputDevice* d = listed;
        listed = d->next;
        d->next = nullptr;
        // Known already: the set-up record with its pad moves over.
        DInputDevice** old = &s_devices;
        // Walking a pointer to the link lets the record be taken out the same way at the head and
        // in the middle of the list.
        while (*old && !DIGUID_Equal((*old)->instance, d->instance))
            old = &(*old)->next;
        if (*old) {
            DInputDevice* existing = *old;
            *old = existing->next;
            existing->next = nullptr;
            *tail = existing;
            tail = &existing->next;
            // Only the freshly listed duplicate goes; the existing record holds the device that is
            // set up and in use.
            ReleaseDevice(d);
            // Kept at start without a pad (more than eight): a freed one now.
            if (existing->pad == nullptr)
                AttachPad(existing);
            continue;
        }
        // Unlike at start, a new device without a free pad is dropped here. Since its record is
        // gone, a later enumeration treats it as new and tries again.
        if (!DInput_SetupDevice(d) || !AttachPad(d)) {
            ReleaseDevice(d);
            continue;
        }
        *tail = d;
        tail = &d->next;
    }
    // What is left of the old list is gone.
    while (s_devices) {
        DInputDevice* lost = s_devices;
        s_devices = lost->next;
        if (CGamepad* pad = lost->pad) {
            // The pad is marked disconnected and loses its description before it returns to the
            // pool, so its slot does not go on showing the lost device.
            pad->SetConnected(false);
            pad->SetDescription("");
            GivePadBack(pad);
        }
        ReleaseDevice(lost);
    }
    s_devices = kept;
}

void DInput_Poll()
{
    for (DInputDevice* d = s_devices; d; d = d->next) {
        // Success is any answer that is not negative: devices that need no polling answer
        // DI_NOEFFECT, which is positive. A failed poll leads to Acquire, and if that succeeds the
        // state is read in the same pass.
        HRESULT answer = d->device->Poll();
        if (answer < 0) {
            // Bounded: a device that keeps answering "input lost" is lost.
            int tries = 0;
            do {
                answer = d->device->Acquire();
            } while (answer == DIERR_INPUTLOST && ++tries < 8);
        }
        // Another application has priority, for instance while the window is in the background.
        // The pad keeps its last values and connection state, and the device is not reported as
        // lost.
        if (answer == E_ACCESSDENIED)
            continue;
        bool readable = answer >= 0;
        if (readable) {
            ReadDevice(d, answer);
            // The read can fail although the poll succeeded, so its answer decides again.
            readable = answer >= 0;
        }
        if (readable) {
            if (d->pad) {
                Deliver(d);
                // Set after the values are delivered; this also reconnects a pad whose device was
                // lost earlier.
                d->pad->SetConnected(true);
            }
        } else {
            // The record stays in the list with its pad, so a later poll can acquire the device
            // again and carry on in the same slot.
            std::memset(d->state, 0, sizeof d->state);
            if (d->pad)
                d->pad->SetConnected(false);
            g_OutputConsole.Output("Lost device -> %s - %08x\n", d->instanceName.c_str(), uint32_t(answer));
        }
    }
}

void DInput_Shutdown()
{
    // Devices go before the interface that created them, and the library goes last because their
    // code lives in it.
    while (s_devices) {
        DInputDevice* d = s_devices;
        s_devices = d->next;
        ReleaseDevice(d);
    }
    if (s_dinput) {
        s_dinput->Release();
        s_dinput = nullptr;
    }
    if (s_module) {
        ShimDInput_FreeLibrary(s_module);
        s_module = nullptr;
    }
    // The records went without giving their pads back, so the pool is refilled as a whole. Without
    // pads it stays empty, and TakePad then returns null.
    if (s_pads[0])
        ResetPool();
}

void DInput_ApplyMapping(CGamepad* pad, const GamepadMapping& mapping, const float* axes, int32_t axisCount,
                         const float* buttons, int32_t buttonCount, const int32_t* hats, int32_t hatCount)
{
    // These limits keep the raw values within out and the mask arrays below, which have room for
    // just that many beyond the standard ones.
    buttonCount = std::clamp(buttonCount, 0, GAMEPAD_DINPUT_BUTTONS);
    axisCount = std::clamp(axisCount, 0, GAMEPAD_DINPUT_AXES);
    // The standard inputs through the mapping's plan: the same shares, in
    // the same order, as getMappedPadValueForMappingInput of each input.
    const GamepadMappingPlan& plan = GamepadMapping_Plan(mapping);
    float out[kMappedButtons + GAMEPAD_DINPUT_BUTTONS + kMappedAxes + GAMEPAD_DINPUT_AXES];
    float* outButtons = out;
    float* outAxes = out + kMappedButtons + GAMEPAD_DINPUT_BUTTONS;
    // Standard outputs in one array (buttons 0-27, then axes 0-3), moved
    // into place below.
    float standard[kMappedButtons + kMappedAxes] = {};
    for (int32_t i = 0; i < plan.directButtonCount; ++i) {
        // 0 + (0 + 1 * u): the general sum's bits.
        const GamepadMappingPlan::Direct& d = plan.directButtons[i];
        const float u = d.index >= 0 && d.index < buttonCount ? buttons[d.index] : 0.0f;
        standard[d.output] = u < 0.0f ? 0.0f : u > 1.0f ? 1.0f : u;
    }
    for (int32_t i = 0; i < plan.directAxisCount; ++i) {
        const GamepadMappingPlan::Direct& d = plan.directAxes[i];
        float sum = 0.0f;
        if (d.index >= 0 && d.index < axisCount) {
            const float g = axes[d.index];
            // A value outside -1 to 1 adds nothing, which leaves the axis at 0. For 0.5 the sum is
            // -1 + 2 * 0.75 = 0.5. The long form is not the same as adding g: in float, 1e-9 + 1
            // rounds to 1 and the result is 0.
            if (g >= -1.0f && g <= 1.0f)
                sum += -1.0f + 2.0f * ((g + 1.0f) * 0.5f);
        }
        standard[d.output] = sum < -1.0f ? -1.0f : sum > 1.0f ? 1.0f : sum;
    }
    // The remaining outputs may have several sources, whose shares add up before the limit: two
    // full shares make 2 and give 1. The lower limit belongs to the output.
    for (int32_t i = 0; i < plan.outputCount; ++i) {
        const GamepadMappingPlan::Output& output = plan.outputs[i];
        float sum = 0.0f;
        for (int32_t t = output.first; t < output.first + output.count; ++t) {
            const GamepadPlanTerm& term = plan.terms[t];
            GamepadMapping_AddShare(term.binding, term.input, axes, axisCount, buttons, buttonCount, hats, hatCount,
                                    sum);
        }
        standard[output.output] = sum < output.lower ? output.lower : sum > 1.0f ? 1.0f : sum;
    }
    std::memcpy(outButtons, standard, sizeof(float) * kMappedButtons);
    std::memcpy(outAxes, standard + kMappedButtons, sizeof(float) * kMappedAxes);
    // The raw values the mapping leaves unused follow, in raw order.
    if (plan.unusedFor[0] != buttonCount || plan.unusedFor[1] != axisCount) {
        uint8_t buttonMask[GAMEPAD_DINPUT_BUTTONS];
        uint8_t axisMask[GAMEPAD_DINPUT_AXES];
        GamepadMapping_GetButtonMask(mapping, buttonMask, buttonCount);
        GamepadMapping_GetAxisMask(mapping, axisMask, axisCount);
        plan.unusedButtonCount = plan.unusedAxisCount = 0;
        for (int32_t i = 0; i < buttonCount; ++i)
            if (!buttonMask[i])
                plan.unusedButtons[plan.unusedButtonCount++] = uint8_t(i);
        for (int32_t i = 0; i < axisCount; ++i)
            if (!axisMask[i])
                plan.unusedAxes[plan.unusedAxisCount++] = uint8_t(i);
        plan.unusedFor[0] = buttonCount;
        plan.unusedFor[1] = axisCount;
    }
    // Unused inputs start right after the standard ones. With 12 raw buttons of which 2 are
    // unused, these land at 28 and 29 and the pad is resized to 30 buttons.
    int32_t nb = kMappedButtons, na = kMappedAxes;
    for (int32_t i = 0; i < plan.unusedButtonCount; ++i)
        outButtons[nb++] = buttons[plan.unusedButtons[i]];
    for (int32_t i = 0; i < plan.unusedAxisCount; ++i)
        outAxes[na++] = axes[plan.unusedAxes[i]];
    pad->Resize(nb, na);
    pad->UpdateValues(outButtons, outAxes);
}

// Counts the records, including those that have no pad.
int32_t Input_DInputDeviceCount()
{
    int32_t n = 0;
    for (DInputDevice* d = s_devices; d; d = d->next)
        ++n;
    return n;
}
