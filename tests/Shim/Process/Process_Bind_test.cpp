// Binding a library's functions by soname at their first use: all found, or
// nothing written and the reason named.
#include "Shim/Process/Process_Bind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using Unary = double (*)(double);

Unary Sentinel() { return [](double) { return -1.0; }; }

TEST(ProcessBind, EveryFunctionOrNoneWithTheReason)
{
    struct Case {
        const char* soname;
        const char* second;  // the second function's name
        bool bound;
        std::string reason;  // its start
    };
    const Case cases[] = {
        {"libm.so.6", "sqrt", true, ""},
        {"libqf-missing.so.3", "sqrt", false, "libqf-missing.so.3: cannot open shared object file"},
        {"libm.so.6", "qf_no_such_function", false, "libm.so.6: no function qf_no_such_function"},
    };
    for (const Case& c : cases) {
        Unary first = Sentinel(), second = Sentinel();
        const ShimLibraryFunction functions[] = {{"cos", &first}, {c.second, &second}};
        std::string reason = "untouched";
        EXPECT_EQ(Shim_BindLibrary(c.soname, functions, 2, &reason), c.bound) << c.soname << " " << c.second;
        if (c.bound) {
            EXPECT_EQ(reason, "untouched");
            EXPECT_EQ(first(0.0), 1.0);
            EXPECT_EQ(second(9.0), 3.0);
        } else {
            EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
            // A failure leaves the table as it was, the functions found
            // before the missing one included.
            EXPECT_EQ(first(0.0), -1.0) << c.second;
            EXPECT_EQ(second(0.0), -1.0) << c.second;
        }
    }
}

}  // namespace
