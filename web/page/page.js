// The clan room's page: the log-in, the room's board from the room's boss list, OK, late kills
// and undo, what comes next, the warning before an appearance, and what is wrong when the room
// cannot be reached. The room's rules are rules.js's, the timers' arithmetic timers.js's; this
// file only shows them and takes the player's actions.
//
// Written for every JavaScript reader the project has (see rules.js); its texts are
// qsTranslate calls (texts.js).

import { arg, chooseLanguage, currentLanguage, qsTranslate, useTexts } from "./texts.js";
import { keyedBosses, Problem, RoomMember, State } from "./rules.js";
import {
    appearancesAt, dateText, formatTimeOfDay, inAlarmWindow, latestLocalTimeOfDay, leadMs,
    leadParts, secondsLeft, spanText, upcomingOrder, windowOpen, windowText,
} from "./timers.js";

const KilledMinutesAgo = [5, 10, 15, 30];
const HistoryLimit = 100;
const PasswordKey = "bosstimer.password";
const LoginKey = "bosstimer.login";
const SwitchesKey = "bosstimer.switches";

function $(id) {
    return document.getElementById(id);
}

function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
}

// Storage that a browser may refuse (a private window, a policy): the page then works without.
function storageGet(storage, key) {
    try {
        return storage.getItem(key);
    } catch (error) {
        return null;
    }
}

function storageSet(storage, key, value) {
    try {
        if (value === null) storage.removeItem(key);
        else storage.setItem(key, value);
    } catch (error) {
        // Nothing kept: the page goes on.
    }
}

function session() {
    return window.sessionStorage;
}

function local() {
    return window.localStorage;
}

function two(n) {
    return n < 10 ? "0" + n : String(n);
}

// The date and the time together, as the program's notes show them.
function localTime(ms) {
    const d = new Date(ms);
    return two(d.getDate()) + "." + two(d.getMonth() + 1) + "." + d.getFullYear() + "\u00a0" +
           formatTimeOfDay(ms);
}

function defaultBroker() {
    return (window.location.protocol === "https:" ? "wss://" : "ws://") + window.location.host + "/mqtt";
}

const page = {
    member: null,
    login: null,
    list: null,
    rows: [],
    byKey: new Map(),
    shown: new Map(),
    history: [],
    alarming: new Set(),
    activeTab: 0,
    upcomingItems: new Map(),
    menu: null,
    killAtRow: null,
    sound: null,
    switches: { sound: true, notify: false },
    generation: 0,
};

// ---- texts ----

function leadText(lead) {
    return leadParts(lead).map((part) => {
        if (part.unit === "h") return qsTranslate("bosstimer::BoardText", "%n ч", "", part.n);
        if (part.unit === "min") return qsTranslate("bosstimer::BoardText", "%n мин", "", part.n);
        return qsTranslate("bosstimer::BoardText", "%n с", "", part.n);
    }).join(" ");
}

function killNote(event) {
    if (event.action === "stop")
        return arg(qsTranslate("bosstimer::ClanSettings", "Комната: остановил(а) %1, %2"),
                   [event.author, localTime(event.at)]);
    return arg(qsTranslate("bosstimer::ClanSettings", "Комната: убийство в %1 записал(а) %2, %3"),
               [localTime(event.kill), event.author, localTime(event.at)]);
}

function bossName(row) {
    return arg(qsTranslate("bosstimer::TOwnTimers", "«%1» (%2)"), [row.boss.name, row.caption]);
}

function setStaticTexts() {
    const title = qsTranslate("bosstimer::TForm1", "Таймер боссов");
    document.title = title;
    document.documentElement.lang = currentLanguage();
    $("title").textContent = title;
    $("loginTitle").textContent = qsTranslate("bosstimer::TClanDialog", "Комната клана");
    $("brokerLabel").textContent = qsTranslate("bosstimer::TClanDialog", "Брокер:");
    $("broker").placeholder = defaultBroker();
    $("brokerHint").textContent = arg(qsTranslate("WebPage",
        "Адрес для страницы: ws://… или wss://…/mqtt. Пусто — брокер, с которого открыта страница (%1)."),
        [defaultBroker()]);
    $("roomLabel").textContent = qsTranslate("bosstimer::TClanDialog", "Комната:");
    $("userLabel").textContent = qsTranslate("bosstimer::TClanDialog", "Пользователь:");
    $("passwordLabel").textContent = qsTranslate("bosstimer::TClanDialog", "Пароль:");
    $("passwordHint").textContent = qsTranslate("WebPage",
        "Пароль остаётся только в этой вкладке, пока она открыта.");
    $("join").textContent = qsTranslate("bosstimer::TClanDialog", "Войти");
    $("leave").textContent = qsTranslate("bosstimer::TClanRoom", "Покинуть комнату");
    $("undo").textContent = qsTranslate("bosstimer::TOwnTimers", "Отменить");
    $("undo").title = qsTranslate("bosstimer::TOwnTimers", "Отменить последнее изменение таймера") + " (Ctrl+Z)";
    $("soundLabel").textContent = qsTranslate("bosstimer::TForm1", "Звук");
    $("notifyLabel").textContent = qsTranslate("bosstimer::TWindowAlerts", "Уведомления на рабочем столе");
    $("tabs").setAttribute("aria-label", qsTranslate("bosstimer::TBoardView", "Страницы"));
    $("upcomingTitle").textContent = qsTranslate("bosstimer::TUpcomingWindow", "Что дальше");
    $("upcomingEmpty").textContent = qsTranslate("bosstimer::TUpcomingWindow", "Ни один таймер не идёт");
    $("upcomingList").setAttribute("aria-label", qsTranslate("bosstimer::TUpcomingWindow", "Таймеры по порядку"));
    $("killAtTitle").textContent = qsTranslate("bosstimer::TKillTimeDialog", "Время убийства");
    $("killAtHint").textContent = qsTranslate("bosstimer::TKillTimeDialog", "Время позже текущего — это вчера.");
    $("killAtOk").textContent = qsTranslate("WebPage", "Записать");
    $("killAtCancel").textContent = qsTranslate("bosstimer::TKillTimeDialog", "Отмена");
}

// ---- log-in ----

function showLogin(error) {
    $("loading").hidden = true;
    $("roomView").hidden = true;
    $("leave").hidden = true;
    $("loginView").hidden = false;
    $("status").textContent = "";
    $("loginError").textContent = error || "";
    const saved = page.login || JSON.parse(storageGet(local(), LoginKey) || "null") || {};
    $("broker").value = saved.broker && saved.broker !== defaultBroker() ? saved.broker : "";
    $("room").value = saved.room || "";
    $("user").value = saved.user || "";
    $("password").value = "";
    const first = ["room", "user", "password"].find((id) => $(id).value === "") || "password";
    $(first).focus();
}

function submitLogin(event) {
    event.preventDefault();
    const broker = $("broker").value.trim() || defaultBroker();
    const room = $("room").value.trim();
    const user = $("user").value.trim();
    const password = $("password").value;
    let error = "";
    if (!/^wss?:\/\/[^/\s]+/i.test(broker))
        error = qsTranslate("WebPage", "Адрес брокера для страницы начинается с ws:// или wss://.");
    else if (room === "" || user === "" || password === "")
        error = qsTranslate("WebPage", "Впишите комнату, имя пользователя и пароль.");
    if (error) {
        $("loginError").textContent = error;
        return;
    }
    const login = { broker: broker, room: room, user: user };
    storageSet(local(), LoginKey, JSON.stringify(login));
    storageSet(session(), PasswordKey, password);
    join(login, password);
}

function pendingKey(login) {
    return "bosstimer.pending:" + JSON.stringify([login.broker, login.room, login.user]);
}

function join(login, password) {
    leaveRoom(false);
    page.login = login;
    page.history = [];
    page.shown.clear();
    page.alarming.clear();
    const generation = ++page.generation;
    const pending = JSON.parse(storageGet(session(), pendingKey(login)) || "[]");
    const member = new RoomMember({
        room: login.room,
        user: login.user,
        password: password,
        pending: pending,
        // A hidden tab's timers may be held back by the browser to one wake-up a minute: the
        // broker's grace of one and a half times this still covers the ping that comes late.
        keepAliveSeconds: 120,
        now: () => Date.now(),
        setTimer: (fn, ms) => window.setTimeout(fn, ms),
        clearTimer: (handle) => window.clearTimeout(handle),
        connect: (options) => window.mqtt.connect(login.broker, options),
        listener: {
            stateChanged: () => generation === page.generation && stateChanged(),
            boardChanged: (ids) => generation === page.generation && fromRoom(ids),
            listChanged: () => generation === page.generation && listChanged(),
            playersChanged: () => generation === page.generation && showPlayers(),
            pendingChanged: () => generation === page.generation && pendingChanged(),
            pendingDropped: (item) => generation === page.generation && pendingDropped(item),
            clockShifted: () => generation === page.generation && tick(),
        },
    });
    page.member = member;
    // What this tab did before and the room has not heard yet is the board's word from the
    // start.
    for (const [id, event] of member.board.winners()) page.shown.set(id, event);
    $("loginView").hidden = true;
    $("loading").hidden = true;
    $("roomView").hidden = false;
    $("leave").hidden = false;
    setNotice("");
    listChanged();
    if (!window.mqtt) {
        setNotice(qsTranslate("WebPage", "Библиотека MQTT страницы не загрузилась: откройте страницу заново."));
        return;
    }
    member.start();
    stateChanged();
}

function leaveRoom(forget) {
    if (page.member) {
        page.member.stop();
        page.member = null;
    }
    ++page.generation;
    closeMenu();
    if (forget) storageSet(session(), PasswordKey, null);
}

// ---- the room's state ----

function reasonText(member) {
    switch (member.problem) {
        case Problem.LoginRefused:
            return qsTranslate("bosstimer::ClanStatus", "брокер не принял пользователя или пароль");
        case Problem.RoomRefused:
            return arg(qsTranslate("bosstimer::ClanStatus", "брокер не пускает в комнату «%1»"), [member.room]);
        case Problem.BrokerRefused:
            return arg(qsTranslate("bosstimer::ClanStatus", "брокер отказал (код %1)"), [member.problemCode]);
        case Problem.Unreachable:
            return arg(qsTranslate("bosstimer::ClanStatus", "нет связи с брокером: %1"), [page.login.broker]);
        case Problem.ConnectionLost:
            return qsTranslate("bosstimer::ClanStatus", "связь с брокером потеряна");
        default:
            return qsTranslate("bosstimer::ClanStatus", "вне комнаты");
    }
}

function showStatus() {
    const member = page.member;
    if (!member) return;
    let line;
    if (member.state === State.Connected) {
        line = arg(qsTranslate("bosstimer::ClanStatus", "в комнате «%1»"), [member.room]);
    } else if (member.state === State.Connecting) {
        line = member.problem
            ? arg(qsTranslate("bosstimer::ClanStatus", "подключение… (в прошлый раз: %1)"), [reasonText(member)])
            : qsTranslate("bosstimer::ClanStatus", "подключение…");
    } else {
        line = arg(qsTranslate("bosstimer::ClanStatus", "не в сети: %1"), [reasonText(member)]);
        if (member.timers.retry !== null && member.nextTryAt) {
            const seconds = Math.max(1, Math.ceil((member.nextTryAt - Date.now()) / 1000));
            line += " · " + qsTranslate("WebPage", "новая попытка через %n с", "", seconds);
        }
    }
    if (member.pending.size > 0)
        line += " · " + qsTranslate("WebPage", "не отправлено: %n", "", member.pending.size);
    if (member.unsent) line += " · " + qsTranslate("WebPage", "действия не уходят в комнату: часы устройства неверны");
    if ($("status").textContent !== line) $("status").textContent = line;
}

function stateChanged() {
    const member = page.member;
    if (!member) return;
    showStatus();
    if (member.problem === Problem.LoginRefused) {
        // A refused password is not tried again: the player is asked for it.
        const login = page.login;
        leaveRoom(true);
        page.login = login;
        showLogin(arg(qsTranslate("bosstimer::TClanDialog",
            "Брокер не принял имя пользователя «%1» или пароль. Проверьте оба; регистр букв важен."),
            [login.user]));
        return;
    }
    if (member.state === State.Offline && member.problem === Problem.RoomRefused)
        setNotice(arg(qsTranslate("bosstimer::TClanDialog",
            "Брокер не пускает пользователя «%1» в комнату «%2». Название комнаты пишется точно как у администратора: «Raid» и «raid» — разные комнаты."),
            [member.author, member.room]));
    else if (member.state === State.Offline && member.problem === Problem.BrokerRefused)
        setNotice(arg(qsTranslate("bosstimer::TClanDialog", "Брокер отказал в подключении (код %1)."), [member.problemCode]));
    else if (member.state === State.Offline && member.problem === Problem.Unreachable)
        setNotice(arg(qsTranslate("WebPage",
            "Брокер по адресу %1 не отвечает. Проверьте адрес или подождите: страница пробует снова сама, и то, что вы нажмёте, уйдёт, когда связь вернётся."),
            [page.login.broker]));
    else if (member.state === State.Connected)
        setNotice("");
    showPlayers();
}

function setNotice(text) {
    const notice = $("notice");
    if (notice.textContent !== text) notice.textContent = text;
    notice.hidden = text === "";
}

function showPlayers() {
    const member = page.member;
    if (!member) return;
    let line = "";
    if (member.state === State.Connected) {
        const names = member.onlinePlayers();
        line = names.length === 0 ? qsTranslate("bosstimer::TClanRoom", "В сети никого")
            : arg(qsTranslate("bosstimer::TClanRoom", "В сети (%n): %1", "", names.length), [names.join(", ")]);
    }
    if ($("players").textContent !== line) $("players").textContent = line;
}

function pendingChanged() {
    const member = page.member;
    storageSet(session(), pendingKey(page.login), JSON.stringify(member.pendingList()));
    showStatus();
}

function pendingDropped(item) {
    const row = page.byKey.get(item.key.id);
    const name = row ? bossName(row) : item.key.name;
    setNotice(arg(qsTranslate("WebPage",
        "Не отправлено: %1 — пока не было связи, в комнате его изменили позже; оставлено как в комнате."),
        [name]));
}

// ---- the board ----

function listChanged() {
    const member = page.member;
    page.list = member ? member.lists.newest() : null;
    buildBoard();
}

function buildBoard() {
    const focused = document.activeElement && document.activeElement.dataset
        ? document.activeElement.dataset.focusId : undefined;
    closeMenu();
    const tabs = $("tabs");
    const panels = $("panels");
    tabs.textContent = "";
    panels.textContent = "";
    page.rows = [];
    page.byKey.clear();
    page.upcomingItems.clear();
    $("upcomingList").textContent = "";
    const list = page.list;
    if (!list) {
        $("listInfo").textContent = qsTranslate("bosstimer::TRoomListDialog", "Общего списка в комнате ещё нет") +
            ". " + arg(qsTranslate("WebPage",
                "Его отправляет в комнату программа на компьютере: «%1» в её меню."),
                [qsTranslate("bosstimer::TRoomListDialog", "Поделиться списком с комнатой…")]);
        tabs.hidden = true;
        $("upcoming").hidden = true;
        return;
    }
    tabs.hidden = false;
    $("upcoming").hidden = false;
    $("listInfo").textContent = arg(qsTranslate("bosstimer::TRoomListDialog", "Список комнаты: от %1, %2"),
                                    [list.author, localTime(list.at)]);
    if (page.activeTab >= list.list.tabs.length) page.activeTab = 0;
    const lists = [];
    list.list.tabs.forEach((tab, t) => {
        const button = element("button", "", tab.caption);
        button.type = "button";
        button.id = "tab-" + t;
        button.setAttribute("role", "tab");
        button.setAttribute("aria-controls", "panel-" + t);
        button.addEventListener("click", () => selectTab(t, false));
        button.addEventListener("keydown", (e) => tabKey(e, t));
        tabs.appendChild(button);
        const panel = element("div", "panel");
        panel.id = "panel-" + t;
        panel.setAttribute("role", "tabpanel");
        panel.setAttribute("aria-labelledby", "tab-" + t);
        const ul = element("ul", "rows");
        panel.appendChild(ul);
        panels.appendChild(panel);
        lists.push(ul);
    });
    for (const keyed of keyedBosses(list.list)) {
        const row = makeRow(keyed);
        lists[keyed.tab].appendChild(row.el);
        page.rows.push(row);
        page.byKey.set(row.key.id, row);
    }
    selectTab(page.activeTab, false);
    tick();
    // For the benchmarks: when this load first showed a board.
    if (!page.boardShown && window.performance && performance.mark) {
        page.boardShown = true;
        performance.mark("bosstimer-board");
    }
    if (focused) {
        const again = document.querySelector('[data-focus-id="' + CSS.escape(focused) + '"]');
        if (again) again.focus();
    }
}

function selectTab(t, focus) {
    const tabs = $("tabs").children;
    page.activeTab = t;
    for (let i = 0; i < tabs.length; ++i) {
        const selected = i === t;
        tabs[i].setAttribute("aria-selected", selected ? "true" : "false");
        tabs[i].tabIndex = selected ? 0 : -1;
        $("panel-" + i).hidden = !selected;
    }
    if (focus && tabs[t]) tabs[t].focus();
}

function tabKey(e, t) {
    const count = $("tabs").children.length;
    let to = -1;
    if (e.key === "ArrowRight") to = (t + 1) % count;
    else if (e.key === "ArrowLeft") to = (t + count - 1) % count;
    else if (e.key === "Home") to = 0;
    else if (e.key === "End") to = count - 1;
    if (to < 0) return;
    e.preventDefault();
    selectTab(to, true);
}

function makeRow(keyed) {
    const boss = keyed.boss;
    const row = {
        key: keyed.key, boss: boss, caption: keyed.caption, tab: keyed.tab,
        periodMs: boss.period * 1000, windowMs: boss.window * 1000,
        lead: leadMs(boss.lead, page.list.list.lead), texts: {},
    };
    const li = element("li", "row");
    li.dataset.key = row.key.id;
    const nameId = "name-" + page.rows.length;
    const name = element("div", "name", boss.name);
    name.id = nameId;
    name.appendChild(element("span", "xy", "x " + boss.x + ", y " + boss.y));
    li.setAttribute("aria-labelledby", nameId);
    li.setAttribute("role", "group");
    const when = element("div", "when");
    row.first = element("span", "first");
    row.second = element("span", "second");
    when.appendChild(row.first);
    when.appendChild(row.second);
    row.left = element("div", "left");
    row.leadCell = element("div", "lead", arg(qsTranslate("bosstimer::TRoomListDialog", "предупреждение %1"),
                                             [leadText(row.lead)]));
    row.note = element("div", "note");
    const actions = element("div", "actions");
    const ok = element("button", "ok", qsTranslate("bosstimer::TBoardView", "OK"));
    ok.type = "button";
    ok.setAttribute("aria-label", arg(qsTranslate("bosstimer::TBoardView", "OK: %1"), [boss.name]));
    ok.dataset.focusId = "ok:" + row.key.id;
    ok.addEventListener("click", () => killNow(row));
    const more = element("button", "more", "\u22ef");
    more.type = "button";
    more.setAttribute("aria-haspopup", "menu");
    more.setAttribute("aria-expanded", "false");
    more.setAttribute("aria-label", arg(qsTranslate("WebPage", "Действия: %1"), [boss.name]));
    more.dataset.focusId = "more:" + row.key.id;
    more.addEventListener("click", () => openMenu(row, more));
    actions.appendChild(ok);
    actions.appendChild(more);
    li.appendChild(name);
    li.appendChild(when);
    li.appendChild(row.left);
    li.appendChild(row.leadCell);
    li.appendChild(row.note);
    li.appendChild(actions);
    // The row menu by the keyboard too: the context-menu key or Shift+F10 anywhere on the row.
    li.addEventListener("keydown", (e) => {
        if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
            e.preventDefault();
            openMenu(row, more);
        }
    });
    li.addEventListener("contextmenu", (e) => {
        e.preventDefault();
        openMenu(row, more, e.clientX, e.clientY);
    });
    row.el = li;
    row.ok = ok;
    row.more = more;
    return row;
}

function setText(node, text) {
    if (node.textContent !== text) node.textContent = text;
}

// Where a row stands at the board clock's now.
function rowState(row, now) {
    const event = page.shown.get(row.key.id);
    if (!event || event.action !== "kill") return { running: false, event: event || null };
    const a = appearancesAt(row.periodMs, row.windowMs, event.kill, now);
    return {
        running: true, event: event, first: a.first, second: a.second, close: a.close,
        open: windowOpen(row.windowMs, a.first, a.close, now),
    };
}

function updateRow(row, s, now) {
    let first = "00:00:00";
    let second = "00:00:00";
    let left = "";
    if (s.running && row.windowMs > 0) {
        first = s.open ? qsTranslate("bosstimer::BoardText", "открыто") : formatTimeOfDay(s.first);
        second = arg(qsTranslate("bosstimer::BoardText", "–%1"), [formatTimeOfDay(s.close)]);
    } else if (s.running) {
        first = formatTimeOfDay(s.first);
        second = formatTimeOfDay(s.second);
    }
    if (s.running) {
        const seconds = s.open ? secondsLeft(now, s.close) : secondsLeft(now, s.first);
        if (seconds > 0)
            left = arg(s.open ? qsTranslate("bosstimer::BoardText", "ещё %1")
                              : qsTranslate("bosstimer::BoardText", "через %1"), [spanText(seconds)]);
    }
    setText(row.first, first);
    setText(row.second, second);
    setText(row.left, left);
    setText(row.note, s.event ? killNote(s.event) : "");
    const alarm = s.running && inAlarmWindow(s.first, row.lead, now);
    row.el.classList.toggle("alarm", alarm);
    row.el.classList.toggle("open", Boolean(s.running && s.open));
    return alarm;
}

function upcomingWhen(row, s, now) {
    let when;
    let dated = s.first;
    if (row.windowMs <= 0) {
        when = formatTimeOfDay(s.first);
    } else if (s.open) {
        dated = s.close;
        when = arg(qsTranslate("bosstimer::BoardText", "открыто до %1"), [formatTimeOfDay(s.close)]);
    } else {
        when = windowText(s.first, s.close);
    }
    const date = dateText(now, dated);
    return date ? date + " " + when : when;
}

function upcomingItem(row) {
    let item = page.upcomingItems.get(row.key.id);
    if (item) return item;
    const li = element("li");
    const what = element("div", "what");
    const boss = element("span", "boss", row.boss.name);
    const tab = element("span", "tab", " · " + row.caption);
    what.appendChild(boss);
    what.appendChild(tab);
    const when = element("div", "when");
    const left = element("div", "left");
    const ok = element("button", "ok", qsTranslate("bosstimer::TBoardView", "OK"));
    ok.type = "button";
    ok.setAttribute("aria-label", arg(qsTranslate("bosstimer::TUpcomingWindow", "OK: %1 (%2)"),
                                      [row.boss.name, row.caption]));
    ok.dataset.focusId = "next:" + row.key.id;
    ok.addEventListener("click", () => killNow(row));
    li.appendChild(what);
    li.appendChild(when);
    li.appendChild(left);
    li.appendChild(ok);
    item = { li: li, when: when, left: left };
    page.upcomingItems.set(row.key.id, item);
    return item;
}

// Every second: the times, what comes next, and the warnings that start.
function tick() {
    const member = page.member;
    if (!member) return;
    showStatus();
    if (!page.list) return;
    const now = member.boardNow();
    const states = page.rows.map((row) => rowState(row, now));
    const alarming = new Set();
    page.rows.forEach((row, i) => {
        if (updateRow(row, states[i], now)) alarming.add(row.key.id);
    });
    // What comes next: soonest first over every tab.
    const order = upcomingOrder(states.map((s) => ({ first: s.running ? s.first : 0 })));
    const ol = $("upcomingList");
    const wanted = order.map((i) => upcomingItem(page.rows[i]).li);
    order.forEach((i) => {
        const row = page.rows[i];
        const s = states[i];
        const item = upcomingItem(row);
        setText(item.when, upcomingWhen(row, s, now));
        item.when.classList.toggle("open", s.open);
        const seconds = s.open ? secondsLeft(now, s.close) : secondsLeft(now, s.first);
        setText(item.left, seconds > 0 ? arg(s.open ? qsTranslate("bosstimer::BoardText", "ещё %1")
                                                    : qsTranslate("bosstimer::BoardText", "через %1"),
                                             [spanText(seconds)]) : "");
        item.li.classList.toggle("alarm", alarming.has(row.key.id));
    });
    let same = ol.children.length === wanted.length;
    for (let i = 0; same && i < wanted.length; ++i) same = ol.children[i] === wanted[i];
    if (!same) {
        const focused = document.activeElement;
        ol.replaceChildren.apply(ol, wanted);
        if (focused && focused.isConnected === false) {
            const again = document.querySelector('[data-focus-id="' + CSS.escape(focused.dataset.focusId || "") + '"]');
            if (again) again.focus();
        }
    }
    $("upcomingEmpty").hidden = wanted.length > 0;
    // A warning starts: a notification and a sound where the player allows them.
    for (const id of alarming) {
        if (page.alarming.has(id)) continue;
        const i = page.rows.findIndex((row) => row.key.id === id);
        warn(page.rows[i], states[i]);
    }
    page.alarming = alarming;
}

function scheduleTick() {
    // On the second's boundary, so that every countdown moves with the clock.
    const wait = 1000 - ((page.member ? page.member.boardNow() : Date.now()) % 1000) + 5;
    window.setTimeout(() => {
        tick();
        scheduleTick();
    }, wait);
}

// ---- warnings ----

function warn(row, s) {
    const title = arg(qsTranslate("bosstimer::BoardText", "%1 через %2"), [row.boss.name, leadText(row.lead)]);
    const body = row.caption + ": " + (row.windowMs > 0 ? windowText(s.first, s.close) : formatTimeOfDay(s.first));
    announce(title + ". " + body);
    if (page.switches.sound && page.sound) {
        page.sound.currentTime = 0;
        const played = page.sound.play();
        if (played && played.catch) played.catch(() => {});
    }
    if (page.switches.notify && "Notification" in window && Notification.permission === "granted") {
        try {
            const note = new Notification(title, { body: body, tag: row.key.id, icon: "icon.svg" });
            note.onclick = () => {
                window.focus();
                note.close();
            };
        } catch (error) {
            // A browser that shows notifications only from a service worker: the row and the
            // sound still warn.
        }
    }
}

function switchesChanged() {
    storageSet(local(), SwitchesKey, JSON.stringify(page.switches));
}

function setUpSwitches() {
    const saved = JSON.parse(storageGet(local(), SwitchesKey) || "null");
    if (saved) page.switches = { sound: saved.sound !== false, notify: saved.notify === true };
    if (page.switches.notify && !("Notification" in window && Notification.permission === "granted"))
        page.switches.notify = false;
    $("sound").checked = page.switches.sound;
    $("notify").checked = page.switches.notify;
    page.sound = new Audio("signal.wav");
    page.sound.preload = "auto";
    $("sound").addEventListener("change", () => {
        page.switches.sound = $("sound").checked;
        switchesChanged();
    });
    // Permission is asked only when the player switches notifications on.
    $("notify").addEventListener("change", () => {
        const box = $("notify");
        if (!box.checked) {
            page.switches.notify = false;
            switchesChanged();
            return;
        }
        if (!("Notification" in window)) {
            box.checked = false;
            setNotice(qsTranslate("WebPage", "Этот браузер не показывает уведомления."));
            return;
        }
        const granted = (answer) => {
            page.switches.notify = answer === "granted";
            box.checked = page.switches.notify;
            switchesChanged();
            if (!page.switches.notify)
                setNotice(qsTranslate("WebPage",
                    "Браузер не разрешает уведомления этой странице: разрешите их в настройках сайта."));
        };
        if (Notification.permission === "granted") granted("granted");
        else Notification.requestPermission().then(granted, () => granted("denied"));
    });
}

// ---- actions ----

function announce(text) {
    const live = $("live");
    const line = element("p", "", text);
    live.appendChild(line);
    while (live.children.length > 3) live.removeChild(live.firstChild);
}

function shownKill(id) {
    const event = page.shown.get(id);
    return event && event.action === "kill" ? event.kill : 0;
}

// An action of this player: on the board at once, to the room now or once it is back.
function act(row, action, kill) {
    const member = page.member;
    if (!member) return;
    const before = shownKill(row.key.id);
    const event = member.record(row.key, action, kill);
    page.shown.set(row.key.id, event);
    page.history.push({ id: row.key.id, before: before, overtaken: false });
    if (page.history.length > HistoryLimit) page.history.shift();
    tick();
    announce(bossName(row) + ": " + killNote(event));
}

function killNow(row) {
    if (page.member) act(row, "kill", page.member.boardNow());
}

// A clanmate's change: on the board as it is. Changes of this player's that it overtakes are
// no longer undone.
function fromRoom(ids) {
    const member = page.member;
    for (const id of ids) {
        const winner = member.board.winner(id);
        if (!winner) continue;
        const kill = winner.action === "kill" ? winner.kill : 0;
        if (kill !== shownKill(id))
            for (const entry of page.history)
                if (entry.id === id) entry.overtaken = true;
        page.shown.set(id, winner);
        const row = page.byKey.get(id);
        if (row && winner.author !== member.author) announce(bossName(row) + ": " + killNote(winner));
    }
    tick();
}

function undo() {
    const member = page.member;
    if (!member) return;
    // Entries of bosses the list no longer has go; overtaken ones at the top go and are named,
    // and nothing else is undone by this press.
    const overtaken = [];
    while (page.history.length > 0) {
        const top = page.history[page.history.length - 1];
        if (!page.byKey.has(top.id)) {
            page.history.pop();
            continue;
        }
        if (!top.overtaken) break;
        page.history.pop();
        const name = bossName(page.byKey.get(top.id));
        if (!overtaken.includes(name)) overtaken.push(name);
    }
    if (overtaken.length > 0) {
        const what = qsTranslate("bosstimer::TOwnTimers", "Не отменено");
        setNotice(arg(overtaken.length === 1
            ? qsTranslate("bosstimer::TOwnTimers", "%1: %2 с тех пор изменён в комнате клана; его таймер оставлен как есть.")
            : qsTranslate("bosstimer::TOwnTimers", "%1: %2 с тех пор изменены в комнате клана; их таймеры оставлены как есть."),
            [what, overtaken.join(", ")]));
        return;
    }
    const entry = page.history.pop();
    if (!entry) {
        announce(qsTranslate("WebPage", "Отменять нечего"));
        return;
    }
    const row = page.byKey.get(entry.id);
    const event = member.record(row.key, entry.before !== 0 ? "kill" : "stop", entry.before);
    page.shown.set(row.key.id, event);
    tick();
    announce(bossName(row) + ": " + killNote(event));
}

// ---- the row menu ----

function openMenu(row, anchor, x, y) {
    closeMenu();
    const menu = $("menu");
    menu.textContent = "";
    menu.setAttribute("aria-label", row.boss.name);
    const items = [];
    const add = (text, fn) => {
        const item = element("button", "", text);
        item.type = "button";
        item.setAttribute("role", "menuitem");
        item.tabIndex = -1;
        item.addEventListener("click", () => {
            closeMenu(true);
            fn();
        });
        menu.appendChild(item);
        items.push(item);
        return item;
    };
    for (const minutes of KilledMinutesAgo) {
        add(qsTranslate("bosstimer::TOwnTimers", "Убит %n мин назад", "", minutes), () => {
            if (page.member) act(row, "kill", page.member.boardNow() - minutes * 60000);
        });
    }
    add(qsTranslate("bosstimer::TOwnTimers", "Убит в…"), () => openKillAt(row));
    menu.appendChild(element("hr"));
    const stop = add(qsTranslate("bosstimer::TOwnTimers", "Остановить"), () => act(row, "stop", 0));
    stop.disabled = shownKill(row.key.id) === 0;
    add(qsTranslate("bosstimer::TOwnTimers", "Отменить"), undo);
    menu.hidden = false;
    anchor.setAttribute("aria-expanded", "true");
    page.menu = { anchor: anchor, items: items.filter((i) => !i.disabled) };
    // Beside the button, or where the pointer was, inside the window.
    const box = anchor.getBoundingClientRect();
    const left = x !== undefined ? x : box.right - menu.offsetWidth;
    const top = y !== undefined ? y : box.bottom + 4;
    menu.style.left = Math.max(8, Math.min(left, window.innerWidth - menu.offsetWidth - 8)) + "px";
    menu.style.top = Math.max(8, Math.min(top, window.innerHeight - menu.offsetHeight - 8)) + "px";
    page.menu.items[0].focus();
}

function closeMenu(returnFocus) {
    if (!page.menu) return;
    const anchor = page.menu.anchor;
    page.menu = null;
    $("menu").hidden = true;
    anchor.setAttribute("aria-expanded", "false");
    if (returnFocus) anchor.focus();
}

function menuKey(e) {
    if (!page.menu) return;
    const items = page.menu.items;
    const at = items.indexOf(document.activeElement);
    if (e.key === "Escape") {
        e.preventDefault();
        closeMenu(true);
    } else if (e.key === "ArrowDown") {
        e.preventDefault();
        items[(at + 1) % items.length].focus();
    } else if (e.key === "ArrowUp") {
        e.preventDefault();
        items[(at + items.length - 1) % items.length].focus();
    } else if (e.key === "Home") {
        e.preventDefault();
        items[0].focus();
    } else if (e.key === "End") {
        e.preventDefault();
        items[items.length - 1].focus();
    } else if (e.key === "Tab") {
        closeMenu(true);
    }
}

// ---- a kill at a time of day ----

function readTime(text) {
    const m = /^(\d{1,2}):(\d{2})(?::(\d{2}))?$/.exec(text || "");
    return m ? { h: Number(m[1]), m: Number(m[2]), s: Number(m[3] || 0) } : null;
}

function openKillAt(row) {
    page.killAtRow = row;
    $("killAtLabel").textContent = arg(qsTranslate("bosstimer::TKillTimeDialog", "%1 убит в"), [row.boss.name]);
    $("killAtTime").value = formatTimeOfDay(page.member.boardNow());
    previewKillAt();
    $("killAt").showModal();
    $("killAtTime").focus();
}

function previewKillAt() {
    const row = page.killAtRow;
    const time = readTime($("killAtTime").value);
    let text = "";
    if (row && time && page.member) {
        const now = page.member.boardNow();
        const kill = latestLocalTimeOfDay(time.h, time.m, time.s, now);
        if (kill === null) {
            text = qsTranslate("bosstimer::TOwnTimers", "Такого времени не было в последние сутки");
        } else {
            const a = appearancesAt(row.periodMs, row.windowMs, kill, now);
            text = arg(qsTranslate("bosstimer::TOwnTimers", "Следующее появление: %1, затем %2"),
                       [formatTimeOfDay(a.first), formatTimeOfDay(a.second)]);
        }
    }
    setText($("killAtPreview"), text);
}

function killAtClosed() {
    const row = page.killAtRow;
    page.killAtRow = null;
    const dialog = $("killAt");
    if (row && dialog.returnValue === "ok" && page.member) {
        const text = $("killAtTime").value;
        const time = readTime(text);
        const kill = time ? latestLocalTimeOfDay(time.h, time.m, time.s, page.member.boardNow()) : null;
        if (kill === null)
            setNotice(arg(qsTranslate("bosstimer::TOwnTimers", "Время %1 не наступало в последние сутки"), [text]));
        else
            act(row, "kill", kill);
    }
    if (row) row.more.focus();
}

// ---- start ----

function globalKeys(e) {
    if (page.menu) return menuKey(e);
    const typing = e.target && (e.target.tagName === "INPUT" || e.target.tagName === "TEXTAREA");
    if (!typing && (e.ctrlKey || e.metaKey) && !e.shiftKey && e.key.toLowerCase() === "z" && page.member) {
        e.preventDefault();
        undo();
    }
}

function start(translations) {
    useTexts(translations, chooseLanguage(navigator.languages || [navigator.language]));
    setStaticTexts();
    setUpSwitches();
    $("loginForm").addEventListener("submit", submitLogin);
    $("leave").addEventListener("click", () => {
        leaveRoom(true);
        showLogin("");
    });
    $("undo").addEventListener("click", undo);
    document.addEventListener("keydown", globalKeys);
    document.addEventListener("pointerdown", (e) => {
        if (page.menu && !$("menu").contains(e.target)) closeMenu(false);
    });
    $("killAtTime").addEventListener("input", previewKillAt);
    $("killAt").addEventListener("close", killAtClosed);
    window.addEventListener("online", () => page.member && page.member.retryNow());
    scheduleTick();
    const login = JSON.parse(storageGet(local(), LoginKey) || "null");
    const password = storageGet(session(), PasswordKey);
    if (login && password) join(login, password);
    else showLogin("");
}

fetch("translations.json").then((answer) => answer.json()).then(start, () => start({}));
