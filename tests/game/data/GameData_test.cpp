// The game's built data file (build/game/data.win, from src/game/assets)
// read back through the runner's own loaders: rooms and their order, the
// level's layers, objects and their events, sprites, sounds, fonts,
// options and tags. Also: two builds give the same bytes, the file on disk
// is what the sources make, and the descriptions' checks.
#include "DataWriter.h"
#include "GameAssets.h"
#include "Game_Manifest.h"
#include "Game_Objects.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Font/Font_Class.h"
#include "Files/Function/Function_Camera.h"
#include "Files/Font/Font_Main.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/Option_Header.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_Definition.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_Tags.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Files/Base/Base_ImageRead.h"
#include "Platform/Platform_Thread.h"
#include "Win32/QuillforgeM_Functions.h"
#include "ZRAL/src/ZRAL.h"

#include <tremor/ivorbisfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty vector, which the suite's set-up treats as a missing
// data file.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gathers what the runner prints during the load. It is reached through a function because the
// sink's lambda cannot capture anything.
std::string& Console()
{
    static std::string text;
    return text;
}
// Collects error reports and requested exits in one list, so a single emptiness check covers both.
std::vector<std::string>& Errors()
{
    static std::vector<std::string> errors;
    return errors;
}

// The data file is loaded once for the whole suite and the tests only read the result. s_file
// holds the bytes as they are on disk and s_image the copy handed to the loaders. Tests that read
// loaded data assert s_loaded first, because after a failed load the tables they index may be
// empty.
class GameData : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A repeated call keeps the image that is already loaded; tear-down sets the pointer to
        // null, which lets a later call load again.
        if (s_image)
            return;
        s_file = ReadFile(std::string(QF_GAME_DATA_DIR) + "/data.win");
        ASSERT_FALSE(s_file.empty()) << "no " << QF_GAME_DATA_DIR << "/data.win";
        Thread_SetMain();
        // The hooks and the console sink are set before anything is loaded, so reports made during
        // the load are caught as well.
        Error_SetHook([](const char* text) { Errors().push_back(text); });
        Runner_SetExitHook([](int status) { Errors().push_back("exit " + std::to_string(status)); });
        // The built-ins as start-up has them: the table, then the early
        // initialisation's camera family.
        Runner_SetBuiltinRegistrar([] {
            InitQFLFunctions();
            Camera_RegisterBuiltins();
        });
        Runner_SetCompiledLinkInit([](CompiledLinkRecord* record) { return CompiledLink_Init(record); });
        Console_SetSink([](unsigned char, const char* text) { Console() += text; });
        GC_SetEnabled(false);
        // The loader's images carry one zero byte after them; it keeps this one.
        s_image = static_cast<uint8_t*>(std::malloc(s_file.size() + 1));
        // The loaders work on this copy, so whatever they do to it, s_file still matches the disk
        // for the chunk lookups and the byte comparison.
        std::memcpy(s_image, s_file.data(), s_file.size());
        s_image[s_file.size()] = 0;
        // As the runner's load: the link record first, so the objects'
        // event code resolves to its native functions as it is read.
        if (CompiledLinkRecord* link = CompiledLink_Create())
            CompiledLink_Init(link);
        // The chunks are processed only if the header scan succeeds. The result is stored rather
        // than asserted, so the first test can report it together with the console text.
        s_loaded = Game_ScanHeader(s_image, s_file.size()) && Game_ProcessChunks(s_image, s_file.size());
    }

    // Nothing may keep pointing into the image once it is gone.
    static void TearDownTestSuite()
    {
        if (!s_image)
            return;
        // The tables that may point into the image are cleared first, and the memory is freed
        // after them.
        Code_ScriptClear();
        ZRAL_Quit();
        Game_FreeData();
        Function_Free();  // the load registered the built-ins: a next load starts clean
        std::free(s_image);
        s_image = nullptr;
    }

    // Finds a chunk in the untouched file bytes, not in the loaded image. Returns null when the
    // tag is not there; length is only meaningful otherwise.
    static const uint8_t* Chunk(const char* tag, uint32_t* length)
    {
        const uint8_t* body = nullptr;
        return DataWriter_FindChunk(s_file.data(), s_file.size(), tag, &body, length) ? body : nullptr;
    }

    static std::vector<uint8_t> s_file;
    // Allocated with malloc and owned by the suite; not null means that a load has been done and
    // has to be torn down.
    static uint8_t* s_image;
    static bool s_loaded;
};
std::vector<uint8_t> GameData::s_file;
uint8_t* GameData::s_image = nullptr;
bool GameData::s_loaded = false;

TEST_F(GameData, LoadsThroughTheRunnerWithoutReports)
{
    EXPECT_TRUE(s_loaded) << Console();
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    // These two problems are looked for in the printed text, since they might not show up as an
    // error report.
    EXPECT_EQ(Console().find("unknown Chunk"), std::string::npos) << Console();
    EXPECT_EQ(Console().find("Unable to find"), std::string::npos) << Console();
    EXPECT_EQ(g_GameHeader.gameSpeed, 60.0);
    EXPECT_GE(g_GameHeader.formatVersion, 14);
    EXPECT_EQ(g_GameHeader.windowWidth, 1280u);
    EXPECT_EQ(g_GameHeader.windowHeight, 720u);
    // A method called through an instance gets it as other; the cursor
    // shows; the game runs on while its window is inactive.
    EXPECT_EQ(g_GameOptionFlags & GAME_OPTION_METHOD_KEEPS_OTHER, 0u);
    EXPECT_NE(g_GameOptionFlags & GAME_OPTION_SHOW_CURSOR, 0u);
    EXPECT_EQ(g_GameOptionFlags & GAME_OPTION_FREEZE_INACTIVE, 0u);
}

TEST_F(GameData, RoomsAndTheirOrder)
{
    ASSERT_TRUE(s_loaded);
    std::vector<int32_t> order;
    // The limit of 8 ends the walk if the order ever led back to an earlier room. The expected
    // order is by index: rmInit, then rmPrepare, then rmLevel1, which is not the order of the
    // indices.
    for (int32_t r = RoomOrder_First(); r >= 0 && order.size() < 8; r = RoomOrder_Next(r))
        order.push_back(r);
    EXPECT_EQ(order, (std::vector<int32_t>{0, 2, 1}));
    struct Case {
        int32_t index;
        const char* name;
        int32_t width, height;
        bool views;
    };
    const Case cases[] = {{0, "rmInit", 1280, 720, false}, {1, "rmLevel1", 3000, 3000, true},
                          {2, "rmPrepare", 1280, 720, false}};
    ASSERT_EQ(Room_GetCount(), 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRoom* room = Room_Get(c.index);
        ASSERT_NE(room, nullptr);
        EXPECT_STREQ(room->name, c.name);
        EXPECT_EQ(room->width, c.width);
        EXPECT_EQ(room->height, c.height);
        EXPECT_EQ(room->speed, 60);
        EXPECT_FALSE(room->persistent);
        EXPECT_EQ(room->viewsEnabled, c.views);
    }
    const CRoom* level = Room_Get(1);
    // Only the level uses views. Its first view is as large as the window and has a camera; the
    // second is off.
    EXPECT_TRUE(level->views[0].visible);
    EXPECT_EQ(level->views[0].portWidth, 1280);
    EXPECT_EQ(level->views[0].portHeight, 720);
    EXPECT_GE(level->views[0].cameraId, 0);
    EXPECT_FALSE(level->views[1].visible);
}

// The object of a room's placed instance, by its id.
int32_t ObjectOf(const CRoom* room, int32_t id)
{
    // Scans the raw instance records of the room for the id. A room without a definition list, or
    // an id that is not in it, gives -1, which matches no object index.
    for (int64_t i = 0; room->instanceDefinitions && i < room->instanceDefinitions->count; ++i) {
        // In a record, the object index is the 32-bit value at byte 8 and the instance id the one
        // at byte 12.
        const uint8_t* record = room->instanceDefinitions->records[i];
        if (int32_t(Image_ReadU32(record + 12)) == id)
            return int32_t(Image_ReadU32(record + 8));
    }
    return -1;
}

TEST_F(GameData, LevelLayersAndCreationOrder)
{
    ASSERT_TRUE(s_loaded);
    CRoom* level = Room_Get(1);
    ASSERT_NE(level, nullptr);
    std::vector<std::pair<std::string, int32_t>> layers;
    for (CLayer* l = level->firstLayer; l; l = l->next)
        layers.push_back({l->name ? l->name : "", l->depth});
    // Sorted by depth, so the check does not depend on how the room links its layers. The smallest
    // depth comes first: layUI at -400 down to Background at 300.
    std::sort(layers.begin(), layers.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"layUI", -400},    {"layBullets", -300}, {"layPlayer", -200},  {"layMobs", -100},
        {"layPickups", 0},  {"Instances", 100},   {"layControl", 200},  {"Background", 300}};
    EXPECT_EQ(layers, expected);
    std::vector<int32_t> objects;
    // The creation order lists instance ids. Each is turned into its object for the comparison
    // below, and each must lie on layControl.
    for (int32_t id : level->creationOrder) {
        objects.push_back(ObjectOf(level, id));
        CLayer* layer = level->GetLayerById(level->GetLayerIdOfInstance(id));
        ASSERT_NE(layer, nullptr);
        EXPECT_STREQ(layer->name, "layControl");
    }
    // The order matters here, not just the set: oSteadyDeltaTime is created before the objects
    // that follow it, in this room and in rmPrepare.
    EXPECT_EQ(objects, (std::vector<int32_t>{qfl::oSteadyDeltaTime, qfl::oLevel1, qfl::oControl}));
    const CRoom* init = Room_Get(0);
    // Asserted because the next line reads the first entry.
    ASSERT_EQ(init->creationOrder.size(), 1u);
    EXPECT_EQ(ObjectOf(init, init->creationOrder[0]), qfl::oInit);
    const CRoom* prepare = Room_Get(2);
    std::vector<int32_t> prepared;
    for (int32_t id : prepare->creationOrder)
        prepared.push_back(ObjectOf(prepare, id));
    EXPECT_EQ(prepared, (std::vector<int32_t>{qfl::oSteadyDeltaTime, qfl::oPrepare1}));
}

TEST_F(GameData, ObjectsTheirParentsAndVisibility)
{
    ASSERT_TRUE(s_loaded);
    struct Case {
        int32_t index;
        const char* name;
        int32_t parent;
        bool visible;
        bool sprite;
    };
    using namespace qfl;
    // The columns are index, name, parent (-1 for none), visible, and whether a sprite is set. The
    // indices come from the game's own constants, so this also ties those constants to the order
    // of objects in the file.
    const Case cases[] = {
        {oBlood, "oBlood", -1, true, true},
        {oBullet, "oBullet", -1, true, true},
        {oBulletBeam, "oBulletBeam", oBullet, true, true},
        {oBulletGrenade, "oBulletGrenade", oBullet, true, true},
        {oBulletProjectile, "oBulletProjectile", oBullet, true, true},
        {oControl, "oControl", -1, true, false},
        {oDeathScreen, "oDeathScreen", -1, true, false},
        {oEnemy, "oEnemy", oParentEnemy, true, true},
        {oEnemyBoss, "oEnemyBoss", oParentEnemy, true, true},
        {oExplosion, "oExplosion", -1, true, true},
        {oFader, "oFader", -1, true, false},
        {oGun, "oGun", -1, true, true},
        {oGunPickup, "oGunPickup", oPickup, true, true},
        {oInit, "oInit", -1, false, false},
        {oLevel1, "oLevel1", -1, false, false},
        {oModifierPickup, "oModifierPickup", oPickup, true, true},
        {oParentEnemy, "oParentEnemy", -1, true, true},
        {oPickup, "oPickup", -1, true, true},
        {oPlayer, "oPlayer", -1, true, true},
        {oPrepare1, "oPrepare1", -1, true, false},
        {oSteadyDeltaTime, "oSteadyDeltaTime", -1, false, false},
    };
    // Keeps the table complete: a new object fails here until it has a row.
    ASSERT_EQ(std::size(cases), size_t(kGameObjectCount));
    EXPECT_GE(Object_GetCount(), kGameObjectCount);  // the runner's internal object after them
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CObject* o = Object_Lookup(c.index);
        ASSERT_NE(o, nullptr);
        EXPECT_STREQ(o->m_pName, c.name);
        EXPECT_EQ(o->m_parentindex, c.parent);
        EXPECT_EQ(o->IsVisible(), c.visible);
        // Checks just that a sprite is present or absent, not which one it is.
        EXPECT_EQ(o->m_spriteindex >= 0, c.sprite);
        EXPECT_FALSE(o->IsPersistent());
    }
}

TEST_F(GameData, EveryObjectEventResolvesToItsNativeFunction)
{
    ASSERT_TRUE(s_loaded);
    int32_t count = 0;
    // The manifest lists other kinds of entry too, and those are skipped. Its position i still
    // matters, because the code index in the data file must equal it.
    const qfl::ManifestEntry* entries = qfl::Manifest_Entries(&count);
    for (int32_t i = 0; i < count; ++i) {
        const qfl::ManifestEntry& e = entries[i];
        if (e.kind != qfl::EntryKind::Event)
            continue;
        SCOPED_TRACE(e.name);
        CObject* o = Object_Lookup(e.object);
        ASSERT_NE(o, nullptr);
        // Looked up on the object by event type and number, the way the manifest entry names it.
        CEvent* event = o->GetEvent(e.eventType, e.eventNumber);
        ASSERT_NE(event, nullptr);
        ASSERT_NE(event->code, nullptr);
        // Ties three things together: the event's code index, its name and its native function
        // must all belong to the same manifest entry. If the file and the manifest were in
        // different orders, events would run the wrong functions.
        EXPECT_EQ(event->code->index, i);
        EXPECT_STREQ(event->code->name, e.name);
        ASSERT_NE(event->code->compiled, nullptr);
        EXPECT_EQ(event->code->compiled->function, e.function);
    }
}

TEST_F(GameData, SpritesFramesSizesOriginsAndMasks)
{
    ASSERT_TRUE(s_loaded);
    struct Case {
        int32_t index;
        int32_t width, height, frames, xOrigin, yOrigin;
        bool mask;
    };
    // The columns are index, width, height, frames, origin x and y, and whether the sprite has a
    // collision mask. Most origins are the centre, such as 16, 16 for 32 by 32; the free index and
    // the panel use the top left corner.
    const Case cases[] = {
        {0, 32, 32, 1, 16, 16, true},   // player
        {1, 28, 28, 1, 14, 14, true},   // enemy
        {2, 64, 64, 1, 32, 32, true},   // boss
        {3, 8, 8, 1, 4, 4, true},       // projectile
        {4, 32, 32, 1, 16, 16, false},  // icons
        {7, 32, 32, 1, 16, 16, false},
        {10, 32, 32, 1, 16, 16, false},
        {24, 32, 32, 1, 16, 16, false},
        {5, 24, 12, 1, 12, 6, true},    // gun pickup
        {6, 20, 20, 1, 10, 10, true},   // modifier pickup
        {8, 8, 8, 8, 4, 4, false},      // droplet
        {13, 32, 32, 6, 16, 16, false}, // splats
        {14, 48, 48, 6, 24, 24, false},
        {16, 24, 24, 8, 12, 12, false},
        {19, 8, 8, 1, 4, 4, false},     // reticle
        {21, 64, 64, 1, 32, 32, false}, // scorch
        {26, 32, 32, 1, 16, 16, false}, // slot frame
        {28, 32, 32, 1, 16, 16, false}, // card picture
        {18, 1, 1, 1, 0, 0, false},     // a free index
        {57, 24, 24, 1, 0, 0, false},   // panel
    };
    EXPECT_EQ(Sprite_GetFileCount(), 58);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const CSprite* s = Sprite_GetFileSprite(c.index);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->width, c.width);
        EXPECT_EQ(s->height, c.height);
        EXPECT_EQ(s->frameCount, c.frames);
        EXPECT_EQ(s->xOrigin, c.xOrigin);
        EXPECT_EQ(s->yOrigin, c.yOrigin);
        EXPECT_EQ(s->GetMask(0) != nullptr, c.mask);
    }
    // These three sprites must carry nine-slice data.
    for (int32_t index : {55, 56, 57})
        EXPECT_NE(Sprite_GetFileSprite(index)->nineSlice, nullptr) << index;
    // The enemy's mask follows its outline: the centre is set, the box's
    // corner (outside the circle) is not.
    const CSprite* enemy = Sprite_GetFileSprite(1);
    const uint8_t* mask = enemy->GetMask(0);
    const int32_t rowBytes = enemy->MaskRowBytes(), rows = enemy->MaskRows();
    ASSERT_EQ(rows, 28);
    // The highest bit of a byte is the leftmost pixel. The centre of pixel 0, 0 lies at about
    // -0.96 on both axes, outside the unit circle.
    EXPECT_EQ(mask[0] & 0x80, 0);
    // Pixel 14, 14 is in row 14, byte 14 / 8 = 1, with the bit 0x80 >> 6 = 0x02.
    EXPECT_NE(mask[14 * rowBytes + 14 / 8] & (0x80 >> (14 % 8)), 0);
}

// The collision masks the game plays by are outlines, whatever the art
// draws inside them: the player's whole square, discs for the enemy, the
// shots and the grenade, diamonds for the boss and the modifier pickup,
// the gun's barrel and grip for the gun pickup (pixel centres tested).
TEST_F(GameData, MasksAreTheOutlinesWhateverTheArt)
{
    ASSERT_TRUE(s_loaded);
    // The outlines take coordinates from -1 to 1 across the sprite, so one formula serves each
    // size.
    auto square = [](double, double) { return true; };
    auto disc = [](double u, double v) { return u * u + v * v <= 1.0; };
    auto diamond = [](double u, double v) { return std::fabs(u) + std::fabs(v) <= 1.0; };
    // On the 24 by 12 pickup, v < 0 is the barrel, rows 0..5 at full width. Below it the grip runs
    // from 4/12 - 1 to 8/12 - 1, which is columns 4..7.
    auto gun = [](double u, double v) { return v < 0.0 || (u >= 4.0 / 12 - 1 && u < 8.0 / 12 - 1); };
    const struct {
        int32_t index;
        bool (*inside)(double, double);
    } cases[] = {{0, square}, {1, disc}, {2, diamond}, {3, disc}, {5, gun}, {6, diamond}, {9, disc}, {11, disc}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const CSprite* s = Sprite_GetFileSprite(c.index);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->GetMask(0), nullptr);
        // Starts as an inside-out box, so the first pixel inside the outline sets all four sides.
        int32_t left = s->width, top = s->height, right = -1, bottom = -1;
        // Finds the outline's box by testing each pixel centre: at width 32, pixel 0 is at 0.5 /
        // 32 * 2 - 1, about -0.97.
        for (int32_t y = 0; y < s->height; ++y)
            for (int32_t x = 0; x < s->width; ++x)
                if (c.inside((x + 0.5) / s->width * 2 - 1, (y + 0.5) / s->height * 2 - 1)) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        // The box has to match before the mask is read: the mask's first bit is the box's top left
        // corner, so a different box would shift every lookup below.
        ASSERT_EQ(s->bboxLeft, float(left));
        ASSERT_EQ(s->bboxTop, float(top));
        ASSERT_EQ(s->bboxRight, float(right));
        ASSERT_EQ(s->bboxBottom, float(bottom));
        const uint8_t* mask = s->GetMask(0);
        int32_t wrong = 0;
        for (int32_t y = top; y <= bottom; ++y)
            for (int32_t x = left; x <= right; ++x) {
                // Example: a pixel 10 columns right of the box's left edge is in byte 10 >> 3 = 1,
                // with the bit 0x80 >> 2 = 0x20.
                const bool set = mask[size_t(y - top) * size_t(s->MaskRowBytes()) + size_t((x - left) >> 3)] &
                                 (0x80 >> ((x - left) & 7));
                // Differences are counted and checked once, so a bad mask gives one failure with
                // its number of wrong pixels instead of one per pixel.
                wrong += set != c.inside((x + 0.5) / s->width * 2 - 1, (y + 0.5) / s->height * 2 - 1);
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(GameData, TaggedDecalsShareOnePage)
{
    ASSERT_TRUE(s_loaded);
    const char* tag = "StickerDecal";
    std::vector<int32_t> ids;
    // Looks the sprites up by tag through the runner, then sorts the ids, since their order is not
    // part of what is tested.
    ASSERT_TRUE(TagManager_GetAssetIds(&tag, 1, 1, ids));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int32_t>{13, 14, 16, 21}));
    // Gathers the page of each frame, not just of each sprite, because the frames of an animated
    // decal could be packed apart.
    std::vector<int32_t> pages;
    for (int32_t id : ids) {
        const CSprite* s = Sprite_GetFileSprite(id);
        for (int32_t f = 0; f < s->frameEntryCount; ++f)
            pages.push_back(s->frameEntries[f]->texturePage);
    }
    ASSERT_FALSE(pages.empty());
    // If as many pages equal the first one as there are entries, they are all on that page. The
    // line after it shows that the player's sprite is on another one, so the decals have not
    // passed merely because everything shares a page.
    EXPECT_EQ(std::count(pages.begin(), pages.end(), pages[0]), std::ptrdiff_t(pages.size()));
    EXPECT_NE(Sprite_GetFileSprite(0)->frameEntries[0]->texturePage, pages[0]);
}

TEST_F(GameData, FontsHoldEveryPrintableCharacter)
{
    ASSERT_TRUE(s_loaded);
    for (int32_t index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(Font_Exists(index));
        CFontQF* font = Font_Get(index);
        // 32 to 126 are the printable ASCII characters, 95 of them. The ends of the range are
        // checked first, then each glyph, since a range alone would not reveal a gap.
        EXPECT_EQ(font->GetFirst(), 32);
        EXPECT_EQ(font->GetLast(), 126);
        for (int32_t c = 32; c <= 126; ++c)
            EXPECT_NE(font->FindGlyph(c), nullptr) << c;
    }
    EXPECT_EQ(Font_FindByName("fntUI"), 2);
    EXPECT_EQ(Font_FindByName("fntDebug"), 3);
}

// The channel count of each WAV image in AUDO, in entry order.
std::vector<int32_t> AudioChannels(const uint8_t* file, size_t size, const uint8_t* body)
{
    // The chunk starts with a count, followed by that many offsets from the start of the file.
    // Each offset leads to a 4-byte length and then the WAV image.
    std::vector<int32_t> channels;
    const uint32_t count = Image_ReadU32(body);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = Image_ReadU32(body + 4 + 4 * i);
        // The test covers the length field and the first 24 bytes of the WAV header, which is as
        // far as the code reads. An entry past the end gives an empty list, and the caller's
        // comparison fails.
        if (offset + 4 + 24 > size)
            return {};
        const uint8_t* wav = file + offset + 4;
        // A WAV header keeps its channel count in bytes 22 and 23, low byte first.
        channels.push_back(wav[22] | wav[23] << 8);
    }
    return channels;
}

// Seconds of an Ogg Vorbis file through Tremor, and its channels.
double OggSeconds(const std::string& path, int32_t* channels)
{
    // Returns -1 if the file cannot be opened or is not Ogg Vorbis, which fails the caller's
    // length checks. The channel count is written only on success, so the caller sets it to 0
    // first.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return -1.0;
    OggVorbis_File vf;
    if (ov_open(f, &vf, nullptr, 0) != 0) {
        // When ov_open fails, the file still belongs to the caller and must be closed here; after
        // a success ov_clear does it.
        std::fclose(f);
        return -1.0;
    }
    *channels = ov_info(&vf, -1)->channels;
    // Decoded to the end, not only the stated length.
    char buffer[8192];
    int section = 0;
    int64_t bytes = 0;
    // ov_read returns the number of bytes decoded, 0 at the end and a negative value on an error,
    // so either of those ends the loop. Damage in the middle of a file therefore shows as a
    // shorter time.
    for (long n; (n = ov_read(&vf, buffer, sizeof buffer, &section)) > 0;)
        bytes += n;
    // Read before ov_clear, which releases the stream's information.
    const long rate = ov_info(&vf, -1)->rate;
    ov_clear(&vf);  // closes the file
    // Tremor decodes to 16-bit samples, two bytes per channel. A stereo file at a rate of 44100
    // gives 176400 bytes per second.
    return double(bytes) / (2.0 * *channels * rate);
}

TEST_F(GameData, SoundsExistPositionalOnesMonoMusicStreamed)
{
    ASSERT_TRUE(s_loaded);
    // Covers the nine sounds, including the two streamed ones whose data is in files of their own.
    for (int32_t id = 0; id < 9; ++id) {
        int32_t exists = 0;
        ZRAL_AudioExists(id, &exists);
        EXPECT_TRUE(exists) << id;
    }
    uint32_t length = 0;
    const uint8_t* audo = Chunk("AUDO", &length);
    ASSERT_NE(audo, nullptr);
    // Every sound but the streamed music has its data here, in index order.
    const std::vector<int32_t> channels = AudioChannels(s_file.data(), s_file.size(), audo);
    // Seven entries for nine sounds: 3 and 4 are the music and have none here. The sounds with one
    // channel are the positional ones, and a change of order in the chunk would show as a
    // different pattern.
    EXPECT_EQ(channels, (std::vector<int32_t>{2, 1, 2, 1, 2, 1, 1}));  // sounds 0, 1, 2, 5, 6, 7, 8
    for (int32_t id : {3, 4}) {
        SCOPED_TRACE(id);
        int32_t type = 0;
        ZRAL_AudioGetType(id, &type);
        EXPECT_EQ(type, 1);  // streamed
        const char* file = nullptr;
        ZRAL_AudioGetFileName(id, &file);
        ASSERT_NE(file, nullptr);
        // Beside the data file (the bundle folder is the run's, not set here).
        std::string name = file;
        // Keeps what follows the last slash. Without a slash, rfind gives npos, and npos + 1 wraps
        // to 0, so the whole name is kept.
        name = name.substr(name.rfind('/') + 1);
        EXPECT_EQ(name, id == 3 ? "musTrack1.ogg" : "musTrack2.ogg");
        int32_t channelCount = 0;
        // The length comes from decoding the real file next to data.win, so a missing or cut-off
        // track fails too.
        const double seconds = OggSeconds(std::string(QF_GAME_DATA_DIR) + "/" + name, &channelCount);
        EXPECT_GT(seconds, 20.0);
        EXPECT_GE(seconds, 60.0);
        EXPECT_LE(seconds, 90.0);
        EXPECT_EQ(channelCount, 2);
    }
}

// The descriptions as the builder reads them, written again in memory.
std::vector<uint8_t> BuildFromSources(const GameAssets::Settings& settings)
{
    GameAssets::GameRecipe game;
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns
    // nothing. After a failure the image comes back as it stands and the caller's comparison fails
    // too.
    EXPECT_TRUE(GameAssets::Load(QF_GAME_ASSET_DIR, &game, &error)) << error;
    std::vector<uint8_t> image;
    EXPECT_TRUE(GameAssets::Write(game, settings, &image, &error)) << error;
    return image;
}

TEST_F(GameData, BuildsAreByteIdenticalAndMatchTheFileOnDisk)
{
    GameAssets::Settings settings;
    // The file on disk is built with streamed music, so the same setting is needed for the bytes
    // to match.
    settings.streamMusic = true;
    // Each call loads the descriptions afresh, so anything that varies in reading as well as in
    // writing would show as a difference.
    const std::vector<uint8_t> first = BuildFromSources(settings), second = BuildFromSources(settings);
    EXPECT_EQ(first, second);
    // Checked as a bool with its own message. A failure after editing the assets usually means
    // that the data file has not been built again.
    EXPECT_TRUE(first == s_file) << "build/game/data.win is not what the sources make";
}

// A test's game file: one room of chosen instances, placeholder sounds, the
// events of the chosen objects only.
TEST_F(GameData, SmallTestFilesComeFromTheSameCalls)
{
    GameAssets::GameRecipe game;
    std::string error;
    ASSERT_TRUE(GameAssets::Load(QF_GAME_ASSET_DIR, &game, &error)) << error;
    GameAssets::RoomRecipe room;
    room.name = "rmTest";
    room.width = 320;
    room.height = 240;
    room.layers = {{"Instances", "instances", 0, {{"oPlayer", 40, 40}, {"oEnemy", 80, 40}}}};
    // Rooms and order are replaced together. The old order also names rooms 1 and 2, which no
    // longer exist, and Write refuses an order like that.
    game.rooms = {room};
    game.roomOrder = {0};
    GameAssets::Settings settings;
    // Caps the length of each sound, which keeps the test's file small.
    settings.soundSecondsCap = 0.01;
    settings.eventObjects = {qfl::oPlayer};
    std::vector<uint8_t> image;
    ASSERT_TRUE(GameAssets::Write(game, settings, &image, &error)) << error;
    const uint8_t* body = nullptr;
    uint32_t length = 0;
    // The chunk starts with its count, so the first 32-bit value is the number of rooms.
    ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "ROOM", &body, &length));
    EXPECT_EQ(Image_ReadU32(body), 1u);
    ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "AUDO", &body, &length));
    // Nine entries against the seven in the real file, because streaming is not asked for here and
    // the two tracks are stored with the rest.
    EXPECT_EQ(Image_ReadU32(body), 9u);  // the music too, as short PCM
    EXPECT_LT(image.size(), s_file.size());
}

// Groups never share a page, rectangles never overlap (with their border),
// and a full page opens the next one of its group.
TEST(GameAssets, PackerKeepsGroupsApartAndRectanglesDisjoint)
{
    // Forty items with widths of 20 to 80 and heights of 30 to 78; every third one is in group 1,
    // the rest in group 0.
    std::vector<GameAssets::PackItem> items;
    for (int32_t i = 0; i < 40; ++i)
        items.push_back({20 + i % 7 * 10, 30 + i % 5 * 12, i % 3 == 0 ? 1 : 0});
    // This item with its border of 2 takes 252 of the 256 pixels each way, so nothing else fits
    // beside it. Group 0 then needs at least two pages, and with group 1 the count must exceed
    // two.
    items.push_back({250, 250, 0});
    std::vector<int32_t> groups;
    const int32_t pages = GameAssets::Pack(items, 256, &groups);
    // The packer reports one group per page, which the loop uses to check each item against the
    // page it was put on.
    ASSERT_EQ(int32_t(groups.size()), pages);
    EXPECT_GT(pages, 2);
    for (size_t i = 0; i < items.size(); ++i) {
        const GameAssets::PackItem& a = items[i];
        ASSERT_GE(a.page, 0);
        EXPECT_EQ(groups[size_t(a.page)], a.group) << i;
        // The border of 2 applies to the page's left and top edges as well.
        EXPECT_GE(a.x, 2);
        EXPECT_GE(a.y, 2);
        EXPECT_LE(a.x + a.width, 256);
        EXPECT_LE(a.y + a.height, 256);
        // Each pair is compared once. Items on different pages cannot overlap and are skipped.
        for (size_t j = 0; j < i; ++j) {
            const GameAssets::PackItem& b = items[j];
            if (a.page != b.page)
                continue;
            // Two items are apart if there is a gap of at least 2 on either axis: one at x 2 with
            // width 20 ends at 22, so the next in its row may start at 24.
            const bool apart = a.x >= b.x + b.width + 2 || b.x >= a.x + a.width + 2 || a.y >= b.y + b.height + 2 ||
                               b.y >= a.y + a.height + 2;
            EXPECT_TRUE(apart) << i << " and " << j;
        }
    }
}

// Recipes made in code are checked as the files are.
TEST(GameAssets, RecipesNamingMissingAssetsAreRefused)
{
    GameAssets::GameRecipe game;
    std::string error;
    ASSERT_TRUE(GameAssets::Load(QF_GAME_ASSET_DIR, &game, &error)) << error;
    struct Case {
        // Spoils one thing in an otherwise valid recipe, so the message can only come from that
        // change.
        void (*damage)(GameAssets::GameRecipe&);
        const char* message;
    };
    // The numbers sit just past the valid range: the sprites end at 57 and the rooms at 2. Erasing
    // the first sprite moves the one with index 1 to position 0, where index 0 is required.
    const Case cases[] = {
        {[](GameAssets::GameRecipe& g) { g.objects[0].sprite = 58; }, "object oBlood names a sprite or parent that does not exist"},
        {[](GameAssets::GameRecipe& g) { g.rooms[0].layers[0].instances.push_back({"oNone", 0, 0}); },
         "room rmInit places an unknown object \"oNone\""},
        {[](GameAssets::GameRecipe& g) { g.roomOrder.push_back(3); }, "the room order names room 3, which does not exist"},
        {[](GameAssets::GameRecipe& g) { g.sprites.erase(g.sprites.begin()); }, "sprite 0 has index 1"},
        {[](GameAssets::GameRecipe& g) { g.sounds[1].channels = 3; }, "sound sndExplosion has a channel count or length out of range"},
    };
    for (const Case& c : cases) {
        // Each case damages its own copy, so the changes do not add up.
        GameAssets::GameRecipe damaged = game;
        c.damage(damaged);
        std::vector<uint8_t> image;
        EXPECT_FALSE(GameAssets::Write(damaged, {}, &image, &error));
        EXPECT_EQ(error, c.message);
        // A refused recipe must leave no partial image behind for a caller to write out.
        EXPECT_TRUE(image.empty());
    }
}

TEST(GameAssets, BadDescriptionsAreRefusedWithTheirFileAndLine)
{
    struct Case {
        const char* file;
        const char* text;
        const char* message;
    };
    // A fault that lies in one line is reported with its number. A missing index, a loop of
    // parents or an order naming a missing room shows only once the whole file is read, so those
    // messages give just the file. The range 0..0 for a sprite arises because the minimal set has
    // a single sprite.
    const Case cases[] = {
        {"sprites.txt", "0 sA blob 8 8 1 0 0 ffffff\n", "sprites.txt:1: unknown shape \"blob\""},
        {"sprites.txt", "0 sA fill 0 8 1 0 0 ffffff\n", "sprites.txt:1: \"0\" is not a whole number in 1..1024"},
        {"sprites.txt", "0 sA fill 8 8 1 0 0 fffff\n", "sprites.txt:1: \"fffff\" is not a colour RRGGBB"},
        {"sounds.txt", "1 sndA chime 1 0.5 1\n", "sounds.txt: index 0 is missing"},
        {"objects.txt", "0 oA - 1 oB - 0\n1 oB - 1 oA - 0\n", "objects.txt: oA's parents form a loop"},
        {"objects.txt", "0 oA 99 1 - - 0\n", "objects.txt:1: \"99\" is not a whole number in 0..0"},
        {"rooms.txt", "room 0 r 10 10 000000\nlayer L instances 0\ninstance oNone 0 0\n",
         "rooms.txt:3: unknown object \"oNone\""},
        {"rooms.txt", "room 0 r 10 10 000000\norder 0 1\n", "rooms.txt: the order names room 1, which does not exist"},
        {"rooms.txt", "instance oA 0 0\n", "rooms.txt:1: \"instance\" before the first room"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // mkdtemp writes the final name over the six X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/qf_assets_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const std::string dir = pattern;
        // A valid minimal set, with the one file of the case replaced.
        const std::pair<const char*, const char*> files[] = {
            {"game.txt", "name T\n"},
            {"sprites.txt", "0 sA fill 8 8 1 0 0 ffffff\n"},
            {"sounds.txt", "0 sndA chime 1 0.5 1\n"},
            {"fonts.txt", "0 fA sans 12\n"},
            {"objects.txt", "0 oA 0 1 - - 0\n"},
            {"rooms.txt", "room 0 r 10 10 000000\norder 0\n"},
        };
        // Writes the valid set into the folder, with the case's text in place of the one file it
        // names, so that file is the sole source of an error.
        for (const auto& [name, text] : files)
            std::ofstream(dir + "/" + name) << (std::strcmp(name, c.file) == 0 ? c.text : text);
        GameAssets::GameRecipe game;
        std::string error;
        EXPECT_FALSE(GameAssets::Load(dir, &game, &error));
        EXPECT_EQ(error, c.message);
        // Removes the folder after the checks. They are EXPECTs, so a failed one still gets here.
        std::system(("rm -rf '" + dir + "'").c_str());
    }
}

}  // namespace
