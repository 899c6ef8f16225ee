// Script values as json-c objects. json-c allocates with malloc (it has no
// allocator hook); the objects made here are freed with json_object_put.
#include "Files/Code/Code_Json.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_Variable.h"

#include <json-c/json.h>

#include <cmath>

namespace {

// Deep structures stop here (as null) rather than overflow the native stack.
constexpr int kMaxDepth = 64;

// The structs being written, outermost first: a struct met again inside
// itself is written as null, so cycles end and shared diamonds cannot blow up
// along a cycle.
struct Path {
    ZRObjectBase* objects[kMaxDepth + 1];
    int count = 0;
    bool Contains(const ZRObjectBase* object) const
    {
        for (int i = 0; i < count; ++i)
            if (objects[i] == object)
                return true;
        return false;
    }
};

json_object* FromValueAt(RValue* value, int depth, Path* path);

json_object* ObjectAt(ZRObjectBase* object, int depth, Path* path)
{
    json_object* json = json_object_new_object();
    if (!json || !object || depth > kMaxDepth || path->count > kMaxDepth)
        return json;
    path->objects[path->count++] = object;
    const bool withPrototypes = object->objectKind >= OBJECT_KIND_ACCESSOR_PAIR;
    for (ZRObjectBase* o = object; o; o = withPrototypes ? o->protoObject : nullptr) {
        const VariableMap* map = o->varMap;
        for (int32_t b = 0; map && b < map->bucketCount; ++b) {
            const VariableMapBucket& bucket = map->buckets[b];
            if (bucket.hash == 0 || !bucket.slot)
                continue;
            RValue* slot = bucket.slot;
            if ((slot->kind & KIND_MASK) == VALUE_UNSET || bucket.key == STATIC_STRUCT_INIT_ID)
                continue;
            const char* name = Variable_GetName(bucket.key);
            if (!name || json_object_object_get_ex(json, name, nullptr))
                continue;  // nearer definitions win
            RValue read = RValue::Undefined();
            Value_AccessElement(&read, slot, Object_AsInstance(object), ARRAY_NO_INDEX, false, false);
            json_object_object_add(json, name, FromValueAt(&read, depth + 1, path));
        }
        if (o->protoObject == object)
            break;
    }
    --path->count;
    return json;
}

json_object* FromValueAt(RValue* value, int depth, Path* path)
{
    if (depth > kMaxDepth)
        return nullptr;
    switch (value->kind & KIND_MASK) {
    case VALUE_REAL:
        return json_object_new_double(value->real);
    case VALUE_BOOL:
        return json_object_new_boolean(value->real != 0.0);
    case VALUE_INT32:
        return json_object_new_int(value->v32);
    case VALUE_INT64:
        return json_object_new_int64(value->v64);
    case VALUE_STRING:
        return json_object_new_string(Value_StringText(value));
    case VALUE_ARRAY: {
        json_object* array = json_object_new_array();
        ValueArray* record = value->arr;
        for (int32_t i = 0; array && record && i < record->length; ++i)
            json_object_array_add(array, FromValueAt(&record->items[i], depth + 1, path));
        return array;
    }
    case VALUE_OBJECT:
        if (!value->obj || value->obj->IsMethod() || path->Contains(value->obj))
            return nullptr;  // functions have no JSON form; a cycle ends here
        return ObjectAt(value->obj, depth, path);
    default:
        return nullptr;  // undefined, null, pointers and handles
    }
}

}  // namespace

json_object* Struct_ToJsonObject(ZRObjectBase* object)
{
    Path path;
    return ObjectAt(object, 0, &path);
}

json_object* JSON_FromValue(RValue* value)
{
    Path path;
    return value ? FromValueAt(value, 0, &path) : nullptr;
}
