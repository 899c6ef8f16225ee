// Helpers shared by the property model's files.
#pragma once

#include "Files/Code/Code_Object.h"

#include <cstring>

namespace property_detail {

// A name made only of decimal digits: an element index of arrays and arguments.
inline bool IsDigitsOnly(const char* name)
{
    if (!name || !*name)
        return false;
    for (const char* p = name; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

inline bool ClassIs(const ZRObjectBase* object, const char* name)
{
    return object->className && std::strcmp(object->className, name) == 0;
}

}  // namespace property_detail
