#include "Platform/Platform_Mutex.h"

#include "Platform/MemoryManager.h"

#include <cstdlib>
#include <new>

// 1024 spins; the top bit asks for the wait event at once (ignored here).
static constexpr DWORD kSpinCount = 0x80000400u;

Mutex::Mutex(const char*)
{
    // From the C heap, not the manager: the manager's own mutex is one of these.
    m_section = static_cast<CRITICAL_SECTION*>(std::malloc(sizeof(CRITICAL_SECTION)));
    InitializeCriticalSectionAndSpinCount(m_section, kSpinCount);
}

Mutex::~Mutex()
{
    DeleteCriticalSection(m_section);
    std::free(m_section);
}

Mutex* Mutex::Create(const char* name)
{
    void* block = MemoryManager_Alloc(sizeof(Mutex), __FILE__, __LINE__, true);
    return new (block) Mutex(name);
}

bool Mutex::Lock()
{
    EnterCriticalSection(m_section);
    return true;
}

void Mutex::Unlock() { LeaveCriticalSection(m_section); }
