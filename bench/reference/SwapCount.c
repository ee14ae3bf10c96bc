/* Counts the frames a program presents, for measuring programs from outside
 * (side-by-side.sh): put into a program with
 *   LD_PRELOAD=.../libswap_count.so QUENMAR_SWAP_COUNT_FILE=<file>
 * it counts every SDL_GL_SwapWindow and hands it on to SDL. The count is an
 * unsigned 64-bit number in the file's first 8 bytes, written through a
 * shared mapping: a reader sees it at any moment, at no cost to the frame. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

typedef struct SDL_Window SDL_Window;

static volatile uint64_t* count_slot(void) {
    static volatile uint64_t* slot;
    static int tried;
    if (!tried) {
        tried = 1;
        const char* path = getenv("QUENMAR_SWAP_COUNT_FILE");
        if (path && *path) {
            int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd >= 0) {
                if (ftruncate(fd, 8) == 0) {
                    void* map = mmap(NULL, 8, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                    if (map != MAP_FAILED) slot = (volatile uint64_t*)map;
                }
                close(fd);
            }
        }
    }
    return slot;
}

void SDL_GL_SwapWindow(SDL_Window* window) {
    static void (*real)(SDL_Window*);
    if (!real) real = (void (*)(SDL_Window*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    volatile uint64_t* slot = count_slot();
    if (slot) __atomic_add_fetch(slot, 1, __ATOMIC_RELAXED);
    if (real) real(window);
}
