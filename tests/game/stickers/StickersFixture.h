// The decal library on the real function table and the recording device:
// sprites on two texture pages (a 16 x 16 one with origin (8, 4), an 8 x 8
// one of four frames, a trimmed frame, one on the second page), reports
// recorded with the script call stack at the time of each.
#pragma once

#include "game/GameFixture.h"
#include "GameRecords.h"

#include "Files/Code/Code_ScriptTable.h"
#include "Files/Runner/Runner_FormInternal.h"
#include "Files/Script/Script_Main.h"

#include "stickers/Stickers.h"
#include "stickers/Stickers_Internal.h"

#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_VertexBuffer.h"
#include "Files/Code/Code_StackTrace.h"
#include "Files/Graphics/DeviceFixture.h"
#include "Files/Room/Room_Tags.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"

#include <cstring>
#include <string>
#include <vector>

namespace stickerstest {

using namespace qfl;
using Script = qfl::stickers::Script;

struct Report {
    std::string text;
    std::vector<std::string> stack;  // newest first
};
inline std::vector<Report>& Reports()
{
    static std::vector<Report> r;
    return r;
}

constexpr uint32_t kSpriteRef = 0x1000001;

// One vertex of the library's format as read back.
struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(Vertex) == 24);

class Stickers : public gametest::GameTest {
public:
    // The code records loaded and the names bound as at load (script_execute_ext
    // finds the library's functions by their script numbers); the global
    // scripts are left to the tests.
    static void SetUpTestSuite()
    {
        GameTest::SetUpTestSuite();
        static std::vector<uint8_t> image;
        static bool loaded = false;
        if (loaded)
            return;
        DataWriter writer;
        GameRecords::WriteCode(writer);
        image = writer.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "SCPT", &body, &length));
        static CompiledLinkRecord link{};
        CompiledLink_Init(&link);
        g_pCompiledLink = &link;
        Script_Clear();
        ASSERT_TRUE(Script_Load(body, length, image.data(), image.size()));
        ASSERT_TRUE(Form_BindNames(&link));
        Script_SetGlobalInitList(nullptr, 0);
        ASSERT_TRUE(Script_Prepare());
        loaded = true;
    }

    void SetUp() override
    {
        GameTest::SetUp();
        ShimD3D11_ForceBackend("null");
        ShimD3D11Null_Reset();
        ASSERT_TRUE(GR_Init(nullptr, 64, 64, 0));
        Texture_FreeAll();
        Sprite_FreeTable();
        std::vector<uint32_t> pixels(64 * 64, 0xFFFFFFFFu);
        pageA = Texture_CreateFromPixels(64, 64, pixels.data(), 64 * 64 * 4, 6, 0);
        pageB = Texture_CreateFromPixels(64, 64, pixels.data(), 64 * 64 * 4, 6, 0);
        ASSERT_GE(pageB, 0);
        entries[0] = {0, 0, 16, 16, 0, 0, 16, 16, 16, 16, int16_t(pageA)};
        for (int i = 0; i < 4; ++i)
            entries[1 + i] = {int16_t(16 + 8 * i), 0, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(pageA)};
        entries[5] = {0, 32, 10, 9, 2, 3, 10, 9, 16, 16, int16_t(pageA)};  // trimmed 2 left, 3 top
        entries[6] = {0, 0, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(pageB)};
        for (int i = 0; i < 7; ++i) {
            frames[i] = &entries[i];
            Texture_RegisterEntry(&entries[i]);
        }
        s16 = AddSprite("spr16", 16, 16, 8, 4, &frames[0], 1);
        s8 = AddSprite("spr8", 8, 8, 0, 0, &frames[1], 4);
        sTrim = AddSprite("sprTrim", 16, 16, 0, 0, &frames[5], 1);
        sB = AddSprite("sprB", 8, 8, 4, 4, &frames[6], 1);
        Reports().clear();
        oldHook = Error_SetHook([](const char* text) {
            Report r{text, {}};
            for (StackTraceFrame* f = StackTraceHead; f; f = f->previous)
                r.stack.emplace_back(f->name ? f->name : "?");
            Reports().push_back(r);
        });
        // The library's state lives for the run: each test starts from an
        // empty cache and recycler.
        if (ResetLibrary()) {
            Run(StickersClearCache, {});
            Run(StickersClearRecycling, {});
        }
        Reports().clear();
    }
    void TearDown() override
    {
        Error_SetHook(oldHook);
        for (int32_t id : {s16, s8, sTrim, sB})
            if (CSprite* s = Sprite_Get(id)) {
                s->frameEntries = nullptr;  // the fixture's own arrays
                s->frameEntryCount = 0;
            }
        Sprite_FreeTable();
        Texture_FreeAll();
    }

    // The start-up test leaves the state to the global script.
    virtual bool ResetLibrary() const { return true; }

    int32_t AddSprite(const char* name, int32_t w, int32_t h, int32_t xo, int32_t yo, TexturePageEntry** f, int n)
    {
        const int32_t id = Sprite_AddEmpty(name);
        CSprite* s = Sprite_Get(id);
        s->width = w;
        s->height = h;
        s->xOrigin = xo;
        s->yOrigin = yo;
        s->frameCount = n;
        s->frameEntries = f;
        s->frameEntryCount = n;
        return id;
    }

    static RValue Spr(int32_t id) { return RValue::Ref(kSpriteRef, id); }
    static RValue Call(Script f, const RValue& self, std::vector<RValue> args)
    {
        std::vector<RValue*> pointers;
        for (RValue& a : args)
            pointers.push_back(&a);
        RValue result = RValue::Undefined();
        f(self.Kind() == VALUE_OBJECT ? reinterpret_cast<CInstance*>(self.obj) : nullptr, nullptr, result,
          int(pointers.size()), pointers.empty() ? nullptr : pointers.data());
        return result;
    }
    static RValue Get(const RValue& s, const NameSlot& slot) { return MemberGet(s.obj, slot); }
    static RValue StateMap() { return Get(Run(__StickersGlobal, {}), var_spriteCache); }
    static double CacheSize() { return gametest::CallBuiltin("ds_map_size", {StateMap()}).AsReal(); }
    static std::vector<Vertex> Vertices(const RValue& handle)
    {
        const VertexBuffer* b = VertexBuffer_Get(qfl::stickers::Handle(handle));
        std::vector<Vertex> out;
        if (!b)
            return out;
        out.resize(size_t(b->vertexCount));
        std::memcpy(out.data(), b->data, out.size() * sizeof(Vertex));
        return out;
    }
    static std::vector<std::string> Texts()
    {
        std::vector<std::string> t;
        for (const Report& r : Reports())
            t.push_back(r.text);
        return t;
    }

    // A stand-in decal layer: the members a region and its batches read.
    static RValue Layer(double size, bool frozen = false, bool debug = false)
    {
        RValue layer;
        Value_MakeStruct(&layer);
        GC_AddToRootContainer(layer.obj);
        SetMember(layer.obj, var___regionWidth, RValue::Real(1024));
        SetMember(layer.obj, var___regionHeight, RValue::Real(1024));
        SetMember(layer.obj, var___frozen, RValue::Bool(frozen));
        SetMember(layer.obj, var___size, RValue::Real(size));
        SetMember(layer.obj, var___debug, RValue::Bool(debug));
        SetMember(layer.obj, var___hasImageData, RValue::Bool(false));
        SetMember(layer.obj, var___regions, qfl::stickers::NewArray());
        return layer;
    }
    static RValue Region(const RValue& layer, double x = 0, double y = 0)
    {
        RValue rx = RValue::Real(x), ry = RValue::Real(y);
        RValue made = New(MethodValue(__StickersRegionClass, nullptr, true), nullptr, nullptr, {&rx, &ry, &layer});
        GC_AddToRootContainer(made.obj);
        const RValue regions = Get(layer, var___regions);
        gametest::CallBuiltin("array_push", {regions, made});
        return made;
    }

    int32_t pageA = -1, pageB = -1;
    int32_t s16 = -1, s8 = -1, sTrim = -1, sB = -1;
    TexturePageEntry entries[7];
    TexturePageEntry* frames[7];
    ErrorHook oldHook = nullptr;
};

}  // namespace stickerstest
