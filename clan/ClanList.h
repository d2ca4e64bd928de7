#pragma once
// The boss list a member shares with its clan room, and the room's list: the newest any member
// shared. Qt Core only: what the room carries is values (tabs, bosses, periods, x and y,
// respawn windows, warning times), nothing of the form of anyone's settings file.
//
// Topic: bosstimer/<room>/lists/<author>, one retained QoS 1 message per member (levels
// encoded with EncodeLevel; the broker's access list decides who may write it). Payload, a
// compact JSON object with its keys in this order:
//   {"at":<ms>,"clock":<ms>,
//    "list":{"lead":<s>,
//            "tabs":[{"bosses":[{"lead":<s>,"name":"…","period":<s>,"window":<s>,
//                                "x":<int>,"y":<int>}, …],
//                     "caption":"…"}, …]},
//    "v":2}
// "at" is the moment the list was shared, in room time (UTC milliseconds), "clock" the sender's
// own clock then, as in every record of the room. Times are seconds, plain JSON numbers
// (fractions allowed, as the settings file allows them). The board's "lead" and a boss's
// "window" and "lead" are written only when they are not 0 and read as 0 when absent (an
// explicit 0 is taken as the same): 0 is the default, as in the settings file (a board's
// warning time of 0 means the default of two minutes, a boss's means the board's, a window of
// 0 means none). An empty retained payload clears a member's list.
//
// What is accepted (and what a member may share): exactly this schema, nothing more, version
// ProtocolVersion; "at" and "clock" whole milliseconds between MinMomentMs and MaxMomentMs;
// at most MaxListBytes of payload, MaxListTabs tabs and MaxListBosses bosses in all, and at
// least one boss; captions and names of 1..MaxListTextChars characters of one-line text that
// the settings file can hold (no control characters, no line or paragraph separators, no lone
// surrogates or non-characters); x and y whole 32-bit numbers; a period more than 0, a window
// and warning times 0 or more, each at most MaxListSeconds (the longest period the settings
// file's reader takes) and, unless 0, at least MinListSeconds. So any list the room holds can
// be written into any member's file and read back as it is.
//
// The room's list is the newest of the lists held, by (at, author): a function of the set of
// lists, not of the order they came in, as the boards of the bosses are.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "ClanProtocol.h"

namespace bosstimer {

struct TSharedBoss {
    QString Name;
    std::int32_t X = 0;
    std::int32_t Y = 0;
    double Period = 0;  // seconds
    double Window = 0;  // seconds after the period in which the boss appears; 0: none
    double Lead = 0;    // seconds of warning before an appearance; 0: the board's
    bool operator==(const TSharedBoss&) const = default;
};

struct TSharedTab {
    QString Caption;
    std::vector<TSharedBoss> Bosses;
    bool operator==(const TSharedTab&) const = default;
};

struct TSharedList {
    double Lead = 0;  // the board's warning time in seconds; 0: the default, two minutes
    std::vector<TSharedTab> Tabs;
    bool operator==(const TSharedList&) const = default;
};

// A member's shared list as the room holds it.
struct TSharedListRecord {
    TSharedList List;
    std::int64_t ActionMs = 0;  // "at": room time when it was shared, UTC milliseconds
    QString Author;             // from the topic: the broker's user name
    std::int64_t ClockMs = 0;   // the sender's own clock when it sent the list
    bool operator==(const TSharedListRecord&) const = default;
};

// Bounds of a shared list.
inline constexpr qsizetype MaxListBytes = 256 * 1024;
inline constexpr int MaxListTabs = 100;
inline constexpr int MaxListBosses = 1000;
inline constexpr int MaxListTextChars = 200;  // a caption or a name, in characters
// The longest time: the settings file's reader takes no longer period (a million days).
inline constexpr double MaxListSeconds = 86'400'000'000.0;
// The shortest time but 0: no game counts in less, and the file's decimal form of a time far
// shorter would not read back as the same number.
inline constexpr double MinListSeconds = 0.001;
// The board's warning time when a list says 0.
inline constexpr double DefaultBoardLeadSeconds = 120;

// Why a list was refused. The first five are the reasons of TClanReject.
enum class TListReject {
    TooLarge,        // the payload is longer than MaxListBytes
    NotJson,         // not JSON at all
    BadSchema,       // a key missing or unknown, or a value of another type
    UnknownVersion,  // "v" is not ProtocolVersion
    BadTime,         // "at" or "clock" is not a whole millisecond between 2000 and 2100
    TooManyTabs,     // more than MaxListTabs
    TooManyBosses,   // more than MaxListBosses in all
    Empty,           // not a single boss: a list that would empty every board that takes it
    BadText,         // a caption or name empty, too long, or not one line of plain text
    BadNumber,       // x or y not a 32-bit whole number, or a time out of its bounds
};
// The same reason as the room's other records count it (the kinds a list has of its own are
// counted as TooLarge and BadSchema).
TClanReject ClanRejectOf(TListReject why);

// Where in a list a problem is: the tab (0-based) and the boss on it (0-based), -1 where the
// problem is the whole list's or the tab's own.
struct TListProblem {
    TListReject Why = TListReject::BadSchema;
    int Tab = -1;
    int Boss = -1;
    bool operator==(const TListProblem&) const = default;
};
// The first value of the list that the room would refuse, in list order (the counts first);
// nothing when the list may be shared.
std::optional<TListProblem> CheckList(const TSharedList& list);

QByteArray ListTopic(const QString& room, const QString& author);
QByteArray ListsFilter(const QString& room);  // bosstimer/<room>/lists/+
// The author a list topic of this room names (a plain name, see IsPlainName); nothing for any
// other topic.
std::optional<QString> ParseListTopic(const QString& room, QByteArrayView topic);

// The payload of a record (the author is not in it: it is the topic's). Refuses, with the
// reason a receiver would give, a record that any receiver would refuse: a list CheckList
// refuses, a moment out of range, a payload longer than MaxListBytes.
std::variant<QByteArray, TListReject> EncodeList(const TSharedListRecord& record);
// Parses a record's payload; the author is left empty for the caller to take from the topic.
std::variant<TSharedListRecord, TListReject> ParseList(QByteArrayView payload);

// True when a is a newer list than b: by at, then author; an author's own two lists by clock,
// then content, so that the order is total.
bool IsNewerList(const TSharedListRecord& a, const TSharedListRecord& b);

// The lists a member holds, one per author, and the room's list, the newest of them.
class TClanLists {
public:
    // Takes an author's list (the author from the topic; record.Author is set to it) unless the
    // one held for that author is newer; says whether the room's list changed.
    bool Put(const QString& author, TSharedListRecord record);
    // Forgets an author's list (its retained message was cleared); says whether the room's list
    // changed.
    bool Erase(const QString& author);
    // The room's list; nullptr while no member shared one.
    const TSharedListRecord* Newest() const;
    const TSharedListRecord* Of(const QString& author) const;
    const std::map<QString, TSharedListRecord>& Lists() const { return FLists; }
    void Clear() { FLists.clear(); }

private:
    std::map<QString, TSharedListRecord> FLists;
};

// What taking the room's list would change in a member's own, per tab, as a dialog shows it.
// Bosses are matched by their key, as timers are (the tab's caption, the name, the place among
// the bosses of that caption and name); tabs by caption, tabs of one caption taken together (a
// boss's key cannot tell them apart either).
struct TListedBoss {
    TSharedBoss Boss;
    std::int32_t Ordinal = 0;  // among the bosses of the same caption and name, 0-based
    bool operator==(const TListedBoss&) const = default;
};

enum TBossField : unsigned {
    FieldPeriod = 1,
    FieldWindow = 2,
    FieldLead = 4,
    FieldX = 8,
    FieldY = 16,
};

struct TBossChange {
    TSharedBoss Old;  // the member's
    TSharedBoss New;  // the room's
    std::int32_t Ordinal = 0;
    unsigned Fields = 0;  // TBossField bits of what differs
    bool operator==(const TBossChange&) const = default;
};

struct TTabDiff {
    enum class TKind { Kept, Added, Removed };
    QString Caption;
    TKind Kind = TKind::Kept;
    std::vector<TListedBoss> Added;    // in the room's order
    std::vector<TListedBoss> Removed;  // in the member's order
    std::vector<TBossChange> Changed;  // in the room's order
    bool operator==(const TTabDiff&) const = default;
};

struct TListDiff {
    // Only tabs with something to show: the room's tabs in the room's order, then the tabs the
    // room has not got in the member's order.
    std::vector<TTabDiff> Tabs;
    // The board's warning time as the member has it and as the room has it (seconds, 0 read as
    // DefaultBoardLeadSeconds), when they differ.
    std::optional<std::pair<double, double>> Lead;
    // The bosses and tabs both lists have stand in another order in the room's.
    bool Reordered = false;
    // Nothing would change.
    bool Empty() const { return Tabs.empty() && !Lead && !Reordered; }
    bool operator==(const TListDiff&) const = default;
};

TListDiff DiffLists(const TSharedList& own, const TSharedList& room);

}  // namespace bosstimer
