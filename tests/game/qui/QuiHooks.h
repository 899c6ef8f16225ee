// Recording hooks for elements (step, draw, render, _renderDebug, event
// handlers) and built-in fakes swapped into the function table for one test.
#pragma once

#include "QuiFixture.h"

#include "Files/Code/Code_Object.h"

#include <string>
#include <vector>

namespace quitest {

inline std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}
inline std::string NameOf(CInstance* self) { return Str(Get(SelfOf(self), "name")); }
inline int Count(const std::string& line)
{
    int n = 0;
    for (const std::string& l : Log())
        n += l == line;
    return n;
}

// The element's variable map replaced by a new one holding the same slots;
// the old map is freed.
inline void ReplaceMap(const RValue& e)
{
    VariableMap* old = e.obj->varMap;
    VariableMap* copy = VariableMap::Create();
    for (int32_t i = 0; i < old->bucketCount; ++i)
        if (old->buckets[i].hash != 0)
            copy->Insert(old->buckets[i].key, old->buckets[i].slot);
    e.obj->varMap = copy;
    VariableMap::Destroy(old);
}

// A member hook bound to the element: logs "<what> <name>".
template <const char* kWhat>
RValue& HookOf(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    Log().push_back(std::string(kWhat) + " " + NameOf(self));
    result = RValue::Undefined();
    return result;
}
template <const char* kWhat>
void Hook(const RValue& e, const char* member)
{
    Put(e, member, qfl::MethodValue(HookOf<kWhat>, e.obj));
}
// An event handler: logs "<event> <name of the element it was given>".
template <const char* kEvent>
RValue& HandlerOf(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    Log().push_back(std::string(kEvent) + " " + Str(Get(qfl::Arg(argc, args, 0), "name")));
    result = RValue::Undefined();
    return result;
}
template <const char* kEvent>
void Listen(const RValue& e)
{
    CallM(e, "addEvent", {gametest::GameTest::S(kEvent), qfl::MethodValue(HandlerOf<kEvent>, nullptr)});
}

using Swap = gametest::BuiltinSwap;

}  // namespace quitest
