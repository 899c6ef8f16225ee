// The rollback built-ins and variables: the kinds of game, the settings that
// must come first, reading input, information and preferences, the command
// line's API host; and the context's players, events and state blocks.
#include "RollbackGame.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Option/Option_CommandLine.h"
#include "Files/Sprite/Sprite_Main.h"
#include "multiplayer/Rollback_Input.h"
#include "multiplayer/Rollback_Serialise.h"

namespace rollbackgame {
namespace {

// Replaces the whole command line. The first token stands for the program's own name, so options
// begin with the second.
void CommandLine(const std::vector<std::string>& tokens)
{
    CommandLine_ClearArguments();
    for (const std::string& t : tokens)
        Runner_NextCommandLineToken(0, t.c_str());
}

// Makes a struct value whose members are all numbers. A caller that keeps the value releases it
// with FreeValue when done.
RValue Struct(std::initializer_list<std::pair<const char*, double>> members)
{
    RValue v = RValue::Undefined();
    ZRObjectBase* s = Value_MakeStruct(&v);
    for (const auto& [name, value] : members)
        s->SetRealByName(name, value, 7);
    return v;
}

struct RollbackBuiltins : RollbackGame {
    void TearDown() override
    {
        // The arguments are global and would otherwise reach the next test, where an api_env
        // option would change the server.
        CommandLine_ClearArguments();
        RollbackGame::TearDown();
    }
};

TEST_F(RollbackBuiltins, CreateGameMakesTheKindAsked)
{
    struct Case {
        std::vector<RValue> args;
        int32_t sessionType;
        int32_t players;
        bool session;
        bool rollbackMode;
        const char* report;  // expected, or null for none
        const char* console;
    };
    // One argument gives a sync test. A second argument of false gives an online game for two
    // players and a single-player game for one. The last row shows that a count outside the range
    // is reported but does not stop the creation.
    const Case cases[] = {
        {{RValue::Real(2)}, ROLLBACK_SESSION_SYNCTEST, 2, true, true, nullptr,
         "Starting in local synctest mode, all events will fire twice.\n"},
        {{RValue::Real(2), RValue::Bool(false)}, ROLLBACK_SESSION_ONLINE, 2, false, false,
         "Multiplayer rollback is only supported in the ombrixjq target.", nullptr},
        {{RValue::Real(1), RValue::Bool(false)}, ROLLBACK_SESSION_SINGLE, 1, true, false, nullptr,
         "Starting in single player mode.\n"},
        {{RValue::Real(5)}, ROLLBACK_SESSION_SYNCTEST, 5, true, true,
         "rollback_create_game, number of players set to 5 but must be in the range 1 to 4.",
         "Starting in local synctest mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.players);
        Call("rollback_create_game", c.args);
        EXPECT_EQ(g_RollbackContext.sessionType, c.sessionType);
        EXPECT_EQ(g_RollbackContext.numPlayers, c.players);
        EXPECT_EQ(g_RollbackSession != nullptr, c.session);
        EXPECT_EQ(Rollback_IsActive(), c.rollbackMode);
        // These three hold for every row, even the online one that gets no session.
        EXPECT_TRUE(g_RollbackContext.created);
        EXPECT_TRUE(ManagedInstanceMode);
        EXPECT_TRUE(RandomSeedReadOnly);
        if (c.report) {
            // The report list may be empty when this check fails, so the message tests for that
            // before reading the first entry.
            EXPECT_TRUE(Reported(c.report)) << (Reports().empty() ? "" : Reports()[0]);
        } else {
            // The message is built only when the check fails, which means that the list has an
            // entry to read.
            EXPECT_TRUE(Reports().empty()) << Reports()[0];
        }
        if (c.console) {
            EXPECT_NE(Console().find(c.console), std::string::npos) << Console();
        }
        if (c.session) {
            EXPECT_EQ(g_RollbackContext.playerInfos.size(), size_t(c.players));
            // Creation alone does not run the game; the first frame does, and by then the input is
            // sized for the number of players.
            Frame();
            EXPECT_TRUE(g_RollbackContext.running);
            EXPECT_EQ(RollbackInput_PlayerCount(), c.players);
        }
        TearDown();
        // Each row needs fresh globals. SetUp comes last so that the fixture's own closing
        // TearDown has something to take down.
        SetUp();
    }
}

TEST_F(RollbackBuiltins, SettingsBeforeCreationAndAfter)
{
    CInstance* unmanaged = Command_InstanceCreateLayerByName(m_plain->m_index, 0, 0, "Instances", nullptr, nullptr);
    EXPECT_FALSE(Call("rollback_sync_on_frame", {}).AsReal()) << "no game";
    Call("rollback_define_player", {RValue::Real(m_player->m_index)});
    // The third argument is the calling instance. An unmanaged caller gets a warning, yet the game
    // is made, as the next call to rollback_sync_on_frame shows.
    Call("rollback_create_game", {RValue::Real(2)}, unmanaged);
    EXPECT_NE(Console().find("Warning: Function rollback_create_game is called from an unmanaged instance.\n"),
              std::string::npos);
    EXPECT_TRUE(Call("rollback_sync_on_frame", {}).AsReal()) << "in a game";
    Reports().clear();
    struct Case {
        const char* name;
        std::vector<RValue> args;
    };
    const Case refused[] = {
        {"rollback_use_manual_start", {}},
        {"rollback_use_late_join", {}},
        {"rollback_use_player_prefs", {}},
        {"rollback_define_input", {Struct({{"fire", 90}})}},
        {"rollback_define_mock_input", {RValue::Real(1), Struct({{"fire", 90}})}},
        {"rollback_define_player", {RValue::Real(m_bullet->m_index)}},
    };
    for (const Case& c : refused) {
        // Cleared for each call, so that the count of one below belongs to this function and not
        // to an earlier one.
        Reports().clear();
        Call(c.name, c.args);
        ASSERT_EQ(Reports().size(), 1u) << c.name;
        EXPECT_EQ(Reports()[0], std::string(c.name) + " must be called before rollback_create_game and rollback_join_game.");
    }
    Reports().clear();
    // The input delay can still be changed after creation. The second call names the object that
    // is already defined and adds a second argument, and it is not reported either.
    Call("rollback_define_input_frame_delay", {RValue::Real(3)});
    Call("rollback_define_player", {RValue::Real(m_player->m_index), RValue::Real(0)});
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
    EXPECT_EQ(g_RollbackContext.inputDelay, 3);
    EXPECT_EQ(g_RollbackContext.playerObject, m_player->m_index);
}

TEST_F(RollbackBuiltins, InputInfoAndPreferences)
{
    Call("rollback_define_player", {RValue::Real(m_player->m_index)});
    Call("rollback_create_game", {RValue::Real(2)});
    // The game is created but no frame has run, so there is no input or player information to give
    // yet.
    Call("rollback_get_input", {});
    EXPECT_TRUE(Reported("Do not read player input before the game has started. Call to rollback_get_input()."));
    Call("rollback_get_info", {});
    EXPECT_TRUE(Reported("Do not read player info before the game has started. Call to rollback_get_info()."));
    Call("rollback_get_player_prefs", {RValue::Real(0)});
    EXPECT_TRUE(Reported("rollback_use_player_prefs must be called before rollback_get_player_prefs."));
    Frame();
    Reports().clear();
    // An instance without a player_id: the built-in reports that it cannot tell which player is
    // meant and then answers with player 0's input, not with undefined.
    CInstance* plain = Command_InstanceCreateLayerByName(m_plain->m_index, 0, 0, "Instances", nullptr, nullptr);
    RValue input = Call("rollback_get_input", {}, plain);
    EXPECT_TRUE(
        Reported("Could not find player_id on this instance, you need to pass it in to rollback_get_input()."));
    ASSERT_EQ(input.Kind(), VALUE_OBJECT);
    EXPECT_EQ(Member(input, "space"), 0) << "player 0's members";
    // The members belong to the struct, so they are read before the value is released.
    input.FreeValue();

    RValue guest = Call("rollback_get_info", {RValue::Real(1)});
    ASSERT_EQ(guest.Kind(), VALUE_OBJECT);
    EXPECT_STREQ(Value_StringText(guest.obj->FindSlotByName("player_type")), "Guest");
    guest.FreeValue();
    // Set directly, because rollback_use_player_prefs is refused once the game exists. With the
    // switch on, a player whose preferences never arrived gives undefined.
    Multiplayer_SetUsePlayerPrefs(true);
    EXPECT_EQ(Call("rollback_get_player_prefs", {RValue::Real(1)}).Kind(), VALUE_UNDEFINED);
}

TEST_F(RollbackBuiltins, SinglePlayerInfoManualStartJoinAndLeave)
{
    Call("rollback_use_manual_start", {});
    Call("rollback_create_game", {RValue::Real(1), RValue::Bool(false)});
    // Several frames, to show that the wait does not end by itself after the first.
    RunFrames(3);
    EXPECT_FALSE(g_RollbackContext.running) << "waits for rollback_start_game";
    Call("rollback_start_game", {});
    Frame();
    ASSERT_TRUE(g_RollbackContext.running);
    RValue info = Call("rollback_get_info", {RValue::Real(0)});
    ASSERT_EQ(info.Kind(), VALUE_OBJECT);
    EXPECT_STREQ(Value_StringText(info.obj->FindSlotByName("player_name")), "player 0");
    EXPECT_STREQ(Value_StringText(info.obj->FindSlotByName("player_type")), "User");
    EXPECT_STREQ(Value_StringText(info.obj->FindSlotByName("player_avatar_url")), "");
    EXPECT_STREQ(Value_StringText(info.obj->FindSlotByName("player_user_id")), "");
    // The URL and the user id are empty, but the avatar is still a real sprite of 64 by 64, so a
    // game can draw it without a check.
    const CSprite* avatar = Sprite_Get(int32_t(info.obj->FindSlotByName("player_avatar_sprite")->AsReal()));
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->width, 64);
    EXPECT_EQ(avatar->height, 64);
    info.FreeValue();
    // Player ids count from 0, so with one player the id 1 is already out of range.
    Call("rollback_get_info", {RValue::Real(1)});
    EXPECT_TRUE(Reported("Info player_id 1 is out of range."));

    // Leaving without a game sets ended: the next game is reset at its first frame.
    TearDown();
    SetUp();
    Call("rollback_leave_game", {});
    EXPECT_TRUE(g_RollbackContext.ended);
    // Creating a game does not clear ended; the first frame finds it set, resets the state and
    // drops the session just made.
    Call("rollback_create_game", {RValue::Real(1), RValue::Bool(false)});
    // Creation prints its own line, and the comparison below is for the whole console text.
    Console().clear();
    Frame();
    EXPECT_EQ(Console(), "Resetting the game state\n");
    EXPECT_EQ(g_RollbackSession, nullptr);

    // Joining answers false and leaves the switch, the seed and created set.
    TearDown();
    SetUp();
    // The kind is checked separately, because AsReal alone could not tell false from the number 0.
    EXPECT_EQ(Call("rollback_join_game", {}).Kind(), VALUE_BOOL);
    EXPECT_FALSE(Call("rollback_join_game", {}).AsReal());
    EXPECT_NE(Console().find("Warning: You can only join multiplayer games in the ombrixjq target.\n"),
              std::string::npos);
    EXPECT_TRUE(ManagedInstanceMode);
    EXPECT_TRUE(RandomSeedReadOnly);
    EXPECT_TRUE(g_RollbackContext.created);
    EXPECT_EQ(g_RollbackSession, nullptr);
}

TEST_F(RollbackBuiltins, ApiServerFollowsTheCommandLine)
{
    struct Case {
        std::vector<std::string> line;
        const char* server;
    };
    // The value after "=" becomes the host. An option needs only to begin with api_env, so
    // api_env2=x counts, and other arguments may stand before it. The first token is passed over
    // even when it looks like the option, and an option without "=" leaves the default.
    const Case cases[] = {
        {{"quillforge"}, "https://api.ombrixjq.com"},
        {{"quillforge", "api_env=dev.example.org"}, "https://dev.example.org"},
        {{"quillforge", "-game", "api_env2=x"}, "https://x"},
        {{"api_env=first-is-the-program", "other"}, "https://api.ombrixjq.com"},
        {{"quillforge", "api_env"}, "https://api.ombrixjq.com"},
    };
    for (const Case& c : cases) {
        CommandLine(c.line);
        RValue server = Var("rollback_api_server");
        EXPECT_STREQ(Value_StringText(&server), c.server) << c.line.back();
        server.FreeValue();
    }
    CommandLine({"quillforge", "api_env=host.test"});
    Call("rollback_create_game", {RValue::Real(1), RValue::Bool(false)});
    // The option is gone from the command line now, so the host read below can only come from what
    // the creation stored.
    CommandLine({"quillforge"});
    RValue server = Var("rollback_api_server");
    EXPECT_STREQ(Value_StringText(&server), "https://host.test") << "kept by the game's creation";
    server.FreeValue();
}

// ---- The context ----

struct RollbackPlayers : RollbackGame {};

// Follows preferences through the context: the event stores them for player 2 while no player
// object exists, and the object made afterwards receives them as player_prefs.
TEST_F(RollbackPlayers, PreferencesOfAnEventReachTheLaterPlayerObject)
{
    Call("rollback_use_player_prefs", {});
    Call("rollback_create_game", {RValue::Real(3)});
    RValue prefs = Struct({{"colour", 4}, {"hat", 2}});
    PlayerPrefsBlob blob = PlayerPrefs_FromStruct(&prefs);
    // The blob holds its own bytes, so the struct can go before the blob is used.
    prefs.FreeValue();
    // An invalid blob has size 0 and would send an empty event, so the test stops here instead of
    // failing further on.
    ASSERT_TRUE(blob.valid);
    RollbackEvent event = {};
    event.code = ROLLBACK_EVENT_PREFS;
    event.arg1 = 2;
    event.arg2 = int32_t(blob.size);
    memcpy(event.data, blob.data, blob.size);
    Rollback_GetListener()->OnEvent(event);
    EXPECT_NE(Console().find("Preferences set for player 2.\n"), std::string::npos);
    EXPECT_EQ(g_RollbackContext.eventId, ROLLBACK_EVENT_PREFS);
    ASSERT_TRUE(g_RollbackContext.playerPrefs[2].valid);
    EXPECT_EQ(Member(*g_RollbackContext.eventParam->FindSlotByName("preferences"), "hat"), 2);

    // Set directly, because rollback_define_player with a new object is refused after the game's
    // creation.
    Multiplayer_SetPlayerObject(m_player->m_index);
    Rollback_CreatePlayerObject(g_pCurrentRoom->GetLayerByName("Instances"), 2);
    CInstance* player = InstanceMap_Find(g_RollbackContext.playerObjects[2]);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(Member(*player->FindSlotByName("player_prefs"), "colour"), 4);
    // Player 1 sent nothing and must not be given player 2's preferences.
    EXPECT_EQ(Call("rollback_get_player_prefs", {RValue::Real(1)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Member(Call("rollback_get_player_prefs", {RValue::Real(2)}), "hat"), 2);
}

TEST_F(RollbackPlayers, PreferencesLargerThanTheBlobAreRefused)
{
    RValue prefs = RValue::Undefined();
    ZRObjectBase* s = Value_MakeStruct(&prefs);
    // The names alone come to 10 * 8 + 70 * 9 = 710 characters, and the values take the struct
    // past 800 bytes.
    for (int i = 0; i < 80; ++i)
        s->SetRealByName(("member_" + std::to_string(i)).c_str(), i, 7);
    const PlayerPrefsBlob blob = PlayerPrefs_FromStruct(&prefs);
    prefs.FreeValue();
    EXPECT_FALSE(blob.valid);
    // A refused blob is left empty, not cut to the part that would fit.
    EXPECT_EQ(blob.size, 0u);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("more than the 800 allowed"), std::string::npos) << Reports()[0];
}

TEST_F(RollbackPlayers, PlayerObjectProblemsAreReported)
{
    struct Case {
        int32_t object;      // -1 none defined
        const char* layer;   // rollback_define_player's layer, or null
        // 0 is the room the fixture starts in and means that no switch is made.
        int32_t room;
        const char* report;  // or null
        const char* console;
        size_t players;
    };
    const int32_t player = m_player->m_index;
    const int32_t plain = m_plain->m_index;
    const char* layerError =
        "Could not get the layer to create players. You should pass layer name to the rollback_define_player "
        "function or create Instances layer.";
    // A named layer that is missing gives an error even in room 0, which has an Instances layer:
    // there is no falling back. An unmanaged player object is reported but still created for both
    // players, while an unknown object index only prints a line and creates none.
    const Case cases[] = {
        {-1, nullptr, 0, nullptr,
         "If player objects are created manually, make sure they are managed or multiplayer may not work "
         "correctly.\n",
         0},
        {player, nullptr, 2, layerError, "Creating 2 player objects in room.\n", 0},
        {player, "Nowhere", 0, layerError, nullptr, 0},
        {player, "Back", 2, nullptr, "Creating player object for player 1.\n", 2},
        {plain, nullptr, 0, "Player objects must be managed when running multiplayer games.", nullptr, 2},
        {9999, nullptr, 0, nullptr, "Could not find the provided player object: 9999.\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        // The room is switched before the game is created, so the players are made in the room
        // under test.
        if (c.room != 0)
            Run_RoomSwitch(c.room);
        if (c.object != -1) {
            std::vector<RValue> args = {RValue::Real(c.object)};
            if (c.layer) {
                RValue name = RValue::Undefined();
                Value_InitString(&name, c.layer);
                args.push_back(name);
            }
            Call("rollback_define_player", args);
        }
        Call("rollback_create_game", {RValue::Real(2)});
        Frame();
        if (c.report) {
            EXPECT_TRUE(Reported(c.report)) << (Reports().empty() ? "(none)" : Reports()[0]);
        } else {
            EXPECT_TRUE(Reports().empty()) << Reports()[0];
        }
        if (c.console) {
            EXPECT_NE(Console().find(c.console), std::string::npos) << Console();
        }
        size_t made = 0;
        // A player without an object can have an entry of -1, so the size of the map would count
        // too many.
        for (const auto& [id, instance] : g_RollbackContext.playerObjects)
            made += instance != -1 ? 1 : 0;
        EXPECT_EQ(made, c.players);
        TearDown();
        SetUp();
    }
}

// Saves a block, changes each part of the state that it covers, loads it and compares. The values
// to compare are copied out first, since loading writes over the live ones.
TEST_F(RollbackPlayers, StateBlocksComeBackWhole)
{
    DefineInput();
    Call("rollback_define_player", {RValue::Real(m_player->m_index)});
    Call("rollback_create_game", {RValue::Real(2)});
    RunFrames(4);
    Rollback::QFSessionListener* listener = Rollback_GetListener();
    uint8_t* block = nullptr;
    uint8_t* ids = nullptr;
    int32_t size = 0, idsSize = 0;
    ASSERT_TRUE(listener->SaveState(&block, &size, &ids, &idsSize));
    const int64_t frame = g_RollbackContext.currentFrame;
    RandomState random;
    Random_SaveState(&random);
    const std::vector<uint8_t> inputs(RollbackInput_SyncedPrevious(),
                                      RollbackInput_SyncedPrevious() + RollbackInput_SyncedSize());
    const float x = InstancesOf(m_player)[0]->i_x;

    Multiplayer_SetCurrentFrame(g_RollbackContext.currentFrame + 10);
    Random_Next32();
    // Flipping every bit changes the byte whatever it held, so the check below cannot pass by
    // chance.
    RollbackInput_SyncedPrevious()[0] ^= 0xFF;
    InstancesOf(m_player)[0]->i_x += 50;
    ASSERT_TRUE(listener->LoadState(block, size, ids, idsSize));
    EXPECT_EQ(g_RollbackContext.currentFrame, frame);
    // The timing code keeps a frame number of its own, which must follow the loaded one or the two
    // would disagree after a rollback.
    EXPECT_EQ(Timing_GetCurrentFrame(), frame);
    EXPECT_EQ(g_CurrentRoomIndex, 0);
    RandomState after;
    Random_SaveState(&after);
    EXPECT_EQ(memcmp(&after, &random, sizeof random), 0);
    EXPECT_EQ(std::vector<uint8_t>(RollbackInput_SyncedPrevious(),
                                   RollbackInput_SyncedPrevious() + RollbackInput_SyncedSize()),
              inputs);
    EXPECT_EQ(InstancesOf(m_player)[0]->i_x, x);

    // Without an id list, in another room: the room is switched first.
    Run_RoomSwitch(1);
    ASSERT_EQ(g_CurrentRoomIndex, 1);
    // The same block is loaded a second time, so loading neither uses it up nor releases it. Both
    // blocks stay with the caller until FreeBlock.
    ASSERT_TRUE(listener->LoadState(block, size, nullptr, 0));
    EXPECT_EQ(g_CurrentRoomIndex, 0);
    EXPECT_EQ(InstancesOf(m_player).size(), 2u);
    listener->FreeBlock(block);
    listener->FreeBlock(ids);
}

TEST_F(RollbackPlayers, StateSummary)
{
    // Without this the second player's input would be random and the expected "00 00", one byte
    // for each of the two players, would not hold.
    Call("rollback_use_random_input", {RValue::Bool(false)});
    DefineInput();
    Call("rollback_define_player", {RValue::Real(m_player->m_index)});
    Call("rollback_create_game", {RValue::Real(2)});
    Frame();
    // Seeding just before the save fixes the seed at 7 and the index at 0, whatever the first
    // frame drew.
    Random_SeedShort(7);
    uint8_t* block = nullptr;
    uint8_t* ids = nullptr;
    int32_t size = 0, idsSize = 0;
    ASSERT_TRUE(Rollback_GetListener()->SaveState(&block, &size, &ids, &idsSize));
    Console().clear();
    Rollback_PrintStateSummary(block, size);
    RandomState random;
    // Nothing draws a random number between the save and this point, so these words are the ones
    // in the block.
    Random_SaveState(&random);
    std::string words;
    for (uint32_t w : random.words) {
        // %04x is a minimum width: a large word takes eight digits, and with the space and the
        // zero byte that is 10 characters.
        char text[16];
        snprintf(text, sizeof text, "%04x ", w);
        words += text;
    }
    const std::string expected = "** state summary **\n"
                                 "current frame: 1, current room: 0\n"
                                 "size: " + std::to_string(size) + " bytes\n\n"
                                 "number of instances: 2\n"
                                 "- obj_player, x: 0.000000, y: 0.000000\n"
                                 "- obj_player, x: 0.000000, y: 0.000000\n"
                                 "\n"
                                 "\ninput data:\n00 00 \n"
                                 "random state:\nseed: 7\nindex: 0\nstate: " + words + "\n";
    EXPECT_EQ(Console(), expected);
    Rollback_GetListener()->FreeBlock(block);
    Rollback_GetListener()->FreeBlock(ids);
}

TEST_F(RollbackPlayers, EventsPrintTheirLinesAndSetTheirMembers)
{
    Call("rollback_define_player", {RValue::Real(m_player->m_index)});
    Call("rollback_create_game", {RValue::Real(2)});
    Frame();
    struct Case {
        int32_t code, a, b;
        const char* text;  // at byte 4, 5 or 12 as the code reads it
        const char* line;
        const char* member;
        double value;
    };
    // The disconnection stands last because it removes player 1's object and status. The row for
    // 1001 leaves its data zero, so the total is 0 and the progress must still print as 0%. In
    // chat, -1 means everyone and 0 is a player like the others.
    const Case cases[] = {
        {1000, 3, 0, nullptr, "Connected to player 3.\n", "player_id", 3},
        {1001, 1, 1, nullptr, "Synchronizing with player 1, progress: 0%\n", "total", 0},
        {1002, 1, 0, nullptr, "Synchronized with player 1.\n", "player_id", 1},
        {1006, 1, 50, nullptr, "Connection to player 1 interrupted, timeout: 50\n", "timeout", 50},
        {1007, 1, 0, nullptr, "Connection to player 1 resumed.\n", "player_id", 1},
        {1013, 1, -1, "hello", "Received chat message from player 1 to everyone: \"hello\".\n", "from", 1},
        {1013, 1, 0, "hi", "Received chat message from player 1 to 0: \"hi\".\n", "to", 0},
        {1004, 1, 0, nullptr, "Disconnected from player 1.\n", "player_id", 1},
    };
    // Fetched before the loop, because the disconnection takes player 1 out of the map and the
    // instance could not be looked up afterwards.
    CInstance* second = InstanceMap_Find(g_RollbackContext.playerObjects[1]);
    ASSERT_NE(second, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RollbackEvent event = {};
        event.code = c.code;
        event.arg1 = c.a;
        event.arg2 = c.b;
        // Copied without its zero byte; the record was cleared above, so the text still ends.
        if (c.text)
            std::memcpy(event.data, c.text, std::strlen(c.text));
        Console().clear();
        EXPECT_TRUE(Rollback_GetListener()->OnEvent(event));
        EXPECT_EQ(Console(), c.line);
        EXPECT_EQ(Var("rollback_event_id").v64, c.code);
        EXPECT_EQ(Member(Var("rollback_event_param"), c.member), c.value);
    }
    EXPECT_EQ(g_RollbackContext.playerInfos[1].status, "DISCONNECTED");
    EXPECT_EQ(g_RollbackContext.playerObjects.count(1), 0u) << "the disconnected player's object went";
    // The instance is only marked as destroyed at this point, so its flags can still be read.
    EXPECT_NE(second->m_Instflags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_TIMED_DESTROY), 0u);
    // Player 3 is known from the connection event but has no object. A missing key would read as 0
    // here, so -1 shows a real entry.
    EXPECT_EQ(g_RollbackContext.playerObjects[3], -1);

    // The texts of the ending events start at bytes 5 and 4 of the record.
    RollbackEvent ending = {};
    ending.code = 1012;
    // The text begins right after the four bytes of the code, over arg1, with the letters in bytes
    // 4 to 7 and the zero byte in 8.
    std::memcpy(reinterpret_cast<char*>(&ending) + 4, "lost", 5);
    Console().clear();
    Rollback_GetListener()->OnEvent(ending);
    EXPECT_EQ(Console(), "The game has ended. Error: lost\n");
    EXPECT_TRUE(g_RollbackContext.ended);
    EXPECT_FALSE(g_RollbackContext.running);
    EXPECT_FALSE(ManagedInstanceMode);
}

// A game-info message is outside input: a player count no game can have
// ends the session and sizes nothing; one in range is taken.
TEST_F(RollbackPlayers, AGameInfoPlayerCountOutOfRangeEndsTheSession)
{
    Call("rollback_define_player", {RValue::Real(m_player->m_index)});
    Call("rollback_create_game", {RValue::Real(2)});
    Frame();
    const int32_t players = RollbackInput_PlayerCount();
    // The largest int, both values just below the range and the one just above it.
    for (const int32_t count : {0x7FFFFFFF, 0, -1, 5}) {
        SCOPED_TRACE(count);
        // The round before has set ended; without this the check below would pass with no effect
        // from this event.
        Multiplayer_SetEnded(false);
        RollbackEvent info = {};
        info.code = 1009;
        info.arg1 = 1;
        info.arg2 = count;
        Console().clear();
        // The listener answers true for a refused message as well, so the result does not tell
        // whether the count was taken.
        EXPECT_TRUE(Rollback_GetListener()->OnEvent(info));
        EXPECT_NE(Console().find("The server's player count " + std::to_string(count) + " is outside 1 to 4.\n"),
                  std::string::npos)
            << Console();
        EXPECT_TRUE(g_RollbackContext.ended);
        EXPECT_EQ(RollbackInput_PlayerCount(), players);
    }
    Multiplayer_SetEnded(false);
    RollbackEvent info = {};
    info.code = 1009;
    info.arg1 = 1;
    info.arg2 = 3;
    // Four bytes of 0xFF read as the integer -1.
    std::memset(info.data, 0xFF, 4);  // no late join
    EXPECT_TRUE(Rollback_GetListener()->OnEvent(info));
    EXPECT_FALSE(g_RollbackContext.ended);
    EXPECT_EQ(g_RollbackContext.numPlayers, 3);
    EXPECT_EQ(RollbackInput_PlayerCount(), 3);
}

// The check works while the game has switched managed mode on, which a single-player game does
// too. It covers references to unmanaged instances, not plain numbers.
TEST_F(RollbackPlayers, WritesIntoManagedInstancesAreChecked)
{
    CInstance* managed = Command_InstanceCreateLayerByName(m_player->m_index, 0, 0, "Instances", nullptr, nullptr);
    CInstance* plain = Command_InstanceCreateLayerByName(m_plain->m_index, 0, 0, "Instances", nullptr, nullptr);
    const int32_t id = Variable_Instance_FindOrAdd("target");
    RValue reference = RValue::Ref(REF_TAG_INSTANCE, plain->i_id);
    Call("rollback_create_game", {RValue::Real(1), RValue::Bool(false)});
    // Returns true although nothing is stored: the report and the slot that is still missing below
    // are the signs of the refusal.
    EXPECT_TRUE(Variable_SetOnObject(managed, id, ARRAY_NO_INDEX, &reference));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "Writing reference to unmanaged object 'obj_plain' to variable 'target' in managed object "
                            "'obj_player'.");
    EXPECT_EQ(managed->FindSlotByName("target"), nullptr);
    RValue number = RValue::Real(4);
    EXPECT_TRUE(Variable_SetOnObject(managed, id, ARRAY_NO_INDEX, &number));
    EXPECT_EQ(managed->FindSlotByName("target")->AsReal(), 4);
    Call("rollback_leave_game", {});
    Reports().clear();
    // The same write as the refused one, so only the switch makes the difference.
    EXPECT_TRUE(Variable_SetOnObject(managed, id, ARRAY_NO_INDEX, &reference));
    EXPECT_TRUE(Reports().empty()) << "the switch is off";
}

}  // namespace
}  // namespace rollbackgame

namespace {

// The registration table: names, order and argument counts.
TEST(RollbackFunctionTable, Golden)
{
    // The counts are kept as text so that a row has one type. They are the registered numbers and
    // no limit on the calls above: rollback_create_game is listed with 1 and is called with two
    // arguments.
    const char* const golden[][2] = {
        {"rollback_use_manual_start", "0"},
        {"rollback_use_late_join", "0"},
        {"rollback_chat", "2"},
        {"rollback_use_player_prefs", "1"},
        {"rollback_set_player_prefs", "1"},
        {"rollback_get_player_prefs", "1"},
        {"rollback_define_player", "1"},
        {"rollback_define_input", "1"},
        {"rollback_define_mock_input", "1"},
        {"rollback_define_input_frame_delay", "1"},
        {"rollback_define_extra_network_latency", "1"},
        {"rollback_create_game", "1"},
        {"rollback_join_game", "1"},
        {"rollback_start_game", "1"},
        {"rollback_leave_game", "1"},
        {"rollback_get_input", "1"},
        {"rollback_get_info", "1"},
        {"rollback_use_random_input", "1"},
        {"rollback_display_events", "1"},
        {"rollback_sync_on_frame", "1"},
    };
    // The function table is global and a fixture may have filled it already, so the functions are
    // registered only when the lookup fails. That lets this test run alone or after others.
    if (int32_t index = -1; !Function_Find("rollback_create_game", &index))
        Rollback_RegisterFunctions();
    int32_t first = -1;
    ASSERT_TRUE(Function_Find(golden[0][0], &first));
    // The functions must lie next to each other from the first one's index, in this order; one
    // inserted or moved shifts the names of those after it.
    for (int32_t i = 0; i < int32_t(std::size(golden)); ++i) {
        const char* name = nullptr;
        BuiltinRoutine routine = nullptr;
        int32_t argc = -1;
        ASSERT_TRUE(Function_GetInfo(first + i, &name, &routine, &argc));
        EXPECT_STREQ(name, golden[i][0]);
        EXPECT_EQ(std::to_string(argc), golden[i][1]) << name;
    }
}

}  // namespace
