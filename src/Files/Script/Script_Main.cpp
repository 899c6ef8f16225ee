#include "Files/Script/Script_Main.h"

#include "Files/Code/Code_Function.h"

#include <string>
#include <unordered_map>
#include <vector>

RValue* g_pScriptArguments = nullptr;
int32_t g_ScriptArgumentCount = 0;

namespace {

struct ScriptEntry {
    const char* name;
    CompiledScriptFunction function;
};

struct ScriptTable {
    std::vector<ScriptEntry> entries;
    // Name -> the last position of that name.
    std::unordered_map<std::string, int32_t> names;
};

ScriptTable& Table()
{
    static ScriptTable table;
    return table;
}

}  // namespace

int32_t Script_FindIndex(const char* name)
{
    if (!name || !*name)
        return -1;
    const auto& names = Table().names;
    auto it = names.find(name);
    return it == names.end() ? -1 : it->second;
}

bool Script_Exists(int32_t index)
{
    if (index >= FUNCTION_SCRIPT_BASE)
        index -= FUNCTION_SCRIPT_BASE;
    return index >= 0 && index < Script_Count();
}

int32_t Script_Count() { return static_cast<int32_t>(Table().entries.size()); }

CompiledScriptFunction Script_GetFunction(int32_t position)
{
    if (position < 0 || position >= Script_Count())
        return nullptr;
    return Table().entries[static_cast<size_t>(position)].function;
}

const char* Script_GetName(int32_t position)
{
    if (position < 0 || position >= Script_Count())
        return "Missing Func";
    const char* name = Table().entries[static_cast<size_t>(position)].name;
    return name ? name : "Missing Func";
}

int32_t Script_Add(const char* name, CompiledScriptFunction function)
{
    ScriptTable& t = Table();
    // Positions above this would run into the extension index space.
    if (Script_Count() >= FUNCTION_EXTENSION_BASE - FUNCTION_SCRIPT_BASE)
        return -1;
    t.entries.push_back(ScriptEntry{name, function});
    const int32_t position = Script_Count() - 1;
    if (name && *name)
        t.names[name] = position;
    return position;
}

void Script_Clear()
{
    ScriptTable& t = Table();
    t.entries.clear();
    t.names.clear();
}
