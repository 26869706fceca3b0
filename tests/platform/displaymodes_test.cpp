/*
 * Checks display-mode listing and switching against a test X server. Each test holds a txrandrmode
 * for its whole run. A switch applies a listed mode only when it matches, and puts the earlier
 * size back once it goes out of scope.
 */
#include "platform/displaymodes.h"

#include "tests/platform/xserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// True when any listed mode matches width, height and refresh exactly.
bool offers(const std::vector<platform::tdisplaymode>& modes, int width, int height, int refresh) {
    return std::any_of(modes.begin(), modes.end(), [&](const platform::tdisplaymode& m) {
        return m.width == width && m.height == height && m.refresh == refresh;
    });
}

} // namespace

TEST(displaymodes, ListsTheOutputsModesWithTheirRefreshRates) {
    txrandrmode added;
    const auto modes = platform::displaymodes();
    EXPECT_TRUE(offers(modes, 1024, 768, 60));
    // The virtual server's own mode has no timing: its rate is unknown.
    EXPECT_TRUE(offers(modes, 1920, 1080, 0));
    EXPECT_EQ(platform::displaymodes(1).size(), 1u);
}

TEST(displaymodes, ASwitchChangesTheModeAndPutsTheOldOneBack) {
    txrandrmode added;
    const auto before = added.crtcsize();
    {
        // 1024x768 is not offered at 75 Hz, and 1000x700 not at all, so both switches are refused
        // and the CRTC keeps its size.
        platform::tdisplaymodeswitch refused(1024, 768, 75);
        EXPECT_FALSE(refused.switched());
        platform::tdisplaymodeswitch unknown(1000, 700, 0);
        EXPECT_FALSE(unknown.switched());
        EXPECT_EQ(added.crtcsize(), before);

        // A refresh of 0 accepts any rate; the listed 60 Hz mode is chosen.
        platform::tdisplaymodeswitch modeswitch(1024, 768, 0);
        ASSERT_TRUE(modeswitch.switched());
        EXPECT_EQ(modeswitch.mode().refresh, 60);
        EXPECT_EQ(added.crtcsize(), std::make_pair(1024, 768));
        EXPECT_EQ(added.screensize(), std::make_pair(1024, 768));
    }
    // The switch's destruction at the closing brace restores both the CRTC size and the screen
    // size.
    EXPECT_EQ(added.crtcsize(), before);
    EXPECT_EQ(added.screensize(), before);
}
