// The page's member of a room (rules.js's RoomMember) as the desktop's TClanClient behaves:
// the join in three steps, a refused room tried again and a refused password not, records
// ahead held until due, unreadable records as none, own records cleared when beaten and put
// back when lost, actions queued while away and dropped against newer ones, newcomers answered
// with a clock, and the majority's clock. The MQTT client here only records what the member
// asks of it and hands it what a broker would send; the real one, in a real browser against a
// real broker, is tests/web/tst_page.cpp's.
import assert from "node:assert/strict";
import { test } from "node:test";

import { bossTopic, encodeEvent, makeKey, RoomMember, State, Problem } from "../rules.js";

const Now = 1765800000000;
const Room = "raid";
const Orc = makeKey("Поле", "Орк", 0);
const Wolf = makeKey("Лес", "Волк", 0);

class Clock {
    constructor() {
        this.now = Now;
        this.timers = new Map();
        this.next = 1;
    }
    set(fn, ms) {
        const id = this.next++;
        this.timers.set(id, { at: this.now + ms, fn });
        return id;
    }
    clear(id) {
        this.timers.delete(id);
    }
    advance(ms) {
        const until = this.now + ms;
        for (;;) {
            const due = [...this.timers].filter(([, t]) => t.at <= until).sort((a, b) => a[1].at - b[1].at)[0];
            if (!due) break;
            this.timers.delete(due[0]);
            this.now = due[1].at;
            due[1].fn();
        }
        this.now = until;
    }
}

class Client {
    constructor(options) {
        this.options = options;
        this.handlers = {};
        this.subscribed = [];
        this.unsubscribed = [];
        this.published = [];
        this.ended = false;
    }
    on(name, fn) {
        (this.handlers[name] ||= []).push(fn);
    }
    emit(name, ...args) {
        for (const fn of this.handlers[name] || []) fn(...args);
    }
    subscribe(topics, options, done) {
        this.subscribed.push({ topics, done });
    }
    unsubscribe(topics) {
        this.unsubscribed.push(topics);
    }
    publish(topic, payload, options, done) {
        this.published.push({ topic, payload: String(payload), retain: options.retain, done });
    }
    end() {
        this.ended = true;
    }
    grant(i) {
        this.subscribed[i].done(null, this.subscribed[i].topics.map((topic) => ({ topic, qos: 1 })));
    }
    deliver(topic, payload, retain) {
        this.emit("message", topic, Buffer.from(payload), { retain });
    }
    // Every publish's acknowledgement, as the broker sends them.
    acknowledge() {
        for (const p of this.published) if (p.done && !p.acked) { p.acked = true; p.done(null); }
    }
    flags() {
        return this.published.filter((p) => p.topic.includes("/players/")).map((p) => JSON.parse(p.payload));
    }
}

function member(options = {}) {
    const clock = options.clock || new Clock();
    const clients = [];
    const said = { dropped: [], changed: [] };
    const m = new RoomMember(Object.assign({
        room: Room, user: "boris", password: "secret",
        now: () => clock.now,
        setTimer: (fn, ms) => clock.set(fn, ms),
        clearTimer: (id) => clock.clear(id),
        connect: (o) => {
            const c = new Client(o);
            clients.push(c);
            return c;
        },
        listener: {
            pendingDropped: (item) => said.dropped.push(item.key.id),
            boardChanged: (ids) => said.changed.push(...ids),
        },
    }, options));
    return { m, clock, clients, said, client: () => clients[clients.length - 1] };
}

const flag = (online, clock) => JSON.stringify(clock ? { clock, online, v: 2 } : { online, v: 2 });
const kill = (killMs, at, clock = at) => encodeEvent({ action: "kill", kill: killMs, at, clock });

// Into the room: connected, own topics granted, own flag heard, the room granted, its retained
// messages (given), own flag heard again.
function enter(t, retained = []) {
    t.m.start();
    const c = t.client();
    c.emit("connect", { returnCode: 0 });
    c.grant(0);
    c.deliver("bosstimer/raid/players/" + t.m.author, flag(true, t.clock.now), false);
    c.grant(1);
    for (const [topic, payload] of retained) c.deliver(topic, payload, true);
    c.deliver("bosstimer/raid/players/" + t.m.author, flag(true, t.clock.now), false);
    return c;
}

test("enters in three steps: its own flag and records first, the room once it hears itself", () => {
    const t = member({ pending: [[Wolf.id, { action: "kill", kill: Now - 5000, at: Now - 4000, clock: Now - 4000 }]] });
    t.m.start();
    const c = t.client();
    assert.equal(c.options.protocolVersion, 4);
    assert.equal(c.options.clean, true);
    assert.deepEqual(c.options.will, { topic: "bosstimer/raid/players/boris", payload: '{"online":false,"v":2}', qos: 1, retain: true });
    c.emit("connect", { returnCode: 0 });
    assert.deepEqual(c.subscribed[0].topics, ["bosstimer/raid/players/boris", "bosstimer/raid/bosses/+/boris"]);
    // Without a clock: answered by nobody, as it comes before this member reads the room.
    assert.deepEqual(c.flags(), [{ online: true, v: 2 }]);
    c.grant(0);
    assert.equal(t.m.state, State.Connecting);
    // The retained flag of an earlier connection is not this one's.
    c.deliver("bosstimer/raid/players/boris", flag(true, Now - 9000), true);
    assert.equal(t.m.state, State.Connecting);
    c.deliver("bosstimer/raid/players/boris", flag(true, Now), false);
    assert.equal(t.m.state, State.Connected);
    assert.deepEqual(c.subscribed[1].topics, ["bosstimer/raid/bosses/+/+", "bosstimer/raid/players/+", "bosstimer/raid/lists/+"]);
    assert.equal(c.published.filter((p) => p.topic.includes("/bosses/")).length, 0);  // not before the room is known
    c.grant(1);
    assert.deepEqual(c.unsubscribed, [["bosstimer/raid/players/boris", "bosstimer/raid/bosses/+/boris"]]);
    assert.deepEqual(c.flags(), [{ online: true, v: 2 }, { clock: Now, online: true, v: 2 }]);
    c.deliver(bossTopic(Room, Orc, "anna"), kill(Now - 60000, Now - 60000), true);
    c.deliver("bosstimer/raid/players/boris", flag(true, Now), false);
    // Synced: what waited goes out.
    const sent = c.published.filter((p) => p.topic === bossTopic(Room, Wolf, "boris"));
    assert.deepEqual(sent.map((p) => p.payload), [kill(Now - 5000, Now - 4000)]);
    assert.equal(t.m.board.winner(Orc).author, "anna");
    assert.equal(t.m.pending.size, 1);
    c.acknowledge();
    assert.equal(t.m.pending.size, 0);
});

test("a room that never sends its flag back is refused and tried again; a refused password is not", () => {
    const t = member();
    t.m.start();
    let c = t.client();
    c.emit("connect", { returnCode: 0 });
    c.grant(0);
    t.clock.advance(4999);
    assert.equal(c.ended, false);
    t.clock.advance(1);
    assert.equal(c.ended, true);
    c.emit("close");
    assert.equal(t.m.state, State.Offline);
    assert.equal(t.m.problem, Problem.RoomRefused);
    t.clock.advance(1000);
    assert.equal(t.clients.length, 2);
    c = t.client();
    c.emit("error", Object.assign(new Error("Connection refused: Not authorized"), { code: 5 }));
    c.emit("close");
    assert.equal(t.m.problem, Problem.LoginRefused);
    t.clock.advance(3600000);
    assert.equal(t.clients.length, 2);
});

test("the pause before trying again doubles up to a minute, and starts over after a join", () => {
    const t = member();
    t.m.start();
    const tries = [];
    for (let i = 0; i < 8; ++i) {
        t.client().emit("close");
        const before = t.clients.length;
        let waited = 0;
        while (t.clients.length === before) {
            t.clock.advance(100);
            waited += 100;
        }
        tries.push(waited);
    }
    assert.deepEqual(tries, [1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000]);
    enter({ m: t.m, clock: t.clock, client: t.client, clients: t.clients }, []);
});

test("records ahead wait, unreadable ones are none, own beaten ones are cleared", () => {
    const t = member();
    const c = enter(t, [[bossTopic(Room, Orc, "anna"), kill(Now - 10000, Now - 10000)]]);
    // Dated 61 s ahead of the board clock: set aside, taken when due.
    c.deliver(bossTopic(Room, Wolf, "chris"), kill(Now, Now + 61000), false);
    assert.equal(t.m.board.winner(Wolf), null);
    assert.equal(t.m.rejectedCount, 1);
    t.clock.advance(999);
    assert.equal(t.m.board.winner(Wolf), null);
    t.clock.advance(1);
    assert.equal(t.m.board.winner(Wolf).author, "chris");
    // A record of a version this one cannot read: anna's record of the orc is gone.
    c.deliver(bossTopic(Room, Orc, "anna"), '{"v":3,"action":"kill"}', false);
    assert.equal(t.m.board.winner(Orc), null);
    // Ours, then a newer one of anna's: ours is cleared from the room.
    const mine = t.m.record(Orc, "kill", t.clock.now);
    assert.equal(mine.at, t.clock.now);
    c.acknowledge();
    c.deliver(bossTopic(Room, Orc, "anna"), kill(t.clock.now, t.clock.now + 5), false);
    const cleared = c.published.filter((p) => p.topic === bossTopic(Room, Orc, "boris") && p.payload === "");
    assert.equal(cleared.length, 1);
    assert.equal(t.m.board.record(Orc, "boris"), null);
    // An action now is dated after the record it replaces.
    const again = t.m.record(Orc, "stop", 0);
    assert.equal(again.at, t.clock.now + 6);
});

test("own records the broker lost go back; actions made while away lose to newer ones", () => {
    const t = member({ pending: [
        [Orc.id, { action: "kill", kill: Now - 9000, at: Now - 8000, clock: Now - 8000 }],
        [Wolf.id, { action: "kill", kill: Now - 7000, at: Now - 6000, clock: Now - 6000 }]] });
    // The room holds a newer record of the orc: ours waited in vain.
    const c = enter(t, [[bossTopic(Room, Orc, "anna"), kill(Now - 100, Now - 100)]]);
    assert.deepEqual(t.said.dropped, [Orc.id]);
    // The wolf goes out; our beaten record of the orc is cleared (the room may hold one from an
    // earlier visit).
    assert.deepEqual(c.published.filter((p) => p.topic.includes("/bosses/")).map((p) => [p.topic, p.payload]),
                     [[bossTopic(Room, Wolf, "boris"), kill(Now - 7000, Now - 6000)], [bossTopic(Room, Orc, "boris"), ""]]);
    c.acknowledge();
    // The broker crashes and comes back without our wolf: it goes back, with today's clock.
    c.emit("close");
    t.clock.advance(1000);
    const again = enter({ m: t.m, clock: t.clock, client: t.client }, [[bossTopic(Room, Orc, "anna"), kill(Now - 100, Now - 100)]]);
    assert.deepEqual(again.published.filter((p) => p.topic.includes("/bosses/")).map((p) => [p.topic, p.payload]),
                     [[bossTopic(Room, Wolf, "boris"), kill(Now - 7000, Now - 6000, Now + 1000)]]);
});

// The newcomer's first flag comes, without a clock, while it reads only its own topics: the
// answer is to the flag with a clock it sends once it reads the whole room, once each time it
// comes online; a member with no clock to send is answered once it is known online.
test("a newcomer's flag is answered by the first three members by name", () => {
    for (const [user, answers] of [["boris", 1], ["dave", 0]]) {
        const t = member({ user });
        const c = enter(t, ["anna", "boris", "chris", "dave"].filter((n) => n !== user)
            .map((n) => ["bosstimer/raid/players/" + n, flag(true, Now - 1000)]));
        const before = c.flags().length;
        const answered = () => c.flags().length - before;
        c.deliver("bosstimer/raid/players/zed", flag(true, 0), false);
        assert.equal(answered(), 0, user + ": the first flag");
        c.deliver("bosstimer/raid/players/zed", flag(true, Now + 50), false);
        assert.equal(answered(), answers, user + ": the flag with a clock");
        c.deliver("bosstimer/raid/players/zed", flag(true, Now + 90), false);
        assert.equal(answered(), answers, user + ": a third flag");
        // Gone (a late last will among its flags) and back: answered again.
        c.deliver("bosstimer/raid/players/zed", flag(false, 0), false);
        c.deliver("bosstimer/raid/players/zed", flag(true, Now + 250), false);
        assert.equal(answered(), 2 * answers, user + ": back again");
        // A member whose clock is outside the years: answered once known online.
        c.deliver("bosstimer/raid/players/yan", flag(true, 0), false);
        assert.equal(answered(), 2 * answers, user + ": a first flag without a clock");
        c.deliver("bosstimer/raid/players/yan", flag(true, 0), false);
        assert.equal(answered(), 3 * answers, user + ": its flag again");
    }
});

test("the board clock follows a majority of the clocks heard, never one other member", () => {
    const t = member();
    const c = enter(t);
    const hours3 = 3 * 3600000;
    c.deliver("bosstimer/raid/players/anna", flag(true, Now - hours3), false);
    assert.equal(t.m.boardNow(), Now);
    c.deliver("bosstimer/raid/players/chris", flag(true, Now - hours3 + 400), false);
    assert.equal(t.m.boardNow(), Now - hours3 + 200);
    // They leave: nothing moves back.
    c.deliver("bosstimer/raid/players/anna", flag(false), false);
    c.deliver("bosstimer/raid/players/chris", flag(false), false);
    assert.equal(t.m.boardNow(), Now - hours3 + 200);
    // A kill is a fixed moment: what the board clock read, whatever it says later.
    assert.equal(t.m.record(Orc, "kill", t.m.boardNow()).kill, Now - hours3 + 200);
});
