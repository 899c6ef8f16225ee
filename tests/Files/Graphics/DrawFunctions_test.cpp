// The draw_* built-ins of sprites, surfaces and clears on the recording
// device, called through the function table as scripts call them, and the
// direct forms of compiled code: frame choice, the messages of missing
// sprites and refused kinds, tiling without a room, draw_self's wrap carry.
#include "DeviceFixture.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Draw/Draw_Functions.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Code/Code_Value.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Graphics/Draw_Shape.h"
#include "Files/Draw/Draw_Text.h"
#include "Files/Draw/Draw_Builtins.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sprite/Sprite_Lifecycle.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Files/Sprite/Sprite_Visibility.h"
#include "Platform/Nursery.h"

namespace {

// The error hook installed by SetUp captures nothing, so it needs a place outside the fixture to
// store messages. The list outlives each test, which is why SetUp clears it.
std::vector<std::string>& Reports()
{
    static std::vector<std::string> r;
    return r;
}

// Used in failure messages only: it puts all reports on one line, each closed by a bar.
std::string Joined()
{
    std::string all;
    for (const std::string& r : Reports())
        all += r + "|";
    return all;
}

RValue R(double d) { return RValue::Real(d); }

// A 4-frame 8 x 8 sprite on a 32 x 8 page (frame i at x = 8 i, so the
// smallest u of a quad tells the frame) and an instance showing it.
struct DrawBuiltins : NullDevice {
    CSprite* sprite = nullptr;
    int32_t id = -1;
    int32_t page = -1;
    // The sprite points straight at these two arrays, so they must stay in place while it is in
    // use and be detached before the sprite table is freed.
    TexturePageEntry entries[4];
    TexturePageEntry* frames[4];
    CInstance* inst = nullptr;
    ErrorHook oldHook = nullptr;

    void SetUp() override
    {
        NullDevice::SetUp();
        // The function table outlasts a single test, so the built-ins are registered only when a
        // lookup does not find them.
        if (Code_FunctionFindBuiltin("draw_sprite") < 0)
            Graphics_InitFunctions();
        Draw_SetAlpha(1.0f);  // whatever a test before set
        // Textures and sprites of earlier tests go first. The new sprite then gets a predictable
        // id: SpriteTextureOfTheDirectForm names it as 0, and other tests rely on 40 and 77 not
        // existing.
        Texture_FreeAll();
        Sprite_FreeTable();
        std::vector<uint32_t> pixels(32 * 8, 0xFFFFFFFFu);
        page = Texture_CreateFromPixels(32, 8, pixels.data(), 32 * 8 * 4, 6, 0);
        ASSERT_GE(page, 0);
        for (int i = 0; i < 4; ++i) {
            // Frame 2 starts at x = 16 of the 32 pixel page, which is u = 0.5; FrameSince turns
            // that back into 2.
            entries[i] = {int16_t(8 * i), 0, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(page)};
            frames[i] = &entries[i];
        }
        id = Sprite_AddEmpty("spr_test");
        sprite = Sprite_Get(id);
        sprite->width = sprite->height = 8;
        sprite->frameCount = 4;
        sprite->frameEntries = frames;
        sprite->frameEntryCount = 4;
        sprite->boundingRadius = 12;
        Sprite_SetCull(false);
        Draw_ApplySurfaceCamera(0, 0, 64, 64, 0);
        // Flushed here so that nothing pending from the set-up mixes with the first draw of a
        // test.
        VertexBuilder_Flush();
        inst = new CInstance(20, 20, 100001, -1, false);
        inst->i_spriteindex = id;
        Reports().clear();
        // Installed last, so the list holds only what the test itself provokes; the previous hook
        // is kept for TearDown.
        oldHook = Error_SetHook([](const char* text) { Reports().emplace_back(text); });
    }
    void TearDown() override
    {
        Error_SetHook(oldHook);
        delete inst;
        // Tests delete the rooms they make, so only the pointer is cleared here, not the room.
        Room_SetCurrentPointer(nullptr);
        // Must come before Sprite_FreeTable, which would otherwise meet a sprite still pointing at
        // memory it does not own.
        sprite->frameEntries = nullptr;  // the fixture's own arrays
        sprite->frameEntryCount = 0;
        Sprite_FreeTable();
        Texture_FreeAll();
        Text_FreeDebugFont();  // its page went with the textures
        GR_Surface_ResetState();
        Sprite_ResetState();
        Nursery_Reset();
        NullDevice::TearDown();
    }

    // Looks the built-in up by name and runs it with self as both instances. The result goes out
    // through a pointer because the ASSERT macros need a void function. A failed lookup leaves
    // only this helper, not the test, and does not touch *out.
    static void Call(const char* name, CInstance* self, std::vector<RValue> args, RValue* out = nullptr)
    {
        std::vector<RValue*> pointers;
        // By reference, because the pointers must name the elements of args and not a loop copy.
        for (RValue& a : args)
            pointers.push_back(&a);
        RValue result;
        const int32_t index = Code_FunctionFindBuiltin(name);
        ASSERT_GE(index, 0) << name;
        Function_CallByIndex(self, self, result, int(args.size()), index, pointers.empty() ? nullptr : pointers.data());
        if (out)
            *out = result;
    }
    // A running count: tests read it before a call and compare afterwards. An unchanged value
    // means that nothing was drawn.
    static int32_t Reservations() { return GR_GetDeviceCounters().reservations; }
    // The frame of the last quad, -1 when nothing was drawn since `before`.
    static int FrameSince(int32_t before)
    {
        int32_t count = 0;
        const auto* v = static_cast<const VertexTextured*>(GR_GetLastVertices(&count));
        // The device still hands out the vertices of an earlier draw when the last call drew
        // nothing, so the reservation count has to be checked as well.
        if (Reservations() == before || !v || count < 1)
            return -1;
        // The smallest u is the left edge of the frame, whichever corner comes first in the quad.
        float u = v[0].u;
        for (int32_t i = 1; i < count; ++i)
            u = std::fmin(u, v[i].u);
        // Each frame spans a quarter of the page: frame 3 starts at u = 0.75, and 0.75 * 4 = 3.
        // Rounding to nearest absorbs small float errors.
        return int(std::lround(u * 4.0f));
    }
    // Arguments of each sprite built-in: sprite, frame, then plausible
    // numbers (sizes 8, scales 1, colours white, alpha 1).
    static std::vector<RValue> SpriteArgs(const char* name, RValue sprite, double frame)
    {
        // A std::string, so that == compares the characters and not the pointers.
        const std::string n = name;
        std::vector<double> rest;
        if (n == "draw_sprite" || n == "draw_sprite_tiled")
            rest = {20, 20};
        else if (n == "draw_sprite_ext")
            rest = {20, 20, 1, 1, 0, 0xFFFFFF, 1};
        else if (n == "draw_sprite_stretched")
            rest = {20, 20, 8, 8};
        else if (n == "draw_sprite_stretched_ext")
            rest = {20, 20, 8, 8, 0xFFFFFF, 1};
        else if (n == "draw_sprite_tiled_ext")
            rest = {20, 20, 1, 1, 0xFFFFFF, 1};
        else if (n == "draw_sprite_part")
            rest = {0, 0, 8, 8, 20, 20};
        else if (n == "draw_sprite_part_ext")
            rest = {0, 0, 8, 8, 20, 20, 1, 1, 0xFFFFFF, 1};
        else if (n == "draw_sprite_general")
            rest = {0, 0, 8, 8, 20, 20, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1};
        else if (n == "draw_sprite_pos")
            rest = {20, 20, 28, 20, 28, 28, 20, 28, 1};
        // A name that is not in the chain above gets only the sprite and the frame, so a new
        // built-in needs its own branch.
        std::vector<RValue> args{sprite, R(frame)};
        for (double d : rest)
            args.push_back(R(d));
        return args;
    }
};

// Each built-in hands its arguments to its routine in the right places:
// the same call made directly reserves the same vertices with the same bytes.
TEST_F(DrawBuiltins, BuiltinsForwardTheirArgumentsInOrder)
{
    // The tiled built-ins take their area from the current room, so their direct counterparts
    // below are given the same 40 x 30.
    CRoom* room = new CRoom();
    room->width = 40;
    room->height = 30;
    Room_SetCurrentPointer(room);
    const int32_t surface = GR_Surface_Create(8, 8, -1, 6);
    ASSERT_GE(surface, 0);
    CSprite* s = sprite;
    const int sp = id;
    const double su = surface;
    // One row pairs the script arguments, all numbers, with the routine they should end up in. The
    // text built-ins get the number 7 and must draw the string "7".
    struct Case {
        const char* name;
        std::vector<double> args;
        std::function<void()> direct;
    };
    // Neighbouring arguments mostly differ, so a swapped pair changes the vertex bytes. The direct
    // calls also spell out what the built-ins fill in: radii of 10 for the plain round rectangle,
    // -1 for a missing separation and width, white and alpha 1. The health bar's middle colour
    // 0x007F80 lies halfway between 0x0000FF and 0x00FF00. Outline flags of 0.25 and 0.5 must
    // count as true, so they may not be truncated to whole numbers.
    const Case cases[] = {
        {"draw_sprite", {double(sp), 2, 21, 22}, [&] { s->Draw(2, 21, 22); }},
        {"draw_sprite_ext", {double(sp), 1, 21, 22, 1.5, 0.5, 30, 0x102030, 0.75},
         [&] { s->DrawExt(1, 21, 22, 1.5f, 0.5f, 30, 0x102030, 0.75f); }},
        {"draw_sprite_general", {double(sp), 3, 1, 2, 5, 6, 21, 22, 1.5, 0.5, 30, 0x10, 0x20, 0x30, 0x40, 0.75},
         [&] { s->DrawGeneral(3, 1, 2, 5, 6, 21, 22, 1.5f, 0.5f, 30, 0x10, 0x20, 0x30, 0x40, 0.75f); }},
        {"draw_sprite_part", {double(sp), 1, 1, 2, 5, 6, 21, 22},
         [&] { s->DrawPart(1, 1, 2, 5, 6, 21, 22, 1, 1, 0xFFFFFF, 1); }},
        {"draw_sprite_part_ext", {double(sp), 1, 1, 2, 5, 6, 21, 22, 1.5, 0.5, 0x102030, 0.75},
         [&] { s->DrawPart(1, 1, 2, 5, 6, 21, 22, 1.5f, 0.5f, 0x102030, 0.75f); }},
        {"draw_sprite_pos", {double(sp), 2, 1, 2, 30, 3, 31, 33, 4, 34, 0.75},
         [&] { s->DrawPos(2, 1, 2, 30, 3, 31, 33, 4, 34, 0xFFFFFFFFu, 0.75f); }},
        {"draw_sprite_stretched", {double(sp), 2, 21, 22, 12, 20},
         [&] { s->DrawStretched(2, 21, 22, 12, 20, 0xFFFFFF, 1); }},
        {"draw_sprite_stretched_ext", {double(sp), 2, 21, 22, 12, 20, 0x102030, 0.75},
         [&] { s->DrawStretched(2, 21, 22, 12, 20, 0x102030, 0.75f); }},
        {"draw_sprite_tiled_ext", {double(sp), 2, 21, 22, 1.5, 0.5, 0x102030, 0.75},
         [&] { s->DrawTiled(2, 21, 22, 1.5f, 0.5f, true, true, 0, 0, 40, 30, 0x102030, 0.75f); }},
        {"draw_surface_ext", {su, 21, 22, 1.5, 0.5, 30, 0x102030, 0.75},
         [&] { GR_Surface_DrawExt(surface, 21, 22, 1.5f, 0.5f, 30, 0x102030, 0.75f); }},
        {"draw_surface_general", {su, 1, 2, 5, 6, 21, 22, 1.5, 0.5, 30, 0x10, 0x20, 0x30, 0x40, 0.75},
         [&] { GR_Surface_DrawGeneral(surface, 1, 2, 5, 6, 21, 22, 1.5f, 0.5f, 30, 0x10, 0x20, 0x30, 0x40, 0.75f); }},
        {"draw_surface_part_ext", {su, 1, 2, 5, 6, 21, 22, 1.5, 0.5, 0x102030, 0.75},
         [&] { GR_Surface_DrawPart(surface, 1, 2, 5, 6, 21, 22, 1.5f, 0.5f, 0x102030, 0.75f); }},
        {"draw_surface_stretched_ext", {su, 21, 22, 12, 20, 0x102030, 0.75},
         [&] { GR_Surface_DrawStretched(surface, 21, 22, 12, 20, 0x102030, 0.75f); }},
        {"draw_surface_tiled_ext", {su, 21, 22, 1.5, 0.5, 0x102030, 0.75},
         [&] { GR_Surface_DrawTiled(surface, 21, 22, 1.5f, 0.5f, true, true, 0, 0, 40, 30, 0x102030, 0.75f); }},
        {"draw_line_width_colour", {1, 2, 30, 33, 3, 0x10, 0x20},
         [] { Draw_LineWidthColour(1, 2, 30, 33, 3, 0x10, 0x20); }},
        {"draw_rectangle_colour", {1, 2, 30, 33, 0x10, 0x20, 0x30, 0x40, 0},
         [] { Draw_RectangleColour(1, 2, 30, 33, 0x10, 0x20, 0x30, 0x40, false); }},
        {"draw_roundrect_colour", {1, 2, 30, 33, 0x10, 0x20, 1},
         [] { Draw_RoundRectColour(1, 2, 30, 33, 10, 10, 0x10, 0x20, true); }},
        {"draw_roundrect_colour_ext", {1, 2, 30, 33, 5, 7, 0x10, 0x20, 0},
         [] { Draw_RoundRectColour(1, 2, 30, 33, 5, 7, 0x10, 0x20, false); }},
        {"draw_roundrect_ext", {1, 2, 30, 33, 5, 7, 0.25}, [] { Draw_RoundRect(1, 2, 30, 33, 5, 7, true); }},
        {"draw_triangle", {1, 2, 30, 3, 4, 34, 0.5}, [] { Draw_Triangle(1, 2, 30, 3, 4, 34, true); }},
        {"draw_triangle_colour", {1, 2, 30, 3, 4, 34, 0x10, 0x20, 0x30, 0},
         [] { Draw_TriangleColour(1, 2, 30, 3, 4, 34, 0x10, 0x20, 0x30, false); }},
        {"draw_circle_colour", {20, 21, 9, 0x10, 0x20, 0}, [] { Draw_CircleColour(20, 21, 9, 0x10, 0x20, false); }},
        {"draw_ellipse_colour", {1, 2, 30, 33, 0x10, 0x20, 1},
         [] { Draw_EllipseColour(1, 2, 30, 33, 0x10, 0x20, true); }},
        {"draw_arrow", {1, 2, 30, 33, 6}, [] { Draw_Arrow(1, 2, 30, 33, 6); }},
        {"draw_button", {1, 2, 30, 33, 0}, [] { Draw_Button(1, 2, 30, 33, false); }},
        {"draw_healthbar", {1, 2, 30, 33, 40, 0x10, 0x0000FF, 0x00FF00, 1, 1, 1},
         [] { Draw_Healthbar(1, 2, 30, 33, 40, 0x10, 0x0000FF, 0x007F80, 0x00FF00, 1, true, true); }},
        {"draw_text_ext_transformed_colour", {21, 22, 7, 3, 40, 1.5, 0.5, 30, 0x10, 0x20, 0x30, 0x40, 0.75},
         [] { Text_DrawTransformedColour(21, 22, "7", 3, 40, 1.5f, 0.5f, 30, 0x10, 0x20, 0x30, 0x40, 0.75f); }},
        {"draw_text_transformed_colour", {21, 22, 7, 1.5, 0.5, 30, 0x10, 0x20, 0x30, 0x40, 0.75},
         [] { Text_DrawTransformedColour(21, 22, "7", -1, -1, 1.5f, 0.5f, 30, 0x10, 0x20, 0x30, 0x40, 0.75f); }},
        {"draw_text_ext_colour", {21, 22, 7, 3, 40, 0x10, 0x20, 0x30, 0x40, 0.75},
         [] { Text_DrawColour(21, 22, "7", 3, 40, 0x10, 0x20, 0x30, 0x40, 0.75f); }},
        {"draw_text_ext_transformed", {21, 22, 7, 3, 40, 1.5, 0.5, 30},
         [] { Text_DrawTransformed(21, 22, "7", 3, 40, 1.5f, 0.5f, 30); }},
    };
    // The bytes of every vertex the call reserved, one reservation at a time.
    auto record = [](const std::function<void()>& draw) {
        std::vector<uint8_t> bytes;
        // Copies only the vertices of the last reservation. Draws that reserve several times are
        // compared on the earlier ones by the two counts appended below.
        struct Hook {
            static void Last(std::vector<uint8_t>* out)
            {
                int32_t count = 0;
                const auto* v = static_cast<const uint8_t*>(GR_GetLastVertices(&count));
                const GRDeviceCounters k = GR_GetDeviceCounters();
                // The vertex size follows the layout last used: 16 bytes when lastLayout is 16,
                // otherwise 24.
                if (v && count > 0)
                    out->insert(out->end(), v, v + size_t(count) * size_t(k.lastLayout == 16 ? 16 : 24));
            }
        };
        // Both ways of drawing have to start with nothing pending, or the second could differ
        // merely by continuing the first one's batch.
        VertexBuilder_Flush();
        const GRDeviceCounters before = GR_GetDeviceCounters();
        draw();
        const GRDeviceCounters after = GR_GetDeviceCounters();
        Hook::Last(&bytes);
        // Only the low byte of each count is kept, so 260 vertices would be stored as 4. Both
        // recordings are cut alike, which is enough for comparing them.
        bytes.push_back(uint8_t(after.reservations - before.reservations));
        bytes.push_back(uint8_t(after.verticesAllocated - before.verticesAllocated));
        return bytes;
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double d : c.args)
            args.push_back(R(d));
        const std::vector<uint8_t> viaBuiltin = record([&] { Call(c.name, nullptr, args); });
        const std::vector<uint8_t> direct = record(c.direct);
        // The two count bytes are there even when nothing is drawn, so a size above 2 means real
        // vertices. Without this check two empty recordings would pass as equal.
        ASSERT_GT(direct.size(), 2u) << c.name << " draws";
        EXPECT_EQ(viaBuiltin, direct) << c.name;
    }
    EXPECT_TRUE(Reports().empty()) << Joined();
    delete g_pCurrentRoom;
}

// Frame -1 stands for the instance's own frame, here 2. Without an instance the two ways in
// differ: the built-in passes -1 on and the sprite wraps it to 3 of its 4 frames, while the direct
// forms report an error and draw nothing.
TEST_F(DrawBuiltins, NegativeFramesInsideAnInstanceFromAScriptAndInTheDirectForms)
{
    inst->i_imageindex = 2.0f;
    struct Case {
        const char* what;
        bool fromInstance;
        int frame;  // -1 nothing drawn
        const char* report;
    };
    // The order of the rows matters: the loop picks the call by index, 0 and 1 the built-in, 2 and
    // 3 Draw_Sprite, 4 and 5 Draw_SpriteExt.
    const Case cases[] = {
        {"draw_sprite in an instance: its frame", true, 2, nullptr},
        {"draw_sprite from a script: -1 reaches the sprite (wraps to 3)", false, 3, nullptr},
        {"Draw_Sprite in an instance", true, 2, nullptr},
        {"Draw_Sprite without one", false, -1,
         "draw_sprite() can only be called with a negative index from an instance\n"},
        {"Draw_SpriteExt in an instance", true, 2, nullptr},
        {"Draw_SpriteExt without one", false, -1,
         "draw_sprite_ext() can only be called with a negative index from an instance\n"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Reports().clear();
        CInstance* self = c.fromInstance ? inst : nullptr;
        // Read anew for each row, since FrameSince needs the count from just before this one call.
        const int32_t before = Reservations();
        if (i < 2)
            Call("draw_sprite", self, SpriteArgs("draw_sprite", R(id), -1));
        else if (i < 4)
            Draw_Sprite(self, id, -1.0f, 20, 20);
        else
            Draw_SpriteExt(self, id, -1.0f, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
        EXPECT_EQ(FrameSince(before), c.frame) << c.what;
        if (c.report) {
            ASSERT_EQ(Reports().size(), 1u) << c.what;
            EXPECT_EQ(Reports()[0], c.report) << c.what;
        } else {
            EXPECT_TRUE(Reports().empty()) << c.what << ": " << Joined();
        }
    }
    Reports().clear();
    // The direct forms take a plain number for the sprite, so a bad one gives a single message
    // each, without the "invalid reference" report that the built-ins add.
    Draw_Sprite(inst, 77, 0.0f, 20, 20);
    Draw_SpriteExt(inst, -1, 0.0f, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"Unable to render sprite 77\n", "Unable to render sprite -1\n"}));
}

TEST_F(DrawBuiltins, MissingSpritesAreReportedByEachBuiltin)
{
    // The tiled built-ins return silently without a current room and would never reach the missing
    // sprite.
    Room_SetCurrentPointer(new CRoom());
    // A freed slot and an index past the table: the reader reports both,
    // then the built-in's own message where it has one.
    const int32_t freed = Sprite_AddEmpty("spr_gone");
    // The id stays within the table but its slot is now empty; 40 in the loop below lies beyond
    // the table's end. The two must be reported alike.
    ASSERT_TRUE(Sprite_Delete(freed));
    struct Case {
        const char* name;
        const char* message;  // null: the reader's report alone
    };
    const Case cases[] = {
        {"draw_sprite", "Unable to render sprite %d\n"},
        {"draw_sprite_ext", "Unable to render sprite %d\n"},
        {"draw_sprite_stretched", "Unable to render sprite %d\n"},
        {"draw_sprite_stretched_ext", "Unable to render sprite %d\n"},
        {"draw_sprite_tiled", "Unable to render sprite %d\n"},
        {"draw_sprite_tiled_ext", "Unable to render sprite %d\n"},
        {"draw_sprite_pos", "Trying to draw non-existing sprite."},
        {"draw_sprite_part", nullptr},
        {"draw_sprite_part_ext", nullptr},
        {"draw_sprite_general", nullptr},
    };
    for (const Case& c : cases)
        for (int32_t missing : {freed, 40}) {
            // Cleared for each call, because the checks below rely on the positions 0 and 1 in the
            // list.
            Reports().clear();
            const int32_t before = Reservations();
            Call(c.name, nullptr, SpriteArgs(c.name, R(missing), 0));
            EXPECT_EQ(Reservations(), before) << c.name;
            // Two reports where the built-in adds its own message, one where the table holds null.
            // It is asserted because the lines below index the list.
            ASSERT_EQ(Reports().size(), c.message ? 2u : 1u) << c.name << " " << missing;
            EXPECT_NE(Reports()[0].find("invalid reference"), std::string::npos) << Reports()[0];
            if (c.message) {
                char text[128];
                // The draw_sprite_pos message has no %d; the surplus argument is then simply
                // ignored, so one call formats all rows.
                std::snprintf(text, sizeof text, c.message, missing);
                EXPECT_EQ(Reports()[1], text) << c.name;
            }
        }
    // And every one of them draws the live sprite without a word.
    for (const Case& c : cases) {
        // The same arguments with a live sprite must draw, which shows that the silence above came
        // from the missing sprite and not from bad arguments.
        Reports().clear();
        const int32_t before = Reservations();
        Call(c.name, nullptr, SpriteArgs(c.name, R(id), 1));
        EXPECT_GT(Reservations(), before) << c.name;
        EXPECT_TRUE(Reports().empty()) << c.name << ": " << Joined();
    }
    delete g_pCurrentRoom;
}

TEST_F(DrawBuiltins, KindMessages)
{
    // Needed for the tiled rows, which do nothing at all without a room.
    Room_SetCurrentPointer(new CRoom());
    struct Case {
        const char* name;
        SpriteKind kind;
        const char* message;
    };
    const Case cases[] = {
        {"draw_sprite_general", SPRITE_KIND_SWF_VECTOR, "draw_sprite_general: not supported for vector sprites"},
        {"draw_sprite_general", SPRITE_KIND_SKELETAL, "draw_sprite_general: not supported for skeleton based sprites"},
        {"draw_sprite_part", SPRITE_KIND_SVG_VECTOR, "draw_sprite_part: not supported for vector sprites"},
        {"draw_sprite_part", SPRITE_KIND_SKELETAL, "draw_sprite_part: not supported for skeleton based sprites"},
        {"draw_sprite_part_ext", SPRITE_KIND_SWF_VECTOR, "draw_sprite_part_ext: not supported for vector sprites"},
        {"draw_sprite_part_ext", SPRITE_KIND_SKELETAL,
         "draw_sprite_part_ext: not supported for skeleton based sprites"},
        {"draw_sprite_pos", SPRITE_KIND_SVG_VECTOR, "draw_sprite_pos: not supported for vector sprites"},
        {"draw_sprite_pos", SPRITE_KIND_SKELETAL, "draw_sprite_pos: not supported for skeleton based sprites"},
        {"draw_sprite_stretched", SPRITE_KIND_SKELETAL,
         "draw_sprite_stretched: not supported for skeleton based sprites"},
        {"draw_sprite_stretched_ext", SPRITE_KIND_SKELETAL,
         "draw_sprite_stretched_ext: not supported for skeleton based sprites"},
        {"draw_sprite_tiled", SPRITE_KIND_SKELETAL, "draw_sprite_tiled: not supported for skeleton based sprites"},
        {"draw_sprite_tiled_ext", SPRITE_KIND_SKELETAL,
         "draw_sprite_tiled_ext: not supported for skeleton based sprites"},
    };
    for (const Case& c : cases) {
        // Only the kind changes; the frames stay those of a bitmap. The refusal therefore has to
        // come from the kind alone, before anything is reserved.
        sprite->kind = c.kind;
        Reports().clear();
        const int32_t before = Reservations();
        Call(c.name, nullptr, SpriteArgs(c.name, R(id), 0));
        EXPECT_EQ(Reservations(), before) << c.name;
        // Exactly one message: the sprite exists, so the lookup adds no report of its own.
        ASSERT_EQ(Reports().size(), 1u) << c.name;
        EXPECT_EQ(Reports()[0], c.message);
    }
    // Vector sprites stretch and tile without a word.
    sprite->kind = SPRITE_KIND_SWF_VECTOR;
    Reports().clear();
    for (const char* name : {"draw_sprite_stretched", "draw_sprite_tiled_ext"})
        Call(name, nullptr, SpriteArgs(name, R(id), 0));
    // Only the silence is checked here, not whether anything was drawn.
    EXPECT_TRUE(Reports().empty());
    // Put back before TearDown, so that the table is freed with the kind that matches the sprite's
    // data.
    sprite->kind = SPRITE_KIND_BITMAP;
    delete g_pCurrentRoom;
}

TEST_F(DrawBuiltins, TilingNeedsARoomAndCoversIt)
{
    // SetUp leaves no current room. Sprite 40 does not exist, so the empty report list shows that
    // the room is checked before the sprite is looked up.
    for (const char* name : {"draw_sprite_tiled", "draw_sprite_tiled_ext"}) {
        const int32_t before = Reservations();
        // Not even a bad sprite is looked at.
        Call(name, nullptr, SpriteArgs(name, R(40), 0));
        Call(name, nullptr, SpriteArgs(name, R(id), 0));
        EXPECT_EQ(Reservations(), before) << name;
    }
    EXPECT_TRUE(Reports().empty());
    CRoom* room = new CRoom();
    room->width = 32;
    room->height = 16;
    Room_SetCurrentPointer(room);
    // Frames on pages of their own tile over the area given (entries tile
    // over the view).
    sprite->frameEntries = nullptr;
    // The entries are detached first, so that the sprite draws from framePages instead.
    sprite->frameEntryCount = 0;
    // Allocated on the heap, unlike the fixture's entries, because TearDown leaves this array on
    // the sprite when the table is freed.
    sprite->framePages = static_cast<int32_t*>(MEM_ALLOC(4 * sizeof(int32_t)));
    for (int i = 0; i < 4; ++i)
        sprite->framePages[i] = page;
    sprite->framePageCount = 4;
    // Measures a draw by the vertices it allocates, which grow with the number of tiles. The flush
    // keeps earlier draws out of the difference.
    auto allocatedBy = [](auto draw) {
        VertexBuilder_Flush();
        const int32_t before = GR_GetDeviceCounters().verticesAllocated;
        draw();
        return GR_GetDeviceCounters().verticesAllocated - before;
    };
    // The reference count for an area of w by h, with the position 20, 20 and the scale 1 that
    // SpriteArgs gives the built-ins.
    auto direct = [&](float w, float h) {
        return allocatedBy([&] { sprite->DrawTiled(0, 20, 20, 1, 1, true, true, 0, 0, w, h, 0xFFFFFF, 1); });
    };
    const int32_t overRoom = direct(32, 16), overLarger = direct(96, 96);
    // The comparison means something only if the two areas give different counts: 32 x 16 holds 4
    // x 2 tiles of 8 pixels, 96 x 96 holds 12 x 12.
    ASSERT_LT(overRoom, overLarger);
    EXPECT_EQ(allocatedBy([&] { Call("draw_sprite_tiled", nullptr, SpriteArgs("draw_sprite_tiled", R(id), 0)); }),
              overRoom);
    // The room is resized in place without being set again, so the size has to be read at the time
    // of the call.
    room->width = room->height = 96;
    EXPECT_EQ(allocatedBy([&] {
                  Call("draw_sprite_tiled_ext", nullptr, SpriteArgs("draw_sprite_tiled_ext", R(id), 0));
              }),
              overLarger);
    delete g_pCurrentRoom;
}

// Index 1 plus the carry 2 shows frame 3. The carry is then zeroed while the index stays 1, so a
// second draw_self shows frame 1.
TEST_F(DrawBuiltins, DrawSelfTakesTheWrapCarryOnce)
{
    inst->i_imageindex = 1.0f;
    inst->i_imagedelta = 2.0f;
    int32_t before = Reservations();
    Call("draw_self", inst, {});
    EXPECT_EQ(FrameSince(before), 3);
    EXPECT_EQ(inst->i_imagedelta, 0.0f);
    // The instance being drawn is recorded only for the length of the call and must be null again
    // afterwards.
    EXPECT_EQ(g_pDrawingInstance, nullptr);
    before = Reservations();
    Call("draw_self", inst, {});
    EXPECT_EQ(FrameSince(before), 1);
    // No sprite: nothing; no instance: the message.
    inst->i_spriteindex = -1;
    // One count covers both calls. The single message expected below belongs to the call without
    // an instance; the instance without a sprite stays silent.
    before = Reservations();
    Call("draw_self", inst, {});
    Call("draw_self", nullptr, {});
    EXPECT_EQ(Reservations(), before);
    EXPECT_EQ(Reports(), std::vector<std::string>{"draw_self() can only be called from an instance\n"});
}

TEST_F(DrawBuiltins, SpriteTextureOfTheDirectForm)
{
    struct Case {
        int32_t sprite;
        SpriteKind kind;
        const char* report;
    };
    // Sprite 0 is the fixture's own, given a refused kind in each row; 77 does not exist, so its
    // kind plays no part.
    const Case cases[] = {
        {77, SPRITE_KIND_BITMAP, "Trying to get texture from non-existing sprite."},
        {0, SPRITE_KIND_SWF_VECTOR, "sprite_get_texture: not supported for vector sprites"},
        {0, SPRITE_KIND_SVG_VECTOR, "sprite_get_texture: not supported for vector sprites"},
        {0, SPRITE_KIND_SKELETAL, "sprite_get_texture: not supported for skeleton based sprites"},
    };
    for (const Case& c : cases) {
        sprite->kind = c.kind;
        Reports().clear();
        // Preset to a recognisable value, so that a refused call which still wrote a result would
        // be noticed.
        RValue result = R(-5);
        Sprite_GetTexture(result, c.sprite, 0);
        EXPECT_EQ(result.kind, uint32_t(VALUE_REAL)) << c.report;
        EXPECT_EQ(result.real, -5.0) << "untouched";
        EXPECT_EQ(Reports(), std::vector<std::string>{c.report});
    }
    sprite->kind = SPRITE_KIND_BITMAP;
    RValue result;
    // Frame 6 wraps over the 4 frames to 6 - 4 = 2, hence entries[2] below. The result is the
    // address of the entry itself, not a copy.
    Sprite_GetTexture(result, id, 6.0f);
    EXPECT_EQ(result.kind, uint32_t(VALUE_PTR));
    EXPECT_EQ(result.ptr, &entries[2]);
}

TEST_F(DrawBuiltins, MissingSurfacesAreReportedOnce)
{
    // Without a room the tiled forms would have nothing to cover, and their rows could not draw
    // the live surface.
    Room_SetCurrentPointer(new CRoom());
    struct Case {
        const char* name;
        std::vector<double> rest;
    };
    const Case cases[] = {
        {"draw_surface", {0, 0}},
        {"draw_surface_ext", {0, 0, 1, 1, 0, 0xFFFFFF, 1}},
        {"draw_surface_stretched", {0, 0, 8, 8}},
        {"draw_surface_stretched_ext", {0, 0, 8, 8, 0xFFFFFF, 1}},
        {"draw_surface_part", {0, 0, 4, 4, 0, 0}},
        {"draw_surface_part_ext", {0, 0, 4, 4, 0, 0, 1, 1, 0xFFFFFF, 1}},
        {"draw_surface_general", {0, 0, 4, 4, 0, 0, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1}},
        {"draw_surface_tiled", {0, 0}},
        {"draw_surface_tiled_ext", {0, 0, 1, 1, 0xFFFFFF, 1}},
    };
    const int32_t surface = GR_Surface_Create(8, 8, -1, 6);
    ASSERT_GE(surface, 0);
    // Each built-in runs first with an id that was not created and then with the live surface,
    // using the same remaining arguments.
    for (const Case& c : cases)
        for (int32_t s : {surface + 5, surface}) {
            std::vector<RValue> args{R(s)};
            for (double d : c.rest)
                args.push_back(R(d));
            Reports().clear();
            const int32_t before = Reservations();
            Call(c.name, nullptr, args);
            if (s == surface) {
                EXPECT_GT(Reservations(), before) << c.name;
                EXPECT_TRUE(Reports().empty()) << c.name;
            } else {
                EXPECT_EQ(Reservations(), before) << c.name;
                // Comparing the whole list also fails on a second report, not just on a wrong
                // text.
                EXPECT_EQ(Reports(), std::vector<std::string>{"Trying to use non-existing surface."}) << c.name;
            }
        }
    delete g_pCurrentRoom;
}

TEST_F(DrawBuiltins, ClearArgumentChecks)
{
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* report;
    };
    const RValue u = RValue::Undefined();
    // Colour and alpha have to come together. An alpha passed as undefined counts as missing, just
    // as one left off the end does, and a depth of 1 after it does not help.
    const Case cases[] = {
        {"draw_clear_ext", {R(255)},
         "draw_clear_ext() - argument alpha must be specified if argument col is not undefined"},
        {"draw_clear_ext", {R(255), u, R(1)},
         "draw_clear_ext() - argument alpha must be specified if argument col is not undefined"},
        {"draw_clear_ext", {u, R(1)},
         "draw_clear_ext() - argument col must be specified if argument alpha is not undefined"},
        {"draw_clear_depth", {}, "draw_clear_depth() - should be passed a single parameter"},
        {"draw_clear_depth", {R(1), R(1)}, "draw_clear_depth() - should be passed a single parameter"},
        {"draw_clear_stencil", {}, "draw_clear_stencil() - should be passed a single parameter"},
    };
    for (const Case& c : cases) {
        Reports().clear();
        const int32_t clears = GR_GetDeviceCounters().clears;
        Call(c.name, nullptr, c.args);
        EXPECT_EQ(Reports(), std::vector<std::string>{c.report}) << c.name;
        // The clear count must stand still: a refused call may not clear even the part that was
        // given properly.
        EXPECT_EQ(GR_GetDeviceCounters().clears, clears) << c.name;
    }
    // What is given is cleared: a colour target and a depth target show it.
    DeviceTexture* target = DeviceTexture_Create(64, 64, 0, DEVICE_CREATE_TARGET, 6);
    DeviceTexture* depth = DeviceTexture_Create(64, 64, 0, DEVICE_CREATE_DEPTH, 7);
    ASSERT_TRUE(DeviceTexture_EnsureCreated(target) && DeviceTexture_EnsureCreated(depth));
    ASSERT_TRUE(GR_SetRenderTarget(0, target, depth));
    GR_D3D_SetViewport(0, 0, 64, 64);
    Take();
    Reports().clear();
    // Colour and alpha are both undefined, which is allowed, so only the depth is cleared. In the
    // recorded call the first number is the Direct3D clear flag, 1 for depth and 2 for stencil,
    // followed by the depth and stencil values.
    Call("draw_clear_ext", nullptr, {u, u, R(1)});
    std::vector<std::string> calls = ShimD3D11Null_TakeCalls();
    EXPECT_EQ(Count(calls, "ClearRenderTargetView"), 0);
    EXPECT_EQ(Count(calls, "ClearDepthStencilView 1 1 0"), 1) << "depth only, to 1";
    Call("draw_clear_ext", nullptr, {R(0xFF), R(0.5), u, R(3)});
    calls = ShimD3D11Null_TakeCalls();
    // Alpha 0.5 becomes 0.5 * 255 = 127.5, cut down to 127 = 0x7F in the top byte; the colour 0xFF
    // fills the lowest byte.
    EXPECT_EQ(GR_GetDeviceCounters().lastClearColour, 0x7F0000FFu);
    EXPECT_EQ(Count(calls, "ClearRenderTargetView"), 1);
    // The undefined depth leaves the depth flag out: flag 2 alone, with depth 0 as a filler and
    // stencil 3.
    EXPECT_EQ(Count(calls, "ClearDepthStencilView 2 0 3"), 1) << "stencil only";
    // draw_clear is opaque whatever the number's top byte.
    Call("draw_clear", nullptr, {R(0x12345678)});
    EXPECT_EQ(GR_GetDeviceCounters().lastClearColour, 0xFF345678u);
    EXPECT_TRUE(Reports().empty()) << Joined();
    // The targets are still bound at this point, so they are released from the device before being
    // freed.
    GR_ResetRenderTargets();
    DeviceTexture_Free(target);
    DeviceTexture_Free(depth);
}

TEST_F(DrawBuiltins, PathsAndTheOverlayQuery)
{
    // Path 99 does not exist. The message is compared letter for letter, so its wording must stay
    // as the built-in reports it.
    Call("draw_path", nullptr, {R(99), R(0), R(0), R(1)});
    EXPECT_EQ(Reports(), std::vector<std::string>{"Trying to drawn non-existing path."});
    // Starts as the real number 5, so that a call which returned nothing could not pass for false.
    RValue over = R(5);
    Call("is_mouse_over_debug_overlay", nullptr, {}, &over);
    EXPECT_EQ(over.kind, uint32_t(VALUE_BOOL));
    // A boolean keeps its value in the real field, so false reads as 0.0.
    EXPECT_EQ(over.real, 0.0);
}

}  // namespace
