// The draw_* built-ins of sprites, surfaces and texts, the pixel read-back
// and screenshots, and the direct forms compiled code calls. Each reads
// its arguments in the order the drawing routine takes them and forwards;
// the routines below own culling, batching and their own console lines.
#include "Files/Graphics/Graphics_DrawFunctions.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics/Graphics_Text.h"

// ---- Texts ----
// Separation and wrap width -1: the font's line height, no wrapping.
// Arguments are read into locals in their order, so that the first bad one
// is the one reported.

void F_draw_text(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    Text_Draw(x, y, Arg_GetString(args, 2), -1, -1);
}

void F_draw_text_ext(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const char* text = Arg_GetString(args, 2);
    const int32_t separation = Arg_GetInt32(args, 3), wrap = Arg_GetInt32(args, 4);
    Text_Draw(x, y, text, separation, wrap);
}

void F_draw_text_transformed(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const char* text = Arg_GetString(args, 2);
    const float xscale = Arg_GetFloat(args, 3), yscale = Arg_GetFloat(args, 4), angle = Arg_GetFloat(args, 5);
    Text_DrawTransformed(x, y, text, -1, -1, xscale, yscale, angle);
}

void F_draw_text_ext_transformed(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const char* text = Arg_GetString(args, 2);
    const int32_t separation = Arg_GetInt32(args, 3), wrap = Arg_GetInt32(args, 4);
    const float xscale = Arg_GetFloat(args, 5), yscale = Arg_GetFloat(args, 6), angle = Arg_GetFloat(args, 7);
    Text_DrawTransformed(x, y, text, separation, wrap, xscale, yscale, angle);
}

namespace {

// Four corner colours from args[i..i+3], then the alpha.
struct TextColours {
    uint32_t c[4];
    float alpha;
};
TextColours ReadTextColours(RValue* args, int i)
{
    TextColours k;
    for (int n = 0; n < 4; ++n)
        k.c[n] = uint32_t(Arg_GetInt32(args, i + n));
    k.alpha = Arg_GetFloat(args, i + 4);
    return k;
}

}  // namespace

void F_draw_text_colour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const char* text = Arg_GetString(args, 2);
    const TextColours k = ReadTextColours(args, 3);
    Text_DrawColour(x, y, text, -1, -1, k.c[0], k.c[1], k.c[2], k.c[3], k.alpha);
}

void F_draw_text_ext_colour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const char* text = Arg_GetString(args, 2);
    const int32_t separation = Arg_GetInt32(args, 3), wrap = Arg_GetInt32(args, 4);
    const TextColours k = ReadTextColours(args, 5);
    Text_DrawColour(x, y, text, separation, wrap, k.c[0], k.c[1], k.c[2], k.c[3], k.alpha);
}

void F_draw_text_transformed_colour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const char* text = Arg_GetString(args, 2);
    const float xscale = Arg_GetFloat(args, 3), yscale = Arg_GetFloat(args, 4), angle = Arg_GetFloat(args, 5);
    const TextColours k = ReadTextColours(args, 6);
    Text_DrawTransformedColour(x, y, text, -1, -1, xscale, yscale, angle, k.c[0], k.c[1], k.c[2], k.c[3], k.alpha);
}

void F_draw_text_ext_transformed_colour(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const char* text = Arg_GetString(args, 2);
    const int32_t separation = Arg_GetInt32(args, 3), wrap = Arg_GetInt32(args, 4);
    const float xscale = Arg_GetFloat(args, 5), yscale = Arg_GetFloat(args, 6), angle = Arg_GetFloat(args, 7);
    const TextColours k = ReadTextColours(args, 8);
    Text_DrawTransformedColour(x, y, text, separation, wrap, xscale, yscale, angle, k.c[0], k.c[1], k.c[2], k.c[3],
                               k.alpha);
}
