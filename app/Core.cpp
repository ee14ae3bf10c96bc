#include "app/Core.h"

#include <GL/gl.h>
#include <SDL.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/AppBase.h"
#include "app/CoreSDL.h"
#include "app/FramePacer.h"
#include "app/Joystick.h"
#include "app/Keyboard.h"
#include "app/Mouse.h"
#include "app/util/GLColor.h"
#include "app/util/JobSystem.h"
#include "app/util/LogFiles.h"
#include "app/util/RuntimeConfig.h"
#include "app/util/SafeFile.h"
#include "app/util/Timer.h"
#include "app/util/UtilLog.h"
#include "app/util/VecMath.h"
#include "render/Rend.h"
#include "render/TTF.h"
#include "render/Velloc.h"


Core* g_Core = nullptr;

namespace {

constexpr double kPi = 3.14159265358979323846;

void UtilLogToCore(const char* line) {
    if (g_Core) g_Core->Log("%s", line);
    else std::fputs(line, stdout);
}

// The info log's stream on a descriptor of OpenLogFile (close-on-exec, no
// link followed, only a regular file): line-buffered, so that a crash keeps
// everything logged up to it.
std::FILE* InfoLogStream(int fd) {
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "w");
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    std::setvbuf(file, nullptr, _IOLBF, 0);
    return file;
}

std::FILE* OpenInfoLog(const std::string& path) { return InfoLogStream(OpenLogFile(path)); }

template <class T>
void Replace(T*& field, T* value) {
    delete field;
    field = value;
}

template <class T>
void DeleteAndClear(T*& field) {
    delete field;
    field = nullptr;
}

}  // namespace

Core::Core() {
    masterTimer = new Timer();
    masterTimer->Start();
    logToFile = true;
    const std::string path = RuntimeConfig::InfoLogFile();
    infoLogPath = path;
    // The run before this one stays readable (the one a user may want to
    // report): its log moves aside instead of being overwritten.
    // Anything else in its place (a link, whose target stays untouched, a
    // pipe) is set aside the way the settings file's is, and a new log made.
    const LogFileStart start = StartLogFile(path);
    infoLog = InfoLogStream(start.fd);
    if (infoLog) {
        Log("Info log opened: %s\n", path.c_str());
        if (start.keptPrevious) Log("Previous run's info log kept: %s\n", InfoLogPreviousFile(path).c_str());
        if (start.setAside)
            Log("(WW) Info log %s was not a regular file (a link or the like); moved it to %s\n", path.c_str(),
                InfoLogSetAsideFile(path).c_str());
    } else {
        logToFile = false;
        Log("<Error> Core::Core() Error opening info log '%s'\n", path.c_str());
    }
    SetUtilLogSink(&UtilLogToCore);
    Log("Core.Core()\n");
    running = true;
    Rate = CaptureRate = 75.0f;
}

Core::~Core() {
    // The last lines reach standard output whatever came before them, after
    // the count of the lines it did not show.
    stdoutCap.bucket = StdoutCap::kBurstBytes;
    Log("Core.~Core()\n");
    logToFile = false;
    if (infoLog) {
        std::fclose(infoLog);
        infoLog = nullptr;
    }
    if (infoLogDropper.joinable()) infoLogDropper.join();
    DeleteAndClear(app);
    DeleteAndClear(velloc);
    DeleteAndClear(jobSystem);
    DeleteAndClear(drawTimer);
    DeleteAndClear(frameWorkTimer);
    DeleteAndClear(frameTotalTimer);
    DeleteAndClear(sleepTimer);
    DeleteAndClear(updateTimer);
    DeleteAndClear(joystick);
    DeleteAndClear(mouse);
    DeleteAndClear(keyboard);
    DeleteAndClear(rend);
    // The services' last lines (the renderer's among them) still carry the
    // time, on standard output.
    if (g_Core == this) SetUtilLogSink(nullptr);
    DeleteAndClear(masterTimer);
    DeleteAndClear(coreSDL);
}

bool StdoutCap::Admit(double t, std::size_t bytes) {
    if (t > last) {
        bucket = std::min(kBurstBytes, bucket + (t - last) * kBytesPerSecond);
        last = t;
    }
    const double cost = static_cast<double>(bytes) + kLineCost;
    if (bucket < cost) return false;
    bucket -= cost;
    return true;
}

void Core::Log(const char* format, ...) {
    double t = 0.0;
    if (masterTimer) {
        masterTimer->Stop();
        t = masterTimer->elapsed;
    }
    // The message is formatted once, for both outputs: on the stack, or on
    // the heap when longer (no buffer that outlives the call: the log is
    // also written from destructors at exit, after a thread's own objects).
    char shortMessage[512];
    std::vector<char> longMessage;
    const char* message = shortMessage;
    std::va_list args;
    va_start(args, format);
    std::va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(shortMessage, sizeof shortMessage, format, args);
    if (length >= 0 && static_cast<std::size_t>(length) >= sizeof shortMessage) {
        longMessage.resize(static_cast<std::size_t>(length) + 1);
        length = std::vsnprintf(longMessage.data(), longMessage.size(), format, copy);
        message = longMessage.data();
    }
    va_end(copy);
    va_end(args);
    const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
    char prefix[64];
    const int prefixLength = std::max(std::snprintf(prefix, sizeof prefix, "[%16.9f] ", t), 0);

    if (stdoutCap.Admit(t, size + static_cast<std::size_t>(prefixLength))) {
        if (stdoutCap.held > 0) {
            std::printf("%s(WW) %llu lines not shown on standard output; the info log has them\n", prefix,
                        static_cast<unsigned long long>(stdoutCap.held));
            stdoutCap.held = 0;
        }
        std::fwrite(prefix, 1, static_cast<std::size_t>(prefixLength), stdout);
        std::fwrite(message, 1, size, stdout);
    } else {
        ++stdoutCap.held;
    }
    if (logToFile && infoLog) {
        std::fwrite(prefix, 1, static_cast<std::size_t>(prefixLength), infoLog);
        std::fwrite(message, 1, size, infoLog);
        infoLogBytes += static_cast<std::uint64_t>(prefixLength) + size;
    }
    if (logToFile && infoLog && infoLogBytes >= infoLogRollBytes) RollInfoLog(t);
}

std::string Core::InfoLogPreviousFile(const std::string& infoLogPath) {
    return LogFileBeside(infoLogPath, "previous");
}

std::string Core::InfoLogOldFile(const std::string& infoLogPath) { return LogFileBeside(infoLogPath, "old"); }

std::string Core::InfoLogSetAsideFile(const std::string& infoLogPath) { return LogFileSetAside(infoLogPath); }

void Core::RollInfoLog(double t) {
    std::fclose(infoLog);
    // The lines of the roll-over before go first, under a name of their own,
    // and are deleted on a thread of their own: the file system takes tens
    // of milliseconds to delete a file of many MiB (or to flush the new
    // one when a rename replaces it), which the frame that logs the line
    // cannot spare while a flood is handled.
    if (infoLogDropper.joinable()) infoLogDropper.join();
    const std::string old = InfoLogOldFile(infoLogPath);
    const std::string dropped = LogFileBeside(infoLogPath, "dropped");
    if (std::rename(old.c_str(), dropped.c_str()) == 0)
        infoLogDropper = std::thread([dropped] { std::remove(dropped.c_str()); });
    const bool moved = std::rename(infoLogPath.c_str(), old.c_str()) == 0;
    infoLog = OpenInfoLog(infoLogPath);
    infoLogBytes = 0;
    if (!infoLog) {
        logToFile = false;
        std::printf("[%16.9f] <Error> Core::Log() Error reopening info log '%s'\n", t, infoLogPath.c_str());
        return;
    }
    if (moved)
        Log("Info log rolled over at %llu bytes; the lines before are in %s\n",
            static_cast<unsigned long long>(infoLogRollBytes), old.c_str());
}

void Core::ClampRates() {
    auto clamp = [](float& r) {
        // Not a number counts as unset; it would make the frame loop spin.
        if (std::isnan(r)) r = FramePacer::kDefaultRate;
        r = std::clamp(r, 1.0f, 1000.0f);
    };
    clamp(Rate);
    clamp(CaptureRate);
}

bool Core::Init() {
    Log("Core.Init()\n");
    ClampRates();
    Replace(coreSDL, new CoreSDL());
    Replace(mouse, new Mouse());
    Replace(rend, new Rend());
    Replace(joystick, new Joystick());
    Replace(keyboard, new Keyboard());
    Replace(drawTimer, new Timer());
    Replace(frameWorkTimer, new Timer());
    Replace(frameTotalTimer, new Timer());
    Replace(sleepTimer, new Timer());
    Replace(updateTimer, new Timer());
    if (jobSystem) jobSystem->Stop(false);
    Replace(jobSystem, new JobSystem());
    jobSystem->Start(0);
    Replace(velloc, new Velloc());

    AppContext context;
    GetAppContext(context);
    context.app = nullptr;
    AppBase* created = nullptr;
    CreateApplication(created, context);
    Replace(app, created);

    if (!coreSDL->Init()) return false;
    SetLoadingStatus("Preparing renderer", 0.05);
    if (!joystick->Init()) return false;
    SetLoadingStatus("Preparing renderer", 0.1);
    if (!rend->Init()) return false;
    SetLoadingStatus("Preparing application", 0.15);
    if (!velloc->Init()) return false;
    SetLoadingStatus("Preparing application", 0.2);
    if (!app->Init()) return false;
    if (!app->PostInit()) return false;
    ResetTitle();
    return true;
}

void Core::MainLoop() {
    Log("Core.MainLoop()\n");
    mainLoopEntered = true;
    FramePacer pacer(SteadyFrameClock::Instance());
    pacer.Start();
    while (running) {
        const std::int64_t period = pacer.Advance(Rate);
        frameWorkTimer->Start();
        updateTimer->Start();
        if (masterTimer) masterTimer->Stop();

        if (jobSystem) jobSystem->RunMainThreadCallbacks(128);
        if (app && masterTimer) app->Update(masterTimer->elapsed);
        if (jobSystem) jobSystem->RunMainThreadCallbacks(128);
        if (velloc) velloc->Update();
        if (coreSDL) coreSDL->PollEvents();
        if (joystick) joystick->Poll();
        if (!loading && velloc) {
            if ((mouse && mouse->AnyButtonDown()) || velloc->DragActive || velloc->Mode != 0) {
                velloc->MouseProcessing();
                velloc->WindowFrameMouseProcessing();
            } else {
                velloc->ExpireNotifications();
            }
        }
        updateTimer->Stop();

        drawTimer->Start();
        if (loading) DrawLoadingScreen();
        else if (rend && rend->enabled) rend->DrawFrame();
        drawTimer->Stop();

        frameWorkTimer->Stop();
        sleepTimer->elapsed = 0.0;
        pacer.Pace(period, sleepTimer);
        frameTotalTimer->CopyElapsed(*frameWorkTimer);
        frameTotalTimer->Accumulate(*sleepTimer);
    }
}

void Core::Destroy() {
    // The shut-down's lines reach standard output whatever came before.
    stdoutCap.bucket = StdoutCap::kBurstBytes;
    Log("Core.Destroy()\n");
    if (jobSystem) {
        jobSystem->Stop(false);
        jobSystem->RunMainThreadCallbacks(0);
    }
    if (app) {
        app->Release();
        app->SaveConfig();
    }
    if (velloc) velloc->SaveWindowState(RuntimeConfig::WindowStateFile());
    if (rend) rend->Destroy();
    if (velloc) velloc->Destroy();
    if (coreSDL) coreSDL->Destroy();
    if (joystick) joystick->Destroy();
    DeleteAndClear(app);
    DeleteAndClear(rend);
    DeleteAndClear(velloc);
    DeleteAndClear(jobSystem);
    DeleteAndClear(keyboard);
    DeleteAndClear(mouse);
    DeleteAndClear(joystick);
    DeleteAndClear(coreSDL);
    DeleteAndClear(drawTimer);
    DeleteAndClear(frameWorkTimer);
    DeleteAndClear(frameTotalTimer);
    DeleteAndClear(sleepTimer);
    DeleteAndClear(updateTimer);
}

void Core::SetTitle(const std::string& text) {
    title = text.empty() ? "Velloc" : text;
    if (coreSDL && coreSDL->window) SDL_SetWindowTitle(coreSDL->window, title.c_str());
}

void Core::ResetTitle() {
    loading = false;
    loadingText.clear();
    shownProgress = 0.0;
    targetProgress = 0.0;
    if (coreSDL && coreSDL->window) SDL_SetWindowTitle(coreSDL->window, title.c_str());
}

void Core::SetLoadingStatus(const std::string& text, double fraction) {
    loadingText = text;
    targetProgress = std::clamp(fraction, 0.0, 1.0);
    if (!loading) {
        loading = true;
        shownProgress = targetProgress;
    }
    if (!mainLoopEntered) DrawLoadingScreen();
}

bool Core::IsLoadingSettled() const { return !loading || shownProgress + 0.0001 >= targetProgress; }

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

void Core::DrawArc(const GLColor* colour, int segmentsPerTurn, double cx, double cy, double innerRadius,
                   double outerRadius, double startAngle, double sweep) {
    if (innerRadius >= outerRadius || sweep <= 0) return;
    if (!rend || !rend->Begin()) return;
    const int segments =
        std::max(6, static_cast<int>(std::ceil(std::fabs(sweep) / (2 * kPi) * segmentsPerTurn)));
    std::vector<Point2F> points;
    points.reserve(static_cast<std::size_t>(segments) * 6);
    auto at = [&](double radius, double angle) {
        return Point2F{static_cast<float>(cx + radius * std::cos(angle)),
                       static_cast<float>(cy + radius * std::sin(angle))};
    };
    for (int i = 0; i < segments; ++i) {
        const double a0 = startAngle + sweep * i / segments;
        const double a1 = startAngle + sweep * (i + 1) / segments;
        const Point2F i0 = at(innerRadius, a0), o0 = at(outerRadius, a0);
        const Point2F i1 = at(innerRadius, a1), o1 = at(outerRadius, a1);
        points.insert(points.end(), {i0, o0, o1, i0, o1, i1});
    }
    rend->DrawTriangles(points, colour);
    rend->End();
}

void Core::DrawLoadingScreen() {
    if (!loading || !coreSDL || !coreSDL->window) return;
    shownProgress = std::min(shownProgress + 0.006, targetProgress);

    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) {
            running = false;
            return;
        }
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            coreSDL->width = event.window.data1;
            coreSDL->height = event.window.data2;
        }
    }

    const int percent = static_cast<int>(std::lround(std::clamp(shownProgress, 0.0, 1.0) * 100));
    const std::string text = loadingText.empty() ? "Loading" : loadingText;
    char windowTitle[256];
    std::snprintf(windowTitle, sizeof windowTitle, "Velloc - %s %d%%", text.c_str(), percent);
    SDL_SetWindowTitle(coreSDL->window, windowTitle);

    const int w = std::max(coreSDL->width, 1), h = std::max(coreSDL->height, 1);
    const double m = std::min(w, h);
    const double R = 2.0 / std::max(w, h) * std::clamp(0.18 * m, 48.0, 260.0);
    const double W = 2.0 / w * std::clamp(0.54 * m, 180.0, 700.0);
    const double H = 2.0 / h * std::clamp(0.022 * m, 7.0, 20.0);
    const double sweep = std::max(2 * kPi * shownProgress, 0.7539822368615503);
    const double a = 1.7 * (SDL_GetTicks() / 1000.0 + (masterTimer ? masterTimer->elapsed : 0.0)) - kPi / 2;

    if (rend) rend->Flush();
    glViewport(0, 0, w, h);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glClearColor(0.02f, 0.03f, 0.05f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glGetError();  // a core context knows no 2D texturing switch

    if (rend && rend->Begin()) {
        const GLColor disc(0.04f, 0.06f, 0.1f, 0.96f);
        std::vector<Point2F> fan;
        fan.reserve(80 * 3);
        for (int i = 0; i < 80; ++i) {
            const double a0 = 2 * kPi * i / 80, a1 = 2 * kPi * (i + 1) / 80;
            fan.push_back({0.0f, 0.0f});
            fan.push_back({static_cast<float>(0.92 * R * std::cos(a0)), static_cast<float>(0.92 * R * std::sin(a0))});
            fan.push_back({static_cast<float>(0.92 * R * std::cos(a1)), static_cast<float>(0.92 * R * std::sin(a1))});
        }
        rend->DrawTriangles(fan, &disc);
        rend->End();
    }
    const GLColor arc(0.2f, 0.74f, 1.0f, 0.95f);
    DrawArc(&arc, 96, 0, 0, 0.62 * R, 0.92 * R, a, sweep);
    const GLColor head(1.0f, 1.0f, 1.0f, 0.92f);
    DrawArc(&head, 48, 0, 0, 0.58 * R, 0.66 * R, a + sweep - 0.22, 0.28);

    if (rend) {
        const float left = static_cast<float>(-W / 2), right = static_cast<float>(W / 2);
        const float top = -0.36f, bottom = static_cast<float>(-0.36 - H);
        const GLColor track(0.1f, 0.12f, 0.18f, 0.94f), fill(0.18f, 0.78f, 1.0f, 0.96f),
            highlight(1.0f, 1.0f, 1.0f, 0.18f);
        if (rend->Begin()) {
            rend->DrawQuad(&track, left, top, right, bottom);
            rend->End();
        }
        if (rend->Begin()) {
            rend->DrawQuad(&fill, left, top, static_cast<float>(shownProgress * W - W / 2), bottom);
            rend->End();
        }
        if (rend->Begin()) {
            rend->DrawQuad(&highlight, left, top, right, static_cast<float>(-0.36 - 0.14 * H));
            rend->End();
        }
    }
    if (rend && rend->ttf) {
        const int big = std::clamp(static_cast<int>(std::lround(0.028 * m)), 18, 34);
        const int small = std::clamp(static_cast<int>(std::lround(0.02 * m)), 14, 24);
        const GLColor c1(0.96f, 0.97f, 1.0f, 0.96f), c2(0.88f, 0.92f, 0.98f, 0.92f), c3(0.94f, 0.97f, 1.0f, 0.95f);
        char percentText[16];
        std::snprintf(percentText, sizeof percentText, "%d%%", percent);
        rend->ttf->DrawText("Velloc", big, &c1, -0.6f, 0.18f);
        rend->ttf->DrawText(text.c_str(), small, &c2, -0.6f, 0.1f);
        rend->ttf->DrawText(percentText, small, &c3, 0.2f, 0.1f);
    }
    if (rend) rend->EndFrame();
    if (coreSDL->doubleBuffered) coreSDL->SwapWindow();
    else glFinish();
}
