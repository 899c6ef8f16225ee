// The vertex-format built-ins and the format records behind them.
#include "Files/Function/Function_TestSupport.h"

#include <cstring>

#include "Files/Code/Code_Object.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexFormat.h"
#include "Files/Shader/Shader_Functions.h"

namespace {

// Drives the vertex-format built-ins as a script would, then looks at the VertexFormat records
// they leave behind. A format is built between begin and end, which work on one shared builder;
// end returns a tagged reference whose low half is the id that VertexFormat_Find takes. Because
// the builder and the finished formats outlive a test, both are cleared around each one. The
// byte-order test bypasses the built-ins and works on a record directly.
struct VertexFormats : BuiltinTest {
    void SetUp() override
    {
        BuiltinTest::SetUp();
        // A name already registered has an index of 0 or more, so later tests do not register the
        // built-ins a second time.
        if (Index("vertex_format_begin") < 0)
            VertexFormat_InitFunctions();
        VertexFormat_ResetBuilder();
    }
    void TearDown() override
    {
        VertexFormat_ResetBuilder();
        VertexFormat_FreeAll();
        BuiltinTest::TearDown();
    }
    // Splits the 64-bit payload: the high 32 bits must be the vertex-format tag, the low 32 bits
    // are the id. A wrong kind or tag fails the test but still returns the low half, since EXPECT
    // does not stop.
    static int32_t Id(const RValue& ref)
    {
        EXPECT_EQ(ref.kind & KIND_MASK, uint32_t(VALUE_REF));
        EXPECT_EQ(uint32_t(uint64_t(ref.v64) >> 32), VERTEX_FORMAT_REF_TAG);
        return int32_t(uint32_t(ref.v64));
    }
    // Gives -1 for a missing member, a value no check here expects, so a wrong name fails the
    // comparison.
    static double Member(const RValue& object, const char* name)
    {
        const RValue* v = object.obj->FindSlotByName(name);
        return v ? v->real : -1.0;
    }
};

TEST_F(VertexFormats, ElementsLayOutWithoutGaps)
{
    EXPECT_EQ(CallReal("vertex_format_begin", {}), -1.0);
    Call("vertex_format_add_position", {});
    Call("vertex_format_add_colour", {});
    Call("vertex_format_add_textcoord", {});
    Call("vertex_format_add_texcoord", {});
    Call("vertex_format_add_custom", {RValue::Real(6), RValue::Real(5)});
    const int32_t id = Id(Call("vertex_format_end", {}));
    EXPECT_TRUE(Reports().empty());
    const VertexFormat* f = VertexFormat_Find(id);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(id & 0xFF000000, 0x1000000);
    ASSERT_EQ(f->elementCount, 5);
    // Each offset is the sum of the sizes before it: position 8, colour 4, two texture coordinates
    // of 8, then 4 for the custom type, which ends at the stride of 32.
    const int32_t offsets[] = {0, 8, 12, 20, 28};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(f->elements[i].offset, offsets[i]) << i;
    EXPECT_EQ(f->stride, 32u);
    // One bit per distinct usage: 0x16 is bits 1, 2 and 4, for position, colour and texture
    // coordinates. The custom usage 5 sets no bit 5 because it is stored as 4.
    EXPECT_EQ(f->usageMask, 0x16u);
    EXPECT_EQ(f->elements[4].type, 6u);
    EXPECT_EQ(f->elements[4].usage, 4u);  // blend weights are texture coordinates
    EXPECT_EQ(f->flags, 0x1Fu);
    // Semantic indices count the earlier elements of the same usage.
    EXPECT_EQ(f->inputElements[2].semanticIndex, 0u);
    EXPECT_EQ(f->inputElements[3].semanticIndex, 1u);
    EXPECT_EQ(f->inputElements[4].semanticIndex, 2u);
    EXPECT_EQ(f->inputElements[1].format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(f->inputElements[4].format, DXGI_FORMAT_R8G8B8A8_UINT);
    EXPECT_STREQ(VertexFormat_SemanticName(f->inputElements[3].usage), "TEXCOORD");

    RValue info = Call("vertex_format_get_info", {RValue::Ref(VERTEX_FORMAT_REF_TAG, id)});
    ASSERT_EQ(info.kind & KIND_MASK, uint32_t(VALUE_OBJECT));
    EXPECT_EQ(Member(info, "stride"), 32.0);
    EXPECT_EQ(Member(info, "num_elements"), 5.0);
    const RValue* elements = info.obj->FindSlotByName("elements");
    ASSERT_NE(elements, nullptr);
    ASSERT_EQ(elements->kind & KIND_MASK, uint32_t(VALUE_ARRAY));
    ASSERT_EQ(elements->arr->length, 5);
    EXPECT_EQ(Member(elements->arr->items[1], "usage"), 2.0);
    EXPECT_EQ(Member(elements->arr->items[1], "type"), 5.0);
    EXPECT_EQ(Member(elements->arr->items[1], "size"), 4.0);
    EXPECT_EQ(Member(elements->arr->items[2], "offset"), 12.0);

    // Numbers name formats too; a deleted one is gone and gives no info.
    EXPECT_EQ(Call("vertex_format_exists", {RValue::Real(id)}).real, 1.0);
    // Deleted by number, then asked for by reference: both forms lead to the same id.
    Call("vertex_format_delete", {RValue::Real(id)});
    EXPECT_EQ(Call("vertex_format_exists", {RValue::Ref(VERTEX_FORMAT_REF_TAG, id)}).real, 0.0);
    // The result stays as the call layer made it.
    EXPECT_EQ(Call("vertex_format_get_info", {RValue::Real(id)}).kind, uint32_t(VALUE_UNDEFINED));
    Call("vertex_format_delete", {RValue::Real(id)});  // unknown: nothing
    EXPECT_TRUE(Reports().empty());

    // Ids are never reused.
    Call("vertex_format_begin", {});
    Call("vertex_format_add_normal", {});
    Call("vertex_format_add_position_3d", {});
    Call("vertex_format_add_color", {});
    const int32_t next = Id(Call("vertex_format_end", {}));
    EXPECT_EQ(next, id + 1);
    // 12 bytes of normal, 12 of 3D position and 4 of colour make 28. Position need not be added
    // first for the check below, which takes just the usage mask.
    EXPECT_EQ(VertexFormat_Find(next)->stride, 28u);
    EXPECT_TRUE(VertexFormat_HasPositionAndColour(VertexFormat_Find(next)->usageMask));
}

TEST_F(VertexFormats, MisuseIsReportedAndChangesNothing)
{
    // The begin with an argument opens nothing, so the plain begin after it is silent and the next
    // one complains: eight calls, seven reports.
    Call("vertex_format_add_position", {});
    Call("vertex_format_add_custom", {RValue::Real(1), RValue::Real(1)});
    Call("vertex_format_end", {});
    Call("vertex_format_begin", {RValue::Real(1)});
    Call("vertex_format_begin", {});
    Call("vertex_format_begin", {});
    Call("vertex_format_add_custom", {RValue::Real(7), RValue::Real(1)});
    Call("vertex_format_add_custom", {RValue::Real(1), RValue::Real(15)});
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "vertex_format_add_position(): haven't started a new format.",
                             "vertex_format_add_custom(): haven't started a new format.",
                             "vertex_format_end(): Can't end format, you haven't started one yet.",
                             "vertex_format_begin(): Illegal argument count",
                             "vertex_format_begin(): Can't start a new format, still creating another one.",
                             "vertex_format_add_custom(): illegal types",
                             "vertex_format_add_custom(): illegal usage",
                         }));
    ClearReports();
    // The first begin is still open: 32 fixed adds fit, the 33rd does not.
    for (int i = 0; i < 32; ++i)
        Call("vertex_format_add_normal", {});
    // The named adds enforce the limit, each reporting under the name it was called by. The
    // refused custom elements above took no room, or fewer than 32 would have fitted.
    Call("vertex_format_add_normal", {});
    Call("vertex_format_add_textcoord", {});
    EXPECT_EQ(Reports(), (std::vector<std::string>{"vertex_format_add_normal(): Too many elements",
                                                   "vertex_format_add_textcoord(): Too many elements"}));
    Call("vertex_format_add_custom", {RValue::Real(1), RValue::Real(12)});  // past 32: flag 0
    const VertexFormat* f = VertexFormat_Find(Id(Call("vertex_format_end", {})));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->elementCount, 33);
    // A flag is one bit chosen by the element's position: element 31 takes the top bit of the 32,
    // and element 32 has none left.
    EXPECT_EQ(f->elements[31].flag, 0x80000000u);
    EXPECT_EQ(f->elements[32].flag, 0u);
    EXPECT_EQ(f->stride, 32u * 12 + 4);
}

TEST_F(VertexFormats, ByteOrderSwapCutsTheRun)
{
    VertexFormat* f = VertexFormat_New();
    f->AddElement(2, 1, 1);  // two units
    f->AddElement(5, 2, 2);  // one unit
    ASSERT_EQ(f->stride, 12u);
    // Each byte holds its own index, so a moved byte tells where it came from. The 48 bytes are
    // four 12-byte vertices, or twelve 4-byte units.
    auto bytes = [] {
        std::vector<uint8_t> b(48);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = uint8_t(i);
        return b;
    };
    struct Case {
        int32_t count, offset, size;
        bool wrap;
        std::vector<int> swappedUnits;  // 4-byte units whose bytes are reversed
    };
    const Case cases[] = {
        {2, 0, 48, false, {0, 1, 2, 3, 4, 5}},
        {4, 24, 48, false, {6, 7, 8, 9, 10, 11}},           // cut to the two that fit
        {4, 24, -1, false, {6, 7, 8, 9, 10, 11}},           // no size: all four (the buffer holds two)
        {5, 0, 24, true, {0, 1, 2, 3, 4, 5}},               // cut to size / stride
        {2, 36, 48, true, {9, 10, 11, 0, 1, 2}},            // the second vertex wraps to the start
        {2, 0, -1, true, {}},                               // a negative size with wrap: nothing
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = bytes();
        // Four vertices from byte 24 would end at 24 + 4 * 12 = 72, past the 48 held; two end
        // exactly at 48.
        const int32_t n = c.size < 0 && !c.wrap ? 2 : c.count;  // keep the no-size run inside the buffer
        VertexFormat_SwapByteOrder(f, b.data(), n, c.offset, c.size, c.wrap);
        for (int unit = 0; unit < 12; ++unit) {
            const bool swapped = std::find(c.swappedUnits.begin(), c.swappedUnits.end(), unit) != c.swappedUnits.end();
            // Just the first byte of a unit is compared: unit 9 starts with 36 when untouched and
            // with 39, its former last byte, when swapped.
            const uint8_t first = uint8_t(unit * 4 + (swapped ? 3 : 0));
            EXPECT_EQ(b[size_t(unit) * 4], first) << c.count << " " << c.offset << " unit " << unit;
        }
    }
    VertexFormat_SwapByteOrder(f, nullptr, 2, 0, 48, false);
    VertexFormat_Free(f);
}

}  // namespace
