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
// Why every member shows the same board, and why a kill stays where it was recorded whoever
// joins, leaves or claims any clock:
// - A record's "kill" and "at" are fixed moments: what its author's board clock (below) read
//   when it was made. Every board shows the kill at exactly that moment; nobody reads it again
//   through another clock or a later correction.
// - The board of a key is the greatest of the records held for it, by (at, author, content):
//   a total order, so it is a function of the set of records alone, not of the order they
//   came in. The broker holds each author's latest record per key (an author's messages reach
//   it in order, and nobody else may write that topic), so a member who subscribes receives
//   the set the online members fold, and computes the same greatest record.
// - Each member's board runs on a board clock: its own clock plus a correction. Clocks are
//   learnt from the live (not retained) messages of the members online, each measured as the
//   other's clock minus one's own (the middle of its last few measurements), and forgotten
//   when that member goes offline. The correction moves only toward a strict majority of the
//   clocks known, its own counted, that agree with each other within ClockAgreeMs (see
//   MajorityCorrection): to 0 when its own clock is in that majority, to the middle of the
//   majority's when it is not. With fewer than three clocks, or no such majority (two members,
//   a room split evenly), it stays as it was and the status says how far the clocks are
//   apart. So one other member, whatever clock it claims, never moves anybody, members whose
//   clocks are right stay put, and a member hours off runs on the others' time as soon as two
//   of them agree. A correction moves the board clock (the countdowns), never a kill.
// - Nothing freezes a boss. An action is dated max(board now, at of the record it replaces +
//   1) (ActionMoment): whoever saw an action and acts after it wins over it, whatever the
//   clocks, and actions nobody saw of each other are ordered by time, then by author. A record
//   dated more than MaxAheadMs ahead of the board clock is set aside, counted, and takes its
//   place once the board clock reaches it (TooFarAhead): so what an action replaces is never
//   far ahead, and a new action is always within the protocol's range. Every member that holds
//   the same records shows the same board once its clock has passed them.
// - A record this version cannot read (another version, not JSON, not the schema, too large)
//   is no record: its author's earlier record of that key is forgotten, as by a member who
//   joins later and receives only the unreadable one. A later version of the protocol keeps
//   its records under topics of its own and writes version-2 records beside them while
//   version-2 members may be in the room.
// - A record only ever leaves the broker by its author clearing it, and an author clears only
//   a record of its own that another record already beats: the greatest record of a key is
//   never cleared by anyone but its author, and what remains still has the same greatest. A
//   member never takes a record it did not receive as cleared (an empty retained message
//   clears it). An author online puts back its own greatest records that the broker no longer
//   holds (a broker that crashed before it saved) or holds an older one of (its own other
//   machine wrote last); only the author may, and does.
// - No member can keep others out. At most MaxBoardBosses records of one author are taken,
//   the first by key, whatever order they came in; and a member enters the room by its own
//   online flag and records first, before the rest of the room's retained records, so that a
//   broker that drops part of a large retained burst costs records, never the room.
// Everything received is untrusted: the parsers accept exactly this schema and nothing else,
// and say why they refused the rest.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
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
// How far after the action a kill may be dated: a kill cannot lie in the future of the act that
// records it, but this much is left for clocks read at slightly different moments (and taken
// from the records of earlier versions).
inline constexpr std::int64_t MaxKillLeadMs = 10 * 60 * 1000;
// Records of one author a member takes: more bosses than any board holds (the room's shared
// list is bounded the same).
inline constexpr std::size_t MaxBoardBosses = 1000;
// How far ahead of the board clock a record may be dated and still be taken at once.
inline constexpr std::int64_t MaxAheadMs = 60 * 1000;
// Clocks this close to each other agree: more than the transit of a live message, far less
// than anything a timer shows.
inline constexpr std::int64_t ClockAgreeMs = 5000;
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
// The records of one author in the room.
QByteArray OwnBossesFilter(const QString& room, const QString& author);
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

// The "at" of a new action at the board clock's boardNowMs that replaces the record `replaced`
// (the key's greatest record; none for a boss nobody recorded).
std::int64_t ActionMoment(std::int64_t boardNowMs, const TClanEvent* replaced);
// True when a record is dated too far ahead of the board clock to be taken now: it waits.
bool TooFarAhead(const TClanEvent& event, std::int64_t boardNowMs);
// True when a record can be sent: every moment in it lies within the protocol's range.
bool Sendable(const TClanEvent& event);

// What a Put did.
struct TClanPut {
    // Keys whose greatest record changed: the key put, and a key whose record of the same
    // author went to make room.
    std::vector<TClanKey> Changed;
    // A record of this author was not taken, or went, for want of room: one past the
    // MaxBoardBosses it may have (counted as refused).
    bool Dropped = false;
};

// What a member knows of the room: every author's latest record per key, and the board they
// make, the greatest record per key. At most MaxBoardBosses keys of one author are held: the
// first by key, so that which ones does not depend on the order they came in.
class TClanBoard {
public:
    // Takes an author's record when it is newer than what that author had for the key.
    TClanPut Put(const TClanKey& key, const TClanEvent& event);
    // Forgets an author's record of a key; says whether the key's winner changed.
    bool Erase(const TClanKey& key, const QString& author);
    const TClanEvent* Winner(const TClanKey& key) const;
    const TClanEvent* Record(const TClanKey& key, const QString& author) const;
    // The winner of every key.
    std::map<TClanKey, TClanEvent> Winners() const;
    const std::map<TClanKey, std::map<QString, TClanEvent>>& Records() const { return FRecords; }
    void Clear() {
        FRecords.clear();
        FKeysOf.clear();
    }

private:
    std::map<TClanKey, std::map<QString, TClanEvent>> FRecords;
    std::map<QString, std::set<TClanKey>> FKeysOf;  // the keys each author has a record of
};

// The correction of a member's clock that the clocks of the members online call for, given as
// each other member's clock minus its own (ms): toward a strict majority of all these clocks,
// its own counted, that lie within ClockAgreeMs of each other. 0 when its own clock is in that
// majority; the middle of the majority's clocks when it is not; nothing (keep the correction
// as it is) when fewer than three clocks are known or no strict majority agrees.
std::optional<std::int64_t> MajorityCorrection(std::vector<std::int64_t> othersMinusOwn);

// A member's board clock: its own clock plus the correction the room's majority calls for
// (MajorityCorrection), learnt from the live messages of the members online.
class TRoomClock {
public:
    // The measurements kept per member: their middle one counts, so that one message held up
    // on its way, or one lie among honest ones, does not.
    static constexpr std::size_t Kept = 3;

    explicit TRoomClock(std::int64_t correctionMs = 0) : FCorrectionMs(correctionMs) {}

    // A live message of an author, sent when its clock read theirMs, came in when this
    // member's own clock read ourMs.
    void Heard(const QString& author, std::int64_t theirMs, std::int64_t ourMs);
    // The author went offline: its clock counts no more.
    void Forget(const QString& author);
    // Decides the correction again from the clocks known; true when it changed. A change
    // smaller than ClockAgreeMs toward a majority this member is already corrected to is none.
    bool Decide();
    // Board clock minus this member's own clock.
    std::int64_t CorrectionMs() const { return FCorrectionMs; }
    // How far each member's clock heard is from this member's board clock (theirs minus it).
    std::map<QString, std::int64_t> Skews() const;
    // This member's own clock minus its board clock.
    std::int64_t OwnSkewMs() const { return -FCorrectionMs; }
    // True when, at the last Decide, a strict majority of the clocks known agreed (nobody is
    // left guessing which clock is right).
    bool Agreed() const { return FAgreed; }
    bool Empty() const { return FMeasured.empty(); }

private:
    // Each author's clock minus this member's own.
    std::map<QString, std::int64_t> Offsets() const;

    std::map<QString, std::vector<std::int64_t>> FMeasured;  // the last Kept, oldest first
    std::int64_t FCorrectionMs = 0;
    bool FAgreed = false;
};

// Milliseconds since 1970-01-01 UTC and the day count the timer model keeps, both ways.
std::int64_t MsFromDays(double days);
double DaysFromMs(std::int64_t ms);

}  // namespace bosstimer
