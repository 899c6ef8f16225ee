// The game's libraries on the real function table: the link record made
// from the manifest and bound as at load, a global struct, and a fake of
// the built-in variables the libraries read (the clock).
#pragma once

#include "Game_Compiled.h"
#include "Game_Manifest.h"

#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Function/Function_Camera.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Runner/Runner_FormInternal.h"
#include "Files/Variable/Variable_Lifecycle.h"
#include "Win32/QuillforgeM_Functions.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace gametest {

// Instances the camera can follow: id -> (x, y); bbox of the calling instance.
struct FakeWorld {
    // Looked up by FakeGetOnValueOrId, which compares the id as a double and does not stop at the
    // first match, so the last of two entries with the same id wins.
    std::vector<std::pair<double, std::pair<double, double>>> instances;
    double bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    double viewCamera = 3;
    double selfX = 0, selfY = 0;  // x and y of the calling instance
    std::string workingDirectory;  // working_directory, with its separator
    // While negative, FakeBuiltinGet does not answer for the variable and returns false; zero is
    // already a usable surface id.
    double applicationSurface = -1;
};
// One world for the whole process. GameTest::SetUp resets the clock and the debug lines but not
// this, so a value set here stays until something sets it again.
inline FakeWorld& World()
{
    static FakeWorld world;
    return world;
}

// Takes the place of the runtime's look-up on a value. A number is matched against
// World().instances and answers for x and y alone; for an unknown id or another variable out is
// left as the caller passed it.
inline void FakeGetOnValueOrId(const RValue* target, int32_t id, int32_t arrayIndex, RValue* out, CInstance* self,
                               CInstance* other)
{
    // Structs and instances answer for themselves.
    if (target->Kind() == VALUE_OBJECT) {
        Variable_GetOnValueOrId(target, id, arrayIndex, out, self, other);
        return;
    }
    for (const auto& i : World().instances)
        if (target->AsReal() == i.first) {
            if (id == qfl::var_x.id)
                out->FromReal(i.second.first);
            else if (id == qfl::var_y.id)
                out->FromReal(i.second.second);
        }
}


struct FakeClock {
    double time = 0;  // current_time, ms
    // About one frame at 60 per second: 1000000 / 60 = 16666.7.
    double delta = 16666;  // delta_time, microseconds
    double fps = 60;
    double hour = 14, minute = 7, second = 9;
};
inline FakeClock& Clock()
{
    static FakeClock clock;
    return clock;
}

// The built-in getter handed to the game's code. It ignores the instance and the array index, so
// x, y and the bounding box read the same whichever instance asks. False means the variable is not
// faked, and out is then untouched.
inline bool FakeBuiltinGet(CInstance*, int32_t index, int32_t, RValue* out)
{
    const FakeClock& c = Clock();
    if (index == qfl::var_current_time.id)
        out->FromReal(c.time);
    else if (index == qfl::var_delta_time.id)
        out->FromReal(c.delta);
    else if (index == qfl::var_fps.id)
        out->FromReal(c.fps);
    else if (index == qfl::var_current_hour.id)
        out->FromReal(c.hour);
    else if (index == qfl::var_current_minute.id)
        out->FromReal(c.minute);
    else if (index == qfl::var_current_second.id)
        out->FromReal(c.second);
    else if (index == qfl::var_bbox_left.id)
        out->FromReal(World().bboxLeft);
    else if (index == qfl::var_bbox_top.id)
        out->FromReal(World().bboxTop);
    else if (index == qfl::var_bbox_right.id)
        out->FromReal(World().bboxRight);
    else if (index == qfl::var_bbox_bottom.id)
        out->FromReal(World().bboxBottom);
    else if (index == qfl::var_view_camera.id)
        out->FromReal(World().viewCamera);
    else if (index == qfl::var_x.id)
        out->FromReal(World().selfX);
    else if (index == qfl::var_y.id)
        out->FromReal(World().selfY);
    else if (index == qfl::var_working_directory.id)
        Value_InitString(out, World().workingDirectory.c_str());
    else if (index == qfl::var_application_surface.id && World().applicationSurface >= 0)
        out->FromReal(World().applicationSurface);
    else if (index == qfl::var_keyboard_string.id)
        return Variable_BuiltinGet(nullptr, index, INT32_MIN, out);  // the input layer's own text
    else
        return false;
    return true;
}

inline std::vector<std::string>& DebugLines()
{
    static std::vector<std::string> lines;
    return lines;
}

// Installed over show_debug_message by SetUpTestSuite. An argument that is not a string, or no
// argument, is noted as "?", so the number of lines still equals the number of calls.
inline void RecordDebugMessage(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue::Undefined();
    DebugLines().push_back(argc > 0 && args[0].Kind() == VALUE_STRING ? Value_StringText(&args[0]) : "?");
}

// A built-in by name, as a script calls it.
inline RValue CallBuiltin(const char* name, std::vector<RValue> args)
{
    int32_t index = -1;
    EXPECT_TRUE(Function_Find(name, &index)) << name;
    // The pointers refer into args, so args must not grow or move until the call is over.
    std::vector<RValue*> pointers;
    for (RValue& a : args)
        pointers.push_back(&a);
    RValue result = RValue::Undefined();
    Function_CallByIndex(nullptr, nullptr, result, int(pointers.size()), index, pointers.data());
    return result;
}

// Built-ins replaced for the owner's lifetime, restored after.
class BuiltinSwap {
public:
    // Reads the current routine from the table before overwriting it. An unknown name fails the
    // test and returns with nothing saved. The name is kept as a pointer, not copied, so it must
    // outlive this object; a literal does.
    void Replace(const char* name, BuiltinRoutine routine)
    {
        int32_t index = -1;
        ASSERT_TRUE(Function_Find(name, &index)) << name;
        const char* found = nullptr;
        BuiltinRoutine old = nullptr;
        int32_t argc = 0;
        Function_GetInfo(index, &found, &old, &argc);
        m_saved.push_back({name, old});
        Function_Replace(name, routine);
    }
    ~BuiltinSwap()
    {
        // Newest first, so a name replaced twice ends on its first routine: with A replaced by B
        // and then by C, the saved entries are A, B, and undoing them puts back B and then A.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            Function_Replace(it->first, it->second);
    }

private:
    std::vector<std::pair<const char*, BuiltinRoutine>> m_saved;
};

class GameTest : public ::testing::Test {
public:
    // Run by GoogleTest once before each suite's tests. Registration happens on the first call
    // alone, while the routines, the link record and the services are put back each time.
    static void SetUpTestSuite()
    {
        static bool registered = false;
        // The routines as registered: each suite starts from them, whatever
        // fakes an earlier suite put in their place.
        static std::vector<BuiltinRoutine> routines;
        if (!registered) {
            InitQFLFunctions();
            Camera_RegisterBuiltins();  // the early initialisation's
            Variable_BuiltIn_Init();    // so built-in names bind to their rows
            registered = true;
            // Copied right after registration, before a test can have swapped a routine.
            for (int32_t i = 0; i < g_FunctionTable.count; ++i)
                routines.push_back(g_FunctionTable.records[i].routine);
        }
        // The size check leaves rows alone that were added to the table after the copy was taken.
        for (int32_t i = 0; i < g_FunctionTable.count && size_t(i) < routines.size(); ++i)
            Code_SetFunctionRoutine(i, routines[size_t(i)]);
        // Has to follow the loop above, which would otherwise put the registered routine back over
        // the recorder.
        Function_Replace("show_debug_message", RecordDebugMessage);
        if (!g_pGlobalObject) {
            RValue global;
            Value_MakeStruct(&global);
            GC_SetGlobalObject(global.obj);
            global.MakeUnset();  // the runtime's root keeps it
        }
        // Static, as is services below, so that both are still valid after this function returns
        // and the tests run.
        static CompiledLinkRecord record{};
        CompiledLink_Init(&record);
        Form_BindNames(&record);
        // Reads of built-ins go to the fakes while writes go to the runtime's own setter, so a
        // built-in written by a script does not change what FakeBuiltinGet answers.
        static const qfl::GameServices services = {FakeBuiltinGet, nullptr, FakeGetOnValueOrId, Variable_BuiltinSet};
        qfl::SetServices(&services);
    }
    // A derived fixture calls this first and sets its own state afterwards, since the clock, the
    // debug lines and the time step are all reset here.
    void SetUp() override
    {
        Clock() = FakeClock{};
        DebugLines().clear();
        // With a step of zero, time stands still for the scripts until a test or a derived fixture
        // chooses a step.
        SetDt(0);
    }
    static void SetDt(double dt) { qfl::Global(qfl::var_dt_steady) = RValue::Real(dt); }

    using Script = RValue& (*)(CInstance*, CInstance*, RValue&, int, RValue**);
    // Calls a compiled script directly, past the function table, with neither self nor other. The
    // answer is read from the local result, not from the reference the script returns.
    static RValue Run(Script f, std::vector<RValue> args)
    {
        std::vector<RValue*> pointers;
        for (RValue& a : args)
            pointers.push_back(&a);
        RValue result = RValue::Undefined();
        f(nullptr, nullptr, result, int(pointers.size()), pointers.data());
        return result;
    }
    static RValue R(double d) { return RValue::Real(d); }
    static RValue U() { return RValue::Undefined(); }
    static RValue S(const char* text)
    {
        RValue v;
        Value_InitString(&v, text);
        return v;
    }
};

}  // namespace gametest
