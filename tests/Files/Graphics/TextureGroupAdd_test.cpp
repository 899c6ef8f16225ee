// texturegroup_add and texturegroup_delete: placeholder pages, the sprites a
// definition makes (frames, boxes, masks, nine-slice, sequences), the
// definition messages and the groups left behind by errors.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_Json.h"
#include "Files/Code/Code_Value.h"
#include "Files/Draw/Draw_Builtins.h"
#include "Files/Graphics/DeviceFixture.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_NineSlice.h"
#include "Files/Sprite/Sprite_TextureGroup.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/Nursery.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// At namespace scope because the error hook and console sink are lambdas without captures. SetUp
// empties both, so a test sees only its own messages.
std::vector<std::string> s_errors;
// Console text is joined into one string, so a message can be found however many pieces it was
// printed in.
std::string s_output;

struct TextureGroupAdd : NullDevice {
    // The hook that was active before this test; TearDown puts it back.
    ErrorHook hook = nullptr;
    std::vector<int32_t> buffers;
    void SetUp() override
    {
        NullDevice::SetUp();
        s_errors.clear();
        s_output.clear();
        hook = Error_SetHook([](const char* t) { s_errors.emplace_back(t); });
        Console_SetSink([](unsigned char, const char* text) { s_output += text; });
        Texture_FreeAll();
        TextureGroup_FreeAll();
        Sprite_FreeTable();
        g_TextureLoadManager.Clear();
        g_TextureLoadManager.Init();
        // These hooks connect the groups to the buffer table. The reference counts checked below
        // depend on that link.
        Draw_InstallTextureGroupBufferHooks();
        buffers = {Buffer_Create(16, BUFFER_GROW, 1), Buffer_Create(16, BUFFER_GROW, 1)};
    }
    void TearDown() override
    {
        g_TextureLoadManager.Clear();
        TextureGroup_FreeAll();
        Sprite_FreeTable();
        Texture_FreeAll();
        // Removed only after the groups are freed, because a group that goes away gives back its
        // hold on its buffers.
        TextureGroup_SetBufferHooks({nullptr, nullptr});
        for (int32_t b : buffers)
            if (IBuffer* buffer = Buffer_Get(b)) {
                // A test may leave a count above zero, and Buffer_DeleteIfUnused would then keep
                // the buffer. No group is left to use it here, so the count is forced to zero.
                buffer->refCount = 0;
                Buffer_DeleteIfUnused(b);
            }
        Error_SetHook(hook);
        Nursery_Reset();
        NullDevice::TearDown();
    }
    static RValue Str(const char* t)
    {
        RValue v;
        Value_InitString(&v, t);
        return v;
    }
    RValue Buf(int i) const { return RValue::Ref(BUFFER_REF_TAG, buffers[size_t(i)]); }
    // Builds a script array. ValueArray_FromValues wants pointers to values, so they are collected
    // from the by-value parameter, which is not resized and lives until the call is done.
    RValue Textures(std::vector<RValue> items)
    {
        std::vector<RValue*> pointers;
        for (RValue& item : items)
            pointers.push_back(&item);
        RValue array;
        ValueArray_FromValues(&array, nullptr, int32_t(items.size()), pointers.data());
        return array;
    }
    // Textures may be an array, a single buffer reference or a file name, and the definition a
    // struct or JSON text. The result is dropped: tests judge success by s_errors and by the group
    // itself.
    static void Add(const char* name, RValue textures, RValue definition)
    {
        RValue args[3] = {Str(name), textures, definition};
        RValue result;
        F_texturegroup_add(result, nullptr, nullptr, 3, args);
    }
    static bool Delete(const char* name)
    {
        RValue arg = Str(name);
        RValue result;
        F_texturegroup_delete(result, nullptr, nullptr, 1, &arg);
        return result.AsBool();
    }
    // The group's sprite of that name.
    static CSprite* SpriteOf(const char* group, const char* name)
    {
        const TextureGroup* g = TextureGroup_FindByName(group);
        if (!g)
            return nullptr;
        for (int32_t id : g->sprites)
            if (CSprite* s = Sprite_Get(id); s && s->name && std::string(s->name) == name)
                return s;
        return nullptr;
    }
    // Counts the slots in use rather than the table's size, so slots that were freed but remain in
    // the table do not disturb a before and after comparison.
    static int32_t LivePages()
    {
        int32_t n = 0;
        for (int32_t i = 0; i < Texture_PageCount(); ++i)
            n += Texture_GetPageIfInUse(i) != nullptr;
        return n;
    }
    // Reads the buffer without a null check, so it is only for indices 0 and 1 while the fixture's
    // buffers exist.
    int32_t RefCount(int i) const { return Buffer_Get(buffers[size_t(i)])->refCount; }
};

constexpr const char* kTwoSprites = R"({"sprites": {
    "hero": {"width": 16, "height": 8, "xoffset": 3, "frames": [{}, {"tp": 1, "x": 4, "w": 5}, 7]},
    "box": {"width": 10, "height": 10, "bbox_left": 10, "bbox_right": 2, "rotated_bounds": true,
            "frames": [{"texture": 99}]}}})";

// One definition goes in as a parsed struct and as text, over the same two buffers. Each group
// must come out alike, and deleting one must leave the other's holds in place.
TEST_F(TextureGroupAdd, StructAndJsonGiveTheSameSpritesOnPlaceholderPages)
{
    RValue parsed;
    ASSERT_TRUE(JSON_Parse(&parsed, kTwoSprites));
    Add("FromStruct", Textures({Buf(0), Buf(1)}), parsed);
    Add("FromText", Textures({Buf(0), Buf(1)}), Str(kTwoSprites));
    EXPECT_TRUE(s_errors.empty());
    // Each of the two groups holds each buffer once.
    EXPECT_EQ(RefCount(0), 2);
    EXPECT_EQ(RefCount(1), 2);

    // The second name is in lower case on purpose, because group lookup ignores case.
    for (const char* group : {"FromStruct", "fromtext"}) {
        int32_t index = -1;
        const TextureGroup* g = TextureGroup_FindByName(group, &index);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->kind, TEXTURE_GROUP_ADDED);
        ASSERT_EQ(g->pages.size(), 2u);
        for (int32_t page : g->pages) {
            // Adding a group decodes nothing: every page starts as a 1x1 placeholder that already
            // knows its group's index.
            const TexturePage* p = Texture_GetPageIfInUse(page);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->width, 1);
            EXPECT_EQ(p->height, 1);
            EXPECT_EQ(p->fileIndex, -2);
            EXPECT_EQ(p->group, index);
        }
        EXPECT_EQ(g->sprites.size(), 2u);
        const CSprite* hero = SpriteOf(group, "hero");
        ASSERT_NE(hero, nullptr);
        EXPECT_EQ(hero->width, 16);
        EXPECT_EQ(hero->xOrigin, 3);
        ASSERT_EQ(hero->frameCount, 2);  // the element 7 is skipped
        // An empty frame struct takes the defaults: the first page and the sprite's full 16x8
        // size.
        const TexturePageEntry* f0 = hero->frameEntries[0];
        EXPECT_EQ(f0->texturePage, g->pages[0]);
        EXPECT_EQ(f0->sourceWidth, 16);
        EXPECT_EQ(f0->sourceHeight, 8);
        EXPECT_EQ(f0->cropWidth, 16);
        EXPECT_EQ(f0->untrimmedHeight, 8);
        // "tp" is an index into the texture list, so 1 picks the second page. "w" narrows only the
        // source area to 5, while the crop width stays at the sprite's 16.
        EXPECT_EQ(hero->frameEntries[1]->texturePage, g->pages[1]);
        EXPECT_EQ(hero->frameEntries[1]->x, 4);
        EXPECT_EQ(hero->frameEntries[1]->sourceWidth, 5);
        EXPECT_EQ(hero->frameEntries[1]->cropWidth, 16);
        // The box defaults to the whole sprite with inclusive edges, so 16x8 gives a right edge of
        // 15 and a bottom of 7.
        EXPECT_EQ((std::vector<float>{hero->bboxLeft, hero->bboxTop, hero->bboxRight, hero->bboxBottom}),
                  (std::vector<float>{0, 0, 15, 7}));
        EXPECT_EQ(hero->maskKind, SPRITE_COLLISION_RECTANGLE);
        EXPECT_EQ(hero->maskCount, 0);
        EXPECT_EQ(hero->sequence, nullptr);
        EXPECT_EQ(hero->nineSlice, nullptr);

        const CSprite* box = SpriteOf(group, "box");
        ASSERT_NE(box, nullptr);
        // The definition has left 10 and right 2, and the two are swapped into order. The bottom
        // is not given and defaults to 10 - 1 = 9.
        EXPECT_EQ(box->bboxLeft, 2.0f);
        EXPECT_EQ(box->bboxRight, 10.0f);
        EXPECT_EQ(box->bboxBottom, 9.0f);
        EXPECT_EQ(box->maskKind, SPRITE_COLLISION_ROTATED_RECTANGLE);
        // Unlike "tp", "texture" is a page number stored as given, even though this group has only
        // two pages.
        EXPECT_EQ(box->frameEntries[0]->texturePage, 99);
    }
    parsed.FreeValue();

    const TextureGroup* text = TextureGroup_FindByName("FromText");
    // The sprite id and page list are copied first, because the group they come from is gone after
    // Delete.
    const int32_t sprite = text->sprites[0];
    const std::vector<int32_t> pages = text->pages;
    EXPECT_TRUE(Delete("fromTEXT"));
    EXPECT_EQ(Sprite_Get(sprite), nullptr);
    for (int32_t page : pages)
        EXPECT_EQ(Texture_GetPageIfInUse(page), nullptr);
    // Only the deleted group's hold is returned: 2 becomes 1, and FromStruct still has its own.
    EXPECT_EQ(RefCount(0), 1);
    EXPECT_EQ(RefCount(1), 1);
    EXPECT_FALSE(Delete("FromText"));
    EXPECT_FALSE(Delete("never"));
}

TEST_F(TextureGroupAdd, CollisionMasksAndTheirMessages)
{
    struct Case {
        const char* sprite;
        // Expected bytes of the first mask, one bit per pixel, with each row filled up to whole
        // bytes.
        std::vector<uint8_t> mask0;
        int32_t count;
        const char* message;  // null: none printed
    };
    Add("Masks", Buf(0), Str(R"({"sprites": {
        "ellipse": {"width": 5, "height": 5, "bbox_kind": 2, "frames": [{}]},
        "diamond": {"width": 5, "height": 5, "bbox_kind": 3, "frames": [{}]},
        "three": {"width": 8, "height": 2, "frames": [{}, {}, {}], "collision_masks": [[1, 2], [3, 4]]},
        "long": {"width": 8, "height": 1, "frames": [{}], "collision_mask": [9, 8, 7]},
        "spine": {"width": 8, "height": 1, "bbox_kind": 4, "frames": [{}]},
        "none": {"width": 8, "height": 1, "frames": [{}]}}})"));
    // A 5 pixel row takes one byte with the leftmost pixel in the highest bit, so 0x70 sets pixels
    // 1 to 3, 0xF8 all five and 0x20 the middle one. An 8x2 sprite needs two bytes per mask and an
    // 8x1 sprite one, so "long" keeps 9 and drops 8 and 7.
    const Case cases[] = {
        {"ellipse", {0x70, 0xF8, 0xF8, 0xF8, 0x70}, 1, nullptr},
        {"diamond", {0x20, 0x70, 0xF8, 0x70, 0x20}, 1, nullptr},
        {"three", {1, 2}, 3, "error unexpected number of masks for sprite \"three\" expected 3 got 2\n"},
        {"long", {9}, 1, "error unexpected size of mask 0 for sprite \"long\" expected 1 got 3\n"},
        {"spine", {0}, 1, "error unable to set a spine collision for sprite \"spine\"\n"},
        {"none", {}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sprite);
        const CSprite* s = SpriteOf("Masks", c.sprite);
        ASSERT_NE(s, nullptr);
        // Asserted before masks[0] is touched, since "none" has no mask at all.
        ASSERT_EQ(s->maskCount, c.count);
        if (c.count == 0)
            continue;
        ASSERT_EQ(s->masks[0].size, int32_t(c.mask0.size()));
        EXPECT_EQ(std::vector<uint8_t>(s->masks[0].bits, s->masks[0].bits + s->masks[0].size), c.mask0);
        // One mask serves the whole sprite; the per-frame flag is set only when there are several.
        EXPECT_EQ(s->perFrameMasks, c.count > 1);
        if (c.message) {
            EXPECT_NE(s_output.find(c.message), std::string::npos) << s_output;
        }
    }
    const CSprite* three = SpriteOf("Masks", "three");
    EXPECT_EQ(three->masks[1].bits[0], 3);
    // Two masks were given for three frames, so the third is made and left empty.
    EXPECT_EQ(three->masks[2].bits[0], 0);
    // Mask problems are only printed to the console. The call itself succeeds and the sprites are
    // kept.
    EXPECT_TRUE(s_errors.empty());
}

// "frame_info" or "messages" is enough to give a sprite a sequence, while a sprite with neither,
// such as "hero" above, has none.
TEST_F(TextureGroupAdd, NineSliceMessagesAndFrameInfoMakeTheSequence)
{
    Add("Seq", Buf(0), Str(R"({"sprites": {
        "timed": {"width": 4, "height": 4, "frame_speed": 12, "frames": [{}, {}, {}],
                  "frame_info": [{"frame": 0, "duration": 2, "image_index": 2}, {"frame": 2}],
                  "messages": [{"frame": 1, "message": "a"}, {"frame": 1, "message": "b"},
                               {"frame": 3, "message": "c"}],
                  "nineslice": {"left": 1, "tilemode_centre": 2, "colour": 5}},
        "plain": {"width": 4, "height": 4, "frames": [{}, {}], "messages": [{"frame": 0, "message": "go"}],
                  "nineslice": {}}}})"));
    const CSprite* timed = SpriteOf("Seq", "timed");
    ASSERT_NE(timed, nullptr);
    ASSERT_NE(timed->nineSlice, nullptr);
    // The definition never asks for it: giving nine-slice values is what enables it. The missing
    // right side stays at -1, and the centre's tile mode goes to slot 4.
    EXPECT_TRUE(timed->nineSlice->enabled);
    EXPECT_EQ(timed->nineSlice->left, 1);
    EXPECT_EQ(timed->nineSlice->right, -1);
    EXPECT_EQ(timed->nineSlice->tileMode[4], 2);
    // An unknown key is printed and passed over, and the other values still apply.
    EXPECT_NE(s_output.find("unknown nineslice definition key \"colour\" for sprite \"timed\"\n"), std::string::npos);

    const CSequence* sequence = timed->sequence;
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(sequence->loopMode, 1);
    EXPECT_EQ(sequence->playbackSpeed, 12.0f);
    // The length is the number of frames, 3, although the durations in frame_info add up to 2 + 0
    // = 2.
    EXPECT_EQ(sequence->length, 3.0f);
    ASSERT_NE(sequence->firstTrack, nullptr);
    EXPECT_EQ(sequence->firstTrack, sequence->lastTrack);
    const CKeyFrameStore* store = sequence->firstTrack->GetKeyframeStore();
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->Keyframes().size(), 2u);
    EXPECT_EQ(static_cast<const CSpriteFramesTrackKey*>(store->Keyframes()[0]->KeyAt(0))->imageIndex, 2);
    EXPECT_EQ(store->Keyframes()[0]->length, 2.0f);
    // The second entry starts from zero, not from the first's values.
    EXPECT_EQ(static_cast<const CSpriteFramesTrackKey*>(store->Keyframes()[1]->KeyAt(0))->imageIndex, 0);
    EXPECT_EQ(store->Keyframes()[1]->length, 0.0f);
    ASSERT_NE(sequence->messageStore, nullptr);
    // Messages for the same frame share a keyframe, so "a" and "b" join at frame 1. "c" gets its
    // own at frame 3, which is kept although the last frame is 2.
    ASSERT_EQ(sequence->messageStore->Keyframes().size(), 2u);
    EXPECT_EQ(static_cast<const CMessageEventKey*>(sequence->messageStore->Keyframes()[0]->KeyAt(0))->messages,
              (std::vector<std::string>{"a", "b"}));

    const CSprite* plain = SpriteOf("Seq", "plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->nineSlice, nullptr);  // an empty struct enables nothing
    ASSERT_NE(plain->sequence, nullptr);
    // Without frame_info each frame gets a keyframe of its own: the one at index 1 starts at frame
    // 1 and shows image 1.
    const CKeyFrameStore* frames = plain->sequence->firstTrack->GetKeyframeStore();
    ASSERT_EQ(frames->Keyframes().size(), 2u);
    EXPECT_EQ(frames->Keyframes()[1]->frame, 1.0f);
    EXPECT_EQ(static_cast<const CSpriteFramesTrackKey*>(frames->Keyframes()[1]->KeyAt(0))->imageIndex, 1);
    EXPECT_TRUE(s_errors.empty());
}

// Problems are told in two ways. An unknown key at the top level raises an error, while mistakes
// inside a sprite are printed to the console and the rest of the definition is still worked
// through.
TEST_F(TextureGroupAdd, DefinitionMessagesAndErrors)
{
    Add("Messy", Textures({Buf(0)}), Str(R"({"sprite": {}, "sprites": {
        "odd": 3,
        "ok": {"width": 2, "height": 2, "speed": 1, "frames": [{"tp": 4, "z": 1}], "messages": 2}}})"));
    ASSERT_EQ(s_errors.size(), 1u);
    EXPECT_EQ(s_errors[0], "unknown texture group style key sprite");
    const CSprite* ok = SpriteOf("Messy", "ok");
    ASSERT_NE(ok, nullptr);  // made although the call failed
    // The list holds one texture, so "tp" 4 is out of range. The frame is kept, with -1 as its
    // page.
    EXPECT_EQ(ok->frameEntries[0]->texturePage, -1);
    for (const char* line : {"sprite definition for \"odd\" must be a struct\n",
                             "unknown sprite definition key \"speed\" for sprite \"ok\"\n",
                             "unknown frame definition key \"z\" for sprite \"ok\"\n",
                             "frame texture 4 for sprite \"ok\" is outside the texture list\n",
                             "sprite \"ok\" messages entry should be an array\n"})
        EXPECT_NE(s_output.find(line), std::string::npos) << line;

    s_errors.clear();
    Add("messy", Buf(1), Str("{}"));
    ASSERT_EQ(s_errors.size(), 1u);
    EXPECT_EQ(s_errors[0], "texturegroup_add(): error - texture group with name \"messy\" already exists\n");
    // The refused call must not keep a hold on the buffer it was given.
    EXPECT_EQ(RefCount(1), 0);

    // A definition that is no struct, or has no members, adds nothing and succeeds.
    s_errors.clear();
    Add("Empty", Textures({}), Str("[1, 2]"));
    Add("Bare", Textures({}), Str("{}"));
    EXPECT_TRUE(s_errors.empty());
    EXPECT_TRUE(TextureGroup_FindByName("Empty")->sprites.empty());
}

// Buffer 0 comes first in every case, so a page and a hold on it may already exist when the later
// part fails. Afterwards the name, the page and the hold must all be gone.
TEST_F(TextureGroupAdd, AnEarlyErrorGivesTheHalfMadeGroupBack)
{
    struct Case {
        const char* label;
        std::vector<RValue> textures;
        const char* definition;
        // Empty where only the start of the message is fixed and the parser's own words follow.
        std::string error;
    };
    // 4096 is an index with no buffer behind it. "other ref" has the index of a real buffer under
    // a different tag, so the tag has to be checked as well as the index.
    const Case cases[] = {
        {"bad buffer", {Buf(0), RValue::Ref(BUFFER_REF_TAG, 4096)}, "{}", "invalid buffer reference"},
        {"other ref", {Buf(0), RValue::Ref(0x1000000, buffers[1])}, "{}", "invalid buffer reference"},
        {"missing file", {Buf(0), Str("../no_such_texture.png")}, "{}",
         "unable to find texture ../no_such_texture.png\n"},
        {"bad json", {Buf(0)}, "{\"sprites\": ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        s_errors.clear();
        // Counted anew for each case, so a page left over from one case is not blamed on the next.
        const int32_t pagesBefore = LivePages();
        Add("Half", Textures(c.textures), Str(c.definition));
        ASSERT_EQ(s_errors.size(), 1u);
        if (c.error.empty())
            EXPECT_EQ(s_errors[0].rfind("json parsing error - ", 0), 0u) << s_errors[0];
        else
            EXPECT_EQ(s_errors[0], c.error);
        EXPECT_EQ(TextureGroup_FindByName("Half"), nullptr);
        EXPECT_EQ(RefCount(0), 0);
        EXPECT_EQ(LivePages(), pagesBefore);
    }
    // The name is free again.
    s_errors.clear();
    Add("Half", Buf(0), Str("{}"));
    EXPECT_TRUE(s_errors.empty());
    // The failed attempts left nothing behind, so this single add brings the count to exactly 1,
    // and the delete takes it back to 0.
    EXPECT_EQ(RefCount(0), 1);
    EXPECT_TRUE(Delete("Half"));
    EXPECT_EQ(RefCount(0), 0);
}

TEST_F(TextureGroupAdd, TextureFilesComeFromTheSaveAreaThenTheBundle)
{
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's files.
    const fs::path root = fs::temp_directory_path() / ("qf_tga_" + std::to_string(::getpid()));
    fs::create_directories(root / "save");
    fs::create_directories(root / "bundle");
    // Empty files will do, since adding a group only has to find them. secret.png lies in the
    // parent of both areas, where "../secret.png" would lead from either one.
    for (const fs::path& file : {root / "save" / "a.png", root / "bundle" / "b.png", root / "secret.png"})
        std::fclose(std::fopen(file.c_str(), "wb"));
    LoadSave_SetSaveDirectory((root / "save").c_str());
    LoadSave_SetBundleDirectory((root / "bundle").c_str());

    Add("Files", Textures({Str("a.png"), Str("b.png")}), Str("{}"));
    EXPECT_TRUE(s_errors.empty());
    const TextureGroup* g = TextureGroup_FindByName("Files");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->files.size(), 2u);
    EXPECT_EQ(fs::path(g->files[0]).filename(), "a.png");
    // The group stores the resolved path, so the folder in it shows which area each file came
    // from.
    EXPECT_NE(g->files[0].find("save"), std::string::npos);
    EXPECT_NE(g->files[1].find("bundle"), std::string::npos);
    std::string name;
    // The second page maps to the second file, so pages and files keep the order of the texture
    // list.
    EXPECT_TRUE(TextureGroup_PageFileName(g->pages[1], &name, nullptr));
    EXPECT_EQ(name, g->files[1]);

    // A name that climbs out of both areas finds nothing.
    Add("Out", Str("../secret.png"), Str("{}"));
    ASSERT_EQ(s_errors.size(), 1u);
    // The message repeats the name as the caller gave it, without a resolved path.
    EXPECT_EQ(s_errors[0], "unable to find texture ../secret.png\n");
    EXPECT_EQ(TextureGroup_FindByName("Out"), nullptr);

    // Both directories are global settings, so they are cleared before the folders they name are
    // removed.
    LoadSave_SetSaveDirectory(nullptr);
    LoadSave_SetBundleDirectory(nullptr);
    fs::remove_all(root);
}

}  // namespace
