/*
 * Turns the raw arguments of a script property access into an index, a list entry or a text for
 * the property routines of sequence and curve objects. AccessIndex separates whole-property access
 * from access by index, and GetList and SetList branch on its answer, while RefuseIndex rejects an
 * index for scalars.
 */
#include "Files/Sequence/Sequence_Property.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Code/Code_ValueText.h"

#include <string>

namespace seqprop {

int64_t AccessIndex(RValue** args, int position)
{
    const RValue* index = args ? args[position] : nullptr;
    if (!index)
        return kNoIndex;
    // A 64-bit integer is taken as it is, since a double holds whole numbers exactly only up to
    // 2^53. Other kinds go through a real and lose the fraction: 2.7 gives 2.
    return index->Kind() == VALUE_INT64 ? index->v64 : int64_t(index->AsReal());
}

bool RefuseIndex(RValue** args, int position)
{
    if (AccessIndex(args, position) == kNoIndex)
        return false;
    Error_Report("trying to index a property which is not an array");
    return true;
}

void GetList(RValue& result, const ZRObjectBase* const* items, int32_t count, int64_t index, const char* rangeText)
{
    if (index != kNoIndex) {
        if (index < 0 || index >= count) {
            Error_Report(rangeText, int32_t(index), count);
            return;
        }
        // An empty entry reads as -1 when asked for by index, but as undefined in the whole list
        // built below.
        if (items[index])
            result.AssignObject(const_cast<ZRObjectBase*>(items[index]));
        else
            result.AssignReal(-1.0);
        return;
    }
    ValueArray* record = Value_MakeArrayOfLength(&result, count);
    if (!record)
        return;
    for (int32_t i = 0; i < record->length; ++i) {
        if (items[i])
            record->items[i].FromObject(const_cast<ZRObjectBase*>(items[i]));
        else
            record->items[i] = RValue::Undefined();
    }
}

ZRObjectBase* ObjectOfKind(const RValue* value, int32_t kind)
{
    if (!value || value->Kind() != VALUE_OBJECT || !value->obj || value->obj->objectKind != kind)
        return nullptr;
    return value->obj;
}

bool SetList(ZRObjectBase* owner, std::vector<ZRObjectBase*>& items, const RValue* value, int64_t index, int32_t kind,
             const ListMessages& messages)
{
    if (index != kNoIndex) {
        ZRObjectBase* item = ObjectOfKind(value, kind);
        if (!item) {
            Error_Report("%s", messages.notItem);
            return false;
        }
        // An index equal to the size appends. With 3 items, 0 to 2 replace, 3 adds a fourth and 4
        // is refused.
        if (index < 0 || index > int64_t(items.size())) {
            Error_Report(messages.badIndex, int32_t(index));
            return false;
        }
        if (index == int64_t(items.size()))
            items.push_back(item);
        else
            items[size_t(index)] = item;
        GC_WriteBarrier(owner, item);
        return true;
    }
    if (!value || value->Kind() != VALUE_ARRAY || !value->arr)
        return false;
    const ValueArray* array = value->arr;
    // Entries are gathered aside and swapped in only once all have passed, so one bad entry leaves
    // the old list whole. An empty array empties the list and counts as a change.
    std::vector<ZRObjectBase*> taken;
    taken.reserve(size_t(array->length));
    for (int32_t i = 0; i < array->length; ++i) {
        ZRObjectBase* item = ObjectOfKind(&array->items[i], kind);
        if (!item) {
            Error_Report(messages.badEntry, i);
            return false;
        }
        taken.push_back(item);
    }
    items.swap(taken);
    for (ZRObjectBase* item : items)
        GC_WriteBarrier(owner, item);
    return true;
}

std::string Text(const RValue* value)
{
    if (!value)
        return {};
    if (value->Kind() == VALUE_STRING)
        return Value_StringText(value);
    TextCursor cursor;
    Value_AppendText(&cursor, value);
    // The text is copied out before the cursor's buffer is freed.
    std::string out = cursor.Text();
    cursor.Free();
    return out;
}

}  // namespace seqprop
