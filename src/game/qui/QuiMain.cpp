// QuiMain: the root of a UI tree. It owns the hover, focus and drag state,
// the running animations, the element names, the hit-test grid of 512-pixel
// cells, the queue of dirty rectangles and of flex updates, and the cached
// GUI surface that only the dirty rectangles are redrawn into.
#include "qui/QuiWidgets.h"

#include "qui/QuiBase.h"
#include "qui/QuiTween.h"
#include "qui/Qui_Internal.h"
#include "qui/Qui_SlotCache.h"

#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Struct.h"
#include "Files/Graphics/Graphics_Functions.h"
#include "Files/Shader/Shader_Functions.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

namespace qfl {

using namespace qui;

namespace {

// Declares a local named frame, which the later frame.Line(n) calls in the same function use. It
// can stand once per scope, and the name given must be the method's own, since it is pasted into
// the frame's label.
#define QFL_FRAME(name) CScriptFrame frame("qfl_Script_" #name "@QuiMain@QuiMain")

// The static struct shared by the roots. InheritEnter hands it back through its reference
// parameter, and the first construction fills it with the methods of namespace quimain.
ZRObjectBase* s_statics = nullptr;

// Side of a hit-test cell in GUI pixels: x = 1300 lies in column floor(1300 / 512) = 2. The grid
// builder, the hit test, the redraw search and the overlay divide by this same value, so their
// cell keys agree.
constexpr double kCell = 512;

// Which 16 x 16 tiles of a root's cached surface may hold drawn pixels. A
// redraw clears the tiles wholly inside its rectangle, then marks those an
// element's drawing can reach (its scissor and its box, one tile around);
// until the first redraw of a new surface every tile counts as drawn. The
// rest are transparent (0, 0, 0, 0), which normal blending leaves the
// target as it was, so the composite need not draw them.
class SurfaceTiles {
public:
    // Side of a tile in pixels. render also takes it as the margin around an element's box when it
    // marks tiles, so a change here widens or narrows what an element may draw outside its box.
    static constexpr int kTile = 16;

    // Called when the surface is created or resized, since its pixels are then unknown: every mark
    // becomes 1 until a redraw clears it. A 1920 x 1080 surface gets 120 columns and ceil(67.5) =
    // 68 rows, the last row being half outside the surface.
    void Reset(double width, double height)
    {
        cols_ = std::max(0, int(std::ceil(width / kTile)));
        rows_ = std::max(0, int(std::ceil(height / kTile)));
        width_ = width;
        height_ = height;
        marks_.assign(size_t(cols_) * size_t(rows_), 1);
        stale_ = true;
    }
    // Exact comparison. A new object holds the size -1 x -1, so it fits no real surface and render
    // resets it before use.
    bool Fits(double width, double height) const { return width == width_ && height == height_; }
    // Tiles wholly inside the pixels [x1, x2) x [y1, y2).
    void Clear(double x1, double y1, double x2, double y2)
    {
        // Rounds inwards: the pixels 10 to 100 give c1 = 1 and c2 = 6, so tiles 1 to 5 (pixels 16
        // to 96) lose their mark. A tile cut by the edge keeps its mark, because its pixels
        // outside the rectangle were not cleared and may still show something.
        const int c1 = int(std::ceil(x1 / kTile)), r1 = int(std::ceil(y1 / kTile));
        const int c2 = int(std::floor(x2 / kTile)), r2 = int(std::floor(y2 / kTile));
        Fill(c1, r1, c2, r2, 0);
    }
    // Tiles touching the pixels [x1, x2) x [y1, y2).
    void Mark(double x1, double y1, double x2, double y2)
    {
        // Also turns away an empty scissor, which rounding outwards could otherwise widen into a
        // whole tile. Written as a negated test so that a NaN edge returns here too.
        if (!(x2 > x1 && y2 > y1))
            return;
        // Rounds outwards, the reverse of Clear: the pixels 10 to 100 mark tiles 0 to 6. A tile
        // marked without need costs a little drawing, while a tile missed would leave drawn pixels
        // off the screen.
        Fill(int(std::floor(x1 / kTile)), int(std::floor(y1 / kTile)), int(std::ceil(x2 / kTile)),
             int(std::ceil(y2 / kTile)), 1);
    }
    // The marked tiles as rectangles of whole rows of runs: f(x, y, w, h) in
    // surface pixels, clipped to the surface. The list is found again only
    // after the marks changed.
    template <typename F>
    void ForEachPart(F&& f)
    {
        // Marks change only in Reset and Fill, both of which set stale_. On a frame without a
        // redraw the list found earlier is used as it is.
        if (stale_)
            FindParts();
        for (const Part& part : parts_)
            f(part.x, part.y, part.w, part.h);
    }

private:
    // One rectangle to composite, in surface pixels rather than tiles.
    struct Part {
        double x, y, w, h;
    };

    const uint8_t* Row(int r) const { return marks_.data() + size_t(r) * size_t(cols_); }
    // Takes a band of equal neighbouring rows at a time and cuts it into runs of marked tiles. The
    // rows 0110, 0110, 0010 give two parts: x 16, y 0, 32 x 32, and x 32, y 32, 16 x 16. Parts
    // must not overlap, since the composite blends each one and a translucent pixel drawn twice
    // would come out too strong.
    void FindParts()
    {
        parts_.clear();
        int r = 0;
        while (r < rows_) {
            int last = r + 1;
            // Grows the band while the next row equals its first one, so a tall element becomes
            // one part instead of one per row.
            while (last < rows_ && std::equal(Row(r), Row(r) + cols_, Row(last)))
                ++last;
            for (int c = 0; c < cols_;) {
                if (!Row(r)[c]) {
                    ++c;
                    continue;
                }
                int end = c + 1;
                while (end < cols_ && Row(r)[end])
                    ++end;
                const double x = c * kTile, y = r * kTile;
                // The last column and row may reach past the surface. With a height of 1080 the
                // band starting at tile row 67 begins at y = 1072 and is min(1088, 1080) - 1072 =
                // 8 pixels high.
                parts_.push_back({x, y, std::min(double(end * kTile), width_) - x,
                                  std::min(double(last * kTile), height_) - y});
                c = end;
            }
            r = last;
        }
        stale_ = false;
    }
    // Takes half-open tile ranges from Clear and Mark and clamps them to the surface, so callers
    // may pass rectangles that lie partly or wholly outside it.
    void Fill(int c1, int r1, int c2, int r2, uint8_t value)
    {
        c1 = std::max(c1, 0);
        r1 = std::max(r1, 0);
        c2 = std::min(c2, cols_);
        r2 = std::min(r2, rows_);
        // Clear can round a narrow rectangle to c2 < c1, for instance 1 and 0 for the pixels 2 to
        // 14. Taking max(c1, c2) as the end makes that an empty fill instead of a reversed range.
        for (int r = r1; r < r2; ++r)
            std::fill(marks_.begin() + r * cols_ + c1, marks_.begin() + r * cols_ + std::max(c1, c2), value);
        stale_ = true;
    }

    int cols_ = 0, rows_ = 0;
    double width_ = -1, height_ = -1;
    std::vector<uint8_t> marks_;
    std::vector<Part> parts_;
    // True while parts_ no longer matches marks_.
    bool stale_ = true;
};

// Each root's tiles, by the root; dropped when the root is destroyed. The
// last root asked for is kept at hand (map nodes do not move).
std::unordered_map<const ZRObjectBase*, SurfaceTiles>& RootTiles()
{
    static std::unordered_map<const ZRObjectBase*, SurfaceTiles> tiles;
    return tiles;
}
// The last lookup of TilesOf. tiles points into the map of RootTiles, so it must be reset whenever
// that entry is erased.
struct LastTiles {
    const ZRObjectBase* root = nullptr;
    SurfaceTiles* tiles = nullptr;
};
LastTiles s_lastTiles;

SurfaceTiles& TilesOf(const ZRObjectBase* root)
{
    // The null test matters because an unset cache also has a null root: without it, asking for a
    // null root would match and dereference a null tiles pointer.
    if (s_lastTiles.root != root || !root)
        s_lastTiles = {root, &RootTiles()[root]};
    return *s_lastTiles.tiles;
}

void ForgetTiles(const ZRObjectBase* root)
{
    // The map is keyed by address. The entry and the remembered pointer go together, or a root
    // created later at the same address would be given a dangling pointer or the marks of the old
    // one.
    RootTiles().erase(root);
    s_lastTiles = {};
}

// The composite leaves transparent texels out only where that cannot show:
// blending on, normal factors for colour and alpha, add equations, no shader.
// While the getters are the runner's own their answer is read in place.
bool BlendKeepsTransparent(CInstance* self, CInstance* other)
{
    // The ids of the built-ins that would be called. GPU_ReadBlendInPlace checks them and fills
    // normalAdd only when it returns true; otherwise the state is asked through the calls below.
    const int32_t getters[3] = {fn_gpu_get_blendenable.id, fn_gpu_get_blendmode.id,
                                fn_gpu_get_blendequation_sepalpha.id};
    if (bool normalAdd = false; GPU_ReadBlendInPlace(getters, &normalAdd)) {
        if (!normalAdd)
            return false;
        // The blend state is already known to be good here, so the answer rests on whether a
        // shader is set. A shader may give a transparent texel a visible colour, so with one set
        // the whole surface has to be drawn.
        if (bool none = false; Shader_ReadNoneInPlace(fn_shader_current.id, &none))
            return none;
        return Equal(Call(fn_shader_current, self, other), Real(-1));
    }
    // The same conditions through the built-ins: blending enabled, blend mode 0 (bm_normal) and no
    // current shader, which shader_current reports as -1.
    if (!Truth(Call(fn_gpu_get_blendenable, self, other)) || !Equal(Call(fn_gpu_get_blendmode, self, other), Real(0)) ||
        !Equal(Call(fn_shader_current, self, other), Real(-1)))
        return false;
    // An array with the colour equation first and the alpha equation second. Both must be add:
    // with another equation a transparent source could still change the target.
    const RValue equations = Call(fn_gpu_get_blendequation_sepalpha, self, other);
    const RValue first = Real(0), second = Real(1), add = Real(1);
    return Equal(At(equations, first), add) && Equal(At(equations, second), add);
}

RValue False() { return RValue::Bool(false); }
RValue True() { return RValue::Bool(true); }

// Equality for element and tween lookups. Structs are compared by identity, and undefined equals
// only undefined, so neither case reaches the value comparison of EqualQuiet.
bool Same(const RValue& a, const RValue& b)
{
    if (a.Kind() == VALUE_OBJECT && b.Kind() == VALUE_OBJECT)
        return a.obj == b.obj;
    if (IsUndefined(a) || IsUndefined(b))
        return IsUndefined(a) && IsUndefined(b);
    return EqualQuiet(a, b);
}

// Builds the key anew each time. CellKey uses it for cells without a kept name.
RValue MakeCellKey(int64_t column, int64_t row)
{
    const std::string key =
        std::to_string(column) + Value_StringText(&str::QuiMain_underscore) + std::to_string(row);
    RValue v;
    Value_InitString(&v, key.c_str());
    return v;
}

// "column_row". The keys of the first 64 x 64 cells are made once and kept:
// the same text each time, whose member a struct read then finds without
// hashing the name.
RValue CellKey(double column, double row)
{
    // The callers pass whole numbers, already floored or counted, so the cast drops nothing.
    const int64_t c = int64_t(column), r = int64_t(row);
    qui::CellName* kept = qui::KeptCellName(c, r);
    if (!kept)
        return MakeCellKey(c, r);
    // The string value is made on the first use of this cell; later calls return the same one.
    if (kept->value.Kind() != VALUE_STRING)
        Value_InitString(&kept->value, kept->text.c_str());
    return kept->value;
}

// Undefined stands for both a missing grid, as onDestroy leaves it, and a key that is not in it.
// Callers test the result with IsArray and need no other check.
RValue Cell(CInstance* self, CInstance* other, const RValue& grid, const RValue& key)
{
    if (grid.Kind() != VALUE_OBJECT)
        return RValue::Undefined();
    return Call(fn_variable_struct_get, self, other, {&grid, &key});
}

void Dispatch(CInstance* self, const RValue& element, const RValue& event)
{
    // Lets update pass a member straight from the root: an element cleared to undefined by an
    // earlier handler is skipped.
    if (element.Kind() != VALUE_OBJECT)
        return;
    CallMember(element, var__dispatchEvent, self, {&event});
}

// For the input built-ins that take one button or key code.
bool Check(CInstance* self, CInstance* other, const NameSlot& slot, double code)
{
    const RValue c = Real(code);
    return Truth(Call(slot, self, other, {&c}));
}

// A root that is hidden or deactivated takes no mouse or keyboard input in update, but its
// animations and layout still run there.
bool Active(CInstance* self) { return Truth(M(self, var_visible)) && !Truth(M(self, var_deactivated)); }

double MouseX(CInstance* self, CInstance* other)
{
    const RValue device = Real(0);
    return Call(fn_device_mouse_x_to_gui, self, other, {&device}).AsReal();
}
double MouseY(CInstance* self, CInstance* other)
{
    const RValue device = Real(0);
    return Call(fn_device_mouse_y_to_gui, self, other, {&device}).AsReal();
}

// Script code run by the hit test (a method that is not the base's own, a
// comparator of another kind): what was worked out natively before it may
// have changed.
thread_local uint64_t s_scriptCalls = 0;

RValue CallScript(const RValue& target, const NameSlot& slot, CInstance* self)
{
    // Counted before the call, so whatever was noted under the old count is already out of date
    // when the script code starts, also for a hit test that the script itself runs.
    ++s_scriptCalls;
    return CallMember(target, slot, self);
}

// Field(object, slot).AsReal(), read in place.
double Number(const RValue& object, const NameSlot& slot)
{
    // A missing member reads as undefined converted to a number, which is what the Field form
    // gives.
    const RValue* v = Peek(object, slot);
    return v ? v->AsReal() : RValue::Undefined().AsReal();
}

// The base's comparator over two arrays of numbers, without its calls:
// false when the comparator must be called.
bool NativeCompareDepth(const RValue& comparator, const RValue* pa, const RValue* pb, int& order)
{
    // Goes native only when the comparator is the compiled _compareDepthArrays and both depths are
    // real arrays. A replaced comparator must be called, since its order may differ.
    if (comparator.Kind() == VALUE_OBJECT && comparator.obj && comparator.obj->IsMethod() &&
        static_cast<CScriptRef*>(comparator.obj)->compiledFunction == quibase::_compareDepthArrays && pa && pb &&
        pa->Kind() == VALUE_ARRAY && pb->Kind() == VALUE_ARRAY && pa->arr && pb->arr) {
        const int la = pa->arr->Length(), lb = pb->arr->Length();
        bool numbers = true;
        // Compares item by item like words in a dictionary: [0, 2] against [0, 3] gives -1. A
        // non-number met before the first difference gives the pair up to the comparator; one
        // after it is not looked at.
        for (int i = 0; numbers && i < std::min(la, lb); ++i) {
            const RValue* x = pa->arr->ItemAt(i);
            const RValue* y = pb->arr->ItemAt(i);
            if (x->kind != VALUE_REAL || y->kind != VALUE_REAL) {
                numbers = false;
                break;
            }
            if (Greater(*x, *y))
                return order = 1, true;
            if (Less(*x, *y))
                return order = -1, true;
        }
        // The common items are equal, so the longer array is the greater: [0, 2, 1] comes after
        // [0, 2], which places a deeper path above its own prefix.
        if (numbers)
            return order = la > lb ? 1 : la < lb ? -1 : 0, true;
    }
    return false;
}
// The depth order of two elements through the root's comparator, given
// their depth arrays as Peek finds them.
int CompareDepth(CInstance* self, const RValue& comparator, const RValue* pa, const RValue* pb)
{
    if (int order = 0; NativeCompareDepth(comparator, pa, pb, order))
        return order;
    // Copies the arrays before calling, since the comparator is script code and may change the
    // members that pa and pb point into.
    const RValue da = pa ? *pa : RValue::Undefined(), db = pb ? *pb : RValue::Undefined();
    ++s_scriptCalls;
    return int(CallValue(comparator, self, nullptr, {&da, &db}).AsReal());
}
int CompareDepth(CInstance* self, const RValue& comparator, const RValue& a, const RValue& b)
{
    return CompareDepth(self, comparator, Peek(a, var_depth_array), Peek(b, var_depth_array));
}

// The stable sort of render by the root's comparator. With the base's
// comparator and depth arrays of numbers throughout, each element's array is
// read once and compared natively, as CompareDepth does.
void SortByDepth(CInstance* self, const RValue& comparator, std::vector<RValue>& elements)
{
    // The same test as in NativeCompareDepth, made once for the whole list instead of once per
    // pair.
    const bool base = comparator.Kind() == VALUE_OBJECT && comparator.obj && comparator.obj->IsMethod() &&
                      static_cast<CScriptRef*>(comparator.obj)->compiledFunction == quibase::_compareDepthArrays;
    // Plain pointers to the depth arrays. They stay valid because elements keeps the structs
    // referenced and the native paths below run no script code that could replace an array.
    std::vector<const ValueArray*> keys;
    keys.reserve(elements.size());
    bool numbers = base;
    for (size_t i = 0; numbers && i < elements.size(); ++i) {
        const RValue* depth = Peek(elements[i], var_depth_array);
        if (!depth || depth->Kind() != VALUE_ARRAY || !depth->arr) {
            numbers = false;
            break;
        }
        const ValueArray* key = depth->arr;
        for (int32_t k = 0; numbers && k < key->length; ++k)
            numbers = key->items[k].kind == VALUE_REAL;
        keys.push_back(key);
    }
    // One missing array, one item of another kind or a replaced comparator sends the whole list
    // through CompareDepth. It can call script code, so this path holds no pointers between
    // comparisons.
    if (!numbers) {
        std::stable_sort(elements.begin(), elements.end(), [&](const RValue& a, const RValue& b) {
            return CompareDepth(self, comparator, a, b) < 0;
        });
        return;
    }
    // The order of NativeCompareDepth as a strict less-than over indices, for keys that do not
    // pack.
    auto before = [&](size_t a, size_t b) {
        const ValueArray* x = keys[a];
        const ValueArray* y = keys[b];
        const int32_t n = std::min(x->length, y->length);
        for (int32_t i = 0; i < n; ++i) {
            if (Greater(x->items[i], y->items[i]))
                return false;
            if (Less(x->items[i], y->items[i]))
                return true;
        }
        return x->length < y->length;
    };
    // Keys of at most eight whole numbers within +-32767 compare exactly, as
    // one 128-bit number each: a field per item (value + 32768, 0 past the
    // end, so a prefix orders first). Sorted with the index as the tie
    // break, the order is the stable sort's.
    using Packed = unsigned __int128;
    std::vector<std::pair<Packed, size_t>> packed;
    packed.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        const ValueArray* key = keys[i];
        // Eight fields of 16 bits fill the 128 bits. Leaving the loop early makes packed shorter
        // than keys, which is the sign tested below.
        if (key->length > 8)
            break;
        Packed p = 0;
        bool fits = true;
        for (int32_t k = 0; fits && k < key->length; ++k) {
            const double v = key->items[k].real;
            // The range is tested before the cast, so the cast to int32_t stays defined, and NaN
            // fails at the first comparison. The lowest allowed value, -32767, becomes field 1,
            // which keeps 0 free for "no item here".
            fits = v >= -32767 && v <= 32767 && v == double(int32_t(v));
            p = (p << 16) | Packed(uint16_t(fits ? int32_t(v) + 32768 : 0));
        }
        if (!fits)
            break;
        // Moves the fields to the top so that the first item weighs most. [1, -2] gives the fields
        // 32769 and 32766, then a shift by 96 bits. Length 8 needs no shift, and length 0 is left
        // out because shifting by 128 bits is undefined.
        if (key->length > 0 && key->length < 8)
            p <<= 16 * (8 - key->length);
        packed.emplace_back(p, i);
    }
    if (packed.size() == keys.size()) {
        // Pairs compare by key and then by index, so equal depths stay in the order they came in
        // although std::sort is not stable.
        std::sort(packed.begin(), packed.end());
        std::vector<RValue> sorted;
        sorted.reserve(elements.size());
        for (const auto& entry : packed)
            sorted.push_back(elements[entry.second]);
        elements.swap(sorted);
        return;
    }
    // Some key did not pack: sort indices with the item-wise comparison instead. Sorting indices
    // rather than elements keeps keys lined up with the original positions.
    std::vector<size_t> order(elements.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), before);
    std::vector<RValue> sorted;
    sorted.reserve(elements.size());
    for (size_t i : order)
        sorted.push_back(elements[i]);
    elements.swap(sorted);
}

// Whether the member resolves to the base's own method. A class's static
// struct answers the same for all its elements: within one hit test the
// answers of the last few are kept (an element and its ancestors are of
// different classes).
constexpr int kKnownClasses = 4;
// A small ring of answers for one method: proto and native belong together by index, and next is
// the entry to be overwritten. An empty entry has a null proto and cannot match, because lookups
// are made only with a non-null one.
struct KnownMethods {
    ZRObjectBase* proto[kKnownClasses];
    bool native[kKnownClasses];
    int next;
};
thread_local KnownMethods s_known[2];

// Run at the start of each hit test. Between two tests script code may have changed a static
// struct, or another one may have come to lie at the same address.
void ForgetMethods()
{
    s_known[0] = s_known[1] = KnownMethods{};
}

// lacks: the caller knows the object holds no such member itself.
[[gnu::noinline]] bool FindBaseMethod(ZRObjectBase* object, const NameSlot& slot, CompiledScriptFunction function,
                                      bool lacks)
{
    // Table 0 belongs to isMouseHoveredExc and table 1 to isMouseHoveredParents. A third method
    // would share table 1 and get wrong answers, so it needs a table of its own.
    KnownMethods& known = s_known[&slot == &var_isMouseHoveredExc ? 0 : 1];
    // An element that holds the member itself may differ from its class. Such an answer is neither
    // taken from the table nor put into it.
    const bool own = !lacks && object->FindSlot(slot.id) != nullptr;
    ZRObjectBase* proto = object->protoObject;
    if (!own && proto)
        for (int i = 0; i < kKnownClasses; ++i)
            if (known.proto[i] == proto)
                return known.native[i];
    const RValue* method = nullptr;
    // Walks the chain as a member read would: the element first, then each static struct, stopping
    // at the first one that holds the name.
    for (ZRObjectBase* o = object; o && !method; o = o->protoObject)
        method = o->FindSlot(slot.id);
    const bool native = method && method->Kind() == VALUE_OBJECT && method->obj && method->obj->IsMethod() &&
                        static_cast<CScriptRef*>(method->obj)->compiledFunction == function;
    if (!own && proto) {
        known.proto[known.next] = proto;
        known.native[known.next] = native;
        // After four classes the oldest entry is replaced.
        known.next = (known.next + 1) % kKnownClasses;
    }
    return native;
}
// The same, a known class's answer inline.
[[gnu::always_inline]] inline bool IsBaseMethod(ZRObjectBase* object, const NameSlot& slot,
                                                CompiledScriptFunction function, bool lacks = false)
{
    // The shortcut needs the caller's word that the element has no such member itself. Without it
    // the search in FindBaseMethod decides.
    if (ZRObjectBase* proto = object->protoObject; lacks && proto) {
        const KnownMethods& known = s_known[&slot == &var_isMouseHoveredExc ? 0 : 1];
        for (int i = 0; i < kKnownClasses; ++i)
            if (known.proto[i] == proto)
                return known.native[i];
    }
    return FindBaseMethod(object, slot, function, lacks);
}

// The members the hover test reads of each element, kept per element.
enum HitMember {
    // The order is the index into the slot list of HitSlots, so a new member has to be added at
    // the same place in both.
    kHitVisible, kHitIgnore, kHitX, kHitY, kHitWidth, kHitHeight, kHitParent, kHitExc, kHitParents, kHitDepth,
    kHitMembers
};
using HitCache = qui::SlotCache<kHitMembers>;
HitCache& HitSlots()
{
    static HitCache slots({&var_visible, &var_ignore_mouse, &var_x, &var_y, &var_width, &var_height, &var_parent,
                           &var_isMouseHoveredExc, &var_isMouseHoveredParents, &var_depth_array});
    return slots;
}
// The element holds no such member itself, as its kept slots say.
bool Lacks(const HitCache::View& view, HitMember member) { return view.sure && !view.slots[member]; }
// Truth(Field(e, member)) of a struct e.
bool HitFlag(const RValue& e, HitMember member)
{
    // A member that is not found counts as false.
    const RValue* v = HitSlots().Read(e.obj, member);
    return v && Truth(*v);
}

// The members the redraw's search reads of each element, kept per element.
enum RectMember { kRectId, kRectX, kRectY, kRectWidth, kRectHeight, kRectMembers };
qui::SlotCache<kRectMembers>& RectSlots()
{
    // In the order of RectMember, which indexes it.
    static qui::SlotCache<kRectMembers> slots({&var_element_id, &var_x, &var_y, &var_width, &var_height});
    return slots;
}

// The members the redraw reads of each element and of its parents, kept per
// struct; valid until script code runs.
enum DrawMember {
    // In the order of the list in DrawSlots. Values read through these slots must be taken before
    // an element's draw method runs.
    kDrawVisible, kDrawInRegion, kDrawDestroyed, kDrawParent, kDrawClips, kDrawX, kDrawY, kDrawWidth, kDrawHeight,
    kDrawMethod, kDrawMembers
};
qui::SlotCache<kDrawMembers>& DrawSlots()
{
    static qui::SlotCache<kDrawMembers> slots({&var_visible, &var_is_visible_in_region, &var_is_destroyed, &var_parent,
                                               &var_draw_content_in_cutted_region, &var_x, &var_y, &var_width,
                                               &var_height, &var_draw});
    return slots;
}
RValue* const* DrawSlotsOf(const RValue& e)
{
    // Null for anything but a struct, which makes DrawRead fall back to Peek.
    return e.Kind() == VALUE_OBJECT && e.obj ? DrawSlots().Of(e.obj) : nullptr;
}
// Peek(e, slot), through e's kept slot where it holds the member itself.
const RValue* DrawRead(const RValue& e, RValue* const* kept, DrawMember member, const NameSlot& slot)
{
    return kept && kept[member] ? kept[member] : Peek(e, slot);
}
bool DrawFlag(const RValue& e, RValue* const* kept, DrawMember member, const NameSlot& slot)
{
    const RValue* v = DrawRead(e, kept, member, slot);
    return v && Truth(*v);
}
// Field(e, slot).AsReal().
double DrawNumber(const RValue& e, RValue* const* kept, DrawMember member, const NameSlot& slot)
{
    // Reads a missing member as undefined converted to a number, as Number does for the hit test.
    const RValue* v = DrawRead(e, kept, member, slot);
    return v ? v->AsReal() : RValue::Undefined().AsReal();
}

// isMouseHoveredExc of the element base without the call where the member
// is still the base's own and the box is in numbers: -1 when it must be
// asked.
// view: the element's kept slots when the caller just took them.
[[gnu::always_inline]] inline int NativeHover(const RValue& e, double mx, double my, bool visible = false,
                                             const HitCache::View* view = nullptr)
{
    // A caller that has just taken the slots passes them in, which saves finding them a second
    // time.
    const HitCache::View own = view ? *view : HitSlots().Take(e.obj);
    // Must come before the visible test: a replaced method may answer true even for an invisible
    // element, so nothing may be decided natively for it.
    if (!IsBaseMethod(e.obj, var_isMouseHoveredExc, quibase::isMouseHoveredExc, Lacks(own, kHitExc)))
        return -1;
    if (!visible && !HitFlag(e, kHitVisible))
        return 0;
    // A box member the element holds itself is read in place.
    RValue* const* kept = own.slots;
    const RValue *x = kept[kHitX] ? kept[kHitX] : Peek(e, var_x), *y = kept[kHitY] ? kept[kHitY] : Peek(e, var_y);
    const RValue *w = kept[kHitWidth] ? kept[kHitWidth] : Peek(e, var_width);
    const RValue *h = kept[kHitHeight] ? kept[kHitHeight] : Peek(e, var_height);
    // One test for four kinds: a plain real has kind 0, so the combined value equals VALUE_REAL
    // only when all four are reals. Anything else is left to the method.
    if (!x || !y || !w || !h || (x->kind | y->kind | w->kind | h->kind) != VALUE_REAL)
        return -1;
    // Both ends are included, hence the - 1: with x = 100 and width = 50 the mouse is inside from
    // 100 to 149, and an element starting at 150 does not share a pixel column with it.
    return mx >= x->real && mx <= x->real + w->real - 1 && my >= y->real && my <= y->real + h->real - 1;
}

// The answer for the ancestors above an element, kept for its siblings while
// it was worked out natively and no script code ran since.
struct ParentsAnswer {
    // The answer holds for elements whose parent is this struct, and only while calls equals
    // s_scriptCalls. _getTopmostElement resets it at the start, since the mouse may have moved
    // since the last test.
    ZRObjectBase* parent = nullptr;
    uint64_t calls = 0;
    bool hovered = false;
};
thread_local ParentsAnswer s_parents;

// Values of a grid cell read in place while no script code can run, which
// may change the cell; copied out before any does.
struct CellValue {
    // Set while the value is still read from the cell; it then takes precedence over held.
    const RValue* at = nullptr;
    RValue held = RValue::Undefined();
    // To be called before any script call. Afterwards Get returns the copy, so a reference taken
    // from Get earlier must be fetched again. A second call does nothing.
    void Hold()
    {
        if (at) {
            held = *at;
            at = nullptr;
        }
    }
    const RValue& Get() const { return at ? *at : held; }
};
// The hover test's element and the best one so far.
struct CellPins {
    // Both are held together, because a script call made for the element may just as well change
    // the cell entry that best points at.
    CellValue element, best;
    void Hold()
    {
        element.Hold();
        best.Hold();
    }
};

// isMouseHoveredExc() and isMouseHoveredParents() of pins.element, which the
// caller found visible: the element and each ancestor below the top,
// natively while both are the base's own methods. own: the element's own
// NativeHover answer, just taken; taken: the element's kept slots, taken
// with that answer (no script code ran since).
[[gnu::always_inline]] inline bool HoveredWithParents(CInstance* self, CellPins& pins, double mx, double my, int own, const HitCache::View& taken)
{
    if (own == 0)
        return false;
    // The box could not be judged natively. The entry is copied first, then the element's own
    // method decides.
    if (own < 0) {
        pins.Hold();
        if (!Truth(CallScript(pins.element.Get(), var_isMouseHoveredExc, self)))
            return false;
    }
    const RValue& e = pins.element.Get();
    // No script code ran since the slots were taken when own was answered natively.
    const HitCache::View view = own > 0 ? taken : HitSlots().Take(e.obj);
    // A replaced isMouseHoveredParents may test something else than the boxes, so it answers for
    // the whole chain. After Hold the element is read through pins again, because e may refer to
    // the cell entry.
    if (!IsBaseMethod(e.obj, var_isMouseHoveredParents, quibase::isMouseHoveredParents, Lacks(view, kHitParents))) {
        pins.Hold();
        return Truth(CallScript(pins.element.Get(), var_isMouseHoveredParents, self));
    }
    const RValue* up = HitSlots().Read(view, e.obj, kHitParent);
    // No parent means there is nothing above to be clipped by, so the element counts as hovered. A
    // parent of some other kind is left to the method.
    if (!up || up->Kind() != VALUE_OBJECT) {
        if (!up || IsUndefined(*up))
            return true;
        pins.Hold();
        return Truth(CallScript(pins.element.Get(), var_isMouseHoveredParents, self));
    }
    // Siblings often follow each other in a cell. When the last walk began at the same parent and
    // no script code ran since, its result is taken as it is.
    if (s_parents.parent == up->obj && s_parents.calls == s_scriptCalls)
        return s_parents.hovered;
    // A counted copy keeps the parent alive through the script calls of the walk, and its address
    // is the key stored at the end.
    const RValue first = *up;
    const uint64_t before = s_scriptCalls;
    bool hovered = true;
    // The box of an ancestor is tested only after it is known to have a parent itself, so the top
    // one is not tested. For a button in a panel in the root, the panel is tested, and the walk
    // then ends at the root with hovered still true.
    for (RValue at = first;;) {
        // An ancestor with its own version answers for itself and for everything above it, so the
        // walk stops here.
        if (!IsBaseMethod(at.obj, var_isMouseHoveredParents, quibase::isMouseHoveredParents)) {
            pins.Hold();
            hovered = Truth(CallScript(at, var_isMouseHoveredParents, self));
            break;
        }
        const RValue parent = Field(at, var_parent);
        if (parent.Kind() != VALUE_OBJECT) {
            if (!IsUndefined(parent)) {
                pins.Hold();
                hovered = Truth(CallScript(at, var_isMouseHoveredParents, self));
            }
            break;
        }
        // Here the visible member is read as well, so a hidden ancestor hides what is inside it.
        const int answer = NativeHover(at, mx, my);
        if (answer < 0) {
            pins.Hold();
            if (!Truth(CallScript(at, var_isMouseHoveredExc, self))) {
                hovered = false;
                break;
            }
        } else if (answer == 0) {
            hovered = false;
            break;
        }
        at = parent;
    }
    // Kept only for a purely native walk. Once script code ran, members along the chain may have
    // changed, and the same walk could end differently.
    if (s_scriptCalls == before)
        s_parents = {first.obj, s_scriptCalls, hovered};
    return hovered;
}

// An active drag ended: the element leaves its dragging look.
void EndDrag(CInstance* self)
{
    const RValue dragged = M(self, var_dragging_element);
    if (IsUndefined(dragged))
        return;
    // The flag falls before the event, but the root's dragging_element is cleared after it. A
    // drag_end handler therefore still finds the element there, no longer marked as dragging.
    SetField(dragged, var_is_dragging, False());
    Dispatch(self, dragged, str::QuiMain_drag_end);
    SetM(self, var_dragging_element, RValue::Undefined());
}

void RemoveFocusOf(CInstance* self)
{
    const RValue focused = M(self, var_element_in_focus);
    // The element's own removeFocus runs first and the root's record is cleared after it. With
    // nothing in focus this just writes undefined again.
    if (focused.Kind() == VALUE_OBJECT)
        CallMember(focused, var_removeFocus, self);
    SetM(self, var_element_in_focus, RValue::Undefined());
}

}  // namespace

namespace qui {

bool InheritEnter(CInstance* self, CInstance* other, const char* className, ZRObjectBase*& statics,
                  CompiledScriptFunction parent, int argc, RValue** args)
{
    // True on the first construction of the class. The caller then fills statics, which must
    // happen after the links below are in place.
    const bool first = ConstructorEnter(self, className, statics);
    Struct_BeginNew();
    RValue ignored = RValue::Undefined();
    // The parent constructor runs on the same struct and leaves its own static struct as the
    // prototype, which is read just below.
    parent(self, other, ignored, argc, args);
    ZRObjectBase* object = Self(self);
    ZRObjectBase* parentStatics = object ? object->protoObject : nullptr;
    // Links the class's statics to the parent's, once: later constructions find the link already
    // there. The test statics != parentStatics keeps a struct from becoming its own prototype,
    // which would make member searches endless.
    if (statics && parentStatics && statics != parentStatics && statics->protoObject != parentStatics) {
        statics->protoObject = parentStatics;
        GC_WriteBarrier(statics, parentStatics);
    }
    // The new struct is moved from the parent's statics to the class's own. For a root the chain
    // is now the struct, QuiMain's statics, then QuiBase's, so a QuiMain method hides one of the
    // same name in the base.
    if (object) {
        object->protoObject = statics;
        GC_WriteBarrier(object, statics);
    }
    return first;
}

}  // namespace qui

// A queued redraw rectangle.
RValue& QuiMain_struct20(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___20@_addRedrawRect@QuiMain@QuiMain");
    static ZRObjectBase* statics = nullptr;
    // The fields take the arguments by position, so _addRedrawRect must pass left, top, right,
    // bottom in this order.
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_QuiMain_struct20), "___struct___20", statics,
                       {FromArgument(var_x1), FromArgument(var_y1), FromArgument(var_x2), FromArgument(var_y2)});
}

// The "dragging" event's data: where the element would go and the mouse.
RValue& QuiMain_struct21(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___21@update@QuiMain@QuiMain");
    static ZRObjectBase* statics = nullptr;
    // Also filled by position: update passes the new x and y first, then the mouse x and y.
    return LiteralBody(self, result, argc, args, Manifest_OwnSlot(kEntry_QuiMain_struct21), "___struct___21", statics,
                       {FromArgument(var_new_x), FromArgument(var_new_y), FromArgument(var_mouse_x), FromArgument(var_mouse_y)});
}

namespace {

// _getElementsInRect's search: the elements of the grid cells the rectangle
// covers whose box overlaps it, each once, in cell order.
void ElementsInRect(CInstance* self, CInstance* other, double x1, double y1, double x2, double y2,
                    std::vector<RValue>& found)
{
    const RValue grid = M(self, var__screen_grid);
    // Ids of the elements already found. An element lies in the list of each cell it covers, so a
    // box across a cell border would otherwise be returned twice.
    std::vector<double> seen;
    // Both ends are included: a rectangle from x = 500 to 600 visits columns 0 and 1. Cells
    // outside the grid have no array and are skipped.
    for (double i = std::floor(x1 / kCell); i <= std::floor(x2 / kCell); ++i)
        for (double j = std::floor(y1 / kCell); j <= std::floor(y2 / kCell); ++j) {
            const RValue cell = Cell(self, other, grid, CellKey(i, j));
            if (!IsArray(cell))
                continue;
            const int64_t n = int64_t(Length(cell).AsReal());
            // The size of the first filled cell serves as the first guess; further cells grow the
            // vectors as needed.
            if (found.empty()) {
                found.reserve(size_t(n));
                seen.reserve(size_t(n));
            }
            if (n > 0 && cell.arr->owner == 0)
                cell.arr->owner = CurrentArrayOwner;  // as At's read marks it
            for (int64_t k = 0; k < n; ++k) {
                // No script code runs here: plain items are read in place.
                const RValue* item = cell.arr->ItemAt(int(k));
                RValue read;
                // An entry that is a property object is not the element itself, so it is read
                // through At, and read keeps the result alive for this turn of the loop.
                if (item->Kind() == VALUE_OBJECT && item->obj && item->obj->objectKind == OBJECT_KIND_PROPERTY) {
                    read = At(cell, Real(double(k)));
                    item = &read;
                }
                const RValue& e = *item;
                // An element's own members are read through its kept slots.
                RValue* const* kept = e.Kind() == VALUE_OBJECT && e.obj ? RectSlots().Of(e.obj) : nullptr;
                auto number = [&](RectMember member, const NameSlot& slot) {
                    return kept && kept[member] ? kept[member]->AsReal() : Number(e, slot);
                };
                const double id = number(kRectId, var_element_id);
                if (std::find(seen.begin(), seen.end(), id) != seen.end())
                    continue;
                const double x = number(kRectX, var_x), y = number(kRectY, var_y);
                const double w = number(kRectWidth, var_width), h = number(kRectHeight, var_height);
                // Strict comparisons, so boxes that only touch do not count: an element from x =
                // 100 with width 50 is not found for a rectangle starting at 150. Visibility is
                // not looked at here; render sorts hidden elements out.
                if (x < x2 && x + w > x1 && y < y2 && y + h > y1) {
                    found.push_back(e);
                    seen.push_back(id);
                }
            }
        }
}

// Whether the value is an unbound method of the compiled function, or one
// bound to self.
bool IsOwnMethod(const RValue& method, CompiledScriptFunction function, CInstance* self)
{
    // Lets render replace a call by its native body. Anything that is not a method, or is a method
    // of another function, must go through the normal call.
    if (method.Kind() != VALUE_OBJECT || !method.obj || !method.obj->IsMethod())
        return false;
    const auto* ref = static_cast<const CScriptRef*>(method.obj);
    // A method bound to some other struct would search that struct's grid, so it does not qualify.
    return ref->compiledFunction == function &&
           (ref->boundSelf.Kind() != VALUE_OBJECT || ref->boundSelf.obj == Self(self));
}

}  // namespace

namespace quimain {

// ---- Handlers ----

RValue& onSizeUpdate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_size_update);
    const RValue& element = Arg(argc, args, 0);
    // Works on the element given with the event, or on the struct the handler is bound to when
    // none is given.
    CallMember(element.Kind() == VALUE_OBJECT ? element : SelfValue(self), var__recalculateScreenGrid, self);
    return Done(result);
}

RValue& onDestroy(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_destroy);
    const RValue root = Arg(argc, args, 0).Kind() == VALUE_OBJECT ? Arg(argc, args, 0) : SelfValue(self);
    // Read before anything is cleared, as the member is the only handle to the surface here. It is
    // still -1 if the root was never rendered, hence the exists test.
    const RValue surface = Field(root, var_ui_screen_surface);
    if (Truth(Call(fn_surface_exists, self, other, {&surface})))
        Call(fn_surface_free, self, other, {&surface});
    if (root.Kind() == VALUE_OBJECT)
        ForgetTiles(root.obj);
    // The values left behind are ones the other methods check for: update and render skip lists
    // that are not arrays, Cell returns undefined for a missing grid, and getElement then just
    // warns.
    SetField(root, var_pre_draw_list, Real(-1));
    SetField(root, var_element_in_focus, RValue::Undefined());
    SetField(root, var_dragging_element, RValue::Undefined());
    SetField(root, var_active_animations, Real(-1));
    SetField(root, var__screen_grid, RValue::Undefined());
    SetField(root, var_element_names, RValue::Undefined());
    SetGlobal(var_qui_element_count, Real(0));
    SetGlobal(var_qui_id_count, Real(0));
    SetGlobal(var_qui_max_z, Real(0));
    return Done(result);
}

// ---- Shared methods ----

RValue& _recalculateScreenGrid(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(_recalculateScreenGrid);
    const RValue grid = M(self, var__screen_grid);
    if (grid.Kind() != VALUE_OBJECT)
        return ReturnSelf(result, self);
    // A GUI of 1920 x 1080 has ceil(3.75) = 4 columns and ceil(2.11) = 3 rows, so the keys run
    // from 0_0 to 3_2.
    const double columns = std::ceil(Call(fn_display_get_gui_width, self, other).AsReal() / kCell);
    const double rows = std::ceil(Call(fn_display_get_gui_height, self, other).AsReal() / kCell);
    for (double i = 0; i < columns; ++i)
        for (double j = 0; j < rows; ++j) {
            const RValue key = CellKey(i, j);
            // Only missing cells are made. Existing arrays keep their elements, so this can run
            // again after each size change without elements having to be entered anew.
            if (!IsArray(Cell(self, other, grid, key))) {
                const RValue cell = NewArray();
                Call(fn_variable_struct_set, self, other, {&grid, &key, &cell});
            }
        }
    return ReturnSelf(result, self);
}

RValue& animate(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(animate);
    const RValue& target = Arg(argc, args, 0);
    const RValue& property = Arg(argc, args, 1);
    RValue easing = Arg(argc, args, 4);
    // The global Ease struct must exist by now; the constructor calls _quiInitEaseFunctions for
    // that.
    if (IsUndefined(easing))
        easing = Field(Global(var_Ease), var_OutQuad);
    const RValue list = M(self, var_active_animations);
    // Looks for a running tween of the same property on the same target and drops it, so that two
    // tweens never write one property in turn. One match is enough, because each call removes the
    // old one before adding the new.
    for (RValue i = Length(list) - Real(1); GreaterEqual(i, Real(0)); i = i - Real(1)) {
        const RValue tween = At(list, i);
        if (Same(Field(tween, var_target), target) && Same(Field(tween, var_property), property)) {
            const RValue one = Real(1);
            Call(fn_array_delete, self, other, {&list, &i, &one});
            break;
        }
    }
    // The tween is returned as well as queued, so the caller can go on to set it up. It is first
    // stepped when update reaches the animation list.
    result = New(Global(var_QuiTween), self, other, {&target, &property, &Arg(argc, args, 2), &Arg(argc, args, 3), &easing});
    Call(fn_array_push, self, other, {&list, &result});
    return result;
}

RValue& displayFocusedElement(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(displayFocusedElement);
    SetM(self, var_display_focused_element, Arg(argc, args, 0));
    return Done(result);
}

RValue& isInteractingMouse(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(isInteractingMouse);
    // Reads the element found by the last update; no new hit test is made here.
    result = RValue::Bool(Active(self) && !IsUndefined(M(self, var_topmost_hovered_element)));
    return result;
}

RValue& isInteractingKeyboard(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(isInteractingKeyboard);
    result = RValue::Bool(Active(self) && Truth(M(self, var_waiting_for_keyboard_input)));
    return result;
}

RValue& isInteracting(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(isInteracting);
    // Both questions go through the members, so a replaced method is respected. The mouse is asked
    // only when the keyboard answer is false.
    const RValue me = SelfValue(self);
    if (Truth(CallMember(me, var_isInteractingKeyboard, self)))
        return result = True();
    result = RValue::Bool(Truth(CallMember(me, var_isInteractingMouse, self)));
    return result;
}

RValue& getElement(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(getElement);
    const RValue names = M(self, var_element_names);
    const RValue& name = Arg(argc, args, 0);
    // After the root is destroyed element_names is undefined, so the kind is tested before the
    // lookup.
    if (names.Kind() == VALUE_OBJECT && Truth(Call(fn_variable_struct_exists, self, other, {&names, &name}))) {
        result = Call(fn_variable_struct_get, self, other, {&names, &name});
        return result;
    }
    const RValue format = str::QuiMain_elementNotFound;
    Warn(self, Call(fn_string, self, other, {&format, &name}));
    // A caller gets -1, not undefined, for an unknown name, after the warning has been given.
    return result = Real(-1);
}

RValue& _addFlexUpdate(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(_addFlexUpdate);
    const RValue queue = M(self, var_elements_to_update_flex);
    const RValue& element = Arg(argc, args, 0);
    // array_unique keeps first occurrences: a present element stays put.
    const int64_t n = int64_t(Length(queue).AsReal());
    for (int64_t i = 0; i < n; ++i)
        if (Same(At(queue, Real(double(i))), element))
            return Done(result);
    // update takes entries from the end of the queue, so the element added last is laid out first.
    Call(fn_array_push, self, other, {&queue, &element});
    return Done(result);
}

RValue& _getTopmostElement(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(_getTopmostElement);
    const double mx = Arg(argc, args, 0).AsReal(), my = Arg(argc, args, 1).AsReal();
    const RValue grid = Field(M(self, var_main_ui), var__screen_grid);
    // The point chooses the cell: (600, 100) is in column 1, row 0. A point outside the grid names
    // a cell that does not exist, and the answer is undefined.
    const RValue cell = Cell(self, other, grid, CellKey(std::floor(mx / kCell), std::floor(my / kCell)));
    result = RValue::Undefined();
    if (!IsArray(cell))
        return result;
    const RValue comparator = M(self, var__compareDepthArrays);
    // The hover test reads the GUI mouse itself, whatever point was given.
    const double gx = MouseX(self, other), gy = MouseY(self, other);
    // Methods and ancestors' answers remembered from an earlier test are dropped first, since
    // scripts and the mouse may have moved on since then.
    ForgetMethods();
    s_parents = ParentsAnswer{};
    HitCache& slots = HitSlots();
    // Taken once: a handler's hit test of another cell may take the row
    // over, which only costs the entries being found again.
    HitCache::Row& row = slots.RowOf(cell.arr);
    // The cell's items are read in place until script code runs.
    CellPins pins;
    bool found = false;
    // best's depth array, read with no script code run since.
    const RValue* bestDepth = nullptr;
    // The value of s_scriptCalls when bestDepth was read. If the count has moved on, the pointer
    // may be stale and must be read again.
    uint64_t bestCalls = 0;
    const int64_t n = int64_t(Length(cell).AsReal());
    for (int64_t i = 0; i < n; ++i) {
        // The cell may change under a handler: read through its length.
        if (!cell.arr || i >= cell.arr->Length())
            break;
        // An entry that is not a struct is passed over rather than ending the search.
        const RValue* item = cell.arr->ItemAt(int(i));
        if (item->Kind() != VALUE_OBJECT || !item->obj)
            continue;
        const HitCache::View view = slots.TakeAt(row, size_t(i), item->obj);
        RValue* const* kept = view.slots;
        // An element without a visible member is skipped, while one without ignore_mouse is still
        // tested.
        const RValue* visible = kept[kHitVisible] ? kept[kHitVisible] : Peek(*item, var_visible);
        const RValue* ignore = kept[kHitIgnore] ? kept[kHitIgnore] : Peek(*item, var_ignore_mouse);
        if (!visible || !Truth(*visible) || (ignore && Truth(*ignore)))
            continue;
        // Off the mouse natively: nothing ran, nothing more to ask.
        const int own = NativeHover(*item, gx, gy, true, &view);
        if (own == 0)
            continue;
        // Pinned in place without a copy; the functions below call Hold before they run script
        // code.
        pins.element.at = item;
        // Noted before the parents are asked. As long as the count stays the same, the slots taken
        // above and the depth pointer are still good.
        const uint64_t calls = s_scriptCalls;
        if (!HoveredWithParents(self, pins, gx, gy, own, view))
            continue;
        const RValue& e = pins.element.Get();
        // The kept slot while no script code ran since it was taken.
        const RValue* depth =
            s_scriptCalls == calls && kept[kHitDepth] ? kept[kHitDepth] : Peek(e, var_depth_array);
        // Script code ran since best was chosen, so its depth array is fetched again before it is
        // compared.
        if (found && bestCalls != s_scriptCalls) {
            bestDepth = Peek(pins.best.Get(), var_depth_array);
            bestCalls = s_scriptCalls;
        }
        // The first of the descending sort: the greatest depth array.
        int order = 1;
        // When the comparison cannot be done natively both entries are copied out first, because
        // the comparator is script code. With nothing found yet, order keeps its 1 and the element
        // becomes the best.
        if (found && !NativeCompareDepth(comparator, depth, bestDepth, order)) {
            pins.Hold();
            order = CompareDepth(self, comparator, depth, bestDepth);
        }
        // Strictly greater: of two elements with equal depth the one earlier in the cell stays.
        if (order > 0) {
            const RValue& now = pins.element.Get();
            // While at is set, no script code has run for this element, so best may point into the
            // cell as well and drops its older copy. Otherwise the copy itself is passed on.
            if (pins.element.at) {
                pins.best.at = pins.element.at;
                if (!IsUndefined(pins.best.held))
                    pins.best.held = RValue::Undefined();
            } else {
                pins.best.held = now;
                pins.best.at = nullptr;
            }
            found = true;
            // The comparator may have run since depth was read, in which case the pointer is
            // looked up again through best.
            bestDepth = s_scriptCalls == calls ? depth : Peek(pins.best.Get(), var_depth_array);
            bestCalls = s_scriptCalls;
        }
    }
    return result = pins.best.Get();
}

RValue& _addRedrawRect(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(_addRedrawRect);
    const double a = Arg(argc, args, 0).AsReal(), b = Arg(argc, args, 1).AsReal();
    const double c = Arg(argc, args, 2).AsReal(), d = Arg(argc, args, 3).AsReal();
    // Callers may give the corners in either order; from here on x1 <= x2 and y1 <= y2.
    double x1 = std::min(a, c), y1 = std::min(b, d), x2 = std::max(a, c), y2 = std::max(b, d);
    const RValue queue = M(self, var_rectangles_to_redraw);
    std::vector<int64_t> absorbed;
    const int64_t n = int64_t(Length(queue).AsReal());
    for (int64_t i = 0; i < n; ++i) {
        const RValue r = At(queue, Real(double(i)));
        const double rx1 = Field(r, var_x1).AsReal(), ry1 = Field(r, var_y1).AsReal();
        const double rx2 = Field(r, var_x2).AsReal(), ry2 = Field(r, var_y2).AsReal();
        // Rectangles that overlap, touch or lie up to one pixel apart are joined. A new one from 0
        // to 10 and a queued one from 11 to 20 become 0 to 20, if the rows meet too. Later entries
        // are then tested against the grown rectangle.
        if (x1 <= rx2 + 1 && x2 >= rx1 - 1 && y1 <= ry2 + 1 && y2 >= ry1 - 1) {
            x1 = std::min(x1, rx1);
            y1 = std::min(y1, ry1);
            x2 = std::max(x2, rx2);
            y2 = std::max(y2, ry2);
            absorbed.push_back(i);
        }
    }
    const RValue one = Real(1);
    // Deleted from the highest index down, because each deletion moves the entries after it: with
    // 1 and 3 absorbed, removing 1 first would turn 3 into 2.
    for (auto it = absorbed.rbegin(); it != absorbed.rend(); ++it) {
        const RValue index = Real(double(*it));
        Call(fn_array_delete, self, other, {&queue, &index, &one});
    }
    const RValue left = Real(x1), top = Real(y1), right = Real(x2), bottom = Real(y2);
    const RValue rect = StructLiteral(var____struct___20, QuiMain_struct20, self, other, {&left, &top, &right, &bottom});
    Call(fn_array_push, self, other, {&queue, &rect});
    return ReturnSelf(result, self);
}

RValue& _getElementsInRect(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(_getElementsInRect);
    const RValue& rect = Arg(argc, args, 0);
    const double x1 = Field(rect, var_x1).AsReal(), y1 = Field(rect, var_y1).AsReal();
    const double x2 = Field(rect, var_x2).AsReal(), y2 = Field(rect, var_y2).AsReal();
    result = NewArray();
    // The array form of the search for script callers. render takes the elements straight from
    // ElementsInRect unless this method was replaced.
    std::vector<RValue> found;
    ElementsInRect(self, other, x1, y1, x2, y2, found);
    for (const RValue& e : found)
        Call(fn_array_push, self, other, {&result, &e});
    return result;
}

// The grid overlay's font: the root style's font_debug, else the default.
RValue& _drawScreenGrid(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(_drawScreenGrid);
    // Colours are numbers in blue, green, red order: 255 is pure red, and 4235519 is 64 blue, 160
    // green and 255 red, an orange.
    const RValue one = Real(1), red = Real(255), orange = Real(4235519), zero = Real(0);
    Call(fn_draw_set_alpha, self, other, {&one});
    Call(fn_draw_set_colour, self, other, {&red});
    Call(fn_draw_set_halign, self, other, {&zero});
    Call(fn_draw_set_valign, self, other, {&zero});
    RValue font = Field(M(self, var_style), var_font_debug);
    if (IsNullish(font))
        font = Real(-1);
    Call(fn_draw_set_font, self, other, {&font});
    const double gw = Call(fn_display_get_gui_width, self, other).AsReal();
    const double gh = Call(fn_display_get_gui_height, self, other).AsReal();
    const double columns = std::ceil(gw / kCell), rows = std::ceil(gh / kCell);
    const RValue grid = M(self, var__screen_grid);
    // Runs one past the last column so that a closing line is drawn too. Cells there usually have
    // no array and show just their key.
    for (double i = 0; i <= columns; ++i) {
        const RValue x = Real(kCell * i), top = Real(0), bottom = Real(gh);
        Call(fn_draw_line, self, other, {&x, &top, &x, &bottom});
        for (double j = 0; j <= rows; ++j) {
            const RValue y = Real(kCell * j);
            // A horizontal line spans the whole width, so it is drawn in the first column only.
            if (i == 0) {
                const RValue left = Real(0), right = Real(gw);
                Call(fn_draw_line, self, other, {&left, &y, &right, &y});
            }
            const RValue key = CellKey(i, j);
            const RValue cell = Cell(self, other, grid, key);
            const RValue tx = Real(kCell * i + 2), ty = Real(kCell * j + 1);
            Call(fn_draw_text, self, other, {&tx, &ty, &key});
            const int64_t n = IsArray(cell) ? int64_t(Length(cell).AsReal()) : 0;
            // At most 18 names per cell, six pixels apart in alternating colours, each cut to 18
            // characters. The last one starts 13 + 6 * 17 = 115 pixels below the cell's top.
            for (int64_t k = 0; k < std::min<int64_t>(18, n); ++k) {
                Call(fn_draw_set_colour, self, other, {k % 2 == 0 ? &orange : &red});
                const RValue name = Field(At(cell, Real(double(k))), var_name);
                const RValue start = Real(1), count = Real(18);
                const RValue cut = Call(fn_string_copy, self, other, {&name, &start, &count});
                const RValue ny = Real(kCell * j + 13 + 6 * double(k));
                Call(fn_draw_text, self, other, {&tx, &ny, &cut});
            }
            Call(fn_draw_set_colour, self, other, {&red});
            // The line for the remaining count follows at 13 + 6 * 18 = 121 pixels, the place a
            // nineteenth name would take. A cell with 25 elements reports 7 more.
            if (n > 18) {
                const RValue format = str::QuiMain_moreElements, rest = Real(double(n - 18));
                const RValue text = Call(fn_string, self, other, {&format, &rest});
                const RValue ny = Real(kCell * j + 121);
                Call(fn_draw_text, self, other, {&tx, &ny, &text});
            }
        }
    }
    return Done(result);
}

// ---- The per-step pass ----

RValue& update(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(update);
    const RValue me = SelfValue(self);
    // The update inherited from the element base, kept by the constructor under this name because
    // update itself now leads here.
    CallMember(me, var_base_update, self);

    frame.Line(3);
    const double mx = MouseX(self, other), my = MouseY(self, other);
    // The right and lower edges are outside: with a width of 1920 the mouse counts up to just
    // below 1920.
    const bool inside = Active(self) && mx >= 0 && mx < M(self, var_width).AsReal() && my >= 0 &&
                        my < M(self, var_height).AsReal();
    if (inside) {
        const RValue prev = M(self, var_topmost_hovered_element);
        // While the button is down the dragged element stays the topmost one, even if the mouse
        // outruns its box or passes over something above it.
        if (!IsUndefined(M(self, var_dragging_element)) && Check(self, other, fn_mouse_check_button, 1)) {
            SetM(self, var_topmost_hovered_element, M(self, var_dragging_element));
        } else {
            const RValue x = Real(mx), y = Real(my);
            SetM(self, var_topmost_hovered_element, CallMember(me, var__getTopmostElement, self, {&x, &y}));
        }
        const RValue hovered = M(self, var_topmost_hovered_element);
        // The old element is told to leave before the new one is told of the mouse. Its is_pressed
        // is dropped as well, so pressing here and releasing elsewhere makes no click.
        if (!IsUndefined(prev) && !Same(prev, hovered)) {
            SetField(prev, var_is_mouse_hovered, False());
            SetField(prev, var_is_pressed, False());
            Dispatch(self, prev, str::QuiMain_mouse_leave);
        }
        // Read again, since the mouse_leave handler may have changed it.
        const RValue t = M(self, var_topmost_hovered_element);
        if (t.Kind() == VALUE_OBJECT && !Truth(Field(t, var_deactivated))) {
            frame.Line(20);
            if (!Truth(Field(t, var_is_mouse_hovered))) {
                SetField(t, var_is_mouse_hovered, True());
                Dispatch(self, t, str::QuiMain_mouse_enter);
            }
            if (Check(self, other, fn_mouse_check_button_pressed, 1)) {
                SetField(t, var_is_pressed, True());
                Dispatch(self, t, str::QuiMain_mouse_left_pressed);
                // The old focus is removed before the new element takes it, so no two elements
                // hold it at once. element_in_focus is set last and during setFocus is still
                // undefined.
                if (!Same(M(self, var_element_in_focus), t)) {
                    RemoveFocusOf(self);
                    CallMember(t, var_setFocus, self);
                    SetM(self, var_element_in_focus, t);
                }
                if (Truth(Field(t, var_can_drag))) {
                    SetField(t, var_is_dragging, True());
                    // Where inside the element it was grabbed: mouse x 130 on an element at 100
                    // gives the offset 30. When the mouse is at 150, the new position offered
                    // below is 150 - 30 = 120.
                    SetField(t, var_drag_offset_x, Real(mx) - Field(t, var_x));
                    SetField(t, var_drag_offset_y, Real(my) - Field(t, var_y));
                    // Set before the event so that a drag_start handler already finds the element
                    // here.
                    SetM(self, var_dragging_element, t);
                    Dispatch(self, t, str::QuiMain_drag_start);
                }
            }
            if (Check(self, other, fn_mouse_check_button, 1)) {
                // Sent on each step while the button is down, including the step of the press.
                Dispatch(self, t, str::QuiMain_mouse_left);
                if (Truth(Field(t, var_can_drag)) && !IsUndefined(M(self, var_dragging_element))) {
                    const RValue nx = Real(mx) - Field(t, var_drag_offset_x);
                    const RValue ny = Real(my) - Field(t, var_drag_offset_y);
                    // The event goes out only when the mouse moved since the last step of a drag.
                    // It carries a proposed position; nothing here moves the element, so that is
                    // up to its handler.
                    if (M(self, var_prev_mouse_x).AsReal() != mx || M(self, var_prev_mouse_y).AsReal() != my) {
                        const RValue atX = Real(mx), atY = Real(my);
                        const RValue data =
                            StructLiteral(var____struct___21, QuiMain_struct21, self, other, {&nx, &ny, &atX, &atY});
                        const RValue name = str::QuiMain_dragging;
                        CallMember(t, var__dispatchEvent, self, {&name, &data});
                    }
                    SetM(self, var_prev_mouse_x, Real(mx));
                    SetM(self, var_prev_mouse_y, Real(my));
                }
            }
            if (Check(self, other, fn_mouse_check_button_released, 1)) {
                Dispatch(self, t, str::QuiMain_mouse_left_released);
                // Tested after the mouse_left_released handlers, so one of them can suppress the
                // click by clearing is_pressed. The flag is set only if the press was on this
                // element and the mouse has not left it since.
                if (Truth(Field(t, var_is_pressed)))
                    Dispatch(self, t, str::QuiMain_click);
                SetField(t, var_is_pressed, False());
                EndDrag(self);
                const RValue focused = M(self, var_element_in_focus);
                // A release over an element other than the focused one takes the focus away, for
                // instance after pressing one element and letting go over another.
                if (!IsUndefined(focused) && !Same(focused, t))
                    RemoveFocusOf(self);
            }
            // Both directions send the same event without data, so a handler has to ask for the
            // direction itself.
            if (Truth(Call(fn_mouse_wheel_down, self, other)) || Truth(Call(fn_mouse_wheel_up, self, other)))
                Dispatch(self, t, str::QuiMain_mouse_wheel);
        } else {
            frame.Line(60);
            const RValue focused = M(self, var_element_in_focus);
            // Nothing usable is under the mouse, or the element there is deactivated. A press or
            // release then drops the focus and ends a running drag.
            if (!IsUndefined(focused) && (Check(self, other, fn_mouse_check_button_pressed, 1) ||
                                          Check(self, other, fn_mouse_check_button_released, 1))) {
                CallMember(focused, var_removeFocus, self);
                SetField(focused, var_is_pressed, False());
                SetM(self, var_element_in_focus, RValue::Undefined());
                EndDrag(self);
            }
        }
    } else {
        // The mouse is outside or the root takes no input: a drag ends without a release, and the
        // element last hovered can no longer become clicked.
        EndDrag(self);
        const RValue hovered = M(self, var_topmost_hovered_element);
        if (!IsUndefined(hovered))
            SetField(hovered, var_is_pressed, False());
    }

    frame.Line(70);
    // element_in_focus is read anew for each event, because the handler before may have moved or
    // dropped the focus. Dispatch ignores undefined.
    if (Active(self) && !IsUndefined(M(self, var_element_in_focus))) {
        if (Check(self, other, fn_keyboard_check, 1))
            Dispatch(self, M(self, var_element_in_focus), str::QuiMain_keyboard_input);
        if (Check(self, other, fn_keyboard_check_released, 1))
            Dispatch(self, M(self, var_element_in_focus), str::QuiMain_keyboard_release);
        // Key code 27 takes the focus away, after the input events, so the focused element still
        // sees the key.
        if (Check(self, other, fn_keyboard_check_pressed, 27) && !IsUndefined(M(self, var_element_in_focus)))
            RemoveFocusOf(self);
    }

    frame.Line(80);
    const RValue animations = M(self, var_active_animations);
    if (IsArray(animations)) {
        const RValue dt = GlobalRead(var_dt_steady);
        // Backwards, so that deleting a finished tween does not shift the ones still to be
        // stepped. One added by animate during the loop lands at the end and normally waits for
        // the next step.
        for (int64_t i = int64_t(Length(animations).AsReal()) - 1; i >= 0; --i) {
            const RValue index = Real(double(i));
            const RValue tween = At(animations, index);
            const RValue target = Field(tween, var_target);
            // The redraw is asked for before the tween is stepped, while the target still has its
            // old values.
            if (target.Kind() == VALUE_OBJECT)
                CallMember(target, var_updateMainUiSurface, self);
            // A false answer from the tween's update means it is finished, and it leaves the list.
            if (!Truth(CallMember(tween, var_update, self, {&dt}))) {
                const RValue one = Real(1);
                Call(fn_array_delete, self, other, {&animations, &index, &one});
            }
        }
    }

    frame.Line(90);
    // A change of the global debug mode alters what the root shows without any element changing,
    // so it has to ask for the redraw itself.
    if (!Equal(M(self, var_current_debug_mode), Global(var_qui_debug_mode))) {
        CallMember(me, var_updateMainUiSurface, self);
        SetM(self, var_current_debug_mode, Global(var_qui_debug_mode));
    }
    if (Truth(M(self, var_needs_update_flex))) {
        // Cleared before the layout runs, so that a request made during it is not lost but served
        // on the next step.
        SetM(self, var_needs_update_flex, False());
        CallMember(me, var__calculateLayout, self);
        const RValue node = M(self, var_flex_node);
        CallMember(me, var__updateFlex, self, {&node});
    }
    const RValue queue = M(self, var_elements_to_update_flex);
    if (IsArray(queue) && Greater(Length(queue), Real(0))) {
        // One layout calculation serves the whole queue; each element then only takes over its
        // results.
        CallMember(me, var__calculateLayout, self);
        // The length is read again each turn, so elements that _updateFlex adds meanwhile are
        // handled in the same step.
        while (Greater(Length(queue), Real(0))) {
            const RValue element = Call(fn_array_pop, self, other, {&queue});
            if (element.Kind() == VALUE_OBJECT) {
                const RValue node = Field(element, var_flex_node);
                CallMember(element, var__updateFlex, self, {&node});
            }
        }
    }
    return Done(result);
}

// ---- Drawing ----

RValue& render(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(render);
    const RValue me = SelfValue(self);
    // The caller's alpha, put back at the very end; the drawing in between assumes 1.
    const RValue alpha = Call(fn_draw_get_alpha, self, other);
    const RValue one = Real(1), zero = Real(0);
    Call(fn_draw_set_alpha, self, other, {&one});

    const RValue preDraw = M(self, var_pre_draw_list);
    // The length is read on each turn, since a preDraw hook may change the list.
    for (int64_t i = 0; IsArray(preDraw) && i < int64_t(Length(preDraw).AsReal()); ++i) {
        const RValue e = At(preDraw, Real(double(i)));
        const RValue hook = Field(e, var_preDraw);
        if (hook.Kind() == VALUE_OBJECT && Truth(Call(fn_is_method, self, other, {&hook})))
            CallMember(e, var_preDraw, self);
    }

    frame.Line(10);
    const RValue width = M(self, var_width), height = M(self, var_height);
    // The surface's state in place while the three built-ins are the runner's.
    const int32_t reads[3] = {fn_surface_exists.id, fn_surface_get_width.id, fn_surface_get_height.id};
    // read is true when the surface was found in place and sw and sh already hold its size. After
    // a new surface is created it is still false, so the size is looked up again below.
    bool exists = false, read = false;
    int32_t sw = 0, sh = 0;
    if (Surface_ReadSize(M(self, var_ui_screen_surface), reads, &exists, &sw, &sh))
        read = exists;
    else
        exists = Truth(Call(fn_surface_exists, self, other, {&M(self, var_ui_screen_surface)}));
    // Checked on every render because GameMaker surfaces can vanish at any time, for instance when
    // the display is reset. A new one has no usable content, so the full area is queued and all
    // tiles count as drawn.
    if (!exists) {
        SetM(self, var_ui_screen_surface, Call(fn_surface_create, self, other, {&width, &height}));
        CallMember(me, var__addRedrawRect, self, {&zero, &zero, &width, &height});
        TilesOf(Self(self)).Reset(width.AsReal(), height.AsReal());
    }
    const RValue surface = M(self, var_ui_screen_surface);
    bool fits;
    if (read || Surface_ReadSize(surface, reads, &exists, &sw, &sh))
        fits = Equal(Real(sw), width) && Equal(Real(sh), height);
    else
        fits = Equal(Call(fn_surface_get_width, self, other, {&surface}), width) &&
               Equal(Call(fn_surface_get_height, self, other, {&surface}), height);
    // After a resize the content cannot be relied on either, so it gets the same full redraw and
    // reset.
    if (!fits) {
        Call(fn_surface_resize, self, other, {&surface, &width, &height});
        CallMember(me, var__addRedrawRect, self, {&zero, &zero, &width, &height});
        TilesOf(Self(self)).Reset(width.AsReal(), height.AsReal());
    }
    SurfaceTiles& tiles = TilesOf(Self(self));
    // Covers a surface that exists with the right size while the tiles of this root are new or of
    // another size. All tiles then count as drawn, which is correct whatever the surface holds.
    if (!tiles.Fits(width.AsReal(), height.AsReal()))
        tiles.Reset(width.AsReal(), height.AsReal());

    frame.Line(20);
    const RValue queue = M(self, var_rectangles_to_redraw);
    if (Greater(Length(queue), Real(0))) {
        // From here to surface_reset_target, drawing goes into the cached surface. With an empty
        // queue all of this is skipped and the old picture is reused.
        Call(fn_surface_set_target, self, other, {&surface});
        const RValue kept = Call(fn_gpu_get_scissor, self, other);
        const RValue comparator = M(self, var__compareDepthArrays);
        for (int64_t i = 0; i < int64_t(Length(queue).AsReal()); ++i) {
            const RValue r = At(queue, Real(double(i)));
            const double x1 = Field(r, var_x1).AsReal(), y1 = Field(r, var_y1).AsReal();
            const double x2 = Field(r, var_x2).AsReal(), y2 = Field(r, var_y2).AsReal();
            // Whole pixels covering the rectangle: the last partial one too.
            {
                const RValue sx = Real(std::floor(x1)), sy = Real(std::floor(y1));
                // For a rectangle from 10.2 to 20.5 the scissor starts at 10 and is 21 - 10 = 11
                // pixels wide.
                const RValue sw = Real(std::ceil(x2) - std::floor(x1)), sh = Real(std::ceil(y2) - std::floor(y1));
                Call(fn_gpu_set_scissor, self, other, {&sx, &sy, &sw, &sh});
            }
            const RValue mode = Call(fn_gpu_get_blendmode, self, other);
            // In GameMaker 1 is bm_zero, so source and target both count for nothing and the
            // rectangle writes transparent black, whatever the draw colour. The tile marks depend
            // on that: an unmarked tile must really be empty.
            Call(fn_gpu_set_blendmode_ext, self, other, {&one, &one});
            const RValue rx1 = Real(x1), ry1 = Real(y1), rx2 = Real(x2), ry2 = Real(y2), outline = False();
            Call(fn_draw_rectangle, self, other, {&rx1, &ry1, &rx2, &ry2, &outline});
            // The caller's mode comes back before any element draws, as elements would otherwise
            // erase instead of paint.
            Call(fn_gpu_set_blendmode, self, other, {&mode});
            tiles.Clear(x1, y1, x2, y2);

            std::vector<RValue> elements;
            // The root's own search gives its list without the array it returns.
            if (IsOwnMethod(Field(me, var__getElementsInRect), quimain::_getElementsInRect, self)) {
                ElementsInRect(self, self, x1, y1, x2, y2, elements);
            } else {
                // The method was replaced for this root, so its answer is used, in whatever order
                // it gives the elements.
                const RValue found = CallMember(me, var__getElementsInRect, self, {&r});
                const int64_t count = int64_t(Length(found).AsReal());
                elements.reserve(size_t(std::max<int64_t>(count, 0)));
                for (int64_t k = 0; k < count; ++k)
                    elements.push_back(At(found, Real(double(k))));
            }
            // Ascending, so the greatest depth is drawn last and ends on top. The hit test picks
            // the greatest as well, so what is seen on top is also what the mouse meets.
            SortByDepth(self, comparator, elements);
            const RValue add = Real(1), max = Real(2);
            // Colours add as usual, but alpha takes the larger value. With normal factors, a
            // half-transparent draw over an opaque panel would leave 0.5 * 0.5 + 1 * 0.5 = 0.75 in
            // the surface and let the game show through; with max it stays 1.
            Call(fn_gpu_set_blendequation_sepalpha, self, other, {&add, &max});
            for (const RValue& e : elements) {
                // Members in place through the kept slots, until the draw runs.
                RValue* const* kept = DrawSlotsOf(e);
                if (!DrawFlag(e, kept, kDrawVisible, var_visible) || !DrawFlag(e, kept, kDrawInRegion, var_is_visible_in_region) ||
                    DrawFlag(e, kept, kDrawDestroyed, var_is_destroyed))
                    continue;
                // The region starts as the redraw rectangle in whole pixels, and each clipping
                // parent below can only make it smaller.
                double cx = std::floor(x1), cy = std::floor(y1);
                double cw = std::ceil(x2) - std::floor(x1), ch = std::ceil(y2) - std::floor(y1);
                // Only reads up the chain: the parents are looked at in place.
                for (const RValue* up = DrawRead(e, kept, kDrawParent, var_parent); up && up->Kind() == VALUE_OBJECT;) {
                    const RValue& p = *up;
                    RValue* const* above = DrawSlotsOf(p);
                    // Moves on to the next parent before the clip test, so that the continue below
                    // does not stay on the same one.
                    up = DrawRead(p, above, kDrawParent, var_parent);
                    if (!DrawFlag(p, above, kDrawClips, var_draw_content_in_cutted_region))
                        continue;
                    // The style may set the clip region in from the parent's box. A parent at x =
                    // 100 with width 200, left 4 and right 6 lets its content show from 104 to
                    // 294.
                    const RValue o = Field(Field(p, var_style), var_render_region_offset);
                    const bool inset = o.Kind() == VALUE_OBJECT;
                    const double px = DrawNumber(p, above, kDrawX, var_x), py = DrawNumber(p, above, kDrawY, var_y);
                    const double px1 = px + (inset ? Field(o, var_left).AsReal() : 0);
                    const double py1 = py + (inset ? Field(o, var_top).AsReal() : 0);
                    const double px2 =
                        px + DrawNumber(p, above, kDrawWidth, var_width) - (inset ? Field(o, var_right).AsReal() : 0);
                    const double py2 =
                        py + DrawNumber(p, above, kDrawHeight, var_height) - (inset ? Field(o, var_bottom).AsReal() : 0);
                    const double nx1 = std::max(cx, px1), ny1 = std::max(cy, py1);
                    const double nx2 = std::min(cx + cw, px2), ny2 = std::min(cy + ch, py2);
                    cx = nx1;
                    cy = ny1;
                    // No overlap becomes an empty region instead of a negative size, and it stays
                    // empty through the parents further up.
                    cw = std::max(0.0, nx2 - nx1);
                    ch = std::max(0.0, ny2 - ny1);
                }
                const RValue sx = Real(std::floor(cx)), sy = Real(std::floor(cy));
                const RValue sw = Real(std::ceil(cx + cw) - std::floor(cx)), sh = Real(std::ceil(cy + ch) - std::floor(cy));
                Call(fn_gpu_set_scissor, self, other, {&sx, &sy, &sw, &sh});
                // is_method of the member: a method value.
                const RValue* method = DrawRead(e, kept, kDrawMethod, var_draw);
                if (method && method->Kind() == VALUE_OBJECT && method->obj && method->obj->IsMethod()) {
                    // Copied, because the draw may replace the member while it is running.
                    const RValue draw = *method;
                    constexpr double kAround = SurfaceTiles::kTile;
                    const RValue *ex = DrawRead(e, kept, kDrawX, var_x), *ey = DrawRead(e, kept, kDrawY, var_y);
                    const RValue *ew = DrawRead(e, kept, kDrawWidth, var_width);
                    const RValue *eh = DrawRead(e, kept, kDrawHeight, var_height);
                    const double bx = ex ? ex->AsReal() : 0, by = ey ? ey->AsReal() : 0;
                    const double bw = ew ? ew->AsReal() : 0, bh = eh ? eh->AsReal() : 0;
                    const double left = sx.real, top = sy.real;
                    // Marks the part of the scissor within 16 pixels of the element's box: a box
                    // from 100 to 150 reaches 84 to 166, which are tiles 5 to 10. An element that
                    // draws further out than that may land in unmarked tiles, which the composite
                    // leaves out, so a wider margin is needed for such an element.
                    tiles.Mark(std::max(left, bx - kAround), std::max(top, by - kAround),
                               std::min(left + sw.real, bx + bw + kAround), std::min(top + sh.real, by + bh + kAround));
                    RValue ignored = RValue::Undefined();
                    // Runs with the element as self and the root as other. The slots taken for the
                    // element must not be used after this, since script code may have run.
                    Function_CallValue(reinterpret_cast<CInstance*>(e.obj), self, ignored, 0, draw, nullptr);
                }
            }
            // Back to add for colour and alpha, so that the next rectangle's clear and the
            // composite do not run with max.
            Call(fn_gpu_set_blendequation, self, other, {&add});
        }
        // The scissor found before the first rectangle is put back while the surface is still the
        // target, and then the target is released.
        const RValue kx = Field(kept, var_x), ky = Field(kept, var_y), kw = Field(kept, var_w), kh = Field(kept, var_h);
        Call(fn_gpu_set_scissor, self, other, {&kx, &ky, &kw, &kh});
        Call(fn_surface_reset_target, self, other);
        // In a debug mode the list stays for the overlay further down, which empties it after
        // showing it.
        if (Equal(Global(var_qui_debug_mode), Real(0)))
            SetM(self, var_rectangles_to_redraw, NewArray());
    }

    frame.Line(60);
    const RValue mode = Global(var_qui_debug_mode);
    if (Truth(M(self, var_visible))) {
        const RValue x = M(self, var_x), y = M(self, var_y), white = Real(16777215);
        if (BlendKeepsTransparent(self, other)) {
            // Only the tiles that may hold pixels (the list is kept by the redraw).
            TilesOf(Self(self)).ForEachPart([&](double left, double top, double w, double h) {
                // Each part is taken from its place in the surface and drawn at the same offset
                // from the root's position, so together the parts look like the whole surface.
                const RValue l = Real(left), t = Real(top), pw = Real(w), ph = Real(h);
                const RValue px = Real(x.AsReal() + left), py = Real(y.AsReal() + top);
                Call(fn_draw_surface_part_ext, self, other, {&surface, &l, &t, &pw, &ph, &px, &py, &one, &one, &white, &one});
            });
        } else {
            // The blend state or a shader could make transparent pixels matter, so the surface is
            // drawn in full.
            Call(fn_draw_surface_ext, self, other, {&surface, &x, &y, &one, &one, &zero, &white, &one});
        }
        if (!Equal(mode, Real(0))) {
            const RValue content = M(self, var_content);
            for (int64_t i = 0; IsArray(content) && i < int64_t(Length(content).AsReal()); ++i) {
                const RValue e = At(content, Real(double(i)));
                // The same three conditions as in the redraw, so that elements which are not drawn
                // get no debug frame.
                if (!Truth(Field(e, var_is_visible_in_region)) || !Truth(Field(e, var_visible)) ||
                    Truth(Field(e, var_is_destroyed)))
                    continue;
                const RValue ex = Field(e, var_x), ey = Field(e, var_y), deep = True();
                CallMember(e, var__renderDebug, self, {&ex, &ey, &deep});
            }
        }
        if (Greater(mode, Real(0))) {
            const RValue rects = M(self, var_rectangles_to_redraw), red = Real(255), half = Real(0.5);
            for (int64_t i = 0; i < int64_t(Length(rects).AsReal()); ++i) {
                const RValue r = At(rects, Real(double(i)));
                Call(fn_draw_set_colour, self, other, {&red});
                Call(fn_draw_set_alpha, self, other, {&half});
                // Rounded outwards like the scissor of the redraw, so the overlay shows the pixels
                // that were really redrawn.
                const RValue a = Real(std::floor(Field(r, var_x1).AsReal())), b = Real(std::floor(Field(r, var_y1).AsReal()));
                const RValue c = Real(std::ceil(Field(r, var_x2).AsReal())), d = Real(std::ceil(Field(r, var_y2).AsReal()));
                const RValue outline = False();
                Call(fn_draw_rectangle, self, other, {&a, &b, &c, &d, &outline});
            }
            SetM(self, var_rectangles_to_redraw, NewArray());
        }
        const RValue focused = M(self, var_element_in_focus);
        if (Truth(M(self, var_display_focused_element)) && focused.Kind() == VALUE_OBJECT) {
            // The outline starts one pixel outside the left and upper edges and runs to x + width
            // and y + height, so it frames the element instead of covering its border.
            const double fx = Field(focused, var_x).AsReal(), fy = Field(focused, var_y).AsReal();
            const RValue a = Real(fx - 1), b = Real(fy - 1);
            const RValue c = Real(fx + Field(focused, var_width).AsReal()), d = Real(fy + Field(focused, var_height).AsReal());
            const RValue outline = True();
            Call(fn_draw_rectangle_colour, self, other, {&a, &b, &c, &d, &white, &white, &white, &white, &outline});
        }
    }

    frame.Line(90);
    const RValue hovered = M(self, var_topmost_hovered_element);
    const RValue tooltip = Field(hovered, var_tooltip);
    // An empty text or undefined means no tooltip. Other kinds, such as a number, are shown.
    if (hovered.Kind() == VALUE_OBJECT && !(tooltip.Kind() == VALUE_STRING && Value_StringText(&tooltip)[0] == 0) &&
        !IsUndefined(tooltip)) {
        const RValue style = M(self, var_style);
        const RValue padding = Field(style, var_padding);
        // A style without a numeric padding counts as 0, which keeps the sums below valid.
        const double p = padding.Kind() == VALUE_REAL ? padding.real : 0;
        const RValue font = Field(style, var_font_default);
        // The font is set before measuring, because string_width and string_height use the current
        // one.
        if (!IsUndefined(font))
            Call(fn_draw_set_font, self, other, {&font});
        const double tw = Call(fn_string_width, self, other, {&tooltip}).AsReal() + 2 * p;
        const double th = Call(fn_string_height, self, other, {&tooltip}).AsReal() + 2 * p;
        // The lower bound first, then the upper: the upper wins.
        const double tx = std::min(std::max(MouseX(self, other) + 16, p), width.AsReal() - tw - p);
        // With a height of 1080, a tooltip 40 high, padding 8 and the mouse at 1050, the place
        // would be 1066, but the limit is 1080 - 40 - 8 = 1032, so the box stays on the screen.
        const double ty = std::min(std::max(MouseY(self, other) + 16, p), height.AsReal() - th - p);
        const RValue bx = Real(tx), by = Real(ty), bw = Real(tw), bh = Real(th);
        const RValue sprite = Field(style, var_sprite_tooltip);
        // Without a background sprite the text is drawn alone; the border belongs to the
        // background and is not tried without it.
        if (!IsUndefined(sprite)) {
            const RValue colour = Field(style, var_color_primary);
            Call(fn_draw_sprite_stretched_ext, self, other, {&sprite, &zero, &bx, &by, &bw, &bh, &colour, &one});
            const RValue border = Field(style, var_sprite_tooltip_border);
            if (!IsUndefined(border)) {
                const RValue edge = Field(style, var_color_border);
                Call(fn_draw_sprite_stretched_ext, self, other, {&border, &zero, &bx, &by, &bw, &bh, &edge, &one});
            }
        }
        RValue textColour = Field(style, var_color_text);
        if (IsUndefined(textColour))
            textColour = Real(0);
        Call(fn_draw_set_colour, self, other, {&textColour});
        Call(fn_draw_set_halign, self, other, {&zero});
        Call(fn_draw_set_valign, self, other, {&zero});
        // tw and th already hold the padding twice, so starting one padding in leaves the same
        // space on each side.
        const RValue lx = Real(tx + p), ly = Real(ty + p);
        Call(fn_draw_text, self, other, {&lx, &ly, &tooltip});
    }
    if (Truth(Global(var_qui_debug_render_grid)))
        CallMember(me, var__drawScreenGrid, self);
    if (!Equal(mode, Real(0)) && hovered.Kind() == VALUE_OBJECT) {
        // Further from the mouse than the tooltip, which starts 16 pixels away.
        const RValue ix = Real(MouseX(self, other) + 32), iy = Real(MouseY(self, other) + 32);
        CallMember(hovered, var__renderDebugInfo, self, {&ix, &iy});
    }
    Call(fn_draw_set_alpha, self, other, {&alpha});
    return Done(result);
}

}  // namespace quimain

// ---- Constructor ----

RValue& QuiMain(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script_QuiMain");
    // The base constructor runs inside InheritEnter, so the members it sets exist from here on and
    // may be overwritten below. The block itself runs for the first root only.
    if (InheritEnter(self, other, "QuiMain", s_statics, QuiBase, 0, nullptr)) {
// QuiMain_Methods.inc lists the names, and each one becomes a static member holding the unbound
// method of the same name in quimain. A shared method has to be in that list to be callable from
// scripts.
#define QFL_MAIN_STATIC(name) SetMember(s_statics, var_##name, MethodValue(quimain::name, nullptr));
#include "qui/QuiMain_Methods.inc"
#undef QFL_MAIN_STATIC
    }
    frame.Line(2);
    const RValue me = SelfValue(self);
    SetM(self, var_is_initialized, True());
    // The hit test skips elements with this flag, so the root itself is never reported as the
    // hovered element.
    SetM(self, var_ignore_mouse, True());
    SetM(self, var_name, str::QuiMain_QUI_MAIN_UI);
    SetM(self, var_width, Call(fn_display_get_gui_width, self, other));
    SetM(self, var_height, Call(fn_display_get_gui_height, self, other));
    // Not a surface yet; the first render finds that it does not exist and creates it.
    SetM(self, var_ui_screen_surface, Real(-1));
    SetM(self, var_pre_draw_list, NewArray());
    SetM(self, var_element_names, NewStruct());
    // The root is its own main_ui, so _getTopmostElement, which looks up the grid through this
    // member, also works when called on the root.
    SetM(self, var_main_ui, me);
    SetM(self, var_element_in_focus, RValue::Undefined());
    SetM(self, var_topmost_hovered_element, RValue::Undefined());
    SetM(self, var_dragging_element, RValue::Undefined());
    SetM(self, var_display_focused_element, False());
    SetM(self, var_waiting_for_keyboard_input, False());
    // Makes the first update lay out the whole tree.
    SetM(self, var_needs_update_flex, True());
    SetM(self, var_current_debug_mode, Real(0));
    SetM(self, var_active_animations, NewArray());
    SetM(self, var_prev_mouse_x, Real(-1));
    SetM(self, var_prev_mouse_y, Real(-1));
    // Has to be a struct before _recalculateScreenGrid is called below, which returns at once
    // without one.
    SetM(self, var__screen_grid, NewStruct());
    SetM(self, var_rectangles_to_redraw, NewArray());
    SetM(self, var_elements_to_update_flex, NewArray());

    frame.Line(30);
    const RValue node = M(self, var_flex_node), points = Real(1);
    // The layout node gets the GUI size set above, with 1 as the unit for points, so the tree is
    // laid out against the full GUI.
    Call(fn_flexpanel_node_style_set_width, self, other, {&node, &M(self, var_width), &points});
    Call(fn_flexpanel_node_style_set_height, self, other, {&node, &M(self, var_height), &points});
    CallMember(me, var__recalculateScreenGrid, self);
    // Bound to this root, so the handler has a struct to fall back on when the event brings no
    // element.
    const RValue sizeEvent = str::QuiMain_size_update, sizeHandler = MethodValue(quimain::onSizeUpdate, Self(self));
    CallMember(me, var_addEvent, self, {&sizeEvent, &sizeHandler});
    RValue ignored = RValue::Undefined();
    _quiInitEaseFunctions(self, other, ignored, 0, nullptr);
    // The inherited method must be fetched before update is replaced. The other way round
    // base_update would be this root's own update, which calls base_update first and would never
    // return.
    const RValue inherited = MemberGet(Self(self), var_update);
    SetM(self, var_base_update, Call(fn_method, self, other, {&me, &inherited}));
    SetM(self, var_update, MethodValue(quimain::update, Self(self)));
    // The same order as for update: the inherited render is kept under base_render first, then
    // replaced.
    const RValue inheritedRender = MemberGet(Self(self), var_render);
    SetM(self, var_base_render, Call(fn_method, self, other, {&me, &inheritedRender}));
    SetM(self, var_render, MethodValue(quimain::render, Self(self)));
    // onDestroy frees the surface and drops the tiles, neither of which goes away with the struct
    // by itself.
    const RValue destroyEvent = str::QuiMain_destroy, destroyHandler = MethodValue(quimain::onDestroy, Self(self));
    CallMember(me, var_addEvent, self, {&destroyEvent, &destroyHandler});
    return result;
}

RValue& QuiMain_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiMain");
    // Makes the constructor reachable from scripts under the global name QuiMain.
    SetGlobal(var_QuiMain, MethodValue(QuiMain, nullptr, true));
    return result;
}

}  // namespace qfl
