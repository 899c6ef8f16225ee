// Drawing the debug views: each control reads its reference every frame,
// shows it in a library widget (disabled while the reference does not
// read) and writes back what the user changed. Labels go in the first of
// two columns and widgets in the second; full-width controls take one.
#include "debug_overlay_views/DebugViews.h"
#include "debug_overlay_views/DebugViews_Controls.h"

#include "Files/Code/Code_Compare.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Json.h"
#include "Files/Code/Code_Numeric.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Code/Code_ValueText.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Shim/ImGui/ImGui.h"
#include "debug_overlay/DebugOverlay_Clipboard.h"
#include "debug_overlay/DebugOverlay_Flags.h"

#include <json-c/json.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Stays null until DebugView_SetCallbackQueue runs, so DebugView_QueueCallback has to test it
// before each call.
void (*s_queue)(const RValue&) = nullptr;

// A real, integer or boolean as a double.
bool NumberOf(const RValue& value, double* out)
{
    // Strings, references, undefined and other kinds answer false and leave out untouched, so a
    // caller's starting value survives a failed conversion.
    switch (value.Kind()) {
    case VALUE_REAL: *out = value.real; return true;
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: *out = double(Value_ToInt64(&value)); return true;
    default: return false;
    }
}

// A read value released at the end of the scope.
struct ReadValue {
    // Must stay declared before ok: members are initialised in declaration order, and ok's
    // initialiser fills value. The other way round, the Undefined default would overwrite what was
    // read.
    RValue value = RValue::Undefined();
    bool ok;
    explicit ReadValue(const DebugRef* ref) : ok(DebugRef_ReadNode(ref, &value)) {}
    ~ReadValue() { value.FreeValue(); }
    // Not copyable, because a second owner would release the same value again.
    ReadValue(const ReadValue&) = delete;
    ReadValue& operator=(const ReadValue&) = delete;
};

// Takes over the caller's count on value and releases it whether or not the write succeeds.
// Callers must pass a value they own and not free it afterwards.
bool Write(const DebugRef* ref, RValue value)
{
    const bool ok = DebugRef_WriteNode(ref, &value);
    value.FreeValue();
    return ok;
}

std::string TextOf(const RValue& value)
{
    TextCursor cursor;
    Value_AppendText(&cursor, &value);
    // Copied into the string before Free, since the cursor's buffer goes away with it.
    std::string text = cursor.Text();
    cursor.Free();
    return text;
}


// Has to follow its widget directly: the library answers the rectangle of the last item submitted,
// so any item drawn in between would be recorded instead.
void Remember(DBGControl* control)
{
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    control->widgetRect[0] = a.x;
    control->widgetRect[1] = a.y;
    control->widgetRect[2] = b.x;
    control->widgetRect[3] = b.y;
}

// Leaves the cursor in the second column with the next item stretched to the right edge. The
// caller draws its widget there and must finish with NextColumn on every path, or the following
// control's label lands in the wrong column.
void LabelColumn(const std::string& label)
{
    ImGui::TextUnformatted(label.c_str());
    ImGui::NextColumn();
    ImGui::SetNextItemWidth(-FLT_MIN);
}


// The library keeps float sliders within half the float range.
float FloatBound(double v)
{
    constexpr double limit = double(FLT_MAX) / 2.0;
    return float(v < -limit ? -limit : v > limit ? limit : v);
}
// Clamps before the cast, as converting a double outside the int range is undefined; 3e9 gives
// 1073741823. Inside the range the fraction is dropped, so 2.9 gives 2 and callers that want
// rounding do it first.
int32_t IntBound(double v)
{
    constexpr double limit = double(INT_MAX / 2);
    return int32_t(v < -limit ? -limit : v > limit ? limit : v);
}

// The frame's image: its texture and corner coordinates, for a sub-rectangle
// of the frame (the whole frame when width or height is 0 or less).
struct FrameImage {
    ImTextureID texture = nullptr;
    ImVec2 uv0, uv1;
    float width = 0.0f, height = 0.0f;  // of the part shown, in image pixels
};

bool FrameImageOf(const CSprite* sprite, int32_t frame, int32_t x, int32_t y, int32_t w, int32_t h, FrameImage* out)
{
    // SpriteOf wraps the frame by frameCount, while the entries carry a count of their own, so the
    // index is checked again here.
    if (!sprite->frameEntries || frame < 0 || frame >= sprite->frameEntryCount)
        return false;
    const TexturePageEntry* entry = sprite->frameEntries[frame];
    if (!entry)
        return false;
    TexturePage* page = Texture_GetPage(entry->texturePage, false, false, true, true);
    if (!page || !page->texture)
        return false;
    const int32_t fw = entry->sourceWidth, fh = entry->sourceHeight;
    // The corner is clamped into the frame first and the size is then cut to what remains. For a
    // frame 64 wide, x 48 and w 32 would end at 80, so the width becomes 16; w 0 also gives 16.
    int32_t left = x < 0 ? 0 : x > fw ? fw : x, top = y < 0 ? 0 : y > fh ? fh : y;
    int32_t width = w <= 0 || left + w > fw ? fw - left : w;
    int32_t height = h <= 0 || top + h > fh ? fh - top : h;
    out->texture = static_cast<ImTextureID>(page->texture);
    // The part's position is relative to the frame, so the entry's place on the page is added
    // before scaling to texture coordinates. With entry x 128, left 48, width 16 and a texelWidth
    // of 1/1024, u runs from 0.171875 to 0.1875.
    out->uv0 = ImVec2(float(entry->x + left) * page->texelWidth, float(entry->y + top) * page->texelHeight);
    out->uv1 = ImVec2(float(entry->x + left + width) * page->texelWidth, float(entry->y + top + height) * page->texelHeight);
    out->width = float(width);
    out->height = float(height);
    return true;
}

// The displayed size: the given width or the part's, the given height or
// the part's scaled like the width.
ImVec2 DisplaySize(const FrameImage& image, int32_t width, int32_t height)
{
    // Only the height follows the width, not the reverse. A 64 by 32 part with width 128 and
    // height 0 shows at 128 by 64; with width 0 and height 100 it shows at 64 by 100. The zero
    // test avoids a division when the corner lies on the frame's right edge and nothing is left.
    const float w = width > 0 ? float(width) : image.width;
    const float h = height > 0 ? float(height) : (image.width > 0.0f ? image.height * w / image.width : image.height);
    return ImVec2(w, h);
}

// The sprite and frame of a sprite control: both references must read and
// name a sprite with frames; the frame wraps.
const CSprite* SpriteOf(const DebugRef* spriteRef, const DebugRef* frameRef, int32_t* frame)
{
    // Both values are released on every return below, so only the sprite pointer and the frame
    // number leave this function.
    ReadValue s(spriteRef), f(frameRef);
    double sprite = 0.0, index = 0.0;
    if (!s.ok || !f.ok)
        return nullptr;
    // A reference value carries the sprite's index in its low 24 bits; the bits above are masked
    // off before the lookup.
    if (s.value.Kind() == VALUE_REF)
        sprite = double(int32_t(uint32_t(s.value.v64) & 0xFFFFFFu));
    else if (!NumberOf(s.value, &sprite))
        return nullptr;
    if (!NumberOf(f.value, &index))
        return nullptr;
    const CSprite* found = Sprite_Get(int32_t(sprite));
    if (!found || found->frameCount <= 0)
        return nullptr;
    // The remainder keeps the sign of the index, hence the correction below. With 8 frames, 10
    // gives 2, while -3 stays -3 and becomes 5. A fractional index such as 2.7 is cut to 2 first.
    int32_t i = int32_t(index) % found->frameCount;
    if (i < 0)
        i += found->frameCount;
    *frame = i;
    return found;
}

// Stores the value under the reference's name, which LoadRef matches later. A null or unreadable
// reference adds no key, so pasting leaves that variable alone. Controls that share a name share
// one key, and the last one saved wins.
void SaveRef(const DebugRef* ref, json_object* object)
{
    if (!ref)
        return;
    ReadValue read(ref);
    if (!read.ok)
        return;
    // The object takes ownership of the tree, so it is not released here; the json_object_put in
    // DBGSection::Copy frees it with the rest.
    if (json_object* tree = JSON_FromValue(ref->name.c_str(), &read.value))
        json_object_object_add(object, ref->name.c_str(), tree);
}

void LoadRef(const DebugRef* ref, const char* key, json_object* value)
{
    if (!ref || ref->name != key)
        return;
    RValue converted = RValue::Undefined();
    JSON_ToValue(&converted, key, value);
    // Write releases the converted value, so nothing is freed here.
    Write(ref, converted);
}

}  // namespace

void DebugView_SetCallbackQueue(void (*queue)(const RValue& callable)) { s_queue = queue; }

// The callable is only lent: the buttons release their value when Draw returns, so a queue that
// runs it later must hold its own counted copy.
void DebugView_QueueCallback(const RValue& callable)
{
    if (s_queue)
        s_queue(callable);
}

std::string DebugView_ValueText(const DebugRef* ref, bool* readable)
{
    ReadValue read(ref);
    if (readable)
        *readable = read.ok;
    return read.ok ? TextOf(read.value) : std::string("Unable to evaluate");
}

// ---- Views and sections ----

void DBGView::Draw()
{
    // A hidden view sets nothing: the library would hand the settings to the
    // next window begun.
    if (!visible)
        return;
    // Only the pair -1, -1 leaves the placing to the library; with just one of them at -1, that
    // number is used as a coordinate.
    if (x != -1 || y != -1)
        ImGui::SetNextWindowPos(ImVec2(float(x), float(y)), kCondOnce);
    ImGui::SetNextWindowSize(ImVec2(float(width), float(height)), kCondOnce);
    // Applied on every frame from the state stored after the last Begin, so code can fold the view
    // by setting collapsed and the user's own folding still carries over.
    ImGui::SetNextWindowCollapsed(collapsed, kCondAlways);
    char title[256];
    // The pointer after "##" is hidden but part of the window's id, so two views with the same
    // name stay separate windows. Cutting the name at 200 bytes leaves room for it in the 256-byte
    // buffer.
    std::snprintf(title, sizeof title, "%.200s##%p", label.c_str(), static_cast<const void*>(this));
    // The window's close button clears visible, and the next Draw then returns at the top.
    if (ImGui::Begin(title, &visible)) {
        ImGui::BeginChild("##Sections");
        for (DBGSection* s = first; s; s = s->nextSection) {
            // Sections repeat the same button labels, such as "Copy##foo"; the pushed id keeps
            // their clicks apart.
            ImGui::PushID(s->id);
            s->Draw();
            ImGui::PopID();
        }
        ImGui::EndChild();
    }
    // Must be asked before End, while this window is still the current one. End itself is due even
    // when Begin answered false.
    collapsed = ImGui::IsWindowCollapsed();
    ImGui::End();
}

void DBGSection::Draw()
{
    const bool open = ImGui::CollapsingHeader(label.c_str(), kSectionHeaderFlags | (openAtFirst ? kHeaderOpenFlags : 0));
    const float right = ImGui::GetWindowContentRegionMax().x;
    // Two buttons of 60 with a gap of 2 make the 122: Copy starts at right - 122 and Paste at
    // right - 60. They are drawn before the open test below, so a folded section can still be
    // copied and pasted.
    ImGui::SameLine(right - 122.0f);
    if (ImGui::Button("Copy##foo", ImVec2(60.0f, 20.0f)))
        Copy();
    ImGui::SameLine(right - 60.0f);
    if (ImGui::Button("Paste##foo", ImVec2(60.0f, 20.0f)))
        Paste();
    if (!open)
        return;
    // The column layout changes only when the kind of control does, so neighbouring two-column
    // controls share one layout. Two sliders, a full-width text and a slider switch to 2, 1 and 2
    // again.
    int32_t columns = 1;
    for (DBGControl* c = first; c; c = c->next) {
        const int32_t wanted = c->fullWidth ? 1 : 2;
        if (wanted != columns) {
            ImGui::Columns(wanted, nullptr, false);
            columns = wanted;
        }
        ImGui::PushID(c->id);
        c->Draw();
        ImGui::PopID();
    }
    // Puts the single column back, or the next section's header would be laid out inside the first
    // column.
    if (columns != 1)
        ImGui::Columns(1);
}

void DBGSection::Copy()
{
    json_object* object = json_object_new_object();
    for (DBGControl* c = first; c; c = c->next)
        c->SaveValue(object);
    // The text belongs to the object, so the clipboard must be set before json_object_put frees
    // both.
    DebugOverlay_SetClipboardText(json_object_to_json_string_ext(object, JSON_C_TO_STRING_PRETTY));
    json_object_put(object);
}

void DBGSection::Paste()
{
    std::string text;
    if (!DebugOverlay_GetClipboardText(&text))
        return;
    // Clipboard text that is not JSON gives null and changes nothing; JSON of another type than an
    // object is only released.
    json_object* tree = json_tokener_parse(text.c_str());
    if (!tree)
        return;
    if (json_object_is_type(tree, json_type_object)) {
        json_object_object_foreach(tree, key, value)
        {
            // Every control is offered every key and picks its own by reference name. Several
            // controls may take the same key, and keys that match none are ignored.
            for (DBGControl* c = first; c; c = c->next)
                c->LoadValue(key, value);
        }
    }
    json_object_put(tree);
}

// ---- Controls ----

void DBGRefControl::SaveValue(json_object* object) { SaveRef(ref, object); }
void DBGRefControl::LoadValue(const char* key, json_object* value) { LoadRef(ref, key, value); }

void DBGButton::Draw()
{
    ReadValue read(ref);
    // A reference that reads but holds something not callable disables the button too. The value
    // is read anew on each frame, so a click queues what the variable holds at that moment.
    const bool callable = read.ok && Value_IsCallable(&read.value);
    ImGui::BeginDisabled(!callable);
    const bool clicked = ImGui::Button(label.c_str(), ImVec2(float(width), float(height)));
    Remember(this);
    if (clicked && callable)
        DebugView_QueueCallback(read.value);
    ImGui::EndDisabled();
}

void DBGCheckBox::Draw()
{
    ReadValue read(ref);
    double n = 0.0;
    // A readable value that is not a number shows unticked but stays enabled. A click writes a
    // boolean, whatever number type the variable held before.
    shown = read.ok && (read.value.Kind() == VALUE_BOOL || NumberOf(read.value, &n)) ? Value_ToBool(&read.value) : false;
    LabelColumn(label);
    ImGui::BeginDisabled(!read.ok);
    const bool changed = ImGui::Checkbox(hiddenLabel, &shown);
    Remember(this);
    if (changed && read.ok)
        Write(ref, RValue::Bool(shown));
    ImGui::EndDisabled();
    ImGui::NextColumn();
}

void DBGColour::Draw()
{
    ReadValue read(ref);
    double n = -1.0;
    // An unreadable or non-numeric value shows as white. The cast goes through int64_t because
    // converting a negative double straight to unsigned is undefined; -1 becomes 0xFFFFFFFF.
    const uint32_t colour = read.ok && NumberOf(read.value, &n) ? uint32_t(int64_t(n)) : 0xFFFFFFFFu;
    float rgb[3] = {float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f, float((colour >> 16) & 0xFF) / 255.0f};
    LabelColumn(label);
    ImGui::BeginDisabled(!read.ok);
    const bool changed = ImGui::ColorEdit3(hiddenLabel, rgb);
    Remember(this);
    if (changed && read.ok) {
        // Rounds to the nearest byte, so 0.5 gives 128 rather than 127.
        const auto byte = [](float f) { return int64_t(std::lround(f < 0.0f ? 0.0f : f > 1.0f ? 255.0f : f * 255.0f)); };
        const int64_t alpha = int64_t(colour >> 24);
        // The picker edits three channels only, so the alpha read above is put back. Red 1, green
        // 0.5, blue 0 and alpha 128 give 255 + 32768 + 2147483648 = 2147516671, which needs the
        // 64-bit integer.
        Write(ref, RValue::Int64(byte(rgb[0]) + byte(rgb[1]) * 256 + byte(rgb[2]) * 65536 + alpha * 16777216));
    }
    ImGui::EndDisabled();
    ImGui::NextColumn();
}

// The last position, not the number of stops: 0 to 10 by 2.5 gives 4, for five stops. A step that
// does not divide the range leaves the maximum out of reach; 0 to 1 by 0.3 ends at position 3,
// which is 0.9. Call it only with a step other than 0.
int32_t DBGSlider::PositionCount() const { return IntBound((maximum - minimum) / step); }

double DBGSlider::PositionValue(int32_t position) const
{
    // Passing through float drops the double's rounding noise: position 3 at step 0.1 from 0 gives
    // the float nearest to 0.3.
    return double(float(double(position) * step + minimum));
}

void DBGSlider::Draw()
{
    ReadValue read(ref);
    double value = 0.0;
    const bool ok = read.ok && NumberOf(read.value, &value);
    LabelColumn(label);
    ImGui::BeginDisabled(!ok);
    if (step < 0.0) {
        // The widget works in float, but only a change is written back, so a double keeps its full
        // precision until the user moves the slider.
        float f = float(value);
        const bool changed = ImGui::SliderFloat(hiddenLabel, &f, FloatBound(minimum), FloatBound(maximum), "%.3f");
        Remember(this);
        if (changed && ok)
            Write(ref, RValue::Real(double(f)));
    } else {
        // Rounds to the nearest stop: value 3 with minimum 1 and step 0.5 is position 4. A step of
        // 0 pins the slider to position 0 and avoids the division.
        int32_t position = step > 0.0 ? IntBound(std::round((value - minimum) / step)) : 0;
        // The shown text is a format of no conversions; a number's text has
        // no '%' to double.
        if (shownText[0] == 0 || shownValue != value) {
            // Shows the variable's real value, not the stop: 3.1 with step 1 reads "3.100" while
            // the knob sits at 3. After a drag the text follows on the next frame, when the
            // written value is read again.
            std::snprintf(shownText, sizeof shownText, "%.3f", double(float(value)));
            shownValue = value;
        }
        const bool changed = ImGui::SliderInt(hiddenLabel, &position, 0, step > 0.0 ? PositionCount() : 0, shownText);
        Remember(this);
        if (changed && ok)
            Write(ref, RValue::Real(PositionValue(position)));
    }
    ImGui::EndDisabled();
    ImGui::NextColumn();
}

// Hides the base version and is not virtual, so a call through a DBGSlider pointer gets the float
// one. The minimum and the offset are each truncated: minimum 2.9, step 1.5 and position 3 give 2
// + 4 = 6.
double DBGSliderInt::PositionValue(int32_t position) const
{
    return double(int64_t(minimum) + int64_t(double(position) * step));
}

void DBGSliderInt::Draw()
{
    ReadValue read(ref);
    double value = 0.0;
    const bool ok = read.ok && NumberOf(read.value, &value);
    LabelColumn(label);
    ImGui::BeginDisabled(!ok);
    if (step < 0.0) {
        int32_t v = IntBound(value);
        const bool changed = ImGui::SliderInt(hiddenLabel, &v, IntBound(minimum), IntBound(maximum), "%d");
        Remember(this);
        if (changed && ok)
            Write(ref, RValue::Real(double(v)));
    } else {
        // Truncates where DBGSlider rounds, and counts from the truncated minimum as PositionValue
        // does. With minimum 10 and step 5, value 29 sits at position 3 while the text reads "29".
        int32_t position = step > 0.0 ? IntBound((value - double(int64_t(minimum))) / step) : 0;
        if (shownText[0] == 0 || shownValue != value) {
            std::snprintf(shownText, sizeof shownText, "%d", IntBound(value));
            shownValue = value;
        }
        const bool changed = ImGui::SliderInt(hiddenLabel, &position, 0, step > 0.0 ? PositionCount() : 0, shownText);
        Remember(this);
        if (changed && ok)
            Write(ref, RValue::Real(PositionValue(position)));
    }
    ImGui::EndDisabled();
    ImGui::NextColumn();
}

DBGDropDown::~DBGDropDown()
{
    for (RValue& v : values)
        v.FreeValue();
}

int32_t DBGDropDown::CurrentEntry(const RValue* value) const
{
    // The list holds either values from arrays, compared within the epsilon, or numbers from a
    // text, compared exactly. With numbers 0, 5 and 6, the value 6 selects entry 2. A value that
    // matches nothing shows entry 0 but is not changed in the variable.
    if (!values.empty()) {
        for (int32_t i = 0; i < count; ++i)
            if (Value_Compare(value, &values[size_t(i)], MathEpsilon, false) == 0)
                return i;
        return 0;
    }
    double n = 0.0;
    if (!NumberOf(*value, &n))
        return 0;
    for (int32_t i = 0; i < count; ++i)
        if (double(numbers[size_t(i)]) == n)
            return i;
    return 0;
}

bool DBGDropDown::Choose(int32_t entry)
{
    if (entry < 0 || entry >= count)
        return false;
    if (!values.empty()) {
        RValue copy = RValue::Undefined();
        // Write releases what it is given, so it gets a counted copy; passing the stored value
        // itself would use up the count the list holds.
        Value_CopyInit(&copy, &values[size_t(entry)]);
        return Write(ref, copy);
    }
    return Write(ref, RValue::Real(double(numbers[size_t(entry)])));
}

void DBGDropDown::Draw()
{
    ReadValue read(ref);
    int32_t current = read.ok ? CurrentEntry(&read.value) : 0;
    LabelColumn(label);
    ImGui::BeginDisabled(!read.ok);
    // The library takes a plain function pointer, so the lambda captures nothing and receives the
    // control through data. It indexes labels without a check, so count must not exceed their
    // number.
    const auto getter = [](void* data, int idx, const char** text) {
        *text = static_cast<const DBGDropDown*>(data)->labels[size_t(idx)].c_str();
        return true;
    };
    const bool changed = ImGui::Combo(hiddenLabel, &current, getter, this, count, 4);
    Remember(this);
    if (changed && read.ok)
        Choose(current);
    ImGui::EndDisabled();
    ImGui::NextColumn();
}

void DBGText::Draw()
{
    if (!ref) {
        ImGui::TextUnformatted(label.c_str());
        return;
    }
    ImGui::TextUnformatted(DebugView_ValueText(ref).c_str());
}

void DBGWatch::Draw()
{
    LabelColumn(label);
    ImGui::TextUnformatted(DebugView_ValueText(ref).c_str());
    ImGui::NextColumn();
}

// 1.86 has no separator with text: a line on both sides of the text, which
// sits where the alignment puts it.
void DBGTextSeparator::Draw()
{
    const std::string text = ref ? DebugView_ValueText(ref) : label;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    // For a width of 200, a text of 40 and alignment 0.5, the text starts at 80; with a gap of 8
    // the lines run from 0 to 72 and from 128 to 200. A side without room, such as the left one at
    // alignment 0, gets no line.
    const float textX = at.x + (width - size.x) * alignment;
    const float lineY = at.y + size.y * 0.5f;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Separator);
    if (textX - gap > at.x)
        list->AddLine(ImVec2(at.x, lineY), ImVec2(textX - gap, lineY), colour);
    if (textX + size.x + gap < at.x + width)
        list->AddLine(ImVec2(textX + size.x + gap, lineY), ImVec2(at.x + width, lineY), colour);
    list->AddText(ImVec2(textX, at.y), ImGui::GetColorU32(ImGuiCol_Text), text.c_str());
    // Drawing through the list does not move the layout cursor, so this reserves the row; without
    // it the next control would be drawn over the text.
    ImGui::Dummy(ImVec2(width, size.y));
}

bool DBGTextInput::Commit(const char* text)
{
    switch (kind) {
    case KIND_INT64: {
        double real = 0.0;
        char* end = nullptr;
        // Reads the leading integer and ignores the rest, so "12abc" writes 12 and "3.9" writes 3.
        // Only when no digits were consumed, as with ".5", is the text tried as a real; failing
        // that, 0 is written.
        const long long n = std::strtoll(text, &end, 10);
        if (end == text && String_TryParseReal(text, &real))
            return Write(ref, RValue::Int64(int64_t(real)));
        return Write(ref, RValue::Int64(int64_t(n)));
    }
    case KIND_REAL: {
        double real = 0.0;
        // Text that does not parse as a real writes 0.
        if (!String_TryParseReal(text, &real))
            real = 0.0;
        return Write(ref, RValue::Real(real));
    }
    default: {
        RValue s = RValue::Undefined();
        Value_InitString(&s, text);
        return Write(ref, s);
    }
    }
}

void DBGTextInput::Draw()
{
    ReadValue read(ref);
    if (read.ok) {
        // The buffer is refilled from the variable on each frame, cut to 1023 bytes and a
        // terminator. While the field is being edited the library works on its own copy of the
        // text, so the refill does not disturb the typing.
        const std::string text = read.value.Kind() == VALUE_UNSET ? std::string("unset") : TextOf(read.value);
        std::snprintf(buffer, size_t(bufferSize), "%s", text.c_str());
    } else {
        buffer[0] = 0;
    }
    LabelColumn(label);
    ImGui::BeginDisabled(!read.ok);
    // Answers true on each edit, not just on Enter, so half-typed text is converted and written at
    // once.
    const bool changed = ImGui::InputText(hiddenLabel, buffer, size_t(bufferSize));
    Remember(this);
    if (changed && read.ok)
        Commit(buffer);
    ImGui::EndDisabled();
    ImGui::NextColumn();
}

void DBGSameLine::Draw() { ImGui::SameLine(); }

void DBGSprite::SaveValue(json_object* object)
{
    SaveRef(spriteRef, object);
    SaveRef(frameRef, object);
}

void DBGSprite::LoadValue(const char* key, json_object* value)
{
    LoadRef(spriteRef, key, value);
    LoadRef(frameRef, key, value);
}

void DBGSprite::Draw()
{
    LabelColumn(label);
    int32_t frame = 0;
    const CSprite* sprite = SpriteOf(spriteRef, frameRef, &frame);
    if (!sprite) {
        // This path still steps to the next column, so the rows below keep their label and widget
        // sides.
        ImGui::TextUnformatted("Unable to evaluate");
        ImGui::NextColumn();
        return;
    }
    ImGui::Text("%s - frame %d/%d", sprite->name ? sprite->name : "", frame, sprite->frameCount);
    FrameImage image;
    // The sprite can be known while its frame has no texture to show; then only the text line
    // appears.
    if (FrameImageOf(sprite, frame, 0, 0, 0, 0, &image))
        ImGui::Image(image.texture, DisplaySize(image, width, height), image.uv0, image.uv1);
    ImGui::NextColumn();
}

namespace {

// Unpacks red from the low byte like DBGColour::Draw, but keeps the alpha in the top byte.
ImVec4 ColourOf(uint32_t c)
{
    return ImVec4(float(c & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float((c >> 16) & 0xFF) / 255.0f,
                  float(c >> 24) / 255.0f);
}

}  // namespace

void DBGSpriteButton::Draw()
{
    LabelColumn(label);
    ReadValue call(callable);
    int32_t frame = 0;
    const CSprite* sprite = call.ok ? SpriteOf(spriteRef, frameRef, &frame) : nullptr;
    FrameImage image;
    // The order matters: sprite is null when the callable did not read, so call.value is tested
    // only after a good read, and FrameImageOf never receives a null sprite.
    if (!sprite || !Value_IsCallable(&call.value) || !FrameImageOf(sprite, frame, x, y, subWidth, subHeight, &image)) {
        ImGui::TextUnformatted("Unable to evaluate");
        ImGui::NextColumn();
        return;
    }
    // 1.86's image button takes its id from the id stack: "#%p".
    ImGui::PushID(hiddenLabel + 1);
    // The -1 asks for the style's own frame padding. DisplaySize works from the chosen part of the
    // frame, so a button without a size takes that part's size.
    if (ImGui::ImageButton(image.texture, DisplaySize(image, width, height), image.uv0, image.uv1, -1, ColourOf(background),
                           ColourOf(tint)))
        DebugView_QueueCallback(call.value);
    ImGui::PopID();
    ImGui::NextColumn();
}
