/*
 * Runs the start and end functions that extension files name, walking the packages in order and
 * stopping at the first failure. Extension_Initialize and Extension_Finalize share one walk,
 * RunAll, unless a replacement routine is installed, which then answers alone. For each named
 * function an instance is requested through the installed hooks, then a script derived from the
 * name is tried first and a function of the same package second. Hooks and routines are file-level
 * pointers, so they must be set before the walk to affect it.
 */
#include "Files/Extension/Extension_Main.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_ArgList.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_ExtensionTable.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Extension/Extension_Package.h"
#include "Files/Script/Script_Main.h"

#include <string>

namespace {

ExtensionLifecycleRoutine s_initialize = nullptr;
ExtensionLifecycleRoutine s_finalize = nullptr;
ExtensionMakeInstance s_makeInstance = nullptr;
ExtensionReleaseInstance s_releaseInstance = nullptr;

constexpr int32_t kInternalObject = -1;

// The instance a call runs as, released after it, also when a script
// exception unwinds through the walk.
class InstanceScope {
public:
    // Without a make hook the instance stays null, and the destructor then has nothing to release.
    explicit InstanceScope(int32_t object) : m_instance(s_makeInstance ? s_makeInstance(object) : nullptr) {}
    ~InstanceScope()
    {
        if (m_instance && s_releaseInstance)
            s_releaseInstance(m_instance);
    }
    // Two scopes holding one instance would release it twice, so copying is barred.
    InstanceScope(const InstanceScope&) = delete;
    InstanceScope& operator=(const InstanceScope&) = delete;
    CInstance* Get() const { return m_instance; }

private:
    CInstance* m_instance;
};

// Runs the file's script; false when it failed, reported with the
// interpreter's last error text. A script whose error already ended the
// game fails too; its text was shown then.
bool RunScript(int32_t index, CInstance* instance, RValue* result, bool initialise, const std::string& script)
{
    // Taken before the call, so that an abort already under way is not blamed on this script: a
    // completed call fails only if the flag went from false to true meanwhile.
    const bool wasAborting = g_ErrorAborting;
    if (!Script_PerformArgs(index, instance, instance, result, nullptr)) {
        const char* text = Error_LastText();
        if (*text)
            Error_ReportText(text);
        else
            Error_Report("Could not run %s function %s", initialise ? "initialization" : "finalization",
                         script.c_str());
        return false;
    }
    return wasAborting || !g_ErrorAborting;
}

// One walk for both ends: every package, every file with the name, in
// order. The instance is made for each call and released after it.
bool RunAll(bool initialise)
{
    for (int32_t p = 0; p < Extension_GetPackageCount(); ++p) {
        const CExtensionPackage* package = Extension_GetPackage(p);
        if (!package)
            continue;
        for (int32_t f = 0; f < package->GetFileCount(); ++f) {
            const CExtensionFile* file = package->GetFile(f);
            const char* name = initialise ? file->GetInitName() : file->GetFinalName();
            if (!name || !*name)
                continue;
            // Initialisation asks for the internal object, finalisation for object 0. Being local
            // to the loop body, the scope also releases the instance on the early return below.
            const InstanceScope scope(initialise ? kInternalObject : 0);
            CInstance* instance = scope.Get();
            RValue args[EXTENSION_MAX_ARGS] = {};
            RValue result = RValue::Undefined();
            bool ok = true;
            const std::string script = std::string("qfl_Script_") + name;
            int32_t index = Script_FindIndex(script.c_str());
            // A script index below the base is shifted into the script range, so 3 becomes
            // FUNCTION_SCRIPT_BASE + 3; one already in the range is passed on unchanged.
            if (index >= 0) {
                if (index < FUNCTION_SCRIPT_BASE)
                    index += FUNCTION_SCRIPT_BASE;
                ok = RunScript(index, instance, &result, initialise, script);
            } else if (const CExtensionFunction* function = package->FindFunctionByName(name)) {
                // The result is dropped and ok stays true, so a package function cannot stop the
                // walk by what it returns.
                Extension_CallFunction(instance, instance, function->GetId(), 0, args, &result);
            } else {
                Error_Report(initialise ? "Could not locate initialization function %s"
                                        : "Could not locate finalization function %s",
                             name);
                ok = false;
            }
            result.FreeValue();
            if (!ok)
                return false;
        }
    }
    return true;
}

}  // namespace

ExtensionLifecycleRoutine Extension_SetInitializeRoutine(ExtensionLifecycleRoutine routine)
{
    ExtensionLifecycleRoutine old = s_initialize;
    s_initialize = routine;
    return old;
}

ExtensionLifecycleRoutine Extension_SetFinalizeRoutine(ExtensionLifecycleRoutine routine)
{
    ExtensionLifecycleRoutine old = s_finalize;
    s_finalize = routine;
    return old;
}

void Extension_SetInstanceHooks(ExtensionMakeInstance make, ExtensionReleaseInstance release)
{
    s_makeInstance = make;
    s_releaseInstance = release;
}

bool Extension_Initialize() { return s_initialize ? s_initialize() : RunAll(true); }

bool Extension_Finalize() { return s_finalize ? s_finalize() : RunAll(false); }
