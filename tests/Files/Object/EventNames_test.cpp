/*
 * Checks the texts that Event_GetName and Event_GetKeyName give for event and key numbers, and the
 * object name table that supplies the name in type 4 events. That table outlives a single test, so
 * the ObjectNames fixture refills it with two names before each of its tests and empties it
 * afterwards. Case tables probe the edges of the number ranges. The golden tests walk a whole
 * range through Names_Join and compare one joined string, so an entry that is added, lost or
 * renamed changes the result.
 */
#include <gtest/gtest.h>

#include <string>

#include "Files/Object/Object_EventNames.h"
#include "Files/Object/Object_Main.h"

namespace {

// Indices follow the order of adding: obj_player is 0 and obj_wall is 1. The type 4 cases and the
// Table test depend on that order.
struct ObjectNames : testing::Test {
    void SetUp() override
    {
        // Clearing first makes the indices start at 0 whatever an earlier test left in the table.
        Object_ClearNames();
        Object_AddName("obj_player");
        Object_AddName("obj_wall");
    }
    void TearDown() override { Object_ClearNames(); }
};

TEST_F(ObjectNames, EventNames)
{
    struct Case {
        int type;
        int number;
        const char* name;
    };
    // Many rows sit on either side of a range edge. Type 7 changes its prefix between 59 (Other)
    // and 60 (Async). For type 4 the number is an object index: 1 finds obj_wall, while 2 is one
    // past the last name and -1 is below the first, so both give <undefined>. The leading space in
    // the type 3 and 4 texts is part of the expected result.
    const Case cases[] = {
        {0, 5, "Create Event"},
        {1, 0, "Destroy Event"},
        {2, 11, "Alarm Event for alarm 11"},
        {2, -1, "Alarm Event for alarm -1"},
        {3, 2, " Step Event2"},
        {3, 0, " Step Event0"},
        {4, 1, " Step Eventobj_wall"},
        {4, 2, " Step Event<undefined>"},
        {4, -1, " Step Event<undefined>"},
        {5, 65, "Keyboard Event for A-key Key"},
        {5, 186, "Keyboard Event for <unknown> Key"},
        {6, 0, "Mouse Event for Left Button"},
        {6, 12, "Mouse Event for <unknown>"},
        {6, 61, "Mouse Event for Mouse Wheel Down"},
        {6, 62, "Mouse Event for <unknown>"},
        {6, -1, "Mouse Event for <unknown>"},
        {7, 0, "Other Event: Outside Room"},
        {7, 58, "Other Event: Animation Update"},
        {7, 59, "Other Event: <unknown>"},
        {7, -5, "Other Event: <unknown>"},
        {7, 60, "Async Event: Image Loaded"},
        {7, 64, "Async Event: <unknown>"},
        {7, 80, "Async Event: Audio Playback Ended"},
        {7, 81, "Async Event: <unknown>"},
        {8, 0, "Draw Event"},
        {9, 112, "Key Press Event for F1 Key"},
        {10, 13, "Key Release Event for <Enter> Key"},
        {11, 0, "<Unknown Event>"},
        {12, 0, "<Unknown Event>"},
        {13, 0, "<Unknown Event>"},
        {14, 3, "PreCreate Event"},
        {15, 0, "<Unknown Event>"},
        {-1, 0, "<Unknown Event>"},
    };
    // The streamed pair, such as 4/2, tells which row failed, because all rows share this one
    // assertion.
    for (const Case& c : cases)
        EXPECT_STREQ(Event_GetName(c.type, c.number), c.name) << c.type << "/" << c.number;
}

TEST_F(ObjectNames, Table)
{
    EXPECT_EQ(Object_GetCount(), 2);
    EXPECT_STREQ(Object_GetName(0), "obj_player");
    EXPECT_STREQ(Object_GetName(2), "<undefined>");
    EXPECT_STREQ(Object_GetName(-1), "<undefined>");
    // Growth keeps every name; null is no name.
    for (int i = 2; i < 300; ++i)
        EXPECT_EQ(Object_AddName(("obj_" + std::to_string(i)).c_str()), i);
    // A null name still takes a slot. The loop ended with index 299, so this one gets 300, and
    // reading it back gives a null pointer; <undefined> is kept for indices outside the table.
    EXPECT_EQ(Object_AddName(nullptr), 300);
    EXPECT_STREQ(Object_GetName(1), "obj_wall");
    EXPECT_STREQ(Object_GetName(299), "obj_299");
    EXPECT_EQ(Object_GetName(300), nullptr);
}

TEST(KeyNames, Edges)
{
    struct Case {
        int key;
        const char* name;
    };
    // Rows pair the first and last key of a run with a neighbour outside it: 48 and 57 are the
    // digit ends, 58 and 64 lie in the gap before A at 65.
    const Case cases[] = {
        {0, "<no key>"},   {1, "<any key>"}, {2, "<unknown>"},  {47, "<unknown>"},  {48, "0-key"},
        {57, "9-key"},     {58, "<unknown>"}, {64, "<unknown>"}, {65, "A-key"},      {90, "Z-key"},
        {91, "<unknown>"}, {95, "<unknown>"}, {96, "Keypad-0"},  {105, "Keypad-9"},  {108, "<unknown>"},
        {111, "Keypad /"}, {112, "F1"},       {123, "F12"},      {124, "<unknown>"}, {186, "<unknown>"},
        {-1, "<unknown>"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Event_GetKeyName(c.key), c.name) << c.key;
}

// Every named number of a range, as "number=name" joined by '|'.
template <typename Name>
std::string Names_Join(int from, int to, Name name, const char* skip)
{
    std::string joined;
    // Both ends are included, so callers start below 0 to show that negative numbers have no name.
    for (int n = from; n <= to; ++n) {
        // Holding the name as a std::string makes the test against skip compare characters, not
        // pointers.
        std::string text = name(n);
        if (text == skip)
            continue;
        // The separator goes in front of each entry but the first, so 0 and 1 give "0=<no
        // key>|1=<any key>" with no trailing bar.
        joined += (joined.empty() ? "" : "|") + std::to_string(n) + "=" + text;
    }
    return joined;
}

TEST(EventNamesGolden, Mouse)
{
    // The 16 characters cut off are "Mouse Event for ", which leaves a bare "<unknown>" for skip
    // to match. The prefix itself is checked in the EventNames cases.
    std::string got = Names_Join(-2, 100, [](int n) { return std::string(Event_GetName(6, n)).substr(16); },
                                 "<unknown>");
    EXPECT_EQ(got,
              "0=Left Button|1=Right Button|2=Middle Button|3=No Button|4=Left Pressed|5=Right Pressed|"
              "6=Middle Pressed|7=Left Released|8=Right Released|9=Middle Released|10=Mouse Enter|11=Mouse Leave|"
              "16=Joystick 1 Left|17=Joystick 1 Right|18=Joystick 1 Up|19=Joystick 1 Down|"
              "21=Joystick 1 Button 1|22=Joystick 1 Button 2|23=Joystick 1 Button 3|24=Joystick 1 Button 4|"
              "25=Joystick 1 Button 5|26=Joystick 1 Button 6|27=Joystick 1 Button 7|28=Joystick 1 Button 8|"
              "31=Joystick 2 Left|32=Joystick 2 Right|33=Joystick 2 Up|34=Joystick 2 Down|"
              "36=Joystick 2 Button 1|37=Joystick 2 Button 2|38=Joystick 2 Button 3|39=Joystick 2 Button 4|"
              "40=Joystick 2 Button 5|41=Joystick 2 Button 6|42=Joystick 2 Button 7|43=Joystick 2 Button 8|"
              "50=Glob Left Button|51=Glob Right Button|52=Glob Middle Button|53=Glob Left Pressed|"
              "54=Glob Right Pressed|55=Glob Middle Pressed|56=Glob Left Released|57=Glob Right Released|"
              "58=Glob Middle Released|60=Mouse Wheel Up|61=Mouse Wheel Down");
}

TEST(EventNamesGolden, OtherAndAsync)
{
    // "Other Event: " is 13 characters long. The range stops at 59 because 60 starts the async
    // texts.
    std::string other = Names_Join(-2, 59, [](int n) { return std::string(Event_GetName(7, n)).substr(13); },
                                   "<unknown>");
    EXPECT_EQ(other,
              "0=Outside Room|1=Intersect Boundary|2=Game Start|3=Game End|4=Room Start|5=Room End|"
              "6=No More Lives|7=Animation End|8=End Of Path|9=No More Health|10=User Defined 0|"
              "11=User Defined 1|12=User Defined 2|13=User Defined 3|14=User Defined 4|15=User Defined 5|"
              "16=User Defined 6|17=User Defined 7|18=User Defined 8|19=User Defined 9|20=User Defined 10|"
              "21=User Defined 11|22=User Defined 12|23=User Defined 13|24=User Defined 14|25=User Defined 15|"
              "30=Close Button|40=Outside View 0|41=Outside View 1|42=Outside View 2|43=Outside View 3|"
              "44=Outside View 4|45=Outside View 5|46=Outside View 6|47=Outside View 7|50=Boundary View 0|"
              "51=Boundary View 1|52=Boundary View 2|53=Boundary View 3|54=Boundary View 4|55=Boundary View 5|"
              "56=Boundary View 6|57=Boundary View 7|58=Animation Update");
    // "Async Event: " is also 13 characters, so the same cut works for the upper half of type 7.
    std::string async = Names_Join(60, 200, [](int n) { return std::string(Event_GetName(7, n)).substr(13); },
                                   "<unknown>");
    EXPECT_EQ(async,
              "60=Image Loaded|61=Sound Loaded|62=HTTP|63=Dialog|66=IAP|67=Cloud|68=Networking|69=Steam|"
              "70=Social|71=Push|72=Save-Load|73=Audio Recording|74=Audio Playback|75=System Event|"
              "80=Audio Playback Ended");
}

TEST(EventNamesGolden, Keys)
{
    std::string got = Names_Join(-2, 300, [](int n) { return std::string(Event_GetKeyName(n)); }, "<unknown>");
    // The parts must be appended in ascending key order, since Names_Join emits them that way.
    std::string want =
        "0=<no key>|1=<any key>|8=<Backspace>|9=<Tab>|13=<Enter>|16=<Shift>|17=<Ctrl>|18=<Alt>|27=<Escape>|"
        "32=<Space>|33=<Page Up>|34=<Page Down>|35=<End>|36=<Home>|37=<Left>|38=<Up>|39=<Right>|40=<Down>|"
        "45=<Insert>|46=<Delete>";
    // Digit and letter keys have the ASCII code of their character, so the cast yields the label:
    // 48 gives "0-key" and 65 gives "A-key".
    for (int c = 48; c <= 57; ++c)
        want += "|" + std::to_string(c) + "=" + char(c) + "-key";
    for (int c = 65; c <= 90; ++c)
        want += "|" + std::to_string(c) + "=" + char(c) + "-key";
    // Subtracting 96 turns the key into its digit: 96 gives Keypad-0 and 105 gives Keypad-9.
    for (int c = 96; c <= 105; ++c)
        want += "|" + std::to_string(c) + "=Keypad-" + std::to_string(c - 96);
    // 108 is absent because it has no name.
    want += "|106=Keypad *|107=Keypad +|109=Keypad -|110=Keypad .|111=Keypad /";
    // Subtracting 111 makes the count start at one: 112 gives F1 and 123 gives F12.
    for (int c = 112; c <= 123; ++c)
        want += "|" + std::to_string(c) + "=F" + std::to_string(c - 111);
    EXPECT_EQ(got, want);
}

// The event name's buffer holds 511 characters; a longer object name is cut.
TEST_F(ObjectNames, LongNameIsCut)
{
    std::string name(600, 'n');
    int index = Object_AddName(name.c_str());
    std::string got = Event_GetName(4, index);
    // The limit covers the whole text. " Step Event" takes 11 characters, so 500 of the 600
    // letters remain.
    EXPECT_EQ(got.size(), 511u);
    // The prefix and the first letter survive, which shows that the cut falls at the end.
    EXPECT_EQ(got.substr(0, 12), " Step Eventn");
}

}  // namespace
