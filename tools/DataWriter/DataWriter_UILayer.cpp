/*
 * Writes the UILR chunk as trees of records linked by file offsets. WriteUILR reserves a table
 * with one slot per layer, and WriteUILRNode writes each tree parent first, patching a parent's
 * child slots as the children get their positions. One path vector passes through the recursion
 * and holds the positions of the boxes still open, so that a child slot can point back at an
 * ancestor. Override fields replace single stored values, which allows files whose offsets or
 * counts disagree with their contents.
 */
#include "DataWriter.h"

#include <cstring>
#include <stdexcept>

namespace {

// Finds the field's place in the file from its distance within the record: a field 8 bytes into a
// record written at 1000 is patched at 1008. So field must be a member of record, and the record's
// bytes must already stand at recordAt. An override of 0 or more wins over the text; with neither,
// the written value stays.
template <typename T>
void PatchName(DataWriter& w, size_t recordAt, const T& record, const uint32_t& field, const std::string& text,
               int64_t override)
{
    const size_t at = recordAt + static_cast<size_t>(reinterpret_cast<const uint8_t*>(&field) -
                                                     reinterpret_cast<const uint8_t*>(&record));
    if (override >= 0)
        w.Patch(at, static_cast<uint32_t>(override));
    else if (!text.empty())
        w.PatchString(at, text);
}

}  // namespace

uint32_t DataWriter::WriteUILRNode(const UILRNode& n, std::vector<uint32_t>& path)
{
    const uint32_t self = Position();
    const bool box = n.type == qf::uilayer::UILR_LAYER || n.type == qf::uilayer::UILR_PANEL;
    if (!box) {
        switch (n.type) {
        case qf::uilayer::UILR_INSTANCE: {
            UILRInstance r = n.instance;
            r.type = n.type;
            Bytes(&r, sizeof r);
            break;
        }
        case qf::uilayer::UILR_SEQUENCE:
        case qf::uilayer::UILR_SPRITE: {
            UILRGraphic r = n.graphic;
            r.type = n.type;
            // Cleared in the copy so that a node with no name and no override stores 0.
            r.name = 0;
            Bytes(&r, sizeof r);
            PatchName(*this, self, r, r.name, n.name, n.nameOverride);
            break;
        }
        case qf::uilayer::UILR_TEXT: {
            UILRText r = n.textRecord;
            r.type = n.type;
            r.name = r.text = 0;
            Bytes(&r, sizeof r);
            PatchName(*this, self, r, r.name, n.name, n.nameOverride);
            PatchName(*this, self, r, r.text, n.text, n.textOverride);
            break;
        }
        // Any other type gets its number and two zero words.
        default:
            U32(n.type);
            U32(0);
            U32(0);
            break;
        }
        return self;
    }
    U32(n.type);
    const size_t props = Placeholder();
    // Changes the stored count alone; the table below still has one slot per actual child.
    U32(n.childCountOverride >= 0 ? static_cast<uint32_t>(n.childCountOverride)
                                  : static_cast<uint32_t>(n.children.size()));
    std::vector<size_t> table;
    for (size_t i = 0; i < n.children.size(); ++i)
        table.push_back(Placeholder());
    const uint32_t propsAt = Position();
    // The override redirects the pointer, while the properties are still written and patched at
    // propsAt.
    Patch(props, n.propsOverride >= 0 ? static_cast<uint32_t>(n.propsOverride) : propsAt);
    if (n.type == qf::uilayer::UILR_LAYER) {
        UILRLayerProps r = n.layer;
        r.name = 0;
        Bytes(&r, sizeof r);
        PatchName(*this, propsAt, r, r.name, n.name, n.nameOverride);
    } else {
        UILRPanelProps r = n.panel;
        r.name = 0;
        Bytes(&r, sizeof r);
        PatchName(*this, propsAt, r, r.name, n.name, n.nameOverride);
    }
    // Pushed before the children, so a pointsBackTo of 0 means this box and 1 its parent. With the
    // path {100, 200, 300}, 0 gives 300, 2 gives 100 and 3 throws.
    path.push_back(self);
    for (size_t i = 0; i < n.children.size(); ++i) {
        const UILRNode& c = n.children[i];
        // An explicit offset takes precedence and skips the range check. Such a child is still
        // written below unless it is missing or points back.
        if (c.offsetOverride >= 0)
            Patch(table[i], static_cast<uint32_t>(c.offsetOverride));
        else if (c.pointsBackTo >= 0) {
            if (static_cast<size_t>(c.pointsBackTo) >= path.size())
                throw std::logic_error("DataWriter: UILR back reference above the top");
            Patch(table[i], path[path.size() - 1 - static_cast<size_t>(c.pointsBackTo)]);
        }
        if (c.missing || c.pointsBackTo >= 0)
            continue;
        const uint32_t at = WriteUILRNode(c, path);
        if (c.offsetOverride < 0)
            Patch(table[i], at);
    }
    // Restores the path for the siblings that follow; leaf nodes returned earlier without pushing.
    path.pop_back();
    return self;
}

std::vector<uint32_t> DataWriter::WriteUILR(const std::vector<UILRNode>& layers)
{
    BeginChunk("UILR");
    U32(static_cast<uint32_t>(layers.size()));
    std::vector<size_t> table;
    for (size_t i = 0; i < layers.size(); ++i)
        table.push_back(Placeholder());
    std::vector<uint32_t> offsets(layers.size(), 0);
    std::vector<uint32_t> path;
    for (size_t i = 0; i < layers.size(); ++i) {
        const UILRNode& n = layers[i];
        if (n.offsetOverride >= 0)
            Patch(table[i], static_cast<uint32_t>(n.offsetOverride));
        if (n.missing)
            continue;
        // The returned offset is the layer's real position, even where the table holds an
        // override.
        offsets[i] = WriteUILRNode(n, path);
        if (n.offsetOverride < 0)
            Patch(table[i], offsets[i]);
    }
    EndChunk();
    return offsets;
}
