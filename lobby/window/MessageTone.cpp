// The message tone: samples, devices and the helpers that close them.
#include "lobby/window/MessageTone.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace {

// Builds a short tone in memory and plays each one on a newly opened SDL device that a helper
// thread closes later. Play queues the samples, then stores a record in tones_ whose helper waits
// for the sound to drain. mutex_ guards the records and the stop flag, while audioMutex_ puts
// opening and closing of devices in turn. Finished helpers are joined at the next Play, the
// remaining ones in Stop.
constexpr int kToneRate = 44100;
// The tone lasts 0.35 s; its device is closed a little later.
constexpr auto kToneLife = std::chrono::milliseconds(360);
// A busy machine may play it late: the device stays open while samples are
// still queued, up to this long.
constexpr auto kToneLifeAtMost = std::chrono::milliseconds(1500);
constexpr auto kDrainPoll = std::chrono::milliseconds(20);

}  // namespace

std::vector<float> MessageToneSamples(int rate) {
    if (rate <= 0) return {};
    // At 44100 Hz a beep has 3675 samples and a pause 2205, so the beeps start at 0, 5880 and
    // 11760 and the whole is 15435 samples, or 0.35 s.
    const int n = rate / 12, g = rate / 20;
    std::vector<float> samples(static_cast<std::size_t>(3 * n + 2 * g), 0.0f);
    for (int k = 0; k < 3; ++k) {
        const int start = k * (n + g);
        for (int i = 0; i < n; ++i) {
            // The ramps multiply. At 8000 Hz a beep has just 666 samples, so they overlap and the
            // peak stays below 0.22.
            const double a = std::min((n - i) / 1102.0, 1.0) * std::min(i / 512.0, 1.0) * 0.22;
            samples[static_cast<std::size_t>(start + i)] =
                static_cast<float>(a * std::sin(2.0 * std::numbers::pi * 880.0 * i / rate));
        }
    }
    return samples;
}

MessageTonePlayer::~MessageTonePlayer() { Stop(); }

bool MessageTonePlayer::Play(std::string& error) {
    ReapClosed();
    SDL_AudioSpec want{};
    want.freq = kToneRate;
    want.format = AUDIO_F32LSB;
    want.channels = 1;
    want.samples = 512;
    want.callback = nullptr;
    SDL_AudioSpec have{};
    SDL_AudioDeviceID device = 0;
    {
        std::lock_guard<std::mutex> audio(audioMutex_);
        // The final 0 allows no changes to the requested format, so SDL converts if the hardware
        // differs and the mono floats queued below still fit.
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device == 0) {
            error = SDL_GetError();
            return false;
        }
        const std::vector<float> samples = MessageToneSamples(have.freq > 0 ? have.freq : kToneRate);
        SDL_ClearQueuedAudio(device);
        SDL_QueueAudio(device, samples.data(), static_cast<Uint32>(samples.size() * sizeof(float)));
        SDL_PauseAudioDevice(device, 0);
    }

    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    // A std::list keeps this reference valid while other tones are added or removed; the helper
    // uses it until it ends.
    Tone& tone = tones_.emplace_back();
    tone.device = device;
    tone.closer = std::thread([this, &tone] {
        const auto opened = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> held(mutex_);
        const SDL_AudioDeviceID id = tone.device;
        wake_.wait_for(held, kToneLife, [this] { return stopping_; });
        // The limit counts from the helper's start, so the first 360 ms are part of the 1500. Each
        // wait releases mutex_, which lets Stop set the flag and cut it short.
        while (!stopping_ && std::chrono::steady_clock::now() - opened < kToneLifeAtMost &&
               SDL_GetQueuedAudioSize(id) > 0)
            wake_.wait_for(held, kDrainPoll, [this] { return stopping_; });
        // The device is closed outside the lock: SDL waits for its audio
        // thread there.
        held.unlock();
        {
            std::lock_guard<std::mutex> audio(audioMutex_);
            SDL_CloseAudioDevice(id);
        }
        held.lock();
        tone.closed = true;
    });
    return true;
}

void MessageTonePlayer::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    // The helpers close their devices at once and end; tones_ keeps their
    // records alive until they are joined.
    for (;;) {
        // The handle is moved out under the lock but joined without it: the helper needs mutex_ to
        // mark its tone closed, so joining under the lock would deadlock. A moved-out handle is no
        // longer joinable, which ends the loop.
        std::thread closer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = std::find_if(tones_.begin(), tones_.end(), [](Tone& t) { return t.closer.joinable(); });
            if (it == tones_.end()) break;
            closer = std::move(it->closer);
        }
        closer.join();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    tones_.clear();
}

int MessageTonePlayer::OpenTones() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count_if(tones_.begin(), tones_.end(), [](const Tone& t) { return !t.closed; }));
}

void MessageTonePlayer::ReapClosed() {
    std::list<Tone> done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = tones_.begin(); it != tones_.end();) {
            // The successor is taken first, because after the splice the iterator belongs to the
            // other list. Splicing moves no Tone in memory.
            auto next = std::next(it);
            if (it->closed) done.splice(done.end(), tones_, it);
            it = next;
        }
    }
    for (Tone& tone : done)
        if (tone.closer.joinable()) tone.closer.join();
}
