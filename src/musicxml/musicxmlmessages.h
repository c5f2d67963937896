// Where the MusicXML reader sends what the user must see. The program
// connects it to a message box; tests and the command-line tool collect.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace musicxml {

class message_sink {
public:
    virtual ~message_sink() = default;
    // One message for a box with this caption (such as "MusicXML load").
    virtual void message(const std::string& caption, const std::string& text) = 0;
};

// Keeps every message in order.
class message_list : public message_sink {
public:
    struct entry {
        std::string caption;
        std::string text;
    };
    void message(const std::string& caption, const std::string& text) override {
        entries.push_back({caption, text});
    }
    std::vector<entry> entries;
};

}  // namespace musicxml
