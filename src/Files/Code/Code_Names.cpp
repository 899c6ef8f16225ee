/*
 * Each wrapper forwards to its own entry in one stored table and tests that entry first, so a
 * partly filled provider works and only the empty entries give fallbacks.
 */
#include "Files/Code/Code_Names.h"

namespace {

constinit CodeNameProvider s_names;

constexpr char kNoName[] = "<undefined>";

}  // namespace

// The struct is copied whole: the caller's own may go away afterwards, and a second call replaces
// every entry.
void Code_SetNameProvider(const CodeNameProvider& provider) { s_names = provider; }

const char* Code_ObjectName(int32_t index) { return s_names.objectName ? s_names.objectName(index) : kNoName; }

int32_t Code_ObjectCount() { return s_names.objectCount ? s_names.objectCount() : 0; }

const char* Code_RoomName(int32_t index) { return s_names.roomName ? s_names.roomName(index) : kNoName; }

const char* Code_EventName(int32_t type, int32_t number)
{
    return s_names.eventName ? s_names.eventName(type, number) : "<Unknown Event>";
}

const char* Code_AssetName(int32_t index, int32_t kind)
{
    return s_names.assetName ? s_names.assetName(index, kind) : nullptr;
}

int32_t Code_AssetFind(const char* name, int32_t* kind)
{
    // Without an entry *kind is left unwritten, so read it only when the result is not -1.
    return s_names.assetFind ? s_names.assetFind(name, kind) : -1;
}

bool Code_HandleExists(uint32_t tag, int32_t index)
{
    return s_names.handleExists && s_names.handleExists(tag, index);
}
