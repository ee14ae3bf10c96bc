// Small text functions for the progress lines of download tools.
#pragma once

#include <functional>
#include <string>

// The percentage written right before the first "%" of the text (digits and
// dots), clamped to 0..100 and truncated; -1 when there is none.
int ParseProgressPercent(const std::string& text);

// The line without control characters (TAB stays) and without surrounding
// blanks and TABs.
std::string CleanProgressLine(std::string line);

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
