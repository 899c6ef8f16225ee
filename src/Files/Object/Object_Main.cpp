#include "Files/Object/Object_Main.h"

#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Table.h"
#include "Platform/MemoryManager.h"
#include "Platform/NameTable.h"

#include <cstring>

namespace {

// Names and records side by side: slot i is object i.
NameTable s_names;
CObject** s_objects = nullptr;
int32_t s_objectCapacity = 0;

bool Objects_Reserve(int32_t needed)
{
    if (needed <= s_objectCapacity)
        return true;
    int64_t capacity = s_objectCapacity ? int64_t(s_objectCapacity) * 2 : 64;
    if (capacity < needed)
        capacity = needed;
    if (capacity > INT32_MAX)
        capacity = INT32_MAX;
    auto* objects = static_cast<CObject**>(MEM_REALLOC(s_objects, uint64_t(capacity) * sizeof(CObject*)));
    if (!objects)
        return false;
    s_objects = objects;
    s_objectCapacity = int32_t(capacity);
    return true;
}

}  // namespace

const char* Object_GetName(int32_t index)
{
    const char* name = s_names.Get(index);
    return name ? name : "<undefined>";
}

CObject* Object_Add(const char* name)
{
    if (s_names.count == INT32_MAX || !Objects_Reserve(s_names.count + 1))
        return nullptr;
    CObject* object = new CObject(s_names.count);
    if (!object)
        return nullptr;
    int32_t index = s_names.Add(name, 64);
    if (index < 0) {
        delete object;
        return nullptr;
    }
    // The record and the table share the one name copy.
    object->m_pName = s_names.names[index];
    s_objects[index] = object;
    return object;
}

int32_t Object_AddName(const char* name)
{
    CObject* object = Object_Add(name);
    return object ? object->m_index : -1;
}

int32_t Object_GetCount() { return s_names.count; }

CObject* Object_Lookup(int32_t index)
{
    return index >= 0 && index < s_names.count ? s_objects[index] : nullptr;
}

bool Object_Exists(int32_t index) { return Object_Lookup(index) != nullptr; }

void Object_ResolveParents()
{
    int32_t count = s_names.count;
    for (int32_t i = 0; i < count; ++i) {
        CObject* object = s_objects[i];
        object->m_pParent = nullptr;
        if (object->m_parentindex == i || !Object_Lookup(object->m_parentindex))
            object->m_parentindex = -1;
    }
    for (int32_t i = 0; i < count; ++i) {
        CObject* object = s_objects[i];
        CObject* parent = Object_Lookup(object->m_parentindex);
        // A chain longer than the table has a loop: cut it here.
        int32_t steps = 0;
        for (CObject* p = parent; p && steps <= count; p = Object_Lookup(p->m_parentindex))
            ++steps;
        if (steps > count) {
            object->m_parentindex = -1;
            parent = nullptr;
        }
        object->m_pParent = parent;
    }
}

void Object_ClearNames()
{
    for (int32_t i = 0; i < s_names.count; ++i) {
        s_objects[i]->m_pName = nullptr;  // freed with the name table
        delete s_objects[i];
    }
    if (s_objects)
        MEM_FREE(s_objects);
    s_objects = nullptr;
    s_objectCapacity = 0;
    s_names.Clear();
}

void Object_FreeAll() { Object_ClearNames(); }

void Object_InitTable()
{
    Object_ClearNames();
    Instance_InstallServices();
}
