// The message tone: its samples, played through SDL's disk audio driver
// (which writes what it plays to a file), the devices closed after the tone
// and at once when stopped, and the window's tones stopped at its shutdown.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lobby/window/MessageTone.h"
#include "lobby/window/SpringLobbyWindow.h"

namespace {

bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(MessageToneSamples, ThreeBeepsWithPauses) {
    const std::vector<float> s = MessageToneSamples(44100);
    const int n = 3675, g = 2205;
    ASSERT_EQ(s.size(), static_cast<std::size_t>(3 * n + 2 * g));
    float peak = 0;
    for (int k = 0; k < 3; ++k) {
        const int start = k * (n + g);
        EXPECT_EQ(s[static_cast<std::size_t>(start)], 0.0f);
        for (int i = 0; i < n; ++i) {
            // Every beep is the same.
            EXPECT_EQ(s[static_cast<std::size_t>(start + i)], s[static_cast<std::size_t>(i)]);
            peak = std::max(peak, std::abs(s[static_cast<std::size_t>(start + i)]));
        }
        if (k < 2) {
            for (int i = start + n; i < start + n + g; ++i) EXPECT_EQ(s[static_cast<std::size_t>(i)], 0.0f);
        }
    }
    EXPECT_GT(peak, 0.21f);
    EXPECT_LE(peak, 0.22f);
    // 880 Hz at full amplitude in the middle: a quarter period is 12.5 samples.
    const double mid = 2000;
    EXPECT_NEAR(s[2000], 0.22 * std::sin(2 * M_PI * 880 * mid / 44100), 1e-6);
    // The fade: the first 512 samples rise, the last 1102 fall.
    EXPECT_NEAR(s[100], std::min(100 / 512.0, 1.0) * 0.22 * std::sin(2 * M_PI * 880 * 100 / 44100), 1e-6);
    EXPECT_TRUE(MessageToneSamples(0).empty());
}

// SDL's audio on the disk driver, writing to a file in the sandbox.
struct DiskAudio : ::testing::Test {
    std::filesystem::path file;
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        file = std::filesystem::path(tmp ? tmp : "/tmp") / "message-tone.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }

    std::vector<float> Written() const {
        std::ifstream in(file, std::ios::binary);
        std::vector<float> samples;
        float f = 0;
        while (in.read(reinterpret_cast<char*>(&f), sizeof f)) samples.push_back(f);
        return samples;
    }
};

TEST_F(DiskAudio, ATonePlaysAndItsDeviceCloses) {
    MessageTonePlayer player;
    std::string error;
    ASSERT_TRUE(player.Play(error)) << error;
    EXPECT_EQ(player.OpenTones(), 1);
    ASSERT_TRUE(WaitFor([&] { return player.OpenTones() == 0; }));
    // The device plays silence until the tone starts; the tone's first sample is 0.
    const std::vector<float> expected = MessageToneSamples(44100);
    const std::vector<float> written = Written();
    const auto first = std::find_if(written.begin(), written.end(), [](float f) { return f != 0.0f; });
    ASSERT_NE(first, written.end());
    const std::size_t start = static_cast<std::size_t>(first - written.begin()) - 1;
    ASSERT_GE(written.size() - start, expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(written[start + i], expected[i]) << i;
}

TEST_F(DiskAudio, StopClosesEveryOpenToneAtOnce) {
    MessageTonePlayer player;
    std::string error;
    // Two tones are open together only when the second opens before the
    // first has played (a third of a second); a loaded machine may open it
    // later, so the pair is played again until they overlap.
    bool overlapped = false;
    for (int attempt = 0; attempt < 50 && !overlapped; ++attempt) {
        ASSERT_TRUE(player.Play(error)) << error;
        ASSERT_TRUE(player.Play(error)) << error;
        overlapped = player.OpenTones() == 2;
        player.Stop();
        EXPECT_EQ(player.OpenTones(), 0);
    }
    EXPECT_TRUE(overlapped) << "no two tones were ever open together";
    ASSERT_TRUE(player.Play(error)) << error;
    EXPECT_EQ(player.OpenTones(), 1);
}

TEST_F(DiskAudio, TheWindowStopsItsTonesAtShutdown) {
    SpringLobbyWindow window(1);
    window.PlayPrivateMessageSound();
    EXPECT_EQ(window.messageTone.OpenTones(), 1);
    window.PlayPrivateMessageSound();  // within 2 seconds: no second tone
    EXPECT_EQ(window.messageTone.OpenTones(), 1);
    window.Shutdown();
    EXPECT_EQ(window.messageTone.OpenTones(), 0);
    window.PlayPrivateMessageSound();  // nothing after shutdown
    EXPECT_EQ(window.messageTone.OpenTones(), 0);
}

TEST(MessageTone, NoAudioOutput) {
    MessageTonePlayer player;
    std::string error;
    EXPECT_FALSE(player.Play(error));  // SDL's audio is not started
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(player.OpenTones(), 0);
}

}  // namespace
