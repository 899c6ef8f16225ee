// The manifest's records in a writer-built data file: the global scripts
// that GLOB lists run in Script_Prepare and bind the libraries' globals.
#include "GameFixture.h"

#include "DataWriter.h"

#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Script/Script_Main.h"

namespace gametest {
namespace {

using namespace qfl;

class GlobalScripts : public GameTest {};

// Writes the manifest's scripts into an SCPT chunk, loads that chunk as the runtime would, runs
// the global scripts and then looks at the globals they bound.
TEST_F(GlobalScripts, ScriptPrepareBindsTheLibrariesGlobals)
{
    std::vector<ScriptRecordOut> scripts;
    std::vector<uint32_t> globals;
    Manifest_CodeRecords(&scripts, &globals);
    // The three utility libraries and the six Qui files.
    ASSERT_EQ(globals.size(), 9u);
    DataWriter writer;
    std::vector<DataWriter::ScriptRecord> records;
    for (const ScriptRecordOut& s : scripts)
        records.push_back({s.name, s.code});
    writer.WriteSCPT(records);
    // Must stay alive through Script_Load, because body points into this buffer.
    const std::vector<uint8_t> image = writer.Finish();
    const uint8_t* body = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "SCPT", &body, &length));

    // The test works on a link record of its own and puts the previous one back as its last act.
    CompiledLinkRecord* saved = g_pCompiledLink;
    CompiledLinkRecord link{};
    CompiledLink_Init(&link);
    g_pCompiledLink = &link;
    Script_Clear();
    ASSERT_TRUE(Script_Load(body, length, image.data(), image.size()));
    Script_SetGlobalInitList(globals.data(), int32_t(globals.size()));
    // Cleared first, so that a method found afterwards was bound by Script_Prepare and is not left
    // over from earlier set-up.
    for (const NameSlot* slot : {&var_getQuessResolutionManager, &var_getQuessCamera, &var_ObjectInView,
                                 &var_CheckInView, &var_FenwaMusic})
        Global(*slot) = RValue::Undefined();
    EXPECT_TRUE(Script_Prepare());

    for (const NameSlot* slot : {&var_getQuessResolutionManager, &var_getQuessCamera, &var_ObjectInView,
                                 &var_CheckInView}) {
        const RValue v = Global(*slot);
        ASSERT_EQ(v.Kind(), VALUE_OBJECT) << slot->name;
        EXPECT_TRUE(v.obj->IsMethod()) << slot->name;
        // Functions declared in these global scripts carry the global object as their self.
        EXPECT_EQ(static_cast<CScriptRef*>(v.obj)->boundSelf.obj, g_pGlobalObject) << slot->name;
    }
    const RValue constructor = Global(var_FenwaMusic);
    ASSERT_EQ(constructor.Kind(), VALUE_OBJECT);
    // The constructor is a method too, but is not bound to an object; New below shows that it can
    // still build a struct.
    EXPECT_NE(static_cast<CScriptRef*>(constructor.obj)->boundSelf.Kind(), VALUE_OBJECT);
    const RValue player = New(constructor, nullptr, nullptr, {});
    ASSERT_EQ(player.Kind(), VALUE_OBJECT);
    EXPECT_EQ(MemberGet(player.obj, var_state).AsInt64(), 0);
    // The Qui files bind unbound functions and make the settings globals.
    for (const NameSlot* slot : {&var_QuiBase, &var_QuiStyle, &var__quiPrintError, &var__quiPrintWarning,
                                 &var_quiRescale, &var_quiNextDebugMode, &var_quiToggleDebugGrid}) {
        const RValue v = Global(*slot);
        ASSERT_EQ(v.Kind(), VALUE_OBJECT) << slot->name;
        EXPECT_TRUE(v.obj->IsMethod()) << slot->name;
        // Unlike the utility libraries' functions checked above, these have no object bound as
        // self.
        EXPECT_NE(static_cast<CScriptRef*>(v.obj)->boundSelf.Kind(), VALUE_OBJECT) << slot->name;
    }
    EXPECT_EQ(Global(var_qui_debug_mode).AsReal(), 0);
    // The kind is checked, as a bool and a real of the same value would compare alike through
    // AsReal.
    EXPECT_EQ(Global(var_qui_debug_render_grid).Kind(), VALUE_BOOL);

    Script_Free();
    g_pCompiledLink = saved;
}

}  // namespace
}  // namespace gametest
