// The room resource built-ins over rooms that the data writer puts in a
// game data image registered as the loaded file: room_get_info's flags,
// keys and tile decoding (damaged packed data included), and the room
// definition edits, cameras and viewports.
#include "DataWriter.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Json.h"
#include "Files/Code/Code_Object.h"
#include "Files/Function/Function_ResourceRoom.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Function_TestSupport.h"
#include "FuzzSeed.h"

#include <json-c/json.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace {

using W = DataWriter;

// ExpectRef shows how a reference is laid out: the upper 32 bits of v64 hold a tag and the lower
// 32 the index or id. Room 2 is thus 0x1000003 in the high word and 2 in the low one. The tag must
// match as well as the index, since object 0 and room 0 differ in nothing else.
constexpr uint32_t kRoomTag = 0x1000003;
constexpr uint32_t kInstanceTag = 0x4000001;
constexpr uint32_t kObjectTag = 0x1000000;

// Builds one block of packed tile data, a header byte and then its words. The cells that the tests
// expect show how a header is read: with the top bit set, one word is repeated (header & 0x7F) + 1
// times, so 0x87 makes a run of 8; without it, the header is the number of literal words that
// follow, so 0x03 goes with three.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words, uint8_t header)
{
    std::vector<uint8_t> bytes{header};
    // The low byte goes first whatever the byte order of the host, so Words({0x1234}, 0x87) gives
    // the bytes 87 34 12 00 00.
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b)
            bytes.push_back(uint8_t(w >> (8 * b)));
    return bytes;
}

// The size is fixed at 4 by 2, so packed data for one of these layers has to describe exactly 8
// cells to be well formed. Load breaks this on purpose in one layer of the second room.
W::RoomLayer Tilemap(const char* name, int32_t id, int32_t depth, std::vector<uint8_t> packed)
{
    W::RoomLayer l;
    l.name = name;
    l.id = id;
    // Load picks the layers to seed the fuzz target by this value, so a tilemap with another type
    // would be left out of the seeds.
    l.type = 4;
    l.depth = depth;
    l.tileSet = 2;
    l.tilesWide = 4;
    l.tilesHigh = 2;
    l.packedTiles = std::move(packed);
    return l;
}

// SetUp empties the global tables, Load writes two rooms into m_image and loads them from there,
// and the static helpers call the built-ins and take their results apart. A test calls Load before
// it touches Room_Get or a room reference. The loaded tilemaps point into m_image, so those bytes
// have to stay where they are until TearDown has freed the rooms.
class RoomBuiltinTest : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        // Index is negative for a name that is not registered. Asking first keeps later tests in
        // the same process from registering the built-ins again.
        if (Index("path_add") < 0)
            Resource_RegisterFunctions();
        // Until the resource table lists them.
        if (Index("room_get_info") < 0)
            Resource_RegisterFunctions();
        // These tables outlive a fixture object. Tests depend on the indices starting afresh: with
        // two rooms loaded, room_add has to return 2 and room_duplicate 3.
        Room_ClearTable();
        Object_FreeAll();
        CameraManager_Reset();
        s_console.clear();
        // The lambda captures nothing and so can reach only static storage, which is why s_console
        // is a static member and is emptied by hand for each test.
        Console_SetSink([](unsigned char, const char* text) { s_console += text; });
    }
    // The order follows who points at whom. The current room is unset before m_running is deleted,
    // the definitions go before the code object that one of them may name, and the image is
    // unregistered while m_image still exists.
    void TearDown() override
    {
        Room_SetCurrent(nullptr, -1);
        delete m_running;
        Room_FreeDefinitionTable();
        Room_ClearNames();
        delete m_code;
        WAD_SetImage(nullptr, 0);
        Object_FreeAll();
        CameraManager_Reset();
        Console_SetSink(nullptr);
        BuiltinTest::TearDown();
    }

    // rm_info: two views, two stored instances, layers of every asset kind,
    // a background with an effect and a 4 x 2 tilemap of one run of 8.
    // rm_bad: a run past the cells, and a literal that the tests cut.
    void Load()
    {
        // Added before the rooms are written because its index is stored in the first instance,
        // from which room_get_info later finds the name obj_a again.
        const int32_t object = Object_Add("obj_a")->m_index;
        std::vector<W::RoomEntry> rooms(2);
        W::RoomEntry& r = rooms[0];
        r.name = "rm_info";
        r.width = 800;
        r.height = 600;
        r.persistent = 1;
        r.flags = 1 | 2;
        r.physics = 1;
        r.gravityX = 3.0f;
        r.gravityY = 9.0f;
        r.pixelsToMetres = 0.25f;
        r.views.resize(2);
        // The values all differ, so a key that is filled from the wrong field shows up when the
        // view is compared key by key. View 0 keeps the writer's defaults.
        r.views[1] = {1, 10, 20, 320, 240, 5, 6, 300, 200, 8, 9, 2, 3, 100123};
        r.instances = {{16, 32, object, 100001, -1, 2.0f, 3.0f, 0.5f, 4, 0xFF00FF00u, 90.0f, -1},
                       {48, 64, 7, 100002}};
        W::RoomLayer instances;
        instances.name = "Instances";
        instances.id = 1;
        instances.instanceIds = {100001, 100002};
        W::RoomLayer background;
        background.name = "Background";
        background.id = 2;
        background.type = 1;
        background.depth = 100;
        background.background = {1, 0, 3, 1, 0, 1, 0x80112233u, W::FloatWord(2.0f), W::FloatWord(0.5f), 1};
        background.effectType = "_filter_tint";
        // Three properties under two names: the result has two parameters, where "amount" gathers
        // the values 0.5 and 1 in this order and "tex" has just "noise".
        background.properties = {{0, "amount", "0.5"}, {0, "amount", "1"}, {2, "tex", "noise"}};
        W::RoomLayer assets;
        assets.name = "Assets";
        assets.id = 3;
        assets.type = 3;
        assets.depth = -100;
        // Each of the five lists holds another kind of asset and comes back under its own element
        // type: list 0 as 7, list 1 as 4, list 2 as 8, list 3 as 6 and list 4 as 9. The element
        // checks look them up by these numbers.
        assets.assets[0] = {{"", {1, 2, 5, 4, 8, 16, 16, 0, 0, W::FloatWord(1.0f), W::FloatWord(1.0f), 0xFF0000FFu},
                             ""}};
        assets.assets[1] = {{"spr", {9, 100, 200, W::FloatWord(1.0f), W::FloatWord(1.0f), 0xFFFFFFFFu,
                                     W::FloatWord(1.0f), 1, W::FloatWord(0.0f), W::FloatWord(45.0f)},
                             ""}};
        assets.assets[2] = {{"seq", {4, 7, 8, W::FloatWord(1.0f), W::FloatWord(1.0f), 0xFFFFFFFFu,
                                     W::FloatWord(1.5f), 1, W::FloatWord(3.75f), 0},
                             ""}};
        assets.assets[3] = {{"ps", {77, 6, 1, 2, W::FloatWord(1.0f), W::FloatWord(1.0f), 0x7F00FF00u, 0}, ""}};
        // The words start at zero and only a few are set. Those at 10, 12 and 13 are read back as
        // the two alignments, the line spacing and the paragraph spacing.
        std::vector<uint32_t> text(19, 0);
        text[2] = 3;
        text[10] = 0x0102;
        text[12] = W::FloatWord(1.5f);
        text[13] = W::FloatWord(2.5f);
        assets.assets[4] = {{"txt", text, "Hello"}};
        r.layers = {instances, background, assets, Tilemap("Tiles", 4, 50, Words({0x1234}, 0x87))};

        W::RoomEntry& bad = rooms[1];
        bad.name = "rm_bad";
        // Header 0x8F asks for a run of 16 in a layer of 8 cells. The "Cut" layer is sound as
        // written, a header and 32 bytes for 8 literal words, and becomes damaged only when a test
        // registers a shorter image.
        bad.layers = {Tilemap("Overrun", 11, 0, Words({5}, 0x8F)),
                      Tilemap("Cut", 12, 10, Words({1, 2, 3, 4, 5, 6, 7, 8}, 0x08))};
        W w;
        w.WriteROOM(rooms);
        // Kept in the fixture before the chunk is looked up, because body points into these bytes,
        // and so does each tilemap's packedCells after loading.
        m_image = w.Finish();
        const uint8_t* body;
        uint32_t length;
        ASSERT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), "ROOM", &body, &length));
        ASSERT_TRUE(Room_LoadChunk(body, length, m_image.data(), m_image.size(), 14, 60.0f));
        // The packed tiles of the writer-made rooms seed the fuzz target.
        for (const W::RoomEntry& entry : rooms)
            for (const W::RoomLayer& layer : entry.layers)
                if (layer.type == 4) {
                    // The width is passed separately and goes in front, so the 4 by 2 run of
                    // 0x1234 becomes the input 04 02 87 34 12 00 00. The decoder test below builds
                    // its seeds in the same layout.
                    std::string seed(1, char(layer.tilesHigh));
                    seed.append(layer.packedTiles.begin(), layer.packedTiles.end());
                    FuzzSeed_Write("RoomTiles", char(layer.tilesWide), seed);
                }
    }

    // After the room, the first three flags choose views, instances and layers, the third being
    // layers. The fourth chooses the elements of layers, the fifth the tiles of elements, and the
    // sixth asks for the running room. A flag that is left out or undefined takes its default,
    // which is why the lists may be short.
    static RValue Info(std::vector<RValue> args) { return Call("room_get_info", std::move(args)); }
    static RValue R(double d) { return RValue::Real(d); }
    static RValue B(bool b) { return RValue::Bool(b); }
    static RValue U() { return RValue::Undefined(); }
    static RValue Room(int32_t i) { return RValue::Ref(kRoomTag, i); }

    // Returns a pointer to the struct's own slot, or null for a missing key, so that tests can
    // check that a part was left out. A value that is no struct fails the test and gives null too,
    // instead of being read as an object.
    static const RValue* Member(const RValue& s, const char* key)
    {
        EXPECT_EQ(s.Kind(), uint32_t(VALUE_OBJECT)) << key;
        return s.Kind() == VALUE_OBJECT ? s.obj->FindSlotByName(key) : nullptr;
    }
    static double Num(const RValue& s, const char* key)
    {
        const RValue* v = Member(s, key);
        EXPECT_NE(v, nullptr) << key;
        return v ? v->AsReal() : -12345.0;
    }
    static const RValue& Item(const RValue& array, int32_t i) { return *array.arr->ItemAt(i); }
    // A missing key or a value of another kind gives -1, which keeps it apart from an empty array.
    // A loop up to this length then runs no rounds.
    static int32_t Length(const RValue* array) { return array && array->Kind() == VALUE_ARRAY ? array->arr->length : -1; }
    static std::string Json(const RValue& v)
    {
        json_object* tree = Struct_ToJsonObject(v.obj);
        // The text belongs to the JSON tree, so it is copied into a string before the put below
        // releases the tree.
        std::string text = json_object_to_json_string(tree);
        json_object_put(tree);
        return text;
    }
    static std::string Name(const RValue& room)
    {
        const RValue name = Call("room_get_name", {room});
        return Value_StringText(&name);
    }
    static int32_t OwnKeys(const RValue& s) { return s.obj->varMap ? s.obj->varMap->used : 0; }
    // Searches by name so that the tests do not depend on the order in which the layers are
    // listed.
    static const RValue& LayerNamed(const RValue& info, const char* name)
    {
        const RValue* layers = Member(info, "layers");
        for (int32_t i = 0; i < Length(layers); ++i)
            if (Value_StringText(Member(Item(*layers, i), "name")) == std::string(name))
                return Item(*layers, i);
        ADD_FAILURE() << "no layer " << name;
        return Item(*layers, 0);
    }
    // Reads the tiles of the layer's first element. The kind of each cell is checked before v64 is
    // taken, because v64 is the cell's value only for an integer and would be mere bits for a
    // real.
    static std::vector<int64_t> Tiles(const RValue& layer)
    {
        const RValue* tiles = Member(Item(*Member(layer, "elements"), 0), "tiles");
        std::vector<int64_t> out;
        for (int32_t i = 0; i < Length(tiles); ++i) {
            EXPECT_EQ(Item(*tiles, i).Kind(), uint32_t(VALUE_INT64));
            out.push_back(Item(*tiles, i).v64);
        }
        return out;
    }
    static void ExpectRef(const RValue& v, uint32_t tag, int32_t index)
    {
        ASSERT_EQ(v.Kind(), uint32_t(VALUE_REF));
        EXPECT_EQ(uint32_t(uint64_t(v.v64) >> 32), tag);
        // The low half is read as signed, so 0xFFFFFFFF compares equal to the -1 that a failed
        // call puts in its reference.
        EXPECT_EQ(int32_t(v.v64 & 0xFFFFFFFF), index);
    }

    static inline std::string s_console;
    std::vector<uint8_t> m_image;
    // Owned by the fixture instead of the test body, so that TearDown still deletes it when a
    // failed ASSERT leaves the test early. It stays null in the tests that need no running room.
    CRoom* m_running = nullptr;
    CCode* m_code = nullptr;
};

TEST_F(RoomBuiltinTest, InfoFlagsChooseTheParts)
{
    Load();
    // Code index 7 is reported as creationCode 100007, that is 100000 + 7. Without a code object
    // the key is still there and holds -1.
    m_code = new CCode(7, 0);
    Room_Get(0)->creationCode = m_code;

    const RValue full = Info({Room(0)});
    for (const char* key : {"views", "instances", "layers"})
        EXPECT_NE(Member(full, key), nullptr) << key;
    // Load gives the writer two views, but a loaded room has eight, numbered 0 to 7.
    EXPECT_EQ(Length(Member(full, "views")), 8);
    EXPECT_EQ(Length(Member(full, "instances")), 2);
    EXPECT_EQ(Length(Member(full, "layers")), 4);
    EXPECT_EQ(Tiles(LayerNamed(full, "Tiles")), std::vector<int64_t>(8, 0x1234));
    // Six undefined flags are the one-argument call.
    EXPECT_EQ(Json(Info({Room(0), U(), U(), U(), U(), U(), U()})), Json(full));

    const RValue bare = Info({Room(0), B(false), B(false), B(false)});
    // Equal to the number of entries in roomKeys, so the count also proves that views, instances
    // and layers are absent and not just empty.
    EXPECT_EQ(OwnKeys(bare), 10);
    const std::pair<const char*, double> roomKeys[] = {
        {"width", 800},         {"height", 600},         {"persistent", 1},          {"creationCode", 100007},
        {"physicsWorld", 1},    {"physicsGravityX", 3},  {"physicsGravityY", 9},     {"physicsPixToMeters", 0.25},
        {"enableViews", 1},     {"clearViewportBackground", 1},
    };
    for (const auto& [key, value] : roomKeys)
        EXPECT_EQ(Num(bare, key), value) << key;
    Room_Get(0)->creationCode = nullptr;
    EXPECT_EQ(Num(Info({Room(0), B(false), B(false), B(false)}), "creationCode"), -1.0);

    // Layers without elements; elements without tiles.
    const RValue noElements = Info({Room(0), B(false), B(false), B(true), B(false)});
    EXPECT_EQ(Member(LayerNamed(noElements, "Tiles"), "elements"), nullptr);
    const RValue noTiles = Info({Room(0), B(false), B(false), B(true), B(true), B(false)});
    EXPECT_EQ(Member(Item(*Member(LayerNamed(noTiles, "Tiles"), "elements"), 0), "tiles"), nullptr);
    EXPECT_TRUE(s_console.empty()) << s_console;
    EXPECT_TRUE(Reports().empty());
}

TEST_F(RoomBuiltinTest, InfoKeysOfViewsLayersElementsAndInstances)
{
    Load();
    const RValue info = Info({Room(0)});
    const RValue& view = Item(*Member(info, "views"), 1);
    const std::pair<const char*, double> viewKeys[] = {
        {"visible", 1}, {"xview", 10}, {"yview", 20},  {"wview", 320},  {"hview", 240},  {"xport", 5},
        {"yport", 6},   {"wport", 300}, {"hport", 200}, {"hborder", 8}, {"vborder", 9},  {"hspeed", 2},
        {"vspeed", 3},  {"cameraID", double(Room_Get(0)->views[1].cameraId)},
    };
    for (const auto& [key, value] : viewKeys)
        EXPECT_EQ(Num(view, key), value) << key;
    // The followed value as a reference encoding: an instance id here, the
    // object -1 in an unused view.
    EXPECT_EQ(Member(view, "object")->Kind(), uint32_t(VALUE_INT64));
    // For 100123, which is 0x1871B, the whole value is 0x040000010001871B.
    EXPECT_EQ(uint64_t(Member(view, "object")->v64), (uint64_t(kInstanceTag) << 32) | 100123u);
    EXPECT_EQ(uint64_t(Member(Item(*Member(info, "views"), 0), "object")->v64),
              (uint64_t(kObjectTag) << 32) | 0xFFFFFFFFu);

    const RValue& background = LayerNamed(info, "Background");
    EXPECT_EQ(Num(background, "depth"), 100);
    EXPECT_EQ(Num(background, "beginScript"), -1);
    EXPECT_EQ(Num(background, "endScript"), -1);
    EXPECT_EQ(Num(background, "effect"), -1);
    const RValue* fx = Member(background, "effectInfo");
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(Value_StringText(Member(*fx, "name")), std::string("_filter_tint"));
    const RValue* params = Member(*fx, "effectParams");
    ASSERT_EQ(Length(params), 2);
    const RValue* amounts = Member(Item(*params, 0), "values");
    ASSERT_EQ(Length(amounts), 2);
    EXPECT_EQ(Item(*amounts, 1).AsReal(), 1.0);
    EXPECT_EQ(Value_StringText(&Item(*Member(Item(*params, 1), "values"), 0)), std::string("noise"));
    EXPECT_EQ(Member(LayerNamed(info, "Tiles"), "effectInfo"), nullptr);
    const RValue& bg = Item(*Member(background, "elements"), 0);
    EXPECT_EQ(Num(bg, "type"), 1);
    // The colour word 0x80112233 is split in two: the low 24 bits become blendColour, and the top
    // byte becomes blendAlpha, 128 / 255 or about 0.502.
    EXPECT_EQ(Num(bg, "blendColour"), 0x112233);
    EXPECT_FLOAT_EQ(Num(bg, "blendAlpha"), 0x80 / 255.0f);
    EXPECT_EQ(Num(bg, "speed_type"), 1);

    const RValue* elements = Member(LayerNamed(info, "Assets"), "elements");
    ASSERT_EQ(Length(elements), 5);
    // Keyed by type so that the checks do not depend on the order in which the five asset lists
    // are put together.
    std::map<int, const RValue*> byKind;
    for (int32_t i = 0; i < 5; ++i)
        byKind[int(Num(Item(*elements, i), "type"))] = &Item(*elements, i);
    const RValue& text = *byKind[9];
    EXPECT_EQ(Num(text, "line_spacing"), 1.5);
    EXPECT_EQ(Num(text, "paragraph_spacing"), 2.5);
    // Both alignments come from the one word 0x0102: its low byte 2 is the horizontal one and the
    // next byte 1 the vertical one.
    EXPECT_EQ(Num(text, "h_align"), 2);
    EXPECT_EQ(Num(text, "v_align"), 1);
    EXPECT_EQ(Value_StringText(Member(text, "text")), std::string("Hello"));
    EXPECT_EQ(Value_StringText(Member(text, "name")), std::string("txt"));
    const RValue& sequence = *byKind[8];
    EXPECT_EQ(Num(sequence, "speedType"), 1);
    EXPECT_EQ(Num(sequence, "head_position"), 3);  // truncated
    EXPECT_EQ(Num(sequence, "image_speed"), 1.5);
    EXPECT_EQ(Member(*byKind[7], "name"), nullptr);  // old-style tiles have none
    EXPECT_EQ(Num(*byKind[7], "xo"), 4);
    EXPECT_EQ(Num(*byKind[7], "image_alpha"), 1);
    EXPECT_EQ(Num(*byKind[4], "image_angle"), 45);
    EXPECT_EQ(Num(*byKind[6], "blend"), 0xFF00);

    const RValue* instances = Member(info, "instances");
    const RValue& first = Item(*instances, 0);
    EXPECT_EQ(Value_StringText(Member(first, "object_index")), std::string("obj_a"));
    EXPECT_EQ(Num(first, "creation_code"), -1);
    EXPECT_EQ(Num(first, "pre_creation_code"), -1);
    EXPECT_EQ(Num(first, "yscale"), 3);
    EXPECT_EQ(Num(first, "colour"), double(0xFF00FF00u));
    ExpectRef(*Member(first, "id"), kInstanceTag, 100001);
    // Object 7 is not in the table.
    EXPECT_EQ(Member(Item(*instances, 1), "object_index")->Kind(), uint32_t(VALUE_UNDEFINED));
    const RValue* instanceElements = Member(LayerNamed(info, "Instances"), "elements");
    // A set, because the order of the instances within the layer is not part of what is tested.
    std::set<int64_t> ids;
    for (int32_t i = 0; i < Length(instanceElements); ++i)
        ids.insert(Member(Item(*instanceElements, i), "inst_id")->v64);
    EXPECT_EQ(ids, (std::set<int64_t>{int64_t(uint64_t(kInstanceTag) << 32 | 100001),
                                      int64_t(uint64_t(kInstanceTag) << 32 | 100002)}));
}

TEST_F(RoomBuiltinTest, InfoOfTheRunningRoom)
{
    Load();
    m_running = new CRoom();
    // The live room starts as a copy of the definition and then gets a fifth layer and one changed
    // cell. These differences tell which of the two rooms a result was built from.
    m_running->CopyRoom(Room_Get(0), false, false);
    CLayer* added = m_running->CreateLayer(-500, "Runtime");
    m_running->AddElementToLayer(added, LayerElement_NewSprite(), false);
    auto* tilemap = static_cast<CLayerTilemapElement*>(m_running->GetLayerByName("Tiles")->elements.first);
    ASSERT_NE(tilemap->cells, nullptr);
    tilemap->cells[5] = 0x80000007u;  // flag bits kept as they are
    Room_SetCurrent(m_running, 0);

    const RValue running = Info({Room(0), U(), U(), U(), U(), U(), B(true)});
    EXPECT_EQ(Length(Member(running, "layers")), 5);
    EXPECT_EQ(Num(Item(*Member(LayerNamed(running, "Runtime"), "elements"), 0), "type"), 4);
    std::vector<int64_t> expected(8, 0x1234);
    // The cell is widened as unsigned, so the expected value is 2147483655 and not a negative
    // number.
    expected[5] = 0x80000007;
    EXPECT_EQ(Tiles(LayerNamed(running, "Tiles")), expected);
    // Without the flag, or for another index, the definition.
    EXPECT_EQ(Length(Member(Info({Room(0)}), "layers")), 4);
    // The current room now has index 1 while room 0 is asked for, so the flag alone must not be
    // enough to read the live room.
    Room_SetCurrent(m_running, 1);
    EXPECT_EQ(Length(Member(Info({Room(0), U(), U(), U(), U(), U(), B(true)}), "layers")), 4);
}

TEST_F(RoomBuiltinTest, InfoOfDamagedTileDataAndMissingRooms)
{
    Load();
    s_console.clear();
    const RValue bad = Info({Room(1)});
    EXPECT_EQ(Tiles(LayerNamed(bad, "Overrun")), std::vector<int64_t>(8, 5));
    EXPECT_EQ(Tiles(LayerNamed(bad, "Cut")), (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_NE(s_console.find("malformed tile data in room rm_bad, layer Overrun"), std::string::npos) << s_console;
    // One line break means one message: both layers were decoded, and the intact "Cut" layer added
    // nothing.
    EXPECT_EQ(std::count(s_console.begin(), s_console.end(), '\n'), 1);

    // The file image ends inside the literal: three whole words and no more.
    s_console.clear();
    auto* cut = static_cast<CLayerTilemapElement*>(Room_Get(1)->GetLayerByName("Cut")->elements.first);
    // The new length is the offset of the packed data plus 1 byte of header, 12 bytes for three
    // words and 2 bytes of the fourth. That half word must not be used, so cells 3 to 7 stay 0.
    WAD_SetImage(m_image.data(), uint64_t(cut->packedCells - m_image.data()) + 1 + 12 + 2);
    EXPECT_EQ(Tiles(LayerNamed(Info({Room(1)}), "Cut")), (std::vector<int64_t>{1, 2, 3, 0, 0, 0, 0, 0}));
    EXPECT_NE(s_console.find("layer Cut: 3 of 8 cells decoded"), std::string::npos) << s_console;
    WAD_SetImage(m_image.data(), m_image.size());

    // Damaged tile data is told on the console only. A room index outside the table is what makes
    // a report, checked next.
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(Info({Room(9)}).Kind(), uint32_t(VALUE_UNDEFINED));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("invalid reference to (room) - requested 9 max is 2"), std::string::npos)
        << Reports()[0];
}

TEST(RoomTiles, DecodeStopsAtTheCellsAndTheBytes)
{
    // The cells are the complete expected result, with the zeros that stand where decoding stopped
    // early. wellFormed is checked twice, as the return value and as the absence of a console
    // message.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int64_t width, height;
        std::vector<int64_t> cells;
        bool wellFormed;
    };
    const std::vector<uint8_t> literal3 = Words({1, 2, 3}, 0x03);
    // Two blocks in a row, a run of two nines and then three literal words, to show that decoding
    // goes on to the next header until the 5 cells are full.
    std::vector<uint8_t> mixed = Words({9}, 0x81);
    for (uint8_t b : literal3)
        mixed.push_back(b);
    // A width or height of zero or less gives an empty array and counts as well formed, although
    // bytes are present. 70000 by 70000 is 4,900,000,000 cells, more than a 32-bit length can
    // hold, so it is refused with an empty array before any cell is made.
    const Case cases[] = {
        {"one run", Words({7}, 0x83), 2, 2, {7, 7, 7, 7}, true},
        {"run and literal", mixed, 5, 1, {9, 9, 1, 2, 3}, true},
        {"run past the cells", Words({7}, 0xFF), 2, 1, {7, 7}, false},
        {"literal past the cells", literal3, 2, 1, {1, 2}, false},
        {"repeat word cut", {0x85, 1, 0}, 2, 1, {0, 0}, false},
        {"no data", {}, 1, 2, {0, 0}, false},
        {"no cells", Words({7}, 0x83), 0, 5, {}, true},
        {"negative size", Words({7}, 0x83), -3, 5, {}, true},
        {"past the array", Words({7}, 0x83), 70000, 70000, {}, false},
    };
    for (const Case& c : cases) {
        // The fuzz target's input: width and height bytes, then the cell data.
        std::string seed(1, char(c.height & 0xFF));
        seed.append(c.bytes.begin(), c.bytes.end());
        FuzzSeed_Write("RoomTiles", char(c.width & 0xFF), seed);
        std::string console;
        static std::string* sink;
        // Set again in each round because console is a new string every time. The sink is removed
        // after the call, before that string goes out of scope.
        sink = &console;
        Console_SetSink([](unsigned char, const char* text) { *sink += text; });
        RValue tiles;
        const uint8_t none = 0;  // packed data of no bytes still lies somewhere
        EXPECT_EQ(RoomInfo_MakeTiles(&tiles, c.bytes.empty() ? &none : c.bytes.data(), c.bytes.size(), nullptr, c.width, c.height, "rm", "L"),
                  c.wellFormed)
            << c.what;
        Console_SetSink(nullptr);
        std::vector<int64_t> cells;
        for (int32_t i = 0; i < tiles.arr->length; ++i)
            cells.push_back(tiles.arr->items[i].v64);
        EXPECT_EQ(cells, c.cells) << c.what;
        EXPECT_EQ(console.empty(), c.wellFormed) << c.what << ": " << console;
        if (!c.wellFormed) {
            EXPECT_NE(console.find("room rm, layer L"), std::string::npos) << c.what;
        }
    }
}

TEST_F(RoomBuiltinTest, CamerasAndViewports)
{
    Load();
    EXPECT_EQ(CallReal("room_get_camera", {Room(0), R(8)}), -1.0);
    Call("room_set_camera", {Room(0), R(7), R(42)});
    EXPECT_EQ(CallReal("room_get_camera", {Room(0), R(7)}), 42.0);
    Call("room_set_camera", {Room(0), R(8), R(42)});  // no view 8: nothing

    // Returns five numbers: visible, x, y, width and height. A missing view or room gives five
    // zeros, not an empty array, and of the two only the missing room is reported.
    auto viewport = [](RValue r, double view) {
        RValue a = Call("room_get_viewport", {r, R(view)});
        std::vector<double> values;
        for (int32_t i = 0; i < Length(&a); ++i)
            values.push_back(Item(a, i).AsReal());
        return values;
    };
    EXPECT_EQ(viewport(Room(0), -1), std::vector<double>(5, 0.0));
    EXPECT_EQ(viewport(Room(0), 1), (std::vector<double>{1, 5, 6, 300, 200}));
    Call("room_set_viewport", {Room(0), R(2), B(true), R(1), R(2), R(3), R(4)});
    EXPECT_EQ(viewport(Room(0), 2), (std::vector<double>{1, 1, 2, 3, 4}));
    EXPECT_TRUE(Reports().empty());
    // A strict room argument outside the table is reported; the result is the missing room's.
    EXPECT_EQ(viewport(Room(5), 1), std::vector<double>(5, 0.0));
    EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(RoomBuiltinTest, DefinitionsMadeCopiedAndEdited)
{
    Load();
    CCamera* camera = CCameraManager::CreateCamera();
    // Set on the source so that the copy can be told apart: if the duplicate shared this camera,
    // the flag would still be true when it is read through room 3.
    camera->roomOwned = true;
    Room_Get(0)->views[3].cameraId = camera->id;

    const RValue added = Call("room_add", {});
    ExpectRef(added, kRoomTag, 2);
    EXPECT_EQ(Name(added), std::string("__newroom2"));

    const RValue copy = Call("room_duplicate", {Room(0)});
    ExpectRef(copy, kRoomTag, 3);
    EXPECT_EQ(Name(copy), std::string("__newroom3"));
    CCamera* copied = CCameraManager::GetCamera(Room_Get(3)->views[3].cameraId);
    ASSERT_NE(copied, nullptr);
    EXPECT_FALSE(copied->roomOwned);
    EXPECT_EQ(Length(Member(Info({copy}), "layers")), 4);
    EXPECT_TRUE(Reports().empty());
    ExpectRef(Call("room_duplicate", {Room(40)}), kRoomTag, -1);
    EXPECT_EQ(Reports().size(), 1u);

    ClearReports();
    // Room 2 is the room in added, so the edits further down work on a room that now has the
    // content of rm_bad.
    Call("room_assign", {Room(2), Room(1)});
    EXPECT_EQ(Length(Member(Info({Room(2)}), "layers")), 2);
    EXPECT_TRUE(Reports().empty());
    Call("room_assign", {Room(2), Room(50)});
    ASSERT_FALSE(Reports().empty());
    // The last report is checked and not the count, so that a report made earlier during the same
    // call does not matter.
    EXPECT_EQ(Reports().back(), "Error assigning a room.");

    ClearReports();
    Call("room_set_width", {added, R(123)});
    Call("room_set_height", {added, R(45)});
    Call("room_set_persistent", {added, B(true)});
    Call("room_set_view_enabled", {added, B(true)});
    // The x of 10.5 is stored as the whole number 10, as read back below. The last argument is
    // object 0, the obj_a that Load added.
    const RValue id = Call("room_instance_add", {added, R(10.5), R(20), R(0)});
    ASSERT_EQ(id.Kind(), uint32_t(VALUE_REF));
    const RValue edited = Info({added});
    EXPECT_EQ(Num(edited, "width"), 123);
    EXPECT_EQ(Num(edited, "height"), 45);
    EXPECT_EQ(Num(edited, "persistent"), 1);
    EXPECT_EQ(Num(edited, "enableViews"), 1);
    const RValue* instances = Member(edited, "instances");
    ASSERT_EQ(Length(instances), 1);
    EXPECT_EQ(Num(Item(*instances, 0), "x"), 10);
    EXPECT_EQ(Member(Item(*instances, 0), "id")->v64, id.v64);
    Call("room_instance_clear", {added});
    EXPECT_EQ(Length(Member(Info({added}), "instances")), 0);
    EXPECT_TRUE(Reports().empty());
    ExpectRef(Call("room_instance_add", {Room(60), R(0), R(0), R(0)}), kInstanceTag, -1);

    ClearReports();
    // The last value has index 0, which is a room in the table, but carries the object tag, so the
    // tag has to be checked before the index is used.
    for (RValue v : {U(), R(-1), R(99), RValue::Ref(kObjectTag, 0)})
        EXPECT_EQ(CallReal("room_exists", {v}), 0.0);
    EXPECT_EQ(CallReal("room_exists", {Room(1)}), 1.0);
    EXPECT_EQ(Name(R(99)), std::string("<undefined>"));
    EXPECT_TRUE(Reports().empty());
}

}  // namespace
