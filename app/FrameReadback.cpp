/*
 * Copies a frame into a slot's pixel buffer in one call and hands it out as top-down RGBA in a
 * later one. BeginRead fills a slot and marks it in flight; FinishRead maps the buffer, copies the
 * rows and frees the slot, keeping the buffer for the next read. The in-flight flag keeps a read
 * from being overwritten before it is collected.
 */
#include "app/FrameReadback.h"

#include <algorithm>
#include <cstring>

#include "app/util/GlLoader.h"
#include "render/Rend.h"

void FrameReadbackSlots::Resize(std::size_t count) { slots_.assign(count, FrameReadbackSlot{}); }

int FrameReadbackSlots::FindFreeSlot() const {
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (!slots_[i].inFlight) return static_cast<int>(i);
    return -1;
}

bool FrameReadbackSlots::BeginRead(std::size_t index, std::uint64_t sequence, std::uint64_t tag,
                                   int width, int height, bool backBuffer) {
    if (index >= slots_.size() || slots_[index].inFlight) return false;
    if (!gl::Load()) return false;
    FlushQueuedDrawing();  // the frame read holds what is queued
    FrameReadbackSlot& s = slots_[index];
    if (!s.buffer) {
        GLuint name = 0;
        gl::GenBuffers(1, &name);
        s.buffer = name;
    }
    GLint oldReadBuffer = 0, oldAlignment = 4;
    glGetIntegerv(GL_READ_BUFFER, &oldReadBuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &oldAlignment);
    // A size of 0 or less becomes 1, and the slot records this clamped size.
    const int w = std::max(width, 1), h = std::max(height, 1);
    gl::BindBuffer(GL_PIXEL_PACK_BUFFER, s.buffer);
    // Storage is set anew for each read, so a changed frame size needs no special case; 1920 x
    // 1080 takes 8294400 bytes.
    gl::BufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(w) * h * 4, nullptr,
                   GL_STREAM_READ);
    // Rows must lie without padding, since FinishRead steps through them by width * 4.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(backBuffer ? GL_BACK : GL_FRONT);
    // With a pack buffer bound, the null pointer means offset 0 in that buffer.
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glFinish();
    gl::BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, oldAlignment);
    glReadBuffer(static_cast<GLenum>(oldReadBuffer));
    s.sequence = sequence;
    s.tag = tag;
    s.width = w;
    s.height = h;
    s.inFlight = true;
    return true;
}

int FrameReadbackSlots::FinishRead(std::size_t index, std::uint64_t currentSequence, bool force,
                                   FrameReadback& out) {
    if (index >= slots_.size()) return 0;
    FrameReadbackSlot& s = slots_[index];
    if (!s.inFlight) return 0;
    // A read begun at sequence 7 is collected from 8 on.
    if (!force && s.sequence >= currentSequence) return 0;
    out.slot = index;
    out.sequence = s.sequence;
    out.tag = s.tag;
    out.width = s.width;
    out.height = s.height;
    const std::size_t row = static_cast<std::size_t>(s.width) * 4;
    out.pixels.assign(row * static_cast<std::size_t>(s.height), 0);
    gl::BindBuffer(GL_PIXEL_PACK_BUFFER, s.buffer);
    const auto* data = static_cast<const std::uint8_t*>(gl::MapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));
    if (!data) {
        gl::BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        // The slot is freed on failure as well, so it can take a new read.
        s.inFlight = false;
        return 2;
    }
    // OpenGL delivers the bottom row first: of 3 rows, row 0 lands in row 2.
    for (int i = 0; i < s.height; ++i)
        std::memcpy(out.pixels.data() + static_cast<std::size_t>(s.height - 1 - i) * row,
                    data + static_cast<std::size_t>(i) * row, row);
    gl::UnmapBuffer(GL_PIXEL_PACK_BUFFER);
    gl::BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    s.inFlight = false;
    s.tag = 0;
    return 1;
}

void FrameReadbackSlots::Reset() {
    for (FrameReadbackSlot& s : slots_) {
        if (s.buffer && gl::Loaded()) {
            GLuint name = s.buffer;
            gl::DeleteBuffers(1, &name);
        }
        s = FrameReadbackSlot{};
    }
}

void FrameReadbackSlots::Release() {
    Reset();
    slots_.clear();
    slots_.shrink_to_fit();
}
