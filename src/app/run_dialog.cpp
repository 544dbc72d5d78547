#include "app/run_dialog.hpp"

#include <QApplication>
#include <QFileInfo>

#include "app/app_icon.hpp"
#include "app/converter_dlg.hpp"

namespace zelm::app {

int runDialog(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setWindowIcon(appIcon());

    int status = 0;
    {
        CconverterDlg dialog;
        const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
        if (!name.isEmpty()) dialog.setProgramName(name);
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
