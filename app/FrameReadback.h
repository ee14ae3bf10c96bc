// Reading the rendered frame back into memory through pixel-pack buffers,
// in a few slots so that a read can be collected a frame later.
#pragma once

#include <cstdint>
#include <vector>

struct FrameReadbackSlot {
    std::uint32_t buffer = 0;  // made by the first read into the slot
    bool inFlight = false;
    std::uint64_t sequence = 0;
    std::uint64_t tag = 0;
    int width = 0, height = 0;
};

// A collected read: width x height x 4 bytes of RGBA, top row first.
struct FrameReadback {
    std::uint64_t slot = 0;
    std::uint64_t sequence = 0;
    std::uint64_t tag = 0;
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

class FrameReadbackSlots {
public:
    void Resize(std::size_t count);
    // The first slot not in flight, -1 when there is none.
    int FindFreeSlot() const;
    // Starts a read of the rectangle (0, 0, width, height) of the back or
    // the front buffer into the slot; the copy is complete on return.
    bool BeginRead(std::size_t slot, std::uint64_t sequence, std::uint64_t tag, int width,
                   int height, bool backBuffer);
    // 0 nothing collected, 1 collected, 2 mapping the buffer failed. A read
    // is collected once the current sequence is past the read's own, or
    // at once when forced.
    int FinishRead(std::size_t slot, std::uint64_t currentSequence, bool force, FrameReadback& out);
    // Deletes the buffers and zeroes the slots (Reset keeps the count,
    // Release leaves none). Needs the OpenGL context once a read was made.
    void Reset();
    void Release();

    std::size_t Count() const { return slots_.size(); }
    const FrameReadbackSlot& Slot(std::size_t i) const { return slots_[i]; }

private:
    std::vector<FrameReadbackSlot> slots_;
};
