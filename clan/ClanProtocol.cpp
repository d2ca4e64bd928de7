#include "ClanProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <cmath>
#include <tuple>

namespace bosstimer {

namespace {

constexpr char Hex[] = "0123456789ABCDEF";

bool Unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // lower case is not what EncodeLevel makes
}

const QByteArray Root = QByteArrayLiteral("bosstimer/");

QByteArray RoomPrefix(const QString& room, const char* kind) {
    return Root + EncodeLevel(room.toUtf8()) + '/' + kind + '/';
}

// The rest of topic after prefix, when it is one level.
std::optional<QByteArrayView> LastLevel(QByteArrayView topic, const QByteArray& prefix) {
    if (!topic.startsWith(prefix)) return std::nullopt;
    QByteArrayView rest = topic.sliced(prefix.size());
    if (rest.contains('/')) return std::nullopt;
    return rest;
}

std::optional<std::int32_t> ParseOrdinal(QByteArrayView text) {
    if (text.isEmpty() || text.size() > 10) return std::nullopt;
    if (text.size() > 1 && text[0] == '0') return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// A JSON number that is a whole count of milliseconds within the sane range.
std::optional<std::int64_t> Moment(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    double d = value.toDouble();
    if (!(d >= static_cast<double>(MinMomentMs) && d <= static_cast<double>(MaxMomentMs)))
        return std::nullopt;
    if (std::floor(d) != d) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

std::optional<QJsonObject> ParseObject(QByteArrayView payload, TClanReject& why) {
    if (payload.size() > MaxPayloadBytes) {
        why = TClanReject::TooLarge;
        return std::nullopt;
    }
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(payload.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError) {
        why = TClanReject::NotJson;
        return std::nullopt;
    }
    if (!doc.isObject()) {
        why = TClanReject::BadSchema;
        return std::nullopt;
    }
    QJsonObject object = doc.object();
    // A version this program does not know is refused as such, whatever else it holds.
    QJsonValue version = object.value(QStringLiteral("v"));
    if (!version.isDouble()) {
        why = TClanReject::BadSchema;
        return std::nullopt;
    }
    if (version.toDouble() != ProtocolVersion) {
        why = TClanReject::UnknownVersion;
        return std::nullopt;
    }
    return object;
}

// True when the object holds exactly these keys.
bool HasExactly(const QJsonObject& object, std::initializer_list<const char*> keys) {
    if (object.size() != static_cast<qsizetype>(keys.size())) return false;
    for (const char* key : keys)
        if (!object.contains(QLatin1StringView(key))) return false;
    return true;
}

}  // namespace

QByteArray EncodeLevel(QByteArrayView utf8) {
    QByteArray out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        if (Unreserved(c)) {
            out += c;
        } else {
            auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += Hex[byte >> 4];
            out += Hex[byte & 0x0F];
        }
    }
    return out;
}

std::optional<QByteArray> DecodeLevel(QByteArrayView text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (Unreserved(c)) {
            out += c;
            continue;
        }
        if (c != '%' || i + 2 >= text.size()) return std::nullopt;
        int high = HexValue(text[i + 1]);
        int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        char decoded = static_cast<char>(high * 16 + low);
        if (Unreserved(decoded)) return std::nullopt;  // only one spelling per text
        out += decoded;
        i += 2;
    }
    return out;
}

bool IsPlainName(const QString& name) {
    if (name.isEmpty() || name != name.trimmed()) return false;
    qsizetype chars = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name[i].unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= name.size() || !name[i + 1].isLowSurrogate()) return false;
            c = QChar::surrogateToUcs4(name[i], name[i + 1]);
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
        ++chars;
        QChar::Category category = QChar::category(c);
        // Control characters and the invisible format characters (direction overrides, zero
        // widths) could make a name look like another or break the line it is shown in.
        if (category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Separator_Line || category == QChar::Separator_Paragraph ||
            category == QChar::Other_NotAssigned || category == QChar::Other_PrivateUse ||
            category == QChar::Other_Surrogate)
            return false;
    }
    return chars <= MaxNameChars;
}

QByteArray BossTopic(const QString& room, const TClanKey& key) {
    return RoomPrefix(room, "bosses") + EncodeLevel(QByteArrayView(key.Page)) + '.' +
           EncodeLevel(QByteArrayView(key.Name)) + '.' + QByteArray::number(key.Ordinal);
}

QByteArray BossesFilter(const QString& room) {
    return RoomPrefix(room, "bosses") + '+';
}

QByteArray PlayerTopic(const QString& room, const QString& player) {
    return RoomPrefix(room, "players") + EncodeLevel(player.toUtf8());
}

QByteArray PlayersFilter(const QString& room) {
    return RoomPrefix(room, "players") + '+';
}

std::optional<TClanKey> ParseBossTopic(const QString& room, QByteArrayView topic) {
    auto level = LastLevel(topic, RoomPrefix(room, "bosses"));
    if (!level) return std::nullopt;
    QList<QByteArrayView> parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= level->size(); ++i) {
        if (i == level->size() || (*level)[i] == '.') {
            parts.append(level->sliced(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() != 3) return std::nullopt;
    auto page = DecodeLevel(parts[0]);
    auto name = DecodeLevel(parts[1]);
    auto ordinal = ParseOrdinal(parts[2]);
    if (!page || !name || !ordinal) return std::nullopt;
    return TClanKey{page->toStdString(), name->toStdString(), *ordinal};
}

std::optional<QString> ParsePlayerTopic(const QString& room, QByteArrayView topic) {
    auto level = LastLevel(topic, RoomPrefix(room, "players"));
    if (!level) return std::nullopt;
    auto utf8 = DecodeLevel(*level);
    if (!utf8) return std::nullopt;
    QString name = QString::fromUtf8(*utf8);
    if (name.toUtf8() != *utf8 || !IsPlainName(name)) return std::nullopt;
    return name;
}

QByteArray EncodeEvent(const TClanEvent& event) {
    QJsonObject object;
    object.insert(QStringLiteral("v"), ProtocolVersion);
    if (event.Action == TClanAction::Kill) {
        object.insert(QStringLiteral("action"), QStringLiteral("kill"));
        object.insert(QStringLiteral("kill"), static_cast<qint64>(event.KillMs));
    } else {
        object.insert(QStringLiteral("action"), QStringLiteral("stop"));
    }
    object.insert(QStringLiteral("at"), static_cast<qint64>(event.ActionMs));
    object.insert(QStringLiteral("by"), event.Player);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::variant<TClanEvent, TClanReject> ParseEvent(QByteArrayView payload, std::int64_t nowMs) {
    TClanReject why{};
    auto object = ParseObject(payload, why);
    if (!object) return why;
    TClanEvent event;
    QJsonValue action = object->value(QStringLiteral("action"));
    if (action == QJsonValue(QStringLiteral("kill")) &&
        HasExactly(*object, {"v", "action", "kill", "at", "by"})) {
        event.Action = TClanAction::Kill;
    } else if (action == QJsonValue(QStringLiteral("stop")) &&
               HasExactly(*object, {"v", "action", "at", "by"})) {
        event.Action = TClanAction::Stop;
    } else {
        return TClanReject::BadSchema;
    }
    QJsonValue by = object->value(QStringLiteral("by"));
    if (!by.isString()) return TClanReject::BadSchema;
    QJsonValue at = object->value(QStringLiteral("at"));
    QJsonValue kill = object->value(QStringLiteral("kill"));
    if (!at.isDouble() || (event.Action == TClanAction::Kill && !kill.isDouble()))
        return TClanReject::BadSchema;

    auto actionMs = Moment(at);
    if (!actionMs || *actionMs > nowMs + MaxFutureSkewMs) return TClanReject::BadTime;
    event.ActionMs = *actionMs;
    if (event.Action == TClanAction::Kill) {
        auto killMs = Moment(kill);
        if (!killMs || *killMs > event.ActionMs + MaxFutureSkewMs ||
            *killMs < event.ActionMs - MaxKillAgeMs)
            return TClanReject::BadTime;
        event.KillMs = *killMs;
    }
    event.Player = by.toString();
    if (!IsPlainName(event.Player)) return TClanReject::BadName;
    return event;
}

QByteArray EncodePresence(bool online) {
    return online ? QByteArrayLiteral("{\"v\":1,\"online\":true}")
                  : QByteArrayLiteral("{\"v\":1,\"online\":false}");
}

std::variant<bool, TClanReject> ParsePresence(QByteArrayView payload) {
    TClanReject why{};
    auto object = ParseObject(payload, why);
    if (!object) return why;
    QJsonValue online = object->value(QStringLiteral("online"));
    if (!HasExactly(*object, {"v", "online"}) || !online.isBool()) return TClanReject::BadSchema;
    return online.toBool();
}

bool Supersedes(const TClanEvent& a, const TClanEvent& b) {
    auto rank = [](const TClanEvent& e) {
        return std::tuple(e.ActionMs, e.Player, e.Action == TClanAction::Kill, e.KillMs);
    };
    return rank(a) > rank(b);
}

bool TClanBoard::Apply(const TClanKey& key, const TClanEvent& event) {
    auto it = FEvents.find(key);
    if (it == FEvents.end()) {
        FEvents.emplace(key, event);
        return true;
    }
    if (!Supersedes(event, it->second)) return false;
    it->second = event;
    return true;
}

const TClanEvent* TClanBoard::Find(const TClanKey& key) const {
    auto it = FEvents.find(key);
    return it == FEvents.end() ? nullptr : &it->second;
}

std::int64_t MsFromDays(double days) {
    return std::llround((days - 25569.0) * 86400000.0);
}

double DaysFromMs(std::int64_t ms) {
    return 25569.0 + static_cast<double>(ms) / 86400000.0;
}

}  // namespace bosstimer
