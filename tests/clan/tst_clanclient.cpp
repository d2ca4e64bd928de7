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

#include "ClanMember.h"
#include "ClanSettings.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

constexpr int Arrival = RoomWait;
constexpr int ConnectWait = RoomWait;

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
    return StartMember({broker, room, player, user, password, caFile, std::move(options)});
}

bool SameBoard(const TClanClient& a, const TClanClient& b) {
    return a.Board().Winners() == b.Board().Winners();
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
    void retryPauses_data();
    void retryPauses();
    void actionsReachTheOtherMember();
    void laterMemberGetsTheBoard();
    void olderActionArrivingLastDoesNotWin();
    void clocksMinutesAndHoursApart();
    void newcomerHearsTheClocksOfThoseBefore();
    void queuedActionOlderThanTheRoomIsDropped();
    void queuedActionNewerThanTheRoomGoesOut();
    void leaveWhileTheLookupHangs();
    void presence();
    void malformedMessagesAreCounted();
    void brokerRestartConverges();
    void unreachableBrokerIsQuiet();
    void tlsRoomWithPasswords();
    void refusals_data();
    void refusals();
    void refusedLoginIsNotTriedAgain();
    void otherRoomCannotWrite();
    void cleanupTestCase();

private:
    QString PlainUrl() const { return test::PlainUrl(*FPlain); }
    QString TlsUrl() const { return test::TlsUrl(*FTls); }
    QString Ca() const { return FTls->File(QStringLiteral("ca.crt")); }
    // Publishes raw bytes to the plain broker as another program would.
    bool RawPublish(const QByteArray& topic, const QByteArray& payload) {
        return test::RawPublish(FPlain->Port(), topic, payload);
    }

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

void TestClanClient::retryPauses_data() {
    QTest::addColumn<int>("tries");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("pause");
    // The program's own: a second, doubling, up to a minute.
    const TClanOptions defaults;
    QCOMPARE(defaults.FirstRetryMs, 1000);
    QCOMPARE(defaults.MaxRetryMs, 60000);
    QTest::newRow("first") << 1 << 1000 << 60000 << 1000;
    QTest::newRow("second") << 2 << 1000 << 60000 << 2000;
    QTest::newRow("sixth") << 6 << 1000 << 60000 << 32000;
    QTest::newRow("seventh: a minute") << 7 << 1000 << 60000 << 60000;
    QTest::newRow("hundredth: a minute still") << 100 << 1000 << 60000 << 60000;
    QTest::newRow("a test's short pauses") << 3 << 100 << 400 << 400;
}

void TestClanClient::retryPauses() {
    QFETCH(int, tries);
    QFETCH(int, first);
    QFETCH(int, max);
    QFETCH(int, pause);
    QCOMPARE(RetryPauseMs(tries, first, max), pause);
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
    QCOMPARE(boris->Board().Winner(Dragon)->KillMs, now - 3600000);

    anna->Record(Orc, TClanAction::Stop, 0);
    QTRY_VERIFY_WITH_TIMEOUT(boris->Board().Winner(Orc)->Action == TClanAction::Stop, Arrival);

    anna->Record(Orc, TClanAction::Kill, now);
    QTRY_VERIFY_WITH_TIMEOUT(boris->Board().Winner(Orc)->Action == TClanAction::Kill, Arrival);
    QCOMPARE(boris->Board().Winner(Orc)->KillMs, now);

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
    // Anna, Dave and Eve have right clocks, Boris's is 11 minutes behind, Chris's 3 hours ahead
    // (a machine that keeps local time in its hardware clock).
    const QString room = QStringLiteral("clocks");
    const std::int64_t minute = 60000;
    const auto off = [&](const QString& player) -> std::int64_t {
        if (player == QStringLiteral("Борис")) return -11 * minute;
        if (player == QStringLiteral("Крис")) return 180 * minute;
        return 0;
    };
    std::vector<std::unique_ptr<TClanClient>> members;
    for (const QString& player :
         {QStringLiteral("Анна"), QStringLiteral("Борис"), QStringLiteral("Крис"),
          QStringLiteral("Дейв"), QStringLiteral("Ева")}) {
        TClanOptions options;
        if (off(player) != 0) options.NowMs = ClockOff(off(player));
        members.push_back(Member(PlainUrl(), player, room, {}, {}, {}, options));
    }
    // Each has heard the clocks of at least three others once all are in (a newcomer hears
    // the first three by name answer its flag, and the flags of those who come after it); the
    // two off ones run on the time of the three that agree, told how far their own clocks are.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(members.begin(), members.end(),
                                         [](auto& m) { return m->Clock().Skews().size() >= 3; }),
                             ConnectWait);
    for (auto& member : members) {
        const QString who = member->Options().Player;
        QTRY_VERIFY2_WITH_TIMEOUT(std::llabs(member->CorrectionMs() + off(who)) < 5000,
                                  qPrintable(who), ConnectWait);
        QVERIFY(std::llabs(member->BoardNowMs() - NowMs()) < 5000);
        QVERIFY(std::llabs(member->Clock().OwnSkewMs() - off(who)) < 5000);
    }
    QVERIFY(std::llabs(members[0]->Clock().Skews().at(QStringLiteral("Крис")) - 180 * minute) <
            5000);

    // Each acts in turn: each action is taken by all, and the kill lands at the same true
    // moment on every board, whatever the clocks.
    for (std::size_t actor : {2u, 0u, 1u, 2u}) {
        const std::int64_t kill = NowMs() - 5000;
        const TClanEvent made =
            members[actor]->Record(Orc, TClanAction::Kill, members[actor]->BoardNowMs() - 5000);
        QVERIFY(std::llabs(made.KillMs - kill) < 5000);
        for (auto& member : members)
            QTRY_VERIFY_WITH_TIMEOUT(
                member->Board().Winner(Orc) && *member->Board().Winner(Orc) == made, Arrival);
    }
    for (auto& member : members) {
        QVERIFY(SameBoard(*member, *members[0]));
        QCOMPARE(member->RejectedCount(), 0);
    }
}

// Three members with right clocks are in the room; a newcomer whose clock is 3 hours ahead
// comes, again and again. Each time it hears the clocks of all three (the first three by name
// answer it, live, once it reads the whole room), and so runs on their time at once.
void TestClanClient::newcomerHearsTheClocksOfThoseBefore() {
    const QString room = QStringLiteral("newcomer-clocks");
    std::vector<std::unique_ptr<TClanClient>> members;
    for (const QString& player :
         {QStringLiteral("Анна"), QStringLiteral("Борис"), QStringLiteral("Крис")})
        members.push_back(Member(PlainUrl(), player, room));
    for (auto& m : members) {
        QTRY_COMPARE_WITH_TIMEOUT(m->State(), TClanState::Connected, ConnectWait);
        QTRY_VERIFY_WITH_TIMEOUT(m->Synced(), ConnectWait);
    }
    const std::int64_t ahead = 3 * 3600000;
    for (int round = 0; round < 5; ++round) {
        TClanOptions options;
        options.NowMs = ClockOff(ahead);
        auto zed = Member(PlainUrl(), QStringLiteral("Зед"), room, {}, {}, {}, options);
        QTRY_VERIFY_WITH_TIMEOUT(zed->Synced(), ConnectWait);
        QTRY_VERIFY2_WITH_TIMEOUT(
            zed->Clock().Skews().size() == 3,
            qPrintable(
                QStringLiteral("round %1: %2 clocks").arg(round).arg(zed->Clock().Skews().size())),
            Arrival);
        QVERIFY(std::llabs(zed->CorrectionMs() + ahead) < 5000);
        zed->Stop();
        for (auto& m : members) QTRY_COMPARE_WITH_TIMEOUT(m->OnlinePlayers().size(), 3, Arrival);
    }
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
    // Nothing listens on this port: the client says so and keeps trying, without a fuss; what
    // the player does meanwhile waits.
    TMosquittoBroker nobody;
    auto anna =
        Member(QStringLiteral("mqtt://127.0.0.1:%1").arg(nobody.Port()), QStringLiteral("Анна"));
    QSignalSpy changes(anna.get(), &TClanClient::StateChanged);
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Offline, ConnectWait);
    anna->Record(Orc, TClanAction::Kill, NowMs());
    QCOMPARE(anna->PendingCount(), 1);
    // It tries again (connecting, offline, connecting, …) and keeps saying why.
    QTRY_VERIFY_WITH_TIMEOUT(changes.count() >= 6, ConnectWait);
    QCOMPARE(anna->Problem().Reason, TClanReason::NoConnection);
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

void TestClanClient::refusals_data() {
    QTest::addColumn<QString>("broker");  // "plain", "tls", "localhost", "nobody"
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("ca");  // a file in the TLS broker's folder; empty: the system's
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("detail");  // what the problem's detail holds
    QTest::newRow("nothing listens") << "nobody" << QString() << QString() << QString()
                                     << int(TClanReason::NoConnection) << "refused";
    QTest::newRow("nothing listens, over TLS")
        << "nobody-tls"
        << "anna"
        << "anna-secret"
        << "ca.crt" << int(TClanReason::NoConnection) << "refused";
    QTest::newRow("wrong password") << "tls"
                                    << "anna"
                                    << "wrong"
                                    << "ca.crt" << int(TClanReason::BrokerRefused) << QString();
    QTest::newRow("no such user") << "tls"
                                  << "nobody"
                                  << "x"
                                  << "ca.crt" << int(TClanReason::BrokerRefused) << QString();
    QTest::newRow("a room the user is not in")
        << "tls"
        << "chris"
        << "chris-secret"
        << "ca.crt" << int(TClanReason::RoomRefused) << "raid";
    QTest::newRow("the system's authorities do not know the broker's")
        << "tls"
        << "anna"
        << "anna-secret" << QString() << int(TClanReason::TlsFailed) << QString();
    QTest::newRow("another authority")
        << "tls"
        << "anna"
        << "anna-secret"
        << "other-ca.crt" << int(TClanReason::TlsFailed) << QString();
    QTest::newRow("the host name is not the certificate's")
        << "localhost"
        << "anna"
        << "anna-secret"
        << "ca.crt" << int(TClanReason::TlsFailed) << QString();
    QTest::newRow("the authority's file is not there")
        << "tls"
        << "anna"
        << "anna-secret"
        << "missing.crt" << int(TClanReason::BadOptions) << "missing.crt";
}

// Joining fails, and the member is told why.
void TestClanClient::refusals() {
    QFETCH(QString, broker);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, ca);
    QFETCH(int, reason);
    QFETCH(QString, detail);
    TMosquittoBroker nobody;
    const QString url = broker == QLatin1StringView("nobody")
                            ? QStringLiteral("mqtt://127.0.0.1:%1").arg(nobody.Port())
                        : broker == QLatin1StringView("nobody-tls")
                            ? QStringLiteral("mqtts://127.0.0.1:%1").arg(nobody.Port())
                        : broker == QLatin1StringView("localhost")
                            ? QStringLiteral("mqtts://localhost:%1").arg(FTls->Port())
                            : TlsUrl();
    auto anna = Member(url, QStringLiteral("Анна"), QStringLiteral("raid"), user, password,
                       ca.isEmpty() ? QString() : FTls->File(ca));
    QTRY_COMPARE_WITH_TIMEOUT(int(anna->Problem().Reason), reason, ConnectWait);
    QVERIFY(anna->State() != TClanState::Connected);
    QVERIFY2(anna->Problem().Detail.contains(detail), qPrintable(anna->Problem().Detail));
    QVERIFY(anna->Board().Winners().empty());
    if (reason == int(TClanReason::BrokerRefused)) QVERIFY(IsLoginRefusal(anna->Problem().Code));
}

void TestClanClient::refusedLoginIsNotTriedAgain() {
    // A wrong password is refused once and not tried again: a guard against guessing on the
    // broker would ban the member. Boris joins meanwhile, which takes several of the pauses
    // after which Anna would have tried again.
    auto anna = Member(TlsUrl(), QStringLiteral("Анна"), QStringLiteral("raid"),
                       QStringLiteral("anna"), QStringLiteral("wrong"), Ca());
    QSignalSpy changes(anna.get(), &TClanClient::StateChanged);
    QTRY_COMPARE_WITH_TIMEOUT(anna->Problem().Reason, TClanReason::BrokerRefused, ConnectWait);
    const qsizetype refusedAt = changes.count();
    auto boris = Member(TlsUrl(), QStringLiteral("Борис"), QStringLiteral("raid"),
                        QStringLiteral("boris"), QStringLiteral("boris-secret"), Ca());
    QTRY_COMPARE_WITH_TIMEOUT(boris->State(), TClanState::Connected, ConnectWait);
    boris->Record(Orc, TClanAction::Kill, NowMs());
    QTRY_COMPARE_WITH_TIMEOUT(boris->PendingCount(), 0, Arrival);
    QCOMPARE(changes.count(), refusedAt);
    QCOMPARE(anna->State(), TClanState::Offline);
    QCOMPARE(anna->Problem().Reason, TClanReason::BrokerRefused);
}

void TestClanClient::otherRoomCannotWrite() {
    // Chris, of room "other", writes into "raid" with a program of his own: it reaches nobody.
    // Anna's own later action comes through, his earlier one never does.
    auto anna = Member(TlsUrl(), QStringLiteral("Анна"), QStringLiteral("raid"),
                       QStringLiteral("anna"), QStringLiteral("anna-secret"), Ca());
    QTRY_VERIFY_WITH_TIMEOUT(anna->Synced(), ConnectWait);  // the room's older records are in
    QSignalSpy received(anna.get(), &TClanClient::EventReceived);
    const TClanEvent forged{TClanAction::Stop, 0, NowMs(), {}, NowMs()};
    const TClanKey troll{"Поле", "Тролль", 0};
    QVERIFY(test::RawPublish(
        FTls->Port(), BossTopic(QStringLiteral("raid"), troll, QStringLiteral("chris")),
        EncodeEvent(forged),
        TlsUser(*FTls, QStringLiteral("chris"), QStringLiteral("chris-secret"))));
    auto boris = Member(TlsUrl(), QStringLiteral("Борис"), QStringLiteral("raid"),
                        QStringLiteral("boris"), QStringLiteral("boris-secret"), Ca());
    QTRY_COMPARE_WITH_TIMEOUT(boris->State(), TClanState::Connected, ConnectWait);
    boris->Record(Orc2, TClanAction::Kill, NowMs());
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, Arrival);
    QCOMPARE(received.at(0).at(0).value<TClanKey>(), Orc2);
    QVERIFY(anna->Board().Winner(troll) == nullptr);
    QVERIFY(boris->Board().Winner(troll) == nullptr);
}

QTEST_GUILESS_MAIN(TestClanClient)
#include "tst_clanclient.moc"
