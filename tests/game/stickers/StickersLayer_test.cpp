// The decal layer: construction and accessors, the region lookup and its
// ordering, stamping, drawing through a window or a camera, clearing, and
// the disabled image-data, import and export paths.
#include "StickersFixture.h"

#include "Files/Code/Code_Array.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <utility>

namespace stickerstest {
namespace {

using namespace qfl::layer;

double Num(const RValue& s, const NameSlot& slot) { return MemberGet(s.obj, slot).AsReal(); }
int32_t Len(const RValue& a) { return qfl::stickers::Length(a); }
// Element's result is dereferenced with no check, so the index must lie inside the array; callers
// test Len or the region count first, or know what they put there.
RValue At(const RValue& a, int32_t i) { return *qfl::stickers::Element(a, i); }

int& TimerReads()
{
    static int n = 0;
    return n;
}
// The clock value in microseconds, the unit of get_timer: one second is 1000000. It moves when a
// test assigns it, which makes the time-limited sort predictable.
double& TimerNow()
{
    static double t = 0;
    return t;
}
std::vector<std::string>& Log()
{
    static std::vector<std::string> l;
    return l;
}

class Layer : public Stickers {
protected:
    void SetUp() override
    {
        Stickers::SetUp();
        TimerReads() = 0;
        // A fresh layer has __lastSortTime 0, so a clock of 5000000 lets the automatic sort run at
        // the first long move. Tests that need creation order set the clock to 0 instead, because
        // 0 is not later than 0.
        TimerNow() = 5000000;
        Log().clear();
        Function_Replace("get_timer", [](RValue& r, CInstance*, CInstance*, int, RValue*) {
            ++TimerReads();
            r = RValue::Real(TimerNow());
        });
        // A region drawn in debug mode writes its origin first.
        Function_Replace("draw_text", [](RValue&, CInstance*, CInstance*, int, RValue* a) {
            // draw_text receives x, y and the string, so index 2 is the label. Drawn() later
            // parses these strings to learn which regions were drawn, without needing pixels.
            Log().push_back(Value_StringText(&a[2]));
        });
        // The debug outline is of no interest here, so it draws nothing.
        Function_Replace("draw_rectangle_colour", [](RValue&, CInstance*, CInstance*, int, RValue*) {});
    }

    // Constructs a layer with no, one or three arguments: batch size, then region width and
    // height. A count without its own case falls to the default and passes nothing, so two
    // arguments would both be dropped. The pointers in p refer to args, which is held by value and
    // therefore outlives the constructor call.
    static RValue Make(std::vector<RValue> args)
    {
        std::vector<const RValue*> p;
        for (const RValue& a : args)
            p.push_back(&a);
        RValue made = RValue::Undefined();
        switch (p.size()) {
        case 1: made = New(MethodValue(qfl::Stickers, nullptr, true), nullptr, nullptr, {p[0]}); break;
        case 3: made = New(MethodValue(qfl::Stickers, nullptr, true), nullptr, nullptr, {p[0], p[1], p[2]}); break;
        default: made = New(MethodValue(qfl::Stickers, nullptr, true), nullptr, nullptr, {}); break;
        }
        // A C++ local is not something the collector can be relied on to see, so the layer is
        // rooted before a later allocation can collect it. The kind is tested first because a
        // refused construction may not hand back an object.
        if (made.Kind() == VALUE_OBJECT)
            GC_AddToRootContainer(made.obj);
        return made;
    }
    static std::pair<double, double> Origin(const RValue& region)
    {
        return {Num(region, var___x), Num(region, var___y)};
    }
    static std::vector<std::pair<double, double>> Origins(const RValue& layer)
    {
        std::vector<std::pair<double, double>> o;
        // Reads the live array and not GetRegions, which returns a separate array and answers
        // undefined on a destroyed layer. The order seen here is therefore the real list order.
        const RValue regions = Get(layer, var___regions);
        for (int32_t i = 0; i < Len(regions); ++i)
            o.push_back(Origin(At(regions, i)));
        return o;
    }
    // Regions on the grid of origins x0..x1, y0..y1 (step 1024), row by row.
    static void Grid(const RValue& layer, int x0, int x1, int y0, int y1)
    {
        // The added 1 puts the point inside the cell and off its edge, which matters for negative
        // origins: a lookup at exactly -1024 lands in the cell at -2048. The list keeps this
        // row-by-row order only while the clock is 0, since a sort would otherwise reorder it.
        for (int y = y0; y <= y1; y += 1024)
            for (int x = x0; x <= x1; x += 1024)
                Call(GetRegion, layer, {R(x + 1), R(y + 1)});
    }
    // Origins drawn by the last draw, as "X: x Y: y" labels.
    static std::set<std::pair<int, int>> Drawn()
    {
        std::set<std::pair<int, int>> s;
        // The set drops order and duplicates, and the log is emptied on the way out, so a second
        // call without a draw in between returns an empty set. A test about draw order has to read
        // Log() itself.
        for (const std::string& l : Log()) {
            int x = 0, y = 0;
            if (std::sscanf(l.c_str(), "X: %d Y: %d", &x, &y) == 2)
                s.insert({x, y});
        }
        Log().clear();
        return s;
    }
};

using Origins_t = std::vector<std::pair<double, double>>;

TEST_F(Layer, ConstructorDefaultsAccessorsAndDestroy)
{
    const RValue layer = Make({R(50000)});
    ASSERT_EQ(layer.Kind(), VALUE_OBJECT);
    EXPECT_EQ(Num(layer, var___regionWidth), 1024);
    EXPECT_EQ(Num(layer, var___regionHeight), 1024);
    EXPECT_EQ(Num(layer, var___paddingWidth), 128);
    EXPECT_EQ(Num(layer, var___paddingHeight), 128);
    // Half the region plus the padding: 1024 / 2 + 128 = 640.
    EXPECT_EQ(Num(layer, var___regionWCell), 640);
    EXPECT_EQ(Num(layer, var___regionHCell), 640);
    EXPECT_FALSE(Truth(Get(layer, var___frozen)));
    const RValue name = Get(layer, var___name);
    EXPECT_EQ(Value_StringText(&name), std::string());
    EXPECT_EQ(Num(layer, var___cacheTexId), -1);
    EXPECT_EQ(Get(layer, var___cacheRegion).Kind(), VALUE_UNDEFINED);
    // With no region yet the four totals are 0, not undefined; the same loop is repeated after
    // Destroy to show that they fall back to 0.
    for (Script count : {GetRegionCount, GetVBufferCount, GetByteSize, GetSize})
        EXPECT_EQ(Call(count, layer, {}).AsReal(), 0);
    const RValue fresh = Call(GetRegions, layer, {});
    ASSERT_EQ(fresh.Kind(), VALUE_ARRAY);
    EXPECT_EQ(Len(fresh), 0);
    // The caller gets an array of its own, so changing it cannot disturb the layer's region list.
    EXPECT_NE(fresh.arr, Get(layer, var___regions).arr);

    // A lookup creates the region for an empty cell. It has no batch until something is stamped,
    // yet GetSize already answers the full 50000 for it.
    const RValue region = Call(GetRegion, layer, {R(10), R(10)});
    EXPECT_EQ(Origin(region), std::make_pair(0.0, 0.0));
    EXPECT_EQ(Call(GetRegionCount, layer, {}).AsReal(), 1);
    EXPECT_EQ(Call(GetSize, layer, {}).AsReal(), 50000);
    EXPECT_EQ(Call(GetVBufferCount, layer, {}).AsReal(), 0);
    Call(AddBasic, layer, {Spr(s16), R(0), R(10), R(10)});
    // The second sprite is on another texture page, and a batch holds one page, so the same region
    // now has two batches.
    Call(AddBasic, layer, {Spr(sB), R(0), R(10), R(10)});
    EXPECT_EQ(Call(GetVBufferCount, layer, {}).AsReal(), 2);
    EXPECT_GT(Call(GetByteSize, layer, {}).AsReal(), 0);
    // GetRegions appends after what the array holds.
    const RValue mine = gametest::CallBuiltin("array_create", {R(1), R(7)});
    EXPECT_EQ(Call(GetRegions, layer, {mine}).arr, mine.arr);
    EXPECT_EQ(Len(mine), 2);
    EXPECT_EQ(At(mine, 1).obj, region.obj);

    EXPECT_EQ(Call(SetDebug, layer, {R(3)}).obj, layer.obj);
    // Destroy also destroys the regions, which is seen through the region handle taken earlier.
    // From here on, lookups and setters that would change the layer answer undefined, while the
    // totals, the debug flag and the region size can still be read.
    EXPECT_EQ(Call(Destroy, layer, {}).Kind(), VALUE_UNDEFINED);
    EXPECT_TRUE(Truth(Get(region, var___destroyed)));
    EXPECT_FALSE(Truth(Call(Alive, layer, {})));
    for (Script count : {GetRegionCount, GetVBufferCount, GetByteSize, GetSize})
        EXPECT_EQ(Call(count, layer, {}).AsReal(), 0);
    EXPECT_EQ(Call(GetRegion, layer, {R(10), R(10)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call(GetRegions, layer, {}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call(SetPadding, layer, {R(1), R(1)}).Kind(), VALUE_UNDEFINED);
    // The refused SetPadding left the old value alone; undefined alone would not prove that.
    EXPECT_EQ(Num(layer, var___paddingWidth), 128);
    // A second Destroy has to be harmless, as the empty report list at the end confirms.
    Call(Destroy, layer, {});
    EXPECT_EQ(Call(GetDebug, layer, {}).AsReal(), 3);
    EXPECT_EQ(Call(GetRegionWidth, layer, {}).AsReal(), 1024);
    EXPECT_EQ(Call(GetRegionHeight, layer, {}).AsReal(), 1024);
    EXPECT_EQ(Call(SetDebug, layer, {R(4)}).obj, layer.obj);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(Layer, RegionSizesPaddingAndRefusedSizes)
{
    struct Case {
        double w, wcell;
    } cases[] = {{1000.7, 628}, {1001, 628}};
    // The width is floored before it is stored, and the cell is floored again after the halving:
    // 1000.7 becomes 1000 and gives 500 + 128 = 628, while 1001 gives 500.5 + 128 = 628.5 and also
    // ends at 628.
    for (const Case& c : cases) {
        const RValue layer = Make({R(8), R(c.w), R(1024)});
        EXPECT_EQ(Num(layer, var___regionWidth), std::floor(c.w));
        EXPECT_EQ(Num(layer, var___regionWCell), c.wcell);
    }
    const RValue layer = Make({R(8)});
    // Setting the padding floors both values and recomputes both cells: 512 + 10 = 522 and 512 +
    // 20 = 532. Without the recomputation the cells would stay at 640.
    EXPECT_EQ(Call(SetPadding, layer, {R(10.9), R(20.2)}).obj, layer.obj);
    EXPECT_EQ(Num(layer, var___paddingWidth), 10);
    EXPECT_EQ(Num(layer, var___paddingHeight), 20);
    EXPECT_EQ(Num(layer, var___regionWCell), 522);
    EXPECT_EQ(Num(layer, var___regionHCell), 532);

    // Refused: the report, and a destroyed layer should it return.
    Reports().clear();
    const RValue noSize = Make({});
    // A width of 0.5 is floored to 0 before the check, which is why the report below says 0 and
    // not 0.5.
    const RValue zeroWide = Make({R(8), R(0.5), R(1024)});
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Stickers v2.0.8: Invalid batch size undefined: it must be at least 1.\n",
                                                 "Stickers v2.0.8: Invalid region size 0 x 1024: both must be at least 1.\n"}));
    EXPECT_TRUE(Truth(Get(noSize, var___destroyed)));
    EXPECT_TRUE(Truth(Get(zeroWide, var___destroyed)));
    EXPECT_EQ(Call(GetRegion, zeroWide, {R(1), R(1)}).Kind(), VALUE_UNDEFINED);
}

TEST_F(Layer, LookupOriginsCacheAndSorting)
{
    const RValue layer = Make({R(8)});
    // Pairs of position and expected origin, used for both axes. A negative position goes one cell
    // below its truncated quotient: -1 gives 0 - 1, so -1024, and -1024 gives -1 - 1, so -2048.
    // The value -0.000005 is near enough to zero to count as not negative and stays in cell 0.
    const double xs[][2] = {{1023.9, 0}, {1024, 1024}, {-1, -1024}, {-1024, -2048}, {-0.5, -1024}, {-0.000005, 0}};
    for (const auto& c : xs) {
        const RValue region = Call(GetRegion, layer, {R(c[0]), R(c[0])});
        EXPECT_EQ(Origin(region), std::make_pair(c[1], c[1])) << c[0];
    }
    // A fractional width (the constructor floors it; a script may set one):
    // the position and the width both truncated for the division, the edge a
    // multiple of the width itself; far positions too.
    const RValue odd = Make({R(8)});
    // Set straight on the member, because the constructor would store 100.
    SetMember(odd.obj, var___regionWidth, R(100.5));
    SetMember(odd.obj, var___regionHeight, R(100.5));
    // For 250 the quotient is 250 / 100 = 2 and the edge 2 * 100.5 = 201. The far value shows the
    // truncated divisor best: 1000000 / 100 = 10000, so 1005000, where dividing by 100.5 would
    // give about 9950 cells.
    const double ys[][2] = {{250, 201}, {100.9, 100.5}, {-1, -100.5}, {1e6 + 0.7, 1005000}, {1e17, 1.005e17}};
    for (const auto& c : ys) {
        const RValue region = Call(GetRegion, odd, {R(c[0]), R(c[0])});
        EXPECT_EQ(Origin(region), std::make_pair(c[1], c[1])) << c[0];
    }
    // A hit in the cached cell reads no clock and changes nothing.
    const int reads = TimerReads();
    const RValue cached = Get(layer, var___cacheRegion);
    EXPECT_EQ(Call(GetRegion, layer, {R(500), R(3)}).obj, cached.obj);
    EXPECT_EQ(TimerReads(), reads);

    // The sort: at most once a second, after a move of more than 960.
    const RValue fresh = Make({R(8)});
    Call(GetRegion, fresh, {R(10), R(10)});
    // The first lookup stays in the cell at the origin, so there is no move long enough to sort.
    EXPECT_EQ(Num(fresh, var___lastSortTime), 0);
    Call(GetRegion, fresh, {R(-2000), R(10)});
    Call(GetRegion, fresh, {R(2000), R(10)});
    // __lastSortTime holds the moment from which the next sort is allowed, not the moment of the
    // last one: 5000000 + 1000000. The third lookup happens at 5000000, before that moment, and
    // therefore just appends.
    EXPECT_EQ(Num(fresh, var___lastSortTime), 6000000);
    // Sorted around (-2048, 0) at the second lookup; (1024, 0) appended.
    EXPECT_EQ(Origins(fresh), (Origins_t{{-2048, 0}, {0, 0}, {1024, 0}}));
    // One microsecond past the limit, together with a move of 1024 from (1024, 0) to (1024, 1024),
    // so both conditions for a sort hold and the limit moves to 7000001.
    TimerNow() = 6000001;
    Call(GetRegion, fresh, {R(2000), R(2000)});
    EXPECT_EQ(Origins(fresh).front(), std::make_pair(1024.0, 1024.0));
    EXPECT_EQ(Num(fresh, var___lastSortTime), 7000001);
    // A region found in the list stays the answer when the sort that
    // follows moves it (it was last; the sort puts it first).
    TimerNow() = 7000002;
    const RValue back = Call(GetRegion, fresh, {R(-2000), R(10)});
    EXPECT_EQ(Origin(back), std::make_pair(-2048.0, 0.0));
    EXPECT_EQ(Get(fresh, var___cacheRegion).obj, back.obj);
    EXPECT_EQ(Origins(fresh).front(), std::make_pair(-2048.0, 0.0));

    // After ClearRegion of the cached region a lookup there makes a new one.
    const RValue old = Get(fresh, var___cacheRegion);
    Call(ClearRegion, fresh, {R(2000), R(2000)});
    const RValue remade = Call(GetRegion, fresh, {R(2000), R(2000)});
    EXPECT_NE(remade.obj, old.obj);
    EXPECT_EQ(Origin(remade), std::make_pair(1024.0, 1024.0));
}

TEST_F(Layer, SortRegionsNearestFirst)
{
    const RValue layer = Make({R(8)});
    for (auto o : Origins_t{{2048, 0}, {0, 1024}, {-1024, -1024}, {0, 0}})
        Call(GetRegion, layer, {R(o.first + 1), R(o.second + 1)});
    // Set after the lookups, so the explicit SortRegions below is what decides the final order,
    // whatever an automatic sort did while the regions were being made.
    TimerNow() = 0;  // no automatic sort
    EXPECT_EQ(Call(SortRegions, layer, {R(0), R(0)}).obj, layer.obj);
    const Origins_t o = Origins(layer);
    EXPECT_EQ(o[0], std::make_pair(0.0, 0.0));
    EXPECT_EQ(o[1], std::make_pair(0.0, 1024.0));
    using Set = std::set<std::pair<double, double>>;
    // Only the two nearest places are pinned; the remaining two regions are checked for presence,
    // not for order.
    EXPECT_EQ(Set(o.begin() + 2, o.end()), (Set{{2048, 0}, {-1024, -1024}}));
    // __Sort does not test the layer.
    const RValue regions = Get(layer, var___regions);
    Call(Destroy, Make({R(8)}), {});
    const RValue dead = Make({R(8)});
    Call(Destroy, dead, {});
    // The internal sort works on the array it is handed, here one that belongs to a live layer,
    // while the public SortRegions refuses a destroyed layer.
    Call(__Sort, dead, {R(-1024), R(-1024), regions});
    EXPECT_EQ(Origin(At(regions, 0)), std::make_pair(-1024.0, -1024.0));
    EXPECT_EQ(Call(SortRegions, dead, {R(0), R(0)}).Kind(), VALUE_UNDEFINED);
}

TEST_F(Layer, StampingFormsAndChaining)
{
    const RValue layer = Make({R(8)});
    // Eight arguments: scale given, so the full writer, alpha 1.
    const RValue out = Call(Add, layer, {Spr(s16), R(0), R(100), R(50), R(1), R(1), R(0), R(255)});
    EXPECT_EQ(out.obj, layer.obj);
    const RValue region = Get(layer, var___cacheRegion);
    const RValue batch = At(Get(region, var___entries), 0);
    std::vector<Vertex> v = Vertices(Get(batch, var___writeVBuff));
    // A stamp is two triangles, so six vertices. The check is fatal because v[0] is read next.
    ASSERT_EQ(v.size(), 6u);
    // The colour argument has red in its low byte, so 255 is pure red, and the vertex keeps alpha
    // in the top byte. The omitted alpha of 1 becomes FF there.
    EXPECT_EQ(v[0].colour, 0xFF0000FFu);
    EXPECT_EQ(v[0].z, 0.0f);
    // AddFull with four: white, opaque, z 0; chained on Add's result.
    const RValue chained = Call(AddFull, Call(Add, layer, {Spr(s16), R(0), R(10), R(10)}), {Spr(s16), R(0), R(10), R(10)});
    EXPECT_EQ(chained.obj, layer.obj);
    // One stamp from before plus the two of the chained call. All of them use the same page and
    // cell, so the batch handle taken earlier stays valid to the last count of 5.
    EXPECT_EQ(Num(batch, var___pos), 3);
    v = Vertices(Get(batch, var___writeVBuff));
    EXPECT_EQ(v.back().colour, 0xFFFFFFFFu);
    EXPECT_EQ(Call(AddSimple, layer, {Spr(s16), R(0), R(10), R(10)}).obj, layer.obj);
    EXPECT_EQ(Call(AddSimpleAngle, layer, {Spr(s16), R(0), R(10), R(10)}).obj, layer.obj);
    EXPECT_EQ(Num(batch, var___pos), 5);

    // A destroyed layer makes no region and leaves the cache.
    const RValue dead = Make({R(8)});
    Call(GetRegion, dead, {R(10), R(10)});
    const RValue cached = Get(dead, var___cacheRegion);
    Call(Destroy, dead, {});
    // Position 5000 lies in the cell at 4096. A lookup that went ahead would have moved __cacheX
    // there, so the 0 checked below shows that the call stopped before it.
    EXPECT_EQ(Call(Add, dead, {Spr(s16), R(0), R(5000), R(10)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Len(Get(dead, var___regions)), 0);
    EXPECT_EQ(Num(dead, var___cacheX), 0);
    EXPECT_TRUE(Texts().empty());
}

// The precache's lookup serves the stamp only while the region reads the
// same map: with a map of its own, the region's lookup runs and misses.
TEST_F(Layer, StampingReadsTheRegionsOwnSpriteMap)
{
    const RValue layer = Make({R(8)});
    Call(Add, layer, {Spr(s16), R(0), R(10), R(10), R(1), R(1), R(0), R(255)});
    const RValue region = Get(layer, var___cacheRegion);
    const RValue batch = At(Get(region, var___entries), 0);
    EXPECT_EQ(Num(batch, var___pos), 1);
    // The new map is empty, so a lookup through it misses although the shared cache already knows
    // the sprite.
    const RValue own = gametest::CallBuiltin("ds_map_create", {});
    SetMember(region.obj, var___spriteCache, own);
    Call(Add, layer, {Spr(s16), R(0), R(12), R(12), R(1), R(1), R(0), R(255)});
    const std::vector<std::string> texts = Texts();
    ASSERT_FALSE(texts.empty());
    // rfind with start 0 is a prefix test; the rest of the message is left open.
    EXPECT_EQ(texts[0].rfind("Stickers v2.0.8: Sprite \"", 0), 0u) << texts[0];
    // The failed lookup added nothing to the shared cache and removed nothing from it.
    EXPECT_EQ(CacheSize(), 1);
    // Data structure maps are not garbage collected, so the test frees the one it made.
    gametest::CallBuiltin("ds_map_destroy", {own});
}

// Add's steps taken in place give what the same calls give through every
// step (the lookup, the region's public steps, the precache, the writer):
// the same regions, caches, batches and vertex bytes, results, clock reads
// and reports with their stacks, over a table of call sequences.
TEST_F(Layer, AddInPlaceMatchesTheStepByStepPath)
{
    using Adds = std::function<void(Layer&, const RValue&, std::vector<RValue>&)>;
    const RValue u = RValue::Undefined();
    // Keeps the return value of each Add, so that state() can compare what the callers received as
    // well as what the layer holds.
    auto add = [](const RValue& layer, std::vector<RValue>& results, std::vector<RValue> args) {
        results.push_back(Call(Add, layer, std::move(args)));
    };
    const struct {
        const char* name;
        Adds run;
    } cases[] = {
        {"eight arguments over four regions, hits and misses",
         [&](Layer& t, const RValue& l, std::vector<RValue>& out) {
             // The second point hits the cached cell, the next three each open a region, and the
             // last two return to regions that are in the list but not cached: (15, 15) to cell 0
             // and (1500, 20) to the one at (1024, 0).
             const double at[][2] = {{10, 10}, {20, 30}, {1030, 10}, {10, 1030}, {1030, 1030}, {15, 15}, {1500, 20}};
             for (const auto& p : at)
                 add(l, out, {t.Spr(t.s16), R(0), R(p[0]), R(p[1]), R(1.5), R(1), R(30), R(0x336699)});
         }},
        {"four, six and seven arguments: the simple and the angle forms",
         [&](Layer& t, const RValue& l, std::vector<RValue>& out) {
             add(l, out, {t.Spr(t.s16), R(0), R(100), R(50)});
             // Trailing undefined scales count as not given, so this takes the same form as four
             // arguments. The next call adds an angle in the seventh place, and the one after it
             // leaves scale, angle and colour undefined but gives an alpha.
             add(l, out, {t.Spr(t.s8), R(2), R(100), R(50), u, u});
             add(l, out, {t.Spr(t.s8), R(3), R(-100), R(50), u, u, R(45)});
             add(l, out, {t.Spr(t.s8), R(1), R(100), R(50), u, u, u, u, R(0.5)});
         }},
        {"ten arguments, kinds other than reals, wrapped frames, the other page",
         [&](Layer& t, const RValue& l, std::vector<RValue>& out) {
             // Int32 and Int64 values must be converted just as reals are, and frames 5 and -1 lie
             // outside the usual range on either side, so the wrapping of the frame index is
             // compared too.
             add(l, out, {t.Spr(t.s8), R(5), R(64), R(64), RValue::Int32(2), u, R(90), RValue::Int64(0xFF), R(0.25),
                          R(-3)});
             add(l, out, {t.Spr(t.s8), R(-1), R(65), R(66), u, u, R(10), R(0xFF00), u, R(1)});
             add(l, out, {t.Spr(t.sB), R(0), R(67), R(68), R(2), R(2)});
             add(l, out, {t.Spr(t.sTrim), R(0), R(69), R(70), R(1), R(1), R(0), R(0xFFFFFF), R(1)});
             // Cached and found lately now: a cropped frame, scaled unevenly
             // and turned, into a buffer that grows and one with room.
             for (const double x : {75, 77, 79, 81})
                 add(l, out, {t.Spr(t.sTrim), R(0), R(x), R(76), R(2), R(0.5), R(30), R(0xFFFFFF), R(0.5)});
             add(l, out, {t.Spr(t.s16), R(0), RValue::Int32(71), R(72), R(1), R(1)});
         }},
        {"negative positions and far cells",
         [&](Layer& t, const RValue& l, std::vector<RValue>& out) {
             // The point (-10, -5000) comes back after two other cells: truncation gives 4, the
             // negative step makes it 5, so its row is -5120. The second visit has to find that
             // region in the list instead of making another.
             const double at[][2] = {{-10, -5000}, {-0.000005, 0}, {1e6, -1e6}, {-10, -5000}, {-1024, -1}};
             for (const auto& p : at)
                 add(l, out, {t.Spr(t.s16), R(0), R(p[0]), R(p[1]), R(1), R(1), R(0), R(0xFF)});
         }},
        {"the ring wraps and flushes",
         [&](Layer& t, const RValue& l, std::vector<RValue>& out) {
             // All positions from 10 to 30 stay in one cell, and the batch size is 8, so the ring
             // passes its end more than once. The changing angle and colour make a vertex written
             // to the wrong slot visible.
             for (int i = 0; i < 21; ++i)
                 add(l, out, {t.Spr(t.s16), R(i % 3), R(10 + i), R(10), R(1), R(1), R(i * 7), R(0x112233 * i)});
         }},
        {"members replaced by script between stamps",
         [&](Layer& t, const RValue& l, std::vector<RValue>& out) {
             add(l, out, {t.Spr(t.s16), R(0), R(10), R(10), R(1), R(1), R(0), R(0xFF)});
             const RValue region = Get(l, var___cacheRegion);
             const RValue batch = Get(region, var___cacheVBuffer);
             // The region's one-entry batch cache emptied, then a page id that
             // matches no batch.
             SetMember(region.obj, var___cacheVBuffer, RValue::Undefined());
             add(l, out, {t.Spr(t.s16), R(0), R(11), R(11), R(1), R(1), R(0), R(0xFF)});
             // No page has the id -5, so the batch no longer matches and the stamp after this has
             // to find or make another one.
             SetMember(batch.obj, var___texId, R(-5));
             add(l, out, {t.Spr(t.s16), R(0), R(12), R(12), R(1), R(1), R(0), R(0xFF)});
             // The frame entry's texture coordinates and offset changed.
             const RValue entry = qfl::stickers::CacheGetSprite(reinterpret_cast<CInstance*>(region.obj), nullptr,
                                                                t.Spr(t.s16));
             const RValue uvs = Get(entry, var_uvs);
             const RValue frame = At(uvs, 0);
             // The entry comes from the sprite cache and not from a copy made for this test, so
             // the change reaches later stamps. It would also reach the next pass, which is why
             // the loop below clears the cache before each one.
             SetMember(frame.obj, var_left, R(0.5));
             SetMember(frame.obj, var_xoffset, R(-3));
             add(l, out, {t.Spr(t.s16), R(0), R(13), R(13), R(1), R(1), R(0), R(0xFF)});
             // The cell size, the cached origin and the batch's position.
             SetMember(l.obj, var___regionWidth, R(512));
             add(l, out, {t.Spr(t.s16), R(0), R(700), R(13), R(1), R(1), R(0), R(0xFF)});
             // Same value, other number kind. The comparison with the cached origin must accept
             // it, and state() prints the kind so that both paths have to leave the same one
             // behind.
             SetMember(l.obj, var___cacheX, RValue::Int32(0));
             add(l, out, {t.Spr(t.s16), R(0), R(14), R(13), R(1), R(1), R(0), R(0xFF)});
             // The row is 1500 / 1024 = 1, times 1024.5, so the origin is 1024.5 and not a whole
             // number.
             SetMember(l.obj, var___regionHeight, R(1024.5));
             add(l, out, {t.Spr(t.s16), R(0), R(15), R(1500), R(1), R(1), R(0), R(0xFF)});
         }},
        {"a destroyed region, a destroyed batch, a destroyed layer",
         [&](Layer& t, const RValue& l, std::vector<RValue>& out) {
             add(l, out, {t.Spr(t.s16), R(0), R(10), R(10), R(1), R(1), R(0), R(0xFF)});
             const RValue region = Get(l, var___cacheRegion);
             // The flag is set directly instead of calling Destroy, so the region stays in the
             // list and in the layer's cache. The stamps that follow meet it there, then a healthy
             // region, then a batch marked the same way.
             SetMember(region.obj, var___destroyed, RValue::Bool(true));
             add(l, out, {t.Spr(t.s16), R(0), R(20), R(20), R(1), R(1), R(0), R(0xFF)});
             add(l, out, {t.Spr(t.s16), R(0), R(2000), R(20), R(1), R(1), R(0), R(0xFF)});
             const RValue other = Get(l, var___cacheRegion);
             SetMember(Get(other, var___cacheVBuffer).obj, var___destroyed, RValue::Bool(true));
             add(l, out, {t.Spr(t.s16), R(0), R(2010), R(20), R(1), R(1), R(0), R(0xFF)});
             Call(Destroy, l, {});
             add(l, out, {t.Spr(t.s16), R(0), R(2020), R(20), R(1), R(1), R(0), R(0xFF)});
         }},
        {"the region list reordered, cut and replaced by script between stamps",
         [&](Layer& t, const RValue& l, std::vector<RValue>& out) {
             // One plain stamp at a position; in this case the cell found matters, not the look of
             // the stamp.
             auto at = [&](double x, double y) {
                 add(l, out, {t.Spr(t.s16), R(0), R(x), R(y), R(1), R(1), R(0), R(0xFF)});
             };
             // Three regions, then lookups through the list as it stands.
             const double cells[][2] = {{10, 10}, {1030, 10}, {10, 1030}, {1030, 10}, {10, 10}};
             for (const auto& p : cells)
                 at(p[0], p[1]);
             const RValue regions = Get(l, var___regions);
             const RValue first = At(regions, 0), second = At(regions, 1);
             // Swaps the first two entries. A list index remembered from an earlier lookup would
             // now name the wrong region.
             gametest::CallBuiltin("array_set", {regions, R(0), second});
             gametest::CallBuiltin("array_set", {regions, R(1), first});
             at(1030, 10);
             at(10, 10);
             // Every later entry moves down by one, and the removed region is no longer reachable
             // through the list.
             gametest::CallBuiltin("array_delete", {regions, R(0), R(1)});
             at(1030, 10);
             at(10, 1030);
             const RValue copy = gametest::CallBuiltin("array_create", {R(0)});
             gametest::CallBuiltin("array_push", {copy, At(Get(l, var___regions), 0)});
             // The list is now a different array that holds just one of the regions, so both the
             // array handle and its length have changed since the last stamp.
             SetMember(l.obj, var___regions, copy);
             at(10, 10);
             at(10, 1030);
         }},
        {"a sprite that is no sprite, a region with a map of its own",
         [&](Layer& t, const RValue& l, std::vector<RValue>& out) {
             add(l, out, {R(99), R(0), R(10), R(10), R(1), R(1), R(0), R(0xFF)});
             add(l, out, {t.Spr(t.s16), R(0), R(10), R(10), R(1), R(1), R(0), R(0xFF)});
             const RValue own = gametest::CallBuiltin("ds_map_create", {});
             SetMember(Get(l, var___cacheRegion).obj, var___spriteCache, own);
             add(l, out, {t.Spr(t.s16), R(0), R(12), R(12), R(1), R(1), R(0), R(0xFF)});
             gametest::CallBuiltin("ds_map_destroy", {own});
         }},
    };
    // What the calls left, as text.
    auto state = [](const RValue& layer, const std::vector<RValue>& results) {
        std::string s;
        char line[160];
        for (const RValue& r : results)
            s += r.Kind() == VALUE_OBJECT ? (r.obj == layer.obj ? "layer " : "other ") : "undefined ";
        const RValue regions = Get(layer, var___regions);
        for (int32_t i = 0; i < Len(regions); ++i) {
            const RValue region = At(regions, i);
            const RValue cached = Get(region, var___cacheVBuffer);
            std::snprintf(line, sizeof line, "\nregion %g %g%s%s", Num(region, var___x), Num(region, var___y),
                          region.obj == Get(layer, var___cacheRegion).obj ? " cached" : "",
                          Truth(Get(region, var___destroyed)) ? " destroyed" : "");
            s += line;
            const RValue entries = Get(region, var___entries);
            for (int32_t j = 0; j < Len(entries); ++j) {
                const RValue b = At(entries, j);
                std::snprintf(line, sizeof line, "\n batch%s tex %g pos %g start %g dirty %d looped %d",
                              cached.Kind() == VALUE_OBJECT && cached.obj == b.obj ? " cached" : "",
                              Num(b, var___texId), Num(b, var___pos), Num(b, var___startPos),
                              int(Truth(Get(b, var___dirty))), int(Truth(Get(b, var___loopedOnce))));
                s += line;
                for (const Vertex& v : Vertices(Get(b, var___writeVBuff))) {
                    // The format %a prints a float exactly in hexadecimal, so a difference in the
                    // last bit still shows, where %g would round it away.
                    std::snprintf(line, sizeof line, "\n  %a %a %a %08x %a %a", v.x, v.y, v.z, v.colour, v.u, v.v);
                    s += line;
                }
            }
        }
        const RValue cx = Get(layer, var___cacheX), cy = Get(layer, var___cacheY);
        // The clock count is part of the state because one extra or missing read would mean that
        // the sort check ran at other moments.
        std::snprintf(line, sizeof line, "\ncache %d %a %d %a clock %d", int(cx.Kind()), cx.AsReal(), int(cy.Kind()),
                      cy.AsReal(), TimerReads());
        s += line;
        for (const Report& r : Reports()) {
            s += "\nreport " + r.text;
            for (const std::string& f : r.stack)
                s += " < " + f;
        }
        return s;
    };
    for (const auto& c : cases) {
        std::string seen[2];
        // Pass 0 takes the separate steps and pass 1 the in-place path, each on a new layer.
        for (int inPlace = 0; inPlace < 2; ++inPlace) {
            // Both passes must start cold. Sprite entries or recycled buffers left from the first
            // would let the second hit where the first one missed, and the reports and clock reads
            // would no longer be comparable.
            Run(StickersClearCache, {});
            Run(StickersClearRecycling, {});
            Reports().clear();
            TimerReads() = 0;
            TimerNow() = 5000000;
            const bool was = qfl::stickers::SetAddInPlace(inPlace == 1);
            const RValue layer = Make({R(8)});
            std::vector<RValue> results;
            c.run(*this, layer, results);
            // Put back before the state is read and before the next case, so that the switch does
            // not leak into other tests.
            qfl::stickers::SetAddInPlace(was);
            seen[inPlace] = state(layer, results);
        }
        EXPECT_EQ(seen[1], seen[0]) << c.name;
        // Equality alone would also hold if neither path did anything, so at least one call has to
        // have returned the layer.
        EXPECT_NE(seen[0].find("layer "), std::string::npos) << c.name;
    }
}

TEST_F(Layer, DrawWindows)
{
    const RValue layer = Make({R(8)});
    // In debug mode a region writes its origin when drawn, so these regions can be observed
    // although nothing was stamped in them.
    Call(SetDebug, layer, {RValue::Bool(true)});
    TimerNow() = 0;
    // Eleven columns by eight rows, reaching at least one cell past each expected edge below. A
    // window that is too wide therefore shows up as extra labels.
    Grid(layer, -3072, 7168, -3072, 4096);
    // Builds the full cross product, as a window selects whole columns and whole rows.
    auto expect = [](std::vector<int> xs, std::vector<int> ys) {
        std::set<std::pair<int, int>> s;
        for (int x : xs)
            for (int y : ys)
                s.insert({x, y});
        return s;
    };
    struct Case {
        double x, y, w, h;
        std::vector<int> xs, ys;
    } cases[] = {
        {1000, 500, 1366, 768, {-1024, 0, 1024, 2048}, {-1024, 0, 1024}},
        {-10, -10, 1366, 768, {-1024, 0, 1024, 2048}, {-1024, 0, 1024}},
        {5000, 3000, 1920, 1080, {3072, 4096, 5120, 6144}, {1024, 2048, 3072}},
    };
    for (const Case& c : cases) {
        Call(Draw, layer, {R(c.x), R(c.y), R(c.w), R(c.h)});
        EXPECT_EQ(Drawn(), expect(c.xs, c.ys)) << c.x;
    }
    // Both bounds inclusive: with padding 0 and a 1024 cell, Draw(0, 0, 0, 0)
    // gives left -1536, right 512.
    const RValue edges = Make({R(8)});
    Call(SetDebug, edges, {RValue::Bool(true)});
    Call(SetPadding, edges, {R(0), R(0)});
    Call(GetRegion, edges, {R(0), R(0)});
    Call(Draw, edges, {R(1536), R(1536), R(0), R(0)});  // left 0: origin 0 on the bound
    EXPECT_EQ(Drawn().size(), 1u);
    Call(Draw, edges, {R(-512), R(-512), R(0), R(0)});  // right 512... origin 0 inside
    EXPECT_EQ(Drawn().size(), 1u);
    // Draw order is the order of __regions.
    TimerNow() = 0;
    Call(SortRegions, layer, {R(0), R(0)});
    Call(Draw, layer, {R(0), R(0), R(0), R(0)});
    ASSERT_FALSE(Log().empty());
    // Read from the log itself, because the set returned by Drawn() has no draw order.
    EXPECT_EQ(Log().front(), "X: 0 Y: 0");
    Log().clear();

    // A camera that does not exist: the rectangle (-1, -1, -1, -1).
    Call(DrawCamera, layer, {R(99)});
    EXPECT_EQ(Drawn(), expect({-1024, 0}, {-1024, 0}));
    // A destroyed layer calls no camera getter.
    static int getters = 0;
    getters = 0;
    Function_Replace("camera_get_view_x", [](RValue& r, CInstance*, CInstance*, int, RValue*) {
        ++getters;
        r = RValue::Real(0);
    });
    Call(Destroy, layer, {});
    Call(DrawCamera, layer, {});
    Call(Draw, layer, {R(0), R(0), R(100), R(100)});
    EXPECT_EQ(getters, 0);
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(Layer, ClearingByRegionAreaAndDistance)
{
    TimerNow() = 0;  // creation order kept
    auto grid = [&] {
        const RValue layer = Make({R(8)});
        // Six columns by five rows, 30 regions. The last one made, at (3072, 2048), is the cached
        // one.
        Grid(layer, -2048, 3072, -2048, 2048);
        return layer;
    };
    // Lists the origins of that grid which are no longer in the layer, so each check names exactly
    // what was cleared and also fails if too much went.
    auto missing = [&](const RValue& layer) {
        std::set<std::pair<double, double>> gone;
        const Origins_t now = Origins(layer);
        for (int y = -2048; y <= 2048; y += 1024)
            for (int x = -2048; x <= 3072; x += 1024)
                if (std::find(now.begin(), now.end(), std::make_pair(double(x), double(y))) == now.end())
                    gone.insert({x, y});
        return gone;
    };
    using Set = std::set<std::pair<double, double>>;
    struct RegionCase {
        // A point to clear and the origin of the region that should go. Negative points follow the
        // same rule as a lookup, so -1024 clears the region at -2048.
        double x, y, ox, oy;
    } regionCases[] = {{10, 10, 0, 0}, {-1, 5, -1024, 0}, {-1024, 5, -2048, 0}};
    for (const RegionCase& c : regionCases) {
        const RValue layer = grid();
        const RValue cached = Get(layer, var___cacheRegion);
        EXPECT_EQ(Call(ClearRegion, layer, {R(c.x), R(c.y)}).obj, layer.obj);
        EXPECT_EQ(missing(layer), (Set{{c.ox, c.oy}})) << c.x;
        // None of the three points hits the cached region, so clearing another one must leave the
        // cache alone.
        EXPECT_EQ(Get(layer, var___cacheRegion).obj, cached.obj);
    }
    {
        const RValue layer = grid();
        // The column and the row before the first corner go as well, so a rectangle within one
        // cell clears four regions.
        Call(ClearRegionExt, layer, {R(0), R(0), R(1023), R(1023)});
        EXPECT_EQ(missing(layer), (Set{{0, 0}, {-1024, -1024}, {-1024, 0}, {0, -1024}}));
    }
    {
        const RValue layer = grid();
        const Origins_t before = Origins(layer);
        // A left edge of 100 still takes the column at -1024, while 3000 lies in the cell at 2048
        // and so spares the column at 3072. That is 4 columns by 3 rows, 12 of the 30 regions.
        Call(ClearRegionExt, layer, {R(100), R(100), R(3000), R(2000)});
        Set expected;
        for (int x = -1024; x <= 2048; x += 1024)
            for (int y = -1024; y <= 1024; y += 1024)
                expected.insert({x, y});
        EXPECT_EQ(missing(layer), expected);
        // The others keep their order.
        Origins_t kept;
        for (auto o : before)
            if (!expected.count(o))
                kept.push_back(o);
        EXPECT_EQ(Origins(layer), kept);
    }
    {
        // Default 1152 from the origin of the cell of (10, 10): the eight
        // neighbours at 1024 stay, the diagonals at 1448 go.
        const RValue layer = grid();
        Call(ClearFromDistance, layer, {R(10), R(10)});
        // The survivors are compared as a list: they stand in creation order, row by row, so the
        // removal did not reorder them.
        EXPECT_EQ(Origins(layer), (Origins_t{{0, -1024}, {-1024, 0}, {0, 0}, {1024, 0}, {0, 1024}}));
    }
    // On a destroyed layer the three clearing calls must neither fail nor report.
    const RValue dead = grid();
    Call(Destroy, dead, {});
    EXPECT_EQ(Call(ClearRegion, dead, {R(0), R(0)}).Kind(), VALUE_UNDEFINED);
    Call(ClearRegionExt, dead, {R(0), R(0), R(1), R(1)});
    Call(ClearFromDistance, dead, {R(0), R(0)});
    EXPECT_TRUE(Texts().empty());
}

TEST_F(Layer, DisabledFeaturesRaiseTheirTexts)
{
    const RValue layer = Make({R(8)});
    Call(SetImageData, layer, {RValue::Bool(true)});
    Call(GetImageData, layer, {});
    // The full argument list gives the same text as the empty one, because the feature check comes
    // before the arguments matter. Hence the text is expected twice.
    Call(GetImageData, layer, {R(0), R(0), R(1), R(1), R(2), R(2), RValue::Bool(true), R(0)});
    Call(Import, layer, {});
    Call(Export, layer, {});
    const std::string image =
        "Stickers v2.0.8: Cannot fetch image data as \"__STICKERS_STORE_IMAGE_DATA\" is disabled,\n and or "
        "\"SetImageData()\" wasn't set to \"true\"!\n";
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{
                  "Stickers v2.0.8: \"__STICKERS_STORE_IMAGE_DATA\" is not enabled! Please enable it under "
                  "\"__StickersConfig\"!\n",
                  image, image,
                  "Stickers v2.0.8: Cannot import as \"__STICKERS_ALLOW_EXPORT\" is disabled!\nPlease enable it from "
                  "\"__StickersConfig\"!\n",
                  "Stickers v2.0.8: Cannot export as \"__STICKERS_ALLOW_EXPORT\" is disabled!\nPlease enable it from "
                  "\"__StickersConfig\"!\n"}));
    // The refused SetImageData(true) did not set the flag.
    EXPECT_FALSE(Truth(Get(layer, var___hasImageData)));
    Reports().clear();
    Call(Destroy, layer, {});
    Call(GetImageData, layer, {});
    Call(Import, layer, {R(1)});
    Call(Export, layer, {});
    // After Destroy the same calls are silent, so the test for a destroyed layer comes before the
    // one for a disabled feature.
    EXPECT_TRUE(Texts().empty());
}

TEST_F(Layer, DisabledPathsSmallFunctions)
{
    // The depth comparison, the sprite lookup and the presence test of the
    // disabled paths.
    RValue a, b;
    Value_MakeStruct(&a);
    Value_MakeStruct(&b);
    SetMember(a.obj, var___depth, R(5));
    SetMember(b.obj, var___depth, R(2));
    // The comparison is the difference of the depths, 5 - 2 = 3, so a smaller depth sorts first.
    EXPECT_EQ(Call(ImageData_Compare, RValue::Undefined(), {a, b}).AsReal(), 3);
    EXPECT_EQ(Call(Import_Sprite, RValue::Undefined(), {R(999)}).Kind(), VALUE_UNDEFINED);
    const RValue found = Call(Import_Sprite, RValue::Undefined(), {Spr(s16)});
    ASSERT_EQ(found.Kind(), VALUE_OBJECT);
    EXPECT_EQ(Get(found, var_sprite).v64, Spr(s16).v64);
    EXPECT_EQ(Get(found, var_info).Kind(), VALUE_OBJECT);
    RValue holder;
    Value_MakeStruct(&holder);
    // Two undefined elements, of which the next line fills the first with 1.
    SetMember(holder.obj, var_data, gametest::CallBuiltin("array_create", {R(2), U()}));
    *Get(holder, var_data).arr->ItemAt(0) = R(1);
    EXPECT_TRUE(Truth(Call(Import_Present, holder, {U(), R(0)})));
    EXPECT_FALSE(Truth(Call(Import_Present, holder, {U(), R(1)})));
    // Index 2 is past the end of the two elements and must answer false, just like an undefined
    // element.
    EXPECT_FALSE(Truth(Call(Import_Present, holder, {U(), R(2)})));
    // Export's statics exist after its first call, destroyed layer or not.
    const RValue dead = Make({R(8)});
    Call(Destroy, dead, {});
    Call(Export, dead, {});
    EXPECT_TRUE(Texts().empty());
}

TEST_F(Layer, DrawCameraThroughTheCurrentView)
{
    const RValue layer = Make({R(8)});
    Call(SetDebug, layer, {RValue::Bool(true)});
    TimerNow() = 0;
    Grid(layer, -2048, 4096, -2048, 4096);
    const RValue camera = gametest::CallBuiltin("camera_create_view", {R(3000), R(3000), R(640), R(480)});
    // DrawCamera without an argument takes the camera of the current view, so that view is pointed
    // at the new one.
    gametest::World().viewCamera = camera.AsReal();
    Call(DrawCamera, layer, {});
    const auto through = Drawn();
    std::vector<RValue> rect;
    // The rectangle is read back through the same getters and then drawn with Draw, which makes
    // the two sets comparable without working out the window by hand.
    for (const char* getter : {"camera_get_view_x", "camera_get_view_y", "camera_get_view_width", "camera_get_view_height"})
        rect.push_back(gametest::CallBuiltin(getter, {camera}));
    EXPECT_EQ(rect[2].AsReal(), 640);
    Call(Draw, layer, rect);
    EXPECT_EQ(through, Drawn());
    // Two empty sets would be equal too, so the comparison counts only when something was drawn.
    EXPECT_FALSE(through.empty());
    // The world is shared state, so its view is not left on the camera made here.
    gametest::World().viewCamera = 3;
}

TEST_F(Layer, EndToEndThroughTheView)
{
    // The size is far above the 2000 stamps, so no ring wraps and __pos equals the number of
    // stamps in a batch.
    const RValue layer = Make({R(50000)});
    TimerNow() = 0;
    uint32_t seed = 7;
    for (int i = 0; i < 2000; ++i) {
        // A fixed generator keeps the positions the same in each run; the unsigned product wraps
        // at 32 bits by definition.
        seed = seed * 1103515245u + 12345u;
        // Both coordinates lie in 0..4095, four cells per axis, which gives the 16 regions
        // expected below.
        const double x = (seed >> 8) % 4096, y = (seed >> 4) % 4096;
        Call(Add, layer, {Spr(s16), R(0), R(x), R(y), R(1), R(1), R(double(i % 360)), R(16777215)});
        // Two seconds pass at every hundredth stamp, so automatic sorts can happen between stamps.
        // The list order is then unknown, and the sum below picks regions by origin instead of by
        // index.
        if (i % 100 == 0)
            TimerNow() += 2000000;
    }
    EXPECT_EQ(Call(GetRegionCount, layer, {}).AsReal(), 16);
    // Window (-1664, -1664, 1280, 1120): origins 0 and 1024 on both axes.
    double expected = 0;
    const RValue regions = Get(layer, var___regions);
    for (int32_t i = 0; i < Len(regions); ++i) {
        const auto o = Origin(At(regions, i));
        // The window ends at 640 + 640 = 1280 and 480 + 640 = 1120, so 1024 is the last origin
        // inside on each axis. One sprite means one batch per region, hence entry 0, with six
        // vertices per stamp.
        if (o.first <= 1024 && o.second <= 1024)
            expected += 6 * Num(At(Get(At(regions, i), var___entries), 0), var___pos);
    }
    // Pending geometry is flushed and the draws recorded so far are taken away, so the counts read
    // below come from this one Draw.
    VertexBuilder_Flush();
    ShimD3D11Null_TakeDraws();
    Call(Draw, layer, {R(0), R(0), R(640), R(480)});
    double drawn = 0;
    for (uint32_t c : DrawCounts())
        drawn += c;
    EXPECT_GT(expected, 0);
    EXPECT_EQ(drawn, expected);
    const double bytes = Call(GetByteSize, layer, {}).AsReal();
    const double before = Run(StickersGetRecyclingByteSize, {}).AsReal();
    Call(Destroy, layer, {});
    // Destroy hands the buffers over for reuse instead of freeing them, so the recycling total
    // grows by exactly the bytes that the layer reported.
    EXPECT_EQ(Run(StickersGetRecyclingByteSize, {}).AsReal(), before + bytes);
    EXPECT_TRUE(Texts().empty());
}

}  // namespace
}  // namespace stickerstest

namespace stickerstest {
namespace {

// Records made directly and put in their batch's __imageData, as a build
// that stores image data does.
class ImageData : public Layer {
protected:
    RValue layer, batch;
    // Stamps three stickers into slots 0, 1 and 2 and gives the batch an array with one undefined
    // element per slot. It replaces layer and batch, so a record made before the call belongs to
    // the earlier batch.
    void Stamp3(double size, bool frozen)
    {
        layer = Make({R(size), R(1024), R(1024)});
        // Set before the first stamp, so that the region and its batch are made by a layer that is
        // already frozen.
        if (frozen)
            SetMember(layer.obj, var___frozen, RValue::Bool(true));
        for (double x : {10, 20, 30})
            Call(AddFull, layer, {Spr(s16), R(0), R(x), R(x)});
        batch = At(Get(Get(layer, var___cacheRegion), var___entries), 0);
        SetMember(batch.obj, var___imageData, gametest::CallBuiltin("array_create", {R(size), U()}));
    }
    RValue Record(double slot, double x)
    {
        // Batch, slot, sprite, frame, position, scale, angle, colour, alpha and z. The values
        // repeat the defaults of the AddFull stamps, so x must be that of the slot; only then does
        // an Update without arguments rewrite the same bytes.
        RValue v[12] = {batch, R(slot), Spr(s16), R(0), R(x), R(x), R(1), R(1), R(0), R(16777215), R(1), R(0)};
        RValue made = New(MethodValue(__StickersImageDataClass, nullptr, true), nullptr, nullptr,
                          {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11]});
        GC_AddToRootContainer(made.obj);
        *Get(batch, var___imageData).arr->ItemAt(int32_t(slot)) = made;
        return made;
    }
    std::vector<Vertex> Main()
    {
        // Stamps and rewrites go to the write buffer; the main buffer shows them after this call,
        // so the tests read it through here.
        Call(qfl::buffer::__TryUpdate, batch, {});
        return Vertices(Get(batch, var___mainVBuff));
    }
};

// Compares bytes, which is stricter than comparing floats: 0.0 and -0.0 count as different.
bool Same(const Vertex& a, const Vertex& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(ImageData, UpdateRemoveAndExport)
{
    Stamp3(8, false);
    const RValue record = Record(1, 20);
    const std::vector<Vertex> before = Main();
    ASSERT_EQ(before.size(), 18u);
    Call(qfl::imagedata::Update, record, {});
    std::vector<Vertex> now = Main();
    for (size_t i = 0; i < 18; ++i)
        EXPECT_TRUE(Same(now[i], before[i])) << i;
    // A rewrite stays in its own slot and does not advance the ring.
    EXPECT_EQ(Num(batch, var___pos), 3);

    // Only x moves.
    Call(qfl::imagedata::Update, record, {U(), U(), R(100)});
    now = Main();
    for (size_t i = 0; i < 18; ++i) {
        if (i >= 6 && i < 12) {
            EXPECT_EQ(now[i].x, before[i].x + 80) << i;
            EXPECT_EQ(now[i].y, before[i].y) << i;
        } else {
            EXPECT_TRUE(Same(now[i], before[i])) << i;
        }
    }
    EXPECT_EQ(Num(record, var___x), 100);
    EXPECT_EQ(Num(record, var___y), 20);

    // Another sprite (and frame) in the same slot: its frame's coordinates.
    Call(qfl::imagedata::Update, record, {Spr(s8), R(1)});
    now = Main();
    EXPECT_EQ(now[6].u, 24.0f / 64);
    // The sprite changed but the position did not: x is still the 100 set by the update before.
    EXPECT_EQ(now[6].x, 100.0f);
    EXPECT_EQ(now[0].u, before[0].u);

    const RValue exported = Call(qfl::imagedata::Export, record, {});
    const RValue name = Get(exported, var_sprite_index);
    // The sprite is exported by name, since an index means nothing outside the running game.
    EXPECT_EQ(Value_StringText(&name), std::string("spr8"));
    EXPECT_EQ(Num(exported, var_colour), 16777215);
    EXPECT_EQ(Num(exported, var_x), 100);

    // Remove zeroes the six vertices and leaves the slot; a second does nothing.
    Call(qfl::imagedata::Remove, record, {});
    now = Main();
    for (size_t i = 6; i < 12; ++i) {
        EXPECT_EQ(now[i].x, 0.0f);
        EXPECT_EQ(now[i].y, 0.0f);
        EXPECT_EQ(now[i].colour, 0u);
    }
    EXPECT_TRUE(Truth(Get(record, var___destroyed)));
    // Clearing the slot in the batch's array keeps a removed record from being found again.
    EXPECT_EQ(At(Get(batch, var___imageData), 1).Kind(), VALUE_UNDEFINED);
    Call(qfl::imagedata::Remove, record, {});
    Call(qfl::imagedata::Update, record, {U(), U(), R(300)});
    // The update with 300 was ignored, so the vertices are still zero.
    EXPECT_EQ(Main()[6].x, 0.0f);
    // The next stamp takes the slot it would have taken.
    Call(AddFull, layer, {Spr(s16), R(0), R(40), R(40)});
    // The removed slot 1 is not reused: the stamp goes to slot 3, and the buffer grows to 4 * 6 =
    // 24 vertices.
    EXPECT_EQ(Num(batch, var___pos), 4);
    EXPECT_EQ(Main().size(), 24u);
    // DebugDraw draws nothing once removed.
    static int sprites = 0;
    sprites = 0;
    Function_Replace("draw_sprite_ext", [](RValue&, CInstance*, CInstance*, int, RValue*) { ++sprites; });
    Call(qfl::imagedata::DebugDraw, record, {});
    EXPECT_EQ(sprites, 0);
    EXPECT_TRUE(Texts().empty()) << (Texts().empty() ? "" : Texts()[0]);
}

TEST_F(ImageData, FrozenBatchShowsTheRewriteAndWrappedBatchKeepsAgeOrder)
{
    Stamp3(8, true);
    const RValue record = Record(0, 10);
    // The first draw of a frozen batch builds the freeze buffer, a copy that would keep showing
    // the old vertices. Update therefore has to drop it, and the next draw builds it again.
    Call(qfl::buffer::__Draw, batch, {});
    ASSERT_NE(Get(batch, var___freezeVBuff).Kind(), VALUE_UNDEFINED);
    Call(qfl::imagedata::Update, record, {U(), U(), R(500)});
    EXPECT_EQ(Get(batch, var___freezeVBuff).Kind(), VALUE_UNDEFINED);
    Call(qfl::buffer::__Draw, batch, {});
    // The sprite's left edge is 8 to the left of its position, so 500 gives 492.
    EXPECT_EQ(Vertices(Get(batch, var___freezeVBuff)).at(0).x, 500.0f - 8);

    // A ring of two after three stamps: slot 0 holds the newest, last in the
    // main buffer.
    Stamp3(2, false);
    // Stamps at 10, 20 and 30 in two slots: the third overwrites slot 0 and leaves the position at
    // 1.
    ASSERT_TRUE(Truth(Get(batch, var___loopedOnce)));
    const RValue newest = Record(0, 30);
    const std::vector<Vertex> before = Main();
    ASSERT_EQ(before.size(), 12u);
    EXPECT_EQ(before[6].x, 30.0f - 8);
    // Slot 0 is written, but the change must appear at vertex 6: the main buffer puts the older
    // slot 1 first, so a slot number is not a place in that buffer once the ring has wrapped.
    Call(qfl::imagedata::Update, newest, {U(), U(), R(90)});
    const std::vector<Vertex> now = Main();
    EXPECT_EQ(now[6].x, 90.0f - 8);
    EXPECT_TRUE(Same(now[0], before[0]));
    EXPECT_EQ(Num(batch, var___pos), 1);
    // A reset batch forgets its records: they no longer write.
    SetMember(batch.obj, var___imageData, U());
    Call(qfl::imagedata::Update, newest, {U(), U(), R(700)});
    // The batch no longer lists this record, so 700 was not written and the 90 from before
    // remains.
    EXPECT_EQ(Main()[6].x, 90.0f - 8);
}

}  // namespace
}  // namespace stickerstest
