/*
 * Connects the rollback session to the running game through one shared record, g_RollbackContext.
 * SaveState flattens the game into a block of frame number, room, instances, synced input and
 * random state, in that order; LoadState and Rollback_PrintStateSummary read it back in the same
 * order, so a change to one must be made in all three. OnEvent turns session events into context
 * changes and, for codes that reach its end, into a rollback event for the instances. Player ids
 * enter playerObjects as -1 and get a real instance id once Rollback_CreatePlayerObject has run.
 * The last part supplies the checks used when variables are written while managed mode is on.
 */
#include "multiplayer/Rollback_Context.h"

#include <cstring>
#include <vector>

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics/Graphics_SpriteFromSurface.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Query.h"
#include "Files/Object/Object_Room.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Timing.h"
#include "multiplayer/Rollback_Diff.h"
#include "multiplayer/Rollback_Input.h"
#include "multiplayer/Rollback_Serialise.h"
#include "multiplayer_lib/Rollback_State.h"

RollbackContext g_RollbackContext;
// Null while there is no session, so the code here tests it before each use.
RollbackSession* g_RollbackSession = nullptr;
// A time in microseconds on the Timing_GetMicroseconds clock, set by event 1005.
int64_t g_RollbackWaitUntil = 0;

namespace {

// A fixed buffer over a copy of the bytes (a state block is never read in
// place: the reader moves through a buffer).
struct BlockBuffer {
    // An empty or null block still gets a one-byte buffer, and nothing is copied into it.
    BlockBuffer(const uint8_t* block, int32_t size) : buffer(size > 0 ? size : 1, BUFFER_FIXED, 1)
    {
        if (block && size > 0)
            buffer.WriteBytes(block, 1, size);
        // Writing moved the position past the copied bytes; the first read has to start at byte 0.
        buffer.Seek(0, 0);
    }
    Buffer_Standard buffer;
};

const char* const kLayerError =
    "Could not get the layer to create players. You should pass layer name to the rollback_define_player function "
    "or create Instances layer.";

// Returns null when no room is current. A layer name left empty in the context falls back to
// "Instances". Callers report kLayerError on null instead of creating a player without a layer.
CLayer* PlayerLayer()
{
    if (!g_pCurrentRoom)
        return nullptr;
    const RollbackContext& c = g_RollbackContext;
    return g_pCurrentRoom->GetLayerByName(c.playerLayer.empty() ? "Instances" : c.playerLayer.c_str());
}

void SetText(ZRObjectBase* object, const char* name, const std::string& text)
{
    object->SetStringByName(name, text.c_str(), VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE);
}
constexpr uint32_t kMemberFlags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

// player_name and the members a PlayerInfo gives; the fallback name of a
// player without one (or the error of an online game).
void FillPlayerMembers(ZRObjectBase* target, int32_t playerId)
{
    const RollbackContext& c = g_RollbackContext;
    auto found = c.playerInfos.find(playerId);
    if (found != c.playerInfos.end()) {
        const PlayerInfo& info = found->second;
        SetText(target, "player_name", info.name);
        SetText(target, "player_avatar_url", info.avatarUrl);
        target->SetRealByName("player_avatar_sprite", info.avatarSprite, kMemberFlags);
        SetText(target, "player_type", info.guest ? "Guest" : "User");
        SetText(target, "player_user_id", info.userId);
        return;
    }
    // A game with one player or a sync test can run without any PlayerInfo, so player 0 becomes
    // "local player 0" here. Only the name is set on this path; the avatar, type and user id
    // members are not added.
    if (c.numPlayers == 1 || c.sessionType == ROLLBACK_SESSION_SYNCTEST)
        SetText(target, "player_name", "local player " + std::to_string(playerId));
    else
        Error_Report("Failed to get user info for player_id %d.", playerId);
}

const RollbackRunnerHooks kNoRunner = {};
// Never null: Rollback_SetRunnerHooks swaps a null argument for kNoRunner. Callers therefore test
// just the single hook they want, since each hook in the empty table is null.
const RollbackRunnerHooks* s_runner = &kNoRunner;

}  // namespace

void Rollback_SetRunnerHooks(const RollbackRunnerHooks* hooks) { s_runner = hooks ? hooks : &kNoRunner; }
const RollbackRunnerHooks& Rollback_Runner() { return *s_runner; }

Rollback::QFSessionListener* Rollback_GetListener() { return &g_RollbackContext.listener; }

void Rollback_ShowMessage(const char*) {}

// Keeps exactly one event struct rooted for the garbage collector: the previous one is released
// before the new one is added. Setting the same object again changes nothing, and null only
// releases the old one.
void Rollback_SetEventParam(ZRObjectBase* param)
{
    RollbackContext& c = g_RollbackContext;
    if (c.eventParam == param)
        return;
    if (c.eventParam)
        GC_RemoveFromContainer(c.eventParam);
    c.eventParam = param;
    if (param)
        GC_AddToRootContainer(param);
}

// ---- Preferences ----

PlayerPrefsBlob PlayerPrefs_FromStruct(const RValue* value)
{
    // This blob is what a caller gets back on each failure path, so callers must look at valid
    // before using its bytes.
    PlayerPrefsBlob blob;
    Buffer_Standard buffer(128, BUFFER_GROW, 1);
    RollbackWriter writer({});
    if (!value || !writer.WriteValue(&buffer, nullptr, *value))
        return blob;
    // The backends take at most this many bytes: a larger struct is refused
    // here rather than cut.
    if (buffer.usedSize > uint32_t(ROLLBACK_MAX_PREFS)) {
        Error_Report("Player preferences take %u bytes, more than the %d allowed.", buffer.usedSize,
                     ROLLBACK_MAX_PREFS);
        return blob;
    }
    // Reached only when the value was written and fits, so valid is never set for a partial or
    // oversized result.
    blob.size = buffer.usedSize;
    blob.valid = true;
    memcpy(blob.data, buffer.data, buffer.usedSize);
    return blob;
}

// Rebuilds the value that PlayerPrefs_FromStruct wrote. The output is reset to undefined first, so
// an empty blob, an oversized one or one that fails the check all leave undefined behind.
void PlayerPrefs_ToStruct(const PlayerPrefsBlob& blob, RValue* out)
{
    out->FreeValue();
    *out = RValue::Undefined();
    // A size above the limit counts as 0 rather than being cut, because a shortened value could
    // not be read back whole.
    const int32_t size = int32_t(blob.size <= uint32_t(ROLLBACK_MAX_PREFS) ? blob.size : 0);
    BlockBuffer in(blob.data, size);
    // The bytes may have come from another player through ROLLBACK_EVENT_PREFS, so their structure
    // is checked before the reader builds anything from them.
    if (size == 0 || !RollbackState_CheckValue(&in.buffer))
        return;
    RollbackReader reader(nullptr, 0);
    reader.ReadValue(&in.buffer, nullptr, nullptr, out);
}

// ---- Players ----

void Rollback_AddLocalPlayerInfo(int32_t playerId, bool guest)
{
    // The index operator makes the entry if it is new and reuses it otherwise, so calling this
    // again for a player overwrites the earlier details.
    PlayerInfo& info = g_RollbackContext.playerInfos[playerId];
    info.name = "player " + std::to_string(playerId);
    info.avatarUrl.clear();
    info.userId.clear();
    info.status = "JOINED";
    info.guest = guest;
    // One placeholder per player id for the run: a new sprite for every game
    // would pile up in the sprite table (nothing frees them), and the number
    // would differ from game to game in the players' saved state.
    static std::map<int32_t, int32_t> s_placeholders;
    // The sprite name carries its own index, so a kept sprite 12 must still be called
    // "__newsprite12". If another sprite has taken the slot, the name differs and a new
    // placeholder is made.
    auto kept = s_placeholders.find(playerId);
    // Only while the slot still holds that sprite (the table may have been
    // emptied and filled again since).
    if (kept != s_placeholders.end() && Sprite_Exists(kept->second) &&
        std::string(Sprite_GetName(kept->second)) == "__newsprite" + std::to_string(kept->second)) {
        info.avatarSprite = kept->second;
        return;
    }
    info.avatarSprite = Sprite_AddEmpty(nullptr);
    // A negative index means no sprite was added. It is not remembered, so the next call for this
    // player tries again.
    if (info.avatarSprite >= 0) {
        Sprite_CreatePlaceholder(info.avatarSprite);
        s_placeholders[playerId] = info.avatarSprite;
    }
}

// An id without an entry is ignored rather than added, since an entry made here would hold a
// status and no name. A null status is stored as an empty string.
void Rollback_SetPlayerStatus(int32_t playerId, const char* status)
{
    auto found = g_RollbackContext.playerInfos.find(playerId);
    if (found != g_RollbackContext.playerInfos.end())
        found->second.status = status ? status : "";
}

void Rollback_GetPlayerInfoStruct(int32_t playerId, RValue* out)
{
    // The struct is made before the id is checked, so a refused id leaves out holding a struct
    // without members.
    ZRObjectBase* info = Value_MakeStruct(out);
    if (playerId < 0 || playerId >= g_RollbackContext.numPlayers) {
        Error_Report("Info player_id %d is out of range.", playerId);
        return;
    }
    if (info)
        FillPlayerMembers(info, playerId);
}

void Rollback_CreatePlayerObjects()
{
    const RollbackContext& c = g_RollbackContext;
    g_OutputConsole.Output("Creating %d player objects in room.\n", int32_t(c.playerObjects.size()));
    CLayer* layer = PlayerLayer();
    if (!layer) {
        Error_Report("%s", kLayerError);
        return;
    }
    // Creating may change the map's values, never its keys.
    std::vector<int32_t> ids;
    for (const auto& entry : c.playerObjects)
        ids.push_back(entry.first);
    // Each creation runs the object's events and writes the new instance id into playerObjects, so
    // the loop walks the copied ids instead of the map.
    for (int32_t id : ids)
        Rollback_CreatePlayerObject(layer, id);
}

// Creates one player's instance, fills in its player members and only then runs its events, so
// that Pre-Create and Create code can already read player_id, player_local and player_prefs.
void Rollback_CreatePlayerObject(CLayer* layer, int32_t playerId)
{
    RollbackContext& c = g_RollbackContext;
    g_OutputConsole.Output("Creating player object for player %d.\n", playerId);
    // An object of -1 means the game creates its player instances itself, so nothing is made and
    // the map entry stays as it was.
    if (c.playerObject == -1) {
        g_OutputConsole.Output(
            "If player objects are created manually, make sure they are managed or multiplayer may not work "
            "correctly.\n");
        return;
    }
    if (!Object_Exists(c.playerObject)) {
        g_OutputConsole.Output("Could not find the provided player object: %d.\n", c.playerObject);
        return;
    }
    if (!g_pCurrentRoom)
        return;
    CInstance* instance = g_pCurrentRoom->CreateInstanceOnLayer(c.playerObject, 0.0f, 0.0f, layer);
    if (!instance)
        return;
    if (!(instance->m_Instflags & INSTANCE_FLAG_MANAGED))
        Error_Report("Player objects must be managed when running multiplayer games.");
    // Replaces the -1 placeholder before any event runs. Event 1004 later uses this id to find the
    // instance to destroy.
    c.playerObjects[playerId] = instance->i_id;

    FillPlayerMembers(instance, playerId);
    instance->SetRealByName("player_id", playerId, kMemberFlags);
    instance->SetBoolByName("player_local", c.localPlayer == playerId, kMemberFlags);
    // A player without valid preferences still gets the member, set to undefined, so game code can
    // read player_prefs without it being missing.
    RValue prefs = RValue::Undefined();
    auto found = c.playerPrefs.find(playerId);
    if (found != c.playerPrefs.end() && found->second.valid)
        PlayerPrefs_ToStruct(found->second, &prefs);
    instance->SetValueByName("player_prefs", &prefs, kMemberFlags);
    prefs.FreeValue();

    // The instance is marked active between the two events, and Create is skipped when Pre-Create
    // does not succeed.
    if (PerformEvent_Guarded(instance, instance, EVENT_PRECREATE, 0)) {
        instance->m_Instflags |= INSTANCE_FLAG_ACTIVE;
        PerformEvent_Guarded(instance, instance, EVENT_CREATE, 0);
    }
}

// ---- State summary ----

void Rollback_PrintStateSummary(const uint8_t* block, int32_t size)
{
    BlockBuffer in(block, size);
    uint64_t frame = 0;
    int32_t room = 0;
    // The first 12 bytes are the header from SaveState: 8 for the frame and 4 for the room.
    in.buffer.ReadBytes(&frame, 8, 1);
    in.buffer.ReadBytes(&room, 4, 1);
    g_OutputConsole.Output("** state summary **\n");
    g_OutputConsole.Output("current frame: %d, current room: %d\n", int32_t(frame), room);
    g_OutputConsole.Output("size: %d bytes\n\n", size);
    std::vector<CInstance*> instances;
    // These instances are built only for printing and belong to this function. The loop at the end
    // deletes whatever was read, also after a failed read.
    const bool read = RollbackState_ReadDetachedInstances(&in.buffer, &instances);
    if (read) {
        g_OutputConsole.Output("number of instances: %d\n", int32_t(instances.size()));
        for (const CInstance* instance : instances) {
            const CObject* object = Object_Lookup(instance->i_objectindex);
            g_OutputConsole.Output("- %s, x: %4f, y: %4f\n", object && object->m_pName ? object->m_pName : "<undefined>",
                                   double(instance->i_x), double(instance->i_y));
        }
        g_OutputConsole.Output("\n");
        // The block does not store how long its input section is. The length comes from the
        // current input setup, so that must match the one in use when the state was saved, or the
        // random state below is read from the wrong place.
        const int32_t inputBytes = RollbackInput_SyncedSize();
        g_OutputConsole.Output("\ninput data:\n");
        for (int32_t i = 0; i < inputBytes; ++i) {
            uint8_t byte = 0;
            in.buffer.ReadBytes(&byte, 1, 1);
            g_OutputConsole.Output("%02x ", byte);
        }
        g_OutputConsole.Output("\n");
        RandomState random = {};
        in.buffer.ReadBytes(&random, 1, int32_t(sizeof random));
        g_OutputConsole.Output("random state:\n");
        g_OutputConsole.Output("seed: %d\n", int32_t(random.seed));
        g_OutputConsole.Output("index: %d\n", int32_t(random.index));
        g_OutputConsole.Output("state: ");
        for (uint32_t word : random.words)
            g_OutputConsole.Output("%04x ", word);
        g_OutputConsole.Output("\n");
    }
    for (CInstance* instance : instances)
        delete instance;
}

// ---- The listener ----

namespace Rollback {

// Writes the state into a growing buffer, then hands out a copy in a block of its own. The four
// outputs are set only on success, and the caller then owns both the state block and the id list.
bool QFSessionListener::SaveState(uint8_t** state, int32_t* stateSize, uint8_t** idList, int32_t* idListSize)
{
    RollbackContext& c = g_RollbackContext;
    Buffer_Standard buffer(128, BUFFER_GROW, 1);
    const uint64_t frame = uint64_t(c.currentFrame);
    const int32_t room = g_CurrentRoomIndex;
    buffer.WriteBytes(&frame, 8, 1);
    buffer.WriteBytes(&room, 4, 1);
    // Marks the end of the 12-byte header, so the instance size in the statistics leaves out the
    // header and what follows the instances.
    const uint32_t instancesAt = buffer.usedSize;
    uint8_t* ids = nullptr;
    int32_t idsSize = 0;
    int32_t count = 0;
    if (!RollbackState_WriteInstances(&buffer, &ids, &idsSize, &count)) {
        // The writer may have allocated the list before it failed, and the caller never sees it in
        // that case.
        MemoryManager_Free(ids);
        return false;
    }
    if (g_RollbackSession) {
        g_RollbackSession->stats.instanceBytes = int32_t(buffer.usedSize - instancesAt);
        g_RollbackSession->stats.instanceCount = count;
    }
    // With no synced input nothing is written, not even a length, so the loader has to make the
    // same test.
    if (const int32_t synced = RollbackInput_SyncedSize(); synced > 0)
        buffer.WriteBytes(RollbackInput_SyncedPrevious(), 1, synced);
    RandomState random;
    Random_SaveState(&random);
    buffer.WriteBytes(&random, 1, int32_t(sizeof random));

    // The buffer is a local and its memory ends with this call. The copy comes from MemoryManager,
    // the same allocator that FreeBlock releases to.
    auto* block = static_cast<uint8_t*>(MemoryManager_Alloc(buffer.usedSize, __FILE__, __LINE__, false));
    if (!block) {
        MemoryManager_Free(ids);
        return false;
    }
    memcpy(block, buffer.data, buffer.usedSize);
    *state = block;
    *stateSize = int32_t(buffer.usedSize);
    *idList = ids;
    *idListSize = idsSize;
    return true;
}

bool QFSessionListener::PackState(uint8_t* block, int32_t size, uint8_t** newBlock, int32_t* newSize)
{
    BlockBuffer in(block, size);
    // An empty block sits in a one-byte buffer, so the used size is set to the real length, with a
    // negative size taken as 0.
    in.buffer.usedSize = uint32_t(size > 0 ? size : 0);
    uint32_t length = 0;
    uint8_t* packed = in.buffer.Compress(0, size, &length);
    if (!packed)
        return false;
    *newBlock = packed;
    *newSize = int32_t(length);
    return true;
}

// Restores a block from SaveState in one of two ways. With an id list, the current room and its
// instances stay and the list guides LoadInstances. Without one it is a full load, which switches
// room if needed and drops the rollback instances first.
bool QFSessionListener::LoadState(uint8_t* state, int32_t stateSize, uint8_t* idList, int32_t)
{
    RollbackContext& c = g_RollbackContext;
    BlockBuffer in(state, stateSize);
    uint64_t frame = 0;
    int32_t room = 0;
    in.buffer.ReadBytes(&frame, 8, 1);
    c.currentFrame = int64_t(frame);
    // The game clock has to follow the restored frame, or timing would go on from the frame before
    // the load.
    Timing_SetCurrentFrame(c.currentFrame);
    in.buffer.ReadBytes(&room, 4, 1);
    if (!idList) {
        // The switch comes before instances are dropped and loaded, so both act on the room the
        // state belongs to.
        if (room != g_CurrentRoomIndex && Rollback_Runner().roomSwitch)
            Rollback_Runner().roomSwitch(room);
        if (g_pCurrentRoom)
            g_pCurrentRoom->DropRollbackInstances();
    }
    if (!RollbackState_LoadInstances(&in.buffer, idList))
        return false;
    if (const int32_t synced = RollbackInput_SyncedSize(); synced > 0)
        in.buffer.ReadBytes(RollbackInput_SyncedPrevious(), 1, synced);
    RandomState random;
    // A block that ends early leaves the generator as it is instead of loading a half-filled
    // state.
    if (in.buffer.ReadBytes(&random, 1, int32_t(sizeof random)) == int32_t(sizeof random))
        Random_RestoreState(random);
    return true;
}

// The reverse of PackState: the new block holds the unpacked bytes, and the outputs are untouched
// when Decompress fails.
bool QFSessionListener::UnpackState(uint8_t* block, int32_t size, uint8_t** newBlock, int32_t* newSize)
{
    BlockBuffer in(block, size);
    in.buffer.usedSize = uint32_t(size > 0 ? size : 0);
    uint32_t length = 0;
    uint8_t* unpacked = in.buffer.Decompress(&length);
    if (!unpacked)
        return false;
    *newBlock = unpacked;
    *newSize = int32_t(length);
    return true;
}

// Prints the readable summary, then the raw bytes in rows of 32, so byte 31 ends the first row.
// The name argument is ignored and the result is always false.
bool QFSessionListener::DumpState(const char*, uint8_t* block, int32_t size)
{
    g_OutputConsole.Output("--------------------------\n");
    Rollback_PrintStateSummary(block, size);
    g_OutputConsole.Output("\n");
    for (int32_t i = 0; i < size; ++i) {
        g_OutputConsole.Output("%02x ", block[i]);
        if ((i + 1) % 32 == 0)
            g_OutputConsole.Output("\n");
    }
    g_OutputConsole.Output("\n--------------------------\n");
    return false;
}

// RollbackDiff does the comparison. The true returned here says nothing about whether the states
// match.
bool QFSessionListener::DiffStates(uint8_t* first, int32_t firstSize, uint8_t* second, int32_t secondSize)
{
    RollbackDiff diff;
    diff.Compare(first, firstSize, second, secondSize);
    return true;
}

void* QFSessionListener::AllocBlock(int32_t size)
{
    return MemoryManager_Alloc(uint64_t(size > 0 ? size : 0), __FILE__, __LINE__, false);
}

void QFSessionListener::FreeBlock(void* block) { MemoryManager_Free(block); }

bool QFSessionListener::SimulateFrame() { return Rollback_SimulateFrame(); }

// Before the game runs, each player in playerObjects needs an info entry and a sprite larger than
// 1 by 1, the size that counts as still loading. An empty map is ready at once, and so is a
// running game.
bool QFSessionListener::AvatarsReady()
{
    const RollbackContext& c = g_RollbackContext;
    if (c.running)
        return true;
    for (const auto& entry : c.playerObjects) {
        auto info = c.playerInfos.find(entry.first);
        if (info == c.playerInfos.end())
            return false;
        const CSprite* sprite = Sprite_Get(info->second.avatarSprite);
        if (!sprite || (sprite->width == 1 && sprite->height == 1))
            return false;
    }
    return true;
}

// Handles one session event. Cases that break go on to the shared end, where param becomes the
// event's data and the instances are told; ROLLBACK_EVENT_RUNNING and 1005 return early and raise
// nothing. Unknown codes still raise the event, with an empty struct.
bool QFSessionListener::OnEvent(const RollbackEvent& event)
{
    RollbackContext& c = g_RollbackContext;
    const int32_t a = event.arg1;
    const int32_t b = event.arg2;
    int32_t word = 0;
    memcpy(&word, event.data, 4);  // the signed word at byte 12
    RValue holder = RValue::Undefined();
    ZRObjectBase* param = Value_MakeStruct(&holder);
    // A text the event carries from byte at of the record, ending within it.
    auto text = [&](size_t at) {
        // The length is bounded by the end of the record, so a text without a terminating zero
        // cannot run past it. The offset counts from the start of the event, not from data.
        const char* start = reinterpret_cast<const char*>(&event) + at;
        return std::string(start, strnlen(start, sizeof event - at));
    };
    // Changes only the flags. The cases that call it still break, so the game also receives the
    // event that ended the session.
    auto endGame = [&] {
        c.ended = true;
        c.running = false;
    };
    switch (event.code) {
    case 1000:
        g_OutputConsole.Output("Connected to player %d.\n", a);
        param->SetRealByName("player_id", a, kMemberFlags);
        // The player is known but has no instance yet; -1 holds the place until
        // Rollback_CreatePlayerObject fills it.
        c.playerObjects[a] = -1;
        break;
    case 1001:
        // Printed for the first step only, so one step of 5 shows 20%. A total of 0 shows 0% and
        // avoids a division by zero.
        if (b == 1)
            g_OutputConsole.Output("Synchronizing with player %d, progress: %d%%\n", a, word != 0 ? 100 / word : 0);
        param->SetRealByName("player_id", a, kMemberFlags);
        param->SetRealByName("count", b, kMemberFlags);
        param->SetRealByName("total", word, kMemberFlags);
        break;
    case 1002:
        g_OutputConsole.Output("Synchronized with player %d.\n", a);
        param->SetRealByName("player_id", a, kMemberFlags);
        break;
    case ROLLBACK_EVENT_RUNNING: {
        g_OutputConsole.Output("Game is running! You are player %u.\n", uint32_t(c.localPlayer));
        if (!c.lateJoin)
            c.playerObjects[c.localPlayer] = -1;
        if (c.sessionType == ROLLBACK_SESSION_SYNCTEST)
            for (int32_t i = 0; i < c.numPlayers; ++i)
                c.playerObjects[i] = -1;
        // These two session types get their input buffers here; a game joined through a server had
        // them sized by event 1009.
        if (c.sessionType == ROLLBACK_SESSION_SINGLE || c.sessionType == ROLLBACK_SESSION_SYNCTEST)
            RollbackInput_Resize(c.numPlayers);
        c.running = true;
        Timing_SetCurrentFrame(c.currentFrame);
        // A new game starts from the shared seed with managed instances on their first image. A
        // late joiner skips this, as its game is already under way at a later frame.
        if (!c.lateJoin) {
            Random_SeedShort(uint32_t(c.randomSeed));
            if (g_pCurrentRoom)
                for (CInstance* i = g_pCurrentRoom->active.head; i; i = i->m_pNext)
                    if ((i->m_Instflags & INSTANCE_FLAG_MANAGED) &&
                        !(i->m_Instflags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_TIMED_DESTROY)))
                        i->i_imageindex = 0.0f;
        }
        holder.FreeValue();
        return true;
    }
    case 1004: {
        g_OutputConsole.Output("Disconnected from player %u.\n", uint32_t(a));
        param->SetRealByName("player_id", a, kMemberFlags);
        auto found = c.playerObjects.find(a);
        if (found != c.playerObjects.end()) {
            // An entry of -1 has no instance to destroy. The entry is erased in either case, so
            // the player no longer counts in AvatarsReady or gets an object later.
            if (found->second != -1 && Rollback_Runner().destroyInstance)
                if (CInstance* instance = InstanceMap_Find(found->second))
                    Rollback_Runner().destroyInstance(instance);
            c.playerObjects.erase(found);
        }
        Rollback_SetPlayerStatus(a, "DISCONNECTED");
        break;
    }
    case 1005: {
        const double fps = g_MainFrameClock.GetFps();
        // Turns a wait of that many frames into a point in time: 3 frames at 60 frames per second
        // are 50000 microseconds from now. Without a measured rate the old wait time stays.
        if (fps > 0)
            g_RollbackWaitUntil = Timing_GetMicroseconds() + int64_t(double(a) * 1000000.0 / fps);
        holder.FreeValue();
        return true;
    }
    case 1006:
        g_OutputConsole.Output("Connection to player %u interrupted, timeout: %d\n", uint32_t(a), b);
        param->SetRealByName("player_id", a, kMemberFlags);
        param->SetRealByName("timeout", b, kMemberFlags);
        Rollback_SetPlayerStatus(a, "INTERRUPTED");
        break;
    case 1007:
        g_OutputConsole.Output("Connection to player %u resumed.\n", uint32_t(a));
        param->SetRealByName("player_id", a, kMemberFlags);
        Rollback_SetPlayerStatus(a, "RESUMED");
        break;
    case 1008:
        g_OutputConsole.Output("Game is full!\n");
        endGame();
        break;
    case 1009:
        g_OutputConsole.Output("Server says you are player %d of total %d players.\n", a, b);
        // The count sizes the input buffers: one no game can have is a
        // broken peer, and the session ends as for an unsupported one.
        if (b < 1 || b > ROLLBACK_MAX_GAME_PLAYERS) {
            g_OutputConsole.Output("The server's player count %d is outside 1 to %d.\n", b, ROLLBACK_MAX_GAME_PLAYERS);
            endGame();
            break;
        }
        param->SetRealByName("player_id", a, kMemberFlags);
        param->SetRealByName("num_players", b, kMemberFlags);
        Random_SeedShort(uint32_t(c.randomSeed));
        c.currentFrame = 0;
        // A word of zero or more is the frame to join at, so 240 starts the count at frame 240. A
        // negative word means a game from its beginning, at frame 0.
        if (word >= 0) {
            c.lateJoin = true;
            c.currentFrame = word;
        }
        c.localPlayer = a;
        c.numPlayers = b;
        c.connected = true;
        if (g_RollbackSession) {
            g_RollbackSession->SetInputDelay(c.inputDelay);
            g_RollbackSession->SetExtraLatency(c.extraLatency);
            if (c.usePlayerPrefs && c.pendingPrefs.valid)
                g_RollbackSession->SetOwnPrefs(c.pendingPrefs.data, int32_t(c.pendingPrefs.size));
        }
        // Has to follow the assignment of numPlayers, which gives the buffers their size.
        RollbackInput_Resize(c.numPlayers);
        break;
    case 1010:
        g_OutputConsole.Output("Client version unsupported\n");
        endGame();
        break;
    case 1011: {
        const std::string message = text(5);
        g_OutputConsole.Output("Unsupported protocol version. Error: %s\n", message.c_str());
        Rollback_ShowMessage(message.c_str());
        endGame();
        break;
    }
    case 1012: {
        const std::string message = text(4);
        g_OutputConsole.Output("The game has ended. Error: %s\n", message.c_str());
        Rollback_ShowMessage(message.c_str());
        // Leaves managed mode and puts managed instances back into ordinary collision checks, so
        // the room can go on without the session.
        ManagedInstanceMode = false;
        Collision_IncludeManagedInstances();
        endGame();
        break;
    }
    case ROLLBACK_EVENT_CHAT: {
        const std::string message = text(12);
        char line[512];
        if (b == -1)
            snprintf(line, sizeof line, "Received chat message from player %d to everyone: \"%s\".\n", a,
                     message.c_str());
        else
            snprintf(line, sizeof line, "Received chat message from player %d to %d: \"%s\".\n", a, b, message.c_str());
        g_OutputConsole.Output("%s", line);
        if (c.displayEvents) {
            std::string shown = line;
            shown.pop_back();
            Rollback_ShowMessage(shown.c_str());
        }
        SetText(param, "message", message);
        param->SetRealByName("from", a, kMemberFlags);
        param->SetRealByName("to", b, kMemberFlags);
        break;
    }
    case ROLLBACK_EVENT_PREFS: {
        g_OutputConsole.Output("Preferences set for player %d.\n", a);
        PlayerPrefsBlob& blob = c.playerPrefs[a];
        // Keeps the size within the blob: a negative count becomes 0 and one above
        // ROLLBACK_MAX_PREFS becomes that limit.
        const int32_t size = b > 0 ? (b < ROLLBACK_MAX_PREFS ? b : ROLLBACK_MAX_PREFS) : 0;
        blob.size = uint32_t(size);
        blob.valid = true;
        // The entry may hold older, longer preferences, whose last bytes would otherwise remain
        // after the new ones.
        memset(blob.data, 0, sizeof blob.data);
        memcpy(blob.data, event.data, size_t(size));
        RValue prefs = RValue::Undefined();
        PlayerPrefs_ToStruct(blob, &prefs);
        param->SetValueByName("preferences", &prefs, kMemberFlags);
        prefs.FreeValue();
        param->SetRealByName("player_id", a, kMemberFlags);
        break;
    }
    case 1015:
        g_OutputConsole.Output("Latency too high, not allowed to join game.\n");
        endGame();
        break;
    case 1016: {
        g_OutputConsole.Output("Player %d joined the game.\n", a);
        if (CLayer* layer = PlayerLayer())
            Rollback_CreatePlayerObject(layer, a);
        else
            Error_Report("%s", kLayerError);
        break;
    }
    default:
        break;
    }
    c.eventId = event.code;
    // The struct is rooted before holder lets go of it, so a collection during the events cannot
    // take it while game code reads it.
    Rollback_SetEventParam(param);
    holder.FreeValue();
    PerformEvent_All(EVENT_OTHER, ROLLBACK_EVENT);
    return true;
}

}  // namespace Rollback

// ---- Writes into managed instances ----

namespace {

bool ManagedModeOn() { return ManagedInstanceMode; }
// Nothing in a rollback game makes managed instances read-only.
int32_t NoReadOnlyDepth() { return 0; }

// Accepts null and objects that are not instances; both count as not managed.
bool IsManagedInstance(ZRObjectBase* object)
{
    return object && object->IsInstance() && (Code_ObjectAsInstance(object)->m_Instflags & INSTANCE_FLAG_MANAGED);
}

const char* InstanceObjectName(ZRObjectBase* object)
{
    const CObject* o = object && object->IsInstance() ? Object_Lookup(Code_ObjectAsInstance(object)->i_objectindex) : nullptr;
    return o && o->m_pName ? o->m_pName : "(null)";
}

// Tells whether a value points at an instance outside the managed set, either as an object or as a
// reference. A reference has its type tag in the upper 32 bits and the instance id in the lower
// 32. A reference to an instance that no longer exists gives false, and name is written only when
// the result is true.
bool RefersToUnmanaged(const RValue* value, const char** name)
{
    CInstance* target = nullptr;
    if (value->Kind() == VALUE_OBJECT && value->obj && value->obj->IsInstance())
        target = Code_ObjectAsInstance(value->obj);
    else if (value->Kind() == VALUE_REF && uint32_t(uint64_t(value->v64) >> 32) == REF_TAG_INSTANCE)
        target = InstanceMap_Find(int32_t(uint32_t(value->v64)));
    if (!target || (target->m_Instflags & INSTANCE_FLAG_MANAGED))
        return false;
    *name = InstanceObjectName(target);
    return true;
}

// The entries are matched by position, so their order must follow the fields of
// VariableRollbackServices.
const VariableRollbackServices kVariableServices = {ManagedModeOn, NoReadOnlyDepth, IsManagedInstance,
                                                    InstanceObjectName, RefersToUnmanaged};

}  // namespace

// Passes the address of a constant table that lasts for the whole run, so the pointer stays valid
// if it is kept.
void Rollback_InstallVariableServices() { Code_VariableSetRollbackServices(&kVariableServices); }
