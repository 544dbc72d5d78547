/*
 * Builds the window at fixed dialog-unit positions, then mirrors progress snapshots into its
 * widgets. The constructor fills m_bars and m_counts by enum value, so setState() can walk them by
 * index beside the arrays of a ProgressState. setState() compares each snapshot with m_shown, the
 * last one applied, and writes only the differences. The Abort button and the close box both end
 * in abortClicked(), which tells the observer and leaves the window open.
 */
#include "app/progress_dlg.hpp"

#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "app/block_bar.hpp"
#include "app/dialog_layout.hpp"
#include "app/progress_observer.hpp"

namespace zelm::app {

namespace {

// The keys a dialog would act on by itself: Esc cancels it, Enter presses its default button.
bool isDialogKey(const QKeyEvent& event) {
    const int key = event.key();
    return key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter;
}

void applyBar(QProgressBar& widget, const BarState& bar) {
    const BarWidgetValues v = barWidgetValues(bar);
    // The range goes first: QProgressBar ignores a value outside its current range, so going from
    // 0..100 to 300 of 500 in the other order would lose the 300.
    widget.setRange(0, v.maximum);
    widget.setValue(v.value);
}

}  // namespace

CProgressDlg::CProgressDlg(MProgressObserver* observer, QWidget* owner) : QDialog(owner), m_observer(observer) {
    setWindowTitle(QStringLiteral("Converting"));
    const DialogLayout layout(*this, 286, 169);
    setWindowModality(Qt::WindowModal);

    const auto bar = [&](const char* number, DluRect rect) {
        auto* b = new BlockBar(this);
        b->setObjectName(QString::fromLatin1(number));
        layout.place(*b, rect);
        return b;
    };
    const auto countBox = [&](const char* number, DluRect rect) {
        QLineEdit* box = layout.editBox(number, rect);
        box->setReadOnly(true);
        box->setInputMethodHints(Qt::ImhDigitsOnly);
        // A read-only box shows the window's colour, as the layouts' toolkit draws it.
        QPalette palette = box->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        box->setPalette(palette);
        // Matches the zero counts that m_shown starts with. setState() writes only differences, so
        // a box left empty here would stay empty until its count left zero.
        box->setText(QStringLiteral("0"));
        return box;
    };

    // In the layout's order, which is also the order of tab stops.
    m_abort = layout.pushButton("1007", QStringLiteral("Abort"), {109, 148, 50, 14});
    m_abort->setDefault(true);
    layout.staticText(QStringLiteral("Loading:"), {42, 10, 28, 8});
    m_bars[std::size_t(Bar::loading)] = bar("1008", {71, 7, 208, 14});
    layout.staticText(QStringLiteral("Level:"), {50, 55, 20, 8});
    m_bars[std::size_t(Bar::level)] = bar("1009", {71, 52, 201, 14});
    m_bars[std::size_t(Bar::point)] = bar("1010", {71, 70, 201, 14});
    m_bars[std::size_t(Bar::line)] = bar("1011", {71, 87, 201, 14});
    layout.staticText(QStringLiteral("POIs:"), {51, 71, 19, 8});
    layout.staticText(QStringLiteral("Lines:"), {50, 89, 20, 8});
    auto* group = new QGroupBox(QStringLiteral("Indexing"), this);
    layout.place(*group, {7, 39, 272, 85});
    group->lower();  // the frame stays behind the bars it surrounds
    m_counts[std::size_t(Counter::point)] = countBox("1012", {90, 27, 36, 12});
    layout.staticText(QStringLiteral("POIs:"), {72, 27, 19, 8});
    m_counts[std::size_t(Counter::line)] = countBox("1013", {154, 27, 36, 12});
    m_counts[std::size_t(Counter::polygon)] = countBox("1014", {231, 27, 36, 12});
    layout.staticText(QStringLiteral("Lines:"), {135, 27, 20, 8});
    layout.staticText(QStringLiteral("Polygons:"), {200, 27, 32, 8});
    m_bars[std::size_t(Bar::polygon)] = bar("1015", {71, 104, 201, 14});
    layout.staticText(QStringLiteral("Polygons:"), {38, 106, 32, 8});
    layout.staticText(QStringLiteral("Routing:"), {42, 131, 28, 8});
    m_bars[std::size_t(Bar::routing)] = bar("1020", {71, 128, 201, 14});

    for (QProgressBar* b : m_bars) b->setFocusPolicy(Qt::NoFocus);
    setTabOrder(m_abort, m_counts[0]);
    setTabOrder(m_counts[0], m_counts[1]);
    setTabOrder(m_counts[1], m_counts[2]);
    m_abort->setFocus();

    connect(m_abort, &QPushButton::clicked, this, &CProgressDlg::abortClicked);
    // The default button would take Enter for a click.
    m_abort->installEventFilter(this);
}

void CProgressDlg::setState(const ProgressState& state) {
    for (std::size_t i = 0; i < m_bars.size(); ++i) {
        if (state.bars[i] != m_shown.bars[i]) applyBar(*m_bars[i], state.bars[i]);
    }
    for (std::size_t i = 0; i < m_counts.size(); ++i) {
        if (state.shownCounts[i] != m_shown.shownCounts[i]) m_counts[i]->setText(QString::number(state.shownCounts[i]));
    }
    // Stored only after both loops, which need the previous state to compare with.
    m_shown = state;
}

void CProgressDlg::abortClicked() {
    if (m_observer != nullptr) m_observer->onAbort();
}

void CProgressDlg::keyPressEvent(QKeyEvent* event) {
    // QDialog would answer Esc by rejecting itself, which hides the window without going through
    // closeEvent(), so these keys must not reach the base class.
    if (isDialogKey(*event)) return;
    QDialog::keyPressEvent(event);
}

bool CProgressDlg::eventFilter(QObject* watched, QEvent* event) {
    // The type is tested before the cast because the filter sees every event of the button.
    // Returning true stops the key press before the button handles it; other keys pass through, so
    // Space still presses Abort.
    if (watched == m_abort && event->type() == QEvent::KeyPress && isDialogKey(*static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void CProgressDlg::closeEvent(QCloseEvent* event) {
    // An accepted close event would hide the window; ignoring it keeps the window open.
    event->ignore();
    abortClicked();
}

}  // namespace zelm::app
