/*
 * Paints a label's text cut to the current contents width, worked out anew at each paint, so a
 * resize leaves no stale copy.
 */
#include "ElidedLabel.h"

#include <QPainter>
#include <QStyle>

namespace bosstimer {

QString TElidedLabel::ShownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

// With the width at zero a layout may squeeze the label below its text's width.
QSize TElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void TElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                          isEnabled(), ShownText(), foregroundRole());
}

}  // namespace bosstimer
