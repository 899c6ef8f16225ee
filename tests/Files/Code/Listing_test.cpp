#include "Files/Code/VM_Listing.h"

#include "Files/Base/Base_Console.h"
#include "Files/Code/VMBuffer.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct RecordingConsole : tagIConsole {
    std::string text;
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        char line[8192];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        // The address of each instruction is the block's: left out.
        text += std::string(line).substr(11);
    }
};

std::string List(std::vector<uint32_t> words, int32_t size = -1)
{
    VMBuffer block;
    block.code = words.data();
    block.size = size < 0 ? int32_t(words.size() * 4) : size;
    RecordingConsole console;
    Debug_DisassembleCode("unused", &block, &console);
    block.code = nullptr;
    return console.text;
}

TEST(Listing, GoldenText)
{
    const double half = 1.5;
    uint32_t d[2];
    std::memcpy(d, &half, 8);
    const std::string text = List({
        0x8402FFFBu,               // push.i -5 with its type suffix
        0xB6000002u,               // b to offset 4 + 8
        0xC0040000u, 0,            // push.b false
        0xC0040000u, 1,            // push.b true
        0xFF0F0000u,               // sub-code 0: break
        0x0C520000u,               // add.i.v: both suffixes
        0xC0000000u, d[0], d[1],   // push.d: the bytes reach column 35
        0xC0050000u, 0x00000010u,  // a variable without its name bit
        0xC0060000u, 999,          // a string index past the table
        0x99020000u,               // call
        0xFF0FFFFFu,               // sub-code 0xFFFF
        0x12000000u,               // not
        0x03000000u,               // no name; suffixes past column 46
    });
    const char* expected =
        "00000000 : fbff0284                 push.i.i  -5\n"
        "00000004 : 020000b6                 b         0x0000000c\n"
        "00000008 : 000004c000000000         push.b    false\n"
        "00000010 : 000004c001000000         push.b    true\n"
        "00000018 : 00000fff                 break     0\n"
        "0000001c : 0000520c                 add.i.v   \n"
        "00000020 : 000000c0000000000000f83f push.d    1.500000\n"
        "0000002c : 000005c010000000         push.v    $unknown$\n"
        "00000034 : 000006c0e7030000         push.s    unknown\n"
        "0000003c : 00000299                 call.i    \n"
        "00000040 : ffff0fff                 chkindex  -1\n"
        "00000044 : 00000012                 not.d.d   \n"
        "00000048 : 00000003                 unknown.d.d\n";
    EXPECT_EQ(text, expected);
}

TEST(Listing, SubCodesAndOperandSizes)
{
    EXPECT_STREQ(VM_ListingName(0xFF00FFF5u), "pushref");
    EXPECT_STREQ(VM_ListingName(0xFF00FFFFu), "chkindex");
    EXPECT_STREQ(VM_ListingName(0xFF000000u), "break");
    EXPECT_STREQ(VM_ListingName(0xD9000000u), "call");
    const int32_t sizes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t t = 0; t < 16; ++t)
        EXPECT_EQ(VM_DataTypeSize(t), sizes[t]) << t;
    EXPECT_EQ(VM_DataTypeSize(0x12), 4) << "the low four bits";
}

TEST(Listing, StopsAtAnOperandPastTheBlock)
{
    // A push.d whose eight operand bytes are not all inside the block, then
    // a trailing partial word.
    const std::string text = List({0x0C520000u, 0xC0000000u, 0x11111111u}, 12);
    EXPECT_EQ(text,
              "00000000 : 0000520c                 add.i.v   \n"
              "00000004 : 000000c0                 <operand past the end of the code>\n");
    EXPECT_EQ(List({0x0C520000u, 0}, 6), "00000000 : 0000520c                 add.i.v   \n");
}

}  // namespace
