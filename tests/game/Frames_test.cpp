// An induced script error in each library names the library's frame, and
// the frames are gone once the call is over.
#include "GameFixture.h"

#include "utilities/FenwaMusic.h"
#include "utilities/QuesselSimpleCamera.h"
#include "utilities/QuesselUsefulFunctions.h"

#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Internal.h"
#include "Files/Code/Code_StackTrace.h"

namespace gametest {
namespace {

using namespace qfl;

// Provokes a script error inside one function of each library and checks which stack frame was on
// top at that moment. The error hook copies the name of the top frame into this shared list, and
// each check reads the first entry. The list therefore has to be cleared right before the call
// under test, or errors from preparing it would come first.
std::vector<std::string>& Frames()
{
    static std::vector<std::string> frames;
    return frames;
}

class Frames_ : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        Frames().clear();
        // The hook captures nothing, so it reaches the list through a function. The name is copied
        // as a string because the frame is gone once the call returns.
        saved = Error_SetHook([](const char*) {
            Frames().push_back(StackTraceHead && StackTraceHead->name ? StackTraceHead->name : "");
        });
    }
    // Puts the earlier hook back so that later tests do not write into this list.
    void TearDown() override { Error_SetHook(saved); }
    ErrorHook saved = nullptr;
};

TEST_F(Frames_, AnErrorNamesTheFunctionItHappensIn)
{
    StackTraceFrame* before = StackTraceHead;
    // Text where a number is needed makes the first calculation with it fail inside Approach.
    Run(Approach, {S("a"), R(1), R(1)});
    ASSERT_FALSE(Frames().empty());
    EXPECT_EQ(Frames()[0], "qfl_Script_Approach");

    Frames().clear();
    RValue camera = Run(getQuessCamera, {});
    Member(camera.obj, var_x_offset) = S("left");
    Member(camera.obj, var_target_object) = R(7);
    Member(camera.obj, var_smoothness) = R(0);
    // Gives the camera's target, 7, an instance to follow, so update gets as far as the text
    // offset.
    World().instances.push_back({7, {0, 0}});
    Function_Replace("instance_exists", [](RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Bool(true); });
    RValue result;
    Frames().clear();  // the window built-ins may be placeholders here
    // The camera is a script struct, and its object is passed as self.
    camera::update(reinterpret_cast<CInstance*>(camera.obj), nullptr, result, 0, nullptr);
    ASSERT_FALSE(Frames().empty());
    EXPECT_EQ(Frames()[0], "qfl_Script_update@anon@2584@QuessCamera@anon@268@getQuessCamera@QuesselSimpleCamera");

    Frames().clear();
    // Quiet replacements, so stopping and starting a sound raise no error of their own.
    Function_Replace("audio_stop_sound", [](RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Undefined(); });
    Function_Replace("audio_play_sound", [](RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue::Real(1); });
    RValue unused;
    FenwaMusic_GlobalScript(nullptr, nullptr, unused, 0, nullptr);
    RValue player = New(Global(var_FenwaMusic), nullptr, nullptr, {});
    RValue track = R(5), list;
    F_NewQFLArray(list, nullptr, nullptr, 1, &track);
    // Sets the playlist directly instead of calling load, so only the text track id can fail in
    // next.
    Member(player.obj, var_playlist) = list;
    Member(player.obj, var_current_track_id) = S("first");
    Frames().clear();
    fenwa::next(reinterpret_cast<CInstance*>(player.obj), nullptr, result, 0, nullptr);
    ASSERT_FALSE(Frames().empty());
    EXPECT_EQ(Frames()[0], "qfl_Script_next@FenwaMusic@FenwaMusic");
    // Every frame pushed during the three failing calls has been popped again, although each call
    // raised an error.
    EXPECT_EQ(StackTraceHead, before);
}

}  // namespace
}  // namespace gametest
