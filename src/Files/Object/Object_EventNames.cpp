/*
 * Turns event and key numbers into readable text by range checks, a switch and linear searches of
 * the included name tables. Event_GetName picks a wording by event type and, for the three
 * keyboard types, calls Event_GetKeyName for the inner part. Composed texts go into per-thread
 * buffers and fixed ones are returned as constants, so a caller must use or copy a result before
 * its thread asks for another.
 */
#include "Files/Object/Object_EventNames.h"

#include <cstdio>

#include "Files/Object/Object_Main.h"

namespace {

#include "Files/Object/Object_EventNames.inc"

constexpr const char* kUnknown = "<unknown>";

// Thread-local rather than shared: an error text may be built on any thread.
thread_local char t_eventName[512];
// Separate from t_eventName because Event_GetName formats a key name into that buffer; snprintf
// must not read from the buffer it writes.
thread_local char t_keyName[64];

// The first matching entry wins. The array length is deduced, so a table can grow without a count
// to maintain.
template <size_t N>
const char* Table_Find(const EventNameEntry (&table)[N], int32_t number)
{
    for (const EventNameEntry& entry : table) {
        if (entry.number == number)
            return entry.name;
    }
    return kUnknown;
}

}  // namespace

const char* Event_GetKeyName(int32_t key)
{
    // These codes equal the ASCII digits and capitals, so the code itself prints as the character:
    // 65 gives "A-key".
    if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90)) {
        std::snprintf(t_keyName, sizeof t_keyName, "%c-key", char(key));
        return t_keyName;
    }
    // 96 gives "Keypad-0" and 105 "Keypad-9".
    if (key >= 96 && key <= 105) {
        std::snprintf(t_keyName, sizeof t_keyName, "Keypad-%d", key - 96);
        return t_keyName;
    }
    // 112 gives "F1" and 123 "F12".
    if (key >= 112 && key <= 123) {
        std::snprintf(t_keyName, sizeof t_keyName, "F%d", key - 111);
        return t_keyName;
    }
    return Table_Find(kKeyNames, key);
}

const char* Event_GetName(int32_t type, int32_t number)
{
    switch (type) {
    case 0:
        return "Create Event";
    case 1:
        return "Destroy Event";
    case 2:
        std::snprintf(t_eventName, sizeof t_eventName, "Alarm Event for alarm %d", number);
        return t_eventName;
    case 3:
        std::snprintf(t_eventName, sizeof t_eventName, " Step Event%d", number);
        return t_eventName;
    case 4:
        {
            const char* name = Object_GetName(number);  // null for a nameless object
            std::snprintf(t_eventName, sizeof t_eventName, " Step Event%s", name ? name : "");
        }
        return t_eventName;
    case 5:
        std::snprintf(t_eventName, sizeof t_eventName, "Keyboard Event for %s Key", Event_GetKeyName(number));
        return t_eventName;
    case 6:
        std::snprintf(t_eventName, sizeof t_eventName, "Mouse Event for %s", Table_Find(kMouseEventNames, number));
        return t_eventName;
    case 7:
        // One type number serves two tables: 59 is looked up among the other events, 60 among the
        // async ones.
        if (number > 59)
            std::snprintf(t_eventName, sizeof t_eventName, "Async Event: %s", Table_Find(kAsyncEventNames, number));
        else
            std::snprintf(t_eventName, sizeof t_eventName, "Other Event: %s", Table_Find(kOtherEventNames, number));
        return t_eventName;
    case 8:
        return "Draw Event";
    case 9:
        std::snprintf(t_eventName, sizeof t_eventName, "Key Press Event for %s Key", Event_GetKeyName(number));
        return t_eventName;
    case 10:
        std::snprintf(t_eventName, sizeof t_eventName, "Key Release Event for %s Key", Event_GetKeyName(number));
        return t_eventName;
    case 14:
        return "PreCreate Event";
    default:
        return "<Unknown Event>";
    }
}
