// Script-level access to the accessor properties of sequence objects, as
// compiled code makes it: the property found on the object or its
// prototype, read with Value_AccessElement (or through the accessor with an
// index) and written with Value_SetElement. Errors and console text are
// captured.
#pragma once

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Sequence/Sequence_Manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace seqtest {

// Being inline, this is one vector for the whole test program, shared by all files that include
// the header. The hook adds one entry per report, so tests can check both the number and the order
// of errors.
inline std::vector<std::string> g_errors;
inline std::string g_console;

// A read or write starts in Slot, which finds the property, and then goes through the value layer
// with the object as self. Real and Text build on Get and add a check of the result's kind. The
// hooks installed in SetUp write to the two globals above, which are emptied before each test.
class PropertyAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        SequenceManager::FreeAll();
        g_errors.clear();
        g_console.clear();
        // The lambda captures nothing, so what it collects has to live outside the fixture. The
        // hook returned here is kept and handed back in TearDown.
        m_hook = Error_SetHook([](const char* t) { g_errors.emplace_back(t); });
        Console_SetSink([](unsigned char, const char* t) { g_console += t; });
        // Remembered so that a test may switch collection on or off without changing the setting
        // for the tests after it.
        m_gcEnabled = g_GCSettings.enabled;
    }
    void TearDown() override
    {
        GC_SetEnabled(m_gcEnabled);
        Console_SetSink(nullptr);
        Error_SetHook(m_hook);
        SequenceManager::FreeAll();
    }

    static RValue* Slot(ZRObjectBase* object, const char* name)
    {
        // The object's own slot wins over the prototype's. Just one prototype level is searched,
        // so a name found further up would count as absent.
        RValue* slot = object->FindSlotByName(name);
        if (!slot && object->protoObject)
            slot = object->protoObject->FindSlotByName(name);
        return slot;
    }
    static bool Has(ZRObjectBase* object, const char* name) { return Slot(object, name) != nullptr; }
    // A missing property is recorded as a failure and undefined is returned. EXPECT is needed here
    // because a fatal ASSERT cannot be used in a function that returns a value. A caller that gets
    // a string or an array should release it, as Text does.
    static RValue Get(ZRObjectBase* object, const char* name, int32_t index = ARRAY_NO_INDEX)
    {
        RValue result = RValue::Undefined();
        RValue* slot = Slot(object, name);
        EXPECT_NE(slot, nullptr) << name;
        if (!slot)
            return result;
        auto* self = reinterpret_cast<CInstance*>(object);
        if (index == ARRAY_NO_INDEX)
            Value_AccessElement(&result, slot, self, index, false, false);
        else
            Value_GetThroughAccessor(&result, slot, self, index);
        return result;
    }
    // The value is released after the write, so callers pass a temporary and must not use their
    // copy afterwards.
    static void Set(ZRObjectBase* object, const char* name, RValue value, int32_t index = ARRAY_NO_INDEX)
    {
        RValue* slot = Slot(object, name);
        ASSERT_NE(slot, nullptr) << name;
        Value_SetElement(slot, &value, reinterpret_cast<CInstance*>(object), index);
        value.FreeValue();
    }
    static double Real(ZRObjectBase* object, const char* name, int32_t index = ARRAY_NO_INDEX)
    {
        RValue v = Get(object, name, index);
        EXPECT_EQ(v.Kind(), uint32_t(VALUE_REAL)) << name;
        return v.real;
    }
    static std::string Text(ZRObjectBase* object, const char* name, int32_t index = ARRAY_NO_INDEX)
    {
        RValue v = Get(object, name, index);
        EXPECT_EQ(v.Kind(), uint32_t(VALUE_STRING)) << name;
        // The text is copied into a std::string first, because FreeValue gives up the value that
        // it was read from.
        std::string text = v.Kind() == VALUE_STRING ? Value_StringText(&v) : "";
        v.FreeValue();
        return text;
    }
    static RValue Obj(ZRObjectBase* o)
    {
        RValue v;
        v.FromObject(o);
        return v;
    }
    static RValue Str(const char* text)
    {
        RValue v;
        Value_MakeString(&v, text);
        return v;
    }
    static RValue Objects(std::vector<ZRObjectBase*> items)
    {
        RValue a;
        Sequence_MakeObjectArray(&a, items.data(), int32_t(items.size()));
        return a;
    }
    static RValue Values(std::vector<RValue> items)
    {
        RValue a;
        // The array is made at its full length before the loop, so each items[i] written below
        // already exists.
        ValueArray* record = Value_MakeArrayOfLength(&a, int32_t(items.size()));
        for (size_t i = 0; i < items.size(); ++i)
            record->items[i] = items[i];
        return a;
    }
    // An element that is not an object becomes nullptr instead of being skipped, so positions
    // still match the script array: object, 1.0, object gives three entries with nullptr in the
    // middle. An array value without a record gives an empty list.
    static std::vector<ZRObjectBase*> Items(const RValue& a)
    {
        std::vector<ZRObjectBase*> out;
        EXPECT_EQ(a.Kind(), uint32_t(VALUE_ARRAY));
        if (a.Kind() == VALUE_ARRAY && a.arr)
            for (int32_t i = 0; i < a.arr->length; ++i)
                out.push_back(a.arr->items[i].Kind() == VALUE_OBJECT ? a.arr->items[i].obj : nullptr);
        return out;
    }
    static std::vector<std::string> TakeErrors()
    {
        std::vector<std::string> out;
        // Swapping with an empty vector also clears the global, so the next call returns just the
        // errors raised since this one.
        out.swap(g_errors);
        return out;
    }
    static std::vector<std::string> One(const char* text) { return {text}; }
    // The names of a native class's table, space-separated.
    template <typename C>
    static std::string Names(const C& c)
    {
        std::string out;
        // An entry without a setter is marked with "!", so one string pins order, names and write
        // access: a writable "frame" followed by a read-only "paused" gives "frame paused!".
        for (int32_t i = 0; i < c.count; ++i)
            out += std::string(i ? " " : "") + c.properties[i].name + (c.properties[i].setter ? "" : "!");
        return out;
    }

    ErrorHook m_hook = nullptr;
    bool m_gcEnabled = true;
};

}  // namespace seqtest
