#include "Shim/Process/Process_Bind.h"

#include <dlfcn.h>

#include <cstring>
#include <vector>

bool Shim_BindLibrary(const char* soname, const ShimLibraryFunction* functions, size_t count, std::string* reason)
{
    void* library = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        // The loader's text names the library itself when it was not found.
        const char* text = dlerror();
        const std::string why = text ? text : "not loaded";
        *reason = why.rfind(soname, 0) == 0 ? why : std::string(soname) + ": " + why;
        return false;
    }
    std::vector<void*> found(count);
    for (size_t i = 0; i < count; ++i) {
        found[i] = dlsym(library, functions[i].name);
        if (!found[i]) {
            *reason = std::string(soname) + ": no function " + functions[i].name;
            dlclose(library);
            return false;
        }
    }
    // A function pointer and a data pointer have one size and form here.
    for (size_t i = 0; i < count; ++i)
        std::memcpy(functions[i].slot, &found[i], sizeof found[i]);
    return true;
}
