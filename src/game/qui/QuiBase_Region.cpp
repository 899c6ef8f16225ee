// QuiBase: the layout pass and its read-back, view regions and the root
// controller's screen grid, styles and the redraw request.
//
// The engine lays out the whole tree in one call; _updateFlex then copies
// the computed boxes of a subtree back into the elements, parents before
// children, so a child always clips against its parent's current region.
// The grid's cells are 512 x 512 GUI pixels keyed "<column>_<row>"; only
// the root controller makes cells, elements enter those that exist.
#include "qui/QuiBase.h"

#include "qui/QuiLibrary.h"
#include "qui/Qui_Internal.h"
#include "qui/Qui_SlotCache.h"

#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_ContextStack.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Variable.h"
#include "ui/FlexPanel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qfl {

using namespace qui;

namespace {

#define QFL_FRAME(name, position) QFL_FRAME_AS(frame, name, position)
#define QFL_FRAME_AS(as, name, position) CScriptFrame as("qfl_Script_" #name "@anon@" #position "@QuiBase@QuiBase")

const RValue kNone = RValue::Real(-1);
constexpr double kCell = 512;
// A region of up to this many cells enters them without a look at the
// grid's extent (an element smaller than a cell touches at most four).
constexpr double kFewCells = 64;
// Beyond any grid: such a column or row is cut too, before it is a key.
constexpr double kFar = 1e9;

// min and max: the smaller (larger), the first of equal ones.
const RValue& Smaller(const RValue& a, const RValue& b) { return Less(b, a) ? b : a; }
const RValue& Larger(const RValue& a, const RValue& b) { return Greater(b, a) ? b : a; }

RValue Grid(CInstance* self) { return Field(M(self, var_main_ui), var__screen_grid); }

// The last column and row that have a cell. Cells are made only by the
// root controller, so a range is cut to them: a huge or infinite region
// then costs no more than the grid itself.
void GridExtent(CInstance* self, CInstance* other, const RValue& grid, double* lastColumn, double* lastRow)
{
    *lastColumn = -1;
    *lastRow = -1;
    if (grid.Kind() != VALUE_OBJECT)
        return;
    const RValue names = Call(fn_variable_struct_get_names, self, other, {&grid});
    const RValue n = Length(names);
    for (RValue i = Real(0); Less(i, n); i = i + Real(1)) {
        const RValue key = At(names, i);
        if (key.Kind() != VALUE_STRING)
            continue;
        const char* text = Value_StringText(&key);
        const char* bar = std::strchr(text, '_');
        if (!bar)
            continue;
        *lastColumn = std::fmax(*lastColumn, std::atof(text));
        *lastRow = std::fmax(*lastRow, std::atof(bar + 1));
    }
}

// The cell of a key: an array, or undefined when the grid has none.
RValue Cell(const RValue& grid, const char* key)
{
    if (grid.Kind() != VALUE_OBJECT || !grid.obj)
        return RValue::Undefined();
    const RValue* slot = grid.obj->FindSlotByName(key);
    return slot ? *slot : RValue::Undefined();
}

std::string CellText(int64_t column, int64_t row)
{
    return std::to_string(column) + Value_StringText(&str::QuiBase_underscore) + std::to_string(row);
}

// KeptCellName's cells, made at the first use of each.
constexpr int64_t kKeptCells = 64;
std::vector<CellName>* g_cellNames = nullptr;
[[gnu::noinline]] CellName* MakeCellName(int64_t column, int64_t row)
{
    // Never freed: the string values must not outlive the runtime at exit.
    if (!g_cellNames)
        g_cellNames = new std::vector<CellName>(size_t(kKeptCells * kKeptCells));
    CellName& name = (*g_cellNames)[size_t(column * kKeptCells + row)];
    if (name.text.empty())
        name.text = CellText(column, row);
    return &name;
}
inline CellName* KeptCell(int64_t column, int64_t row)
{
    if (column < 0 || row < 0 || column >= kKeptCells || row >= kKeptCells)
        return nullptr;
    if (g_cellNames) [[likely]] {
        CellName& name = (*g_cellNames)[size_t(column * kKeptCells + row)];
        if (!name.text.empty())
            return &name;
    }
    return MakeCellName(column, row);
}

// The slot of the cell at column and row in the grid, as Cell finds it by
// its key, or null; key then names the key (the kept text, or scratch).
// Valid while no script code runs.
const RValue* CellAt(const RValue& grid, int64_t column, int64_t row, const std::string*& key, std::string& scratch)
{
    qui::CellName* kept = KeptCell(column, row);
    if (!kept) {
        scratch = CellText(column, row);
        key = &scratch;
        return grid.Kind() == VALUE_OBJECT && grid.obj ? grid.obj->FindSlotByName(scratch.c_str()) : nullptr;
    }
    qui::CellName& name = *kept;
    key = &name.text;
    if (grid.Kind() != VALUE_OBJECT || !grid.obj)
        return nullptr;
    const uint32_t generation = Code_VariableNameGeneration();
    const int32_t builtins = Code_VariableBuiltinCount();
    // A name without an id may get one once names are added.
    const uint32_t inserts = Code_VariableNameInserts();
    if ((name.id < 0 && name.inserts != inserts) || name.generation != generation || name.builtins != builtins) {
        name.id = Variable_GetId(name.text.c_str());
        name.generation = generation;
        name.builtins = builtins;
        name.inserts = inserts;
    }
    return name.id == -1 ? nullptr : grid.obj->FindSlot(name.id);
}

// array_get_index(list, element) of a struct: the first item that is the
// same struct (a struct equals only itself), searched in place.
RValue IndexOf(CInstance* self, CInstance* other, const RValue& list, const RValue& element)
{
    if (!IsArray(list) || !list.arr || element.Kind() != VALUE_OBJECT || !element.obj)
        return Call(fn_array_get_index, self, other, {&list, &element});
    const ValueArray* record = list.arr;
    for (int32_t i = 0; i < record->length; ++i) {
        const RValue& item = record->items[i];
        if (item.Kind() == VALUE_OBJECT && item.obj == element.obj)
            return Real(i);
    }
    return kNone;
}

// The node's box with ancestor offsets, as the position built-in gives it,
// read without its struct while the name still calls the flexpanel layer's
// own routine (a replaced built-in, or a value that is not a live handle,
// goes through the call).
bool CallsOwn(const NameSlot& builtin, BuiltinRoutine own)
{
    const char* name = nullptr;
    BuiltinRoutine routine = nullptr;
    int32_t argc = 0;
    return Function_GetInfo(builtin.id, &name, &routine, &argc) && routine == own;
}

// Whether the four flexpanel built-ins the read-back calls are the layer's
// own, found again whenever a routine in the table changed.
struct OwnReaders {
    uint32_t serial = 0;
    bool known = false;
    bool position = false, data = false, count = false, child = false;
};
OwnReaders g_readers;
[[gnu::noinline]] const OwnReaders& FindReaders(uint32_t serial)
{
    OwnReaders& readers = g_readers;
    readers.known = true;
    readers.serial = serial;
    readers.position = CallsOwn(fn_flexpanel_node_layout_get_position, FlexPanel_LayoutPositionRoutine());
    readers.data = CallsOwn(fn_flexpanel_node_get_data, FlexPanel_NodeDataRoutine());
    readers.count = CallsOwn(fn_flexpanel_node_get_num_children, FlexPanel_ChildCountRoutine());
    readers.child = CallsOwn(fn_flexpanel_node_get_child, FlexPanel_ChildRoutine());
    return readers;
}
inline const OwnReaders& Readers()
{
    const uint32_t serial = Code_FunctionRoutineSerial();
    if (g_readers.known && g_readers.serial == serial) [[likely]]
        return g_readers;
    return FindReaders(serial);
}

bool NativeBox(const RValue& node, double box[4])
{
    return Readers().position && FlexPanel_LayoutBox(node, false, box);
}

// The tree readers' answers, read without the calls while their names still
// call the flexpanel layer's own routines and the handle names a live node
// (anything else goes through the built-in and its reports).
RValue ElementOf(CInstance* self, CInstance* other, const RValue& node)
{
    if (YGNodeRef live = FlexPanel_LiveNode(node); live && Readers().data)
        if (const FlexPanelNodeContext* context = FlexPanel_GetContext(live); context && context->data)
            return MemberGet(context->data, var_element);
    return Field(Call(fn_flexpanel_node_get_data, self, other, {&node}), var_element);
}

RValue ChildCount(CInstance* self, CInstance* other, const RValue& node)
{
    if (YGNodeRef live = FlexPanel_LiveNode(node); live && Readers().count)
        return Real(double(YGNodeGetChildCount(live)));
    return Call(fn_flexpanel_node_get_num_children, self, other, {&node});
}

// i is a whole number from 0 up.
RValue ChildAt(CInstance* self, CInstance* other, const RValue& node, const RValue& i)
{
    if (YGNodeRef live = FlexPanel_LiveNode(node);
        live && i.kind == VALUE_REAL && Readers().child) {
        YGNodeRef child = YGNodeGetChild(live, size_t(i.real));
        return child ? FlexPanel_MakeHandle(child) : RValue::Undefined();
    }
    return Call(fn_flexpanel_node_get_child, self, other, {&node, &i});
}

// A number as read from the box struct: with its members' attribute flags,
// which a copy carries into the element.
RValue BoxValue(double v)
{
    RValue r = Real(v);
    r.flags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
    return r;
}

// A store into a kept slot of object, as SetMember stores: when neither the
// old nor the new value holds a reference the assignment is a plain copy
// that no barrier looks at, so it is made without the object on the context
// stack.
[[gnu::noinline]] void StoreThroughBarrier(RValue* slot, ZRObjectBase* object, const RValue& value)
{
    ContextStackScope scope(object);
    *slot = value;
}
[[gnu::always_inline]] inline void StoreKept(RValue* slot, ZRObjectBase* object, const RValue& value)
{
    if (slot == &value)
        return;
    const uint32_t d = 1u << (slot->kind & 31), s = 1u << (value.kind & 31);
    if (((d & (KIND_OWNING_SET | KIND_COLLECTED_SET)) | (s & KIND_OWNING_SET)) == 0) [[likely]] {
        std::memcpy(static_cast<void*>(slot), &value, sizeof(RValue));
        return;
    }
    StoreThroughBarrier(slot, object, value);
}

// The members the read-back reads and writes of each element, kept per
// element; its own steps come last (a sure element that lacks them takes
// them from its class chain).
enum BackMember {
    kBackX, kBackY, kBackWidth, kBackHeight, kBackStartX, kBackStartY, kBackRegion, kBackPrevRegion, kBackParent,
    kBackInRegion, kBackVisible, kBackRoot, kBackPrevX, kBackPrevY, kBackPrevW, kBackPrevH, kBackGridLocation,
    kBackListeners, kBackSteps, kBackViewRegionStep = kBackSteps, kBackScreenGridStep, kBackDispatchStep,
    kBackSurfaceStep, kBackFlexStep, kBackDeleteStep, kBackAddStep, kBackMembers
};
constexpr int kSteps = kBackMembers - kBackSteps;
SlotCache<kBackMembers>& BackSlots()
{
    static SlotCache<kBackMembers> slots({&var_x, &var_y, &var_width, &var_height, &var_start_x, &var_start_y,
                                          &var_view_region, &var_prev_view_region, &var_parent,
                                          &var_is_visible_in_region, &var_visible, &var_main_ui, &var_prev_x,
                                          &var_prev_y, &var_prev_w, &var_prev_h, &var__grid_location,
                                          &var_event_listeners, &var__updateViewRegion, &var__updateScreenGrid,
                                          &var__dispatchEvent, &var_updateMainUiSurface, &var__updateFlex,
                                          &var__deleteFromScreenGrid, &var__addToScreenGrid});
    return slots;
}

// An element's members through its kept slots, for a stretch of code that
// runs no script: a member it holds is read and written in place (the store
// through the write barrier, as SetMember stores), any other one as Field
// and SetField (or M and SetM) do.
class KeptMembers {
public:
    explicit KeptMembers(const RValue& element) : m_element(element)
    {
        if (element.Kind() == VALUE_OBJECT && element.obj)
            Keep(BackSlots().Of(element.obj));
    }
    // Over slots just taken for the element.
    KeptMembers(const RValue& element, RValue* const* slots) : m_element(element) { Keep(slots); }
    // The kept slot, or null.
    RValue* Slot(BackMember m) const { return m_slots[m]; }
    const RValue& Element() const { return m_element; }
    RValue Get(BackMember m, const NameSlot& slot) const { return m_slots[m] ? *m_slots[m] : Field(m_element, slot); }
    // Get and Own without a copy while the member is kept (copy holds the
    // value otherwise).
    const RValue& GetIn(BackMember m, const NameSlot& slot, RValue& copy) const
    {
        if (m_slots[m])
            return *m_slots[m];
        return copy = Field(m_element, slot);
    }
    const RValue& OwnIn(BackMember m, CInstance* self, const NameSlot& slot, RValue& copy) const
    {
        if (m_slots[m])
            return *m_slots[m];
        return copy = M(self, slot);
    }
    // As M reads self's member: made when missing.
    RValue Own(BackMember m, CInstance* self, const NameSlot& slot) const
    {
        return m_slots[m] ? *m_slots[m] : M(self, slot);
    }
    [[gnu::always_inline]] void Set(BackMember m, const NameSlot& slot, const RValue& value) const
    {
        if (!m_slots[m])
            return SetField(m_element, slot, value);
        StoreKept(m_slots[m], m_element.obj, value);
    }
    // Set(to, Get(from)), in place while both are kept.
    [[gnu::always_inline]] void Copy(BackMember to, const NameSlot& toSlot, BackMember from, const NameSlot& fromSlot) const
    {
        if (m_slots[to] && m_slots[from])
            return StoreKept(m_slots[to], m_element.obj, *m_slots[from]);
        Set(to, toSlot, Get(from, fromSlot));
    }
    // As SetM stores into self's member.
    [[gnu::always_inline]] void SetOwn(BackMember m, CInstance* self, const NameSlot& slot, const RValue& value) const
    {
        if (!m_slots[m])
            return SetM(self, slot, value);
        StoreKept(m_slots[m], m_element.obj, value);
    }

private:
    void Keep(RValue* const* slots)
    {
        for (int i = 0; i < kBackSteps; ++i)
            m_slots[i] = slots[i];
    }
    const RValue& m_element;
    RValue* m_slots[kBackSteps] = {};
};

// Field(object, slot) in place: undefined when there is no such member.
const RValue& FieldIn(const RValue& object, const NameSlot& slot)
{
    static const RValue undefined = RValue::Undefined();
    const RValue* v = Peek(object, slot);
    return v ? *v : undefined;
}

// A view region's corners, kept per region struct.
enum Corner { kX1, kY1, kX2, kY2, kCorners };
const NameSlot* const kCornerSlots[kCorners] = {&var_x1, &var_y1, &var_x2, &var_y2};
SlotCache<kCorners>& CornerSlots()
{
    static SlotCache<kCorners> slots({&var_x1, &var_y1, &var_x2, &var_y2});
    return slots;
}

// A region's corners through its kept slots, as Field and SetField read and
// write them, for a stretch of code that runs no script.
class KeptCorners {
public:
    explicit KeptCorners(const RValue& region) : m_region(region)
    {
        if (region.Kind() == VALUE_OBJECT && region.obj) {
            RValue* const* slots = CornerSlots().Of(region.obj);
            for (int i = 0; i < kCorners; ++i)
                m_slots[i] = slots[i];
        }
    }
    // Over the region's slots, kept by the caller.
    KeptCorners(const RValue& region, RValue* const* slots) : m_region(region)
    {
        for (int i = 0; i < kCorners; ++i)
            m_slots[i] = slots[i];
    }
    KeptCorners(const KeptCorners&) = delete;
    KeptCorners& operator=(const KeptCorners&) = delete;
    ~KeptCorners()
    {
        if (m_made)
            for (int c = 0; c < kCorners; ++c)
                if (m_made & (1u << c))
                    Read(Corner(c))->~RValue();
    }
    // The corner in place, or as read into the reader's own copy.
    const RValue& Get(Corner c) const { return m_slots[c] ? *m_slots[c] : ReadMissing(c); }
    [[gnu::always_inline]] void Set(Corner c, const RValue& value) const
    {
        if (!m_slots[c])
            return SetField(m_region, *kCornerSlots[c], value);
        StoreKept(m_slots[c], m_region.obj, value);
    }

private:
    [[gnu::noinline]] const RValue& ReadMissing(Corner c) const
    {
        if (m_made & (1u << c))
            *Read(c) = Field(m_region, *kCornerSlots[c]);
        else
            new (Read(c)) RValue(Field(m_region, *kCornerSlots[c]));
        m_made |= 1u << c;
        return *Read(c);
    }
    RValue* Read(Corner c) const { return reinterpret_cast<RValue*>(m_read[c]); }

    const RValue& m_region;
    RValue* m_slots[kCorners] = {};
    // Copies of corners read without a kept slot, made at their first read.
    alignas(RValue) mutable unsigned char m_read[kCorners][sizeof(RValue)];
    mutable uint32_t m_made = 0;
};

}  // namespace

qui::CellName* qui::KeptCellName(int64_t column, int64_t row) { return KeptCell(column, row); }

// ---- Struct literals of setRenderRegionOffset ----

RValue& QuiBase_struct16(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_Script____struct___16@setRenderRegionOffset@anon@26248@QuiBase@QuiBase");
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, "___struct___16", statics);
    for (const NameSlot* side : {&var_left, &var_right, &var_top, &var_bottom})
        SetM(self, *side, Real(0));
    return result;
}

// (left, right, top, bottom).
RValue& QuiBase_struct17(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script____struct___17@setRenderRegionOffset@anon@26248@QuiBase@QuiBase");
    static ZRObjectBase* statics = nullptr;
    ConstructorEnter(self, "___struct___17", statics);
    int i = 0;
    for (const NameSlot* side : {&var_left, &var_right, &var_top, &var_bottom})
        SetM(self, *side, Arg(argc, args, i++));
    return result;
}

namespace quibase {

namespace {

// One cell an element enters: its key and its list.
struct GridCell {
    std::string key;
    RValue list = RValue::Undefined();
};

// The cells of one element, the first few held in place: an element smaller
// than a cell enters at most four, and those take no allocation.
class GridCells {
public:
    GridCells() = default;
    GridCells(const GridCells&) = delete;
    GridCells& operator=(const GridCells&) = delete;
    ~GridCells()
    {
        if (m_more.empty())
            for (size_t i = 0; i < m_count; ++i)
                InPlace(i)->~GridCell();
    }
    void Add(const std::string& key, const RValue& list)
    {
        if (m_more.empty() && m_count < kInPlace) {
            new (InPlace(m_count)) GridCell{key, list};
            ++m_count;
            return;
        }
        if (m_more.empty()) {
            for (size_t i = 0; i < m_count; ++i) {
                m_more.push_back(std::move(*InPlace(i)));
                InPlace(i)->~GridCell();
            }
        }
        m_more.push_back(GridCell{key, list});
        ++m_count;
    }
    size_t size() const { return m_count; }
    GridCell* begin() { return m_more.empty() ? InPlace(0) : m_more.data(); }
    GridCell* end() { return begin() + m_count; }
    GridCell& operator[](size_t i) { return begin()[i]; }

private:
    static constexpr size_t kInPlace = 4;
    GridCell* InPlace(size_t i) { return reinterpret_cast<GridCell*>(m_inPlace) + i; }
    alignas(GridCell) unsigned char m_inPlace[kInPlace * sizeof(GridCell)];
    std::vector<GridCell> m_more;
    size_t m_count = 0;
};

// The whole number at or below v.
[[gnu::always_inline]] inline double Floor(double v)
{
    if (!(std::fabs(v) < 0x1p52))
        return std::floor(v);
    const double t = double(int64_t(v));
    return t > v ? t - 1 : t;
}

// The columns and rows the element's region covers, negative ones left
// out; false when it is hidden, out of its region or covers none.
struct CellRange {
    double firstColumn, firstRow, lastColumn, lastRow;
};
bool RangeOf(CInstance* self, CScriptFrame& frame, const KeptMembers& e, RValue* const* kept, CellRange& range)
{
    // Kept flags and corners that are reals: the same, read in place.
    const RValue *inRegion = e.Slot(kBackInRegion), *visible = e.Slot(kBackVisible);
    if (kept && inRegion && visible && e.Slot(kBackRegion) && kept[kX1] && kept[kY1] && kept[kX2] && kept[kY2] &&
        kept[kX1]->kind == VALUE_REAL && kept[kY1]->kind == VALUE_REAL && kept[kX2]->kind == VALUE_REAL &&
        kept[kY2]->kind == VALUE_REAL) {
        if (!Truth(*inRegion) || !Truth(*visible))
            return false;
        const double firstColumn = Floor(kept[kX1]->real / kCell), firstRow = Floor(kept[kY1]->real / kCell);
        const double lastColumn = Floor(kept[kX2]->real / kCell), lastRow = Floor(kept[kY2]->real / kCell);
        frame.Line(8);
        range = {std::fmax(firstColumn, 0), std::fmax(firstRow, 0), lastColumn, lastRow};
        return lastColumn >= range.firstColumn && lastRow >= range.firstRow;
    }
    if (!Truth(e.Own(kBackInRegion, self, var_is_visible_in_region)) || !Truth(e.Own(kBackVisible, self, var_visible)))
        return false;
    RValue regionCopy;
    const RValue& region = e.OwnIn(kBackRegion, self, var_view_region, regionCopy);
    std::optional<KeptCorners> held;
    if (kept)
        held.emplace(region, kept);
    else
        held.emplace(region);
    const KeptCorners& corners = *held;
    auto cellOf = [&](Corner c) { return Floor(corners.Get(c).AsReal() / kCell); };
    // Both ends are included: x2 = 512 enters column 1.
    double firstColumn = cellOf(kX1), firstRow = cellOf(kY1);
    double lastColumn = cellOf(kX2), lastRow = cellOf(kY2);

    frame.Line(8);
    // Negative columns and rows have no cells.
    firstColumn = std::fmax(firstColumn, 0);
    firstRow = std::fmax(firstRow, 0);
    range = {firstColumn, firstRow, lastColumn, lastRow};
    return lastColumn >= firstColumn && lastRow >= firstRow;
}

bool SameRange(const CellRange& a, const CellRange& b)
{
    return a.firstColumn == b.firstColumn && a.firstRow == b.firstRow && a.lastColumn == b.lastColumn &&
           a.lastRow == b.lastRow;
}

// What an element's last cell move found, kept while the slot stamp holds:
// its range, the grid, and each cell's slot and kept name. While the range
// and the grid are the same and each slot still holds an array, the walk
// over the grid would visit the same cells, so it is not made again; the
// arrays are read through the slots and the location's keys are still
// compared with the names. Only ranges of up to kMemoCells cells with kept
// names, all of which exist, are kept; the grid's map is watched, so a
// cell made moves the stamp.
constexpr int32_t kMemoCells = 4;
struct CellMemo {
    CellRange range;
    ZRObjectBase* grid = nullptr;
    // The root and its own member holding the grid, when it has one: the
    // grid is then read through the slot.
    ZRObjectBase* root = nullptr;
    const RValue* gridSlot = nullptr;
    uint32_t generation = 0;
    int32_t builtins = -1;
    int32_t count = -1;
    const RValue* slots[kMemoCells] = {};
    CellName* names[kMemoCells] = {};
    // The location array the move stored, with its copy-on-write count and
    // owner as the store left them.
    const ValueArray* location = nullptr;
    int32_t references = 0;
    uint64_t owner = 0;
};
bool Memorable(const CellRange& r)
{
    return r.lastColumn < double(kKeptCells) && r.lastRow < double(kKeptCells) &&
           (r.lastColumn - r.firstColumn + 1) * (r.lastRow - r.firstRow + 1) <= kMemoCells;
}
class CellMemos {
public:
    // The element's memo made at the current stamp, or null.
    CellMemo* Find(const ZRObjectBase* element)
    {
        if (!Current())
            return nullptr;
        const auto it = m_memos.find(element);
        return it == m_memos.end() ? nullptr : &it->second;
    }
    // Kept only when the stamp is still the one its slots were found at.
    void Keep(const ZRObjectBase* element, const CellMemo& memo, uint64_t stamp)
    {
        if (stamp != VariableSlotStamp())
            return;
        Current();
        m_memos[element] = memo;
    }
    void Forget(const ZRObjectBase* element) { m_memos.erase(element); }

private:
    // Memos of an older stamp are dropped.
    bool Current()
    {
        if (m_stamp == VariableSlotStamp())
            return true;
        m_memos.clear();
        m_stamp = VariableSlotStamp();
        return false;
    }
    std::unordered_map<const ZRObjectBase*, CellMemo> m_memos;
    uint64_t m_stamp = 0;
};
CellMemos& Memos()
{
    static CellMemos* memos = new CellMemos;  // never freed: used until exit
    return *memos;
}

// The cells that exist among those the element's region covers, in
// _addToScreenGrid's order, each handed to visit with its key and its slot
// in the grid (valid while no script code runs); false when it enters none
// for being hidden or out of its region. kept: the slots of the region's
// corners, when the caller holds them.
template <typename Visit>
bool CellsOf(CInstance* self, CInstance* other, CScriptFrame& frame, const KeptMembers& e, RValue* const* kept,
             Visit&& visit, CellRange* taken = nullptr)
{
    CellRange range;
    if (!RangeOf(self, frame, e, kept, range))
        return false;
    if (taken)
        *taken = range;
    double firstColumn = range.firstColumn, firstRow = range.firstRow;
    double lastColumn = range.lastColumn, lastRow = range.lastRow;
    // A range larger than a few cells is cut to the grid's extent, so that
    // a huge or infinite region costs no more than the grid itself.
    RValue rootCopy;
    const RValue& grid = FieldIn(e.OwnIn(kBackRoot, self, var_main_ui, rootCopy), var__screen_grid);
    if ((lastColumn - firstColumn + 1) * (lastRow - firstRow + 1) > kFewCells || lastColumn > kFar || lastRow > kFar) {
        double gridColumns = -1, gridRows = -1;
        GridExtent(self, other, grid, &gridColumns, &gridRows);
        lastColumn = std::fmin(lastColumn, gridColumns);
        lastRow = std::fmin(lastRow, gridRows);
    }
    std::string scratch;
    for (double c = firstColumn; c <= lastColumn; ++c)
        for (double r = firstRow; r <= lastRow; ++r) {
            const std::string* key = nullptr;
            const RValue* list = CellAt(grid, int64_t(c), int64_t(r), key, scratch);
            if (list && IsArray(*list) && !visit(*key, list))
                return true;
        }
    return true;
}

// The cells as values, gathered before any of them is written.
bool CellsOf(CInstance* self, CInstance* other, CScriptFrame& frame, GridCells& cells)
{
    const RValue me = SelfValue(self);
    const KeptMembers e(me);
    return CellsOf(self, other, frame, e, nullptr, [&](const std::string& key, const RValue* list) {
        cells.Add(key, *list);
        return true;
    });
}

// The member is still the element base's own method, unbound.
bool IsBase(CInstance* self, const NameSlot& slot, CompiledScriptFunction function)
{
    // As Peek finds the member: the element's own map, then its prototypes.
    const RValue* method = nullptr;
    for (ZRObjectBase* o = self ? Self(self) : nullptr; o && !method; o = o->protoObject)
        method = o->FindSlot(slot.id);
    if (!method || method->Kind() != VALUE_OBJECT || !method->obj || !method->obj->IsMethod())
        return false;
    const auto* ref = static_cast<const CScriptRef*>(method->obj);
    return ref->compiledFunction == function && ref->boundSelf.Kind() != VALUE_OBJECT;
}

// element.<slot>(args) from self. While the member is still the base's own
// routine, unbound, the routine is called straight, with the arguments a
// call through the method value passes it (the element as self, the caller
// as other); anything else goes through the method value.
RValue CallOwn(const RValue& element, const NameSlot& slot, CompiledScriptFunction function, CInstance* self,
               std::initializer_list<const RValue*> args = {})
{
    if (element.Kind() == VALUE_OBJECT && element.obj) {
        CInstance* target = reinterpret_cast<CInstance*>(element.obj);
        if (IsBase(target, slot, function)) {
            RValue result = RValue::Undefined();
            RValue* none = nullptr;
            function(target, self, result, int(args.size()),
                     args.size() ? const_cast<RValue**>(args.begin()) : &none);
            return result;
        }
    }
    return CallMember(element, slot, self, args);
}

// The location's new array of the same count keys, stored straight into
// the element's kept slot, which holds an array: as F_NewQFLArray makes the
// literal of the keys and the store then takes the new value and releases
// the old one, with the same counts, owners and write barrier. names: the
// kept names of the keys, whose strings are stored in their place (the
// same text, checked). False, with nothing done, when that does not apply.
ValueArray* StoreKeys(const KeptMembers& e, int32_t count, const RValue* keys, CellName* const* names)
{
    RValue* slot = e.Slot(kBackGridLocation);
    if (!slot || count <= 0 || !IsArray(*slot) || !slot->arr)
        return nullptr;
    for (int32_t i = 0; i < count; ++i)
        if ((keys[i].kind & 31) != VALUE_STRING || !keys[i].str)
            return nullptr;
    ValueArray* record = ValueArray_NewWithItems(count);
    if (!record)
        return nullptr;
    RValue* items = record->items;
    std::memcpy(static_cast<void*>(items), keys, sizeof(RValue) * size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        if (names && names[i]->value.Kind() == VALUE_STRING)
            items[i].str = names[i]->value.str;
        ++items[i].str->count;
    }
    record->flags |= ARRAY_FLAG_GROW_BY_HALF;
    if (CopyOnWriteArrays) {
        // The literal's count and the store's, less the made value's release.
        ++record->references;
        record->owner = CurrentArrayOwner;
        ValueArray* before = slot->arr;
        --before->references;
        if (before->owner == 0)
            before->owner = CurrentArrayOwner;
    }
    slot->v64 = 0;
    slot->arr = record;
    slot->flags = 0;
    slot->kind = VALUE_ARRAY;
    GC_WriteBarrier(e.Element().obj, reinterpret_cast<ZRObjectBase*>(record->holder));
    return record;
}

// The location array the last move stored, which no one else holds and no
// one changed: a copy of it would have raised its count (so would a script
// holding it), and its count, owner, flags and keys are as a new array of
// the kept keys would have them. Left in place, it shows the same as that
// new array: there is no other holder to see the old one.
bool Unshared(const CellMemo& m, const RValue& location)
{
    const ValueArray* a = location.arr;
    constexpr uint32_t kLiteralFlags = ARRAY_FLAG_ITEMS_IN_HOLDER | ARRAY_FLAG_GROW_BY_HALF;
    if (!CopyOnWriteArrays || !m.location || a != m.location || a->references != m.references ||
        a->owner != m.owner || m.owner != CurrentArrayOwner || a->flags != kLiteralFlags || a->length != m.count ||
        a->capacity != m.count)
        return false;
    for (int32_t i = 0; i < m.count; ++i)
        if ((a->items[i].kind & 31) != VALUE_STRING || m.names[i]->value.Kind() != VALUE_STRING ||
            a->items[i].str != m.names[i]->value.str)
            return false;
    return true;
}

// _deleteFromScreenGrid then _addToScreenGrid, both the base's own, for an
// element that stays in the cells it was in (the same keys in the same
// order) and is in each of them: in each cell the element's first entry
// moves to the end, as the delete and the push leave it (the push writes as
// the array's owner, so it never copies), and the location gets the same
// keys anew. False, with nothing changed, when that does not apply (the
// general path then does the same). steps: both are known to be the
// base's own.
bool MoveToCellEnds(CInstance* self, CInstance* other, CScriptFrame& frame, const KeptMembers& e, bool steps,
                    RValue* const* corners = nullptr)
{
    if (!steps && (!IsBase(self, var__deleteFromScreenGrid, _deleteFromScreenGrid) ||
                   !IsBase(self, var__addToScreenGrid, _addToScreenGrid)))
        return false;
    RValue locationCopy;
    const RValue& location = e.OwnIn(kBackGridLocation, self, var__grid_location, locationCopy);
    if (!IsArray(location) || !location.arr)
        return false;
    // Each cell's array and the element's first entry in it; no script code
    // runs from here to the end.
    struct Found {
        ValueArray* list;
        int32_t at;
    };
    constexpr int32_t kMostCells = 16;
    Found found[kMostCells];
    int32_t count = 0;
    const ValueArray* keys = location.arr;
    ZRObjectBase* const me = Self(self);
    auto entryOf = [me](ValueArray* record) {
        int32_t at = 0;
        while (at < record->length && !(record->items[at].Kind() == VALUE_OBJECT && record->items[at].obj == me))
            ++at;
        return at;
    };
    RValue rootCopy;
    auto gridOf = [&]() -> ZRObjectBase* {
        const RValue& grid = FieldIn(e.OwnIn(kBackRoot, self, var_main_ui, rootCopy), var__screen_grid);
        return grid.Kind() == VALUE_OBJECT ? grid.obj : nullptr;
    };
    // The grid is still the memo's: read through the root's own slot while
    // the root is the same, as FieldIn would find it there first.
    auto sameGrid = [&](const CellMemo& m) {
        const RValue& root = e.OwnIn(kBackRoot, self, var_main_ui, rootCopy);
        if (m.gridSlot && root.Kind() == VALUE_OBJECT && root.obj == m.root)
            return m.gridSlot->Kind() == VALUE_OBJECT && m.gridSlot->obj == m.grid;
        return gridOf() == m.grid;
    };
    const uint64_t stamp = VariableSlotStamp();
    // The cells as the last move found them, while nothing they depend on
    // changed: the walk would visit the same cells, in the same order.
    CellMemo memo;
    CellRange range;
    CellMemo* kept = Memos().Find(me);
    bool known = kept && kept->count == keys->length && kept->generation == Code_VariableNameGeneration() &&
                 kept->builtins == Code_VariableBuiltinCount() && RangeOf(self, frame, e, corners, range) &&
                 SameRange(range, kept->range) && sameGrid(*kept);
    for (int32_t i = 0; known && i < kept->count; ++i)
        known = kept->slots[i]->Kind() == VALUE_ARRAY && kept->slots[i]->arr;
    if (known) {
        for (; count < kept->count; ++count) {
            const RValue& expected = keys->items[count];
            const CellName& name = *kept->names[count];
            ValueArray* record = kept->slots[count]->arr;
            if (expected.Kind() != VALUE_STRING || (record->flags & ARRAY_FLAG_IMMUTABLE) || !expected.str)
                return false;
            // The kept key itself (the last move stored it), or its text.
            if (expected.str != name.value.str &&
                (!expected.str->text || expected.str->Length() != name.text.size() ||
                 std::memcmp(expected.str->text, name.text.data(), name.text.size()) != 0))
                return false;
            const int32_t at = entryOf(record);
            if (at == record->length)
                return false;
            found[count] = {record, at};
        }
    } else {
        const bool fits = CellsOf(
            self, other, frame, e, corners,
            [&](const std::string& key, const RValue* list) {
                const RValue* expected = count < keys->length ? &keys->items[count] : nullptr;
                ValueArray* record = list->arr;
                if (count == kMostCells || !expected || expected->Kind() != VALUE_STRING || !record ||
                    (record->flags & ARRAY_FLAG_IMMUTABLE) || key != Value_StringText(expected)) {
                    count = -1;
                    return false;
                }
                const int32_t at = entryOf(record);
                if (at == record->length) {
                    count = -1;
                    return false;
                }
                if (count < kMemoCells)
                    memo.slots[count] = list;
                found[count++] = {record, at};
                return true;
            },
            &range);
        if (!fits || count != keys->length)
            return false;
        // Kept when every cell of a small range exists.
        const double cells = (range.lastColumn - range.firstColumn + 1) * (range.lastRow - range.firstRow + 1);
        if (Memorable(range) && double(count) == cells && (memo.grid = gridOf()) && memo.grid->varMap) {
            memo.count = count;
            memo.range = range;
            memo.generation = Code_VariableNameGeneration();
            memo.builtins = Code_VariableBuiltinCount();
            // The walk's order: columns, then rows. Each name holds its key
            // as a string, which the next locations then share.
            int32_t i = 0;
            for (double c = range.firstColumn; c <= range.lastColumn; ++c)
                for (double r = range.firstRow; r <= range.lastRow; ++r) {
                    CellName* name = KeptCell(int64_t(c), int64_t(r));
                    if (name->value.Kind() != VALUE_STRING)
                        Value_InitString(&name->value, name->text.c_str());
                    memo.names[i++] = name;
                }
            const RValue& root = e.OwnIn(kBackRoot, self, var_main_ui, rootCopy);
            if (root.Kind() == VALUE_OBJECT && root.obj)
                if (const RValue* own = root.obj->FindSlot(var__screen_grid.id);
                    own && own->Kind() == VALUE_OBJECT && own->obj == memo.grid) {
                    memo.root = root.obj;
                    memo.gridSlot = own;
                }
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        ValueArray* list = found[i].list;
        const int32_t at = found[i].at;
        list->flags |= ARRAY_FLAG_GROW_BY_HALF;
        // A full read-back finds each element first in its cells.
        if (at == 0 && ValueArray_MoveFirstToEnd(list))
            continue;
        // The same bits move: no reference is taken or dropped.
        alignas(RValue) unsigned char entry[sizeof(RValue)];
        std::memcpy(entry, static_cast<const void*>(list->items + at), sizeof(RValue));
        std::memmove(static_cast<void*>(list->items + at), list->items + at + 1,
                     sizeof(RValue) * size_t(list->length - at - 1));
        std::memcpy(static_cast<void*>(list->items + list->length - 1), entry, sizeof(RValue));
    }
    // A new location array, as the delete leaves it, with the same keys, as
    // the pushes fill it: made with its room as a literal of the keys, with
    // the flag a push sets (no owner is taken: the pushes write as the
    // array's own).
    CellMemo* const holder = known ? kept : &memo;
    if (known && Unshared(*kept, location)) {
        // Nothing to store.
    } else if (const ValueArray* stored = StoreKeys(e, count, keys->items, known ? kept->names : nullptr)) {
        holder->location = stored;
        holder->references = stored->references;
        holder->owner = stored->owner;
    } else {
        holder->location = nullptr;
        RValue fresh = RValue::Undefined();
        F_NewQFLArray(fresh, nullptr, nullptr, count, count ? keys->items : nullptr);
        if (count && IsArray(fresh) && fresh.arr)
            fresh.arr->flags |= ARRAY_FLAG_GROW_BY_HALF;
        e.SetOwn(kBackGridLocation, self, var__grid_location, fresh);
    }
    if (known) {
        // Still valid at the current stamp: nothing to keep anew.
        kept->grid->varMap->Watch();
    } else if (memo.count >= 0) {
        memo.grid->varMap->Watch();
        Memos().Keep(me, memo, stamp);
    } else {
        Memos().Forget(me);
    }
    return true;
}

// _updateViewRegion's body over the element's members; false when it
// returns early for an unset start.
bool ViewRegion(CInstance* self, const KeptMembers& e, CScriptFrame& frame)
{
    // -1 is the unset marker, so an element first laid out at -1 keeps its
    // default region until a read-back finds it elsewhere.
    if (Equal(e.Own(kBackStartX, self, var_start_x), kNone) || Equal(e.Own(kBackStartY, self, var_start_y), kNone))
        return false;
    RValue regionCopy, parentCopy;
    const RValue& region = e.OwnIn(kBackRegion, self, var_view_region, regionCopy);
    const RValue x = e.Own(kBackX, self, var_x), y = e.Own(kBackY, self, var_y);
    const KeptCorners r(region);
    r.Set(kX1, x);
    r.Set(kY1, y);
    r.Set(kX2, x + e.Own(kBackWidth, self, var_width));
    r.Set(kY2, y + e.Own(kBackHeight, self, var_height));
    const RValue& parent = e.OwnIn(kBackParent, self, var_parent, parentCopy);
    if (IsUndefined(parent)) {
        e.SetOwn(kBackInRegion, self, var_is_visible_in_region, RValue::Bool(true));
        return true;
    }
    frame.Line(12);
    // The parent's region as it is, empty or inverted when it is clipped out
    // (it may be this very struct: every corner is read as it is now).
    const RValue& outer = FieldIn(parent, var_view_region);
    const KeptCorners o(outer);
    r.Set(kX1, Larger(o.Get(kX1), r.Get(kX1)));
    r.Set(kY1, Larger(o.Get(kY1), r.Get(kY1)));
    r.Set(kX2, Smaller(o.Get(kX2), r.Get(kX2)));
    r.Set(kY2, Smaller(o.Get(kY2), r.Get(kY2)));
    const RValue zero = Real(0);
    const bool visible = Greater(r.Get(kX2) - r.Get(kX1), zero) && Greater(r.Get(kY2) - r.Get(kY1), zero);
    e.SetOwn(kBackInRegion, self, var_is_visible_in_region, RValue::Bool(visible));
    return true;
}

// updateMainUiSurface's region over the element's members: false when it
// asks for nothing (no root, or not visible in region).
bool SurfaceRect(CInstance* self, const KeptMembers& e, CScriptFrame& frame, RValue& root, RValue rect[4])
{
    root = e.Own(kBackRoot, self, var_main_ui);
    if (IsUndefined(root) || !Truth(e.Own(kBackInRegion, self, var_is_visible_in_region)))
        return false;
    frame.Line(4);
    // Outside a read-back the two regions are equal: the current area.
    RValue nowCopy, beforeCopy;
    const RValue& now = e.OwnIn(kBackRegion, self, var_view_region, nowCopy);
    const RValue& before = e.OwnIn(kBackPrevRegion, self, var_prev_view_region, beforeCopy);
    const KeptCorners n(now), b(before);
    rect[0] = Smaller(n.Get(kX1), b.Get(kX1));
    rect[1] = Smaller(n.Get(kY1), b.Get(kY1));
    rect[2] = Larger(n.Get(kX2), b.Get(kX2));
    rect[3] = Larger(n.Get(kY2), b.Get(kY2));
    return true;
}

}  // namespace

// ---- Layout ----

RValue& _calculateLayout(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(_calculateLayout, 49414);
    const RValue root = M(self, var_main_ui);
    if (IsUndefined(root))
        return result = RValue::Bool(false);
    // The root's own size, not the caller's.
    const RValue node = Field(root, var_flex_node), width = Field(root, var_width), height = Field(root, var_height);
    const RValue leftToRight = Real(1);
    Call(fn_flexpanel_calculate_layout, self, other, {&node, &width, &height, &leftToRight});
    return result = RValue::Bool(true);
}

namespace {

// _updateFlex's body past the undefined node, each step through the
// element's member.
void GeneralReadBack(CInstance* self, CInstance* other, CScriptFrame& frame, const RValue& node)
{
    RValue left, top, width, height;
    if (double at[4]; NativeBox(node, at)) {
        left = BoxValue(at[0]), top = BoxValue(at[1]), width = BoxValue(at[2]), height = BoxValue(at[3]);
    } else {
        const RValue absolute = RValue::Bool(false);
        const RValue box = Call(fn_flexpanel_node_layout_get_position, self, other, {&node, &absolute});
        left = Field(box, var_left), top = Field(box, var_top);
        width = Field(box, var_width), height = Field(box, var_height);
    }
    const RValue element = ElementOf(self, other, node);

    frame.Line(6);
    bool moved, resized;
    {
        const KeptMembers e(element);
        // Decided before anything is written.
        moved = NotEqual(e.Get(kBackX, var_x), left) || NotEqual(e.Get(kBackY, var_y), top);
        resized = NotEqual(e.Get(kBackWidth, var_width), width) || NotEqual(e.Get(kBackHeight, var_height), height);
        e.Set(kBackX, var_x, left);
        e.Set(kBackY, var_y, top);
        e.Set(kBackWidth, var_width, width);
        e.Set(kBackHeight, var_height, height);
        if (Equal(e.Get(kBackStartX, var_start_x), kNone))
            e.Set(kBackStartX, var_start_x, e.Get(kBackX, var_x));
        if (Equal(e.Get(kBackStartY, var_start_y), kNone))
            e.Set(kBackStartY, var_start_y, e.Get(kBackY, var_y));
    }

    frame.Line(17);
    CallOwn(element, var__updateViewRegion, _updateViewRegion, self);
    CallOwn(element, var__updateScreenGrid, _updateScreenGrid, self);
    // The redraw covers the old and the new region: prev_view_region is
    // copied only after both requests.
    if (moved) {
        const RValue event = str::QuiBase_position_update;
        CallOwn(element, var__dispatchEvent, _dispatchEvent, self, {&event});
        CallOwn(element, var_updateMainUiSurface, updateMainUiSurface, self);
        const KeptMembers e(element);
        e.Set(kBackPrevX, var_prev_x, e.Get(kBackX, var_x));
        e.Set(kBackPrevY, var_prev_y, e.Get(kBackY, var_y));
    }
    if (resized) {
        const RValue event = str::QuiBase_size_update;
        CallOwn(element, var__dispatchEvent, _dispatchEvent, self, {&event});
        CallOwn(element, var_updateMainUiSurface, updateMainUiSurface, self);
        const KeptMembers e(element);
        e.Set(kBackPrevW, var_prev_w, e.Get(kBackWidth, var_width));
        e.Set(kBackPrevH, var_prev_h, e.Get(kBackHeight, var_height));
    }
    frame.Line(31);
    const KeptMembers e(element);
    RValue regionCopy, previousCopy;
    const RValue& region = e.GetIn(kBackRegion, var_view_region, regionCopy);
    const RValue& previous = e.GetIn(kBackPrevRegion, var_prev_view_region, previousCopy);
    {
        const KeptCorners from(region), to(previous);
        for (Corner c : {kX1, kX2, kY1, kY2})
            to.Set(c, from.Get(c));
    }

    frame.Line(36);
    // A subtree clipped out of view is not read back; its elements leave
    // the grid.
    if (!Truth(e.Get(kBackInRegion, var_is_visible_in_region))) {
        const RValue content = Field(element, var_content);
        const RValue n = Length(content);
        for (RValue i = Real(0); Less(i, n); i = i + Real(1))
            CallMember(At(content, i), var__propagateVisibleRegionState, self);
        return;
    }
    const RValue n = ChildCount(self, other, node);
    for (RValue i = Real(0); Less(i, n); i = i + Real(1)) {
        const RValue child = ChildAt(self, other, node, i);
        CallOwn(element, var__updateFlex, _updateFlex, self, {&child});
    }
}

// ---- The read-back on numbers ----

// The element whose children are being read back, as its lane holds it:
// its view_region's slot and that region's corners, for the children's
// parent region.
struct OuterHint {
    const ZRObjectBase* element = nullptr;
    const RValue* regionSlot = nullptr;
    const ZRObjectBase* region = nullptr;
    RValue* corners[kCorners] = {};
    uint64_t stamp = 0;
};
OuterHint& Outer()
{
    static OuterHint hint;
    return hint;
}

// The members and region corners one element's read-back reads before it
// calls out, in place, when they all hold numbers (a flag may be a
// boolean) and the parent's region, if any, does too: the steps then
// compare and copy them as the general ones do, with the same values and
// flags, and with no look-up. Valid while the slot stamp holds and no
// script code runs.
class NumberLane {
public:
    bool Take(const KeptMembers& e)
    {
        for (BackMember m : {kBackX, kBackY, kBackWidth, kBackHeight, kBackStartX, kBackStartY}) {
            m_m[m] = e.Slot(m);
            if (!m_m[m] || m_m[m]->Kind() != VALUE_REAL)
                return false;
        }
        m_m[kBackInRegion] = e.Slot(kBackInRegion);
        if (!m_m[kBackInRegion] || !Flag(*m_m[kBackInRegion]))
            return false;
        m_m[kBackRoot] = e.Slot(kBackRoot);
        const RValue* parent = e.Slot(kBackParent);
        if (!m_m[kBackRoot] || !parent || !Corners(e.Slot(kBackRegion), m_now) ||
            !Corners(e.Slot(kBackPrevRegion), m_before))
            return false;
        m_nowObject = e.Slot(kBackRegion)->obj;
        m_object = e.Element().obj;
        m_regionSlot = e.Slot(kBackRegion);
        m_stamp = VariableSlotStamp();
        m_epsilon = Epsilon();
        m_hasParent = !IsUndefined(*parent);
        if (m_hasParent) {
            if (parent->Kind() != VALUE_OBJECT || !parent->obj)
                return false;
            const OuterHint& hint = Outer();
            if (hint.element == parent->obj && hint.stamp == m_stamp && hint.regionSlot->Kind() == VALUE_OBJECT &&
                hint.regionSlot->obj == hint.region) {
                for (int c = 0; c < kCorners; ++c) {
                    m_outer[c] = hint.corners[c];
                    if (m_outer[c]->Kind() != VALUE_REAL)
                        return false;
                }
                return true;
            }
            if (!Corners(Peek(*parent, var_view_region), m_outer))
                return false;
        }
        return true;
    }
    // Offers the region to the children about to be read back.
    void Offer() const
    {
        OuterHint& hint = Outer();
        hint.element = m_object;
        hint.regionSlot = m_regionSlot;
        hint.region = m_nowObject;
        for (int c = 0; c < kCorners; ++c)
            hint.corners[c] = m_now[c];
        hint.stamp = m_stamp;
    }
    RValue* const* Now() const { return m_now; }
    // Still in place and numbers after a call out, for the steps past it.
    bool Still()
    {
        if (VariableSlotStamp() != m_stamp)
            return false;
        m_epsilon = Epsilon();
        for (int c = 0; c < kCorners; ++c)
            if (m_now[c]->Kind() != VALUE_REAL || m_before[c]->Kind() != VALUE_REAL)
                return false;
        return Flag(*m_m[kBackInRegion]);
    }

    bool Differs(BackMember m, const RValue& v) const { return Order(*m_m[m], v) != 0; }
    void Store(BackMember m, const RValue& v) const { Put(m_m[m], v); }
    // start_x and start_y: the first position.
    void Start()
    {
        if (Order(*m_m[kBackStartX], kNone) == 0)
            Store(kBackStartX, *m_m[kBackX]);
        if (Order(*m_m[kBackStartY], kNone) == 0)
            Store(kBackStartY, *m_m[kBackY]);
    }

    // _updateViewRegion.
    void ViewRegion() const
    {
        if (Order(*m_m[kBackStartX], kNone) == 0 || Order(*m_m[kBackStartY], kNone) == 0)
            return;
        Put(m_now[kX1], *m_m[kBackX]);
        Put(m_now[kY1], *m_m[kBackY]);
        RValue right = *m_m[kBackX], bottom = *m_m[kBackY];
        right.real += m_m[kBackWidth]->real;
        bottom.real += m_m[kBackHeight]->real;
        Put(m_now[kX2], right);
        Put(m_now[kY2], bottom);
        if (!m_hasParent) {
            Store(kBackInRegion, RValue::Bool(true));
            return;
        }
        // The parent's region as it is now (it may be this very struct).
        for (Corner c : {kX1, kY1})
            if (Order(*m_now[c], *m_outer[c]) != 1)
                Put(m_now[c], *m_outer[c]);
        for (Corner c : {kX2, kY2})
            if (Order(*m_now[c], *m_outer[c]) != -1)
                Put(m_now[c], *m_outer[c]);
        const bool visible = Real_Compare(m_now[kX2]->real - m_now[kX1]->real, 0, m_epsilon) == 1 &&
                             Real_Compare(m_now[kY2]->real - m_now[kY1]->real, 0, m_epsilon) == 1;
        Store(kBackInRegion, RValue::Bool(visible));
    }

    // updateMainUiSurface's request: false when it asks for nothing.
    bool SurfaceRect(RValue& root, RValue rect[4]) const
    {
        root = *m_m[kBackRoot];
        if (IsUndefined(root) || !(m_m[kBackInRegion]->real > 0.5))
            return false;
        // Smaller of the two for the top left, larger for the bottom right;
        // the first of equal ones.
        // (rect holds no reference yet: each corner is a plain copy.)
        for (Corner c : {kX1, kY1})
            Put(&rect[c], *(Order(*m_before[c], *m_now[c]) == -1 ? m_before[c] : m_now[c]));
        for (Corner c : {kX2, kY2})
            Put(&rect[c], *(Order(*m_before[c], *m_now[c]) == 1 ? m_before[c] : m_now[c]));
        return true;
    }

    // prev_view_region's corners from view_region's, in place.
    void CopyRegion() const
    {
        for (Corner c : {kX1, kX2, kY1, kY2})
            Put(m_before[c], *m_now[c]);
    }

private:
    static bool Flag(const RValue& v) { return v.Kind() == VALUE_REAL || v.Kind() == VALUE_BOOL; }
    // Both numbers.
    int32_t Order(const RValue& a, const RValue& b) const { return Real_Compare(a.real, b.real, m_epsilon); }
    // A number or a boolean over a number or a boolean: a plain copy, which
    // no barrier looks at.
    static void Put(RValue* slot, const RValue& v)
    {
        if (slot != &v)
            std::memcpy(static_cast<void*>(slot), &v, sizeof(RValue));
    }
    static bool Corners(const RValue* region, RValue* out[kCorners])
    {
        if (!region || region->Kind() != VALUE_OBJECT || !region->obj)
            return false;
        RValue* const* kept = CornerSlots().Of(region->obj);
        for (int c = 0; c < kCorners; ++c) {
            out[c] = kept[c];
            if (!out[c] || out[c]->Kind() != VALUE_REAL)
                return false;
        }
        return true;
    }

    // Set by Take; read only after it succeeded.
    RValue* m_m[kBackSteps];
    RValue* m_now[kCorners];
    RValue* m_before[kCorners];
    RValue* m_outer[kCorners];
    const RValue* m_regionSlot;
    ZRObjectBase* m_object;
    ZRObjectBase* m_nowObject;
    bool m_hasParent;
    uint64_t m_stamp;
    double m_epsilon;  // the comparisons', read again after a call out
};

// The read-back's steps the element takes from its class chain, as Peek
// finds them there: kept for one chain while the slot stamp holds (every
// map on the chain is watched), each checked by its method struct, which a
// replacement changes.
struct StepsAnswer {
    static constexpr int kLinks = 4;
    ZRObjectBase* links[kLinks] = {};
    int count = 0;  // 0: no answer
    uint64_t stamp = 0;
    const RValue* slots[kSteps] = {};
    const ZRObjectBase* methods[kSteps] = {};
    bool base = false;  // every step is the base's own, unbound
};

const CompiledScriptFunction kStepRoutines[kSteps] = {_updateViewRegion,   _updateScreenGrid, _dispatchEvent,
                                                      updateMainUiSurface, _updateFlex,       _deleteFromScreenGrid,
                                                      _addToScreenGrid};

bool IsBaseMethod(const RValue* method, CompiledScriptFunction function)
{
    if (!method || method->Kind() != VALUE_OBJECT || !method->obj || !method->obj->IsMethod())
        return false;
    const auto* ref = static_cast<const CScriptRef*>(method->obj);
    return ref->compiledFunction == function && ref->boundSelf.Kind() != VALUE_OBJECT;
}

[[gnu::noinline]] void Answer(StepsAnswer& a, ZRObjectBase* proto, uint64_t stamp)
{
    a = StepsAnswer{};
    a.stamp = stamp;
    int n = 0;
    for (ZRObjectBase* o = proto; o; o = o->protoObject) {
        // A chain struct without a map may gain one unseen.
        if (n == StepsAnswer::kLinks || !o->varMap)
            return;
        o->varMap->Watch();
        a.links[n++] = o;
    }
    a.count = n;
    static const NameSlot* const names[kSteps] = {&var__updateViewRegion,    &var__updateScreenGrid,
                                                  &var__dispatchEvent,       &var_updateMainUiSurface,
                                                  &var__updateFlex,          &var__deleteFromScreenGrid,
                                                  &var__addToScreenGrid};
    for (int i = 0; i < kSteps; ++i) {
        const RValue* method = nullptr;
        for (ZRObjectBase* o = proto; o && !method; o = o->protoObject)
            method = o->FindSlot(names[i]->id);
        if (!IsBaseMethod(method, kStepRoutines[i]))
            return;
        a.slots[i] = method;
        a.methods[i] = method->obj;
    }
    a.base = true;
}

StepsAnswer& Steps()
{
    static StepsAnswer answer;
    return answer;
}

// The element's class chain is the one answered, and its steps are still
// the base's: valid while the slot stamp holds.
[[gnu::always_inline]] inline bool ChainStill(ZRObjectBase* element)
{
    const StepsAnswer& answer = Steps();
    ZRObjectBase* o = element->protoObject;
    for (int i = 0; i < answer.count; ++i, o = o->protoObject)
        if (o != answer.links[i])
            return false;
    if (o)
        return false;
    uintptr_t differs = 0;
    for (int i = 0; i < kSteps; ++i)
        differs |= (answer.slots[i]->Kind() ^ VALUE_OBJECT) |
                   (reinterpret_cast<uintptr_t>(answer.slots[i]->obj) ^ reinterpret_cast<uintptr_t>(answer.methods[i]));
    return differs == 0;
}

// The element holds none of the steps itself, for sure.
[[gnu::always_inline]] inline bool LacksSteps(const SlotCache<kBackMembers>::View& view)
{
    if (!view.sure || view.kind != OBJECT_KIND_STRUCT)
        return false;
    for (int i = kBackSteps; i < kBackMembers; ++i)
        if (view.slots[i])
            return false;
    return true;
}

// The element's class chain holds the base's steps.
bool ChainBase(ZRObjectBase* element)
{
    StepsAnswer& answer = Steps();
    ZRObjectBase* proto = element->protoObject;
    const uint64_t stamp = VariableSlotStamp();
    if (!proto)
        return false;
    if (answer.stamp != stamp || answer.links[0] != proto || !answer.count)
        Answer(answer, proto, stamp);
    return answer.base && ChainStill(element);
}

// A chain whose steps were just found the base's by the element about to
// read back a child, with no code run since: taken once, by that child.
struct Handed {
    const ZRObjectBase* proto = nullptr;
    uint64_t stamp = 0;
};
Handed& HandedChain()
{
    static Handed handed;
    return handed;
}

// Every step of the read-back is the base's own routine, unbound, for the
// element of these kept slots: it holds none of them itself and its class
// chain's are the base's (known when handed over).
bool PlainSteps(ZRObjectBase* element, const SlotCache<kBackMembers>::View& view, const Handed& handed)
{
    if (!LacksSteps(view))
        return false;
    const bool fresh = handed.proto && handed.proto == element->protoObject && handed.stamp == VariableSlotStamp();
    return fresh || ChainBase(element);
}

// An event name's variable id, kept as a cell key's is.
struct EventName {
    const RValue& text;
    int32_t id = -1;
    uint32_t generation = 0;
    int32_t builtins = -1;
    uint32_t inserts = 0;
    int32_t Id()
    {
        const uint32_t g = Code_VariableNameGeneration(), n = Code_VariableNameInserts();
        const int32_t b = Code_VariableBuiltinCount();
        if ((id < 0 && inserts != n) || generation != g || builtins != b || builtins < 0) {
            id = Variable_GetId(Value_StringText(&text));
            generation = g;
            builtins = b;
            inserts = n;
        }
        return id;
    }
};

// _dispatchEvent would find no list for the event and return at once: the
// listeners are a plain struct, over shared prototypes, and none has the
// name, read while variable_struct_get still calls its own routine.
bool Unheard(const KeptMembers& e, EventName& name)
{
    const RValue* kept = e.Slot(kBackListeners);
    if (!kept)
        return false;
    const RValue& listeners = *kept;
    if (listeners.Kind() != VALUE_OBJECT || !listeners.obj ||
        !Code_FunctionKeepsRoutine(fn_variable_struct_get.id))
        return false;
    const int32_t id = name.Id();
    for (ZRObjectBase* o = listeners.obj; o; o = o->protoObject)
        if ((o->objectKind != OBJECT_KIND_STRUCT && o->objectKind != OBJECT_KIND_SHARED_PROTOTYPE) ||
            (id >= 0 && o->FindSlot(id)))
            return false;
    return true;
}

// The root's _addRedrawRect as CallMember finds it, kept for one root while
// the slot stamp holds: found in the root's own map, which is watched (a
// member made there moves the stamp), or in its first prototype, the same
// one still (a deeper chain may change above the first link).
struct RedrawMember {
    const ZRObjectBase* root = nullptr;
    const ZRObjectBase* proto = nullptr;
    uint64_t stamp = 0;
    const RValue* member = nullptr;
};
const RValue* RedrawMemberOf(ZRObjectBase* root)
{
    static RedrawMember kept;
    const uint64_t stamp = VariableSlotStamp();
    if (kept.root == root && kept.stamp == stamp && kept.proto == root->protoObject) [[likely]]
        return kept.member;
    const VariableMap* map = root->varMap;
    if (!map || !map->watched)
        return nullptr;
    const RValue* member = map->Find(var__addRedrawRect.id);
    if (!member && root->protoObject)
        member = root->protoObject->FindSlot(var__addRedrawRect.id);
    if (!member)
        return nullptr;
    kept = {root, root->protoObject, stamp, member};
    return member;
}

// root._addRedrawRect(rect) from self, as CallMember calls it: a compiled
// method straight from its slot, anything else through CallMember.
void AskRedraw(const RValue& root, CInstance* self, RValue rect[4])
{
    RValue* args[] = {&rect[0], &rect[1], &rect[2], &rect[3]};
    if (root.Kind() == VALUE_OBJECT && root.obj)
        if (const RValue* member = RedrawMemberOf(root.obj)) {
            RValue result = RValue::Undefined();
            if (Code_FunctionCallCompiledInPlace(reinterpret_cast<CInstance*>(root.obj), self, result, 4, *member, args))
                return;
        }
    CallMember(root, var__addRedrawRect, self, {&rect[0], &rect[1], &rect[2], &rect[3]});
}

// The read-back of an element whose steps are all the base's own, run here
// on its kept slots in the order and with the frames the steps have; false,
// with nothing done, for any other element (the general path then runs).
// After any call out of it the element's steps are checked again, and a
// step no longer the base's own is called through the element.
bool NativeReadBack(CInstance* self, CInstance* other, CScriptFrame& frame, const RValue& node, const Handed& handed)
{
    YGNodeRef live = FlexPanel_LiveNode(node);
    if (!live || !Readers().position)
        return false;
    double at[4];
    FlexPanel_NodeBox(live, false, at);
    if (!Readers().data)
        return false;
    const FlexPanelNodeContext* context = FlexPanel_GetContext(live);
    if (!context || !context->data)
        return false;
    // The node's data struct's element, as MemberGet finds it.
    static SlotCache<1> elementSlot({&var_element});
    const RValue* held = elementSlot.Read(context->data, 0);
    const RValue element = held ? *held : RValue::Undefined();
    if (element.Kind() != VALUE_OBJECT || !element.obj)
        return false;
    ZRObjectBase* const object = element.obj;
    CInstance* const target = reinterpret_cast<CInstance*>(object);
    SlotCache<kBackMembers>& slots = BackSlots();
    SlotCache<kBackMembers>::View view = slots.Take(object);
    if (!PlainSteps(object, view, handed))
        return false;
    bool plain = true, lacks = true, checked = true;
    std::optional<KeptMembers> e(std::in_place, element, view.slots);
    uint64_t taken = VariableSlotStamp();
    NumberLane lane;
    bool numbers = false;
    // After a call out: the kept slots hold while the stamp does, and so
    // does the element's lack of steps of its own; the chain's steps are
    // checked again before the next one is taken.
    auto retake = [&] {
        numbers = numbers && lane.Still();
        checked = false;
        if (VariableSlotStamp() == taken)
            return;
        view = slots.Take(object);
        taken = VariableSlotStamp();
        lacks = LacksSteps(view);
        e.emplace(element, view.slots);
    };
    auto stepsPlain = [&] {
        if (!checked) {
            plain = lacks && ChainBase(object);
            checked = true;
        }
        return plain;
    };
    const RValue left = BoxValue(at[0]), top = BoxValue(at[1]), width = BoxValue(at[2]), height = BoxValue(at[3]);

    frame.Line(6);
    numbers = lane.Take(*e);
    bool moved, resized;
    if (numbers) {
        moved = lane.Differs(kBackX, left) || lane.Differs(kBackY, top);
        resized = lane.Differs(kBackWidth, width) || lane.Differs(kBackHeight, height);
        lane.Store(kBackX, left);
        lane.Store(kBackY, top);
        lane.Store(kBackWidth, width);
        lane.Store(kBackHeight, height);
        lane.Start();
    } else {
        moved = NotEqual(e->Get(kBackX, var_x), left) || NotEqual(e->Get(kBackY, var_y), top);
        resized = NotEqual(e->Get(kBackWidth, var_width), width) || NotEqual(e->Get(kBackHeight, var_height), height);
        e->Set(kBackX, var_x, left);
        e->Set(kBackY, var_y, top);
        e->Set(kBackWidth, var_width, width);
        e->Set(kBackHeight, var_height, height);
        if (Equal(e->Get(kBackStartX, var_start_x), kNone))
            e->Set(kBackStartX, var_start_x, e->Get(kBackX, var_x));
        if (Equal(e->Get(kBackStartY, var_start_y), kNone))
            e->Set(kBackStartY, var_start_y, e->Get(kBackY, var_y));
    }

    frame.Line(17);
    if (numbers) {
        // Nothing in it can report: no frame is seen.
        lane.ViewRegion();
    } else {
        QFL_FRAME_AS(step, _updateViewRegion, 45966);
        ViewRegion(target, *e, step);
    }
    {
        QFL_FRAME_AS(step, _updateScreenGrid, 45265);
        if (!MoveToCellEnds(target, self, step, *e, true, numbers ? lane.Now() : nullptr)) {
            CallMember(element, var__deleteFromScreenGrid, target);
            CallMember(element, var__addToScreenGrid, target);
            retake();
        }
    }
    static EventName positionName{str::QuiBase_position_update}, sizeName{str::QuiBase_size_update};
    auto raise = [&](const RValue& event, EventName& name) {
        if (!stepsPlain()) {
            CallOwn(element, var__dispatchEvent, _dispatchEvent, self, {&event});
            retake();
            CallOwn(element, var_updateMainUiSurface, updateMainUiSurface, self);
            retake();
            return;
        }
        if (!Unheard(*e, name)) {
            RValue ignored = RValue::Undefined();
            RValue* args[] = {const_cast<RValue*>(&event)};
            _dispatchEvent(target, self, ignored, 1, args);
            retake();
        }
        if (!stepsPlain()) {
            CallOwn(element, var_updateMainUiSurface, updateMainUiSurface, self);
            retake();
            return;
        }
        QFL_FRAME_AS(step, updateMainUiSurface, 62323);
        RValue root, rect[4];
        if (numbers ? lane.SurfaceRect(root, rect) : SurfaceRect(target, *e, step, root, rect)) {
            if (numbers)
                step.Line(4);
            AskRedraw(root, target, rect);
            retake();
        }
    };
    // The redraw covers the old and the new region: prev_view_region is
    // copied only after both requests.
    if (moved) {
        raise(str::QuiBase_position_update, positionName);
        e->Copy(kBackPrevX, var_prev_x, kBackX, var_x);
        e->Copy(kBackPrevY, var_prev_y, kBackY, var_y);
    }
    if (resized) {
        raise(str::QuiBase_size_update, sizeName);
        e->Copy(kBackPrevW, var_prev_w, kBackWidth, var_width);
        e->Copy(kBackPrevH, var_prev_h, kBackHeight, var_height);
    }
    frame.Line(31);
    if (numbers) {
        lane.CopyRegion();
    } else {
        RValue regionCopy, previousCopy;
        const RValue& region = e->GetIn(kBackRegion, var_view_region, regionCopy);
        const RValue& previous = e->GetIn(kBackPrevRegion, var_prev_view_region, previousCopy);
        const KeptCorners from(region), to(previous);
        for (Corner c : {kX1, kX2, kY1, kY2})
            to.Set(c, from.Get(c));
    }

    frame.Line(36);
    if (!Truth(e->Get(kBackInRegion, var_is_visible_in_region))) {
        const RValue content = Field(element, var_content);
        const RValue n = Length(content);
        for (RValue i = Real(0); Less(i, n); i = i + Real(1))
            CallMember(At(content, i), var__propagateVisibleRegionState, self);
        return true;
    }
    const RValue n = ChildCount(self, other, node);
    // The node's own count is a whole number: the script loop's compare and
    // increment are exact on it (the comparison epsilon is always below 1).
    const bool whole = n.Kind() == VALUE_REAL && n.real >= 0 && n.real < 0x1p31 && n.real == std::floor(n.real);
    for (RValue i = Real(0); whole ? i.real < n.real : Less(i, n); i = whole ? Real(i.real + 1) : i + Real(1)) {
        RValue child = ChildAt(self, other, node, i);
        if (i.real > 0)
            retake();
        if (stepsPlain()) {
            if (numbers)
                lane.Offer();
            HandedChain() = {object->protoObject, VariableSlotStamp()};
            RValue ignored = RValue::Undefined();
            RValue* args[] = {&child};
            _updateFlex(target, self, ignored, 1, args);
        } else {
            CallOwn(element, var__updateFlex, _updateFlex, self, {&child});
        }
    }
    return true;
}

}  // namespace

RValue& _updateFlex(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(_updateFlex, 49770);
    // Whatever happens next, a chain handed over is this call's alone.
    const Handed handed = std::exchange(HandedChain(), Handed{});
    const RValue& node = Arg(argc, args, 0);
    if (!IsUndefined(node) && !NativeReadBack(self, other, frame, node, handed))
        GeneralReadBack(self, other, frame, node);
    return Done(result);
}

// ---- View region and grid ----

RValue& _updateViewRegion(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(_updateViewRegion, 45966);
    const RValue me = SelfValue(self);
    const KeptMembers e(me);
    return ViewRegion(self, e, frame) ? Done(result) : result = RValue::Bool(false);
}

RValue& _addToScreenGrid(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(_addToScreenGrid, 43653);
    GridCells cells;
    if (!CellsOf(self, other, frame, cells))
        return Done(result);
    const RValue me = SelfValue(self);
    for (const GridCell& cell : cells) {
        RValue key;
        Value_InitString(&key, cell.key.c_str());
        Call(fn_array_push, self, other, {&cell.list, &me});
        const RValue location = M(self, var__grid_location);
        Call(fn_array_push, self, other, {&location, &key});
    }
    return Done(result);
}

RValue& _deleteFromScreenGrid(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(_deleteFromScreenGrid, 44643);
    const RValue location = M(self, var__grid_location);
    const RValue n = Length(location);
    const RValue grid = Grid(self), me = SelfValue(self), one = Real(1);
    for (RValue i = Real(0); Less(i, n); i = i + Real(1)) {
        const RValue key = At(location, i);
        const RValue list = key.Kind() == VALUE_STRING ? Cell(grid, Value_StringText(&key)) : RValue::Undefined();
        if (!IsArray(list))
            continue;
        const RValue index = IndexOf(self, other, list, me);
        if (NotEqual(index, kNone))
            Call(fn_array_delete, self, other, {&list, &index, &one});
    }
    SetM(self, var__grid_location, NewArray());
    return Done(result);
}

RValue& _updateScreenGrid(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(_updateScreenGrid, 45265);
    const RValue me = SelfValue(self);
    if (const KeptMembers e(me); MoveToCellEnds(self, other, frame, e, false))
        return Done(result);
    CallMember(me, var__deleteFromScreenGrid, self);
    CallMember(me, var__addToScreenGrid, self);
    return Done(result);
}

RValue& _propagateVisibleRegionState(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(_propagateVisibleRegionState, 45480);
    if (!Truth(M(self, var_is_visible_in_region)))
        return Done(result);
    SetM(self, var_is_visible_in_region, RValue::Bool(false));
    CallMember(SelfValue(self), var__updateScreenGrid, self);
    const RValue content = M(self, var_content);
    const RValue n = Length(content);
    for (RValue i = Real(0); Less(i, n); i = i + Real(1))
        CallMember(At(content, i), var__propagateVisibleRegionState, self);
    return Done(result);
}

RValue& _cleanupScreenGrid(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(_cleanupScreenGrid, 45842);
    CallMember(SelfValue(self), var__deleteFromScreenGrid, self);
    SetM(self, var__grid_location, kNone);
    return Done(result);
}

RValue& setRenderRegionOffset(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setRenderRegionOffset, 26248);
    RValue offset = Arg(argc, args, 0);
    if (IsUndefined(offset))
        offset = StructLiteral(var____struct___16, QuiBase_struct16, self, other, {});
    if (Truth(Call(fn_is_struct, self, other, {&offset}))) {
        SetM(self, var_render_region_offset, offset);
    } else if (IsArray(offset)) {
        frame.Line(6);
        const RValue four = Real(4);
        if (NotEqual(Length(offset), four))
            Call(fn_array_resize, self, other, {&offset, &four});
        const RValue left = At(offset, Real(0)), right = At(offset, Real(1));
        const RValue top = At(offset, Real(2)), bottom = At(offset, Real(3));
        SetM(self, var_render_region_offset,
             StructLiteral(var____struct___17, QuiBase_struct17, self, other, {&left, &right, &top, &bottom}));
    } else {
        frame.Line(16);
        Warn(self, str::QuiBase_wrongOffsetType);
    }
    return ReturnSelf(result, self);
}

// ---- Styles ----

// setStyle's closure, bound to the element: hands its style to one item.
RValue& anon_24418(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_anon@24418@setStyle@anon@24259@QuiBase@QuiBase");
    const RValue style = M(self, var_style);
    CallMember(Arg(argc, args, 0), var_setStyleChilds, self, {&style});
    return Done(result);
}

RValue& setStyle(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setStyle, 24259);
    // Always a new style, copied from the argument.
    SetM(self, var_style, New(Global(var_QuiStyle), self, other, {&Arg(argc, args, 0)}));
    SetM(self, var_is_custom_style_setted, RValue::Bool(true));
    const RValue content = M(self, var_content);
    if (IsArray(content)) {
        const RValue handDown = MethodValue(anon_24418, Self(self));
        Call(fn_array_foreach, self, other, {&content, &handDown});
    }
    frame.Line(7);
    const RValue me = SelfValue(self);
    CallMember(me, var__applyStyles, self);
    CallMember(me, var_updateMainUiSurface, self);
    return ReturnSelf(result, self);
}

RValue& setStyleChilds(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setStyleChilds, 24634);
    const RValue& style = Arg(argc, args, 0);
    if (!Truth(M(self, var_is_custom_style_setted)))
        SetM(self, var_style, style);
    // Handed on below a custom style too: a descendant without a style of
    // its own takes the nearest setStyle's.
    const RValue content = M(self, var_content);
    for (RValue i = Length(content) - Real(1); GreaterEqual(i, Real(0)); i = i - Real(1))
        CallMember(At(content, i), var_setStyleChilds, self, {&style});
    return ReturnSelf(result, self);
}

namespace {

struct Spacing {
    const NameSlot* member;
    const RValue* name;  // the member's name as an override's key
    const NameSlot* builtin;
    double edge;  // edge 8 is every edge, gutter 2 every gutter
};
const Spacing kSpacing[] = {
    {&var_margin, &str::QuiBase_margin, &fn_flexpanel_node_style_set_margin, 8},
    {&var_padding, &str::QuiBase_padding, &fn_flexpanel_node_style_set_padding, 8},
    {&var_gap, &str::QuiBase_gap, &fn_flexpanel_node_style_set_gap, 2},
    {&var_border, &str::QuiBase_border, &fn_flexpanel_node_style_set_border, 8},
};

}  // namespace

RValue& _applyStyles(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(_applyStyles, 47757);
    const RValue style = M(self, var_style);
    if (IsUndefined(style))
        return Done(result);
    const RValue container = CallMember(SelfValue(self), var_getContainer, self);
    const RValue node = Field(container, var_flex_node);
    for (const Spacing& s : kSpacing) {
        const RValue edge = Real(s.edge), value = Field(style, *s.member);
        Call(*s.builtin, self, other, {&node, &edge, &value});
    }
    frame.Line(9);
    // An override always wins over the style's value.
    const RValue overrides = M(self, var_style_overrides);
    if (overrides.Kind() != VALUE_OBJECT)
        return Done(result);
    const RValue names = Call(fn_variable_struct_get_names, self, other, {&overrides});
    const RValue n = Length(names);
    for (RValue i = Real(0); Less(i, n); i = i + Real(1)) {
        const RValue name = At(names, i);
        for (const Spacing& s : kSpacing) {
            if (!Equal(name, *s.name))
                continue;
            const RValue edge = Real(s.edge);
            const RValue value = Call(fn_variable_struct_get, self, other, {&overrides, &name});
            Call(*s.builtin, self, other, {&node, &edge, &value});
        }
    }
    return Done(result);
}

RValue& updateMainUiSurface(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(updateMainUiSurface, 62323);
    RValue root, rect[4];
    {
        const RValue me = SelfValue(self);
        const KeptMembers e(me);
        if (!SurfaceRect(self, e, frame, root, rect))
            return ReturnSelf(result, self);
    }
    CallMember(root, var__addRedrawRect, self, {&rect[0], &rect[1], &rect[2], &rect[3]});
    return ReturnSelf(result, self);
}

}  // namespace quibase

}  // namespace qfl
