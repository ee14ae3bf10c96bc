// A set of texts that answers whether a word occurs inside any of them, in
// time linear in the word's length: a suffix automaton over all the texts,
// built in time linear in their total length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class SubstringIndex {
public:
    SubstringIndex() { Clear(); }

    // Forgets every text; the storage is kept for the next ones.
    void Clear();
    // Room for texts of this many bytes in all, made at once.
    void Reserve(std::size_t bytes);
    void Add(std::string_view text);
    // Whether word is a part of a text added; the empty word is part of any
    // text, so it is found once a text was added.
    bool Contains(std::string_view word) const;

private:
    struct State {
        std::int32_t length;  // of the longest word that ends in this state
        std::int32_t link;    // the state of its longest suffix of another class; -1 at the root
        std::int32_t edges;   // first edge, -1 for none
    };
    struct Edge {
        std::int32_t target;
        std::int32_t next;  // the state's next edge, -1 for none
        unsigned char byte;
    };

    std::int32_t Target(std::int32_t state, unsigned char byte) const;
    void SetTarget(std::int32_t state, unsigned char byte, std::int32_t target);
    std::int32_t NewState(std::int32_t length, std::int32_t link);
    std::int32_t Clone(std::int32_t of, std::int32_t length);

    std::vector<State> states_;
    std::vector<Edge> edges_;
    bool any_ = false;
};
