// The room's rules: tests/rules/room.json, every table of it read as the desktop program's
// tests/clan/tst_clanprotocol.cpp reads it, and the wire format and parsers beside it.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

import {
    actionMoment, bossTopic, ClanBoard, decodeLevel, encodeEvent, encodeLevel, encodePresence,
    isPlainName, majorityCorrection, makeKey, MaxBoardBosses, parseBossTopic, parseEvent,
    parseKeyLevel, parsePlayerTopic, parsePresence, playerTopic, Reject, sendable, tooFarAhead,
} from "../rules.js";

const rules = JSON.parse(readFileSync(new URL("../../../tests/rules/room.json", import.meta.url), "utf8"));

const Now = 1765800000000;

function keyOf(text) {
    const [page, name, ordinal] = text.split(".");
    return makeKey(page, name, Number(ordinal));
}

function eventOf(row, first) {
    const at = row[first + 3];
    return { action: row[first + 1], kill: row[first + 2], at: at, clock: at, author: row[first] };
}

test("room.json: majority", async (t) => {
    for (const row of rules.majority) {
        await t.test(row.case, () => {
            assert.equal(majorityCorrection(row.others), row.correction);
            // Whoever the members are, in whatever order they were heard.
            assert.equal(majorityCorrection(row.others.slice().reverse()), row.correction);
        });
    }
});

test("room.json: dating", async (t) => {
    for (const row of rules.dating) {
        await t.test(row.case, () => {
            const replaced = row.replaced === null ? null
                : { action: "stop", kill: 0, at: row.replaced, clock: row.replaced, author: "" };
            assert.equal(actionMoment(row.now, replaced), row.at);
        });
    }
});

test("room.json: ahead", async (t) => {
    for (const row of rules.ahead) {
        await t.test(row.case, () => {
            const stop = { action: "stop", kill: 0, at: row.at, clock: row.at, author: "" };
            assert.equal(tooFarAhead(stop, row.now), row.held);
            // Whatever is not held, an action dated after it can be sent: nothing freezes a boss.
            if (!row.held) {
                const at = actionMoment(row.now, stop);
                assert.ok(sendable({ action: "stop", kill: 0, at: at, clock: at, author: "" }));
            }
        });
    }
});

test("room.json: fold", async (t) => {
    for (const row of rules.fold) {
        await t.test(row.case, () => {
            // In the order given and in the reverse one: the same board.
            for (const order of [row.records, row.records.slice().reverse()]) {
                const board = new ClanBoard();
                for (const record of order) board.put(keyOf(record[0]), eventOf(record, 1));
                const expected = new Map();
                for (const [key, value] of Object.entries(row.board))
                    expected.set(keyOf(key).id, eventOf(value, 0));
                assert.deepEqual(board.winners(), expected);
            }
        });
    }
});

test("the bytes on the wire are the desktop's", () => {
    assert.equal(bossTopic("Рейд", makeKey("Forest", "Orc Chieftain", 0), "anna"),
                 "bosstimer/%D0%A0%D0%B5%D0%B9%D0%B4/bosses/Forest.Orc%20Chieftain.0/anna");
    assert.equal(bossTopic("raid", makeKey("a.b", "c/d", 3), "Анна"),
                 "bosstimer/raid/bosses/a%2Eb.c%2Fd.3/%D0%90%D0%BD%D0%BD%D0%B0");
    assert.equal(playerTopic("raid", "boris"), "bosstimer/raid/players/boris");
    assert.equal(encodeEvent({ action: "kill", kill: 1765799000000, at: 1765800000000, clock: 1765800000120 }),
                 '{"action":"kill","at":1765800000000,"clock":1765800000120,"kill":1765799000000,"v":2}');
    assert.equal(encodeEvent({ action: "stop", kill: 0, at: 1765800000000, clock: 1765799999000 }),
                 '{"action":"stop","at":1765800000000,"clock":1765799999000,"v":2}');
    assert.equal(encodePresence({ online: true, clock: 1765800000000 }),
                 '{"clock":1765800000000,"online":true,"v":2}');
    assert.equal(encodePresence({ online: false, clock: 0 }), '{"online":false,"v":2}');
});

test("topics of any caption survive, foreign ones are refused", async (t) => {
    for (const [page, name, ordinal] of [["Поле", "Король орков", 2], ["a/b+c#d", "x.y.z%20", 7],
                                         ["", "Boss", 0], ["..", ".", 1], ["a\0b\n\t", "%00", 2147483647],
                                         ["\u{1F409}", "~", 3]]) {
        await t.test(JSON.stringify(page), () => {
            const key = makeKey(page, name, ordinal);
            const topic = bossTopic("Клан/1", key, "Анна К.");
            assert.equal(topic.split("/").length, 5);
            const back = parseBossTopic("Клан/1", topic);
            assert.equal(back.key.id, key.id);
            assert.equal(back.key.page, page);
            assert.equal(back.key.name, name);
            assert.equal(back.author, "Анна К.");
        });
    }
    for (const topic of ["bosstimer/other/bosses/a.b.0/u", "bosstimer/room/players/a.b.0",
                         "bosstimer/room/bosses/a.b.0", "bosstimer/room/bosses/a.b.0/",
                         "bosstimer/room/bosses/a.b.0/u/x", "bosstimer/room/bosses/a.b.0/a%0Ab",
                         "bosstimer/room/bosses/a.0/u", "bosstimer/room/bosses/a.b.c.0/u",
                         "bosstimer/room/bosses/a.b.01/u", "bosstimer/room/bosses/a.b.-1/u",
                         "bosstimer/room/bosses/a.b.2147483648/u", "bosstimer/room/bosses/a.b./u",
                         "bosstimer/room/bosses/%d0%9f.b.0/u", "bosstimer/room/bosses/%41.b.0/u",
                         "bosstimer/room/bosses/a%4.b.0/u", "bosstimer/room/bosses/a b.b.0/u",
                         "bosstimer/room/bosses/\u041f.b.0/u"]) {
        await t.test(topic, () => assert.equal(parseBossTopic("room", topic), null));
    }
    assert.equal(parsePlayerTopic("room", playerTopic("room", "Вася Пупкин")), "Вася Пупкин");
    assert.equal(parsePlayerTopic("room", "bosstimer/room/players/a%0Ab"), null);
    assert.equal(parsePlayerTopic("room", "bosstimer/room/players/%FF"), null);
    assert.equal(parsePlayerTopic("room", "bosstimer/room/players/"), null);
    assert.equal(decodeLevel(encodeLevel("%00")).length, 3);
    assert.equal(parseKeyLevel("P.%FF.0").page, "P");  // a name of bytes that are not UTF-8 ...
    assert.equal(parseKeyLevel("P.%FF.0").name, null);  // ... is a key no list boss has
});

test("names: plain one-line text of 1 to 64 characters", () => {
    assert.ok(isPlainName("Анна К."));
    assert.ok(isPlainName("\u{1F409}".repeat(64)));
    for (const bad of ["", " anna", "anna ", "a\nb", "a\u202Eb", "a\u200Bb", "\u{1F409}".repeat(65), "a\uD800b"])
        assert.ok(!isPlainName(bad), JSON.stringify(bad));
});

test("records: exactly the schema", async (t) => {
    const at = String(Now);
    const kill = String(Now - 1000);
    const clock = ',"clock":' + at;
    const event = (body) => '{"v":2,' + body + "}";
    const stop = '"action":"stop","at":' + at + clock;
    const cases = [
        ["empty", "", Reject.NotJson],
        ["garbage", Uint8Array.from([0xff, 0xfe, 0]), Reject.NotJson],
        ["truncated", event(stop).slice(0, -1), Reject.NotJson],
        ["trailing garbage", event(stop) + "x", Reject.NotJson],
        ["over 4 KiB", event(stop + ',"pad":"' + "p".repeat(4096) + '"'), Reject.TooLarge],
        ["array", "[1,2]", Reject.BadSchema],
        ["no version", "{" + stop + "}", Reject.BadSchema],
        ["version as text", '{"v":"2",' + stop + "}", Reject.BadSchema],
        ["older version", '{"v":1,' + stop + ',"by":"a"}', Reject.UnknownVersion],
        ["future version", '{"v":3,' + stop + "}", Reject.UnknownVersion],
        ["unknown action", event('"action":"spawn","at":' + at + clock), Reject.BadSchema],
        ["kill without moment", event('"action":"kill","at":' + at + clock), Reject.BadSchema],
        ["stop with moment", event(stop + ',"kill":' + kill), Reject.BadSchema],
        ["no clock", event('"action":"stop","at":' + at), Reject.BadSchema],
        ["an author in the payload", event(stop + ',"by":"boris"'), Reject.BadSchema],
        ["moment as text", event('"action":"kill","kill":"' + kill + '","at":' + at + clock), Reject.BadSchema],
        ["fractional ms", event('"action":"kill","kill":' + kill + '.5,"at":' + at + clock), Reject.BadTime],
        ["before 2000", event('"action":"stop","at":1000' + clock), Reject.BadTime],
        ["huge", event('"action":"stop","at":1e300' + clock), Reject.BadTime],
        ["kill long after action", event('"action":"kill","kill":' + (Now + 600001) + ',"at":' + at + clock), Reject.BadTime],
    ];
    for (const [name, payload, why] of cases)
        await t.test(name, () => assert.equal(parseEvent(payload).reject, why));
    const good = parseEvent(new TextEncoder().encode(event('"action":"kill","kill":' + kill + ',"at":' + at + clock)));
    assert.deepEqual(good.event, { action: "kill", kill: Now - 1000, at: Now, clock: Now, author: "" });
    assert.deepEqual(parsePresence('{"v":2,"online":false}').presence, { online: false, clock: 0 });
    assert.equal(parsePresence('{"v":2,"online":1}').reject, Reject.BadSchema);
    assert.equal(parsePresence('{"v":2,"online":true,"clock":1}').reject, Reject.BadTime);
});

test("a board holds at most 1,000 records of one author: the first by key", () => {
    const key = (i) => makeKey("P", "B" + String(i).padStart(5, "0"), 0);
    for (const shuffled of [false, true]) {
        const order = Array.from({ length: MaxBoardBosses + 5 }, (_, i) => i);
        if (shuffled) order.reverse();
        const board = new ClanBoard();
        board.put(key(MaxBoardBosses + 4), { action: "stop", kill: 0, at: Now, clock: Now, author: "anna" });
        let dropped = 0;
        for (const i of order)
            dropped += board.put(key(i), { action: "stop", kill: 0, at: Now, clock: Now, author: "flood" }).dropped ? 1 : 0;
        assert.equal(dropped, 5);
        assert.ok(board.record(key(MaxBoardBosses - 1), "flood"));
        assert.equal(board.record(key(MaxBoardBosses), "flood"), null);
        assert.ok(board.record(key(MaxBoardBosses + 4), "anna"));
    }
});
