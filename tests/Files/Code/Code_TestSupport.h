// Shared fixture of the value-core tests: records every report and puts the
// module's state back (Code_ResetState) around each test.
#pragma once

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GlobalState.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Code/Code_Variable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline std::vector<std::string>& RecordedReports()
{
    static std::vector<std::string> reports;
    return reports;
}

// A global's slot id with its name registered in both name tables, as the
// loader binds them. The loader gives each name one position in both; here
// instance names may have been added since, so a new global first moves past
// every position an instance name holds (or its name would displace one).
inline int32_t BoundGlobalId(const char* name)
{
    while (Code_VariableGlobalNameCount() < Code_VariableInstanceNameCount())
        Variable_Global_FindOrAdd(("test_unbound_" + std::to_string(Code_VariableGlobalNameCount())).c_str());
    const int32_t id = Variable_Global_FindOrAdd(name);
    if (id >= 100000)
        Code_VariableSetSlotName(id - 100000, name);
    return id;
}

class ValueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordedReports().clear();
        m_oldHook = Error_SetHook([](const char* text) { RecordedReports().emplace_back(text); });
        Code_ResetState();
    }
    void TearDown() override
    {
        Error_SetHook(m_oldHook);
        Code_ResetState();
        ContextStack_Pop(g_ContextStack.count);
    }

    static const std::vector<std::string>& Reports() { return RecordedReports(); }
    static std::string LastReport() { return RecordedReports().empty() ? std::string() : RecordedReports().back(); }
    static void ClearReports() { RecordedReports().clear(); }

    static RValue Str(const char* text)
    {
        RValue v;
        Value_InitString(&v, text);
        return v;
    }

private:
    ErrorHook m_oldHook = nullptr;
};
