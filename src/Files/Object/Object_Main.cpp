#include "Files/Object/Object_Main.h"

#include "Files/Base/Base_Console.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Table.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Timing.h"

#include <cstring>

int32_t g_InternalObjectIndex = -1;

namespace {

constexpr int32_t kBuckets = 512;
constexpr char kInternalPrefix[] = "__ZRInternalObject__";

struct ObjectNode {
    ObjectNode* previous;
    ObjectNode* next;
    int32_t key;
    CObject* object;
};
static_assert(sizeof(ObjectNode) == 32, "table node");

struct ObjectBucket {
    ObjectNode* first;
    ObjectNode* last;
};

ObjectBucket s_buckets[kBuckets];
int32_t s_count = 0;

void Unlink(ObjectBucket& bucket, ObjectNode* node)
{
    (node->previous ? node->previous->next : bucket.first) = node->next;
    (node->next ? node->next->previous : bucket.last) = node->previous;
    MEM_FREE(node);
}

}  // namespace

bool Object_Insert(CObject* object)
{
    if (!object)
        return false;
    auto* node = static_cast<ObjectNode*>(MEM_ALLOC(sizeof(ObjectNode)));
    if (!node)
        return false;
    ObjectBucket& bucket = s_buckets[object->m_index & (kBuckets - 1)];
    node->previous = bucket.last;
    node->next = nullptr;
    node->key = object->m_index;
    node->object = object;
    (bucket.last ? bucket.last->next : bucket.first) = node;
    bucket.last = node;
    return true;
}

CObject* Object_Add(const char* name)
{
    if (s_count == INT32_MAX)
        return nullptr;
    CObject* object = new CObject(s_count);
    if (!object)
        return nullptr;
    object->SetName(name);
    if (!Object_Insert(object)) {
        delete object;
        return nullptr;
    }
    ++s_count;
    return object;
}

int32_t Object_AddName(const char* name)
{
    CObject* object = Object_Add(name);
    return object ? object->m_index : -1;
}

int32_t Object_GetCount() { return s_count; }
void Object_SetCount(int32_t count) { s_count = count; }

CObject* Object_Lookup(int32_t index)
{
    for (const ObjectNode* node = s_buckets[index & (kBuckets - 1)].first; node; node = node->next)
        if (node->key == index)
            return node->object;
    return nullptr;
}

bool Object_Exists(int32_t index) { return Object_Lookup(index) != nullptr; }

const char* Object_GetName(int32_t index)
{
    const CObject* object = Object_Lookup(index);
    return object ? object->m_pName : "<undefined>";
}

void Object_ForEach(void (*visit)(void* user, CObject* object), void* user)
{
    for (const ObjectBucket& bucket : s_buckets)
        for (ObjectNode* node = bucket.first; node;) {
            ObjectNode* next = node->next;  // the visit may not remove others
            visit(user, node->object);
            node = next;
        }
}

int32_t Object_FindByName(const char* name)
{
    if (!name)
        return -1;
    for (const ObjectBucket& bucket : s_buckets)
        for (const ObjectNode* node = bucket.first; node; node = node->next)
            if (node->object->m_pName && std::strcmp(node->object->m_pName, name) == 0)
                return node->key;
    return -1;
}

void Object_ListIds(std::vector<int32_t>& out)
{
    for (const ObjectBucket& bucket : s_buckets)
        for (const ObjectNode* node = bucket.first; node; node = node->next) {
            const char* name = node->object->m_pName;
            if (name && std::strncmp(name, kInternalPrefix, sizeof kInternalPrefix - 1) != 0)
                out.push_back(node->key);
        }
}

bool Object_IsChildOf(const CObject* object, int32_t index)
{
    if (!object)
        return false;
    // Bounded so that a chain that loops still ends.
    int32_t steps = s_count + 1;
    for (const CObject* o = Object_Lookup(object->m_parentindex); o && o != object && steps-- > 0;
         o = Object_Lookup(o->m_parentindex))
        if (o->m_index == index)
            return true;
    return false;
}

namespace {

constexpr int32_t kParentIndexLimit = 100000;

CObject* ParentOf(const CObject* object)
{
    const int32_t parent = object->m_parentindex;
    if (parent < 0 || parent >= kParentIndexLimit || parent == object->m_index)
        return nullptr;
    return Object_Lookup(parent);
}

}  // namespace

void Object_LinkAll()
{
    // Parents. A parent that names no object (or the object itself, or lies
    // at 100000 or more) is cut to -1; so is the link that closes a loop,
    // so every later walk up a chain ends.
    Object_ForEach([](void*, CObject* object) {
        object->m_pParent = nullptr;
        if (!ParentOf(object))
            object->m_parentindex = -1;
    }, nullptr);
    // Each walk up marks what it meets with the index it started from; it
    // stops at an object an earlier walk marked (that chain ends), and a
    // parent marked by this walk closes a loop: that link is cut. Every
    // object is marked once, so this is linear however long the chains.
    int32_t highest = -1;
    Object_ForEach([](void* user, CObject* object) {
        int32_t& h = *static_cast<int32_t*>(user);
        if (object->m_index > h)
            h = object->m_index;
    }, &highest);
    std::vector<int32_t> walkOf(static_cast<size_t>(highest + 1), -1);
    Object_ForEach([](void* user, CObject* object) {
        auto& marks = *static_cast<std::vector<int32_t>*>(user);
        auto mark = [&marks](const CObject* o) -> int32_t& { return marks[static_cast<size_t>(o->m_index)]; };
        for (CObject* o = object; o && mark(o) < 0;) {
            mark(o) = object->m_index;
            CObject* parent = ParentOf(o);
            if (parent && mark(parent) == object->m_index) {
                o->m_parentindex = -1;
                break;
            }
            o = parent;
        }
    }, &walkOf);
    Object_ForEach([](void*, CObject* object) {
        CObject* parent = ParentOf(object);
        object->m_pParent = parent;
        if (parent)
            parent->m_children.Insert(object->m_index, object);
    }, nullptr);

    const int64_t start = Timing_GetMicroseconds();
    Object_ForEach([](void*, CObject* object) { object->InheritEvents(); }, nullptr);
    Object_ForEach([](void*, CObject* object) { object->ReplicateCollisionEvents(); }, nullptr);
    const int64_t elapsed = Timing_GetMicroseconds() - start;
    g_OutputConsole.Output("Collision Event time(microsecs)=%ld\n", static_cast<long>(elapsed));
}

void Object_FreeAll()
{
    // Records shared by inheritance sit in several maps: every map lets go
    // of its entries before any record is freed, and each record is freed
    // once, through the object that loaded it.
    struct Owned {
        CEvent** items = nullptr;
        int32_t count = 0;
        int32_t capacity = 0;
    } owned;
    Object_ForEach([](void* user, CObject* object) {
        auto* o = static_cast<Owned*>(user);
        object->CollectOwnedEvents(&o->items, &o->count, &o->capacity);
    }, &owned);
    // The records go below; the parents may go before their children.
    Object_ForEach([](void*, CObject* object) {
        object->DropEvents();
        object->m_pParent = nullptr;
    }, nullptr);
    Object_DeleteEvents(owned.items, owned.count);

    auto remove = [](int32_t index) {
        ObjectBucket& bucket = s_buckets[index & (kBuckets - 1)];
        for (ObjectNode* node = bucket.first; node; node = node->next)
            if (node->key == index) {
                delete node->object;
                Unlink(bucket, node);
                return;
            }
    };
    if (g_InternalObjectIndex >= 0)
        remove(g_InternalObjectIndex);
    for (ObjectBucket& bucket : s_buckets) {
        while (ObjectNode* node = bucket.first) {
            delete node->object;
            Unlink(bucket, node);
        }
    }
    s_count = 0;
    g_InternalObjectIndex = 0;
    Object_ReleaseInstanceNodes();
}

void Object_ClearNames() { Object_FreeAll(); }

void Object_InitTable()
{
    Object_FreeAll();
    g_InternalObjectIndex = -1;
    g_ObjectSomeManaged = false;
    Instance_InstallServices();
}
