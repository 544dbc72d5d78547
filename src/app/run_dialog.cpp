#include "app/run_dialog.hpp"

#include <QApplication>
#include <cstdio>

#include "app/app_icon.hpp"
#include "app/converter_dlg.hpp"

namespace zelm::app {

namespace {

// Without a display the toolkit would abort the program; the terminal front end still works then.
bool noDisplay() {
    return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int runDialog(int argc, char** argv) {
    if (noDisplay()) {
        std::fputs("zelmbuild: no display for the conversion dialog; to convert from the terminal give the MP\n"
                   "file: zelmbuild FILE.mp [-o FILE.zelm] (see zelmbuild --help)\n",
                   stderr);
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setWindowIcon(appIcon());

    int status = 0;
    {
        CconverterDlg dialog;
        // Quit ends the program from inside its handler: every event loop stops, so the modal run
        // below returns at once.
        dialog.setExitHandler([&status](int code) {
            status = code;
            QCoreApplication::exit(code);
        });
        dialog.exec();
    }
    return status;
}

}  // namespace zelm::app
