/*
 * Splits a span of seconds over four text boxes and adds the boxes up again. SetSeconds fills them
 * from the largest unit down, and Seconds reads them back through the same factor table, so both
 * directions agree on the units. Typing in a box raises Edited, while filling the boxes from code
 * does not.
 */
#include "DurationEdit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <cmath>

#include "BossList.h"

namespace bosstimer {

namespace {

constexpr double PartSeconds[4] = {86400, 3600, 60, 1};

}  // namespace

TDurationEdit::TDurationEdit(const QString& what, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString names[4] = {tr("дн."), tr("ч"), tr("мин"), tr("с")};
    const QString spoken[4] = {tr("дни"), tr("часы"), tr("минуты"), tr("секунды")};
    for (int i = 0; i < 4; ++i) {
        auto* edit = new QLineEdit(this);
        edit->setAccessibleName(what + QStringLiteral(": ") + spoken[i]);
        edit->setMaximumWidth(i == 3 ? 80 : 56);
        auto* label = new QLabel(names[i], this);
        label->setBuddy(edit);
        layout->addWidget(edit);
        layout->addWidget(label);
        FParts[i] = edit;
        connect(edit, &QLineEdit::textEdited, this, &TDurationEdit::Edited);
    }
    layout->addStretch();
    // Focus given to the whole widget lands in the days box.
    setFocusProxy(FParts[0]);
}

// Each unit takes its whole part and hands on the rest: 93784.5 gives 1 day, 2 hours, 3 minutes
// and 4.5 seconds. A unit of 0 leaves its box empty.
void TDurationEdit::SetSeconds(double seconds) {
    double rest = seconds;
    for (int i = 0; i < 3; ++i) {
        const double whole = std::floor(rest / PartSeconds[i]);
        rest -= whole * PartSeconds[i];
        FParts[i]->setText(whole > 0 ? QString::number(whole, 'f', 0) : QString());
    }
    // The seconds as the file would write them: no exponent, no trailing zeros.
    QString text = rest > 0 ? QString::number(rest, 'f', 6) : QString();
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        // 30 is formatted as "30.000000"; with its zeros gone the bare point must go too.
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
    FParts[3]->setText(text);
}

// An empty optional means success. On a problem the caller's `seconds` is left as it was.
std::optional<QString> TDurationEdit::Seconds(double& seconds) const {
    double total = 0;
    for (int i = 0; i < 4; ++i) {
        const QString text = FParts[i]->text().trimmed();
        if (text.isEmpty()) continue;
        double part = 0;
        if (i < 3) {
            std::int32_t whole = 0;
            // There is no upper limit per box: 90 minutes counts as 5400 seconds.
            if (WholeNumberProblem(text, &whole) || whole < 0)
                return tr("%1: нужно целое число не меньше 0").arg(FParts[i]->accessibleName());
            part = whole;
        } else if (const auto problem = SecondsProblem(text, &part)) {
            return FParts[i]->accessibleName() + QStringLiteral(": ") + *problem;
        }
        total += part * PartSeconds[i];
    }
    // The total meets the file's own checks, as the reader would see it.
    double checked = 0;
    if (const auto problem = SecondsProblem(QString::number(total, 'f', 6), &checked))
        return *problem;
    seconds = total;
    return std::nullopt;
}

}  // namespace bosstimer
