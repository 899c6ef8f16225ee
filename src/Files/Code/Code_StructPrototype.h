// The plain-struct set-up that structs made by JSON and sequence and curve
// objects made by script constructors get. Main thread only.
#pragma once

#include "Files/Code/Code_Value.h"

class ZRObjectBase;

// Built-in form: gives the struct held in result (anything else is left
// alone) the plain struct class "Object", the default property hooks, and
// the shared "___struct___" object as prototype.
void Struct_GenericConstructor(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// A new plain struct as the generic constructor leaves it, of class
// className, with an own slot for each of the count ids, made in that order
// as GetOrCreateSlot makes them (an id given twice has one slot): slots[i]
// is ids[i]'s. Null when no object could be made.
ZRObjectBase* Struct_NewWithSlots(const char* className, const int32_t* ids, int32_t count, RValue** slots);

// The shared "___struct___" object (kind 29, a native "toString", in the
// root container), made on first use.
ZRObjectBase* Struct_SharedPrototype();
