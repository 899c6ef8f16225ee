// The CPU bitmaps: construction, edge treatments, rectangles, resizing, the
// general bitmap's pitches and blocks, and the loader's frames.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Files/Graphics_API/DirectX11/DirectX11_Bitmap32.h"
#include "Platform/MemoryManager.h"
#include "Platform/TBitmap.h"

namespace {

using Bitmap = std::unique_ptr<CBitmap32>;

// A format-7 TBitmap holding the given RGBA words row by row.
std::unique_ptr<TBitmap> Source(int32_t w, int32_t h, const std::vector<uint32_t>& words, int32_t format = 7)
{
    // Format, width and height are set before Lock, because the pitch and the pixel block that
    // Lock hands back depend on all three.
    auto t = std::make_unique<TBitmap>();
    t->SetFormat(format);
    t->SetWidth(w);
    t->SetHeight(h);
    int32_t pitch = 0;
    uint8_t* base = t->Lock(0, nullptr, &pitch);
    // Format 6 stores three bytes a pixel, so the copy drops the top byte of each word: on a
    // little-endian machine 0x00000001 is stored as 01 00 00. Rows step by the returned pitch and
    // not by w * bpp, so the helper makes no assumption about padding.
    const int32_t bpp = format == 6 ? 3 : 4;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            std::memcpy(base + y * pitch + x * bpp, &words[size_t(y * w + x)], size_t(bpp));
    return t;
}

TEST(Bitmap32, Table)
{
    // A named check that builds its own bitmaps and captures nothing, so no case depends on what
    // an earlier one left behind.
    struct Case {
        const char* name;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"a side below 1 is raised to 1, the colour made opaque",
         [] {
             // Black reads the same in either byte order, so this bitmap shows just the clamping
             // of the sides (0 and -5 both become 1) and the opaque alpha; the next one shows the
             // order.
             CBitmap32 b(0, -5, 0xFF000000u);
             ASSERT_TRUE(b.valid);
             EXPECT_EQ(b.GetWidth(), 1);
             EXPECT_EQ(b.GetHeight(), 1);
             EXPECT_EQ(b.pixels[0], 0xFF000000u);
             CBitmap32 c(2, 1, 0x00112233u);  // 0xBBGGRR in, R G B A bytes out
             // The first and third colour bytes change places: 0x112233 is held as 0x332211 with
             // 0xFF on top. The size is 2 * 1 pixels of 4 bytes, so 8.
             EXPECT_EQ(c.pixels[1], 0xFF332211u);
             EXPECT_EQ(c.byteSize, 8);
         }},
        {"removing a one-colour background clears every alpha and keeps the colours",
         [] {
             // All six pixels match the background colour, so there is no opaque neighbour to
             // bleed from, and smoothing has nothing left to soften.
             auto t = Source(3, 2, std::vector<uint32_t>(6, 0xFF102030u));
             Bitmap b(CBitmap32::FromTBitmap(t.get(), true, true));
             ASSERT_TRUE(b->valid);
             for (int i = 0; i < 6; ++i)
                 EXPECT_EQ(b->pixels[i], 0x00102030u) << i;
         }},
        {"background, bleed and smoothing",
         [] {
             // Row 1 starts with the background (blue); the red pixel next
             // to it is opaque, the rest background.
             const uint32_t bg = 0x00FF0000u, red = 0x000000FFu;
             // Indices run row by row, so in this 3 x 2 image pixel 3 is the start of row 1 and
             // lies directly below pixel 0. Pixels 3 and 5 match the background, and pixel 4
             // between them stays opaque.
             auto t = Source(3, 2, {red, red, red, bg, red, bg});
             Bitmap plain(CBitmap32::FromTBitmap(t.get(), true, false));
             EXPECT_EQ(plain->pixels[3], red);  // took its right neighbour's colour, alpha 0
             EXPECT_EQ(plain->pixels[4], 0xFF0000FFu);
             // Each transparent pixel directly beside or above or below takes 32 off an opaque
             // pixel's alpha: pixel 4 has two, 255 - 2 * 32 = 191, and pixel 0 has one, 255 - 32 =
             // 223. Pixel 4 lies diagonal to pixel 0 and is opaque, so it takes nothing.
             Bitmap smooth(CBitmap32::FromTBitmap(t.get(), true, true));
             // Pixel 4 neighbours both transparent pixels: 255 - 64.
             EXPECT_EQ(smooth->pixels[4] >> 24, 191u);
             // Pixel 0 touches pixel 3 only.
             EXPECT_EQ(smooth->pixels[0] >> 24, 223u);
         }},
        {"smooth alone does nothing; format 6 takes its three bytes",
         [] {
             // Without background removal both pixels stay opaque, so smoothing finds no
             // transparent neighbour. The three stored bytes carry no alpha, hence the 0xFF on
             // top.
             auto t = Source(2, 1, {0x00000001u, 0x00000002u}, 6);
             Bitmap b(CBitmap32::FromTBitmap(t.get(), false, true));
             EXPECT_EQ(b->pixels[0], 0xFF000001u);
             EXPECT_EQ(b->pixels[1], 0xFF000002u);
         }},
        {"FromTBitmap32 keeps alpha, takes only format 7",
         [] {
             auto t = Source(2, 1, {0x12345678u, 0x00ABCDEFu});
             Bitmap b(CBitmap32::FromTBitmap32(t.get(), false, false));
             EXPECT_EQ(b->pixels[0], 0x12345678u);
             // A refused source still yields an object, with valid false. Callers can dereference
             // the result but must test valid before using the pixels.
             auto six = Source(2, 1, {0, 0}, 6);
             EXPECT_FALSE(Bitmap(CBitmap32::FromTBitmap32(six.get(), false, false))->valid);
             CBitmap32 chosen(1, 1, 0);
             // This one fills an existing bitmap, so the 1 x 1 picture becomes 2 x 1. With its
             // three flags false the alpha 0x12 is replaced by 0xFF, unlike the result of
             // FromTBitmap32 above.
             chosen.FromTBitmapChoose(t.get(), false, false, false);
             EXPECT_EQ(chosen.GetWidth(), 2);
             EXPECT_EQ(chosen.pixels[0], 0xFF345678u);
         }},
        {"FromSubRect to the exact right edge; one further or negative is invalid",
         [] {
             CBitmap32 src(4, 3, 0);
             // Each pixel holds its own index, so a copied value tells which source position it
             // came from.
             for (int i = 0; i < 12; ++i)
                 src.pixels[i] = uint32_t(i);
             // The rectangle ends exactly at both limits: 2 + 2 = 4 columns and 1 + 2 = 3 rows.
             // Its first pixel is 1 * 4 + 2 = 6 and its last is 2 * 4 + 3 = 11.
             Bitmap edge(CBitmap32::FromSubRect(&src, 2, 1, 2, 2));
             ASSERT_TRUE(edge->valid);
             EXPECT_EQ(edge->pixels[0], 6u);
             EXPECT_EQ(edge->pixels[3], 11u);
             // The first two pass the right edge (3 + 2 > 4) and the bottom edge (2 + 2 > 3), and
             // the next four have a negative position or size. In the last, 1 + 0x7FFFFFFF does
             // not fit in 32 signed bits, so a bounds check on a wrapped sum would let it through.
             const int32_t bad[][4] = {{3, 1, 2, 2}, {2, 2, 2, 2}, {-1, 0, 2, 2}, {0, -1, 2, 2},
                                       {2, 0, -1, 2}, {0, 0, 2, -1}, {1, 0, 0x7FFFFFFF, 1}};
             for (const auto& r : bad)
                 EXPECT_FALSE(Bitmap(CBitmap32::FromSubRect(&src, r[0], r[1], r[2], r[3]))->valid) << r[0] << r[2];
             EXPECT_FALSE(Bitmap(CBitmap32::CopyFrom(nullptr))->valid);
             Bitmap copy(CBitmap32::CopyFrom(edge.get()));
             EXPECT_EQ(copy->pixels[3], 11u);
         }},
        {"Resize 2 x 2 to 4 x 4 repeats 2 x 2 blocks",
         [] {
             CBitmap32 b(2, 2, 0);
             for (int i = 0; i < 4; ++i)
                 b.pixels[i] = uint32_t(i + 1);
             // The target pixel (x, y) takes source pixel (x / 2, y / 2) in whole numbers, so
             // columns 0 and 1 repeat the first value and 2 and 3 the second. The byte size grows
             // from 16 to 4 * 4 * 4 = 64.
             b.Resize(4, 4);
             EXPECT_EQ(b.byteSize, 64);
             const uint32_t want[16] = {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4};
             for (int i = 0; i < 16; ++i)
                 EXPECT_EQ(b.pixels[i], want[i]) << i;
         }},
        {"opaque bounds, alpha from another bitmap",
         [] {
             CBitmap32 b(4, 4, 0);
             // The constructor makes every pixel opaque, so the alphas must be cleared before the
             // empty case can be tried.
             std::fill(b.pixels, b.pixels + 16, 0u);
             // The nines make an untouched box visible: with nothing opaque, box[2] must still be
             // written, as 0.
             float box[4] = {9, 9, 9, 9};
             b.GetOpaqueBounds(box);
             EXPECT_EQ(box[2], 0.0f);
             // The marked pixels are (2, 1) and (1, 3), so the box is left 1, top 1, right 2,
             // bottom 3, with right and bottom being the last marked column and row. An alpha of 1
             // is already enough to count.
             b.pixels[1 * 4 + 2] = 0x01000000u;
             b.pixels[3 * 4 + 1] = 0xFF000000u;
             b.GetOpaqueBounds(box);
             EXPECT_EQ(box[0], 1.0f);
             EXPECT_EQ(box[1], 1.0f);
             EXPECT_EQ(box[2], 2.0f);
             EXPECT_EQ(box[3], 3.0f);
             CBitmap32 a(2, 1, 0xFFFFFFu), grey(1, 1, 0x000306u);  // mean (6 + 3 + 0) / 3 = 3
             // The 1 x 1 source covers pixel 0 alone, so pixel 1 lies outside it and keeps its
             // alpha of 0xFF.
             a.SetAlphaFrom(&grey);
             EXPECT_EQ(a.pixels[0], 0x03FFFFFFu);
             EXPECT_EQ(a.pixels[1], 0xFFFFFFFFu);
         }},
        {"CreateTBitmap copies the bytes into a format-7 bitmap",
         [] {
             CBitmap32 b(3, 2, 0x0000FFu);
             std::unique_ptr<TBitmap> t(b.CreateTBitmap());
             ASSERT_TRUE(t);
             EXPECT_EQ(t->GetFormat(), 7);
             uint8_t* row = nullptr;
             int32_t pitch = 0;
             t->Lock(1, &row, &pitch);
             EXPECT_EQ(pitch, 12);
             EXPECT_EQ(std::memcmp(row, b.pixels + 3, 12), 0);
         }},
    };
    // An ASSERT inside a check returns from that lambda alone, so later cases still run, and the
    // trace puts the case's name on any failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

TEST(TBitmap, PitchesBlocksAndLoaderFrames)
{
    // Pitch by format and width; the 1- and 4-bit formats round up.
    const struct {
        // Bits are rounded up to whole bytes and no further: 9 pixels at 1 bit need 2 bytes, 3
        // pixels at 4 bits also need 2. Format 6 at width 3 gives 9 and not 12, so rows are not
        // padded to four bytes.
        int32_t format, width, pitch;
    } pitches[] = {{1, 8, 1}, {1, 9, 2}, {1, 1, 1}, {2, 3, 2}, {2, 4, 2}, {3, 5, 5},
                   {4, 3, 6}, {5, 3, 6}, {6, 3, 9}, {7, 3, 12}};
    for (const auto& p : pitches) {
        TBitmap t;
        t.SetFormat(p.format);
        t.SetWidth(p.width);
        EXPECT_EQ(t.GetPitch(), p.pitch) << p.format << " " << p.width;
    }

    TBitmap t;
    EXPECT_EQ(t.GetChangeCount(), -1);
    t.SetFormat(6);
    t.SetWidth(3);
    t.SetHeight(2);
    int32_t pitch = 0;
    uint8_t* row = nullptr;
    // Lock returns the start of row 0 whichever scan line is asked for; the requested line comes
    // back through the second argument, here one pitch of 9 bytes further on.
    uint8_t* base = t.Lock(1, &row, &pitch);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(pitch, 9);
    // Two rows of 9 bytes make 18, so the other 52 bytes of the block are not pixels.
    EXPECT_EQ(t.GetBlockSize(), 70);
    EXPECT_EQ(row, base + 9);
    // The count has gone from -1 to 2 over the three setters and the first Lock.
    EXPECT_EQ(t.GetChangeCount(), 2);
    EXPECT_EQ(t.GetAuxData(), nullptr);

    // A copy keeps the format its block's bit count names.
    base[0] = 42;
    TBitmap copy;
    // The target has had no format, width or height set, so what it reports afterwards comes from
    // the copied block.
    copy.CopyFrom(&t);
    EXPECT_EQ(copy.GetFormat(), 6);
    EXPECT_EQ(copy.GetPitch(), 9);
    EXPECT_EQ(copy.Lock(0, nullptr, nullptr)[0], 42);
    // Releasing the old block before reading the source would destroy the data here, as both are
    // the same block.
    copy.CopyFrom(&copy);  // from itself: its own block again
    EXPECT_EQ(copy.Lock(0, nullptr, nullptr)[0], 42);

    const uint32_t px[6] = {1, 2, 3, 4, 5, 6};
    std::unique_ptr<IBitmapLoader> loader(BitmapLoader_Create(px, 3, 2));
    ASSERT_TRUE(loader);
    EXPECT_FALSE(loader->IsMultiFrame());
    EXPECT_EQ(loader->GetFrameCount(), 1);
    // A frame number outside 0 to GetFrameCount() - 1 gives null, not the nearest frame.
    EXPECT_EQ(loader->GetFrame(1), nullptr);
    EXPECT_EQ(loader->GetFrame(-1), nullptr);
    // The caller owns the frame, just as it owns the loader. At 3 * 4 = 12 bytes a row there is no
    // padding, so all 24 bytes can be compared in one go.
    std::unique_ptr<IBitmap> frame(loader->GetFrame(0));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetWidth(), 3);
    EXPECT_EQ(frame->GetHeight(), 2);
    EXPECT_EQ(frame->GetFormat(), 7);
    EXPECT_EQ(std::memcmp(frame->Lock(0, nullptr, nullptr), px, sizeof px), 0);
    Bitmap b(CBitmap32::FromTBitmap32(frame.get(), false, false));
    // The source words have a zero top byte, and this route keeps it: 6 stays 0x00000006.
    EXPECT_EQ(b->pixels[5], 6u);
    EXPECT_EQ(BitmapLoader_Create(px, 0, 2), nullptr);

    // A block whose header claims more rows than it holds is not adopted.
    uint8_t* bad = static_cast<uint8_t*>(MEM_ALLOC(60));
    // With the block zeroed first, setting one low byte is enough to give a small little-endian
    // number.
    std::memset(bad, 0, 60);
    bad[8] = 52;
    bad[16] = 2;
    bad[20] = 2;
    TBitmap attached;
    attached.Attach(bad, 60);
    // After the refusal the bitmap behaves as an empty one: width 0, and Lock gives null.
    EXPECT_EQ(attached.GetWidth(), 0);
    EXPECT_EQ(attached.Lock(0, nullptr, nullptr), nullptr);
}

}  // namespace
