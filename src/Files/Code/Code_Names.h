// Names of the world's objects, rooms, events and assets for the texts the
// value core writes (error reports, value texts, JSON), and the checks
// behind restoring asset and handle references. Their tables live in modules
// above; the resource built-ins install the provider at start-up
// (Asset_InstallNameProvider). Until then, and for a null entry, nothing has
// a name and nothing exists: "<undefined>" names, "<Unknown Event>", no
// asset found, no handle alive.
#pragma once

#include <cstdint>

struct CodeNameProvider {
    // An object's or room's name; "<undefined>" when there is none.
    const char* (*objectName)(int32_t index) = nullptr;
    int32_t (*objectCount)() = nullptr;
    const char* (*roomName)(int32_t index) = nullptr;
    // An event's display name (may be a buffer the next call overwrites).
    const char* (*eventName)(int32_t type, int32_t number) = nullptr;
    // The asset of a kind and index: its name, null when it does not exist.
    const char* (*assetName)(int32_t index, int32_t kind) = nullptr;
    // The first asset of that exact name and its kind; -1 when none.
    int32_t (*assetFind)(const char* name, int32_t* kind) = nullptr;
    // Whether a handle of that reference tag and index names something.
    bool (*handleExists)(uint32_t tag, int32_t index) = nullptr;
};
void Code_SetNameProvider(const CodeNameProvider& provider);

const char* Code_ObjectName(int32_t index);
int32_t Code_ObjectCount();
const char* Code_RoomName(int32_t index);
const char* Code_EventName(int32_t type, int32_t number);
const char* Code_AssetName(int32_t index, int32_t kind);
int32_t Code_AssetFind(const char* name, int32_t* kind);
bool Code_HandleExists(uint32_t tag, int32_t index);
