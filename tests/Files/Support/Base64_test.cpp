/*
 * Checks Base64 encoding and decoding against known pairs, then at the edges of caller-supplied
 * buffers. Each pair goes to text and back with the returned lengths compared. For the too-small
 * buffer, a temporary hook collects error messages in a shared list.
 */
#include "Files/Base/Base_Error.h"
#include "Files/Support/Support_Base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_errors;
void RecordError(const char* text) { g_errors.emplace_back(text); }

TEST(Base64, RoundTripsAndLengths)
{
    struct Case {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const Case& c : cases) {
        int32_t n = int32_t(std::strlen(c.bytes));
        char out[32];
        // For the four-byte case the size is 4 * 4 / 3 + 4 = 9: eight characters and the NUL, with
        // nothing to spare.
        EXPECT_EQ(Base64_EncodeToBuffer(reinterpret_cast<const uint8_t*>(c.bytes), n, out, n * 4 / 3 + 4),
                  int32_t(std::strlen(c.text)));
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(Base64_DecodedLength(c.text), n) << c.text;
        uint8_t back[32];
        // back starts uninitialised, so the string built from it below relies on the NUL that the
        // last argument, true, asks for.
        EXPECT_EQ(Base64_DecodeToBuffer(c.text, int32_t(std::strlen(c.text)) * 3 / 4 + 4, back, true), n);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back)), c.bytes);
    }
    // "+/" and a stop at the first character outside the alphabet.
    uint8_t bytes[3] = {0xFB, 0xFF, 0xBF};
    char out[8];
    // The 24 bits split into 62, 63, 62, 63, the last two characters of the alphabet.
    Base64_EncodeToBuffer(bytes, 3, out, sizeof out);
    EXPECT_STREQ(out, "+/+/");
    uint8_t back[8] = {};
    EXPECT_EQ(Base64_DecodeToBuffer("Zm9v*Zm9v", 8, back, false), 3);
    EXPECT_EQ(Base64_DecodedLength("Zm9v*Zm9"), 6);  // the length reads only the last group
    // Writing stops at the end of the buffer, the NUL included.
    std::memset(back, 0x55, sizeof back);
    EXPECT_EQ(Base64_DecodeToBuffer("Zm9vYmFy", 4, back, true), 4);
    EXPECT_EQ(back[4], 0x55);
}

TEST(Base64, TooSmallBufferReportsAndWritesNothingPast)
{
    ErrorHook old = Error_SetHook(RecordError);
    g_errors.clear();
    char out[8];
    std::memset(out, 'x', sizeof out);
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(Base64_EncodeToBuffer(bytes, 6, out, 8), -1);  // needs 9
    ASSERT_EQ(g_errors.size(), 1u);
    // The reported size 8 leaves out the NUL, so it equals the buffer size although the call
    // fails.
    EXPECT_EQ(g_errors[0],
              "base64_encode:: error too small a buffer passed in to base64_encode, encoded size 8, buffer size 8\n");
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[1], 'x');
    Error_SetHook(old);
}

}  // namespace
