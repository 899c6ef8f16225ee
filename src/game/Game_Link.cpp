// The game's compiled-code link: the record the runner reads at start-up,
// made from the script manifest.
#include "Game_Manifest.h"

#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_StackTrace.h"

namespace {

// The entry table in the manifest's (the data file's) code order; every
// script-kind entry carries its own slot.
CompiledFunctionEntry s_functions[qfl::kEntryCount];

}  // namespace

bool CompiledLink_Init(CompiledLinkRecord* record)
{
    int32_t count = 0;
    const qfl::ManifestEntry* entries = qfl::Manifest_Entries(&count);
    for (int32_t i = 0; i < count; ++i) {
        const bool script = entries[i].kind != qfl::EntryKind::Event;
        s_functions[i] = {entries[i].name, entries[i].function, script ? &qfl::Manifest_OwnSlot(i) : nullptr};
    }
    record->embeddedData = nullptr;
    record->embeddedSize = 0;
    record->compiledFunctions = s_functions;
    record->compiledFunctionCount = count;
    record->instanceVariableCount = qfl::Manifest_NameCount();
    record->globalVariableCount = qfl::Manifest_NameCount();
    record->variableSlots = qfl::Manifest_VariableSlots();
    record->functionSlots = qfl::Manifest_FunctionSlots();
    record->stackTraceHead = &StackTraceHead;
    return false;
}
