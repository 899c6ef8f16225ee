/*
 * Turns a block of RGBA pixels into a PNG with libpng and hands the encoded bytes to the caller's
 * routine as they are produced. PNG_Encode owns the libpng states and the sink; Encode runs four
 * libpng steps in order and stops at the first that fails. A failure, from libpng or from the
 * routine, leaves by a long jump to the PngStep that was running, which prints its message and
 * returns false.
 */
#include "Files/Graphics_API/DirectX11/DirectX11_ImageEncode.h"

#include "Files/Base/Base_Console.h"
#include "Platform/MemoryManager.h"

#include <png.h>

#include <csetjmp>

namespace {

struct PngSink {
    PngWriteRoutine write;
    void* context;
};

void PngWrite(png_structp png, png_bytep bytes, png_size_t count)
{
    const PngSink* sink = static_cast<const PngSink*>(png_get_io_ptr(png));
    // png_error does not return: it reaches PngError, which jumps back into the running PngStep.
    if (!sink->write(sink->context, bytes, count))
        png_error(png, "write");
}

// Needed although it is empty: with a null flush routine libpng would call fflush on the sink
// pointer.
void PngFlush(png_structp) {}

void PngError(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
void PngWarning(png_structp, png_const_charp) {}

// One libpng step under its own long-jump target, so that a failure reports
// the step that was running. False after the report.
template <typename Step>
bool PngStep(png_structp png, const char* message, Step step)
{
    if (setjmp(png_jmpbuf(png))) {
        Console_DebugOutput("%s", message);
        return false;
    }
    step();
    return true;
}

// Encodes through the sink; the states are the caller's to free.
bool Encode(png_structp png, png_infop info, PngSink* sink, const uint8_t* pixels, int32_t width, int32_t height)
{
    if (!PngStep(png, "[write_png_file] Error during init_io\n",
                 [&] { png_set_write_fn(png, sink, PngWrite, PngFlush); }))
        return false;
    if (!PngStep(png, "[write_png_file] Error during writing header\n", [&] {
            png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                         PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png, info);
        }))
        return false;
    // A zero or negative size has already failed in png_set_IHDR, so the table has at least one
    // row.
    png_bytep* rows = static_cast<png_bytep*>(MEM_ALLOC(sizeof(png_bytep) * size_t(height)));
    const size_t pitch = size_t(width) * 4;
    for (int32_t y = 0; y < height; ++y)
        rows[y] = const_cast<png_bytep>(pixels + size_t(y) * pitch);
    const bool written = PngStep(png, "[write_png_file] Error during writing bytes", [&] { png_write_image(png, rows); });
    // Reached after a failed write too, because the jump ends inside PngStep; the table is freed
    // before the result is looked at.
    MEM_FREE(rows);
    return written && PngStep(png, "[write_png_file] Error during end of write", [&] { png_write_end(png, nullptr); });
}

}  // namespace

bool PNG_Encode(const uint8_t* pixels, int32_t width, int32_t height, PngWriteRoutine write, void* context)
{
    PngSink sink{write, context};
    bool ok = false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) {
        Console_DebugOutput("[write_png_file] png_create_write_struct failed\n");
    } else {
        png_infop info = png_create_info_struct(png);
        if (!info)
            Console_DebugOutput("[write_png_file] png_create_info_struct failed\n");
        else
            ok = Encode(png, info, &sink, pixels, width, height);
        png_destroy_write_struct(&png, info ? &info : nullptr);
    }
    return ok;
}
