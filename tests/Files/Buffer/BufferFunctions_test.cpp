// The buffer table and the buffer built-ins, called by name as compiled
// code calls them.
#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_Functions.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Lifecycle.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/IO/IO_LoadSave.h"
#include "Platform/Nursery.h"

#include <gtest/gtest.h>

#include <chrono>

#include <barrier>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Error messages in the order they came. Tests read both the count and the last entry, so they
// clear the list between steps.
std::vector<std::string> g_Reports;
std::string g_Console;

// Calls the built-ins through the function table and catches what they report. Errors and console
// text are kept apart, because some failures, such as a missing file, write only to the console.
class BufferFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Reports.clear();
        g_Console.clear();
        // The hook found here is put back in TearDown, so other suites in the process keep theirs.
        m_hook = Error_SetHook([](const char* t) { g_Reports.emplace_back(t); });
        Console_SetSink([](unsigned char, const char* t) { g_Console += t; });
        if (Code_FunctionFindBuiltin("buffer_create") < 0)
            Buffer_RegisterFunctions();
        // With the table empty, new buffers count up from index 0. Several tests rely on that and
        // write 0 or 1 for the first two buffers.
        Buffer_FreeAll();
    }
    void TearDown() override
    {
        Buffer_FreeAll();
        Console_SetSink(nullptr);
        Error_SetHook(m_hook);
        Nursery_Reset();
    }
    static RValue Call(const char* name, std::vector<RValue> args)
    {
        std::vector<RValue*> pointers;
        // The pointers lead into args, which must not grow or shrink until the call has returned.
        for (RValue& a : args)
            pointers.push_back(&a);
        RValue result = RValue::Undefined();
        Function_CallByIndex(nullptr, nullptr, result, static_cast<int>(args.size()), Code_FunctionFindBuiltin(name),
                             pointers.empty() ? nullptr : pointers.data());
        return result;
    }
    // The result is a reference with the tag in the upper 32 bits and the index in the lower 32,
    // so the cast through uint32_t drops the tag. A failed reference, 0x08000001FFFFFFFF, comes
    // out as -1.
    static int32_t Create(int32_t size, int32_t type, int32_t alignment)
    {
        RValue r = Call("buffer_create", {RValue::Real(size), RValue::Real(type), RValue::Real(alignment)});
        return static_cast<int32_t>(static_cast<uint32_t>(r.v64));
    }
    static RValue Ref(int32_t index) { return RValue::Ref(BUFFER_REF_TAG, index); }
    static RValue Str(const char* t)
    {
        RValue v;
        Value_InitString(&v, t);
        return v;
    }
    ErrorHook m_hook = nullptr;
};

// The position of a built-in in this list fixes its function index, counted from buffer_create.
// Adding or moving one shifts the index of those after it.
TEST_F(BufferFunctionsTest, RegistrationOrder)
{
    const char* const kGolden[] = {
        "buffer_create", "buffer_delete", "buffer_write", "buffer_read", "buffer_poke", "buffer_peek",
        "buffer_seek", "buffer_save", "buffer_save_ext", "buffer_load", "buffer_load_ext", "buffer_load_partial",
        "buffer_save_async", "buffer_load_async", "buffer_async_group_begin", "buffer_async_group_end",
        "buffer_async_group_option", "buffer_copy", "buffer_copy_stride", "buffer_exists", "buffer_get_type",
        "buffer_get_alignment", "buffer_fill", "buffer_get_size", "buffer_tell", "buffer_resize", "buffer_md5",
        "buffer_sha1", "buffer_crc32", "buffer_base64_encode", "buffer_base64_decode", "buffer_base64_decode_ext",
        "buffer_sizeof", "buffer_get_address", "buffer_get_surface", "buffer_get_surface_depth",
        "buffer_set_surface", "buffer_set_surface_depth", "buffer_get_used_size", "buffer_set_used_size",
        "buffer_create_from_vertex_buffer", "buffer_create_from_vertex_buffer_ext",
        "buffer_copy_from_vertex_buffer", "buffer_compress", "buffer_decompress",
    };
    // Argument counts in the same order as the names above; an entry added to one list needs its
    // partner in the other.
    const int32_t kArgc[] = {3, 1, 3, 2, 4, 3, 3, 2, 4, 1, 3, 5, 4, 4, 1, 0, 2, 5, 8, 1, 1, 1, 5,
                             1, 1, 2, 3, 3, 3, 3, 1, 3, 1, 1, 3, 3, 3, 3, 1, 2, 3, 5, 5, 3, 1};
    ASSERT_EQ(Buffer_FunctionCount(), 45);
    for (int32_t i = 0; i < 45; ++i) {
        const char* name = nullptr;
        // No entry has -2 arguments, so a count that Buffer_FunctionInfo failed to fill in would
        // show.
        int32_t argc = -2;
        ASSERT_TRUE(Buffer_FunctionInfo(i, &name, &argc));
        EXPECT_STREQ(name, kGolden[i]);
        EXPECT_EQ(argc, kArgc[i]) << kGolden[i];
        const int32_t index = Code_FunctionFindBuiltin(kGolden[i]);
        ASSERT_GE(index, 0) << kGolden[i];
        EXPECT_EQ(index, Code_FunctionFindBuiltin("buffer_create") + i);  // registered in this order
    }
}

TEST_F(BufferFunctionsTest, SlotsAreReusedAndTheTableDoubles)
{
    EXPECT_EQ(Create(4, BUFFER_GROW, 1), 0);
    // Deleting the only buffer gives slot 0 back, and the next creation takes it again.
    Call("buffer_delete", {Ref(0)});
    EXPECT_EQ(Create(4, BUFFER_GROW, 1), 0);
    int32_t highest = 0, capacity = 0;
    EXPECT_EQ(Buffer_CountLive(&highest, &capacity), 1);
    // The capacity is measured rather than assumed, since Buffer_FreeAll doesn't shrink a table
    // that an earlier test has grown.
    const int32_t start = capacity;
    // Slot 0 is taken, so the last of these needs index start, one past the end, and forces the
    // doubling. With a capacity of 64, say, index 63 still fits and index 64 makes it 128.
    for (int32_t i = 1; i <= start; ++i)
        EXPECT_EQ(Create(1, BUFFER_FIXED, 1), i);
    Buffer_CountLive(&highest, &capacity);
    EXPECT_EQ(highest, start);
    EXPECT_EQ(capacity, start * 2);

    // Freed in any order, slots come back lowest first, before any slot
    // never used.
    for (int32_t freed : {7, 3, 20, 5})
        Buffer_Free(freed);
    // Four freed slots are filled first; the fifth creation finds no gap and continues after the
    // highest index used, which was start.
    for (int32_t expected : {3, 5, 7, 20, start + 1})
        EXPECT_EQ(Create(1, BUFFER_FIXED, 1), expected);

    Buffer_FreeAll();
    // The size and alignment are fine, so only the unknown type 7 can be refused.
    RValue bad = Call("buffer_create", {RValue::Real(4), RValue::Real(7), RValue::Real(1)});
    // The failure is still a reference: tag 0x08000001 above, index -1 below. A bad size or
    // alignment gives the plain number -1 instead.
    EXPECT_EQ(static_cast<uint64_t>(bad.v64), 0x08000001FFFFFFFFull);
    EXPECT_EQ(g_Reports.back(),
              "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer");
    EXPECT_EQ(Create(4, BUFFER_FIXED, 1), 0);  // the reserved slot is free again
}

// A network flood makes a buffer per message while thousands are alive: a
// walk over the table for the free slot made that cost the square of their
// number (100,000 buffers took seconds; now milliseconds).
TEST_F(BufferFunctionsTest, ManyLiveBuffersAreMadeInLinearTime)
{
    constexpr int32_t kLive = 100000;
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kLive; ++i)
        ASSERT_EQ(Buffer_Create(1, BUFFER_FIXED, 1), i);
    // Freeing the even slots leaves 50,000 single gaps spread over the whole table, the worst
    // layout for a search that starts at the front.
    for (int32_t i = 0; i < kLive; i += 2)
        Buffer_Free(i);
    // Lowest first means the gaps fill in the order 0, 2, 4 and so on, so each new index equals i.
    for (int32_t i = 0; i < kLive; i += 2)
        ASSERT_EQ(Buffer_Create(1, BUFFER_FIXED, 1), i);
    // The clock is read before Buffer_FreeAll, so the limit covers 150,000 creations and 50,000
    // single frees.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Buffer_FreeAll();
    EXPECT_LT(seconds, 1.5);
}

TEST_F(BufferFunctionsTest, CreateChecks)
{
    struct Case {
        int32_t size, alignment;
        const char* report;
    };
    // The valid alignments run from 1 to 1024 with both ends included; 0 and 1025 are the nearest
    // values outside that these cases try.
    const Case cases[] = {
        {-1, 1, "buffer_create: Illegal size -1"},
        {4, 0, "buffer_create: Illegal alignment size 0"},
        {4, 1025, "buffer_create: Illegal alignment size 1025"},
        {4, 1024, nullptr},
    };
    for (const Case& c : cases) {
        g_Reports.clear();
        RValue r = Call("buffer_create", {RValue::Real(c.size), RValue::Real(BUFFER_FIXED), RValue::Real(c.alignment)});
        // A refused call reports once and returns the number -1. An accepted one reports nothing
        // and returns a reference.
        if (c.report) {
            ASSERT_EQ(g_Reports.size(), 1u);
            EXPECT_EQ(g_Reports[0], c.report);
            EXPECT_EQ(r.kind, VALUE_REAL);
            EXPECT_EQ(r.real, -1);
        } else {
            EXPECT_TRUE(g_Reports.empty());
            EXPECT_EQ(r.kind, VALUE_REF);
            EXPECT_EQ(Buffer_Get(static_cast<int32_t>(r.v64))->alignment, 1024);
        }
    }
}

TEST_F(BufferFunctionsTest, DeleteOfABufferInUse)
{
    const int32_t b = Create(4, BUFFER_GROW, 1);
    // Set by hand, so the test needs no file and no request.
    Buffer_Get(b)->refCount = 1;  // a pending asynchronous load
    Call("buffer_delete", {Ref(b)});
    ASSERT_EQ(g_Reports.size(), 1u);
    EXPECT_EQ(g_Reports[0], "Cannot delete buffer, it's in use by 1 others");
    // The refused delete leaves the buffer in its slot, and the same call works once the count is
    // back to 0.
    EXPECT_NE(Buffer_Get(b), nullptr);
    Buffer_Get(b)->refCount = 0;
    Call("buffer_delete", {Ref(b)});
    EXPECT_EQ(Buffer_Get(b), nullptr);
}

TEST_F(BufferFunctionsTest, ExistsAndQueries)
{
    const int32_t b = Create(8, BUFFER_WRAP, 4);
    RValue array;
    Value_MakeArray(&array);
    // buffer_exists answers false for values that can't name a buffer, and does so without a
    // report, so a script can use it as a plain question.
    for (RValue v : {RValue::Undefined(), array, RValue::Real(999), RValue::Real(-1)})
        EXPECT_FALSE(Call("buffer_exists", {v}).real != 0);
    EXPECT_TRUE(Call("buffer_exists", {Ref(b)}).real != 0);
    // A bare number works as well as a typed reference.
    EXPECT_TRUE(Call("buffer_exists", {RValue::Real(b)}).real != 0);
    EXPECT_TRUE(g_Reports.empty());
    array.FreeValue();

    EXPECT_EQ(Call("buffer_get_type", {Ref(b)}).real, BUFFER_WRAP);
    EXPECT_EQ(Call("buffer_get_alignment", {Ref(b)}).real, 4);
    // Undefined gives -1 silently, while the reference below, which carries another kind's tag,
    // gives -1 with a report.
    EXPECT_EQ(Call("buffer_get_type", {RValue::Undefined()}).real, -1);
    EXPECT_TRUE(g_Reports.empty());
    EXPECT_EQ(Call("buffer_get_type", {RValue::Ref(0x2000002, 0)}).real, -1);  // a ds_map
    ASSERT_FALSE(g_Reports.empty());
    EXPECT_NE(g_Reports[0].find("incorrect type (ds_map) expecting a buffer"), std::string::npos) << g_Reports[0];

    g_Reports.clear();
    // Slot 5 lies inside the table but holds nothing, so the only complaint is the illegal index.
    // An index past the table's end draws two: first the range, then the index.
    EXPECT_EQ(Call("buffer_get_size", {RValue::Real(5)}).real, -1);  // an empty slot inside the table
    ASSERT_EQ(g_Reports.size(), 1u);
    EXPECT_EQ(g_Reports[0], "Illegal Buffer Index 5");
    g_Reports.clear();
    // Past any table the process's other tests can have grown.
    EXPECT_EQ(Call("buffer_tell", {RValue::Real(1000000)}).real, -1);
    ASSERT_EQ(g_Reports.size(), 2u);
    EXPECT_NE(g_Reports[0].find("invalid reference to (buffer) - requested 1000000 max is"), std::string::npos);
    EXPECT_EQ(g_Reports[1], "Illegal Buffer Index 1000000");
}

TEST_F(BufferFunctionsTest, ReadWriteAndUsedSize)
{
    const int32_t b = Create(64, BUFFER_FIXED, 1);
    // A 4-byte read from 62 would end at 66, past the 64 bytes, so it returns 0 and reports.
    Call("buffer_seek", {Ref(b), RValue::Real(0), RValue::Real(62)});
    RValue r = Call("buffer_read", {Ref(b), RValue::Real(BUFFER_S32)});
    EXPECT_EQ(r.real, 0);
    ASSERT_EQ(g_Reports.size(), 1u);
    EXPECT_EQ(g_Reports[0], "Attempting to read from outside the buffer, returning 0");

    g_Reports.clear();
    // Back to the start, so that the write below has room and its reports concern only the value.
    Call("buffer_seek", {Ref(b), RValue::Real(0), RValue::Real(0)});
    EXPECT_EQ(Call("buffer_write", {Ref(b), RValue::Real(BUFFER_U8), RValue::Undefined()}).real, 0);
    ASSERT_EQ(g_Reports.size(), 2u);  // then the conversion's own report: the write goes on
    EXPECT_EQ(g_Reports[0], "buffer_write: argument 3 incorrect type (undefined) expecting a Number (ZRGR)");

    // Set directly, to give the calls below a known starting point.
    Buffer_Get(b)->usedSize = 10;
    // 2 is below the present 10 and changes nothing: the call can raise the used size but not
    // lower it.
    Call("buffer_set_used_size", {Ref(b), RValue::Real(2)});
    EXPECT_EQ(Call("buffer_get_used_size", {Ref(b)}).real, 10);
    // 100 is more than the buffer holds, so the used size stops at 64.
    Call("buffer_set_used_size", {Ref(b), RValue::Real(100)});
    EXPECT_EQ(Call("buffer_get_used_size", {Ref(b)}).real, 64);
    g_Reports.clear();
    Call("buffer_set_used_size", {Ref(b), RValue::Real(-3)});
    EXPECT_EQ(g_Reports.back(), "Illegal size passed to buffer_set_used_size -3");

    // Two bytes from 63 would end at 65. A peek that doesn't fit gives undefined, where
    // buffer_read gives 0.
    RValue peek = Call("buffer_peek", {Ref(b), RValue::Real(63), RValue::Real(BUFFER_U16)});
    EXPECT_EQ(peek.kind, VALUE_UNDEFINED);
}

TEST_F(BufferFunctionsTest, CopyStrideStopsAtTheFixedEnd)
{
    const int32_t s = Create(8, BUFFER_FIXED, 1);
    std::memcpy(Buffer_Get(s)->data, "abcdefgh", 8);
    const int32_t d = Create(5, BUFFER_FIXED, 1);
    // Blocks of 2 every 3 source bytes, every 2 destination bytes: "ab", "de",
    // then "g" lands at 4 and "h" would fall at 5, outside.
    Call("buffer_copy_stride", {RValue::Real(s), RValue::Real(0), RValue::Real(2), RValue::Real(3), RValue::Real(3),
                                RValue::Real(d), RValue::Real(0), RValue::Real(2)});
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Buffer_Get(d)->data), 5), "abdeg");
    // The used size reaches just past the last byte written, at 4.
    EXPECT_EQ(Buffer_Get(d)->usedSize, 5u);

    const int32_t g = Create(1, BUFFER_GROW, 1);
    // Offset -2 counts back from the end, 8 - 2 = 6, which is "gh". A source stride of 0 repeats
    // that block, and a destination stride of 3 puts the copies at 0 and 3 with a zero byte
    // between them.
    Call("buffer_copy_stride", {RValue::Real(s), RValue::Real(-2), RValue::Real(2), RValue::Real(0), RValue::Real(2),
                                RValue::Real(g), RValue::Real(0), RValue::Real(3)});
    EXPECT_EQ(Buffer_Get(g)->size, 5u);  // max(0, 0 + 1 * 3) + 2
    EXPECT_EQ(std::memcmp(Buffer_Get(g)->data, "gh\0gh", 5), 0);

    struct Case {
        std::vector<double> args;
        const char* report;
    };
    // The values are source, offset, size, source stride, count, destination, offset and stride.
    // Buffers 0 and 1 are the two made first above. Each case breaks one rule and must draw
    // exactly one report.
    const Case cases[] = {
        {{99, 0, 1, 1, 1, 1, 0, 1}, "Illegal Source Buffer Index 99"},
        {{0, 0, -1, 1, 1, 1, 0, 1}, "Size cannot be a negative number"},
        {{0, 0, 1, 1, -1, 1, 0, 1}, "Count cannot be a negative number"},
        {{0, 0, 1, 1, 1, 99, 0, 1}, "Illegal Destination Buffer Index 99"},
        {{0, 0, 1, 1, 1, 0, 0, 1}, "Source and Destination buffers can't be the same"},
    };
    for (const Case& c : cases) {
        g_Reports.clear();
        std::vector<RValue> args;
        for (double a : c.args)
            args.push_back(RValue::Real(a));
        Call("buffer_copy_stride", args);
        ASSERT_EQ(g_Reports.size(), 1u) << c.report;
        EXPECT_EQ(g_Reports[0], c.report);
    }
}

TEST_F(BufferFunctionsTest, CompressKeepsTypeAndPosition)
{
    struct Case {
        int32_t type;
        uint32_t position;
    };
    for (const Case& c : {Case{BUFFER_FAST, 0}, Case{BUFFER_GROW, 0}}) {
        const int32_t b = Create(256, c.type, 1);
        IBuffer* source = Buffer_Get(b);
        // 256 equal bytes, set through the pointer, which is why the used size has to be set by
        // hand as well.
        std::memset(source->data, 'q', 256);
        source->usedSize = 256;
        // Size -1 means up to the end of the data.
        RValue packed = Call("buffer_compress", {Ref(b), RValue::Real(0), RValue::Real(-1)});
        ASSERT_EQ(packed.kind, VALUE_REF);
        IBuffer* z = Buffer_Get(static_cast<int32_t>(packed.v64));
        ASSERT_NE(z, nullptr);
        EXPECT_EQ(z->type, c.type);
        // A fast buffer comes back with its position after the compressed bytes, a growing one
        // with its position at the start.
        EXPECT_EQ(z->position, c.type == BUFFER_FAST ? z->size : 0u);
        // Decompressing makes a third buffer and leaves the packed one in place.
        RValue unpacked = Call("buffer_decompress", {packed});
        IBuffer* u = Buffer_Get(static_cast<int32_t>(unpacked.v64));
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->size, 256u);
        EXPECT_EQ(u->data[255], 'q');
    }
    // No buffer 77 is alive, so the result is the reference with index -1.
    RValue none = Call("buffer_compress", {RValue::Real(77), RValue::Real(0), RValue::Real(-1)});
    EXPECT_EQ(static_cast<uint64_t>(none.v64), 0x08000001FFFFFFFFull);
    EXPECT_EQ(g_Reports.back(), "Error in buffer_compress(): Illegal Buffer Index");
}

TEST_F(BufferFunctionsTest, LoadAndBase64)
{
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("qf-bufferfn-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root);
    LoadSave_SetSaveDirectory(root.string().c_str());
    std::fclose(std::fopen((root / "empty.bin").string().c_str(), "wb"));
    // An empty file is a success: a real buffer of size 0, not the -1 of a missing file.
    RValue empty = Call("buffer_load", {Str("empty.bin")});
    ASSERT_EQ(empty.kind, VALUE_REF);
    EXPECT_EQ(Buffer_Get(static_cast<int32_t>(empty.v64))->size, 0u);
    // A missing file gives the number -1 and a console line. The error hook stays silent, as the
    // empty report list below confirms.
    RValue missing = Call("buffer_load", {Str("missing.bin")});
    EXPECT_EQ(missing.kind, VALUE_REAL);
    EXPECT_EQ(missing.real, -1);
    EXPECT_NE(g_Console.find("ERROR!!! :: Failed to open file: missing.bin for buffer_load()\n"), std::string::npos);
    EXPECT_TRUE(g_Reports.empty());

    // Four Base64 characters with one '=' carry two bytes, so the new buffer is exactly as long as
    // "hi".
    RValue decoded = Call("buffer_base64_decode", {Str("aGk=")});
    IBuffer* d = Buffer_Get(static_cast<int32_t>(decoded.v64));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d->data), d->size), "hi");
    RValue failed = Call("buffer_base64_decode", {Str("")});
    EXPECT_EQ(static_cast<uint64_t>(failed.v64), 0x08000001FFFFFFFFull);
    std::filesystem::remove_all(root);
    // The save directory is a process-wide setting and would otherwise still name the directory
    // just removed.
    LoadSave_SetSaveDirectory(nullptr);
}

TEST_F(BufferFunctionsTest, SurfaceTransfersCheckTheirArguments)
{
    const int32_t b = Create(16, BUFFER_GROW, 1);
    // The buffer is valid here, so the last report names the surface. In the call below the buffer
    // is missing, and the last report names that instead.
    RValue r = Call("buffer_get_surface_depth", {Ref(b), RValue::Ref(0x8000004, 3), RValue::Real(0)});
    EXPECT_FALSE(r.real != 0);
    EXPECT_EQ(g_Reports.back(), "surface does not exist 3");
    g_Reports.clear();
    Call("buffer_set_surface", {RValue::Real(40), RValue::Ref(0x8000004, 0), RValue::Real(0)});
    EXPECT_EQ(g_Reports.back(), "Illegal Buffer Index 40");
}

// Workers fill and grow the table while the main thread looks up a buffer
// made before them. A barrier starts the look-ups with the workers' second
// hundred, which takes a fresh table from 512 slots to 1024; no worker frees
// its buffers before all are made and the main thread has looked up once,
// so the look-ups overlap the growth on every run.
TEST(BufferTable, WorkersCreateWhileTheMainThreadLooksUp)
{
    // This test has no fixture, so it empties the table itself, before and after.
    Buffer_FreeAll();
    const int32_t kept = Buffer_Create(4, BUFFER_FIXED, 1);
    IBuffer* const keptBuffer = Buffer_Get(kept);
    constexpr int kWorkers = 3;
    // The count includes the main thread, so nobody passes the barrier until every worker has made
    // its first hundred.
    std::barrier start(kWorkers + 1);
    std::latch allMade(kWorkers);  // no slot is freed for reuse before the peak
    std::latch lookedUp(1);
    std::latch finished(kWorkers);
    std::vector<std::thread> workers;
    for (int t = 0; t < kWorkers; ++t)
        workers.emplace_back([&] {
            // Each worker keeps its own list and frees only what it made. The latches and the
            // barrier are captured by reference and stay valid because the threads are joined
            // before the function returns.
            std::vector<int32_t> made;
            // After this loop 1 + 3 * 100 = 301 buffers are alive, which fits in 512 slots. The
            // second hundred brings them to 601, which doesn't.
            for (int i = 0; i < 100; ++i)
                made.push_back(Buffer_Create(8, BUFFER_GROW, 1));
            start.arrive_and_wait();
            for (int i = 0; i < 100; ++i)
                made.push_back(Buffer_Create(8, BUFFER_GROW, 1));
            allMade.arrive_and_wait();
            // Waits for the first look-up, so the workers can't free everything before the main
            // thread has started.
            lookedUp.wait();
            for (int32_t index : made)
                Buffer_Free(index);
            finished.count_down();
        });
    start.arrive_and_wait();
    int lookups = 0;
    int wrong = 0;
    // Looks up at least once, and goes on until the last worker has counted down. try_wait may
    // return false without cause, which only costs one more round.
    do {
        // The kept buffer must stay at the same address while the table around it is replaced.
        wrong += Buffer_Get(kept) != keptBuffer;
        // Reaches for the last slot of a table that may be growing right now. That slot may be
        // empty or filled, so the result isn't compared.
        Buffer_Get(Buffer_TableSize() - 1);
        if (++lookups == 1)
            lookedUp.count_down();
    } while (!finished.try_wait());
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(wrong, 0) << "of " << lookups << " look-ups";
    // At least, not exactly, 1024: an earlier test in the same process may have left a larger
    // table.
    EXPECT_GE(Buffer_TableSize(), 1024);
    // The workers have freed all of theirs, which leaves the one made before them.
    EXPECT_EQ(Buffer_CountLive(nullptr, nullptr), 1);
    Buffer_FreeAll();
}

}  // namespace
