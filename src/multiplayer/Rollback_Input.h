// Rollback input: the definition (labels bound to device codes), the bit
// layout it gives each player's block, the encoder of the local devices, the
// decoder into a struct, the per-player buffers and the mock key maps.
//
// Bit layout of a player's block: the bindings in list order (ascending
// code), each taking its width from bit position 0 up; position p is bit
// p mod 8 of byte p div 8, least significant first; a wide value is stored
// most significant bit first. A definition must fit one GameInput (30 bytes).
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RValue;

// Device codes of the input definition.
constexpr int32_t ROLLBACK_CODE_ROOM_X = 40960;
constexpr int32_t ROLLBACK_CODE_ROOM_Y = 40961;
constexpr int32_t ROLLBACK_CODE_WINDOW_X = 40962;
constexpr int32_t ROLLBACK_CODE_WINDOW_Y = 40963;
constexpr int32_t ROLLBACK_CODE_WHEEL_UP = 40964;
constexpr int32_t ROLLBACK_CODE_WHEEL_DOWN = 40965;
constexpr int32_t ROLLBACK_MAX_INPUT_BYTES = 30;

struct InputBinding {
    std::string label;
    int32_t code;
};

// Bits a code takes in the block.
int32_t RollbackInput_Width(int32_t code);

void RollbackInput_Define(const RValue* definition);
void RollbackInput_EnsureDefinition();
void RollbackInput_SortDefinition();
void RollbackInput_DefineMock(int32_t playerId, const RValue* definition);
void RollbackInput_Resize(int32_t players);
void RollbackInput_Clear();
void RollbackInput_EncodeLocal();
void RollbackInput_AdvanceHistory();
// The player's members into result (a new struct); empty for a player out of range.
void RollbackInput_GetInputStruct(RValue* result, int32_t playerId, bool useMocks);
int32_t RollbackInput_ReadBits(const uint8_t* block, int32_t code, int32_t* position);

const std::vector<InputBinding>& RollbackInput_Bindings();
int32_t RollbackInput_Size();
int32_t RollbackInput_PlayerCount();
uint8_t* RollbackInput_LocalInput();
uint8_t* RollbackInput_SyncedCurrent();
uint8_t* RollbackInput_SyncedPrevious();
int32_t RollbackInput_SyncedSize();  // players × input size

// The window-to-room mapping of the current room's views, installed at start-up.
using RollbackRoomMapper = void (*)(int32_t x, int32_t y, int32_t* roomX, int32_t* roomY, bool applyCamera);
void RollbackInput_SetRoomMapper(RollbackRoomMapper mapper);

// Tests: forgets the definition too.
void RollbackInput_ResetForTest();
