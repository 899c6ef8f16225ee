// SaveScreenshot's numbering and folder in a temporary working directory
// and save area, with screen_save recorded (it writes a stand-in file
// through the file layer, as the real one writes its PNG), and a name that
// climbs out of the area.
#include "DrawRecorder.h"

#include "utilities/QuesselUsefulFunctions.h"

#include "Files/IO/IO_LoadSave.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace gametest {
namespace {

namespace fs = std::filesystem;
using namespace qfl;

std::vector<std::string>& Saved()
{
    static std::vector<std::string> saved;
    return saved;
}

void FakeScreenSave(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const std::string name = args[0].Kind() == VALUE_STRING ? Value_StringText(&args[0]) : "?";
    Saved().push_back(name);
    LoadSave_WriteSaveFile(name.c_str(), "png", 3);
    result = RValue::Undefined();
}

class UsefulScreenshots : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        root = fs::temp_directory_path() / ("qf-shots-" + std::to_string(std::random_device{}()));
        fs::create_directories(root);
        LoadSave_SetSaveDirectory(root.string().c_str());
        World().workingDirectory = root.string() + "/";
        Saved().clear();
        swap.Replace("screen_save", FakeScreenSave);
    }
    void TearDown() override
    {
        World().workingDirectory.clear();
        LoadSave_SetSaveDirectory(nullptr);
        fs::remove_all(root);
    }
    fs::path root;
    BuiltinSwap swap;
};

TEST_F(UsefulScreenshots, TheFolderIsMadeAndTheLowestFreeNumberTaken)
{
    ASSERT_FALSE(fs::exists(root / "Screenshots"));
    EXPECT_EQ(Run(SaveScreenshot, {S("shot")}).AsReal(), 1);
    EXPECT_TRUE(fs::is_directory(root / "Screenshots"));
    EXPECT_TRUE(fs::exists(root / "Screenshots" / "shot_0.png"));
    ASSERT_EQ(Saved().size(), 1u);
    EXPECT_EQ(Saved()[0], root.string() + "/Screenshots\\shot_0.png");

    EXPECT_EQ(Run(SaveScreenshot, {S("shot")}).AsReal(), 1);
    EXPECT_TRUE(fs::exists(root / "Screenshots" / "shot_1.png"));

    // With shot_0 and shot_2 there, the next is shot_1.
    fs::remove(root / "Screenshots" / "shot_1.png");
    std::ofstream(root / "Screenshots" / "shot_2.png") << "x";
    EXPECT_EQ(Run(SaveScreenshot, {S("shot")}).AsReal(), 1);
    EXPECT_TRUE(fs::exists(root / "Screenshots" / "shot_1.png"));
    EXPECT_EQ(Saved().back(), root.string() + "/Screenshots\\shot_1.png");
}

TEST_F(UsefulScreenshots, ANameThatClimbsOutWritesNothingAndAnswersZero)
{
    const fs::path outside = root.parent_path() / "x_0.png";
    ASSERT_FALSE(fs::exists(outside));
    EXPECT_EQ(Run(SaveScreenshot, {S("..\\..\\x")}).AsReal(), 0);
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(root / "x_0.png"));
}

}  // namespace
}  // namespace gametest
