// Bullets, explosions, enemies, the level and the player's items on real
// instances: created instances run their object's Create from the
// manifest (a child's inherited Create through event_inherited), ids and
// object indices (parents included) resolve to the live instances for
// reads, writes and instance_exists, and the collision queries answer the
// list a test scripts. The level's controller is real (HUD, decal layer,
// weapon UI), its decals and weapon-UI refreshes counted on their way in;
// the drawing built-ins record what they are given. For the rules'
// arithmetic; the same rules on the runtime's own creation, collision and
// layers are frame/LevelCombat_test.cpp's.
#pragma once

#include "ObjectGame.h"
#include "scripts/GameScripts.h"
#include "stickers/Stickers.h"

#include "Files/Code/Code_VariableAccess.h"
#include "Files/Graphics/DeviceFixture.h"
#include "Files/Sprite/Sprite_Load.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"

#include <cmath>
#include <map>

namespace gametest {

// Keeps a small level running without the engine's room: the fixture's live instances are the
// world, and replaced built-ins create, look up and destroy them. Those built-ins are plain
// functions, so they reach the fixture through Current() and this shared record, which scripts
// collision answers and room sizes on the way in and collects queries and drawing on the way out.
// SetUp installs the built-ins and loads the sprites before it spawns the controller, whose Create
// already depends on them. TearDown frees the sprites and puts the earlier services back.
struct CombatRecord {
    std::vector<CInstance*> hits;                 // what the next collision query lists
    std::vector<std::vector<RValue>> queries;     // collision_*_list's arguments
    std::vector<std::vector<double>> decals;      // decals.Add's arguments (the real layer stamps)
    std::vector<std::vector<double>> sprites;     // draw_sprite_ext's arguments
    std::vector<std::vector<double>> lines;       // draw_line_width's arguments, alpha last
    std::vector<std::vector<double>> rectangles;  // draw_rectangle's, colour last
    int weaponUI = 0;                             // updateWeaponUI calls (the real one runs)
    double objectGap = 0;                         // distance_to_object's answer
    double roomWidth = 2000, roomHeight = 1000;
};
// Inline with a static inside, so test files that include this header share a single record.
inline CombatRecord& Combat()
{
    static CombatRecord record;
    return record;
}

inline qfl::GameObject ParentOf(int32_t object)
{
    switch (object) {
    case qfl::oBulletBeam:
    case qfl::oBulletGrenade:
    case qfl::oBulletProjectile:
        return qfl::oBullet;
    case qfl::oEnemy:
    case qfl::oEnemyBoss:
        return qfl::oParentEnemy;
    case qfl::oGunPickup:
    case qfl::oModifierPickup:
        return qfl::oPickup;
    // The count lies past the last object index and stands for no parent.
    default:
        return qfl::kGameObjectCount;
    }
}

// The first live instance that an id, an object index (or its parent's) or
// an instance value designates.
inline CInstance* Resolve(const RValue& v)
{
    // An instance value is matched by address. One that is found but already destroyed counts as
    // missing, as does a pointer that is not in the list.
    if (v.Kind() == VALUE_OBJECT) {
        for (CInstance* i : Live())
            if (reinterpret_cast<ZRObjectBase*>(i) == v.obj)
                return i->IsDestroyed() ? nullptr : i;
        return nullptr;
    }
    // Other kinds, such as undefined or a string, designate nothing.
    if (v.Kind() != VALUE_REAL && v.Kind() != VALUE_INT64 && v.Kind() != VALUE_INT32 && v.Kind() != VALUE_REF)
        return nullptr;
    // A reference carries its number in the low 32 bits; the other kinds convert directly.
    const double n = v.Kind() == VALUE_REF ? double(int32_t(v.v64)) : v.AsReal();
    // The number may be an id, the instance's own object index or its parent's: oBullet finds a
    // live oBulletBeam. The order of Live() decides when several match.
    for (CInstance* i : Live())
        if (!i->IsDestroyed() && (i->i_id == n || i->i_objectindex == n || double(ParentOf(i->i_objectindex)) == n))
            return i;
    return nullptr;
}

// Finds an object's own Create, event type 0, in the manifest and returns null if it has none, so
// callers test the result. A parent's Create is not looked for here; a child reaches it through
// event_inherited.
inline void (*CreateOf(int32_t object))(CInstance*, CInstance*)
{
    int32_t count = 0;
    const qfl::ManifestEntry* entries = qfl::Manifest_Entries(&count);
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].kind == qfl::EntryKind::Event && entries[i].object == object && entries[i].eventType == 0)
            return reinterpret_cast<void (*)(CInstance*, CInstance*)>(entries[i].function);
    return nullptr;
}

class CombatGame : public ObjectGame {
public:
    // Set in SetUp and null after TearDown. The replaced routines have no captures and find the
    // running fixture through it.
    static CombatGame*& Current()
    {
        static CombatGame* current = nullptr;
        return current;
    }
    void SetUp() override
    {
        ObjectGame::SetUp();
        Current() = this;
        Combat() = CombatRecord{};
        // The fixed seed comes after randomize and overrides it, so random numbers repeat from run
        // to run.
        CallBuiltin("randomize", {});
        CallBuiltin("random_set_seed", {R(95)});
        // The walk and the services are static because they are handed over by pointer and stay in
        // use after SetUp returns.
        static const VariableInstanceWalk walk = {WalkLive, nullptr, nullptr};
        m_savedWalk = Code_VariableSetInstanceWalk(&walk);
        static const qfl::GameServices services = {CombatBuiltinGet, nullptr, LiveGetOnValueOrId};
        m_savedServices = qfl::SetServices(&services);
        // The arguments are x, y, layer and object. The layer is noted before Create runs, so it
        // is already known for anything Create does, and a layer that is not given as text is
        // noted as empty.
        m_swap.Replace("instance_create_layer", [](RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
            CInstance* made = Current()->Make(qfl::GameObject(int32_t(args[3].AsReal())), args[0].AsReal(),
                                              args[1].AsReal());
            Current()->m_layers[made] = argc > 2 && args[2].Kind() == VALUE_STRING ? Value_StringText(&args[2]) : "";
            if (auto create = CreateOf(made->i_objectindex))
                create(made, nullptr);
            r = Value(made);
        });
        // Goes by self's object index and runs the parent's Create on the same instance, whatever
        // event called it. An object without a parent gets nothing.
        m_swap.Replace("event_inherited", [](RValue& r, CInstance* self, CInstance*, int, RValue*) {
            if (auto create = CreateOf(ParentOf(self->i_objectindex)))
                create(self, nullptr);
            r = RValue::Undefined();
        });
        m_swap.Replace("instance_exists", [](RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
            r = RValue::Bool(argc > 0 && Resolve(args[0]));
        });
        m_swap.Replace("instance_destroy", [](RValue& r, CInstance* self, CInstance*, int argc, RValue* args) {
            // Without an argument the calling instance is destroyed, otherwise the first match
            // alone.
            CInstance* target = argc > 0 ? Resolve(args[0]) : self;
            Effects().destroyed.push_back(target);
            // Marked, not freed: the instance stays in the live list, so a test can still read it
            // through its pointer, while Resolve and LiveOf pass over it.
            if (target)
                target->m_Instflags |= INSTANCE_FLAG_DESTROYED;
            r = RValue::Undefined();
        });
        BuiltinRoutine query = [](RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
            Combat().queries.push_back(std::vector<RValue>(args, args + argc));
            // One routine serves both queries. The line form has nine arguments with the list at
            // 7, the circle form eight with the list at 6. Hits are appended to the caller's list,
            // and the result is their number.
            RValue& list = args[argc == 9 ? 7 : 6];
            for (CInstance* i : Combat().hits)
                CallBuiltin("ds_list_add", {list, Value(i)});
            r = RValue::Real(double(Combat().hits.size()));
        };
        m_swap.Replace("collision_line_list", query);
        m_swap.Replace("collision_circle_list", query);
        m_swap.Replace("distance_to_object", [](RValue& r, CInstance*, CInstance*, int, RValue*) {
            r = RValue::Real(Combat().objectGap);
        });
        m_swap.Replace("draw_sprite_ext", [](RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
            std::vector<double> a;
            // Sprites may arrive as references, which are reduced to their index so that the
            // record holds plain numbers.
            for (int i = 0; i < argc; ++i)
                a.push_back(args[i].Kind() == VALUE_REF ? double(int32_t(args[i].v64)) : args[i].AsReal());
            Combat().sprites.push_back(a);
            r = RValue::Undefined();
        });
        m_swap.Replace("draw_line_width", [](RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
            std::vector<double> a;
            for (int i = 0; i < argc; ++i)
                a.push_back(args[i].AsReal());
            // Written to two records: the shared list of draws keeps the order among different
            // kinds of drawing, the other one keeps the full arguments.
            Effects().draws.push_back("line " + Number(args[4]));
            Combat().lines.push_back(a);
            r = RValue::Undefined();
        });
        m_swap.Replace("draw_rectangle", [](RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
            std::vector<double> a;
            for (int i = 0; i < argc; ++i)
                a.push_back(args[i].AsReal());
            Combat().rectangles.push_back(a);
            Effects().draws.push_back("rectangle");
            r = RValue::Undefined();
        });
        // Comes before the controller is spawned, as its decal layer looks for real sprites.
        LoadSprites();
        // The level's controller, real: its HUD, decal layer and weapon UI.
        // Decals and weapon-UI refreshes are counted on their way to the
        // real routines.
        qfl::SetGlobal(qfl::var_game_ui_style, qfl::New(qfl::GlobalRead(qfl::var_QuiStyle), nullptr, nullptr, {}));
        qfl::SetGlobal(qfl::var_music_player, qfl::New(qfl::GlobalRead(qfl::var_FenwaMusic), nullptr, nullptr, {}));
        // Both globals above are set by now, so the Create that runs here can use them.
        control = Spawn(qfl::oControl);
        // The controller has to exist first, since the decal layer whose Add is replaced here is
        // read from a global. The replacement is bound to that layer, so the real Add it forwards
        // to gets the right self.
        qfl::SetMember(qfl::GlobalRead(qfl::var_decals).obj, qfl::var_Add,
                       qfl::MethodValue(CountDecal, qfl::GlobalRead(qfl::var_decals).obj));
        SetVar(control, qfl::var_updateWeaponUI, qfl::MethodValue(CountWeaponUI, reinterpret_cast<ZRObjectBase*>(control)));
        Run(qfl::grid_clear, {});
        // A new struct per test, so kills start from 0 and do not carry over.
        RValue statistics;
        Value_MakeStruct(&statistics);
        qfl::SetMember(statistics.obj, qfl::var_kills, R(0));
        qfl::SetGlobal(qfl::var_statistics, statistics);
        SetDt(1.0 / 60);
    }
    // The sprites go before their textures, and while the image they point into still exists. The
    // services and the walk are put back before the base class takes down the instances they refer
    // to.
    void TearDown() override
    {
        Sprite_FreeTable();
        Texture_FreeAll();
        qfl::SetServices(m_savedServices);
        Code_VariableSetInstanceWalk(m_savedWalk);
        Current() = nullptr;
        ObjectGame::TearDown();
    }

    // An instance with its object's Create run.
    CInstance* Spawn(qfl::GameObject object, double x = 0, double y = 0)
    {
        // For tests that place an instance directly: it does not pass through
        // instance_create_layer, so no layer is noted for it.
        CInstance* i = Make(object, x, y);
        if (auto create = CreateOf(object))
            create(i, nullptr);
        return i;
    }
    // Compares the instance's own object index only: LiveOf(oBullet) leaves out an oBulletBeam,
    // which Resolve would accept.
    std::vector<CInstance*> LiveOf(qfl::GameObject object) const
    {
        std::vector<CInstance*> out;
        for (CInstance* i : Live())
            if (!i->IsDestroyed() && i->i_objectindex == object)
                out.push_back(i);
        return out;
    }
    int CountOf(qfl::GameObject object) const { return int(LiveOf(object).size()); }
    bool Destroyed(CInstance* i) const { return i->IsDestroyed(); }
    // Gives an empty string for an instance that was not made through instance_create_layer.
    std::string LayerOf(CInstance* i) { return m_layers[i]; }
    // A method value that records its arguments into calls.
    static RValue Recording(std::vector<std::vector<double>>* calls)
    {
        // There is one target for recorded calls, so a later Recording or RecordingOf also
        // redirects the method values handed out before. The vector belongs to the test and must
        // outlive the calls.
        RecordingCalls() = calls;
        return qfl::MethodValue(RecordCall, nullptr);
    }

    // The same bound to owner: its id comes first in each record.
    static RValue RecordingOf(std::vector<std::vector<double>>* calls, CInstance* owner)
    {
        RecordingCalls() = calls;
        return qfl::MethodValue(RecordBoundCall, reinterpret_cast<ZRObjectBase*>(owner));
    }

    CInstance* control = nullptr;
    // Frames of the sprites the fixture makes (1 unless named here).
    static int FramesOf(int sprite)
    {
        switch (sprite) {
        case kDropletSprite:
            return 8;
        case 13:
        case 14:
        case 16:
            return 6;  // the splats
        default:
            return 1;
        }
    }
    static constexpr int kSpriteCount = 58, kDropletSprite = 8;

private:
    // Sprites 0 to 57 on the null device, 8 x 8 each on one texture page, so
    // the decal layer and the sprite variables find real sprites.
    void LoadSprites()
    {
        // The backend is chosen before GR_Init, which creates the device.
        ShimD3D11_ForceBackend("null");
        ShimD3D11Null_Reset();
        ASSERT_TRUE(GR_Init(nullptr, 64, 64, 0));
        // Starts from empty tables, so the sprite indices below begin at 0.
        Texture_FreeAll();
        Sprite_FreeTable();
        // An opaque white page of 64 x 64 pixels at 4 bytes each, 16384 bytes in all.
        std::vector<uint32_t> pixels(64 * 64, 0xFFFFFFFFu);
        const int16_t page = int16_t(Texture_CreateFromPixels(64, 64, pixels.data(), 64 * 64 * 4, 6, 0));
        DataWriter w;
        std::vector<DataWriter::PageEntry> entries;
        // Eight cells side by side in the top row, at x = 0, 8 and so on to 56, which fills the
        // page's width of 64.
        for (int f = 0; f < 8; ++f)
            entries.push_back({int16_t(8 * f), 0, 8, 8, 0, 0, 8, 8, 8, 8, page});
        const std::vector<uint32_t> at = w.WritePageEntries(entries);
        std::vector<DataWriter::SpriteEntry> sprites;
        for (int i = 0; i < kSpriteCount; ++i) {
            DataWriter::SpriteEntry e;
            e.name = "spr" + std::to_string(i);
            e.width = e.height = 8;
            // The edges are inclusive: a sprite 8 pixels wide runs from 0 to 7.
            e.right = e.bottom = 7;
            e.xOrigin = e.yOrigin = 4;
            // Sprites share the same cells: one with 6 frames uses the first six. FramesOf must
            // not return more than the eight cells made above.
            e.frames.assign(at.begin(), at.begin() + FramesOf(i));
            sprites.push_back(e);
        }
        w.WriteSPRT(sprites);
        // Stored in the member before anything is loaded, because the sprites and the page entries
        // registered below keep pointing into these bytes.
        m_image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        ASSERT_TRUE(DataWriter_FindChunk(m_image.data(), m_image.size(), "SPRT", &body, &length));
        ASSERT_TRUE(Sprite_LoadChunk(body, length, m_image.data(), m_image.size()));
        for (uint32_t offset : at)
            Texture_RegisterEntry(reinterpret_cast<const TexturePageEntry*>(m_image.data() + offset));
    }
    std::vector<uint8_t> m_image;  // the data the sprites point into


    static RValue& RecordBoundCall(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
    {
        RecordCall(self, other, result, argc, args);
        // RecordCall has just appended the record, so the id goes in at its front: owner 100
        // called with 5 and 0 gives 100, 5, 0. Without a self the id is -1.
        RecordingCalls()->back().insert(RecordingCalls()->back().begin(), self ? double(self->i_id) : -1);
        return result;
    }
    static std::vector<std::vector<double>>*& RecordingCalls()
    {
        static std::vector<std::vector<double>>* calls = nullptr;
        return calls;
    }
    static RValue& RecordCall(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
    {
        std::vector<double> a;
        // A struct or instance has no number and is recorded as NaN, which keeps its place in the
        // list. NaN equals nothing, itself included, so a test must check such a place with isnan.
        for (int i = 0; i < argc; ++i)
            a.push_back(args[i]->Kind() == VALUE_OBJECT ? std::nan("") : args[i]->AsReal());
        RecordingCalls()->push_back(a);
        result = RValue::Undefined();
        return result;
    }
    // Records first, then hands the same arguments to the real layer and returns its result, so
    // the caller notices no difference.
    static RValue& CountDecal(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
    {
        std::vector<double> a;
        for (int i = 0; i < argc; ++i)
            a.push_back(args[i]->Kind() == VALUE_REF ? double(int32_t(args[i]->v64)) : args[i]->AsReal());
        Combat().decals.push_back(a);
        return qfl::layer::Add(self, other, result, argc, args);
    }
    static RValue& CountWeaponUI(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
    {
        ++Combat().weaponUI;
        return qfl::control::updateWeaponUI(self, other, result, argc, args);
    }
    // Calls visit for each live instance whose id or object index is the target and returns how
    // many there were.
    static int32_t WalkLive(int32_t target, uint32_t, void (*visit)(ZRObjectBase*, void*), void* context)
    {
        int32_t n = 0;
        for (CInstance* i : Live())
            if (!i->IsDestroyed() && (i->i_id == target || i->i_objectindex == target)) {
                visit(reinterpret_cast<ZRObjectBase*>(i), context);
                ++n;
                // An id names one instance, so the walk ends there; an object index goes on to the
                // rest.
                if (i->i_id == target)
                    break;
            }
        return n;
    }
    static void LiveGetOnValueOrId(const RValue* target, int32_t id, int32_t arrayIndex, RValue* out, CInstance* self,
                                   CInstance* other)
    {
        // An id or object index is turned into an instance value first, and the runtime's own read
        // does the rest. If nothing matches, out is left as the caller set it.
        if (target->Kind() != VALUE_OBJECT) {
            if (CInstance* i = Resolve(*target)) {
                const RValue v = Value(i);
                Variable_GetOnValueOrId(&v, id, arrayIndex, out, self, other);
            }
            return;
        }
        Variable_GetOnValueOrId(target, id, arrayIndex, out, self, other);
    }
    static bool CombatBuiltinGet(CInstance* self, int32_t index, int32_t arrayIndex, RValue* out)
    {
        // The room size comes from the record, so a test can change it at any point. Other
        // variables go on to InputBuiltinGet, whose answer also says whether it knew the variable.
        if (index == qfl::var_room_width.id)
            out->FromReal(Combat().roomWidth);
        else if (index == qfl::var_room_height.id)
            out->FromReal(Combat().roomHeight);
        else
            return InputBuiltinGet(self, index, arrayIndex, out);
        return true;
    }

    const VariableInstanceWalk* m_savedWalk = nullptr;
    const qfl::GameServices* m_savedServices = nullptr;
    // Filled by instance_create_layer alone and keyed by address, which works because destroyed
    // instances are not freed during a test.
    std::map<CInstance*, std::string> m_layers;
    BuiltinSwap m_swap;
};

}  // namespace gametest
