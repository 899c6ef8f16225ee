// Creating, finding and deleting views, sections and controls. A handle is
// looked up in the set of live elements before it is used, so a deleted or
// forged handle is not found.
#include "debug_overlay_views/DebugViews.h"
#include "debug_overlay_views/DebugViews_Controls.h"

#include "debug_overlay/DebugOverlay.h"

#include "Shim/ImGui/ImGui.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>

namespace {

// Keyed by address, so a handle can be checked without dereferencing it. Views, sections and
// controls enter when created and must leave before their memory is freed.
std::unordered_map<const void*, DebugElementKind> s_live;
DBGView* s_firstView = nullptr;
DBGView* s_lastView = nullptr;
// Receives new sections and controls. It is null before the first view and after the last one is
// deleted; CurrentView then makes a default.
DBGView* s_currentView = nullptr;
int32_t s_nextId = 0;

// The kind must match as well, so a live section handle passed where a control is expected is
// refused before the cast. A null handle is not in the map and fails too.
bool Is(const void* handle, DebugElementKind kind)
{
    const auto found = s_live.find(handle);
    return found != s_live.end() && found->second == kind;
}

// Runs after each addition, so adding anything opens the overlay and the debug view window, even
// if they had been closed.
void Shown() { DebugOverlay_Flags |= DEBUG_OVERLAY_OPEN | DEBUG_OVERLAY_DEBUG_VIEW_WINDOW; }

// Appends the section to the view and makes it current, so controls added next land in it.
void LinkSection(DBGView* view, DBGSection* section)
{
    section->view = view;
    section->prevSection = view->last;
    if (view->last)
        view->last->nextSection = section;
    else
        view->first = section;
    view->last = section;
    view->current = section;
}

DBGView* CurrentView()
{
    // AddView sets s_currentView itself, which is why the variable is read again below instead of
    // using the returned handle.
    if (!s_currentView)
        DebugView_AddView("Default", true, -1, -1, 500, 400);
    return s_currentView;
}

// Guarantees a section to add to, creating the view first if needed. AddSection relies on
// CurrentView and not on this function, so the two do not recurse.
DBGSection* CurrentSection()
{
    DBGView* view = CurrentView();
    if (!view->current)
        DebugView_AddSection("Default", true);
    return view->current;
}

// Common end of the control creators: appends to the current section, which keeps insertion order,
// and registers the handle. The parameter is the base type, so the returned address is the one
// DebugView_DeleteControl casts back to DBGControl.
void* AddControl(DBGControl* control)
{
    DBGSection* section = CurrentSection();
    control->section = section;
    control->prev = section->last;
    if (section->last)
        section->last->next = control;
    else
        section->first = control;
    section->last = control;
    s_live.emplace(control, DebugElementKind::Control);
    Shown();
    return control;
}

// Only a null label falls back to the reference's name; an empty one stays empty. The result may
// point into ref, so the constructors copy it into their own string.
const char* LabelOr(const char* label, const DebugRef* ref) { return label ? label : ref ? ref->name.c_str() : ""; }

// Frees the section and its controls and drops their handles, but leaves the view's list alone.
// Callers unlink the section first, unless the whole view is going away.
void DestroySection(DBGSection* section)
{
    for (DBGControl* c = section->first; c;) {
        // Fetched before the delete, since c's links are gone afterwards.
        DBGControl* next = c->next;
        s_live.erase(c);
        delete c;
        c = next;
    }
    section->first = section->last = nullptr;
    s_live.erase(section);
    delete section;
}

// If the section was current, the next one takes over, else the previous: with A, B, C and B
// current, removing B selects C, and removing C then selects A. Removing the last leaves null, and
// CurrentSection makes a new default.
void UnlinkSection(DBGSection* section)
{
    DBGView* view = section->view;
    if (view->current == section)
        view->current = section->nextSection ? section->nextSection : section->prevSection;
    (section->prevSection ? section->prevSection->nextSection : view->first) = section->nextSection;
    (section->nextSection ? section->nextSection->prevSection : view->last) = section->prevSection;
}

}  // namespace

// ---- Constructors ----

DBGControl::DBGControl(int32_t fullWidth, const char* label)
    : fullWidth(fullWidth), id(DebugView_NextControlId()), label(label ? label : "")
{
    // ImGui hides the text after "##" but uses it for the widget's identity, so the object's
    // address keeps controls with equal labels apart.
    std::snprintf(hiddenLabel, sizeof hiddenLabel, "##%p", static_cast<const void*>(this));
}

DBGView::DBGView(const char* name, bool visible, int32_t x, int32_t y, int32_t width, int32_t height)
    : DBGControl(0, name), visible(visible), x(x), y(y), width(width), height(height)
{
}

DBGView::~DBGView()
{
    // Sections are destroyed without unlinking because the list disappears with the view. Their
    // handles and those of their controls leave s_live here.
    for (DBGSection* s = first; s;) {
        DBGSection* next = s->nextSection;
        DestroySection(s);
        s = next;
    }
}

DBGSection::DBGSection(const char* name, bool open) : DBGControl(0, name), openAtFirst(open ? 1 : 0) {}
DBGSection::~DBGSection() = default;

DBGRefControl::DBGRefControl(int32_t fullWidth, const char* label, DebugRef* ref)
    : DBGControl(fullWidth, LabelOr(label, ref)), ref(ref)
{
}

DBGButton::DBGButton(const char* label, DebugRef* ref, int32_t width, int32_t height)
    : DBGControl(1, LabelOr(label, ref)), ref(ref), width(width), height(height)
{
}
DBGCheckBox::DBGCheckBox(const char* label, DebugRef* ref) : DBGRefControl(0, label, ref) {}
DBGColour::DBGColour(const char* label, DebugRef* ref) : DBGRefControl(0, label, ref) {}
DBGSlider::DBGSlider(const char* label, DebugRef* ref, double minimum, double maximum, double step)
    : DBGRefControl(0, label, ref), minimum(minimum), maximum(maximum), step(step)
{
}
DBGSliderInt::DBGSliderInt(const char* label, DebugRef* ref, double minimum, double maximum, double step)
    : DBGSlider(label, ref, minimum, maximum, step)
{
}
DBGDropDown::DBGDropDown(const char* label, DebugRef* ref) : DBGRefControl(0, label, ref) {}
DBGText::DBGText(const char* label, DebugRef* ref) : DBGControl(1, LabelOr(label, ref)), ref(ref) {}
DBGTextSeparator::DBGTextSeparator(const char* label, DebugRef* ref, float alignment)
    : DBGControl(1, LabelOr(label, ref)), ref(ref), alignment(alignment)
{
}

DBGTextInput::DBGTextInput(const char* label, DebugRef* ref, const char* type) : DBGRefControl(0, label, ref)
{
    // Only the first letter counts: "int" and "d" select KIND_INT64, "real" and "f" select
    // KIND_REAL, and anything else, a null type included, selects KIND_STRING.
    const char first = type ? type[0] : 0;
    kind = first == 'd' || first == 'i' ? KIND_INT64 : first == 'f' || first == 'g' || first == 'r' ? KIND_REAL : KIND_STRING;
}

DBGWatch::DBGWatch(const char* label, DebugRef* ref) : DBGRefControl(0, label, ref) {}
DBGSameLine::DBGSameLine() : DBGControl(1, nullptr) {}
DBGSprite::DBGSprite(const char* label, DebugRef* spriteRef, DebugRef* frameRef, int32_t width, int32_t height)
    : DBGControl(0, LabelOr(label, spriteRef)), spriteRef(spriteRef), frameRef(frameRef), width(width), height(height)
{
}
DBGSpriteButton::DBGSpriteButton(const char* label, DebugRef* callable, DebugRef* spriteRef, DebugRef* frameRef,
                                 int32_t width, int32_t height, int32_t x, int32_t y, int32_t subWidth,
                                 int32_t subHeight, uint32_t background, uint32_t tint)
    : DBGSprite(label, spriteRef, frameRef, width, height), callable(callable), x(x), y(y), subWidth(subWidth),
      subHeight(subHeight), background(background), tint(tint)
{
}
LogText::LogText(const char* text) : DBGControl(0, nullptr), text(text ? text : "") {}

// Views and sections draw from this counter as well, through the DBGControl constructor.
// DebugView_Reset does not rewind it.
int32_t DebugView_NextControlId() { return s_nextId++; }

// ---- Creation ----

void* DebugView_AddView(const char* name, bool visible, int32_t x, int32_t y, int32_t width, int32_t height)
{
    auto* view = new DBGView(name, visible, x, y, width, height);
    view->prevView = s_lastView;
    (s_lastView ? s_lastView->nextView : s_firstView) = view;
    s_lastView = view;
    // The new view has no section yet, so a control added straight away gets a default section in
    // it.
    s_currentView = view;
    s_live.emplace(view, DebugElementKind::View);
    Shown();
    return view;
}

void* DebugView_AddSection(const char* name, bool open)
{
    auto* section = new DBGSection(name, open);
    LinkSection(CurrentView(), section);
    s_live.emplace(section, DebugElementKind::Section);
    Shown();
    return section;
}

// As in the other creators, an unknown reference returns null before anything is allocated. The
// control borrows the DebugRef; the reference table remains its owner.
void* DebugView_AddButton(const char* label, int32_t ref, int32_t width, int32_t height)
{
    DebugRef* r = DebugRef_Get(ref);
    return r ? AddControl(new DBGButton(label, r, width, height)) : nullptr;
}

void* DebugView_AddSpriteButton(int32_t ref, int32_t spriteRef, int32_t imageRef, int32_t width, int32_t height,
                                int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                                uint32_t background, int32_t tint)
{
    DebugRef *r = DebugRef_Get(ref), *s = DebugRef_Get(spriteRef), *f = DebugRef_Get(imageRef);
    if (!r || !s || !f)
        return nullptr;
    // The null label makes the button take the name of spriteRef, not that of the callable. The
    // cast of tint keeps its bits, so -1 becomes 0xFFFFFFFF.
    return AddControl(new DBGSpriteButton(nullptr, r, s, f, width, height, sourceX, sourceY, sourceWidth, sourceHeight,
                                          background, uint32_t(tint)));
}

void* DebugView_AddSprite(int32_t spriteRef, int32_t imageRef, const char* label, int32_t width, int32_t height)
{
    DebugRef *s = DebugRef_Get(spriteRef), *f = DebugRef_Get(imageRef);
    return s && f ? AddControl(new DBGSprite(label, s, f, width, height)) : nullptr;
}

void* DebugView_AddCheckBox(int32_t ref, const char* label)
{
    DebugRef* r = DebugRef_Get(ref);
    return r ? AddControl(new DBGCheckBox(label, r)) : nullptr;
}

void* DebugView_AddColour(int32_t ref, const char* label)
{
    DebugRef* r = DebugRef_Get(ref);
    return r ? AddControl(new DBGColour(label, r)) : nullptr;
}

void* DebugView_AddWatch(int32_t ref, const char* label)
{
    DebugRef* r = DebugRef_Get(ref);
    return r ? AddControl(new DBGWatch(label, r)) : nullptr;
}

// Here -1 means fixed text without a reference; another index that is not in the table makes the
// call fail.
void* DebugView_AddText(const char* text, int32_t ref)
{
    if (ref == -1)
        return AddControl(new DBGText(text, nullptr));
    DebugRef* r = DebugRef_Get(ref);
    return r ? AddControl(new DBGText(text, r)) : nullptr;
}

void* DebugView_AddTextSeparator(const char* text, int32_t ref, int32_t alignment)
{
    // Maps 1 to the middle and 2 to the right end; other values fall back to the left.
    const float align = alignment == 1 ? 0.5f : alignment == 2 ? 1.0f : 0.0f;
    if (ref == -1)
        return AddControl(new DBGTextSeparator(text, nullptr, align));
    DebugRef* r = DebugRef_Get(ref);
    return r ? AddControl(new DBGTextSeparator(text, r, align)) : nullptr;
}

void* DebugView_AddTextInput(int32_t ref, const char* label, const char* type)
{
    DebugRef* r = DebugRef_Get(ref);
    return r ? AddControl(new DBGTextInput(label, r, type)) : nullptr;
}

void* DebugView_AddSlider(int32_t ref, double minimum, double maximum, const char* label, double step)
{
    DebugRef* r = DebugRef_Get(ref);
    return r ? AddControl(new DBGSlider(label, r, minimum, maximum, step)) : nullptr;
}

void* DebugView_AddSliderInt(int32_t ref, double minimum, double maximum, const char* label, double step)
{
    DebugRef* r = DebugRef_Get(ref);
    return r ? AddControl(new DBGSliderInt(label, r, minimum, maximum, step)) : nullptr;
}

// Parses comma-separated entries of the form label or label:number. An entry without a number
// continues from the one before: "Low:10,Mid,High:30" gives 10, 11 and 30, and a list without
// numbers counts from 0.
void* DebugView_AddDropDownFromText(const char* label, int32_t ref, const char* entries)
{
    DebugRef* r = DebugRef_Get(ref);
    if (!r)
        return nullptr;
    auto* drop = new DBGDropDown(label, r);
    int64_t running = 0;
    const std::string text = entries ? entries : "";
    size_t start = 0;
    // The comparison includes the end of the text so that a trailing comma still yields an entry:
    // "A," gives "A" and then an empty label.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        std::string entry = text.substr(start, end - start);
        if (const size_t colon = entry.find(':'); colon != std::string::npos) {
            // Read before resize cuts the entry at its first colon. Text that is not a number
            // parses as 0.
            running = std::strtoll(entry.c_str() + colon + 1, nullptr, 10);
            entry.resize(colon);
        }
        drop->labels.push_back(entry);
        drop->numbers.push_back(running++);
        start = end + 1;
    }
    drop->count = int32_t(drop->labels.size());
    return AddControl(drop);
}

// Fills values where the text variant fills numbers. labels may be null, or hold null entries,
// which become empty labels; values must point at count entries whenever count is positive.
void* DebugView_AddDropDownFromValues(const char* label, int32_t ref, int32_t count, const char* const* labels,
                                      const RValue* values)
{
    DebugRef* r = DebugRef_Get(ref);
    if (!r)
        return nullptr;
    auto* drop = new DBGDropDown(label, r);
    for (int32_t i = 0; i < count; ++i) {
        drop->labels.emplace_back(labels && labels[i] ? labels[i] : "");
        RValue copy = RValue::Undefined();
        Value_CopyInit(&copy, &values[i]);
        drop->values.push_back(copy);
    }
    drop->count = count > 0 ? count : 0;
    return AddControl(drop);
}

void* DebugView_AddSameLine() { return AddControl(new DBGSameLine()); }

// ---- Management ----

bool DebugView_DeleteControl(void* control)
{
    if (!Is(control, DebugElementKind::Control))
        return false;
    auto* c = static_cast<DBGControl*>(control);
    // The neighbours, or the section's ends, are relinked while c still exists; the handle is
    // dropped before the delete.
    DBGSection* section = c->section;
    (c->prev ? c->prev->next : section->first) = c->next;
    (c->next ? c->next->prev : section->last) = c->prev;
    s_live.erase(c);
    delete c;
    return true;
}

bool DebugView_ControlExists(void* control) { return Is(control, DebugElementKind::Control); }

bool DebugView_DeleteSection(void* section)
{
    if (!Is(section, DebugElementKind::Section))
        return false;
    auto* s = static_cast<DBGSection*>(section);
    // Unlinking comes first because it reads the section's view and neighbour links, which
    // DestroySection frees.
    UnlinkSection(s);
    DestroySection(s);
    return true;
}

bool DebugView_SectionExists(void* section) { return Is(section, DebugElementKind::Section); }

// Switches the view along with the section, so later additions go to this section even if another
// view was current.
bool DebugView_SetSection(void* section)
{
    if (!Is(section, DebugElementKind::Section))
        return false;
    auto* s = static_cast<DBGSection*>(section);
    s_currentView = s->view;
    s->view->current = s;
    return true;
}

// Also deletes the view's sections and controls through its destructor, so their handles stop
// being found. A deleted current view is replaced by its next neighbour, else the previous, else
// null.
bool DebugView_DeleteView(void* view)
{
    if (!Is(view, DebugElementKind::View))
        return false;
    auto* v = static_cast<DBGView*>(view);
    if (s_currentView == v)
        s_currentView = v->nextView ? v->nextView : v->prevView;
    (v->prevView ? v->prevView->nextView : s_firstView) = v->nextView;
    (v->nextView ? v->nextView->prevView : s_lastView) = v->prevView;
    s_live.erase(v);
    delete v;
    return true;
}

bool DebugView_ViewExists(void* view) { return Is(view, DebugElementKind::View); }

// The view keeps its own current section, so additions resume where they stopped in that view.
bool DebugView_SetView(void* view)
{
    if (!Is(view, DebugElementKind::View))
        return false;
    s_currentView = static_cast<DBGView*>(view);
    return true;
}

DBGView* DebugView_FirstView() { return s_firstView; }
// Unlike the internal CurrentView, this creates nothing and returns null when there is no view.
DBGView* DebugView_CurrentView() { return s_currentView; }

void DebugView_DrawViews()
{
    // nextView is read after Draw returns, so a view must not be deleted during its own Draw.
    for (DBGView* v = s_firstView; v; v = v->nextView)
        v->Draw();
}

void DebugView_ViewsMenu()
{
    for (DBGView* v = s_firstView; v; v = v->nextView) {
        char item[256];
        // The name is cut to 200 bytes so that the "##" suffix with the address fits in the
        // buffer; it keeps the menu entries of views with equal names distinct.
        std::snprintf(item, sizeof item, "%.200s##%p", v->label.c_str(), static_cast<const void*>(v));
        ImGui::MenuItem(item, nullptr, &v->visible);
    }
}

void DebugView_Reset()
{
    // DeleteView advances s_firstView, which ends the loop. It needs the handles still in s_live:
    // clearing the set first would make it refuse and the loop would never finish.
    while (s_firstView)
        DebugView_DeleteView(s_firstView);
    s_live.clear();
    s_currentView = nullptr;
    // Comes last because the controls hold raw DebugRef pointers and must be gone before the nodes
    // are.
    DebugRefs_Free();
}
