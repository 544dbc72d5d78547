// The dialog's conversion worker on its own, without any widget: what it publishes and in which
// order, where an abort takes effect, the hold of an error box and its destruction mid-conversion.
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/conversion_worker.hpp"
#include "test_support.hpp"

namespace zelm::app {
namespace {

using convert::Outcome;

// Runs conversions through a ConversionWorker and checks the signals it sends, the files it leaves
// and the state it ends in. The fixture records what arrives in events, states, errors and
// outcome; start() hands over a request, and finish() runs the event loop until an outcome is
// there, so a test calls them in that order. Tests that must catch a conversion midway install a
// pump hook before starting and hold the first pump. Two tests destroy the worker early and then
// process events once more, to show that no outcome arrives late.
constexpr int kWaitMs = 120000;
const QString kExampleMap = QStringLiteral(ZELM_EXAMPLE_MAP);

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

// The order of the members matters. The worker is declared last and so is destroyed first, while
// the gate and the vectors that its handlers and hooks write to still exist. m_cwd follows
// m_folder because its initialiser reads that folder's path.
class Worker : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        const auto note = [this](const char* name) { return [this, name] { events.emplace_back(name); }; };
        ConversionWorker* const w = worker.get();
        QObject::connect(w, &ConversionWorker::progressOpened, note("opened"));
        QObject::connect(w, &ConversionWorker::progressShown, note("shown"));
        QObject::connect(w, &ConversionWorker::progressClosed, note("closed"));
        QObject::connect(w, &ConversionWorker::progressChanged, [this, w] {
            events.emplace_back("changed");
            // With takeStates off the state stays with the worker, which is how a test can see
            // that an untaken state is not announced a second time.
            if (!takeStates) return;
            const std::optional<ProgressState> state = w->takeShownState();
            EXPECT_TRUE(state.has_value()) << "a change was announced";
            if (state) states.push_back(*state);
        });
        QObject::connect(w, &ConversionWorker::errorRaised, [this](const QString& text) {
            events.emplace_back("error");
            errors.push_back(text);
        });
        QObject::connect(w, &ConversionWorker::finished, [this](Outcome o) {
            events.emplace_back("finished");
            outcome = o;
        });
    }
    // A failed ASSERT leaves a test before its own release(). Opening the gate here lets a
    // conversion held in the hook go on, so that destroying the worker does not wait for it
    // forever.
    void TearDown() override { gate.release(); }

    QString path(const char* name) const { return m_folder.filePath(QString::fromUtf8(name)); }

    void start(const QString& input, const QString& output) {
        convert::Request request;
        request.inputPath = utf8(input);
        request.outputPath = utf8(output);
        worker->start(std::move(request));
        // The worker must count as running as soon as start() returns, before the event loop has
        // turned once.
        EXPECT_TRUE(worker->isRunning());
    }

    // Waits in a running event loop, so signals are delivered meanwhile. An outcome left from an
    // earlier run ends the wait at once, so a second run needs outcome.reset() first. After a
    // timeout the result is empty and matches no expected Outcome.
    std::optional<Outcome> finish() {
        EXPECT_TRUE(QTest::qWaitFor([this] { return outcome.has_value(); }, kWaitMs));
        EXPECT_FALSE(worker->isRunning());
        return outcome;
    }

    QTemporaryDir m_folder;
    test::CurrentFolder m_cwd{m_folder.path()};  // where the build report goes
    test::Gate gate;
    bool takeStates = true;
    std::vector<std::string> events;
    std::vector<ProgressState> states;
    std::vector<QString> errors;
    std::optional<Outcome> outcome;
    std::unique_ptr<ConversionWorker> worker = std::make_unique<ConversionWorker>();
};

TEST_F(Worker, RunsAConversionAndPublishesItsProgressInOrder) {
    // The output path is given without a suffix; the request read back below has gained ".zelm".
    start(kExampleMap, path("example"));
    EXPECT_EQ(finish(), Outcome::done);
    EXPECT_EQ(worker->request().outputPath, utf8(path("example.zelm"))) << "the fixed-up path";
    EXPECT_GT(QFileInfo(path("example.zelm")).size(), 0);
    EXPECT_TRUE(QFileInfo::exists(path("buildlog.html")));
    EXPECT_FALSE(worker->map().points.empty()) << "the map stays filled after a conversion";

    // An ASSERT, because the indexing below needs the entries: opened, shown, at least one
    // changed, closed and finished.
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events[0], "opened");
    EXPECT_EQ(events[1], "shown");
    EXPECT_EQ(events[events.size() - 2], "closed");
    EXPECT_EQ(events.back(), "finished");
    for (std::size_t i = 2; i + 2 < events.size(); ++i) EXPECT_EQ(events[i], "changed") << "event " << i;
    // Four events are not changes, and each change must have yielded one state: five events mean
    // one state.
    ASSERT_EQ(states.size(), events.size() - 4);

    // The first shown state is the window's start, drawn before the reading; the last one comes after it.
    ProgressState start;
    // Integer division: a file of 250000 bytes gives a maximum of 2, one under 100000 bytes gives
    // 0. The other fields keep their defaults, so the comparison also proves that nothing else had
    // moved yet.
    start.bars[std::size_t(Bar::loading)].max = std::uint32_t(QFileInfo(kExampleMap).size() / 100000);
    EXPECT_EQ(states.front(), start);
    EXPECT_EQ(states.back().bars[std::size_t(Bar::loading)].position, start.bars[std::size_t(Bar::loading)].max);
    EXPECT_NE(states.back().shownCounts[std::size_t(Counter::point)], 0);
}

TEST_F(Worker, AnnouncesAShownStateOnceUntilItIsTakenAndKeepsTheNewest) {
    takeStates = false;
    // No road nodes, so no routing pump: the level bar's last move follows the last pump of the
    // levels, and the start of the next stage publishes it.
    test::writeBytes(path("small.mp"), "[IMG ID]\nName=Small\nLevels=3\nLevel0=24\nLevel1=22\nLevel2=20\n"
                                       "[END-IMG ID]\n[POI]\nType=0x2f01\nData0=(10.5,20.25)\n[END]\n");
    start(path("small.mp"), path("out.zelm"));
    EXPECT_EQ(finish(), Outcome::done);
    // The single "changed" is the point: later moves replaced the waiting state without a new
    // announcement.
    EXPECT_EQ(events, (std::vector<std::string>{"opened", "shown", "changed", "closed", "finished"}));
    const std::optional<ProgressState> newest = worker->takeShownState();
    ASSERT_TRUE(newest.has_value());
    // The cast is to a reference, so a progress object of another type throws and fails the test
    // instead of yielding null.
    const ProgressState& last = dynamic_cast<ProgressModel&>(worker->progress()).state();
    EXPECT_EQ(*newest, last) << "what the conversion showed last is published";
    // The maximum comes first, then the position: the map's three levels end at 2 of 2.
    EXPECT_EQ(last.bars[std::size_t(Bar::level)], (BarState{2, 2}));
    // Taking the state empties the slot, so a second take finds nothing.
    EXPECT_FALSE(worker->takeShownState().has_value());
}

TEST_F(Worker, AbortTakesEffectAtThePumpAfterTheClick) {
    test::writeBytes(path("out.zelm"), "previous map");
    // A click before the files are open is cleared with the flag: this conversion runs to its end.
    worker->requestAbort();
    start(kExampleMap, path("first.zelm"));
    EXPECT_EQ(finish(), Outcome::done);
    // Points must be there now, or the empty map after the abort would prove nothing about the
    // second run.
    ASSERT_FALSE(worker->map().points.empty());

    events.clear();
    // Without this, finish() would return the first run's outcome immediately.
    outcome.reset();
    // Only the first pump stops at the gate. The flag lives in the lambda, hence mutable, and
    // later pumps pass straight through.
    worker->setPumpHook([this, held = false](const ProgressState&) mutable {
        if (held) return;
        held = true;
        gate.pass();
    });
    start(kExampleMap, path("out.zelm"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return gate.hasArrived(); }, kWaitMs));
    worker->requestAbort();
    QTest::qWait(20);
    EXPECT_FALSE(worker->abortRequested()) << "the click waits for the next pump";
    EXPECT_TRUE(worker->isRunning());
    gate.release();
    EXPECT_EQ(finish(), Outcome::aborted);
    EXPECT_TRUE(worker->abortRequested());
    // The old file must survive byte for byte: an aborted conversion does not touch an existing
    // output.
    EXPECT_EQ(test::readBytes(path("out.zelm")),
              std::vector<std::uint8_t>({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's', ' ', 'm', 'a', 'p'}));
    EXPECT_TRUE(worker->map().points.empty());
    EXPECT_TRUE(errors.empty()) << "an abort ends without a message";
    EXPECT_EQ(events[events.size() - 2], "closed");
}

TEST_F(Worker, ErrorBoxHoldsTheConversionUntilAcknowledged) {
    start(path("missing.mp"), path("out.zelm"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !errors.empty(); }, kWaitMs));
    EXPECT_EQ(errors, std::vector<QString>{QStringLiteral("Ошибка открытия файла ") + path("missing.mp")});
    // Gives a conversion that wrongly ran on past the box 50 ms to deliver its end before the
    // checks.
    QTest::qWait(50);
    EXPECT_TRUE(worker->isRunning());
    EXPECT_FALSE(outcome.has_value());
    worker->acknowledgeError();
    EXPECT_EQ(finish(), Outcome::failed);
    EXPECT_EQ(events, (std::vector<std::string>{"error", "finished"})) << "no progress window before the files open";
}

TEST_F(Worker, ErrorBoxOnTheUserInterfaceThreadServesEventsUntilAcknowledged) {
    bool acknowledged = false;
    const QMetaObject::Connection later =
        QObject::connect(worker.get(), &ConversionWorker::errorRaised, [this, &acknowledged] {
            // errorBox() is called on the test's own thread, so this timer can fire only if the
            // box runs events while it waits. If it merely blocked, the acknowledgement would
            // never come.
            QTimer::singleShot(20, worker.get(), [this, &acknowledged] {
                acknowledged = true;
                worker->acknowledgeError();
            });
        });
    worker->errorBox("Ошибка");
    EXPECT_TRUE(acknowledged);
    EXPECT_EQ(errors, std::vector<QString>{QStringLiteral("Ошибка")});

    // A box acknowledged at once does not wait at all.
    QObject::disconnect(later);
    // Here the acknowledgement arrives during the signal itself, before any waiting starts. It
    // must be remembered, or the call below would not return.
    QObject::connect(worker.get(), &ConversionWorker::errorRaised, worker.get(), &ConversionWorker::acknowledgeError);
    worker->errorBox("again");
    EXPECT_EQ(errors.size(), 2u);
}

TEST_F(Worker, DestructionStopsAConversionAtItsNextTestAndWaitsForIt) {
    test::writeBytes(path("out.zelm"), "old");
    std::atomic<bool> arrived{false};
    // The hook uses this raw pointer because worker.reset() sets the unique_ptr to null before it
    // deletes the object.
    ConversionWorker* const w = worker.get();
    // Holds the first pump until the destructor has asked for the stop. The qualified call reads the
    // flag without a virtual dispatch on an object that is being destroyed.
    worker->setPumpHook([&arrived, w](const ProgressState&) {
        // exchange() returns the old value: the first pump gets false and stays to wait, later
        // ones get true and leave.
        if (arrived.exchange(true)) return;
        while (!w->ConversionWorker::abortRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    start(kExampleMap, path("out.zelm"));
    ASSERT_TRUE(QTest::qWaitFor([&arrived] { return arrived.load(); }, kWaitMs));
    // Must come after the hook was reached, so that the destructor meets a conversion in progress.
    worker.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(outcome.has_value()) << "a worker that is gone sends nothing";
    EXPECT_EQ(test::readBytes(path("out.zelm")), std::vector<std::uint8_t>({'o', 'l', 'd'}));
    EXPECT_FALSE(QFileInfo::exists(path("buildlog.html")));
}

TEST_F(Worker, DestructionReleasesAConversionHeldByAnErrorBox) {
    start(path("missing.mp"), path("out.zelm"));
    // The error has arrived, so the conversion is now held by its box, which is the state the
    // destructor must resolve.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !errors.empty(); }, kWaitMs));
    worker.reset();  // returns: the box is never acknowledged
    QCoreApplication::processEvents();
    EXPECT_FALSE(outcome.has_value());
}

}  // namespace
}  // namespace zelm::app
