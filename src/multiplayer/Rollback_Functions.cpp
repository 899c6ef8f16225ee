// The rollback built-ins and built-in variables, and the creation of a game.
//
// A game is a single-player game (one player, SinglePlayerBackend) or a
// local sync test of players on this machine (SyncTestBackend); an online
// game is refused. Settings that must come before creation report their
// ordering message once a game is created or joined, until the session
// reset clears created again. Reports that return let a built-in go on
// where it has more to do.
#include "multiplayer/Rollback_Functions.h"

#include <cstring>
#include <string>

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_BuiltinVariables.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Graphics_API/DirectX11/DirectX11_MessageBox.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Query.h"
#include "Files/Option/Option_CommandLine.h"
#include "multiplayer/Rollback_Context.h"
#include "multiplayer/Rollback_Input.h"
#include "multiplayer/Rollback_Register.h"
#include "multiplayer_lib/Rollback_State.h"

namespace {

// The host of the portal's API service, until "api_env" names another.
constexpr const char* kDefaultApiHost = "api.ombrixjq.com";
// Starts at the default and is replaced when F_RollbackCreateGame finds "api_env" on the command
// line. The ordinary session reset leaves it alone; only Rollback_ResetApiHostForTest puts the
// default back.
std::string s_apiHost = kDefaultApiHost;

RollbackContext& Context() { return g_RollbackContext; }

// Indexes count from 0, so with one argument Has(1, 0) is true and Has(1, 1) is false. The
// built-ins ask this before they touch args[i].
bool Has(int argc, int i) { return argc > i; }

// A setting that must come before the game: false (reported) once created.
bool BeforeCreation(const char* name)
{
    if (!Context().created)
        return true;
    Error_Report("%s must be called before rollback_create_game and rollback_join_game.", name);
    // The report may return, so the caller has to test this result and stop by itself.
    return false;
}

// True only for an online game still waiting for its connection. The sync test, the single-player
// game and the state before creation all give false.
bool OnlineNotConnected()
{
    return Context().sessionType == ROLLBACK_SESSION_ONLINE && !Context().connected;
}

bool IsStructOrInstance(const RValue& value) { return value.Kind() == VALUE_OBJECT && value.obj; }

// The first two steps of creating or joining: the rollback-game switch,
// created and the read-only seed.
void EnterGame()
{
    // F_RollbackLeaveGame undoes this switch and the collision setting at once, while created
    // stays set until ClearSession.
    ManagedInstanceMode = true;
    Collision_SkipManagedInstances();
    Context().created = true;
    RandomSeedReadOnly = true;
}

void ShowEventText(const char* line)
{
    // The line goes through "%s" so that a percent sign in it is not read as a format.
    g_OutputConsole.Output("%s", line);
    // displayEvents gates the on-screen message alone; the console gets the line either way. The
    // message loses one trailing newline, which only the console needs.
    if (Context().displayEvents) {
        std::string shown = line;
        if (!shown.empty() && shown.back() == '\n')
            shown.pop_back();
        Rollback_ShowMessage(shown.c_str());
    }
}

// The player a built-in reads: the argument, else the calling instance's
// player_id (reported and 0 when it has none).
int32_t PlayerOf(CInstance* self, int argc, RValue* args, const char* missing)
{
    if (Has(argc, 0))
        return Arg_GetInt32(args, 0);
    const RValue* slot = self ? self->FindSlotByName("player_id") : nullptr;
    // A slot can exist and still be unset, which counts as having no player_id. The real value is
    // cut to an integer, so 1.0 gives player 1.
    if (slot && slot->Kind() != VALUE_UNSET)
        return int32_t(Value_ToReal(slot));
    Error_Report("%s", missing);
    return 0;
}

// ---- Settings ----

void F_RollbackUseManualStart(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The result is set before any check, so an early return still hands the script a defined
    // value. The other built-ins that return nothing do the same.
    result = RValue::Undefined();
    if (BeforeCreation("rollback_use_manual_start"))
        Context().manualStart = true;
}

void F_RollbackUseLateJoin(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue::Undefined();
    if (BeforeCreation("rollback_use_late_join"))
        Context().lateJoinAllowed = true;
}

void F_RollbackChat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue::Undefined();
    if (OnlineNotConnected()) {
        Error_Report(
            "Could not call rollback_chat before fully connected to the game. Try waiting for the rollback_game_info "
            "event.");
        return;
    }
    // Read as the built-in reads them; neither local backend takes chat
    // from scripts.
    if (Has(argc, 0))
        (void)Arg_GetString(args, 0);
    if (Has(argc, 1))
        (void)Arg_GetInt32(args, 1);
}

void F_RollbackUsePlayerPrefs(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue::Undefined();
    if (!BeforeCreation("rollback_use_player_prefs"))
        return;
    // Switched on even without an argument; the preferences themselves can then come later from
    // rollback_set_player_prefs.
    Context().usePlayerPrefs = true;
    if (Has(argc, 0))
        Context().pendingPrefs = PlayerPrefs_FromStruct(&args[0]);
}

void F_RollbackSetPlayerPrefs(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue::Undefined();
    RollbackContext& c = Context();
    if (!c.usePlayerPrefs)
        Error_Report("rollback_use_player_prefs must be called before rollback_set_player_prefs.");
    if (c.running) {
        Error_Report("rollback_set_player_prefs has to be called before rollback_start_game.");
        return;
    }
    const PlayerPrefsBlob blob = PlayerPrefs_FromStruct(Has(argc, 0) ? &args[0] : nullptr);
    // With no session ready to take them, the preferences wait in pendingPrefs, and
    // F_RollbackCreateGame gives them to the players it adds. An invalid block is stored as well
    // and so replaces an earlier valid one, after which creation sets no preferences.
    if (!g_RollbackSession || OnlineNotConnected()) {
        c.pendingPrefs = blob;
        return;
    }
    // Once a session can take them, an invalid block is dropped without a report and the session
    // keeps what it had.
    if (blob.valid && g_RollbackSession->SetOwnPrefs(blob.data, int32_t(blob.size)) != ROLLBACK_OK)
        Error_Report("rollback_set_player_prefs failed to set the preferences.");
}

void F_RollbackGetPlayerPrefs(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue::Undefined();
    RollbackContext& c = Context();
    if (!c.usePlayerPrefs)
        Error_Report("rollback_use_player_prefs must be called before rollback_get_player_prefs.");
    // Without an argument the local player is meant; localPlayer is -1 until a game is created.
    const int32_t player = Has(argc, 0) ? Arg_GetInt32(args, 0) : c.localPlayer;
    // Before the connection, the local player's own preferences exist only in pendingPrefs, so
    // they are answered from there.
    if (OnlineNotConnected() && player == c.localPlayer && c.pendingPrefs.valid) {
        PlayerPrefs_ToStruct(c.pendingPrefs, &result);
        return;
    }
    // A player with no entry, or with an invalid one, leaves the result undefined and gives no
    // report.
    auto found = c.playerPrefs.find(player);
    if (found != c.playerPrefs.end() && found->second.valid)
        PlayerPrefs_ToStruct(found->second, &result);
}

void F_RollbackDefinePlayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue::Undefined();
    RollbackContext& c = Context();
    const int32_t object = Has(argc, 0) ? Arg_GetInt32(args, 0) : -1;
    // Repeating the same definition after creation is accepted, so code that runs again in a later
    // room does not fail. With object 5 defined and a game created, a call with 5 passes and a
    // call with 6 is reported.
    if (c.created && object != c.playerObject) {
        Error_Report("rollback_define_player must be called before rollback_create_game and rollback_join_game.");
        return;
    }
    // Without a string as second argument the layer from an earlier call stays in force.
    if (Has(argc, 1) && args[1].Kind() == VALUE_STRING)
        c.playerLayer = Value_StringText(&args[1]);
    c.playerObject = object;
}

void F_RollbackDefineInput(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue::Undefined();
    if (!BeforeCreation("rollback_define_input"))
        return;
    // Any other kind of argument is ignored without a report, and the earlier definition stays.
    if (Has(argc, 0) && IsStructOrInstance(args[0]))
        RollbackInput_Define(&args[0]);
}

void F_RollbackDefineMockInput(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue::Undefined();
    if (!BeforeCreation("rollback_define_mock_input"))
        return;
    // The second argument must be a plain struct; an instance is refused here, though
    // rollback_define_input takes one. Its presence also proves that args[0] exists, which is read
    // below without a check of its own.
    if (!Has(argc, 1) || !IsStructOrInstance(args[1]) || args[1].obj->IsInstance())
        return;
    RollbackInput_DefineMock(int32_t(Value_ToReal(&args[0])), &args[1]);
}

void F_RollbackDefineInputFrameDelay(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue::Undefined();
    const int32_t frames = Has(argc, 0) ? Arg_GetInt32(args, 0) : 0;
    // Not held to the time before creation: the value is kept in the context, and a session that
    // already exists is told at once. The extra latency and random input settings work the same
    // way.
    Context().inputDelay = frames;
    if (g_RollbackSession)
        (void)g_RollbackSession->SetInputDelay(frames);
}

void F_RollbackDefineExtraNetworkLatency(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue::Undefined();
    const int32_t milliseconds = Has(argc, 0) ? Arg_GetInt32(args, 0) : 0;
    Context().extraLatency = milliseconds;
    if (g_RollbackSession)
        (void)g_RollbackSession->SetExtraLatency(milliseconds);
}

void F_RollbackUseRandomInput(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue::Undefined();
    // A call without an argument turns random input off, unlike rollback_display_events, where it
    // turns the messages on.
    const bool on = Has(argc, 0) && Arg_GetBool(args, 0);
    Context().randomInput = on;
    if (g_RollbackSession)
        (void)g_RollbackSession->SetRandomInput(on);
}

void F_RollbackDisplayEvents(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result = RValue::Undefined();
    Context().displayEvents = !Has(argc, 0) || Arg_GetBool(args, 0);
}

// ---- The game ----

void F_RollbackCreateGame(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    result = RValue::Undefined();
    RollbackContext& c = Context();
    // Comes before the arguments are looked at, so even a creation that is refused below closes
    // the settings guarded by BeforeCreation.
    EnterGame();
    // Only a warning: creation goes on. A calling struct is not an instance and gives none.
    if (self && self->IsInstance() && !(self->m_Instflags & INSTANCE_FLAG_MANAGED))
        g_OutputConsole.Output("Warning: Function rollback_create_game is called from an unmanaged instance.\n");
    if (const std::string host = CommandLine_GetKeyValue("api_env"); !host.empty())
        s_apiHost = host;
    c.numPlayers = Has(argc, 0) ? Arg_GetInt32(args, 0) : 0;
    if (c.numPlayers < 1 || c.numPlayers > ROLLBACK_MAX_GAME_PLAYERS)
        Error_Report("rollback_create_game, number of players set to %d but must be in the range 1 to 4.",
                     c.numPlayers);
    // The second argument defaults to true, which means a sync test. So (2) and (1, true) are sync
    // tests, (1, false) is a single-player game, and (2, false) is an online game, refused below.
    if (!Has(argc, 1) || Arg_GetBool(args, 1))
        c.sessionType = ROLLBACK_SESSION_SYNCTEST;
    else
        c.sessionType = c.numPlayers == 1 ? ROLLBACK_SESSION_SINGLE : ROLLBACK_SESSION_ONLINE;
    // Must come before StartSyncTest, which is given RollbackInput_Size() and so needs the input
    // layout settled.
    RollbackInput_EnsureDefinition();

    // Returns before the session, the frame hook and the player infos are touched; sessionType
    // stays online until a reset or another creation.
    if (c.sessionType == ROLLBACK_SESSION_ONLINE) {
        Error_Report("Multiplayer rollback is only supported in the ombrixjq target.");
        return;
    }
    const RollbackRunnerHooks& run = Rollback_Runner();
    // A second creation without leaving replaces the session.
    delete g_RollbackSession;
    // The session is stored in the global before it is started, since everything below and the
    // frame hook reach it through that pointer.
    g_RollbackSession = new RollbackSession();
    if (c.sessionType == ROLLBACK_SESSION_SYNCTEST) {
        ShowEventText("Starting in local synctest mode, all events will fire twice.\n");
        g_RollbackSession->StartSyncTest(Rollback_GetListener(), c.numPlayers, RollbackInput_Size(), c.manualStart,
                                         c.usePlayerPrefs);
        g_RollbackSession->SetRandomInput(c.randomInput);
        // From here the runner calls Rollback_FrameHook in place of its frame body, until
        // ClearSession sets the hook back to null.
        if (run.setFrameHook)
            run.setFrameHook(Rollback_FrameHook);
        Rollback_SetActive(true);
        // Rollback_FrameHook submits local input for this player before it simulates; at -1 it
        // would simulate without submitting any.
        c.localPlayer = 0;
        for (int32_t i = 0; i < c.numPlayers; ++i) {
            Rollback_AddLocalPlayerInfo(i, i != 0);
            int32_t handle = 0;
            // Player 0 gets 0 as the first number and the others get 1, while the second number
            // counts from 1. Three players are added as {0, 1}, {1, 2} and {1, 3}.
            g_RollbackSession->AddPlayer({i == 0 ? 0 : 1, i + 1}, &handle);
            // Each player gets the same pending block, as there is only one. It is set after
            // AddPlayer, so that the player it names is already in the session.
            if (c.pendingPrefs.valid &&
                g_RollbackSession->SetPlayerPrefs(c.pendingPrefs.data, int32_t(c.pendingPrefs.size), i) != ROLLBACK_OK)
                Error_Report("rollback_create_game failed to set the default player preferences.");
        }
        return;
    }
    ShowEventText("Starting in single player mode.\n");
    g_RollbackSession->StartSinglePlayer(Rollback_GetListener(), c.manualStart, c.usePlayerPrefs);
    if (run.setFrameHook)
        run.setFrameHook(Rollback_FrameHook);
    c.localPlayer = 0;
    Rollback_AddLocalPlayerInfo(0, false);
    int32_t handle = 0;
    // The same pair that player 0 gets in a sync test. Its preferences go through SetOwnPrefs,
    // which needs no player number.
    g_RollbackSession->AddPlayer({0, 1}, &handle);
    if (c.pendingPrefs.valid &&
        g_RollbackSession->SetOwnPrefs(c.pendingPrefs.data, int32_t(c.pendingPrefs.size)) != ROLLBACK_OK)
        Error_Report("rollback_create_game failed to set the default player preferences.");
}

void F_RollbackJoinGame(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Although the call then returns false, it has already closed the settings and turned on the
    // managed-instance mode, as a creation does.
    EnterGame();
    g_OutputConsole.Output("Warning: You can only join multiplayer games in the ombrixjq target.\n");
    result = RValue::Bool(false);
}

void F_RollbackStartGame(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue::Undefined();
    // Does nothing without a session or once the game runs, so a repeated call is harmless.
    if (g_RollbackSession && !Context().running)
        (void)g_RollbackSession->RequestStart();
}

void F_RollbackLeaveGame(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = RValue::Undefined();
    ManagedInstanceMode = false;
    Collision_IncludeManagedInstances();
    // Only marks the session as ended. This may run inside Rollback_SimulateFrame, which still
    // holds the session pointer, so the deletion waits until the next call of Rollback_FrameHook
    // sees ended and resets.
    Rollback_EndSession();
}

void F_RollbackGetInput(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    result = RValue::Undefined();
    if (!Context().running) {
        Error_Report("Do not read player input before the game has started. Call to rollback_get_input().");
        return;
    }
    // If the report for a missing player_id returns, the input of player 0 is read.
    const int32_t player = PlayerOf(
        self, argc, args, "Could not find player_id on this instance, you need to pass it in to rollback_get_input().");
    RollbackInput_GetInputStruct(&result, player, Context().sessionType == ROLLBACK_SESSION_SYNCTEST);
}

void F_RollbackGetInfo(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    result = RValue::Undefined();
    if (!Context().running) {
        Error_Report("Do not read player info before the game has started. Call to rollback_get_info().");
        return;
    }
    const int32_t player = PlayerOf(
        self, argc, args, "Could not find player_id on this instance, you need to pass it in to rollback_get_info().");
    Rollback_GetPlayerInfoStruct(player, &result);
}

void F_RollbackSyncOnFrame(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // False both without a session and when the session refuses. Rollback_SimulateFrame makes the
    // same call with 1 before a room change.
    result = RValue::Bool(g_RollbackSession && g_RollbackSession->SyncOnFrame(0) == ROLLBACK_OK);
}

constexpr BuiltinTableEntry kRollbackFunctions[] = {
#include "multiplayer/Rollback_Functions.inc"
};
// One row for each F_ function above; a row added or lost in the included table stops the build
// until this count is changed too.
static_assert(std::size(kRollbackFunctions) == 20);

// ---- Variables ----

bool GetCurrentFrame(CInstance*, int32_t, RValue* out)
{
    // Starts at 0 after a reset and goes up by one for each frame that Rollback_SimulateFrame
    // completes.
    out->FromInt64(Context().currentFrame);
    return true;
}

bool GetConfirmedFrame(CInstance*, int32_t, RValue* out)
{
    // Without a session there is no confirmed frame, and scripts read -1.
    out->FromInt64(g_RollbackSession ? int64_t(g_RollbackSession->GetConfirmedFrame()) : -1);
    return true;
}

bool GetEventId(CInstance*, int32_t, RValue* out)
{
    out->FromInt64(Context().eventId);
    return true;
}

bool GetEventParam(CInstance*, int32_t, RValue* out)
{
    // The parameter is null after a session reset, and scripts then read undefined.
    if (Context().eventParam)
        out->FromObject(Context().eventParam);
    else
        *out = RValue::Undefined();
    return true;
}

bool GetGameRunning(CInstance*, int32_t, RValue* out)
{
    out->FromBool(Context().running);
    return true;
}

bool GetApiServer(CInstance*, int32_t, RValue* out)
{
    Value_InitString(out, Rollback_ApiServer().c_str());
    return true;
}

struct VariableRow {
    const char* name;
    BuiltinVariableGetter getter;
};
constexpr VariableRow kRollbackVariables[] = {
    {"rollback_current_frame", GetCurrentFrame}, {"rollback_confirmed_frame", GetConfirmedFrame},
    {"rollback_event_id", GetEventId},           {"rollback_event_param", GetEventParam},
    {"rollback_game_running", GetGameRunning},   {"rollback_api_server", GetApiServer},
};

}  // namespace

// Finds the value of a "key=value" parameter, or an empty string. The first parameter that begins
// with the key and has an equals sign wins, so for "api_env" the parameter "api_env=test" gives
// "test".
std::string CommandLine_GetKeyValue(const char* key)
{
    const size_t length = strlen(key);
    // Starts at 1 because argument 0 is by convention the program itself.
    for (int32_t i = 1; i < CommandLine_GetArgumentCount(); ++i) {
        const char* parameter = CommandLine_GetArgument(i);
        if (!parameter || strncmp(parameter, key, length) != 0)
            continue;
        // The value begins after the first equals sign, so "key=a=b" gives "a=b". A parameter
        // without one is passed over and the search goes on. An empty value looks the same to
        // callers as a missing key.
        if (const char* equals = strchr(parameter, '='))
            return equals + 1;
    }
    return std::string();
}

// Reads the command line on each call, so "api_env" already counts before any game is created. The
// scheme is added here, so the option holds the host alone.
std::string Rollback_ApiServer()
{
    std::string host = s_apiHost;
    if (const std::string given = CommandLine_GetKeyValue("api_env"); !given.empty())
        host = given;
    return "https://" + host;
}

void Rollback_ResetApiHostForTest() { s_apiHost = kDefaultApiHost; }

void Rollback_RegisterFunctions() { Code_FunctionAddTable(kRollbackFunctions, std::size(kRollbackFunctions)); }

void Rollback_RegisterVariables()
{
    // A row that cannot be added gets its own message box, and the loop goes on with the next one.
    for (const VariableRow& row : kRollbackVariables)
        if (!Code_VariableBuiltinAdd(row.name, row.getter, nullptr))
            GR_MessageBoxUTF8("INTERNAL ERROR: Adding too many variables");
}
