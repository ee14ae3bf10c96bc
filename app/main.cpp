// Program entry of QuenmarLinux and quenmar-static.
#include <cstdio>

int main(int, char**) {
    std::printf("QuenmarLinux %s\n", QUENMAR_VERSION);
    return 0;
}
