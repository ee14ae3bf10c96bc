// Program entry of QuenmarLinux and quenmar-static.
#include "app/Core.h"

int main(int, char**) {
    Core* core = new Core();
    g_Core = core;
    core->SetTitle("QuenmarLinux");
    delete core;
    return 0;
}
