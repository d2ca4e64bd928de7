// The clan room's page in a real browser (Debian's chromium, headless, driven by chromedriver)
// against a real Mosquitto set up from docs/mosquitto, the real bosstimer-web relay serving the
// built page, and beside them a real desktop member (the program's room client): a kill
// recorded on either side shows on the other, a page opened later shows the board, a wrong
// password and a room the broker keeps the member out of are said as such, the broker going
// down and coming back loses nothing pressed meanwhile, and the browser asks nothing of any
// host but the relay. One browser session serves every case, in order.
//
// With BOSSTIMER_WEB_SCREENSHOTS=<folder> it also saves the page at 360×740 and 1280×800
// (scripts/screenshot-web writes docs/screenshot-web-*.png so); with BOSSTIMER_WEB_BENCH=<n> it
// measures n loads of the page and n OKs from one page to another and to the desktop
// (scripts/bench-web). Neither is a test of time: they only print.
#include <time.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "ClanMember.h"
#include "ClanProtocol.h"
#include "MosquittoBroker.h"
#include "WebDriver.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

// Generous bounds for what crosses the network, the browser included: waits end as soon as
// what they wait for has happened (bench/ measures how soon).
constexpr int Wait = 20000;

QString Docs(const char* name) {
    return QStringLiteral(BOSSTIMER_DOCS_DIR "/mosquitto/") + QLatin1StringView(name);
}

QString Password(const QString& user) {
    return user + QStringLiteral("-secret-1");
}

quint16 FreePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

bool PortAnswers(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

// The room's list: two tabs, a boss with a respawn window and a warning time of its own.
const TClanKey Orc{"Поле", "Орк", 0};
const TClanKey Treant{"Поле", "Энт", 0};
const TClanKey Wolf{"Лес", "Волк", 0};

QByteArray ListPayload(std::int64_t at) {
    return QStringLiteral(
               R"({"at":%1,"clock":%1,"list":{"tabs":[{"bosses":[{"name":"Орк","period":600,"x":120,"y":-45},)"
               R"({"lead":300,"name":"Энт","period":3600,"window":1800,"x":-310,"y":88}],"caption":"Поле"},)"
               R"({"bosses":[{"name":"Волк","period":300,"x":0,"y":0}],"caption":"Лес"}]},"v":2})")
        .arg(at)
        .toUtf8();
}

// The local time of day a moment shows, as the page writes it (the test runs in the browser's
// zone).
QString TimeOfDay(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss"));
}

QString RowOf(const TClanKey& key) {
    return QStringLiteral("li.row[data-key=\"%1.%2.%3\"]")
        .arg(QString::fromLatin1(EncodeLevel(QByteArrayView(key.Page))),
             QString::fromLatin1(EncodeLevel(QByteArrayView(key.Name))))
        .arg(key.Ordinal);
}

const QString Shift = QStringLiteral("\uE008");
const QString Control = QStringLiteral("\uE009");
const QString Enter = QStringLiteral("\uE007");
const QString Escape = QStringLiteral("\uE00C");
const QString ArrowDown = QStringLiteral("\uE015");
const QString F10 = QStringLiteral("\uE03A");

}  // namespace

class TestPage : public QObject {
    Q_OBJECT

    TMosquittoBroker FBroker;
    quint16 FWebPort = 0;
    quint16 FRelayPort = 0;
    QProcess FRelay;
    TWebDriver FBrowser;
    std::unique_ptr<TClanClient> FDesktop;

    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(FRelayPort); }

    // The text of the first element a selector names in the page; a null string for none.
    QString Text(const QString& css) {
        const QJsonValue value = FBrowser.Script(
            QStringLiteral(
                "const e = document.querySelector(arguments[0]); return e ? e.textContent : null;"),
            {css});
        return value.isNull() ? QString() : value.toString();
    }

    bool Visible(const QString& css) {
        return FBrowser
            .Script(QStringLiteral(
                        "const e = document.querySelector(arguments[0]);"
                        "return !!e && !e.closest('[hidden]') && e.getClientRects().length > 0;"),
                    {css})
            .toBool();
    }

    // Waits for the page's text at css to hold part.
    bool WaitText(const QString& css, const QString& part, int timeout = Wait) {
        const bool found = QTest::qWaitFor([&] { return Text(css).contains(part); }, timeout);
        if (!found) qWarning().noquote() << css << "shows" << Text(css) << "| wanted" << part;
        return found;
    }

    void LogIn(const QString& room, const QString& user, const QString& password) {
        QVERIFY(QTest::qWaitFor([this] { return Visible(QStringLiteral("#loginForm")); }, Wait));
        QVERIFY(FBrowser.Type(QStringLiteral("#room"), room));
        QVERIFY(FBrowser.Type(QStringLiteral("#user"), user));
        QVERIFY(FBrowser.Type(QStringLiteral("#password"), password));
        QVERIFY(FBrowser.Click(QStringLiteral("#join")));
    }

    void LeaveRoom() {
        if (Visible(QStringLiteral("#leave"))) QVERIFY(FBrowser.Click(QStringLiteral("#leave")));
        QVERIFY(QTest::qWaitFor([this] { return Visible(QStringLiteral("#loginForm")); }, Wait));
    }

    const TClanEvent* DesktopRecord(const TClanKey& key) const {
        return FDesktop->Board().Winner(key);
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void desktopOkShowsOnPage();
    void pageOkReachesDesktop();
    void lateKillByKeyboardAndUndo();
    void pageOpenedLaterShowsBoard();
    void brokerDownAndBack();
    void refusedRoom();
    void wrongPassword();
    void screenshots();
    void benchmark();
    void nothingFromAnotherHost();
};

void TestPage::initTestCase() {
    // The browser reads local times in the zone the test writes them out in.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QStringList missing;
    if (ChromiumBinary().isEmpty()) missing << QStringLiteral("chromium");
    if (ChromedriverBinary().isEmpty()) missing << QStringLiteral("chromium-driver");
    if (FindTool(QStringLiteral("mosquitto")).isEmpty()) missing << QStringLiteral("mosquitto");
    if (!QFile::exists(QStringLiteral(BOSSTIMER_PAGE_SITE "/mqtt.min.js")))
        missing << QStringLiteral("the page's MQTT library (npm ci in web/page)");
    if (!missing.isEmpty()) {
        const QString why = QStringLiteral("not installed: %1 (scripts/install-deps installs them)")
                                .arg(missing.join(QStringLiteral(", ")));
        if (qgetenv("CI") == "true") QFAIL(qPrintable(why));
        QSKIP(qPrintable(QStringLiteral("SKIPPED, ") + why));
    }

    // The broker as docs/mosquitto and docs/web.md set it up: Debian's stock file including
    // the clan file (TLS for the desktop program) and the relay's loopback listener, with the
    // example access list, in which each member may also share its room's list.
    QVERIFY(MakeCertificates(FBroker.Dir()));
    bool first = true;
    for (const QString& user : {QStringLiteral("anna"), QStringLiteral("boris")}) {
        QStringList arguments{QStringLiteral("-b"), FBroker.File(QStringLiteral("passwords")), user,
                              Password(user)};
        if (std::exchange(first, false)) arguments.prepend(QStringLiteral("-c"));
        QVERIFY(RunTool(QStringLiteral("mosquitto_passwd"), arguments));
    }
    QFile aclFile(Docs("acl.example"));
    QVERIFY(aclFile.open(QIODevice::ReadOnly));
    QString acl = QString::fromUtf8(aclFile.readAll());
    if (!acl.contains(QLatin1StringView("bosstimer/raid/lists/anna")))
        acl.replace(QStringLiteral("topic readwrite bosstimer/raid/players/anna\n"),
                    QStringLiteral("topic readwrite bosstimer/raid/players/anna\n"
                                   "topic readwrite bosstimer/raid/lists/anna\n"));
    QVERIFY(FBroker.WriteFile(QStringLiteral("acl"), acl));
    FWebPort = FreePort();
    const QString stock = DebianStockConfig();
    QVERIFY(!stock.isEmpty());
    QVERIFY(FBroker.WriteFile(
        QStringLiteral("conf.d/bosstimer-clan.conf"),
        ClanConfigFromDocs(Docs("bosstimer-clan.conf"), FBroker.File(QStringLiteral("acl")))));
    QVERIFY(FBroker.WriteFile(
        QStringLiteral("conf.d/bosstimer-web.conf"),
        ConfigFromDocs(Docs("bosstimer-web.conf"),
                       {{QStringLiteral("listener"),
                         QStringLiteral("listener %1 127.0.0.1").arg(FWebPort)}})));
    QVERIFY(FBroker.Start(stock));
    QVERIFY(QTest::qWaitFor([this] { return PortAnswers(FWebPort); }, Wait));

    // The relay as an administrator runs it, serving the page the build made.
    FRelayPort = FreePort();
    FRelay.setProcessChannelMode(QProcess::MergedChannels);
    FRelay.start(QStringLiteral(BOSSTIMER_WEB_PROGRAM),
                 {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(FRelayPort),
                  QStringLiteral("--broker"), QStringLiteral("mqtt://127.0.0.1:%1").arg(FWebPort),
                  QStringLiteral("--root"), QStringLiteral(BOSSTIMER_PAGE_SITE)});
    QVERIFY(FRelay.waitForStarted(10000));
    QVERIFY2(QTest::qWaitFor([this] { return PortAnswers(FRelayPort); }, Wait),
             FRelay.readAll().constData());

    // The room's list, shared by anna, and anna at her desktop.
    QVERIFY(RawPublish(FBroker.Port(), "bosstimer/raid/lists/anna", ListPayload(WallMs()),
                       TlsUser(FBroker, QStringLiteral("anna"), Password(QStringLiteral("anna")))));
    FDesktop = StartMember({TlsUrl(FBroker),
                            QStringLiteral("raid"),
                            QStringLiteral("Anna"),
                            QStringLiteral("anna"),
                            Password(QStringLiteral("anna")),
                            FBroker.File(QStringLiteral("ca.crt")),
                            {}});
    QVERIFY2(QTest::qWaitFor([this] { return FDesktop->State() == TClanState::Connected; }, Wait),
             qPrintable(QStringLiteral("desktop: %1 %2 %3")
                            .arg(int(FDesktop->Problem().Reason))
                            .arg(FDesktop->Problem().Detail, FBroker.Log())));

    QVERIFY2(FBrowser.Start(QStringLiteral("ru-RU,ru"), QStringLiteral("Europe/Berlin")),
             qPrintable(FBrowser.Error));
    QElapsedTimer loading;
    loading.start();
    QVERIFY(FBrowser.Go(Url()).Ok);
    LogIn(QStringLiteral("raid"), QStringLiteral("boris"), Password(QStringLiteral("boris")));
    QVERIFY(QTest::qWaitFor([this] { return Visible(RowOf(Orc)); }, Wait));
    std::printf(
        "page load to a shown board (fresh browser, the log-in typed): %lld ms, %s ms after "
        "the navigation's start\n",
        static_cast<long long>(loading.elapsed()),
        qPrintable(
            FBrowser
                .Script(QStringLiteral("return String(Math.round(performance.getEntriesByName("
                                       "'bosstimer-board')[0].startTime));"))
                .toString()));
    QVERIFY(WaitText(QStringLiteral("#status"), QStringLiteral("в комнате «raid»")));
    QCOMPARE(Text(QStringLiteral("#tab-0")), QStringLiteral("Поле"));
    QCOMPARE(Text(QStringLiteral("#tab-1")), QStringLiteral("Лес"));
    QVERIFY(Text(RowOf(Treant) + QStringLiteral(" .lead")).contains(QStringLiteral("5 мин")));
    QVERIFY(Text(RowOf(Orc) + QStringLiteral(" .lead")).contains(QStringLiteral("2 мин")));
}

void TestPage::cleanupTestCase() {
    FBrowser.Quit();
    FDesktop.reset();
    if (FRelay.state() != QProcess::NotRunning) {
        FRelay.terminate();
        if (!FRelay.waitForFinished(10000)) FRelay.kill();
    }
}

void TestPage::desktopOkShowsOnPage() {
    const std::int64_t kill = WallMs() / 1000 * 1000;
    QElapsedTimer shown;
    shown.start();
    FDesktop->Record(Orc, TClanAction::Kill, kill);
    // Its next appearance 600 s after the kill, and the one after 600 + 120 s later.
    QVERIFY(WaitText(RowOf(Orc) + QStringLiteral(" .note"), QStringLiteral("записал(а) anna")));
    std::printf("desktop's OK shown on the page: %lld ms\n",
                static_cast<long long>(shown.elapsed()));
    QCOMPARE(Text(RowOf(Orc) + QStringLiteral(" .first")), TimeOfDay(kill + 600000));
    QCOMPARE(Text(RowOf(Orc) + QStringLiteral(" .second")), TimeOfDay(kill + 1320000));
    QVERIFY(Text(RowOf(Orc) + QStringLiteral(" .note")).contains(TimeOfDay(kill)));
    QVERIFY(Text(QStringLiteral("#upcomingList")).contains(QStringLiteral("Орк")));
}

void TestPage::pageOkReachesDesktop() {
    QVERIFY(FBrowser.Click(QStringLiteral("#tab-1")));
    const std::int64_t before = WallMs();
    QElapsedTimer reached;
    reached.start();
    QVERIFY(FBrowser.Click(RowOf(Wolf) + QStringLiteral(" .ok")));
    const std::int64_t after = WallMs();
    QVERIFY2(QTest::qWaitFor(
                 [this] {
                     return DesktopRecord(Wolf) &&
                            DesktopRecord(Wolf)->Author == QStringLiteral("boris");
                 },
                 Wait),
             qPrintable(BoardText(*FDesktop)));
    std::printf("page's OK on the desktop's board: %lld ms\n",
                static_cast<long long>(reached.elapsed()));
    const TClanEvent* record = DesktopRecord(Wolf);
    QCOMPARE(record->Action, TClanAction::Kill);
    QVERIFY2(record->KillMs >= before - 1000 && record->KillMs <= after + 1000,
             qPrintable(BoardText(*FDesktop)));
    // The page's own board shows it at once, 300 s after the kill.
    QCOMPARE(Text(RowOf(Wolf) + QStringLiteral(" .first")), TimeOfDay(record->KillMs + 300000));
}

// The row menu by the keyboard: Shift+F10 on the row, down to "10 minutes ago", Enter; then
// Ctrl+Z sends the boss back to the kill before, as a new action that wins.
void TestPage::lateKillByKeyboardAndUndo() {
    const std::int64_t earlier = DesktopRecord(Wolf)->KillMs;
    FBrowser.Script(QStringLiteral("document.querySelector(arguments[0]).focus();"),
                    {RowOf(Wolf) + QStringLiteral(" .ok")});
    QVERIFY(FBrowser.Keys({{Shift, F10}}));
    QVERIFY(QTest::qWaitFor([this] { return Visible(QStringLiteral("#menu")); }, Wait));
    QCOMPARE(FBrowser.Script(QStringLiteral("return document.activeElement.getAttribute('role');"))
                 .toString(),
             QStringLiteral("menuitem"));
    QCOMPARE(
        FBrowser.Script(QStringLiteral("return document.activeElement.textContent;")).toString(),
        QStringLiteral("Убит 5 мин назад"));
    QVERIFY(FBrowser.Keys({{ArrowDown}}));
    QCOMPARE(
        FBrowser.Script(QStringLiteral("return document.activeElement.textContent;")).toString(),
        QStringLiteral("Убит 10 мин назад"));
    const std::int64_t before = WallMs();
    QVERIFY(FBrowser.Keys({{Enter}}));
    QVERIFY(QTest::qWaitFor([&] { return DesktopRecord(Wolf)->KillMs < earlier - 500000; }, Wait));
    const std::int64_t after = WallMs();
    const TClanEvent late = *DesktopRecord(Wolf);
    QCOMPARE(late.Author, QStringLiteral("boris"));
    QVERIFY(late.KillMs >= before - 600000 - 1000 && late.KillMs <= after - 600000 + 1000);
    QVERIFY(!Visible(QStringLiteral("#menu")));
    QVERIFY(
        FBrowser.Script(QStringLiteral("return document.activeElement.classList.contains('more');"))
            .toBool());

    QVERIFY(FBrowser.Keys({{Control, QStringLiteral("z")}}));
    QVERIFY2(QTest::qWaitFor([&] { return DesktopRecord(Wolf)->KillMs == earlier; }, Wait),
             qPrintable(BoardText(*FDesktop)));
    QVERIFY(DesktopRecord(Wolf)->ActionMs > late.ActionMs);

    // Escape closes the menu and gives the focus back to its button.
    QVERIFY(FBrowser.Click(RowOf(Wolf) + QStringLiteral(" .more")));
    QVERIFY(QTest::qWaitFor([this] { return Visible(QStringLiteral("#menu")); }, Wait));
    QVERIFY(FBrowser.Keys({{Escape}}));
    QVERIFY(!Visible(QStringLiteral("#menu")));
    QVERIFY(
        FBrowser.Script(QStringLiteral("return document.activeElement.classList.contains('more');"))
            .toBool());
}

void TestPage::pageOpenedLaterShowsBoard() {
    // The tab keeps its password for its session: opened again, it goes back into the room and
    // shows the board the room holds.
    QElapsedTimer loading;
    loading.start();
    QVERIFY(FBrowser.Go(Url()).Ok);
    QVERIFY(WaitText(RowOf(Orc) + QStringLiteral(" .note"), QStringLiteral("записал(а) anna")));
    std::printf("page opened again to the room's board: %lld ms\n",
                static_cast<long long>(loading.elapsed()));
    QCOMPARE(Text(RowOf(Wolf) + QStringLiteral(" .first")),
             TimeOfDay(DesktopRecord(Wolf)->KillMs + 300000));
    QVERIFY(!FBrowser.Script(QStringLiteral("return localStorage.getItem('bosstimer.password');"))
                 .isString());
}

// What is pressed while the broker is down goes out once it is back.
void TestPage::brokerDownAndBack() {
    QVERIFY(WaitText(QStringLiteral("#status"), QStringLiteral("в комнате")));
    FBroker.Stop();
    QVERIFY(WaitText(QStringLiteral("#status"), QStringLiteral("не в сети")));
    QVERIFY(FBrowser.Click(QStringLiteral("#tab-0")));
    const std::int64_t before = WallMs();
    QVERIFY(FBrowser.Click(RowOf(Treant) + QStringLiteral(" .ok")));
    QVERIFY(WaitText(QStringLiteral("#status"), QStringLiteral("не отправлено: 1")));
    QVERIFY(!DesktopRecord(Treant));
    QVERIFY(FBroker.Restart());
    QVERIFY2(QTest::qWaitFor([this] { return DesktopRecord(Treant) != nullptr; }, 4 * Wait),
             qPrintable(BoardText(*FDesktop) + Text(QStringLiteral("#status"))));
    QCOMPARE(DesktopRecord(Treant)->Author, QStringLiteral("boris"));
    QVERIFY(DesktopRecord(Treant)->KillMs >= before - 1000);
    QVERIFY(WaitText(QStringLiteral("#status"), QStringLiteral("в комнате «raid»"), 4 * Wait));
    QVERIFY(!Text(QStringLiteral("#status")).contains(QStringLiteral("не отправлено")));
}

void TestPage::refusedRoom() {
    LeaveRoom();
    LogIn(QStringLiteral("Raid"), QStringLiteral("boris"), Password(QStringLiteral("boris")));
    QVERIFY(WaitText(QStringLiteral("#notice"),
                     QStringLiteral("Брокер не пускает пользователя «boris» в комнату «Raid»")));
    QVERIFY(Text(QStringLiteral("#status"))
                .contains(QStringLiteral("брокер не пускает в комнату «Raid»")));
}

void TestPage::wrongPassword() {
    LeaveRoom();
    LogIn(QStringLiteral("raid"), QStringLiteral("boris"), QStringLiteral("not-the-password"));
    QVERIFY(WaitText(QStringLiteral("#loginError"),
                     QStringLiteral("Брокер не принял имя пользователя «boris» или пароль")));
    QVERIFY(Visible(QStringLiteral("#password")));
    QCOMPARE(FBrowser.Script(QStringLiteral("return document.activeElement.id;")).toString(),
             QStringLiteral("password"));
    QVERIFY(FBrowser.Script(QStringLiteral("return sessionStorage.getItem('bosstimer.password');"))
                .isNull());
}

void TestPage::screenshots() {
    const QString folder = qEnvironmentVariable("BOSSTIMER_WEB_SCREENSHOTS");
    if (folder.isEmpty())
        QSKIP("BOSSTIMER_WEB_SCREENSHOTS names no folder (scripts/screenshot-web)");
    if (!Visible(QStringLiteral("#roomView")))
        LogIn(QStringLiteral("raid"), QStringLiteral("boris"), Password(QStringLiteral("boris")));
    QVERIFY(WaitText(QStringLiteral("#status"), QStringLiteral("в комнате «raid»")));
    // A board with a countdown, an open respawn window and one about to warn.
    const std::int64_t now = WallMs();
    FDesktop->Record(Orc, TClanAction::Kill, now - 500000);
    FDesktop->Record(Treant, TClanAction::Kill, now - 3600000 - 600000);
    QVERIFY(WaitText(RowOf(Treant) + QStringLiteral(" .first"), QStringLiteral("открыто")));
    QVERIFY(FBrowser.Click(QStringLiteral("#tab-0")));
    for (const auto& [width, height, name] :
         {std::tuple(360, 740, "screenshot-web-phone.png"),
          std::tuple(1280, 800, "screenshot-web-desktop.png")}) {
        QVERIFY(FBrowser.Viewport(width, height));
        // Two frames: the new size laid out and painted.
        FBrowser.Script(
            QStringLiteral("return new Promise((done) => requestAnimationFrame(() => "
                           "requestAnimationFrame(() => done(true))));"));
        QFile file(folder + u'/' + QLatin1StringView(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(FBrowser.Screenshot()) > 1000);
    }
}

namespace {

std::int64_t Median(std::vector<std::int64_t> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

QString Figures(std::vector<std::int64_t> values) {
    std::sort(values.begin(), values.end());
    QStringList out;
    for (const std::int64_t v : values) out << QString::number(v);
    return QStringLiteral("median %1 ms (min %2, max %3; %4)")
        .arg(Median(values))
        .arg(values.front())
        .arg(values.back())
        .arg(out.join(u' '));
}

}  // namespace

void TestPage::benchmark() {
    const int rounds = qEnvironmentVariableIntValue("BOSSTIMER_WEB_BENCH");
    if (rounds <= 0) QSKIP("BOSSTIMER_WEB_BENCH gives no number of rounds (scripts/bench-web)");
    if (!Visible(QStringLiteral("#roomView"))) {
        LogIn(QStringLiteral("raid"), QStringLiteral("boris"), Password(QStringLiteral("boris")));
        QVERIFY(WaitText(QStringLiteral("#status"), QStringLiteral("в комнате «raid»")));
    }
    // Page load to a shown board: the navigation's start to the board on the screen, as the
    // page marks it (the tab goes back into the room with the password it keeps).
    std::vector<std::int64_t> loads;
    std::vector<std::int64_t> ready;  // the page's scripts loaded and run
    for (int i = 0; i < rounds; ++i) {
        QVERIFY(FBrowser.Go(Url()).Ok);
        QJsonValue mark;
        QVERIFY(QTest::qWaitFor(
            [&] {
                mark = FBrowser.Script(
                    QStringLiteral("const m = performance.getEntriesByName('bosstimer-board'); "
                                   "return m.length ? m[0].startTime : null;"));
                return !mark.isNull();
            },
            Wait));
        loads.push_back(std::llround(mark.toDouble()));
        ready.push_back(std::llround(
            FBrowser
                .Script(QStringLiteral(
                    "return "
                    "performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd;"))
                .toDouble()));
    }
    std::printf("page load to a shown board, %d loads: %s\n", rounds, qPrintable(Figures(loads)));
    std::printf("of which the page's files loaded and run: %s\n", qPrintable(Figures(ready)));

    // One page's OK to the row changed on another page (a second tab, anna's) and on the
    // desktop's board: the click's moment and each arrival's, on this machine's one clock.
    const QString first = FBrowser.Tab();
    const QString second = FBrowser.NewTab();
    QVERIFY(FBrowser.SwitchTo(second));
    QVERIFY(FBrowser.Go(Url()).Ok);
    LogIn(QStringLiteral("raid"), QStringLiteral("anna"), Password(QStringLiteral("anna")));
    QVERIFY(QTest::qWaitFor([this] { return !Text(RowOf(Wolf)).isNull(); }, Wait));
    FBrowser.Script(
        QStringLiteral("window.seen = []; const note = document.querySelector(arguments[0]);"
                       "new MutationObserver(() => window.seen.push([Date.now(), "
                       "note.textContent])).observe(note, {childList: true, characterData: true, "
                       "subtree: true});"),
        {RowOf(Wolf) + QStringLiteral(" .note")});
    const auto SecondTab = [this] {
        return QString::fromUtf8(
            QJsonDocument(
                FBrowser
                    .Script(QStringLiteral("return [window.seen, "
                                           "document.querySelector(arguments[0]).textContent];"),
                            {RowOf(Wolf) + QStringLiteral(" .note")})
                    .toArray())
                .toJson());
    };
    std::int64_t desktopSaw = 0;
    const auto connection = connect(FDesktop.get(), &TClanClient::EventReceived, this,
                                    [&](const TClanKey& key, const TClanEvent& event) {
                                        if (key == Wolf && event.Author == QStringLiteral("boris"))
                                            desktopSaw = WallMs();
                                    });
    QVERIFY(FBrowser.SwitchTo(first));
    QVERIFY(FBrowser.Click(QStringLiteral("#tab-1")));
    // The clicking page's own row changes with the click itself: its moment is the click's.
    FBrowser.Script(
        QStringLiteral(
            "window.seen = []; const note = document.querySelector(arguments[0]);"
            "new MutationObserver(() => window.seen.push([Date.now(), note.textContent]))"
            ".observe(note, {childList: true, characterData: true, subtree: true});"),
        {RowOf(Wolf) + QStringLiteral(" .note")});
    // The moment a tab's observer saw the note read text; 0 while it has not.
    const auto seenAt = [this](const QString& text) {
        return static_cast<std::int64_t>(
            FBrowser
                .Script(QStringLiteral("const s = window.seen.filter((e) => e[1] === arguments[0]);"
                                       "return s.length ? s[0][0] : 0;"),
                        {text})
                .toDouble());
    };
    std::vector<std::int64_t> toPage;
    std::vector<std::int64_t> toDesktop;
    for (int i = 0; i < rounds; ++i) {
        desktopSaw = 0;
        const QString before = Text(RowOf(Wolf) + QStringLiteral(" .note"));
        FBrowser.Script(QStringLiteral("document.querySelector(arguments[0]).click();"),
                        {RowOf(Wolf) + QStringLiteral(" .ok")});
        const QString after = Text(RowOf(Wolf) + QStringLiteral(" .note"));
        QVERIFY2(after != before, qPrintable(after));
        const std::int64_t clicked = seenAt(after);
        QVERIFY(clicked != 0);
        QVERIFY(QTest::qWaitFor([&] { return desktopSaw != 0; }, Wait));
        toDesktop.push_back(desktopSaw - clicked);
        QVERIFY(FBrowser.SwitchTo(second));
        std::int64_t seen = 0;
        QVERIFY2(QTest::qWaitFor([&] { return (seen = seenAt(after)) != 0; }, Wait),
                 qPrintable(SecondTab()));
        toPage.push_back(seen - clicked);
        QVERIFY(FBrowser.SwitchTo(first));
        // The next click in another second, so that its note reads otherwise.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return FBrowser.Script(QStringLiteral("return Math.floor(Date.now() / 1000);"))
                           .toDouble() > static_cast<double>(clicked / 1000);
            },
            Wait));
    }
    disconnect(connection);
    std::printf("one page's OK shown on another page, %d OKs: %s\n", rounds,
                qPrintable(Figures(toPage)));
    std::printf("one page's OK on the desktop's board, %d OKs: %s\n", rounds,
                qPrintable(Figures(toDesktop)));
}

// Every request the browser made went to the relay, and the page's security policy was never
// broken.
void TestPage::nothingFromAnotherHost() {
    const QString http = QStringLiteral("http://127.0.0.1:%1/").arg(FRelayPort);
    const QString ws = QStringLiteral("ws://127.0.0.1:%1/").arg(FRelayPort);
    int requests = 0;
    for (const QJsonValue& entry : FBrowser.Log(QStringLiteral("performance"))) {
        const QJsonObject message =
            QJsonDocument::fromJson(
                entry.toObject().value(QStringLiteral("message")).toString().toUtf8())
                .object()
                .value(QStringLiteral("message"))
                .toObject();
        const QString method = message.value(QStringLiteral("method")).toString();
        const QJsonObject params = message.value(QStringLiteral("params")).toObject();
        QString url;
        if (method == QLatin1StringView("Network.requestWillBeSent"))
            url = params.value(QStringLiteral("request"))
                      .toObject()
                      .value(QStringLiteral("url"))
                      .toString();
        else if (method == QLatin1StringView("Network.webSocketCreated"))
            url = params.value(QStringLiteral("url")).toString();
        // The browser's own pages (its first empty tab) and what a page makes in memory cross
        // no network.
        const QString scheme = url.section(u':', 0, 0);
        if (url.isEmpty() || scheme == QLatin1StringView("chrome") ||
            scheme == QLatin1StringView("about") || scheme == QLatin1StringView("data") ||
            scheme == QLatin1StringView("blob"))
            continue;
        ++requests;
        QVERIFY2(url.startsWith(http) || url.startsWith(ws), qPrintable(url));
    }
    QVERIFY(requests > 5);
    for (const QJsonValue& entry : FBrowser.Log(QStringLiteral("browser"))) {
        const QString text = entry.toObject().value(QStringLiteral("message")).toString();
        QVERIFY2(!text.contains(QLatin1StringView("Content Security Policy")), qPrintable(text));
    }
}

QTEST_GUILESS_MAIN(TestPage)
#include "tst_page.moc"
