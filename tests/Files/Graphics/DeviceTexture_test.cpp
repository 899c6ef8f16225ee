// Device textures from encoded images: the kinds by their first bytes, the
// size readers and decoders, and the objects made at first use.
#include "DeviceFixture.h"

#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "Files/Graphics_API/DirectX11/DirectX11_ImageDecode.h"
#include "ImageWriter.h"
#include "Platform/MemoryManager.h"
#include "Shim/User/null/User_Null.h"

namespace {

// Builds small image files in memory and follows them from DeviceTexture_CreateFromImage to the
// first bind. Creation looks at the first bytes and the header for kind, size and format, while
// decoding and the Direct3D objects wait until the texture is bound or ensured. A bad size read
// still gives an object, but an empty one that never gets device objects; data of no known kind
// gives null. Images go in as OwnedCopy because the texture takes their memory over, and a texture
// is unbound from its stages before it is freed.
std::string Png(uint32_t width, uint32_t height, uint32_t format = PNG_FORMAT_RGBA, uint8_t fill = 0x80)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image), fill);
    // A running value, wrapping past 255, replaces the even fill so that neighbouring bytes
    // differ.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(fill + i);
    png_alloc_size_t size = 0;
    // libpng is called twice: with a null buffer it just reports the size needed, and the second
    // call writes into a string of that size.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::string bytes(size, '\0');
    png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr);
    // The second call stores the length it really wrote, so the string is cut to that.
    bytes.resize(size);
    return bytes;
}

// Writes a value lowest byte first and lengthens the string with zeros when it is too short, so a
// header can be built field by field: offset 4 on a four-byte string makes it eight bytes.
void Put32(std::string& s, size_t at, uint32_t v)
{
    if (s.size() < at + 4)
        s.resize(at + 4, '\0');
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// A header without pixels: 128 bytes of plain DDS header and the 20 bytes that follow it under the
// code DX10. The dimensions are fixed at 16 x 8, so differing sides reveal a swapped width and
// height.
std::string Dds(const char* code, uint32_t levels, uint32_t dxgi = 0)
{
    std::string d(148, '\0');
    std::memcpy(d.data(), "DDS ", 4);
    Put32(d, 4, 124);
    Put32(d, 12, 8);   // height
    Put32(d, 16, 16);  // width
    Put32(d, 28, levels);
    Put32(d, 76, 32);
    Put32(d, 80, 4);
    // Copies the four characters without the terminating zero.
    std::memcpy(d.data() + 84, code, 4);
    // The first field after the plain header is the DXGI format, which counts only when the code
    // is DX10.
    Put32(d, 128, dxgi);
    return d;
}

// Lays out a 12-byte header, the magic, two 16-bit sides with the low byte first and four zero
// bytes, followed by the given operations. With no operations it is enough for the size reader but
// holds no image.
std::string Qoi(uint16_t w, uint16_t h, std::vector<uint8_t> ops)
{
    std::string q = "fioq";
    q += char(w & 0xFF);
    q += char(w >> 8);
    q += char(h & 0xFF);
    q += char(h >> 8);
    q.append(4, '\0');
    q.append(ops.begin(), ops.end());
    return q;
}

struct DeviceTextures : NullDevice {};

TEST_F(DeviceTextures, TheFirstBytesChooseTheKind)
{
    // The device's own textures, and any an earlier test left to the device.
    const int32_t liveBefore = GR_GetDeviceCounters().texturesLive;
    std::string raw16 = "RAW ", raw32 = "RAW ";
    // Both raw images take the same path; comparing the pointer tells which of them is being
    // filled.
    for (std::string* r : {&raw16, &raw32}) {
        Put32(*r, 4, 3);
        Put32(*r, 8, 2);
        Put32(*r, 12, r == &raw16 ? 1 : 0);
        // The header takes 16 bytes and the data must fit exactly: 16 + 3 x 2 x 2 = 28 for the
        // 16-bit image and 16 + 3 x 2 x 4 = 40 for the other.
        r->resize(16 + 3 * 2 * (r == &raw16 ? 2 : 4));
    }
    std::string gif = "GIF89a";
    // The explicit length keeps the zero bytes, at which a plain string literal would end.
    gif += std::string("\x07\0\x05\0", 4);
    const std::string png = Png(5, 3);
    // The packed kind differs in its magic, and its size is read from the same places of the
    // header, so swapping the first four bytes is enough here.
    const std::string qoi = Qoi(9, 4, {}), packed = "2zoq" + Qoi(6, 2, {}).substr(4);
    const std::vector<uint8_t> rgb(44 * 33 * 3, 0x40);
    const std::string jpeg = ImageWriter_Jpeg(44, 33, 3, rgb.data(), 90);
    // DXGI format 98 is BC7, which has to come out as format 16.
    const std::string dds = Dds("DXT5", 5), dx10 = Dds("DX10", 1, 98);
    struct Case {
        const std::string* data;
        int32_t w, h, levels, format, bpp;
    };
    const Case cases[] = {
        {&raw16, 3, 2, 0, 11, 16}, {&raw32, 3, 2, 0, 6, 32}, {&gif, 7, 5, 0, 6, 32}, {&png, 5, 3, 0, 6, 32},
        {&qoi, 9, 4, 0, 6, 32},    {&packed, 6, 2, 0, 6, 32}, {&jpeg, 44, 33, 0, 6, 32}, {&dds, 16, 8, 5, 5, 16},
        {&dx10, 16, 8, 0, 16, 16},
    };
    for (const Case& c : cases) {
        DeviceTextureInfo info{};
        DeviceTexture* t = DeviceTexture_CreateFromImage(OwnedCopy(c.data->data(), c.data->size()), uint32_t(c.data->size()), &info, false);
        ASSERT_NE(t, nullptr) << c.data->substr(0, 4);
        EXPECT_EQ(info.width, c.w) << c.data->substr(0, 4);
        EXPECT_EQ(info.height, c.h) << c.data->substr(0, 4);
        // The DX10 header names one level and yet reads as 0, where five are reported as 5: a
        // single level does not count as a chain of mips.
        EXPECT_EQ(info.mipLevels, c.levels) << c.data->substr(0, 4);
        EXPECT_EQ(info.format, c.format) << c.data->substr(0, 4);
        EXPECT_EQ(info.bitsPerPixel, c.bpp) << c.data->substr(0, 4);
        EXPECT_EQ((t->flags & DEVICE_TEXTURE_OWN_MIPS) != 0, c.levels > 1);
        DeviceTexture_Free(t);
    }
    // Unknown data, and raw pixels that do not fit their data, make nothing.
    const std::string unknown = "BM\0\0\0\0";
    // These calls pass the strings' own bytes and not an OwnedCopy. A refused image must stay with
    // its caller, or memory of the string would be freed.
    EXPECT_EQ(DeviceTexture_CreateFromImage(unknown.data(), uint32_t(unknown.size()), nullptr, true), nullptr);
    // 39 of the 40 bytes this image needs.
    EXPECT_EQ(DeviceTexture_CreateFromImage(raw32.data(), uint32_t(raw32.size() - 1), nullptr, true), nullptr);
    std::string huge = raw32;
    Put32(huge, 4, 16385);
    EXPECT_EQ(DeviceTexture_CreateFromImage(huge.data(), uint32_t(huge.size()), nullptr, true), nullptr);
    EXPECT_EQ(GR_GetDeviceCounters().texturesLive, liveBefore);  // nothing made is left
}

TEST_F(DeviceTextures, AFailedSizeReadLogsAndGivesAnEmptyTexture)
{
    std::string output;
    // Replaces the fixture's sink, which keeps flag 1, because the messages of the readers arrive
    // with flag 0.
    Console_SetSink([](unsigned char flag, const char* text) {
        if (flag == 0)
            DeviceDebugText() += text;
    });
    // The PNG signature and the start of the first chunk, which promises 13 bytes that do not
    // follow. The length is given because the data contains zeros.
    const std::string bad("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // Starts at -1 so that the zeros checked below must have been written by the call.
    DeviceTextureInfo info{-1, -1, -1, -1, -1};
    DeviceTexture* t = DeviceTexture_CreateFromImage(OwnedCopy(bad.data(), bad.size()), uint32_t(bad.size()), &info, true);
    // A failed size read does not give null, so callers have to look at the size to notice it.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.height, 0);
    EXPECT_NE(DeviceDebugText().find("ReadPNG :: a PNG error occured\n"), std::string::npos);
    EXPECT_NE(DeviceDebugText().find("an error occured"), std::string::npos);
    // It has nothing to make its objects from: draws sample the white texture.
    EXPECT_FALSE(DeviceTexture_EnsureCreated(t));
    DeviceTexture_Free(t);
    const std::string dds = Dds("DXT1", 1);
    DeviceTexture* d = DeviceTexture_CreateFromImage(OwnedCopy(dds.data(), dds.size()), uint32_t(dds.size()), &info, true);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(info.width, 0);
    DeviceTexture_Free(d);
}

TEST_F(DeviceTextures, ObjectsAreMadeAtFirstBindAndTooWideImagesAreRefused)
{
    const std::string png = Png(4, 2);
    DeviceTexture* t = DeviceTexture_CreateFromImage(OwnedCopy(png.data(), png.size()), uint32_t(png.size()), nullptr, false);
    ASSERT_NE(t, nullptr);
    // No device object exists yet; creation has read just the header.
    EXPECT_EQ(t->d3d, nullptr);
    Take();
    GR_BindTexture(1, t);
    std::vector<std::string> calls = ShimD3D11Null_TakeCalls();
    EXPECT_EQ(Count(calls, "CreateTexture2D 4x2 28 "), 1);
    EXPECT_EQ(Count(calls, "PSSetShaderResources 1 1"), 1);
    EXPECT_NE(t->d3d, nullptr);
    GR_BindTexture(1, t);  // bound already: nothing
    EXPECT_TRUE(ShimD3D11Null_TakeCalls().empty());
    // Drops the device objects but keeps the encoded source, from which the next bind can make
    // them again.
    DeviceTexture_Flush(t);
    EXPECT_EQ(t->d3d, nullptr);
    // Goes to another stage because binding a texture again where it is already bound does
    // nothing, as seen above.
    GR_BindTexture(2, t);  // made again from its source
    EXPECT_EQ(Count(ShimD3D11Null_TakeCalls(), "CreateTexture2D 4x2 28 "), 1);
    GR_BindTexture(1, nullptr);
    GR_BindTexture(2, nullptr);
    DeviceTexture_Free(t);

    // Every encoded kind decodes at first bind.
    std::vector<uint8_t> grey(3 * 2, 90), rgba(3 * 2 * 4, 200);
    GifImage gif{3, 2, 0, 0, 3, 2, std::vector<uint8_t>(6, 1), {0, 0, 0, 9, 9, 9}, true, -1, true};
    // The last kind is a QOI image packed once more, so two steps have to be undone to reach its
    // pixels.
    const std::string kinds[] = {ImageWriter_Gif(gif), ImageWriter_Jpeg(3, 2, 1, grey.data(), 90),
                                 ImageWriter_QoiPack(ImageWriter_Qoi(3, 2, rgba.data()))};
    for (const std::string& k : kinds) {
        DeviceTexture* d = DeviceTexture_CreateFromImage(OwnedCopy(k.data(), k.size()), uint32_t(k.size()), nullptr, false);
        ASSERT_NE(d, nullptr);
        GR_BindTexture(1, d);
        // Format 28 is four-channel RGBA, and the one-channel grey JPEG is expected to be widened
        // to it too. The 3 x 2 in the prefix keeps other textures out of the count.
        EXPECT_EQ(Count(ShimD3D11Null_TakeCalls(), "CreateTexture2D 3x2 28 "), 1) << k.substr(0, 4);
        EXPECT_NE(d->d3d, nullptr);
        GR_BindTexture(1, nullptr);
        DeviceTexture_Free(d);
    }

    // Emptied now, so that boxes found later belong to the two oversize cases.
    ShimUser_TakeMessageBoxCalls();
    // The size reader refuses an image wider than the device allows: an
    // empty texture, nothing to make at bind.
    const std::string wide = Png(16385, 1, PNG_FORMAT_GRAY);
    DeviceTextureInfo info{};
    DeviceTexture* w = DeviceTexture_CreateFromImage(OwnedCopy(wide.data(), wide.size()), uint32_t(wide.size()), &info, false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(info.width, 0);
    GR_BindTexture(0, w);
    EXPECT_EQ(w->d3d, nullptr);
    // The refusal came from the size reader at creation, so the bind has no size to complain about
    // and shows no box.
    EXPECT_TRUE(ShimUser_TakeMessageBoxCalls().empty());
    GR_BindTexture(0, nullptr);
    DeviceTexture_Free(w);
    // A target of that size reaches the device and is refused there.
    w = DeviceTexture_Create(16385, 1, 0, DEVICE_CREATE_TARGET, 6);
    ASSERT_NE(w, nullptr);
    // Creating the target succeeded, as targets are not limited there; the bind is what tries to
    // make the objects and fails.
    GR_BindTexture(0, w);
    EXPECT_EQ(w->d3d, nullptr);
    // Taken into a variable because the call empties the list, and both the count and the text are
    // checked.
    const std::vector<ShimUserMessageBoxCall> boxes = ShimUser_TakeMessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Attempting to create a texture of size 16385 x 1 in SetupD3DTexture, this is bigger "
                             u"than the maximum allowable dimension (16384)\n");
    // The failed texture is unbound like the others before its memory goes.
    GR_BindTexture(0, nullptr);
    DeviceTexture_Free(w);
}

}  // namespace
