/*
 * Builds the dialog and keeps the preview label in step with the time field: each change of the
 * time runs UpdatePreview, which shows what the caller's function returns for it. The dialog
 * changes no timer; the caller reads Time() once it is accepted.
 */
#include "KillTimeDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <utility>

namespace bosstimer {

// The preview function is kept and called while the dialog lives, so whatever it captures must
// last as long.
TKillTimeDialog::TKillTimeDialog(QWidget* parent, const QString& bossName, QTime start,
                                 std::function<QString(QTime)> preview)
    : QDialog(parent), FPreview(std::move(preview)) {
    setObjectName(QStringLiteral("KillTimeDialog"));
    setWindowTitle(tr("Убит в…"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    timeKilled = new QTimeEdit(start, this);
    timeKilled->setObjectName(QStringLiteral("timeKilled"));
    timeKilled->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    // Stepping the hour up from 23 goes on to 00 instead of stopping.
    timeKilled->setWrapping(true);
    timeKilled->setAccessibleName(tr("Время убийства"));
    form->addRow(tr("%1 убит в").arg(bossName), timeKilled);
    layout->addLayout(form);
    lblNextAppearance = new QLabel(this);
    lblNextAppearance->setObjectName(QStringLiteral("lblNextAppearance"));
    layout->addWidget(lblNextAppearance);
    auto* hint = new QLabel(tr("Время позже текущего — это вчера."), this);
    layout->addWidget(hint);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Отмена"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(timeKilled, &QTimeEdit::timeChanged, this, [this] { UpdatePreview(); });
    // The start time was set before the signal was connected, so without this call the label would
    // stay empty until the first edit.
    UpdatePreview();
    timeKilled->setFocus();
}

QTime TKillTimeDialog::Time() const {
    return timeKilled->time();
}

void TKillTimeDialog::UpdatePreview() {
    // Calling an empty std::function would throw, so without one the label is cleared.
    lblNextAppearance->setText(FPreview ? FPreview(Time()) : QString());
}

}  // namespace bosstimer
