// The runner's lock: a recursive critical section from the C runtime heap.
// Named for the log only; the name is not stored.
#pragma once

#include "Shim/Kernel/Kernel.h"

class Mutex {
public:
    explicit Mutex(const char* name);
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // A new lock in a block of the memory manager.
    static Mutex* Create(const char* name);

    bool Lock();
    void Unlock();

private:
    CRITICAL_SECTION* m_section;
};

// Leaves the mutex when the scope ends, also on unwinding; a null mutex is
// allowed (the guard then does nothing).
class MutexGuard {
public:
    explicit MutexGuard(Mutex* mutex) : m_mutex(mutex) { if (m_mutex) m_mutex->Lock(); }
    ~MutexGuard() { if (m_mutex) m_mutex->Unlock(); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

private:
    Mutex* m_mutex;
};

// Holds an exclusive slim reader-writer lock for the scope.
class SRWExclusiveGuard {
public:
    explicit SRWExclusiveGuard(SRWLOCK* lock) : m_lock(lock) { AcquireSRWLockExclusive(m_lock); }
    ~SRWExclusiveGuard() { ReleaseSRWLockExclusive(m_lock); }
    SRWExclusiveGuard(const SRWExclusiveGuard&) = delete;
    SRWExclusiveGuard& operator=(const SRWExclusiveGuard&) = delete;

private:
    SRWLOCK* m_lock;
};
