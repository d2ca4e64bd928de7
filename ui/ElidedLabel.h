#pragma once
// A one-line label that shows as much of its text as its width holds, ending in "…" when the
// rest does not fit, instead of cutting it at the edge. Its text (for screen readers too) is
// always the whole text; whoever uses it puts the whole text in the tooltip as well.

#include <QLabel>

namespace bosstimer {

class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The text as painted at the label's width: the whole text, or its start and "…".
    QString ShownText() const;
    // Any width will do: the text shortens to fit.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace bosstimer
