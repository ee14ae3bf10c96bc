// Small text functions for the progress lines of download tools.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The percentage written right before the first "%" of the text (digits and
// dots), clamped to 0..100 and truncated; -1 when there is none.
int ParseProgressPercent(const std::string& text);

// The percentage that ends a job's progress text ("map download X: 45%",
// "stopped at 45%"): the last word of the text, when it is a number followed
// by "%", read as ParseProgressPercent reads it; -1 otherwise. A "%" inside
// the name of what is downloaded ("Big%20Map") is not taken for it.
int TrailingProgressPercent(const std::string& text);

// The line without control characters (TAB stays) and without surrounding
// blanks and TABs.
std::string CleanProgressLine(std::string line);

// A tool's output as lines for a log: cut at every carriage return and line
// feed, each cleaned (CleanProgressLine) and at most maxBytes long, empty
// ones dropped; a tool's error line that shares its line with the progress
// meter it redrew ("######  24.0%curl: (18) transfer closed ...") starts a
// line of its own, and of the meter's redraws (pieces with a percentage)
// only the last is kept. At most maxLines lines: beyond them, the first
// half and the last half.
std::vector<std::string> ToolOutputLines(const std::string& output, std::size_t maxLines, std::size_t maxBytes);

// Cuts a tool's output, as it arrives, into pieces ended by a carriage
// return or a line feed (a progress bar redraws itself after a carriage
// return). Each piece is cleaned; empty pieces are dropped.
class ProgressPieceSplitter {
public:
    using Handler = std::function<void(const std::string& piece)>;
    void Feed(const char* data, size_t size, const Handler& handler);
    // The rest that no terminator ended.
    void Finish(const Handler& handler);

private:
    std::string pending_;
};
