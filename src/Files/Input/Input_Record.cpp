// The command-line recorder (raw frame records) and the debug input
// recorder (chosen parts of the input in a compressed buffer with the random
// state). Recordings are outside input: every count read is bounded by the
// storage it lands in, and a short record ends playback.
#include "Files/Input/Input_Record.h"

#include <cstdio>
#include <cstring>

#include "Files/Base/Base_Console.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/IO/IO_Http.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Input/Input_State.h"
#include "Files/Option/Option_Main.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Random.h"

// State of the debug recorder. Its two buffers are held as table ids, with a negative id meaning
// none, so each use looks the buffer up again and checks for null.
InputRecorder g_InputRecorder;

namespace {

// ---- Frame record layout ----

struct FieldCopy {
    // One of out and in is set and the other null; that choice gives the direction of the copy.
    // Using one field list for both directions keeps the written and read layouts identical.
    uint8_t* out;
    const uint8_t* in;
    size_t at;
    template <typename T>
    void Field(T& field)
    {
        // memcpy is used because a field may start at any byte offset in the packed record.
        if (out)
            std::memcpy(out + at, &field, sizeof field);
        else
            std::memcpy(&field, in + at, sizeof field);
        at += sizeof field;
    }
};

// The order and sizes of these fields are the file format: moving or resizing one shifts all that
// follow and makes older recordings unreadable. Their total must fit IO_FRAME_RECORD_SIZE, the
// size of the buffers the frame functions below pass in.
void FrameRecordFields(FieldCopy& c)
{
    InputState& s = g_IOInput;
    c.Field(s.lastChar);
    c.Field(s.keyboardString);
    c.Field(s.lastKey);
    c.Field(s.currentKey);
    c.Field(s.keyDown);
    c.Field(s.keyReleased);
    c.Field(s.keyPressed);
    c.Field(s.lastButton);
    c.Field(s.button);
    c.Field(s.buttonDown);
    c.Field(s.buttonReleased);
    c.Field(s.buttonPressed);
    c.Field(s.wheelUp);
    c.Field(s.wheelDown);
    c.Field(s.mouseX);
    c.Field(s.mouseY);
}

// The two flags tell the mode that was asked for, not whether a file is open. They keep their
// values when the open fails or the file is closed, so the frame functions test the file pointer.
struct RecordFile {
    std::FILE* file = nullptr;
    bool recording = false;
    bool playing = false;
};
RecordFile s_file;

constexpr int32_t kAsyncSystemEvent = 75;

void Say(const char* text) { g_OutputConsole.Output("%s", text); }

// ---- Debug recorder frames ----

void WriteS32(IBuffer* b, int32_t v)
{
    // Buffer writes take an RValue, so the number travels as a double, which holds every 32-bit
    // integer exactly.
    RValue r = RValue::Real(double(v));
    b->Write(BUFFER_S32, &r);
}

void WriteU32(IBuffer* b, uint32_t v)
{
    RValue r = RValue::Real(double(v));
    b->Write(BUFFER_U32, &r);
}

// Reads a 32-bit value; past the end it reads 0 and marks the frame short.
struct Reader {
    IBuffer* b;
    // Stays set once a read falls short, so a loop can tell a real 0 from the end of the data.
    bool shortRead = false;
    int32_t S32()
    {
        int32_t v = 0;
        if (b->ReadBytes(&v, 4, 1) != 4) {
            shortRead = true;
            return 0;
        }
        return v;
    }
    // The conversion keeps all 32 bits, so values from 0x80000000 up survive the trip through the
    // signed read.
    uint32_t U32() { return uint32_t(S32()); }
};

// Writes one device as a run of 32-bit values, with flags as 0 or 1. PlayDevice must read them in
// exactly this order, since nothing in the stream marks the fields.
void RecordDevice(IBuffer* b, int32_t d)
{
    const InputState& s = g_IOInput;
    WriteS32(b, s.deviceX[d]);
    WriteS32(b, s.deviceY[d]);
    WriteS32(b, s.lastButton[d]);
    WriteS32(b, s.button[d]);
    // The button arrays are flat, with IO_MOUSE_BUTTONS entries per device: device 0 starts at
    // index 0, device 1 at IO_MOUSE_BUTTONS.
    for (int32_t i = d * IO_MOUSE_BUTTONS; i < (d + 1) * IO_MOUSE_BUTTONS; ++i) {
        WriteS32(b, s.buttonDown[i] ? 1 : 0);
        WriteS32(b, s.buttonReleased[i] ? 1 : 0);
        WriteS32(b, s.buttonPressed[i] ? 1 : 0);
    }
    WriteS32(b, s.wheelUp[d] ? 1 : 0);
    WriteS32(b, s.wheelDown[d] ? 1 : 0);
}

void PlayDevice(Reader& r, int32_t d)
{
    InputState& s = g_IOInput;
    s.deviceX[d] = r.S32();
    s.deviceY[d] = r.S32();
    s.lastButton[d] = r.S32();
    s.button[d] = r.S32();
    for (int32_t i = d * IO_MOUSE_BUTTONS; i < (d + 1) * IO_MOUSE_BUTTONS; ++i) {
        s.buttonDown[i] = r.S32() != 0;
        s.buttonReleased[i] = r.S32() != 0;
        s.buttonPressed[i] = r.S32() != 0;
    }
    s.wheelUp[d] = r.S32() != 0;
    s.wheelDown[d] = r.S32() != 0;
}

int32_t RecordedDevices(int32_t flags)
{
    // The all-devices flag wins over the mouse flag; the mouse flag alone covers device 0, and
    // neither gives no devices. Recording and playback both use this, so they agree on the frame
    // size.
    return (flags & INPUT_RECORD_ALL_DEVICES) ? IO_MOUSE_DEVICES : (flags & INPUT_RECORD_MOUSE) ? 1 : 0;
}

}  // namespace

// ---- Command-line recorder ----

void Input_WriteFrameRecord(uint8_t* out)
{
    FieldCopy c{out, nullptr, 0};
    FrameRecordFields(c);
}

void Input_ReadFrameRecord(const uint8_t* in)
{
    FieldCopy c{nullptr, in, 0};
    FrameRecordFields(c);
    // The file may hold no terminator.
    g_IOInput.keyboardString[IO_KEYBOARD_STRING_MAX] = 0;
}

void Input_RecordFile_Close()
{
    if (s_file.file)
        std::fclose(s_file.file);
    s_file.file = nullptr;
}

void Input_RecordFile_Open()
{
    // When both modes are requested, playback wins, so the input file is opened for reading and
    // not truncated.
    s_file.recording = g_RecordInput && !g_PlaybackInput;
    s_file.playing = g_PlaybackInput;
    // Closes a file left from an earlier open, which would otherwise leak when the pointer is
    // replaced.
    Input_RecordFile_Close();
    if (!(s_file.recording || s_file.playing) || g_pInputFile == nullptr)
        return;
    s_file.file = std::fopen(g_pInputFile, s_file.playing ? "rb" : "w+b");
    // Without a stdio buffer, each frame written goes straight to the system instead of waiting in
    // the process, where a crash would lose it.
    if (s_file.file)
        std::setvbuf(s_file.file, nullptr, _IONBF, 0);
}

bool Input_RecordFile_Playing() { return s_file.playing; }
bool Input_RecordFile_Recording() { return s_file.recording; }

bool Input_RecordFile_ReadFrame()
{
    // feof turns true only after a read has run past the end, so a recording that ends on a whole
    // record is noticed by the short fread below.
    if (!s_file.file || std::feof(s_file.file))
        return false;
    uint8_t record[IO_FRAME_RECORD_SIZE];
    if (std::fread(record, 1, sizeof record, s_file.file) != sizeof record) {
        // A short last record: nothing of it is applied.
        Input_RecordFile_Close();
        return false;
    }
    Input_ReadFrameRecord(record);
    // The record holds no device positions: the mouse's device follows the
    // recorded window position, as the live commit sets it.
    g_IOInput.deviceX[0] = g_IOInput.mouseX;
    g_IOInput.deviceY[0] = g_IOInput.mouseY;
    return true;
}

void Input_RecordFile_WriteFrame()
{
    // Only the file is tested, not the recording flag, so the caller has to pick the mode.
    if (!s_file.file)
        return;
    uint8_t record[IO_FRAME_RECORD_SIZE];
    Input_WriteFrameRecord(record);
    std::fwrite(record, 1, sizeof record, s_file.file);
    std::fflush(s_file.file);
}

// ---- Debug input recorder ----

void InputRecorder_StartRecording(int32_t flags)
{
    InputRecorder& r = g_InputRecorder;
    if (r.playing)
        return Say("Input already playing back, can't record\n");
    if (r.recording)
        return Say("Input already recording, can't record\n");
    // A finished recording keeps its buffer until InputRecorder_Save has written it or
    // InputRecorder_Reset drops it; starting again before that would lose the old data.
    if (r.recordBuffer >= 0)
        return Say("Record buffer already set, can't record\n");
    r.recordBuffer = Buffer_Create(1024, BUFFER_GROW, 1);
    IBuffer* b = Buffer_Get(r.recordBuffer);
    if (b == nullptr) {
        r.recordBuffer = -1;
        return;
    }
    r.recording = true;
    r.flags = flags;
    RandomState random;
    // The random state goes in ahead of the frames so that playback can restore it and draw the
    // same numbers. The order of this header must match the reads in InputRecorder_LoadPlayback.
    Random_SaveState(&random);
    WriteS32(b, INPUT_RECORDER_VERSION);
    WriteU32(b, random.seed);
    WriteU32(b, random.index);
    for (uint32_t w : random.words)
        WriteU32(b, w);
    WriteS32(b, r.reserved);
    // Remembers where the frame count sits. The 0 written there is a placeholder that
    // InputRecorder_Save replaces once the total is known.
    r.countPosition = int32_t(b->position);
    r.frameCount = 0;
    WriteS32(b, 0);
    WriteS32(b, r.flags);
    b->WriteString(r.name);
    r.framesPlayed = 0;
    // Text typed before the recording began is left out: the first frame stores only the change
    // from this length.
    r.lastLength = g_IOInput.keyboardStringLength;
}

void InputRecorder_RecordFrame()
{
    InputRecorder& r = g_InputRecorder;
    if (!r.recording)
        return Say("Not recording, can't record frame\n");
    IBuffer* b = r.recordBuffer >= 0 ? Buffer_Get(r.recordBuffer) : nullptr;
    if (b == nullptr)
        return Say("Unable to find RecordBuffer, can't record frame\n");
    ++r.frameCount;
    ++r.framesPlayed;
    const int32_t devices = RecordedDevices(r.flags);
    for (int32_t d = 0; d < devices; ++d)
        RecordDevice(b, d);
    if (!(r.flags & INPUT_RECORD_KEYBOARD))
        return;
    const InputState& s = g_IOInput;
    WriteS32(b, s.lastKey);
    WriteS32(b, s.currentKey);
    WriteU32(b, s.lastChar);
    const int32_t length = s.keyboardStringLength;
    // Stores the keyboard string as a change in length. Going from 3 to 5 characters writes 2 and
    // then characters 3 and 4; going from 5 to 4 writes -1 and no characters, and playback
    // shortens its string by one.
    const int32_t n = length - r.lastLength;
    WriteS32(b, n);
    for (int32_t i = 0; i < n; ++i)
        WriteU32(b, s.keyboardString[r.lastLength + i]);
    for (int32_t k = 0; k < IO_KEYS; ++k) {
        WriteS32(b, s.keyDown[k] ? 1 : 0);
        WriteS32(b, s.keyReleased[k] ? 1 : 0);
        WriteS32(b, s.keyPressed[k] ? 1 : 0);
    }
    WriteS32(b, s.anyKeyPressed ? 1 : 0);
    WriteS32(b, s.anyKeyReleased ? 1 : 0);
    WriteS32(b, s.anyKeyHeld ? 1 : 0);
    r.lastLength = length;
}

void InputRecorder_Save(const char* fileName)
{
    InputRecorder& r = g_InputRecorder;
    // Recording stops here even if the save then fails. After a failed compression the buffer
    // stays set, so a later call can try again.
    r.recording = false;
    IBuffer* b = r.recordBuffer >= 0 ? Buffer_Get(r.recordBuffer) : nullptr;
    if (b == nullptr)
        return Say("Unable to find RecordBuffer, can't save recording\n");
    // Goes back to patch the frame count, then to the end again, so the write position doesn't
    // stay in the middle of the header.
    b->Seek(0, r.countPosition);
    WriteS32(b, r.frameCount);
    b->Seek(2, 0);
    uint32_t length = 0;
    uint8_t* packed = b->Compress(0, int32_t(b->usedSize), &length);
    if (packed == nullptr || length == 0) {
        if (packed)
            MEM_FREE(packed);
        return Say("Unable to Compress buffer\n");
    }
    LoadSave_WriteSaveFile(fileName ? fileName : "", packed, length);
    MEM_FREE(packed);
    Buffer_Free(r.recordBuffer);
    r.recordBuffer = -1;
}

void InputRecorder_LoadPlayback(const char* fileName)
{
    InputRecorder& r = g_InputRecorder;
    const char* name = fileName ? fileName : "";
    uint32_t size = 0;
    void* block = LoadSave_ReadBundleFile(name, &size);
    if (block == nullptr)
        block = LoadSave_ReadSaveFile(name, &size);
    if (block == nullptr) {
        g_OutputConsole.Output("Unable to load file unable to playback input %s\n", name);
        return;
    }
    IBuffer packed(0, BUFFER_FIXED, 1);
    packed.ConstructWrap(block, int32_t(size), BUFFER_FIXED, 1, true);
    packed.usedSize = packed.size;
    uint32_t unpackedSize = 0;
    uint8_t* unpacked = packed.Decompress(&unpackedSize);
    // A failed unpack carries on with size 0, whatever Decompress left in the variable.
    if (unpacked == nullptr)
        unpackedSize = 0;
    if (r.playBuffer >= 0)
        Buffer_Free(r.playBuffer);
    r.playBuffer = Buffer_CreateFromMemory(unpacked, int32_t(unpackedSize), true, BUFFER_FIXED, 1);
    IBuffer* b = Buffer_Get(r.playBuffer);
    if (b == nullptr) {
        // No buffer exists to hold the unpacked block in this case, so it is freed here.
        if (unpacked)
            MEM_FREE(unpacked);
        r.playBuffer = -1;
        return;
    }
    Reader in{b};
    const int32_t version = in.S32();
    if (version != INPUT_RECORDER_VERSION) {
        g_OutputConsole.Output("Version mismatch in input playback %d to %d \n", version, INPUT_RECORDER_VERSION);
        return;
    }
    RandomState random{};
    random.seed = in.U32();
    random.index = in.U32();
    for (uint32_t& w : random.words)
        w = in.U32();
    // Takes effect at load time, before the first frame is played.
    Random_RestoreState(random);
    in.S32();  // reserved
    r.frameCount = in.S32();
    r.flags = in.S32();
    if (r.name)
        MEM_FREE(r.name);
    r.name = b->ReadString();
    // PlayFrame measures the end of the recording against this unpacked size, not against the
    // frame count in the header.
    r.playSize = int32_t(unpackedSize);
    r.framesPlayed = 0;
    g_OutputConsole.Output("Found input playback of %d frames \n", r.frameCount);
}

void InputRecorder_StartPlayback()
{
    InputRecorder& r = g_InputRecorder;
    if (r.playing)
        return Say("Input already playing back\n");
    if (r.recording)
        return Say("Input already recording, can't playback\n");
    r.playing = true;
}

void InputRecorder_PlayFrame()
{
    InputRecorder& r = g_InputRecorder;
    if (r.recording)
        return Say("Recording, can't playback frame\n");
    IBuffer* b = r.playBuffer >= 0 ? Buffer_Get(r.playBuffer) : nullptr;
    if (b == nullptr)
        return Say("Unable to find PlayBuffer, can't playback frame\n");
    // The sum is done in signed 64 bits, so a tiny recording ends at once: a size of 10 gives a
    // limit of -6, which position 0 already passes.
    if (int64_t(b->position) >= int64_t(r.playSize) - 16) {
        g_OutputConsole.Output("Ending playback as we have reached the end of the buffer %d\n", r.playSize);
        r.playing = false;
        // Tells the game that playback has ended through an asynchronous event; the map carries
        // the event's type.
        const int32_t map = CreateDsMap(1, "event_type", 0.0, "debug_input_playback_stopped");
        Async_PostEvent(map, kAsyncSystemEvent);
        return;
    }
    ++r.framesPlayed;
    Reader in{b};
    InputState& s = g_IOInput;
    // The flags come from the recording's header, so the frame is read with the same parts that
    // were written.
    const int32_t devices = RecordedDevices(r.flags);
    for (int32_t d = 0; d < devices; ++d)
        PlayDevice(in, d);
    if (!(r.flags & INPUT_RECORD_KEYBOARD))
        return;
    s.lastKey = in.S32();
    s.currentKey = in.S32();
    s.lastChar = in.U32();
    const int32_t n = in.S32();
    PendingInput& p = g_IOPending;
    // A reference: changing length below changes the committed string length directly, while the
    // characters go to the pending copy.
    int32_t& length = s.keyboardStringLength;
    // Characters beyond the string's room are read past and dropped.
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t c = in.U32();
        // The count comes from the file and may be huge; stopping at the first short read keeps
        // the loop within the data present.
        if (in.shortRead)
            break;
        if (length < IO_KEYBOARD_STRING_MAX)
            p.keyboardString[length++] = c;
    }
    // A negative count shortens the string and stops at empty: length 5 with -2 gives 3, with -9
    // gives 0.
    if (n < 0)
        length = length + n < 0 ? 0 : length + n;
    p.keyboardString[length] = 0;
    // If the frame ran short, the remaining reads give 0, so those keys count as up.
    for (int32_t k = 0; k < IO_KEYS; ++k) {
        s.keyDown[k] = in.S32() != 0;
        s.keyReleased[k] = in.S32() != 0;
        s.keyPressed[k] = in.S32() != 0;
    }
    s.anyKeyPressed = in.S32() != 0;
    s.anyKeyReleased = in.S32() != 0;
    s.anyKeyHeld = in.S32() != 0;
}

void InputRecorder_Reset()
{
    InputRecorder& r = g_InputRecorder;
    if (r.recordBuffer >= 0)
        Buffer_Free(r.recordBuffer);
    if (r.playBuffer >= 0)
        Buffer_Free(r.playBuffer);
    if (r.name)
        MEM_FREE(r.name);
    // Puts all fields back to their defaults, ids included, so the buffers and the name must be
    // freed first. A recording not yet saved is lost.
    r = InputRecorder{};
}

void F_DebugInputRecord(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    InputRecorder_StartRecording(Arg_GetInt32(args, 0));
}

void F_DebugInputSave(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    InputRecorder_Save(Arg_GetString(args, 0));
}

void F_DebugInputPlayback(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Loading comes first because StartPlayback only sets the playing flag; the frames are applied
    // later, one per InputRecorder_PlayFrame call.
    InputRecorder_LoadPlayback(Arg_GetString(args, 0));
    InputRecorder_StartPlayback();
}
