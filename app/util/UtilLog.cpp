/*
 * Formats a line at its full length and passes it to the installed sink or standard output.
 */
#include "app/util/UtilLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {
std::atomic<UtilLogSink> g_sink{nullptr};
}

void SetUtilLogSink(UtilLogSink sink) { g_sink.store(sink); }

void UtilLog(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list copy;
    // The measuring pass uses up its argument list, so the second pass needs its own.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<size_t>(n));
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    va_end(args);
    if (UtilLogSink sink = g_sink.load()) sink(text.c_str());
    else std::fputs(text.c_str(), stdout);
}
