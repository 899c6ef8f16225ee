// Native libraries: resolving names in the game folder only, defining and
// calling functions under their three conventions, freeing, the callbacks
// hook, the start-up load of the packages' libraries with their
// initialisation entries, the pre-graphics hook and the file inspection.
#include "ExtensionTestSupport.h"

#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_ExtensionTable.h"
#include "Files/Extension/Extension_Dll.h"
#include "Files/Extension/Extension_Package.h"
#include "Files/Extension/Extension_PreGraphics.h"
#include "Files/IO/IO_Http.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Option/Option_Main.h"
#include "Platform/Platform_RunMode.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

using Package = DataWriter::ExtensionPackage;
using File = DataWriter::ExtensionFile;
using Function = DataWriter::ExtensionFunction;

// Checks loading, defining, calling and freeing of native functions against real shared objects in
// QF_TEST_EXTENSION_DIR, which the fixture makes the bundle directory. A test defines a function
// by library, name and argument types, gets back an index and calls through it with script values.
// Failures show as index -1 and as console text, which the base fixture records. Definitions,
// packages, requests and switches are process-wide, so the teardown clears them before the next
// test. The inspection tests at the end load nothing: they write byte patterns to files and
// compare the reason text.
constexpr const char* kLib = "libqf_test_extension.so";

class ExtensionDll : public ExtensionTest {
protected:
    void SetUp() override
    {
        // The base comes first because it installs the console and error recorders; whatever the
        // steps below print is then caught too.
        ExtensionTest::SetUp();
        // Either getter may give null, and a std::string must not be built from null, so an empty
        // text takes its place. Both texts are kept as copies for TearDown to put back.
        m_bundle = LoadSave_GetBundleDirectory() ? LoadSave_GetBundleDirectory() : "";
        m_save = LoadSave_GetSaveDirectory() ? LoadSave_GetSaveDirectory() : "";
        LoadSave_SetBundleDirectory(QF_TEST_EXTENSION_DIR "/");
        // The process id keeps test processes that run side by side out of each other's save area.
        m_saveDir = fs::temp_directory_path() / ("qf_ext_save_" + std::to_string(getpid()));
        fs::create_directories(m_saveDir);
        LoadSave_SetSaveDirectory((m_saveDir.string() + "/").c_str());
    }
    void TearDown() override
    {
        // Libraries, packages, call entries and requests go before the directories are put back
        // and before the base removes its recorders, so messages from the clearing still land in
        // the recorded output.
        DLL_FreeAll();
        Extension_ClearPackages();
        Code_ExtensionClearFunctions();
        HTTP_FreeAll();
        Platform_SetWallpaper(false);
        Option_SetExtensionDebug(false);
        LoadSave_SetBundleDirectory(m_bundle.c_str());
        LoadSave_SetSaveDirectory(m_save.c_str());
        // With an error_code the removal reports file system errors through it instead of
        // throwing, so a file that cannot be deleted does not break the teardown.
        std::error_code ignored;
        fs::remove_all(m_saveDir, ignored);
        ExtensionTest::TearDown();
    }
    // Gives the function's index, or -1 when it cannot be defined. In the type list 0 is a number
    // and 1 a text; the parameter count is taken from the list, so the two cannot disagree.
    static int32_t Define(const char* function, std::vector<int32_t> types, int32_t result = DLL_TYPE_NUMBER,
                          const char* library = kLib)
    {
        return DLL_Define(library, function, 0, static_cast<int32_t>(types.size()), types.data(), result);
    }
    // The argument count passed on is the size of the list, not the declared count, which lets a
    // test call a function with the wrong number of arguments.
    static RValue Call(int32_t index, std::vector<RValue> args)
    {
        RValue result = RValue::Undefined();
        DLL_Call(nullptr, nullptr, index, static_cast<int32_t>(args.size()), args.data(), &result);
        return result;
    }
    // The caller gives the value back with FreeValue once the calls that use it are done.
    static RValue Str(const char* text)
    {
        RValue v;
        Value_InitString(&v, text);
        return v;
    }
    // Reads the call counter the library keeps. The reading itself does not raise it, so two
    // readings with no other call between them are equal. Defining qf_calls on each use is fine
    // because a repeated definition keeps its index.
    static double Calls()
    {
        return Call(Define("qf_calls", {}), {}).real;
    }
    std::string m_bundle, m_save;
    fs::path m_saveDir;
};

TEST_F(ExtensionDll, AWindowsNameFindsTheLibraryThroughTheVariants)
{
    // DLL_Load writes the path of the file it really opened into this buffer, which must hold
    // DLL_PATH_SIZE bytes. The name as given is missed here and a variant with "lib" in front is
    // found.
    char path[DLL_PATH_SIZE];
    void* module = DLL_Load("testext.dll", path);
    ASSERT_NE(module, nullptr) << Output();
    EXPECT_EQ(fs::path(path).filename(), "libtestext.dll");
    // The type list is a temporary that lives until the end of this statement, long enough for the
    // definition to read it.
    const int32_t add = DLL_DefineFunction(module, path, "qf_add2", 0, 2, std::vector<int32_t>{0, 0}.data(), 0);
    ASSERT_GE(add, 0);
    EXPECT_EQ(Call(add, {RValue::Real(2), RValue::Real(3)}).real, 5.0);
    // The misses on the way were logged as load failures.
    EXPECT_NE(Output().find("LoadLibraryW(\"" QF_TEST_EXTENSION_DIR "/testext.dll\") failed with error code 126 "
                            "(\"The specified module could not be found.\"). File doesn't exist.\n"),
              std::string::npos)
        << Output();
}

TEST_F(ExtensionDll, OnlyTheGameFolderIsSearched)
{
    // A copy in the save area, where scripts and downloads write.
    fs::copy_file(fs::path(QF_TEST_EXTENSION_DIR) / kLib, m_saveDir / "saved_only.so");
    const std::string absolute = std::string(QF_TEST_EXTENSION_DIR) + "/" + kLib;
    // Climbs out of the game folder and straight back in, so it names the same existing library as
    // the absolute path. Both would open if handed to the system as they are; only the rule on
    // names turns them down.
    const std::string up = std::string("../") + fs::path(QF_TEST_EXTENSION_DIR).filename().string() + "/" + kLib;
    for (const std::string& name : {std::string("saved_only.so"), absolute, up, std::string("")}) {
        // Cleared for each name, or the message of the name before would satisfy the search below.
        ExtOutput().clear();
        EXPECT_EQ(Define("qf_add2", {0, 0}, 0, name.c_str()), -1) << name;
        EXPECT_NE(Output().find("failed with error code 126"), std::string::npos) << name << ": " << Output();
    }
    // A failed definition leaves no record behind. The count starts at zero because the teardown
    // of an earlier test ends with an empty table.
    EXPECT_EQ(DLL_GetFunctionCount(), 0);
}

TEST_F(ExtensionDll, DefiningAndCalling)
{
    // Defined first as two numbers, then as a number and a text under the same index. The call
    // below gives 1 + 4 letters = 5, so the second type list is the one in force.
    const int32_t plus = Define("qf_plus_length", {0, 0});
    ASSERT_GE(plus, 0);
    // A second definition keeps the index and takes the new types.
    EXPECT_EQ(Define("qf_plus_length", {0, 1}), plus);
    RValue text = Str("four");
    EXPECT_EQ(Call(plus, {RValue::Real(1), text}).real, 5.0);
    const double before = Calls();
    // Another argument count calls nothing.
    EXPECT_EQ(Call(plus, {RValue::Real(1)}).real, 0.0);
    // The counter has not moved, so the 0 above was made by the caller's side and not returned by
    // the library.
    EXPECT_EQ(Calls(), before);
    // Found under its decorated name: (number, number, text) is "_qf_mix@20".
    const int32_t mix = Define("qf_mix", {0, 0, 1});
    // The number after the @ counts argument bytes as the 32-bit stdcall convention does: 8 + 8
    // for the two numbers and 4 for the text pointer make 20. A different type list would
    // therefore look for a different symbol.
    ASSERT_GE(mix, 0);
    EXPECT_EQ(DLL_GetFunction(mix)->convention, DLL_CONVENTION_DECORATED);
    EXPECT_EQ(Call(mix, {RValue::Real(2), RValue::Real(3), text}).real, 10.0);
    // Sixteen numbers.
    const int32_t sum16 = Define("qf_sum16", std::vector<int32_t>(16, 0));
    std::vector<RValue> sixteen;
    for (int i = 1; i <= 16; ++i)
        sixteen.push_back(RValue::Real(i));
    // 1 + 2 + ... + 16 = 16 * 17 / 2 = 136, so a lost or doubled argument changes the sum, while a
    // swapped pair would not.
    EXPECT_EQ(Call(sum16, sixteen).real, 136.0);
    // A text result is a copy; a null one a string value without text.
    const int32_t greet = Define("qf_greeting", {1}, DLL_TYPE_TEXT);
    RValue bob = Str("bob");
    RValue greeting = Call(greet, {bob});
    ASSERT_EQ(greeting.kind, static_cast<uint32_t>(VALUE_STRING));
    EXPECT_STREQ(Value_StringText(&greeting), "hello bob");
    // The first greeting is still alive during the second call, so equal addresses could only mean
    // that both point into the library's own buffer. Different ones show that each result has its
    // own text.
    EXPECT_NE(greeting.str->text, Call(greet, {bob}).str->text);
    RValue none = Call(Define("qf_null_text", {}, DLL_TYPE_TEXT), {});
    EXPECT_EQ(none.kind, static_cast<uint32_t>(VALUE_STRING));
    // The kind says string although the pointer is null, so code that takes a text result from a
    // library has to check str before it reads str->text.
    EXPECT_EQ(none.str, nullptr);
    greeting.FreeValue();
    bob.FreeValue();
    text.FreeValue();
}

TEST_F(ExtensionDll, LimitsAndMissingSymbols)
{
    // Above 4 parameters all must be numbers, and above 16 nothing is accepted. qf_native5 is
    // accepted with the very types that qf_sum5 is refused for, so the first limit depends on the
    // function found. qf_nothing is not in the library, yet with 17 types the message is about the
    // count: that check comes before the symbol is reported missing.
    struct Case {
        const char* function;
        std::vector<int32_t> types;
        bool defined;
        const char* message;
    } cases[] = {
        {"qf_sum5", {0, 0, 0, 0, 1}, false,
         "ERROR :: Extension function qf_sum5 has more than 4 parameters and they are not all numbers\n"},
        {"qf_native5", {0, 0, 0, 0, 1}, true, ""},
        {"qf_nothing", std::vector<int32_t>(17, 0), false,
         "ERROR :: Extension function qf_nothing has too many parameters (limit 16) - has 17\n"},
        {"qf_nothing", {0, 1}, false,
         "Could not find function \"qf_nothing\" in \"" QF_TEST_EXTENSION_DIR "/libqf_test_extension.so\" with "
         "argument types [0, 1].\n"},
    };
    for (const Case& c : cases) {
        ExtOutput().clear();
        EXPECT_EQ(Define(c.function, c.types) >= 0, c.defined) << c.function;
        // The whole output is compared, so the row with an empty message also checks that a
        // successful definition prints nothing.
        EXPECT_EQ(Output(), c.message) << c.function;
    }
    // Without types a missing symbol is silent.
    char path[DLL_PATH_SIZE];
    // Loading by hand makes it possible to define with a count of 0 and a null type list. The
    // output is cleared after the load so that only the definition is judged.
    void* module = DLL_Load(kLib, path);
    ExtOutput().clear();
    EXPECT_EQ(DLL_DefineFunction(module, path, "qf_nothing", 0, 0, nullptr, 0), -1);
    EXPECT_EQ(Output(), "");
}

TEST_F(ExtensionDll, NativeSignatureFunctionsWriteTheirResult)
{
    const int32_t native = Define("qf_native", {0, 0, 0, 0, 1});
    ASSERT_GE(native, 0);
    EXPECT_EQ(DLL_GetFunction(native)->convention, DLL_CONVENTION_NATIVE);
    // Any argument count reaches it.
    EXPECT_EQ(Call(native, {RValue::Real(7)}).real, 107.0);
    // The results fit 100 times the argument count plus the first argument: 100 + 7 = 107 above
    // and 300 + 1 = 301 here. So the function sees the count of the call and not the five declared
    // types.
    EXPECT_EQ(Call(native, {RValue::Real(1), RValue::Real(2), RValue::Real(3)}).real, 301.0);
}

TEST_F(ExtensionDll, TheExtSwitchSkipsOnlyPlainAndDecoratedCalls)
{
    const int32_t add = Define("qf_add2", {0, 0});
    const int32_t native = Define("qf_native", {0});
    // Both functions are defined and the counter is read while the switch is still off, so the
    // difference at the end comes from the two calls in between.
    const double before = Calls();
    Option_SetExtensionDebug(true);
    EXPECT_EQ(Call(add, {RValue::Real(2), RValue::Real(3)}).real, 0.0);
    // One argument with the value 5 gives 100 + 5 = 105, so the native function really ran and its
    // result came back.
    EXPECT_EQ(Call(native, {RValue::Real(5)}).real, 105.0);
    // The switch goes off before the counter is read again, since that reading is itself a call
    // into the library which the switch could skip.
    Option_SetExtensionDebug(false);
    EXPECT_EQ(Calls(), before + 1);  // only the native one ran
}

// Whether the process still has the test library loaded.
bool TestLibraryLoaded()
{
    // RTLD_NOLOAD opens nothing new and gives a handle only if the library is already in the
    // process. Such a handle still raises the reference count, so it has to be closed again or the
    // probe would keep the library loaded by itself.
    void* handle = dlopen(QF_TEST_EXTENSION_DIR "/libqf_test_extension.so", RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

TEST_F(ExtensionDll, FreedLibrariesCallNothingUntilDefinedAgain)
{
    // The checks below only mean something if no reference is left over from an earlier test in
    // the same process, so this is settled first.
    ASSERT_FALSE(TestLibraryLoaded());
    // A load that defines nothing is given back at once.
    EXPECT_EQ(Define("qf_nothing", {0}), -1);
    EXPECT_FALSE(TestLibraryLoaded());

    const int32_t add = Define("qf_add2", {0, 0});
    const int32_t calls = Define("qf_calls", {});
    ASSERT_GE(add, 0);
    EXPECT_EQ(Call(add, {RValue::Real(2), RValue::Real(3)}).real, 5.0);
    DLL_Free(kLib);
    EXPECT_FALSE(TestLibraryLoaded());
    // The records survive the free and keep their indices; only their module becomes null. A
    // script may therefore hold on to an index, and a call through it gives 0 until the function
    // is defined again.
    EXPECT_EQ(DLL_GetFunction(add)->module, nullptr);
    EXPECT_EQ(DLL_GetFunction(calls)->module, nullptr);
    EXPECT_EQ(Call(add, {RValue::Real(2), RValue::Real(3)}).real, 0.0);

    // Defining again loads the library and binds the same record to it.
    EXPECT_EQ(Define("qf_add2", {0, 0}), add);
    // Still the two records from before the free: the new definition took over its old record and
    // added none.
    EXPECT_EQ(DLL_GetFunctionCount(), 2);
    EXPECT_NE(DLL_GetFunction(add)->module, nullptr);
    EXPECT_EQ(Call(add, {RValue::Real(2), RValue::Real(3)}).real, 5.0);
    // The other record calls nothing until it is defined again too; then it
    // shares the new load, whose counter started again.
    EXPECT_EQ(DLL_GetFunction(calls)->module, nullptr);
    EXPECT_EQ(Define("qf_calls", {}), calls);
    EXPECT_EQ(DLL_GetFunction(calls)->module, DLL_GetFunction(add)->module);
    // The 1 is the single qf_add2 call made since the reload. A count carried over from before the
    // free would be higher, so the library was really unloaded and its data set up afresh.
    EXPECT_EQ(Call(calls, {}).real, 1.0);

    // The second load is given back by the next free, and so is a load
    // after it that defines nothing.
    DLL_Free(kLib);
    EXPECT_FALSE(TestLibraryLoaded());
    EXPECT_EQ(Call(add, {RValue::Real(2), RValue::Real(3)}).real, 0.0);
    EXPECT_EQ(Define("qf_nothing", {0}), -1);
    EXPECT_FALSE(TestLibraryLoaded());
    // The failed definition loaded the library for a moment. The old record must not be bound to
    // that load, because its module would point to a library that is gone again.
    EXPECT_EQ(DLL_GetFunction(add)->module, nullptr);
}

TEST_F(ExtensionDll, RegisterCallbacksGetsThePostingRoutines)
{
    // Declared without its four arguments it is defined but not called.
    const int32_t post = Define("qf_post", {0});
    ASSERT_GE(Define("RegisterCallbacks", {}), 0);
    // qf_post gives -1 as long as the library has not received the posting routines, which shows
    // that the definition above did not call RegisterCallbacks.
    EXPECT_EQ(Call(post, {RValue::Real(70)}).real, -1.0);
    // With four text-typed parameters the definition itself makes the call: no Call follows, yet
    // qf_post works from here on.
    ASSERT_GE(Define("RegisterCallbacks", {1, 1, 1, 1}), 0);
    const double map = Call(post, {RValue::Real(70)}).real;
    ASSERT_GE(map, 0.0);
    // The posted event waits in the HTTP request list. Its process routine is run by hand here, as
    // the event pass would do it: it returns the event kind and writes the map's index to load.
    HTTP_REQ_CONTEXT* r = HTTP_FirstRequest();
    ASSERT_NE(r, nullptr);
    int32_t load = -1;
    EXPECT_EQ(r->process(r, r->userData, &load), 70);
    EXPECT_EQ(load, static_cast<int32_t>(map));
    CDS_Map* m = GetDsMap(load);
    ASSERT_NE(m, nullptr);
    RValue key = Str("value");
    MapEntry* e = m->Find(key);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value.real, 42.0);
    key.FreeValue();
    key = Str("first");
    ASSERT_NE(m->Find(key), nullptr);
    EXPECT_EQ(m->Find(key)->value.real, 1.5);
    key.FreeValue();
}

TEST_F(ExtensionDll, LiveWallpaperLoadsNothing)
{
    Platform_SetWallpaper(true);
    EXPECT_EQ(Define("qf_add2", {0, 0}), -1);
    // The output is compared as a whole, so the refusal is the only message and no failed search
    // for the file was logged.
    EXPECT_EQ(Output(), std::string("Unable to load DLL ") + kLib + " in Live Wallpaper\n");
}

TEST_F(ExtensionDll, AFailedLoadLogsTheReason)
{
    // The broken file has to lie in the game folder, since no other is searched. Its content is
    // the letter x, 0x78, so the first two bytes read as one word give the 0x7878 in the message.
    const fs::path broken = fs::path(QF_TEST_EXTENSION_DIR) / "broken_test.so";
    { std::ofstream(broken) << std::string(100, 'x'); }
    EXPECT_EQ(Define("qf_add2", {0, 0}, 0, "broken_test.so"), -1);
    const std::string expected = "LoadLibraryW(\"" + broken.string() + "\") failed with error code 193 (\"%1 is not a valid Win32 application. ";
    // rfind from position 0 matches only at the very start, which makes this a prefix check. The
    // end of the message is checked separately, and what stands between the two parts is left
    // open.
    EXPECT_EQ(Output().rfind(expected, 0), 0u) << Output();
    EXPECT_NE(Output().find("\"). The file is not a valid DLL (expected a 0x5a4d signature, got 0x7878).\n"),
              std::string::npos)
        << Output();
    // The teardown removes only the save folder, so this file has to be deleted here.
    fs::remove(broken);
}

// The start-up load over packages.
Function Fn(const char* name, int32_t id, std::vector<int32_t> types, int32_t callKind = 12)
{
    Function f;
    f.name = name;
    f.externalName = name;
    f.id = id;
    f.argTypes = std::move(types);
    f.callKind = callKind;
    return f;
}

TEST_F(ExtensionDll, PackagesLoadTheirLibrariesAndFillTheCallTable)
{
    // The first package has four files that end differently: a library that loads, one of kind 5,
    // one that does not exist and a script file. The second package is passed over by the start-up
    // load but stays visible to lookups.
    Package p;
    p.name = "tests";
    File lib;
    lib.fileName = kLib;
    // Package data writes a number argument as 2, unlike the 0 that the Define helper uses; a text
    // is 1 in both. The return type set below follows the same numbering, 1 for a text.
    lib.functions = {Fn("qf_add2", 1, {2, 2}), Fn("qf_greeting", 3, {1})};
    lib.functions[1].returnType = 1;
    File kind5;
    kind5.fileName = kLib;
    kind5.kind = 5;
    kind5.functions = {Fn("qf_sum5", 2, {2, 2, 2, 2, 2})};
    File gone;
    gone.fileName = "gone.dll";
    gone.functions = {Fn("qf_add2", 4, {2, 2})};
    File script;
    script.fileName = "helpers.qfl";
    script.functions = {Fn("helper", 5, {})};
    p.files = {lib, kind5, gone, script};
    Package zorrel;
    zorrel.name = "z";
    zorrel.origin = "Zorrelsoft";
    zorrel.version = "9.1";
    File zfile;
    zfile.fileName = "testext.dll";
    zfile.functions = {Fn("qf_add2", 40, {2, 2}), Fn("qf_zorrel_only", 41, {})};
    zorrel.files = {zfile};
    // Reading the chunk fills the package list, and the call after it loads the libraries from
    // that list, so the two cannot be swapped.
    ASSERT_TRUE(Load({p, zorrel}));
    Extension_LoadDLLs();

    // Ids 0 to 5: the skipped package's id 40 takes no part.
    EXPECT_EQ(Code_ExtensionGetCallEntryCount(), 6);
    RValue args[2] = {RValue::Real(4), RValue::Real(5)};
    RValue result = RValue::Undefined();
    // The third argument is the function id from the package data, not the index that DLL_Define
    // gives. Id 1 is qf_add2, and 4 + 5 = 9.
    EXPECT_TRUE(Extension_CallFunction(nullptr, nullptr, 1, 2, args, &result));
    EXPECT_EQ(result.real, 9.0);
    EXPECT_FALSE(Extension_CallFunction(nullptr, nullptr, 2, 2, args, &result));  // kind 5
    EXPECT_EQ(Code_ExtensionGetCallEntryKind(2), EXTENSION_ENTRY_KIND5);
    EXPECT_FALSE(Extension_CallFunction(nullptr, nullptr, 0, 2, args, &result));  // no entry
    // The table covers 0 to 5, so 6 is the first id past it; together with -1 below, both ends of
    // the range are tried.
    EXPECT_FALSE(Extension_CallFunction(nullptr, nullptr, 6, 2, args, &result));
    EXPECT_FALSE(Extension_CallFunction(nullptr, nullptr, -1, 2, args, &result));
    EXPECT_FALSE(Extension_CallFunction(nullptr, nullptr, 5, 0, args, &result));  // a script file
    // The failed library's entry is there and gives 0.
    result = RValue::Undefined();
    // The result was set back to undefined just before, so a real 0 can only have been written by
    // this call. It returns true although there is no library behind the entry.
    EXPECT_TRUE(Extension_CallFunction(nullptr, nullptr, 4, 2, args, &result));
    EXPECT_EQ(result.kind, static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(result.real, 0.0);
    // Three entries bear this name, with ids 1, 4 and 40; the lookup gives the first of them.
    EXPECT_EQ(Extension_FindFunction("qf_add2"), 1);
    const CExtensionPackage* loaded = Extension_GetPackage(0);
    EXPECT_EQ(loaded->GetFile(0)->GetFunction(0)->GetPackage(), loaded);
    // The skipped package answers lookups like any other.
    EXPECT_EQ(Extension_FindPackage("z"), 1);
    EXPECT_STREQ(Extension_GetVersionString("z"), "9.1");
    EXPECT_EQ(Extension_FindFunction("qf_zorrel_only"), 41);
    EXPECT_STREQ(Extension_GetFunctionName(40), "qf_add2");
    // The link from a function back to its package is set for the package that was loaded and
    // stays null for the one passed over, so code that follows it has to allow for null.
    EXPECT_EQ(Extension_GetPackage(1)->GetFile(0)->GetFunction(0)->GetPackage(), nullptr);
    // The library got the table and its size.
    const int32_t size = Define("qf_table_size", {});
    // 100 slots of 8 bytes each make 800 on a 64-bit system. A slot added to the table changes
    // this number.
    EXPECT_EQ(Call(size, {}).real, 800.0);
    // A library keeps the table and calls through it after its entry.
    RValue text = Str("later");
    ExtOutput().clear();
    EXPECT_EQ(Call(Define("qf_use_table", {1}), {text}).real, 1.0);
    EXPECT_EQ(Output(), "kept table: later\n");
    text.FreeValue();
}

TEST_F(ExtensionDll, EachInitialisationNameIsFound)
{
    for (const char* kind : {"void", "bool", "double"}) {
        const std::string file = std::string("libqf_init_") + kind + ".so";
        Package p;
        p.name = kind;
        // The file lists no functions at all, so the library has to be loaded and its
        // initialisation entry called for the entry's sake alone.
        File f;
        f.fileName = file;
        p.files = {f};
        ASSERT_TRUE(Load({p}));
        Extension_LoadDLLs();
        // What the entry received is kept in the library's own data. It can be read here only
        // because the start-up load still holds the library: after an unload it would come back
        // with that data reset.
        EXPECT_EQ(Call(Define("qf_received_size", {}, 0, file.c_str()), {}).real, 800.0) << kind;
        EXPECT_EQ(Call(Define("qf_received_table", {}, 0, file.c_str()), {}).real, 1.0) << kind;
    }
}

TEST_F(ExtensionDll, ThePreGraphicsHookUsesTheFirstPresentFile)
{
    // The list is split at each bar. The empty part and the two absent files are passed over
    // without ending the search.
    Extension_PreGraphicsInit("a.dll||b.dll|libqf_test_extension.so", "arg one");
    // The result is a temporary, so it is cast to a const reference before its address is taken.
    // It lives until the end of this statement, and the text is compared before then.
    EXPECT_STREQ(Value_StringText(&(const RValue&)Call(Define("qf_pre_arg", {}, DLL_TYPE_TEXT), {})), "arg one");
    // The decorated name when the plain one is missing.
    Extension_PreGraphicsInit("libqf_init_void.so", "second");
    RValue decorated = Call(Define("qf_pre_arg", {}, DLL_TYPE_TEXT, "libqf_init_void.so"), {});
    EXPECT_STREQ(Value_StringText(&decorated), "second");
    decorated.FreeValue();
    ExtOutput().clear();
    // The function name is given by the caller here, and the library exists but lacks it. The type
    // list [1] in the message shows that such a hook is looked up as taking one text.
    Extension_PreGraphicsInitFunction("libqf_init_bool.so", "NoSuchHook", "x");
    EXPECT_EQ(Output(), "Could not find function \"NoSuchHook\" in \"" QF_TEST_EXTENSION_DIR
                        "/libqf_init_bool.so\" with argument types [1].\n");
    ExtOutput().clear();
    Extension_PreGraphicsInit("a.dll|b.dll", "x");
    EXPECT_EQ(Output(), "Failed to initialized extension, tried files: a.dll|b.dll.\n");
    // The hook keeps its libraries for the run: give back its hold on each,
    // so that the fixture's free unloads them.
    for (const char* file : {"libqf_test_extension.so", "libqf_init_void.so", "libqf_init_bool.so"}) {
        const std::string path = QF_TEST_EXTENSION_DIR "/" + std::string(file);
        // The first close gives back the reference this dlopen took, the second the one the hook
        // kept. RTLD_NOLOAD makes sure that a library which is not loaded is skipped and not
        // closed twice for nothing.
        if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            dlclose(handle);
            dlclose(handle);
        }
    }
}

// File inspection: one table over files written here.
class DllInspect : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("qf_inspect_" + std::to_string(getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    // Returns the path so that a table row can create its file in the place where it names it. The
    // stream is closed, and so flushed, on return, before the path is used.
    std::string Write(const char* name, const std::vector<uint8_t>& bytes)
    {
        const fs::path p = m_dir / name;
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    // An "MZ" file of size bytes with the PE offset, signature and machine.
    static std::vector<uint8_t> Pe(size_t size, uint32_t offset, uint32_t signature, uint16_t machine)
    {
        // The size must be at least 64, because the offset is written to bytes 60 to 63 without a
        // check.
        std::vector<uint8_t> b(size, 0);
        b[0] = 'M';
        b[1] = 'Z';
        std::memcpy(&b[60], &offset, 4);
        // Signature and machine need six bytes and are written only if they fit: 90 + 6 = 96 fits
        // in 100, 5000 does not. The file with offset 90 is still reported as too small, so the
        // inspection asks for more room than these six bytes.
        if (offset + 6 <= size) {
            std::memcpy(&b[offset], &signature, 4);
            std::memcpy(&b[offset + 4], &machine, 2);
        }
        return b;
    }
    fs::path m_dir;
};

TEST_F(DllInspect, ReasonsInOrder)
{
    // The first two bytes are read as a little-endian word, hence 0x7F and 'E' (0x45) appear as
    // 0x457f, 0xCE 0xFA as 0xface and 0xCA 0xFE as 0xfeca. At 80 bytes the files are long enough
    // to get as far as the signature check.
    std::vector<uint8_t> elf(80, 0);
    elf[0] = 0x7F, elf[1] = 'E', elf[2] = 'L', elf[3] = 'F';
    std::vector<uint8_t> macho(80, 0);
    macho[0] = 0xCE, macho[1] = 0xFA, macho[2] = 0xED, macho[3] = 0xFE;
    std::vector<uint8_t> fat(80, 0);
    fat[0] = 0xCA, fat[1] = 0xFE, fat[2] = 0xBA, fat[3] = 0xBE;
    // The messages print machine types in decimal: 0xAA64 is 43620, 0x8664 is 34404 and 0x1234 is
    // 4660. A known foreign type is a definite mismatch, an unknown one only a possible one, and a
    // file that matches gives an empty reason.
    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {
        {(m_dir / "missing").string(), "File doesn't exist."},
        {m_dir.string(), "Path points to a directory, not a file."},
        {Write("empty", {}), "The file is empty."},
        {Write("ten", std::vector<uint8_t>(10, 1)), "The file is too small to be a valid DLL."},
        {Write("elf", elf),
         "The file is not a valid DLL (expected a 0x5a4d signature, got 0x457f). Looks like a Mac/Linux binary (ELF)."},
        {Write("macho", macho),
         "The file is not a valid DLL (expected a 0x5a4d signature, got 0xface). Looks like a Mac binary (DyLib)."},
        {Write("fat", fat),
         "The file is not a valid DLL (expected a 0x5a4d signature, got 0xfeca). Looks like a Mac binary (DyLib)."},
        {Write("badoffset", Pe(100, 5000, 0x4550, 0x8664)),
         "The file is not a valid DLL (file size of 100B is too small to fit a PE header at reported offset 5000)."},
        {Write("small", Pe(100, 90, 0x4550, 0x8664)),
         "The file is not a valid DLL (file size of 100B is too small to fit a PE header at reported offset 90)."},
        {Write("signature", Pe(200, 64, 0x12345678, 0x8664)),
         "The file is not a valid DLL (expected PE header at offset 64 to start with 0x00004550, got 0x12345678)."},
        {Write("arm64", Pe(200, 64, 0x4550, 0xAA64)),
         "Machine type mismatch - DLL is type 43620 (ARM64), game is type 34404 (x64/AMD64)."},
        {Write("odd", Pe(200, 64, 0x4550, 0x1234)),
         "Possible machine type mismatch - DLL is type 4660 (Unknown), game is type 34404 (x64/AMD64)."},
        {Write("own", Pe(200, 64, 0x4550, 0x8664)), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DLL_InspectFile(c.path.c_str()), c.reason) << c.path;
    // Root may read a file whatever its mode, so the open would succeed and the expected message
    // would not appear.
    if (geteuid() != 0) {
        const std::string locked = Write("locked", std::vector<uint8_t>(100, 0));
        // Deleting a file needs rights on its directory and not on the file, so the teardown can
        // still remove this one.
        chmod(locked.c_str(), 0);
        EXPECT_EQ(DLL_InspectFile(locked.c_str()), "Couldn't open the file for inspection.");
    }
}

TEST(DllMachineTypes, NamesMatchTheGoldenTable)
{
    // The last two codes have no name of their own and give "Unknown" instead of null, so the
    // result can go straight into a message.
    const std::vector<std::pair<uint32_t, const char*>> golden = {
        {0x0001, "TARGET_HOST"}, {0x014C, "x86/I386"}, {0x0162, "R3000"},     {0x0166, "R4000"},
        {0x0168, "R10000"},      {0x0169, "WCEMIPSV2"}, {0x0184, "ALPHA"},    {0x01A2, "SH3"},
        {0x01A3, "SH3DSP"},      {0x01A4, "SH3E"},      {0x01A6, "SH4"},      {0x01A8, "SH5"},
        {0x01C0, "ARM"},         {0x01C2, "THUMB"},     {0x01C4, "ARMNT"},    {0x01D3, "AM33"},
        {0x01F0, "POWERPC"},     {0x01F1, "POWERPCFP"}, {0x0200, "IA64"},     {0x0266, "MIPS16"},
        {0x0284, "ALPHA64"},     {0x0366, "MIPSFPU"},   {0x0466, "MIPSFPU16"}, {0x0520, "TRICORE"},
        {0x0CEF, "CEF"},         {0x0EBC, "EBC"},       {0x8664, "x64/AMD64"}, {0x9041, "M32R"},
        {0xAA64, "ARM64"},       {0xC0EE, "CEE"},       {0x0000, "Unknown"},  {0x1234, "Unknown"},
    };
    for (const auto& [machine, name] : golden)
        EXPECT_STREQ(DLL_MachineTypeName(machine), name) << machine;
}

}  // namespace
