// The ROOM chunk written by the data writer and read back: entries of
// versions 1 to 4, views, instance records, layers of every type with
// their effects and elements, packed tiles, bad offsets, and the table's
// room_add and room_duplicate workers.
#include "DataWriter.h"
#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"
#include "Files/Physics/Physics_World.h"
#include "Shim/LiquidFun/LiquidFun.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_Definition.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds small game images in memory, finds the ROOM chunk in them and checks what the reader
// makes of it. Most tests fill writer entries, pass them through the fixture's Load and then look
// the rooms up by index in the global room table. Console and error text is gathered in the two
// strings below by hooks that the fixture sets and removes around a test. The image is a fixture
// member because loaded rooms keep pointers into it, so it has to stay unchanged while a test
// reads them.
std::string s_console;
std::string s_errors;

using W = DataWriter;

// The element lists below are plain 32-bit words that mix integers and floats, so a float goes in
// as its bit pattern; a bare 2.0f would be converted to the integer 2 instead.
uint32_t F(float v) { return W::FloatWord(v); }

class RoomChunkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_console.clear();
        s_errors.clear();
        // The "-output" console only: warnings and load notices go there.
        Console_SetSink([](unsigned char file, const char* text) {
            // Text for other console files is dropped, so a test can compare the whole string with
            // one expected message.
            if (file == 0)
                s_console += text;
        });
        Error_SetHook([](const char* text) { s_errors += text; });
        // The table is global and the tests address rooms by index from 0, so rooms of an earlier
        // test must be gone before the next load.
        Room_ClearTable();
    }
    void TearDown() override
    {
        Room_ClearNames();
        // The registered image is this fixture's m_image, which is freed with the fixture; without
        // the reset the global pointer would outlive the bytes.
        WAD_SetImage(nullptr, 0);
        Error_SetHook(nullptr);
        Console_SetSink(nullptr);
    }
    // Writes the rooms and reads the chunk back; the image stays for the
    // test (definitions point into it).
    bool Load(const std::vector<W::RoomEntry>& rooms, int32_t formatVersion = 14)
    {
        W w;
        w.WriteROOM(rooms);
        // Stored in the member before the chunk is looked up: body points into this vector, and so
        // do the loaded instance records and layer names. A second Load in the same test replaces
        // the bytes, which is why looping tests clear the room table first.
        m_image = w.Finish();
        const uint8_t* body;
        uint32_t length;
        // A missing chunk and a refused chunk both return false, so tests of a refusal also check
        // s_errors to see that the reader itself objected.
        if (!DataWriter_FindChunk(m_image.data(), m_image.size(), "ROOM", &body, &length))
            return false;
        return Room_LoadChunk(body, length, m_image.data(), m_image.size(), formatVersion, 60.0f);
    }
    static W::RoomEntry Entry(const char* name, int16_t version)
    {
        W::RoomEntry e;
        e.name = name;
        e.caption = std::string("caption of ") + name;
        e.version = version;
        return e;
    }

    std::vector<uint8_t> m_image;
};

// Follows the room's own linked list from its first layer, so the result shows the order the room
// keeps, not the order of the file.
std::vector<CLayer*> Layers(const CRoom* room)
{
    std::vector<CLayer*> layers;
    for (CLayer* l = room->firstLayer; l; l = l->next)
        layers.push_back(l);
    return layers;
}

TEST_F(RoomChunkTest, RoomsRoundTripWithViewsInstancesAndLayersOfEveryType)
{
    W::RoomEntry room = Entry("rm_main", 4);
    room.width = 1024;
    room.height = 768;
    room.speed = 60;
    room.persistent = 1;
    room.flags = 1 | 4;  // views on, display buffer not cleared
    room.physics = 1;
    room.gravityX = 1.9f;
    room.gravityY = -9.8f;
    for (int32_t i = 0; i < 9; ++i) {  // one more than a room has
        W::RoomView view;
        view.visible = i == 0;
        view.x = 10 * i;
        view.width = 320;
        // Port widths differ by view so that the last view read can be told from the ignored one:
        // view 7 has 640 + 7 = 647 and x 70, while the ninth would have 648 and 80.
        view.portWidth = 640 + i;
        view.object = i == 0 ? 3 : -1;
        room.views.push_back(view);
    }
    room.instances = {{16, 32, 2, 100001}, {48, 64, 5, 100002}};
    room.instances[1].colour = 0x80FF0000u;
    // The reverse of the record order above, so a reader that took the order from the records
    // would fail the comparison.
    room.creationOrder = {100002, 100001};

    W::RoomLayer background;
    background.name = "Background";
    background.id = 10;
    background.type = 1;
    background.depth = 1000;
    // Ten words, checked further down: the third is the sprite (7), the fourth the horizontal
    // tiling, the seventh packs alpha and blend colour, the eighth is the image index as a float
    // and the last the speed type.
    background.background = {1, 0, 7, 1, 0, 0, 0x40112233u, F(2.0f), F(0.5f), 1};
    W::RoomLayer instances;
    instances.name = "Instances";
    instances.id = 11;
    instances.type = 2;
    instances.depth = 0;
    instances.instanceIds = {100001, 100002};
    W::RoomLayer assets;
    assets.name = "Assets";
    assets.id = 12;
    assets.type = 3;
    assets.depth = -50;
    assets.hSpeed = 1.5f;
    // The five asset lists are filled one element each, in the order tile, sprite, sequence,
    // particle system, text. The loaded layer holds them the other way round.
    assets.assets[0] = {{"", {4, 8, 3, 16, 0, 16, 16, 0, 0, F(1.0f), F(2.0f), 0xFF00FF00u}, ""}};
    assets.assets[1] = {{"spr_a", {9, 100, 200, F(2.0f), F(3.0f), 0xFFFFFFFFu, F(1.0f), 1, F(2.0f), F(45.0f)}, ""}};
    assets.assets[2] = {{"seq_a", {4, 1, 2, F(1.0f), F(1.0f), 0xFFFFFFFFu, F(0.5f), 0, F(3.0f), F(0.0f)}, ""}};
    assets.assets[3] = {{"ps_a", {77, 6, 5, 6, F(1.0f), F(1.0f), 0x7FFFFFFFu, F(90.0f)}, ""}};
    // The third word is the font (3); 0x0102 is the alignment, F(200.0f) the frame width, and the
    // 1 and 2 near the end are the wrap switch and the wrap mode.
    std::vector<uint32_t> textWords = {1, 2, 3, F(1.0f), F(1.0f), F(0.0f), 0xFF0000FFu, F(0.0f), F(0.0f),
                                       0, 0x0102, F(1.0f), F(2.0f), F(3.0f), F(200.0f), F(100.0f), 1, 2, 0};
    assets.assets[4] = {{"txt_a", textWords, "Hello"}};
    W::RoomLayer tiles;
    tiles.name = "Tiles";
    tiles.id = 13;
    tiles.type = 4;
    tiles.depth = 500;
    tiles.tileSet = 2;
    tiles.tilesWide = 3;
    tiles.tilesHigh = 2;
    // A control byte with its top bit set repeats the next little-endian word (low seven bits + 1)
    // times; without it, that many separate words follow. Here 0x83 gives 3 + 1 = 4 cells of 5,
    // then 0x02 gives the two cells 6 and 7: six cells, which fills 3 x 2.
    tiles.packedTiles = {0x83, 5, 0, 0, 0, 0x02, 6, 0, 0, 0, 7, 0, 0, 0};
    W::RoomLayer plain;
    plain.name = "Empty";
    plain.id = 14;
    plain.type = 5;
    plain.depth = 20;
    W::RoomLayer effect;
    effect.name = "Effect";
    effect.id = 15;
    effect.type = 6;
    effect.depth = 30;
    effect.effectType = "_filter_tintfilter";
    effect.properties = {{1, "g_TintCol", "#FF00FF80"}};
    room.layers = {background, instances, assets, tiles, plain, effect};
    W::RoomEntry empty;
    // A missing entry still takes its index: the count is 3 and rm_second keeps index 2, while
    // slot 1 yields null, does not exist and is left out of the live count and the id list.
    empty.missing = true;
    ASSERT_TRUE(Load({room, empty, Entry("rm_second", 1)})) << s_errors;

    EXPECT_EQ(Room_GetCount(), 3);
    EXPECT_TRUE(Room_Exists(0));
    EXPECT_FALSE(Room_Exists(1));
    EXPECT_EQ(Room_Get(1), nullptr);
    EXPECT_STREQ(Room_GetName(1), "<undefined>");
    EXPECT_EQ(Room_FindByName("rm_second"), 2);
    EXPECT_EQ(Room_CountLive(), 2);
    std::vector<int32_t> ids;
    Room_CollectIds(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 2}));

    CRoom* r = Room_Get(0);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "rm_main");
    EXPECT_STREQ(r->caption, "caption of rm_main");
    EXPECT_EQ(r->width, 1024);
    EXPECT_EQ(r->height, 768);
    EXPECT_EQ(r->speed, 60);
    EXPECT_TRUE(r->persistent);
    EXPECT_TRUE(r->viewsEnabled);
    EXPECT_FALSE(r->clearViewportBackground);
    EXPECT_FALSE(r->clearDisplayBuffer);
    EXPECT_TRUE(r->physics);
    EXPECT_EQ(r->gravityX, 1);  // truncated
    // Truncation goes toward zero: -9.8 becomes -9, where rounding down would give -10. The
    // physics world receives the truncated value too.
    EXPECT_EQ(r->gravityY, -9);
    ASSERT_NE(r->physicsWorld, nullptr);
    EXPECT_EQ(r->physicsWorld->updateSpeed, 60);
    EXPECT_EQ(r->physicsWorld->m_pWorld->GetGravity().y, -9.0f);
    // Views: eight read, the ninth ignored.
    EXPECT_TRUE(r->views[0].visible);
    EXPECT_EQ(r->views[0].followedObject, 3);
    EXPECT_EQ(r->views[7].x, 70.0f);
    EXPECT_EQ(r->views[7].portWidth, 647);
    EXPECT_EQ(r->views[7].width, 320.0f);
    // Instance records in the file, code ids rewritten to table slots.
    ASSERT_NE(r->instanceDefinitions, nullptr);
    ASSERT_EQ(r->instanceDefinitions->count, 2);
    // A record starts with four 32-bit fields, x, y, object and id, so the id lies 3 * 4 = 12
    // bytes in.
    EXPECT_EQ(int32_t(Image_ReadU32(r->instanceDefinitions->records[1] + 12)), 100002);
    // The records are used in place rather than copied, so the room depends on the image staying
    // in memory.
    EXPECT_TRUE(WAD_ContainsPointer(r->instanceDefinitions->records[0]));
    EXPECT_EQ(r->creationOrder, (std::vector<int32_t>{100002, 100001}));

    // Layer order: ascending depth.
    const std::vector<CLayer*> layers = Layers(r);
    ASSERT_EQ(layers.size(), 6u);
    std::vector<int32_t> layerIds;
    for (CLayer* l : layers)
        layerIds.push_back(l->id);
    // The layers were written with ids 10 to 15 and depths 1000, 0, -50, 500, 20 and 30; sorted by
    // depth that gives -50 (12), 0 (11), 20 (14), 30 (15), 500 (13) and 1000 (10).
    EXPECT_EQ(layerIds, (std::vector<int32_t>{12, 11, 14, 15, 13, 10}));
    EXPECT_TRUE(WAD_ContainsPointer(layers[0]->name));
    EXPECT_EQ(layers[0]->hSpeed, 1.5f);

    CLayer* bg = r->GetLayerById(10);
    ASSERT_EQ(bg->elements.count, 1);
    auto* bgElement = static_cast<CLayerBackgroundElement*>(bg->elements.first);
    EXPECT_EQ(bgElement->Kind(), LAYER_ELEMENT_BACKGROUND);
    // Compares addresses, not text: the background element shares its layer's name pointer.
    EXPECT_EQ(bgElement->name, bg->name);
    EXPECT_EQ(bgElement->settings->Sprite(), 7);
    EXPECT_TRUE(bgElement->settings->htiled);
    EXPECT_EQ(bgElement->settings->blend, 0x112233u);
    // The colour word 0x40112233 is split: the low 24 bits are the blend colour and the top byte
    // is alpha, 0x40 / 255, about 0.25.
    EXPECT_FLOAT_EQ(bgElement->settings->alpha, 0x40 / 255.0f);
    EXPECT_EQ(bgElement->settings->ImageIndex(), 2.0f);
    EXPECT_EQ(bgElement->settings->SpeedType(), 1);

    CLayer* inst = r->GetLayerById(11);
    EXPECT_EQ(inst->elements.count, 2);
    EXPECT_EQ(r->GetLayerIdOfInstance(100002), 11);
    EXPECT_EQ(r->FindInstanceElement(100001)->instance, nullptr);  // no instance until the room runs

    CLayer* as = r->GetLayerById(12);
    std::vector<int32_t> kinds;
    for (CLayerElement* e = as->elements.first; e; e = e->next)
        kinds.push_back(e->Kind());
    // Each goes before the room layer's other elements: read in reverse.
    EXPECT_EQ(kinds, (std::vector<int32_t>{9, 6, 8, 4, 7}));
    // Walking back from the last element visits the assets in the order they were written. The
    // static casts from here on rely on the kinds compared just above.
    auto* tile = static_cast<CLayerTileElement*>(as->elements.last);
    EXPECT_TRUE(tile->tileVisible);
    EXPECT_EQ(tile->name, nullptr);
    EXPECT_EQ(tile->x, 4.0f);
    EXPECT_EQ(tile->sprite, 3);
    EXPECT_EQ(tile->left, 16);
    EXPECT_EQ(tile->width, 16);
    EXPECT_EQ(tile->yscale, 2.0f);
    EXPECT_EQ(tile->blend, 0x00FF00u);
    auto* sprite = static_cast<CLayerSpriteElement*>(tile->prev);
    EXPECT_STREQ(sprite->name, "spr_a");
    EXPECT_EQ(sprite->Sprite(), 9);
    EXPECT_EQ(sprite->y, 200.0f);
    EXPECT_EQ(sprite->angle, 45.0f);
    EXPECT_EQ(sprite->SpeedType(), 1);
    auto* sequence = static_cast<CLayerSequenceElement*>(sprite->prev);
    EXPECT_EQ(sequence->sequence, 4);
    EXPECT_EQ(sequence->headPosition, 3.0f);
    auto* particles = static_cast<CLayerParticleElement*>(sequence->prev);
    EXPECT_EQ(particles->systemId, 77);
    EXPECT_EQ(particles->systemAsset, 6);
    EXPECT_FLOAT_EQ(particles->alpha, 0x7F / 255.0f);
    auto* textElement = static_cast<CLayerTextElement*>(particles->prev);
    EXPECT_STREQ(textElement->text, "Hello");
    EXPECT_EQ(textElement->font, 3);
    EXPECT_EQ(textElement->alignment, 0x0102u);
    EXPECT_EQ(textElement->frameWidth, 200.0f);
    EXPECT_TRUE(textElement->wrap);
    EXPECT_EQ(textElement->wrapMode, 2);

    auto* tilemap = static_cast<CLayerTilemapElement*>(r->GetLayerById(13)->elements.first);
    ASSERT_NE(tilemap, nullptr);
    EXPECT_EQ(tilemap->tileSet, 2);
    EXPECT_EQ(tilemap->width, 3);
    std::vector<uint32_t> cells(6);
    // The element holds on to the packed bytes; the cells are unpacked on request into a buffer
    // the caller sizes, here 3 * 2 = 6 words.
    EXPECT_EQ(TileData_Decompress(tilemap->packedCells, tilemap->packedBytes, cells.data(), 6), 6);
    EXPECT_EQ(cells, (std::vector<uint32_t>{5, 5, 5, 5, 6, 7}));

    EXPECT_EQ(r->GetLayerById(14)->elements.count, 0);
    CLayer* fx = r->GetLayerById(15);
    ASSERT_NE(fx->fxInfo, nullptr);
    // This layer has type 6. A type 5 layer that names an effect gets true instead, as the effect
    // property test shows.
    EXPECT_FALSE(fx->fxInfo->singleLayerOnly);
    EXPECT_STREQ(fx->fxInfo->typeName, "_filter_tintfilter");

    // The stored creation order, which the first start of the first room
    // follows.
    EXPECT_EQ(r->creationOrder, (std::vector<int32_t>{100002, 100001}));
    EXPECT_EQ(r->GetLayerIdOfInstance(100002), 11);

    // The next layer made at run time takes an id above the file's.
    EXPECT_GE(r->CreateLayer(0, "late")->id, 16);
}

// Each version adds one part to what is read: layers from 2, the sequence list from 3, the
// creation order from 4. The entry is filled alike for the four cases, so the version number alone
// makes the difference.
TEST_F(RoomChunkTest, EntryVersionsDecideLayersSequencesAndCreationOrder)
{
    struct Case {
        int16_t version;
        bool layers;
        bool sequences;
        bool order;
    };
    const Case cases[] = {{1, false, false, false}, {2, true, false, false}, {3, true, true, false},
                          {4, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Room_ClearTable();
        W::RoomEntry room = Entry("rm", c.version);
        room.instances = {{0, 0, 1, 7}};
        room.creationOrder = {7};
        W::RoomLayer layer;
        layer.name = "l";
        layer.id = 3;
        layer.instanceIds = {7};
        room.layers = {layer};
        room.sequenceCount = 2;
        ASSERT_TRUE(Load({room})) << s_errors;
        CRoom* r = Room_Get(0);
        // The list's indices name no sequence: the layer is made, empty.
        const CLayer* sequences = r->GetLayerByName("Sequence");
        // Version 3 and 4 rooms count two layers, the stored one and the one made for sequences;
        // version 2 has one and version 1 none.
        EXPECT_EQ(r->layerCount, (c.layers ? 1 : 0) + (c.sequences ? 1 : 0));
        EXPECT_EQ(sequences != nullptr, c.sequences);
        if (sequences) {
            EXPECT_EQ(sequences->depth, 0);
            EXPECT_EQ(sequences->elements.count, 0);
        }
        EXPECT_EQ(r->creationOrder.size(), c.order ? 1u : 0u);
    }
}

// Rows that share a name become one parameter with several values, in order of first appearance.
// Eight rows give four parameters: colour, amount with three values, lut and plain. Both texture
// rows are skipped, so that name leaves no parameter at all.
TEST_F(RoomChunkTest, EffectPropertiesGroupByNameAndReadColours)
{
    W::RoomEntry room = Entry("rm", 4);
    W::RoomLayer layer;
    layer.name = "fx";
    layer.id = 1;
    layer.type = 5;
    layer.effectType = "_filter_x";
    layer.properties = {
        {1, "colour", "#FF00FF80"},
        {0, "amount", "0.25"}, {0, "amount", "2"}, {0, "amount", "-1.5"},
        {2, "texture", "noise.png"},  // image files are not parameters
        {2, "texture", ""},           // nor missing values
        {2, "lut", "lut_name"},
        {1, "plain", "FF00FF80"},     // no "#": zeros
    };
    room.layers = {layer};
    ASSERT_TRUE(Load({room})) << s_errors;
    const LayerFxInfo* info = Room_Get(0)->firstLayer->fxInfo;
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->singleLayerOnly);
    ASSERT_EQ(info->paramCount, 4);
    const LayerFxParam& colour = info->params[0];
    EXPECT_STREQ(colour.name, "colour");
    EXPECT_EQ(colour.valueType, LAYER_FX_FLOAT);
    ASSERT_EQ(colour.valueCount, 4);
    const float* c = static_cast<const float*>(colour.values);
    // The digit pairs are read from the last to the first: "#FF00FF80" gives 80, FF, 00, FF, each
    // divided by 255.
    EXPECT_FLOAT_EQ(c[0], 0x80 / 255.0f);
    EXPECT_FLOAT_EQ(c[1], 0xFF / 255.0f);
    EXPECT_FLOAT_EQ(c[2], 0.0f);
    EXPECT_FLOAT_EQ(c[3], 0xFF / 255.0f);
    const LayerFxParam& amount = info->params[1];
    ASSERT_EQ(amount.valueCount, 3);
    EXPECT_EQ(static_cast<const float*>(amount.values)[2], -1.5f);
    const LayerFxParam& lut = info->params[2];
    EXPECT_EQ(lut.valueType, LAYER_FX_TEXTURE);
    EXPECT_STREQ(static_cast<char* const*>(lut.values)[0], "lut_name");
    const float* plain = static_cast<const float*>(info->params[3].values);
    EXPECT_EQ(plain[0] + plain[1] + plain[2] + plain[3], 0.0f);

    LayerFxInfo copy;
    ASSERT_TRUE(copy.CopyFrom(*info));
    EXPECT_EQ(copy.paramCount, 4);
    // The copy must own its value array; the next check shows that the text came along although
    // the storage differs.
    EXPECT_NE(copy.params[2].values, lut.values);
    EXPECT_STREQ(static_cast<char* const*>(copy.params[2].values)[0], "lut_name");
}

TEST_F(RoomChunkTest, PackedTilesStopAtTheCellsAndReportAMismatch)
{
    struct Case {
        std::vector<uint8_t> data;
        // The number of cells the caller has room for, not the number the data holds; the message
        // reports both when they differ.
        int32_t expected;
        std::vector<uint32_t> cells;
        const char* message;  // null: none
    };
    // The mismatches in turn: 0x81 yields 1 + 1 = 2 of 4 cells and the rest keep their zeros; 0x02
    // promises two words but the second has just two of its four bytes, so one counts; 0xFF asks
    // for 127 + 1 = 128, and the message gives that full run although three cells are written.
    const Case cases[] = {
        {{0x83, 5, 0, 0, 0, 0x02, 6, 0, 0, 0, 7, 0, 0, 0}, 6, {5, 5, 5, 5, 6, 7}, nullptr},
        {{0x81, 9, 0, 0, 0}, 4, {9, 9, 0, 0}, "size mismatch got 2 expected 4 - sz=0\n"},
        {{0x02, 1, 0, 0, 0, 2, 0}, 3, {1, 0, 0}, "size mismatch got 1 expected 3 - sz=0\n"},
        // 128 copies of one word into 3 cells: nothing written past them.
        {{0xFF, 4, 0, 0, 0}, 3, {4, 4, 4}, "size mismatch got 128 expected 3 - sz=0\n"},
    };
    for (const Case& c : cases) {
        s_console.clear();
        // Starts at zero so that cells the decoder does not reach can be recognised in the
        // comparison.
        std::vector<uint32_t> cells(size_t(c.expected), 0);
        TileData_Decompress(c.data.data(), c.data.size(), cells.data(), c.expected);
        EXPECT_EQ(cells, c.cells);
        EXPECT_EQ(s_console, c.message ? c.message : "");
    }
}

TEST_F(RoomChunkTest, BadOffsetsFailTheLoadWithTheChunkAndOffset)
{
    struct Case {
        // One list at a time gets an offset far past the small image; the other stays at -1, which
        // the reader must get through for the expected message to name the right list.
        int64_t views;
        int64_t layers;
        const char* what;
    };
    const Case cases[] = {
        {0x7FFFFFF0, -1, "views list lies outside the game data"},
        {-1, 0x7FFFFFF0, "layers list lies outside the game data"},
    };
    for (const Case& c : cases) {
        s_errors.clear();
        Room_ClearTable();
        W::RoomEntry room = Entry("rm", 4);
        room.viewsOverride = c.views;
        room.layersOverride = c.layers;
        EXPECT_FALSE(Load({room}));
        EXPECT_NE(s_errors.find("Error on load\nchunk ROOM at offset "), std::string::npos) << s_errors;
        EXPECT_NE(s_errors.find(c.what), std::string::npos) << s_errors;
    }
}

// A tilemap whose packed cells would begin where the file ends is refused at
// load; cells that are only partly there load, and decode short later.
TEST_F(RoomChunkTest, TileDataWhollyPastTheEndFailsTheLoad)
{
    // Without packed bytes the tile data would start exactly at the end of the file, which is
    // refused. With five bytes it starts inside the file and loads, though 0x81 covers two of the
    // six cells.
    for (const bool partial : {false, true}) {
        SCOPED_TRACE(partial);
        s_errors.clear();
        Room_ClearTable();
        W::RoomEntry room = Entry("rm", 2);
        W::RoomLayer tiles;
        tiles.name = "Tiles";
        tiles.type = 4;
        tiles.tileSet = 0;
        tiles.tilesWide = 3;
        tiles.tilesHigh = 2;
        if (partial)
            tiles.packedTiles = {0x81, 1, 0, 0, 0};
        room.layers = {tiles};
        // The strings first, and the sequence list's count word (which an
        // entry of version 2 does not read) cut off: the room's layer data
        // ends the file.
        W w;
        // Strings written ahead of the rooms leave ROOM as the last chunk; otherwise string data
        // would follow the tiles and their start would not be the end of the file.
        for (const char* text : {"rm", "caption of rm", "Tiles"})
            w.Intern(text);
        w.WriteStrings();
        w.WriteROOM({room});
        m_image = w.Finish();
        const uint8_t* body;
        uint32_t length;
        ASSERT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), "ROOM", &body, &length));
        // Drops the four bytes of the count word. The file size in the header and the chunk's own
        // length are then rewritten below to agree with the shorter image.
        length -= 4;
        m_image.resize(m_image.size() - 4);
        // The outer length leaves out its own 8-byte header, the tag and the length word, and is
        // stored at byte 4.
        const uint32_t form = uint32_t(m_image.size() - 8);
        std::memcpy(m_image.data() + 4, &form, 4);
        W::SetChunkLength(m_image, "ROOM", length);
        // Shrinking a vector does not move its storage, so body is still valid; the check confirms
        // that the chunk now ends exactly where the image does.
        ASSERT_EQ(body + length, m_image.data() + m_image.size());
        // Called directly because the fixture's Load would write a fresh, uncut image.
        const bool loaded = Room_LoadChunk(body, length, m_image.data(), m_image.size(), 14, 60.0f);
        if (partial) {
            EXPECT_TRUE(loaded) << s_errors;
            continue;
        }
        EXPECT_FALSE(loaded);
        // The reported offset is the image size itself, the first position past the last byte.
        EXPECT_NE(s_errors.find("Error on load\nchunk ROOM at offset " + std::to_string(m_image.size())), std::string::npos)
            << s_errors;
        EXPECT_NE(s_errors.find("tilemap of 3 x 2 cells has its data past the end of the game data"), std::string::npos)
            << s_errors;
    }
}

TEST_F(RoomChunkTest, AddAndDuplicateNameNewRoomsByIndex)
{
    std::vector<W::RoomEntry> rooms;
    // Twelve rooms take indices 0 to 11, so the two added rooms get 12 and 13 and the duplicate
    // 14, and the generated names carry those numbers.
    for (int32_t i = 0; i < 12; ++i)
        rooms.push_back(Entry(("rm_" + std::to_string(i)).c_str(), 4));
    W::RoomLayer layer;
    layer.name = "Instances";
    layer.id = 40;
    layer.instanceIds = {5};
    rooms[3].instances = {{0, 0, 1, 5}};
    rooms[3].layers = {layer};
    ASSERT_TRUE(Load(rooms));

    EXPECT_EQ(Room_Add(), 12);
    EXPECT_STREQ(Room_GetName(12), "__newroom12");
    EXPECT_EQ(Room_Get(12)->speed, 30);
    EXPECT_EQ(Room_Add(), 13);

    const int32_t copy = Room_Duplicate(3);
    EXPECT_EQ(copy, 14);
    EXPECT_STREQ(Room_GetName(14), "__newroom14");
    CRoom* dup = Room_Get(copy);
    ASSERT_NE(dup->GetLayerById(40), nullptr);
    EXPECT_EQ(dup->GetLayerById(40)->elements.count, 1);
    // Duplicating copies definitions and layer elements but creates no running instances.
    EXPECT_EQ(dup->active.count, 0);
    ASSERT_NE(dup->instanceDefinitions, nullptr);
    // The duplicate has its own records, so changing one room's definitions leaves the other's
    // alone.
    EXPECT_NE(dup->instanceDefinitions->records[0], Room_Get(3)->instanceDefinitions->records[0]);
    EXPECT_EQ(Room_Duplicate(99), -1);

    // The target comes first: room 0 takes over the content of room 3, including layer 40. An
    // unknown source returns false.
    EXPECT_TRUE(Room_Assign(0, 3));
    EXPECT_EQ(Room_Get(0)->GetLayerById(40)->elements.count, 1);
    EXPECT_FALSE(Room_Assign(0, 99));
}

TEST_F(RoomChunkTest, InstancesFindALayerInGamesWhoseRoomsHaveNone)
{
    // Version-1 rooms never reach the layer builder; the pools are filled
    // at start-up all the same (at least the first batch: an earlier test
    // may have grown them).
    ASSERT_TRUE(Load({Entry("rm_old", 1)}));
    EXPECT_TRUE(LayerPools_Ready());
    EXPECT_GE(InstanceElementPool().FreeCount(), 256);
    CRoom room;
    auto* instance = new CInstance(0.0f, 0.0f, 1, -1, false);
    instance->i_depth = 10.0f;
    room.AddInstance(instance);
    // The room has no layer yet, so placing the instance makes one for it, and the layer count
    // becomes 1.
    room.PlaceInstanceOnLayer(instance);
    EXPECT_TRUE(instance->m_Instflags & INSTANCE_FLAG_ON_LAYER);
    EXPECT_EQ(room.layerCount, 1);
    // The room outlives the instance here, so the instance leaves the layer and then the list
    // before it is deleted; otherwise the room would be left with pointers to freed memory.
    room.RemoveInstanceFromLayer(instance);
    room.RemoveInstance(instance);
    delete instance;
}

}  // namespace
