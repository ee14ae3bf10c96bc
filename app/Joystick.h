// Reads the Linux joystick device without blocking and keeps the latest
// axis and button values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Joystick {
public:
    // devicePath: the joystick device; the default is the first joystick.
    explicit Joystick(std::string devicePath = "/dev/input/js0");
    ~Joystick();
    Joystick(const Joystick&) = delete;
    Joystick& operator=(const Joystick&) = delete;

    bool Init();  // always true; without a device Poll does nothing
    void Poll();
    void Destroy();

    // One event of the Linux joystick interface.
    struct Event {
        std::uint32_t time;
        std::int16_t value;
        std::uint8_t type;
        std::uint8_t number;
    };

    int device = -1;
    std::string name;
    int axisCount = 8;
    std::vector<float> axes;
    int buttonCount = 12;
    std::vector<std::uint8_t> buttons;
    Event event{};

private:
    std::string devicePath_;
};
