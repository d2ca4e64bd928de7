#pragma once
// "Убит в…": asks at what time of day a boss was killed. The time field starts at the current
// time; a time later than now means yesterday. Below it the dialog shows the next appearance
// that time gives, as the window works it out, before the user confirms.

#include <QDialog>
#include <QTime>
#include <functional>

class QLabel;
class QTimeEdit;
class QDialogButtonBox;

namespace bosstimer {

class TKillTimeDialog : public QDialog {
    Q_OBJECT
public:
    // preview: the text that says what a kill at the given time of day gives.
    TKillTimeDialog(QWidget* parent, const QString& bossName, QTime start,
                    std::function<QString(QTime)> preview);

    QTime Time() const;

    QTimeEdit* timeKilled = nullptr;
    QLabel* lblNextAppearance = nullptr;
    QDialogButtonBox* buttons = nullptr;

private:
    void UpdatePreview();
    std::function<QString(QTime)> FPreview;
};

}  // namespace bosstimer
