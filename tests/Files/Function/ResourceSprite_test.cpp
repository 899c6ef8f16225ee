// The sprite and font built-ins: one table of the argument and kind cases,
// the multi forms, saving frames as PNG files, nine-slice and the boxes of
// instances after a mask edit.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Animation/Animation_Scramble.h"
#include "Files/Animation/Animation_SpriteData.h"
#include "Files/Font/Font_Main.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Graphics/DeviceFixture.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Bitmap32.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_NineSlice.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Shim/Skeletal/Skeletal.h"
#include "GameFixture.h"
#include "Platform/MemoryManager.h"
#include "Platform/Nursery.h"

#include <png.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Tag passed to RValue::Ref to build sprite references. The tests use it for indices that no
// sprite has, such as 40 and 30.
constexpr uint32_t kSpriteTag = 0x1000001;
// Errors and console text are captured in globals because the hooks installed in SetUp are lambdas
// without captures, which have no fixture pointer to write through. The two channels stay apart so
// a test can tell a raised error from a mere console line.
std::vector<std::string> g_errors;
std::string g_output;

// Wraps a C string as a script value, for use inside a braced argument list.
RValue Str(const char* t)
{
    RValue v;
    Value_InitString(&v, t);
    return v;
}
RValue R(double d) { return RValue::Real(d); }
// Calls a built-in by name the way a script would, with no self or other instance. The name must
// already be registered, which the fixtures do before any call. A result the built-in never writes
// keeps the state of a default RValue.
RValue CallBuiltin(const char* name, std::vector<RValue> args)
{
    // The call wants an array of pointers to values. They point into args, which is this
    // function's own copy and is not resized after this, so they stay valid for the whole call.
    std::vector<RValue*> pointers;
    for (RValue& a : args)
        pointers.push_back(&a);
    RValue result;
    // With no arguments a null array is passed along with the count 0.
    Function_CallByIndex(nullptr, nullptr, result, int(args.size()), Code_FunctionFindBuiltin(name),
                         pointers.empty() ? nullptr : pointers.data());
    return result;
}
// A reference keeps its index in the low 32 bits of v64. The cast back to signed turns 0xFFFFFFFF
// into -1, the index of a reference to nothing.
int32_t RefIndex(const RValue& v) { return int32_t(v.v64 & 0xFFFFFFFF); }

// Fixture for the built-ins on top of the null device. It captures errors and console output,
// redirects saving to a temporary folder and starts every test from a sprite table that holds one
// game-file sprite at index 0.
struct SpriteBuiltins : NullDevice {
    ErrorHook hook = nullptr;
    std::filesystem::path saveArea;

    // The base device comes up first and goes down last, so sprites and textures are made and
    // freed while it exists.
    void SetUp() override
    {
        NullDevice::SetUp();
        // Registration outlives a single test, so one known name from each group is looked up
        // first and the group is registered only if that name is absent.
        if (Code_FunctionFindBuiltin("is_bool") < 0)
            Math_RegisterFunctions();
        if (Code_FunctionFindBuiltin("sprite_exists") < 0)
            Resource_RegisterFunctions();
        g_errors.clear();
        g_output.clear();
        // The hook that was in place is kept so that TearDown can put it back.
        hook = Error_SetHook([](const char* t) { g_errors.emplace_back(t); });
        Console_SetSink([](unsigned char, const char* text) { g_output += text; });
        // The process id in the folder name keeps test processes that run side by side from
        // deleting each other's files.
        saveArea = std::filesystem::temp_directory_path() / ("qf_sprite_save_" + std::to_string(::getpid()));
        std::filesystem::create_directories(saveArea);
        LoadSave_SetSaveDirectory(saveArea.string().c_str());
        // One sprite of the game file, then run-time ones.
        Sprite_FreeTable();
        // Reserves one slot for sprites of the game file. Sprites added later get indices from 1
        // upwards, and the table test relies on those numbers.
        Sprite_LoadTableBegin(1);
        // A sprite loaded this way counts as part of the game file, which is why sprite_delete
        // refuses index 0 but accepts a run-time sprite.
        auto* fileSprite = new CSprite();
        fileSprite->frameCount = 1;
        Sprite_LoadTableSet(0, fileSprite, "spr_file");
    }
    void TearDown() override
    {
        // Frees every sprite a test added, so tests need not delete their own. It has to run
        // before the base fixture takes the device down.
        Sprite_FreeTable();
        // The save directory is unset before the folder behind it is removed.
        LoadSave_SetSaveDirectory(nullptr);
        std::filesystem::remove_all(saveArea);
        Error_SetHook(hook);
        Nursery_Reset();
        NullDevice::TearDown();
    }

    // A bitmap sprite of w x h whose frames are CPU bitmaps of one colour
    // each (0xBBGGRR).
    static int32_t BitmapSprite(int32_t w, int32_t h, std::vector<uint32_t> colours)
    {
        // Sprite_AddEmpty returns the index, and the sprite is then filled in directly, without
        // going through any image loading.
        const int32_t id = Sprite_AddEmpty(nullptr);
        CSprite* s = Sprite_Get(id);
        s->width = w;
        s->height = h;
        s->frameCount = int32_t(colours.size());
        // The box edges are inclusive, so a sprite 16 wide has a right edge of 15.
        s->bboxRight = float(w - 1);
        s->bboxBottom = float(h - 1);
        // The pointer array comes from MEM_ALLOC while each bitmap comes from new, so the two are
        // not released in the same way.
        s->frameBitmaps = static_cast<CBitmap32**>(MEM_ALLOC(colours.size() * sizeof(CBitmap32*)));
        for (size_t i = 0; i < colours.size(); ++i)
            s->frameBitmaps[i] = new CBitmap32(w, h, colours[i]);
        // Must agree with the length of frameBitmaps and is set only once every entry is filled.
        s->bitmapCount = int32_t(colours.size());
        return id;
    }
    // A sprite that has a kind and one frame but no content behind it. A skeletal one made here
    // has no skeleton data, which is what the prefetch case of the table needs.
    static int32_t KindSprite(SpriteKind kind)
    {
        const int32_t id = Sprite_AddEmpty(nullptr);
        Sprite_Get(id)->kind = kind;
        Sprite_Get(id)->frameCount = 1;
        return id;
    }
    // Reads a file from the save folder into tightly packed RGBA bytes, four per pixel. On failure
    // it returns an empty vector and leaves w and h untouched, so callers have to check the size
    // or the dimensions before indexing.
    std::vector<uint8_t> ReadPng(const char* name, uint32_t* w, uint32_t* h)
    {
        // libpng's simplified API expects a zeroed structure with the version set before the first
        // call.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        const std::string path = (saveArea / name).string();
        if (!png_image_begin_read_from_file(&image, path.c_str()))
            return {};
        // The format is chosen between the two read calls, so libpng converts to 8-bit RGBA
        // whatever the file stores. PNG_IMAGE_SIZE depends on it: a 3 x 2 image needs 24 bytes.
        image.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr))
            return {};
        *w = image.width;
        *h = image.height;
        return px;
    }
};

TEST_F(SpriteBuiltins, CasesOfTheTable)
{
    // The three sprites get indices 1, 2 and 3 after the file sprite at 0. Messages in the table
    // quote these numbers, such as "sprite id 2" for the skeletal one, so a sprite added or moved
    // here changes the expected texts.
    const int32_t bitmap = BitmapSprite(16, 16, {0x0000FF});
    const int32_t skeletal = KindSprite(SPRITE_KIND_SKELETAL);
    const int32_t vector = KindSprite(SPRITE_KIND_SWF_VECTOR);
    // A starting mode that is neither of the two tried below, so a refused change and an accepted
    // one can both be seen.
    Sprite_Get(skeletal)->bboxMode = SPRITE_BBOX_MANUAL;
    // Index 40 lies far beyond the four slots in use.
    const RValue missing = RValue::Ref(kSpriteTag, 40);

    // One row of the table. The call is stored and not run at once, so building the table has no
    // effect on the sprites.
    struct Case {
        const char* what;
        std::function<RValue()> call;
        // NaN marks rows whose result must not be a real, since NaN can never be a value to
        // compare with.
        double result;  // NaN: not a real
        // The full list of errors expected; an empty list means that none may be raised.
        std::vector<std::string> errors;
        std::string output;
        // Optional check of the state left behind; null skips it.
        std::function<bool()> after;
    };
    const double kNone = std::nan("");
    // The rows run in order and share their sprites. The second row deletes sprite 3, and later
    // rows use 3 as the missing sprite. The slot still counts, hence "max is 4" in the row after
    // it and the count of 4 after the surface row.
    const std::vector<Case> cases = {
        {"file sprite is kept", [&] { return CallBuiltin("sprite_delete", {R(0)}); }, -1, {}, "",
         [] { return Sprite_Exists(0); }},
        {"run-time sprite goes", [&] { return CallBuiltin("sprite_delete", {R(vector)}); }, 1, {}, "",
         [&] { return !Sprite_Exists(vector); }},
        {"getter of a missing sprite", [&] { return CallBuiltin("sprite_get_bbox_left", {missing}); }, -1,
         {"sprite_get_bbox_left argument 1 invalid reference to (sprite) - requested 40 max is 4"}, "", nullptr},
        {"lenient getter", [&] { return CallBuiltin("sprite_get_width", {missing}); }, -1, {}, "", nullptr},
        {"exists of undefined", [&] { return CallBuiltin("sprite_exists", {RValue::Undefined()}); }, 0, {}, "",
         nullptr},
        {"speed of a missing sprite", [&] { return CallBuiltin("sprite_get_speed", {R(3)}); }, -1, {},
         "Sprite id 3 not found\n", nullptr},
        {"tpe of a string", [&] { return CallBuiltin("sprite_get_tpe", {R(bitmap), Str("x")}); }, kNone,
         {"sprite_get_tpe argument 1 should be a Real!"}, "", nullptr},
        {"tpe of 0", [&] { return CallBuiltin("sprite_get_tpe", {R(bitmap), R(0)}); }, 0, {}, "", nullptr},
        {"cache size", [&] { return CallBuiltin("sprite_set_cache_size", {R(bitmap), R(4)}); }, 0, {}, "", nullptr},
        {"cache size ext", [&] { return CallBuiltin("sprite_set_cache_size_ext", {R(bitmap), R(0), R(4)}); }, 0,
         {}, "", nullptr},
        {"font cache size", [&] { return CallBuiltin("font_set_cache_size", {R(0), R(4)}); }, 0, {}, "", nullptr},
        {"surface of width 0", [&] {
             // The fourth argument is the width, 0 here, with a height of 8. No sprite may be
             // added.
             return CallBuiltin("sprite_create_from_surface", {R(0), R(0), R(0), R(0), R(8), R(0), R(0), R(0), R(0)});
         },
         kNone, {}, "", [] { return Sprite_GetCount() == 4; }},
        {"spine box mode 0", [&] { return CallBuiltin("sprite_set_bbox_mode", {R(skeletal), R(0)}); }, kNone,
         {"sprite_set_bbox_mode: bboxmode_automatic cannot be set on Spine sprites (except via the IDE)"}, "",
         [&] { return Sprite_Get(skeletal)->bboxMode == SPRITE_BBOX_MANUAL; }},
        {"spine box mode 1", [&] { return CallBuiltin("sprite_set_bbox_mode", {R(skeletal), R(1)}); }, kNone, {},
         "", [&] { return Sprite_Get(skeletal)->bboxMode == SPRITE_BBOX_FULL_IMAGE; }},
        {"swapped mask box", [&] {
             // The corners arrive reversed: left 10, top 12, right 2, bottom 3. The stored box has
             // to come out ordered as 2 to 10 across and 3 to 12 down, which fits inside the 16 x
             // 16 sprite.
             return CallBuiltin("sprite_collision_mask",
                                {R(bitmap), R(0), R(2), R(10), R(12), R(2), R(3), R(1), R(0)});
         },
         kNone, {}, "",
         [&] {
             const CSprite* s = Sprite_Get(bitmap);
             return s->bboxLeft == 2 && s->bboxRight == 10 && s->bboxTop == 3 && s->bboxBottom == 12 &&
                    s->maskKind == SPRITE_COLLISION_RECTANGLE;
         }},
        {"spine mask kind", [&] {
             // The eighth argument is the mask kind; 2 is refused for a skeletal sprite.
             return CallBuiltin("sprite_collision_mask",
                                {R(skeletal), R(0), R(1), R(0), R(0), R(1), R(1), R(2), R(0)});
         },
         kNone, {"sprite_collision_mask: kind must be bboxkind_rectangular or bboxkind_spine for Spine sprites"}, "",
         nullptr},
        {"duplicate of a spine sprite", [&] { return CallBuiltin("sprite_duplicate", {R(skeletal)}); }, kNone,
         {"sprite_duplicate: not supported for skeleton based sprites"}, "", nullptr},
        {"assign from a missing sprite", [&] { return CallBuiltin("sprite_assign", {R(bitmap), R(3)}); }, kNone,
         {"Cannot assign to or from non-existing sprite"}, "", nullptr},
        {"merge into a spine sprite", [&] { return CallBuiltin("sprite_merge", {R(skeletal), R(bitmap)}); }, kNone,
         {"sprite_merge: not supported for skeleton based sprites - destination sprite is a skeleton sprite"}, "",
         nullptr},
        {"flush a missing sprite", [&] { return CallBuiltin("sprite_flush", {R(3)}); }, 0, {},
         "sprite_flush: Sprite id 3 not found\n", nullptr},
        {"prefetch a spine sprite", [&] { return CallBuiltin("sprite_prefetch", {R(skeletal)}); }, -1, {},
         "sprite_prefetch: spine sprite does not have skeleton (sprite id 2)\n", nullptr},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so the exact comparisons below see only what this call reported.
        g_errors.clear();
        g_output.clear();
        const RValue r = c.call();
        // NaN compares unequal even to itself, so it has to be detected with isnan.
        if (std::isnan(c.result)) {
            EXPECT_NE(r.kind, uint32_t(VALUE_REAL)) << c.what;
        } else {
            EXPECT_EQ(r.AsReal(), c.result) << c.what;
        }
        EXPECT_EQ(g_errors, c.errors) << c.what;
        EXPECT_EQ(g_output, c.output) << c.what;
        if (c.after) {
            EXPECT_TRUE(c.after()) << c.what;
        }
    }
    // The table can only say that this result is not a real. The same call is repeated to show
    // that it is a reference with index -1.
    const RValue none = CallBuiltin("sprite_create_from_surface",
                                    {R(0), R(0), R(0), R(0), R(8), R(0), R(0), R(0), R(0)});
    EXPECT_EQ(none.kind, uint32_t(VALUE_REF));
    EXPECT_EQ(RefIndex(none), -1);
}

TEST_F(SpriteBuiltins, MultiForms)
{
    const int32_t bitmap = BitmapSprite(4, 4, {0xFF});
    const int32_t vector = KindSprite(SPRITE_KIND_SVG_VECTOR);
    RValue list;
    Value_MakeArray(&list);
    // The missing sprite comes first, so the call has to get past it to reach the valid one.
    RValue a = RValue::Ref(kSpriteTag, 30), b = R(bitmap);
    ValueArray_Put(&list, &a, nullptr, 0);
    ValueArray_Put(&list, &b, nullptr, 1);
    g_errors.clear();
    // A missing sprite in the list is reported, yet the call still returns 0.
    EXPECT_EQ(CallBuiltin("sprite_flush_multi", {list}).AsReal(), 0.0);
    EXPECT_EQ(g_output, "sprite_flush_multi: Sprite id 30 not found\n");
    EXPECT_EQ(CallBuiltin("sprite_prefetch_multi", {list}).AsReal(), 0.0);

    RValue stop;
    Value_MakeArray(&stop);
    RValue v = R(vector);
    // An unsupported kind is treated more strictly than a missing sprite: with a vector sprite in
    // front, the call returns -1.
    ValueArray_Put(&stop, &v, nullptr, 0);
    ValueArray_Put(&stop, &b, nullptr, 1);
    g_output.clear();
    EXPECT_EQ(CallBuiltin("sprite_flush_multi", {stop}).AsReal(), -1.0);
    EXPECT_EQ(g_output, "sprite_flush_multi: not supported for vector sprites (sprite id " + std::to_string(vector) +
                            ")\n");

    // A value that is no array and an array with no elements both return -1 but print different
    // messages. The output is collected over both built-ins and compared once, so the order of the
    // calls matters.
    RValue empty;
    Value_MakeArray(&empty);
    g_output.clear();
    for (const char* name : {"sprite_flush_multi", "sprite_prefetch_multi"}) {
        EXPECT_EQ(CallBuiltin(name, {R(bitmap)}).AsReal(), -1.0);
        EXPECT_EQ(CallBuiltin(name, {empty}).AsReal(), -1.0);
    }
    EXPECT_EQ(g_output, "sprite_flush_multi: parameter should be array of sprite indices\n"
                        "sprite_flush_multi: array parameter invalid\n"
                        "sprite_prefetch_multi: parameter should be array of sprite indices\n"
                        "sprite_prefetch_multi: array parameter invalid\n");
}

TEST_F(SpriteBuiltins, SavedPngHoldsTheFrames)
{
    // Two frames of different colours, 3 x 2 each, so that a mixed-up frame index shows in the
    // bytes.
    const int32_t id = BitmapSprite(3, 2, {0x0000FF, 0x00FF00});
    CallBuiltin("sprite_save", {R(id), R(1), Str("frame.png")});
    CallBuiltin("sprite_save_strip", {R(id), Str("strip.png")});
    uint32_t w = 0, h = 0;
    const CSprite* sprite = Sprite_Get(id);
    // Returns the four bytes of one pixel in memory order, to be compared directly with the RGBA
    // bytes read from the file. The 3 is the sprite width used as the row length.
    auto frameBytes = [&](int32_t f, uint32_t x, uint32_t y) {
        const uint8_t* px = reinterpret_cast<const uint8_t*>(sprite->frameBitmaps[f]->pixels + y * 3 + x);
        return std::vector<uint8_t>(px, px + 4);
    };
    const std::vector<uint8_t> frame = ReadPng("frame.png", &w, &h);
    // Stops here if the file could not be read, because the loop below indexes into the bytes.
    ASSERT_EQ(frame.size(), 3u * 2u * 4u);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    // p runs row by row: pixel 4 is column 1 of row 1. Frame 1 was the one asked for, not the
    // first.
    for (uint32_t p = 0; p < 6; ++p)
        EXPECT_EQ(std::vector<uint8_t>(frame.begin() + p * 4, frame.begin() + p * 4 + 4), frameBytes(1, p % 3, p / 3));
    const std::vector<uint8_t> strip = ReadPng("strip.png", &w, &h);
    // The strip puts the frames side by side, so two frames of width 3 make 6. If reading failed,
    // w would still be 3 from the first file and the test would stop here.
    ASSERT_EQ(w, 6u);
    ASSERT_EQ(h, 2u);
    // Without this the loop below could not tell a correct strip from one that repeats a single
    // frame.
    EXPECT_NE(frameBytes(0, 0, 0), frameBytes(1, 0, 0));
    // A strip column gives both the frame and the column in it: x = 4 is frame 1, column 1.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            EXPECT_EQ(std::vector<uint8_t>(strip.begin() + (y * w + x) * 4, strip.begin() + (y * w + x) * 4 + 4),
                      frameBytes(int32_t(x / 3), x % 3, y))
                << x << "," << y;
    // A sprite without CPU frames writes nothing and says why.
    CSprite* s = Sprite_Get(id);
    s->FreeBitmaps();
    g_output.clear();
    CallBuiltin("sprite_save_strip", {R(id), Str("none.png")});
    EXPECT_EQ(g_output, "sprite_save_strip() failed - Missing bitmap data\n");
    EXPECT_FALSE(std::filesystem::exists(saveArea / "none.png"));
    // Names leaving the save area are refused.
    s = Sprite_Get(BitmapSprite(1, 1, {0}));
    // The path would land in the parent of the save folder, so that is where the check looks for
    // it.
    CallBuiltin("sprite_save", {R(s->id), R(0), Str("../escape.png")});
    EXPECT_FALSE(std::filesystem::exists(saveArea.parent_path() / "escape.png"));
}

TEST_F(SpriteBuiltins, NineSlice)
{
    const int32_t id = BitmapSprite(4, 4, {0});
    // BitmapSprite sets up no nine-slice, yet the getter returns an object, and it is the very one
    // the sprite holds, not a copy.
    RValue made = CallBuiltin("sprite_get_nineslice", {R(id)});
    ASSERT_EQ(made.Kind(), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(made.obj, Sprite_Get(id)->nineSlice);
    // Passing -1 takes the nine-slice off the sprite.
    EXPECT_EQ(CallBuiltin("sprite_set_nineslice", {R(id), R(-1)}).AsReal(), -1.0);
    EXPECT_EQ(Sprite_Get(id)->nineSlice, nullptr);
    RValue fresh = CallBuiltin("sprite_nineslice_create", {});
    CallBuiltin("sprite_set_nineslice", {R(id), fresh});
    EXPECT_EQ(Sprite_Get(id)->nineSlice, fresh.obj);
    g_output.clear();
    // Any other number is refused with a console line, and the nine-slice already set stays in
    // place.
    CallBuiltin("sprite_set_nineslice", {R(id), R(3)});
    EXPECT_EQ(g_output, "Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n");
    EXPECT_EQ(Sprite_Get(id)->nineSlice, fresh.obj);
    CallBuiltin("sprite_set_nineslice", {R(id)});
    // A wrong argument count goes to the error hook instead of the console. Comparing the whole
    // list also shows that the earlier calls in this test raised no error.
    EXPECT_EQ(g_errors,
              std::vector<std::string>{"Invalid number of arguments passed to sprite_set_nineslice() - should be 2 "
                                       "arguments"});
}

TEST_F(SpriteBuiltins, Fonts)
{
    EXPECT_EQ(CallBuiltin("font_add_get_enable_aa", {}).AsReal(), 1.0);
    CallBuiltin("font_add_enable_aa", {RValue::Bool(false)});
    EXPECT_EQ(CallBuiltin("font_add_get_enable_aa", {}).AsReal(), 0.0);
    // Puts back the value that the first check of this test expects.
    CallBuiltin("font_add_enable_aa", {RValue::Bool(true)});

    g_errors.clear();
    // No sprite 77 exists, so the result is undefined and not a font index.
    const RValue none = CallBuiltin("font_add_sprite", {R(77), R(32), RValue::Bool(true), R(0)});
    EXPECT_EQ(none.Kind(), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(g_errors, std::vector<std::string>{"Trying to create font from non-existing sprite."});
    EXPECT_EQ(CallBuiltin("font_exists", {RValue::Ref(kSpriteTag, 0)}).AsReal(), 0.0);
    EXPECT_EQ(CallBuiltin("font_delete", {R(0)}).AsReal(), 0.0);
    // Only the last entry is compared, because the message from font_add_sprite is still in the
    // list.
    EXPECT_EQ(g_errors.back(), "Trying to delete non-existing font.");
}

// Boxes of the instances that show a sprite are refreshed after its mask
// changes; others are left alone.
class SpriteBounds : public GameFixture {};

TEST_F(SpriteBounds, MaskEditMarksInstancesShowingTheSprite)
{
    // This fixture does not register the resource built-ins itself, so the test also works when it
    // is run alone.
    if (Code_FunctionFindBuiltin("sprite_exists") < 0)
        Resource_RegisterFunctions();
    CInstance* shows = Place(m_a, 0, 0);
    CInstance* masked = Place(m_b, 20, 0);
    CInstance* other = Place(m_b, 40, 0);
    const int32_t second = Sprite_AddEmpty("spr_other");
    // This instance shows another sprite but takes its mask from the edited one, so its box
    // depends on the edit as well. The third instance has no tie to the edited sprite and is the
    // control.
    masked->i_spriteindex = second;
    masked->i_maskindex = m_sprite;
    other->i_spriteindex = second;
    for (CInstance* i : {shows, masked, other})
        i->m_Instflags &= ~INSTANCE_FLAG_BBOX_DIRTY;
    // Moving the origin shifts the mask relative to the instance, which makes the old boxes stale.
    CallBuiltin("sprite_set_offset", {R(m_sprite), R(2), R(2)});
    EXPECT_NE(shows->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY, 0u);
    EXPECT_NE(masked->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY, 0u);
    EXPECT_EQ(other->m_Instflags & INSTANCE_FLAG_BBOX_DIRTY, 0u);
}

}  // namespace

TEST_F(SpriteBuiltins, FlushingASkeletalSpriteReleasesEachAtlasPage)
{
    // Three pages; the atlas of the sprite uses the first two.
    std::vector<uint32_t> pixels(8 * 8, 0xFFFFFFFFu);
    int32_t pages[3];
    for (int32_t& page : pages)
        page = Texture_CreateFromPixels(8, 8, pixels.data(), uint32_t(pixels.size() * 4), 6, 0);
    // The last field of each entry names the texture page, which links an atlas page to a texture
    // created above.
    TexturePageEntry entries[2] = {{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(pages[0])},
                                   {0, 0, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(pages[1])}};
    // The smallest skeleton the test needs: one bone and one slot.
    const std::string json = R"({"bones": [{"name": "root"}], "slots": [{"name": "a", "bone": "root"}]})";
    // Two atlas pages with one region each, separated by a blank line.
    const std::string atlas = "page a.png 8 8\nregion r 0 0 8 8\n\npage b.png 8 8\nregion s 0 0 8 8\n";
    // The loader takes both texts in one buffer, skeleton first and atlas directly after it, and
    // finds the border from the two lengths.
    std::vector<uint8_t> texts(json.begin(), json.end());
    texts.insert(texts.end(), atlas.begin(), atlas.end());
    // Each text is scrambled on its own, starting at its first byte, and not as one run over the
    // whole buffer.
    Skeleton_Scramble(texts.data(), json.size());
    Skeleton_Scramble(texts.data() + json.size(), atlas.size());
    // The runtime's page hooks (left in place: the sprite's pages are freed through them).
    spine::SetTextureHooks(&CSkeletonSpriteData::CreatePageTexture, &CSkeletonSpriteData::DisposePageTexture);
    // Listed in the order of the pages in the atlas text, so atlas page 1 ends up on pages[1].
    const SkeletonPageSource sources[2] = {{&entries[0], 8, 8}, {&entries[1], 8, 8}};
    auto* data = new CSkeletonSpriteData();
    ASSERT_TRUE(data->LoadFromGameFile(texts.data(), uint32_t(json.size()), uint32_t(atlas.size()), sources, 2));
    ASSERT_EQ(data->GetAtlasPageCount(), 2);
    const int32_t id = KindSprite(SPRITE_KIND_SKELETAL);
    Sprite_Get(id)->skeletonData = data;  // freed with the sprite
    // Every page gets its device texture first. Otherwise a null pointer after the flush would not
    // prove that anything was released.
    for (int32_t page : pages) {
        DeviceTexture_Prefetch(Texture_GetDeviceTexture(page));
        ASSERT_NE(Texture_GetDeviceTexture(page)->d3d, nullptr);
    }
    // The call returns -1 for a skeletal sprite even though it releases the pages, and it prints
    // nothing.
    EXPECT_EQ(CallBuiltin("sprite_flush", {R(id)}).AsReal(), -1.0);
    EXPECT_EQ(g_output, "");
    // The flush drops only the device textures; the atlas still knows its texture pages.
    EXPECT_EQ(data->GetAtlasPageTexture(1), pages[1]);
    EXPECT_EQ(Texture_GetDeviceTexture(pages[0])->d3d, nullptr);
    EXPECT_EQ(Texture_GetDeviceTexture(pages[1])->d3d, nullptr);
    // The third page belongs to no atlas page of this sprite and must keep its device texture.
    EXPECT_NE(Texture_GetDeviceTexture(pages[2])->d3d, nullptr);
    // The sprite table frees skeleton data through the world's hooks, which
    // this fixture does not install.
    Sprite_Get(id)->skeletonData = nullptr;
    // Deleted by hand after it is detached, so the sprite table freed in TearDown no longer points
    // to it. The device still exists at this point.
    delete data;
}
