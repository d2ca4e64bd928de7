#pragma once
// The model's texts as the window shows them.

#include <QString>
#include <string>

#include "BossTimers.h"

namespace bosstimer {

inline QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A moment as the board shows it: its local time of day.
inline QString TimeText(TDateTime t) {
    return Q(FormatTimeOfDay(t));
}

}  // namespace bosstimer
