// One frame of the player and its gun on the runtime: the player's Step
// (W and D held, so it walks, damps, bobs and aims the gun) and the gun's
// Step (it follows its owner; not firing), on real instances of the game's
// object table, against a plain C++ struct doing the same arithmetic.
// Keys and the listener are stand-ins that answer at once, so the figure is
// the game code and the runtime calls it makes. Warm-up: 1000 frames.
#include "Game_Compiled.h"
#include "Game_Manifest.h"
#include "Game_Objects.h"
#include "objects/ObjectCode.h"
#include "objects/Objects.h"

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Function/Function_Camera.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Runner/Runner_FormInternal.h"
#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Variable/Variable_Lifecycle.h"
#include "Win32/QuillforgeM_Functions.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

CRoom s_room;
CInstance* s_player = nullptr;
CInstance* s_gun = nullptr;

void Held(RValue& r, CInstance*, CInstance*, int, RValue* args)
{
    const double key = args[0].AsReal();
    r = RValue::Bool(key == 87 || key == 68);
}
void Never(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Bool(false); }
void Ignore(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Undefined(); }
void Exists(RValue& r, CInstance*, CInstance*, int, RValue* args)
{
    r = RValue::Bool(args[0].Kind() == VALUE_OBJECT && args[0].obj);
}

void SetUpGame()
{
    if (s_player)
        return;
    InitQFLFunctions();
    Camera_RegisterBuiltins();
    Variable_BuiltIn_Init();
    RValue global;
    Value_MakeStruct(&global);
    g_pGlobalObject = global.obj;
    global.MakeUnset();
    static CompiledLinkRecord record{};
    CompiledLink_Init(&record);
    Form_BindNames(&record);
    static const qfl::GameServices services = {Variable_BuiltinGet, nullptr, Variable_GetOnValueOrId};
    qfl::SetServices(&services);
    Function_Replace("keyboard_check", Held);
    Function_Replace("keyboard_check_pressed", Never);
    Function_Replace("mouse_check_button", Never);
    Function_Replace("audio_listener_position", Ignore);
    Function_Replace("instance_exists", Exists);
    for (int32_t i = 0; i < qfl::kGameObjectCount; ++i)
        Object_Add("object");
    Room_SetCurrent(&s_room, 0);
    s_player = new CInstance(500, 500, 100000, qfl::oPlayer, true);
    s_gun = new CInstance(540, 500, 100001, qfl::oGun, true);
    for (CInstance* i : {s_player, s_gun}) {
        i->m_Instflags = INSTANCE_FLAG_ACTIVE;
        s_room.AddInstance(i);
    }
    qfl::player::Create(s_player, nullptr);
    qfl::gun::Create(s_gun, nullptr);
    RValue gun = RValue::Undefined(), player = RValue::Undefined();
    gun.FromObject(reinterpret_cast<ZRObjectBase*>(s_gun));
    player.FromObject(reinterpret_cast<ZRObjectBase*>(s_player));
    qfl::Set(s_player, qfl::var_gun, gun);
    qfl::Set(s_gun, qfl::var_owner, player);
    qfl::Global(qfl::var_dt_steady) = RValue::Real(1.0 / 60);
    qfl::Global(qfl::var_game_ui) = RValue::Undefined();
}

void BM_PlayerAndGunFrame(benchmark::State& state)
{
    SetUpGame();
    for (int i = 0; i < 1000; ++i) {
        qfl::player::Step(s_player, nullptr);
        qfl::gun::Step(s_gun, nullptr);
    }
    for (auto _ : state) {
        // Kept near the start so positions stay in range.
        qfl::Set(s_player, qfl::var_x, RValue::Real(500));
        qfl::Set(s_player, qfl::var_y, RValue::Real(500));
        qfl::player::Step(s_player, nullptr);
        qfl::gun::Step(s_gun, nullptr);
    }
    benchmark::DoNotOptimize(qfl::Get(s_gun, qfl::var_x).real);
}
BENCHMARK(BM_PlayerAndGunFrame);

// The same arithmetic on plain doubles.
struct PlainPlayer {
    double x = 500, y = 500, h = 0, v = 0, kx = 0, ky = 0, bob = 0, offset = 0, angle = 0;
    double energy = 100, invulnerableTimer = 0;
    double gunX = 540, gunY = 500, gunAngle = 0, fireTimer = 0;
};
double Direction(double x1, double y1, double x2, double y2)
{
    double a = std::atan2(y1 - y2, x2 - x1) * 180 / M_PI;
    return a < 0 ? a + 360 : a;
}

void BM_PlainPlayerAndGunFrame(benchmark::State& state)
{
    PlainPlayer p;
    const double dt = 1.0 / 60, mouseX = 900, mouseY = 500;
    for (auto _ : state) {
        p.x = 500;
        p.y = 500;
        p.gunAngle = Direction(p.gunX, p.gunY, mouseX, mouseY);
        if (p.energy < 100)
            p.energy = std::min(100.0, p.energy + 30 * dt);
        double ix = 1, iy = -1;
        const double len = std::hypot(ix, iy);
        ix /= len;
        iy /= len;
        p.h += ix * 5000 * dt;
        p.v += iy * 5000 * dt;
        const double f = std::exp(-8 * dt);
        p.h *= f;
        p.v *= f;
        const double spd = std::hypot(p.h, p.v);
        if (spd > 1200) {
            p.h = p.h / spd * 1200;
            p.v = p.v / spd * 1200;
        }
        p.bob += dt * 10;
        p.offset = std::sin(p.bob) * 4;
        const double kb = std::hypot(p.kx, p.ky);
        if (kb > 0) {
            const double k = std::exp(-6 * dt);
            p.kx *= k;
            p.ky *= k;
        }
        p.x += (p.h + p.kx) * dt;
        p.y += (p.v + p.ky) * dt;
        p.angle = Direction(p.x, p.y, mouseX, mouseY);
        // The gun.
        const double a = (p.angle - 70) * M_PI / 180;
        const double tx = p.x + 40 * std::cos(a), ty = p.y - 40 * std::sin(a);
        const double t = 1 - std::exp(-40 * dt);
        p.gunX += (tx - p.gunX) * t;
        p.gunY += (ty - p.gunY) * t;
        p.fireTimer -= dt;
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_PlainPlayerAndGunFrame);

}  // namespace

BENCHMARK_MAIN();
