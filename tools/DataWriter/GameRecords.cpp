/*
 * Turns the manifest built into the game into the records DataWriter puts into a data file.
 * WriteCode fetches names, scripts and globals and writes three chunks at once, while Objects
 * writes nothing and returns a table for the caller to use. Both rely on position: code entries
 * and objects are identified by their index, so neither order may change.
 */
#include "GameRecords.h"

#include "game/Game_Manifest.h"
#include "game/Game_Objects.h"

namespace GameRecords {

void WriteCode(DataWriter& writer, uint8_t formatVersion)
{
    // Native code: every entry has an empty body.
    std::vector<const char*> names;
    qfl::Manifest_CodeEntries(&names);
    // From version 15 the entries use a different record, so the version given here has to match
    // the file's header.
    if (formatVersion >= 15) {
        std::vector<DataWriter::CodeEntry15> entries;
        for (const char* name : names)
            entries.push_back({name, 0, 0, 0, 0});
        writer.WriteCODE15(entries, {});
    } else {
        std::vector<std::pair<std::string, std::vector<uint32_t>>> entries;
        for (const char* name : names)
            entries.push_back({name, {}});
        writer.WriteCODE(entries);
    }
    std::vector<qfl::ScriptRecordOut> scripts;
    std::vector<uint32_t> globals;
    qfl::Manifest_CodeRecords(&scripts, &globals);
    std::vector<DataWriter::ScriptRecord> records;
    for (const qfl::ScriptRecordOut& s : scripts)
        records.push_back({s.name, s.code});
    writer.WriteSCPT(records);
    writer.WriteIndexList("GLOB", globals);
}

std::vector<DataWriter::ObjectEntry> Objects()
{
    using namespace qfl;
    // The position in this list is the object's index, so it must follow the order of the object
    // constants. A name too few would leave a null pointer at the end, which the string assignment
    // below cannot take.
    static const char* const kNames[kGameObjectCount] = {
        "oBlood",       "oBullet",       "oBulletBeam",     "oBulletGrenade", "oBulletProjectile", "oControl",
        "oDeathScreen", "oEnemy",        "oEnemyBoss",      "oExplosion",     "oFader",            "oGun",
        "oGunPickup",   "oInit",         "oLevel1",         "oModifierPickup", "oParentEnemy",     "oPickup",
        "oPlayer",      "oPrepare1",     "oSteadyDeltaTime",
    };
    std::vector<DataWriter::ObjectEntry> objects(kGameObjectCount);
    for (int32_t i = 0; i < kGameObjectCount; ++i)
        objects[size_t(i)].name = kNames[i];
    // The enemies share oParentEnemy's events and its tests; the pickups oPickup's.
    objects[oEnemy].parent = objects[oEnemyBoss].parent = oParentEnemy;
    objects[oGunPickup].parent = objects[oModifierPickup].parent = oPickup;
    std::vector<EventRecordOut> events;
    Manifest_EventRecords(&events);
    for (const EventRecordOut& e : events) {
        auto& lists = objects[size_t(e.object)].events;
        // Grows the outer list just far enough: a first event of type 3 makes four lists, of which
        // 0 to 2 stay empty. Events of one type keep the manifest's order.
        if (lists.size() <= size_t(e.type))
            lists.resize(size_t(e.type) + 1);
        lists[size_t(e.type)].events.push_back({e.number, int32_t(e.code), true, 1});
    }
    return objects;
}

}  // namespace GameRecords
