// JSON objects of script values (json-c). json-c has no allocator hook, so
// what it builds comes from malloc, not from the memory manager.
#pragma once

struct json_object;
class ZRObjectBase;
struct RValue;

// A new JSON object of the object's own variables and, for accessor,
// method and later kinds, those of each prototype (nearer names win).
// Unset members and the static-struct marker are left out.
json_object* Struct_ToJsonObject(ZRObjectBase* object);
// The JSON form of one value: numbers, text, bools, arrays and structs
// recursively; null (JSON null) for undefined, null, methods and kinds
// JSON has no form for.
json_object* JSON_FromValue(RValue* value);
