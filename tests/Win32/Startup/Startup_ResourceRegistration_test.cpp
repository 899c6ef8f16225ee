// The resource family's registration: the golden list of names and counts
// in order, where the family starts and ends in the whole table, and the
// two background-colour no-ops.
#include "Files/Code/Code_TestSupport.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Draw/Draw_Functions.h"
#include "Files/Function/Function_Categories.h"
#include "Win32/QuillforgeM_Functions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// One expected registration: the built-in's name and its argument count, where -1 means a variable
// number.
struct Row {
    const char* name;
    int32_t argc;
};
const Row kGolden[] = {
#include "Startup_ResourceNames.inc"
};
// The loop and the checks on the family's end use 193 as a literal, so a row added to the list has
// to stop the build until they follow.
static_assert(std::size(kGolden) == 193);

// Checks run in a child process (the table is shared with the other tests);
// each mismatch is printed so that a failure shows it.
int CheckTheWholeTable()
{
    int faults = 0;
    auto fault = [&faults](const char* what, const char* name) {
        std::fprintf(stderr, "%s: %s\n", what, name);
        ++faults;
    };
    // Where the families before this one end.
    Function_Free();
    // These four families come before the resource family in the master's order. If they take N
    // ids, 0 to N - 1, sprite_exists must get id N in the full table. The table is emptied between
    // the two counts, or the names would be registered twice.
    Game_RegisterFunctions();
    Math_RegisterFunctions();
    Graphics_InitFunctions();
    File_RegisterFunctions();
    const int32_t fileEnd = Code_FunctionBuiltinCount();
    Function_Free();
    InitQFLFunctions();

    const int32_t start = Code_FunctionFindBuiltin("sprite_exists");
    if (start != fileEnd)
        fault("sprite_exists is not the first id after the file family", "sprite_exists");
    int variadic = 0;
    for (int32_t i = 0; i < 193; ++i) {
        const BuiltinFunction* f = Code_FunctionGetBuiltin(start + i);
        // A row out of place is reported once and skipped, since its count and routine would
        // belong to another name.
        if (!f || std::strcmp(f->name, kGolden[i].name) != 0) {
            fault("out of order", kGolden[i].name);
            continue;
        }
        if (f->argc != kGolden[i].argc)
            fault("count", f->name);
        if (!f->routine)
            fault("no routine", f->name);
        // A name lookup that lands on another id means the name is in the table more than once.
        if (Code_FunctionFindBuiltin(f->name) != start + i)
            fault("registered twice", f->name);
        variadic += f->argc == -1;
    }
    if (variadic != 5)
        fault("variadic entries other than five", "");
    for (const char* name : {"script_execute", "script_execute_ext", "texturegroup_load", "texturegroup_set_mode",
                             "fx_set_parameter"})
        if (Code_FunctionGetBuiltin(Code_FunctionFindBuiltin(name))->argc != -1)
            fault("not variadic", name);
    // The 193 ids run from start to start + 192, so the last two names sit at offsets 191 and 192.
    if (Code_FunctionFindBuiltin("asset_clear_tags") != start + 192 ||
        Code_FunctionFindBuiltin("asset_has_any_tag") != start + 191)
        fault("the family does not end with asset_has_any_tag, asset_clear_tags", "");
    for (const char* name : {"tileset_get_info", "tileset_get_name"}) {
        const int32_t at = Code_FunctionFindBuiltin(name);
        if (at >= start && at < start + 193)
            fault("a tile set built-in inside the family", name);
    }
    // The background-colour built-ins take three arguments and give 0.
    for (const char* name : {"room_set_background_color", "room_set_background_colour"}) {
        RValue a = RValue::Real(0), b = RValue::Real(0xFF), c = RValue::Bool(true);
        RValue* args[] = {&a, &b, &c};
        // Starts at -1 so that a built-in which never writes its result is caught.
        RValue result = RValue::Real(-1);
        Function_CallByIndex(nullptr, nullptr, result, 3, Code_FunctionFindBuiltin(name), args);
        if (result.kind != VALUE_REAL || result.real != 0.0)
            fault("no 0", name);
    }
    return faults;
}

TEST(ResourceRegistrationDeathTest, TheFamilyRegistersTheGoldenListInItsPlace)
{
    // Reports made while registering fail the test too, besides the mismatches. The counter is
    // static because the hook's lambda captures nothing.
    EXPECT_EXIT(
        {
            static int reports = 0;
            Error_SetHook([](const char* text) {
                std::fprintf(stderr, "report: %s\n", text);
                ++reports;
            });
            const int faults = CheckTheWholeTable();
            std::exit(faults == 0 && reports == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
