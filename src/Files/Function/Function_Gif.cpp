// Animated GIF recording: gif_open starts an animation, gif_add_surface
// appends a frame read back from a surface (fixed 3-3-2 palette or the
// quantiser), and gif_save / gif_save_buffer write it through giflib into a
// grow buffer. Main thread only.
#include "Files/Function/Function_MiscInternal.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Gif.h"
#include "Files/Function/Function_GifQuantizer.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Platform/MemoryManager.h"

#include <gif_lib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kSurfaceRef = 0x08000004;
constexpr int32_t kFormatRGBA8 = 6;

// Open GIFs by index; null marks a free slot.
std::vector<GifFileType*>& Table()
{
    static std::vector<GifFileType*> table;
    return table;
}

// Null both for an index outside the table and for a freed slot, so callers need one check before
// they use a script's index.
GifFileType* GetGif(int32_t index)
{
    auto& table = Table();
    return index >= 0 && size_t(index) < table.size() ? table[size_t(index)] : nullptr;
}

// Only finds a slot and does not reserve it: the slot stays null, and so free, until gif_open
// stores its file there. An open that fails midway therefore has nothing to undo in the table.
int32_t FreeSlot()
{
    auto& table = Table();
    for (size_t i = 0; i < table.size(); ++i)
        if (!table[i])
            return int32_t(i);
    // A full table doubles, and the first new slot is the old size: with 2 open files the table
    // grows to 4 and index 2 is returned. Existing indices keep their meaning, as slots are never
    // moved.
    const size_t old = table.size();
    table.resize(old ? old * 2 : 1, nullptr);
    return int32_t(old);
}

// UserData carries the buffer's index itself cast to a pointer, not an address, so it must never
// be dereferenced.
int32_t BufferOf(GifFileType* gif) { return int32_t(reinterpret_cast<intptr_t>(gif->UserData)); }

// giflib's output callback. giflib takes a return other than the requested length as a failed
// write, so a negative answer from the buffer becomes 0.
int Gif_WriteToBuffer(GifFileType* gif, const GifByteType* bytes, int length)
{
    return Buffer_WriteArray(BufferOf(gif), bytes, length) < 0 ? 0 : length;
}

const GifColorType* FixedPalette()
{
    static GifColorType palette[256];
    static bool made = false;
    if (!made) {
        for (int r = 0; r < 8; ++r)
            for (int g = 0; g < 8; ++g)
                for (int b = 0; b < 4; ++b) {
                    // The index packs three bits of red, three of green and two of blue, the same
                    // layout as Gif_FixedPaletteIndex; the two must change together. Each colour
                    // is the middle of its range: red step 0 gives floor(15.94) = 15, red step 7
                    // gives 239, blue step 3 gives 223.
                    GifColorType& c = palette[r * 32 + g * 4 + b];
                    c.Red = GifByteType(std::floor((r + 0.5) * 255 * 0.125));
                    c.Green = GifByteType(std::floor((g + 0.5) * 255 * 0.125));
                    c.Blue = GifByteType(std::floor((b + 0.5) * 255 * 0.25));
                }
        made = true;
    }
    return palette;
}

// Writes the file into its buffer and closes it; the slot is free again.
// The buffer index, or -1 when giflib failed.
int32_t Finish(int32_t index)
{
    GifFileType* gif = GetGif(index);
    // Read before the write, because a successful EGifSpew frees the record; the image list, count
    // and global map below are taken out for the same reason.
    const int32_t buffer = BufferOf(gif);
    Table()[size_t(index)] = nullptr;
    // Closing the file frees the record but neither the saved images nor
    // the global map: those are freed here once written.
    SavedImage* images = gif->SavedImages;
    const int count = gif->ImageCount;
    ColorMapObject* global = gif->SColorMap;
    const bool ok = EGifSpew(gif) == GIF_OK;
    if (ok)
        GifFreeMapObject(global);
    for (int i = 0; i < count; ++i) {
        SavedImage& image = images[i];
        // Fixed-palette frames also have a map of their own here, since GifMakeSavedImage
        // duplicates the one it is given. Freeing it does not touch the global map.
        if (image.ImageDesc.ColorMap)
            GifFreeMapObject(image.ImageDesc.ColorMap);
        std::free(image.RasterBits);
        GifFreeExtensions(&image.ExtensionBlockCount, &image.ExtensionBlocks);
    }
    std::free(images);
    if (!ok) {
        // The caller gets either a live buffer that it must release or -1 with the buffer already
        // gone.
        Buffer_Free(buffer);
        return -1;
    }
    return buffer;
}

// Appends three blocks in the order they must appear: the application block, its continuation,
// then the graphics control that applies to the image after it. A failure stops at once and leaves
// the earlier blocks in the frame, so the caller has to free them.
bool AddExtensions(SavedImage& frame, int32_t delay)
{
    // The sub-block's id, 1, then the loop count as two bytes, low byte first; a count of 0
    // repeats forever.
    static const GifByteType kLoop[3] = {1, 0, 0};
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.UserInputFlag = false;
    // In hundredths of a second. The packed block has 16 bits for it, so only the low 16 count:
    // 65537 would be stored as 1.
    control.DelayTime = delay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType controlBytes[4];
    EGifGCBToExtension(&control, controlBytes);
    return GifAddExtensionBlock(&frame.ExtensionBlockCount, &frame.ExtensionBlocks, APPLICATION_EXT_FUNC_CODE, 11,
                                reinterpret_cast<unsigned char*>(const_cast<char*>("NETSCAPE2.0"))) == GIF_OK &&
           GifAddExtensionBlock(&frame.ExtensionBlockCount, &frame.ExtensionBlocks, CONTINUE_EXT_FUNC_CODE, 3,
                                const_cast<GifByteType*>(kLoop)) == GIF_OK &&
           GifAddExtensionBlock(&frame.ExtensionBlockCount, &frame.ExtensionBlocks, GRAPHICS_EXT_FUNC_CODE, 4,
                                controlBytes) == GIF_OK;
}

void FreeBlocks(SavedImage& frame)
{
    GifFreeExtensions(&frame.ExtensionBlockCount, &frame.ExtensionBlocks);
}

}  // namespace

// Channels must be 0 to 255 for the index to stay within 0 to 255. Red 255, green 128, blue 64
// gives 7 * 32 + 4 * 4 + 1 = 241.
int32_t Gif_FixedPaletteIndex(uint32_t r, uint32_t g, uint32_t b)
{
    return int32_t((r * 8 / 256) * 32 + (g * 8 / 256) * 4 + b * 4 / 256);
}

void Gif_MapFixed(const uint32_t* pixels, int32_t count, uint8_t* out)
{
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t p = pixels[i];
        // Red is in the lowest byte, then green, then blue; the top byte is ignored.
        out[i] = uint8_t(Gif_FixedPaletteIndex(p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF));
    }
}

void Gif_Quantise(const uint32_t* pixels, int32_t count, GifColorType* map, uint8_t* out)
{
    GifQuantizer quantizer(pixels, count);
    quantizer.Run();
    for (int32_t i = 0; i < GifQuantizer::kNetSize; ++i) {
        // Entries hold blue, green, red, and Search below takes its channels in that same order.
        // Changing one side alone would swap red and blue.
        const int32_t* e = quantizer.Entry(i);
        map[i].Red = GifByteType(e[2]);
        map[i].Green = GifByteType(e[1]);
        map[i].Blue = GifByteType(e[0]);
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t p = pixels[i];
        out[i] = uint8_t(quantizer.Search(int32_t((p >> 16) & 0xFF), int32_t((p >> 8) & 0xFF), int32_t(p & 0xFF)));
    }
}

int32_t Gif_OpenCount()
{
    // Counts the filled slots, not the table's size, which also includes freed slots and the spare
    // ones from doubling.
    int32_t n = 0;
    for (GifFileType* gif : Table())
        n += gif != nullptr;
    return n;
}

void F_gif_open(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.FromReal(-1);
    if (argc < 2) {
        Error_Report("gif_open: must specify dimensions for gif");
        return;
    }
    const int32_t width = Arg_GetInt32(args, 0);
    const int32_t height = Arg_GetInt32(args, 1);
    // giflib keeps screen sizes in 16 bits.
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        return;
    const int32_t index = FreeSlot();
    const int32_t buffer = Buffer_Create(16384, 1, 1);
    if (buffer < 0)
        return;
    int error = 0;
    // The buffer's index travels as the user pointer, which is where BufferOf finds it again.
    GifFileType* gif = EGifOpen(reinterpret_cast<void*>(intptr_t(buffer)), Gif_WriteToBuffer, &error);
    if (!gif) {
        Buffer_Free(buffer);
        return;
    }
    gif->SWidth = width;
    gif->SHeight = height;
    gif->SColorResolution = 8;
    gif->SBackGroundColor = 0;
    // GifMakeMapObject copies the colours, so each GIF owns its map and the shared static palette
    // is never freed.
    gif->SColorMap = GifMakeMapObject(256, FixedPalette());
    if (argc > 2) {
        const uint32_t colour = uint32_t(Arg_GetInt32(args, 2));
        // The background is kept as a fixed-palette index, with red in the colour's low byte: 255
        // is pure red and becomes 224.
        gif->SBackGroundColor = Gif_FixedPaletteIndex(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    }
    Table()[size_t(index)] = gif;
    result.FromReal(index);
}

void F_gif_add_surface(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.FromReal(-1);
    const int32_t index = Arg_GetInt32(args, 0);
    const int32_t surface = Arg_GetRefChecked(args, 1, kSurfaceRef, nullptr, true, false);
    const int32_t delay = Arg_GetInt32(args, 2);
    int32_t x = 0, y = 0;
    if (argc >= 5) {
        x = Arg_GetInt32(args, 3);
        y = Arg_GetInt32(args, 4);
    }
    const bool quantise = argc >= 6 ? Arg_GetInt32(args, 5) != 0 : true;
    GifFileType* gif = GetGif(index);
    if (!gif || !GR_Surface_Exists(surface))
        return;
    DeviceTexture* texture = GR_Surface_GetDeviceTexture(surface);
    // A surface without a texture counts as format 0, so the test below refuses it too.
    const int32_t format = texture ? texture->format : 0;
    if (format != kFormatRGBA8) {
        g_DebugOutputConsole.Output("gif_add_surface - can't add surface with format %s, must be %s\n",
                                    GR_Surface_FormatName(format), GR_Surface_FormatName(kFormatRGBA8));
        return;
    }
    const int32_t width = gif->SWidth;
    const int32_t height = gif->SHeight;
    // Each side may be up to 65535, so the product is formed in 64 bits; the pixel count after it
    // is a 32-bit int.
    if (int64_t(width) * height > INT32_MAX)
        return;
    const int32_t count = width * height;
    SavedImage frame{};
    frame.ImageDesc.Width = width;
    frame.ImageDesc.Height = height;
    // A quantised frame gets a map of its own to fill; a fixed-palette one borrows the GIF's
    // global map. That is why each cleanup frees the map only when quantise is set.
    frame.ImageDesc.ColorMap = quantise ? GifMakeMapObject(256, nullptr) : gif->SColorMap;
    frame.RasterBits = static_cast<GifByteType*>(std::malloc(size_t(count)));
    if (!frame.RasterBits || !frame.ImageDesc.ColorMap || !AddExtensions(frame, delay)) {
        std::free(frame.RasterBits);
        if (quantise)
            GifFreeMapObject(frame.ImageDesc.ColorMap);
        FreeBlocks(frame);
        return;
    }
    // With the fixed palette, pixels the surface does not cover keep this index. Quantising
    // overwrites the whole raster, so there they come from the zeroed pixel array, as black.
    std::memset(frame.RasterBits, gif->SBackGroundColor, size_t(count));
    result.FromReal(0);

    const int32_t surfaceWidth = GR_Surface_GetWidth(surface);
    const int32_t surfaceHeight = GR_Surface_GetHeight(surface);
    const uint32_t* read = static_cast<const uint32_t*>(GR_D3D_ReadPixels(texture, 0, 0, surfaceWidth, surfaceHeight));
    if (read) {
        // The frame's part covered by the surface from (x, y) on.
        const int32_t i0 = std::max(0, -x), j0 = std::max(0, -y);
        // Frame pixel (i, j) shows surface pixel (x + i, y + j). For a frame 100 wide, a surface
        // 80 wide and x = -10, i runs from 10 to 89 over surface columns 0 to 79.
        const int32_t i1 = std::min(width, surfaceWidth - x), j1 = std::min(height, surfaceHeight - y);
        if (quantise) {
            // The quantiser wants one packed array of the frame's full size, while the surface's
            // rows have their own width, hence the copy.
            std::vector<uint32_t> pixels(size_t(count), 0u);
            for (int32_t j = j0; j < j1; ++j)
                for (int32_t i = i0; i < i1; ++i)
                    pixels[size_t(j) * size_t(width) + size_t(i)] =
                        read[size_t(y + j) * size_t(surfaceWidth) + size_t(x + i)];
            Gif_Quantise(pixels.data(), count, frame.ImageDesc.ColorMap->Colors, frame.RasterBits);
        } else {
            for (int32_t j = j0; j < j1; ++j)
                Gif_MapFixed(read + size_t(y + j) * size_t(surfaceWidth) + size_t(x + i0), std::max(0, i1 - i0),
                             frame.RasterBits + size_t(j) * size_t(width) + size_t(i0));
        }
        // The pixels are palette indices by now, so the read-back can go; it is released through
        // MemoryManager, not free.
        MemoryManager_Free(const_cast<uint32_t*>(read));
        // The saved image copies the map and the pixels. giflib's copy of
        // the block list keeps no count, so the frame's own list is handed
        // over instead (the copied array shares its bytes: only it is freed).
        if (SavedImage* saved = GifMakeSavedImage(gif, &frame)) {
            if (saved->ExtensionBlocks != frame.ExtensionBlocks)
                std::free(saved->ExtensionBlocks);
            saved->ExtensionBlocks = frame.ExtensionBlocks;
            saved->ExtensionBlockCount = frame.ExtensionBlockCount;
            // The saved image owns the list now; clearing it here keeps the FreeBlocks below from
            // freeing the same blocks. If no image was made, the list is still the frame's and is
            // freed there.
            frame.ExtensionBlocks = nullptr;
            frame.ExtensionBlockCount = 0;
        }
    }
    FreeBlocks(frame);
    std::free(frame.RasterBits);
    if (quantise)
        GifFreeMapObject(frame.ImageDesc.ColorMap);
}

void F_gif_save(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    result.FromReal(-1);
    const int32_t index = Arg_GetInt32(args, 0);
    if (!GetGif(index))
        return;
    RValue name;
    Value_InitString(&name, Arg_GetString(args, 1));
    // From here the script's index is free again, whether or not the write succeeds.
    const int32_t buffer = Finish(index);
    if (buffer < 0) {
        name.FreeValue();
        return;
    }
    RValue callArgs[2] = {RValue::Ref(BUFFER_REF_TAG, buffer), name};
    RValue* pointers[2] = {&callArgs[0], &callArgs[1]};
    RValue ignored;
    const int32_t save = Code_FunctionFindBuiltin("buffer_save");
    const int32_t remove = Code_FunctionFindBuiltin("buffer_delete");
    // Both functions must be found before either is called, so the buffer is released once: by
    // buffer_delete, which gets only the first argument, or by Buffer_Free.
    if (save >= 0 && remove >= 0) {
        Function_CallByIndex(self, other, ignored, 2, save, pointers);
        ignored.FreeValue();
        Function_CallByIndex(self, other, ignored, 1, remove, pointers);
        ignored.FreeValue();
    } else {
        Buffer_Free(buffer);
    }
    name.FreeValue();
    result.FromReal(0);
}

void F_gif_save_buffer(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    result.FromReal(-1);
    const int32_t index = Arg_GetInt32(args, 0);
    if (!GetGif(index))
        return;
    const int32_t buffer = Finish(index);
    // The buffer now belongs to the script, which has to delete it; nothing here keeps track of
    // it.
    if (buffer >= 0)
        result.FromReal(buffer);
}
