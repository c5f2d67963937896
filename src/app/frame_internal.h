// Small helpers shared by the frame's source files.
#pragma once

#include <string>

#include <wx/filename.h>
#include <wx/string.h>

namespace cantorello::frame_detail {

inline wxString wx(const std::string &s) { return wxString::FromUTF8(s); }

inline bool readable(const std::string &path) {
    return !path.empty() && wxFileName::FileExists(wx(path)) && wxFileName::IsFileReadable(wx(path));
}

// Raises the frame's edit mode for the life of a dialog or a jump, so that
// keys typed meanwhile do not reach the script.
class EditModeRaised {
public:
    explicit EditModeRaised(bool &editMode) : editMode_(editMode), before_(editMode) {
        editMode_ = true;
    }
    ~EditModeRaised() { editMode_ = before_; }  // as the Edit item left it
    EditModeRaised(const EditModeRaised &) = delete;
    EditModeRaised &operator=(const EditModeRaised &) = delete;

private:
    bool &editMode_;
    bool before_;
};

}  // namespace cantorello::frame_detail
