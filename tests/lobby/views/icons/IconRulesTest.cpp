// The icon rules that need no display: where rank pictures are looked for,
// what a missing one gives, which file names a side's picture may have, and
// how a plain picture background is cut away.
#include <gtest/gtest.h>

#include "app/util/RuntimeConfig.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "tests/app/core/CoreFixture.h"

namespace {

namespace fs = std::filesystem;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(RankIcons, PathsAndAMissingPicture) {
    CoreFixture fixture;  // its assets folder holds no rank pictures
    const fs::path ranks = fs::path(RuntimeConfig::AssetsDir()) / "quenmar/ranks/24";
    EXPECT_EQ(RankIconPath(3), ranks / "rank3.png");
    EXPECT_EQ(RankIconPath(0), ranks / "rank0.png");
    EXPECT_EQ(RankIconPath(8), ranks / "rank_unknown.png");
    EXPECT_EQ(RankIconPath(-1), ranks / "rank_unknown.png");

    SpringLobbyWindow window(1);
    SpringLobbyView view(kLobbyViewId, &window);
    for (int frame = 0; frame < 3; ++frame) {
        for (int rank : {3, 8, -1}) {
            const IconTexture& icon = view.RankIcon(rank);
            EXPECT_FALSE(icon.loaded);
            EXPECT_EQ(icon.texture, 0u);
            view.DrawRankIcon(rank, -0.1, 0.1, 0.1, -0.1);  // the number instead; no display needed
        }
    }
    EXPECT_EQ(view.rankIcons.size(), 2u);  // 8 and -1 share one entry
    const std::string log = fixture.InfoLogText();
    EXPECT_EQ(Count(log, "[Quenmar] rank icon load failed: rank=3 path='" + (ranks / "rank3.png").string() +
                             "' error='"),
              1u)
        << log;
    EXPECT_EQ(Count(log, "[Quenmar] rank icon load failed: rank=-1 path='" +
                             (ranks / "rank_unknown.png").string() + "'"),
              1u);
}

// A w x h picture of one colour with an optional different pixel.
std::vector<std::uint8_t> Picture(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    std::vector<std::uint8_t> p;
    for (int i = 0; i < w * h; ++i) p.insert(p.end(), {r, g, b, a});
    return p;
}

void Set(std::vector<std::uint8_t>& p, int w, int x, int y, std::vector<std::uint8_t> rgba) {
    std::copy(rgba.begin(), rgba.end(), p.begin() + (y * w + x) * 4);
}

std::vector<std::uint8_t> At(const std::vector<std::uint8_t>& p, int w, int x, int y) {
    return {p.begin() + (y * w + x) * 4, p.begin() + (y * w + x) * 4 + 4};
}

TEST(RemoveIconBackground, CutsAPlainBackground) {
    // White ground with a red centre, a near-white pixel (distance 30), one
    // at distance 57 (faded) and one at 80 (kept).
    auto p = Picture(5, 5, 250, 250, 250, 255);
    Set(p, 5, 2, 2, {255, 0, 0, 255});
    Set(p, 5, 1, 1, {250, 220, 250, 255});
    Set(p, 5, 3, 1, {250, 193, 250, 255});
    Set(p, 5, 1, 3, {250, 170, 250, 255});
    RemoveIconBackground(p, 5, 5);
    EXPECT_EQ(At(p, 5, 0, 0), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(At(p, 5, 1, 1), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(At(p, 5, 2, 2), (std::vector<std::uint8_t>{255, 0, 0, 255}));
    // sqrt(57^2) - 44 = 13 of 26: every channel, alpha too, halved.
    EXPECT_EQ(At(p, 5, 3, 1), (std::vector<std::uint8_t>{125, 96, 125, 127}));
    EXPECT_EQ(At(p, 5, 1, 3), (std::vector<std::uint8_t>{250, 170, 250, 255}));
}

TEST(RemoveIconBackground, LeavesPicturesWithoutOne) {
    struct Case {
        const char* what;
        int w, h;
        std::vector<std::uint8_t> picture;
    };
    auto transparentCorner = Picture(4, 4, 250, 250, 250, 255);
    Set(transparentCorner, 4, 3, 3, {250, 250, 250, 0});  // alphas 765 < 880
    auto disagreeing = Picture(4, 4, 250, 250, 250, 255);
    Set(disagreeing, 4, 0, 3, {250, 250, 170, 255});  // 60 from the average
    const Case cases[] = {
        {"one corner transparent", 4, 4, transparentCorner},
        {"corners disagree", 4, 4, disagreeing},
        {"one pixel wide", 1, 4, Picture(1, 4, 250, 250, 250, 255)},
        {"no pixels", 4, 4, {}},
    };
    for (const Case& c : cases) {
        auto p = c.picture;
        RemoveIconBackground(p, c.w, c.h);
        EXPECT_EQ(p, c.picture) << c.what;
    }
}

TEST(FactionIconCandidates, NamesPerFolder) {
    std::vector<fs::path> files, assets;
    FactionIconCandidates("Arm Core", "armcore", "/g/sidepics", false, files, assets);
    ASSERT_EQ(files.size(), 36u);  // 3 stems x 4 extensions x 3 forms
    EXPECT_TRUE(assets.empty());
    EXPECT_EQ(files[0], "/g/sidepics/Arm Core.png");
    EXPECT_EQ(files[1], "/g/sidepics/side_Arm Core.png");
    EXPECT_EQ(files[2], "/g/sidepics/faction_Arm Core.png");
    EXPECT_EQ(files[3], "/g/sidepics/Arm Core.jpg");
    EXPECT_EQ(files[12], "/g/sidepics/armcore.png");
    EXPECT_EQ(files[35], "/g/sidepics/faction_arm core.bmp");

    FactionIconCandidates("ARM", "arm", "/assets", true, files, assets);
    EXPECT_EQ(files.size(), 36u);
    EXPECT_EQ(assets.size(), 36u);  // "arm" twice: not de-duplicated
    FactionIconCandidates("ARM", "arm", "", false, files, assets);
    FactionIconCandidates("", "", "/g", false, files, assets);
    EXPECT_EQ(files.size(), 36u);

    // A side name with a folder separator is only used in its normalised form.
    files.clear();
    FactionIconCandidates("../../x", "x", "/g", false, files, assets);
    ASSERT_EQ(files.size(), 12u);
    for (const fs::path& p : files) EXPECT_EQ(p.parent_path(), "/g") << p;
}

}  // namespace
