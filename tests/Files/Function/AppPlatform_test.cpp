// The clipboard built-ins over the null clipboard, the native handles, the
// app-platform names, and the digest built-ins.
#include "Function_TestSupport.h"

#include "Files/Base/Base_Console.h"
#include "Files/Function/Function_Variables.h"
#include "Files/Function/Function_Platform.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/IO/IO_Digest.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Support/Support_Digest.h"
#include "Shim/User/User.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <cstring>
#include <string>

namespace fs = std::filesystem;

namespace {

// Built-ins are called by name through the base fixture's Call, so the tests cover registration as
// well as behaviour. Around each test the fixture forces the null clipboard backend and points the
// console sink at s_console, and TearDown undoes both.
class AppPlatformTest : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        // One name from each group tells whether that group is already registered; a negative
        // index means it is not. This lets SetUp run before every test without registering a group
        // twice.
        if (Index("clipboard_get_text") < 0)
            Misc_RegisterFunctions();
        if (Index("md5_file") < 0)
            PlatformMisc_RegisterFunctions();
        if (Index("win8_share_text") < 0)
            Win8_RegisterFunctions();
        ClearReports();
        ShimUser_ForceBackend("null");
        // The buffer is static and outlives each test, so text left by an earlier one has to go
        // before the sink starts appending.
        s_console.clear();
        Console_SetSink([](unsigned char, const char* text) { s_console += text; });
    }
    void TearDown() override
    {
        Console_SetSink(nullptr);
        ShimUser_ForceBackend(nullptr);
        BuiltinTest::TearDown();
    }
    // Takes over the result of a call: the text is copied out before FreeValue releases the value.
    // Another kind of value gives a marker text, so a comparison fails readably instead of reading
    // a string that is not there.
    static std::string Text(RValue v)
    {
        std::string s = v.kind == VALUE_STRING ? Value_StringText(&v) : "<not a string>";
        v.FreeValue();
        return s;
    }
    static inline std::string s_console;
};

TEST_F(AppPlatformTest, ClipboardRoundTripsAndAnEmptyTextClearsIt)
{
    // Two units a character beyond the basic plane: the block is sized by units.
    const std::string text = "a\xF0\x9F\x98\x80\xF0\x90\x8D\x88 \xC3\xA9\xE2\x82\xAC";
    // Six characters make eight UTF-16 units (1 + 2 + 2 + 1 + 1 + 1), so a block sized by
    // characters would cut off the end.
    Call("clipboard_set_text", {Str(text.c_str())});
    EXPECT_EQ(CallReal("clipboard_has_text", {}), 1.0);
    EXPECT_EQ(Text(Call("clipboard_get_text", {})), text);

    Call("clipboard_set_text", {Str("")});
    EXPECT_EQ(CallReal("clipboard_has_text", {}), 0.0);
    EXPECT_EQ(Text(Call("clipboard_get_text", {})), "");

    // A clipboard someone else holds open: nothing changes, "" is read.
    Call("clipboard_set_text", {Str("kept")});
    ASSERT_TRUE(OpenClipboard(nullptr));
    Call("clipboard_set_text", {Str("lost")});
    EXPECT_EQ(Text(Call("clipboard_get_text", {})), "");
    CloseClipboard();
    // Reading "kept" after the close shows that the refused write was dropped, neither clearing
    // the old text nor taking effect later.
    EXPECT_EQ(Text(Call("clipboard_get_text", {})), "kept");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(AppPlatformTest, UnicodeAndPlainTextAreOneClipboardText)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // Four bytes hold exactly two units, so a reader must stop at the size of the block and not
    // search for a zero.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);  // "x" and a lone high surrogate, no terminator
    auto* units = static_cast<char16_t*>(GlobalLock(block));
    units[0] = u'x';
    units[1] = 0xD83D;
    GlobalUnlock(block);
    // Once this succeeds the clipboard owns the block, which is why the test never frees it.
    ASSERT_NE(SetClipboardData(CF_UNICODETEXT, block), nullptr);
    // Only the Unicode form was stored, so this one has to be converted from it. The result is
    // UTF-8, where the lone surrogate becomes U+FFFD, the bytes EF BF BD.
    HANDLE plain = GetClipboardData(CF_TEXT);
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(plain)), "x\xEF\xBF\xBD");
    GlobalUnlock(plain);
    CloseClipboard();
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(2));
}

TEST_F(AppPlatformTest, HandlesArePointerValues)
{
    // Only the addresses of these two locals matter: each built-in must return the very pointer
    // that was set.
    int window = 0, device = 0;
    void* savedWindow = g_GRWindow.mainWindow;
    ID3D11Device* savedDevice = GR_D3D_Device;
    GR_Window_SetMainWindow(&window);
    GR_D3D_SetDevice(reinterpret_cast<ID3D11Device*>(&device));
    RValue h = Call("window_handle", {});
    RValue d = Call("window_device", {});
    EXPECT_EQ(h.kind, uint32_t(VALUE_PTR));
    EXPECT_EQ(h.ptr, &window);
    EXPECT_EQ(d.kind, uint32_t(VALUE_PTR));
    EXPECT_EQ(d.ptr, &device);
    // The globals would otherwise keep pointing at dead locals. The checks above are EXPECTs,
    // which do not leave the test, so the restore is reached even when one fails.
    GR_Window_SetMainWindow(savedWindow);
    GR_D3D_SetDevice(savedDevice);
}

TEST_F(AppPlatformTest, AppPlatformNamesMatchTheirGoldenListAndSayTheyAreNotSupported)
{
    struct Row {
        const char* name;
        int32_t argc;
    };
    static const Row kGolden[] = {
#include "AppPlatform_test_Names.inc"
    };
    // The names must be registered in one unbroken run in list order: row i sits at first + i.
    const int32_t first = Index("win8_livetile_tile_notification");
    int32_t i = 0;
    for (const Row& row : kGolden) {
        int32_t argc = -3;
        // Stops at the first wrong name, since one missing or extra entry would make every later
        // row differ too.
        ASSERT_STREQ(AppPlatform_FunctionName(i, &argc), row.name) << i;
        EXPECT_EQ(argc, row.argc) << row.name;
        EXPECT_EQ(Index(row.name), first + i) << row.name;
        ++i;
    }
    EXPECT_EQ(i, 54);
    // Valid positions are 0 to 53; the first one past them gives null, and the count pointer may
    // be null.
    EXPECT_EQ(AppPlatform_FunctionName(54, nullptr), nullptr);

    EXPECT_EQ(CallReal("win8_share_text", {Str("a"), Str("b"), RValue::Real(3)}), 0.0);
    EXPECT_EQ(s_console, "Windows8 functionality not supported\n");
    // The sink appends, so without this the second message would be compared together with the
    // first.
    s_console.clear();
    EXPECT_EQ(CallReal("uwp_appbar_add_element", {}), 0.0);
    EXPECT_EQ(s_console, "Windows UWP functionality not supported\n");
    EXPECT_TRUE(Reports().empty());
}

// ---- Digests ----

TEST_F(AppPlatformTest, StringDigestsMatchThePublishedVectors)
{
    struct Case {
        const char* name;
        std::string text;
        const char* digest;
    } cases[] = {
        {"md5_string_utf8", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"md5_string_utf8", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"md5_string_utf8", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"md5_string_utf8", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {"sha1_string_utf8", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"sha1_string_utf8", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha1_string_utf8", "message digest", "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
        {"sha1_string_utf8", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"sha1_string_utf8", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        // 61 00 62 00 63 00
        {"md5_string_unicode", "abc", "ce1473cf80c6b3fda8e3dfc006adc315"},
        {"sha1_string_unicode", "abc", "9f04f41a848514162050e3d68c1a7abb441dc2b5"},
    };
    // Through the SHA extensions where the machine has them, then through
    // the portable block.
    for (bool portable : {false, true}) {
        // The switch is global and outlasts the loop, hence the reset to false after it.
        SHA1_UsePortableBlock(portable);
        for (const Case& c : cases)
            EXPECT_EQ(Text(Call(c.name, {Str(c.text.c_str())})), c.digest)
                << c.name << " " << c.text.substr(0, 20) << (portable ? " portable" : "");
    }
    SHA1_UsePortableBlock(false);
}

TEST_F(AppPlatformTest, UnicodeFormPacksLowThenHighBits)
{
    uint8_t out[32];
    // U+00E9 is one unit; U+1F600 its low 16 bits (F600), then 0001.
    const size_t n = Digest_Utf16Bytes("a\xC3\xA9\xF0\x9F\x98\x80", out);
    // Four units, each low byte first: 0061, 00E9, F600, 0001. Real UTF-16 would store the last
    // character as the surrogates D83D DE00, giving another digest.
    const uint8_t expected[] = {0x61, 0x00, 0xE9, 0x00, 0x00, 0xF6, 0x01, 0x00};
    ASSERT_EQ(n, sizeof expected);
    EXPECT_EQ(std::memcmp(out, expected, n), 0);
    // The built-in hashes exactly those bytes.
    SHA1Context c;
    SHA1_Init(&c);
    SHA1_Update(&c, expected, sizeof expected);
    uint8_t digest[20];
    ASSERT_EQ(SHA1_Final(digest, &c), 1);
    // Forty digits and a terminator. Each snprintf writes two digits and a zero that the next
    // overwrites; the last zero lands in hex[40].
    char hex[41];
    for (int i = 0; i < 20; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    EXPECT_EQ(Text(Call("sha1_string_unicode", {Str("a\xC3\xA9\xF0\x9F\x98\x80")})), hex);
}

TEST_F(AppPlatformTest, Sha1ContextAfterFinishing)
{
    SHA1Context c;
    SHA1_Init(&c);
    SHA1_Update(&c, "abc", 3);
    uint8_t first[20], second[20];
    ASSERT_EQ(SHA1_Final(first, &c), 1);
    ASSERT_EQ(SHA1_Final(second, &c), 1);
    EXPECT_EQ(std::memcmp(first, second, 20), 0) << "a second finish gives the digest again";
    // Finishing closes the context to new data: a late update marks it corrupted, and the next
    // finish returns 0.
    SHA1_Update(&c, "d", 1);
    EXPECT_TRUE(c.corrupted);
    EXPECT_EQ(SHA1_Final(second, &c), 0);
}

TEST_F(AppPlatformTest, FileDigestsPreferTheSaveAreaAndMissingFilesGiveEmpty)
{
    const fs::path root = fs::temp_directory_path() / ("qf-digest-" + std::to_string(std::random_device{}()));
    fs::create_directories(root / "save");
    fs::create_directories(root / "game");
    LoadSave_SetSaveDirectory((root / "save").string().c_str());
    LoadSave_SetBundleDirectory((root / "game").string().c_str());
    // The two copies differ so that the digest tells which was read: the one expected below is
    // that of "abc", the save copy.
    std::ofstream(root / "game" / "both.txt") << "bundle";
    std::ofstream(root / "save" / "both.txt") << "abc";
    std::ofstream(root / "game" / "only.txt") << "message digest";
    // Longer than one 2,048-byte chunk.
    std::ofstream(root / "save" / "long.txt") << std::string(5000, 'a');
    EXPECT_EQ(Text(Call("md5_file", {Str("both.txt")})), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Text(Call("sha1_file", {Str("both.txt")})), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Text(Call("md5_file", {Str("only.txt")})), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(Text(Call("sha1_file", {Str("only.txt")})), "c12252ceda8be8994d5fa0290a47231c1d16aae3");
    // 5,000 bytes take two full chunks and a last one of 904, and must hash the same as the text
    // in one piece.
    EXPECT_EQ(Text(Call("sha1_file", {Str("long.txt")})),
              Text(Call("sha1_string_utf8", {Str(std::string(5000, 'a').c_str())})));
    // A missing file gives an empty text, which differs from the digest of an empty file.
    EXPECT_EQ(Text(Call("md5_file", {Str("missing.txt")})), "");
    EXPECT_EQ(Text(Call("sha1_file", {Str("missing.txt")})), "");
    LoadSave_SetSaveDirectory(nullptr);
    LoadSave_SetBundleDirectory(nullptr);
    fs::remove_all(root);
}

}  // namespace
