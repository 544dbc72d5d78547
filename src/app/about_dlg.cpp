/*
 * Fills the box at construction: DialogLayout comes first, since it sets the font and the base
 * units by which each later position is turned into pixels.
 */
#include "app/about_dlg.hpp"

#include <QLabel>
#include <QPushButton>

#include "app/app_icon.hpp"
#include "app/dialog_layout.hpp"

namespace zelm::app {

CAboutDlg::CAboutDlg(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("About ZELM Tool"));
    const DialogLayout layout(*this, 235, 55);

    // An icon control takes the icon's own size (32 by 32), whatever its layout rectangle says.
    auto* icon = new QLabel(this);
    const PixelRect at = toPixels({11, 17, 20, 20}, layout.base());
    icon->setGeometry(at.x, at.y, 32, 32);
    icon->setPixmap(appIcon().pixmap(32, 32));
    layout.staticText(QStringLiteral("MP to ZELM converter Version 1.14"), {40, 10, 119, 8});
    layout.staticText(QStringLiteral("Builds ZELM maps from MP text"), {40, 25, 119, 8});
    QPushButton* ok = layout.pushButton("1", QStringLiteral("OK"), {178, 7, 50, 16});
    ok->setDefault(true);
    ok->setFocus();
    // accept() also deletes the box if its creator set WA_DeleteOnClose, as
    // CconverterDlg::showAbout() does.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace zelm::app
