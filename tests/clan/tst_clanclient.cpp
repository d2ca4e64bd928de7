// The room client against a real Mosquitto started by the test: actions reach the other
// members, a member who comes later gets the board from the retained
// messages, both sides converge after the broker was down, and refusals (wrong password,
// another room's member, a certificate that does not check out) show in the status.
#include <dlfcn.h>
#include <netdb.h>

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "ClanClient.h"
#include "ClanSettings.h"
#include "MosquittoBroker.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

// How long an action may take to reach another member on a loaded machine: the wait ends as
// soon as it has; how fast that is, bench/bench_clan and bench/bench_rooms measure.
constexpr int Arrival = 10000;
// How long connecting may take on a busy machine.
constexpr int ConnectWait = 10000;

const TClanKey Orc{"Поле", "Орк", 0};
const TClanKey Orc2{"Поле", "Орк", 1};
const TClanKey Dragon{"Горы/пещеры", "Дракон #1", 0};

std::int64_t NowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

std::unique_ptr<TClanClient> Member(const QString& broker, const QString& player,
                                    const QString& room = QStringLiteral("raid"),
                                    const QString& user = {}, const QString& password = {},
                                    const QString& caFile = {}, TClanOptions options = {}) {
    options.Broker = broker;
    options.Room = room;
    options.Player = player;
    options.User = user;
    options.Password = password;
    options.CaFile = caFile;
    options.FirstRetryMs = 100;
    options.MaxRetryMs = 400;
    auto client = std::make_unique<TClanClient>(options);
    client->Start();
    return client;
}

bool SameBoard(const TClanClient& a, const TClanClient& b) {
    return a.Board().Winners() == b.Board().Winners();
}

// A clock running off by a fixed amount, as a member's whose machine is set wrong.
std::function<std::int64_t()> ClockOff(std::int64_t offMs) {
    return [offMs] { return QDateTime::currentMSecsSinceEpoch() + offMs; };
}

// A host-name lookup that never answers, for one name: the resolver of a member whose
// network is gone. Every other name goes to the C library as usual.
const char* const HangingHost = "lookup-hangs.test";
std::mutex HangMutex;
std::condition_variable HangRelease;
bool HangReleased = false;
std::atomic<int> HangingLookups{0};

void ReleaseHangingLookups() {
    {
        std::lock_guard lock(HangMutex);
        HangReleased = true;
    }
    HangRelease.notify_all();
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
    if (node && std::strcmp(node, HangingHost) == 0) {
        ++HangingLookups;
        std::unique_lock lock(HangMutex);
        HangRelease.wait_for(lock, std::chrono::seconds(60), [] { return HangReleased; });
        --HangingLookups;
        return EAI_AGAIN;
    }
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return next(node, service, hints, result);
}

namespace {}  // namespace

class TestClanClient : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void addresses_data();
    void addresses();
    void settingsKeepNoPassword();
    void actionsReachTheOtherMember();
    void laterMemberGetsTheBoard();
    void olderActionArrivingLastDoesNotWin();
    void clocksMinutesAndHoursApart();
    void queuedActionOlderThanTheRoomIsDropped();
    void queuedActionNewerThanTheRoomGoesOut();
    void leaveWhileTheLookupHangs();
    void presence();
    void malformedMessagesAreCounted();
    void brokerRestartConverges();
    void unreachableBrokerIsQuiet();
    void tlsRoomWithPasswords();
    void wrongPassword();
    void otherRoomCannotReadOrWrite();
    void certificateNotTrusted();
    void cleanupTestCase();

private:
    QString PlainUrl() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(FPlain->Port()); }
    QString TlsUrl() const { return QStringLiteral("mqtts://127.0.0.1:%1").arg(FTls->Port()); }
    QString Ca() const { return FTls->File(QStringLiteral("ca.crt")); }
    // Publishes raw bytes to the broker as another program would.
    bool RawPublish(const QByteArray& topic, const QByteArray& payload,
                    const QStringList& extra = {});

    std::unique_ptr<TMosquittoBroker> FPlain;
    std::unique_ptr<TMosquittoBroker> FTls;
};

void TestClanClient::initTestCase() {
    if (FindTool(QStringLiteral("mosquitto")).isEmpty())
        QFAIL("mosquitto is not installed (scripts/install-deps installs it)");
    FPlain = std::make_unique<TMosquittoBroker>();
    QVERIFY(FPlain->Start(PlainConfig()));

    FTls = std::make_unique<TMosquittoBroker>();
    QVERIFY(MakeCertificates(FTls->Dir()));
    const QString passwords = FTls->File(QStringLiteral("passwords"));
    QVERIFY(RunTool(QStringLiteral("mosquitto_passwd"),
                    {QStringLiteral("-c"), QStringLiteral("-b"), passwords, QStringLiteral("anna"),
                     QStringLiteral("anna-secret")}));
    QVERIFY(RunTool(QStringLiteral("mosquitto_passwd"),
                    {QStringLiteral("-b"), passwords, QStringLiteral("boris"),
                     QStringLiteral("boris-secret")}));
    QVERIFY(RunTool(QStringLiteral("mosquitto_passwd"),
                    {QStringLiteral("-b"), passwords, QStringLiteral("chris"),
                     QStringLiteral("chris-secret")}));
    const QString docs = QStringLiteral(BOSSTIMER_DOCS_DIR "/mosquitto/");
    const QString config = ClanConfigFromDocs(docs + QStringLiteral("bosstimer-clan.conf"),
                                              docs + QStringLiteral("acl.example"));
    QVERIFY(config.contains(QLatin1StringView("allow_anonymous false")));
    QVERIFY(FTls->Start(config));
}

void TestClanClient::addresses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain default port") << QStringLiteral("mqtt://broker.example")
                                        << QStringLiteral("broker.example") << 1883 << false;
    QTest::newRow("tls default port") << QStringLiteral("mqtts://broker.example")
                                      << QStringLiteral("broker.example") << 8883 << true;
    QTest::newRow("port") << QStringLiteral(" mqtts://10.0.0.1:18883/ ")
                          << QStringLiteral("10.0.0.1") << 18883 << true;
    QTest::newRow("ipv6") << QStringLiteral("mqtt://[::1]:1884") << QStringLiteral("::1") << 1884
                          << false;
    QTest::newRow("no scheme") << QStringLiteral("broker.example:1883") << QString() << 0 << false;
    QTest::newRow("http") << QStringLiteral("http://broker.example") << QString() << 0 << false;
    QTest::newRow("credentials in address")
        << QStringLiteral("mqtt://u:p@broker.example") << QString() << 0 << false;
    QTest::newRow("path") << QStringLiteral("mqtt://broker.example/x") << QString() << 0 << false;
    QTest::newRow("bad port") << QStringLiteral("mqtt://broker.example:99999") << QString() << 0
                              << false;
    QTest::newRow("empty") << QString() << QString() << 0 << false;
}

void TestClanClient::addresses() {
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, tls);
    QString error;
    auto address = ParseBrokerAddress(text, &error);
    if (host.isEmpty()) {
        QVERIFY(!address.has_value());
        QVERIFY(!error.isEmpty());
        return;
    }
    QVERIFY2(address.has_value(), qPrintable(error));
    QCOMPARE(address->Host, host);
    QCOMPARE(address->Port, port);
    QCOMPARE(address->Tls, tls);
}

void TestClanClient::settingsKeepNoPassword() {
    TClanSettings settings;
    settings.Options.Broker = QStringLiteral("mqtts://clan.example");
    settings.Options.Room = QStringLiteral("Рейд");
    settings.Options.Player = QStringLiteral("Анна");
    settings.Options.User = QStringLiteral("anna");
    settings.Options.Password = QStringLiteral("secret");
    settings.Options.CaFile = QStringLiteral("/etc/ca.crt");
    settings.Joined = true;
    const QJsonObject json = ClanSettingsToJson(settings);
    QVERIFY(!QJsonDocument(json).toJson().contains("secret"));
    auto back = ClanSettingsFromJson(json, nullptr);
    QVERIFY(back.has_value());
    QCOMPARE(back->Options.Room, settings.Options.Room);
    QCOMPARE(back->Options.CaFile, settings.Options.CaFile);
    QVERIFY(back->Options.Password.isEmpty());
    QVERIFY(back->Joined);
    QString error;
    QVERIFY(!ClanSettingsFromJson(QJsonValue(), &error).has_value());
    QVERIFY(error.isEmpty());  // no room remembered is no error
    QVERIFY(!ClanSettingsFromJson(QJsonValue(5), &error).has_value());
    QVERIFY(!error.isEmpty());
    QVERIFY(!ClanSettingsFromJson(QJsonObject{{QStringLiteral("room"), 1}}, &error).has_value());

    const TClanEvent kill{TClanAction::Kill, 1765800000000, 1765800060000, QStringLiteral("Анна"),
                          1765800060000};
    QVERIFY(KillNote(kill).contains(QStringLiteral("Анна")));
    QVERIFY(KillNote(kill).contains(
        QDateTime::fromMSecsSinceEpoch(1765800060000).toString(QStringLiteral("HH:mm:ss"))));
}

void TestClanClient::actionsReachTheOtherMember() {
    auto anna = Member(PlainUrl(), QStringLiteral("Анна"));
    auto boris = Member(PlainUrl(), QStringLiteral("Борис"));
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Connected, ConnectWait);
    QTRY_COMPARE_WITH_TIMEOUT(boris->State(), TClanState::Connected, ConnectWait);
    QSignalSpy received(boris.get(), &TClanClient::EventReceived);

    // A kill now, a late kill, a stop, and an undo (the earlier kill again, as a new action);
    // then the other way round.
    const std::int64_t now = NowMs();
    anna->Record(Orc, TClanAction::Kill, now);
    QTRY_VERIFY_WITH_TIMEOUT(SameBoard(*anna, *boris), Arrival);
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).value<TClanKey>(), Orc);
    QCOMPARE(received.at(0).at(1).value<TClanEvent>().Author, QStringLiteral("Анна"));

    anna->Record(Dragon, TClanAction::Kill, now - 3600000);
    QTRY_VERIFY_WITH_TIMEOUT(SameBoard(*anna, *boris), Arrival);
    QCOMPARE(boris->LocalMs(boris->Board().Winner(Dragon)->KillMs), now - 3600000);

    anna->Record(Orc, TClanAction::Stop, 0);
    QTRY_VERIFY_WITH_TIMEOUT(boris->Board().Winner(Orc)->Action == TClanAction::Stop, Arrival);

    anna->Record(Orc, TClanAction::Kill, now);
    QTRY_VERIFY_WITH_TIMEOUT(boris->Board().Winner(Orc)->Action == TClanAction::Kill, Arrival);
    QCOMPARE(boris->LocalMs(boris->Board().Winner(Orc)->KillMs), now);

    boris->Record(Orc2, TClanAction::Kill, now - 1000);
    QTRY_VERIFY_WITH_TIMEOUT(SameBoard(*anna, *boris), Arrival);
    QCOMPARE(anna->Board().Winners().size(), size_t(3));
    QTRY_COMPARE_WITH_TIMEOUT(anna->PendingCount(), 0, Arrival);
    QCOMPARE(anna->RejectedCount(), 0);
    QCOMPARE(boris->RejectedCount(), 0);
}

void TestClanClient::laterMemberGetsTheBoard() {
    const QString room = QStringLiteral("later");
    auto anna = Member(PlainUrl(), QStringLiteral("Анна"), room);
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Connected, ConnectWait);
    anna->Record(Orc, TClanAction::Kill, NowMs() - 5000);
    anna->Record(Orc2, TClanAction::Stop, 0);
    anna->Record(Dragon, TClanAction::Kill, NowMs() - 60000);
    QTRY_COMPARE_WITH_TIMEOUT(anna->PendingCount(), 0, Arrival);
    anna->Stop();

    auto chris = Member(PlainUrl(), QStringLiteral("Крис"), room);
    QTRY_COMPARE_WITH_TIMEOUT(chris->State(), TClanState::Connected, ConnectWait);
    QTRY_VERIFY_WITH_TIMEOUT(SameBoard(*anna, *chris), Arrival);
    // Anna said goodbye: her flag is off.
    QTRY_COMPARE_WITH_TIMEOUT(chris->OnlinePlayers(), QStringList{QStringLiteral("Крис")}, Arrival);
}

void TestClanClient::olderActionArrivingLastDoesNotWin() {
    // Boris's action is the later one, but the broker gets Anna's older one last (her clock
    // is behind, or she was offline). Boris then leaves; a member who comes after him still
    // gets his action, as Anna does, who is online all along.
    const QString room = QStringLiteral("race");
    auto anna = Member(PlainUrl(), QStringLiteral("Анна"), room);
    auto boris = Member(PlainUrl(), QStringLiteral("Борис"), room);
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Connected, ConnectWait);
    QTRY_COMPARE_WITH_TIMEOUT(boris->State(), TClanState::Connected, ConnectWait);
    const std::int64_t now = NowMs();
    boris->Record(Orc, TClanAction::Kill, now);
    QTRY_COMPARE_WITH_TIMEOUT(boris->PendingCount(), 0, Arrival);
    QTRY_VERIFY_WITH_TIMEOUT(SameBoard(*anna, *boris), Arrival);
    const TClanEvent older{TClanAction::Stop, 0, now - 60000, {}, now - 60000};
    QVERIFY(RawPublish(BossTopic(room, Orc, QStringLiteral("Анна")), EncodeEvent(older)));
    boris->Stop();

    auto chris = Member(PlainUrl(), QStringLiteral("Крис"), room);
    QTRY_COMPARE_WITH_TIMEOUT(chris->State(), TClanState::Connected, ConnectWait);
    QTRY_VERIFY_WITH_TIMEOUT(chris->Board().Winner(Orc) != nullptr, Arrival);
    QTRY_VERIFY_WITH_TIMEOUT(SameBoard(*anna, *chris), Arrival);
    QCOMPARE(chris->Board().Winner(Orc)->Author, QStringLiteral("Борис"));
    QCOMPARE(chris->Board().Winner(Orc)->Action, TClanAction::Kill);
}

void TestClanClient::clocksMinutesAndHoursApart() {
    // Anna's clock is right, Boris's 11 minutes behind, Chris's 3 hours ahead (a machine that
    // keeps local time in its hardware clock).
    const QString room = QStringLiteral("clocks");
    const std::int64_t minute = 60000;
    TClanOptions behind;
    behind.NowMs = ClockOff(-11 * minute);
    TClanOptions ahead;
    ahead.NowMs = ClockOff(180 * minute);
    auto anna = Member(PlainUrl(), QStringLiteral("Анна"), room);
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Connected, ConnectWait);
    auto boris = Member(PlainUrl(), QStringLiteral("Борис"), room, {}, {}, {}, behind);
    QTRY_COMPARE_WITH_TIMEOUT(boris->State(), TClanState::Connected, ConnectWait);
    auto chris = Member(PlainUrl(), QStringLiteral("Крис"), room, {}, {}, {}, ahead);
    const std::vector<TClanClient*> all{anna.get(), boris.get(), chris.get()};
    // Each has heard the others' clocks once all are in.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(all.begin(), all.end(), [](auto* m) { return m->Clock().Skews().size() == 2; }),
        ConnectWait);
    // Room time is the middle clock, Anna's; Chris is told his clock is hours off.
    QVERIFY(std::llabs(chris->Clock().OwnSkewMs() - 180 * minute) < 5000);
    QVERIFY(std::llabs(boris->Clock().OwnSkewMs() + 11 * minute) < 5000);
    QVERIFY(std::llabs(anna->Clock().OwnSkewMs()) < 5000);
    QVERIFY(std::llabs(anna->Clock().Skews().at(QStringLiteral("Крис")) - 180 * minute) < 5000);

    // Each acts in turn, every action after the one before: each is taken by all, and the
    // kill lands at the same true moment on every board, whatever the clocks.
    auto trueNow = [] { return QDateTime::currentMSecsSinceEpoch(); };
    for (TClanClient* actor : {chris.get(), anna.get(), boris.get(), chris.get()}) {
        const std::int64_t kill = trueNow() - 5000;
        const std::int64_t actorKill = kill + (actor == boris.get()   ? -11 * minute
                                               : actor == chris.get() ? 180 * minute
                                                                      : 0);
        const TClanEvent made = actor->Record(Orc, TClanAction::Kill, actorKill);
        for (TClanClient* member : all) {
            QTRY_VERIFY_WITH_TIMEOUT(
                member->Board().Winner(Orc) && *member->Board().Winner(Orc) == made, Arrival);
            const std::int64_t memberOff = member == boris.get()   ? -11 * minute
                                           : member == chris.get() ? 180 * minute
                                                                   : 0;
            // On the member's own clock, the same true moment, to within clocks read apart.
            QVERIFY(std::llabs(member->LocalMs(made.KillMs) - memberOff - kill) < 5000);
        }
    }
    QVERIFY(SameBoard(*anna, *boris) && SameBoard(*anna, *chris));
    for (TClanClient* member : all) QCOMPARE(member->RejectedCount(), 0);
}

void TestClanClient::queuedActionOlderThanTheRoomIsDropped() {
    // Anna stopped the orc while away (queued, remembered over a restart); Boris killed it
    // after that, and the room has his kill. Anna comes back: her stop does not go out and
    // her record is gone from the room.
    const QString room = QStringLiteral("queued-older");
    const std::int64_t now = NowMs();
    auto boris = Member(PlainUrl(), QStringLiteral("Борис"), room);
    QTRY_COMPARE_WITH_TIMEOUT(boris->State(), TClanState::Connected, ConnectWait);
    const TClanEvent borisKill = boris->Record(Orc, TClanAction::Kill, now - 1000);
    QTRY_COMPARE_WITH_TIMEOUT(boris->PendingCount(), 0, Arrival);

    TClanOptions away;
    away.Pending = {{Orc, TClanEvent{TClanAction::Stop, 0, now - 60000, {}, now - 60000}},
                    {Dragon, TClanEvent{TClanAction::Kill, now - 70000, now - 60000, {}, now}}};
    auto anna = Member(PlainUrl(), QStringLiteral("Анна"), room, {}, {}, {}, away);
    QSignalSpy pending(anna.get(), &TClanClient::PendingChanged);
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Connected, ConnectWait);
    QTRY_COMPARE_WITH_TIMEOUT(anna->PendingCount(), 0, Arrival);
    QVERIFY(*anna->Board().Winner(Orc) == borisKill);
    // The dragon, which nobody else touched, went out.
    QTRY_VERIFY_WITH_TIMEOUT(boris->Board().Winner(Dragon) != nullptr, Arrival);

    auto chris = Member(PlainUrl(), QStringLiteral("Крис"), room);
    QTRY_COMPARE_WITH_TIMEOUT(chris->State(), TClanState::Connected, ConnectWait);
    QTRY_VERIFY_WITH_TIMEOUT(SameBoard(*anna, *chris) && SameBoard(*boris, *chris), Arrival);
    QVERIFY(chris->Board().Record(Orc, QStringLiteral("Анна")) == nullptr);
    QVERIFY(pending.count() > 0);
}

void TestClanClient::queuedActionNewerThanTheRoomGoesOut() {
    // The other way round: Anna's queued kill is newer than what the room holds, and the
    // room's older record does not take her kill back.
    const QString room = QStringLiteral("queued-newer");
    const std::int64_t now = NowMs();
    auto boris = Member(PlainUrl(), QStringLiteral("Борис"), room);
    QTRY_COMPARE_WITH_TIMEOUT(boris->State(), TClanState::Connected, ConnectWait);
    boris->Record(Orc, TClanAction::Stop, 0);
    QTRY_COMPARE_WITH_TIMEOUT(boris->PendingCount(), 0, Arrival);

    TClanOptions away;
    const TClanEvent queued{TClanAction::Kill, now + 500, now + 1000, {}, now + 1000};
    away.Pending = {{Orc, queued}};
    auto anna = Member(PlainUrl(), QStringLiteral("Анна"), room, {}, {}, {}, away);
    QSignalSpy received(anna.get(), &TClanClient::EventReceived);
    QCOMPARE(anna->Board().Winner(Orc)->Action, TClanAction::Kill);
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Connected, ConnectWait);
    QTRY_COMPARE_WITH_TIMEOUT(anna->PendingCount(), 0, Arrival);
    QCOMPARE(received.count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(SameBoard(*anna, *boris), Arrival);
    QCOMPARE(boris->Board().Winner(Orc)->Author, QStringLiteral("Анна"));
    QCOMPARE(boris->Board().Winner(Orc)->KillMs, now + 500);
}

void TestClanClient::leaveWhileTheLookupHangs() {
    // The broker's name never resolves. Leaving, and the client going away, must not wait for
    // the lookup: it still hangs when they are done.
    auto anna = Member(QStringLiteral("mqtt://%1:1883").arg(QLatin1StringView(HangingHost)),
                       QStringLiteral("Анна"));
    QTRY_COMPARE_WITH_TIMEOUT(HangingLookups.load(), 1, ConnectWait);
    anna->Stop();
    QCOMPARE(anna->State(), TClanState::Offline);
    anna.reset();
    QCOMPARE(HangingLookups.load(), 1);
    // Joining again while the old lookup still hangs works as usual.
    auto boris = Member(PlainUrl(), QStringLiteral("Борис"), QStringLiteral("after-hang"));
    QTRY_COMPARE_WITH_TIMEOUT(boris->State(), TClanState::Connected, ConnectWait);
    QCOMPARE(HangingLookups.load(), 1);
    ReleaseHangingLookups();
    QTRY_COMPARE_WITH_TIMEOUT(HangingLookups.load(), 0, ConnectWait);
}

void TestClanClient::cleanupTestCase() {
    ReleaseHangingLookups();
}

void TestClanClient::presence() {
    const QString room = QStringLiteral("presence");
    auto anna = Member(PlainUrl(), QStringLiteral("Анна"), room);
    auto boris = Member(PlainUrl(), QStringLiteral("Борис"), room);
    const QStringList both{QStringLiteral("Анна"), QStringLiteral("Борис")};
    QTRY_COMPARE_WITH_TIMEOUT(anna->OnlinePlayers(), both, ConnectWait);
    QTRY_COMPARE_WITH_TIMEOUT(boris->OnlinePlayers(), both, ConnectWait);
    boris.reset();  // leaving says goodbye
    QTRY_COMPARE_WITH_TIMEOUT(anna->OnlinePlayers(), QStringList{QStringLiteral("Анна")}, Arrival);
}

void TestClanClient::malformedMessagesAreCounted() {
    const QString room = QStringLiteral("noise");
    auto anna = Member(PlainUrl(), QStringLiteral("Анна"), room);
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Connected, ConnectWait);
    QSignalSpy received(anna.get(), &TClanClient::EventReceived);
    const QByteArray at = QByteArray::number(NowMs());
    const QString evil = QStringLiteral("Злой");
    QVERIFY(RawPublish(BossTopic(room, Orc, evil), "not json"));
    QVERIFY(RawPublish(BossTopic(room, Orc, evil), "{\"v\":2,\"action\":\"stop\",\"at\":" + at +
                                                       ",\"clock\":" + at + ",\"x\":1}"));
    QVERIFY(RawPublish("bosstimer/noise/bosses/not-a-key/x", "{}"));
    QVERIFY(RawPublish(PlayerTopic(room, evil), "{\"v\":2,\"online\":\"yes\"}"));
    QVERIFY(RawPublish(BossTopic(room, Orc, evil), QByteArray(5000, '{')));
    QTRY_COMPARE_WITH_TIMEOUT(anna->RejectedCount(), 5, Arrival);
    QCOMPARE(received.count(), 0);
    QVERIFY(anna->Board().Winners().empty());
    QCOMPARE(anna->State(), TClanState::Connected);
    // And a good one after them is taken.
    QVERIFY(RawPublish(BossTopic(room, Orc, evil),
                       "{\"v\":2,\"action\":\"stop\",\"at\":" + at + ",\"clock\":" + at + "}"));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, Arrival);
}

void TestClanClient::brokerRestartConverges() {
    const QString room = QStringLiteral("restart");
    auto anna = Member(PlainUrl(), QStringLiteral("Анна"), room);
    auto boris = Member(PlainUrl(), QStringLiteral("Борис"), room);
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Connected, ConnectWait);
    QTRY_COMPARE_WITH_TIMEOUT(boris->State(), TClanState::Connected, ConnectWait);
    anna->Record(Orc, TClanAction::Kill, NowMs());
    QTRY_VERIFY_WITH_TIMEOUT(SameBoard(*anna, *boris) && anna->PendingCount() == 0, Arrival);

    FPlain->Stop();
    QTRY_VERIFY_WITH_TIMEOUT(anna->State() != TClanState::Connected, ConnectWait);
    QTRY_VERIFY_WITH_TIMEOUT(boris->State() != TClanState::Connected, ConnectWait);
    QVERIFY(anna->Problem().Reason != TClanReason::None);
    // Both act while the broker is away.
    anna->Record(Dragon, TClanAction::Kill, NowMs() - 1000);
    boris->Record(Orc, TClanAction::Stop, 0);
    QCOMPARE(anna->PendingCount(), 1);
    QCOMPARE(boris->PendingCount(), 1);

    QVERIFY(FPlain->Restart());
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Connected, ConnectWait);
    QTRY_COMPARE_WITH_TIMEOUT(boris->State(), TClanState::Connected, ConnectWait);
    QTRY_VERIFY_WITH_TIMEOUT(SameBoard(*anna, *boris), Arrival);
    QTRY_VERIFY_WITH_TIMEOUT(anna->PendingCount() == 0 && boris->PendingCount() == 0, Arrival);
    QCOMPARE(anna->Board().Winner(Orc)->Action, TClanAction::Stop);
    QVERIFY(anna->Board().Winner(Dragon) != nullptr);
}

void TestClanClient::unreachableBrokerIsQuiet() {
    // Nothing listens on this port: the client says so and keeps trying, without a fuss.
    TMosquittoBroker nobody;
    auto anna =
        Member(QStringLiteral("mqtt://127.0.0.1:%1").arg(nobody.Port()), QStringLiteral("Анна"));
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Offline, ConnectWait);
    QCOMPARE(anna->Problem().Reason, TClanReason::NoConnection);
    QVERIFY2(anna->Problem().Detail.contains(QLatin1StringView("refused")),
             qPrintable(anna->Problem().Detail));
    anna->Record(Orc, TClanAction::Kill, NowMs());
    QCOMPARE(anna->PendingCount(), 1);
    // Leaving while it waits to try again (leaveWhileTheLookupHangs shows that leaving never
    // waits for the network thread).
    anna->Stop();
    QCOMPARE(anna->State(), TClanState::Offline);
}

void TestClanClient::tlsRoomWithPasswords() {
    auto anna = Member(TlsUrl(), QStringLiteral("Анна"), QStringLiteral("raid"),
                       QStringLiteral("anna"), QStringLiteral("anna-secret"), Ca());
    auto boris = Member(TlsUrl(), QStringLiteral("Борис"), QStringLiteral("raid"),
                        QStringLiteral("boris"), QStringLiteral("boris-secret"), Ca());
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Connected, ConnectWait);
    QTRY_COMPARE_WITH_TIMEOUT(boris->State(), TClanState::Connected, ConnectWait);
    anna->Record(Orc, TClanAction::Kill, NowMs());
    QTRY_VERIFY_WITH_TIMEOUT(SameBoard(*anna, *boris), Arrival);
    boris->Record(Orc, TClanAction::Stop, 0);
    QTRY_VERIFY_WITH_TIMEOUT(anna->Board().Winner(Orc)->Action == TClanAction::Stop, Arrival);
}

void TestClanClient::wrongPassword() {
    auto anna = Member(TlsUrl(), QStringLiteral("Анна"), QStringLiteral("raid"),
                       QStringLiteral("anna"), QStringLiteral("wrong"), Ca());
    QSignalSpy changes(anna.get(), &TClanClient::StateChanged);
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Offline, ConnectWait);
    QCOMPARE(anna->Problem().Reason, TClanReason::BrokerRefused);
    QVERIFY(anna->Problem().Code == 4 || anna->Problem().Code == 5);
    // It tries again quietly and keeps saying why.
    QTRY_VERIFY_WITH_TIMEOUT(changes.count() >= 4, ConnectWait);
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Offline, ConnectWait);
    QCOMPARE(anna->Problem().Reason, TClanReason::BrokerRefused);
}

void TestClanClient::otherRoomCannotReadOrWrite() {
    auto anna = Member(TlsUrl(), QStringLiteral("Анна"), QStringLiteral("raid"),
                       QStringLiteral("anna"), QStringLiteral("anna-secret"), Ca());
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Connected, ConnectWait);
    anna->Record(Dragon, TClanAction::Kill, NowMs());
    QTRY_COMPARE_WITH_TIMEOUT(anna->PendingCount(), 0, Arrival);

    // Chris, of room "other", asks for room "raid": refused, and he is told why.
    auto chris = Member(TlsUrl(), QStringLiteral("Крис"), QStringLiteral("raid"),
                        QStringLiteral("chris"), QStringLiteral("chris-secret"), Ca());
    QTRY_COMPARE_WITH_TIMEOUT(chris->State(), TClanState::Offline, ConnectWait);
    QCOMPARE(chris->Problem().Reason, TClanReason::RoomRefused);
    QCOMPARE(chris->Problem().Detail, QStringLiteral("raid"));
    QVERIFY(chris->Board().Winners().empty());

    // What he writes into "raid" reaches nobody: Anna's own later action comes through, his
    // earlier one never does.
    QSignalSpy received(anna.get(), &TClanClient::EventReceived);
    const TClanEvent forged{TClanAction::Stop, 0, NowMs(), {}, NowMs()};
    const TClanKey troll{"Поле", "Тролль", 0};
    QVERIFY(RawPublish(
        BossTopic(QStringLiteral("raid"), troll, QStringLiteral("chris")), EncodeEvent(forged),
        {QStringLiteral("--cafile"), Ca(), QStringLiteral("-u"), QStringLiteral("chris"),
         QStringLiteral("-P"), QStringLiteral("chris-secret")}));
    auto boris = Member(TlsUrl(), QStringLiteral("Борис"), QStringLiteral("raid"),
                        QStringLiteral("boris"), QStringLiteral("boris-secret"), Ca());
    QTRY_COMPARE_WITH_TIMEOUT(boris->State(), TClanState::Connected, ConnectWait);
    boris->Record(Orc2, TClanAction::Kill, NowMs());
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, Arrival);
    QCOMPARE(received.at(0).at(0).value<TClanKey>(), Orc2);
    QVERIFY(anna->Board().Winner(troll) == nullptr);
    QVERIFY(boris->Board().Winner(troll) == nullptr);
}

void TestClanClient::certificateNotTrusted() {
    // The broker's certificate comes from the test's own authority: neither the system's
    // authorities nor another one vouch for it.
    for (const QString& ca : {QString(), FTls->File(QStringLiteral("other-ca.crt"))}) {
        auto anna = Member(TlsUrl(), QStringLiteral("Анна"), QStringLiteral("raid"),
                           QStringLiteral("anna"), QStringLiteral("anna-secret"), ca);
        QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Offline, ConnectWait);
        QCOMPARE(anna->Problem().Reason, TClanReason::TlsFailed);
    }
    // A CA file that is not there is named before anything is tried.
    auto anna =
        Member(TlsUrl(), QStringLiteral("Анна"), QStringLiteral("raid"), QStringLiteral("anna"),
               QStringLiteral("anna-secret"), FTls->File(QStringLiteral("missing.crt")));
    QCOMPARE(anna->State(), TClanState::Offline);
    QCOMPARE(anna->Problem().Reason, TClanReason::BadOptions);
    QVERIFY(anna->Problem().Detail.contains(QLatin1StringView("missing.crt")));
}

bool TestClanClient::RawPublish(const QByteArray& topic, const QByteArray& payload,
                                const QStringList& extra) {
    const bool tls = !extra.isEmpty();
    QStringList arguments{
        QStringLiteral("-h"),     QStringLiteral("127.0.0.1"),
        QStringLiteral("-p"),     QString::number(tls ? FTls->Port() : FPlain->Port()),
        QStringLiteral("-q"),     QStringLiteral("1"),
        QStringLiteral("-r"),     QStringLiteral("-t"),
        QString::fromUtf8(topic), QStringLiteral("-s")};
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(FindTool(QStringLiteral("mosquitto_pub")), arguments + extra);
    process.write(payload);
    process.closeWriteChannel();
    if (!process.waitForFinished(10000) || process.exitCode() != 0) {
        qWarning().noquote() << "mosquitto_pub:" << QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

QTEST_GUILESS_MAIN(TestClanClient)
#include "tst_clanclient.moc"
