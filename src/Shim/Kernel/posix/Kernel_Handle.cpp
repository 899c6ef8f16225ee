// The handle table: the set of live kernel objects. A handle is checked
// against it before use, so closing twice or waiting on a closed handle fails
// cleanly.
#include "Shim/Kernel/posix/Kernel_Internal.h"

#include <mutex>
#include <new>
#include <unordered_set>

namespace {

struct HandleTable {
    std::mutex lock;
    std::unordered_set<KernelObject*> live;
};

// Never destroyed: threads that outlive main's static destructors (detached
// workers finishing) may still close their timers.
HandleTable& Table()
{
    alignas(HandleTable) static unsigned char storage[sizeof(HandleTable)];
    static HandleTable* table = new (storage) HandleTable();
    return *table;
}

}  // namespace

HANDLE Kernel_AddHandle(KernelObject* object)
{
    HandleTable& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    t.live.insert(object);
    return object;
}

KernelObject* Kernel_Acquire(HANDLE handle)
{
    auto* object = static_cast<KernelObject*>(handle);
    HandleTable& t = Table();
    {
        std::lock_guard<std::mutex> hold(t.lock);
        if (handle != nullptr && t.live.count(object) != 0) {
            object->refs.fetch_add(1, std::memory_order_relaxed);
            return object;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

void Kernel_Release(KernelObject* object)
{
    if (object->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete object;
}

bool Kernel_CloseHandle(HANDLE handle)
{
    auto* object = static_cast<KernelObject*>(handle);
    HandleTable& t = Table();
    {
        std::lock_guard<std::mutex> hold(t.lock);
        if (handle == nullptr || t.live.erase(object) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
    }
    Kernel_Release(object);
    return true;
}
