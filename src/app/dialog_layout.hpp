#pragma once
// Builds the program's dialogs from their layouts in dialog units (see dialog_units.hpp).

#include <QFont>
#include <QString>

#include "app/dialog_units.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace zelm::app {

// The font of every dialog: the desktop's own sans-serif family at the 8 points of the layouts.
[[nodiscard]] QFont dialogFont();

[[nodiscard]] DialogBaseUnits dialogBaseUnits(const QFont& font);

// Places the controls of one dialog. Every control gets its control number as object name, so tests
// and accessibility tools find it by the number its layout gives it; static texts have none.
class DialogLayout {
public:
    // Gives the dialog a caption, a system menu and a close box but no minimise, maximise or help
    // button, sets its font and fixes its client area to w by h dialog units.
    DialogLayout(QWidget& dialog, int w, int h);

    [[nodiscard]] DialogBaseUnits base() const { return m_base; }
    void place(QWidget& control, DluRect rect) const;

    // Left-aligned text from the top edge, wrapped at word ends and clipped to its rectangle.
    // The label belongs to the dialog; most callers never touch it again.
    QLabel* staticText(const QString& text, DluRect rect) const;  // NOLINT(modernize-use-nodiscard)
    QPushButton* pushButton(const char* number, const QString& text, DluRect rect) const;
    QLineEdit* editBox(const char* number, DluRect rect) const;

private:
    QWidget& m_dialog;
    DialogBaseUnits m_base;
};

}  // namespace zelm::app
