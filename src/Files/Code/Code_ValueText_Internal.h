// Shared by the two text forms of values; not for other callers.
#pragma once

#include "Files/Code/Code_ValueText.h"

// The services installed now, or null.
const ObjectTextServices* ValueText_Services();
// Reads object's "toString" as the variable getter of objects does and, when
// it is callable, calls it with object as self into result. False when there
// is nothing to call.
bool ValueText_CallToString(ZRObjectBase* object, RValue* result);
