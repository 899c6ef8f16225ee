// A game whose one instance's step event never returns: it prints
// "stuck in a loop" and then branches to itself. Its code entry sits past
// the entries of the executable's compiled link.
#pragma once

#include "BytecodeAssembler.h"
#include "DataWriter.h"

#include <cstdint>
#include <string>
#include <vector>

// Builds the bytes of a game file in memory through one DataWriter. The step code is assembled
// first and interns its string in that writer; writing the code chunk then gives the offsets at
// which the bodies were placed, and the function chunk needs them to point at the call. The object
// and the room follow, tied together by object index 0.
inline std::vector<uint8_t> StuckGameImage(const char* displayName)
{
    using Asm = BytecodeAssembler;
    DataWriter w;
    DataWriter::Header header;
    header.projectName = "SmokeStuck";
    header.displayName = displayName;
    header.windowWidth = 320;
    header.windowHeight = 240;
    header.gameSpeed = 60.0f;
    header.version = 15;
    header.roomOrder = {0};
    w.WriteGEN8(header);
    w.WriteOPTN(DataWriter::Options{});
    Asm step([&w](const std::string& text) { return w.Intern(text); });
    step.PushS("stuck in a loop").Conv(Asm::S, Asm::V);
    // Taken before the call is emitted: the four bytes skip its instruction word, and at[1] is
    // added below once the body has its place.
    const int32_t show = step.Offset() + 4;
    step.Call(0, 1).Popz(Asm::V);
    step.Label("top").Branch("b", "top");

    constexpr uint32_t kStepCode = 1000;
    std::vector<DataWriter::CodeEntry15> entries;
    // These entries share body 0, so the step entry, which uses body 1, gets index 1000.
    for (uint32_t k = 0; k < kStepCode; ++k)
        entries.push_back({"gml_Script_unused" + std::to_string(k), 0, 0, 0, 0});
    entries.push_back({"gml_Object_obj_stuck_Step_0", 1, 0, 0, 0});
    const std::vector<uint32_t> at = w.WriteCODE15(entries, {Asm().PushImm(0).Popz(Asm::I).Finish(), step.Finish()});
    w.WriteFUNC({{"show_debug_message", {at[1] + uint32_t(show)}}});
    DataWriter::ObjectEntry object;
    object.name = "obj_stuck";
    // Four slots make index 3, the step list, exist.
    object.events.resize(4);
    object.events[3].events = {{0, int32_t(kStepCode)}};  // step
    w.WriteOBJT({object}, 15);
    DataWriter::RoomEntry room;
    room.name = "rm_0";
    DataWriter::RoomInstance instance;
    instance.object = 0;
    instance.id = 100001;
    room.instances.push_back(instance);
    w.WriteROOM({room});
    return w.Finish();
}
