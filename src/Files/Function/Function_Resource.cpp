#include "Files/Function/Function_Resource.h"

#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Value.h"
#include "Files/Debug/Debug_Refs.h"
#include "Files/Function/Function_DataStructures.h"
#include "Files/Function/Function_TimeSource.h"
#include "Files/Graphics/Graphics_Slots.h"
#include "Files/Object/Object_Main.h"
#include "Files/Particle/Particle_Slots.h"
#include "Files/Path/Path_Main.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_Timeline.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sprite/Sprite_Main.h"

#include <cstring>

namespace {

constexpr int32_t kScriptBase = 100000;

constexpr const char* kKindNames[] = {"object",   "sprite",   "sound",           "room",
                                      "path",     "script",   "font",            "timeline",
                                      "shader",   "sequence", "animation curve", "particle system",
                                      "unknown",  "tile set"};

bool Same(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

}  // namespace

const char* AssetType_Name(int32_t kind)
{
    return kind >= 0 && kind < int32_t(std::size(kKindNames)) ? kKindNames[kind] : "unknown";
}

const char* Asset_GetName(int32_t index, int32_t kind)
{
    if (index < 0)
        return nullptr;
    switch (kind) {
    case ASSET_OBJECT: return Object_Exists(index) ? Object_GetName(index) : nullptr;
    case ASSET_SPRITE: return Sprite_Exists(index) ? Sprite_GetName(index) : nullptr;
    case ASSET_ROOM: return Room_Exists(index) ? Room_GetName(index) : nullptr;
    case ASSET_PATH: return Path_Exists(index) ? Path_GetName(index) : nullptr;
    case ASSET_TIMELINE: return Timeline_Exists(index) ? Timeline_GetName(index) : nullptr;
    case ASSET_SCRIPT:
        if (index >= kScriptBase)
            return Script_Exists(index) ? Script_GetName(index) : nullptr;
        if (const BuiltinFunction* builtin = Function_GetBuiltin(index))
            return builtin->name;
        return nullptr;
    default:
        // Sounds, fonts, shaders, sequences, animation curves, particle
        // systems and tile sets have no name tables in the runner yet.
        return nullptr;
    }
}

int32_t Asset_FindByName(const char* name, int32_t* kind)
{
    if (!name)
        return -1;
    auto hit = [kind](int32_t index, int32_t k) {
        *kind = k;
        return index;
    };
    for (int32_t i = 0, n = Object_GetCount(); i < n; ++i)
        if (Object_Exists(i) && Same(Object_GetName(i), name))
            return hit(i, ASSET_OBJECT);
    for (int32_t i = 0, n = Sprite_GetCount(); i < n; ++i)
        if (Sprite_Exists(i) && Same(Sprite_GetName(i), name))
            return hit(i, ASSET_SPRITE);
    // Sounds and tile sets: no name tables yet.
    if (const int32_t i = Path_FindByName(name); i >= 0)
        return hit(i, ASSET_PATH);
    // Fonts: no name table yet.
    if (const int32_t i = Timeline_FindByName(name); i >= 0)
        return hit(i, ASSET_TIMELINE);
    if (const int32_t i = Script_FindByShortName(name); i >= 0)
        return hit(i, ASSET_SCRIPT);
    if (std::strncmp(name, "@@", 2) != 0)
        for (int32_t i = 0, n = Function_BuiltinCount(); i < n; ++i)
            if (Same(Function_GetBuiltin(i)->name, name))
                return hit(i, ASSET_SCRIPT);
    if (const int32_t i = Room_FindByName(name); i >= 0)
        return hit(i, ASSET_ROOM);
    // Shaders, sequences, animation curves and particle systems: no name
    // tables yet.
    return -1;
}

int32_t Asset_FromRef(const RValue* value, int32_t* kind)
{
    if ((value->kind & KIND_MASK) != VALUE_REF)
        return -1;
    const uint32_t tag = static_cast<uint32_t>(static_cast<uint64_t>(value->v64) >> 32);
    if (tag < REF_TAG_OBJECT || tag > REF_TAG_OBJECT + 13)
        return -1;
    *kind = int32_t(tag - REF_TAG_OBJECT);
    return static_cast<int32_t>(value->v64 & 0xFFFFFFFF);
}

bool Handle_Exists(uint32_t tag, int32_t index)
{
    switch (tag >> 24) {
    case 0x01: return Asset_GetName(index, static_cast<int32_t>(tag & 0xFFFFFF)) != nullptr;
    case 0x02: {
        int32_t type = 0;
        switch (tag) {
        case DS_TAG_MAP: type = DS_KIND_MAP; break;
        case DS_TAG_LIST: type = DS_KIND_LIST; break;
        case DS_TAG_STACK: type = DS_KIND_STACK; break;
        case DS_TAG_QUEUE: type = DS_KIND_QUEUE; break;
        case DS_TAG_GRID: type = DS_KIND_GRID; break;
        case DS_TAG_PRIORITY: type = DS_KIND_PRIORITY; break;
        default: break;
        }
        RValue args[2] = {RValue::Ref(tag, index), RValue::Real(type)};
        RValue result = RValue::Real(0);
        F_ds_exists(result, nullptr, nullptr, 2, args);
        return result.v64 != 0;
    }
    default: break;
    }
    switch (tag) {
    case REF_TAG_INSTANCE:
        return index == -4 || (index >= 100000 && static_cast<uint32_t>(index) <= Room_InstanceIdCounter());
    case 0x4000002: return index < DebugRef_Count();
    case 0x4000004: return index < ParticleSystem_SlotCount();
    case 0x4000010: return index < ParticleType_SlotCount();
    case 0x8000001: return index < Buffer_TableSize();
    case 0x8000002: return index < VertexBuffer_SlotCount();
    case 0x8000003: return index < VertexFormat_Count();
    case 0x8000004: return index < Surface_NextId();
    case 0x8000005: return TimeSource_Exists(index);
    default: return true;
    }
}
