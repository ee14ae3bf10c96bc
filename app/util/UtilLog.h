// Where the utilities' log lines go. The utilities do not know the core
// object: the program core installs its log here once it exists. Until then
// (and in tools and tests) the lines go to standard output.
#pragma once

using UtilLogSink = void (*)(const char* line);

// Installs the sink (null restores standard output). Call before worker
// threads start.
void SetUtilLogSink(UtilLogSink sink);
// Formats and hands the text to the sink.
void UtilLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
