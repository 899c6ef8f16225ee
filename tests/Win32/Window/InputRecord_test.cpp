// The two input recorders: raw frame records of the command line, and the
// debug recorder's compressed recordings in the save area.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "Files/Base/Base_Console.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/IO/IO_Http.h"
#include "Files/Input/Input_Frame.h"
#include "Files/Input/Input_Record.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Input/Input_State.h"
#include "Files/Option/Option_Main.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Random.h"

namespace fs = std::filesystem;

namespace {

// The console sink adds text here, and the tests compare the whole string, so missing, extra or
// reordered lines all fail. Clear it right before the step to be checked.
std::string s_console;

// Points the save area and the bundle at one private temporary directory and starts with both
// recorders off. The recorders keep their state in globals, so SetUp and TearDown both reset them.
struct InputRecord : testing::Test {
    void SetUp() override
    {
        // The process id keeps test processes running side by side out of each other's files; what
        // an earlier run with the same id left behind is removed first.
        m_root = fs::temp_directory_path() / ("qf_input_record_" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        LoadSave_SetSaveDirectory(m_root.string().c_str());
        LoadSave_SetBundleDirectory(m_root.string().c_str());
        Option_SetRecordInput(false);
        Option_SetPlaybackInput(false);
        // Opening is what puts the options into effect. With both off, it leaves the command-line
        // recorder neither recording nor playing.
        Input_RecordFile_Open();
        InputRecorder_Reset();
        IO_Clear();
        IO_Update();  // the first commit's copy of the frame state, done
        s_console.clear();
        Console_SetSink([](unsigned char file, const char* text) {
            if (file == 0)
                s_console += text;
        });
    }
    void TearDown() override
    {
        Console_SetSink(nullptr);
        InputRecorder_Reset();
        Option_SetRecordInput(false);
        Option_SetPlaybackInput(false);
        Input_RecordFile_Open();
        Option_SetInputFile(nullptr);
        // The end of a playback adds an entry to the HTTP request list, which must not carry over
        // into the next test.
        HTTP_FreeAll();
        LoadSave_SetSaveDirectory(nullptr);
        LoadSave_SetBundleDirectory(nullptr);
        fs::remove_all(m_root);
        // Played-back mouse buttons hold pointer records.
        Input_ResetLiveInput();
        IO_Clear();
    }
    static void Type(const char16_t* units)
    {
        for (; *units; ++units)
            IO_OnChar(units);
    }
    // Takes a snapshot of the frame state through the recorder's own writer, so two snapshots are
    // equal exactly when the recorded bytes would be.
    static std::vector<uint8_t> Record()
    {
        std::vector<uint8_t> r(IO_FRAME_RECORD_SIZE);
        Input_WriteFrameRecord(r.data());
        return r;
    }
    // A recording's whole content, compressed, as a save-area file.
    void WriteRecording(const char* name, const std::vector<int32_t>& words)
    {
        IBuffer b(int32_t(words.size() * 4), BUFFER_FIXED, 1);
        std::memcpy(b.data, words.data(), words.size() * 4);
        // The memcpy goes around the buffer's own writing functions, so the used size has to be
        // set by hand before Compress is asked for that many bytes.
        b.usedSize = b.size;
        uint32_t length = 0;
        uint8_t* packed = b.Compress(0, int32_t(b.usedSize), &length);
        ASSERT_NE(packed, nullptr);
        LoadSave_WriteSaveFile(name, packed, length);
        MEM_FREE(packed);
    }
    // The header of a recording with these flags, named "abc".
    static std::vector<int32_t> Header(int32_t frames, int32_t flags)
    {
        std::vector<int32_t> w = {INPUT_RECORDER_VERSION, 7, 0};
        for (int i = 0; i < 16; ++i)
            w.push_back(i);
        w.push_back(0);
        w.push_back(frames);
        w.push_back(flags);
        // Stored low byte first, the word becomes 61 62 63 00, which is "abc" and its terminator.
        w.push_back(0x00636261);  // the name: "abc" and its zero
        return w;
    }

    fs::path m_root;
};

TEST_F(InputRecord, CommandLineRecordsReplayTheStateByteForByte)
{
    std::string path = (m_root / "input.rec").string();
    Option_SetInputFile(path.c_str());
    Option_SetRecordInput(true);
    Input_RecordFile_Open();
    ASSERT_TRUE(Input_RecordFile_Recording());
    std::vector<std::vector<uint8_t>> frames;
    const uint32_t keys[] = {'A', 'B', 'C'};
    for (int i = 0; i < 3; ++i) {
        IO_OnKeyDown(&keys[i], 0, false);
        char16_t c = char16_t('a' + i);
        IO_OnChar(&c);
        IO_OnMouseDown(i + 1, 10 * i, 20 * i);
        Input_SetPendingMouse(10 * i, 20 * i);  // as the window's mouse move sets it
        IO_Update();
        frames.push_back(Record());
    }
    // The file has no header, just one record for each IO_Update. It is measured while still open
    // for recording, so each frame's record must already have reached it.
    EXPECT_EQ(fs::file_size(path), 3 * IO_FRAME_RECORD_SIZE);

    // Both asked for: playback wins.
    Option_SetPlaybackInput(true);
    Input_RecordFile_Open();
    EXPECT_TRUE(Input_RecordFile_Playing());
    EXPECT_FALSE(Input_RecordFile_Recording());
    // Clears the state the recording left behind, so that what matches below must have come from
    // the file.
    IO_Clear();
    const uint32_t z = 'Z';
    IO_OnKeyDown(&z, 0, false);  // live input is not committed
    for (int i = 0; i < 3; ++i) {
        IO_Update();
        EXPECT_EQ(Record(), frames[size_t(i)]) << i;
        // The pointer's device follows the recorded window position.
        EXPECT_EQ(IO_GetDeviceMouseRawX(0), 10 * i) << i;
        EXPECT_EQ(IO_GetDeviceMouseRawY(0), 20 * i) << i;
    }
    EXPECT_FALSE(IO_KeyDown('Z'));
    EXPECT_STREQ(IO_GetKeyboardString(), "abc");
    // The fourth update finds no record. C stays down because it was held in the last one, but its
    // press is not reported a second time.
    IO_Update();  // past the end: edges cleared, the rest as it was
    EXPECT_TRUE(IO_KeyDown('C'));
    EXPECT_FALSE(IO_KeyPressed('C'));
    EXPECT_FALSE(IO_KeyDown('Z'));
    EXPECT_EQ(fs::file_size(path), 3 * IO_FRAME_RECORD_SIZE) << "playback writes nothing";
}

TEST_F(InputRecord, CommandLinePlaybackOfDamagedFiles)
{
    struct Case {
        const char* name;
        size_t bytes;
        uint8_t fill;
        int framesRead;
    } cases[] = {
        {"truncated last record", IO_FRAME_RECORD_SIZE + 100, 0, 1},
        {"no terminator in the keyboard string", IO_FRAME_RECORD_SIZE, 0x41, 1},
        {"empty file", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (m_root / "damaged.rec").string();
        std::vector<uint8_t> bytes(c.bytes, c.fill);
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            if (!bytes.empty())
                std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        Option_SetInputFile(path.c_str());
        Option_SetPlaybackInput(true);
        Input_RecordFile_Open();
        int read = 0;
        // Asks three times whatever the file holds, so reading again after the end or after a
        // partial record must keep failing. With one record and 100 more bytes, only the first
        // call succeeds.
        for (int i = 0; i < 3; ++i)
            read += Input_RecordFile_ReadFrame() ? 1 : 0;
        EXPECT_EQ(read, c.framesRead);
        // The array has one entry beyond the maximum, and it must be zero even when the file
        // supplies a string without an end.
        EXPECT_EQ(g_IOInput.keyboardString[IO_KEYBOARD_STRING_MAX], 0u);
        // Four fill bytes make the entry 0x41414141, far above the last code point 0x10FFFF. Each
        // one turns into a three-byte U+FFFD, 3,072 bytes in all.
        if (c.fill == 0x41) {
            // 1,024 entries, each no character: U+FFFD.
            EXPECT_EQ(std::strlen(IO_GetKeyboardString()), size_t(IO_KEYBOARD_STRING_MAX) * 3);
        }
        // Opening with the option off lets go of the file before the next case writes the same
        // path.
        Option_SetPlaybackInput(false);
        Input_RecordFile_Open();
        IO_Clear();
    }
}

TEST_F(InputRecord, DebugRecorderTypedCharactersAndBackspace)
{
    // Draws the number that follows the seed, then seeds again, so the recording starts from the
    // state that gives expected next.
    Random_SeedLong(1234);
    const uint32_t expected = Random_Next32();
    Random_SeedLong(1234);
    InputRecorder_StartRecording(INPUT_RECORD_KEYBOARD);
    Type(u"abc");
    IO_Update();  // n = 3
    Type(u"\b");
    IO_Update();  // n = -1
    // Saving also ends the recording and gives up its buffer, which the -1 and the cleared flag
    // show.
    InputRecorder_Save("keys.rec");
    EXPECT_EQ(g_InputRecorder.recordBuffer, -1);
    EXPECT_FALSE(g_InputRecorder.recording);

    // The recorded counts, read from the decompressed file.
    uint32_t size = 0;
    void* block = LoadSave_ReadSaveFile("keys.rec", &size);
    ASSERT_NE(block, nullptr);
    IBuffer packed(0, BUFFER_FIXED, 1);
    packed.ConstructWrap(block, int32_t(size), BUFFER_FIXED, 1, true);
    packed.usedSize = packed.size;
    uint32_t length = 0;
    uint8_t* content = packed.Decompress(&length);
    ASSERT_NE(content, nullptr);
    int32_t words[4];
    // 80 bytes are the 20 words ahead of the frame count; the flags come right after it.
    std::memcpy(words, content + 80, 8);
    EXPECT_EQ(words[0], 2) << "frame count";
    EXPECT_EQ(words[1], INPUT_RECORD_KEYBOARD);
    const size_t frame1 = 88 + 2;  // the missing name is "\x04" and its zero
    // Three words come before the count of typed characters, hence the 12; the 16 bytes read are
    // that count and the three characters. The two-byte name leaves the frames off a word
    // boundary, so they are copied out rather than read through a cast pointer.
    std::memcpy(words, content + frame1 + 12, 16);
    EXPECT_EQ(words[0], 3);
    EXPECT_EQ(words[1], 'a');
    EXPECT_EQ(words[3], 'c');
    // Frame 1 takes 16 bytes up to and including the count, 12 for three characters, 256 * 12 for
    // the keys and 12 more: 3,112 bytes. It starts at 90, so frame 2 starts at 3202. A count of -1
    // has no characters behind it, which puts the end at 3202 + 3100 = 6302.
    const size_t frame2 = frame1 + 16 + 12 + 256 * 12 + 12;
    std::memcpy(words, content + frame2 + 12, 4);
    EXPECT_EQ(words[0], -1);
    EXPECT_EQ(length, frame2 + 16 + 256 * 12 + 12);
    MEM_FREE(content);

    // Played back over an empty string, with the random state restored.
    IO_SetKeyboardString("");
    (void)Random_Next32();
    InputRecorder_LoadPlayback("keys.rec");
    EXPECT_EQ(s_console, "Found input playback of 2 frames \n");
    EXPECT_EQ(Random_Next32(), expected);
    InputRecorder_StartPlayback();
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "") << "the characters arrive with the next commit";
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "abc");
    EXPECT_EQ(g_InputRecorder.framesPlayed, 2);

    // The end: one system event, playing off.
    s_console.clear();
    const int32_t before = HTTP_RequestCount();
    // Frame 2's backspace takes effect in this update, which is also the one that finds nothing
    // left to play. The next update must not send the event again.
    IO_Update();
    EXPECT_STREQ(IO_GetKeyboardString(), "ab");
    EXPECT_FALSE(g_InputRecorder.playing);
    EXPECT_EQ(HTTP_RequestCount(), before + 1);
    EXPECT_EQ(s_console, "Ending playback as we have reached the end of the buffer " + std::to_string(length) + "\n");
    IO_Update();
    EXPECT_EQ(HTTP_RequestCount(), before + 1);
}

TEST_F(InputRecord, DebugRecorderRefusalsAndBadFiles)
{
    InputRecorder_StartRecording(INPUT_RECORD_MOUSE);
    // The second start is refused but leaves the first recording running, so playback is refused
    // too and the save below still has something to write.
    InputRecorder_StartRecording(INPUT_RECORD_MOUSE);
    InputRecorder_StartPlayback();
    EXPECT_EQ(s_console, "Input already recording, can't record\nInput already recording, can't playback\n");
    InputRecorder_Save("mouse.rec");
    s_console.clear();
    InputRecorder_Save("again.rec");
    EXPECT_EQ(s_console, "Unable to find RecordBuffer, can't save recording\n");

    struct Case {
        const char* file;
        std::vector<int32_t> content;  // none: the file does not exist
        const char* console;
    } cases[] = {
        {"missing.rec", {}, "Unable to load file unable to playback input missing.rec\n"},
        {"old.rec", {20000, 1, 2}, "Version mismatch in input playback 20000 to 20833 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        InputRecorder_Reset();
        if (!c.content.empty())
            WriteRecording(c.file, c.content);
        s_console.clear();
        InputRecorder_LoadPlayback(c.file);
        EXPECT_EQ(s_console, c.console);
    }
    // A missing file still switches playing on; every frame then says so.
    InputRecorder_Reset();
    InputRecorder_LoadPlayback("missing.rec");
    InputRecorder_StartPlayback();
    EXPECT_TRUE(g_InputRecorder.playing);
    s_console.clear();
    IO_Update();
    IO_Update();
    EXPECT_EQ(s_console,
              "Unable to find PlayBuffer, can't playback frame\nUnable to find PlayBuffer, can't playback frame\n");
}

TEST_F(InputRecord, MouseOnlyRecordingLeavesTheRestLive)
{
    std::vector<int32_t> w = Header(2, INPUT_RECORD_MOUSE);
    for (int frame = 0; frame < 2; ++frame) {
        // These seven words and the 14 zeros after them make 21 words a frame: four for the
        // pointer, three for each of five buttons and two more.
        const int32_t device[] = {11, 12, 1, 1, 1, 0, 1};  // x, y, last, held, button 1 down/released/pressed
        w.insert(w.end(), std::begin(device), std::end(device));
        w.insert(w.end(), 4 * 3 + 2, 0);
    }
    w.insert(w.end(), 8, 0);  // the end margin
    WriteRecording("mouse.rec", w);
    InputRecorder_LoadPlayback("mouse.rec");
    InputRecorder_StartPlayback();
    const uint32_t key = 'K';
    IO_OnKeyDown(&key, 0, false);
    // Live input for device 3 beside the recorded device 0, so a playback that replaced all the
    // mouse devices would lose this press.
    Input_SetPendingDeviceWord(3, 1);
    // One update is enough here: recorded mouse values show in the frame that plays them, unlike
    // typed characters, which wait for the next commit.
    IO_Update();
    EXPECT_EQ(g_IOInput.deviceX[0], 11);
    EXPECT_TRUE(IO_MouseButtonPressed(1, 0));
    EXPECT_TRUE(IO_KeyPressed('K')) << "the keyboard stays live";
    EXPECT_TRUE(IO_MouseButtonPressed(1, 3)) << "devices 1 to 9 stay live";
}

TEST_F(InputRecord, PlaybackKeepsTheKeyboardStringInItsRoom)
{
    struct Case {
        // 1020 held characters leave room for 4, so the length stops at 1024 however many are
        // recorded. Removing 5 from 2 stops at 0, and removing 1 from 3 leaves 2.
        int32_t held, n, count;  // characters held, n recorded, characters present
        int32_t length;
    } cases[] = {
        {1020, 5000, 5000, 1024},
        {1020, 5000, 10, 1024},  // the file ends inside the characters
        {2, -5, 0, 0},
        {3, -1, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        InputRecorder_Reset();
        std::vector<int32_t> w = Header(1, INPUT_RECORD_KEYBOARD);
        w.insert(w.end(), {0, 0, 'x', c.n});
        w.insert(w.end(), size_t(c.count), 'y');
        // The key words and the end margin follow only if the characters are complete. In the
        // second case they are left out, so the file stops after 10 of its 5,000 characters.
        if (c.count == c.n || c.n < 0)
            w.insert(w.end(), 256 * 3 + 3 + 4, 0);
        WriteRecording("long.rec", w);
        IO_SetKeyboardString(std::string(size_t(c.held), 'h').c_str());
        InputRecorder_LoadPlayback("long.rec");
        InputRecorder_StartPlayback();
        IO_Update();
        // The length is right after the first update already, while the text needs the second one,
        // which commits the characters.
        EXPECT_EQ(g_IOInput.keyboardStringLength, c.length);
        IO_Update();
        EXPECT_EQ(std::strlen(IO_GetKeyboardString()), size_t(c.length));
        // The terminator must sit right behind the text; at the full length of 1024 that is the
        // last entry of the array.
        EXPECT_EQ(g_IOPending.keyboardString[c.length], 0u);
    }
}

}  // namespace
