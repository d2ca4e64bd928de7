/*
 * Turns running timers into a JSON array and back. Writing gives each timer one object of four
 * fields. Reading checks every entry and is all or nothing: one bad entry refuses the whole list
 * and puts the reason in problem, while an empty array is valid and gives an empty list.
 */
#include "RememberedTimers.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <cmath>

namespace bosstimer {

QJsonArray RememberedTimersToJson(const std::vector<TKeyedKill>& timers) {
    QJsonArray list;
    for (const TKeyedKill& t : timers)
        list.append(QJsonObject{{QStringLiteral("page"), QString::fromStdString(t.Key.Page)},
                                {QStringLiteral("name"), QString::fromStdString(t.Key.Name)},
                                {QStringLiteral("ordinal"), t.Key.Ordinal},
                                {QStringLiteral("kill"), t.Kill}});
    return list;
}

std::optional<std::vector<TKeyedKill>> RememberedTimersFromJson(const QJsonValue& value,
                                                                QString* problem) {
    // Every refusal returns through here; problem may be null, and the reason is then dropped.
    auto fail = [problem](const QString& why) {
        if (problem) *problem = why;
        return std::nullopt;
    };
    if (!value.isArray())
        return fail(QCoreApplication::translate("bosstimer::RememberedTimers",
                                                "испорчен: \"timers\" не список"));
    const QJsonArray list = value.toArray();
    std::vector<TKeyedKill> timers;
    for (qsizetype i = 0; i < list.size(); ++i) {
        // An entry that is no object becomes an empty one, so the lookups find nothing and the
        // check below refuses it.
        const QJsonObject o = list[i].toObject();
        const QJsonValue page = o.value(QStringLiteral("page"));
        const QJsonValue name = o.value(QStringLiteral("name"));
        // The fallbacks lie outside the accepted ranges, so a missing or non-numeric field is
        // refused like a wrong one. An ordinal of 1.5 differs from its floor and is refused; the
        // 1e6 limit keeps the int32 cast exact.
        const double ordinal = o.value(QStringLiteral("ordinal")).toDouble(-1);
        const double kill = o.value(QStringLiteral("kill")).toDouble(0);
        // Kill moments from 1900 to about 2173: a day count outside that is no real kill.
        if (!list[i].isObject() || !page.isString() || !name.isString() || ordinal < 0 ||
            ordinal > 1e6 || ordinal != std::floor(ordinal) || !(kill > 1 && kill < 100000))
            return fail(
                QCoreApplication::translate("bosstimer::RememberedTimers",
                                            "испорчен: запись %1 в \"timers\" неполна или неверна")
                    .arg(i + 1));
        timers.push_back({{page.toString().toStdString(), name.toString().toStdString(),
                           static_cast<std::int32_t>(ordinal)},
                          kill});
    }
    return timers;
}

}  // namespace bosstimer
