/*
 * Keeps a log of panel calls as text, plus a table of the items that currently exist. Each add
 * call turns its arguments into strings and goes through Add, which links the new item to the
 * current view or section and logs it. Deletes are logged too and take the nested items with them,
 * while the exists and set calls leave no record. Reference calls share the log but take their
 * numbers from g_DebugRefCount. A view has to be current before its sections are added, and a
 * section before its controls, otherwise the parent is 0.
 */
#include "Files/Debug/Debug_View.h"

#include "Files/Debug/Debug_Refs.h"

#include <cstdio>
#include <unordered_map>

namespace {

enum class ItemKind { View, Section, Control };

struct Item {
    ItemKind kind;
    uintptr_t parent;  // the view of a section, the section of a control (0: none)
};

struct Overlay {
    // Grows with every recorded call, deletes included, until DebugView_Reset empties it.
    std::vector<DebugViewCall> calls;
    std::unordered_map<uintptr_t, Item> items;
    // Handles are numbers from a counter in steps of 16, so they look like
    // pointers and never repeat; nothing ever reads through one.
    uintptr_t nextHandle = 0x1000;
    // 0 means none is current; no item can have that handle, because numbering starts at 0x1000.
    uintptr_t currentView = 0;
    uintptr_t currentSection = 0;
    // Set by the first item made and kept when items are deleted; only DebugView_Reset clears it.
    bool shown = false;
};

Overlay& State()
{
    // Allocated on first use and never destroyed, so it stays usable while other static objects
    // are being torn down at exit.
    static Overlay* overlay = new Overlay();
    return *overlay;
}

// Null becomes the marker, while an empty string stays empty, so the log can tell the two apart.
std::string Text(const char* text) { return text ? text : "<none>"; }
std::string Number(double n)
{
    char buffer[40];
    // 17 significant digits are enough to get the same double back. The longest result, such as
    // -1.7976931348623157e+308, is 24 characters and fits the buffer.
    std::snprintf(buffer, sizeof buffer, "%.17g", n);
    return buffer;
}

void Record(const char* routine, std::vector<std::string> args, void* handle = nullptr)
{
    State().calls.push_back(DebugViewCall{routine, std::move(args), handle});
}

void* Add(ItemKind kind, const char* routine, std::vector<std::string> args)
{
    Overlay& o = State();
    // The first item gets 0x1000, the next 0x1010, then 0x1020, whatever their kinds.
    const uintptr_t handle = o.nextHandle;
    o.nextHandle += 16;
    const uintptr_t parent = kind == ItemKind::View ? 0 : kind == ItemKind::Section ? o.currentView : o.currentSection;
    o.items.emplace(handle, Item{kind, parent});
    if (kind == ItemKind::View) {
        o.currentView = handle;
        // Without this, a control added straight after a new view would be filed under a section
        // of the previous view.
        o.currentSection = 0;
    } else if (kind == ItemKind::Section) {
        o.currentSection = handle;
    }
    o.shown = true;
    void* h = reinterpret_cast<void*>(handle);
    Record(routine, std::move(args), h);
    return h;
}

void* Control(const char* routine, std::vector<std::string> args) { return Add(ItemKind::Control, routine, std::move(args)); }

// The kind has to match as well, so the handle of a live section is not accepted as a view or a
// control.
bool Known(void* handle, ItemKind kind)
{
    const auto found = State().items.find(reinterpret_cast<uintptr_t>(handle));
    return found != State().items.end() && found->second.kind == kind;
}

// Removes an item and, depth first, what is nested in it. The depth is at most three: view,
// section, control.
void Erase(uintptr_t handle)
{
    Overlay& o = State();
    // The children are collected first because the recursive calls erase from the same map, which
    // would invalidate the iterator of a loop still running over it.
    std::vector<uintptr_t> children;
    for (const auto& [h, item] : o.items)
        if (item.parent == handle)
            children.push_back(h);
    for (uintptr_t child : children)
        Erase(child);
    o.items.erase(handle);
    // A removed item must not stay current, or later additions would be linked to a parent that no
    // longer exists.
    if (o.currentView == handle)
        o.currentView = 0;
    if (o.currentSection == handle)
        o.currentSection = 0;
}

// The call is logged even when the handle is unknown or of another kind; only the return value
// tells the difference. The handle goes in as a decimal argument, so 0x1010 is logged as 4112, and
// the handle field of the record stays null.
bool Delete(void* handle, ItemKind kind, const char* routine)
{
    const bool found = Known(handle, kind);
    Record(routine, {Number(double(reinterpret_cast<uintptr_t>(handle)))});
    if (found)
        Erase(reinterpret_cast<uintptr_t>(handle));
    return found;
}

int32_t NewRef(const char* routine, std::vector<std::string> args)
{
    // The index is the count before the increment: the first reference is 0 and leaves the count
    // at 1. It is logged as a last argument, "=0".
    const int32_t index = g_DebugRefCount++;
    args.push_back("=" + std::to_string(index));
    Record(routine, std::move(args));
    return index;
}

std::string Ref(int32_t ref) { return "ref " + std::to_string(ref); }
// The 64-bit parameter holds both int32_t and uint32_t arguments without changing their value, so
// a background of 0xFFFFFFFF is logged as 4294967295 and not as -1.
std::string Int(int64_t n) { return std::to_string(n); }

}  // namespace

void* DebugView_AddView(const char* name, bool visible, int32_t x, int32_t y, int32_t width, int32_t height)
{
    return Add(ItemKind::View, "DebugView_AddView", {Text(name), Int(visible), Int(x), Int(y), Int(width), Int(height)});
}

void* DebugView_AddSection(const char* name, bool open)
{
    return Add(ItemKind::Section, "DebugView_AddSection", {Text(name), Int(open)});
}

void* DebugView_AddButton(const char* label, int32_t ref, int32_t width, int32_t height)
{
    return Control("DebugView_AddButton", {Text(label), Ref(ref), Int(width), Int(height)});
}

void* DebugView_AddSpriteButton(int32_t ref, int32_t spriteRef, int32_t imageRef, int32_t width, int32_t height,
                                int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                                uint32_t background, int32_t tint)
{
    return Control("DebugView_AddSpriteButton", {Ref(ref), Ref(spriteRef), Ref(imageRef), Int(width), Int(height),
                                                 Int(sourceX), Int(sourceY), Int(sourceWidth), Int(sourceHeight),
                                                 Int(background), Int(tint)});
}

void* DebugView_AddSprite(int32_t spriteRef, int32_t imageRef, const char* label, int32_t width, int32_t height)
{
    return Control("DebugView_AddSprite", {Ref(spriteRef), Ref(imageRef), Text(label), Int(width), Int(height)});
}

void* DebugView_AddCheckBox(int32_t ref, const char* label) { return Control("DebugView_AddCheckBox", {Ref(ref), Text(label)}); }
void* DebugView_AddColour(int32_t ref, const char* label) { return Control("DebugView_AddColour", {Ref(ref), Text(label)}); }
void* DebugView_AddWatch(int32_t ref, const char* label) { return Control("DebugView_AddWatch", {Ref(ref), Text(label)}); }

void* DebugView_AddText(const char* text, int32_t ref) { return Control("DebugView_AddText", {Text(text), Ref(ref)}); }

void* DebugView_AddTextSeparator(const char* text, int32_t ref, int32_t alignment)
{
    return Control("DebugView_AddTextSeparator", {Text(text), Ref(ref), Int(alignment)});
}

void* DebugView_AddTextInput(int32_t ref, const char* label, const char* type)
{
    return Control("DebugView_AddTextInput", {Ref(ref), Text(label), Text(type)});
}

void* DebugView_AddSlider(int32_t ref, double minimum, double maximum, const char* label, double step)
{
    return Control("DebugView_AddSlider", {Ref(ref), Number(minimum), Number(maximum), Text(label), Number(step)});
}

void* DebugView_AddSliderInt(int32_t ref, double minimum, double maximum, const char* label, double step)
{
    return Control("DebugView_AddSliderInt", {Ref(ref), Number(minimum), Number(maximum), Text(label), Number(step)});
}

void* DebugView_AddDropDownFromText(const char* label, int32_t ref, const char* entries)
{
    return Control("DebugView_AddDropDownFromText", {Text(label), Ref(ref), Text(entries)});
}

void* DebugView_AddDropDownFromValues(const char* label, int32_t ref, int32_t count, const char* const* labels,
                                      const void*)
{
    std::vector<std::string> args{Text(label), Ref(ref), Int(count)};
    for (int32_t i = 0; i < count && labels; ++i)
        args.push_back(Text(labels[i]));
    return Control("DebugView_AddDropDownFromValues", std::move(args));
}

void* DebugView_AddSameLine() { return Control("DebugView_AddSameLine", {}); }

bool DebugView_DeleteView(void* view) { return Delete(view, ItemKind::View, "DebugView_DeleteView"); }
bool DebugView_ViewExists(void* view) { return Known(view, ItemKind::View); }
bool DebugView_DeleteSection(void* section) { return Delete(section, ItemKind::Section, "DebugView_DeleteSection"); }
bool DebugView_SectionExists(void* section) { return Known(section, ItemKind::Section); }
bool DebugView_DeleteControl(void* control) { return Delete(control, ItemKind::Control, "DebugView_DeleteControl"); }
bool DebugView_ControlExists(void* control) { return Known(control, ItemKind::Control); }

bool DebugView_SetView(void* view)
{
    if (!Known(view, ItemKind::View))
        return false;
    State().currentView = reinterpret_cast<uintptr_t>(view);
    // Selecting a view drops the current section, even if the view was already current. Call
    // DebugView_SetSection or add a section before adding controls.
    State().currentSection = 0;
    return true;
}

bool DebugView_SetSection(void* section)
{
    if (!Known(section, ItemKind::Section))
        return false;
    // The current view is left alone: after choosing a section of another view, controls go into
    // that section but new sections still go into the earlier view.
    State().currentSection = reinterpret_cast<uintptr_t>(section);
    return true;
}

int32_t DebugRef_Create(const char* name, void* target, int32_t variableId, int32_t index)
{
    // Only the presence of the target is logged, not its address, so the text does not vary from
    // run to run.
    return NewRef("DebugRef_Create", {Text(name), target ? "target" : "<none>", Int(variableId),
                                      index == DEBUG_REF_NO_INDEX ? "<none>" : Int(index)});
}

int32_t DebugRef_CreateIndexed(const char* name, void* target, int32_t variableId, int32_t indexRef)
{
    return NewRef("DebugRef_CreateIndexed", {Text(name), target ? "target" : "<none>", Int(variableId), Ref(indexRef)});
}

int32_t DebugRef_CreateChild(int32_t parent, int32_t index)
{
    return NewRef("DebugRef_CreateChild", {Ref(parent), index == DEBUG_REF_NO_INDEX ? "<none>" : Int(index)});
}

int32_t DebugRef_CreateChildIndexed(int32_t parent, int32_t variableId, int32_t index)
{
    return NewRef("DebugRef_CreateChildIndexed",
                  {Ref(parent), Int(variableId), index == DEBUG_REF_NO_INDEX ? "<none>" : Int(index)});
}

int32_t DebugRef_CreateFromRefPair(int32_t parent, int32_t key)
{
    return NewRef("DebugRef_CreateFromRefPair", {Ref(parent), Ref(key)});
}

bool DebugOverlay_ViewsShown() { return State().shown; }

// This is the live log and not a copy; the next recorded call can reallocate it and invalidate
// iterators and references to its entries.
const std::vector<DebugViewCall>& DebugView_Calls() { return State().calls; }

void DebugView_Reset()
{
    Overlay& o = State();
    o.calls.clear();
    // nextHandle is not rewound, so a handle kept from before the reset stays unknown and cannot
    // match a newer item. Reference indices do start again at 0.
    o.items.clear();
    o.currentView = o.currentSection = 0;
    o.shown = false;
    g_DebugRefCount = 0;
}
