// Any bytes as a zip archive: extracted through the unzip command into a
// scratch save area, and walked as directory records from the start.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Buffer/Buffer_Unzip.h"
#include "Files/Buffer/Buffer_Zip.h"
#include "Files/IO/IO_LoadSave.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

// The unzip command needs a file on disk, so the input is written out first; the record walk then
// reads the same bytes straight from memory.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string root = [] {
        Error_SetHook([](const char*) {});
        Console_SetSink([](unsigned char, const char*) {});
        // The process id keeps parallel fuzzing processes out of each other's directories.
        const auto dir = std::filesystem::temp_directory_path() / ("qf-fuzz-zip-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        LoadSave_SetSaveDirectory(dir.string().c_str());
        return dir.string();
    }();
    const std::string archive = root + "/in.zip";
    if (std::FILE* f = std::fopen(archive.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    Command_Unzip(archive.c_str(), (root + "/out").c_str(), 0, 0, nullptr);
    // The error code overload does not throw on a failed removal. Clearing the folder keeps one
    // input's files from meeting the next.
    std::error_code ec;
    std::filesystem::remove_all(root + "/out", ec);

    const uint8_t* cursor = data;
    uint64_t remaining = size;
    // The cursor and remaining count carry over between calls, so one local header is tried, then
    // two central records. A failed read ends the walk before the entry is freed.
    for (bool local : {true, false, false}) {
        ZipDirEntry entry;
        int32_t error = 0;
        if (ZipBuffer_ReadDirEntry(&entry, nullptr, &cursor, &remaining, local, &error) != 0)
            break;
        ZipBuffer_FreeDirEntry(&entry);
    }
    return 0;
}
