/*
 * Paints the whole bar itself on each paint event: background, sunken frame, then blocks up to the
 * value's share of the range.
 */
#include "app/block_bar.hpp"

#include <QPainter>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cstdint>

namespace zelm::app {

BlockBar::BlockBar(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    setRange(0, 100);
    setValue(0);
}

void BlockBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.state |= QStyle::State_Sunken;
    frame.lineWidth = 1;
    frame.midLineWidth = 0;
    painter.fillRect(rect(), palette().color(QPalette::Base));
    style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);

    const QRect inner = rect().adjusted(2, 2, -2, -2);
    const std::int64_t span = std::int64_t{maximum()} - minimum();
    // After reset() a QProgressBar's value lies below its minimum; raising it to the minimum makes
    // that an empty bar.
    const std::int64_t done = std::int64_t{std::max(value(), minimum())} - minimum();
    if (span <= 0 || done <= 0 || inner.isEmpty()) return;
    const auto filled = int(std::min<std::int64_t>(inner.width(), done * inner.width() / span));
    const int block = std::max(2, inner.height() * 2 / 3);
    constexpr int kGap = 2;
    const QColor colour = palette().color(QPalette::Highlight);
    // A block that starts before `filled` is drawn whole, cut only at the right edge. With width
    // 200, height 12 and 26 of 100, filled is 52 and block 8, so the sixth block covers 50 to 58.
    for (int x = 0; x < filled; x += block + kGap) {
        painter.fillRect(inner.left() + x, inner.top(), std::min(block, inner.width() - x), inner.height(), colour);
    }
}

}  // namespace zelm::app
