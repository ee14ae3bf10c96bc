// The tone of private messages and rings: three short 880 Hz beeps on the
// default audio output. Each tone opens a device of its own, so tones that
// overlap play side by side; a helper thread closes the device once the
// tone has played. Stop closes what is still open and joins the helpers, so
// that nothing of a tone outlives the program's SDL.
#pragma once

#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The samples of one tone at the given rate: three beeps of rate / 12
// samples with pauses of rate / 20 between them, 0.22 of full scale, each
// rising over its first 512 samples and falling over its last 1102.
std::vector<float> MessageToneSamples(int rate);

class MessageTonePlayer {
public:
    MessageTonePlayer() = default;
    ~MessageTonePlayer();
    MessageTonePlayer(const MessageTonePlayer&) = delete;
    MessageTonePlayer& operator=(const MessageTonePlayer&) = delete;

    // Opens the default output (44100 Hz, mono 32-bit float, no callback),
    // queues one tone and starts it. False, with SDL's error text, when no
    // device opens.
    bool Play(std::string& error);
    // Closes every device still open and joins the helper threads. Play
    // works again afterwards.
    void Stop();
    // The tones whose device is still open.
    int OpenTones() const;

private:
    struct Tone {
        unsigned device = 0;
        std::thread closer;
        bool closed = false;
    };
    // Joins the helpers of tones already closed (the mutex is not held).
    void ReapClosed();

    // Opening and closing devices from two threads go one at a time.
    std::mutex audioMutex_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::list<Tone> tones_;
};
