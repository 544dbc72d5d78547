#pragma once
// The About box (dialog 100): program name and version, one line about the program, OK.

#include <QDialog>

namespace zelm::app {

class CAboutDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* owner);
};

}  // namespace zelm::app
