// The runner interface table: the slot list, and the adapters' rules,
// locks and edge cases, called through the table as a library calls them.
#include "ExtensionTestSupport.h"

#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Lock.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Object.h"
#include "Files/Extension/Extension_Interface.h"
#include "Files/Extension/Extension_Package.h"
#include "Files/Extension/Extension_Sprite.h"
#include "ImageWriter.h"
#include "Platform/MemoryManager.h"
#include "Files/IO/IO_Http.h"
#include "Files/IO/LoopbackServer.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Option/Option_Header.h"
#include "Platform/Platform_Mutex.h"
#include "Platform/Platform_Thread.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Calls the runner's interface table as a library does: by slot number, through a function pointer
// type the caller spells out. Slot copies the raw pointer into that type with memcpy, so nothing
// checks that the type fits the slot; a wrong signature or a shifted number shows only when the
// call goes wrong. The numbers are positions in the golden list of the first test. Effects are
// then checked from the runner's side, through its buffers, maps, allow lists and requests. For
// the locks, the main thread holds a mutex while a second thread makes the calls.
template <class F>
F Slot(int32_t i)
{
    F f;
    void* p = Extension_GetRunnerInterface()->slots[i];
    std::memcpy(&f, &p, sizeof f);
    return f;
}

class ExtensionInterface : public ExtensionTest {
protected:
    void SetUp() override
    {
        ExtensionTest::SetUp();
        // The buffer mutex has to exist before a test locks g_pBufferMutex itself.
        Buffer_EnsureMutex();
    }
    void TearDown() override
    {
        Extension_ClearPackages();
        // Some tests leave a posted request in the list. Without this, HTTP_FirstRequest could
        // hand an old one to the next test.
        HTTP_FreeAll();
        ExtensionTest::TearDown();
    }
};

TEST(ExtensionInterfaceTable, SlotsMatchTheGoldenList)
{
    // The position is the contract, so a new slot may only go at the end. A name too many does not
    // compile, and one too few leaves a null at the end that fails the comparison. Entries 54 and
    // 55 are addresses of data words and must not be called.
    const char* golden[EXTENSION_INTERFACE_SLOTS] = {
        "Console_DebugOutput", "Extension_ConsoleOutput", "Common_MessageBoxUTF8", "Error_Report", "Runtime_Alloc",
        "Runtime_Realloc", "Runtime_Free", "String_Duplicate", "Arg_GetBool", "Arg_GetFloat", "Arg_GetReal",
        "Arg_GetInt32", "Arg_GetUInt32", "Arg_GetInt64", "Arg_GetPointer", "Arg_GetPtrOrInt", "Arg_GetString",
        "Value_ToBool", "RValue::AsReal", "Value_ToPtr", "Value_ToInt64", "Value_ToInt32", "Value_Hash32",
        "Value_SetElement", "Value_AccessElement", "Value_Assign", "Value_Kind", "Extension_FreeValue",
        "Value_MakeString", "Extension_MakeRealArray", "Script_FindByShortName", "Script_Perform", "Function_Find",
        "Extension_HttpGet", "Extension_HttpPost", "Extension_HttpRequest", "Sprite_HttpLoaded",
        "Sprite_HttpRecordFree", "Extension_CreateSpriteRecord", "Timing_GetMicroseconds", "Timing_Sleep",
        "Extension_MutexCreate", "Extension_MutexDestroy", "Extension_MutexLock", "Extension_MutexUnlock",
        "Async_PostEvent", "Async_PostEventWithBuffer", "CreateDsMap", "DsMap_AddReal", "DsMap_AddString",
        "Extension_DsMapAddInt64", "Extension_BufferGetContent", "Extension_BufferWrite", "Buffer_Create",
        "data: zero word", "data: request id counter", "Extension_DsListCreate", "Extension_DsMapAddList",
        "Extension_DsListAddReal", "Extension_DsMapClear", "Extension_DsListClear", "LoadSave_BundleFileExists",
        "Extension_BundleFileName", "Extension_SaveFileExists", "Extension_SaveFileName", "Extension_Base64Encode",
        "Extension_DsListAddInt64", "Extension_AllowReadPrefix", "Extension_AllowRead", "Extension_AllowWritePrefix",
        "Extension_AllowWrite", "Value_KindName", "Extension_DsMapAddBool", "Extension_DsMapAddValue",
        "Extension_DsMapDestroy", "Extension_StructCreate", "Extension_StructAddBool", "Extension_StructAddReal",
        "Extension_StructAddInt", "Extension_StructAddValue", "Extension_StructAddString",
        "Extension_ReadAllowedPrefix", "Extension_WriteAllowed", "Extension_AllowReadFlagged",
        "Extension_DirectoryExists", "Extension_GetBuffer", "Extension_BufferPosition", "Extension_BufferData",
        "Extension_GetSavePrePend", "Extension_StructAddInt32", "Extension_StructAddInt64",
        "Extension_StructGetMember", "Extension_StructGetKeys", "Arg_GetStruct", "Extension_GetOptionByName",
        "Extension_GetOptionTextByName", "Extension_GetOptionRealByName", "Extension_GetHeaderFlag16",
        "Extension_ArrayLength", "Extension_GetVersionByName",
    };
    const ZRRunnerInterface* table = Extension_GetRunnerInterface();
    EXPECT_EQ(table, Extension_GetRunnerInterface());  // one table for the run
    for (int32_t i = 0; i < EXTENSION_INTERFACE_SLOTS; ++i) {
        EXPECT_STREQ(Extension_GetInterfaceSlotName(i), golden[i]) << i;
        EXPECT_NE(table->slots[i], nullptr) << i;
    }
    // The slot count is the first index past the table, and asking for it gives null.
    EXPECT_EQ(Extension_GetInterfaceSlotName(EXTENSION_INTERFACE_SLOTS), nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(table->slots[54]), 0);
}

TEST_F(ExtensionInterface, ConsoleSlots)
{
    // The doubled percent sign comes out as one, so the text goes through printf-style formatting
    // exactly once.
    Slot<void (*)(const char*, ...)>(0)("100%% %s", "sure");
    EXPECT_EQ(Output(), "100% sure");
    ExtOutput().clear();
    // A percent sign that arrives inside an argument must stay as it is. If the finished text were
    // used as a format again, "% o" would be taken for a conversion.
    const std::string percent = "50% off";
    Slot<void (*)(const char*, ...)>(0)("%s", percent.c_str());
    EXPECT_EQ(Output(), "50% off");
    const std::string longText(3000, 'a');
    ExtOutput().clear();
    Slot<void (*)(const char*, ...)>(0)("%s", longText.c_str());
    // Slot 0 cuts the text at 1023 characters, which with the terminator makes 1024. Slot 1 below
    // passes on all 3000 and the exclamation mark.
    EXPECT_EQ(Output().size(), 1023u);
    ExtOutput().clear();
    Slot<void (*)(const char*, ...)>(1)("%s!", longText.c_str());
    EXPECT_EQ(Output(), longText + "!");
}

TEST_F(ExtensionInterface, Base64NeedsRoomForTheGroupsAndTheEnd)
{
    auto encode = Slot<bool (*)(const void*, int32_t, char*, int32_t)>(65);
    char out[16];
    // The fill character makes a stray write visible: after a refused call the first byte must
    // still be there.
    std::memset(out, '#', sizeof out);
    // "YWJj" and its terminator need only 5 characters, yet 7 are refused and 8 accepted. The slot
    // asks for more room than the text takes, so a library has to allow for that when it sizes its
    // buffer.
    EXPECT_FALSE(encode("abc", 3, out, 7));
    EXPECT_EQ(out[0], '#');
    // Empty input has a minimum as well: 3 characters are refused although the terminator alone
    // would fit.
    EXPECT_FALSE(encode("", 0, out, 3));
    EXPECT_TRUE(encode("abc", 3, out, 8));
    EXPECT_STREQ(out, "YWJj");
    EXPECT_TRUE(encode("abcd", 4, out, 12));
    EXPECT_STREQ(out, "YWJjZA==");
}

TEST_F(ExtensionInterface, StructSlots)
{
    RValue s = RValue::Undefined();
    Slot<void (*)(RValue*)>(75)(&s);
    // The mask leaves only the type part of kind, so flag bits set beside it do not upset the
    // comparison.
    ASSERT_EQ(s.kind & KIND_MASK, static_cast<uint32_t>(VALUE_OBJECT));
    Slot<void (*)(RValue*, const char*, bool)>(76)(&s, "flag", true);
    Slot<void (*)(RValue*, const char*, double)>(77)(&s, "real", 2.5);
    Slot<void (*)(RValue*, const char*, int32_t)>(78)(&s, "int", 7);
    Slot<void (*)(RValue*, const char*, const char*)>(80)(&s, "text", "hi");
    Slot<void (*)(RValue*, const char*, int64_t)>(90)(&s, "big", int64_t(1) << 40);
    const RValue* member = Slot<RValue* (*)(RValue*, const char*)>(91)(&s, "int");
    ASSERT_NE(member, nullptr);
    // The member was added as an int32 through slot 78 but is stored as a real, so a library reads
    // it back from the real field.
    EXPECT_EQ(member->kind, static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(member->real, 7.0);
    // Asked for twice on purpose: if the first lookup had created the missing member, the second
    // would find it.
    EXPECT_EQ(Slot<RValue* (*)(RValue*, const char*)>(91)(&s, "absent"), nullptr);
    EXPECT_EQ(Slot<RValue* (*)(RValue*, const char*)>(91)(&s, "absent"), nullptr);  // nothing was made

    auto keys = Slot<int32_t (*)(RValue*, const char**, int32_t*)>(92);
    const char* names[5] = {};
    // The count goes in as the room in names and comes out as the number written. The return value
    // is the number of all members: five were added, two are written, and names[2] stays null.
    int32_t count = 2;
    EXPECT_EQ(keys(&s, names, &count), 5);
    EXPECT_EQ(count, 2);
    EXPECT_NE(names[0], nullptr);
    EXPECT_NE(names[1], nullptr);
    EXPECT_EQ(names[2], nullptr);
    // With both pointers null the slot only counts, so a library can ask for the number first and
    // then provide the room.
    EXPECT_EQ(keys(&s, nullptr, nullptr), 5);

    // Slot 93 takes structs only.
    RValue args[2] = {s, RValue::Real(1)};
    // The result points into the argument array itself and is no copy, so it lasts no longer than
    // the array does.
    EXPECT_EQ(Slot<RValue* (*)(RValue*, int32_t)>(93)(args, 0), &args[0]);
    EXPECT_TRUE(Reports().empty());
    // The index passed is 1, but the message says argument 2 because it counts from one. The
    // recording hook lets the call return, and the caller gets null.
    EXPECT_EQ(Slot<RValue* (*)(RValue*, int32_t)>(93)(args, 1), nullptr);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("argument 2 incorrect type (number) expecting a struct (object)"), std::string::npos)
        << Reports()[0];
    // Slots 98 and 29: arrays.
    RValue array = RValue::Undefined();
    const double reals[3] = {1, 2, 3};
    Slot<void (*)(RValue*, int32_t, const double*)>(29)(&array, 3, reals);
    EXPECT_EQ(Slot<int32_t (*)(const RValue*)>(98)(&array), 3);
    // A value that is no array gives -1, which cannot be mistaken for the length 0 of an empty
    // one.
    EXPECT_EQ(Slot<int32_t (*)(const RValue*)>(98)(&args[1]), -1);
    array.FreeValue();
    s.FreeValue();
}

TEST_F(ExtensionInterface, BufferContent)
{
    auto content = Slot<bool (*)(int32_t, void**, int32_t*)>(51);
    const int32_t empty = Buffer_Create(16, BUFFER_GROW, 1);
    // The start values are ones the slot must replace: were data left alone, it would stay
    // non-null, and size would stay -1.
    void* data = reinterpret_cast<void*>(1);
    int32_t size = -1;
    // The 16 given to Buffer_Create is room and not content, so a new buffer has size 0. That
    // counts as success with a null pointer, so a library has to look at the size as well as the
    // result.
    EXPECT_TRUE(content(empty, &data, &size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    Buffer_WriteArray(empty, bytes, 5);
    EXPECT_TRUE(content(empty, &data, &size));
    ASSERT_EQ(size, 5);
    EXPECT_EQ(std::memcmp(data, bytes, 5), 0);
    // The slot hands out a copy that belongs to the caller. It stays valid when the buffer
    // changes, and it is given back through slot 6.
    EXPECT_NE(data, Buffer_Get(empty)->data);
    Slot<void (*)(void*)>(6)(data);
    EXPECT_FALSE(content(9999, &data, &size));

    // Another thread waits for the buffer-table (frame) lock.
    std::atomic<bool> done{false};
    // Taken before the thread starts, so the other thread cannot get through the slot ahead of the
    // check.
    g_pBufferMutex->Lock();
    std::thread other([&] {
        void* d = nullptr;
        int32_t n = 0;
        content(empty, &d, &n);
        Slot<void (*)(void*)>(6)(d);
        done = true;
    });
    // Gives the other thread time to reach the lock. If it starts late, done is false as well, so
    // a slow machine cannot make the check below fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    g_pBufferMutex->Unlock();
    // The thread uses locals of this test by reference and reads the buffer, so it has to end
    // before the buffer is freed and the test returns.
    other.join();
    EXPECT_TRUE(done.load());
    Buffer_Free(empty);
}

TEST_F(ExtensionInterface, BufferWriteFollowsTheBufferRules)
{
    auto write = Slot<int32_t (*)(int32_t, int32_t, const void*, int32_t, bool, bool)>(52);
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    const int32_t grow = Buffer_Create(4, BUFFER_GROW, 1);
    const int32_t fixed = Buffer_Create(4, BUFFER_FIXED, 1);
    // The result is the position after the last byte written: 2 + 6 = 8 when the buffer grows, 4
    // when it is cut at the end, and (3 + 6) mod 4 = 1 when it wraps. A write that cannot start
    // gives -1. The rows share two buffers and run in order, so the wrapped write lands on what
    // the row before it left.
    struct Case {
        int32_t buffer;
        int32_t offset;
        bool grow, wrap;
        int32_t result;
        uint32_t size;
    } cases[] = {
        {grow, 2, true, false, 8, 8},     // grows to hold the bytes
        {fixed, 2, true, false, 4, 4},    // a fixed buffer never grows: cut at its end
        {fixed, 3, false, true, 1, 4},    // wraps round to the start
        {fixed, 9, false, false, -1, 4},  // past the end
        {12345, 0, false, false, -1, 0},  // no buffer
    };
    for (const Case& c : cases) {
        EXPECT_EQ(write(c.buffer, c.offset, bytes, 6, c.grow, c.wrap), c.result) << c.buffer << " " << c.offset;
        // The row with the unknown index has no buffer to look at, so its size of 0 is not
        // compared.
        if (IBuffer* b = Buffer_Get(c.buffer)) {
            EXPECT_EQ(b->size, c.size);
        }
    }
    // The wrapped copy went round 3, 0, 1, 2, 3, 0: the last bytes win.
    const uint8_t* data = Buffer_Get(fixed)->data;
    // Byte 1 went to position 3 and was replaced by 5, byte 2 went to position 0 and was replaced
    // by 6; 3 and 4 stayed. The later row that starts past the end must not have changed this.
    EXPECT_EQ(data[0], 6);
    EXPECT_EQ(data[1], 3);
    EXPECT_EQ(data[2], 4);
    EXPECT_EQ(data[3], 5);
    Buffer_Free(grow);
    Buffer_Free(fixed);
}

TEST_F(ExtensionInterface, AllowListSlotsOpenTheSandbox)
{
    // The lists are process-wide. Clearing them here makes the first refusals below meaningful,
    // and clearing them at the end keeps the entries from later tests.
    FileAllowList_Clear();
    const std::string read = "/tmp/qf_ext_allow/read";
    const std::string write = "/tmp/qf_ext_allow/write/file.txt";
    EXPECT_FALSE(Slot<bool (*)(const char*)>(81)((read + "/x").c_str()));
    // Slots 67 and 69 add a prefix that covers all paths below it, slots 68 and 70 one exact path.
    // Read permissions go to the bundle list and write permissions to the save list.
    EXPECT_TRUE(Slot<bool (*)(const char*)>(67)(read.c_str()));
    EXPECT_TRUE(Slot<bool (*)(const char*)>(81)((read + "/x").c_str()));
    EXPECT_TRUE(FileAllowList_MatchPrefix(FILE_ALLOW_BUNDLE, (read + "/deeper/y").c_str()));
    EXPECT_TRUE(Slot<bool (*)(const char*)>(67)(read.c_str()));  // already covered
    EXPECT_FALSE(Slot<bool (*)(const char*)>(82)(write.c_str()));
    EXPECT_TRUE(Slot<bool (*)(const char*)>(70)(write.c_str()));
    EXPECT_TRUE(Slot<bool (*)(const char*)>(82)(write.c_str()));
    EXPECT_TRUE(FileAllowList_Match(FILE_ALLOW_SAVE, write.c_str()));
    // An exact entry is not found by the prefix search: the two kinds are matched separately, so
    // allowing one file does not open the paths below its name.
    EXPECT_FALSE(FileAllowList_MatchPrefix(FILE_ALLOW_SAVE, write.c_str()));
    EXPECT_TRUE(Slot<bool (*)(const char*)>(69)("/tmp/qf_ext_allow/out"));
    EXPECT_TRUE(FileAllowList_MatchPrefix(FILE_ALLOW_SAVE, "/tmp/qf_ext_allow/out/a"));
    EXPECT_TRUE(Slot<bool (*)(const char*)>(68)("/tmp/qf_ext_allow/one.txt"));
    EXPECT_TRUE(FileAllowList_Match(FILE_ALLOW_BUNDLE, "/tmp/qf_ext_allow/one.txt"));
    // Slot 83 takes an extra flag and gives no result here; with the flag at 1 the path ends up
    // among the same bundle prefixes that slot 67 fills.
    Slot<void (*)(const char*, int32_t)>(83)("/tmp/qf_ext_allow/flagged", 1);
    EXPECT_TRUE(FileAllowList_MatchPrefix(FILE_ALLOW_BUNDLE, "/tmp/qf_ext_allow/flagged/z"));
    FileAllowList_Clear();
}

TEST_F(ExtensionInterface, DsSlotsWaitForTheDsMutex)
{
    // A variadic call converts nothing to the type the callee expects, so the number has to be
    // written as a double and the null be cast to a char pointer.
    const int32_t map = Slot<int32_t (*)(int32_t, ...)>(47)(1, "a", 1.0, static_cast<const char*>(nullptr));
    const int32_t list = Slot<int32_t (*)()>(56)();
    ASSERT_GE(map, 0);
    ASSERT_GE(list, 0);
    std::atomic<int> step{0};
    // Held by the main thread, so the first slot in the other thread that needs the data-structure
    // mutex has to wait.
    DsMutex_Lock();
    std::thread other([&] {
        Slot<bool (*)(int32_t, const char*, double)>(48)(map, "b", 2.0);
        Slot<bool (*)(int32_t, const char*, const char*)>(49)(map, "c", "three");
        Slot<bool (*)(int32_t, const char*, int64_t)>(50)(map, "d", 4);
        Slot<bool (*)(int32_t, const char*, bool)>(72)(map, "e", true);
        RValue v = RValue::Real(6);
        Slot<void (*)(int32_t, const char*, const RValue*)>(73)(map, "f", &v);
        Slot<void (*)(int32_t, const char*, const RValue*)>(73)(map, nullptr, &v);  // no key: nothing
        Slot<void (*)(int32_t, int32_t)>(58)(list, 9);
        step = 1;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // step is set only after the last call, so 0 means that the thread has not got through all of
    // them.
    EXPECT_EQ(step.load(), 0);
    DsMutex_Unlock();
    other.join();
    EXPECT_EQ(step.load(), 1);
    // The keys a to f make six entries; the call with the null key added none.
    EXPECT_EQ(GetDsMap(map)->Size(), 6);
    EXPECT_EQ(DsListPool.Get(list)->Size(), 1);
    // Runs on a new thread on purpose: had one of the slots above returned without unlocking, the
    // mutex would still belong to the ended thread and the join below would never return.
    std::thread clear([&] {
        Slot<void (*)(int32_t)>(59)(map);
        Slot<void (*)(int32_t)>(60)(list);
    });
    clear.join();
    EXPECT_EQ(GetDsMap(map)->Size(), 0);
    EXPECT_EQ(DsListPool.Get(list)->Size(), 0);
    std::thread destroy([&] { Slot<void (*)(int32_t)>(74)(map); });
    destroy.join();
    // The index of a destroyed map gives null, so a library that still holds it reaches no freed
    // map.
    EXPECT_EQ(GetDsMap(map), nullptr);
    DsList_DestroyIndex(list);
}

TEST_F(ExtensionInterface, TheRequestCounterIsLive)
{
    // Slot 55 is the address of the counter itself. A library that draws ids from it and the
    // runner therefore share one sequence and do not hand out the same id twice.
    int32_t* counter = static_cast<int32_t*>(Extension_GetRunnerInterface()->slots[55]);
    EXPECT_EQ(counter, HTTP_RequestIdCounter());
    const int32_t before = *counter;
    // Posts an event of kind 70 with -1 in place of a map. Each post uses up one request id, which
    // moves the counter by one.
    Slot<void (*)(int32_t, int32_t)>(45)(70, -1);
    EXPECT_EQ(*counter, before + 1);
    // Slot 45 takes the kind first.
    HTTP_REQ_CONTEXT* r = HTTP_FirstRequest();
    ASSERT_NE(r, nullptr);
    int32_t load = 5;
    EXPECT_EQ(r->process(r, r->userData, &load), 70);
}

TEST_F(ExtensionInterface, OptionAndVersionSlots)
{
    const int32_t p = Extension_AddPackage("Pack", "2.0.1");
    Extension_AddPackageOption(p, "name", "value");
    RValue v = RValue::Undefined();
    // This slot fills a value that the caller has to free. Slot 95 below returns a plain pointer
    // that the library does not give back.
    Slot<void (*)(RValue*, const char*, const char*)>(94)(&v, "Pack", "name");
    EXPECT_STREQ(Value_StringText(&v), "value");
    v.FreeValue();
    EXPECT_STREQ(Slot<const char* (*)(const char*, const char*)>(95)("Pack", "name"), "value");
    // The option holds the text "value", which is no number, so reading it as a real gives 0.
    EXPECT_EQ(Slot<double (*)(const char*, const char*)>(96)("Pack", "name"), 0.0);
    EXPECT_STREQ(Slot<const char* (*)(const char*)>(99)("Pack"), "2.0.1");
    // The header flags belong to the whole process, so they are saved here and put back at the
    // end.
    const uint32_t flags = g_GameHeader.optionFlags;
    // 0x10000 has only bit 16 set, and slot 97 gives that bit as 0 or 1.
    Option_SetHeaderOptionFlags(0x10000);
    EXPECT_EQ(Slot<uint8_t (*)()>(97)(), 1);
    Option_SetHeaderOptionFlags(0);
    EXPECT_EQ(Slot<uint8_t (*)()>(97)(), 0);
    Option_SetHeaderOptionFlags(flags);
}

// A library may keep a text it was handed for as long as the run lasts.
TEST_F(ExtensionInterface, OptionTextsStayWhereTheyWereHandedOut)
{
    const int32_t p = Extension_AddPackage("Many", "1.0");
    // Enough texts that a container which moves its elements as it grows would have done so
    // several times, leaving the first pointers stale.
    constexpr int32_t kTexts = 1000;
    for (int32_t i = 0; i < kTexts; ++i)
        Extension_AddPackageOption(p, ("o" + std::to_string(i)).c_str(), ("t" + std::to_string(i)).c_str());
    const auto text = Slot<const char* (*)(const char*, const char*)>(95);
    const auto version = Slot<const char* (*)(const char*)>(99);
    // Fetched before all the others and read again after them. Both the text and the address must
    // be unchanged by then.
    const char* first = text("Many", "o0");
    const char* firstVersion = version("Many");
    for (int32_t i = 1; i < kTexts; ++i)
        ASSERT_STREQ(text("Many", ("o" + std::to_string(i)).c_str()), ("t" + std::to_string(i)).c_str());
    EXPECT_STREQ(first, "t0");
    EXPECT_STREQ(firstVersion, "1.0");
    EXPECT_EQ(text("Many", "o0"), first) << "an equal text shares its copy";
    EXPECT_EQ(version("Many"), firstVersion);
}

TEST_F(ExtensionInterface, OptionTextsFromFourThreads)
{
    const int32_t p = Extension_AddPackage("Shared", "1.0");
    // Every thread has its own hundred options, named by thread and number: option o2.17 holds
    // "thread text 2.17". A text that reaches the wrong thread is therefore noticed.
    constexpr int32_t kThreads = 4, kEach = 100;
    for (int32_t t = 0; t < kThreads; ++t)
        for (int32_t i = 0; i < kEach; ++i) {
            const std::string name = std::to_string(t) + "." + std::to_string(i);
            Extension_AddPackageOption(p, ("o" + name).c_str(), ("thread text " + name).c_str());
        }
    // All four threads ask for this one over and over, so the shared copy is looked up while other
    // texts are being added.
    Extension_AddPackageOption(p, "common", "one for all");
    const auto text = Slot<const char* (*)(const char*, const char*)>(95);
    // The threads only count mismatches, and the main thread judges the total after the joins. The
    // counter is atomic because all of them may raise it.
    std::atomic<int32_t> wrong{0};
    std::vector<std::thread> threads;
    // The lambda copies t, which changes while the threads run. The rest is taken by reference and
    // stays alive because the threads are joined before the test returns.
    for (int32_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const std::string prefix = std::to_string(t) + ".";
            // Held while this thread and the others fetch the rest, and compared only at the end,
            // so a text moved by another thread's request would show.
            const char* first = text("Shared", ("o" + prefix + "0").c_str());
            for (int32_t i = 0; i < kEach; ++i) {
                const std::string name = prefix + std::to_string(i);
                if (std::string(text("Shared", ("o" + name).c_str())) != "thread text " + name)
                    ++wrong;
                if (std::string(text("Shared", "common")) != "one for all")
                    ++wrong;
            }
            if (std::string(first) != "thread text " + prefix + "0")
                ++wrong;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace

namespace {

TEST_F(ExtensionInterface, SpriteDownloadSlots)
{
    auto make = Slot<ExtensionSpriteRecord* (*)(int32_t*, int32_t, int32_t, int32_t, int32_t)>(38);
    auto loaded = Slot<int32_t (*)(HTTP_REQ_CONTEXT*, void*, int32_t*)>(36);
    auto release = Slot<void (*)(HTTP_REQ_CONTEXT*)>(37);
    int32_t sprite = -1;
    // Writes the index of the new sprite to its first argument and returns the record that ties a
    // download to that sprite. The record travels with the request as its user data.
    ExtensionSpriteRecord* record = make(&sprite, 1, 2, 1, 0);
    ASSERT_NE(record, nullptr);
    ASSERT_GE(sprite, 0);
    const uint8_t pixels[4 * 4 * 4] = {255, 0, 0, 255};
    const std::string png = ImageWriter_Png(4, 4, pixels);
    // The reported status is 0 only if the HTTP status is 200 and a body has arrived; either one
    // missing gives -1. The raw HTTP status is passed on unchanged in its own field.
    struct Case {
        int32_t status;
        bool body;
        double reported;
    } cases[] = {{200, true, 0}, {404, true, -1}, {200, false, -1}};
    for (const Case& c : cases) {
        HTTP_REQ_CONTEXT request;
        request.SetUrl("http://127.0.0.1/a.png");
        request.httpStatus = c.status;
        if (c.body) {
            request.buffer = static_cast<uint8_t*>(MemoryManager_Alloc(png.size(), __FILE__, __LINE__, false));
            std::memcpy(request.buffer, png.data(), png.size());
            request.received = static_cast<int64_t>(png.size());
        }
        request.userData = record;
        int32_t map = -1;
        EXPECT_EQ(loaded(&request, record, &map), 60);
        CDS_Map* m = GetDsMap(map);
        ASSERT_NE(m, nullptr);
        // Gives a pointer into the map's own entry, or null if the key is absent, so it may only
        // be used until the map is destroyed.
        auto read = [m](const char* key) {
            RValue k;
            Value_InitString(&k, key);
            MapEntry* e = m->Find(k);
            k.FreeValue();
            return e ? &e->value : nullptr;
        };
        ASSERT_NE(read("filename"), nullptr);
        EXPECT_STREQ(Value_StringText(read("filename")), "http://127.0.0.1/a.png");
        EXPECT_EQ(read("id")->real, sprite);
        EXPECT_EQ(read("http_status")->real, c.status);
        EXPECT_EQ(read("status")->real, c.reported) << c.status << " " << c.body;
        DestroyDsMap(map, true);
        // The record is used by every round and by the release after the loop, so it is taken off
        // this request before the request goes out of scope.
        request.userData = nullptr;
    }
    HTTP_REQ_CONTEXT owner;
    owner.userData = record;
    release(&owner);  // deletes the record (ASan sees a leak or a double free otherwise)
    // The user data is null afterwards, so the request does not keep a pointer to the deleted
    // record.
    EXPECT_EQ(owner.userData, nullptr);
}

}  // namespace

namespace {

// What an extension does with slots 33 and 36-38: a GET whose process
// callback turns the download into the record's sprite, against a loopback
// server, the finished request handled as the async pass does.
TEST_F(ExtensionInterface, SpriteDownloadOverHttp)
{
    const uint8_t pixels[4 * 4 * 4] = {255, 0, 0, 255};
    const std::string png = ImageWriter_Png(4, 4, pixels);
    // Content-Length has to match the body, 3 for "not", because the client uses it to tell when
    // the reply is complete.
    LoopbackServer server([&png](const std::string& path) {
        if (path == "/missing")
            return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnot");
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(png.size()) + "\r\n\r\n" + png;
    });
    auto get = Slot<int32_t (*)(const char*, HttpProcessRoutine, HttpRequestRoutine, void*)>(33);
    auto make = Slot<ExtensionSpriteRecord* (*)(int32_t*, int32_t, int32_t, int32_t, int32_t)>(38);
    struct Case {
        const char* path;
        const char* status;
        const char* httpStatus;
    } cases[] = {{"/a.png", "0", "200"}, {"/missing", "-1", "404"}};
    for (const Case& c : cases) {
        int32_t sprite = -1;
        ExtensionSpriteRecord* record = make(&sprite, 1, 2, 1, 0);
        ASSERT_NE(record, nullptr);
        const std::string url = server.Url(c.path);
        // The table's own routines serve as the callbacks: slot 36 runs when the download has
        // finished, slot 37 is the clean-up that deletes the record. No code of the test stands
        // between them.
        ASSERT_GE(get(url.c_str(), Slot<HttpProcessRoutine>(36), Slot<HttpRequestRoutine>(37), record), 0);
        int32_t kind = 0;
        std::map<std::string, std::string> fields;
        // At most 4000 rounds with a 1 ms sleep in each, so a request that never finishes ends
        // with kind 0 and a failed check instead of a hang.
        for (int i = 0; i < 4000 && kind == 0; ++i) {
            HTTP_ProcessThreads();
            for (HTTP_REQ_CONTEXT* r = HTTP_FirstRequest(); r; r = r->next) {
                if (r->state != HTTP_STATE_FINISHED)
                    continue;
                // Taken out of the list before its routines run, so the list no longer leads to a
                // request that is about to be deleted.
                HTTP_Unlink(r);
                int32_t map = -1;
                kind = r->process(r, r->userData, &map);
                if (CDS_Map* m = GetDsMap(map))
                    for (MapEntry* e = m->FindFirst(); e; e = m->FindNext(e->key)) {
                        char number[32];
                        // %g prints a whole number without decimals, 200 as "200" and -1 as "-1",
                        // so the fields can be compared with the texts in the table.
                        std::snprintf(number, sizeof number, "%g", e->value.real);
                        fields[Value_StringText(&e->key)] =
                            (e->value.kind & 0xFFFFFF) == VALUE_STRING ? Value_StringText(&e->value) : number;
                    }
                if (map >= 0)
                    DestroyDsMap(map, true);
                // The clean-up needs the request, so it runs before the delete. The map is already
                // gone here, which is why its fields were copied into strings.
                r->cleanUp(r);
                EXPECT_EQ(r->userData, nullptr) << "the clean-up deletes the record";
                delete r;
                // The request has been deleted, and the loop's next step would read r->next from
                // it.
                break;
            }
            Thread_Sleep(1);
        }
        EXPECT_EQ(kind, 60) << c.path;
        EXPECT_EQ(fields["filename"], url);
        EXPECT_EQ(fields["id"], std::to_string(sprite));
        EXPECT_EQ(fields["status"], c.status) << c.path;
        EXPECT_EQ(fields["http_status"], c.httpStatus) << c.path;
    }
}

}  // namespace
