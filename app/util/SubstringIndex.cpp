/*
 * Builds a suffix automaton byte by byte and answers lookups by walking it from the root. States
 * and edges live in two vectors and refer to each other by index, so growth of the vectors breaks
 * no reference; each state's edges form a linked list. Adding a text extends the automaton and
 * splits a state whenever its shorter words need different links from its longer ones. A lookup
 * changes nothing and follows one edge per byte.
 */
#include "app/util/SubstringIndex.h"

void SubstringIndex::Clear() {
    states_.clear();
    edges_.clear();
    // State 0 is the root, where every Add and Contains starts, so it must exist even when no text
    // does. Its link of -1 ends the walks along the links.
    states_.push_back(State{0, -1, -1});
    any_ = false;
}

void SubstringIndex::Reserve(std::size_t bytes) {
    // A suffix automaton of n bytes has at most 2n states and 3n steps.
    states_.reserve(2 * bytes + 1);
    edges_.reserve(3 * bytes);
}

std::int32_t SubstringIndex::Target(std::int32_t state, unsigned char byte) const {
    for (std::int32_t e = states_[static_cast<std::size_t>(state)].edges; e >= 0;
         e = edges_[static_cast<std::size_t>(e)].next)
        if (edges_[static_cast<std::size_t>(e)].byte == byte) return edges_[static_cast<std::size_t>(e)].target;
    return -1;
}

// Redirects the edge for this byte if the state has one, else puts a new edge at the head of its
// list. A state thus never holds two edges for one byte.
void SubstringIndex::SetTarget(std::int32_t state, unsigned char byte, std::int32_t target) {
    State& s = states_[static_cast<std::size_t>(state)];
    for (std::int32_t e = s.edges; e >= 0; e = edges_[static_cast<std::size_t>(e)].next)
        if (edges_[static_cast<std::size_t>(e)].byte == byte) {
            edges_[static_cast<std::size_t>(e)].target = target;
            return;
        }
    edges_.push_back(Edge{target, s.edges, byte});
    s.edges = static_cast<std::int32_t>(edges_.size() - 1);
}

std::int32_t SubstringIndex::NewState(std::int32_t length, std::int32_t link) {
    states_.push_back(State{length, link, -1});
    return static_cast<std::int32_t>(states_.size() - 1);
}

// The copy gets the link and all the outgoing edges of the original, since its shorter words can
// be continued in the same ways. Redirecting the incoming edges and the original's link is left to
// the caller.
std::int32_t SubstringIndex::Clone(std::int32_t of, std::int32_t length) {
    const std::int32_t clone = NewState(length, states_[static_cast<std::size_t>(of)].link);
    for (std::int32_t e = states_[static_cast<std::size_t>(of)].edges; e >= 0;
         e = edges_[static_cast<std::size_t>(e)].next) {
        const Edge edge = edges_[static_cast<std::size_t>(e)];
        edges_.push_back(Edge{edge.target, states_[static_cast<std::size_t>(clone)].edges, edge.byte});
        states_[static_cast<std::size_t>(clone)].edges = static_cast<std::int32_t>(edges_.size() - 1);
    }
    return clone;
}

// Each text is added from the root on, so that no word runs from one text
// into the next; a step that the automaton already has is taken (split off
// when it stands for longer words) instead of made again.
void SubstringIndex::Add(std::string_view text) {
    any_ = true;
    std::int32_t last = 0;
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const std::int32_t lastLength = states_[static_cast<std::size_t>(last)].length;
        const std::int32_t existing = Target(last, c);
        if (existing >= 0) {
            if (states_[static_cast<std::size_t>(existing)].length == lastLength + 1) {
                last = existing;
                continue;
            }
            // The state reached also stands for longer words, which this text hasn't shown. After
            // "ab", adding "b" finds state 2 of length 2 from the root; a clone of length 1 takes
            // over the root's edge and becomes the link of state 2.
            const std::int32_t clone = Clone(existing, lastLength + 1);
            states_[static_cast<std::size_t>(existing)].link = clone;
            for (std::int32_t p = last; p >= 0 && Target(p, c) == existing;
                 p = states_[static_cast<std::size_t>(p)].link)
                SetTarget(p, c, clone);
            last = clone;
            continue;
        }
        const std::int32_t cur = NewState(lastLength + 1, 0);
        std::int32_t p = last;
        // Every suffix of the text so far that lacks this byte gets an edge to the new state. The
        // walk stops at the first that has one, as all shorter suffixes then have it too.
        while (p >= 0 && Target(p, c) < 0) {
            SetTarget(p, c, cur);
            p = states_[static_cast<std::size_t>(p)].link;
        }
        if (p >= 0) {
            const std::int32_t q = Target(p, c);
            if (states_[static_cast<std::size_t>(q)].length == states_[static_cast<std::size_t>(p)].length + 1) {
                states_[static_cast<std::size_t>(cur)].link = q;
            } else {
                // In "abb" the second b finds the root's edge leading to the state of "ab", length
                // 2 instead of 1. The clone of length 1 stands for "b" alone, and both "ab" and
                // "abb" link to it.
                const std::int32_t clone = Clone(q, states_[static_cast<std::size_t>(p)].length + 1);
                for (; p >= 0 && Target(p, c) == q; p = states_[static_cast<std::size_t>(p)].link)
                    SetTarget(p, c, clone);
                states_[static_cast<std::size_t>(q)].link = clone;
                states_[static_cast<std::size_t>(cur)].link = clone;
            }
        }
        last = cur;
    }
}

bool SubstringIndex::Contains(std::string_view word) const {
    // The root alone would accept the empty word, so an index without texts is answered here.
    if (!any_) return false;
    std::int32_t state = 0;
    for (const char ch : word) {
        state = Target(state, static_cast<unsigned char>(ch));
        if (state < 0) return false;
    }
    // No end mark is needed: every path from the root spells a part of some added text.
    return true;
}
