// The clan room as the page's member keeps it: what the members say to each other through the
// broker, how a member folds what it hears into one board, and the member itself (its join,
// its clocks, the records it sets aside, puts back, clears and queues). The desktop program's
// clan/ClanProtocol.h, clan/ClanList.h and clan/ClanClient.cpp are the same rules in C++; both
// run tests/rules/room.json, so that the two cannot drift apart.
//
// No page and no network here: the member is handed an MQTT connection maker (mqtt.js's
// connect in the page), a clock, timers and a storage, so that node's test runner runs the
// same code the page runs.
//
// Written for every JavaScript reader the project has, lupdate's among them: no async
// functions, no object spread, no class fields, no catch without its binding.

export const MaxPayloadBytes = 4096;
export const MaxNameChars = 64;
export const MinMomentMs = 946684800000;  // 2000-01-01 00:00 UTC
export const MaxMomentMs = 4102444800000;  // 2100-01-01 00:00 UTC
export const MaxKillLeadMs = 10 * 60 * 1000;
export const MaxBoardBosses = 1000;
export const MaxAheadMs = 60 * 1000;
export const ClockAgreeMs = 5000;
export const ProtocolVersion = 2;
// How many members answer a newcomer's online flag with their own: the first few by name.
export const ClockAnswerers = 3;
// The measurements of a member's clock kept: their middle one counts.
export const ClockKept = 3;

// The shared boss list's bounds (clan/ClanList.h).
export const MaxListBytes = 256 * 1024;
export const MaxListTabs = 100;
export const MaxListBosses = 1000;
export const MaxListTextChars = 200;
export const MaxListSeconds = 86400000000;
export const MinListSeconds = 0.001;
export const DefaultBoardLeadSeconds = 120;

// Why a message was refused.
export const Reject = Object.freeze({
    TooLarge: "TooLarge",
    NotJson: "NotJson",
    BadSchema: "BadSchema",
    UnknownVersion: "UnknownVersion",
    BadTime: "BadTime",
    TooManyTabs: "TooManyTabs",
    TooManyBosses: "TooManyBosses",
    Empty: "Empty",
    BadText: "BadText",
    BadNumber: "BadNumber",
});

const encoder = new TextEncoder();
const strictDecoder = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });

function utf8(text) {
    return encoder.encode(text);
}

// Bytes as text, or null when they are not exactly UTF-8.
function fromUtf8(bytes) {
    try {
        return strictDecoder.decode(bytes);
    } catch (error) {
        return null;
    }
}

function isUnreserved(c) {
    return (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a) || (c >= 0x30 && c <= 0x39) ||
           c === 0x2d || c === 0x5f;
}

const Hex = "0123456789ABCDEF";

// Text (or UTF-8 bytes) as one topic level: letters, digits, '-' and '_' stay, every other
// byte becomes %XX.
export function encodeLevel(text) {
    const bytes = typeof text === "string" ? utf8(text) : text;
    let out = "";
    for (const c of bytes) {
        if (isUnreserved(c))
            out += String.fromCharCode(c);
        else
            out += "%" + Hex[c >> 4] + Hex[c & 15];
    }
    return out;
}

// The bytes a level spells, or null unless it is exactly what encodeLevel makes.
export function decodeLevel(level) {
    const out = [];
    for (let i = 0; i < level.length; ++i) {
        const c = level.charCodeAt(i);
        if (isUnreserved(c)) {
            out.push(c);
            continue;
        }
        if (c !== 0x25 || i + 2 >= level.length) return null;
        const high = Hex.indexOf(level[i + 1]);
        const low = Hex.indexOf(level[i + 2]);
        if (high < 0 || low < 0) return null;
        const decoded = high * 16 + low;
        if (isUnreserved(decoded)) return null;  // only one spelling per text
        out.push(decoded);
        i += 2;
    }
    return Uint8Array.from(out);
}

const NotInAName = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}\p{Cn}\p{Co}\p{Cs}]/u;

// A room, player or author name: 1..MaxNameChars characters of one-line text, no control or
// invisible format characters, no spaces at either end.
export function isPlainName(name) {
    if (typeof name !== "string" || name === "" || name !== name.trim()) return false;
    if (NotInAName.test(name)) return false;
    let chars = 0;
    for (const c of name) {
        if (c.length === 1 && c.charCodeAt(0) >= 0xd800 && c.charCodeAt(0) <= 0xdfff) return false;
        ++chars;
    }
    return chars <= MaxNameChars;
}

// ---- boss keys ----

// A boss as the room names it: its page's caption, its name and its place among the bosses of
// that caption and name. id is its topic level, one spelling per key; pageBytes and nameBytes
// order keys as the desktop program does (bytes, then the ordinal).
export function makeKey(page, name, ordinal) {
    const pageBytes = typeof page === "string" ? utf8(page) : page;
    const nameBytes = typeof name === "string" ? utf8(name) : name;
    return {
        id: encodeLevel(pageBytes) + "." + encodeLevel(nameBytes) + "." + ordinal,
        page: typeof page === "string" ? page : fromUtf8(page),
        name: typeof name === "string" ? name : fromUtf8(name),
        ordinal: ordinal,
        pageBytes: pageBytes,
        nameBytes: nameBytes,
    };
}

function compareBytes(a, b) {
    const n = Math.min(a.length, b.length);
    for (let i = 0; i < n; ++i)
        if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
    return a.length === b.length ? 0 : a.length < b.length ? -1 : 1;
}

export function compareKeys(a, b) {
    return compareBytes(a.pageBytes, b.pageBytes) || compareBytes(a.nameBytes, b.nameBytes) ||
           (a.ordinal === b.ordinal ? 0 : a.ordinal < b.ordinal ? -1 : 1);
}

function parseOrdinal(text) {
    if (!/^(0|[1-9][0-9]{0,9})$/.test(text)) return null;
    const value = Number(text);
    return value > 2147483647 ? null : value;
}

// The key a topic level names ("page.name.ordinal"), or null.
export function parseKeyLevel(level) {
    const parts = level.split(".");
    if (parts.length !== 3) return null;
    const page = decodeLevel(parts[0]);
    const name = decodeLevel(parts[1]);
    const ordinal = parseOrdinal(parts[2]);
    if (!page || !name || ordinal === null) return null;
    return makeKey(page, name, ordinal);
}

// ---- topics ----

function roomPrefix(room, kind) {
    return "bosstimer/" + encodeLevel(room) + "/" + kind + "/";
}

export function bossTopic(room, key, author) {
    return roomPrefix(room, "bosses") + key.id + "/" + encodeLevel(author);
}
export function bossesFilter(room) {
    return roomPrefix(room, "bosses") + "+/+";
}
export function ownBossesFilter(room, author) {
    return roomPrefix(room, "bosses") + "+/" + encodeLevel(author);
}
export function playerTopic(room, author) {
    return roomPrefix(room, "players") + encodeLevel(author);
}
export function playersFilter(room) {
    return roomPrefix(room, "players") + "+";
}
export function listTopic(room, author) {
    return roomPrefix(room, "lists") + encodeLevel(author);
}
export function listsFilter(room) {
    return roomPrefix(room, "lists") + "+";
}

// One level that decodes to a plain name.
function nameLevel(level) {
    if (level.includes("/")) return null;
    const bytes = decodeLevel(level);
    if (!bytes) return null;
    const name = fromUtf8(bytes);
    return name !== null && isPlainName(name) ? name : null;
}

// {key, author} of a record's topic in this room; null for any other topic.
export function parseBossTopic(room, topic) {
    const prefix = roomPrefix(room, "bosses");
    if (!topic.startsWith(prefix)) return null;
    const rest = topic.slice(prefix.length);
    const slash = rest.indexOf("/");
    if (slash < 0) return null;
    const author = nameLevel(rest.slice(slash + 1));
    if (author === null) return null;
    const key = parseKeyLevel(rest.slice(0, slash));
    return key ? { key: key, author: author } : null;
}

function lastLevelName(room, kind, topic) {
    const prefix = roomPrefix(room, kind);
    if (!topic.startsWith(prefix)) return null;
    return nameLevel(topic.slice(prefix.length));
}

export function parsePlayerTopic(room, topic) {
    return lastLevelName(room, "players", topic);
}
export function parseListTopic(room, topic) {
    return lastLevelName(room, "lists", topic);
}

// ---- records and flags ----

function payloadText(payload) {
    return typeof payload === "string" ? payload : fromUtf8(payload);
}

function payloadSize(payload) {
    return typeof payload === "string" ? utf8(payload).length : payload.length;
}

// A parsed JSON object of this protocol's version, or {reject}.
function parseObject(payload, maxBytes) {
    if (payloadSize(payload) > maxBytes) return { reject: Reject.TooLarge };
    const text = payloadText(payload);
    let doc;
    try {
        if (text === null) throw new SyntaxError("not UTF-8");
        doc = JSON.parse(text);
    } catch (error) {
        return { reject: Reject.NotJson };
    }
    if (doc === null || typeof doc !== "object" || Array.isArray(doc))
        return { reject: Reject.BadSchema };
    if (typeof doc.v !== "number") return { reject: Reject.BadSchema };
    if (doc.v !== ProtocolVersion) return { reject: Reject.UnknownVersion };
    return { object: doc };
}

function hasExactly(object, keys) {
    const own = Object.keys(object);
    return own.length === keys.length && keys.every((k) => Object.hasOwn(object, k));
}

// A whole count of milliseconds within the protocol's years, or null.
function moment(value) {
    if (typeof value !== "number") return null;
    if (!(value >= MinMomentMs && value <= MaxMomentMs)) return null;
    return Math.floor(value) === value ? value : null;
}

// A record: {action: "kill"|"stop", kill, at, clock, author}; kill is 0 for a stop.
export function encodeEvent(event) {
    if (event.action === "kill")
        return '{"action":"kill","at":' + event.at + ',"clock":' + event.clock + ',"kill":' +
               event.kill + ',"v":2}';
    return '{"action":"stop","at":' + event.at + ',"clock":' + event.clock + ',"v":2}';
}

// The record a payload holds ({event}, its author left empty), or {reject}.
export function parseEvent(payload) {
    const parsed = parseObject(payload, MaxPayloadBytes);
    if (parsed.reject) return parsed;
    const object = parsed.object;
    let action;
    if (object.action === "kill" && hasExactly(object, ["v", "action", "kill", "at", "clock"]))
        action = "kill";
    else if (object.action === "stop" && hasExactly(object, ["v", "action", "at", "clock"]))
        action = "stop";
    else
        return { reject: Reject.BadSchema };
    if (typeof object.at !== "number" || typeof object.clock !== "number" ||
        (action === "kill" && typeof object.kill !== "number"))
        return { reject: Reject.BadSchema };
    const at = moment(object.at);
    const clock = moment(object.clock);
    if (at === null || clock === null) return { reject: Reject.BadTime };
    let kill = 0;
    if (action === "kill") {
        kill = moment(object.kill);
        if (kill === null || kill > at + MaxKillLeadMs) return { reject: Reject.BadTime };
    }
    return { event: { action: action, kill: kill, at: at, clock: clock, author: "" } };
}

export function encodePresence(presence) {
    if (presence.clock) return '{"clock":' + presence.clock + ',"online":' + presence.online + ',"v":2}';
    return '{"online":' + presence.online + ',"v":2}';
}

// {presence: {online, clock}} (clock 0: none, as in the last will), or {reject}.
export function parsePresence(payload) {
    const parsed = parseObject(payload, MaxPayloadBytes);
    if (parsed.reject) return parsed;
    const object = parsed.object;
    const withClock = Object.hasOwn(object, "clock");
    if (!(withClock ? hasExactly(object, ["v", "online", "clock"])
                    : hasExactly(object, ["v", "online"])) ||
        typeof object.online !== "boolean")
        return { reject: Reject.BadSchema };
    let clock = 0;
    if (withClock) {
        clock = moment(object.clock);
        if (clock === null) return { reject: Reject.BadTime };
    }
    return { presence: { online: object.online, clock: clock } };
}

function compareNumbers(a, b) {
    return a === b ? 0 : a < b ? -1 : 1;
}

// Author names as the desktop program orders them: by UTF-16 code units.
export function compareNames(a, b) {
    return a === b ? 0 : a < b ? -1 : 1;
}

function rank(a, b) {
    return compareNumbers(a.at, b.at) || compareNames(a.author, b.author) ||
           compareNumbers(a.action === "kill" ? 1 : 0, b.action === "kill" ? 1 : 0) ||
           compareNumbers(a.kill, b.kill) || compareNumbers(a.clock, b.clock);
}

// True when a should replace b on a board: a total order on records.
export function supersedes(a, b) {
    return rank(a, b) > 0;
}

export function sameEvent(a, b) {
    return a.action === b.action && a.kill === b.kill && a.at === b.at && a.clock === b.clock &&
           a.author === b.author;
}

// The "at" of a new action at the board clock's now replacing the key's greatest record.
export function actionMoment(boardNowMs, replaced) {
    return replaced ? Math.max(boardNowMs, replaced.at + 1) : boardNowMs;
}

// True when a record is dated too far ahead of the board clock to be taken now: it waits.
export function tooFarAhead(event, boardNowMs) {
    return event.at > boardNowMs + MaxAheadMs;
}

// True when every moment of the record lies within the protocol's range.
export function sendable(event) {
    return parseEvent(encodeEvent(event)).event !== undefined;
}

// What a member knows of the room: every author's latest record per key, and the board they
// make, the greatest record per key. At most MaxBoardBosses keys of one author: the first by
// key, whatever order they came in.
export class ClanBoard {
    constructor() {
        this.records = new Map();  // key id -> {key, byAuthor: Map(author -> event)}
        this.keysOf = new Map();  // author -> Map(key id -> key)
    }

    // Takes an author's record when it is newer than what that author had for the key:
    // {changed: [key ids whose winner changed], dropped}.
    put(key, event) {
        const result = { changed: [], dropped: false };
        let keys = this.keysOf.get(event.author);
        if (!keys) {
            keys = new Map();
            this.keysOf.set(event.author, keys);
        }
        if (!keys.has(key.id) && keys.size >= MaxBoardBosses) {
            // No room for one more of this author's: the last by key goes, the new one if it is.
            result.dropped = true;
            let last = null;
            for (const k of keys.values())
                if (!last || compareKeys(k, last) > 0) last = k;
            if (!(compareKeys(key, last) < 0)) return result;
            if (this.erase(last, event.author)) result.changed.push(last.id);
        }
        const old = this.winner(key);
        let entry = this.records.get(key.id);
        if (!entry) {
            entry = { key: key, byAuthor: new Map() };
            this.records.set(key.id, entry);
        }
        const held = entry.byAuthor.get(event.author);
        // An older copy (a bridge passing on what it kept) never takes back a newer one.
        if (held && !supersedes(event, held)) return result;
        entry.byAuthor.set(event.author, event);
        keys.set(key.id, key);
        const now = this.winner(key);
        if (!old || !sameEvent(now, old)) result.changed.push(key.id);
        return result;
    }

    // Forgets an author's record of a key; true when the key's winner changed.
    erase(key, author) {
        const entry = this.records.get(key.id);
        if (!entry || !entry.byAuthor.has(author)) return false;
        const old = this.winner(key);
        entry.byAuthor.delete(author);
        const keys = this.keysOf.get(author);
        if (keys) {
            keys.delete(key.id);
            if (keys.size === 0) this.keysOf.delete(author);
        }
        if (entry.byAuthor.size === 0) {
            this.records.delete(key.id);
            return true;
        }
        return !sameEvent(this.winner(key), old);
    }

    winner(key) {
        const entry = this.records.get(typeof key === "string" ? key : key.id);
        if (!entry) return null;
        let best = null;
        for (const event of entry.byAuthor.values())
            if (!best || supersedes(event, best)) best = event;
        return best;
    }

    record(key, author) {
        const entry = this.records.get(typeof key === "string" ? key : key.id);
        return (entry && entry.byAuthor.get(author)) || null;
    }

    keyOf(id) {
        const entry = this.records.get(id);
        return entry ? entry.key : null;
    }

    // key id -> winner, for every key.
    winners() {
        const out = new Map();
        for (const [id, entry] of this.records) out.set(id, this.winner(entry.key));
        return out;
    }

    clear() {
        this.records.clear();
        this.keysOf.clear();
    }
}

// The middle of sorted values: halfway between the two middle ones for an even count.
function middle(sorted) {
    const m = Math.floor(sorted.length / 2);
    if (sorted.length % 2 === 1) return sorted[m];
    return sorted[m - 1] + Math.trunc((sorted[m] - sorted[m - 1]) / 2);
}

// The correction of a member's clock that the others' clocks call for (each given as theirs
// minus its own): toward a strict majority of all these clocks, its own counted, that lie
// within ClockAgreeMs of each other. 0 when its own clock is in that majority; the middle of
// the majority's when it is not; null (keep it as it is) when fewer than three clocks are known
// or no strict majority agrees.
export function majorityCorrection(othersMinusOwn) {
    const clocks = othersMinusOwn.slice();
    clocks.push(0);
    if (clocks.length < 3) return null;
    clocks.sort((a, b) => a - b);
    let bestFirst = 0;
    let bestCount = 0;
    let ownInAMajority = false;
    for (let first = 0, last = 0; first < clocks.length; ++first) {
        if (last < first) last = first;
        while (last + 1 < clocks.length && clocks[last + 1] - clocks[first] <= ClockAgreeMs) ++last;
        const count = last - first + 1;
        if (2 * count <= clocks.length) continue;
        if (clocks[first] <= 0 && 0 <= clocks[last]) ownInAMajority = true;
        if (count > bestCount) {
            bestFirst = first;
            bestCount = count;
        }
    }
    if (bestCount === 0) return null;
    if (ownInAMajority) return 0;
    return middle(clocks.slice(bestFirst, bestFirst + bestCount));
}

// A member's board clock: its own clock plus the correction the room's majority calls for.
export class RoomClock {
    constructor(correctionMs) {
        this.measured = new Map();  // author -> the last ClockKept (theirs minus ours), oldest first
        this.correctionMs = correctionMs || 0;
        this.agreed = false;
    }

    heard(author, theirMs, ourMs) {
        let list = this.measured.get(author);
        if (!list) {
            list = [];
            this.measured.set(author, list);
        }
        list.push(theirMs - ourMs);
        if (list.length > ClockKept) list.shift();
    }

    forget(author) {
        this.measured.delete(author);
    }

    offsets() {
        const out = new Map();
        for (const [author, list] of this.measured) out.set(author, middle(list.slice().sort((a, b) => a - b)));
        return out;
    }

    // Decides the correction again; true when it changed.
    decide() {
        const wanted = majorityCorrection(Array.from(this.offsets().values()));
        this.agreed = wanted !== null;
        if (wanted === null || wanted === this.correctionMs) return false;
        // Already on the majority's time: the jitter of messages in transit moves nothing.
        if (wanted !== 0 && Math.abs(wanted - this.correctionMs) <= ClockAgreeMs) return false;
        this.correctionMs = wanted;
        return true;
    }

    // How far each member's clock is from this member's board clock (theirs minus it).
    skews() {
        const out = new Map();
        for (const [author, offset] of this.offsets()) out.set(author, offset - this.correctionMs);
        return out;
    }

    empty() {
        return this.measured.size === 0;
    }
}

// ---- the shared boss list ----

// One line of text the settings file can hold.
function isListText(text) {
    if (typeof text !== "string" || text === "") return false;
    let chars = 0;
    for (const ch of text) {
        const c = ch.codePointAt(0);
        if (c >= 0xd800 && c <= 0xdfff) return false;  // a lone surrogate
        if (++chars > MaxListTextChars) return false;
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c === 0x2028 || c === 0x2029 || c === 0xfffe ||
            c === 0xffff)
            return false;
    }
    return true;
}

function isTime(seconds, zeroAllowed) {
    if (!Number.isFinite(seconds)) return false;
    if (seconds === 0) return zeroAllowed;
    return seconds >= MinListSeconds && seconds <= MaxListSeconds;
}

function hasKeys(object, required, optional) {
    let known = 0;
    for (const key of required) {
        if (!Object.hasOwn(object, key)) return false;
        ++known;
    }
    for (const key of optional || []) known += Object.hasOwn(object, key) ? 1 : 0;
    return Object.keys(object).length === known;
}

function isObject(value) {
    return value !== null && typeof value === "object" && !Array.isArray(value);
}

function whole32(value) {
    return value >= -2147483648 && value <= 2147483647 && Math.floor(value) === value;
}

// The first value the room would refuse ({why, tab, boss}), or null.
export function checkList(list) {
    if (list.tabs.length > MaxListTabs) return { why: Reject.TooManyTabs, tab: -1, boss: -1 };
    let bosses = 0;
    for (const tab of list.tabs) bosses += tab.bosses.length;
    if (bosses > MaxListBosses) return { why: Reject.TooManyBosses, tab: -1, boss: -1 };
    if (bosses === 0) return { why: Reject.Empty, tab: -1, boss: -1 };
    if (!isTime(list.lead, true)) return { why: Reject.BadNumber, tab: -1, boss: -1 };
    for (let t = 0; t < list.tabs.length; ++t) {
        const tab = list.tabs[t];
        if (!isListText(tab.caption)) return { why: Reject.BadText, tab: t, boss: -1 };
        for (let b = 0; b < tab.bosses.length; ++b) {
            const boss = tab.bosses[b];
            if (!isListText(boss.name)) return { why: Reject.BadText, tab: t, boss: b };
            if (!isTime(boss.period, false) || !isTime(boss.window, true) || !isTime(boss.lead, true))
                return { why: Reject.BadNumber, tab: t, boss: b };
        }
    }
    return null;
}

function optionalSeconds(object, key) {
    if (!Object.hasOwn(object, key)) return 0;
    return typeof object[key] === "number" ? object[key] : null;
}

function readList(object) {
    if (!hasKeys(object, ["tabs"], ["lead"])) return { reject: Reject.BadSchema };
    const lead = optionalSeconds(object, "lead");
    if (lead === null || !Array.isArray(object.tabs)) return { reject: Reject.BadSchema };
    if (object.tabs.length > MaxListTabs) return { reject: Reject.TooManyTabs };
    const list = { lead: lead, tabs: [] };
    for (const tab of object.tabs) {
        if (!isObject(tab) || !hasKeys(tab, ["bosses", "caption"]) ||
            typeof tab.caption !== "string" || !Array.isArray(tab.bosses))
            return { reject: Reject.BadSchema };
        if (tab.bosses.length > MaxListBosses) return { reject: Reject.TooManyBosses };
        const shared = { caption: tab.caption, bosses: [] };
        for (const boss of tab.bosses) {
            if (!isObject(boss) || !hasKeys(boss, ["name", "period", "x", "y"], ["lead", "window"]) ||
                typeof boss.name !== "string" || typeof boss.x !== "number" ||
                typeof boss.y !== "number" || typeof boss.period !== "number")
                return { reject: Reject.BadSchema };
            const window = optionalSeconds(boss, "window");
            const bossLead = optionalSeconds(boss, "lead");
            if (window === null || bossLead === null) return { reject: Reject.BadSchema };
            if (!whole32(boss.x) || !whole32(boss.y)) return { reject: Reject.BadNumber };
            shared.bosses.push({ name: boss.name, x: boss.x, y: boss.y, period: boss.period,
                                 window: window, lead: bossLead });
        }
        list.tabs.push(shared);
    }
    return { list: list };
}

// A list record's payload: {record: {list, at, clock, author: ""}} or {reject}.
export function parseList(payload) {
    const parsed = parseObject(payload, MaxListBytes);
    if (parsed.reject) return parsed;
    const object = parsed.object;
    if (!hasKeys(object, ["at", "clock", "list", "v"]) || typeof object.at !== "number" ||
        typeof object.clock !== "number" || !isObject(object.list))
        return { reject: Reject.BadSchema };
    const read = readList(object.list);
    if (read.reject) return read;
    const at = moment(object.at);
    const clock = moment(object.clock);
    if (at === null || clock === null) return { reject: Reject.BadTime };
    const problem = checkList(read.list);
    if (problem) return { reject: problem.why };
    return { record: { list: read.list, at: at, clock: clock, author: "" } };
}

// The list's JSON, keys in alphabetical order: its content, for the order of two lists of one
// author at the same moments.
export function listJson(record) {
    const tabs = record.list.tabs.map((tab) => {
        const bosses = tab.bosses.map((b) => {
            const out = {};
            if (b.lead !== 0) out.lead = b.lead;
            out.name = b.name;
            out.period = b.period;
            if (b.window !== 0) out.window = b.window;
            out.x = b.x;
            out.y = b.y;
            return out;
        });
        return { bosses: bosses, caption: tab.caption };
    });
    const list = {};
    if (record.list.lead !== 0) list.lead = record.list.lead;
    list.tabs = tabs;
    return JSON.stringify({ at: record.at, clock: record.clock, list: list, v: ProtocolVersion });
}

// True when a is a newer list than b: by at, then author; one author's two by clock, then
// content.
export function isNewerList(a, b) {
    const order = compareNumbers(a.at, b.at) || compareNames(a.author, b.author) ||
                  compareNumbers(a.clock, b.clock);
    if (order !== 0) return order > 0;
    const ja = utf8(listJson(a));
    const jb = utf8(listJson(b));
    return compareBytes(ja, jb) > 0;
}

// The lists a member holds, one per author, and the room's list: the newest of them.
export class ClanLists {
    constructor() {
        this.lists = new Map();
    }

    // Takes an author's list unless the one held for that author is newer; true when the
    // room's list changed.
    put(author, record) {
        const taken = Object.assign({}, record, { author: author });
        const before = this.newest();
        const held = this.lists.get(author);
        if (held && !isNewerList(taken, held)) return false;
        this.lists.set(author, taken);
        return before !== this.newest();
    }

    erase(author) {
        if (!this.lists.has(author)) return false;
        const before = this.newest();
        this.lists.delete(author);
        return before !== this.newest();
    }

    newest() {
        let best = null;
        for (const record of this.lists.values())
            if (!best || isNewerList(record, best)) best = record;
        return best;
    }
}

// Every boss of a list with its key, in list order, as the board numbers them: the ordinal
// counts the bosses of the same caption and name before it, over every tab.
export function keyedBosses(list) {
    const seen = new Map();
    const out = [];
    list.tabs.forEach((tab, t) => {
        tab.bosses.forEach((boss, b) => {
            const pair = JSON.stringify([tab.caption, boss.name]);
            const ordinal = seen.get(pair) || 0;
            seen.set(pair, ordinal + 1);
            out.push({ key: makeKey(tab.caption, boss.name, ordinal), boss: boss, tab: t, index: b,
                       caption: tab.caption });
        });
    });
    return out;
}

// ---- the member ----

// The member's state, as the desktop's room status names it.
export const State = Object.freeze({ Offline: "offline", Connecting: "connecting", Connected: "connected" });

// Why a member is not in its room.
export const Problem = Object.freeze({
    None: "",
    Left: "left",
    Unreachable: "unreachable",  // no connection to the broker (or its relay)
    LoginRefused: "login",  // CONNACK 4 or 5: not tried again
    BrokerRefused: "refused",  // another CONNACK refusal; code kept
    RoomRefused: "room",  // subscribed, and its own flag never came back
    ConnectionLost: "lost",
});

const Phase = Object.freeze({ Offline: 0, Joining: 1, Syncing: 2, Synced: 3 });

function isLoginRefusal(code) {
    return code === 4 || code === 5;
}

// A member of one room. options:
//   connect(clientOptions) -> an MQTT client with mqtt.js's interface (on, subscribe,
//                             unsubscribe, publish, end); clientOptions has username, password,
//                             clientId, will, protocolVersion 4, clean, keepalive
//   room, user, password
//   now() -> this machine's clock, UTC ms; setTimer(fn, ms) -> handle; clearTimer(handle)
//   clientId: the MQTT client id
//   pending: own actions not yet confirmed by the broker, [[key id, event]], from an earlier
//            visit to this very room (they go out at the join unless the room holds newer)
//   roomCheckMs, firstRetryMs, maxRetryMs, keepAliveSeconds, initialCorrectionMs
//   listener: {boardChanged(keyIds), stateChanged(), playersChanged(), listChanged(),
//              pendingChanged(), clockShifted(), rejected()}, each optional
export class RoomMember {
    constructor(options) {
        this.options = options;
        this.author = options.user;
        this.room = options.room;
        this.now = options.now;
        this.setTimer = options.setTimer;
        this.clearTimer = options.clearTimer;
        this.listener = options.listener || {};
        this.roomCheckMs = options.roomCheckMs || 5000;
        this.firstRetryMs = options.firstRetryMs || 1000;
        this.maxRetryMs = options.maxRetryMs || 60000;
        this.board = new ClanBoard();
        this.clock = new RoomClock(options.initialCorrectionMs || 0);
        this.lists = new ClanLists();
        this.held = new Map();  // key id + "\n" + author -> {key, event}
        this.players = new Map();
        // Members whose live online flag this member has answered (or not, not being among the
        // first by name) since they came online.
        this.answered = new Set();
        this.pending = new Map();  // key id -> {key, event}
        this.inFlight = new Map();  // send number -> {key, event}
        this.seenOwn = new Set();
        this.state = State.Offline;
        this.problem = Problem.None;
        this.problemCode = 0;
        this.phase = Phase.Offline;
        this.connected = false;
        this.sessionUp = false;
        this.unsent = false;
        this.rejectedCount = 0;
        this.started = false;
        this.client = null;
        this.generation = 0;
        this.sends = 0;
        this.joined = false;
        this.retryMs = this.firstRetryMs;
        this.timers = { room: null, sync: null, release: null, retry: null };
        this.ownFlag = playerTopic(this.room, this.author);
        for (const [id, stored] of options.pending || []) {
            const key = parseKeyLevel(id);
            if (!key) continue;
            const event = Object.assign({}, stored, { author: this.author });
            this.board.put(key, event);
            this.pending.set(key.id, { key: key, event: event });
        }
    }

    // The board clock: this machine's clock plus the room's correction.
    boardNow() {
        return this.now() + this.clock.correctionMs;
    }

    start() {
        if (this.started) return;
        this.started = true;
        this.connectNow();
    }

    // Leaves the room: says "offline" when the flag may have gone out, and ends the connection.
    stop() {
        if (!this.started) return;
        this.started = false;
        const client = this.client;
        if (client && this.sessionUp) {
            client.publish(this.ownFlag, encodePresence({ online: false, clock: this.ownClockForMessages() }),
                           { qos: 1, retain: true }, () => client.end());
        } else if (client) {
            client.end(true);
        }
        this.dropConnection();
        for (const name of ["retry", "release"]) this.stopTimer(name);
        this.setState(State.Offline, Problem.Left, 0);
    }

    // ---- the connection ----

    connectNow() {
        const generation = ++this.generation;
        this.joined = false;
        this.setState(State.Connecting, this.problem, this.problemCode);
        const hex = () => Math.floor(Math.random() * 0x100000000).toString(16).padStart(8, "0");
        const client = this.options.connect({
            protocolVersion: 4,
            clean: true,
            clientId: this.options.clientId || "bosstimer-" + hex() + hex(),
            username: this.options.user,
            password: this.options.password,
            keepalive: this.options.keepAliveSeconds || 20,
            reconnectPeriod: 0,
            connectTimeout: 30000,
            resubscribe: false,
            // The page's policy allows no script but its own files, so the library's timers
            // run in the page, not in a worker it would make from a blob.
            timerVariant: "native",
            will: { topic: this.ownFlag, payload: encodePresence({ online: false, clock: 0 }), qos: 1,
                    retain: true },
        });
        this.client = client;
        let refusal = -1;
        let roomRefused = false;
        let acked = false;
        const current = () => generation === this.generation && this.started;
        client.on("connect", () => {
            acked = true;
            if (current()) this.handleConnected();
        });
        client.on("message", (topic, payload, packet) => {
            if (current()) this.handleMessage(topic, payload, Boolean(packet && packet.retain));
        });
        client.on("error", (error) => {
            if (error && typeof error.code === "number") refusal = error.code;
        });
        this.markRoomRefused = () => {
            roomRefused = true;
        };
        let ended = false;
        const closed = () => {
            if (ended || !current()) return;
            ended = true;
            this.dropConnection();
            let problem = Problem.ConnectionLost;
            if (roomRefused) problem = Problem.RoomRefused;
            else if (refusal > 0) problem = isLoginRefusal(refusal) ? Problem.LoginRefused : Problem.BrokerRefused;
            else if (!acked) problem = Problem.Unreachable;
            try {
                client.end(true);
            } catch (error) {
                // Already ended.
            }
            // A refused user name or password is not tried again: a broker's guard against
            // guessing would ban the member. The player is asked instead.
            if (problem === Problem.LoginRefused) {
                this.started = false;
                this.setState(State.Offline, problem, refusal);
                return;
            }
            // Only a connection that got into the room starts the pauses over.
            if (this.joined) this.retryMs = this.firstRetryMs;
            const wait = this.retryMs;
            this.retryMs = Math.min(this.retryMs * 2, this.maxRetryMs);
            this.nextTryAt = this.now() + wait;
            this.startTimer("retry", wait, () => {
                if (this.started) this.connectNow();
            });
            this.setState(State.Offline, problem, refusal > 0 ? refusal : 0);
        };
        client.on("close", closed);
        client.on("end", closed);
    }

    // Tries again at once (the player asked, or the page came back into view).
    retryNow() {
        if (!this.started || this.phase !== Phase.Offline || this.client) return;
        this.stopTimer("retry");
        this.connectNow();
    }

    dropConnection() {
        this.client = null;
        this.connected = false;
        this.sessionUp = false;
        this.phase = Phase.Offline;
        this.inFlight.clear();
        this.stopTimer("room");
        this.stopTimer("sync");
    }

    startTimer(name, ms, fn) {
        this.stopTimer(name);
        this.timers[name] = this.setTimer(() => {
            this.timers[name] = null;
            fn();
        }, ms);
    }

    stopTimer(name) {
        if (this.timers[name] !== null) this.clearTimer(this.timers[name]);
        this.timers[name] = null;
    }

    setState(state, problem, code) {
        this.connected = state === State.Connected;
        if (state !== State.Connecting) this.stopTimer("room");
        const shown = state === State.Connected ? Problem.None : problem;
        if (state === this.state && shown === this.problem && code === this.problemCode) return;
        this.state = state;
        this.problem = shown;
        this.problemCode = state === State.Connected ? 0 : code;
        this.emit("stateChanged");
    }

    emit(name, value) {
        const fn = this.listener[name];
        if (fn) fn(value);
    }

    subscribe(topics, done) {
        const client = this.client;
        const generation = this.generation;
        client.subscribe(topics, { qos: 1 }, (error, granted) => {
            if (generation !== this.generation || !this.started) return;
            // 0x80: the broker refused the subscription.
            if (error || (granted || []).some((g) => g.qos > 2)) {
                this.markRoomRefused();
                client.end(true);
                return;
            }
            done();
        });
    }

    // First only what is this member's own: its flag and its records. However many records the
    // rest of the room holds, these few come back, and the flag after them.
    handleConnected() {
        this.phase = Phase.Joining;
        this.seenOwn.clear();
        this.inFlight.clear();
        this.subscribe([this.ownFlag, ownBossesFilter(this.room, this.author)], () => {
            if (this.phase !== Phase.Joining) return;
            this.startTimer("room", this.roomCheckMs, () => {
                // Subscribed, yet our own flag never came back: the broker keeps the room from us.
                if (!this.started || this.state === State.Connected || !this.client) return;
                this.markRoomRefused();
                this.client.end(true);
            });
        });
        // Without a clock: this flag comes before this member reads the room, so an answer to it
        // could be lost (see handlePresence); the flag it sends once it reads the room has one.
        this.publishPresence(false);
        this.sessionUp = true;
    }

    publishPresence(withClock = true) {
        this.client.publish(this.ownFlag, encodePresence({ online: true, clock: withClock ? this.ownClockForMessages() : 0 }),
                            { qos: 1, retain: true });
    }

    // This machine's clock, or 0 (no clock) when it lies outside the years a message may name.
    ownClockForMessages() {
        const now = this.now();
        return now >= MinMomentMs && now <= MaxMomentMs ? now : 0;
    }

    // Heard our own flag back on the first subscription: the room is open. Now the whole room.
    enterRoom() {
        this.joined = true;
        this.setState(State.Connected, Problem.None, 0);
        this.phase = Phase.Syncing;
        this.subscribe([bossesFilter(this.room), playersFilter(this.room), listsFilter(this.room)], () => {
            if (this.phase !== Phase.Syncing) return;
            // The narrower subscriptions would only bring doubles now.
            this.client.unsubscribe([this.ownFlag, ownBossesFilter(this.room, this.author)]);
            // Our flag again: it comes back after the room's retained records.
            this.publishPresence();
            this.startTimer("sync", this.roomCheckMs, () => {
                // The broker dropped part of the retained records, our flag among them.
                if (this.started && this.phase === Phase.Syncing) this.synced();
            });
        });
    }

    // The room's retained records have come: own records the broker lost go back; what was done
    // while away goes out, unless the room has something newer.
    synced() {
        this.phase = Phase.Synced;
        this.stopTimer("sync");
        let dropped = false;
        for (const [id, item] of Array.from(this.pending)) {
            const winner = this.board.winner(item.key);
            if (winner && !sameEvent(winner, item.event)) {
                this.pending.delete(id);
                dropped = true;
                this.emit("pendingDropped", item);
            } else {
                let sending = false;
                for (const s of this.inFlight.values())
                    if (s.key.id === id && sameEvent(s.event, item.event)) sending = true;
                if (!sending) this.publishPending(id);
            }
        }
        if (dropped) this.emit("pendingChanged");
        for (const entry of Array.from(this.board.records.values())) {
            const key = entry.key;
            const mine = this.board.record(key, this.author);
            if (mine && !this.pending.has(key.id) && !this.seenOwn.has(key.id) &&
                this.board.winner(key) === mine)
                this.putBack(key);
            this.clearOwnIfBeaten(key);
        }
        this.emit("synced");
    }

    // ---- what comes in ----

    handleMessage(topic, payload, retained) {
        const id = parseBossTopic(this.room, topic);
        if (id) return this.handleBossMessage(id, payload, retained);
        const author = parsePlayerTopic(this.room, topic);
        if (author !== null) return this.handlePresence(author, payload, retained);
        const listAuthor = parseListTopic(this.room, topic);
        if (listAuthor !== null) return this.handleList(listAuthor, payload);
        this.reject();
    }

    handleBossMessage(id, payload, retained) {
        const own = id.author === this.author;
        if (own) this.seenOwn.add(id.key.id);
        if (payloadSize(payload) === 0) return this.forget(id.key, id.author);  // cleared
        const parsed = parseEvent(payload);
        if (!parsed.event) {
            // What this version cannot read is no record: a member joining later sees only this.
            this.reject();
            return this.forget(id.key, id.author);
        }
        const event = parsed.event;
        event.author = id.author;
        if (!retained && !own) this.heardClock(id.author, event.clock);
        const heldId = id.key.id + "\n" + id.author;
        if (tooFarAhead(event, this.boardNow())) {
            // Its time has not come on this board: set aside, in place of the author's record.
            this.reject();
            this.forget(id.key, id.author);
            this.held.set(heldId, { key: id.key, event: event });
            this.scheduleRelease();
            return;
        }
        this.held.delete(heldId);
        const ownBefore = own ? this.board.record(id.key, this.author) : null;
        const olderThanOurs = ownBefore !== null && supersedes(ownBefore, event);
        const put = this.board.put(id.key, event);
        if (put.dropped) this.reject();
        this.announce(put.changed);
        // The broker holds an older record of ours than we know (our other machine wrote last):
        // ours goes back, once this connection knows the room.
        if (olderThanOurs && this.phase === Phase.Synced && !this.pending.has(id.key.id) &&
            this.board.winner(id.key) === this.board.record(id.key, this.author))
            this.putBack(id.key);
        this.clearOwnIfBeaten(id.key);
    }

    forget(key, author) {
        this.held.delete(key.id + "\n" + author);
        if (author === this.author && this.pending.has(key.id)) return;  // ours goes out still
        if (this.board.erase(key, author)) this.announce([key.id]);
    }

    // Tells the owner of the keys whose winner changed. A key left without any record is not
    // told: its board keeps what it showed, as the desktop's does.
    announce(ids) {
        const shown = ids.filter((id) => this.board.winner(id) !== null);
        if (shown.length > 0) this.emit("boardChanged", shown);
    }

    handlePresence(author, payload, retained) {
        const parsed = parsePresence(payload);
        if (!parsed.presence) return this.reject();
        const presence = parsed.presence;
        if (author === this.author) {
            if (presence.online && !retained) {
                if (this.phase === Phase.Joining) this.enterRoom();
                else if (this.phase === Phase.Syncing) this.synced();
            } else if (!presence.online && !retained && this.phase === Phase.Synced) {
                // Our other machine said goodbye, or the broker sent the will of a connection of
                // ours it found dead only now: we are here still.
                this.publishPresence();
                return;
            }
        } else if (!presence.online) {
            this.clock.forget(author);
            this.answered.delete(author);
            this.clockMayHaveMoved();
        } else if (!retained && presence.clock !== 0) {
            this.heardClock(author, presence.clock);
        }
        const was = this.players.get(author);
        if (was !== presence.online) {
            this.players.set(author, presence.online);
            this.emit("playersChanged");
        }
        // A newcomer has heard no clock yet: the first few members by name answer its flag with
        // their own, which carries theirs, once each time it comes online. Not its first flag:
        // that one comes while the newcomer still reads only its own topics, and an answer to it
        // could reach the newcomer as a retained flag, whose clock tells nothing (it may be hours
        // old). The first flag carries no clock and the ones after it do; a member whose own
        // clock is outside the years sends none, and its flag is answered once it is known online.
        if (presence.online && !retained && (presence.clock !== 0 || was === true) && author !== this.author &&
            this.connected &&
            !this.answered.has(author)) {
            this.answered.add(author);
            const others = this.onlinePlayers().filter((name) => name !== author);
            const place = others.indexOf(this.author);
            if (place >= 0 && place < ClockAnswerers) this.publishPresence();
        }
    }

    handleList(author, payload) {
        if (payloadSize(payload) === 0) {
            if (this.lists.erase(author)) this.emit("listChanged");
            return;
        }
        const parsed = parseList(payload);
        if (!parsed.record) {
            // An unreadable list is no list of its author's.
            this.reject();
            if (this.lists.erase(author)) this.emit("listChanged");
            return;
        }
        if (this.lists.put(author, parsed.record)) this.emit("listChanged");
    }

    heardClock(author, theirMs) {
        const before = this.clock.skews().get(author);
        this.clock.heard(author, theirMs, this.now());
        this.clockMayHaveMoved();
        const after = this.clock.skews().get(author);
        if (before === undefined || Math.abs(before - after) > ClockAgreeMs) this.emit("playersChanged");
    }

    clockMayHaveMoved() {
        if (!this.clock.decide()) return;
        this.emit("clockShifted");
        // The board clock moved: records set aside may be due now, or later than thought.
        this.releaseDue();
    }

    scheduleRelease() {
        if (this.held.size === 0) {
            this.stopTimer("release");
            return;
        }
        let first = MaxMomentMs;
        for (const item of this.held.values()) first = Math.min(first, item.event.at);
        // Looked at again at least hourly: the board clock may be corrected meanwhile.
        const wait = Math.min(Math.max(first - MaxAheadMs - this.boardNow(), 0), 3600 * 1000);
        this.startTimer("release", wait, () => this.releaseDue());
    }

    // Takes the records set aside whose time has come.
    releaseDue() {
        const now = this.boardNow();
        for (const [heldId, item] of Array.from(this.held)) {
            if (tooFarAhead(item.event, now)) continue;
            this.held.delete(heldId);
            const put = this.board.put(item.key, item.event);
            if (put.dropped) this.reject();
            this.announce(put.changed);
            this.clearOwnIfBeaten(item.key);
        }
        this.scheduleRelease();
    }

    reject() {
        ++this.rejectedCount;
        this.emit("rejected");
    }

    // ---- what goes out ----

    putBack(key) {
        const copy = Object.assign({}, this.board.record(key, this.author));
        copy.clock = this.ownClockForMessages() !== 0 ? this.now() : this.boardNow();
        if (!sendable(copy)) return;
        this.board.put(key, copy);  // the same kill and time: nothing to tell
        this.client.publish(bossTopic(this.room, key, this.author), encodeEvent(copy), { qos: 1, retain: true });
    }

    // Clears this member's record of a key from the room when another record beats it.
    clearOwnIfBeaten(key) {
        if (this.phase !== Phase.Synced || !this.connected || this.pending.has(key.id)) return;
        const own = this.board.record(key, this.author);
        const winner = this.board.winner(key);
        if (!own || own === winner) return;
        this.client.publish(bossTopic(this.room, key, this.author), "", { qos: 1, retain: true });
        this.board.erase(key, this.author);
    }

    publishPending(id) {
        if (!this.connected || !this.client) return;
        const item = this.pending.get(id);
        const send = ++this.sends;
        const generation = this.generation;
        this.inFlight.set(send, item);
        this.client.publish(bossTopic(this.room, item.key, this.author), encodeEvent(item.event),
                            { qos: 1, retain: true }, (error) => {
            if (generation !== this.generation || !this.inFlight.has(send)) return;
            this.inFlight.delete(send);
            if (error) return;
            const now = this.pending.get(id);
            if (now && sameEvent(now.event, item.event)) {
                this.pending.delete(id);
                this.emit("pendingChanged");
            }
        });
    }

    // Records an action of this player on a boss (killMs: a moment of the board clock; 0 for a
    // stop) and sends it, now or once the broker is back. Returns the record; it is on this
    // member's board even when it cannot be sent (unsent).
    record(key, action, killMs) {
        const now = this.now();
        const boardNow = now + this.clock.correctionMs;
        const event = {
            action: action,
            kill: action === "kill" ? killMs : 0,
            at: actionMoment(boardNow, this.board.winner(key)),
            clock: this.ownClockForMessages() !== 0 ? now : boardNow,
            author: this.author,
        };
        // Ours now, in place of anything of ours set aside or sent before.
        this.held.delete(key.id + "\n" + this.author);
        this.board.put(key, event);
        const unsent = !sendable(event);
        if (unsent !== this.unsent) {
            this.unsent = unsent;
            this.emit("stateChanged");
        }
        if (!unsent) {
            this.pending.set(key.id, { key: key, event: event });
            this.emit("pendingChanged");
            this.publishPending(key.id);
        }
        return event;
    }

    // Own records not yet confirmed by the broker, [[key id, event]], for a later visit.
    pendingList() {
        return Array.from(this.pending.values()).map((item) => [item.key.id, item.event]);
    }

    onlinePlayers() {
        const names = [];
        for (const [name, online] of this.players)
            if (online) names.push(name);
        return names.sort(compareNames);
    }
}
