// JSON conversion of script values and of ds_map/ds_list trees, on json-c.
// json-c has no allocator hook, so what it builds comes from malloc, not from
// the memory manager; trees are freed with json_object_put.
//
// Values JSON has no form for travel as marker strings: "@@nan$$",
// "@@infinity$$", "@@-infinity$$", "@i64@<hex>$i64$" and
// "@ref <type>(<name or index>)", so that json_stringify's text reads back
// through json_parse with its kind. Main thread only.
#pragma once

#include "Files/Code/Code_Value.h"

#include <cstdint>

struct json_object;
class CDS_Map;
class CDS_List;

// The parser's nesting limit.
constexpr int32_t JSON_MAX_DEPTH = 128;

// A new JSON object of the object's own variables and, for accessor,
// method and later kinds, those of each prototype (nearer names win).
// Unset members and the static-struct marker are left out.
json_object* Struct_ToJsonObject(ZRObjectBase* object);
// The tree of one value (null for values with no JSON form), through the
// replacer when one is set. key: the value's key for the replacer (null: "").
json_object* JSON_FromValue(const char* key, RValue* value);
json_object* JSON_FromDsMap(CDS_Map* map);
// The value of a tree into result (released first), markers decoded and the
// reviver applied bottom-up.
void JSON_ToValue(RValue* result, const char* key, json_object* tree);
// Parses text into result; false (result undefined, JSON_LastError set) on
// failure. A null text gives true and undefined.
bool JSON_Parse(RValue* result, const char* text);
const char* JSON_LastError();
void JSON_ScalarToValue(json_object* tree, RValue* out);
int32_t JSON_ToNewDsMap(json_object* tree);
void JSON_FillDsMap(json_object* tree, CDS_Map* map);
int32_t JSON_ToNewDsList(json_object* tree, const char* key);
void JSON_FillDsList(json_object* tree, const char* key, CDS_List* list);
void JSON_DecodeRef(RValue* out, const char* text);
// Replaces *slot (a memory-manager text or null) with the map's JSON text in
// the spaced layout; nothing for an index that names no map.
void JSON_DsMapToText(int32_t mapIndex, char** slot);
// Parses text into a new map (index < 0: its index is returned) or into the
// map at index (entries added, existing keys kept; -1 returned); -1 when the
// text does not parse.
int32_t JSON_TextToDsMap(const char* text, int32_t index);

// Strict unless the game's option flags set bit 30: then text may follow
// the JSON value.
bool JSON_StrictParsing();

// The built-ins (registered with the file built-ins).
void F_JsonStringify(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JsonParse(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JsonEncode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JsonDecode(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
