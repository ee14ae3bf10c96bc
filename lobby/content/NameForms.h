// The normalised and version forms of a name compared with a key already in
// that form, a character at a time, without building the form: most
// candidates differ in their first characters.
#pragma once

#include <string_view>

namespace springlobby {

// The characters of a text's normalised form (NormalizeContentName), one at
// a time (-1 at the end).
class NormalCursor {
public:
    explicit NormalCursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}
    int Next() {
        while (p_ < end_) {
            const char c = *p_++;
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return c;
            if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
        }
        return -1;
    }

private:
    const char* p_;
    const char* end_;
};

// The characters of a text's version form (the normalised form without each
// "v" directly before a digit), one at a time (-1 at the end).
class VersionCursor {
public:
    explicit VersionCursor(std::string_view text) : normal_(text), ahead_(normal_.Next()) {}
    int Next() {
        while (ahead_ != -1) {
            const int c = ahead_;
            ahead_ = normal_.Next();
            if (c == 'v' && ahead_ >= '0' && ahead_ <= '9') continue;
            return c;
        }
        return -1;
    }

private:
    NormalCursor normal_;
    int ahead_;
};

// Whether a text's form equals a key already in that form.
template <class Cursor>
bool FormEquals(std::string_view text, std::string_view key) {
    Cursor cursor(text);
    for (const char k : key)
        if (cursor.Next() != k) return false;
    return cursor.Next() == -1;
}

// Whether a text's normalised form equals a normalised key.
inline bool NormalEquals(std::string_view text, std::string_view normalKey) {
    return FormEquals<NormalCursor>(text, normalKey);
}

}  // namespace springlobby
