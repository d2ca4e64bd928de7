#pragma once
// A time span typed as days, hours, minutes and seconds, and shown the same way: four boxes,
// each with its own screen-reader name. Days, hours and minutes take whole numbers, seconds a
// decimal as the settings file writes it ("1800,5" or "1800.5"); an empty box counts as 0.

#include <QString>
#include <QWidget>
#include <optional>

class QLineEdit;

namespace bosstimer {

class TDurationEdit : public QWidget {
    Q_OBJECT

public:
    // `what` names the span for screen readers ("Период"): the boxes are "<what>: дни" and so on.
    TDurationEdit(const QString& what, QWidget* parent = nullptr);

    // Shows the span split into days, hours, minutes and seconds (0 shows four empty boxes).
    void SetSeconds(double seconds);
    // The span in seconds, or the problem with it in the user's words.
    std::optional<QString> Seconds(double& seconds) const;

    // The box for days (0), hours (1), minutes (2) or seconds (3).
    QLineEdit* Part(int i) const { return FParts[i]; }

signals:
    void Edited();

private:
    QLineEdit* FParts[4] = {};
};

}  // namespace bosstimer
