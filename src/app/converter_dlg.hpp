#pragma once
// The main dialog of zelmbuild (dialog 102): the MP file, the ZELM file, the granularity, Convert,
// About and Quit. It is the view of the conversions it starts: its worker runs them and owns the map,
// and the dialog shows what the worker publishes (the progress window, the error boxes).

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/conversion_worker.hpp"
#include "app/file_chooser.hpp"
#include "app/progress_observer.hpp"
#include "convert/pipeline.hpp"

class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;

namespace zelm::app {

class CProgressDlg;

class CconverterDlg final : public QDialog, private MProgressObserver {
    Q_OBJECT
public:
    explicit CconverterDlg(QWidget* parent = nullptr);
    // A conversion still running is asked to stop and waited for.
    ~CconverterDlg() override;
    CconverterDlg(const CconverterDlg&) = delete;
    CconverterDlg& operator=(const CconverterDlg&) = delete;

    // Set up by the program (and replaced by tests) before the dialog is used.
    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    // What Quit does once the map is released; given the exit status 0.
    void setExitHandler(std::function<void(int)> handler) { m_exit = std::move(handler); }
    // Worker threads of the conversions; 0 (the default): the machine's cores.
    void setThreads(int threads) { m_threads = threads; }
    // The worker of the dialog's conversions, and with it the map.
    [[nodiscard]] ConversionWorker& worker() { return m_worker; }

    [[nodiscard]] bool isConverting() const { return m_worker.isRunning(); }
    [[nodiscard]] const QString& inputPath() const { return m_inputPath; }
    // After a conversion: the path as the output-path fix-up left it (the box keeps its text).
    [[nodiscard]] const QString& outputPath() const { return m_outputPath; }
    [[nodiscard]] CProgressDlg* progressDlg() const { return m_progressDlg.get(); }

signals:
    // Emitted on the user-interface thread once a conversion has ended and its window is gone.
    void conversionFinished(
        zelm::convert::Outcome outcome);  // NOLINT(readability-inconsistent-declaration-parameter-name): moc

public:
    // Esc and the close box end the dialog, except while a conversion runs.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void browseInput();
    void browseOutput();
    void startConversion();
    void quit();
    void showAbout();
    void readBoxes();
    void fillBoxes();
    // Asks the file chooser, in the folder of the last choice; a choice becomes the last one.
    std::optional<QString> chooseFile(FileRequest request);
    void onAbort() override;

    // What the worker publishes.
    void createProgressWindow();
    void showProgressWindow();
    void applyProgress();
    void destroyProgressWindow();
    void showErrorBox(const QString& text);
    void conversionDone(convert::Outcome outcome);

    QLineEdit* m_inputBox = nullptr;
    QLineEdit* m_outputBox = nullptr;
    QComboBox* m_granularity = nullptr;
    QPushButton* m_quit = nullptr;
    QMenu* m_contextMenu = nullptr;

    QString m_inputPath;
    QString m_outputPath;
    QString m_lastFolder;  // of the last file chosen; empty until then (the current folder)
    int m_threads = 0;
    FileChooser m_chooser;
    std::function<void(int)> m_exit;

    std::unique_ptr<CProgressDlg> m_progressDlg;
    // Declared last, so destroyed first: a conversion still running has ended before the rest of the
    // dialog goes.
    ConversionWorker m_worker;
};

}  // namespace zelm::app
