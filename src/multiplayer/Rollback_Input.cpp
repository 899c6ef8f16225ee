/*
 * Packs the state of the local devices into a bit block and unpacks players' blocks into script
 * structs with value, pressed and released members. A definition, given by a script or the default
 * keys, is sorted and yields the names and widths that encoder and decoder both walk in the same
 * order. RollbackInput_EncodeLocal fills the local block; the synced blocks are exposed as raw
 * pointers, and RollbackInput_AdvanceHistory splits them into a current and a previous block per
 * player. RollbackInput_GetInputStruct then compares those two. It all shares one InputStore,
 * whose buffers must be resized after the input size or the player count changes.
 */
#include "multiplayer/Rollback_Input.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableMap.h"
#include "Files/Input/Input_Gamepad.h"
#include "Files/Input/Input_State.h"
#include "multiplayer_lib/Rollback_State.h"

namespace {

constexpr int32_t kGamepadTriggerLeft = 32775;
constexpr int32_t kGamepadTriggerRight = 32776;
constexpr int32_t kGamepadAxisFirst = 32785;
constexpr int32_t kGamepadAxisLast = 32788;
// Analogue values travel as whole steps. An axis from -1 to 1 becomes 0 to 500, so rest is 250 and
// decodes as 250 / 500 * 2 - 1 = 0. A trigger from 0 to 1 becomes 0 to 250.
constexpr float kAxisRange = 500.0f;
constexpr float kTriggerRange = 250.0f;
// Members as scripts make them: writable, enumerable, configurable.
constexpr uint32_t kMemberFlags = 7;

// The decoder's member names of one binding, made when the definition changes.
struct DecodeNames {
    // Joined once here, so that decoding a frame builds no strings for the bindings.
    std::string name, pressed, released;
    int32_t slot;  // first binding with this label: members shared by a label
    int32_t width;
    bool key;      // a keyboard key: read straight from the input state
};

// The module's whole state apart from the room mapper. bindings and names run in parallel by
// index, so code that changes bindings must call RollbackInput_SortDefinition before anything
// encodes or decodes.
struct InputStore {
    std::vector<InputBinding> bindings;
    std::vector<DecodeNames> names;  // one per binding
    // Bytes per player, rounded up from the bit total; also the stride of the synced buffers.
    int32_t inputSize = 0;
    std::vector<uint8_t> localInput;
    int32_t playerCount = 0;
    // One block per player, the copies the decoder reads; the synced buffers below hold the same
    // layout flat, player i starting at i * inputSize.
    std::vector<std::vector<uint8_t>> current;
    std::vector<std::vector<uint8_t>> previous;
    std::vector<uint8_t> syncedCurrent;
    std::vector<uint8_t> syncedPrevious;
    std::map<int32_t, std::vector<InputBinding>> mocks;
};

InputStore& Store()
{
    // Allocated on first use and not deleted, so no destructor runs at exit and the reference
    // stays valid for the life of the process.
    static InputStore* store = new InputStore;
    return *store;
}

RollbackRoomMapper s_roomMapper = nullptr;

bool IsMouseButton(int32_t code) { return code >= 1 && code <= 5; }
// The gap at 32775 and 32776 is the two triggers, which are encoded as analogue values instead of
// one bit.
bool IsGamepadButton(int32_t code) { return (code >= 32769 && code <= 32774) || (code >= 32777 && code <= 32784); }
bool IsTrigger(int32_t code) { return code == kGamepadTriggerLeft || code == kGamepadTriggerRight; }
bool IsAxis(int32_t code) { return code >= kGamepadAxisFirst && code <= kGamepadAxisLast; }
bool IsRoomCoord(int32_t code) { return code == ROLLBACK_CODE_ROOM_X || code == ROLLBACK_CODE_ROOM_Y; }
bool IsWindowCoord(int32_t code) { return code == ROLLBACK_CODE_WINDOW_X || code == ROLLBACK_CODE_WINDOW_Y; }

// Gamepad 0, only while a slot exists.
CGamepad* Pad() { return Gamepad_GetCount() > 0 ? Gamepad_Get(0) : nullptr; }

bool IsNumber(const RValue& v)
{
    const uint32_t k = v.Kind();
    return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64;
}

// The members of a struct with their values, in map order.
std::vector<std::pair<const char*, RValue*>> Members(const RValue* value)
{
    // The value pointers point into the struct's own map; use them before the struct changes.
    std::vector<std::pair<const char*, RValue*>> out;
    if (!value || value->Kind() != VALUE_OBJECT || !value->obj || !value->obj->varMap)
        return out;
    const VariableMap* map = value->obj->varMap;
    for (int32_t i = 0; i < map->bucketCount; ++i) {
        const VariableMapBucket& b = map->buckets[i];
        if (b.hash <= 0 || !b.slot || b.slot->Kind() == VALUE_UNSET || b.key == STATIC_STRUCT_INIT_ID)
            continue;
        const char* name = Variable_GetName(b.key);
        if (name)
            out.emplace_back(name, b.slot);
    }
    return out;
}

// Without a mapper both results stay window coordinates. With bothCoordinates false only the
// coordinate that code names is mapped, and the other keeps its window value.
void RoomMouse(int32_t* x, int32_t* y, bool bothCoordinates, int32_t code)
{
    const int32_t wx = g_IOInput.mouseX;
    const int32_t wy = g_IOInput.mouseY;
    *x = wx;
    *y = wy;
    if (!s_roomMapper)
        return;
    // Mock input maps the point as a whole, while the encoder maps one coordinate at a time. The
    // two agree only where the mapping of one coordinate does not depend on the other.
    if (bothCoordinates) {
        s_roomMapper(wx, wy, x, y, true);
        return;
    }
    // Each coordinate mapped with the other one taken as 0.
    int32_t unused = 0;
    if (code == ROLLBACK_CODE_ROOM_X)
        s_roomMapper(wx, 0, x, &unused, true);
    else
        s_roomMapper(0, wy, &unused, y, true);
}

// The encoded value of a code from the local devices.
uint32_t DeviceValue(int32_t code)
{
    if (IsMouseButton(code))
        return IO_MouseButtonDown(code, 0) ? 1 : 0;
    if (IsGamepadButton(code)) {
        CGamepad* pad = Pad();
        return pad && pad->ButtonDown(Gamepad_TranslateButton(0, code)) ? 1 : 0;
    }
    if (IsTrigger(code)) {
        CGamepad* pad = Pad();
        if (!pad)
            return 0;
        // The clamp bounds the result to 0 to 250, and the cast drops the fraction: 0.5 gives 125,
        // 0.999 gives 249.
        const float v = std::clamp(pad->GetButtonValue(Gamepad_TranslateButton(0, code)), 0.0f, 1.0f);
        return static_cast<uint32_t>(v * kTriggerRange);
    }
    if (IsAxis(code)) {
        CGamepad* pad = Pad();
        if (!pad)
            return 0;
        const float v = std::clamp(pad->GetAxisValue(Gamepad_TranslateAxis(0, code)), -1.0f, 1.0f);
        // Shifts the range to start at 0, since the block holds unsigned steps: -1 gives 0, 0
        // gives 250 and 1 gives 500.
        return static_cast<uint32_t>((v + 1.0f) * kAxisRange * 0.5f);
    }
    if (IsRoomCoord(code)) {
        int32_t x, y;
        RoomMouse(&x, &y, false, code);
        // A negative room coordinate wraps to unsigned here and comes back intact, because its
        // width is the full 32 bits and RollbackInput_ReadBits casts to int32_t.
        return static_cast<uint32_t>(code == ROLLBACK_CODE_ROOM_X ? x : y);
    }
    if (code == ROLLBACK_CODE_WINDOW_X)
        return static_cast<uint32_t>(g_IOInput.mouseX);
    if (code == ROLLBACK_CODE_WINDOW_Y)
        return static_cast<uint32_t>(g_IOInput.mouseY);
    if (code == ROLLBACK_CODE_WHEEL_UP)
        return IO_MouseWheelUp(0) ? 1 : 0;
    if (code == ROLLBACK_CODE_WHEEL_DOWN)
        return IO_MouseWheelDown(0) ? 1 : 0;
    // A code that no test above claims is treated as a keyboard key.
    return IO_KeyDown(code) ? 1 : 0;
}

void ResizeBlock(std::vector<uint8_t>& block, size_t size)
{
    // A block of the right size keeps its contents; one of another size is zeroed throughout, not
    // just in the added part.
    if (block.size() != size)
        block.assign(size, 0);
}

bool Bit(const std::vector<uint8_t>& block, int32_t p)
{
    // A position past the end reads as 0, so a short block counts as not held. Position 10 is byte
    // 1, bit 2.
    const size_t byte = static_cast<size_t>(p) / 8;
    return byte < block.size() && ((block[byte] >> (p % 8)) & 1);
}

}  // namespace

// The size sum, the encoder and the decoder all rest on these widths. Changing one moves the
// position of every binding after it, so peers must agree on them.
int32_t RollbackInput_Width(int32_t code)
{
    if (IsTrigger(code))
        return ROLLBACK_BITS_250;
    if (IsAxis(code))
        return ROLLBACK_BITS_500;
    if (IsRoomCoord(code))
        return 32;
    if (IsWindowCoord(code))
        return ROLLBACK_BITS_16000;
    return 1;
}

void RollbackInput_Define(const RValue* definition)
{
    const auto members = Members(definition);
    if (members.empty()) {
        Error_Report("Empty input definition.");
        return;
    }
    // Built aside: a refused definition, or a report that throws, keeps the old one.
    std::vector<InputBinding> bindings;
    int32_t totalBits = 0;
    auto add = [&](const char* label, int32_t code) {
        for (const InputBinding& b : bindings)
            if (b.code == code) {
                Error_Report("Input definition contains constant %d twice which is not allowed.", code);
                break;
            }
        totalBits += RollbackInput_Width(code);
        // The size printed is the running total so far, not the width of this binding.
        g_OutputConsole.Output("Pushing '%s' with keycode '%d' to input definition, size %d bits.\n", label, code,
                               totalBits);
        bindings.push_back({label, code});
    };
    for (const auto& [label, value] : members) {
        if (IsNumber(*value)) {
            add(label, static_cast<int32_t>(value->AsReal()));
        } else if (value->Kind() == VALUE_ARRAY && value->arr) {
            // An array binds several codes to one label: "left" with 37 and 65 makes two bindings,
            // each with its own bit, that decode into the same members.
            ValueArray* array = value->arr;
            for (int32_t i = 0; i < array->Length(); ++i) {
                const RValue* element = array->ItemAt(i);
                if (IsNumber(*element))
                    add(label, static_cast<int32_t>(element->AsReal()));
                else
                    Error_Report("Input definition with label %s is not a real value or array of reals.", label);
            }
        } else {
            Error_Report("Input definition with label %s is not a real value or array of reals.", label);
        }
    }
    // Rounds up to whole bytes: 12 keys take 12 bits, and (12 + 7) / 8 gives 2 bytes.
    const int32_t bytes = (totalBits + 7) / 8;
    if (bytes > ROLLBACK_MAX_INPUT_BYTES) {
        Error_Report("Input definition needs %d bytes per player, more than the %d allowed.", bytes,
                     ROLLBACK_MAX_INPUT_BYTES);
        return;
    }
    // Nothing in the store changes before this point. The per-player and synced buffers keep their
    // old sizes until RollbackInput_Resize runs.
    InputStore& s = Store();
    s.bindings = std::move(bindings);
    RollbackInput_SortDefinition();
    s.inputSize = bytes;
}

// Ordering by code makes the bit layout independent of the order in which the struct's map lists
// its members. The names are rebuilt from the sorted list because their index must match.
void RollbackInput_SortDefinition()
{
    InputStore& s = Store();
    std::stable_sort(s.bindings.begin(), s.bindings.end(),
                     [](const InputBinding& a, const InputBinding& b) { return a.code < b.code; });
    s.names.clear();
    for (size_t i = 0; i < s.bindings.size(); ++i) {
        const std::string& label = s.bindings[i].label;
        int32_t slot = int32_t(i);
        // Finds the first binding with the same label and takes over its slot. With "left" on 37
        // at index 0 and on 65 at index 1, both get slot 0.
        for (size_t j = 0; j < i; ++j)
            if (s.bindings[j].label == label) {
                slot = s.names[j].slot;
                break;
            }
        const int32_t code = s.bindings[i].code;
        // The fast path indexes keyDown directly, so the code must lie within 0 to IO_KEYS - 1;
        // anything else goes through DeviceValue.
        const bool key = !IsMouseButton(code) && !IsGamepadButton(code) && !IsTrigger(code) && !IsAxis(code) &&
                         !IsRoomCoord(code) && !IsWindowCoord(code) && code != ROLLBACK_CODE_WHEEL_UP &&
                         code != ROLLBACK_CODE_WHEEL_DOWN && code >= 0 && code < IO_KEYS;
        s.names.push_back({label, label + "_pressed", label + "_released", slot, RollbackInput_Width(code), key});
    }
}

// Falls back to twelve keys when no definition exists; an existing one is left alone.
void RollbackInput_EnsureDefinition()
{
    InputStore& s = Store();
    if (!s.bindings.empty())
        return;
    s.bindings = {{"w", 87},     {"a", 65},  {"s", 83},    {"d", 68},   {"z", 90},    {"x", 88},
                  {"c", 67},     {"space", 32}, {"up", 38}, {"left", 37}, {"down", 40}, {"right", 39}};
    RollbackInput_SortDefinition();
    // Counting bindings as bits works because each default is a one-bit key. A trigger, axis or
    // coordinate among them would need the sum of widths.
    s.inputSize = static_cast<int32_t>((s.bindings.size() + 7) / 8);
}

// Mocks are read straight from the devices while decoding and take no room in the block, so
// neither sorting nor the byte limit applies. The player count is not consulted, so a mock may be
// defined before RollbackInput_Resize.
void RollbackInput_DefineMock(int32_t playerId, const RValue* definition)
{
    const auto members = Members(definition);
    if (members.empty()) {
        Error_Report("Empty mock input definition for player_id %d.", playerId);
        return;
    }
    std::vector<InputBinding> list;
    for (const auto& [label, value] : members) {
        if (!IsNumber(*value))
            Error_Report("Mock definition contains non-real value.");
        const int32_t code = static_cast<int32_t>(value->AsReal());
        g_OutputConsole.Output("Pushing '%s' with keycode '%d' to mock input definition for player_id %d.\n", label,
                               code, playerId);
        list.push_back({label, code});
    }
    // Replaces the player's earlier list as a whole; the two are not merged.
    Store().mocks[playerId] = std::move(list);
}

// Run this after the definition or the number of players changes. Added players start with zeroed
// blocks, and a negative count is taken as 0.
void RollbackInput_Resize(int32_t players)
{
    InputStore& s = Store();
    if (players < 0)
        players = 0;
    s.playerCount = players;
    const size_t size = static_cast<size_t>(s.inputSize);
    ResizeBlock(s.localInput, size);
    s.current.resize(static_cast<size_t>(players));
    s.previous.resize(static_cast<size_t>(players));
    for (int32_t i = 0; i < players; ++i) {
        ResizeBlock(s.current[i], size);
        ResizeBlock(s.previous[i], size);
    }
    // The flat buffers depend on the player count too, so a changed total clears them even where
    // the per-player blocks above kept their contents.
    ResizeBlock(s.syncedCurrent, size * static_cast<size_t>(players));
    ResizeBlock(s.syncedPrevious, size * static_cast<size_t>(players));
}

// Ends a session but keeps the definition and the local and synced buffers. With the count at 0,
// RollbackInput_GetInputStruct reports any player id as out of range until the next resize.
void RollbackInput_Clear()
{
    InputStore& s = Store();
    s.mocks.clear();
    s.current.clear();
    s.previous.clear();
    s.playerCount = 0;
}

void RollbackInput_EncodeLocal()
{
    InputStore& s = Store();
    ResizeBlock(s.localInput, static_cast<size_t>(s.inputSize));
    uint8_t* out = s.localInput.data();
    // Bits are only ever OR-ed in below, so last frame's must be wiped first.
    memset(out, 0, s.localInput.size());
    const size_t bits = s.localInput.size() * 8;
    size_t p = 0;
    for (size_t b = 0; b < s.bindings.size(); ++b) {
        const DecodeNames& info = s.names[b];
        const int32_t w = info.width;
        if (p + static_cast<size_t>(w) > bits)
            break;
        if (info.key) {
            if (g_IOInput.keyDown[s.bindings[b].code])
                out[p / 8] |= static_cast<uint8_t>(1u << (p % 8));
            ++p;
            continue;
        }
        const uint32_t value = DeviceValue(s.bindings[b].code);
        // Writes the highest bit at the lowest position. The value 5 in 8 bits at position 8 sets
        // positions 13 and 15, which makes byte 1 equal 0xA0.
        for (int32_t i = 0; i < w; ++i) {
            if ((value >> (w - 1 - i)) & 1)
                out[(p + i) / 8] |= static_cast<uint8_t>(1u << ((p + i) % 8));
        }
        p += static_cast<size_t>(w);
    }
}

// The inverse of the encoder's loop: it shifts bits in from the highest down and moves position
// past the value. There is no bounds check, so the caller must make sure that the whole width lies
// inside the block.
int32_t RollbackInput_ReadBits(const uint8_t* block, int32_t code, int32_t* position)
{
    const int32_t w = RollbackInput_Width(code);
    uint32_t value = 0;
    for (int32_t i = 0; i < w; ++i) {
        const int32_t p = *position + i;
        value = (value << 1) | ((block[p / 8] >> (p % 8)) & 1u);
    }
    *position += w;
    return static_cast<int32_t>(value);
}

// Call once per synced frame. A second call without new input makes current and previous equal,
// which loses the pressed and released edges. The per-player blocks must already have the current
// input size.
void RollbackInput_AdvanceHistory()
{
    InputStore& s = Store();
    const size_t size = static_cast<size_t>(s.inputSize);
    for (int32_t i = 0; i < s.playerCount; ++i) {
        const size_t at = static_cast<size_t>(i) * size;
        if (at + size > s.syncedCurrent.size() || at + size > s.syncedPrevious.size())
            break;
        memcpy(s.previous[i].data(), s.syncedPrevious.data() + at, size);
        memcpy(s.current[i].data(), s.syncedCurrent.data() + at, size);
    }
    // Must come after the copies, which still need the older frame from syncedPrevious.
    s.syncedPrevious = s.syncedCurrent;
}

void RollbackInput_GetInputStruct(RValue* result, int32_t playerId, bool useMocks)
{
    ZRObjectBase* out = Value_MakeStruct(result);
    InputStore& s = Store();
    if (playerId < 0 || playerId >= s.playerCount) {
        Error_Report("Input player_id %d is out of range.", playerId);
        return;
    }
    // Among bindings sharing a label the first non-zero value wins: per
    // label slot, whether each of its three members is set and non-zero.
    const size_t count = s.bindings.size();
    // Three marks per slot: 0 is not set yet, 1 is set to zero, 2 is set to non-zero. Slot 2's
    // pressed member is at 2 * 3 + 1 = 7.
    std::vector<uint8_t> done(count * 3, 0);
    auto put = [&](const DecodeNames& n, int32_t member, double value) {
        uint8_t& mark = done[static_cast<size_t>(n.slot) * 3 + static_cast<size_t>(member)];
        // Keeps a held key from being overwritten by an idle one: with 37 held and 65 up, "left"
        // stays 1.
        if (mark == 2)
            return;
        mark = value != 0.0 ? 2 : 1;
        const std::string& name = member == 0 ? n.name : member == 1 ? n.pressed : n.released;
        out->SetRealByName(name.c_str(), value, kMemberFlags);
    };
    const std::vector<uint8_t>& cur = s.current[playerId];
    const std::vector<uint8_t>& prev = s.previous[playerId];
    const int32_t bits = s.inputSize * 8;
    int32_t p = 0;
    for (size_t i = 0; i < count; ++i) {
        const InputBinding& b = s.bindings[i];
        const DecodeNames& n = s.names[i];
        const int32_t w = RollbackInput_Width(b.code);
        // Bindings from the first one that does not fit get no members from the block.
        if (p + w > bits || static_cast<int32_t>(cur.size()) < s.inputSize)
            break;
        // Coordinates, triggers and axes get a value only, without pressed and released members;
        // RollbackInput_ReadBits moves p for them.
        if (IsRoomCoord(b.code) || IsWindowCoord(b.code)) {
            put(n, 0, RollbackInput_ReadBits(cur.data(), b.code, &p));
        } else if (IsTrigger(b.code)) {
            put(n, 0, static_cast<float>(RollbackInput_ReadBits(cur.data(), b.code, &p)) / kTriggerRange);
        } else if (IsAxis(b.code)) {
            put(n, 0, static_cast<float>(RollbackInput_ReadBits(cur.data(), b.code, &p)) / kAxisRange * 2.0f - 1.0f);
        } else {
            const bool c = Bit(cur, p);
            const bool q = Bit(prev, p);
            put(n, 0, c ? 1 : 0);
            // Edges are taken per binding, not per label: if 65 goes down while 37 is already
            // held, "left_pressed" is still 1.
            put(n, 1, c && !q ? 1 : 0);
            put(n, 2, q && !c ? 1 : 0);
            ++p;
        }
    }
    if (!useMocks)
        return;
    // Mocks come last and write without the marks, so they replace decoded members of the same
    // label, even with zero or false. Their values come from this machine's devices, not from the
    // synced block.
    auto mock = s.mocks.find(playerId);
    if (mock == s.mocks.end())
        return;
    auto flags = [&](const std::string& label, bool down, bool pressed, bool released) {
        out->SetBoolByName(label.c_str(), down, kMemberFlags);
        out->SetBoolByName((label + "_pressed").c_str(), pressed, kMemberFlags);
        out->SetBoolByName((label + "_released").c_str(), released, kMemberFlags);
    };
    for (const InputBinding& b : mock->second) {
        const int32_t code = b.code;
        if (IsMouseButton(code)) {
            flags(b.label, IO_MouseButtonDown(code, 0), IO_MouseButtonPressed(code, 0), IO_MouseButtonReleased(code, 0));
        } else if (IsGamepadButton(code)) {
            // Without a gamepad the members decoded from the block stay as they are.
            if (CGamepad* pad = Pad()) {
                const int32_t button = Gamepad_TranslateButton(0, code);
                flags(b.label, pad->ButtonDown(button), pad->ButtonPressed(button), pad->ButtonReleased(button));
            }
        } else if (IsTrigger(code)) {
            if (CGamepad* pad = Pad())
                out->SetRealByName(b.label.c_str(), pad->GetButtonValue(Gamepad_TranslateButton(0, code)), kMemberFlags);
        } else if (IsAxis(code)) {
            if (CGamepad* pad = Pad())
                out->SetRealByName(b.label.c_str(), pad->GetAxisValue(Gamepad_TranslateAxis(0, code)), kMemberFlags);
        } else if (IsRoomCoord(code)) {
            int32_t x, y;
            RoomMouse(&x, &y, true, code);
            out->SetRealByName(b.label.c_str(), code == ROLLBACK_CODE_ROOM_X ? x : y, kMemberFlags);
        } else if (IsWindowCoord(code)) {
            out->SetRealByName(b.label.c_str(), code == ROLLBACK_CODE_WINDOW_X ? g_IOInput.mouseX : g_IOInput.mouseY, kMemberFlags);
        } else {
            flags(b.label, IO_KeyDown(code), IO_KeyPressed(code), IO_KeyReleased(code));
        }
    }
}

const std::vector<InputBinding>& RollbackInput_Bindings() { return Store().bindings; }
int32_t RollbackInput_Size() { return Store().inputSize; }
int32_t RollbackInput_PlayerCount() { return Store().playerCount; }
// This and the synced pointers below refer to the vectors' own storage; fetch them again after a
// resize.
uint8_t* RollbackInput_LocalInput() { return Store().localInput.data(); }
uint8_t* RollbackInput_SyncedCurrent() { return Store().syncedCurrent.data(); }
uint8_t* RollbackInput_SyncedPrevious() { return Store().syncedPrevious.data(); }
int32_t RollbackInput_SyncedSize() { return static_cast<int32_t>(Store().syncedCurrent.size()); }

// Passing null brings back plain window coordinates.
void RollbackInput_SetRoomMapper(RollbackRoomMapper mapper) { s_roomMapper = mapper; }

// Unlike RollbackInput_Clear, this also drops the definition and the buffers; the room mapper
// stays installed.
void RollbackInput_ResetForTest()
{
    RollbackInput_Clear();
    InputStore& s = Store();
    s.bindings.clear();
    s.names.clear();
    s.inputSize = 0;
    s.localInput.clear();
    s.syncedCurrent.clear();
    s.syncedPrevious.clear();
}
