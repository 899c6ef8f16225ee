// QuiInput: a one-line text field. With the focus, the typed text
// (keyboard_string) becomes its value through a character filter and a
// length limit, left Control with V appends the clipboard's text through
// the same filter, and a cursor string blinks at the end of the text. The
// drawn text loses characters from the front until it fits, so its end
// stays in view.
//
// The filter runs in one pass over the bytes with the runtime's own
// character rule (a character's length comes from its first byte), so a
// pasted megabyte or malformed UTF-8 costs one walk.
#include "qui/QuiWidgets.h"

#include "qui/QuiBase.h"
#include "qui/Qui_Internal.h"

#include "Files/Code/Code_StringMake.h"
#include "Files/Support/Support_Utf8Text.h"

#include <cstring>
#include <string>
#include <vector>

namespace qfl {

using namespace qui;

namespace {

// Keeps a line of text in the element's value and edits it by way of the typed-text buffer. On
// keyboard input the whole buffer passes through _filter_input, then _limit_value, then set, and
// the result is written back so that buffer and value agree. Each filter call builds a CharTest
// from the field's settings, and FilterText walks the text with it. The focus listeners load the
// buffer, run the cursor timer and set the waiting flag on the main UI, which onDestroy also
// clears. The draw method changes only a copy of the text when it masks or shortens it.
ZRObjectBase* s_statics = nullptr;

#define QFL_FRAME(name) CScriptFrame frame("qfl_Script_" #name "@QuiInput@QuiInput")

// A value as text: a string's bytes, anything else through string().
std::string TextOf(CInstance* self, const RValue& v)
{
    if (v.Kind() == VALUE_STRING)
        return Value_StringText(&v);
    const RValue s = Call(fn_string, self, nullptr, {&v});
    // If the conversion does not yield a string either, the text counts as empty.
    return s.Kind() == VALUE_STRING ? std::string(Value_StringText(&s)) : std::string();
}

RValue StringValue(const std::string& text)
{
    RValue v = RValue::Undefined();
    Value_MakeStringBytes(&v, text.data(), uint32_t(text.size()));
    return v;
}

// Undefined and other kinds that are not strings do not count as empty here, so a caller that
// cares must test for them itself.
bool IsEmptyText(const RValue& v) { return v.Kind() == VALUE_STRING && Value_StringText(&v)[0] == 0; }

inline bool IsDigit(unsigned char b) { return b >= '0' && b <= '9'; }
inline bool IsLetter(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// string_pos(c, list) > 0 for the n bytes of one character: a match at the
// start of one of the list's characters.
bool ListHas(const std::string& list, const char* c, size_t n)
{
    const char* p = list.c_str();
    size_t remaining = list.size();
    // With fewer than n bytes left no match is possible, and this test also keeps memcmp inside
    // the list.
    while (remaining >= n) {
        if (std::memcmp(p, c, n) == 0)
            return true;
        if (*p == 0)
            break;
        // Moving by whole characters means a match cannot begin in the middle of a longer one. In
        // the list "aéb", a search for "b" steps over one byte, then two, and matches at the third
        // character.
        const char* next = UTF8_NextChar(p);
        remaining -= size_t(next - p);
        p = next;
    }
    return false;
}

// The field's character test with its lists and mode read once; the answers
// for one-byte characters are tabled, first or not.
class CharTest {
public:
    CharTest(CInstance* self, const RValue& element)
        : m_allowed(TextOf(self, Field(element, var_allowed_chars))),
          m_excluded(TextOf(self, Field(element, var_excluded_chars)))
    {
        // A mode that is not a number becomes -1, which matches no case in Test, so only
        // characters from the allowed list pass.
        const RValue mode = Field(element, var_input_mode);
        const uint32_t kind = mode.Kind();
        m_mode = kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL
                     ? mode.AsReal()
                     : -1;
        // Test reads both lists and m_mode, so the table can be filled only after these are set.
        // Byte 0 is left out because it ends a text and FilterText stops there.
        for (int first = 0; first < 2; ++first)
            for (int b = 1; b < 128; ++b) {
                const char c = char(b);
                m_ascii[first][b] = Test(&c, 1, first != 0);
            }
    }

    bool Allowed(const char* c, size_t n, bool first) const
    {
        const auto b = static_cast<unsigned char>(c[0]);
        // The unsigned cast matters: with a signed char, a byte from 128 up would be negative and
        // pass the range check. Longer input goes to the full test.
        return n == 1 && b < 128 ? m_ascii[first][b] : Test(c, n, first);
    }

    bool SignedInteger() const { return m_mode == double(QuiInputMode::signed_integer); }

private:
    bool Test(const char* c, size_t n, bool first) const
    {
        // The order sets the priority: the allowed list beats the excluded list, and both beat the
        // mode. A character in both lists is therefore kept.
        if (ListHas(m_allowed, c, n))
            return true;
        if (ListHas(m_excluded, c, n))
            return false;
        // The class built-ins keep a character by its first byte.
        const auto b = static_cast<unsigned char>(c[0]);
        bool digit = false, letter = false;
        // The input can hold several characters when it comes from _is_char_allowed. One digit or
        // one letter among them is enough to set its flag, so "a1" sets both.
        for (const char* p = c; p < c + n; p = UTF8_NextChar(p)) {
            digit = digit || IsDigit(static_cast<unsigned char>(*p));
            letter = letter || IsLetter(static_cast<unsigned char>(*p));
        }
        // A mode with a fraction is not rounded to a neighbour: 1.5 becomes 1, differs from
        // m_mode, and ends in the default case.
        switch (int(m_mode) == m_mode ? int(m_mode) : -1) {
        case int(QuiInputMode::any):
            return true;
        case int(QuiInputMode::letters_digits_symbols):
            // The space is refused before the symbol list is consulted, so in this mode it passes
            // only by way of the allowed list.
            if (n == 1 && b == ' ')
                return false;
            if (letter || digit)
                return true;
            return ListHas(Value_StringText(&str::QuiInput_symbols), c, n);
        case int(QuiInputMode::digits):
            return digit;
        case int(QuiInputMode::signed_integer):
            // A minus sign is accepted at the first position only, while digits pass anywhere.
            return (first && n == 1 && b == '-') || digit;
        case int(QuiInputMode::letters):
            return letter;
        case int(QuiInputMode::letters_digits):
            return letter || digit;
        default:
            return false;
        }
    }

    std::string m_allowed, m_excluded;
    double m_mode = 0;
    bool m_ascii[2][128] = {};
};

// A leading "-" kept once, every other "-" dropped, leading zeros dropped
// while more than one character is left; a zero never carries the sign.
std::string NormaliseSigned(const std::string& text)
{
    // The sign is remembered before the minus signs are removed. For "-0-07" the loop leaves
    // "007", the zeros shrink it to "7", and the result is "-7".
    const bool negative = !text.empty() && text[0] == '-';
    std::string out;
    out.reserve(text.size() + 1);
    for (const char* p = text.c_str(); *p;) {
        const char* next = UTF8_NextChar(p);
        if (!(next - p == 1 && *p == '-'))
            out.append(p, size_t(next - p));
        p = next;
    }
    int32_t length = UTF8_Length(out.c_str());
    size_t start = 0;
    // Stopping at one character keeps a lone "0" from vanishing. Each dropped zero is one byte and
    // one character, so start and length move together.
    while (length > 1 && out[start] == '0') {
        ++start;
        --length;
    }
    out.erase(0, start);
    // "-00" ends as "0" without a sign. A lone "-" leaves an empty text, which differs from "0",
    // so the sign comes back and a negative number can be typed starting with its minus.
    if (negative && out != "0")
        out.insert(0, 1, '-');
    return out;
}

// The filter of text: each of its characters by the test, the first one
// counting as first whether it is kept or not; then the sign rule.
std::string FilterText(const CharTest& test, const char* text)
{
    const int32_t count = UTF8_Length(text);
    std::string out;
    out.reserve(std::strlen(text));
    const char* p = text;
    for (int32_t i = 0; i < count && *p; ++i) {
        const auto b = static_cast<unsigned char>(*p);
        if (b < 0x80) {
            // The position in the input decides what is first, not the position in the output. In
            // signed mode "x-5" loses the "x", and the "-" at index 1 is refused as well, leaving
            // "5".
            if (test.Allowed(p, 1, i == 0))
                out.push_back(char(b));
            ++p;
            continue;
        }
        const char* next = UTF8_NextChar(p);
        if (test.Allowed(p, size_t(next - p), i == 0))
            out.append(p, size_t(next - p));
        p = next;
    }
    // The other modes skip the sign rule, so leading zeros and minus signs that passed the test
    // stay in the text.
    return test.SignedInteger() ? NormaliseSigned(out) : out;
}

RValue FilterValue(CInstance* self, const RValue& element, const RValue& text)
{
    // Built anew for each call, so a change made through the setters counts from the next
    // filtering on.
    const CharTest test(self, element);
    if (text.Kind() == VALUE_STRING)
        return StringValue(FilterText(test, Value_StringText(&text)));
    // The temporary string lives until the end of this statement, so its pointer stays valid for
    // the whole FilterText call.
    return StringValue(FilterText(test, TextOf(self, text).c_str()));
}

// How many bytes to drop from the front of text (whole characters, as a
// character a step would) before string_width of the rest is at most
// limit; the whole width (over the limit) is given. The width of a tail
// never grows as it loses its first character, so the longest tail that
// fits is searched for: first at the length the average character width
// suggests, then doubling away from it, then halving.
size_t FrontCut(CInstance* self, CInstance* other, const std::string& text, const RValue& limit, double whole)
{
    // The search below takes for granted that the empty tail fits. With a negative limit not even
    // that holds, so the whole text is dropped.
    if (!GreaterEqual(limit, Real(0)))
        return text.size();
    // Character starts; in a text of one-byte characters, the bytes.
    unsigned char high = 0;
    // Combining all bytes with OR shows in one pass whether one of them has its high bit set. If
    // none has, character and byte positions are the same and no table of starts is needed.
    for (unsigned char b : text)
        high |= b;
    const bool ascii = high < 0x80;
    std::vector<uint32_t> starts;
    if (!ascii) {
        starts.reserve(text.size() + 1);
        for (const char* p = text.c_str(); *p; p = UTF8_NextChar(p))
            starts.push_back(uint32_t(p - text.c_str()));
    }
    const size_t count = ascii ? text.size() : starts.size();
    // The tail is counted in characters from the end, and starts turns it into a byte offset where
    // characters can be longer than one byte.
    auto fits = [&](size_t tail) {
        RValue rest = RValue::Undefined();
        const uint32_t at = ascii ? uint32_t(count - tail) : starts[count - tail];
        Value_MakeStringBytes(&rest, text.data() + at, uint32_t(text.size() - at));
        return !Greater(Call(fn_string_width, self, other, {&rest}), limit);
    };
    // The search keeps good as a length that fits and bad as one that does not. The caller must
    // therefore pass a text already known to be too wide, as draw does.
    size_t good = 0, bad = count;  // tail 0 fits, the whole text does not
    // If 100 characters are 800 wide and the limit is 200, the guess is 25. It is clamped to
    // between 1 and count - 1, so a text of one character gives 0, skips the block below and is
    // dropped whole.
    const double guess = whole > 0 ? double(count) * limit.AsReal() / whole : 0;
    const size_t first = guess >= double(count) - 1 ? count - 1 : guess > 1 ? size_t(guess) : 1;
    if (first >= 1 && first < count) {
        if (fits(first)) {
            good = first;
            // From a fitting guess of 25 this tries 26, 28 and 32. If 32 is the first that is too
            // wide, the answer lies from 28 to 31 and the halving below finds it.
            for (size_t step = 1; good + step < bad; step *= 2) {
                if (!fits(good + step)) {
                    bad = good + step;
                    break;
                }
                good += step;
            }
        } else {
            bad = first;
            // The same search downwards. The loop condition keeps bad - step above good, which is
            // 0 here, so the empty tail is not measured.
            for (size_t step = 1; bad - good > step; step *= 2) {
                if (fits(bad - step)) {
                    good = bad - step;
                    break;
                }
                bad -= step;
            }
        }
    }
    // Ends when the two are neighbours, which makes good the longest fitting tail. From 28 and 32
    // the next length tried is 30.
    while (bad - good > 1) {
        const size_t mid = good + (bad - good) / 2;
        (fits(mid) ? good : bad) = mid;
    }
    // The tail length becomes a number of bytes to cut: with 100 one-byte characters and a tail of
    // 29, the first 71 go. If no tail fits, everything goes.
    return good == 0 ? text.size() : ascii ? count - good : starts[count - good];
}

std::string Repeat(const std::string& unit, int32_t times)
{
    std::string out;
    // Returning early for a negative count matters, because the cast in the reserve below would
    // turn it into a huge size.
    if (times <= 0 || unit.empty())
        return out;
    out.reserve(unit.size() * size_t(times));
    for (int32_t i = 0; i < times; ++i)
        out += unit;
    return out;
}

// keyboard_string = text.
void SetTyped(CInstance* self, const RValue& text) { SetBuiltin(var_keyboard_string, self, text); }

// element.set(element._limit_value(text)).
void SetLimited(CInstance* self, const RValue& element, const RValue& text)
{
    // Callers filter before they come here, so refused characters do not use up places within the
    // maximum length.
    const RValue cut = CallMember(element, var__limit_value, self, {&text});
    CallMember(element, var_set, self, {&cut});
}

void SetWaiting(const RValue& element, bool waiting)
{
    // The flag sits on the main UI and not on the field, so fields under the same main UI share
    // it. That is why it is given back when the focus goes.
    SetField(Field(element, var_main_ui), var_waiting_for_keyboard_input, RValue::Bool(waiting));
}

}  // namespace

namespace quiinput {

// ---- Setters: each stores its argument as given ----

RValue& setText(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(setText);
    // The text is passed to set as it is; filtering and cutting happen in the create and keyboard
    // listeners.
    CallMember(SelfValue(self), var_set, self, {&Arg(argc, args, 0)});
    return ReturnSelf(result, self);
}

// The second parameter is the field's name without its var_ prefix, which the macro adds, and the
// first also becomes part of the frame name. The current value is not filtered again when a
// setting changes.
#define QFL_INPUT_SETTER(name, member)                                                   \
    RValue& name(CInstance* self, CInstance*, RValue& result, int argc, RValue** args) \
    {                                                                                    \
        QFL_FRAME(name);                                                                 \
        SetM(self, var_##member, Arg(argc, args, 0));                                    \
        return ReturnSelf(result, self);                                                 \
    }
QFL_INPUT_SETTER(setPlaceholder, placeholder)
QFL_INPUT_SETTER(setMasked, is_masked)
QFL_INPUT_SETTER(setMaxLength, max_length)
QFL_INPUT_SETTER(setInputMode, input_mode)
QFL_INPUT_SETTER(setExcludedChars, excluded_chars)
QFL_INPUT_SETTER(setAllowedChars, allowed_chars)
QFL_INPUT_SETTER(setIncorrect, is_incorrect)
#undef QFL_INPUT_SETTER

// An optional "-", at least one digit and at most one "." make a number;
// anything else gives the default.
RValue& getReal(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(getReal);
    const RValue given = Arg(argc, args, 0);
    const RValue fallback = IsUndefined(given) ? Real(0) : given;
    const RValue text = CallMember(SelfValue(self), var_get, self);
    const RValue digitText = Call(fn_string_digits, self, other, {&text});
    const RValue digits = Call(fn_string_length, self, other, {&digitText});
    const RValue one = Real(1), dot = str::QuiInput_dot;
    const double minus = Equal(Call(fn_string_ord_at, self, other, {&text, &one}), Real(45)) ? 1 : 0;
    const double point = Equal(Call(fn_string_pos, self, other, {&dot, &text}), Real(0)) ? 0 : 1;
    const RValue length = Call(fn_string_length, self, other, {&text});
    // The digits must account for the whole length apart from one sign and one point. "-12.5" has
    // 3 digits and length 5, and 5 - 1 - 1 is 3, so it is converted. "1.2.3" has 3 digits but
    // leaves 4, so it gives the fallback, as does "-" with no digits.
    if (Greater(digits, Real(0)) && Equal(digits, length - Real(minus) - Real(point)))
        result = Call(fn_real, self, other, {&text});
    else
        result = fallback;
    return result;
}

RValue& _limit_value(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(_limit_value);
    const RValue one = Real(1);
    // string_copy counts characters from 1, so this keeps the first max_length characters and
    // leaves a shorter text as it is.
    result = Call(fn_string_copy, self, other, {&Arg(argc, args, 0), &one, &M(self, var_max_length)});
    return result;
}

RValue& _filter_input(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(_filter_input);
    // Returns the filtered text without storing it; the listeners pass it on to SetLimited.
    result = FilterValue(self, SelfValue(self), Arg(argc, args, 0));
    return result;
}

RValue& _is_char_allowed(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(_is_char_allowed);
    // The second argument tells whether the character is to be treated as the first, which decides
    // if a minus sign passes in signed mode.
    const std::string c = TextOf(self, Arg(argc, args, 0));
    const CharTest test(self, SelfValue(self));
    // The empty text is found in every list, so it is always allowed.
    result = RValue::Bool(c.empty() || test.Allowed(c.data(), c.size(), Truth(Arg(argc, args, 1))));
    return result;
}

RValue& draw(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(draw);
    const RValue me = SelfValue(self);
    const RValue style = M(self, var_style);
    const bool deactivated = Truth(M(self, var_deactivated));
    const bool focused = Truth(M(self, var_has_focus));
    const bool incorrect = Truth(M(self, var_is_incorrect));
    const RValue background = Field(style, var_sprite_input);
    if (!IsUndefined(background)) {
        const RValue back = Field(style, var_color_back);
        RValue tint = back;
        // Deactivation rules out the other tints. Otherwise hover applies only without the focus,
        // and the error colour is mixed into whatever tint has resulted so far.
        if (deactivated) {
            tint = Darken(self, tint);
        } else {
            if (!focused && Truth(CallMember(me, var_isMouseHovered, self)))
                tint = Merge(self, back, Field(style, var_color_hover), 0.5);
            if (incorrect)
                tint = Merge(self, tint, Field(style, var_color_semantic_error), 0.5);
        }
        DrawStyleSprite(self, background, tint);
    }
    const RValue font = Field(style, var_font_default);
    if (!IsUndefined(font))
        Call(fn_draw_set_font, self, other, {&font});
    const RValue textColour = Field(style, var_color_text);
    const RValue colour = deactivated ? Darken(self, textColour) : textColour;
    Call(fn_draw_set_colour, self, other, {&colour});
    // The placeholder below lowers the alpha, so the value found here is kept and put back after
    // the text is drawn.
    const RValue savedAlpha = Call(fn_draw_get_alpha, self, other);
    const RValue one = Real(1), zero = Real(0);
    Call(fn_draw_set_alpha, self, other, {&one});
    Call(fn_draw_set_halign, self, other, {&zero});
    Call(fn_draw_set_valign, self, other, {&one});
    frame.Line(20);
    const RValue textX = M(self, var_x) + Real(6);
    // The vertical middle of the box, which goes with the middle alignment set above.
    const RValue textY = M(self, var_y) + Divide(M(self, var_height), Real(2));
    const RValue value = M(self, var_value);
    std::string shown = TextOf(self, value);
    // Whether shown is the value's own text (measured without a copy).
    bool ownText = value.Kind() == VALUE_STRING;
    if (Truth(M(self, var_is_masked))) {
        // The mask string is repeated once per character and not per byte, so "é" with its two
        // bytes shows one mark.
        shown = Repeat(TextOf(self, Field(style, var_input_password)), UTF8_Length(shown.c_str()));
        ownText = false;
    }
    // The stored value is tested, not the text to be shown. This comes after the masking, so a
    // placeholder in a masked field stays readable.
    if (IsEmptyText(value) && !focused) {
        shown = TextOf(self, M(self, var_placeholder));
        ownText = false;
        const RValue half = Real(0.5);
        Call(fn_draw_set_alpha, self, other, {&half});
        const RValue hint = Field(style, var_color_text_hint);
        const RValue hintColour = incorrect ? Merge(self, hint, Field(style, var_color_semantic_error), 0.5) : hint;
        Call(fn_draw_set_colour, self, other, {&hintColour});
    }
    if (!shown.empty()) {
        // Twelve is the left inset of 6 taken twice, so a field 200 wide leaves 188 for the text.
        const RValue limit = M(self, var_width) - Real(12);
        const RValue measured = ownText ? value : StringValue(shown);
        const RValue whole = Call(fn_string_width, self, other, {&measured});
        // A text exactly as wide as the limit is kept whole. This test also meets the condition of
        // FrontCut that the whole text does not fit.
        if (Greater(whole, limit)) {
            shown.erase(0, FrontCut(self, other, shown, limit, whole.AsReal()));
        }
    }
    // An empty field with the focus still has to draw its cursor.
    if (!shown.empty() || focused) {
        // The cursor string is added after the cutting and takes no part in the measuring, so the
        // text does not shift as the cursor blinks.
        const RValue text = StringValue(shown + TextOf(self, M(self, var_cursor_pointer)));
        Call(fn_draw_text, self, other, {&textX, &textY, &text});
    }
    Call(fn_draw_set_alpha, self, other, {&savedAlpha});
    frame.Line(40);
    const RValue frameSprite = Field(style, var_sprite_input_border);
    if (!IsUndefined(frameSprite)) {
        // Later choices override earlier ones: the error colour wins over the focus accent, which
        // wins over the normal border. The border is drawn last and so lies over the background
        // and the text.
        RValue border = Field(style, var_color_border);
        if (focused)
            border = Field(style, var_color_accent);
        if (incorrect)
            border = Field(style, var_color_semantic_error);
        DrawStyleSprite(self, frameSprite, border);
    }
    return Done(result);
}

// ---- Handlers ----

RValue& onCreate(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_create);
    const RValue element = Arg(argc, args, 0);
    const RValue text = CallMember(element, var_get, self);
    // The constructor stores the value unfiltered. Doing the work at this point lets settings made
    // between construction and "create" take part.
    SetLimited(self, element, CallMember(element, var__filter_input, self, {&text}));
    return Done(result);
}

RValue& onFocusSet(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_focus_set);
    const RValue element = Arg(argc, args, 0);
    const RValue timer = Field(element, var_cursor_timer);
    Call(fn_time_source_start, self, other, {&timer});
    // Shows the cursor at once instead of waiting for the first timer tick.
    SetField(element, var_cursor_pointer, Field(Field(element, var_style), var_input_cursor));
    // The keyboard listener replaces the value with the whole buffer, so the buffer must start out
    // with this field's text. Otherwise the first key would swap the value for whatever was typed
    // before.
    SetTyped(self, CallMember(element, var_get, self));
    SetWaiting(element, true);
    RedrawOf(self, argc, args);
    return Done(result);
}

// A masked field's text leaves the typed-text buffer with the focus.
RValue& onFocusRemove(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_focus_remove);
    const RValue element = Arg(argc, args, 0);
    const RValue timer = Field(element, var_cursor_timer);
    // The timer stops before the cursor is cleared, so no later tick brings the cursor back while
    // the field is without the focus.
    Call(fn_time_source_stop, self, other, {&timer});
    SetField(element, var_cursor_pointer, str::QuiInput_empty);
    SetWaiting(element, false);
    if (Truth(Field(element, var_is_masked)))
        SetTyped(self, str::QuiInput_empty);
    RedrawOf(self, argc, args);
    return Done(result);
}

// The whole typed text filtered and cut again at every step with a key
// held, then left Control with V appends the clipboard's text.
RValue& onKeyboardInput(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_keyboard_input);
    const RValue element = Arg(argc, args, 0);
    const RValue typed = Builtin(var_keyboard_string, self);
    SetLimited(self, element, CallMember(element, var__filter_input, self, {&typed}));
    // Without writing back, refused or surplus characters would pile up in the buffer. With a
    // maximum of 3 and "abcd" typed, both hold "abc", so the next backspace removes the "c" that
    // the user sees.
    SetTyped(self, CallMember(element, var_get, self));
    frame.Line(3);
    const RValue control = Real(162), v = Real(86);
    // Control has to be held, but V must have gone down in this step, so holding both keys pastes
    // once.
    if (Truth(Call(fn_keyboard_check, self, other, {&control})) &&
        Truth(Call(fn_keyboard_check_pressed, self, other, {&v})) &&
        Truth(Call(fn_clipboard_has_text, self, other))) {
        const RValue clipboard = Call(fn_clipboard_get_text, self, other);
        const RValue pasted = CallMember(element, var__filter_input, self, {&clipboard});
        // The limit applies to the joined text: with a maximum of 5, "ab" and a clipboard of
        // "cdefg" give "abcde".
        SetLimited(self, element, CallMember(element, var_get, self) + pasted);
        SetTyped(self, CallMember(element, var_get, self));
    }
    RedrawOf(self, argc, args);
    return Done(result);
}

RValue& onMouseEnter(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(anon_mouse_enter);
    // Enter and leave have two listeners each: this pair switches the window's mouse cursor, and
    // the other pair requests the redraw for the hover tint.
    const RValue ibeam = Real(-4);
    Call(fn_window_set_cursor, self, other, {&ibeam});
    return Done(result);
}

RValue& onMouseLeave(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    QFL_FRAME(anon_mouse_leave);
    const RValue arrow = Real(0);
    Call(fn_window_set_cursor, self, other, {&arrow});
    return Done(result);
}

RValue& onMouseEnterRedraw(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_mouse_enter_1);
    RedrawOf(self, argc, args);
    return Done(result);
}

RValue& onMouseLeaveRedraw(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_mouse_leave_1);
    RedrawOf(self, argc, args);
    return Done(result);
}

RValue& onPressed(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_mouse_left_pressed);
    RedrawOf(self, argc, args);
    return Done(result);
}

// The blink source goes once. A field destroyed with the focus also gives
// the keyboard back (the base sends no focus loss), and a masked one
// empties the typed-text buffer.
RValue& onDestroy(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    QFL_FRAME(anon_destroy);
    const RValue element = Arg(argc, args, 0);
    const RValue timer = Field(element, var_cursor_timer);
    if (Truth(Call(fn_time_source_exists, self, other, {&timer})))
        Call(fn_time_source_destroy, self, other, {&timer});
    // A field without the focus must leave the flag and the buffer alone, since another field may
    // be using them.
    if (Truth(Field(element, var_has_focus))) {
        SetWaiting(element, false);
        if (Truth(Field(element, var_is_masked)))
            SetTyped(self, str::QuiInput_empty);
    }
    return Done(result);
}

// The blink: the cursor string on, then off, every half second.
RValue& onCursorTick(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    QFL_FRAME(anon_cursor_timer);
    // Undefined also counts as off, because a style without a cursor string puts undefined into
    // this field.
    if (IsEmptyText(M(self, var_cursor_pointer)) || IsUndefined(M(self, var_cursor_pointer)))
        SetM(self, var_cursor_pointer, Field(M(self, var_style), var_input_cursor));
    else
        SetM(self, var_cursor_pointer, str::QuiInput_empty);
    // A timer tick carries no element argument, so the redraw is requested through self and not
    // through RedrawOf as in the listeners.
    CallMember(SelfValue(self), var_updateMainUiSurface, self);
    return Done(result);
}

}  // namespace quiinput

RValue& QuiInput(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    CScriptFrame frame("qfl_Script_QuiInput");
    RValue params = ParamsOf(argc, args);
    RValue* forwarded[] = {&params};
    // The shared methods are added only when InheritEnter reports true; everything after this
    // block belongs to the single instance.
    if (InheritEnter(self, other, "QuiInput", s_statics, QuiBase, 1, forwarded)) {
        SetMember(s_statics, var_setText, MethodValue(quiinput::setText, nullptr));
        SetMember(s_statics, var_setPlaceholder, MethodValue(quiinput::setPlaceholder, nullptr));
        SetMember(s_statics, var_setMasked, MethodValue(quiinput::setMasked, nullptr));
        SetMember(s_statics, var_setMaxLength, MethodValue(quiinput::setMaxLength, nullptr));
        SetMember(s_statics, var_setInputMode, MethodValue(quiinput::setInputMode, nullptr));
        SetMember(s_statics, var_setExcludedChars, MethodValue(quiinput::setExcludedChars, nullptr));
        SetMember(s_statics, var_setAllowedChars, MethodValue(quiinput::setAllowedChars, nullptr));
        SetMember(s_statics, var_setIncorrect, MethodValue(quiinput::setIncorrect, nullptr));
        SetMember(s_statics, var_getReal, MethodValue(quiinput::getReal, nullptr));
        SetMember(s_statics, var__limit_value, MethodValue(quiinput::_limit_value, nullptr));
        SetMember(s_statics, var__filter_input, MethodValue(quiinput::_filter_input, nullptr));
        SetMember(s_statics, var__is_char_allowed, MethodValue(quiinput::_is_char_allowed, nullptr));
    }
    frame.Line(2);
    const RValue given = ParamOr(params, var_value, str::QuiInput_empty);
    // The value is turned into text here, so a number such as 5 given in params is stored as "5".
    SetM(self, var_value, Call(fn_string, self, other, {&given}));
    SetM(self, var_placeholder, ParamOr(params, var_placeholder, str::QuiInput_empty));
    SetM(self, var_is_masked, ParamOr(params, var_is_masked, RValue::Bool(false)));
    SetM(self, var_max_length, ParamOr(params, var_max_length, Real(255)));
    SetM(self, var_input_mode, ParamOr(params, var_input_mode, Real(double(QuiInputMode::any))));
    SetM(self, var_excluded_chars, ParamOr(params, var_excluded_chars, str::QuiInput_empty));
    SetM(self, var_allowed_chars, ParamOr(params, var_allowed_chars, str::QuiInput_empty));
    // Not read from params: a new field starts as correct, and setIncorrect changes that.
    SetM(self, var_is_incorrect, RValue::Bool(false));
    SetM(self, var_cursor_pointer, str::QuiInput_empty);
    const RValue parent = Real(1), period = Real(0.5), units = Real(0), repetitions = Real(-1);
    // The tick is bound to this field and therefore works on self, while the event listeners take
    // the element from their arguments.
    const RValue tick = MethodValue(quiinput::onCursorTick, Self(self));
    const RValue none = NewArray();
    // The timer is created but not started; onFocusSet starts it and onFocusRemove stops it. Its
    // endless repetition means it does not run out by itself, so onDestroy has to destroy it.
    SetM(self, var_cursor_timer,
         Call(fn_time_source_create, self, other, {&parent, &period, &units, &tick, &none, &repetitions}));
    SetM(self, var_draw, MethodValue(quiinput::draw, Self(self)));
    frame.Line(20);
    On(self, str::QuiInput_create, quiinput::onCreate);
    On(self, str::QuiInput_focus_set, quiinput::onFocusSet);
    On(self, str::QuiInput_focus_remove, quiinput::onFocusRemove);
    On(self, str::QuiInput_keyboard_input, quiinput::onKeyboardInput);
    On(self, str::QuiInput_mouse_enter, quiinput::onMouseEnter);
    On(self, str::QuiInput_mouse_leave, quiinput::onMouseLeave);
    // A second listener for an event registered just above, so registering must add to the
    // existing listeners and not replace them.
    On(self, str::QuiInput_mouse_enter, quiinput::onMouseEnterRedraw);
    On(self, str::QuiInput_mouse_leave, quiinput::onMouseLeaveRedraw);
    On(self, str::QuiInput_mouse_left_pressed, quiinput::onPressed);
    On(self, str::QuiInput_destroy, quiinput::onDestroy);
    return result;
}

RValue& QuiInput_GlobalScript(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    CScriptFrame frame("qfl_GlobalScript_QuiInput");
    // Scripts reach the constructor through this global variable, so this has to run before the
    // first field is created by name.
    SetGlobal(var_QuiInput, MethodValue(QuiInput, nullptr, true));
    return result;
}

}  // namespace qfl
