/*
 * Turns the remembered room settings into a JSON object and back, and words the tooltip line for a
 * room event. Reading is strict about the plain fields, where one value of the wrong type rejects
 * the whole object, and lenient about the lists of pending actions, where a bad entry is skipped
 * alone. PendingToJson and PendingFromJson serve both the current room and the rooms in Elsewhere.
 * Writer and reader share nothing but the key names, so a key changed in one must change in the
 * other.
 */
#include "ClanSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>

namespace bosstimer {

namespace {

// Only ever lowers ok, so one flag can collect the result of several calls. A missing key gives an
// empty string and is no error; a number or a JSON null under the key is one.
QString Text(const QJsonObject& object, const char* key, bool* ok) {
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (value.isUndefined()) return {};
    if (!value.isString()) *ok = false;
    return value.toString();
}

// Moments are kept in UTC and shown in the machine's zone: 0 reads 01.01.1970 03:00:00 where the
// clock is three hours ahead of UTC.
QString LocalTime(std::int64_t ms) {
    // The date and the time held together: a tooltip wraps at spaces.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)
        .toLocalTime()
        .toString(QStringLiteral("dd.MM.yyyy\u00a0HH:mm:ss"));
}

QJsonArray PendingToJson(const std::vector<std::pair<TClanKey, TClanEvent>>& actions) {
    QJsonArray pending;
    for (const auto& [key, event] : actions)
        pending.append(
            QJsonObject{{QStringLiteral("page"), QString::fromStdString(key.Page)},
                        {QStringLiteral("name"), QString::fromStdString(key.Name)},
                        {QStringLiteral("ordinal"), key.Ordinal},
                        {QStringLiteral("record"), QString::fromUtf8(EncodeEvent(event))}});
    return pending;
}

// Own actions not yet in a room: each in the room's own wire form, checked as a received one
// is; one that does not check out is left behind, not the whole room.
std::vector<std::pair<TClanKey, TClanEvent>> PendingFromJson(const QJsonValue& value) {
    std::vector<std::pair<TClanKey, TClanEvent>> actions;
    // A missing key or a value that is no array gives an empty array here, and so no actions.
    for (const QJsonValue& item : value.toArray()) {
        const QJsonObject entry = item.toObject();
        const QJsonValue ordinal = entry.value(QStringLiteral("ordinal"));
        auto parsed = ParseEvent(entry.value(QStringLiteral("record")).toString().toUtf8());
        const auto* event = std::get_if<TClanEvent>(&parsed);
        // toInt(-1) gives -1 for a number that is not whole, so 2.5 is skipped just as -3 is,
        // while 0 is kept.
        if (!event || !ordinal.isDouble() || ordinal.toInt(-1) < 0) continue;
        actions.emplace_back(
            TClanKey{entry.value(QStringLiteral("page")).toString().toStdString(),
                     entry.value(QStringLiteral("name")).toString().toStdString(), ordinal.toInt()},
            *event);
    }
    return actions;
}

}  // namespace

QJsonObject ClanSettingsToJson(const TClanSettings& settings) {
    const TClanOptions& o = settings.Options;
    QJsonObject object{
        {QStringLiteral("broker"), o.Broker}, {QStringLiteral("room"), o.Room},
        {QStringLiteral("player"), o.Player}, {QStringLiteral("user"), o.User},
        {QStringLiteral("caFile"), o.CaFile}, {QStringLiteral("joined"), settings.Joined}};
    // Written only when set, like the two lists below; the reader takes a missing key as false or
    // empty, so nothing is lost.
    if (settings.FollowList) object.insert(QStringLiteral("followList"), true);
    if (!o.Pending.empty()) object.insert(QStringLiteral("pending"), PendingToJson(o.Pending));
    QJsonArray elsewhere;
    for (const TRoomPending& room : settings.Elsewhere)
        if (!room.Pending.empty())
            elsewhere.append(QJsonObject{{QStringLiteral("broker"), room.Broker},
                                         {QStringLiteral("room"), room.Room},
                                         {QStringLiteral("author"), room.Author},
                                         {QStringLiteral("pending"), PendingToJson(room.Pending)}});
    if (!elsewhere.isEmpty()) object.insert(QStringLiteral("elsewhere"), elsewhere);
    return object;
}

// No value at all gives nothing with an empty reason, so a caller can tell it from a malformed
// one, whose reason has text. error may be null.
std::optional<TClanSettings> ClanSettingsFromJson(const QJsonValue& value, QString* error) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return std::nullopt;
    };
    if (value.isUndefined() || value.isNull()) return fail(QString());
    if (!value.isObject())
        return fail(
            QCoreApplication::translate("bosstimer::ClanSettings", "«clan» должен быть объектом"));
    const QJsonObject object = value.toObject();
    bool ok = true;
    TClanSettings settings;
    settings.Options.Broker = Text(object, "broker", &ok);
    settings.Options.Room = Text(object, "room", &ok);
    settings.Options.Player = Text(object, "player", &ok);
    settings.Options.User = Text(object, "user", &ok);
    settings.Options.CaFile = Text(object, "caFile", &ok);
    const QJsonValue joined = object.value(QStringLiteral("joined"));
    // Absent is allowed and reads as false; a string such as "true" is refused, not converted.
    if (!joined.isUndefined() && !joined.isBool()) ok = false;
    settings.Joined = joined.toBool();
    const QJsonValue follow = object.value(QStringLiteral("followList"));
    if (!follow.isUndefined() && !follow.isBool()) ok = false;
    settings.FollowList = follow.toBool();
    if (!ok)
        return fail(QCoreApplication::translate("bosstimer::ClanSettings",
                                                "в «clan» значение не того типа"));
    // Read after the type check, since these lists cannot make the whole fail.
    settings.Options.Pending = PendingFromJson(object.value(QStringLiteral("pending")));
    for (const QJsonValue& item : object.value(QStringLiteral("elsewhere")).toArray()) {
        const QJsonObject entry = item.toObject();
        TRoomPending room{entry.value(QStringLiteral("broker")).toString(),
                          entry.value(QStringLiteral("room")).toString(),
                          entry.value(QStringLiteral("author")).toString(),
                          PendingFromJson(entry.value(QStringLiteral("pending")))};
        // A room whose actions were all skipped has nothing left to wait for and is dropped.
        if (!room.Pending.empty()) settings.Elsewhere.push_back(std::move(room));
    }
    return settings;
}

// Any action but Stop is worded as a kill. All the values go into one arg call, which fills the
// places in a single pass, so a "%1" inside an author's name stays as it is.
QString KillNote(const TClanEvent& event) {
    if (event.Action == TClanAction::Stop)
        return QCoreApplication::translate("bosstimer::ClanSettings",
                                           "Комната: остановил(а) %1, %2")
            .arg(event.Author, LocalTime(event.ActionMs));
    return QCoreApplication::translate("bosstimer::ClanSettings",
                                       "Комната: убийство в %1 записал(а) %2, %3")
        .arg(LocalTime(event.KillMs), event.Author, LocalTime(event.ActionMs));
}

}  // namespace bosstimer
