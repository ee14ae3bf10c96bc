// The one core object: owns the framework's services, drives a run and
// writes the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "app/util/LogFiles.h"

class AppBase;

// The rate at which the log reaches standard output, which a desktop session
// writes to its journal: a server that floods the lobby must not flood that
// too. A bucket of bytes that fills at kBytesPerSecond up to kBurstBytes
// (a login's burst of users and battles passes whole); each line costs its
// bytes and kLineCost more. A line that finds too little in the bucket is
// not written and counted instead.
struct StdoutCap {
    static constexpr double kBytesPerSecond = 64.0 * 1024;
    static constexpr double kBurstBytes = 1024.0 * 1024;
    static constexpr double kLineCost = 128;

    // Whether a line of that many bytes, logged at t seconds, is written;
    // takes its cost from the bucket when it is.
    bool Admit(double t, std::size_t bytes);

    double bucket = kBurstBytes;
    double last = 0;
    // Lines not written since the last notice.
    std::uint64_t held = 0;
};

class CoreSDL;
class JobSystem;
class Joystick;
class Keyboard;
class Mouse;
class Rend;
class Timer;
class Velloc;
struct AppContext;
struct GLColor;

class Core {
public:
    Core();
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    bool Init();
    void MainLoop();
    void Destroy();

    // printf-style; "[%16.9f] " with the master timer's seconds, then the
    // message, to standard output and, while it is open, to the info log.
    // Standard output takes lines at a bounded rate (see StdoutCap): the
    // lines past it are counted, and the next line that passes is preceded
    // by "N lines not shown on standard output; the info log has them".
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void ClampRates();
    // Moves the info log's lines so far to InfoLogOldFile and starts it anew.
    void RollInfoLog(double t);
    // Beside the info log "infolog.txt": "infolog.previous.txt", the log of
    // the run before this one (kept at start), and "infolog.old.txt", the
    // lines of this run before its latest roll-over.
    static std::string InfoLogPreviousFile(const std::string& infoLogPath);
    static std::string InfoLogOldFile(const std::string& infoLogPath);
    // "infolog.txt.bad": where a link (or anything else but a regular file)
    // found in the info log's place at start is moved.
    static std::string InfoLogSetAsideFile(const std::string& infoLogPath);
    void SetTitle(const std::string& text);
    void ResetTitle();
    void SetLoadingStatus(const std::string& text, double fraction);
    void DrawLoadingScreen();
    bool IsLoadingSettled() const;
    void GetAppContext(AppContext& out) const;
    void DrawArc(const GLColor* colour, int segmentsPerTurn, double cx, double cy, double innerRadius,
                 double outerRadius, double startAngle, double sweep);

    // Fields, in the order of the core's data model. Pointers own their object.
    bool running = false;
    bool logToFile = true;
    CoreSDL* coreSDL = nullptr;
    Timer* masterTimer = nullptr;
    float Rate = 75.0f;
    float CaptureRate = 75.0f;
    std::FILE* infoLog = nullptr;
    StdoutCap stdoutCap;
    // The info log's file, the bytes written to it since it was opened, and
    // the size at which it rolls over (its lines so far then move to
    // InfoLogOldFile and a new file starts, so a flood of lines never fills
    // the disk).
    std::string infoLogPath;
    std::uint64_t infoLogBytes = 0;
    std::uint64_t infoLogRollBytes = kInfoLogRollBytes;
    static constexpr std::uint64_t kInfoLogRollBytes = kLogRollBytes;
    // Deletes the lines a roll-over drops (see RollInfoLog); joined at the
    // next roll-over and at the end.
    std::thread infoLogDropper;
    Rend* rend = nullptr;
    Keyboard* keyboard = nullptr;
    Mouse* mouse = nullptr;
    Joystick* joystick = nullptr;
    Timer* drawTimer = nullptr;
    Timer* frameWorkTimer = nullptr;
    Timer* frameTotalTimer = nullptr;
    Timer* sleepTimer = nullptr;
    Timer* updateTimer = nullptr;
    JobSystem* jobSystem = nullptr;
    Velloc* velloc = nullptr;
    AppBase* app = nullptr;
    bool loading = false;
    std::string title = "Velloc";
    std::string loadingText;
    double shownProgress = 0.0;
    double targetProgress = 0.0;
    bool mainLoopEntered = false;
};

// The global core pointer: set by the program entry right after the core is
// constructed, never cleared. Every user checks it (and the member it needs).
extern Core* g_Core;
