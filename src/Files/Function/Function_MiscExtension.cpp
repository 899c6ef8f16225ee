// Extension package queries and the external-function built-ins. Main
// thread only.
#include "Files/Function/Function_MiscInternal.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_InfoStruct.h"
#include "Files/Extension/Extension_Dll.h"
#include "Files/Extension/Extension_Package.h"
#include "Platform/Platform_RunMode.h"

namespace {

// Bounds the type array in F_external_define. The message there spells out 16 as text, so the two
// have to change together.
constexpr int32_t kMaxExternalArgs = 16;

// The package named by argument 0, or -2 (nothing to do) after the count
// message.
int32_t PackageArg(const char* name, int argc, int needed, RValue* args)
{
    // The count must match exactly, and argument 0 is read only once it does, so a call without
    // arguments never touches args.
    if (argc != needed) {
        if (needed == 1)
            Error_Report("%s() - requires one argument to be passed in", name);
        else
            Error_Report("%s() - requires two arguments to be passed in", name);
        return -2;
    }
    // The lookup's answer goes back unchanged. Callers stop only on -2, so they still have to deal
    // with a name that matched no package.
    return Extension_FindPackage(Arg_GetString(args, 0));
}

void WallpaperCheck(const char* name)
{
    // Only reports; it hands the caller nothing to test.
    if (g_Wallpaper)
        Error_Report("Error :: %s invalid in a Live Wallpaper\n", name);
}

}  // namespace

void F_extension_exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t package = PackageArg("extension_exists", argc, 1, args);
    // Zero or above answers 1 and other negatives 0. After a wrong count the result stays as the
    // caller passed it in.
    if (package != -2)
        result.FromReal(package >= 0 ? 1.0 : 0.0);
}

void F_extension_get_version(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t package = PackageArg("extension_get_version", argc, 1, args);
    if (package != -2)
        Extension_GetVersion(package, &result);
}

void F_extension_get_options(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    const int32_t package = PackageArg("extension_get_options", argc, 1, args);
    if (package == -2)
        return;
    // Tested before the struct is made, so an unknown package answers undefined and not an empty
    // struct.
    if (!Extension_PackageExists(package)) {
        result.kind = VALUE_UNDEFINED;
        return;
    }
    Extension_GetOptions(package, Code_NewInfoStruct(result, self, other));
}

void F_extension_get_option_count(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t package = PackageArg("extension_get_option_count", argc, 1, args);
    if (package != -2)
        Extension_GetOptionCount(package, &result);
}

void F_extension_get_option_names(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t package = PackageArg("extension_get_option_names", argc, 1, args);
    if (package != -2)
        Extension_GetOptionNames(package, &result);
}

void F_extension_get_option_value(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const int32_t package = PackageArg("extension_get_option_value", argc, 2, args);
    // The option name in argument 1 is read only here, after the count of two has been confirmed.
    if (package != -2)
        Extension_GetPackageOption(package, Arg_GetString(args, 1), &result);
}

void F_external_define(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    WallpaperCheck("external_define");
    // Set first, so that each early return below answers -1.
    result.FromReal(-1);
    // Argument 4 is the number of parameters and is read only if it was passed. The type codes
    // follow it: with n = 2 the call must have exactly 7 arguments, the codes being arguments 5
    // and 6.
    const int32_t n = argc >= 5 ? Arg_GetInt32(args, 4) : -1;
    if (argc < 5 || n < 0 || argc != n + 5) {
        Error_Report("Wrong number of arguments to external_define()");
        return;
    }
    // Has to come before the loop, which would write past the end of types with n = 17.
    if (n > kMaxExternalArgs) {
        Error_Report("DLL functions can have at most 16 arguments");
        return;
    }
    int32_t types[kMaxExternalArgs] = {};
    bool anyText = false;
    for (int32_t i = 0; i < n; ++i) {
        types[i] = Arg_GetInt32(args, 5 + i) == 1 ? DLL_TYPE_TEXT : DLL_TYPE_NUMBER;
        anyText = anyText || Arg_GetInt32(args, 5 + i) != 0;
    }
    // Four parameters may include text. With five, a single type code other than 0 ends the
    // definition here, before the library is touched.
    if (n > 4 && anyText) {
        Error_Report("DLL functions with more than 4 arguments cannot have string arguments");
        return;
    }
    const char* library = Arg_GetString(args, 0);
    const char* function = Arg_GetString(args, 1);
    const int32_t convention = Arg_GetInt32(args, 2);
    const int32_t resultType = Arg_GetInt32(args, 3) == 1 ? DLL_TYPE_TEXT : DLL_TYPE_NUMBER;
    const int32_t id = DLL_Define(library, function, convention, n, types, resultType);
    // A failed definition passes its -1 on as the result and is then reported as well.
    result.FromReal(id);
    if (id == -1)
        Error_Report("Error defining an external function.");
}

void F_external_call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    WallpaperCheck("external_call");
    // A call without arguments is treated like a negative id: it answers -1 with no message of its
    // own.
    const int32_t id = argc > 0 ? Arg_GetInt32(args, 0) : -1;
    if (id < 0) {
        result.FromReal(-1);
        return;
    }
    // The id is dropped from what the function receives: with argc 3 it gets two arguments,
    // starting at args[1]. At least one argument is certain here, so the count cannot go negative.
    DLL_Call(self, other, id, argc - 1, args + 1, &result);
}

void F_external_free(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    WallpaperCheck("external_free");
    result.kind = VALUE_UNDEFINED;
    const char* library = Arg_GetString(args, 0);
    // A null or empty name is skipped. Freeing goes by library name, not by the id that
    // external_define answered.
    if (library && *library)
        DLL_Free(library);
}
