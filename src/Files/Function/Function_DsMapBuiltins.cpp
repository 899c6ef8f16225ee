// The map built-ins. Async work on other threads makes and fills maps, so
// every one of them (the secure four aside) holds DsMutex from before its
// handle check until its result is made, raised errors included.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Function/Function_Array.h"
#include "Files/Function/Function_DsBuiltins.h"

namespace {

// Carries out the map operations: apart from creation, a function turns its first argument into a
// map or slot index, works through the CDS_Map methods and writes any outcome to result. When the
// handle check yields no map, the function returns early, and result holds what was put there
// before the check: 0, undefined or the caller's own value. Nested lists and maps are stored as
// plain handle values with a mark in the kind word; Marked sets it, ValueMark tests it and the
// array export strips it. Entry pointers from a lookup are used up while the lock is still held.
CDS_Map* MapArg(RValue* args, int i = 0) { return Ds_Arg(args, i, DS_TAG_MAP, DsMapPool); }

// A value standing for a nested container: the low 28 bits of its kind
// word kept, the mark set.
RValue Marked(const RValue& value, uint32_t mark)
{
    // Works on a copy, so the caller's argument keeps its own kind word.
    RValue v = value;
    // The top four bits are cleared before the mark goes in, so a value that already carries a
    // mark there ends up with the new one alone: 0x80000001 given mark 0x40000000 becomes
    // 0x40000001.
    v.kind = (v.kind & 0x0FFFFFFFu) | mark;
    return v;
}

// Shared ending of the four key-walking functions: a null entry, meaning there is no such
// neighbour or no first or last key, becomes undefined. The entry is read here, so the caller must
// still hold the lock.
void KeyOrUndefined(RValue& result, const MapEntry* entry)
{
    if (entry)
        result = entry->key;
    else
        Ds_SetUndefined(result);
}

}  // namespace

void F_ds_map_create(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    DsMutexScope lock;
    // Any argument count other than one falls back to a size of 256.
    CDS_Map* map = new CDS_Map(argc == 1 ? Arg_GetInt32(args, 0) : 256);
    const int32_t index = DsMap_AllocSlot(map);
    // A negative index means that no slot took the map, so it is still owned here and must be
    // deleted. The handle is then made from the negative index, which is how the caller learns of
    // the failure.
    if (index < 0)
        delete map;
    Ds_SetHandle(result, DS_TAG_MAP, index);
}

void F_ds_map_destroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexScope lock;
    // Asks for an index in range instead of a live map, so that a slot already emptied reaches the
    // null test below and gets a warning of its own.
    const int32_t index = Ds_ArgIndexInRange(args, 0, DS_TAG_MAP, DsMapPool.count);
    if (index < 0)
        return;
    if (!DsMapPool.slots[index]) {
        Warning_Report("ds_map_destroy::Attempting to destroy a dsmap that is already null at index %d\n", index);
        return;
    }
    DsMap_DestroyIndex(index);
}

void F_ds_map_clear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexScope lock;
    if (CDS_Map* map = MapArg(args))
        map->Clear();
}

void F_ds_map_copy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexScope lock;
    CDS_Map* destination = MapArg(args);
    // The destination is checked first; if it fails, the source argument is not looked at.
    if (!destination)
        return;
    if (CDS_Map* source = MapArg(args, 1))
        destination->CopyFrom(source);
}

void F_ds_map_size(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexScope lock;
    // With a bad handle result is not written at all, so a size of 0 comes from a real, empty map.
    if (CDS_Map* map = MapArg(args))
        Ds_SetReal(result, map->Size());
}

void F_ds_map_empty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexScope lock;
    if (CDS_Map* map = MapArg(args))
        Ds_SetReal(result, map->IsEmpty() ? 1.0 : 0.0);
}

void F_ds_map_add(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Set before the handle check, so that each early return below reports 0.
    Ds_SetReal(result, 0.0);
    DsMutexScope lock;
    const int32_t index = Ds_ArgIndex(args, 0, DS_TAG_MAP, DsMapPool);
    if (index < 0)
        return;
    CDS_Map* map = DsMapPool.Get(index);
    if (!map) {
        Error_Report("Data structure with index %d, does not exist", index);
        return;
    }
    // The 1 or 0 is the answer of Add, passed on as a real number.
    Ds_SetReal(result, map->Add(args[1], args[2]) ? 1.0 : 0.0);
}

void F_ds_map_set(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexScope lock;
    if (CDS_Map* map = MapArg(args))
        map->Set(args[1], args[2]);
}

void F_ds_map_set_pre(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexScope lock;
    if (CDS_Map* map = MapArg(args)) {
        // The value of the expression is the one being assigned, so it comes straight from the
        // argument and needs no lookup after the store.
        result = args[2];
        map->Set(args[1], args[2]);
    }
}

void F_ds_map_set_post(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexScope lock;
    // Set gets the address of result, so what the expression yields comes out of the same call
    // that stores the new value, without a separate Find.
    if (CDS_Map* map = MapArg(args))
        map->Set(args[1], args[2], &result);
}

void F_ds_map_add_list(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Ds_SetReal(result, 0.0);
    DsMutexScope lock;
    CDS_Map* map = MapArg(args);
    // Both handles are checked before anything is stored, so the list mark goes onto a value only
    // if it named a list at this moment.
    if (!map || !Ds_Arg(args, 2, DS_TAG_LIST, DsListPool))
        return;
    // The mark is what F_ds_map_is_list later tests; without it the entry would look like a plain
    // handle.
    Ds_SetReal(result, map->Add(args[1], Marked(args[2], DS_MARK_LIST)) ? 1.0 : 0.0);
}

void F_ds_map_add_map(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Ds_SetReal(result, 0.0);
    DsMutexScope lock;
    CDS_Map* map = MapArg(args);
    // The value in args[2] goes through the same map check as the target, and a failure of either
    // leaves the 0 set above.
    if (!map || !MapArg(args, 2))
        return;
    Ds_SetReal(result, map->Add(args[1], Marked(args[2], DS_MARK_MAP)) ? 1.0 : 0.0);
}

void F_ds_map_replace(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Ds_SetReal(result, 0.0);
    DsMutexScope lock;
    if (CDS_Map* map = MapArg(args))
        Ds_SetReal(result, map->Replace(args[1], args[2]) ? 1.0 : 0.0);
}

void F_ds_map_replace_list(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Ds_SetReal(result, 0.0);
    DsMutexScope lock;
    CDS_Map* map = MapArg(args);
    if (!map)
        return;
    // The value is converted to a number and looked up in the list pool directly, which lets the
    // error speak of the value and not of the map.
    if (!DsListPool.Exists(Arg_GetInt32(args, 2))) {
        Error_Report("Invalid list index for value");
        return;
    }
    Ds_SetReal(result, map->Replace(args[1], Marked(args[2], DS_MARK_LIST)) ? 1.0 : 0.0);
}

void F_ds_map_replace_map(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Ds_SetReal(result, 0.0);
    DsMutexScope lock;
    // The index is kept, not just the map, because the value has to be compared with it below.
    const int32_t index = Ds_ArgIndex(args, 0, DS_TAG_MAP, DsMapPool);
    if (index < 0)
        return;
    const int32_t value = Arg_GetInt32(args, 2);
    // Compared as converted numbers, and before the existence test, because a map's own index
    // would pass that test.
    if (value == index) {
        // The map would own itself, and its destruction would never end.
        Error_Report("Unable to use same map for replace");
        return;
    }
    if (!DsMapPool.Exists(value)) {
        Error_Report("Invalid map index for value");
        return;
    }
    Ds_SetReal(result, DsMapPool.slots[index]->Replace(args[1], Marked(args[2], DS_MARK_MAP)) ? 1.0 : 0.0);
}

void F_ds_map_delete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexScope lock;
    if (CDS_Map* map = MapArg(args))
        map->Delete(args[1]);
}

void F_ds_map_exists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexScope lock;
    if (CDS_Map* map = MapArg(args))
        Ds_SetReal(result, map->Exists(args[1]) ? 1.0 : 0.0);
}

namespace {

// Keys or values appended to a given array (after its elements) or to a
// new one, in table order.
void MapToArray(RValue& result, CInstance* self, int argc, RValue* args, bool keys)
{
    // A bad handle or a second argument that is not an array therefore gives undefined.
    Ds_SetUndefined(result);
    DsMutexScope lock;
    CDS_Map* map = MapArg(args);
    if (!map)
        return;
    int32_t start = 0;
    if (argc >= 2) {
        // The mask leaves the bare kind, so extra bits in the kind word do not make an array look
        // like something else.
        if ((args[1].kind & KIND_MASK) != VALUE_ARRAY) {
            Error_Report("expected array got %s\n", Value_KindName(&args[1]));
            return;
        }
        result = args[1];
        // New elements go after the present ones: with 3 elements given and 2 map entries, start
        // is 3, the array is resized to 5 and slots 3 and 4 are filled.
        start = result.arr ? result.arr->length : 0;
    } else {
        Value_MakeArray(&result);
    }
    const int32_t n = map->Size();
    // An empty map leaves the given array, or the new empty one, as the result.
    if (n == 0 || !result.arr)
        return;
    // Resized once to the final length, before the walk, so the loop only has to fill slots that
    // exist.
    Array_Resize(result.arr, start + n);
    int32_t i = start;
    map->ForEach([&](MapEntry* e) {
        RValue item = keys ? e->key : e->value;
        // Clears the nested list or map mark on the copy; the entry in the table keeps its own.
        item.kind &= KIND_MASK;
        Value_SetElement(&result, &item, self, i++);
    });
}

}  // namespace

void F_ds_map_keys_to_array(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    MapToArray(result, self, argc, args, true);
}

void F_ds_map_values_to_array(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    MapToArray(result, self, argc, args, false);
}

void F_ds_map_find_value(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexScope lock;
    CDS_Map* map = MapArg(args);
    if (!map)
        return;
    // A missing key gives undefined, while a bad handle has already returned without writing
    // result.
    if (MapEntry* e = map->Find(args[1]))
        Ds_SetCopyUnmarked(result, e->value);
    else
        Ds_SetUndefined(result);
}

namespace {

// Looks the key up and tests one mark in the kind word of its value. A missing key gives undefined
// and not false, so a caller can tell "not there" from "there, but not nested".
void ValueMark(RValue& result, RValue* args, uint32_t mark)
{
    DsMutexScope lock;
    CDS_Map* map = MapArg(args);
    if (!map)
        return;
    if (MapEntry* e = map->Find(args[1]))
        Ds_SetBool(result, (e->value.kind & mark) != 0);
    else
        Ds_SetUndefined(result);
}

}  // namespace

void F_ds_map_is_map(RValue& result, CInstance*, CInstance*, int, RValue* args) { ValueMark(result, args, DS_MARK_MAP); }
void F_ds_map_is_list(RValue& result, CInstance*, CInstance*, int, RValue* args) { ValueMark(result, args, DS_MARK_LIST); }

void F_ds_map_find_previous(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexScope lock;
    // The walk keeps no cursor between calls: the neighbour is found afresh from the key passed
    // in, and the lock is released after each step.
    if (CDS_Map* map = MapArg(args))
        KeyOrUndefined(result, map->FindPrevious(args[1]));
}

void F_ds_map_find_next(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexScope lock;
    if (CDS_Map* map = MapArg(args))
        KeyOrUndefined(result, map->FindNext(args[1]));
}

void F_ds_map_find_first(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexScope lock;
    // Starts a forward walk; F_ds_map_find_next continues it from the key returned here until
    // undefined comes back.
    if (CDS_Map* map = MapArg(args))
        KeyOrUndefined(result, map->FindFirst());
}

void F_ds_map_find_last(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexScope lock;
    if (CDS_Map* map = MapArg(args))
        KeyOrUndefined(result, map->FindLast());
}

void F_ds_map_write(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    DsMutexScope lock;
    // The text holds the entry count ahead of the entries, so the table must not change while it
    // is written; the lock covers the whole of WriteText.
    if (CDS_Map* map = MapArg(args))
        Ds_SetWrittenText(result, map->WriteText());
}

void F_ds_map_read(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    DsMutexScope lock;
    CDS_Map* map = MapArg(args);
    if (!map)
        return;
    const char* text = Arg_GetString(args, 1);
    if (argc >= 3)
        (void)Arg_GetInt32(args, 2);  // converted, without effect
    // ReadText empties the map before it looks at the text, so a null string is stopped here and
    // leaves the contents alone. A text that fails inside ReadText leaves the map empty, and its
    // false return is not passed on.
    if (text)
        map->ReadText(text);
}
