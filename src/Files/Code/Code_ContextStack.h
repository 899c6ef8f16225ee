// The array-owner context stack: the objects into which values are being
// stored, newest on top. Value copies hand the top to the write barrier as the
// container. Every push is matched by a pop in the same routine.
#pragma once

#include <cstdint>

class ZRObjectBase;

struct ContextStackRecord {
    ZRObjectBase** items;
    int32_t count;
    int32_t capacity;  // doubles from 1
};
// Owner Code; written only there.
extern ContextStackRecord g_ContextStack;

// Pushes only while CopyOnWriteArrays is on.
void ContextStack_Push(ZRObjectBase* object);
// Lowers the depth by n, never below 0; returns the new depth.
int32_t ContextStack_Pop(int32_t n);
inline int32_t ContextStack_PopOne() { return ContextStack_Pop(1); }
inline ZRObjectBase* ContextStack_Top()
{
    return g_ContextStack.count > 0 ? g_ContextStack.items[g_ContextStack.count - 1] : nullptr;
}

// Pushes for the scope.
class ContextStackScope {
public:
    explicit ContextStackScope(ZRObjectBase* object) : m_depth(g_ContextStack.count)
    {
        ContextStack_Push(object);
    }
    ~ContextStackScope()
    {
        if (g_ContextStack.count > m_depth)
            ContextStack_Pop(g_ContextStack.count - m_depth);
    }
    ContextStackScope(const ContextStackScope&) = delete;
    ContextStackScope& operator=(const ContextStackScope&) = delete;

private:
    int32_t m_depth;
};
