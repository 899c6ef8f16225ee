// Controller mapping text both ways, the database and the evaluation of a
// standard input.
//
// Checks on mapping text, which comes from outside: a line needs two commas
// before anything is allocated; every number is decimal digits that fit an
// int32 (anything else is an unparseable value, logged, binding unchanged);
// lines are split without a length limit and the last line needs no line
// feed. Bound indices are not checked here: the evaluation reads a raw
// value only below the pad's own counts.
#include "Files/Input/Input_GamepadMapping.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "Files/Base/Base_Console.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Support/Support_Env.h"
#include "Platform/MemoryManager.h"
#include "Shim/XInput/XInput.h"

namespace {

// The position of a name is its MAPPING_ value and its index into bindings, so the order must
// match the enum. Each stick axis is followed by its "+" and "-" halves, which GamepadMapping_Plan
// reaches as input + 1 and input + 2.
const char* const kInputNames[MAPPING_INPUT_COUNT] = {
    "a",         "b",       "x",       "y",         "leftshoulder", "rightshoulder", "lefttrigger",
    "righttrigger", "guide", "start",  "leftstick", "rightstick",   "dpup",          "dpdown",
    "dpleft",    "dpright", "leftx",   "+leftx",    "-leftx",       "lefty",         "+lefty",
    "-lefty",    "rightx",  "+rightx", "-rightx",   "righty",       "+righty",       "-righty",
    "back",      "misc1",   "misc2",   "misc3",     "misc4",        "paddle1",       "paddle2",
    "paddle3",   "paddle4", "touchpad", "misc5",    "misc6",
};

// Head of a singly linked list, newest entry first. The list owns its entries until
// GamepadMapping_ClearDatabase.
GamepadMapping* s_database = nullptr;

// The line may be a slice of a larger buffer with no terminator, so it is printed by length. The
// cap also keeps the length within the int that %.*s expects.
void LogBadLine(const char* line, size_t length)
{
    g_OutputConsole.Output("Unable to parse mapping string - %.*s\n", int(length > 2048 ? 2048 : length), line);
}

// Decimal digits into an int32; false on no digit or overflow. p advances.
bool ReadNumber(const char*& p, const char* end, int32_t& out)
{
    if (p >= end || *p < '0' || *p > '9')
        return false;
    int64_t v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        // Checked after each digit, so the 64-bit value itself can never overflow. 2147483647
        // passes and 2147483648 fails, with out left unchanged.
        if (v > INT32_MAX)
            return false;
        ++p;
    }
    out = int32_t(v);
    return true;
}

// One value ("+a2", "b3", "h0.4", "a0~") into binding; false leaves it.
bool ReadValue(const char* p, const char* end, GamepadBinding& binding)
{
    // Works on a copy and stores it only at the end, so a value that fails halfway leaves the
    // previous binding whole. Flags start from zero, since a repeated key must not inherit the
    // sign or inversion of the earlier one.
    GamepadBinding b = binding;
    b.flags = 0;
    if (p < end && (*p == '+' || *p == '-')) {
        b.flags = *p == '+' ? BINDING_POSITIVE : BINDING_NEGATIVE;
        ++p;
    }
    if (p >= end)
        return false;
    const char letter = *p++;
    int32_t n = 0;
    switch (letter) {
    // "-a2~" becomes axis 2 with BINDING_NEGATIVE and BINDING_INVERTED set: the sign was taken
    // before the letter, the tilde follows the number.
    case 'a':
        if (!ReadNumber(p, end, n))
            return false;
        b.kind = BINDING_AXIS;
        b.index = n;
        if (p < end && *p == '~')
            b.flags |= BINDING_INVERTED;
        break;
    case 'b':
        if (!ReadNumber(p, end, n))
            return false;
        b.kind = BINDING_BUTTON;
        b.index = n;
        break;
    // A hat needs both numbers: "h0.4" is hat 0 with mask 4, while "h0" fails for want of the dot.
    case 'h': {
        int32_t mask = 0;
        if (!ReadNumber(p, end, n) || p >= end || *p != '.')
            return false;
        ++p;
        if (!ReadNumber(p, end, mask))
            return false;
        b.kind = BINDING_HAT;
        b.index = n;
        b.hatMask = mask;
        break;
    }
    default:
        return false;
    }
    binding = b;
    return true;
}

// The length must match as well as the letters, so "leftx" cannot stop at "leftshoulder" or match
// "+leftx". Case is ignored. Returns -1 for an unknown key, which the parser skips without
// logging.
int32_t InputByName(const char* key, size_t length)
{
    for (int32_t i = 0; i < MAPPING_INPUT_COUNT; ++i)
        if (std::strlen(kInputNames[i]) == length && strncasecmp(kInputNames[i], key, length) == 0)
            return i;
    return -1;
}

bool SameNoCase(const char* a, size_t length, const char* b)
{
    return std::strlen(b) == length && strncasecmp(a, b, length) == 0;
}

// An unrecognised platform counts as Windows, the same as an explicit "windows", so such a line
// remains eligible in GamepadMapping_FindByGuid.
int32_t PlatformCode(const char* value, size_t length)
{
    if (SameNoCase(value, length, "windows"))
        return MAPPING_PLATFORM_WINDOWS;
    if (SameNoCase(value, length, "mac os x"))
        return MAPPING_PLATFORM_MACOS;
    if (SameNoCase(value, length, "linux"))
        return MAPPING_PLATFORM_LINUX;
    if (SameNoCase(value, length, "android"))
        return MAPPING_PLATFORM_ANDROID;
    return MAPPING_PLATFORM_WINDOWS;
}

void AppendNumber(std::string& out, int32_t n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", n);
    out += text;
}

}  // namespace

const char* GamepadMapping_InputName(int32_t input)
{
    return input >= 0 && input < MAPPING_INPUT_COUNT ? kInputNames[input] : nullptr;
}

// Reads "guid,name,key:value,..." from a slice that need not be terminated. The caller owns the
// result until it passes it to GamepadMapping_Add; otherwise GamepadMapping_Delete frees it. The
// GUID and name are copied, so the text may be freed afterwards.
GamepadMapping* GamepadMapping_Parse(const char* line, size_t length)
{
    if (line == nullptr)
        return nullptr;
    const char* end = line + length;
    const char* comma1 = static_cast<const char*>(std::memchr(line, ',', length));
    const char* comma2 = comma1 ? static_cast<const char*>(std::memchr(comma1 + 1, ',', size_t(end - comma1 - 1)))
                                : nullptr;
    // Without two commas there is no complete GUID and name, so the line is refused before the
    // mapping is allocated.
    if (comma2 == nullptr) {
        LogBadLine(line, length);
        return nullptr;
    }
    auto* m = new GamepadMapping;
    m->guid.assign(line, size_t(comma1 - line));
    m->name.assign(comma1 + 1, size_t(comma2 - comma1 - 1));
    const char* field = comma2 + 1;
    while (field < end) {
        const char* fieldEnd = static_cast<const char*>(std::memchr(field, ',', size_t(end - field)));
        if (fieldEnd == nullptr)
            fieldEnd = end;
        const char* colon = static_cast<const char*>(std::memchr(field, ':', size_t(fieldEnd - field)));
        // A field without a colon ends the parse, and the bindings read so far are kept. A
        // trailing comma never gets here, because field has then already reached end.
        if (colon == nullptr)
            break;
        const size_t keyLength = size_t(colon - field);
        const char* value = colon + 1;
        const size_t valueLength = size_t(fieldEnd - value);
        if (SameNoCase(field, keyLength, "platform")) {
            m->platform = PlatformCode(value, valueLength);
        } else if (const int32_t input = InputByName(field, keyLength); input >= 0 && valueLength > 0) {
            // A bad value costs only its own binding; the loop goes on with the next field.
            if (!ReadValue(value, fieldEnd, m->bindings[input]))
                g_OutputConsole.Output("Unable to parse gamepad mapping value - %.*s", int(valueLength > 256 ? 256 : valueLength),
                                       value);
        }
        field = fieldEnd + 1;
    }
    return m;
}

GamepadMapping* GamepadMapping_Parse(const char* line)
{
    return line ? GamepadMapping_Parse(line, std::strlen(line)) : nullptr;
}

// Splits the text into lines, parses each one and adds it to the database. Returns how many were
// added; lines that fail to parse are not counted.
int32_t GamepadMapping_ParseText(const char* text, size_t length)
{
    if (text == nullptr)
        return 0;
    int32_t added = 0;
    size_t i = 0;
    while (i < length) {
        // Skips a whole run of line breaks, which covers "\r\n" pairs and blank lines alike.
        while (i < length && (text[i] == '\r' || text[i] == '\n'))
            ++i;
        size_t start = i;
        while (i < length && text[i] != '\r' && text[i] != '\n')
            ++i;
        // An empty slice occurs only when the text ends in line breaks. Lines starting with '#'
        // are comments.
        if (i == start || text[start] == '#')
            continue;
        if (GamepadMapping* m = GamepadMapping_Parse(text + start, i - start)) {
            GamepadMapping_Add(m);
            ++added;
        }
    }
    return added;
}

// Tries the save area first and the bundle only if that gives nothing, so a file in the save area
// takes the place of a bundled one with the same name.
int32_t GamepadMapping_LoadFile(const char* name)
{
    if (name == nullptr || *name == '\0')
        return 0;
    uint32_t size = 0;
    void* block = LoadSave_ReadSaveFile(name, &size);
    if (block == nullptr)
        block = LoadSave_ReadBundleFile(name, &size);
    if (block == nullptr)
        return 0;
    const int32_t added = GamepadMapping_ParseText(static_cast<const char*>(block), size);
    MEM_FREE(block);
    return added;
}

// Writes the form GamepadMapping_Parse reads, for example
// "<guid>,Pad,platform:Windows,a:b0,leftx:a0~,dpup:h0.1,". The trailing comma is harmless to the
// parser, and unbound inputs are left out.
std::string GamepadMapping_ToString(const GamepadMapping& m)
{
    std::string out = m.guid;
    out += ',';
    out += m.name;
    out += ",platform:";
    switch (m.platform) {
    case MAPPING_PLATFORM_MACOS: out += "Mac OS X"; break;
    case MAPPING_PLATFORM_ANDROID: out += "android"; break;
    case MAPPING_PLATFORM_LINUX: out += "linux"; break;
    default: out += "Windows"; break;
    }
    out += ',';
    for (int32_t i = 0; i < MAPPING_INPUT_COUNT; ++i) {
        const GamepadBinding& b = m.bindings[i];
        if (b.kind == BINDING_NONE)
            continue;
        out += kInputNames[i];
        out += ':';
        if (b.flags & BINDING_POSITIVE)
            out += '+';
        else if (b.flags & BINDING_NEGATIVE)
            out += '-';
        out += b.kind == BINDING_AXIS ? 'a' : b.kind == BINDING_BUTTON ? 'b' : 'h';
        AppendNumber(out, b.index);
        if (b.kind == BINDING_HAT) {
            out += '.';
            AppendNumber(out, b.hatMask);
        }
        if (b.kind == BINDING_AXIS && (b.flags & BINDING_INVERTED))
            out += '~';
        out += ',';
    }
    return out;
}

// Takes ownership and links the mapping in at the head. Null is accepted, so a failed parse can be
// passed straight in. An entry already owned is ignored, because linking it twice would corrupt
// the list.
void GamepadMapping_Add(GamepadMapping* mapping)
{
    if (mapping == nullptr || mapping->ownedByDatabase)
        return;
    mapping->ownedByDatabase = true;
    mapping->next = s_database;
    s_database = mapping;
}

int32_t GamepadMapping_AddBuiltIn()
{
    std::vector<std::string> lines;
    ShimXInput_ReadBuiltInMappings(lines);
    int32_t added = 0;
    for (const std::string& line : lines)
        if (GamepadMapping* m = GamepadMapping_Parse(line.c_str(), line.size())) {
            GamepadMapping_Add(m);
            ++added;
        }
    return added;
}

// The order sets the priority: entries go in at the head and the search takes the first match. For
// the same GUID the environment variable therefore beats gamecontrollerdb.txt, which beats the
// built-in lines.
void GamepadMapping_LoadDatabase()
{
    GamepadMapping_AddBuiltIn();
    GamepadMapping_LoadFile("gamecontrollerdb.txt");
    if (char* env = Platform_GetEnvUTF8("SDL_GAMECONTROLLERCONFIG")) {
        GamepadMapping_Add(GamepadMapping_Parse(env));
        MEM_FREE(env);
    }
}

// The returned entry still belongs to the database and is valid only until
// GamepadMapping_ClearDatabase. Entries for macOS and Android are passed over.
const GamepadMapping* GamepadMapping_FindByGuid(const uint8_t guid[16])
{
    char hex[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", guid[i]);
    for (const GamepadMapping* m = s_database; m; m = m->next)
        if ((m->platform == MAPPING_PLATFORM_WINDOWS || m->platform == MAPPING_PLATFORM_LINUX) &&
            strcasecmp(m->guid.c_str(), hex) == 0)
            return m;
    return nullptr;
}

const GamepadMapping* GamepadMapping_First() { return s_database; }

void GamepadMapping_ClearDatabase()
{
    while (s_database) {
        GamepadMapping* next = s_database->next;
        // The next pointer has to be saved before this, since it lives inside the entry being
        // deleted.
        delete s_database;
        s_database = next;
    }
}

// Frees private mappings only. A caller may pass a database entry or null without checking which
// kind it holds.
void GamepadMapping_Delete(GamepadMapping* mapping)
{
    if (mapping && !mapping->ownedByDatabase)
        delete mapping;
}

// Output order of the mapped buttons. GamepadMapping_Plan numbers its outputs by position here,
// with the axes of the next table following on, so reordering changes the meaning of every output
// number.
const int32_t g_MappedButtonInputs[MAPPED_BUTTONS] = {
    MAPPING_A,        MAPPING_B,         MAPPING_X,          MAPPING_Y,           MAPPING_LEFTSHOULDER,
    MAPPING_RIGHTSHOULDER, MAPPING_LEFTTRIGGER, MAPPING_RIGHTTRIGGER, MAPPING_BACK, MAPPING_START,
    MAPPING_LEFTSTICK, MAPPING_RIGHTSTICK, MAPPING_DPUP,       MAPPING_DPDOWN,      MAPPING_DPLEFT,
    MAPPING_DPRIGHT,  MAPPING_GUIDE,     MAPPING_MISC1,      MAPPING_MISC2,       MAPPING_MISC3,
    MAPPING_MISC4,    MAPPING_PADDLE1,   MAPPING_PADDLE2,    MAPPING_PADDLE3,     MAPPING_PADDLE4,
    MAPPING_TOUCHPAD, MAPPING_MISC5,     MAPPING_MISC6,
};
const int32_t g_MappedAxisInputs[MAPPED_AXES] = {MAPPING_LEFTX, MAPPING_LEFTY, MAPPING_RIGHTX, MAPPING_RIGHTY};

// Compiles the bindings into a compact list, built on first use and then cached in the mapping.
// Later changes to the bindings would not show in a plan already built, so they must be complete
// before the first call.
const GamepadMappingPlan& GamepadMapping_Plan(const GamepadMapping& m)
{
    if (m.plan)
        return *m.plan;
    auto plan = std::make_unique<GamepadMappingPlan>();
    int32_t terms = 0;
    auto addTerm = [&](int32_t input) {
        // Unbound inputs add nothing, and an input is added at most once, so the terms cannot
        // outnumber the inputs.
        if (m.bindings[input].kind != BINDING_NONE)
            plan->terms[terms++] = GamepadPlanTerm{m.bindings[input], input};
    };
    for (int32_t o = 0; o < MAPPED_BUTTONS + MAPPED_AXES; ++o) {
        const int32_t input = o < MAPPED_BUTTONS ? g_MappedButtonInputs[o] : g_MappedAxisInputs[o - MAPPED_BUTTONS];
        const int32_t first = terms;
        const bool stick = GamepadMapping_IsStick(input);
        // The two halves go in before the full axis, so a stick output can have up to three terms,
        // in the order "+", "-", whole.
        if (stick) {
            addTerm(input + 1);
            addTerm(input + 2);
        }
        addTerm(input);
        if (terms == first)
            continue;
        const GamepadBinding& only = plan->terms[first].binding;
        // Fast path: one plain binding of the natural kind, a button for a button or an axis for a
        // stick, needs only its raw index. "a:b0" qualifies; "leftx:a0~" does not, because its
        // inversion flag is set. The terms entry stays in place but no output refers to it.
        if (terms == first + 1 && plan->terms[first].input == input && only.flags == 0) {
            if (!stick && only.kind == BINDING_BUTTON) {
                plan->directButtons[plan->directButtonCount++] = {uint8_t(o), only.index};
                continue;
            }
            if (stick && only.kind == BINDING_AXIS) {
                plan->directAxes[plan->directAxisCount++] = {uint8_t(o), only.index};
                continue;
            }
        }
        // The general case stores where its run of terms starts and how long it is. With 5 terms
        // already present and both stick halves bound, first is 5 and the count is 2.
        plan->outputs[plan->outputCount++] = {uint8_t(o), uint8_t(first), uint8_t(terms - first), stick ? -1.0f : 0.0f};
    }
    // Lists the raw buttons and axes the mapping uses, for the two mask functions. An index used
    // by two inputs appears twice, which does no harm as the masks only set a byte to 1. Hats are
    // in neither list.
    for (const GamepadBinding& b : m.bindings) {
        if (b.kind == BINDING_BUTTON && b.index >= 0)
            plan->buttons[plan->buttonCount++] = b.index;
        else if (b.kind == BINDING_AXIS && b.index >= 0)
            plan->axes[plan->axisCount++] = b.index;
    }
    m.plan = std::move(plan);
    return *m.plan;
}

// Sets mask[i] to 1 for each raw axis the mapping reads and 0 elsewhere. Axes at or beyond length
// are skipped, so a mapping that names more axes than the pad has cannot write past the mask.
void GamepadMapping_GetAxisMask(const GamepadMapping& m, uint8_t* mask, int32_t length)
{
    std::memset(mask, 0, size_t(length > 0 ? length : 0));
    const GamepadMappingPlan& plan = GamepadMapping_Plan(m);
    for (int32_t i = 0; i < plan.axisCount; ++i)
        if (plan.axes[i] < length)
            mask[plan.axes[i]] = 1;
}

// The button counterpart of GamepadMapping_GetAxisMask, with the same bounds rule.
void GamepadMapping_GetButtonMask(const GamepadMapping& m, uint8_t* mask, int32_t length)
{
    std::memset(mask, 0, size_t(length > 0 ? length : 0));
    const GamepadMappingPlan& plan = GamepadMapping_Plan(m);
    for (int32_t i = 0; i < plan.buttonCount; ++i)
        if (plan.buttons[i] < length)
            mask[plan.buttons[i]] = 1;
}

void GamepadMapping_LogUnhandledKind(int32_t kind)
{
    g_OutputConsole.Output("Unhandled pEntry->type (%d) in getMappedPadValueForMappingInput()\n", kind);
}
