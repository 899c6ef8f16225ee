// Shared fixture of the collision, tilemap, instance and activation
// built-in tests: a current room with two objects whose sprite is an 8 x 8
// box, instances placed by hand, every report recorded, and a tilemap of
// 16 x 16 tiles on a layer whose tile set sprite carries a precise mask.
#pragma once

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Function/Function_GameCollision.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Background/Background_Main.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Deferred.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "StateReset.h"

inline std::vector<std::string>& GameReports()
{
    static std::vector<std::string> reports;
    return reports;
}

// Tile set sprite columns: 0 clear, 1 solid, 2 left half solid, 3 top half
// solid. Tile index t shows column t (one frame per tile).
constexpr int32_t kTile = 16;
constexpr uint32_t TILE_SOLID = 1, TILE_LEFT = 2, TILE_TOP = 3;

class GameFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestState_ResetAll();
        GameReports().clear();
        m_hook = Error_SetHook([](const char* text) { GameReports().emplace_back(text); });
        LayerPools_Init();
        Object_FreeAll();
        Sprite_FreeTable();
        Background_ClearTable();
        m_sprite = Sprite_AddEmpty(nullptr);
        CSprite* s = Sprite_Get(m_sprite);
        s->frameCount = 1;
        s->width = s->height = 8;
        s->bboxRight = 7;
        s->bboxBottom = 7;
        m_a = Object_Add("obj_a");
        m_b = Object_Add("obj_b");
        for (CObject* o : {m_a, m_b})
            o->m_spriteindex = m_sprite;
        Room_SetCurrent(&m_room, 0);
        Collision_ClearTrees();
        Object_SetCollisionKeepAll(0);
    }
    void TearDown() override
    {
        Run_ResetDeferred();
        for (RoomInstanceList* list : {&m_room.active, &m_room.deactivated})
            while (CInstance* i = list->head) {
                m_room.RemoveInstance(i);
                Room_ReleaseInstance(i);
            }
        m_instances.clear();
        m_room.ClearLayers();
        TestState_ResetAll();
        Collision_ClearTrees();
        InstanceMap_FreeAll();
        Object_FreeAll();
        Sprite_FreeTable();
        Background_ClearTable();
        Error_SetHook(m_hook);
    }

    static const std::vector<std::string>& Reports() { return GameReports(); }
    static void ClearReports() { GameReports().clear(); }

    CInstance* Place(CObject* object, float x, float y)
    {
        auto* i = new CInstance(x, y, 100000 + m_nextId++, object->m_index, true);
        i->m_Instflags |= INSTANCE_FLAG_ACTIVE;  // created: clean-up may run
        InstanceMap_Add(i);
        m_room.AddInstance(i);
        Collision_RefreshInstance(i);
        m_instances.push_back(i);
        return i;
    }
    static RValue Ref(const CInstance* i) { return RValue::Ref(REF_TAG_INSTANCE, i->i_id); }
    static RValue Num(double d) { return RValue::Real(d); }
    static RValue Array(std::vector<RValue> values)
    {
        RValue a;
        Value_MakeArray(&a);
        int32_t k = 0;
        for (RValue& v : values)
            ValueArray_Put(&a, &v, nullptr, k++);
        return a;
    }

    // ---- Tilemaps ----

    // The tile set sprite (4 tile columns), precise or not, and its mask.
    int32_t MakeTileSprite(bool precise)
    {
        const int32_t id = Sprite_AddEmpty("tiles");
        CSprite* s = Sprite_Get(id);
        s->frameCount = 1;
        s->width = 4 * kTile;
        s->height = kTile;
        s->bboxRight = float(s->width - 1);
        s->bboxBottom = float(kTile - 1);
        s->maskKind = precise ? SPRITE_COLLISION_PRECISE : SPRITE_COLLISION_RECTANGLE;
        const int32_t stride = (s->width + 7) / 8;
        m_mask.assign(size_t(stride) * kTile, 0);
        for (int32_t y = 0; y < kTile; ++y)
            for (int32_t x = 0; x < kTile; ++x) {
                SetMaskBit(stride, kTile + x, y);
                if (x < kTile / 2)
                    SetMaskBit(stride, 2 * kTile + x, y);
                if (y < kTile / 2)
                    SetMaskBit(stride, 3 * kTile + x, y);
            }
        m_maskFrame = FrameMask{int32_t(m_mask.size()), m_mask.data()};
        s->masks = &m_maskFrame;  // the fixture's: not owned by the sprite
        s->maskCount = 1;
        s->masksBuilt = false;
        return id;
    }
    // A tile set over that sprite: four tiles, one frame each (t shows t).
    int32_t MakeTileSet(int32_t sprite)
    {
        CBackground set;
        set.tileWidth = set.tileHeight = kTile;
        set.tileCount = 4;
        set.framesPerTile = 1;
        set.animation = kIdentity;
        set.sprite = sprite;
        return Background_Add(set);
    }
    // A width x height tilemap at (x, y) on a layer offset by (ox, oy); all
    // cells empty.
    CLayerTilemapElement* MakeTilemap(int32_t tileSet, int32_t width, int32_t height, float x = 0, float y = 0,
                                      float ox = 0, float oy = 0)
    {
        CLayer* layer = m_room.CreateLayer(100, "tiles");
        layer->xOffset = ox;
        layer->yOffset = oy;
        CLayerTilemapElement* map = TilemapElementPool().Take();
        map->tileSet = tileSet;
        map->x = x;
        map->y = y;
        map->width = width;
        map->height = height;
        map->cells = static_cast<uint32_t*>(MEM_ALLOC(size_t(width) * size_t(height) * 4));
        m_room.AddElementToLayer(layer, map, false);
        return map;
    }
    static void SetCell(CLayerTilemapElement* map, int32_t column, int32_t row, uint32_t word)
    {
        map->cells[row * map->width + column] = word;
    }
    static RValue Handle(const CLayerTilemapElement* map) { return RValue::Ref(REF_TAG_TILEMAP, map->id); }

    CObject* m_a = nullptr;
    CObject* m_b = nullptr;
    int32_t m_sprite = -1;
    CRoom m_room;
    std::vector<CInstance*> m_instances;
    int32_t m_nextId = 0;
    ErrorHook m_hook = nullptr;
    std::vector<uint8_t> m_mask;
    FrameMask m_maskFrame{0, nullptr};
    static constexpr uint32_t kIdentity[4] = {0, 1, 2, 3};

private:
    void SetMaskBit(int32_t stride, int32_t x, int32_t y) { m_mask[size_t(y * stride + x / 8)] |= uint8_t(0x80 >> (x % 8)); }
};
