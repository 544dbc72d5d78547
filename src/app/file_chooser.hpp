#pragma once
// Choosing the MP file and the ZELM file. The dialog asks through this seam, so that tests can
// answer in place of the desktop's file dialog.

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace zelm::app {

struct FileRequest {
    enum class Mode { open, save };
    Mode mode = Mode::open;
    QString filter;         // one entry: the shown text, with the pattern in parentheses
    QString defaultSuffix;  // appended (after a '.') to a typed name that has no extension
    bool confirmOverwrite = true;
    QString folder;  // where the dialog opens
};

// The chosen full path, or nothing when the user cancelled.
using FileChooser = std::function<std::optional<QString>(QWidget* owner, const FileRequest& request)>;

// The desktop's file dialog. An open request accepts a name that does not exist yet: whether the
// file can be read is found out when the conversion opens it.
[[nodiscard]] FileChooser platformFileChooser();

}  // namespace zelm::app
