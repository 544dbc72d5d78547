/*
 * Converts layouts in dialog units to pixels for one dialog. The constructor derives the base
 * units from the font it sets, and place() applies them to each control that the factory methods
 * create as a child of the dialog.
 */
#include "app/dialog_layout.hpp"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace zelm::app {

QFont dialogFont() {
    QFont font = QApplication::font();
    font.setPointSize(8);
    return font;
}

DialogBaseUnits dialogBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The width of all 52 letters together is handed on, not an average per letter.
    const int alphabet =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return baseUnitsFromFont(alphabet, metrics.height());
}

DialogLayout::DialogLayout(QWidget& dialog, int w, int h) : m_dialog(dialog) {
    // Replaces all window flags, and CustomizeWindowHint drops the default decorations, leaving
    // those listed. Changing flags hides a visible window, so the layout is built before the
    // dialog is shown.
    m_dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowCloseButtonHint);
    const QFont font = dialogFont();
    m_dialog.setFont(font);
    m_base = dialogBaseUnits(font);
    // Needs m_base, so it follows the font and its measurement.
    m_dialog.setFixedSize(dluToPixelsX(w, m_base), dluToPixelsY(h, m_base));
}

void DialogLayout::place(QWidget& control, DluRect rect) const {
    const PixelRect r = toPixels(rect, m_base);
    control.setGeometry(r.x, r.y, r.w, r.h);
}

QLabel* DialogLayout::staticText(const QString& text, DluRect rect) const {
    auto* label = new QLabel(text, &m_dialog);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setMargin(0);
    label->setIndent(0);
    place(*label, rect);
    return label;
}

QPushButton* DialogLayout::pushButton(const char* number, const QString& text, DluRect rect) const {
    auto* button = new QPushButton(text, &m_dialog);
    button->setObjectName(QString::fromLatin1(number));
    // Lets Enter press whichever button has the focus.
    button->setAutoDefault(true);
    place(*button, rect);
    return button;
}

QLineEdit* DialogLayout::editBox(const char* number, DluRect rect) const {
    auto* edit = new QLineEdit(&m_dialog);
    edit->setObjectName(QString::fromLatin1(number));
    place(*edit, rect);
    return edit;
}

}  // namespace zelm::app
