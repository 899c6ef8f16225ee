// The code records that tools write from the manifest, read back by the
// runner's readers: CODE names every entry in code order with no bytecode,
// and SCPT, GLOB and the objects' events each point at entries of their kind.
#include "GameRecords.h"

#include "Game_Manifest.h"

#include "Files/Code/Code_CCode.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Runner/Runner_FormInternal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace qfl;

// The runner's view of the image, put back after each read.
class FormImage {
public:
    FormImage(std::vector<uint8_t>& image, uint8_t version) : m_savedVersion15(g_FormatVersion15)
    {
        FormView view{};
        view.image = image.data();
        view.size = image.size();
        Runner_SetFormView(view);
        Runner_SetFormatVersion15(version >= 15);
    }
    ~FormImage()
    {
        Code_SetBytecodeEntries(nullptr, 0);
        Runner_SetFormView(FormView{});
        Runner_SetFormatVersion15(m_savedVersion15);
    }

private:
    bool m_savedVersion15;
};

// The record that names an entry of each kind.
enum class Record { Scpt, Glob, Event };
Record RecordOf(EntryKind kind)
{
    return kind == EntryKind::Event ? Record::Event : kind == EntryKind::GlobalScript ? Record::Glob : Record::Scpt;
}

uint32_t WordAt(const std::vector<uint8_t>& image, uint64_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, image.data() + at, 4);
    return v;
}

TEST(CodeRecords, AManifestBuiltFileNamesEveryCodeEntry)
{
    int32_t count = 0;
    const ManifestEntry* entries = Manifest_Entries(&count);
    ASSERT_EQ(count, int32_t(kEntryCount));
    // Both CODE layouts: format 15's entries over blocks, and the older
    // entries with their words behind the length.
    for (const uint8_t version : {uint8_t(15), uint8_t(14)}) {
        SCOPED_TRACE(int(version));
        DataWriter writer;
        DataWriter::Header header;
        header.version = version;
        writer.WriteGEN8(header);
        GameRecords::WriteCode(writer, version);
        const std::vector<DataWriter::ObjectEntry> objects = GameRecords::Objects();
        writer.WriteOBJT(objects, header.version);
        std::vector<uint8_t> image = writer.Finish();
        FormImage form(image, version);
        const uint8_t* base = image.data();

        // CODE: entry i is manifest entry i, native (no bytecode).
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        ASSERT_TRUE(DataWriter_FindChunk(base, image.size(), "CODE", &body, &length));
        ASSERT_TRUE(Form_ReadCodeEntries(body, length));
        ASSERT_EQ(Code_BytecodeEntryCount(), count);
        for (int32_t i = 0; i < count; ++i) {
            const BytecodeEntry* e = Code_BytecodeEntry(i);
            ASSERT_NE(e->name, nullptr) << i;
            EXPECT_STREQ(e->name, entries[i].name) << i;
            EXPECT_EQ(e->length, 0) << entries[i].name;
        }

        // Every code entry is named by exactly one record of its kind: SCPT
        // for script kinds (a constructor's index flagged), GLOB for global
        // scripts, an object's event for events.
        std::vector<int> uses(size_t(count), 0);
        auto use = [&](uint32_t index, Record record, const std::string& what) {
            ASSERT_LT(index, uint32_t(count)) << what;
            ++uses[index];
            EXPECT_TRUE(RecordOf(entries[index].kind) == record) << what << " -> " << entries[index].name;
        };
        ASSERT_TRUE(DataWriter_FindChunk(base, image.size(), "SCPT", &body, &length));
        const uint64_t scpt = uint64_t(body - base);
        const uint32_t scripts = WordAt(image, scpt);
        for (uint32_t s = 0; s < scripts; ++s) {
            const uint32_t record = WordAt(image, scpt + 4 + 4 * s);
            const char* name = nullptr;
            ASSERT_TRUE(g_FormView.String(WordAt(image, record), &name));
            ASSERT_NE(name, nullptr);
            const uint32_t code = WordAt(image, record + 4);
            const uint32_t index = code & 0x7FFFFFFFu;
            use(index, Record::Scpt, name);
            if (index >= uint32_t(count))
                continue;
            EXPECT_STREQ(Code_BytecodeEntry(int32_t(index))->name, name);
            EXPECT_EQ((code & 0x80000000u) != 0, entries[index].kind == EntryKind::Constructor) << name;
        }
        std::vector<uint32_t> globals;
        ASSERT_TRUE(DataWriter_FindChunk(base, image.size(), "GLOB", &body, &length));
        ASSERT_TRUE(Form_ReadIndexList(body, length, globals));
        for (uint32_t g : globals)
            use(g, Record::Glob, "GLOB");
        for (const DataWriter::ObjectEntry& object : objects)
            for (const DataWriter::ObjectEventList& list : object.events)
                for (const DataWriter::ObjectEvent& event : list.events) {
                    use(uint32_t(event.codeIndex), Record::Event, object.name);
                    const std::string name = Code_BytecodeEntry(event.codeIndex)->name;
                    EXPECT_EQ(name.rfind("qfl_Object_" + object.name + "_", 0), 0u) << name;
                }
        for (int32_t i = 0; i < count; ++i)
            EXPECT_EQ(uses[size_t(i)], 1) << entries[i].name;
    }
}

}  // namespace
