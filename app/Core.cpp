#include "app/Core.h"

#include <cstdarg>

#include "app/AppBase.h"

Core* g_Core = nullptr;

Core::Core() {
    logToFile = true;
    Log("Core.Core()\n");
    running = true;
    Rate = CaptureRate = 75.0f;
}

Core::~Core() {
    Log("Core.~Core()\n");
    logToFile = false;
    if (infoLog) {
        std::fclose(infoLog);
        infoLog = nullptr;
    }
}

void Core::Log(const char* format, ...) {
    double t = 0.0;
    std::va_list args;
    va_start(args, format);
    std::va_list copy;
    va_copy(copy, args);
    std::printf("[%16.9f] ", t);
    std::vprintf(format, args);
    if (logToFile && infoLog) {
        std::fprintf(infoLog, "[%16.9f] ", t);
        std::vfprintf(infoLog, format, copy);
    }
    va_end(copy);
    va_end(args);
}

void Core::ClampRates() {
    auto clamp = [](float& r) {
        if (r < 1.0f) r = 1.0f;
        if (r > 1000.0f) r = 1000.0f;
    };
    clamp(Rate);
    clamp(CaptureRate);
}

void Core::SetTitle(const std::string& text) {
    title = text.empty() ? "Velloc" : text;
}

void Core::GetAppContext(AppContext& out) const {
    out.core = const_cast<Core*>(this);
    out.coreSDL = coreSDL;
    out.rend = rend;
    out.mouse = mouse;
    out.keyboard = keyboard;
    out.joystick = joystick;
    out.velloc = velloc;
    out.jobSystem = jobSystem;
    out.app = app;
}
