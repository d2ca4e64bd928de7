#pragma once
// The remembered timers in the state file (its "timers" key): each running timer by its
// boss's tab caption, name and place among bosses of that name, and its kill moment in days
// since 1899-12-30 UTC.
//   [{"page": "Forest", "name": "Orc Chieftain", "ordinal": 0, "kill": 46000.5}, …]

#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <vector>

#include "BossTimers.h"

namespace bosstimer {

QJsonArray RememberedTimersToJson(const std::vector<TKeyedKill>& timers);
// The timers a "timers" value holds; nothing, and what is wrong in problem (for the user),
// when it makes no sense.
std::optional<std::vector<TKeyedKill>> RememberedTimersFromJson(const QJsonValue& value,
                                                                QString* problem);

}  // namespace bosstimer
