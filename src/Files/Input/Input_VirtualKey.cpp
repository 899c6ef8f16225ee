/*
 * Turns rectangles in GUI space into key and mouse-button input, keeping them in one heap table of
 * 128 slots that must be created before anything else has an effect. Each update maps the pointer
 * contacts into GUI space, collects the slots under them in a bit mask, and compares that with the
 * previous update's mask to tell entering, staying and leaving apart. The results are written
 * straight into the shared input state. Drawing and saving walk the same table, and a slot whose
 * flags are 0 counts as free throughout.
 */
#include "Files/Input/Input_VirtualKey.h"

#include <cstring>

#include "Files/Base/Base_CallLog.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Graphics/Graphics_ViewPort.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Input/Input_State.h"
#include "Platform/MemoryManager.h"

namespace {

constexpr int32_t kSaveMark = 854;

// Null before creation and after freeing, so code that walks the table tests it first.
VirtualKey* s_slots = nullptr;

// Slots under a contact, one bit per slot (all 128: a 32-bit mask would
// leave slots 32 and up dead).
struct OverMask {
    // Slot 70 is bit 6 of the second word: 70 >> 6 is 1 and 70 & 63 is 6. The index is not checked
    // here, so callers keep it within 0 to 127.
    uint64_t bits[2] = {0, 0};
    bool Test(int32_t i) const { return (bits[i >> 6] >> (i & 63)) & 1u; }
    void Set(int32_t i) { bits[i >> 6] |= uint64_t(1) << (i & 63); }
};
// The mask of the last update. Create and free clear it along with the table, so a new table
// starts with no contact remembered.
OverMask s_previous;

// Truncated towards zero; false for a value no int32 holds (a degenerate
// GUI transform), so the contact hits nothing.
inline bool Truncate(float v, int32_t* out)
{
    // The test is written so that NaN fails it too. Converting a float outside the range of int32
    // would be undefined behaviour.
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return false;
    *out = int32_t(v);
    return true;
}

// Key code 0 is excluded because it selects the mouse-button form.
inline bool KeyDrivable(int32_t key) { return key > 0 && key < IO_KEYS; }
inline bool ButtonDrivable(int32_t button) { return button >= 1 && button <= IO_MOUSE_BUTTONS; }

// Applies one slot's contact to the input state. over is the contact now, changed says it differs
// from the last update; a slot that is neither over nor changed writes nothing, so it does not
// disturb a key held by other means.
void Drive(const VirtualKey& k, bool over, bool changed)
{
    InputState& s = g_IOInput;
    if (k.key != 0) {
        // Codes past the key tables drive nothing.
        if (!KeyDrivable(k.key))
            return;
        // Down is written again on each update while the contact stays, pressed only on the update
        // it arrives.
        if (over) {
            s.keyDown[k.key] = 1;
            if (changed)
                s.keyPressed[k.key] = 1;
        } else if (changed) {
            s.keyDown[k.key] = 0;
            s.keyReleased[k.key] = 1;
        }
        return;
    }
    if (!ButtonDrivable(k.button))
        return;
    // Buttons count from 1 in a slot and from 0 in the state arrays, so button 1 writes entry 0.
    const int32_t b = k.button - 1;  // device 0
    if (over && changed)
        s.buttonPressed[b] = 1;
    else if (over)
        s.buttonDown[b] = 1;
    else if (changed)
        s.buttonReleased[b] = 1;
}

// Saved-game helpers: typed little-endian writes of the buffer.
void Put(IBuffer* buffer, int32_t type, int32_t n)
{
    RValue v = RValue::Real(n);
    buffer->Write(type, &v);
}

// False when the buffer cannot supply the value; n is then left as it was.
bool Get(IBuffer* buffer, int32_t type, int32_t* n)
{
    RValue v;
    if (buffer->Read(type, &v) != 0)
        return false;
    *n = Value_ToInt32(&v);
    return true;
}

void (*s_bracketSave)() = nullptr;
void (*s_bracketRestore)() = nullptr;

// Scopes the drawing state. Both ends make the same test, so the hooks must not be changed while a
// bracket is open, or the restore would not match the save. A single installed hook is ignored.
struct DrawBracket {
    DrawBracket()
    {
        if (s_bracketSave && s_bracketRestore)
            s_bracketSave();
        else
            RenderStateManager::SaveStates();
    }
    ~DrawBracket()
    {
        if (s_bracketSave && s_bracketRestore)
            s_bracketRestore();
        else
            RenderStateManager::RestoreStates();
    }
};

}  // namespace

void VirtualKey_CreateSlots()
{
    // Freeing first lets this be called again without leaking the old table. Pointers from
    // VirtualKey_Slot do not survive it.
    VirtualKey_FreeSlots();
    s_slots = static_cast<VirtualKey*>(MEM_ALLOC(sizeof(VirtualKey) * VIRTUAL_KEY_SLOTS));
    std::memset(s_slots, 0, sizeof(VirtualKey) * VIRTUAL_KEY_SLOTS);
    for (int32_t i = 0; i < VIRTUAL_KEY_SLOTS; ++i)
        s_slots[i].index = int16_t(i);
    s_previous = OverMask{};
}

void VirtualKey_FreeSlots()
{
    if (s_slots)
        MEM_FREE(s_slots);
    s_slots = nullptr;
    s_previous = OverMask{};
}

VirtualKey* VirtualKey_Slot(int32_t index)
{
    return s_slots && index >= 0 && index < VIRTUAL_KEY_SLOTS ? &s_slots[index] : nullptr;
}

VirtualKey* VirtualKey_FindFree()
{
    if (!s_slots)
        return nullptr;
    for (int32_t i = 0; i < VIRTUAL_KEY_SLOTS; ++i)
        if (s_slots[i].flags == 0)
            return &s_slots[i];
    return nullptr;
}

void VirtualKey_Fill(VirtualKey* slot, int32_t x, int32_t y, int32_t width, int32_t height, int32_t key)
{
    slot->x = x;
    slot->y = y;
    slot->width = width;
    slot->height = height;
    // Added in 64 bits because a signed 32-bit sum could overflow, which is undefined. The edges
    // are derived here once, so code that changes x or width later must also update right.
    slot->right = int32_t(int64_t(x) + width);
    slot->bottom = int32_t(int64_t(y) + height);
    slot->key = key;
    slot->flags = VIRTUAL_KEY_IN_USE;
    slot->reserved[0] = slot->reserved[1] = 0;
    slot->button = 0;
}

void VirtualKey_Delete(int32_t index)
{
    // Only the flags are cleared. The rest stays until VirtualKey_Fill overwrites it, and the
    // index is kept because Fill does not set it.
    if (VirtualKey* slot = VirtualKey_Slot(index))
        slot->flags = 0;
}

void VirtualKey_DeleteAll()
{
    CallLog_Record("VirtualKey_DeleteAll");
    if (!s_slots)
        return;
    for (int32_t i = 0; i < VIRTUAL_KEY_SLOTS; ++i)
        s_slots[i].flags = 0;
}

void VirtualKey_Update()
{
    if (!s_slots)
        return;
    OverMask now;
    const float* m = g_GuiState.guiInverse.m;
    // A negative state marks an active contact. It is set to 0 below even when it hit no key, so a
    // second call on the same snapshot would see no contacts.
    for (PointerRecord& r : g_IOPointerSnapshot.records) {
        if (r.state >= 0)
            continue;
        const float px = float(r.x), py = float(r.y);
        int32_t gx = 0, gy = 0;
        // The inverse GUI matrix is applied to a row vector, with the translation in elements 12
        // and 13. Truncation goes towards zero, so -0.5 becomes 0 and still hits a key starting at
        // 0.
        const bool inRange = Truncate(px * m[0] + py * m[4] + m[12], &gx) && Truncate(px * m[1] + py * m[5] + m[13], &gy);
        for (int32_t i = 0; inRange && i < VIRTUAL_KEY_SLOTS; ++i) {
            const VirtualKey& k = s_slots[i];
            // Left and top edges are inside, right and bottom are not: a key at x 10 with width 20
            // takes 10 to 29. Overlapping keys are all hit by one contact.
            if ((k.flags & VIRTUAL_KEY_IN_USE) && k.x <= gx && gx < k.right && k.y <= gy && gy < k.bottom)
                now.Set(i);
        }
        r.state = 0;
    }
    // Runs after all contacts are gathered, so a second finger on a key causes no new press and
    // lifting one of two causes no release.
    for (int32_t i = 0; i < VIRTUAL_KEY_SLOTS; ++i) {
        const VirtualKey& k = s_slots[i];
        if (k.flags & VIRTUAL_KEY_IN_USE)
            Drive(k, now.Test(i), now.Test(i) != s_previous.Test(i));
    }
    s_previous = now;
}

bool VirtualKey_WasOver(int32_t index)
{
    return index >= 0 && index < VIRTUAL_KEY_SLOTS && s_previous.Test(index);
}

void VirtualKey_SetDrawBracket(void (*save)(), void (*restore)())
{
    s_bracketSave = save;
    s_bracketRestore = restore;
}

void VirtualKey_Draw()
{
    CallLog_Record("VirtualKey_Draw");
    if (!s_slots)
        return;
    int32_t shown = 0;
    // The count sizes the vertex allocation, so this test and the one in the drawing loop must
    // stay the same.
    for (int32_t i = 0; i < VIRTUAL_KEY_SLOTS; ++i)
        if ((s_slots[i].flags & (VIRTUAL_KEY_IN_USE | VIRTUAL_KEY_SHOWN)) == (VIRTUAL_KEY_IN_USE | VIRTUAL_KEY_SHOWN))
            ++shown;
    if (shown == 0)
        return;
    const float displayW = float(g_BackBufferWidth), displayH = float(g_BackBufferHeight);
    float guiW = g_GuiState.guiWidth > 0 ? float(g_GuiState.guiWidth) : displayW;
    float guiH = g_GuiState.guiHeight > 0 ? float(g_GuiState.guiHeight) : displayH;
    // Keeps the divisions below from dividing by zero when neither the GUI nor the back buffer has
    // a size.
    if (guiW <= 0.0f)
        guiW = 1.0f;
    if (guiH <= 0.0f)
        guiH = 1.0f;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    GR_GetApplicationSurfaceRect(&left, &top, &right, &bottom);
    const float ox = float(left), oy = float(top);
    DrawBracket bracket;
    auto* v = static_cast<VertexTextured*>(
        VertexBuilder_AllocFull(PRIMITIVE_TRIANGLELIST, nullptr, int32_t(sizeof(VertexTextured)), 6 * shown));
    if (!v)
        return;
    for (int32_t i = 0; i < VIRTUAL_KEY_SLOTS; ++i) {
        const VirtualKey& k = s_slots[i];
        if ((k.flags & (VIRTUAL_KEY_IN_USE | VIRTUAL_KEY_SHOWN)) != (VIRTUAL_KEY_IN_USE | VIRTUAL_KEY_SHOWN))
            continue;
        // The surface's left offset is taken as the margin on both sides. With GUI width 640,
        // display width 1920 and offset 240, x 320 gives 320 / 640 * 1440 + 240 = 960.
        const float x1 = float(k.x) / guiW * (displayW - 2 * ox) + ox;
        const float x2 = float(k.right) / guiW * (displayW - 2 * ox) + ox;
        const float y1 = float(k.y) / guiH * (displayH - 2 * oy) + oy;
        const float y2 = float(k.bottom) / guiH * (displayH - 2 * oy) + oy;
        const float corners[6][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x2, y2}, {x1, y2}, {x1, y1}};
        for (const auto& c : corners)
            *v++ = VertexTextured{0.0f, 0.0f, 0xFFFFFFFFu, c[0], c[1], 0.5f};
    }
}

void VirtualKey_SaveState(IBuffer* buffer)
{
    if (!buffer)
        return;
    Put(buffer, BUFFER_S32, kSaveMark);
    Put(buffer, BUFFER_S32, VIRTUAL_KEY_SLOTS);
    for (int32_t i = 0; i < VIRTUAL_KEY_SLOTS; ++i) {
        // Without a table, empty slots with their own indices are written, so the block has the
        // same layout either way.
        const VirtualKey k = s_slots ? s_slots[i] : VirtualKey{0, int16_t(i), 0, 0, 0, 0, 0, 0, {0, 0}, 0, 0};
        Put(buffer, BUFFER_S16, k.flags);
        Put(buffer, BUFFER_S16, k.index);
        for (const int32_t n : {k.x, k.y, k.right, k.bottom, k.width, k.height, k.reserved[0], k.reserved[1], k.key,
                                k.button})
            Put(buffer, BUFFER_S32, n);
    }
}

bool VirtualKey_LoadState(IBuffer* buffer, bool apply)
{
    if (!buffer)
        return false;
    int32_t mark = 0, count = 0;
    if (!Get(buffer, BUFFER_S32, &mark) || mark != kSaveMark || !Get(buffer, BUFFER_S32, &count) ||
        count != VIRTUAL_KEY_SLOTS)
        return false;
    // Everything is read into a local copy first, so a block that ends early leaves the table
    // untouched.
    VirtualKey read[VIRTUAL_KEY_SLOTS];
    for (VirtualKey& k : read) {
        int32_t flags = 0, index = 0;
        int32_t n[10];
        if (!Get(buffer, BUFFER_S16, &flags) || !Get(buffer, BUFFER_S16, &index))
            return false;
        for (int32_t& word : n)
            if (!Get(buffer, BUFFER_S32, &word))
                return false;
        // The words follow the order in which VirtualKey_SaveState writes them, which is also the
        // member order, so all three must change together.
        k = VirtualKey{uint16_t(flags), int16_t(index), n[0], n[1], n[2], n[3], n[4], n[5], {n[6], n[7]}, n[8], n[9]};
    }
    if (!apply || !s_slots)
        return true;
    for (int32_t i = 0; i < VIRTUAL_KEY_SLOTS; ++i) {
        s_slots[i] = read[i];
        // A slot keeps its own index whatever the file says: the handle
        // of a key is its slot.
        s_slots[i].index = int16_t(i);
    }
    return true;
}
