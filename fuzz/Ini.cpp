// The ini parser and its write-back over any text: parse, write back,
// parse the written text again and read through the options.ini reader.
#include "FuzzQuiet.h"
#include "Files/IO/IO_IniFile.h"
#include "Platform/MemoryManager.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Quiet();
    IniFile ini(reinterpret_cast<const char*>(data), size);
    char* text = ini.ToText(true);
    if (!text)
        return 0;
    IniFile again;
    again.FromText(text);
    for (int32_t i = 0; i < again.SectionCount(); ++i)
        if (const char* name = again.SectionName(i))
            again.ReadInSection(i, name);
    again.ReadOption("DEFAULT", "Debug");
    ini.Write("s", "k", text);
    MemoryManager_Free(text);
    MemoryManager_Free(ini.ToText(false));
    return 0;
}
