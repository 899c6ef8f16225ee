// A recording draw layer for the libraries' drawing helpers: the drawing
// built-ins the helpers call are replaced for a test's lifetime by routines
// that record their arguments with the draw colour and alpha in force at
// the call; the state setters stay real. Sprite queries answer from one
// fake sprite.
#pragma once

#include "GameFixture.h"

#include "Files/Code/Code_Function.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace gametest {

// Swaps the drawing built-ins for lambdas that log, so a test can read back what a helper drew and
// in what order. A helper's call reaches its lambda, which passes the arguments to RecordDraw;
// that appends a DrawCall to one shared list, and Of filters the list by name. Sprite queries read
// the shared fake sprite in the same way. Both shared objects outlive a test, so SetUp has to
// reset them before anything is drawn.
struct DrawCall {
    std::string name;
    std::vector<double> args;  // strings as NaN, their text in `text`
    std::string text;
    double colour = 0, alpha = 0;
};
inline std::vector<DrawCall>& DrawCalls()
{
    // A static local of an inline function is a single object across all source files that include
    // this header, so recorder and test see the same list.
    static std::vector<DrawCall> calls;
    return calls;
}

// The fake sprite: origin, bounding box (right and bottom inclusive), size.
struct FakeSprite {
    // With inclusive edges the box spans 8 - 1 + 1 = 8 columns and 11 - 2 + 1 = 10 rows.
    double xoffset = 4, yoffset = 6, left = 1, top = 2, right = 8, bottom = 11, width = 10, height = 10;
    double textWidth = 100;  // string_width of any text
};
inline FakeSprite& Sprite()
{
    static FakeSprite sprite;
    return sprite;
}

inline void RecordDraw(const char* name, int argc, RValue* args)
{
    DrawCall c;
    c.name = name;
    for (int i = 0; i < argc; ++i) {
        // The NaN holds the string's place, so later arguments keep their index. NaN never equals
        // itself, so compare such calls argument by argument, not as whole vectors. With several
        // strings, text keeps the last one.
        if (args[i].Kind() == VALUE_STRING) {
            c.text = Value_StringText(&args[i]);
            c.args.push_back(std::nan(""));
        } else {
            c.args.push_back(args[i].AsReal());
        }
    }
    // The getters are not replaced, so they return whatever the helper set just before this draw.
    c.colour = CallBuiltin("draw_get_colour", {}).AsReal();
    c.alpha = CallBuiltin("draw_get_alpha", {}).AsReal();
    DrawCalls().push_back(c);
}


// The lambda captures nothing, so the name must be a literal written into each expansion; a local
// variable would not compile here.
#define QF_RECORDER(name)                                                                            \
    [](RValue& result, CInstance*, CInstance*, int argc, RValue* args) {                              \
        RecordDraw(name, argc, args);                                                                \
        result = RValue::Undefined();                                                                \
    }
// The expression is evaluated at each call, so a test may change Sprite() after SetUp and the next
// query sees it.
#define QF_ANSWER(expr)                                                                              \
    [](RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue::Real(expr); }

class DrawTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        DrawCalls().clear();
        Sprite() = FakeSprite{};
        // A name added here also needs its own line in Recorders; otherwise its calls are logged
        // as draw_set_font.
        for (const char* name : {"draw_text", "draw_text_transformed", "draw_rectangle", "draw_primitive_begin",
                                 "draw_primitive_begin_texture", "draw_vertex", "draw_vertex_texture",
                                 "draw_vertex_texture_color", "draw_primitive_end", "draw_sprite_ext",
                                 "draw_sprite_stretched_ext", "draw_set_font"})
            m_swap.Replace(name, Recorders(name));
        m_swap.Replace("sprite_get_texture", QF_ANSWER(99));
        m_swap.Replace("sprite_get_xoffset", QF_ANSWER(Sprite().xoffset));
        m_swap.Replace("sprite_get_yoffset", QF_ANSWER(Sprite().yoffset));
        m_swap.Replace("sprite_get_bbox_left", QF_ANSWER(Sprite().left));
        m_swap.Replace("sprite_get_bbox_top", QF_ANSWER(Sprite().top));
        m_swap.Replace("sprite_get_bbox_right", QF_ANSWER(Sprite().right));
        m_swap.Replace("sprite_get_bbox_bottom", QF_ANSWER(Sprite().bottom));
        m_swap.Replace("sprite_get_width", QF_ANSWER(Sprite().width));
        m_swap.Replace("sprite_get_height", QF_ANSWER(Sprite().height));
        m_swap.Replace("string_width", QF_ANSWER(Sprite().textWidth));
        // A known starting state: a helper that restores the colour must end at 0x123456 again.
        CallBuiltin("draw_set_colour", {R(0x123456)});
        CallBuiltin("draw_set_alpha", {R(1)});
        CallBuiltin("draw_set_halign", {R(0)});
        CallBuiltin("draw_set_valign", {R(0)});
    }
    // The calls of one name, in order.
    static std::vector<DrawCall> Of(const char* name)
    {
        // The result holds copies, so it stays valid while further draws are recorded.
        std::vector<DrawCall> out;
        for (const DrawCall& c : DrawCalls())
            if (c.name == name)
                out.push_back(c);
        return out;
    }

private:
    static BuiltinRoutine Recorders(const std::string& name)
    {
        if (name == "draw_text") return QF_RECORDER("draw_text");
        if (name == "draw_text_transformed") return QF_RECORDER("draw_text_transformed");
        if (name == "draw_rectangle") return QF_RECORDER("draw_rectangle");
        if (name == "draw_primitive_begin") return QF_RECORDER("draw_primitive_begin");
        if (name == "draw_primitive_begin_texture") return QF_RECORDER("draw_primitive_begin_texture");
        if (name == "draw_vertex") return QF_RECORDER("draw_vertex");
        if (name == "draw_vertex_texture") return QF_RECORDER("draw_vertex_texture");
        if (name == "draw_vertex_texture_color") return QF_RECORDER("draw_vertex_texture_color");
        if (name == "draw_primitive_end") return QF_RECORDER("draw_primitive_end");
        if (name == "draw_sprite_ext") return QF_RECORDER("draw_sprite_ext");
        if (name == "draw_sprite_stretched_ext") return QF_RECORDER("draw_sprite_stretched_ext");
        return QF_RECORDER("draw_set_font");
    }
    // googletest builds a new fixture object for each test, so the replacements last no longer
    // than one test.
    BuiltinSwap m_swap;
};

}  // namespace gametest
