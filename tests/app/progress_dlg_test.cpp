/*
 * Checks the progress window by itself, with no conversion behind it: its layout, how an abort
 * reaches the observer, and how a ProgressState appears in its bars and counter boxes. State goes
 * in through setState() and aborts come out through an observer that may be null; the tests take
 * both sides. How far a bar is filled is judged by its painted pixels as well as by its range and
 * value, since the drawing is part of what is checked.
 */
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

#include "app/progress_dlg.hpp"
#include "app/progress_observer.hpp"
#include "test_support.hpp"

namespace zelm::app {
namespace {

using test::control;
using test::expectedRect;
using test::pixelRect;

// Counts the calls instead of setting a flag, so that a second abort, or one sent twice, shows in
// the number.
struct CountingObserver final : MProgressObserver {
    void onAbort() override { ++aborts; }
    int aborts = 0;
};

// Pixels of the bar in its highlight colour: the filled blocks.
int filledPixels(QProgressBar& bar) {
    // Renders the bar into an image and counts exact colour matches, so blended edge pixels do not
    // count. The number depends on style and scaling: compare it with zero or with another bar's
    // count, not with a fixed figure.
    const QImage image = bar.grab().toImage();
    const QRgb highlight = bar.palette().color(QPalette::Highlight).rgb();
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == highlight ? 1 : 0;
    }
    return n;
}

TEST(ProgressWindow, ShowsTheLayoutsBarsCountersAndTexts) {
    CProgressDlg window(nullptr, nullptr);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Converting"));
    const PixelRect client = expectedRect({0, 0, 286, 169});
    EXPECT_EQ(window.size(), QSize(client.w, client.h));
    EXPECT_EQ(window.windowModality(), Qt::WindowModal);

    auto& abort = control<QPushButton>(window, "1007");
    EXPECT_EQ(abort.text(), QStringLiteral("Abort"));
    EXPECT_TRUE(abort.isDefault());
    EXPECT_EQ(pixelRect(abort), expectedRect({109, 148, 50, 14}));

    struct BarCase {
        const char* number;
        Bar bar;
        DluRect rect;
    };
    const BarCase bars[] = {
        {"1008", Bar::loading, {71, 7, 208, 14}},   {"1009", Bar::level, {71, 52, 201, 14}},
        {"1010", Bar::point, {71, 70, 201, 14}},    {"1011", Bar::line, {71, 87, 201, 14}},
        {"1015", Bar::polygon, {71, 104, 201, 14}}, {"1020", Bar::routing, {71, 128, 201, 14}},
    };
    for (const BarCase& c : bars) {
        SCOPED_TRACE(c.number);
        auto& bar = control<QProgressBar>(window, c.number);
        // Compares addresses: the accessor for this Bar value must return the very widget that
        // carries the number, which ties the enumeration to the layout.
        EXPECT_EQ(&bar, &window.bar(c.bar));
        EXPECT_EQ(pixelRect(bar), expectedRect(c.rect));
        EXPECT_EQ(bar.minimum(), 0);
        // Until the first setState() a bar has the range 0 to 100 at position 0.
        EXPECT_EQ(bar.maximum(), 100);
        EXPECT_EQ(bar.value(), 0);
        EXPECT_FALSE(bar.isTextVisible());
    }

    struct CountCase {
        const char* number;
        Counter counter;
        DluRect rect;
    };
    const CountCase counts[] = {{"1012", Counter::point, {90, 27, 36, 12}},
                                {"1013", Counter::line, {154, 27, 36, 12}},
                                {"1014", Counter::polygon, {231, 27, 36, 12}}};
    for (const CountCase& c : counts) {
        SCOPED_TRACE(c.number);
        auto& box = control<QLineEdit>(window, c.number);
        EXPECT_EQ(&box, &window.countBox(c.counter));
        EXPECT_EQ(pixelRect(box), expectedRect(c.rect));
        EXPECT_TRUE(box.isReadOnly());
        EXPECT_EQ(box.text(), QStringLiteral("0"));  // all three show 0 when first drawn
    }

    // Three wordings occur twice, so n selects among labels with the same text. It does not follow
    // the position: "POIs:" 0 stands beside its bar at y 71, but "Polygons:" 0 stands above the
    // bars at y 27.
    struct TextCase {
        const char* text;
        int n;
        DluRect rect;
    };
    const TextCase texts[] = {
        {"Loading:", 0, {42, 10, 28, 8}},   {"Level:", 0, {50, 55, 20, 8}},     {"POIs:", 0, {51, 71, 19, 8}},
        {"Lines:", 0, {50, 89, 20, 8}},     {"POIs:", 1, {72, 27, 19, 8}},      {"Lines:", 1, {135, 27, 20, 8}},
        {"Polygons:", 0, {200, 27, 32, 8}}, {"Polygons:", 1, {38, 106, 32, 8}}, {"Routing:", 0, {42, 131, 28, 8}},
    };
    for (const TextCase& c : texts) {
        SCOPED_TRACE(c.text);
        const QLabel* label = test::staticText(window, QString::fromUtf8(c.text), c.n);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(pixelRect(*label), expectedRect(c.rect));
    }
    // The nine rows of the table are all the labels there are.
    EXPECT_EQ(window.findChildren<QLabel*>().size(), 9);
    auto* group = window.findChild<QGroupBox*>();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), QStringLiteral("Indexing"));
    EXPECT_EQ(pixelRect(*group), expectedRect({7, 39, 272, 85}));

    EXPECT_EQ(window.focusWidget(), &abort);
    std::vector<QString> order;
    QWidget* w = &abort;
    // Walks the ring of focusable widgets back to Abort, with a limit of 30 steps taken into the
    // list. Only Abort and the three counter boxes accept Tab; the bars are passed over.
    do {
        if (w->focusPolicy() & Qt::TabFocus) order.push_back(w->objectName());
        w = w->nextInFocusChain();
    } while (w != &abort && order.size() < 30);
    const std::vector<QString> want = {QStringLiteral("1007"), QStringLiteral("1012"), QStringLiteral("1013"),
                                       QStringLiteral("1014")};
    EXPECT_EQ(order, want);
}

TEST(ProgressWindow, AbortAndTheCloseBoxTellTheObserverAndKeepTheWindowWhileEscAndEnterDoNothing) {
    CountingObserver observer;
    CProgressDlg window(&observer, nullptr);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto& abort = control<QPushButton>(window, "1007");
    QTest::mouseClick(&abort, Qt::LeftButton);
    EXPECT_EQ(observer.aborts, 1);
    // The second click must count as well, so the button stays usable after the first one.
    QTest::mouseClick(&abort, Qt::LeftButton);
    EXPECT_EQ(observer.aborts, 2);

    // Not dialog keys while a conversion runs: neither on the focused default button nor elsewhere.
    ASSERT_EQ(window.focusWidget(), &abort);
    // Three keys on three targets make nine presses, and the count must stay at 2. Abort is the
    // default button, so Return or Enter would press it if the window left these keys to the usual
    // dialog handling.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(&abort, key);
        QTest::keyClick(&window.countBox(Counter::line), key);
        QTest::keyClick(&window, key);
    }
    EXPECT_EQ(observer.aborts, 2);
    EXPECT_TRUE(window.isVisible());

    // close() returns false when the close event is refused: the request becomes an abort, and the
    // window stays open.
    EXPECT_FALSE(window.close());
    EXPECT_EQ(observer.aborts, 3);
    EXPECT_TRUE(window.isVisible());
}

TEST(ProgressWindow, WithoutObserverIgnoresAbort) {
    CProgressDlg window(nullptr, nullptr);
    window.show();
    // With a null observer the click has nobody to tell; it must neither crash nor hide the
    // window.
    QTest::mouseClick(&control<QPushButton>(window, "1007"), Qt::LeftButton);
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
}

TEST(ProgressWindow, ShowsBarsAndShownCountersOfTheState) {
    CProgressDlg window(nullptr, nullptr);
    window.show();
    ProgressState state;
    state.bars[std::size_t(Bar::loading)] = {0, 0};  // an MP file under one loading step
    // The maximum comes first, then the position: 3 of 6 is a half-filled bar, and 40 of 40 below
    // is a full one to compare it with.
    state.bars[std::size_t(Bar::level)] = {6, 3};
    state.bars[std::size_t(Bar::point)] = {40, 40};
    // In the order point, line, polygon; the zero checks that an empty count is written as "0" and
    // not left blank.
    state.shownCounts = {12, 0, 345678};
    window.setState(state);

    EXPECT_EQ(window.bar(Bar::loading).maximum(), 0);
    // QProgressBar takes a range of 0 to 0 as a busy indicator and would paint moving blocks, so
    // the window needs its own handling for it.
    EXPECT_EQ(filledPixels(window.bar(Bar::loading)), 0) << "a 0..0 bar is empty, not busy";
    EXPECT_EQ(window.bar(Bar::level).maximum(), 6);
    EXPECT_EQ(window.bar(Bar::level).value(), 3);
    const int half = filledPixels(window.bar(Bar::level));
    const int full = filledPixels(window.bar(Bar::point));
    EXPECT_GT(half, 0);
    // A full bar should have about twice the pixels of the half one. Asking for more than one and
    // a half times leaves room for blocks and borders: 100 pixels at half require more than 150 at
    // full.
    EXPECT_GT(full, half + half / 2);
    // The routing bar was not set in the state, so its default must paint nothing.
    EXPECT_EQ(filledPixels(window.bar(Bar::routing)), 0);
    EXPECT_EQ(window.countBox(Counter::point).text(), QStringLiteral("12"));
    EXPECT_EQ(window.countBox(Counter::line).text(), QStringLiteral("0"));
    EXPECT_EQ(window.countBox(Counter::polygon).text(), QStringLiteral("345678"));

    state.bars[std::size_t(Bar::loading)] = {5, 2};  // a later range past 0 fills again
    // The same window goes from the empty range to 2 of 5, so the special drawing of a 0 to 0 bar
    // must not stick.
    window.setState(state);
    EXPECT_GT(filledPixels(window.bar(Bar::loading)), 0);
}

}  // namespace
}  // namespace zelm::app
