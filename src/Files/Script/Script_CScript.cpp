/*
 * Turns one script record into an object bound to code that can run. Load takes the name and the
 * code index from the record, and Compile then resolves that index to a compiled function or a new
 * code object, so Load has to come first. A failed Compile leaves its reason in one buffer shared
 * by all scripts, which the next Compile clears.
 */
#include "Files/Script/Script_CScript.h"

#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Link.h"
#include "Files/Script/Script_Main.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>

namespace {

char s_pendingError[256] = "";

}  // namespace

const char* Script_PendingErrorText() { return s_pendingError; }

CScript::CScript(const char* scriptName) : name(scriptName) {}

CScript::~CScript()
{
    delete code;
    if (sourceText)
        MEM_FREE(sourceText);
}

bool CScript::Load(const uint8_t* record, const uint8_t* image, uint64_t imageSize)
{
    const uint32_t nameOffset = Image_ReadU32(record);
    const uint32_t second = Image_ReadU32(record + 4);
    name = nullptr;
    // A zero name offset is accepted and leaves the script without a name.
    if (nameOffset != 0) {
        name = Image_TextAt(nameOffset, image, imageSize);
        if (!name)
            return false;
    }
    if (g_pCompiledLink || Script_HasCodeChunk()) {
        codeIndex = static_cast<int32_t>(second);
        return true;
    }
    const char* text = Image_TextAt(second, image, imageSize);
    if (!text)
        return false;
    const size_t bytes = std::strlen(text) + 1;
    sourceText = static_cast<char*>(MEM_ALLOC(bytes));
    if (!sourceText)
        return false;
    std::memcpy(sourceText, text, bytes);
    codeIndex = 0;
    return true;
}

bool CScript::Compile()
{
    s_pendingError[0] = 0;
    if (g_pCompiledLink) {
        // The top bit is dropped before the lookup: 0x80000005 asks for function 5.
        const int32_t entry = codeIndex & 0x7FFFFFFF;
        compiled = CompiledLink_GetFunction(entry);
        if (!compiled) {
            std::snprintf(s_pendingError, sizeof s_pendingError, "no compiled function %d", entry);
            return false;
        }
        return true;
    }
    if (!Script_HasCodeChunk()) {
        std::snprintf(s_pendingError, sizeof s_pendingError, "the game data has no code");
        return false;
    }
    // Compiling again replaces the earlier code object.
    delete code;
    code = new CCode(codeIndex, 0);
    if (!code) {
        std::snprintf(s_pendingError, sizeof s_pendingError, "out of memory");
        return false;
    }
    return true;
}
