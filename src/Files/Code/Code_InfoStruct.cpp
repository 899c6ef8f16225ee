// Info structs: making the empty plain struct.
#include "Files/Code/Code_InfoStruct.h"

#include "Files/Code/Code_StructPrototype.h"

ZRObjectBase* Code_NewInfoStruct(RValue& value, CInstance* self, CInstance* other)
{
    // The old contents are released first, because the failure branch below overwrites the cell's
    // fields directly and a reference still held there would be lost.
    value.FreeValue();
    ZRObjectBase* object = Value_MakeStruct(&value);
    if (!object) {
        value.v64 = 0;
        value.kind = VALUE_UNDEFINED;
        return nullptr;
    }
    value.flags = 0;
    Struct_GenericConstructor(value, self, other, 0, nullptr);
    return object;
}
