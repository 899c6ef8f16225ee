// The game's code as a loaded game has it: the manifest's SCPT records read,
// the names bound (own slots hold their script numbers), the GLOB list run
// by Script_Prepare. Instance creation and positional sound are recording
// fakes: a created "instance" is a struct with x and y.
#pragma once

#include "GameFixture.h"
#include "GameRecords.h"
#include "objects/oInit.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Runner/Runner_FormInternal.h"
#include "Files/Script/Script_Main.h"

namespace gametest {

struct Created {
    double x, y;
    std::string layer;
    double object;
    RValue instance;
};
inline std::vector<Created>& CreatedInstances()
{
    static std::vector<Created> created;
    return created;
}
inline void FakeCreateLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue made;
    Value_MakeStruct(&made);
    GC_AddToRootContainer(made.obj);
    *made.obj->GetOrCreateSlot(qfl::var_x.id) = args[0];
    *made.obj->GetOrCreateSlot(qfl::var_y.id) = args[1];
    CreatedInstances().push_back({args[0].AsReal(), args[1].AsReal(),
                                  argc > 2 && args[2].Kind() == VALUE_STRING ? Value_StringText(&args[2]) : "?",
                                  argc > 3 ? args[3].AsReal() : -1, made});
    result = made;
}

inline std::vector<std::vector<RValue>>& PlayedSounds()
{
    static std::vector<std::vector<RValue>> played;
    return played;
}
inline void FakePlaySoundAt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    PlayedSounds().push_back(std::vector<RValue>(args, args + argc));
    result = RValue::Real(77);
}

class LoadedGame : public GameTest {
public:
    static void SetUpTestSuite()
    {
        GameTest::SetUpTestSuite();
        static std::vector<uint8_t> image;
        static bool loaded = false;
        if (!loaded) {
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
            loaded = true;
        }
        Function_Replace("instance_create_layer", FakeCreateLayer);
        Function_Replace("audio_play_sound_at", FakePlaySoundAt);
        std::vector<qfl::ScriptRecordOut> scripts;
        static std::vector<uint32_t> globals;
        globals.clear();
        qfl::Manifest_CodeRecords(&scripts, &globals);
        Script_SetGlobalInitList(globals.data(), int32_t(globals.size()));
        ASSERT_TRUE(Script_Prepare());
        // The start-up object's tables and globals.
        qfl::SetGlobal(qfl::var_snd_Ref, RValue::Real(500));
        qfl::SetGlobal(qfl::var_snd_Max, RValue::Real(2000));
        qfl::CScriptFrame frame("qfl_Object_oInit_Create_0");
        qfl::oinit::BuildTables(frame, nullptr, nullptr);
    }
    // Every test runs without a report unless it catches its own.
    void SetUp() override
    {
        GameTest::SetUp();
        CreatedInstances().clear();
        PlayedSounds().clear();
        Errors().clear();
        m_savedHook = Error_SetHook([](const char* text) { Errors().push_back(text); });
    }
    void TearDown() override
    {
        Error_SetHook(m_savedHook);
        EXPECT_TRUE(Errors().empty()) << Errors().front();
    }
    static std::vector<std::string>& Errors()
    {
        static std::vector<std::string> errors;
        return errors;
    }
    ErrorHook m_savedHook = nullptr;
    // A member of a struct value, through the runtime's read.
    static RValue Get(const RValue& target, const NameSlot& slot) { return qfl::VariableOf(target, slot, nullptr, nullptr); }
    static RValue Entry(const NameSlot& table, const NameSlot& key) { return Get(qfl::Global(table), key); }
};

}  // namespace gametest
