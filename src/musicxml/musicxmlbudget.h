// The memory a load may spend on records, so that a small file of many
// tiny elements cannot make the reader ask for more than the machine has.
// Set by the load in progress on its own thread; the reader charges every
// record it adds to a list.
#pragma once

#include <cstddef>

namespace musicxml {

struct read_budget {
    std::size_t left;
    bool exhausted = false;

    static thread_local read_budget* current;

    // Installs a budget for the reading done in this scope.
    struct scope {
        explicit scope(read_budget& b) : previous(current) { current = &b; }
        ~scope() { current = previous; }
        scope(const scope&) = delete;
        scope& operator=(const scope&) = delete;
        read_budget* previous;
    };
};

}  // namespace musicxml
