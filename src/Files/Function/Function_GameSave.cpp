// Saved games.
//
// Record, in order:
//   header (18 fields): s32 mark 854, s32 game_id, s32 room, s32 pending
//     room change, s32 transition kind, s32 score, s32 show_score, s32
//     show_score assigned, string caption_score, s32 lives, s32 show_lives,
//     string caption_lives, f64 health, s32 show_health, string
//     caption_health, s32 cursor_sprite, s32 drawn-frame counter, s32
//     draw-event switch
//   the global variables
//   the cameras
//   rooms block: s32 room count n, s32 instance id counter, s32 second id
//     counter, then per room index an s32 present flag and, when set, the
//     room's record
//   the input state (with its own mark)
//
// A saved game is outside data. The header is read whole and applied only
// after its mark checks; the rooms are read into new rooms that replace the
// running ones only once every room has been read, so a cut or foreign save
// leaves the running game as it was. That check pass reports nothing as a
// script error (which would end the game); a failed apply writes one
// console line naming the step. The saved current room must be a room the
// save holds, or none.
#include "Files/Function/Function_GameSave.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Buffer/Buffer_ValueSave.h"
#include "Files/Code/Code_GlobalState.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Buffer/Buffer_FileStream.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Input/Input_State.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"
#include "Files/Option/Option_Header.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_Persistent.h"
#include "ui/UILayer.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kSaveMark = 854;
constexpr int32_t kSaveBufferSize = 131072;

// The queued load by buffer index, looked up when applied: a script may
// delete its buffer before the frame gets there.
int32_t s_pendingLoad = -1;
int32_t s_ownedBuffer = -1;

void DebugNote(const char* text)
{
    if (g_GameHeader.debugOff == 0)
        Debug_QueueOutput(2, text);
}

void PutS32(IBuffer* b, int32_t n)
{
    RValue v = RValue::Real(n);
    b->Write(BUFFER_S32, &v);
}

void PutF64(IBuffer* b, double d)
{
    RValue v = RValue::Real(d);
    b->Write(BUFFER_F64, &v);
}

void PutString(IBuffer* b, const RValue& caption)
{
    RValue v;
    Value_InitString(&v, Value_StringText(&caption));
    b->Write(BUFFER_STRING, &v);
    v.FreeValue();
}

bool GetS32(IBuffer* b, int32_t* out)
{
    RValue v;
    if (b->Read(BUFFER_S32, &v) != 0)
        return false;
    *out = Value_ToInt32(&v);
    return true;
}

bool GetF64(IBuffer* b, double* out)
{
    RValue v;
    if (b->Read(BUFFER_F64, &v) != 0)
        return false;
    *out = Value_ToReal(&v);
    return true;
}

// A text that starts inside the data; one that would start past the end is
// a cut save.
bool GetString(IBuffer* b, std::string* out)
{
    if (b->position >= b->size)
        return false;
    RValue v;
    const bool ok = b->Read(BUFFER_STRING, &v) == 0;
    *out = Value_StringText(&v);
    v.FreeValue();
    return ok;
}

struct SaveHeader {
    int32_t mark, gameId, room, pendingRoom, transitionKind, score, showScore, showScoreSet;
    std::string captionScore;
    int32_t lives, showLives;
    std::string captionLives;
    double health;
    int32_t showHealth;
    std::string captionHealth;
    int32_t cursorSprite, drawnFrames, drawEvent;
};

void WriteRecord(IBuffer* buffer)
{
    GameSave_WriteHeader(buffer);
    Variable_SaveGlobalsToBuffer(buffer);
    CCameraManager::Serialise(buffer);
    const int32_t rooms = RoomArray_Length();
    PutS32(buffer, rooms);
    PutS32(buffer, static_cast<int32_t>(Room_InstanceIdCounter()));
    PutS32(buffer, static_cast<int32_t>(Room_SecondIdCounter()));
    for (int32_t i = 0; i < rooms; ++i) {
        CRoom* room = RoomArray_Get(i);
        PutS32(buffer, room ? 1 : 0);
        if (room)
            room->Serialise(buffer);
    }
    IO_SaveState(buffer);
}

// Takes every instance of a room that was never put in place out of the
// tables again, and deletes the room.
void DiscardRoom(CRoom* room)
{
    room->DropActiveInstances(false);
    room->DropDeactivatedInstances(false);
    delete room;
}

// The running room's instances lose their id map entries while same-id
// instances of the save are read; a failed read enters them again.
void ReenterCurrentInstances()
{
    if (!g_pCurrentRoom)
        return;
    for (const RoomInstanceList* list : {&g_pCurrentRoom->active, &g_pCurrentRoom->deactivated})
        for (CInstance* i = list->head; i; i = i->m_pNext)
            if (InstanceMap_Find(i->i_id) != i)
                InstanceMap_Add(i);
}

int32_t s_headerRoom = -1;

}  // namespace

void GameSave_WriteHeader(IBuffer* buffer)
{
    PutS32(buffer, kSaveMark);
    PutS32(buffer, g_GameId);
    PutS32(buffer, g_CurrentRoomIndex);
    PutS32(buffer, RoomChangeCode);
    PutS32(buffer, g_TransitionKind);
    PutS32(buffer, g_Score);
    PutS32(buffer, g_ShowScore ? 1 : 0);
    PutS32(buffer, g_ShowScoreSet ? 1 : 0);
    PutString(buffer, g_CaptionScore);
    PutS32(buffer, g_Lives);
    PutS32(buffer, g_ShowLives ? 1 : 0);
    PutString(buffer, g_CaptionLives);
    PutF64(buffer, g_Health);
    PutS32(buffer, g_ShowHealth ? 1 : 0);
    PutString(buffer, g_CaptionHealth);
    PutS32(buffer, g_CursorSprite);
    PutS32(buffer, g_DrawFrameCounter);
    PutS32(buffer, g_DrawEventEnabled ? 1 : 0);
}

namespace {

// A saved pending change must be one the room change knows: any other
// negative code, or a room the game does not have, would leave the game
// without a room. A saved load code has lost its file name, so it is none.
bool PendingChangeFromSave(int32_t code, int32_t* out)
{
    switch (code) {
    case ROOM_CHANGE_NONE:
    case ROOM_CHANGE_END_GAME:
    case ROOM_CHANGE_RESTART:
    case ROOM_CHANGE_ABORT: *out = code; return true;
    case ROOM_CHANGE_LOAD_GAME: *out = ROOM_CHANGE_NONE; return true;
    default: *out = code; return code >= 0 && code < Room_GetCount();
    }
}

// The header whole and its mark and pending change checked; nothing set.
bool ParseHeader(IBuffer* buffer, SaveHeader* out)
{
    SaveHeader& h = *out;
    const bool whole = GetS32(buffer, &h.mark) && GetS32(buffer, &h.gameId) && GetS32(buffer, &h.room) &&
                       GetS32(buffer, &h.pendingRoom) && GetS32(buffer, &h.transitionKind) &&
                       GetS32(buffer, &h.score) && GetS32(buffer, &h.showScore) && GetS32(buffer, &h.showScoreSet) &&
                       GetString(buffer, &h.captionScore) && GetS32(buffer, &h.lives) &&
                       GetS32(buffer, &h.showLives) && GetString(buffer, &h.captionLives) &&
                       GetF64(buffer, &h.health) && GetS32(buffer, &h.showHealth) &&
                       GetString(buffer, &h.captionHealth) && GetS32(buffer, &h.cursorSprite) &&
                       GetS32(buffer, &h.drawnFrames) && GetS32(buffer, &h.drawEvent);
    return whole && h.mark == kSaveMark && PendingChangeFromSave(h.pendingRoom, &h.pendingRoom);
}

void ApplyHeader(const SaveHeader& h)
{
    GameState_SetGameId(h.gameId);
    s_headerRoom = h.room;
    Object_RoomSetChangeCode(h.pendingRoom);
    GameState_SetTransitionKind(h.transitionKind);
    GameState_SetScore(h.score);
    GameState_SetShowScore(h.showScore != 0);
    GameState_SetShowScoreSet(h.showScoreSet != 0);
    GameState_SetCaptionText(CAPTION_SCORE, h.captionScore.c_str());
    GameState_SetLives(h.lives);
    GameState_SetShowLives(h.showLives != 0);
    GameState_SetCaptionText(CAPTION_LIVES, h.captionLives.c_str());
    GameState_SetHealth(h.health);
    GameState_SetShowHealth(h.showHealth != 0);
    GameState_SetCaptionText(CAPTION_HEALTH, h.captionHealth.c_str());
    GameState_SetCursorSprite(h.cursorSprite);
    GameState_SetDrawFrameCounter(h.drawnFrames);
    Draw_SetDrawEventEnabled(h.drawEvent != 0);
}

// The rooms block read into new rooms; the running ones are untouched but
// for their instances' id map entries, which DiscardReadRooms enters again.
// Rooms still held when the block goes (a failed or abandoned load) are
// discarded with it.
struct ReadRoomsBlock {
    int32_t idCounter = 0, secondCounter = 0;
    std::vector<CRoom*> rooms;
    ReadRoomsBlock() = default;
    ReadRoomsBlock(const ReadRoomsBlock&) = delete;
    ReadRoomsBlock& operator=(const ReadRoomsBlock&) = delete;
    ~ReadRoomsBlock();
};

void DiscardReadRooms(ReadRoomsBlock* block)
{
    for (CRoom* room : block->rooms)
        if (room)
            DiscardRoom(room);
    block->rooms.clear();
    ReenterCurrentInstances();
}

ReadRoomsBlock::~ReadRoomsBlock()
{
    if (!rooms.empty())
        DiscardReadRooms(this);
}

// The saved current room must be one the block holds, or none (-1, a save
// made before any room ran): any other index would leave a running game
// without its room.
bool HoldsRoom(const ReadRoomsBlock& block, int32_t index)
{
    if (index == -1)
        return true;
    return index >= 0 && static_cast<size_t>(index) < block.rooms.size() && block.rooms[static_cast<size_t>(index)];
}

// The check pass reads every piece without applying it: what its readers
// would report is the save's damage, told in one console line, never a
// script error that would end the game.
class QuietCheck {
public:
    QuietCheck() : m_pending(g_ErrorPending) {}
    ~QuietCheck() { Error_SetPending(m_pending); }
    QuietCheck(const QuietCheck&) = delete;
    QuietCheck& operator=(const QuietCheck&) = delete;

private:
    bool m_pending;
    ErrorSuppressScope m_quiet;
};

// The slot of currentIndex is read with its instances placed.
bool ReadRoomsInto(IBuffer* buffer, ReadRoomsBlock* block, int32_t currentIndex)
{
    int32_t count = 0;
    if (!GetS32(buffer, &count) || !GetS32(buffer, &block->idCounter) || !GetS32(buffer, &block->secondCounter))
        return false;
    // Each room takes at least its present flag.
    const uint32_t left = buffer->position < buffer->size ? buffer->size - buffer->position : 0;
    if (count < 0 || static_cast<uint64_t>(count) * 4 > left)
        return false;
    block->rooms.assign(static_cast<size_t>(count), nullptr);
    for (int32_t i = 0; i < count; ++i) {
        int32_t present = 0;
        if (!GetS32(buffer, &present)) {
            DiscardReadRooms(block);
            return false;
        }
        if (!present)
            continue;
        auto* room = new CRoom();
        room->index = i;
        block->rooms[static_cast<size_t>(i)] = room;
        if (!room->Deserialise(buffer, i == currentIndex)) {
            DiscardReadRooms(block);
            return false;
        }
    }
    return true;
}

// Every room was read: now the running ones give way.
bool InstallRooms(ReadRoomsBlock* block, PersistentCollector collectPersistent)
{
    const auto count = static_cast<int32_t>(block->rooms.size());
    if (g_pCurrentRoom) {
        collectPersistent(true);
        g_pCurrentRoom->DropActiveInstances(false);
        g_pCurrentRoom->DropDeactivatedInstances(false);
        // The loaded rooms hold the saved copies of the UI layers, as room
        // layers: the running room's own go with it instead of moving on
        // into the loaded room, which would then hold each twice.
        UILayer_ForgetRoomLayers();
        g_pCurrentRoom->ClearLayers(false);
    }
    Room_SetInstanceIdCounter(static_cast<uint32_t>(block->idCounter));
    Room_SetSecondIdCounter(static_cast<uint32_t>(block->secondCounter));
    Room_SetCurrent(nullptr, -1);
    if (!RoomArray_SetLength(count)) {
        for (CRoom* room : block->rooms)
            if (room)
                DiscardRoom(room);
        block->rooms.clear();
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (CRoom* old = RoomArray_Get(i)) {
            for (CRoomView& view : old->views)
                view.cameraId = -1;
            // A kept room's instances would outlive it otherwise.
            old->CleanUpInstances();
            RoomArray_DeleteRoom(i);
        }
        RoomArray_Set(i, block->rooms[static_cast<size_t>(i)]);
    }
    block->rooms.clear();

    CRoom* current = RoomArray_Get(s_headerRoom);
    Room_SetCurrent(current, current ? s_headerRoom : -1);
    Draw_FitScreenToRoom(current);
    if (current) {
        Layer_FreePending(current);
        // Read before any room ran: the elements start now that it runs, and
        // the layer script runner (gone with the old rooms) comes back.
        for (CLayer* layer = current->firstLayer; layer; layer = layer->next) {
            if (layer->HasBeginScript() || layer->HasEndScript())
                Layer_EnsureScriptRunner();
            for (CLayerElement* e = layer->elements.first; e; e = e->next)
                current->StartElement(layer, e);
        }
        Room_RestorePersistentInstances();
        for (CInstance* i = current->active.head; i; i = i->m_pNext) {
            if (!InstanceMap_Find(i->i_id))
                InstanceMap_Add(i);
            if (!(i->m_Instflags & INSTANCE_FLAG_ON_LAYER)) {
                Collision_RefreshInstance(i);
                current->PlaceInstanceOnLayer(i);
            }
        }
    }
    Collision_RebuildTrees(true);
    return true;
}

}  // namespace

bool GameSave_ReadHeader(IBuffer* buffer)
{
    SaveHeader h{};
    if (!ParseHeader(buffer, &h))
        return false;
    ApplyHeader(h);
    return true;
}

bool GameSave_ReadRooms(IBuffer* buffer, PersistentCollector collectPersistent)
{
    ReadRoomsBlock block;
    return ReadRoomsInto(buffer, &block, s_headerRoom) && InstallRooms(&block, collectPersistent);
}

void GameSave_SaveFile(const char* fileName)
{
    const int32_t index = Buffer_Create(kSaveBufferSize, BUFFER_GROW, 1);
    IBuffer* buffer = Buffer_Get(index);
    if (!buffer)
        return;
    WriteRecord(buffer);
    DebugNote("Save game");
    char path[LOADSAVE_MAX_NAME + 1024];
    if (LoadSave_SaveFileName(path, sizeof path, fileName) == 0)
        LoadSave_WriteSaveFile(path, buffer->data, buffer->position);
    Buffer_Free(index);
}

bool GameSave_SaveBuffer(int32_t bufferIndex)
{
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (!buffer)
        return false;
    WriteRecord(buffer);
    DebugNote("Save game");
    return true;
}

void GameSave_LoadFile(const char* fileName)
{
    if (!fileName) {
        g_OutputConsole.Output("WARNING: Game load failed, null filename passed\n");
        return;
    }
    char path[LOADSAVE_MAX_NAME + 1024];
    path[0] = 0;
    if (LoadSave_SaveFileExists(fileName))
        LoadSave_SaveFileName(path, sizeof path, fileName);
    else if (LoadSave_BundleFileExists(fileName))
        LoadSave_BundleFileName(path, sizeof path, fileName);
    LoadSaveFile* file = path[0] ? LoadSaveFile_Open(path, "rb") : nullptr;
    if (!file) {
        g_OutputConsole.Output("WARNING: Game load failed, %s not found\n", path[0] ? path : fileName);
        return;
    }
    const auto size = static_cast<int32_t>(file->buffer->usedSize);
    const int32_t index = Buffer_Create(size, BUFFER_GROW, 1);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer && size > 0)
        LoadSaveFile_Read(buffer->data, 1, size, file);
    LoadSaveFile_Close(file);
    if (!buffer) {
        g_OutputConsole.Output("WARNING: No buffer available for %d\n", index);
        return;
    }
    buffer->usedSize = static_cast<uint32_t>(size);
    if (s_ownedBuffer != -1) {
        g_OutputConsole.Output("WARNING: Load game being ignored due to load game already queued\n");
        Buffer_Free(index);
        return;
    }
    s_pendingLoad = index;
    s_ownedBuffer = index;
    DebugNote("Load game");
}

bool GameSave_QueueLoadBuffer(int32_t bufferIndex)
{
    if (s_ownedBuffer != -1) {
        g_OutputConsole.Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (!buffer) {
        g_OutputConsole.Output("WARNING: No buffer available for %d\n", bufferIndex);
        return false;
    }
    s_pendingLoad = bufferIndex;
    DebugNote("Load game");
    return true;
}

bool GameSave_ApplyPendingLoad(PersistentCollector collectPersistent)
{
    if (s_pendingLoad == -1)
        return false;
    IBuffer* buffer = Buffer_Get(s_pendingLoad);
    s_pendingLoad = -1;
    if (!buffer) {
        g_OutputConsole.Output("Game load failed: the saved game's buffer was deleted before the load\n");
        return false;
    }
    const bool fromScript = s_ownedBuffer == -1;
    // Two passes: the first reads the whole record and changes nothing (the
    // rooms are read into rooms of their own), the second applies it. A
    // damaged save so leaves the running game as it was.
    buffer->Seek(0, 0);
    SaveHeader header{};
    ReadRoomsBlock rooms;
    const char* failed = nullptr;
    uint32_t globalsAt = 0, inputAt = 0;
    {
        QuietCheck quiet;
        if (!ParseHeader(buffer, &header))
            failed = "header";
        else if (globalsAt = buffer->position; !Variable_LoadGlobalsFromBuffer(buffer, fromScript, false))
            failed = "global variables";
        else if (!CCameraManager::Deserialise(buffer, false))
            failed = "cameras";
        else if (!ReadRoomsInto(buffer, &rooms, header.room))
            failed = "rooms";
        else if (!HoldsRoom(rooms, header.room))
            failed = "current room";
        else if (inputAt = buffer->position; !IO_LoadState(buffer, false))
            failed = "input state";
    }
    if (failed) {
        DiscardReadRooms(&rooms);
    } else {
        buffer->Seek(0, static_cast<int32_t>(globalsAt));
        ApplyHeader(header);
        Variable_LoadGlobalsFromBuffer(buffer, fromScript, true);
        CCameraManager::Deserialise(buffer, true);
        if (!InstallRooms(&rooms, collectPersistent))
            failed = "rooms";
        buffer->Seek(0, static_cast<int32_t>(inputAt));
        IO_LoadState(buffer);
    }
    if (failed)
        g_OutputConsole.Output("Game load failed: the saved game's %s could not be read\n", failed);
    if (s_ownedBuffer != -1) {
        Buffer_Free(s_ownedBuffer);
        s_ownedBuffer = -1;
    }
    return failed == nullptr;
}

bool GameSave_LoadPending() { return s_pendingLoad != -1; }
