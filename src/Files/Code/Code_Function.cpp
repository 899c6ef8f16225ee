#include "Files/Code/Code_Function.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Platform/MemoryManager.h"

#include <string>
#include <unordered_map>

const BuiltinFunction* g_pCurrentFunction = nullptr;

namespace {

struct FunctionTable {
    BuiltinFunction* records = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
FunctionTable s_table;

// Name -> index of the most recent record of that name.
std::unordered_map<std::string, int32_t>& NameMap()
{
    static std::unordered_map<std::string, int32_t> map;
    return map;
}

constexpr int32_t kGrowth = 500;

}  // namespace

void Function_Add(const char* name, BuiltinRoutine routine, int32_t argc, bool)
{
    FunctionTable& t = s_table;
    if (t.count == t.capacity) {
        const int32_t capacity = t.capacity + kGrowth;
        void* records = MemoryManager_Realloc(t.records, sizeof(BuiltinFunction) * static_cast<uint64_t>(capacity),
                                              __FILE__, __LINE__, false);
        if (!records)
            return;
        t.records = static_cast<BuiltinFunction*>(records);
        t.capacity = capacity;
    }
    t.records[t.count] = BuiltinFunction{name, routine, argc};
    ++t.count;
    const std::string key = name ? name : "";
    auto& map = NameMap();
    if (map.find(key) != map.end())
        Error_Report("Function_Add being called twice for the same function name %s", key.c_str());
    map[key] = t.count - 1;
}

int32_t Function_BuiltinCount() { return s_table.count; }

const BuiltinFunction* Function_GetBuiltin(int32_t index)
{
    if (index < 0 || index >= s_table.count)
        return nullptr;
    return &s_table.records[index];
}

int32_t Function_FindBuiltin(const char* name)
{
    if (!name || !*name)
        return -1;
    auto& map = NameMap();
    auto it = map.find(name);
    return it == map.end() ? -1 : it->second;
}

void Function_Free()
{
    MemoryManager_Free(s_table.records);
    s_table = FunctionTable{};
    NameMap().clear();
}

const char* Function_CurrentName()
{
    return g_pCurrentFunction && g_pCurrentFunction->name ? g_pCurrentFunction->name : "Unknown Function";
}

bool Value_IsCallable(const RValue* value)
{
    switch (value->kind & KIND_MASK) {
    case VALUE_OBJECT:
        return value->obj && value->obj->objectKind == OBJECT_KIND_METHOD;
    case VALUE_REF:
        if (static_cast<uint32_t>(static_cast<uint64_t>(value->v64) >> 32) != REF_TAG_SCRIPT)
            return false;
        [[fallthrough]];
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: {
        // Scripts (100000 up) and extension functions (500001 up) are known to
        // their own tables; built-ins are the ones registered here.
        const int32_t index = Value_ToInt32(value);
        return index >= 0 && index < s_table.count;
    }
    default:
        return false;
    }
}
