// zelmbuild's dialog end to end in a process of its own: runDialog() makes the application and runs
// the main dialog; a start-up function plays the user's part. Exits with runDialog()'s status, 3 when
// the dialog never appeared and 4 when it ended on its own. With "nodisplay" it checks that runDialog()
// refuses to start without a display (status 0 when it gave 2).
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/converter_dlg.hpp"
#include "app/run_dialog.hpp"

namespace {

const char* g_action = "quit";
bool g_acted = false;

void actWhenShown() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<zelm::app::CconverterDlg*>(w);
        if (dialog == nullptr || !dialog->isVisible()) continue;
        g_acted = true;
        if (std::strcmp(g_action, "esc") == 0) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            dialog->findChild<QPushButton*>(QStringLiteral("1005"))->click();
        }
        return;
    }
    QTimer::singleShot(10, actWhenShown);
}

void script() {
    QTimer::singleShot(0, actWhenShown);
    QTimer::singleShot(20000, [] {
        std::fputs("the main dialog did not appear\n", stderr);
        std::_Exit(3);
    });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(script)

int main(int argc, char** argv) {
    if (argc > 1) g_action = argv[1];
    char* args[] = {argv[0], nullptr};
    if (std::strcmp(g_action, "nodisplay") == 0) {
        qunsetenv("QT_QPA_PLATFORM");
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
        return zelm::app::runDialog(1, args) == 2 ? 0 : 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const int status = zelm::app::runDialog(1, args);
    if (!g_acted) {
        std::fputs("the dialog ended before the user acted\n", stderr);
        return 4;
    }
    return status;
}
