// Golden: the property tables of evaluation nodes and playing sequences,
// with the class and prototype their objects get ("!" read-only).
#include "Files/Code/Code_Object.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_PlayProperties.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

// Builds the golden string in table order, so moving an entry fails the test as surely as renaming
// one. On the way it checks that the prototype has a slot for each name.
std::string Names(const NativePropertyEntry* table, int32_t count, const ZRObjectBase* prototype)
{
    std::string list;
    for (int32_t i = 0; i < count; ++i) {
        list += std::string(list.empty() ? "" : " ") + table[i].name + (table[i].setter ? "" : "!");
        EXPECT_NE(prototype->FindSlotByName(table[i].name), nullptr) << table[i].name;
    }
    return list;
}

TEST(SequencePlayProperties, EvalNodeTableAsFixed)
{
    // Not deleted: the collector owns such objects, and it is not run here.
    auto* node = new TrackEvalNode();
    EXPECT_STREQ(node->className, "SequenceEvalNode");
    ASSERT_NE(node->protoObject, nullptr);
    EXPECT_STREQ(node->protoObject->className, "SequenceEvalNodePrototype");
    // A second node gets the same prototype object, not a copy of its own.
    EXPECT_EQ((new TrackEvalNode())->protoObject, node->protoObject);
    int32_t count = 0;
    const NativePropertyEntry* table = SequenceEvalNode_PropertyTable(&count);
    EXPECT_EQ(count, 53);
    EXPECT_EQ(Names(table, count, node->protoObject),
              "posx posy rotation scalex scaley xorigin yorigin gain pitch falloffRef falloffMax falloffFactor "
              "imageindex imagespeed matrix colormultiply colourmultiply coloradd colouradd spriteIndex! "
              "emitterIndex! soundIndex! instanceID! particleSystemID! sequenceID! sequence! frameSizeX frameSizeY "
              "characterSpacing lineSpacing paragraphSpacing thickness coreColor coreColour glowStart glowEnd "
              "glowColor glowColour outlineDist outlineColor outlineColour shadowSoftness shadowOffsetX "
              "shadowOffsetY shadowColor shadowColour effectsEnabled glowEnabled outlineEnabled dropShadowEnabled "
              "track! parent! activeTracks!");
    // Both spellings of a colour share one pair; other entries have their own.
    for (int32_t i = 0; i + 1 < count; ++i) {
        // Lower case lets coreColour match as well as colourmultiply. The cast to unsigned char is
        // needed because tolower is undefined for negative values.
        std::string name = table[i].name, next = table[i + 1].name;
        for (std::string* text : {&name, &next})
            for (char& c : *text)
                c = char(std::tolower(static_cast<unsigned char>(c)));
        // "colour" does not contain "color", so only the American spelling followed by the British
        // one counts. For example, coloradd then colouradd is a pair, but colourmultiply then
        // coloradd is not.
        const bool pair = next.find("colour") != std::string::npos && name.find("color") != std::string::npos;
        // This works both ways: a pair must share its getter, and neighbours that are no pair must
        // not.
        EXPECT_EQ(table[i].getter == table[i + 1].getter, pair) << name << " " << next;
        // Setters are compared for pairs alone, since read-only neighbours such as spriteIndex and
        // emitterIndex both have a null one.
        if (pair) {
            EXPECT_EQ(table[i].setter, table[i + 1].setter) << name;
        }
    }
}

TEST(SequencePlayProperties, InstanceTableAsFixed)
{
    auto* instance = new CSequenceInstance();
    EXPECT_STREQ(instance->className, "SequenceInstance");
    ASSERT_NE(instance->protoObject, nullptr);
    EXPECT_STREQ(instance->protoObject->className, "SequenceInstancePrototype");
    int32_t count = 0;
    const NativePropertyEntry* table = SequenceInstance_PropertyTable(&count);
    EXPECT_EQ(count, 11);
    // Five entries can be written; the six from paused on have no setter.
    EXPECT_EQ(Names(table, count, instance->protoObject),
              "sequence headPosition headDirection speedScale volume paused! finished! activeTracks! elementID! "
              "async_load! event_data!");
}

}  // namespace
