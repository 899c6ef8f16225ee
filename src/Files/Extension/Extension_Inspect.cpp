// Why a library did not load, read from the file itself: the checks of a
// Windows DLL's headers in order (the DOS signature, the PE offset and
// signature, the machine type), each with the loader log's own text.
#include "Files/Extension/Extension_Dll.h"

#include "Files/IO/IO_LoadSave.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

#include "Files/Extension/Extension_MachineTypes.inc"

// The attribute has the compiler check the arguments against the format string, as it does for
// printf.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // Longer texts are cut to 511 characters.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// A short read counts as a failure, so out is only to be used after true.
bool ReadAt(std::FILE* file, long offset, void* out, size_t bytes)
{
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fread(out, 1, bytes, file) == bytes;
}

// Low byte first: the bytes 4D 5A give 0x5A4D.
uint16_t Word(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }

std::string InspectOpen(std::FILE* file, uint64_t size)
{
    if (size == 0)
        return "The file is empty.";
    // The PE offset occupies bytes 60 to 63, so any file that passes is long enough for that read.
    if (size <= 64)
        return "The file is too small to be a valid DLL.";
    uint8_t head[4] = {};
    if (!ReadAt(file, 0, head, sizeof head))
        return "Couldn't open the file for inspection.";
    if (head[0] != 0x4D || head[1] != 0x5A) {
        std::string text = Format("The file is not a valid DLL (expected a 0x5a4d signature, got 0x%04x).", Word(head));
        const uint16_t first = Word(head);
        const uint16_t second = Word(head + 2);
        // ELF is compared byte by byte. The Mac magics are compared as little-endian words, so a
        // file starting CF FA ED FE gives 0xFACF and 0xFEED.
        if (head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F')
            text += " Looks like a Mac/Linux binary (ELF).";
        else if (((first == 0xFACE || first == 0xFACF) && second == 0xFEED) || (first == 0xFECA && second == 0xBEBA))
            text += " Looks like a Mac binary (DyLib).";
        return text;
    }
    uint8_t word[4];
    if (!ReadAt(file, 60, word, 4))
        return "Couldn't read the PE offset from the file.";
    // The top byte is widened before its shift, because shifting it by 24 as an int could reach
    // the sign bit.
    const uint32_t offset = static_cast<uint32_t>(word[0] | word[1] << 8 | word[2] << 16) | static_cast<uint32_t>(word[3]) << 24;
    // The sum is made in 64 bits so that a huge offset cannot wrap round. With a size of 200,
    // offset 181 passes and 182 is refused.
    if (static_cast<uint64_t>(offset) + 18 >= size)
        return Format("The file is not a valid DLL (file size of %lluB is too small to fit a PE header at reported "
                      "offset %u).",
                      static_cast<unsigned long long>(size), offset);
    if (!ReadAt(file, static_cast<long>(offset), word, 4))
        return "Couldn't read the PE offset from the file.";
    const uint32_t signature = static_cast<uint32_t>(word[0] | word[1] << 8 | word[2] << 16) | static_cast<uint32_t>(word[3]) << 24;
    // The bytes "PE" followed by two zeros, read low byte first.
    if (signature != 0x00004550)
        return Format("The file is not a valid DLL (expected PE header at offset %u to start with 0x00004550, got "
                      "0x%08x).",
                      offset, signature);
    // The machine type follows the four signature bytes directly.
    uint8_t machineBytes[2];
    if (!ReadAt(file, static_cast<long>(offset) + 4, machineBytes, 2))
        return "Couldn't check the PE signature for the file.";
    const uint16_t machine = Word(machineBytes);
    if (machine == DLL_RUNNER_MACHINE)
        return "";
    // A machine type outside this list is reported only as a possible mismatch. The types are
    // printed in decimal, so 0x14C appears as 332.
    const bool known = machine == 0x14C || machine == 0x200 || machine == 0x8664 || machine == 0xAA64;
    return Format("%s mismatch - DLL is type %u (%s), game is type %u (%s).", known ? "Machine type" : "Possible machine type",
                  machine, DLL_MachineTypeName(machine), DLL_RUNNER_MACHINE, DLL_MachineTypeName(DLL_RUNNER_MACHINE));
}

}  // namespace

const char* DLL_MachineTypeName(uint32_t machine)
{
    // The first matching entry wins.
    for (const DllMachineType& t : kDllMachineTypes)
        if (t.machine == machine)
            return t.name;
    return "Unknown";
}

std::string DLL_InspectFile(const char* path)
{
    struct stat info;
    if (!path || !*path || stat(path, &info) != 0)
        return "File doesn't exist.";
    // Tested before opening, since opening a directory for reading can succeed on some systems.
    if (S_ISDIR(info.st_mode))
        return "Path points to a directory, not a file.";
    std::FILE* file = File_OpenUTF8(path, "rb");
    if (!file)
        return "Couldn't open the file for inspection.";
    // InspectOpen returns from many places and never closes the file, so the single fclose below
    // covers them all.
    std::string reason = InspectOpen(file, static_cast<uint64_t>(info.st_size));
    std::fclose(file);
    return reason;
}
