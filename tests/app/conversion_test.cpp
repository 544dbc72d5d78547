// Conversions started from the real dialog: the worker, the progress window, Abort and the error
// boxes, against the real pipeline.
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

#include "../support/generated_map.hpp"
#include "app/about_dlg.hpp"
#include "app/converter_dlg.hpp"
#include "app/progress_dlg.hpp"
#include "test_support.hpp"

namespace zelm::app {
namespace {

using convert::Outcome;
using test::control;

// Upper bound for a single wait, two minutes. qWaitFor returns as soon as its condition holds, so
// a passing run does not sit it out; a condition that stays false does.
constexpr int kWaitMs = 120000;

const QString kExampleMap = QStringLiteral(ZELM_EXAMPLE_MAP);
constexpr std::uint32_t kExampleLevels = 5;  // "Levels=6": the last level line only gives a scale

// A second, different map: two levels, two points, one street.
const std::string kSmallMap = R"([IMG ID]
ID=1
Name=Small
CodePage=1251
Levels=3
Level0=24
Level1=22
Level2=20
[END-IMG ID]
[POI]
Type=0x2f01
Label=Fuel
Data0=(10.5,20.25)
[END]
[POI]
Type=0x2800
Label=7
HouseNumber=7
StreetDesc=Main
Data0=(10.75,20.5)
[END]
)";

// Looks at the containers alone, the derived ones (routing, streets, type index) included. A
// container added to MapData has to be added here too, or the tests of an emptied map would pass
// with data left in it.
bool mapIsEmpty(const MapData& map) {
    return map.points.empty() && map.polylines.empty() && map.polygons.empty() && map.levels.empty() &&
           map.routeNodes.empty() && map.routeLinks.empty() && map.roads.empty() && map.restrictions.empty() &&
           map.streets.empty() && map.typeIndex.empty();
}

// Searches the owner's children recursively and passes over boxes that are closed but not yet
// deleted. Null when no box is shown, so it can also serve as a condition to poll.
QMessageBox* visibleMessageBox(const QWidget& owner) {
    for (QMessageBox* box : owner.findChildren<QMessageBox*>()) {
        if (box->isVisible()) return box;
    }
    return nullptr;
}

// Each test drives one dialog from the test's thread while the worker converts. The usual order is
// holdAt(), setBoxes(), startConversion(), waitUntilHeld(), the checks, gate.release(), finish();
// tests that need no stop use convertMap(). The hook has to be installed before the start, or the
// pump it waits for may already have passed.
class DialogConversion : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        dialog->setExitHandler([this](int status) { exits.push_back(status); });
        // Counts the call and hands back no file, so a test neither opens a real file dialog nor
        // waits for a user.
        dialog->setFileChooser([this](QWidget*, const FileRequest&) {
            ++chooserCalls;
            return std::optional<QString>{};
        });
        QObject::connect(dialog.get(), &CconverterDlg::conversionFinished, [this](Outcome o) { outcome = o; });
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    // An ASSERT can leave a test while the worker still stands at a gate. Both are opened here,
    // before the members are destroyed, so that the dialog does not go down with its worker held.
    // Releasing a gate that a test has already released must therefore do no harm.
    void TearDown() override {
        gate.release();
        secondGate.release();
    }

    QString path(const char* name) const { return m_folder.filePath(QString::fromUtf8(name)); }

    // Controls are looked up by number: 1000 is the input box and 1003 the output box. Further
    // down, 1004 starts a conversion, 1005 quits, 1019 is the granularity list, and 1007 is the
    // abort button of the progress window.
    void setBoxes(const QString& input, const QString& output) {
        control<QLineEdit>(*dialog, "1000").setText(input);
        control<QLineEdit>(*dialog, "1003").setText(output);
    }

    void startConversion() {
        // finish() waits for a value here; one left by an earlier conversion would end that wait
        // at once and be taken for the new result.
        outcome.reset();
        QTest::mouseClick(&control<QPushButton>(*dialog, "1004"), Qt::LeftButton);
        EXPECT_TRUE(dialog->isConverting());
    }

    // Holds the conversion at the first pump whose shown state satisfies `when`.
    template <class When>
    void holdAt(When when) {
        // `held` lives in the hook and is kept between calls, so one installed hook stops the
        // worker once: later pumps that satisfy `when` run through, those of a following
        // conversion too.
        dialog->worker().setPumpHook([this, when, held = false](const ProgressState& state) mutable {
            if (held || !when(state)) return;
            held = true;
            gate.pass();
        });
    }

    // Waits until the held worker has arrived and the window shows what was published before.
    void waitUntilHeld() {
        // Two waits, because the worker can reach the gate before the test's thread has shown the
        // progress window.
        ASSERT_TRUE(QTest::qWaitFor([this] { return gate.hasArrived(); }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([this] { return dialog->progressDlg() && dialog->progressDlg()->isVisible(); }));
        // Progress reaches the window through the event loop. Delivering what is queued brings the
        // counters and bars up to the state at which the worker stopped; without it the checks
        // could read older values.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // Gives an empty optional after a timeout, which compares unequal to any Outcome, so the
    // caller's EXPECT_EQ fails instead of reading a missing value. The checks are EXPECT because
    // gtest's ASSERT needs a function that returns void.
    std::optional<Outcome> finish() {
        EXPECT_TRUE(QTest::qWaitFor([this] { return outcome.has_value(); }, kWaitMs));
        EXPECT_FALSE(dialog->isConverting());
        EXPECT_EQ(dialog->progressDlg(), nullptr);
        EXPECT_TRUE(dialog->findChildren<CProgressDlg*>().isEmpty()) << "the window is gone";
        return outcome;
    }

    // For conversions that end by themselves. An error box would keep the worker waiting for its
    // OK button, and finish() would run into its timeout.
    std::optional<Outcome> convertMap(const QString& input, const QString& output) {
        setBoxes(input, output);
        startConversion();
        return finish();
    }

    // Checks the box and then dismisses it. Call it between startConversion() and finish(): the
    // conversion cannot end before the box is acknowledged.
    void expectErrorBox(const QString& text) {
        ASSERT_TRUE(QTest::qWaitFor([this] { return visibleMessageBox(*dialog) != nullptr; }, kWaitMs));
        QMessageBox* box = visibleMessageBox(*dialog);
        EXPECT_EQ(box->text(), text);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("zelmbuild"));
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
        EXPECT_EQ(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(box->parentWidget(), dialog.get());
        EXPECT_TRUE(box->isModal());
        // The worker waits for the acknowledgement.
        QTest::qWait(50);
        EXPECT_TRUE(dialog->isConverting());
        EXPECT_FALSE(outcome.has_value());
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    }

    QTemporaryDir m_folder;
    test::CurrentFolder m_cwd{m_folder.path()};  // where the build report goes
    test::Gate gate;
    test::Gate secondGate;
    // Declared after the gates and so destroyed before them, since the pump hook in its worker
    // refers to them.
    std::unique_ptr<CconverterDlg> dialog = std::make_unique<CconverterDlg>();
    std::optional<Outcome> outcome;
    std::vector<int> exits;
    int chooserCalls = 0;
};

TEST_F(DialogConversion, ConvertsTheExampleMapToTheSameBytesAsTheTerminalFrontEnd) {
    QTemporaryDir work;
    const std::vector<std::uint8_t> want = test::referenceConversion(kExampleMap, 6, work.path());
    ASSERT_FALSE(want.empty());

    // The fix-up appends the extension; the box keeps its text, the path keeps the fixed-up value.
    EXPECT_EQ(convertMap(kExampleMap, path("example")), Outcome::done);
    EXPECT_EQ(test::readBytes(path("example.zelm")), want);
    EXPECT_EQ(control<QLineEdit>(*dialog, "1003").text(), path("example"));
    EXPECT_EQ(dialog->outputPath(), path("example.zelm"));
    EXPECT_TRUE(QFileInfo::exists(path("buildlog.html")));
    EXPECT_FALSE(dialog->worker().map().points.empty()) << "the map stays filled after a conversion";
    EXPECT_EQ(visibleMessageBox(*dialog), nullptr);

    // The granularity list's selection reaches the grids.
    const std::vector<std::uint8_t> wantCoarse = test::referenceConversion(kExampleMap, 3, work.path());
    // Index 2 is the third entry and must match the 3 given to the reference run.
    control<QComboBox>(*dialog, "1019").setCurrentIndex(2);
    EXPECT_EQ(convertMap(kExampleMap, path("coarse.zelm")), Outcome::done);
    EXPECT_EQ(test::readBytes(path("coarse.zelm")), wantCoarse);
    // If both granularities gave the same bytes, the comparison before would pass even with the
    // selection ignored.
    EXPECT_NE(wantCoarse, want);
}

TEST_F(DialogConversion, SecondConversionStartsFromAnEmptyMap) {
    test::writeBytes(path("small.mp"), kSmallMap);
    QTemporaryDir work;
    const std::vector<std::uint8_t> want = test::referenceConversion(path("small.mp"), 6, work.path());
    ASSERT_FALSE(want.empty());

    EXPECT_EQ(convertMap(kExampleMap, path("first.zelm")), Outcome::done);
    // Makes sure that the first map is the larger one. Otherwise the two points counted at the end
    // would not show that the first map's objects were dropped.
    ASSERT_GT(dialog->worker().map().points.size(), 2u);
    EXPECT_EQ(convertMap(path("small.mp"), path("second.zelm")), Outcome::done);
    EXPECT_EQ(test::readBytes(path("second.zelm")), want);
    EXPECT_EQ(dialog->worker().map().points.size(), 2u);
    // The small map says Levels=3, but its last level line only gives a scale, so 2 remain. One
    // street, because just the second point has a StreetDesc.
    EXPECT_EQ(dialog->worker().map().levels.size(), 2u);
    EXPECT_EQ(dialog->worker().map().streets.size(), 1u);
}

TEST_F(DialogConversion, AbortDuringTheReadingLeavesTheOutputAndNoReportAndBlocksTheMainDialog) {
    EXPECT_EQ(convertMap(kExampleMap, path("filled.zelm")), Outcome::done);  // the map is filled
    // The first conversion wrote a report of its own. With that gone, a report found at the end
    // could only come from the aborted run.
    QFile::remove(path("buildlog.html"));
    test::writeBytes(path("out.zelm"), "previous map");

    holdAt([](const ProgressState&) { return true; });  // the reading loop's first pump
    setBoxes(kExampleMap, path("out.zelm"));
    startConversion();
    waitUntilHeld();
    CProgressDlg* window = dialog->progressDlg();
    EXPECT_EQ(window->parentWidget(), dialog.get());
    EXPECT_EQ(window->windowModality(), Qt::WindowModal);
    EXPECT_EQ(window->countBox(Counter::point).text(), QStringLiteral("0"));
    // One step of the loading bar stands for 100000 bytes, rounded down: a file of 250000 bytes
    // gives a maximum of 2, one below 100000 bytes gives 0.
    EXPECT_EQ(window->bar(Bar::loading).maximum(), int(QFileInfo(kExampleMap).size() / 100000));

    // The main dialog's commands do nothing while the conversion runs.
    for (const char* number : {"1005", "1004", "1001", "1002"}) {
        // Calls the button's slot itself, so the result does not depend on whether a mouse event
        // gets past the window-modal progress window.
        QMetaObject::invokeMethod(&control<QPushButton>(*dialog, number), "click");
    }
    // Escape and the close box of a QDialog end in reject() too, so this stands for both.
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(exits.empty());
    EXPECT_EQ(chooserCalls, 0);

    // The click comes while the worker is held and the release after it, so the request is in
    // place before the worker goes on. The other way round, the conversion could get past its
    // abort tests first.
    QTest::mouseClick(&control<QPushButton>(*window, "1007"), Qt::LeftButton);
    gate.release();
    EXPECT_EQ(finish(), Outcome::aborted);
    EXPECT_EQ(test::readBytes(path("out.zelm")),
              std::vector<std::uint8_t>({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's', ' ', 'm', 'a', 'p'}));
    EXPECT_FALSE(QFileInfo::exists(path("buildlog.html")));
    EXPECT_TRUE(mapIsEmpty(dialog->worker().map()));
    EXPECT_EQ(visibleMessageBox(*dialog), nullptr) << "an abort ends without a message";
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(DialogConversion, AbortDuringTheLevelsEmptiesTheMap) {
    QFile::remove(path("buildlog.html"));
    test::writeBytes(path("out.zelm"), "old");
    // A pump of the cell assignment: the level bar has its final range by then.
    holdAt([](const ProgressState& s) { return s.bars[std::size_t(Bar::level)].max == kExampleLevels; });
    setBoxes(kExampleMap, path("out.zelm"));
    startConversion();
    waitUntilHeld();
    EXPECT_EQ(dialog->progressDlg()->bar(Bar::level).maximum(), int(kExampleLevels));
    // A full loading bar and a point count other than 0 show that the reading is over, so this
    // abort meets a map that already holds objects.
    EXPECT_EQ(dialog->progressDlg()->bar(Bar::loading).value(), dialog->progressDlg()->bar(Bar::loading).maximum());
    EXPECT_NE(dialog->progressDlg()->countBox(Counter::point).text(), QStringLiteral("0"));
    // Close box of the progress window: an abort request, like the button.
    dialog->progressDlg()->close();
    gate.release();
    EXPECT_EQ(finish(), Outcome::aborted);
    EXPECT_EQ(test::readBytes(path("out.zelm")), std::vector<std::uint8_t>({'o', 'l', 'd'}));
    EXPECT_FALSE(QFileInfo::exists(path("buildlog.html")));
    EXPECT_TRUE(mapIsEmpty(dialog->worker().map()));
}

TEST_F(DialogConversion, AbortAfterTheLastAbortTestIsNotHonoured) {
    // Routing pumps, but no abort test follows it.
    holdAt([](const ProgressState& s) {
        // The range alone, as in the test before, is reached with levels still to do. Here the
        // position must be 5 of 5 as well, which puts the stop behind the last level.
        const BarState& level = s.bars[std::size_t(Bar::level)];
        return level.max == kExampleLevels && level.position == kExampleLevels;
    });
    setBoxes(kExampleMap, path("late.zelm"));
    startConversion();
    waitUntilHeld();
    QTest::mouseClick(&control<QPushButton>(*dialog->progressDlg(), "1007"), Qt::LeftButton);
    gate.release();
    // The request made at the gate changes nothing: the outcome is done, and both the map and the
    // report are written.
    EXPECT_EQ(finish(), Outcome::done);
    EXPECT_FALSE(test::readBytes(path("late.zelm")).empty());
    EXPECT_TRUE(QFileInfo::exists(path("buildlog.html")));
}

TEST_F(DialogConversion, ErrorBoxWhenTheOutputCannotBeCreated) {
    setBoxes(kExampleMap, QStringLiteral("/nonexistent-folder-of-zelm-tests/x.zelm"));
    startConversion();
    expectErrorBox(QStringLiteral("Ошибка создания файла /nonexistent-folder-of-zelm-tests/x.zelm"));
    EXPECT_EQ(finish(), Outcome::failed);
    EXPECT_EQ(visibleMessageBox(*dialog), nullptr);
}

TEST_F(DialogConversion, ErrorBoxWhenTheMapFileCannotBeOpened) {
    const QString missing = path("карта.mp");  // the path crosses the UTF-8 boundary both ways
    setBoxes(missing, path("out.zelm"));
    startConversion();
    expectErrorBox(QStringLiteral("Ошибка открытия файла ") + missing);
    EXPECT_EQ(finish(), Outcome::failed);

    // The dialog is ready for the next command.
    EXPECT_EQ(convertMap(kExampleMap, path("out.zelm")), Outcome::done);
}

TEST_F(DialogConversion, ClosingTheDialogWhileAnErrorBoxHoldsTheWorkerDoesNotHang) {
    setBoxes(path("missing.mp"), path("out.zelm"));
    startConversion();
    // The box on screen means that the worker is waiting for its acknowledgement, which this test
    // does not give.
    ASSERT_TRUE(QTest::qWaitFor([this] { return visibleMessageBox(*dialog) != nullptr; }, kWaitMs));
    // There is no check after this: the test passes by getting past the destructor.
    dialog.reset();
}

TEST_F(DialogConversion, QuitReleasesTheMapAndEndsWithStatusZero) {
    EXPECT_EQ(convertMap(kExampleMap, path("q.zelm")), Outcome::done);
    ASSERT_FALSE(dialog->worker().map().points.empty());
    QTest::mouseClick(&control<QPushButton>(*dialog, "1005"), Qt::LeftButton);
    // Compares the whole list, so a second call of the exit handler would fail as well as another
    // status.
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_TRUE(mapIsEmpty(dialog->worker().map()));
}

// Pictures of the windows for a look by eye, written to the build folder: the main dialog, the About
// box, and the progress window of a generated map large enough for its stages to be caught while they
// run: in the middle of the reading (counters counting), of the indexing (bars partly filled), and at
// the end of the routing, with every bar full.
TEST_F(DialogConversion, WritesScreenshots) {
    const QString folder = QStringLiteral(ZELM_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    zelm::test::GeneratedMapSize size;
    size.points = 60000;
    size.roads = 5000;
    size.polygons = 6000;
    size.polygonVertices = 40;
    size.restrictions = 500;
    test::writeBytes(path("large.mp"), zelm::test::generatedMap(size));
    // Must equal the level bar's range for the generated map. midIndexing compares with it, and
    // with a wrong number the second gate would not be reached.
    constexpr std::uint32_t kLevels = 4;
    dialog->setThreads(2);  // the stages run long enough to be watched, on more than one thread

    setBoxes(path("large.mp"), path("shot.zelm"));
    EXPECT_TRUE(dialog->grab().save(folder + QStringLiteral("/main_dialog.png")));

    // A quarter full or more, not yet full: a shot the eye can judge.
    const auto partly = [](const BarState& bar) { return bar.position >= bar.max / 4 && bar.position < bar.max; };
    // Without max > 0, a bar with an empty range would count as full, 0 being equal to 0. For a
    // range of 40, `partly` takes positions 10 to 39 and `full` takes 40.
    const auto full = [](const BarState& bar) { return bar.max > 0 && bar.position == bar.max; };
    const auto midReading = [&](const ProgressState& s) {
        return partly(s.bars[std::size_t(Bar::loading)]) &&
               std::all_of(s.shownCounts.begin(), s.shownCounts.end(), [](std::int32_t n) { return n > 0; });
    };
    const auto midIndexing = [&](const ProgressState& s) {
        return s.bars[std::size_t(Bar::level)].max == kLevels &&
               (partly(s.bars[std::size_t(Bar::point)]) || partly(s.bars[std::size_t(Bar::line)]) ||
                partly(s.bars[std::size_t(Bar::polygon)]));
    };
    // `step` keeps the two stops in order and makes each happen once. The hook refers to locals of
    // this test, so the conversion has to end before the test returns, which finish() waits for.
    dialog->worker().setPumpHook([&, step = 0](const ProgressState& s) mutable {
        if (step == 0 && midReading(s)) {
            step = 1;
            gate.pass();
        } else if (step == 1 && midIndexing(s)) {
            step = 2;
            secondGate.pass();
        }
    });
    bool endShot = false;
    // The last picture has no gate; it is taken when a progress change finds every bar full. With
    // the dialog as context object the slot runs in the dialog's thread, where widgets may be
    // grabbed, and possibly after the window has gone, hence the null test.
    QObject::connect(&dialog->worker(), &ConversionWorker::progressChanged, dialog.get(), [&] {
        CProgressDlg* window = dialog->progressDlg();
        if (endShot || window == nullptr) return;
        for (int b = 0; b < kBarCount; ++b) {
            const QProgressBar& bar = window->bar(Bar(b));
            if (!full({std::uint32_t(bar.maximum()), std::uint32_t(bar.value())})) return;
        }
        // Stays false when saving fails, so the next change tries again, and the check after
        // finish() reports it if none succeeds.
        endShot = window->grab().save(folder + QStringLiteral("/progress_window_end.png"));
    });

    startConversion();
    const auto shoot = [&](test::Gate& at, const char* name) {
        // Also ends when the conversion does, so a stage that was missed fails at once and not
        // after the full timeout.
        ASSERT_TRUE(QTest::qWaitFor([&] { return at.hasArrived() || outcome.has_value(); }, kWaitMs));
        ASSERT_TRUE(at.hasArrived()) << name << ": the stage ended between two pumps";
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialog->progressDlg()->grab().save(folder + QString::fromUtf8(name)));
        at.release();
    };
    // Has to come first: the hook lets the worker reach secondGate only after it has passed this
    // one.
    shoot(gate, "/progress_window_reading.png");
    EXPECT_NE(dialog->progressDlg()->countBox(Counter::polygon).text(), QStringLiteral("0"));
    shoot(secondGate, "/progress_window_indexing.png");
    EXPECT_EQ(finish(), Outcome::done);
    EXPECT_TRUE(endShot) << "every bar full before the window went";

    CAboutDlg about(dialog.get());
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_TRUE(about.grab().save(folder + QStringLiteral("/about_box.png")));
}

}  // namespace
}  // namespace zelm::app
