/*
 * Turns a member's shared boss list into an MQTT payload and back, holds the newest list of each
 * author, and works out what taking the room's list would change. CheckList is the gate both ways:
 * EncodeList runs it before writing JSON, ParseList after ReadList has checked the structure, so
 * sender and receiver apply the same bounds. A received record gets its author from
 * ParseListTopic, and TClanLists::Put then decides by IsNewerList whether it replaces what is
 * held. DiffLists keeps no state and matches bosses by the keys that KeyedBosses gives them.
 */
#include "ClanList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <utility>

namespace bosstimer {

namespace {

const QByteArray Root = QByteArrayLiteral("bosstimer/");

// Ends in a slash, so whatever follows it in a topic is the author's level alone. ListTopic,
// ListsFilter and ParseListTopic all build on it, which keeps the topics written, subscribed to
// and recognised in step.
QByteArray ListsPrefix(const QString& room) {
    return Root + EncodeLevel(room.toUtf8()) + "/lists/";
}

// One line of text the settings file can hold as an attribute and shows on one line: no
// control character (C0 and C1, tab and line ends included), no line or paragraph separator,
// no lone surrogate, none of the two characters XML has no place for.
bool IsListText(const QString& text) {
    if (text.isEmpty()) return false;
    // Counts code points, not UTF-16 units: 200 characters outside the basic plane take 400 units
    // in the string and still pass.
    qsizetype chars = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate()) return false;
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
        // Tested inside the loop, so an overlong text is refused at character 201 without reading
        // the rest of it.
        if (++chars > MaxListTextChars) return false;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFFFE ||
            c == 0xFFFF)
            return false;
    }
    return true;
}

// Both bounds are inclusive: 0.001 passes, 0.0005 does not. Negative times fall below the lower
// bound.
bool IsTime(double seconds, bool zeroAllowed) {
    if (!std::isfinite(seconds)) return false;
    // Zero is below MinListSeconds, so it has to be decided before the range test. CheckList
    // allows it for windows and warning times, where it has a meaning of its own, but not for a
    // period.
    if (seconds == 0) return zeroAllowed;
    return seconds >= MinListSeconds && seconds <= MaxListSeconds;
}

bool IsMoment(std::int64_t ms) {
    return ms >= MinMomentMs && ms <= MaxMomentMs;
}

// The JSON of a record, whatever its values.
QByteArray ListJson(const TSharedListRecord& record) {
    // QJsonObject keeps its keys sorted, so the order of the inserts below has no effect and equal
    // records give equal bytes. IsNewerList relies on that when it compares two payloads. The
    // author is not written here.
    QJsonArray tabs;
    for (const TSharedTab& tab : record.List.Tabs) {
        QJsonArray bosses;
        for (const TSharedBoss& boss : tab.Bosses) {
            QJsonObject b;
            b.insert(QStringLiteral("name"), boss.Name);
            b.insert(QStringLiteral("x"), static_cast<qint64>(boss.X));
            b.insert(QStringLiteral("y"), static_cast<qint64>(boss.Y));
            b.insert(QStringLiteral("period"), boss.Period);
            // Leaving out a zero loses nothing, as OptionalSeconds reads a missing key as 0.
            if (boss.Window != 0) b.insert(QStringLiteral("window"), boss.Window);
            if (boss.Lead != 0) b.insert(QStringLiteral("lead"), boss.Lead);
            bosses.append(b);
        }
        QJsonObject t;
        t.insert(QStringLiteral("caption"), tab.Caption);
        t.insert(QStringLiteral("bosses"), bosses);
        tabs.append(t);
    }
    QJsonObject list;
    if (record.List.Lead != 0) list.insert(QStringLiteral("lead"), record.List.Lead);
    list.insert(QStringLiteral("tabs"), tabs);
    QJsonObject object;
    object.insert(QStringLiteral("v"), ProtocolVersion);
    // The cast is needed where std::int64_t is long and qint64 is long long: a plain long would
    // fit several QJsonValue constructors equally well and not compile.
    object.insert(QStringLiteral("at"), static_cast<qint64>(record.ActionMs));
    object.insert(QStringLiteral("clock"), static_cast<qint64>(record.ClockMs));
    object.insert(QStringLiteral("list"), list);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// True when the object's keys are all of `required` and some of `optional`, and no other.
bool HasKeys(const QJsonObject& object, std::initializer_list<const char*> required,
             std::initializer_list<const char*> optional = {}) {
    // Works by counting: keys in an object are unique, so if as many known keys were found as the
    // object holds, there can be no unknown one. With "tabs" required and "lead" optional, an
    // object with tabs, lead and x has 2 known keys but a size of 3 and fails. A name must
    // therefore stand only once across the two lists.
    qsizetype known = 0;
    for (const char* key : required) {
        if (!object.contains(QLatin1StringView(key))) return false;
        ++known;
    }
    for (const char* key : optional) known += object.contains(QLatin1StringView(key));
    return object.size() == known;
}

// A whole count of milliseconds within the sane range.
std::optional<std::int64_t> Moment(const QJsonValue& value) {
    // The range is tested before the cast, as casting a double that does not fit the integer type
    // is undefined. Written as a negated "within", the test would refuse NaN as well.
    const double d = value.toDouble();
    if (!(d >= static_cast<double>(MinMomentMs) && d <= static_cast<double>(MaxMomentMs)))
        return std::nullopt;
    if (std::floor(d) != d) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

// A JSON number that is a whole 32-bit number.
std::optional<std::int32_t> Whole(const QJsonValue& value) {
    const double d = value.toDouble();
    if (!(d >= INT32_MIN && d <= INT32_MAX) || std::floor(d) != d) return std::nullopt;
    return static_cast<std::int32_t>(d);
}

// An optional time: 0 when absent.
bool OptionalSeconds(const QJsonObject& object, const char* key, double& seconds) {
    const QJsonValue value = object.value(QLatin1StringView(key));
    // Only a missing key is undefined. An explicit null is a value of another type and is refused
    // below.
    if (value.isUndefined()) {
        seconds = 0;
        return true;
    }
    if (!value.isDouble()) return false;
    seconds = value.toDouble();
    return true;
}

using TParsed = std::variant<TSharedListRecord, TListReject>;

// The list's structure: every key and type as the schema has it. Numbers are taken as they
// are, for CheckList to bound; x and y, which have no room for anything else, are checked here.
std::optional<TListReject> ReadList(const QJsonObject& object, TSharedList& list) {
    // Fills the list as it reads, so after a refusal it is left half filled. ParseList then
    // returns the reason and drops the record.
    if (!HasKeys(object, {"tabs"}, {"lead"})) return TListReject::BadSchema;
    if (!OptionalSeconds(object, "lead", list.Lead)) return TListReject::BadSchema;
    const QJsonValue tabs = object.value(QStringLiteral("tabs"));
    if (!tabs.isArray()) return TListReject::BadSchema;
    const QJsonArray tabArray = tabs.toArray();
    if (tabArray.size() > MaxListTabs) return TListReject::TooManyTabs;
    for (const QJsonValue& tabValue : tabArray) {
        if (!tabValue.isObject()) return TListReject::BadSchema;
        const QJsonObject tab = tabValue.toObject();
        const QJsonValue caption = tab.value(QStringLiteral("caption"));
        const QJsonValue bosses = tab.value(QStringLiteral("bosses"));
        if (!HasKeys(tab, {"bosses", "caption"}) || !caption.isString() || !bosses.isArray())
            return TListReject::BadSchema;
        TSharedTab shared;
        shared.Caption = caption.toString();
        const QJsonArray bossArray = bosses.toArray();
        // This bounds a single tab; the total is left to CheckList. Two tabs of 600 bosses each
        // get through here and are refused there for their 1200.
        if (bossArray.size() > MaxListBosses) return TListReject::TooManyBosses;
        for (const QJsonValue& bossValue : bossArray) {
            if (!bossValue.isObject()) return TListReject::BadSchema;
            const QJsonObject boss = bossValue.toObject();
            const QJsonValue name = boss.value(QStringLiteral("name"));
            const QJsonValue x = boss.value(QStringLiteral("x"));
            const QJsonValue y = boss.value(QStringLiteral("y"));
            const QJsonValue period = boss.value(QStringLiteral("period"));
            if (!HasKeys(boss, {"name", "period", "x", "y"}, {"lead", "window"}) ||
                !name.isString() || !x.isDouble() || !y.isDouble() || !period.isDouble())
                return TListReject::BadSchema;
            TSharedBoss b;
            b.Name = name.toString();
            b.Period = period.toDouble();
            if (!OptionalSeconds(boss, "window", b.Window) ||
                !OptionalSeconds(boss, "lead", b.Lead))
                return TListReject::BadSchema;
            // A fraction in x or y is of the right JSON type, so "x":1.5 is reported as BadNumber
            // and not as BadSchema.
            const auto wholeX = Whole(x);
            const auto wholeY = Whole(y);
            if (!wholeX || !wholeY) return TListReject::BadNumber;
            b.X = *wholeX;
            b.Y = *wholeY;
            shared.Bosses.push_back(std::move(b));
        }
        list.Tabs.push_back(std::move(shared));
    }
    return std::nullopt;
}

// Makes a list that says 0 and one that says 120 compare as equal in DiffLists, since both warn at
// the same time.
double EffectiveLead(double seconds) {
    return seconds > 0 ? seconds : DefaultBoardLeadSeconds;
}

using TKey = std::tuple<QString, QString, std::int32_t>;

// Boss points into the list that was keyed, so that list must outlive this and stay unchanged
// meanwhile.
struct TKeyed {
    TKey Key;
    const TSharedBoss* Boss;
};

// Every boss of the list with its key, in list order, as the board numbers them.
std::vector<TKeyed> KeyedBosses(const TSharedList& list) {
    std::vector<TKeyed> keyed;
    std::map<std::pair<QString, QString>, std::int32_t> seen;
    for (const TSharedTab& tab : list.Tabs) {
        for (const TSharedBoss& boss : tab.Bosses) {
            // A key seen for the first time starts at 0, and the increment leaves the next boss of
            // that caption and name the following number. The count runs on across tabs of the
            // same caption: two bosses X on a tab A and one more on a later tab A get 0, 1 and 2,
            // so no key occurs twice.
            std::int32_t& ordinal = seen[{tab.Caption, boss.Name}];
            keyed.push_back({{tab.Caption, boss.Name, ordinal++}, &boss});
        }
    }
    return keyed;
}

// The result is zero exactly when none of these fields differ, which DiffLists uses as its test.
// The name is not compared, because the two bosses were matched by it. Another period and another
// y give 1 | 16 = 17.
unsigned FieldsDiffering(const TSharedBoss& a, const TSharedBoss& b) {
    unsigned fields = 0;
    if (a.Period != b.Period) fields |= FieldPeriod;
    if (a.Window != b.Window) fields |= FieldWindow;
    if (a.Lead != b.Lead) fields |= FieldLead;
    if (a.X != b.X) fields |= FieldX;
    if (a.Y != b.Y) fields |= FieldY;
    return fields;
}

// The captions of a list in order, each once.
std::vector<QString> Captions(const TSharedList& list) {
    // The vector keeps the order of first appearance; the set only tells whether a caption was
    // already taken.
    std::vector<QString> captions;
    std::set<QString> seen;
    for (const TSharedTab& tab : list.Tabs)
        if (seen.insert(tab.Caption).second) captions.push_back(tab.Caption);
    return captions;
}

}  // namespace

TClanReject ClanRejectOf(TListReject why) {
    // There is no default label, so a compiler that warns about unhandled enum values will point
    // here when TListReject gains one.
    switch (why) {
        case TListReject::TooLarge:
        case TListReject::TooManyTabs:
        case TListReject::TooManyBosses:
            return TClanReject::TooLarge;
        case TListReject::NotJson:
            return TClanReject::NotJson;
        case TListReject::UnknownVersion:
            return TClanReject::UnknownVersion;
        case TListReject::BadTime:
            return TClanReject::BadTime;
        case TListReject::BadSchema:
        case TListReject::Empty:
        case TListReject::BadText:
        case TListReject::BadNumber:
            break;
    }
    return TClanReject::BadSchema;
}

// Only the first problem is reported, and the order of the tests decides which one that is.
std::optional<TListProblem> CheckList(const TSharedList& list) {
    // Testing the count first also bounds the loop below and keeps the tab index well within an
    // int.
    if (list.Tabs.size() > static_cast<std::size_t>(MaxListTabs))
        return TListProblem{TListReject::TooManyTabs};
    std::size_t bosses = 0;
    for (const TSharedTab& tab : list.Tabs) bosses += tab.Bosses.size();
    if (bosses > static_cast<std::size_t>(MaxListBosses))
        return TListProblem{TListReject::TooManyBosses};
    // Counts bosses, not tabs: an empty tab is accepted as long as some other tab has a boss.
    if (bosses == 0) return TListProblem{TListReject::Empty};
    // The board's warning time belongs to no tab, so both indexes stay at -1.
    if (!IsTime(list.Lead, true)) return TListProblem{TListReject::BadNumber};
    for (std::size_t t = 0; t < list.Tabs.size(); ++t) {
        const TSharedTab& tab = list.Tabs[t];
        const int tabIndex = static_cast<int>(t);
        // The caption is tested before the tab's bosses. With a bad caption on tab 2 and a bad
        // name on it too, the result is tab 2 with Boss at -1.
        if (!IsListText(tab.Caption)) return TListProblem{TListReject::BadText, tabIndex};
        for (std::size_t b = 0; b < tab.Bosses.size(); ++b) {
            const TSharedBoss& boss = tab.Bosses[b];
            const int bossIndex = static_cast<int>(b);
            if (!IsListText(boss.Name))
                return TListProblem{TListReject::BadText, tabIndex, bossIndex};
            if (!IsTime(boss.Period, false) || !IsTime(boss.Window, true) ||
                !IsTime(boss.Lead, true))
                return TListProblem{TListReject::BadNumber, tabIndex, bossIndex};
        }
    }
    return std::nullopt;
}

QByteArray ListTopic(const QString& room, const QString& author) {
    return ListsPrefix(room) + EncodeLevel(author.toUtf8());
}

// The plus sign is MQTT's wildcard for exactly one level. It is appended as it is, since it must
// act as a wildcard here and not as part of a name.
QByteArray ListsFilter(const QString& room) {
    return ListsPrefix(room) + '+';
}

std::optional<QString> ParseListTopic(const QString& room, QByteArrayView topic) {
    const QByteArray prefix = ListsPrefix(room);
    if (!topic.startsWith(prefix)) return std::nullopt;
    const QByteArrayView level = topic.sliced(prefix.size());
    // A further slash means a topic with more levels than an author's list has.
    if (level.contains('/')) return std::nullopt;
    const std::optional<QByteArray> utf8 = DecodeLevel(level);
    if (!utf8) return std::nullopt;
    QString author = QString::fromUtf8(*utf8);
    // fromUtf8() replaces invalid bytes instead of failing, so converting back and comparing
    // reveals them. Without this, different broken topics could end up as the same author.
    if (author.toUtf8() != *utf8 || !IsPlainName(author)) return std::nullopt;
    return author;
}

// The content is checked before anything is serialised, but the size is known only once the JSON
// exists, so a list within every count can still be refused as TooLarge.
std::variant<QByteArray, TListReject> EncodeList(const TSharedListRecord& record) {
    if (const auto problem = CheckList(record.List)) return problem->Why;
    if (!IsMoment(record.ActionMs) || !IsMoment(record.ClockMs)) return TListReject::BadTime;
    QByteArray payload = ListJson(record);
    if (payload.size() > MaxListBytes) return TListReject::TooLarge;
    return payload;
}

std::variant<TSharedListRecord, TListReject> ParseList(QByteArrayView payload) {
    // Tested before the parser runs, so an oversized payload costs neither the copy nor the
    // parsing.
    if (payload.size() > MaxListBytes) return TListReject::TooLarge;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError) return TListReject::NotJson;
    if (!doc.isObject()) return TListReject::BadSchema;
    const QJsonObject object = doc.object();
    // A version this program does not know is refused as such, whatever else it holds.
    const QJsonValue version = object.value(QStringLiteral("v"));
    if (!version.isDouble()) return TListReject::BadSchema;
    // Compared as a double, so a version with a fraction is unknown rather than cut down to one
    // that is known.
    if (version.toDouble() != ProtocolVersion) return TListReject::UnknownVersion;

    const QJsonValue at = object.value(QStringLiteral("at"));
    const QJsonValue clock = object.value(QStringLiteral("clock"));
    const QJsonValue list = object.value(QStringLiteral("list"));
    // The keys are checked only after the version, because another version may well have other
    // keys and should not be counted as BadSchema.
    if (!HasKeys(object, {"at", "clock", "list", "v"}) || !at.isDouble() || !clock.isDouble() ||
        !list.isObject())
        return TListReject::BadSchema;
    TSharedListRecord record;
    if (const auto why = ReadList(list.toObject(), record.List)) return *why;
    const auto actionMs = Moment(at);
    const auto clockMs = Moment(clock);
    if (!actionMs || !clockMs) return TListReject::BadTime;
    record.ActionMs = *actionMs;
    record.ClockMs = *clockMs;
    // ReadList took times and texts as they came, so the record may not be returned before this
    // check has bounded them.
    if (const auto problem = CheckList(record.List)) return problem->Why;
    return record;
}

// A strict order: for two equal records it is false both ways. At the same ActionMs the greater
// author name wins, so of "ann" and "bob" both sharing at 1000, bob's list is the newer for every
// member.
bool IsNewerList(const TSharedListRecord& a, const TSharedListRecord& b) {
    const auto rank = [](const TSharedListRecord& r) {
        // The tuple holds references into the record, which is fine as a and b outlive both
        // comparisons.
        return std::tie(r.ActionMs, r.Author, r.ClockMs);
    };
    if (rank(a) != rank(b)) return rank(a) > rank(b);
    // The same author at the same moments: only a forged or broken sender gets here; the
    // content decides, so that every member keeps the same one whatever came first.
    return ListJson(a) > ListJson(b);
}

bool TClanLists::Put(const QString& author, TSharedListRecord record) {
    // Must come before any comparison, as the author is part of the rank in IsNewerList.
    record.Author = author;
    const TSharedListRecord* before = Newest();
    // A copy, not the pointer: when this author already holds the newest list, the assignment
    // below overwrites the very record the pointer leads to.
    const std::optional<TSharedListRecord> old = before ? std::optional(*before) : std::nullopt;
    // Adds a copy of the record only if the author has none yet; otherwise the held one is left
    // alone for the comparison below.
    auto [it, added] = FLists.try_emplace(author, record);
    if (!added) {
        // An older copy (a bridge passing on what it kept) never takes back a newer one.
        if (!IsNewerList(record, it->second)) return false;
        it->second = std::move(record);
    }
    // The map has at least this author's record now, so Newest() is not null. With ann's list from
    // 5000 held, bob's from 4000 is stored but gives false. The comparison covers the whole
    // record, so ann sharing the same content again later gives true.
    return !old || !(*Newest() == *old);
}

bool TClanLists::Erase(const QString& author) {
    const auto it = FLists.find(author);
    if (it == FLists.end()) return false;
    // Copied because the erase may destroy the record that is newest. An entry was found, so there
    // is one to copy.
    const TSharedListRecord old = *Newest();
    FLists.erase(it);
    const TSharedListRecord* now = Newest();
    // With lists from ann at 5000 and bob at 4000, erasing bob's gives false. Erasing ann's gives
    // true, and bob's becomes the room's list again.
    return !now || !(*now == old);
}

// Looks through all records on each call, so there is no cached choice to keep in step with Put,
// Erase and Clear. The pointer leads into the map: it dangles once that author's entry is erased,
// and a later Put may change what it shows.
const TSharedListRecord* TClanLists::Newest() const {
    const TSharedListRecord* best = nullptr;
    for (const auto& [author, record] : FLists)
        if (!best || IsNewerList(record, *best)) best = &record;
    return best;
}

// The pointer has the same lifetime as the one from Newest().
const TSharedListRecord* TClanLists::Of(const QString& author) const {
    const auto it = FLists.find(author);
    return it == FLists.end() ? nullptr : &it->second;
}

TListDiff DiffLists(const TSharedList& own, const TSharedList& room) {
    TListDiff diff;
    const std::vector<TKeyed> ownKeyed = KeyedBosses(own);
    const std::vector<TKeyed> roomKeyed = KeyedBosses(room);
    // The vectors keep the order of the lists, the maps find a boss by its key. Both point into
    // own and room, while the result gets copies and so does not depend on them.
    std::map<TKey, const TSharedBoss*> ownByKey;
    std::map<TKey, const TSharedBoss*> roomByKey;
    for (const TKeyed& k : ownKeyed) ownByKey.emplace(k.Key, k.Boss);
    for (const TKeyed& k : roomKeyed) roomByKey.emplace(k.Key, k.Boss);

    const std::vector<QString> ownCaptions = Captions(own);
    const std::vector<QString> roomCaptions = Captions(room);
    const std::set<QString> ownSet(ownCaptions.begin(), ownCaptions.end());
    const std::set<QString> roomSet(roomCaptions.begin(), roomCaptions.end());

    for (const QString& caption : roomCaptions) {
        TTabDiff tab;
        tab.Caption = caption;
        tab.Kind = ownSet.count(caption) ? TTabDiff::TKind::Kept : TTabDiff::TKind::Added;
        for (const TKeyed& k : roomKeyed) {
            if (std::get<0>(k.Key) != caption) continue;
            // Bosses of one name match by their place. If the member has three of a name and the
            // room two, ordinals 0 and 1 are compared and ordinal 2 is listed as removed,
            // whichever of the three was really dropped.
            const auto mine = ownByKey.find(k.Key);
            if (mine == ownByKey.end()) {
                tab.Added.push_back({*k.Boss, std::get<2>(k.Key)});
            } else if (const unsigned fields = FieldsDiffering(*mine->second, *k.Boss)) {
                tab.Changed.push_back({*mine->second, *k.Boss, std::get<2>(k.Key), fields});
            }
        }
        for (const TKeyed& k : ownKeyed) {
            if (std::get<0>(k.Key) == caption && !roomByKey.count(k.Key))
                tab.Removed.push_back({*k.Boss, std::get<2>(k.Key)});
        }
        // A tab the room adds is shown even when it has no bosses; one that both have is shown
        // only if something on it differs.
        if (tab.Kind != TTabDiff::TKind::Kept || !tab.Added.empty() || !tab.Removed.empty() ||
            !tab.Changed.empty())
            diff.Tabs.push_back(std::move(tab));
    }
    for (const QString& caption : ownCaptions) {
        if (roomSet.count(caption)) continue;
        TTabDiff tab;
        tab.Caption = caption;
        tab.Kind = TTabDiff::TKind::Removed;
        for (const TKeyed& k : ownKeyed)
            if (std::get<0>(k.Key) == caption) tab.Removed.push_back({*k.Boss, std::get<2>(k.Key)});
        diff.Tabs.push_back(std::move(tab));
    }

    const double ownLead = EffectiveLead(own.Lead);
    const double roomLead = EffectiveLead(room.Lead);
    if (ownLead != roomLead) diff.Lead = std::pair(ownLead, roomLead);

    // The order of what both have: tabs (every tab, duplicates of a caption included) and
    // bosses by key.
    std::vector<QString> ownTabs;
    std::vector<QString> roomTabs;
    for (const TSharedTab& tab : own.Tabs)
        if (roomSet.count(tab.Caption)) ownTabs.push_back(tab.Caption);
    for (const TSharedTab& tab : room.Tabs)
        if (ownSet.count(tab.Caption)) roomTabs.push_back(tab.Caption);
    // Only keys found on both sides count, so adding or removing a boss is not a reordering. Own
    // A, B, C against the room's A, C compares A, C with A, C; against C, A it is reordered.
    std::vector<TKey> ownOrder;
    std::vector<TKey> roomOrder;
    for (const TKeyed& k : ownKeyed)
        if (roomByKey.count(k.Key)) ownOrder.push_back(k.Key);
    for (const TKeyed& k : roomKeyed)
        if (ownByKey.count(k.Key)) roomOrder.push_back(k.Key);
    // As ownTabs and roomTabs keep repeated captions, splitting or joining tabs of one caption
    // sets this too, even where the bosses and their keys are the same.
    diff.Reordered = ownTabs != roomTabs || ownOrder != roomOrder;
    return diff;
}

}  // namespace bosstimer
