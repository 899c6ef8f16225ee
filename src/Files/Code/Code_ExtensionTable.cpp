#include "Files/Code/Code_ExtensionTable.h"

#include <cstring>
#include <vector>

namespace {

struct ExtensionFunction {
    const char* name;
    BuiltinRoutine routine;
};

std::vector<ExtensionFunction>& Functions()
{
    static std::vector<ExtensionFunction> functions;
    return functions;
}

bool ValidId(int32_t id) { return id >= 0 && static_cast<size_t>(id) < Functions().size(); }

}  // namespace

int32_t Extension_FindFunction(const char* name)
{
    if (!name || !*name)
        return -1;
    const auto& functions = Functions();
    for (size_t i = 0; i < functions.size(); ++i)
        if (functions[i].name && std::strcmp(functions[i].name, name) == 0)
            return static_cast<int32_t>(i);
    return -1;
}

bool Extension_FunctionExists(int32_t id) { return ValidId(id) && Functions()[static_cast<size_t>(id)].name; }

const char* Extension_GetFunctionName(int32_t id) { return ValidId(id) ? Functions()[static_cast<size_t>(id)].name : nullptr; }

bool Extension_CallFunction(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args,
                            RValue* result)
{
    if (!ValidId(id) || !result)
        return false;
    const BuiltinRoutine routine = Functions()[static_cast<size_t>(id)].routine;
    if (!routine)
        return false;
    routine(*result, self, other, argc < 0 ? 0 : argc, args);
    return true;
}

int32_t Extension_AddFunction(const char* name, BuiltinRoutine routine)
{
    // Ids above this would leave the function index space.
    if (Functions().size() >= static_cast<size_t>(INT32_MAX - 500000))
        return -1;
    Functions().push_back(ExtensionFunction{name, routine});
    return static_cast<int32_t>(Functions().size() - 1);
}

void Extension_ClearFunctions() { Functions().clear(); }
