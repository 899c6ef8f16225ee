// Mapping text both ways, the database lookup and the evaluation of
// standard inputs.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Files/Base/Base_Console.h"
#include "Files/Input/Input_GamepadMapping.h"

namespace {

std::vector<std::string> s_log;
void Capture(const char* text) { s_log.emplace_back(text); }

// The database and the console hook are global. Both are put back, so a mapping or a log line of
// one test cannot show up in another.
struct Mappings : testing::Test {
    void SetUp() override
    {
        GamepadMapping_ClearDatabase();
        s_log.clear();
        m_old = Console_SetCaptureHook(Capture);
    }
    void TearDown() override
    {
        Console_SetCaptureHook(m_old);
        GamepadMapping_ClearDatabase();
    }
    static bool Logged(const char* start)
    {
        for (const std::string& line : s_log)
            if (line.rfind(start, 0) == 0)
                return true;
        return false;
    }
    ConsoleTextHook m_old = nullptr;
};

// The bytes in order, written as two hex digits each, give the text below: 0x34, 0x12 becomes
// "3412", without swapping.
const uint8_t kGuid[16] = {0x03, 0, 0, 0, 0x34, 0x12, 0, 0, 0x78, 0x56, 0, 0, 0x10, 0x01, 0, 0};
std::string Guid() { return "03000000341200007856000010010000"; }

using MappingPtr = std::unique_ptr<GamepadMapping, void (*)(GamepadMapping*)>;
// The caller owns what the parser returns, so the pointer carries GamepadMapping_Delete. A line
// that does not parse gives null, for which the deleter is not called.
MappingPtr Parse(const std::string& line) { return MappingPtr(GamepadMapping_Parse(line.c_str()), GamepadMapping_Delete); }

TEST_F(Mappings, EvaluationTable)
{
    // A stick axis passes through, and a trailing ~ negates it. On a trigger the range -1 to 1 is
    // moved to 0 to 1. With +a2 an axis at 0 gives (0 + 1) / 2 = 0.5, while -0.5 gives 0 and not
    // 0.25. A hat binding gives 1 when the hat shows its mask, and a leading - on the input turns
    // that into -1. An index past the given counts, such as b5 or a9, reads as 0.
    struct Case {
        const char* fields;
        int32_t input;
        float axes[3];
        float button;
        int32_t hat;
        float expected;
    } cases[] = {
        {"leftx:a0", MAPPING_LEFTX, {0.25f, 0, 0}, 0, 0, 0.25f},
        {"leftx:a0~", MAPPING_LEFTX, {0.25f, 0, 0}, 0, 0, -0.25f},
        {"lefttrigger:a2", MAPPING_LEFTTRIGGER, {0, 0, -1}, 0, 0, 0.0f},
        {"lefttrigger:a2", MAPPING_LEFTTRIGGER, {0, 0, 1}, 0, 0, 1.0f},
        {"lefttrigger:+a2", MAPPING_LEFTTRIGGER, {0, 0, 0}, 0, 0, 0.5f},
        {"lefttrigger:+a2", MAPPING_LEFTTRIGGER, {0, 0, 1}, 0, 0, 1.0f},
        {"lefttrigger:+a2", MAPPING_LEFTTRIGGER, {0, 0, -0.5f}, 0, 0, 0.0f},
        {"righttrigger:-a2", MAPPING_RIGHTTRIGGER, {0, 0, -1}, 0, 0, 0.0f},
        {"a:b0", MAPPING_A, {0, 0, 0}, 1, 0, 1.0f},
        {"a:b5", MAPPING_A, {0, 0, 0}, 1, 0, 0.0f},
        {"dpup:h0.1", MAPPING_DPUP, {0, 0, 0}, 0, 1, 1.0f},
        {"dpup:h0.1", MAPPING_DPUP, {0, 0, 0}, 0, 4, 0.0f},
        {"-leftx:h0.8", MAPPING_LEFTX, {0, 0, 0}, 0, 8, -1.0f},
        {"-leftx:h0.8", MAPPING_LEFTX, {0, 0, 0}, 0, 0, 0.0f},
        {"-leftx:h0.8,+leftx:h0.2", MAPPING_LEFTX, {0, 0, 0}, 0, 2, 1.0f},
        {"dpup:h3.1", MAPPING_DPUP, {0, 0, 0}, 0, 1, 0.0f},
        {"leftx:a9", MAPPING_LEFTX, {0.5f, 0, 0}, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        MappingPtr m = Parse(Guid() + ",Pad," + c.fields);
        ASSERT_TRUE(m) << c.fields;
        const float v = getMappedPadValueForMappingInput(*m, c.input, c.axes, 3, &c.button, 1, &c.hat, 1);
        EXPECT_FLOAT_EQ(v, c.expected) << c.fields;
    }
}

TEST_F(Mappings, ParsingTable)
{
    // A repeated input keeps its last valid binding: a:b1,a:b2 gives 2, while the bad q2 is logged
    // and leaves 1 in place. A number too large for 32 bits is refused in the same way. The field
    // stop, which has no colon, ends the parsing, so the a:b2 after it is not read. An unknown
    // platform gives 0 without a log line. "g,n," is a mapping without bindings, but "g,n" lacks
    // the second comma and fails.
    struct Case {
        const char* line;
        bool parses;
        int32_t platform;
        int32_t input;  // checked binding
        GamepadBinding binding;
        const char* log;  // a log line that must start so, or null
    } cases[] = {
        {"g,n,a:b1", true, 0, MAPPING_A, {BINDING_BUTTON, 1, -1, 0}, nullptr},
        {"g,n,A:b1,platform:LINUX", true, 6, MAPPING_A, {BINDING_BUTTON, 1, -1, 0}, nullptr},
        {"g,n,platform:Mac OS X", true, 1, MAPPING_A, {}, nullptr},
        {"g,n,platform:android", true, 4, MAPPING_A, {}, nullptr},
        {"g,n,platform:Amiga", true, 0, MAPPING_A, {}, nullptr},
        {"g,n,a:b1,a:b2", true, 0, MAPPING_A, {BINDING_BUTTON, 2, -1, 0}, nullptr},
        {"g,n,a:b1,a:q2", true, 0, MAPPING_A, {BINDING_BUTTON, 1, -1, 0}, "Unable to parse gamepad mapping value - q2"},
        {"g,n,a:b99999999999", true, 0, MAPPING_A, {}, "Unable to parse gamepad mapping value - b99999999999"},
        {"g,n,a:b", true, 0, MAPPING_A, {}, "Unable to parse gamepad mapping value - b"},
        {"g,n,dpup:h0", true, 0, MAPPING_DPUP, {}, "Unable to parse gamepad mapping value - h0"},
        {"g,n,dpup:h2.4", true, 0, MAPPING_DPUP, {BINDING_HAT, 2, 4, 0}, nullptr},
        {"g,n,leftx:-a3~", true, 0, MAPPING_LEFTX, {BINDING_AXIS, 3, -1, BINDING_NEGATIVE | BINDING_INVERTED}, nullptr},
        {"g,n,b:b1,stop,a:b2", true, 0, MAPPING_A, {}, nullptr},
        {"g,n,hint:SDL_X:=1,a:b3", true, 0, MAPPING_A, {BINDING_BUTTON, 3, -1, 0}, nullptr},
        {"g,n,a:", true, 0, MAPPING_A, {}, nullptr},
        {"g,n,", true, 0, MAPPING_A, {}, nullptr},
        {"g,n", false, 0, 0, {}, "Unable to parse mapping string - g,n\n"},
        {"", false, 0, 0, {}, "Unable to parse mapping string - \n"},
    };
    for (const Case& c : cases) {
        s_log.clear();
        MappingPtr m = Parse(c.line);
        ASSERT_EQ(bool(m), c.parses) << c.line;
        if (c.log)
            EXPECT_TRUE(Logged(c.log)) << c.line;
        else
            EXPECT_TRUE(s_log.empty()) << c.line << ": " << (s_log.empty() ? "" : s_log[0]);
        if (!m)
            continue;
        EXPECT_EQ(m->guid, "g");
        EXPECT_EQ(m->name, "n");
        EXPECT_EQ(m->platform, c.platform) << c.line;
        const GamepadBinding& b = m->bindings[c.input];
        EXPECT_EQ(b.kind, c.binding.kind) << c.line;
        EXPECT_EQ(b.index, c.binding.index) << c.line;
        EXPECT_EQ(b.hatMask, c.binding.hatMask) << c.line;
        EXPECT_EQ(b.flags, c.binding.flags) << c.line;
        // Written and read back: the same bindings.
        const std::string written = GamepadMapping_ToString(*m);
        EXPECT_EQ(written.back(), ',');
        MappingPtr again = Parse(written);
        ASSERT_TRUE(again);
        for (int32_t i = 0; i < MAPPING_INPUT_COUNT; ++i) {
            EXPECT_EQ(again->bindings[i].kind, m->bindings[i].kind) << written;
            EXPECT_EQ(again->bindings[i].index, m->bindings[i].index) << written;
            EXPECT_EQ(again->bindings[i].hatMask, m->bindings[i].hatMask) << written;
            EXPECT_EQ(again->bindings[i].flags, m->bindings[i].flags) << written;
        }
    }
}

TEST_F(Mappings, WrittenLine)
{
    MappingPtr m = Parse(Guid() + ",My Pad,leftx:a0~,-lefty:h0.8,b:b2,lefttrigger:+a5,platform:Linux");
    ASSERT_TRUE(m);
    // The writer uses its own order and not that of the line read: the platform first, in lower
    // case, then b, lefttrigger, leftx and lefty.
    EXPECT_EQ(GamepadMapping_ToString(*m),
              Guid() + ",My Pad,platform:linux,b:b2,lefttrigger:+a5,leftx:a0~,-lefty:h0.8,");
}

TEST_F(Mappings, DatabaseLookup)
{
    const std::string text = "# a comment\r\n\r\n" + Guid() + ",Old,a:b0,platform:Windows\n" + Guid() +
                             ",New,a:b1\r\n" + "ffffffffffffffffffffffffffffffff,Other Platform,a:b1,platform:Mac OS X\n" +
                             "bad line\n" + std::string(100000, 'x') + "," + "Long,a:b1";
    // Four lines count: Old, New, Other Platform and Long. Old and New share a GUID and are both
    // counted; the comment, the blank line and the bad line are not.
    EXPECT_EQ(GamepadMapping_ParseText(text.data(), text.size()), 4) << "the long last line needs no line feed";
    EXPECT_TRUE(Logged("Unable to parse mapping string - bad line"));
    const GamepadMapping* found = GamepadMapping_FindByGuid(kGuid);
    ASSERT_NE(found, nullptr);
    // New names no platform and is found all the same, so a missing platform does not rule a line
    // out.
    EXPECT_EQ(found->name, "New") << "the later line wins";
    EXPECT_TRUE(found->ownedByDatabase);
    const uint8_t other[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(GamepadMapping_FindByGuid(other), nullptr) << "another platform's line";

    // This platform's lines say "platform:Linux"; the GUID compares ignoring case.
    std::string upper = Guid();
    for (char& c : upper)
        c = char(std::toupper(c));
    // The database takes the mapping over, which is why nothing deletes it here.
    GamepadMapping_Add(GamepadMapping_Parse((upper + ",Linux Pad,a:b2,platform:Linux").c_str()));
    ASSERT_NE(GamepadMapping_FindByGuid(kGuid), nullptr);
    EXPECT_EQ(GamepadMapping_FindByGuid(kGuid)->name, "Linux Pad");
    EXPECT_EQ(GamepadMapping_ParseText(nullptr, 0), 0);
}

TEST_F(Mappings, EnvironmentLineJoinsTheDatabase)
{
    // The variable is read while the database loads, so it is set before and removed right after,
    // and later tests do not see it.
    setenv("SDL_GAMECONTROLLERCONFIG", (Guid() + ",From Env,a:b4").c_str(), 1);
    GamepadMapping_LoadDatabase();
    unsetenv("SDL_GAMECONTROLLERCONFIG");
    const GamepadMapping* found = GamepadMapping_FindByGuid(kGuid);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "From Env");
    EXPECT_EQ(GamepadMapping_LoadFile("no_such_mapping_file.txt"), 0);
}

TEST_F(Mappings, Masks)
{
    MappingPtr m = Parse("g,n,a:b0,b:b3,x:b200,leftx:a1,lefty:a7,dpup:h0.1");
    ASSERT_TRUE(m);
    uint8_t buttons[4], axes[4];
    // Filled with 9 so that slots without a binding are seen to be written as 0 and not just left
    // alone. Both b200 and a7 lie outside the four slots and must be skipped, and the hat binding
    // marks neither mask.
    std::memset(buttons, 9, sizeof buttons);
    GamepadMapping_GetButtonMask(*m, buttons, 4);
    GamepadMapping_GetAxisMask(*m, axes, 4);
    const uint8_t wantButtons[4] = {1, 0, 0, 1}, wantAxes[4] = {0, 1, 0, 0};
    EXPECT_EQ(std::memcmp(buttons, wantButtons, 4), 0);
    EXPECT_EQ(std::memcmp(axes, wantAxes, 4), 0);
}

}  // namespace
