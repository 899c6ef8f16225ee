// The JSON benchmarks' sample: about 1 MB of JSON text from an array of
// small structs with numbers, text and a nested array.
#pragma once

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"

inline RValue MakeSample()
{
    RValue array;
    Value_MakeArray(&array);
    for (int32_t i = 0; i < 10000; ++i) {
        RValue s;
        ZRObjectBase* o = Value_MakeStruct(&s);
        o->SetRealByName("benchmark_x", i * 0.5, 7);
        o->SetRealByName("benchmark_y", i, 7);
        o->SetStringByName("benchmark_name", "a name of some length", 7);
        RValue inner;
        Value_MakeArray(&inner);
        for (int32_t j = 0; j < 3; ++j) {
            RValue e = RValue::Real(j + i);
            Value_SetElement(&inner, &e, nullptr, j);
        }
        o->SetValueByName("benchmark_list", &inner, 7);
        Value_SetElement(&array, &s, nullptr, i);
    }
    return array;
}

// One sample for the whole run.
inline RValue& Structure()
{
    static RValue value = MakeSample();
    return value;
}
