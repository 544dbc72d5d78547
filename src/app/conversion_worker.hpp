#pragma once
// The driver of the dialog's conversions: it runs one conversion at a time on a thread of its own and
// owns what the conversion uses of its driver (the map, the abort flags, the progress model and the
// hold of an error box). It knows no widget. What a window must show leaves it as signals, queued to
// the thread the worker lives in (the user-interface thread), and the window answers through
// requestAbort(), takeShownState() and acknowledgeError().

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "app/latest_value.hpp"
#include "app/progress_model.hpp"
#include "convert/driver.hpp"
#include "convert/pipeline.hpp"
#include "map/map_data.hpp"

class QEventLoop;

namespace zelm::app {

class ConversionWorker final : public QObject, public Driver {
    Q_OBJECT
public:
    explicit ConversionWorker(QObject* parent = nullptr);
    // A conversion still running is asked to stop (an open error box lets it go on at once) and
    // waited for; the signals it would still send are not delivered.
    ~ConversionWorker() override;
    ConversionWorker(const ConversionWorker&) = delete;
    ConversionWorker& operator=(const ConversionWorker&) = delete;

    // --- user-interface thread ---

    // Starts a conversion of the request on the worker's thread. Only while none runs.
    void start(convert::Request request);
    // True from start() until finished() is emitted.
    [[nodiscard]] bool isRunning() const { return m_running; }
    // The user's Abort, at any time: the conversion sees it only at its next pump.
    void requestAbort();
    // The newest shown state not taken yet; progressChanged() announces it.
    [[nodiscard]] std::optional<ProgressState> takeShownState() { return m_shownState.take(); }
    // The error box announced by errorRaised() has been closed: the conversion goes on.
    void acknowledgeError();
    // The last request started; once finished, its output path is the fixed-up one.
    [[nodiscard]] const convert::Request& request() const { return m_request; }

    // Called on the worker thread at every pump, after the shown state is published and before a
    // pending Abort is taken up; lets tests hold a conversion at a known point. Set it only while no
    // conversion runs.
    using PumpHook = std::function<void(const ProgressState&)>;
    void setPumpHook(PumpHook hook) { m_pumpHook = std::move(hook); }

    // The map the conversions fill. It belongs to the conversion while it runs and to the
    // user-interface thread in between.
    MapData& map() { return m_map; }

    // --- Driver: called by the running conversion, on the worker thread ---

    [[nodiscard]] bool abortRequested() const override;
    void pumpMessages() override;
    ProgressDisplay& progress() override { return m_display; }
    // Returns once the box is acknowledged. Also callable on the user-interface thread, which then
    // serves its events until then.
    void errorBox(std::string_view text) override;
    void clearAbort() override;
    void openProgress() override;
    void closeProgress() override;
    // A stage's start shows what the stage before it left, pump or not: the last moves of a stage
    // that ends without a pump after them (the routing bar's, the indexing bars' final positions)
    // reach the window before the writing, which does not pump.
    void stageStarted(Stage stage) override;

signals:
    // A new progress window is due; it starts from the reset state (every bar 0..100 at 0, counters 0).
    void progressOpened();
    void progressShown();
    // A shown state waits in takeShownState(). Not sent again until that state has been taken.
    void progressChanged();
    void progressClosed();
    // Show `text` to the user; the conversion waits until acknowledgeError().
    void errorRaised(const QString& text);  // NOLINT(readability-inconsistent-declaration-parameter-name): moc
    // Emitted on the user-interface thread once the conversion's thread has ended.
    void finished(zelm::convert::Outcome outcome);  // NOLINT(readability-inconsistent-declaration-parameter-name): moc

private:
    // The progress display the stages write to; show() and repaint() reach the window.
    class Display final : public ProgressModel {
    public:
        explicit Display(ConversionWorker& owner) : m_owner(owner) {}
        void show() override;
        void repaint() override;

    private:
        ConversionWorker& m_owner;
    };

    void run();
    void publish();
    void threadDone(convert::Outcome outcome);

    MapData m_map;
    Display m_display{*this};
    convert::Request m_request;  // the worker thread's while it runs
    PumpHook m_pumpHook;
    bool m_running = false;
    std::thread m_thread;

    // Abort is clicked on the user-interface thread at any time, but the conversion sees it only at
    // its next pump, where it becomes abortRequested: the points where an abort can take effect are
    // the pipeline's pumps and tests, not the moments of the click.
    std::atomic<bool> m_abortClicked{false};
    std::atomic<bool> m_abortRequested{false};
    LatestValue<ProgressState> m_shownState;

    // An error box holds the conversion until the user has acknowledged it (or the worker goes away).
    std::mutex m_errorMutex;
    std::condition_variable m_errorClosed;
    bool m_errorOpen = false;
    bool m_closing = false;
    QEventLoop* m_errorLoop = nullptr;  // an errorBox() waiting on the user-interface thread
};

}  // namespace zelm::app
