/*
 * Opens the joystick device and, on each Poll, drains its queued events into the axis and button
 * arrays, which then hold the latest state. Init sizes those arrays and Destroy empties them, so
 * indexes are valid only in between.
 */
#include "app/Joystick.h"

#include <fcntl.h>
#include <linux/joystick.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "app/Core.h"

// Poll reads the kernel's records straight into Event, so the sizes must agree.
static_assert(sizeof(Joystick::Event) == sizeof(js_event));

Joystick::Joystick(std::string devicePath) : devicePath_(std::move(devicePath)) {
    if (g_Core) g_Core->Log("Joystick.Joystick()\n");
}

Joystick::~Joystick() {
    if (device >= 0) ::close(device);
}

bool Joystick::Init() {
    if (g_Core) g_Core->Log("Joystick.Init()\n");
    name.clear();
    // A repeated Init would otherwise leak the earlier descriptor.
    if (device >= 0) ::close(device);
    device = ::open(devicePath_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (device < 0) {
        if (g_Core) g_Core->Log("<Error> Joystick.Init()->open(\"%s\", O_RDONLY))\n", devicePath_.c_str());
    } else {
        unsigned char count = 0;
        // If the query fails, the count stays as it was, at first 8 axes.
        if (::ioctl(device, JSIOCGAXES, &count) == 0) axisCount = count;
        if (::ioctl(device, JSIOCGBUTTONS, &count) == 0) buttonCount = count;
        char buffer[80] = {};
        if (::ioctl(device, JSIOCGNAME(sizeof buffer), buffer) >= 0) {
            buffer[sizeof buffer - 1] = '\0';
            name = buffer;
        }
        if (g_Core)
            g_Core->Log("Joystick Found: %s: %d Axes, %d Button\n", name.c_str(), axisCount, buttonCount);
    }
    // Sized without a device too, so readers find controls at rest.
    axes.assign(static_cast<std::size_t>(axisCount), 0.0f);
    buttons.assign(static_cast<std::size_t>(buttonCount), 0);
    return true;
}

void Joystick::Poll() {
    if (device < 0) return;
    for (;;) {
        const ssize_t n = ::read(device, &event, sizeof event);
        if (n < 0 && errno == EINTR) continue;
        // An empty queue makes the non-blocking read fail, which ends the loop.
        if (n != static_cast<ssize_t>(sizeof event)) break;
        // The driver flags its report of the starting state this way; skipping it leaves controls
        // at 0 until they change.
        if (event.type & JS_EVENT_INIT) continue;
        if (event.type == JS_EVENT_BUTTON) {
            if (event.number < buttons.size()) buttons[event.number] = event.value ? 1 : 0;
        } else if (event.type == JS_EVENT_AXIS) {
            // Scales to about -1 to 1: 32767 gives 1.0.
            if (event.number < axes.size()) axes[event.number] = static_cast<float>(event.value) / 32767.0f;
        }
    }
}

void Joystick::Destroy() {
    if (g_Core) g_Core->Log("Joystick.Destroy()\n");
    if (device >= 0) ::close(device);
    // Keeps the destructor from closing the descriptor twice and makes Poll return at once.
    device = -1;
    name.clear();
    axes.clear();
    buttons.clear();
}
