#pragma once
// A progress bar drawn as a sunken box filled with separate blocks.

#include <QProgressBar>

namespace zelm::app {

// Unlike the style's own bar, a range of 0 to 0 shows an empty bar rather than a busy indicator:
// a map file smaller than one loading step gives the loading bar exactly that range.
class BlockBar final : public QProgressBar {
public:
    explicit BlockBar(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zelm::app
