// The debug data file over any bytes, as the loader reads it beside the
// game: its chunks, then for each code entry its debug record and line
// table, the entries found at a few code offsets, and their lines and line
// numbers in a source text with "#line" directives; the instance names.
#include "FuzzQuiet.h"
#include "Files/Debug/Debug_LineTable.h"
#include "Files/Runner/Runner_Form.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Quiet();
    if (size > (1u << 20))
        return 0;
    static const char kText[] = "var a = 1;\n#line 40 \"other.gml\"\nb = a\r\n  + 2; // \xc3\xa9\xe2\x82\xac\n\nend";
    Runner_LoadDebugData(data, uint32_t(size));
    for (int32_t code = 0; code < 64; ++code) {
        Code_GetDebugInfo(code);
        const uint32_t* words = nullptr;
        int32_t bytes = 0;
        if (!Runner_GetLineTable(code, &words, &bytes))
            continue;
        for (const uint32_t offset : {0u, 4u, 64u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            const DebugLineEntry* entry = DebugInfo_FindLineEntry(words, bytes, offset);
            DebugInfo_GetSourceLine(entry, kText);
            char* name = nullptr;
            DebugInfo_GetLineNumber(entry, kText, &name);
            std::free(name);
        }
    }
    for (int32_t i = -1; i < 8; ++i)
        Runner_GetInstanceName(i);
    int32_t length = 0;
    Runner_GetDebugFile(&length);
    Runner_LoadDebugData(nullptr, 0);
    return 0;
}
