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
#include "scripts/GameScripts.h"

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Function/Function_Camera.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Main.h"
#include "Files/Runner/Runner_FormInternal.h"
#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Variable/Variable_Lifecycle.h"
#include "Win32/QuillforgeM_Functions.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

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
    GC_SetGlobalObject(global.obj);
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

// ---- A level frame at wave 20 ----
// 80 oEnemy, the boss with its gun, 300 blood droplets sliding, 50
// projectiles in flight and the player with its gun: the controller's
// spatial-hash rebuild, then every Step, as the update pass runs them (no
// draw). Instances are made directly (their parent's Create first);
// positions and speeds are put back each frame so the crowd stays put and
// no droplet comes to rest. The droplets have no sprite here, so their
// frame count is 0 and the animation branch is not taken.
std::vector<CInstance*> s_enemies, s_shots, s_drops;
CInstance* s_boss = nullptr;
CInstance* s_bossGun = nullptr;
int32_t s_nextId = 100002;

CInstance* MakeInstance(int32_t object, double x, double y)
{
    auto* i = new CInstance(float(x), float(y), s_nextId++, object, true);
    i->m_Instflags = INSTANCE_FLAG_ACTIVE;
    InstanceMap_Add(i);
    s_room.AddInstance(i);
    return i;
}
void CreateGun(RValue& r, CInstance*, CInstance*, int, RValue* args)
{
    CInstance* gun = MakeInstance(qfl::oGun, args[0].AsReal(), args[1].AsReal());
    qfl::gun::Create(gun, nullptr);
    r = RValue::Undefined();
    r.FromObject(reinterpret_cast<ZRObjectBase*>(gun));
}
// Instance ids (the boss's gun reads its owner by id) name that instance.
CInstance* ById(const RValue& v)
{
    if (v.Kind() == VALUE_REF)
        return InstanceMap_Find(int32_t(v.v64));
    if (v.Kind() == VALUE_REAL || v.Kind() == VALUE_INT32 || v.Kind() == VALUE_INT64)
        return v.AsReal() >= 100000 ? InstanceMap_Find(int32_t(v.AsReal())) : nullptr;
    return nullptr;
}

// Instance values, the player's object and live instance ids exist.
void ExistsOrPlayer(RValue& r, CInstance*, CInstance*, int, RValue* args)
{
    const RValue& v = args[0];
    if (v.Kind() == VALUE_OBJECT) {
        r = RValue::Bool(v.obj != nullptr);
        return;
    }
    if (v.Kind() == VALUE_REAL && v.real == double(qfl::oPlayer)) {
        r = RValue::Bool(true);
        return;
    }
    const CInstance* i = ById(v);
    r = RValue::Bool(i && !i->IsDestroyed());
}
void Gap(RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(300); }
// Object targets read the player: the one instance of its object; ids read
// their instance.
void LevelGetOnValueOrId(const RValue* target, int32_t id, int32_t arrayIndex, RValue* out, CInstance* self,
                         CInstance* other)
{
    if (target->Kind() == VALUE_REAL && target->real == double(qfl::oPlayer)) {
        Variable_GetOnInstance(reinterpret_cast<ZRObjectBase*>(s_player), id, arrayIndex, out, false, 0);
        return;
    }
    if (CInstance* i = ById(*target)) {
        Variable_GetOnInstance(reinterpret_cast<ZRObjectBase*>(i), id, arrayIndex, out, false, 0);
        return;
    }
    Variable_GetOnValueOrId(target, id, arrayIndex, out, self, other);
}

double EnemyX(int i) { return 200 + (i % 10) * 50; }
double EnemyY(int i) { return 200 + (i / 10) * 50; }
double DropX(int i) { return 300 + (i % 20) * 10; }
double DropY(int i) { return 300 + (i / 20) * 10; }
// 200 to 499 px/s, in every direction.
double DropH(int i) { return (200 + i) * std::cos(i * 0.7); }
double DropV(int i) { return (200 + i) * std::sin(i * 0.7); }

void SetUpLevel()
{
    SetUpGame();
    if (s_boss)
        return;
    // The spatial hash's grid and methods, as the game's start makes them.
    RValue made = RValue::Undefined();
    qfl::SPATIAL_HASH_GlobalScript(nullptr, nullptr, made, 0, nullptr);
    static const qfl::GameServices services = {Variable_BuiltinGet, nullptr, LevelGetOnValueOrId};
    qfl::SetServices(&services);
    Function_Replace("event_inherited", Ignore);
    Function_Replace("instance_create_layer", CreateGun);
    Function_Replace("instance_exists", ExistsOrPlayer);
    Function_Replace("distance_to_object", Gap);
    // Read by every droplet's Step; used only once one comes to rest.
    qfl::Global(qfl::var_decals) = RValue::Undefined();
    for (int i = 0; i < 80; ++i) {
        CInstance* e = MakeInstance(qfl::oEnemy, EnemyX(i), EnemyY(i));
        qfl::parent_enemy::Create(e, nullptr);
        qfl::enemy::Create(e, nullptr);
        s_enemies.push_back(e);
    }
    s_boss = MakeInstance(qfl::oEnemyBoss, 900, 300);
    qfl::parent_enemy::Create(s_boss, nullptr);
    qfl::boss::Create(s_boss, nullptr);
    s_bossGun = reinterpret_cast<CInstance*>(qfl::Get(s_boss, qfl::var_gun).obj);
    for (int i = 0; i < 300; ++i) {
        CInstance* d = MakeInstance(qfl::oBlood, DropX(i), DropY(i));
        qfl::blood::Create(d, nullptr);
        s_drops.push_back(d);
    }
    for (int i = 0; i < 50; ++i) {
        CInstance* b = MakeInstance(qfl::oBulletProjectile, 500, 500);
        qfl::bullet::Create(b, nullptr);
        qfl::Set(b, qfl::var_h_speed, RValue::Real(300 + i));
        qfl::Set(b, qfl::var_v_speed, RValue::Real(-200));
        qfl::Set(b, qfl::var_lifetime, RValue::Real(1e12));
        s_shots.push_back(b);
    }
}

void PutBack()
{
    for (size_t i = 0; i < s_enemies.size(); ++i) {
        qfl::Set(s_enemies[i], qfl::var_x, RValue::Real(EnemyX(int(i))));
        qfl::Set(s_enemies[i], qfl::var_y, RValue::Real(EnemyY(int(i))));
    }
    qfl::Set(s_boss, qfl::var_x, RValue::Real(900));
    qfl::Set(s_boss, qfl::var_y, RValue::Real(300));
    for (CInstance* b : s_shots) {
        qfl::Set(b, qfl::var_x, RValue::Real(500));
        qfl::Set(b, qfl::var_y, RValue::Real(500));
    }
    for (size_t i = 0; i < s_drops.size(); ++i) {
        CInstance* d = s_drops[i];
        qfl::Set(d, qfl::var_x, RValue::Real(DropX(int(i))));
        qfl::Set(d, qfl::var_y, RValue::Real(DropY(int(i))));
        qfl::Set(d, qfl::var_h_speed, RValue::Real(DropH(int(i))));
        qfl::Set(d, qfl::var_v_speed, RValue::Real(DropV(int(i))));
    }
    qfl::Set(s_player, qfl::var_x, RValue::Real(500));
    qfl::Set(s_player, qfl::var_y, RValue::Real(500));
}

// The controller's rebuild of the spatial hash over the enemies.
void RebuildHash()
{
    RValue r = RValue::Undefined();
    qfl::grid_clear(nullptr, nullptr, r, 0, nullptr);
    for (CInstance* e : s_enemies) {
        RValue id = RValue::Undefined();
        id.FromObject(reinterpret_cast<ZRObjectBase*>(e));
        RValue* args[] = {&id};
        qfl::grid_insert(nullptr, nullptr, r, 1, args);
    }
}

void LevelFrame()
{
    RebuildHash();
    qfl::player::Step(s_player, nullptr);
    qfl::gun::Step(s_gun, nullptr);
    for (CInstance* e : s_enemies)
        qfl::enemy::Step(e, nullptr);
    qfl::boss::Step(s_boss, nullptr);
    qfl::gun::Step(s_bossGun, nullptr);
    for (CInstance* d : s_drops)
        qfl::blood::Step(d, nullptr);
    for (CInstance* b : s_shots)
        qfl::projectile::Step(b, nullptr);
}

void BM_LevelFrameAtWave20(benchmark::State& state)
{
    SetUpLevel();
    for (int i = 0; i < 100; ++i) {
        PutBack();
        LevelFrame();
    }
    for (auto _ : state) {
        PutBack();
        LevelFrame();
    }
    benchmark::DoNotOptimize(qfl::Get(s_enemies[0], qfl::var_x).real);
    // Every droplet, the boss's gun and the shots still stand.
    size_t gone = s_bossGun->IsDestroyed() ? 1 : 0;
    for (const auto* list : {&s_drops, &s_shots, &s_enemies})
        for (CInstance* i : *list)
            gone += i->IsDestroyed();
    if (gone)
        state.SkipWithError("an instance of the frame was destroyed");
}
BENCHMARK(BM_LevelFrameAtWave20)->Unit(benchmark::kMicrosecond);

// 80 oEnemy Steps through the code frame (the hash rebuilt first, as the
// controller does) against the same arithmetic on a vector of structs with
// a plain grid of the same cells.
void BM_EnemySteps(benchmark::State& state)
{
    SetUpLevel();
    for (auto _ : state) {
        PutBack();
        RebuildHash();
        for (CInstance* e : s_enemies)
            qfl::enemy::Step(e, nullptr);
    }
    benchmark::DoNotOptimize(qfl::Get(s_enemies[0], qfl::var_x).real);
}
BENCHMARK(BM_EnemySteps)->Unit(benchmark::kMicrosecond);

struct PlainEnemy {
    double x, y, kx = 0, ky = 0, bob = 0, offset = 0, angle = 0;
};

void BM_PlainEnemySteps(benchmark::State& state)
{
    std::vector<PlainEnemy> enemies(80);
    std::vector<std::vector<int>> cells(100 * 100);
    const double dt = 1.0 / 60, px = 500, py = 500;
    for (auto _ : state) {
        for (auto& c : cells)
            c.clear();
        for (int i = 0; i < 80; ++i) {
            enemies[size_t(i)].x = EnemyX(i);
            enemies[size_t(i)].y = EnemyY(i);
            const int cx = int(std::floor(enemies[size_t(i)].x / 40)), cy = int(std::floor(enemies[size_t(i)].y / 40));
            if (cx >= 0 && cx < 100 && cy >= 0 && cy < 100)
                cells[size_t(cx * 100 + cy)].push_back(i);
        }
        for (int i = 0; i < 80; ++i) {
            PlainEnemy& e = enemies[size_t(i)];
            const double dir = Direction(e.x, e.y, px, py);
            const double vx = 100 * std::cos(dir * M_PI / 180), vy = -100 * std::sin(dir * M_PI / 180);
            double sx = 0, sy = 0;
            const int cx = int(std::floor(e.x / 40)), cy = int(std::floor(e.y / 40));
            for (int dc = -1; dc <= 1; ++dc)
                for (int dr = -1; dr <= 1; ++dr) {
                    const int c = cx + dc, r = cy + dr;
                    if (c < 0 || c >= 100 || r < 0 || r >= 100)
                        continue;
                    for (int j : cells[size_t(c * 100 + r)]) {
                        if (j == i)
                            continue;
                        const double dx = e.x - enemies[size_t(j)].x, dy = e.y - enemies[size_t(j)].y;
                        const double d2 = dx * dx + dy * dy;
                        if (d2 > 0 && d2 < 64 * 64) {
                            const double d = std::sqrt(d2), f = 1000 * (1 - d / 64);
                            sx += dx / d * f;
                            sy += dy / d * f;
                        }
                    }
                }
            if (e.kx != 0 || e.ky != 0) {
                const double f = std::exp(-5 * dt);
                e.kx *= f;
                e.ky *= f;
                if (std::hypot(e.kx, e.ky) < 1)
                    e.kx = e.ky = 0;
            }
            e.x += (vx + sx + e.kx) * dt;
            e.y += (vy + sy + e.ky) * dt;
            e.bob += dt * 10;
            e.offset = std::sin(e.bob) * 4;
            e.angle = dir;
        }
        benchmark::DoNotOptimize(enemies.data());
    }
}
BENCHMARK(BM_PlainEnemySteps)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
