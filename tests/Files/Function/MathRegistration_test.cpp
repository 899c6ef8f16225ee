// The math category's registration: names, counts and order, shared
// routines, placeholders, and calls with more or fewer arguments than
// registered.
#include "Function_TestSupport.h"

#include <iterator>
#include <set>

namespace {

struct Row {
    const char* name;
    int32_t argc;
};
const Row kGolden[] = {
#include "Function_test_MathNames.inc"
};
static_assert(std::size(kGolden) == 180);

using MathRegistration = BuiltinTest;

TEST_F(MathRegistration, RegistersTheGoldenListInOrder)
{
    // Relative to the first row: the categories ahead of it move every index.
    const int32_t start = Index("is_bool");
    ASSERT_GE(start, 0);
    ASSERT_GE(Code_FunctionBuiltinCount(), start + 180);
    for (int32_t i = 0; i < 180; ++i) {
        const BuiltinFunction* f = Code_FunctionGetBuiltin(start + i);
        ASSERT_STREQ(f->name, kGolden[i].name) << i;
        EXPECT_EQ(f->argc, kGolden[i].argc) << f->name;
        EXPECT_NE(f->routine, nullptr) << f->name;
    }
    EXPECT_EQ(Code_FunctionGetBuiltin(Index("angle_difference"))->argc, 2);

    // Each alias pair shares one routine, and the search back from it finds the later row.
    auto routineOf = [](const char* name) { return Code_FunctionGetBuiltin(Index(name))->routine; };
    for (auto [a, b] : {std::pair{"array_length", "array_length_1d"}, {"randomize", "randomise"},
                        {"dot_product_normalised", "dot_product_normalized"},
                        {"dot_product_3d_normalised", "dot_product_3d_normalized"}}) {
        EXPECT_EQ(routineOf(a), routineOf(b)) << a;
        EXPECT_EQ(Code_FunctionFindByRoutine(routineOf(a)), Index(b)) << a;
    }
    std::set<BuiltinRoutine> distinct;
    for (int32_t i = 0; i < 180; ++i)
        distinct.insert(Code_FunctionGetBuiltin(start + i)->routine);
    EXPECT_EQ(distinct.size(), 176u);
    EXPECT_EQ(Code_FunctionFindByRoutine(routineOf("abs")), Index("abs"));
}

TEST_F(MathRegistration, NoRowIsAPlaceholderAnyMore)
{
    for (const char* name : {"is_bool", "typeof", "int64", "handle_parse", "method_get_self", "is_instanceof"}) {
        ClearReports();
        RValue r = Call(name, {RValue::Real(1), RValue::Real(1)});
        for (const std::string& report : Reports())
            EXPECT_EQ(report.find("not available yet"), std::string::npos) << name;
        r.FreeValue();
    }
}

TEST_F(MathRegistration, EveryFixedCountRowTakesACallWithoutArguments)
{
    // The call layer pads to the registered count, so none reads past the
    // arguments passed (the sanitizer build checks the reads).
    const int32_t start = Index("is_bool");
    for (int32_t i = 0; i < 180; ++i) {
        const BuiltinFunction* f = Code_FunctionGetBuiltin(start + i);
        if (f->argc <= 0 || std::string(f->name) == "@@array_set_owner@@")
            continue;
        RValue result;
        Function_CallByIndex(nullptr, nullptr, result, 0, start + i, nullptr);
        result.FreeValue();
    }
    Nursery_Reset();
}

}  // namespace
