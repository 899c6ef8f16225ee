// Input recording and playback. The command-line recorder ("-record" and
// "-playback" with a file name) dumps or reads the frame's input state raw,
// one 5,138-byte record a frame. The debug input recorder records chosen
// parts of the input with the random generator's state into a buffer,
// saves it compressed and plays it back over the live input.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Command-line recorder ----
constexpr size_t IO_FRAME_RECORD_SIZE = 5138;
// The frame's state as one record, and back. Reading terminates the keyboard
// string at its last entry whatever the record holds.
void Input_WriteFrameRecord(uint8_t* out);
void Input_ReadFrameRecord(const uint8_t* in);
// Opens the file named by the command line (playback wins when both are
// asked for); any file open before is closed.
void Input_RecordFile_Open();
void Input_RecordFile_Close();
bool Input_RecordFile_Playing();
bool Input_RecordFile_Recording();
// Playback: reads one record into the input state; false at the end of the
// file (a short last record ends playback and closes the file).
bool Input_RecordFile_ReadFrame();
// Recording: appends one record and flushes.
void Input_RecordFile_WriteFrame();

// ---- Debug input recorder ----
constexpr int32_t INPUT_RECORDER_VERSION = 20833;
constexpr int32_t INPUT_RECORD_MOUSE = 1;
constexpr int32_t INPUT_RECORD_ALL_DEVICES = 2;
constexpr int32_t INPUT_RECORD_KEYBOARD = 4;

struct InputRecorder {
    char* name = nullptr;  // from a loaded playback
    int32_t reserved = 0;
    int32_t recordBuffer = -1;
    int32_t playBuffer = -1;
    int32_t frameCount = 0;
    int32_t countPosition = 0;
    int32_t playSize = 0;
    int32_t flags = 0;
    int32_t framesPlayed = 0;
    int32_t lastLength = 0;
    bool playing = false;
    bool recording = false;
};
// Owner Input; written only there.
extern InputRecorder g_InputRecorder;

void InputRecorder_StartRecording(int32_t flags);
void InputRecorder_RecordFrame();
void InputRecorder_Save(const char* fileName);
void InputRecorder_LoadPlayback(const char* fileName);
void InputRecorder_StartPlayback();
void InputRecorder_PlayFrame();
// Idle again, buffers freed (tests, restart).
void InputRecorder_Reset();

// The built-ins (registered with the platform built-ins).
struct RValue;
class CInstance;
void F_DebugInputRecord(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DebugInputSave(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DebugInputPlayback(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
