// Extension package queries and external functions, defined from a small
// library that the build puts in a folder the tests make the game folder.
#include "Function_TestSupport.h"

#include "Files/Code/Code_Object.h"
#include "Files/Extension/Extension_Dll.h"
#include "Files/Extension/Extension_Package.h"
#include "Files/Function/Function_MiscInternal.h"
#include "Files/IO/IO_LoadSave.h"
#include "Platform/Platform_RunMode.h"

#include <string>

namespace {

class MiscExtension : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        if (Index("event_inherited") < 0)
            Misc_RegisterFunctions();
        // A family an earlier test of this process registered is named twice.
        ClearReports();
        // Copied into a string before the folder changes, with a null folder kept as empty text,
        // so that TearDown can hand it back.
        m_bundle = LoadSave_GetBundleDirectory() ? LoadSave_GetBundleDirectory() : "";
        LoadSave_SetBundleDirectory(QF_TEST_EXTENSION_DIR);
    }
    // Frees the loaded libraries and the packages, which live outside the fixture, and switches
    // wallpaper mode off after every test although just one sets it.
    void TearDown() override
    {
        DLL_FreeAll();
        Extension_ClearPackages();
        Platform_SetWallpaper(false);
        LoadSave_SetBundleDirectory(m_bundle.c_str());
        BuiltinTest::TearDown();
    }
    static RValue N(double d) { return RValue::Real(d); }
    // external_define (library, function, 0, result type, n, types...).
    static double Define(const char* function, int32_t resultType, std::vector<double> types,
                         const char* library = "libqf_test_extension.so")
    {
        // Five fixed arguments come first, so the call has n + 5 in all: two types make seven,
        // with 2 as the fifth.
        std::vector<RValue> args = {Str(library), Str(function), N(0), N(resultType), N(double(types.size()))};
        for (double t : types)
            args.push_back(N(t));
        const double id = CallReal("external_define", args);
        // The strings are released only after the call has used them; the id is a plain number and
        // outlives them.
        for (RValue& a : args)
            a.FreeValue();
        return id;
    }
    std::string m_bundle;
};

TEST_F(MiscExtension, PackagesAreFoundByName)
{
    // An unknown package answers 0 to the existence query but undefined to the version and option
    // count queries.
    EXPECT_EQ(CallReal("extension_exists", {Str("nope")}), 0.0);
    EXPECT_EQ(Call("extension_get_version", {Str("nope")}).kind, static_cast<uint32_t>(VALUE_UNDEFINED));
    EXPECT_EQ(Call("extension_get_option_count", {Str("nope")}).kind, static_cast<uint32_t>(VALUE_UNDEFINED));
    const int32_t p = Extension_AddPackage("Steamworks", "1.2.3");
    Extension_AddPackageOption(p, "appId", "480");
    Extension_AddPackageOption(p, "debug", "on");
    EXPECT_EQ(CallReal("extension_exists", {Str("Steamworks")}), 1.0);
    RValue version = Call("extension_get_version", {Str("Steamworks")});
    EXPECT_STREQ(Value_StringText(&version), "1.2.3");
    version.FreeValue();
    EXPECT_EQ(CallReal("extension_get_option_count", {Str("Steamworks")}), 2.0);
    RValue value = Call("extension_get_option_value", {Str("Steamworks"), Str("appId")});
    EXPECT_STREQ(Value_StringText(&value), "480");
    value.FreeValue();
    EXPECT_EQ(Call("extension_get_option_value", {Str("Steamworks"), Str("none")}).kind,
              static_cast<uint32_t>(VALUE_UNDEFINED));
    // The same package read through the C++ functions, which must agree with the built-ins.
    EXPECT_STREQ(Extension_GetVersionString("Steamworks"), "1.2.3");
    EXPECT_STREQ(Extension_GetOptionString("Steamworks", "debug"), "on");
    RValue options = Call("extension_get_options", {Str("Steamworks")});
    ASSERT_EQ(options.kind & KIND_MASK, static_cast<uint32_t>(VALUE_OBJECT));
    EXPECT_NE(options.obj->FindSlotByName("appId"), nullptr);
    options.FreeValue();
    EXPECT_TRUE(Reports().empty());
}

TEST_F(MiscExtension, ArgumentCountsAreCheckedFirst)
{
    // The report is built from the name in the list, so a built-in that reported under another's
    // name would fail here.
    for (const char* name : {"extension_exists", "extension_get_version", "extension_get_options",
                             "extension_get_option_count", "extension_get_option_names"}) {
        ClearReports();
        Call(name, {});
        ASSERT_EQ(Reports().size(), 1u) << name;
        EXPECT_EQ(Reports()[0], std::string(name) + "() - requires one argument to be passed in");
    }
    ClearReports();
    Call("extension_get_option_value", {Str("a")});
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"extension_get_option_value() - requires two arguments to be passed in"}));
}

TEST_F(MiscExtension, DefineChecksCountsAndTypes)
{
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* report;
    };
    // 22 arguments match n + 5 for n = 17, so the count check passes and the limit of 16 is what
    // refuses the call.
    std::vector<RValue> seventeen = {Str("libqf_test_extension.so"), Str("qf_add2"), N(0), N(0), N(17)};
    for (int i = 0; i < 17; ++i)
        seventeen.push_back(N(0));
    // Each case is built to fail one check and give exactly one report. With n = 2 seven arguments
    // are needed and six are given. The string case has the right ten for n = 5, with type 1 in
    // third place.
    Case cases[] = {
        {"fewer than 5", {Str("x"), Str("y"), N(0), N(0)}, "Wrong number of arguments to external_define()"},
        {"count other than n + 5", {Str("x"), Str("y"), N(0), N(0), N(2), N(0)},
         "Wrong number of arguments to external_define()"},
        {"n = 17", seventeen, "DLL functions can have at most 16 arguments"},
        {"a string past 4 arguments", {Str("x"), Str("y"), N(0), N(0), N(5), N(0), N(0), N(1), N(0), N(0)},
         "DLL functions with more than 4 arguments cannot have string arguments"},
        {"a library outside the game folder", {Str("/usr/lib/x86_64-linux-gnu/libm.so.6"), Str("cos"), N(0), N(0), N(1), N(0)},
         "Error defining an external function."},
        {"a name leaving the game folder",
         {Str("../extlib/libqf_test_extension.so"), Str("qf_add2"), N(0), N(0), N(2), N(0), N(0)},
         "Error defining an external function."},
        {"a missing function", {Str("libqf_test_extension.so"), Str("qf_none"), N(0), N(0), N(0)},
         "Error defining an external function."},
    };
    for (Case& c : cases) {
        ClearReports();
        EXPECT_EQ(CallReal("external_define", c.args), -1.0) << c.name;
        EXPECT_EQ(Reports(), (std::vector<std::string>{c.report})) << c.name;
        for (RValue& a : c.args)
            a.FreeValue();
    }
    ClearReports();
    // Five numbers pass where five with a string failed, so it is the string and not the count
    // that is refused.
    EXPECT_GE(Define("qf_sum5", 0, {0, 0, 0, 0, 0}), 0.0) << "five numbers are accepted";
    EXPECT_TRUE(Reports().empty());
}

TEST_F(MiscExtension, DefinedFunctionsAreCalledWithNumbersAndTexts)
{
    // Type 0 is a number and 1 a text, for arguments and result alike: qf_plus_length takes a
    // number and a text, and qf_greeting turns a text into a text.
    const double add = Define("qf_add2", 0, {0, 0});
    const double mixed = Define("qf_plus_length", 0, {0, 1});
    const double sum = Define("qf_sum5", 0, {0, 0, 0, 0, 0});
    const double greet = Define("qf_greeting", 1, {1});
    ASSERT_GE(add, 0.0);
    EXPECT_EQ(Define("qf_add2", 0, {0, 0}), add) << "defined again: the same id";
    EXPECT_EQ(CallReal("external_call", {N(add), N(2), N(3.5)}), 5.5);
    // The text counts by its length: 10 + 4 is 14.
    EXPECT_EQ(CallReal("external_call", {N(mixed), N(10), Str("abcd")}), 14.0);
    EXPECT_EQ(CallReal("external_call", {N(sum), N(1), N(2), N(3), N(4), N(5)}), 15.0);
    RValue text = Call("external_call", {N(greet), Str("world")});
    ASSERT_EQ(text.kind & KIND_MASK, static_cast<uint32_t>(VALUE_STRING));
    EXPECT_STREQ(Value_StringText(&text), "hello world");
    text.FreeValue();
    // qf_add2 was defined with two arguments and gets one, so the result is 0. An id of -1, the
    // value a failed definition returns, gives -1, while the undefined id 99 gives 0.
    EXPECT_EQ(CallReal("external_call", {N(add), N(2)}), 0.0) << "a wrong count calls nothing";
    EXPECT_EQ(CallReal("external_call", {N(-1), N(2)}), -1.0);
    EXPECT_EQ(CallReal("external_call", {N(99), N(2)}), 0.0);

    // Frees by library name, not by id. The old id can still be passed afterwards, but 2 + 3 gives
    // 0 instead of 5.
    Call("external_free", {Str("libqf_test_extension.so")});
    EXPECT_EQ(CallReal("external_call", {N(add), N(2), N(3)}), 0.0) << "freed: nothing is called";
    EXPECT_TRUE(Reports().empty());
}

TEST_F(MiscExtension, LiveWallpaperModeReportsEachCall)
{
    Platform_SetWallpaper(true);
    // This one call makes two reports: the mode message, then the failed definition. The other two
    // add one each, which makes four.
    Define("qf_add2", 0, {0, 0});
    // No function has the id -1 and no library called "nothing" was loaded, yet both calls are
    // reported: the mode message does not depend on them.
    Call("external_call", {N(-1)});
    Call("external_free", {Str("nothing")});
    // The library loader refuses too, so the definition fails.
    EXPECT_EQ(Reports(), (std::vector<std::string>{"Error :: external_define invalid in a Live Wallpaper\n",
                                                   "Error defining an external function.",
                                                   "Error :: external_call invalid in a Live Wallpaper\n",
                                                   "Error :: external_free invalid in a Live Wallpaper\n"}));
}

}  // namespace
