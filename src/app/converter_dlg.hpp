#pragma once
// The main dialog of zelmbuild (dialog 102): the MP file, the ZELM file, the granularity, Convert,
// About and Quit. It is the driver of every conversion it starts: it owns the map, and the
// conversion runs on a worker thread that reaches the window only through queued calls.

#include <QDialog>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "app/file_chooser.hpp"
#include "app/latest_value.hpp"
#include "app/progress_model.hpp"
#include "app/progress_observer.hpp"
#include "convert/pipeline.hpp"
#include "map/driver.hpp"
#include "map/map_data.hpp"

class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;

namespace zelm::app {

class CProgressDlg;

class CconverterDlg final : public QDialog, public Driver, private MProgressObserver {
    Q_OBJECT
public:
    explicit CconverterDlg(QWidget* parent = nullptr);
    // A conversion still running is asked to stop and waited for.
    ~CconverterDlg() override;
    CconverterDlg(const CconverterDlg&) = delete;
    CconverterDlg& operator=(const CconverterDlg&) = delete;

    // Driver: called by the running conversion, on its worker thread. The map belongs to the
    // conversion while it runs and to the dialog in between.
    MapData& map() override { return m_map; }
    [[nodiscard]] bool abortRequested() const override;
    void pumpMessages() override;
    ProgressDisplay& progress() override { return m_display; }
    void errorBox(std::string_view text) override;
    void clearAbort() override;
    void openProgress() override;
    void closeProgress() override;

    // Set up by the program (and replaced by tests) before the dialog is used.
    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    // What Quit does once the map is released; given the exit status 0.
    void setExitHandler(std::function<void(int)> handler) { m_exit = std::move(handler); }
    // The caption of the error boxes: the program's file name without extension.
    void setProgramName(const QString& name) { m_programName = name; }
    // Called on the worker thread at every pump, after the shown state is published and before a
    // pending Abort is taken up; lets tests hold a conversion at a known point.
    using PumpHook = std::function<void(const ProgressState&)>;
    void setPumpHook(PumpHook hook) { m_pumpHook = std::move(hook); }

    [[nodiscard]] bool isConverting() const { return m_converting; }
    [[nodiscard]] const QString& inputPath() const { return m_inputPath; }
    // After a conversion: the path as the output-path fix-up left it (the box keeps its text).
    [[nodiscard]] const QString& outputPath() const { return m_outputPath; }
    [[nodiscard]] CProgressDlg* progressDlg() const { return m_progressDlg.get(); }

signals:
    // Emitted on the user-interface thread once a conversion has ended and its window is gone.
    void conversionFinished(zelm::convert::Outcome outcome);

public:
    // Esc and the close box end the dialog, except while a conversion runs.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The progress display the stages write to; show() and repaint() reach the window.
    class Display final : public ProgressModel {
    public:
        explicit Display(CconverterDlg& owner) : m_owner(owner) {}
        void show() override;
        void repaint() override;

    private:
        CconverterDlg& m_owner;
    };

    void browseInput();
    void browseOutput();
    void startConversion();
    void quit();
    void showAbout();
    void readBoxes();
    void fillBoxes();
    void onAbort() override;

    // Worker thread.
    void runConversion();
    void publish();
    // User-interface thread, posted by the worker.
    void createProgressWindow();
    void showProgressWindow();
    void applyProgress();
    void destroyProgressWindow();
    void showErrorBox(const QString& text);
    void acknowledgeErrorBox();
    void conversionDone(convert::Outcome outcome);

    QLineEdit* m_inputBox = nullptr;
    QLineEdit* m_outputBox = nullptr;
    QComboBox* m_granularity = nullptr;
    QPushButton* m_quit = nullptr;
    QMenu* m_contextMenu = nullptr;

    QString m_inputPath;
    QString m_outputPath;
    QString m_programName = QStringLiteral("zelmbuild");
    FileChooser m_chooser;
    std::function<void(int)> m_exit;
    PumpHook m_pumpHook;

    MapData m_map;
    Display m_display{*this};
    std::unique_ptr<CProgressDlg> m_progressDlg;
    bool m_converting = false;
    convert::Request m_request;  // the worker's while it runs
    std::thread m_worker;

    // Abort is clicked on the user-interface thread at any time, but the conversion sees it only at
    // its next pump, where it becomes abortRequested: the points where an abort can take effect are
    // the pipeline's pumps and tests, not the moments of the click.
    std::atomic<bool> m_abortClicked{false};
    std::atomic<bool> m_abortRequested{false};
    LatestValue<ProgressState> m_shownState;

    // An error box holds the worker until the user has acknowledged it (or the dialog goes away).
    std::mutex m_errorMutex;
    std::condition_variable m_errorClosed;
    bool m_errorOpen = false;
    bool m_closing = false;
};

}  // namespace zelm::app
