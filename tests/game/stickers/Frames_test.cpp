// The library's frame names against their golden list, and their place in
// the manifest (each is an entry: the link record and the code records
// carry them).
#include "stickers/Stickers.h"

#include "Game_Manifest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(StickersFrames, GoldenTableAndManifest)
{
    std::ifstream in(std::string(QF_STICKERS_GOLDEN_DIR) + "/Frames_golden.txt");
    ASSERT_TRUE(in.good());
    std::vector<std::string> golden;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            golden.push_back(line);
    ASSERT_EQ(int(golden.size()), qfl::stickers::kFrameCount);
    for (int i = 0; i < qfl::stickers::kFrameCount; ++i)
        EXPECT_EQ(qfl::stickers::FrameName(i), golden[size_t(i)]) << i;
    EXPECT_EQ(qfl::stickers::FrameName(qfl::stickers::kFrameCount), nullptr);

    int32_t count = 0;
    const qfl::ManifestEntry* entries = qfl::Manifest_Entries(&count);
    std::set<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.insert(entries[i].name);
    for (const std::string& name : golden)
        EXPECT_TRUE(names.count(name)) << name;
    // One global script per script file, __StickersConfig's empty one too:
    // 23 of the library's 133 entries.
    int globals = 0;
    for (const std::string& name : golden)
        globals += name.rfind("qfl_GlobalScript_", 0) == 0;
    EXPECT_EQ(globals, 23);
    EXPECT_EQ(int(golden.size()), 133);
}

}  // namespace
