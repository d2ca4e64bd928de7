#pragma once
// What the members of a clan room say to each other through the MQTT broker, and how a member
// folds what it hears into one board.
//
// Topics (every variable part is one encoded topic level, see EncodeLevel):
//   bosstimer/<room>/bosses/<page>.<name>.<ordinal>   one retained event per boss key
//   bosstimer/<room>/players/<player>                 one retained online flag per player
//
// An event payload is a small versioned JSON object:
//   {"v":1,"action":"kill","kill":<UTC ms>,"at":<UTC ms>,"by":"<player>"}
//   {"v":1,"action":"stop","at":<UTC ms>,"by":"<player>"}
// "kill" is the moment the boss was killed, "at" the moment the action was taken. A presence
// payload is {"v":1,"online":true} or {"v":1,"online":false}.
//
// Everything received is untrusted: the parsers accept exactly this schema and nothing else,
// and say why they refused the rest.
//
// Merging: of two events for one key the one taken later wins, a tie going to the greater
// player name and then to the greater content, so the order is total and every member that
// has heard the same events shows the same board whatever order they came in.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace bosstimer {

// A boss as the room names it: its page's caption, its name, and its position among the
// bosses with the same page and name (0-based).
struct TClanKey {
    std::string Page;
    std::string Name;
    std::int32_t Ordinal = 0;
    bool operator==(const TClanKey&) const = default;
    auto operator<=>(const TClanKey&) const = default;
};

enum class TClanAction { Kill, Stop };

struct TClanEvent {
    TClanAction Action = TClanAction::Kill;
    std::int64_t KillMs = 0;    // UTC milliseconds; 0 for a stop
    std::int64_t ActionMs = 0;  // UTC milliseconds
    QString Player;
    bool operator==(const TClanEvent&) const = default;
};

// Limits on what is accepted.
inline constexpr qsizetype MaxPayloadBytes = 4096;
inline constexpr qsizetype MaxNameChars = 64;               // a player's or a room's name
inline constexpr std::int64_t MinMomentMs = 946684800000;   // 2000-01-01 00:00 UTC
inline constexpr std::int64_t MaxMomentMs = 4102444800000;  // 2100-01-01 00:00 UTC
// How far ahead of the receiver's clock an action may be dated: clocks differ a little, but
// an action from far in the future would win over every real one until then.
inline constexpr std::int64_t MaxFutureSkewMs = 10 * 60 * 1000;
// How far before its action a kill may lie (a kill entered late).
inline constexpr std::int64_t MaxKillAgeMs = 30LL * 24 * 60 * 60 * 1000;
inline constexpr int ProtocolVersion = 1;

// Encodes UTF-8 text as one topic level: letters, digits, '-' and '_' stay, every other byte
// becomes %XX (upper-case hex). The result never holds '/', '+', '#', NUL or '.', so joined
// with '.' it stays one topic level and splits and decodes back to exactly the same text.
QByteArray EncodeLevel(QByteArrayView utf8);
// The inverse of EncodeLevel; nothing unless text is exactly what EncodeLevel makes.
std::optional<QByteArray> DecodeLevel(QByteArrayView text);

// A name as a room or player name: plain one-line text, 1..MaxNameChars characters, no
// control or direction-changing characters, no spaces at either end.
bool IsPlainName(const QString& name);

QByteArray BossTopic(const QString& room, const TClanKey& key);
QByteArray BossesFilter(const QString& room);
QByteArray PlayerTopic(const QString& room, const QString& player);
QByteArray PlayersFilter(const QString& room);
// The key or the player a topic of this room names; nothing for any other topic.
std::optional<TClanKey> ParseBossTopic(const QString& room, QByteArrayView topic);
std::optional<QString> ParsePlayerTopic(const QString& room, QByteArrayView topic);

// Why a message was refused.
enum class TClanReject {
    TooLarge,
    NotJson,
    BadSchema,
    UnknownVersion,
    BadTime,
    BadName,
};

QByteArray EncodeEvent(const TClanEvent& event);
// Parses an event payload; nowMs is the receiver's clock, for the future bound.
std::variant<TClanEvent, TClanReject> ParseEvent(QByteArrayView payload, std::int64_t nowMs);

QByteArray EncodePresence(bool online);
std::variant<bool, TClanReject> ParsePresence(QByteArrayView payload);

// True when a should replace b on a board: a total order on events.
bool Supersedes(const TClanEvent& a, const TClanEvent& b);

// What a member knows of the room: the winning event per key.
class TClanBoard {
public:
    // Takes the event when it supersedes what is known for the key; says whether it did.
    bool Apply(const TClanKey& key, const TClanEvent& event);
    const TClanEvent* Find(const TClanKey& key) const;
    const std::map<TClanKey, TClanEvent>& Events() const { return FEvents; }
    void Clear() { FEvents.clear(); }

private:
    std::map<TClanKey, TClanEvent> FEvents;
};

// Milliseconds since 1970-01-01 UTC and the day count the timer model keeps, both ways.
std::int64_t MsFromDays(double days);
double DaysFromMs(std::int64_t ms);

}  // namespace bosstimer
