// The decal library on the real function table and the recording device:
// sprites from a data file the writer makes, on two texture pages (a 16 x 16
// one with origin (8, 4), an 8 x 8 one of four frames, a trimmed frame, one
// on the second page), reports recorded with the script call stack at the
// time of each.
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
#include "Files/Sprite/Sprite_Load.h"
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
        Code_SetCompiledLink(&link);
        Code_ScriptClear();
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
        // The sprites as the data file carries them: page entries, then SPRT.
        DataWriter w;
        const int16_t a = int16_t(pageA), b = int16_t(pageB);
        const std::vector<uint32_t> at = w.WritePageEntries({
            {0, 0, 16, 16, 0, 0, 16, 16, 16, 16, a},
            {16, 0, 8, 8, 0, 0, 8, 8, 8, 8, a},
            {24, 0, 8, 8, 0, 0, 8, 8, 8, 8, a},
            {32, 0, 8, 8, 0, 0, 8, 8, 8, 8, a},
            {40, 0, 8, 8, 0, 0, 8, 8, 8, 8, a},
            {0, 32, 10, 9, 2, 3, 10, 9, 16, 16, a},  // trimmed 2 left, 3 top
            {0, 0, 8, 8, 0, 0, 8, 8, 8, 8, b},
        });
        auto sprite = [](const char* name, int32_t size, int32_t xo, int32_t yo, std::vector<uint32_t> frames) {
            DataWriter::SpriteEntry e;
            e.name = name;
            e.width = e.height = size;
            e.right = e.bottom = size - 1;
            e.xOrigin = xo;
            e.yOrigin = yo;
            e.frames = std::move(frames);
            return e;
        };
        w.WriteSPRT({sprite("spr16", 16, 8, 4, {at[0]}), sprite("spr8", 8, 0, 0, {at[1], at[2], at[3], at[4]}),
                     sprite("sprTrim", 16, 0, 0, {at[5]}), sprite("sprB", 8, 4, 4, {at[6]})});
        image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "SPRT", &body, &length));
        ASSERT_TRUE(Sprite_LoadChunk(body, length, image.data(), image.size()));
        // As the loader's page-entry pass does: the entries are known textures.
        for (uint32_t offset : at)
            Texture_RegisterEntry(reinterpret_cast<const TexturePageEntry*>(image.data() + offset));
        s16 = 0, s8 = 1, sTrim = 2, sB = 3;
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
        Sprite_FreeTable();
        Texture_FreeAll();
    }

    // The start-up test leaves the state to the global script.
    virtual bool ResetLibrary() const { return true; }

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
    // The vertex counts of the device's draws since the last call.
    static std::vector<uint32_t> DrawCounts()
    {
        VertexBuilder_Flush();
        std::vector<uint32_t> counts;
        for (const ShimNullDraw& d : ShimD3D11Null_TakeDraws())
            counts.push_back(d.count);
        return counts;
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
    std::vector<uint8_t> image;  // the data file the sprites point into
    ErrorHook oldHook = nullptr;
};

}  // namespace stickerstest
