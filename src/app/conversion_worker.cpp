#include "app/conversion_worker.hpp"

#include <QEventLoop>
#include <QThread>
#include <cassert>
#include <exception>
#include <system_error>
#include <utility>

namespace zelm::app {

namespace {

// Every signal leaves the worker on the thread it lives in, whichever thread asks: its receivers
// then run on the user-interface thread, in the order the conversion asked for them, and a worker
// that goes away takes its undelivered signals with it.
template <class... Params, class... Args>
void post(ConversionWorker& worker, void (ConversionWorker::*signal)(Params...), Args... args) {
    QMetaObject::invokeMethod(
        &worker, [&worker, signal, args...] { (worker.*signal)(args...); }, Qt::QueuedConnection);
}

}  // namespace

ConversionWorker::ConversionWorker(QObject* parent) : QObject(parent) {}

ConversionWorker::~ConversionWorker() {
    if (!m_thread.joinable()) return;
    m_abortClicked = true;
    m_abortRequested = true;
    {
        const std::lock_guard lock(m_errorMutex);
        m_closing = true;
    }
    m_errorClosed.notify_all();
    m_thread.join();
}

// --- user-interface thread ---

void ConversionWorker::start(convert::Request request) {
    assert(!m_running && "one conversion at a time");
    m_request = std::move(request);
    m_running = true;
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread can be started (a limit on the user's processes): the conversion runs here, on the
        // user-interface thread, as the dialog's conversions once all did. The window is not redrawn
        // meanwhile; an error box serves the thread's events itself.
        run();
    }
}

void ConversionWorker::requestAbort() { m_abortClicked = true; }

void ConversionWorker::acknowledgeError() {
    {
        const std::lock_guard lock(m_errorMutex);
        m_errorOpen = false;
    }
    m_errorClosed.notify_all();
    if (m_errorLoop != nullptr) m_errorLoop->quit();
}

void ConversionWorker::threadDone(convert::Outcome outcome) {
    if (m_thread.joinable()) m_thread.join();
    m_running = false;
    emit finished(outcome);
}

// --- the driver (worker thread) ---

void ConversionWorker::run() {
    convert::Outcome outcome = convert::Outcome::failed;
    try {
        outcome = convert::run(*this, m_map, m_request);
    } catch (const std::exception& e) {
        // The pipeline words every failure it knows; anything else still must not end the program.
        closeProgress();
        errorBox(e.what());
    }
    QMetaObject::invokeMethod(
        this, [this, outcome] { threadDone(outcome); }, Qt::QueuedConnection);
}

bool ConversionWorker::abortRequested() const { return m_abortRequested.load(std::memory_order_relaxed); }

void ConversionWorker::clearAbort() {
    m_abortClicked = false;
    m_abortRequested = false;
}

void ConversionWorker::pumpMessages() {
    publish();
    if (m_pumpHook) m_pumpHook(m_display.state());
    if (m_abortClicked.load(std::memory_order_relaxed)) m_abortRequested.store(true, std::memory_order_relaxed);
}

void ConversionWorker::stageStarted(Stage) { publish(); }

void ConversionWorker::publish() {
    if (!m_display.takeChange()) return;
    if (m_shownState.put(m_display.state())) post(*this, &ConversionWorker::progressChanged);
}

void ConversionWorker::openProgress() {
    m_display.reset();
    post(*this, &ConversionWorker::progressOpened);
}

void ConversionWorker::Display::show() { post(m_owner, &ConversionWorker::progressShown); }

void ConversionWorker::Display::repaint() { m_owner.publish(); }

void ConversionWorker::closeProgress() { post(*this, &ConversionWorker::progressClosed); }

void ConversionWorker::errorBox(std::string_view text) {
    const QString message = QString::fromUtf8(text.data(), qsizetype(text.size()));
    std::unique_lock lock(m_errorMutex);
    m_errorOpen = true;
    if (QThread::currentThread() != thread()) {
        post(*this, &ConversionWorker::errorRaised, message);
        m_errorClosed.wait(lock, [this] { return !m_errorOpen || m_closing; });
        return;
    }
    // On the user-interface thread nothing can wait for the box but this call: the thread's events are
    // served here until the box is acknowledged.
    lock.unlock();
    QEventLoop loop;
    m_errorLoop = &loop;
    emit errorRaised(message);
    lock.lock();
    const bool open = m_errorOpen;
    lock.unlock();
    if (open) loop.exec();
    m_errorLoop = nullptr;
}

}  // namespace zelm::app
