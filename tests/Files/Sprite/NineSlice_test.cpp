// Nine-slice meshes on the recording device, the property rules and the
// collector's hold on an attached object.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/GC_TestFixture.h"
#include "Files/Graphics/DeviceFixture.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_NineSlice.h"
#include "Files/Sprite/Sprite_TexturePage.h"

namespace {

// One cell of the mesh, recovered from six consecutive vertices. u0 greater than u1 means the cell
// shows its source columns flipped.
struct Quad {
    float x0, y0, x1, y1;  // the corners' extent
    float u0, u1;          // u at the left and right edge
    float winding;         // of the first triangle
};

// Positions and uvs are flat x, y pairs, so vertex q starts at float 2 * q. The quads keep the
// mesh order, which lets tests compare two builds index by index.
std::vector<Quad> Quads(const NineSliceMesh& m)
{
    std::vector<Quad> out;
    for (int32_t q = 0; q + 6 <= m.count; q += 6) {
        const float* p = m.positions + 2 * q;
        const float* uv = m.uvs + 2 * q;
        // The extents start inside out, so the first vertex replaces both. The strict comparisons
        // below then take u from the first vertex met on each edge.
        Quad r{1e9f, 1e9f, -1e9f, -1e9f, 0, 0, 0};
        float uAtLeft = 0, uAtRight = 0;
        for (int v = 0; v < 6; ++v) {
            if (p[2 * v] < r.x0) {
                r.x0 = p[2 * v];
                uAtLeft = uv[2 * v];
            }
            if (p[2 * v] > r.x1) {
                r.x1 = p[2 * v];
                uAtRight = uv[2 * v];
            }
            r.y0 = std::min(r.y0, p[2 * v + 1]);
            r.y1 = std::max(r.y1, p[2 * v + 1]);
        }
        r.u0 = uAtLeft;
        r.u1 = uAtRight;
        // Cross product of the edges from vertex 0 to vertices 1 and 2. Only its sign matters: it
        // changes when the vertex order turns the other way.
        r.winding = (p[2] - p[0]) * (p[5] - p[1]) - (p[3] - p[1]) * (p[4] - p[0]);
        out.push_back(r);
    }
    return out;
}

// Neighbouring cells share an edge, so the set leaves just the distinct grid lines: three full
// columns give four values. Floats are compared exactly, so neighbours have to land on the very
// same number.
std::set<float> Edges(const std::vector<Quad>& quads, bool x)
{
    std::set<float> e;
    for (const Quad& q : quads) {
        e.insert(x ? q.x0 : q.y0);
        e.insert(x ? q.x1 : q.y1);
    }
    return e;
}

// Builds meshes without drawing them. The page is as wide as the 32-pixel frame, so an expected u
// is simply the source column divided by 32.
struct NineSliceMeshTest : NullDevice {
    CSprite* sprite = nullptr;
    CNineSliceData* n = nullptr;
    int32_t page = -1;
    void SetUp() override
    {
        NullDevice::SetUp();
        Texture_FreeAll();
        Sprite_FreeTable();
        std::vector<uint32_t> pixels(32 * 32, 0xFFFFFFFFu);
        page = Texture_CreateFromPixels(32, 32, pixels.data(), 32 * 32 * 4, 6, 0);
        // A fatal failure here ends SetUp and skips the test body, so no test runs with a null
        // sprite.
        ASSERT_GE(page, 0);
        sprite = Sprite_Get(Sprite_AddEmpty(nullptr));
        sprite->width = sprite->height = 32;
        sprite->frameCount = 1;
        sprite->framePages = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t)));
        sprite->framePages[0] = page;
        sprite->framePageCount = 1;
        n = new CNineSliceData();
        n->left = n->top = n->right = n->bottom = 8;
        n->enabled = true;
        // The sprite holds n from here on, so TearDown frees the sprite table and never deletes n
        // itself.
        sprite->SetNineSlice(n);
    }
    void TearDown() override
    {
        Sprite_FreeTable();
        Texture_FreeAll();
        NullDevice::TearDown();
    }
    // Calls BuildMesh directly, which rebuilds even when meshDirty is already clear; tests can
    // therefore write the fields without marking the mesh. The quads are copies and stay valid
    // after the next build.
    std::vector<Quad> Build(float w, float h)
    {
        n->BuildMesh(w, h, 0, sprite);
        EXPECT_FALSE(n->meshDirty);
        return Quads(n->mesh);
    }
};

TEST_F(NineSliceMeshTest, ColumnsAndRowsForTheTargetSize)
{
    // The 8-pixel borders keep their size and the centre takes the rest: 100 - 16 = 84 gives lines
    // at 8 and 92, and a height of 20 leaves 4, from 8 to 12.
    EXPECT_EQ(Edges(Build(100, 20), true), (std::set<float>{0, 8, 92, 100}));
    EXPECT_EQ(Edges(Build(100, 20), false), (std::set<float>{0, 8, 12, 20}));
    // 12 wide: no centre; the right column shows the right border's first 4.
    std::vector<Quad> q = Build(12, 32);
    EXPECT_EQ(Edges(q, true), (std::set<float>{0, 8, 12}));
    for (const Quad& r : q)
        if (r.x0 == 8) {
            // The right border starts at source column 32 - 8 = 24. Only 12 - 8 = 4 pixels remain
            // for it, so it ends at column 28.
            EXPECT_FLOAT_EQ(r.u0, 24.0f / 32.0f);
            EXPECT_FLOAT_EQ(r.u1, 28.0f / 32.0f);
        }
    // 5 wide: the left border's first 5 columns only.
    q = Build(5, 32);
    EXPECT_EQ(Edges(q, true), (std::set<float>{0, 5}));
    for (const Quad& r : q)
        EXPECT_FLOAT_EQ(r.u1, 5.0f / 32.0f);
    EXPECT_EQ(n->mesh.spriteIndex, sprite->id);
    EXPECT_EQ(n->mesh.targetWidth, 5.0f);
}

TEST_F(NineSliceMeshTest, TileModes)
{
    // The bounds fit a 56 x 32 target only: 56 - 8 = 48 and 32 - 8 = 24. Border cells touch this
    // area but lie outside it on at least one axis.
    auto centre = [](const std::vector<Quad>& all) {
        std::vector<Quad> c;
        for (const Quad& q : all)
            if (q.x0 >= 8 && q.x1 <= 48 && q.y0 >= 8 && q.y1 <= 24)
                c.push_back(q);
        return c;
    };
    // Repeat of the 16-pixel centre into 40: copies at 0, 16 and 32, the last cut to 8.
    n->tileMode[4] = NINESLICE_REPEAT;
    std::vector<Quad> c = centre(Build(56, 32));
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].x0, 8);
    EXPECT_EQ(c[1].x0, 24);
    EXPECT_EQ(c[2].x0, 40);
    EXPECT_EQ(c[2].x1, 48);
    // The cut copy also shows only 8 source columns; with the full 16 it would be squeezed instead
    // of cropped.
    EXPECT_FLOAT_EQ(c[2].u1 - c[2].u0, 8.0f / 32.0f);
    EXPECT_LT(c[1].u0, c[1].u1);
    // Mirror flips the second copy only.
    n->tileMode[4] = NINESLICE_MIRROR;
    c = centre(Build(56, 32));
    ASSERT_EQ(c.size(), 3u);
    EXPECT_LT(c[0].u0, c[0].u1);
    EXPECT_GT(c[1].u0, c[1].u1);
    EXPECT_LT(c[2].u0, c[2].u1);
    // Show once: a single copy at its own size; hide: none.
    n->tileMode[4] = NINESLICE_ONCE;
    EXPECT_EQ(centre(Build(56, 32)).size(), 1u);
    n->tileMode[4] = NINESLICE_HIDE;
    EXPECT_EQ(centre(Build(56, 32)).size(), 0u);
    // A stored 7 behaves as show once.
    n->tileMode[4] = 7;
    EXPECT_EQ(centre(Build(56, 32)).size(), 1u);

    // A negative width mirrors every position and keeps the winding.
    n->tileMode[4] = NINESLICE_REPEAT;
    const std::vector<Quad> plain = Build(56, 32);
    const std::vector<Quad> mirrored = Build(-56, 32);
    ASSERT_EQ(plain.size(), mirrored.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        // Negation swaps the two sides: a cell from 8 to 24 becomes one from -24 to -8.
        EXPECT_EQ(mirrored[i].x0, -plain[i].x1);
        // Negating x alone would reverse the winding, so a positive product shows that the vertex
        // order was changed along with the positions.
        EXPECT_GT(plain[i].winding * mirrored[i].winding, 0.0f);
    }
    EXPECT_EQ(Build(-56, -32).size(), plain.size());

    // Borders that leave no centre make no centre copies (no division by 0).
    n->left = n->right = 16;
    // Two borders of 16 use up the 32-pixel frame, so a copy would be 0 wide. The 80-wide target
    // still has a gap from 16 to 64, which has to stay empty.
    n->tileMode[0] = n->tileMode[4] = NINESLICE_REPEAT;
    for (const Quad& q : Build(80, 32))
        EXPECT_FALSE(q.x0 >= 16 && q.x1 <= 64);
}

// ---- Properties ----

std::vector<std::string> s_errors;
// The hooks set in SetUp capture nothing and cannot reach the fixture, so both logs live at
// namespace scope and are cleared before each test.
std::string s_output;

// Calls the getters and setters straight from the native property table, with the object passed as
// self. The previous error hook is put back afterwards.
struct NineSlicePropertyTest : testing::Test {
    ErrorHook old = nullptr;
    void SetUp() override
    {
        s_errors.clear();
        s_output.clear();
        old = Error_SetHook([](const char* text) { s_errors.emplace_back(text); });
        Console_SetSink([](unsigned char flag, const char* text) {
            if (flag == 0)
                s_output += text;
        });
    }
    void TearDown() override
    {
        Console_SetSink(nullptr);
        Error_SetHook(old);
    }
    // Get and Set call the result unchecked, so the name must be in the table.
    static NativePropertyRoutine Routine(const char* name, bool setter)
    {
        int32_t count = 0;
        const NativePropertyEntry* table = NineSlice_Properties(&count);
        for (int32_t i = 0; i < count; ++i)
            if (std::string(table[i].name) == name)
                return setter ? table[i].setter : table[i].getter;
        return nullptr;
    }
    // The default index means that no index was given: the whole property is read or written. -1
    // does not mean this and is reported as out of range.
    static RValue Get(CNineSliceData* n, const char* name, int64_t index = 0x80000000ll)
    {
        RValue result, i = RValue::Int64(index);
        RValue* args[] = {&i};
        Routine(name, false)(result, reinterpret_cast<CInstance*>(n), nullptr, 1, args);
        return result;
    }
    // The setter takes the value first and the index second. Set frees its value after the call,
    // so callers can pass a fresh array and forget it.
    static void Set(CNineSliceData* n, const char* name, RValue value, int64_t index = 0x80000000ll)
    {
        RValue scratch, i = RValue::Int64(index);
        RValue* args[] = {&value, &i};
        Routine(name, true)(scratch, reinterpret_cast<CInstance*>(n), nullptr, 1, args);
        value.FreeValue();
    }
    static RValue Array(std::vector<double> items)
    {
        RValue a;
        Value_MakeArray(&a);
        // Filling from the back makes the first write touch the highest index. Testing before the
        // decrement ends the unsigned loop after 0 and skips an empty list.
        for (size_t i = items.size(); i-- > 0;)
            Value_ArrayForWrite(&a, int32_t(i))->AssignReal(items[i]);
        return a;
    }
};

TEST_F(NineSlicePropertyTest, ReadsWritesAndErrors)
{
    auto* n = new CNineSliceData();
    EXPECT_STREQ(n->className, "NineSlice");
    EXPECT_TRUE(n->meshDirty);
    n->meshDirty = false;

    Set(n, "left", RValue::Real(7.9));
    EXPECT_EQ(n->left, 7);
    EXPECT_TRUE(n->meshDirty);
    EXPECT_EQ(Get(n, "left").real, 7.0);
    // A script read goes through the class prototype's accessor.
    const RValue* viaScript = n->FindVarRef(Variable_Instance_FindOrAdd("left"));
    ASSERT_NE(viaScript, nullptr);
    EXPECT_EQ(viaScript->real, 7.0);
    n->meshDirty = false;
    Set(n, "enabled", RValue::Real(1));
    EXPECT_TRUE(n->enabled);
    EXPECT_FALSE(n->meshDirty);  // enabled does not touch the mesh
    EXPECT_EQ(Get(n, "enabled").real, 1.0);

    // A scalar property refuses even index 0, so top keeps its 0 and the first of the errors below
    // is recorded.
    Set(n, "top", RValue::Real(3), 0);
    EXPECT_EQ(n->top, 0);
    Set(n, "tilemode", RValue::Real(7), 2);
    EXPECT_EQ(n->tileMode[2], 7);  // stored as given
    Set(n, "tilemode", RValue::Real(1), 5);
    Set(n, "tilemode", RValue::Real(1), -1);  // would write before the array
    RValue mode = Get(n, "tilemode", 2);
    EXPECT_EQ(mode.real, 7.0);
    Get(n, "tilemode", -1);
    EXPECT_EQ(s_errors, (std::vector<std::string>{"trying to index a property which is not an array",
                                                  "trying to access index 5 from an array with 5 elements",
                                                  "trying to access index -1 from an array with 5 elements",
                                                  "trying to access index -1 from an array with 5 elements"}));
    EXPECT_EQ(n->tileMode[0], 0);
    // The single write of 7 gave no warning; only whole-array writes check the modes.
    EXPECT_TRUE(s_output.empty());

    // Whole arrays: modes outside 0..4 become stretch with one warning each.
    s_errors.clear();
    Set(n, "tilemode", Array({0, 1, 2, 3, 9}));
    EXPECT_EQ((std::vector<int32_t>(n->tileMode, n->tileMode + 5)), (std::vector<int32_t>{0, 1, 2, 3, 0}));
    EXPECT_EQ(s_output, "Invalid mode (9) passed to tilemode property in nineslice, defaulting to stretch mode\n");
    Set(n, "tilemode", Array({4, 4}));
    // An array that is too short is refused whole: the 4 meant for the first element is not stored
    // either.
    EXPECT_EQ(n->tileMode[0], 0);
    EXPECT_EQ(s_errors,
              (std::vector<std::string>{"Array passed to tilemode property is too small - should have 5 elements"}));
    Set(n, "tilemode", RValue::Real(3));  // not an array: ignored
    EXPECT_EQ(n->tileMode[1], 1);
    RValue all = Get(n, "tilemode");
    ASSERT_EQ(all.Kind(), uint32_t(VALUE_ARRAY));
    ASSERT_EQ(all.arr->length, 5);
    EXPECT_EQ(all.arr->items[3].real, 3.0);
    all.FreeValue();
    delete n;
}

// ---- Attaching with and without the collector ----

class NineSliceGCTest : public GCTest {};

// With the collector running, the sprite keeps the object alive through gcProxy, which exists only
// while something is attached.
TEST_F(NineSliceGCTest, AnAttachedObjectLivesWhileAttached)
{
    Sprite_FreeTable();
    CSprite* s = Sprite_Get(Sprite_AddEmpty(nullptr));
    auto* n = new CNineSliceData();
    s->SetNineSlice(n);
    ASSERT_NE(s->gcProxy, nullptr);
    // The collection may move it to a lower slot (holes earlier tests left).
    GC_Collect(4);
    EXPECT_TRUE(Alive(n));
    EXPECT_TRUE(s->NineSliceEnabled() == false);
    // Read the slot before detaching, since n may be gone after the next collection. The check
    // below then uses only its address.
    const int32_t slot = n->gcSlot;
    s->SetNineSlice(nullptr);
    EXPECT_EQ(s->gcProxy, nullptr);
    GC_Collect(4);
    EXPECT_NE(g_GCSlotTable.At(slot), static_cast<ZRObjectBase*>(n));
    Sprite_FreeTable();
}

// Needs the collector off: the sprite then owns the object outright and makes no proxy.
TEST(NineSliceOwned, WithoutTheCollectorTheSpriteDeletesTheOldObject)
{
    ASSERT_FALSE(g_GCActive);
    Sprite_FreeTable();
    CSprite* s = Sprite_Get(Sprite_AddEmpty(nullptr));
    auto* a = new CNineSliceData();
    auto* b = new CNineSliceData();
    s->SetNineSlice(a);
    s->SetNineSlice(a);  // the same object stays
    s->SetNineSlice(b);  // a is deleted (ASan sees a leak or a double free)
    EXPECT_EQ(s->nineSlice, b);
    EXPECT_EQ(s->gcProxy, nullptr);
    Sprite_FreeTable();  // and b with the sprite
}

}  // namespace
