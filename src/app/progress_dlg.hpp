#pragma once
// The progress window of a running conversion: six bars, three counters and Abort.

#include <QDialog>
#include <array>

#include "app/progress_model.hpp"
#include "map/stage_context.hpp"

class QLineEdit;
class QProgressBar;
class QPushButton;

namespace zelm::app {

class MProgressObserver;

class CProgressDlg final : public QDialog {
    Q_OBJECT
public:
    // A window without an observer ignores Abort. The window is modal to its owner: while it exists
    // the main dialog takes no input.
    CProgressDlg(MProgressObserver* observer, QWidget* owner);

    // Shows the given bars and counters; controls whose values did not change are not touched.
    void setState(const ProgressState& state);

    [[nodiscard]] QProgressBar& bar(Bar which) const { return *m_bars[std::size_t(which)]; }
    [[nodiscard]] QLineEdit& countBox(Counter which) const { return *m_counts[std::size_t(which)]; }

protected:
    // Esc and Enter do nothing: they do not act as dialog keys while a conversion runs, so Abort is
    // reached by the button alone. The close box asks for an abort, like the button; the window itself
    // stays until the conversion ends.
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void abortClicked();

    MProgressObserver* m_observer;
    QPushButton* m_abort = nullptr;
    std::array<QProgressBar*, kBarCount> m_bars{};
    std::array<QLineEdit*, kCounterCount> m_counts{};
    ProgressState m_shown;
};

}  // namespace zelm::app
