// The EXTN reader, the package classes, option decoding, the function
// lookups and the initialisation and finalisation walks.
#include "ExtensionTestSupport.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_ExtensionTable.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Extension/Extension_Main.h"
#include "Files/Extension/Extension_Package.h"

namespace {

using Package = DataWriter::ExtensionPackage;
using File = DataWriter::ExtensionFile;
using Function = DataWriter::ExtensionFunction;
using Option = DataWriter::ExtensionOption;

// Packages and the extension function table are reached through free functions rather than a
// fixture member, so both are emptied after a test; otherwise a lookup in the next test could
// still find them. The base class teardown comes last.
class ExtensionPackages : public ExtensionTest {
protected:
    void TearDown() override
    {
        Extension_ClearPackages();
        Code_ExtensionClearFunctions();
        ExtensionTest::TearDown();
    }
};

// Sets the three fields that the lookups work with; all others keep the defaults of Function. An
// empty external name stands for a function that has none.
Function Fn(const char* name, int32_t id, const char* external = "")
{
    Function f;
    f.name = name;
    f.id = id;
    f.externalName = external;
    return f;
}

// Writes records with distinct values in their fields and reads them back through the getters, so
// that two swapped fields would show. Absent records are tried at all three levels: package, file
// and function.
TEST_F(ExtensionPackages, RecordsRoundTripThroughTheWriter)
{
    Package p;
    p.origin = "Somebody";
    p.name = "Steamworks";
    p.version = "1.2.3";
    p.fourth = "kept";
    File f;
    f.fileName = "steam.dll";
    f.initName = "steam_init";
    f.finalName = "steam_final";
    f.kind = 5;
    Function wide = Fn("wide", 3, "ext_wide");
    wide.callKind = 11;
    wide.returnType = 1;
    // Twenty types are more than the 16 that are kept. They alternate 2, 1, 2, 1, so a list read
    // one place off would fail at index 0.
    for (int32_t i = 0; i < 20; ++i)
        wide.argTypes.push_back(i % 2 ? 1 : 2);
    Function hole;
    hole.missing = true;
    f.functions = {wide, hole};
    File missing;
    missing.missing = true;
    p.files = {f, missing};
    Package absent;
    absent.missing = true;
    ASSERT_TRUE(Load({p, absent}));

    ASSERT_EQ(Extension_GetPackageCount(), 2);
    // An absent package still takes up an index, so the count is 2 while its pointer is null. Code
    // that walks the packages must allow for null in the middle of the range.
    EXPECT_EQ(Extension_GetPackage(1), nullptr);
    const CExtensionPackage* q = Extension_GetPackage(0);
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q->GetOriginName(), "Somebody");
    EXPECT_STREQ(q->GetName(), "Steamworks");
    EXPECT_STREQ(q->GetVersion(), "1.2.3");
    EXPECT_STREQ(q->GetFourthText(), "kept");
    ASSERT_EQ(q->GetFileCount(), 2);
    const CExtensionFile* file = q->GetFile(0);
    EXPECT_STREQ(file->GetFileName(), "steam.dll");
    EXPECT_STREQ(file->GetInitName(), "steam_init");
    EXPECT_STREQ(file->GetFinalName(), "steam_final");
    EXPECT_EQ(file->GetKind(), 5);
    ASSERT_EQ(file->GetFunctionCount(), 2);
    const CExtensionFunction* fn = file->GetFunction(0);
    EXPECT_STREQ(fn->GetName(), "wide");
    EXPECT_STREQ(fn->GetExternalName(), "ext_wide");
    EXPECT_EQ(fn->GetId(), 3);
    EXPECT_EQ(fn->GetCallKind(), 11);
    EXPECT_EQ(fn->GetReturnType(), 1);
    // Twenty types: the count stays 20, the first 16 are kept.
    EXPECT_EQ(fn->GetArgCount(), 20);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(fn->GetArgType(i), i % 2 ? 1 : 2) << i;
    // A zero record offset leaves the default records.
    const CExtensionFunction* fresh = file->GetFunction(1);
    // The defaults differ from zeroed memory: the argument count is -1 and the argument and return
    // types are 2, while the id is 0.
    EXPECT_EQ(fresh->GetName(), nullptr);
    EXPECT_EQ(fresh->GetArgCount(), -1);
    EXPECT_EQ(fresh->GetArgType(0), 2);
    EXPECT_EQ(fresh->GetReturnType(), 2);
    EXPECT_EQ(fresh->GetId(), 0);
    // Unlike an absent package, an absent file yields a usable record with a null name and no
    // functions.
    EXPECT_EQ(q->GetFile(1)->GetFileName(), nullptr);
    EXPECT_EQ(q->GetFile(1)->GetFunctionCount(), 0);
}

TEST_F(ExtensionPackages, ResetGivesATemporaryOriginAndEmptiesTheLists)
{
    CExtensionPackage p;
    p.SetName("x");
    p.SetFileCount(3);
    // A negative count is taken as zero, and the file count of 3 set just before is left alone.
    p.SetOptionCount(-4);
    EXPECT_EQ(p.GetOptionCount(), 0);
    EXPECT_EQ(p.GetFileCount(), 3);
    p.SetFileCount(1);
    EXPECT_EQ(p.GetFileCount(), 1);
    p.Reset();
    EXPECT_EQ(p.GetName(), nullptr);
    EXPECT_EQ(p.GetFileCount(), 0);
    const std::string origin = p.GetOriginName();
    // rfind with position 0 can match at the start alone, so this is a prefix test. The digits
    // after the four letters of the prefix are then parsed and must lie in 0 to 998.
    ASSERT_EQ(origin.rfind("temp", 0), 0u) << origin;
    const int n = std::stoi(origin.substr(4));
    EXPECT_GE(n, 0);
    EXPECT_LT(n, 999);
}

TEST_F(ExtensionPackages, OptionsDecodeByKind)
{
    Package p;
    p.name = "opts";
    // The third value is the kind: 0 decodes to a bool, 1 to a real and 2 to a string, while 7
    // gives undefined. The name "lower" appears twice with different texts, so the result tells
    // which entry was used.
    p.options = {{"lower", "true", 0}, {"upper", "True", 0},   {"real", "2.5", 1}, {"text", "hello", 2},
                 {"odd", "x", 7},      {"lower", "True", 0}};
    Option hole;
    hole.missing = true;
    p.options.push_back(hole);
    ASSERT_TRUE(Load({p}));
    const int32_t index = Extension_FindPackage("opts");
    ASSERT_EQ(index, 0);
    // Expected results by name. "true" gives 0.0 and "True" gives 1.0, so the bool text is
    // compared with its case. "none" is not among the options and reads as undefined, just like
    // the unknown kind.
    struct Case {
        const char* name;
        uint32_t kind;
        double real;
        const char* text;
    } cases[] = {
        {"lower", VALUE_BOOL, 0.0, nullptr}, {"upper", VALUE_BOOL, 1.0, nullptr}, {"real", VALUE_REAL, 2.5, nullptr},
        {"text", VALUE_STRING, 0, "hello"},  {"odd", VALUE_UNDEFINED, 0, nullptr}, {"none", VALUE_UNDEFINED, 0, nullptr},
    };
    for (const Case& c : cases) {
        RValue v;
        Extension_GetPackageOption(index, c.name, &v);
        // The mask keeps the type part of the kind, so other bits set in the field do not affect
        // the comparison.
        EXPECT_EQ(v.kind & KIND_MASK, c.kind) << c.name;
        if (c.text) {
            EXPECT_STREQ(Value_StringText(&v), c.text);
        } else if (c.kind != VALUE_UNDEFINED) {
            // An undefined result is checked by its kind alone; its real field is not looked at.
            EXPECT_EQ(v.real, c.real) << c.name;
        }
        v.FreeValue();
    }
    EXPECT_EQ(Extension_GetOptionReal("opts", "real"), 2.5);
    EXPECT_STREQ(Extension_GetOptionString("opts", "text"), "hello");

    // Of two options with one name both members hold the first one's value.
    RValue s;
    ZRObjectBase* object = Value_MakeStruct(&s);
    ASSERT_NE(object, nullptr);
    Extension_GetOptions(index, object);
    const RValue* lower = object->FindSlotByName("lower");
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(lower->kind & KIND_MASK, static_cast<uint32_t>(VALUE_BOOL));
    // The second "lower" holds "True" and would give 1.0, so 0.0 shows that the later duplicate
    // did not overwrite the first.
    EXPECT_EQ(lower->real, 0.0);
    RValue count;
    Extension_GetOptionCount(index, &count);
    // Six written options and the absent one make 7: the count covers duplicates and absent
    // records alike.
    EXPECT_EQ(count.real, 7.0);
    s.FreeValue();
}

// Sets up clashes between two packages with an absent one between them, so the walk has to step
// over a null package to reach the second.
TEST_F(ExtensionPackages, FunctionsAreFoundInPackageFileAndFunctionOrder)
{
    Package a;
    a.name = "a";
    File fa;
    fa.fileName = "a.dll";
    // The second function has no name, just an external one, and shares id 6 with "late_name" in
    // the other package. The lookup from id to name has to pass over it.
    fa.functions = {Fn("first", 4, "shared"), Fn("", 6, "named_later"), Fn("dup", 2)};
    a.files = {fa};
    Package b;
    b.name = "b";
    File fb;
    fb.fileName = "b.dll";
    fb.functions = {Fn("shared", 9), Fn("dup", 7), Fn("late_name", 6), Fn("negative", -3)};
    Package skipped;
    skipped.missing = true;
    b.files = {fb};
    ASSERT_TRUE(Load({a, skipped, b}));
    // For "shared", the first package has it as an external name with id 4 and the second as a
    // plain name with id 9. The answer 4 means both names of a function are tried before moving to
    // the next, not all plain names first. The empty string finds nothing although one function
    // has an empty name.
    struct Case {
        const char* name;
        int32_t id;
    } cases[] = {
        {"shared", 4},      // the external name in the first package wins
        {"dup", 2},         // by name, first package first
        {"named_later", 6}, // by external name only
        {"late_name", 6},
        {"negative", -1},   // a negative id answers nothing
        {"nothing", -1},
        {"", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Extension_FindFunction(c.name), c.id) << c.name;
    int32_t index = 0;
    EXPECT_TRUE(Function_Find("first", &index));
    // The general function lookup reports an extension function as its id plus 500000, here 500004
    // for id 4.
    EXPECT_EQ(index, 500000 + 4);
    // The first non-empty name over the packages.
    EXPECT_STREQ(Extension_GetFunctionName(6), "late_name");
    EXPECT_STREQ(Extension_GetFunctionName(2), "dup");
    EXPECT_EQ(Extension_GetFunctionName(123), nullptr);
}

// An empty name is passed over while a later match may have a better one, but is still returned if
// none does. Callers can thus tell a known id without a name (an empty string) from an unknown id
// (null).
TEST_F(ExtensionPackages, AnEmptyNameIsAnswerWhenNoMatchHasOne)
{
    Package a;
    a.name = "a";
    File f;
    f.fileName = "a.dll";
    f.functions = {Fn("", 1, "x")};
    a.files = {f};
    ASSERT_TRUE(Load({a}));
    ASSERT_NE(Extension_GetFunctionName(1), nullptr);
    EXPECT_STREQ(Extension_GetFunctionName(1), "");
}

// A chunk of exactly these words; word i lies at image offset 16 + 4 i.
std::vector<uint8_t> RawChunk(const std::vector<uint32_t>& words)
{
    DataWriter w;
    w.BeginChunk("EXTN");
    for (uint32_t word : words)
        w.U32(word);
    w.EndChunk();
    return w.Finish();
}

TEST_F(ExtensionPackages, DamagedChunksFailTheLoad)
{
    // The body starts at image offset 16 (FORM header 8, chunk header 8).
    constexpr uint32_t b = 16;
    // Word 1 points at b + 8, which is word 2, where the package record starts: four texts in
    // words 2 to 5, the file list offset in word 6 and the option list offset in word 7. A list at
    // b + 32 is word 8, its count, and word 9 holds b + 40, so its first record starts at word 10.
    // A function record at b + 64 starts at word 16, with the id in word 17 and the argument count
    // in word 21.
    const std::vector<std::vector<uint32_t>> cases = {
        {},                                   // no count
        {3, b + 16},                          // a table past the chunk
        {1, 1},                               // a package record outside the chunk
        {1, b + 8, 0xFFFFFF, 0, 0, 0, 0, 0},  // a text outside the image
        {1, b + 8, 0, 0, 0, 0, b + 100, 0},   // a file list outside the chunk
        {1, b + 8, 0, 0, 0, 0, b + 32, 0, 40},                          // a file list too long
        {1, b + 8, 0, 0, 0, 0, b + 32, 0, 1, b + 40, 0, 0, 0, 0, 9},     // a file's functions past the end
        {1, b + 8, 0, 0, 0, 0, b + 32, 0, 1, b + 40, 0, 0, 0, 0, 1, b + 64, 0, 0, 0, 0, 0, 5},  // argument types
        {1, b + 8, 0, 0, 0, 0, b + 32, 0, 1, b + 40, 0, 0, 0, 0, 1, b + 64, 0, 5000000, 0, 0, 0, 0},  // an id
        {1, b + 8, 0, 0, 0, 0, 0, b + 32, 1, b + 40, 0, 0},            // an option record cut short
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        ExtReports().clear();
        EXPECT_FALSE(LoadImage(RawChunk(cases[i]))) << i;
        // One damaged chunk must give exactly one report, and its text has to start with the chunk
        // name and an offset.
        ASSERT_EQ(Reports().size(), 1u) << i;
        EXPECT_EQ(Reports()[0].rfind("Error on load\nchunk EXTN at offset ", 0), 0u) << i << ": " << Reports()[0];
    }
    // The same words with the option record whole load.
    ExtReports().clear();
    // Differs from the last failing case by the final word alone, which completes the three words
    // of the option record. This shows that the missing word caused that failure and not the
    // offsets.
    EXPECT_TRUE(LoadImage(RawChunk({1, b + 8, 0, 0, 0, 0, 0, b + 32, 1, b + 40, 0, 0, 2})));
    EXPECT_TRUE(Reports().empty());
}

// Initialisation and finalisation.
std::vector<std::string> g_calls;
CInstance* g_lastSelf = nullptr;
// Starts at -99 because -1 and 0 are both objects that the walks pass to the hook; -99 means the
// hook has not run.
int32_t g_madeFor = -99;
int32_t g_released = 0;
// Its address serves as the instance handed out by the hook. The callbacks here store and compare
// that pointer without reading through it.
int g_token;

RValue& InitScript(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    g_calls.emplace_back("script");
    g_lastSelf = self;
    return result;
}

// A native function writes its answer through the first parameter, while a script takes the result
// third and also returns it. The two kinds are registered in different tables.
void NativeFinal(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    g_calls.emplace_back("native");
    g_lastSelf = self;
    result.FromReal(0);
}

// Replaces the creation and release of instances with hooks that record into the globals. The
// lambdas capture nothing, so the globals are reset before each test.
class ExtensionLifecycle : public ExtensionPackages {
protected:
    void SetUp() override
    {
        ExtensionPackages::SetUp();
        g_calls.clear();
        g_lastSelf = nullptr;
        g_madeFor = -99;
        g_released = 0;
        Extension_SetInstanceHooks(
            [](int32_t object) {
                g_madeFor = object;
                return reinterpret_cast<CInstance*>(&g_token);
            },
            [](CInstance*) { ++g_released; });
        Code_ScriptClear();
    }
    void TearDown() override
    {
        Extension_SetInstanceHooks(nullptr, nullptr);
        Code_ScriptClear();
        ExtensionPackages::TearDown();
    }
};

// One file is initialised by a script and another finalised by a native function, so both ways of
// calling are covered in one load. The third file names neither function and must be passed over
// without a report.
TEST_F(ExtensionLifecycle, ScriptsAndPackageFunctionsRunInOrder)
{
    // The file asks for "boot" while the script is registered with the prefix "qfl_Script_", so
    // the walk has to add the prefix before it looks the script up.
    Code_ScriptAdd("qfl_Script_boot", &InitScript);
    Package p;
    p.name = "life";
    File scripted;
    scripted.fileName = "life.qfl";
    scripted.initName = "boot";
    File native;
    native.fileName = "life.dll";
    native.finalName = "bye";
    native.functions = {Fn("bye", 0)};
    File silent;
    silent.fileName = "none.dll";
    p.files = {scripted, native, silent};
    ASSERT_TRUE(Load({p}));
    Code_ExtensionResetCallTable(0);
    // After the reset the first function added gets slot 0, which equals the id of "bye". The
    // registered name differs, so the call is reached through the id.
    ASSERT_EQ(Code_ExtensionAddFunction("bye_entry", &NativeFinal), 0);

    EXPECT_TRUE(Extension_Initialize());
    EXPECT_EQ(g_calls, std::vector<std::string>{"script"});
    EXPECT_EQ(g_madeFor, -1);  // the internal object
    EXPECT_EQ(g_lastSelf, reinterpret_cast<CInstance*>(&g_token));
    EXPECT_TRUE(Extension_Finalize());
    EXPECT_EQ(g_calls, (std::vector<std::string>{"script", "native"}));
    EXPECT_EQ(g_madeFor, 0);  // object 0
    // One instance was released in each of the two walks.
    EXPECT_EQ(g_released, 2);
    EXPECT_TRUE(Reports().empty());
}

// Neither file's initialiser exists, so a walk that went on after the first failure would leave a
// second report. Finalisation is a walk of its own: it still runs after the failed initialisation
// and reports its own missing function.
TEST_F(ExtensionLifecycle, AMissingFunctionStopsTheWalk)
{
    Package p;
    p.name = "broken";
    File a;
    a.fileName = "a.dll";
    a.initName = "nowhere";
    a.finalName = "gone";
    File b;
    b.fileName = "b.qfl";
    b.initName = "never";
    p.files = {a, b};
    ASSERT_TRUE(Load({p}));
    EXPECT_FALSE(Extension_Initialize());
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Could not locate initialization function nowhere");
    EXPECT_FALSE(Extension_Finalize());
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[1], "Could not locate finalization function gone");
}

// A script whose error ends the game, as the reporter does it.
RValue& AbortingScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    g_calls.emplace_back("aborting");
    Error_Show("boom in qfl_Script_boot", true);
    return result;
}

RValue& ThrowingScript(CInstance*, CInstance*, RValue&, int, RValue**) { throw ZRQFLException(RValue::Real(7)); }

// Loads two files whose initialisers are "boot" and "after". A test chooses how "boot" fails, and
// "after" would leave an entry in g_calls if the walk went on past it.
class FailingInitialisers : public ExtensionLifecycle {
protected:
    void SetUp() override
    {
        ExtensionLifecycle::SetUp();
        Package p;
        p.name = "failing";
        File first;
        first.fileName = "first.qfl";
        first.initName = "boot";
        first.finalName = "boot";
        File second;
        second.fileName = "second.qfl";
        second.initName = "after";
        p.files = {first, second};
        ASSERT_TRUE(Load({p}));
    }
    void TearDown() override
    {
        // The aborting script and the tests change error state that is kept outside the fixture,
        // so it is put back before the next test.
        Error_SetAborting(false);
        Error_SetOccurred(false);
        Error_SetLastText("");
        ExtensionLifecycle::TearDown();
    }
    // Registers "boot" with the given function. A null one leaves the name known but nothing to
    // call, which gives the "Could not run" report instead of "Could not locate". The records of
    // earlier runs are cleared too, but the error state is left to the caller.
    static void Scripts(CompiledScriptFunction boot)
    {
        Code_ScriptClear();
        Code_ScriptAdd("qfl_Script_boot", boot);
        Code_ScriptAdd("qfl_Script_after", &InitScript);
        g_calls.clear();
        g_released = 0;
        ExtReports().clear();
        ExtOutput().clear();
    }
};

TEST_F(FailingInitialisers, AFailingScriptStopsTheWalkWithItsText)
{
    // With nothing to run, the report is the last error text if there is one, and otherwise a
    // general message naming the script. The "100%" checks that a percent sign in that text comes
    // through unchanged.
    struct Case {
        CompiledScriptFunction boot;  // null: the script cannot run
        const char* lastError;
        std::vector<std::string> reports;
        const char* shown;
    } cases[] = {
        {nullptr, "", {"Could not run initialization function qfl_Script_boot"}, ""},
        {nullptr, "ERROR in action number 1\nboom 100%", {"ERROR in action number 1\nboom 100%"}, ""},
        // Its text was shown when it ended the game; nothing more is said.
        {&AbortingScript, "", {}, "ERROR!!! :: boom in qfl_Script_boot\n"},
    };
    for (const Case& c : cases) {
        Scripts(c.boot);
        Error_SetAborting(false);
        Error_SetLastText(c.lastError);
        EXPECT_FALSE(Extension_Initialize()) << c.lastError;
        EXPECT_EQ(Reports(), c.reports) << c.lastError;
        EXPECT_EQ(Output(), c.shown) << c.lastError;
        // The second file's initialiser never ran; the instance was released.
        EXPECT_EQ(g_calls, c.boot ? std::vector<std::string>{"aborting"} : std::vector<std::string>{});
        EXPECT_EQ(g_released, 1);
    }
    // The last case left the game aborting, so the flag is cleared before the finalisation walk is
    // tried.
    Error_SetAborting(false);
    Scripts(nullptr);
    Error_SetLastText("");
    EXPECT_FALSE(Extension_Finalize());
    EXPECT_EQ(Reports(), std::vector<std::string>{"Could not run finalization function qfl_Script_boot"});
}

// An exception from a script passes out through Extension_Initialize instead of becoming a false
// result. The instance must still be released on that path, and the second file's script must not
// run.
TEST_F(FailingInitialisers, AScriptExceptionReleasesTheInstance)
{
    Scripts(&ThrowingScript);
    EXPECT_THROW(Extension_Initialize(), ZRQFLException);
    EXPECT_EQ(g_released, 1);
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace
