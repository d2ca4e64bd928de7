/*
 * Turns boss records and online flags into MQTT topics and JSON payloads and back, and folds the
 * records received into one board and the clocks heard into one correction. On the way in, a topic
 * parser gives the key and author and ParseEvent gives the rest; the caller joins the two before
 * TClanBoard::Put, which files the record under event.Author. Supersedes is the one ordering
 * behind Put, Erase and Winner. TRoomClock gathers measurements through Heard and Forget, but its
 * correction moves only when Decide is called. Neither class locks its state, so calls on one
 * object must not overlap across threads.
 */
#include "ClanProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>

namespace bosstimer {

namespace {

constexpr char Hex[] = "0123456789ABCDEF";

// The bytes that stand for themselves in a topic level. '%' must stay out because it starts an
// escape, and '.' because BossTopic joins its three parts with it.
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

// The room's name is encoded, so a '/' or '+' in it can neither add a level nor act as a wildcard.
// The closing '/' keeps a prefix test for room "a" from matching the topics of room "ab".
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

// Reads a non-negative decimal in its one accepted spelling: "0" and "12" pass, while "", "012",
// "+1" and "-1" do not. Otherwise two different topics could name the same boss.
std::optional<std::int32_t> ParseOrdinal(QByteArrayView text) {
    // Ten digits are enough for INT32_MAX (2147483647), and even 9999999999 fits the 64-bit sum
    // below, so the range can be checked once after the loop.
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

// One level that decodes to a plain name.
std::optional<QString> NameLevel(QByteArrayView level) {
    if (level.contains('/')) return std::nullopt;
    auto utf8 = DecodeLevel(level);
    if (!utf8) return std::nullopt;
    QString name = QString::fromUtf8(*utf8);
    // fromUtf8 puts a replacement character in place of malformed bytes, so text that does not
    // convert back to the same bytes was not valid UTF-8. Without this, different malformed topics
    // could end up as the same author.
    if (name.toUtf8() != *utf8 || !IsPlainName(name)) return std::nullopt;
    return name;
}

// A JSON number that is a whole count of milliseconds within the sane range.
std::optional<std::int64_t> Moment(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    double d = value.toDouble();
    // Written as a negated "within range" so that a NaN, for which every comparison is false, is
    // refused too. Values in this range are far below 2^53, so a double holds each whole
    // millisecond exactly and the cast at the end loses nothing.
    if (!(d >= static_cast<double>(MinMomentMs) && d <= static_cast<double>(MaxMomentMs)))
        return std::nullopt;
    if (std::floor(d) != d) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

std::optional<QJsonObject> ParseObject(QByteArrayView payload, TClanReject& why) {
    // The size is checked before parsing, so an oversized payload costs neither a copy nor a
    // parse.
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
    // Equal size plus every key present means there is no extra key, provided the list names no
    // key twice.
    if (object.size() != static_cast<qsizetype>(keys.size())) return false;
    for (const char* key : keys)
        if (!object.contains(QLatin1StringView(key))) return false;
    return true;
}

}  // namespace

// Works byte by byte, not character by character: a space becomes "%20", "a.b" becomes "a%2Eb" and
// "é" becomes "%C3%A9".
QByteArray EncodeLevel(QByteArrayView utf8) {
    QByteArray out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        if (Unreserved(c)) {
            out += c;
        } else {
            // char may be signed; without the cast a byte such as 0xC3 could be negative and its
            // shift would index outside Hex. As unsigned it gives 0xC and 0x3, so "%C3".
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
        // An escape needs two more characters after the '%': in "%2E" the last index read is 2 and
        // the size is 3, while "%2" is refused.
        if (c != '%' || i + 2 >= text.size()) return std::nullopt;
        int high = HexValue(text[i + 1]);
        int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        char decoded = static_cast<char>(high * 16 + low);
        // "%41" would decode to 'A', which EncodeLevel writes plainly, so it is refused.
        if (Unreserved(decoded)) return std::nullopt;  // only one spelling per text
        out += decoded;
        // Skips the two hex digits; the loop's own step skips the '%'.
        i += 2;
    }
    return out;
}

// Walks the name by code points, so a character outside the basic plane, stored as a surrogate
// pair, counts once toward MaxNameChars. An unpaired surrogate is refused, as it has no valid
// UTF-8 form and could not survive a trip through a topic.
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

// For page "A B", name "C", ordinal 2 and author "Bob" the part after the room is
// "bosses/A%20B.C.2/Bob". ParseBossTopic undoes this, so the two must change together.
QByteArray BossTopic(const QString& room, const TClanKey& key, const QString& author) {
    return RoomPrefix(room, "bosses") + EncodeLevel(QByteArrayView(key.Page)) + '.' +
           EncodeLevel(QByteArrayView(key.Name)) + '.' + QByteArray::number(key.Ordinal) + '/' +
           EncodeLevel(author.toUtf8());
}

// An MQTT '+' matches exactly one level: the first stands for the boss, the second for the author.
QByteArray BossesFilter(const QString& room) {
    return RoomPrefix(room, "bosses") + "+/+";
}

QByteArray OwnBossesFilter(const QString& room, const QString& author) {
    return RoomPrefix(room, "bosses") + "+/" + EncodeLevel(author.toUtf8());
}

QByteArray PlayerTopic(const QString& room, const QString& author) {
    return RoomPrefix(room, "players") + EncodeLevel(author.toUtf8());
}

QByteArray PlayersFilter(const QString& room) {
    return RoomPrefix(room, "players") + '+';
}

// The level is split at its dots before anything is decoded. A dot inside a page or name is still
// "%2E" at that point, so it cannot be taken for a separator.
std::optional<TClanRecordId> ParseBossTopic(const QString& room, QByteArrayView topic) {
    const QByteArray prefix = RoomPrefix(room, "bosses");
    if (!topic.startsWith(prefix)) return std::nullopt;
    const QByteArrayView rest = topic.sliced(prefix.size());
    const qsizetype slash = rest.indexOf('/');
    if (slash < 0) return std::nullopt;
    const QByteArrayView level = rest.first(slash);
    // Any further '/' stays in this remainder, and NameLevel refuses it along with an empty
    // author.
    auto author = NameLevel(rest.sliced(slash + 1));
    if (!author) return std::nullopt;
    QList<QByteArrayView> parts;
    qsizetype start = 0;
    // Runs one step past the last character so that the part after the last dot is added too:
    // "A.B.0" gives "A", "B" and "0", and a trailing dot gives an empty last part, which
    // ParseOrdinal refuses.
    for (qsizetype i = 0; i <= level.size(); ++i) {
        if (i == level.size() || level[i] == '.') {
            parts.append(level.sliced(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() != 3) return std::nullopt;
    auto page = DecodeLevel(parts[0]);
    auto name = DecodeLevel(parts[1]);
    auto ordinal = ParseOrdinal(parts[2]);
    if (!page || !name || !ordinal) return std::nullopt;
    return TClanRecordId{TClanKey{page->toStdString(), name->toStdString(), *ordinal}, *author};
}

std::optional<QString> ParsePlayerTopic(const QString& room, QByteArrayView topic) {
    auto level = LastLevel(topic, RoomPrefix(room, "players"));
    if (!level) return std::nullopt;
    return NameLevel(*level);
}

// A stop is written without "kill", whatever KillMs holds, because ParseEvent refuses a stop that
// has that key.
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
    object.insert(QStringLiteral("clock"), static_cast<qint64>(event.ClockMs));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::variant<TClanEvent, TClanReject> ParseEvent(QByteArrayView payload) {
    TClanReject why{};
    auto object = ParseObject(payload, why);
    if (!object) return why;
    TClanEvent event;
    QJsonValue action = object->value(QStringLiteral("action"));
    // The action and its set of keys are checked together: a kill without "kill" and a stop with
    // it are both BadSchema.
    if (action == QJsonValue(QStringLiteral("kill")) &&
        HasExactly(*object, {"v", "action", "kill", "at", "clock"})) {
        event.Action = TClanAction::Kill;
    } else if (action == QJsonValue(QStringLiteral("stop")) &&
               HasExactly(*object, {"v", "action", "at", "clock"})) {
        event.Action = TClanAction::Stop;
    } else {
        return TClanReject::BadSchema;
    }
    QJsonValue at = object->value(QStringLiteral("at"));
    QJsonValue clock = object->value(QStringLiteral("clock"));
    QJsonValue kill = object->value(QStringLiteral("kill"));
    // Types come before ranges, so that an "at" given as a string is reported as BadSchema and a
    // number outside the range as BadTime.
    if (!at.isDouble() || !clock.isDouble() ||
        (event.Action == TClanAction::Kill && !kill.isDouble()))
        return TClanReject::BadSchema;

    auto actionMs = Moment(at);
    auto clockMs = Moment(clock);
    if (!actionMs || !clockMs) return TClanReject::BadTime;
    event.ActionMs = *actionMs;
    event.ClockMs = *clockMs;
    if (event.Action == TClanAction::Kill) {
        auto killMs = Moment(kill);
        // With an action at 12:00:00.000, a kill at 12:10:00.000 is still taken and one a
        // millisecond later is not. The sum cannot overflow, since Moment has already bounded
        // ActionMs.
        if (!killMs || *killMs > event.ActionMs + MaxKillLeadMs) return TClanReject::BadTime;
        event.KillMs = *killMs;
    }
    return event;
}

// A ClockMs of 0 leaves the key out altogether; written as 0 it would lie below MinMomentMs and
// ParsePresence would refuse the message as BadTime.
QByteArray EncodePresence(const TClanPresence& presence) {
    QJsonObject object;
    object.insert(QStringLiteral("v"), ProtocolVersion);
    object.insert(QStringLiteral("online"), presence.Online);
    if (presence.ClockMs != 0)
        object.insert(QStringLiteral("clock"), static_cast<qint64>(presence.ClockMs));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::variant<TClanPresence, TClanReject> ParsePresence(QByteArrayView payload) {
    TClanReject why{};
    auto object = ParseObject(payload, why);
    if (!object) return why;
    QJsonValue online = object->value(QStringLiteral("online"));
    const bool withClock = object->contains(QStringLiteral("clock"));
    if (!(withClock ? HasExactly(*object, {"v", "online", "clock"})
                    : HasExactly(*object, {"v", "online"})) ||
        !online.isBool())
        return TClanReject::BadSchema;
    TClanPresence presence{online.toBool(), 0};
    if (withClock) {
        auto clockMs = Moment(object->value(QStringLiteral("clock")));
        if (!clockMs) return TClanReject::BadTime;
        presence.ClockMs = *clockMs;
    }
    return presence;
}

// The tuples compare field by field, so a later field matters only when all earlier ones are
// equal: at the same ActionMs author "Bob" beats "Ann", and for one author a kill beats a stop.
// Two records equal in all five fields do not supersede each other.
bool Supersedes(const TClanEvent& a, const TClanEvent& b) {
    auto rank = [](const TClanEvent& e) {
        return std::tuple(e.ActionMs, e.Author, e.Action == TClanAction::Kill, e.KillMs, e.ClockMs);
    };
    return rank(a) > rank(b);
}

// If the board reads 1000 and the replaced record is dated 5000, the new action gets 5001; if the
// replaced one is dated 400, it gets 1000.
std::int64_t ActionMoment(std::int64_t boardNowMs, const TClanEvent* replaced) {
    return replaced ? std::max(boardNowMs, replaced->ActionMs + 1) : boardNowMs;
}

bool TooFarAhead(const TClanEvent& event, std::int64_t boardNowMs) {
    return event.ActionMs > boardNowMs + MaxAheadMs;
}

// Runs the record through the receivers' own parser, so the sender's check covers the kill lead as
// well and cannot drift from what ParseEvent accepts. The author plays no part in it.
bool Sendable(const TClanEvent& event) {
    return std::holds_alternative<TClanEvent>(ParseEvent(EncodeEvent(event)));
}

TClanPut TClanBoard::Put(const TClanKey& key, const TClanEvent& event) {
    TClanPut put;
    std::set<TClanKey>& keys = FKeysOf[event.Author];
    // The limit applies only to a key new to this author; a record for a key already held is
    // always considered. At the limit, with "M" as the last key, a new "Z" is turned away, while a
    // new "B" pushes "M" out. Dropped is set either way.
    if (!keys.contains(key) && keys.size() >= MaxBoardBosses) {
        // No room for one more of this author's: the last by key goes, the new one if it is.
        put.Dropped = true;
        // A copy, because Erase removes this very element from the set.
        const TClanKey last = *keys.rbegin();
        if (!(key < last)) return put;
        // Erase discards an author's key set once it is empty, which would leave the reference
        // keys dangling. That cannot happen here: the set holds at least MaxBoardBosses keys and
        // loses one.
        if (Erase(last, event.Author)) put.Changed.push_back(last);
    }
    const TClanEvent* before = Winner(key);
    // Winner points into FRecords, and the assignment below may overwrite that very record, so the
    // old winner is copied before anything is written.
    const std::optional<TClanEvent> old = before ? std::optional(*before) : std::nullopt;
    auto& records = FRecords[key];
    auto [it, added] = records.try_emplace(event.Author, event);
    if (!added) {
        // An author's records reach the broker in order; an older copy (a bridge passing on
        // what it kept) never takes back a newer one.
        if (!Supersedes(event, it->second)) return put;
        it->second = event;
    }
    keys.insert(key);
    const TClanEvent* after = Winner(key);
    // A record that was stored but does not win leaves the board as it was, so its key is not
    // reported.
    if (!old || !(*after == *old)) put.Changed.push_back(key);
    return put;
}

// key and author are still read after the entries are removed, so they must not be references into
// the maps being changed.
bool TClanBoard::Erase(const TClanKey& key, const QString& author) {
    auto records = FRecords.find(key);
    if (records == FRecords.end()) return false;
    auto it = records->second.find(author);
    if (it == records->second.end()) return false;
    // The author's record was just found, so there is a winner to dereference. It is copied
    // because it may be the record about to go.
    const TClanEvent old = *Winner(key);
    records->second.erase(it);
    if (auto keys = FKeysOf.find(author); keys != FKeysOf.end()) {
        keys->second.erase(key);
        if (keys->second.empty()) FKeysOf.erase(keys);
    }
    // A key without records is removed entirely, so each entry left in FRecords has a winner, and
    // losing the last record always counts as a change.
    if (records->second.empty()) {
        FRecords.erase(records);
        return true;
    }
    return !(*Winner(key) == old);
}

// Scans all authors' records of the key. The pointer refers to the stored record, so it must not
// be kept across a Put, Erase or Clear.
const TClanEvent* TClanBoard::Winner(const TClanKey& key) const {
    auto records = FRecords.find(key);
    if (records == FRecords.end()) return nullptr;
    const TClanEvent* best = nullptr;
    for (const auto& [author, event] : records->second)
        if (!best || Supersedes(event, *best)) best = &event;
    return best;
}

const TClanEvent* TClanBoard::Record(const TClanKey& key, const QString& author) const {
    auto records = FRecords.find(key);
    if (records == FRecords.end()) return nullptr;
    auto it = records->second.find(author);
    return it == records->second.end() ? nullptr : &it->second;
}

std::map<TClanKey, TClanEvent> TClanBoard::Winners() const {
    std::map<TClanKey, TClanEvent> winners;
    for (const auto& [key, records] : FRecords)
        if (const TClanEvent* best = Winner(key)) winners.emplace(key, *best);
    return winners;
}

namespace {

// The middle of sorted values: halfway between the two middle ones for an even count.
std::int64_t Middle(const std::vector<std::int64_t>& sorted) {
    // The list must not be empty. {10, 20, 30} gives 20, and {10, 21} gives 10 + 11 / 2 = 15.
    const std::size_t middle = sorted.size() / 2;
    if (sorted.size() % 2 == 1) return sorted[middle];
    return sorted[middle - 1] + (sorted[middle] - sorted[middle - 1]) / 2;
}

}  // namespace

// With others at 7200000 and 7201000 the clocks are 0, 7200000 and 7201000. The window starting at
// 0 holds one of three, the next holds two, which is a majority without the own clock, so the
// result is their middle, 7200500.
std::optional<std::int64_t> MajorityCorrection(std::vector<std::int64_t> othersMinusOwn) {
    std::vector<std::int64_t> clocks = std::move(othersMinusOwn);
    clocks.push_back(0);  // this member's own
    if (clocks.size() < 3) return std::nullopt;
    std::sort(clocks.begin(), clocks.end());
    // The largest group of clocks within ClockAgreeMs of each other: a window over the sorted
    // clocks; of equally large ones, the earliest. A strict majority is unique up to
    // windows that share more than half the clocks, and its own clock is looked for in any.
    std::size_t bestFirst = 0;
    std::size_t bestCount = 0;
    bool ownInAMajority = false;
    for (std::size_t first = 0, last = 0; first < clocks.size(); ++first) {
        // After a window of a single clock, first moves past last; without this the unsigned count
        // below would be wrong.
        if (last < first) last = first;
        while (last + 1 < clocks.size() && clocks[last + 1] - clocks[first] <= ClockAgreeMs) ++last;
        const std::size_t count = last - first + 1;
        if (2 * count <= clocks.size()) continue;
        // The member's own clock is the 0 added above, so it lies in the window exactly when the
        // window's ends enclose 0.
        if (clocks[first] <= 0 && 0 <= clocks[last]) ownInAMajority = true;
        if (count > bestCount) {
            bestFirst = first;
            bestCount = count;
        }
    }
    if (bestCount == 0) return std::nullopt;
    if (ownInAMajority) return 0;
    const auto first = clocks.begin() + static_cast<std::ptrdiff_t>(bestFirst);
    return Middle(std::vector<std::int64_t>(first, first + static_cast<std::ptrdiff_t>(bestCount)));
}

// The difference also contains the time in transit: with equal clocks, a message that took 200 ms
// measures as -200.
void TRoomClock::Heard(const QString& author, std::int64_t theirMs, std::int64_t ourMs) {
    std::vector<std::int64_t>& measured = FMeasured[author];
    measured.push_back(theirMs - ourMs);
    if (measured.size() > Kept) measured.erase(measured.begin());
}

void TRoomClock::Forget(const QString& author) {
    FMeasured.erase(author);
}

std::map<QString, std::int64_t> TRoomClock::Offsets() const {
    std::map<QString, std::int64_t> offsets;
    // Each entry is copied on purpose: sorting FMeasured itself would lose the order of arrival by
    // which Heard drops the oldest.
    for (auto [author, measured] : FMeasured) {
        std::sort(measured.begin(), measured.end());
        offsets.emplace(author, Middle(measured));
    }
    return offsets;
}

bool TRoomClock::Decide() {
    std::vector<std::int64_t> clocks;
    for (const auto& [author, offset] : Offsets()) clocks.push_back(offset);
    const std::optional<std::int64_t> wanted = MajorityCorrection(std::move(clocks));
    // Set before the early returns, so Agreed is up to date even when the correction stays as it
    // was.
    FAgreed = wanted.has_value();
    if (!wanted || *wanted == FCorrectionMs) return false;
    // Already on the majority's time: the jitter of messages in transit moves nothing.
    if (*wanted != 0 && std::llabs(*wanted - FCorrectionMs) <= ClockAgreeMs) return false;
    FCorrectionMs = *wanted;
    return true;
}

std::map<QString, std::int64_t> TRoomClock::Skews() const {
    std::map<QString, std::int64_t> skews;
    // Both terms are relative to this member's own clock, which cancels out: an offset of 7200500
    // under a correction of 7200000 leaves a skew of 500.
    for (const auto& [author, offset] : Offsets()) skews.emplace(author, offset - FCorrectionMs);
    return skews;
}

// Day 25569 is the moment 0 and a day has 86400000 ms, so 25569.5 gives 43200000. Fractions of a
// day are seldom exact in a double; rounding to the nearest millisecond absorbs the error where
// truncation could come out one too low.
std::int64_t MsFromDays(double days) {
    return std::llround((days - 25569.0) * 86400000.0);
}

double DaysFromMs(std::int64_t ms) {
    return 25569.0 + static_cast<double>(ms) / 86400000.0;
}

}  // namespace bosstimer
