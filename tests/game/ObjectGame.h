// The game's objects on real instances: the loaded game's code (names
// bound, libraries prepared, tables built) with the object table in the
// game's order, instances made in a room of their own and their events
// called as the passes call them. Input, sound, rooms, drawing and
// instance life are recording fakes the tests script.
#pragma once

#include "LoadedGame.h"
#include "Game_Objects.h"
#include "objects/ObjectCode.h"
#include "objects/Objects.h"

#include "Files/Function/Function_Random.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Main.h"

#include <map>
#include <set>

namespace gametest {

// Input a test scripts for the objects to read. The replaced keyboard and mouse built-ins look
// into it at each call, so a change made between two event calls shows in the next one. SetUp puts
// a fresh one in place, with no key held and the mouse at 0, 0.
struct FakeInput {
    std::set<int> held, pressed;
    bool mouseHeld = false;
    double mouseX = 0, mouseY = 0;
};
// What the replaced built-ins were asked to do, in call order. Entries are only appended, so a
// test that looks at one phase clears the field or assigns a new FakeEffects before it.
struct FakeEffects {
    std::vector<std::vector<double>> sounds;      // audio_play_sound's arguments (the sound by index)
    std::vector<double> pitches;                  // audio_sound_pitch's values
    std::vector<std::vector<double>> listener;    // audio_listener_position
    std::vector<double> orientation;              // audio_listener_orientation
    std::vector<double> falloff;                  // audio_falloff_set_model
    std::vector<std::string> rooms;               // "goto <room>" and "next"
    std::vector<std::string> draws;               // the draw calls, with their arguments
    std::vector<CInstance*> destroyed;            // instance_destroy's selves
    int randomize = 0;
};
// Static storage, because the replacements are plain function pointers that can capture nothing
// and so reach their state through functions like this one.
inline FakeInput& Input()
{
    static FakeInput input;
    return input;
}
inline FakeEffects& Effects()
{
    static FakeEffects effects;
    return effects;
}
// The instances Make has created in the running test, in creation order. Destroyed ones stay in
// the list with their flag set, so its size never shrinks before TearDown and can number new
// instances.
inline std::vector<CInstance*>& Live()
{
    static std::vector<CInstance*> live;
    return live;
}

// Answers instance_exists for an object value or a number. A struct counts as existing, an
// instance only while it is in Live and not flagged destroyed. A number matches an instance id or
// an object index; ids start at 100000, far above the 21 object indices, so the two cannot be
// confused.
inline bool IsLive(const RValue& v)
{
    if (v.Kind() == VALUE_OBJECT && v.obj) {
        if (!v.obj->IsInstance())
            return true;  // a fake-created instance
        for (CInstance* i : Live())
            if (reinterpret_cast<ZRObjectBase*>(i) == v.obj)
                return !i->IsDestroyed();
        return false;
    }
    const double n = v.AsReal();
    // Negative numbers name no instance here, so they answer false without a search.
    if (n < 0)
        return false;
    // An object index matches instances made of exactly that object; parents are not consulted.
    for (CInstance* i : Live())
        if (!i->IsDestroyed() && (i->i_id == n || i->i_objectindex == n))
            return true;
    return false;
}

// Text of a number for the draw log. %g keeps six significant digits: 0.25 stays "0.25", but
// 16777215 becomes "1.67772e+07", so expectations must be spelt the same way.
inline std::string Number(const RValue& v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v.AsReal());
    return text;
}

class ObjectGame : public LoadedGame {
public:
    // The base goes first: it binds the names whose ids InputBuiltinGet compares, and the code it
    // prepares must be there before instances run it.
    static void SetUpTestSuite()
    {
        LoadedGame::SetUpTestSuite();
        static bool objects = false;
        // The object table outlives the suite, so it is filled once per process. The order of the
        // names counts, since Make passes a GameObject number as the object index: oBlood is
        // first, oInit the fourteenth.
        if (!objects) {
            Object_FreeAll();
            static const char* const names[] = {
                "oBlood",        "oBullet",      "oBulletBeam",      "oBulletGrenade", "oBulletProjectile", "oControl",
                "oDeathScreen",  "oEnemy",       "oEnemyBoss",       "oExplosion",     "oFader",            "oGun",
                "oGunPickup",    "oInit",        "oLevel1",          "oModifierPickup", "oParentEnemy",     "oPickup",
                "oPlayer",       "oPrepare1",    "oSteadyDeltaTime",
            };
            for (const char* name : names)
                Object_Add(name);
            objects = true;
        }
        // Swaps a built-in for a fake and remembers the routine it had, for TearDownTestSuite. A
        // name the function table lacks is added instead and has no original to remember.
        auto replace = [](const char* name, BuiltinRoutine routine) {
            int32_t index = -1;
            const char* known = nullptr;
            BuiltinRoutine original = nullptr;
            int32_t argc = 0;
            if (Function_Find(name, &index) && Function_GetInfo(index, &known, &original, &argc)) {
                // Saved keeps the bare name pointer, which is fine for the string literals passed
                // below; a temporary string's text would be gone by the time it is used.
                Saved().push_back({name, original});
                Function_Replace(name, routine);
            } else {
                Function_Add(name, routine, -1, false);
            }
        };
        replace("instance_exists", [](RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
            r = RValue::Bool(argc > 0 && IsLive(args[0]));
        });
        // Ignores its arguments and always acts on self. The instance is flagged at once, so later
        // instance_exists calls in the same event already answer false; no Destroy event is run
        // and the memory stays.
        replace("instance_destroy", [](RValue& r, CInstance* self, CInstance*, int, RValue*) {
            Effects().destroyed.push_back(self);
            if (self)
                self->m_Instflags |= INSTANCE_FLAG_DESTROYED;
            r = RValue::Undefined();
        });
        // Key 1 asks for any key: it is true as soon as held has an entry. Other codes must be in
        // the set themselves.
        replace("keyboard_check", [](RValue& r, CInstance*, CInstance*, int, RValue* args) {
            const int key = int(args[0].AsReal());
            r = RValue::Bool(key == 1 ? !Input().held.empty() : Input().held.count(key) > 0);
        });
        replace("keyboard_check_pressed", [](RValue& r, CInstance*, CInstance*, int, RValue* args) {
            r = RValue::Bool(Input().pressed.count(int(args[0].AsReal())) > 0);
        });
        // Only button 1 can be held; the others answer false.
        replace("mouse_check_button", [](RValue& r, CInstance*, CInstance*, int, RValue* args) {
            r = RValue::Bool(args[0].AsReal() == 1 && Input().mouseHeld);
        });
        // A sound may come as a reference, whose low 32 bits are its index, or as a plain number;
        // both are logged as the index. The answer is a new handle for each call, 201 for the
        // first.
        replace("audio_play_sound", [](RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
            std::vector<double> a;
            for (int i = 0; i < argc; ++i)
                a.push_back(args[i].Kind() == VALUE_REF ? double(int32_t(args[i].v64)) : args[i].AsReal());
            Effects().sounds.push_back(a);
            r = RValue::Real(double(200 + Effects().sounds.size()));
        });
        // Each handle is said to exist, whatever its number, so code that checks before using a
        // sound goes on.
        replace("audio_exists", [](RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Bool(true); });
        // Only the pitch is kept, not the sound it was meant for.
        replace("audio_sound_pitch", [](RValue& r, CInstance*, CInstance*, int, RValue* args) {
            Effects().pitches.push_back(args[1].AsReal());
            r = RValue::Undefined();
        });
        replace("audio_listener_position", [](RValue& r, CInstance*, CInstance*, int, RValue* args) {
            Effects().listener.push_back({args[0].AsReal(), args[1].AsReal(), args[2].AsReal()});
            r = RValue::Undefined();
        });
        // The arguments are appended flat, so one call leaves six values and a second call would
        // make it twelve.
        replace("audio_listener_orientation", [](RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
            for (int i = 0; i < argc; ++i)
                Effects().orientation.push_back(args[i].AsReal());
            r = RValue::Undefined();
        });
        replace("audio_falloff_set_model", [](RValue& r, CInstance*, CInstance*, int, RValue* args) {
            Effects().falloff.push_back(args[0].AsReal());
            r = RValue::Undefined();
        });
        // The request is only logged and the current room stays m_room, so events can go on being
        // called after it. The room's index is read from the low 32 bits of the value.
        replace("room_goto", [](RValue& r, CInstance*, CInstance*, int, RValue* args) {
            Effects().rooms.push_back("goto " + std::to_string(int32_t(args[0].v64)));
            r = RValue::Undefined();
        });
        replace("room_goto_next", [](RValue& r, CInstance*, CInstance*, int, RValue*) {
            Effects().rooms.push_back("next");
            r = RValue::Undefined();
        });
        // Counted without seeding anything.
        replace("randomize", [](RValue& r, CInstance*, CInstance*, int, RValue*) {
            ++Effects().randomize;
            r = RValue::Undefined();
        });
        replace("draw_set_alpha", [](RValue& r, CInstance*, CInstance*, int, RValue* args) {
            Effects().draws.push_back("alpha " + Number(args[0]));
            r = RValue::Undefined();
        });
        replace("draw_set_colour", [](RValue& r, CInstance*, CInstance*, int, RValue* args) {
            Effects().draws.push_back("colour " + Number(args[0]));
            r = RValue::Undefined();
        });
        replace("draw_circle", [](RValue& r, CInstance*, CInstance*, int, RValue* args) {
            Effects().draws.push_back("circle " + Number(args[0]) + " " + Number(args[1]) + " " + Number(args[2]) +
                                      " " + Number(args[3]));
            r = RValue::Undefined();
        });
        // The real generator, whichever suite faked it before.
        Function_Replace("random_range", F_random_range);
        // The camera asks the window's size.
        replace("window_get_width", [](RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(1280); });
        replace("window_get_height", [](RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(720); });
        // Static, so that the address given to SetServices stays valid after this function
        // returns.
        static const qfl::GameServices services = {InputBuiltinGet, nullptr, FakeGetOnValueOrId};
        qfl::SetServices(&services);
    }
    // The other suites see the real built-ins again.
    static void TearDownTestSuite()
    {
        // Puts back each routine that replace saved.
        for (const auto& [name, routine] : Saved())
            Function_Replace(name, routine);
        // Emptied so the next suite saves the restored routines afresh.
        Saved().clear();
        static const qfl::GameServices services = {FakeBuiltinGet, nullptr, FakeGetOnValueOrId};
        qfl::SetServices(&services);
    }
    static std::vector<std::pair<const char*, BuiltinRoutine>>& Saved()
    {
        static std::vector<std::pair<const char*, BuiltinRoutine>> saved;
        return saved;
    }
    // mouse_x and mouse_y from the scripted input; delta_time from the clock.
    static bool InputBuiltinGet(CInstance* self, int32_t index, int32_t arrayIndex, RValue* out)
    {
        // Anything but the two mouse variables goes to FakeBuiltinGet, whose answer also tells
        // whether the variable was handled.
        if (index == qfl::var_mouse_x.id)
            out->FromReal(Input().mouseX);
        else if (index == qfl::var_mouse_y.id)
            out->FromReal(Input().mouseY);
        else
            return FakeBuiltinGet(self, index, arrayIndex, out);
        return true;
    }
    // Runs before each test, after the base has emptied the error list. The room is the fixture's
    // own, so each test starts in an empty one.
    void SetUp() override
    {
        LoadedGame::SetUp();
        Input() = FakeInput{};
        Effects() = FakeEffects{};
        Room_SetCurrent(&m_room, 0);
    }
    void TearDown() override
    {
        // Kept, not deleted: method values bound to them may outlive the
        // test in the collector's tables.
        for (CInstance* i : Live()) {
            // Taken out while m_room still exists, as the room goes away with the fixture and the
            // instances do not.
            m_room.RemoveInstance(i);
            i->m_Instflags |= INSTANCE_FLAG_DESTROYED;
        }
        // Clearing makes the ids of the next test start at 100000 again.
        Live().clear();
        // No current room may be left pointing into the fixture that is about to end.
        Room_SetCurrent(nullptr, -1);
        // Last, so that reports raised during the cleanup above still reach the base's hook and
        // fail the test.
        LoadedGame::TearDown();
    }
    // An instance of object at (x, y), its Create event not run.
    CInstance* Make(qfl::GameObject object, double x = 0, double y = 0)
    {
        // The first instance of a test gets id 100000, the second 100001, and so on.
        auto* i = new CInstance(float(x), float(y), 100000 + int32_t(Live().size()), object, true);
        i->m_Instflags = INSTANCE_FLAG_ACTIVE;
        m_room.AddInstance(i);
        Live().push_back(i);
        return i;
    }
    static RValue Value(CInstance* i)
    {
        // The same cast as in IsLive, which finds an instance by comparing these pointers.
        RValue v = RValue::Undefined();
        v.FromObject(reinterpret_cast<ZRObjectBase*>(i));
        return v;
    }
    static RValue Var(CInstance* i, const NameSlot& slot) { return qfl::Get(i, slot); }
    static double Num(CInstance* i, const NameSlot& slot) { return qfl::Get(i, slot).AsReal(); }
    static void SetVar(CInstance* i, const NameSlot& slot, const RValue& v) { qfl::Set(i, slot, v); }
    // A method of an instance, as its holder calls it.
    static RValue Method(CInstance* i, const NameSlot& slot, std::vector<RValue> args = {})
    {
        // The call wants an array of pointers. They point into args, a copy owned by this
        // function, so the vector must not grow once they are taken.
        std::vector<RValue*> pointers;
        for (RValue& a : args)
            pointers.push_back(&a);
        // Stays undefined if the method sets no result.
        RValue result = RValue::Undefined();
        Function_CallValue(i, nullptr, result, int(pointers.size()), qfl::Get(i, slot), pointers.data());
        return result;
    }

    // A new room for each test, since the test framework builds a new fixture object each time.
    CRoom m_room;
};

}  // namespace gametest
