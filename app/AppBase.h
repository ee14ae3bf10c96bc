// The application interface that the framework drives, and the record of
// framework services handed to the application when it is created.
#pragma once

#include <string>

class AppBase;
class Core;
class CoreSDL;
class JobSystem;
class Joystick;
class Keyboard;
class Mouse;
class Rend;
class Velloc;

// Non-owning pointers to the framework's services.
struct AppContext {
    Core* core = nullptr;
    CoreSDL* coreSDL = nullptr;
    Rend* rend = nullptr;
    Mouse* mouse = nullptr;
    Keyboard* keyboard = nullptr;
    Joystick* joystick = nullptr;
    Velloc* velloc = nullptr;
    JobSystem* jobSystem = nullptr;
    AppBase* app = nullptr;
};

class AppBase {
public:
    virtual ~AppBase() = default;

    virtual void SetContext(const AppContext& context) = 0;
    virtual AppContext GetContext() const = 0;
    virtual bool Init() = 0;
    // Runs after Init; the default has nothing to do.
    virtual bool PostInit() { return true; }
    // Runs at shut-down before SaveConfig; the default has nothing to do.
    virtual void Release() {}
    virtual bool LoadConfig() = 0;
    virtual bool SaveConfig() = 0;
    virtual bool SaveProject(const std::string& project, std::string* error) = 0;
    virtual bool Autosave(std::string* error) = 0;
    virtual bool LoadProject(const std::string& project, std::string* error) = 0;
    // Once per frame with the master timer's seconds.
    virtual void Update(double seconds) = 0;
    // A key press offered by the keyboard dispatch; true when handled.
    virtual bool KeyPressed(int key, bool shift, bool ctrl, bool alt, bool repeat) = 0;
    virtual std::string ProjectPath() const = 0;
};

// The application factory: Core::Init calls it once with the services.
void CreateApplication(AppBase*& out, const AppContext& context);
