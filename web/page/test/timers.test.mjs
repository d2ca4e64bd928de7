// The timers' rules: tests/rules/timers.json, run here as tests/model/tst_rulestable.cpp runs it
// against the desktop program's model. Local times are read in the table's zone.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

const rules = JSON.parse(readFileSync(new URL("../../../tests/rules/timers.json", import.meta.url), "utf8"));
process.env.TZ = rules.zone;

const timers = await import("../timers.js");

const ms = (iso) => (iso === null ? null : Date.parse(iso));
const iso = (t) => (t === null ? null : new Date(t).toISOString().replace(".000Z", "Z"));

test("the zone is the table's", () => {
    assert.equal(new Date(Date.parse("2025-12-15T12:00:00Z")).getHours(), 13);
    assert.equal(new Date(Date.parse("2025-07-15T12:00:00Z")).getHours(), 14);
});

test("timers.json: appearances", async (t) => {
    for (const row of rules.appearances) {
        await t.test(row.case, () => {
            const a = timers.appearancesAt(row.period * 1000, row.window * 1000, ms(row.kill), ms(row.now));
            assert.deepEqual({ steps: a.steps, first: iso(a.first), close: iso(a.close), second: iso(a.second) },
                             { steps: row.steps, first: row.first, close: row.close, second: row.second });
            assert.equal(timers.windowOpen(row.window * 1000, a.first, a.close, ms(row.now)), row.open);
            assert.equal(timers.formatTimeOfDay(a.first), row.shown);
        });
    }
});

test("timers.json: alarm", async (t) => {
    for (const row of rules.alarm) {
        await t.test(row.case, () => {
            const lead = timers.leadMs(row.bossLead, row.listLead);
            assert.equal(lead, row.lead * 1000);
            const a = timers.appearancesAt(row.period * 1000, row.window * 1000, ms(row.kill), ms(row.now));
            assert.equal(iso(a.first - lead), row.start);
            assert.equal(timers.inAlarmWindow(a.first, lead, ms(row.now)), row.inAlarm);
        });
    }
});

test("timers.json: upcoming", async (t) => {
    for (const row of rules.upcoming) {
        await t.test(row.case, () => {
            const items = row.bosses.map((b) => ({
                name: b.name,
                first: b.kill === null ? 0
                    : timers.appearancesAt(b.period * 1000, b.window * 1000, ms(b.kill), ms(row.now)).first,
            }));
            assert.deepEqual(timers.upcomingOrder(items).map((i) => items[i].name), row.order);
        });
    }
});

test("timers.json: time of day", async (t) => {
    for (const row of rules.timeOfDay) {
        await t.test(row.case, () => {
            const [h, m, s] = row.time;
            assert.equal(iso(timers.latestLocalTimeOfDay(h, m, s, ms(row.now))), row.kill);
        });
    }
});

test("timers.json: shown", async (t) => {
    for (const row of rules.shown)
        await t.test(row.case, () => assert.equal(timers.formatTimeOfDay(ms(row.moment)), row.text));
});

test("times left and dates as the board shows them", () => {
    const now = ms("2025-12-15T12:00:00.900Z");
    assert.equal(timers.spanText(timers.secondsLeft(now, ms("2025-12-15T13:02:03Z"))), "1:02:03");
    assert.equal(timers.secondsLeft(now, ms("2025-12-15T12:00:00.999Z")), 0);
    assert.equal(timers.spanText(timers.secondsLeft(now, ms("2025-12-17T12:00:00Z"))), "48:00:00");
    assert.equal(timers.dateText(now, ms("2025-12-15T22:59:59Z")), "");
    assert.equal(timers.dateText(now, ms("2025-12-15T23:00:00Z")), "16.12.2025");
    assert.deepEqual(timers.leadParts(3930000), [{ n: 1, unit: "h" }, { n: 5, unit: "min" }, { n: 30, unit: "s" }]);
    assert.deepEqual(timers.leadParts(0), [{ n: 0, unit: "s" }]);
});
