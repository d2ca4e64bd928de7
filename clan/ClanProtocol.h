#pragma once
// What the members of a clan room say to each other through the MQTT broker, and how a member
// folds what it hears into one board.
//
// Topics (every variable part is one encoded topic level, see EncodeLevel):
//   bosstimer/<room>/bosses/<page>.<name>.<ordinal>/<author>   a member's record of a boss
//   bosstimer/<room>/players/<author>                          a member's online flag
// <author> is the member's user name on the broker (its player name on a broker without
// user names). The broker's access list lets a member write only the topics that end in its
// own user name, so the author of a record is the broker's word, not the sender's.
//
// A record is a retained QoS 1 message, a small versioned JSON object:
//   {"v":2,"action":"kill","kill":<ms>,"at":<ms>,"clock":<ms>}
//   {"v":2,"action":"stop","at":<ms>,"clock":<ms>}
// and an online flag {"v":2,"online":true,"clock":<ms>} or {"v":2,"online":false} (the last
// will, sent by the broker, has no clock). "kill" and "at" are in room time (below); "at"
// orders the actions on one boss; "clock" is the sender's own clock when it sent the message.
// An empty retained payload clears a record.
//
// Why every member shows the same board, whoever is online and whatever the clocks say:
// - The board of a key is the greatest of the records held for it, by (at, author, content):
//   a total order, so it is a function of the set of records alone, not of the order they
//   came in. The broker holds each author's latest record per key (an author's messages reach
//   it in order, and nobody else may write that topic), so a member who subscribes receives
//   exactly the set the online members fold, and computes the same greatest record.
// - Nothing is dropped for its date. An action is dated max(room now, at of the record it
//   replaces + 1): whoever saw an action and acts after it wins over it, whatever the clocks,
//   and actions nobody saw of each other are ordered by room time, then by author.
// - A record only ever leaves the broker by its author clearing it, and an author clears only
//   a record of its own that another record already beats: the greatest record of a key is
//   never cleared by anyone but its author, and what remains still has the same greatest.
//   A member that comes back after being away takes the retained set again and forgets the
//   records that were cleared meanwhile.
// - Room time: each message carries its sender's clock. From the live (not retained) ones a
//   member learns how far each other member's clock is from its own; room time is the median
//   of all clocks heard (its own included). Every member that heard the same clocks finds the
//   same room time, so a kill recorded by a member whose clock is hours off lands at the
//   right moment on everybody's board: it is turned into room time when sent and back into
//   each member's own clock when shown.
// Everything received is untrusted: the parsers accept exactly this schema and nothing else,
// and say why they refused the rest.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "BossTimers.h"

namespace bosstimer {

// A boss as the room names it: the board's own key (its page's caption, its name, and its
// position among the bosses with the same page and name), so that every member finds it by the
// same words in its own list.
using TClanKey = TBossKey;

enum class TClanAction { Kill, Stop };

// One member's record of a boss.
struct TClanEvent {
    TClanAction Action = TClanAction::Kill;
    std::int64_t KillMs = 0;    // room time, UTC milliseconds; 0 for a stop
    std::int64_t ActionMs = 0;  // room time, UTC milliseconds: orders the actions on a boss
    QString Author;             // from the topic: the broker's user name
    std::int64_t ClockMs = 0;   // the sender's own clock when it sent the record
    bool operator==(const TClanEvent&) const = default;
};

// Limits on what is accepted.
inline constexpr qsizetype MaxPayloadBytes = 4096;
inline constexpr qsizetype MaxNameChars = 64;               // a player's or a room's name
inline constexpr std::int64_t MinMomentMs = 946684800000;   // 2000-01-01 00:00 UTC
inline constexpr std::int64_t MaxMomentMs = 4102444800000;  // 2100-01-01 00:00 UTC
// How far after the action a kill may be dated (a kill cannot lie in the future of the act
// that records it; this much is left for clocks read at slightly different moments).
inline constexpr std::int64_t MaxKillLeadMs = 10 * 60 * 1000;
inline constexpr int ProtocolVersion = 2;

// Encodes UTF-8 text as one topic level: letters, digits, '-' and '_' stay, every other byte
// becomes %XX (upper-case hex). The result never holds '/', '+', '#', NUL or '.', so joined
// with '.' it stays one topic level and splits and decodes back to exactly the same text.
QByteArray EncodeLevel(QByteArrayView utf8);
// The inverse of EncodeLevel; nothing unless text is exactly what EncodeLevel makes.
std::optional<QByteArray> DecodeLevel(QByteArrayView text);

// A name as a room, player or author name: plain one-line text, 1..MaxNameChars characters,
// no control or direction-changing characters, no spaces at either end.
bool IsPlainName(const QString& name);

// A record's place: which boss, whose.
struct TClanRecordId {
    TClanKey Key;
    QString Author;
    bool operator==(const TClanRecordId&) const = default;
};

QByteArray BossTopic(const QString& room, const TClanKey& key, const QString& author);
QByteArray BossesFilter(const QString& room);
QByteArray PlayerTopic(const QString& room, const QString& author);
QByteArray PlayersFilter(const QString& room);
// The record or the author a topic of this room names; nothing for any other topic.
std::optional<TClanRecordId> ParseBossTopic(const QString& room, QByteArrayView topic);
std::optional<QString> ParsePlayerTopic(const QString& room, QByteArrayView topic);

// Why a message was refused.
enum class TClanReject {
    TooLarge,
    NotJson,
    BadSchema,
    UnknownVersion,
    BadTime,
};

// The payload of a record (the author is not in it: it is the topic's).
QByteArray EncodeEvent(const TClanEvent& event);
// Parses a record's payload; the author is left empty for the caller to take from the topic.
std::variant<TClanEvent, TClanReject> ParseEvent(QByteArrayView payload);

struct TClanPresence {
    bool Online = false;
    std::int64_t ClockMs = 0;  // 0: the message has no clock (the last will)
    bool operator==(const TClanPresence&) const = default;
};
QByteArray EncodePresence(const TClanPresence& presence);
std::variant<TClanPresence, TClanReject> ParsePresence(QByteArrayView payload);

// True when a should replace b on a board: a total order on records.
bool Supersedes(const TClanEvent& a, const TClanEvent& b);

// What a member knows of the room: every author's latest record per key, and the board they
// make, the greatest record per key.
class TClanBoard {
public:
    // Takes an author's record when it is newer than what that author had for the key; says
    // whether the key's winner changed.
    bool Put(const TClanKey& key, const TClanEvent& event);
    // Forgets an author's record of a key; says whether the key's winner changed.
    bool Erase(const TClanKey& key, const QString& author);
    const TClanEvent* Winner(const TClanKey& key) const;
    const TClanEvent* Record(const TClanKey& key, const QString& author) const;
    // The winner of every key.
    std::map<TClanKey, TClanEvent> Winners() const;
    const std::map<TClanKey, std::map<QString, TClanEvent>>& Records() const { return FRecords; }
    void Clear() { FRecords.clear(); }

private:
    std::map<TClanKey, std::map<QString, TClanEvent>> FRecords;
};

// Room time: the median of the clocks heard, this member's own included. Offsets are what the
// others' clocks read minus this member's, measured when their live messages arrive. A message
// held up on its way (a broker that stalled) makes the sender's clock look behind by the delay,
// never ahead, so of an author's last few measurements the greatest is the truest.
class TRoomClock {
public:
    static constexpr std::size_t Kept = 8;  // measurements kept per author

    // A live message of an author, sent when its clock read theirMs, came in at ourMs.
    void Heard(const QString& author, std::int64_t theirMs, std::int64_t ourMs);
    // Room time minus this member's clock.
    std::int64_t OffsetMs() const;
    // How far each author's clock is from room time (its clock minus room time).
    std::map<QString, std::int64_t> Skews() const;
    // This member's own clock minus room time.
    std::int64_t OwnSkewMs() const { return -OffsetMs(); }
    bool Empty() const { return FMeasured.empty(); }

private:
    std::map<QString, std::int64_t> Offsets() const;

    std::map<QString, std::vector<std::int64_t>> FMeasured;  // the last Kept, oldest first
};

// Milliseconds since 1970-01-01 UTC and the day count the timer model keeps, both ways.
std::int64_t MsFromDays(double days);
double DaysFromMs(std::int64_t ms);

}  // namespace bosstimer
