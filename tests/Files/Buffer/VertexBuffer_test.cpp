// Script vertex buffers on the recording device: the built-ins called by
// name as compiled code calls them, the bytes they leave in the block and
// what reaches the batch.
#include "Files/Graphics/DeviceFixture.h"

#include "Files/Base/Base_Error.h"
#include <cmath>
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Lifecycle.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Buffer/Buffer_Vertex.h"
#include "Files/Buffer/Buffer_VertexBuffer.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Graphics/Graphics_Functions.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexFormat.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/Nursery.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The hooks are lambdas without captures, so what they collect lives at file scope instead of in
// the fixture. SetUp empties all three before a test.
std::vector<std::string> g_Reports;
std::string g_Warnings;  // the debug console
std::string g_Output;    // the output console

RValue R(double x) { return RValue::Real(x); }
// Scripts hold buffers and formats as tagged references. These helpers build one from a bare
// index, including an index that has no object, which is how the tests make invalid handles.
RValue VB(int32_t index) { return RValue::Ref(VERTEX_BUFFER_REF_TAG, index); }
RValue VF(int32_t id) { return RValue::Ref(VERTEX_FORMAT_REF_TAG, id); }
RValue BR(int32_t index) { return RValue::Ref(BUFFER_REF_TAG, index); }

// {type, usage} per element.
int32_t Format(std::vector<std::pair<uint32_t, uint32_t>> elements)
{
    VertexFormat* f = VertexFormat_New();
    // Each element gets its own bit, 1, 2, 4 and so on in declaration order, so that a set of
    // elements can be held as a mask.
    uint32_t flag = 1;
    for (auto [type, usage] : elements) {
        f->AddElement(type, usage, flag);
        flag <<= 1;
    }
    // The format is reached through the returned id from here on, and the tables are emptied by
    // VertexFormat_FreeAll in TearDown.
    return VertexFormat_Insert(f);
}
// Two 4-byte floats and a 4-byte colour word make 8 + 4 = 12 bytes; the three-float form below
// makes 12 + 4 = 16.
const std::vector<std::pair<uint32_t, uint32_t>> kPosColour = {{2, 1}, {5, 2}};    // stride 12
const std::vector<std::pair<uint32_t, uint32_t>> kPos3Colour = {{3, 1}, {5, 2}};   // stride 16

struct VertexBuffers : NullDevice {
    void SetUp() override
    {
        NullDevice::SetUp();
        g_Reports.clear();
        g_Warnings.clear();
        g_Output.clear();
        // The previous hook is kept so that TearDown can put it back. Each report becomes one
        // entry, which lets a test compare both the number and the order of reports.
        m_hook = Error_SetHook([](const char* t) { g_Reports.emplace_back(t); });
        // Flag 1 marks the debug console and any other flag goes to the output text. Both are
        // appended to, so a warning given twice would show up twice.
        Console_SetSink([](unsigned char flag, const char* t) { (flag == 1 ? g_Warnings : g_Output) += t; });
        // Registration outlives a single test, so the built-ins are added just when the lookup
        // finds none. Adding them again would disturb the slots that RegistrationOrder checks.
        if (Code_FunctionFindBuiltin("vertex_create_buffer") < 0)
            VertexBuffer_InitFunctions();
    }
    void TearDown() override
    {
        // A test can stop early on a failed assertion while the release writers are installed.
        // Putting the checked ones back first keeps that from reaching the next test.
        VertexBuffer_SelectWriters(false);
        // Vertex buffers can hold device buffers, frozen or shadow, so they are released while the
        // device is still there. The base class takes the device down last.
        VertexBuffer_FreeAll();
        VertexFormat_FreeAll();
        Buffer_FreeAll();
        Texture_FreeAll();
        Error_SetHook(m_hook);
        Nursery_Reset();
        NullDevice::TearDown();
    }
    static RValue Call(const char* name, std::vector<RValue> args)
    {
        // The built-ins take an array of pointers. These point into the by-value argument vector,
        // which must not change size between here and the call.
        std::vector<RValue*> pointers;
        for (RValue& a : args)
            pointers.push_back(&a);
        // The result starts undefined, so a built-in that sets nothing can't pass on an earlier
        // call's value.
        RValue result = RValue::Undefined();
        Function_CallByIndex(nullptr, nullptr, result, int(args.size()), Code_FunctionFindBuiltin(name),
                             pointers.empty() ? nullptr : pointers.data());
        return result;
    }
    // Takes the low 32 bits of the reference, leaving out what lies above them. The signed cast
    // turns 0xFFFFFFFF into -1, the index that a failed creation gives.
    static int32_t Index(const RValue& ref) { return int32_t(uint32_t(ref.v64)); }
    // Small requests are raised to 256 bytes, so Create(4) and Create(10) both give a 256-byte
    // block. The growth tests count on that figure.
    static int32_t Create(uint32_t size) { return Index(Call("vertex_create_buffer_ext", {R(size)})); }
    // A finished buffer of n vertices {x = i, y = 0, z = 0, opaque red}.
    static int32_t Filled(int32_t format, int32_t n)
    {
        // The direct writers append in call order whatever built-ins are selected, so this fill
        // behaves the same in both modes. Its 16 bytes per vertex match kPos3Colour; 256 is just
        // the starting size and larger fills grow it.
        const int32_t b = Create(256);
        VertexBuffer_BeginFast(b, format);
        for (int32_t i = 0; i < n; ++i) {
            VertexBuffer_WriteFloat3Fast(b, float(i), 0.0f, 0.0f);
            VertexBuffer_WriteColourFast(b, 0x0000FF, 1.0);
        }
        VertexBuffer_EndFast(b);
        return b;
    }
    static std::vector<uint32_t> Words(int32_t index, uint32_t count)
    {
        // Copies from the start of the block whatever the buffer's used size, so count * 4 must
        // stay within the capacity.
        std::vector<uint32_t> w(count);
        std::memcpy(w.data(), VertexBuffer_Get(index)->data, count * 4);
        return w;
    }
    static uint32_t F(float f)
    {
        // Gives the bit pattern of the float, so positions and colour words can be compared in one
        // list of words.
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    }
    // Vertex counts of the draws since the last call.
    static std::vector<uint32_t> DrawCounts()
    {
        // Submitted vertices can still be waiting in the batch. Without the flush they would be
        // missing here and turn up in the next call's list instead.
        VertexBuilder_Flush();
        std::vector<uint32_t> counts;
        // Taking the draws also empties the device's record, which is why a test can call this
        // just to discard what came before.
        for (const ShimNullDraw& d : ShimD3D11Null_TakeDraws())
            counts.push_back(d.count);
        return counts;
    }
    // The error hook that was installed before SetUp, put back in TearDown.
    ErrorHook m_hook = nullptr;
};

TEST_F(VertexBuffers, RegistrationOrder)
{
    const char* const kGolden[] = {
        "vertex_create_buffer", "vertex_create_buffer_ext", "vertex_create_buffer_from_buffer",
        "vertex_create_buffer_from_buffer_ext", "vertex_delete_buffer", "vertex_buffer_exists", "vertex_begin",
        "vertex_end", "vertex_position", "vertex_position_3d", "vertex_colour", "vertex_color", "vertex_argb",
        "vertex_texcoord", "vertex_normal", "vertex_float1", "vertex_float2", "vertex_float3", "vertex_float4",
        "vertex_ubyte4", "vertex_submit", "vertex_submit_ext", "vertex_freeze", "vertex_get_number",
        "vertex_get_buffer_size", "vertex_update_buffer_from_buffer", "vertex_update_buffer_from_vertex",
    };
    // Argument counts in the order of the names above. -1 stands for a variable count: the two
    // update functions accept optional trailing arguments.
    const int32_t kArgc[] = {0, 1, 2, 4, 1, 1, 2, 1, 3, 4, 3, 3, 2, 3, 4, 2, 3, 4, 5, 5, 3, 5, 1, 1, 1, -1, -1};
    ASSERT_EQ(VertexBuffer_FunctionCount(), 27);
    // The built-ins must take consecutive slots, so the first one's index fixes where all the
    // others are expected.
    const int32_t first = Code_FunctionFindBuiltin(kGolden[0]);
    for (int32_t i = 0; i < 27; ++i) {
        const char* name = nullptr;
        // -2 appears nowhere in the expected counts, so a call that leaves the value unset fails
        // the comparison.
        int32_t argc = -2;
        ASSERT_TRUE(VertexBuffer_FunctionInfo(i, &name, &argc));
        EXPECT_STREQ(name, kGolden[i]);
        EXPECT_EQ(argc, kArgc[i]) << kGolden[i];
        EXPECT_EQ(Code_FunctionFindBuiltin(kGolden[i]), first + i) << kGolden[i];
    }
    // Slots 10 and 11 are the two spellings of the colour writer, which must share one routine.
    EXPECT_EQ(Code_FunctionGetBuiltin(first + 10)->routine, Code_FunctionGetBuiltin(first + 11)->routine);
}

TEST_F(VertexBuffers, CreationSizesAndTableSlots)
{
    // A request of 10 bytes is raised to the 256-byte minimum, while 1000 is kept as asked. With
    // no argument the size is 32768.
    const int32_t a = Create(10);
    EXPECT_EQ(Call("vertex_get_buffer_size", {VB(a)}).real, 256.0);
    EXPECT_EQ(Call("vertex_get_buffer_size", {VB(Index(Call("vertex_create_buffer", {})))}).real, 32768.0);
    EXPECT_EQ(Call("vertex_get_buffer_size", {VB(Create(1000))}).real, 1000.0);
    // Three buffers are live in slots 0 to 2, so the highest index is 2, and the table holds 32
    // slots.
    int32_t last = 0, size = 0;
    EXPECT_EQ(VertexBuffer_CountLive(&last, &size), 3);
    EXPECT_EQ(last, 2);
    EXPECT_EQ(size, 32);
    // Deleting returns -1 although it succeeds here, so the result says nothing about failure; the
    // exists check does.
    EXPECT_EQ(Call("vertex_delete_buffer", {VB(a)}).real, -1.0);
    EXPECT_FALSE(Call("vertex_buffer_exists", {VB(a)}).AsBool());
    EXPECT_EQ(Create(4), a);  // the lowest free slot
    // Slots 0 to 2 are taken again, and these 29 creations fill the rest up to 31. The next buffer
    // gets index 32, and the table doubles to 64.
    for (int32_t i = 3; i < 32; ++i)
        Create(4);
    EXPECT_EQ(Create(4), 32);
    VertexBuffer_CountLive(&last, &size);
    EXPECT_EQ(size, 64);

    // An index outside the table gives -1 and one report. The list below must hold exactly two
    // entries, which also shows that the earlier exists check on a deleted slot reported nothing.
    EXPECT_EQ(Call("vertex_get_buffer_size", {VB(99)}).real, -1.0);
    Call("vertex_delete_buffer", {VB(99)});
    EXPECT_EQ(g_Reports, (std::vector<std::string>{"Vertex Buffer index is out of range",
                                                   "vertex_delete_buffer: Invalid vertex buffer specified"}));
}

TEST_F(VertexBuffers, CheckedWritersPlaceByFormat)
{
    const int32_t f = Format(kPosColour);
    const int32_t b = Create(10);
    Call("vertex_begin", {VB(b), VF(f)});
    // Colour before position: both land in their places, one warning.
    Call("vertex_colour", {VB(b), R(0x123456), R(1.5)});
    // This completes the first vertex: the position goes to bytes 0 to 7 although the colour, at 8
    // to 11, was written before it.
    Call("vertex_position", {VB(b), R(1), R(2)});
    Call("vertex_position", {VB(b), R(3), R(4)});
    Call("vertex_color", {VB(b), R(0x654321), R(-1)});
    // The checked writer starts a vertex at its first element but counts it once all its elements
    // are there, so this one stays out of the count and the used size.
    Call("vertex_position", {VB(b), R(5), R(6)});  // a third vertex, left half written
    Call("vertex_end", {VB(b)});
    // The alpha is clamped before it goes into the top byte: 1.5 gives FF and -1 gives 00. The
    // lower 24 bits keep the colour as passed.
    EXPECT_EQ(Words(b, 6), (std::vector<uint32_t>{F(1), F(2), 0xFF123456u, F(3), F(4), 0x00654321u}));
    EXPECT_EQ(g_Warnings, "warning - vertex_colour - vertex buffer is being filled out of order, should be filled in "
                          "same order as format declaration\n");
    EXPECT_EQ(g_Reports, (std::vector<std::string>{"Must finish writing vertex before end."}));
    EXPECT_EQ(Call("vertex_get_number", {VB(b)}).real, 2.0);
    EXPECT_EQ(VertexBuffer_Get(b)->used, 24u);

    // Growth by half the capacity plus a vertex: 21 vertices of 12 bytes fit in 256.
    g_Reports.clear();
    // The refused end left the buffer open. Beginning again starts from zero, which is why the
    // count below is 22 and not 24.
    Call("vertex_begin", {VB(b), VF(f)});
    for (int i = 0; i < 22; ++i) {
        Call("vertex_position", {VB(b), R(i), R(0)});
        Call("vertex_argb", {VB(b), R(i)});
    }
    Call("vertex_end", {VB(b)});
    // 21 vertices take 252 bytes. The 22nd would end at 264, so the block grows once, to 396
    // bytes.
    EXPECT_EQ(VertexBuffer_Get(b)->capacity, 256u + 128u + 12u);
    EXPECT_EQ(Call("vertex_get_number", {VB(b)}).real, 22.0);
    EXPECT_TRUE(g_Reports.empty());
}

TEST_F(VertexBuffers, CheckedWriterMessages)
{
    const int32_t f = Format(kPosColour);
    // vertex_float2 matches an element by its type and not by its usage, so it can fill the
    // position as well. Three calls are accepted per vertex here and the fourth is refused.
    const int32_t two = Format({{2, 1}, {2, 4}, {2, 4}, {5, 2}});
    const int32_t b = Create(10);
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* report;  // null: accepted
    };
    // One buffer exists in this test, at index 0, so index 5 refers to nothing.
    const RValue none = VB(5);
    const std::vector<Case> cases = {
        {"vertex_position", {VB(b), R(0), R(0)}, "VERTEX BUILDER: Must use vertex_begin() before writing to buffer"},
        {"vertex_begin", {VB(b), VF(f)}, nullptr},
        {"vertex_position", {none, R(0), R(0)}, "VERTEX BUILDER: Illegal vertex buffer specified."},
        {"vertex_position", {VB(b), R(0)}, "VERTEX BUILDER: Illegal argument count"},
        {"vertex_normal", {VB(b), R(0), R(0), R(0)}, "VERTEX BUILDER: Vertex format does not contain selected type.\n\n"},
        {"vertex_float3", {VB(b), R(0), R(0), R(0)}, "VERTEX BUILDER: Vertex format does not contain selected type.\n\n"},
        {"vertex_position", {VB(b), R(0), R(0)}, nullptr},
        {"vertex_position", {VB(b), R(0), R(0)},
         "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"},
        {"vertex_end", {VB(b)}, "Must finish writing vertex before end."},
        {"vertex_argb", {VB(b), R(0)}, nullptr},
        {"vertex_end", {VB(b)}, nullptr},
        // Two float2 elements take two vertex_float2 calls per vertex.
        {"vertex_begin", {VB(b), VF(two)}, nullptr},
        {"vertex_float2", {VB(b), R(1), R(1)}, nullptr},
        {"vertex_float2", {VB(b), R(2), R(2)}, nullptr},
        {"vertex_float2", {VB(b), R(3), R(3)}, nullptr},
        {"vertex_float2", {VB(b), R(4), R(4)},
         "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"},
        {"vertex_ubyte4", {VB(b), R(0), R(0), R(0), R(0)},
         "VERTEX BUILDER: Vertex format does not contain selected type.\n\n"},
        {"vertex_argb", {VB(b), R(0)}, nullptr},
        {"vertex_end", {VB(b)}, nullptr},
        {"vertex_begin", {none, VF(f)}, "Illegal vertex buffer specified"},
        {"vertex_begin", {VB(b), VF(0x1000099)}, "Illegal vertex format specified"},
        {"vertex_end", {none}, "Illegal vertex buffer specified."},
    };
    // The rows are one script run on the same buffer. Each depends on the state the rows before it
    // left, so moving or removing a row changes what later ones report.
    for (const Case& c : cases) {
        g_Reports.clear();
        Call(c.name, c.args);
        if (c.report)
            EXPECT_EQ(g_Reports, std::vector<std::string>{c.report}) << c.name;
        else
            EXPECT_TRUE(g_Reports.empty()) << c.name << ": " << (g_Reports.empty() ? "" : g_Reports[0]);
    }
    // The failed calls at the end of the table must leave the finished vertex alone. It is 7 words
    // long: three float pairs and a colour, 28 bytes.
    EXPECT_EQ(Call("vertex_get_number", {VB(b)}).real, 1.0);
    EXPECT_EQ(Words(b, 7), (std::vector<uint32_t>{F(1), F(1), F(2), F(2), F(3), F(3), 0}));
}

TEST_F(VertexBuffers, ReleaseModeSwapsTheWritersAndAppendsInCallOrder)
{
    const char* const kSwapped[] = {"vertex_position", "vertex_position_3d", "vertex_colour", "vertex_color",
                                    "vertex_argb",     "vertex_texcoord",    "vertex_normal", "vertex_float1",
                                    "vertex_float2",   "vertex_float3",      "vertex_float4", "vertex_ubyte4",
                                    "vertex_submit",   "vertex_submit_ext",  "vertex_freeze"};
    // Looks the routine up again at each call, so it returns whichever one is installed at that
    // moment.
    auto routine = [](const char* name) { return Code_FunctionGetBuiltin(Code_FunctionFindBuiltin(name))->routine; };
    std::vector<BuiltinRoutine> checked;
    for (const char* name : kSwapped)
        checked.push_back(routine(name));
    // vertex_begin isn't in the swapped list. Its routine is remembered to show that switching
    // modes leaves it in place.
    const BuiltinRoutine begin = routine("vertex_begin");
    VertexBuffer_SelectWriters(true);
    for (size_t i = 0; i < std::size(kSwapped); ++i)
        EXPECT_NE(routine(kSwapped[i]), checked[i]) << kSwapped[i];
    EXPECT_EQ(routine("vertex_colour"), routine("vertex_color"));
    EXPECT_EQ(routine("vertex_begin"), begin);

    // No order checks: colour first lands where the position belongs.
    const int32_t f = Format(kPosColour);
    // The buffer is opened by the same vertex_begin in both modes; what differs is how the writers
    // after it place their data.
    const int32_t b = Create(10);
    Call("vertex_begin", {VB(b), VF(f)});
    Call("vertex_colour", {VB(b), R(0x123456), R(1)});
    Call("vertex_position", {VB(b), R(1), R(2)});
    // Each argument keeps its low byte, so 0x104 becomes 4. The first argument goes to the lowest
    // address, which reads as 0x04030201 in a word.
    Call("vertex_ubyte4", {VB(b), R(1), R(2), R(3), R(0x104)});
    EXPECT_EQ(Words(b, 4), (std::vector<uint32_t>{0xFF123456u, F(1), F(2), 0x04030201u}));
    // The format has two elements and three writer calls were made, which gives one whole vertex.
    // The 16 used bytes include the extra write.
    EXPECT_EQ(Call("vertex_get_number", {VB(b)}).real, 1.0);
    EXPECT_EQ(VertexBuffer_Get(b)->used, 16u);
    EXPECT_TRUE(g_Warnings.empty());
    EXPECT_TRUE(g_Reports.empty());
    // Unknown buffers and buffers not being written take nothing.
    Call("vertex_end", {VB(b)});
    // After vertex_end the used size must stay at 16. The next two calls aim at an empty slot and
    // at a plain number instead of a reference, and are dropped without a report.
    Call("vertex_position", {VB(b), R(5), R(5)});
    Call("vertex_position", {VB(77), R(5), R(5)});
    Call("vertex_position", {R(-3), R(5), R(5)});
    EXPECT_EQ(VertexBuffer_Get(b)->used, 16u);

    // Switching back must restore the very routines saved at the start, compared one by one.
    VertexBuffer_SelectWriters(false);
    for (size_t i = 0; i < std::size(kSwapped); ++i)
        EXPECT_EQ(routine(kSwapped[i]), checked[i]) << kSwapped[i];
}

TEST_F(VertexBuffers, UncheckedWritesStayInTheBlock)
{
    // A 4-byte vertex written with float4s: every count the buffer answers
    // is backed by its block, so submission reads only what it owns.
    VertexBuffer_SelectWriters(true);
    // One 4-byte element per vertex, while each vertex_float4 call below appends 16 bytes, so the
    // bytes written run far ahead of what the format asks for.
    const int32_t f = Format({{5, 2}});
    const int32_t b = Create(4);
    Call("vertex_begin", {VB(b), VF(f)});
    for (int i = 0; i < 300; ++i)
        Call("vertex_float4", {VB(b), R(i), R(i), R(i), R(i)});
    Call("vertex_end", {VB(b)});
    const VertexBuffer* r = VertexBuffer_Get(b);
    // One call per element gives 300 vertices. Dividing the 4800 used bytes by the 4-byte stride
    // would give 1200, so the count follows the calls and not the bytes.
    EXPECT_EQ(r->vertexCount, 300);
    EXPECT_GE(r->capacity, r->used);
    EXPECT_EQ(r->used, 300u * 16u);

    // Release mode switched on and off inside a vertex: the checked writer
    // finds the fill moved on and still writes inside the block.
    VertexBuffer_SelectWriters(false);
    const int32_t pc = Format(kPosColour);
    // The starting block is 256 bytes. The writes below add up to 240 + 8 + 4 + 8 + 4 = 264, so it
    // has to grow while the modes are being switched.
    const int32_t m = Create(10);
    Call("vertex_begin", {VB(m), VF(pc)});
    for (int i = 0; i < 20; ++i) {
        Call("vertex_position", {VB(m), R(i), R(i)});
        Call("vertex_argb", {VB(m), R(i)});
    }
    Call("vertex_position", {VB(m), R(0), R(0)});
    VertexBuffer_SelectWriters(true);
    Call("vertex_argb", {VB(m), R(1)});
    Call("vertex_position", {VB(m), R(2), R(2)});
    // Going back to the checked writer happens inside a vertex: its position came from the direct
    // writer and its colour is still due.
    VertexBuffer_SelectWriters(false);
    Call("vertex_argb", {VB(m), R(3)});
    const VertexBuffer* mixed = VertexBuffer_Get(m);
    // 264 bytes are 22 whole vertices of 12, so the elements written in either mode add up without
    // a gap or an overlap.
    EXPECT_EQ(mixed->used, 264u);
    EXPECT_GE(mixed->capacity, mixed->used);
    EXPECT_TRUE(g_Reports.empty());
}

TEST_F(VertexBuffers, SubmitChecksAndWhatReachesTheBatch)
{
    const int32_t f = Format(kPos3Colour);
    const int32_t twelve = Filled(f, 12);
    // This buffer is begun and deliberately not ended, for the row that submits it while it is
    // still being written.
    const int32_t open = Create(256);
    Call("vertex_begin", {VB(open), VF(f)});
    const int32_t noColour = Create(256);
    // A format with a position but no colour, which the submit check refuses because its fixed
    // pipeline needs both.
    const int32_t pos = Format({{3, 1}});
    VertexBuffer_BeginFast(noColour, pos);
    VertexBuffer_WriteFloat3Fast(noColour, 0, 0, 0);
    VertexBuffer_EndFast(noColour);
    // draws lists the vertex counts expected on the device, empty when nothing may be drawn. A
    // null report means the call must pass without an error.
    struct Case {
        const char* name;
        std::vector<RValue> args;
        std::vector<uint32_t> draws;
        const char* report;
    };
    // Ranges are cut to the 12 vertices: offset 10 with count -1 takes the remaining 2, offset 12
    // leaves none, and offset 4 with count 100 gives 8. None of these is an error, but a negative
    // offset is.
    const std::vector<Case> cases = {
        {"vertex_submit", {VB(twelve), R(4), R(-1)}, {12}, nullptr},
        {"vertex_submit", {VB(twelve), R(6), R(-1)}, {30}, nullptr},  // a fan of 12 as a list of 10 triangles
        {"vertex_submit_ext", {VB(twelve), R(1), R(-1), R(10), R(-1)}, {2}, nullptr},
        {"vertex_submit_ext", {VB(twelve), R(1), R(-1), R(12), R(-1)}, {}, nullptr},
        {"vertex_submit_ext", {VB(twelve), R(1), R(-1), R(4), R(100)}, {8}, nullptr},
        {"vertex_submit_ext", {VB(twelve), R(1), R(-1), R(-1), R(2)}, {},
         "vertex_submit_ext: offset cannot be a negative number!"},
        {"vertex_submit", {VB(twelve), R(7), R(-1)}, {}, "vertex_submit: Primitive type error."},
        {"vertex_submit", {VB(twelve), R(0), R(-1)}, {}, "vertex_submit: Primitive type error."},
        {"vertex_submit", {VB(twelve), R(4)}, {}, "vertex_submit: Illegal argument count"},
        {"vertex_submit", {VB(50), R(4), R(-1)}, {}, "vertex_submit: Illegal vertex buffer specified."},
        {"vertex_submit_ext", {VB(50), R(4), R(-1), R(0), R(1)}, {},
         "vertex_submit_ext: Illegal vertex buffer specified."},
        {"vertex_submit", {VB(open), R(4), R(-1)}, {}, "vertex_submit: Must finish with vertex_end() before submitting."},
        {"vertex_submit", {VB(noColour), R(1), R(-1)}, {},
         "vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need position and "
         "colour)"},
        // Texture values: no page 5 exists, and a large number is no entry.
        {"vertex_submit", {VB(twelve), R(4), R(5)}, {}, "vertex_submit: trying to use a texture that does not exist"},
        {"vertex_submit", {VB(twelve), R(4), R(1e12)}, {},
         "vertex_submit: trying to use a texture that does not exist"},
        {"vertex_submit", {VB(twelve), R(4), RValue::Ptr(&g_Reports)}, {},
         "vertex_submit: trying to use a texture that does not exist"},
    };
    for (const Case& c : cases) {
        g_Reports.clear();
        // Accepted and refused submissions both return -1, so success shows in the draws and the
        // reports instead.
        EXPECT_EQ(Call(c.name, c.args).real, -1.0) << c.name;
        EXPECT_EQ(DrawCounts(), c.draws) << c.name;
        if (c.report)
            EXPECT_EQ(g_Reports, std::vector<std::string>{c.report}) << c.name;
        else
            EXPECT_TRUE(g_Reports.empty()) << c.name << ": " << g_Reports[0];
    }
    // The bytes are the buffer's, in the format's layout.
    Call("vertex_submit_ext", {VB(twelve), R(1), R(-1), R(3), R(1)});
    // The layout recorded for the last submission is the format's id, which ties the drawn bytes
    // to the format the buffer was written with.
    EXPECT_EQ(GR_GetDeviceCounters().lastLayout, f);
    int32_t n = 0;
    // Offset 3 with count 1 selects the fourth vertex, which starts at byte 3 * 16 = 48 of the
    // block.
    const uint8_t* v = static_cast<const uint8_t*>(GR_GetLastVertices(&n));
    ASSERT_EQ(n, 1);
    EXPECT_EQ(std::memcmp(v, VertexBuffer_Get(twelve)->data + 3 * 16, 16), 0);
}

TEST_F(VertexBuffers, TexturesArePagesOrKnownEntries)
{
    const uint8_t pixels[16] = {};
    const int32_t page = Texture_CreateFromPixels(2, 2, pixels, 16, 6, 0);
    ASSERT_GE(page, 0);
    // The device texture is looked up once here, so the cases can check that a page number and an
    // entry pointer both resolve to this same object.
    DeviceTexture* texture = Texture_GetPageIfInUse(page)->texture;
    // The entry is a local object and is registered by address, so it has to be unregistered
    // before the test returns or the table would keep a dangling pointer.
    TexturePageEntry entry{};
    entry.texturePage = int16_t(page);
    Texture_RegisterEntry(&entry);
    const int32_t b = Filled(Format(kPos3Colour), 3);
    // A texture value may be a page number, a pointer to a registered entry, or -1 for no texture.
    const std::pair<RValue, DeviceTexture*> cases[] = {
        {R(page), texture}, {RValue::Ptr(&entry), texture}, {R(-1), nullptr}};
    for (const auto& [value, want] : cases) {
        Call("vertex_submit", {VB(b), R(4), value});
        EXPECT_EQ(GR_GetDeviceCounters().lastTexture, want);
    }
    EXPECT_TRUE(g_Reports.empty());
    // The entry is still alive and unchanged, and just its registration is gone. The refusal below
    // shows that a pointer is accepted because it is registered and not for what it points to.
    Texture_UnregisterEntry(&entry);
    Call("vertex_submit", {VB(b), R(4), RValue::Ptr(&entry)});
    EXPECT_EQ(g_Reports, std::vector<std::string>{"vertex_submit: trying to use a texture that does not exist"});
}

TEST_F(VertexBuffers, LargeBuffersDrawFromTheirDeviceCopyOrNotAtAll)
{
    const int32_t f = Format(kPos3Colour);
    // 20,000 vertices of 16 bytes make 320,000 bytes, enough for the submit to take the path for
    // large buffers.
    const int32_t list = Filled(f, 20000);
    struct Case {
        int kind;
        std::vector<uint32_t> draws;
        const char* output;
    };
    // The list kinds, which the batch would split into whole primitives,
    // draw from the device copy in one draw; the others stay refused.
    const Case cases[] = {
        {4, {20000}, ""},
        {2, {20000}, ""},
        {1, {20000}, ""},
        {5, {}, "vertex_submit()::size exceeds maximum allowable size\n"},
        {3, {}, "vertex_submit()::size exceeds maximum allowable size\n"},
        {6, {}, "vertex_submit()::size exceeds maximum allowable size\n"},
    };
    // 20,000 is not a multiple of 3, yet the triangle list is still drawn with the full count:
    // Direct3D leaves out an incomplete last triangle by itself.
    for (const Case& c : cases) {
        g_Output.clear();
        Call("vertex_submit", {VB(list), R(c.kind), R(-1)});
        EXPECT_EQ(DrawCounts(), c.draws) << c.kind;
        // The refusal is printed to the output console and does not go through the error hook, so
        // g_Reports must still be empty after the loop.
        EXPECT_EQ(g_Output, c.output) << c.kind;
    }
    EXPECT_TRUE(g_Reports.empty());
    // What is drawn is the buffer's bytes.
    Call("vertex_submit", {VB(list), R(4), R(-1)});
    VertexBuilder_Flush();
    std::vector<uint8_t> drawn;
    // The bytes of the draws are joined in order, so the comparison holds whether the buffer went
    // out in one draw or in several.
    for (const ShimNullDraw& d : ShimD3D11Null_TakeDraws())
        drawn.insert(drawn.end(), d.bytes.begin(), d.bytes.end());
    ASSERT_EQ(drawn.size(), 20000u * 16u);
    EXPECT_EQ(std::memcmp(drawn.data(), VertexBuffer_Get(list)->data, drawn.size()), 0);
}

TEST_F(VertexBuffers, FrozenBuffers)
{
    const int32_t f = Format(kPos3Colour);
    const int32_t b = Filled(f, 6);
    // Unlike submit and delete, vertex_freeze has a useful result: 0 on success and -1 on refusal.
    EXPECT_EQ(Call("vertex_freeze", {VB(b)}).real, 0.0);
    const VertexBuffer* r = VertexBuffer_Get(b);
    EXPECT_TRUE(r->frozen);
    EXPECT_NE(r->data, nullptr) << "kept: a device reset needs it to make the device buffer again";
    // Count and size still answer after freezing. The size stays the 256-byte capacity although
    // the vertices use 96 bytes.
    EXPECT_EQ(Call("vertex_get_number", {VB(b)}).real, 6.0);
    EXPECT_EQ(Call("vertex_get_buffer_size", {VB(b)}).real, 256.0);

    struct Case {
        const char* name;
        std::vector<RValue> args;
        std::vector<uint32_t> draws;
        const char* report;
    };
    // A frozen buffer is drawn as it stands. Direct3D 11 has no fan topology and the batch isn't
    // there to turn the fan into a list, so kind 6 is refused here though an unfrozen buffer
    // accepts it. The remaining rows show that nothing can write to it or freeze it again.
    const std::vector<Case> cases = {
        {"vertex_submit", {VB(b), R(4), R(-1)}, {6}, nullptr},
        {"vertex_submit_ext", {VB(b), R(4), R(-1), R(3), R(-1)}, {3}, nullptr},
        {"vertex_submit", {VB(b), R(6), R(-1)}, {}, "vertex_submit: Primitive type error."},
        {"vertex_freeze", {VB(b)}, {}, "vertex_freeze: Illegal vertex buffer specified."},
        {"vertex_begin", {VB(b), VF(f)}, {}, "Illegal vertex buffer specified"},
        {"vertex_end", {VB(b)}, {}, "Illegal vertex buffer specified."},
        {"vertex_position", {VB(b), R(0), R(0)}, {}, "VERTEX BUILDER: Illegal vertex buffer specified."},
        {"vertex_update_buffer_from_buffer", {VB(b), R(0), BR(Buffer_Create(16, BUFFER_FIXED, 1))}, {},
         "vertex_update_buffer_from_buffer: cannot update a frozen vertex buffer"},
    };
    for (const Case& c : cases) {
        g_Reports.clear();
        Call(c.name, c.args);
        EXPECT_EQ(DrawCounts(), c.draws) << c.name;
        if (c.report)
            EXPECT_EQ(g_Reports, std::vector<std::string>{c.report}) << c.name;
        else
            EXPECT_TRUE(g_Reports.empty()) << c.name;
    }
    // The device buffer holds the bytes the block had.
    std::vector<uint8_t> uploaded;
    // Other kinds of device buffer may be uploaded too, so the bind flag picks out vertex data,
    // and the last such upload is kept.
    for (const ShimNullUpload& u : ShimD3D11Null_TakeUploads())
        if (u.bindFlags & D3D11_BIND_VERTEX_BUFFER)
            uploaded = u.bytes;
    // The upload is as long as the 96 used bytes, not the 256-byte capacity.
    ASSERT_EQ(uploaded.size(), 6u * 16u);
    // A second buffer filled the same way supplies the expected bytes, so the check doesn't depend
    // on the frozen buffer's own block.
    const int32_t copy = Filled(f, 6);
    EXPECT_EQ(std::memcmp(uploaded.data(), VertexBuffer_Get(copy)->data, uploaded.size()), 0);

    // The unchecked form skips the checks and still refuses a frozen buffer
    // or a missing one; a fan of a frozen buffer draws nothing.
    VertexBuffer_SelectWriters(true);
    g_Reports.clear();
    // In this mode both refusals return -1 without a report. The single entry expected at the end
    // comes from submitting the missing buffer.
    EXPECT_EQ(Call("vertex_freeze", {VB(b)}).real, -1.0);
    EXPECT_EQ(Call("vertex_freeze", {VB(40)}).real, -1.0);
    Call("vertex_submit", {VB(b), R(6), R(-1)});
    Call("vertex_submit", {VB(b), R(0), R(-1)});
    EXPECT_TRUE(DrawCounts().empty());
    Call("vertex_submit", {VB(40), R(4), R(-1)});
    EXPECT_EQ(g_Reports, std::vector<std::string>{"Vertex Submit being passed an invalid buffer index"});

    // Freezing while writing is refused by the checked form.
    VertexBuffer_SelectWriters(false);
    g_Reports.clear();
    // A buffer still between begin and end has no settled contents to upload, so the checked
    // freeze asks for vertex_end first.
    const int32_t open = Create(256);
    Call("vertex_begin", {VB(open), VF(f)});
    EXPECT_EQ(Call("vertex_freeze", {VB(open)}).real, -1.0);
    EXPECT_EQ(g_Reports, std::vector<std::string>{"vertex_freeze: must end the vertex builder first"});
}

TEST_F(VertexBuffers, FillsFromByteBuffers)
{
    const int32_t f = Format(kPosColour);  // stride 12
    const int32_t empty = Buffer_Create(0, BUFFER_GROW, 1);
    const int32_t bytes = Buffer_Create(40, BUFFER_FIXED, 1);
    IBuffer* src = Buffer_Get(bytes);
    // Each byte holds its offset plus one, so a value found in a vertex buffer tells which source
    // byte it came from, and zero can't be mistaken for copied data.
    for (uint32_t i = 0; i < 40; ++i)
        src->data[i] = uint8_t(i + 1);
    // The bytes were stored directly rather than through a write, so the used size has to be set
    // by hand. At 30 it ends between vertices and below the 40 bytes of the block.
    src->usedSize = 30;

    // The used bytes make whole vertices.
    const int32_t a = Index(Call("vertex_create_buffer_from_buffer", {BR(bytes), VF(f)}));
    // 30 bytes hold two vertices of 12 with 6 left over. The leftover doesn't count as a vertex,
    // but it is still copied, and the size is exactly 30 without the 256-byte minimum.
    EXPECT_EQ(Call("vertex_get_number", {VB(a)}).real, 2.0);
    EXPECT_EQ(Call("vertex_get_buffer_size", {VB(a)}).real, 30.0);
    EXPECT_EQ(VertexBuffer_Get(a)->data[29], 30);

    // An empty byte buffer gives a finished buffer of no vertices.
    const int32_t e = Index(Call("vertex_create_buffer_from_buffer", {BR(empty), VF(f)}));
    // A null buffer would crash the calls after this, so the test stops here if creation failed.
    ASSERT_NE(VertexBuffer_Get(e), nullptr);
    EXPECT_EQ(Call("vertex_get_number", {VB(e)}).real, 0.0);
    Call("vertex_submit", {VB(e), R(4), R(-1)});
    EXPECT_TRUE(DrawCounts().empty());
    EXPECT_TRUE(g_Reports.empty());

    // The ext form: count vertices from the offset, what the source lacks is zero.
    const int32_t x = Index(Call("vertex_create_buffer_from_buffer_ext", {BR(bytes), VF(f), R(30), R(2)}));
    // Two vertices need 24 bytes, but from offset 30 the source has 10. Copying runs to the end of
    // the block at 40, past the used size of 30, and the other 14 bytes are zero.
    EXPECT_EQ(Call("vertex_get_number", {VB(x)}).real, 2.0);
    EXPECT_EQ(Call("vertex_get_buffer_size", {VB(x)}).real, 24.0);
    const uint8_t* d = VertexBuffer_Get(x)->data;
    EXPECT_EQ(d[0], 31);
    EXPECT_EQ(d[9], 40);
    EXPECT_EQ(d[10], 0);
    EXPECT_TRUE(g_Reports.empty());

    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* report;
    };
    // The count 0x20000000 times a stride of 12 is over six billion bytes, more than 32 bits can
    // hold. It must be refused rather than wrapped to a smaller allocation.
    const std::vector<Case> cases = {
        {"vertex_create_buffer_from_buffer_ext", {BR(bytes), VF(f), R(0), R(-1)},
         "vertex_create_buffer_from_buffer_ext: could not create vertex buffer"},
        {"vertex_create_buffer_from_buffer_ext", {BR(bytes), VF(f), R(0), R(0x20000000)},
         "vertex_create_buffer_from_buffer_ext: could not create vertex buffer"},
        {"vertex_create_buffer_from_buffer_ext", {BR(99), VF(f), R(0), R(1)},
         "vertex_create_buffer_from_buffer_ext: specified buffer doesn't exists"},
        {"vertex_create_buffer_from_buffer_ext", {BR(bytes), VF(0x1000050), R(0), R(1)},
         "vertex_create_buffer_from_buffer_ext: specified vertex format doesn't exist"},
        {"vertex_create_buffer_from_buffer_ext", {BR(bytes), VF(f), R(0)},
         "vertex_create_buffer_from_buffer_ext: Illegal argument count"},
        {"vertex_create_buffer_from_buffer", {BR(99), VF(f)},
         "vertex_create_buffer_from_buffer: specified buffer doesn't exists"},
        {"vertex_create_buffer_from_buffer", {BR(bytes), VF(0x1000050)},
         "vertex_create_buffer_from_buffer: specified vertex format doesn't exist"},
    };
    for (const Case& c : cases) {
        g_Reports.clear();
        // A refused creation still returns a reference, one with index -1, and gives exactly one
        // report.
        EXPECT_EQ(Index(Call(c.name, c.args)), -1) << c.report;
        EXPECT_EQ(g_Reports, std::vector<std::string>{c.report});
    }
}

TEST_F(VertexBuffers, UpdatesFromByteBuffersAndOtherVertexBuffers)
{
    const int32_t f = Format(kPos3Colour);  // stride 16
    // The first two elements are those of the other format and a float pair follows, so a vertex
    // is 24 bytes. The buffer made with it is there for its differing format alone.
    const int32_t other = Format({{3, 1}, {5, 2}, {2, 4}});
    const int32_t bytes = Buffer_Create(64, BUFFER_FIXED, 1);
    IBuffer* src = Buffer_Get(bytes);
    for (uint32_t i = 0; i < 64; ++i)
        src->data[i] = uint8_t(0x80 + i);
    src->usedSize = 64;
    const int32_t a = Filled(f, 2);
    const int32_t b = Filled(f, 4);
    const int32_t c = Filled(other, 1);
    // Nothing has been written to this buffer, so it has no format yet. Both update functions
    // refuse it where they need to know one, but it can still receive vertices from another
    // buffer.
    const int32_t fresh = Create(256);

    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* report;
    };
    // Offsets and sizes for the byte form must be multiples of 4, so 2 and 6 are refused. They
    // needn't be multiples of the stride: 28 and 20 are accepted further down.
    const std::vector<Case> cases = {
        {"vertex_update_buffer_from_vertex", {VB(a), R(0), VB(a)},
         "vertex_update_buffer_from_vertex: source and destination cannot be the same vertex buffer"},
        {"vertex_update_buffer_from_vertex", {VB(a), R(0), VB(c)},
         "vertex_update_buffer_from_vertex: source and destination vertex buffers must use the same vertex format"},
        {"vertex_update_buffer_from_vertex", {VB(a), R(-1), VB(b)},
         "vertex_update_buffer_from_buffer: destination vertex must be a positive number"},
        {"vertex_update_buffer_from_vertex", {VB(a), R(0), VB(b), R(-1)},
         "vertex_update_buffer_from_buffer: source vertex must be a positive number"},
        {"vertex_update_buffer_from_vertex", {VB(a), R(0), VB(fresh)},
         "vertex_update_buffer_from_vertex: unknown source vertex buffer format"},
        {"vertex_update_buffer_from_vertex", {VB(a), R(0)}, "vertex_update_buffer_from_vertex: Illegal argument count"},
        {"vertex_update_buffer_from_buffer", {VB(a), R(2), BR(bytes)},
         "vertex_update_buffer_from_buffer: destination offset must be aligned to a vertex element"},
        {"vertex_update_buffer_from_buffer", {VB(a), R(0), BR(bytes), R(0), R(6)},
         "vertex_update_buffer_from_buffer: destination size must be aligned to a vertex element"},
        {"vertex_update_buffer_from_buffer", {VB(a), R(-4), BR(bytes)},
         "vertex_update_buffer_from_buffer: destination offset must be a positive number"},
        {"vertex_update_buffer_from_buffer", {VB(a), R(0), BR(bytes), R(-4)},
         "vertex_update_buffer_from_buffer: source offset must be a positive number"},
        {"vertex_update_buffer_from_buffer", {VB(fresh), R(0), BR(bytes)},
         "vertex_update_buffer_from_buffer: unknown vertex buffer format"},
        {"vertex_update_buffer_from_buffer", {VB(60), R(0), BR(bytes)},
         "vertex_update_buffer_from_buffer: Vertex Buffer index is out of range"},
        {"vertex_update_buffer_from_buffer", {VB(a), R(0), BR(60)},
         "vertex_update_buffer_from_buffer: specified buffer doesn't exists"},
    };
    for (const Case& k : cases) {
        g_Reports.clear();
        Call(k.name, k.args);
        EXPECT_EQ(g_Reports, std::vector<std::string>{k.report});
    }
    g_Reports.clear();

    // From bytes: 20 bytes at offset 28 reach past the two vertices and
    // through the fourth's first element.
    Call("vertex_update_buffer_from_buffer", {VB(a), R(28), BR(bytes), R(4), R(20)});
    EXPECT_TRUE(g_Reports.empty());
    // The copy covers bytes 28 to 47, the last word of the second vertex and all of a third. The
    // used size grows from 32 to 48, and 48 / 16 gives three vertices. Source offset 4 holds 0x84.
    const VertexBuffer* r = VertexBuffer_Get(a);
    EXPECT_EQ(r->used, 48u);
    EXPECT_EQ(r->vertexCount, 3);
    EXPECT_EQ(r->data[28], 0x84);
    EXPECT_EQ(r->data[47], 0x84 + 19);

    // From vertices: source vertices 1..3 onto destination vertex 2 of the
    // fresh buffer, which takes the source's format and grows to hold them.
    Call("vertex_update_buffer_from_vertex", {VB(fresh), R(14), VB(b), R(1), R(3)});
    EXPECT_TRUE(g_Reports.empty());
    const VertexBuffer* d = VertexBuffer_Get(fresh);
    EXPECT_EQ(d->contentsFormat, f);
    // Three vertices placed at vertex 14 end at 17. That needs 17 * 16 = 272 bytes, just over the
    // 256 it had, and the block grows to exactly that size.
    EXPECT_EQ(d->vertexCount, 17);
    EXPECT_EQ(d->capacity, 17u * 16u);
    EXPECT_EQ(std::memcmp(d->data + 14 * 16, VertexBuffer_Get(b)->data + 16, 48), 0);
    // A count beyond the source is cut to what it holds; past its end nothing.
    Call("vertex_update_buffer_from_vertex", {VB(a), R(0), VB(b), R(3), R(50)});
    // The source has one vertex from index 3 on, so one is copied over destination vertex 0 and
    // the count stays at 3.
    EXPECT_EQ(VertexBuffer_Get(a)->vertexCount, 3);
    Call("vertex_update_buffer_from_vertex", {VB(a), R(5), VB(b), R(4)});
    // Index 4 is the end of the source, so nothing is copied, and the destination vertex 5 doesn't
    // extend the buffer either.
    EXPECT_EQ(VertexBuffer_Get(a)->vertexCount, 3);

    // A buffer in the middle of writing 4-byte vertices keeps its count when
    // vertices of another format arrive; the block backs it in that format.
    const int32_t w = Create(256);
    Call("vertex_begin", {VB(w), VF(Format({{5, 2}}))});
    for (int i = 0; i < 60; ++i)
        Call("vertex_argb", {VB(w), R(i)});
    Call("vertex_update_buffer_from_vertex", {VB(w), R(0), VB(b), R(0), R(1)});
    const VertexBuffer* mixed = VertexBuffer_Get(w);
    EXPECT_EQ(mixed->vertexCount, 60);
    // The count of 60 now stands for 16-byte vertices. A reader going by count and stride would
    // cover 960 bytes, so the block must be at least that large.
    EXPECT_GE(mixed->capacity, 60u * 16u);
    EXPECT_TRUE(g_Reports.empty());
}

}  // namespace

// A large unfrozen buffer's device copy: uploaded at its first submit, reused
// while the contents stay, uploaded again after a change; freezing drops it.
TEST_F(VertexBuffers, UnchangedLargeBuffersKeepTheirDeviceCopy)
{
    const int32_t f = Format(kPos3Colour);
    const int32_t b = Filled(f, 6000);  // 96,000 bytes
    const int32_t small = Filled(f, 12);
    // Drops the uploads recorded so far, so the counts below start from zero.
    ShimD3D11Null_TakeUploads();
    // Counts just the uploads of exactly 96,000 bytes, the size of the whole buffer. The batch's
    // own uploads have other sizes and are passed over.
    auto uploads = [] {
        VertexBuilder_Flush();
        size_t n = 0;
        for (const ShimNullUpload& u : ShimD3D11Null_TakeUploads())
            n += u.bytes.size() == 6000u * 16u;
        return n;
    };
    Call("vertex_submit", {VB(b), R(4), R(-1)});
    EXPECT_EQ(DrawCounts(), std::vector<uint32_t>{6000});
    EXPECT_EQ(uploads(), 1u);
    Call("vertex_submit", {VB(b), R(4), R(-1)});
    Call("vertex_submit_ext", {VB(b), R(4), R(-1), R(3), R(3)});  // small ranges take the batch
    // The range of three vertices is a draw of its own, and the count of 6000 for the full submit
    // is the same as before, now without a new upload.
    EXPECT_EQ(DrawCounts(), (std::vector<uint32_t>{6000, 3}));
    EXPECT_EQ(uploads(), 0u);
    EXPECT_EQ(VertexBuffer_Get(small)->shadow, nullptr);
    // A change: the next submit uploads again, with the new bytes.
    VertexBuffer_BeginFast(b, f);
    // The new vertices differ from the first fill in both position and colour, so a stale device
    // copy can't pass the byte comparison below.
    for (int32_t i = 0; i < 6000; ++i) {
        VertexBuffer_WriteFloat3Fast(b, 1.0f, float(i), 0.0f);
        VertexBuffer_WriteColourFast(b, 0x00FF00, 1.0f);
    }
    VertexBuffer_EndFast(b);
    // Called for its side effect: it flushes and discards the draws recorded so far.
    DrawCounts();
    Call("vertex_submit", {VB(b), R(4), R(-1)});
    VertexBuilder_Flush();
    const std::vector<ShimNullUpload> up = ShimD3D11Null_TakeUploads();
    ASSERT_FALSE(up.empty());
    // The last upload recorded must be the copy made for this submit, so the buffer's current
    // bytes are compared with that one.
    EXPECT_EQ(std::memcmp(up.back().bytes.data(), VertexBuffer_Get(b)->data, 6000 * 16), 0);
    EXPECT_EQ(Call("vertex_freeze", {VB(b)}).real, 0.0);
    // A frozen buffer has a device buffer of its own, so the copy kept for the unfrozen one is no
    // longer needed.
    EXPECT_EQ(VertexBuffer_Get(b)->shadow, nullptr);
    EXPECT_TRUE(g_Reports.empty());
}

// The colour word of both writers: the checked one multiplies in double,
// the direct one in single precision; they part just below a multiple of
// 1/255.
TEST(VertexColourWord, CheckedAndDirectProducts)
{
    struct Row {
        uint32_t colour;
        double alpha;
        uint32_t checked, direct;
    };
    // The alpha is scaled by 255 and cut down, not rounded: 0.5 gives 127.5 and so 7F. In the
    // 0.9607 row the double product is about 244.999994 and gives F4, while single precision
    // rounds it up to 245, F5. At 1e20 the checked form clamps to FF and the direct one gives 00.
    const Row rows[] = {
        {0xFFFFFF, 1.0, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0x123456, 0.5, 0x7F123456u, 0x7F123456u},
        {0x123456, 1.2, 0xFF123456u, 0xFF123456u},
        {0x123456, -0.5, 0x00123456u, 0x00123456u},
        {0xFFFFFFFFu, 0.0, 0x00FFFFFFu, 0x00FFFFFFu},
        {0x0000FF, 0.96078429043329516, 0xF40000FFu, 0xF50000FFu},
        {0x0000FF, 1e20, 0xFF0000FFu, 0x000000FFu},
        {0x0000FF, std::nan(""), 0x000000FFu, 0x000000FFu},
    };
    for (const Row& r : rows) {
        // The colour's own top byte is replaced by the alpha, as the row with 0xFFFFFFFF and alpha
        // 0 shows.
        EXPECT_EQ(VertexBuffer_ColourWord(r.colour, r.alpha), r.checked) << r.alpha;
        // The alpha is narrowed to float before the call, so the direct form works on a
        // single-precision input as well as a single-precision product.
        EXPECT_EQ(VertexBuffer_ColourWordFast(r.colour, float(r.alpha)), r.direct) << r.alpha;
    }
}
