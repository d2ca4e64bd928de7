// The broker set-up of docs/mosquitto against real Mosquitto brokers started by the test: the
// clan configuration included from Debian's stock mosquitto.conf starts and serves a room, the
// access list lets a member write only its own records and online flag, and two brokers
// bridged as bridge.conf.example says give their members one board.
#include <QTest>
#include <initializer_list>
#include <memory>
#include <utility>

#include "ClanMember.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

constexpr int Wait = RoomWait;

const QString Room = QStringLiteral("raid");
const TClanKey Orc{"Поле", "Орк", 0};
const TClanKey Troll{"Поле", "Тролль", 0};
const TClanKey Wolf{"Лес", "Волк", 0};
const TClanKey Dragon{"Горы/пещеры", "Дракон #1", 0};

QString Docs(const char* name) {
    return QStringLiteral(BOSSTIMER_DOCS_DIR "/mosquitto/") + QLatin1StringView(name);
}

// Every user of the test's brokers has the password "<user>-secret".
QString Password(const QString& user) {
    return user + QStringLiteral("-secret");
}

std::unique_ptr<TClanClient> Member(const TMosquittoBroker& broker, const QString& player,
                                    const QString& user) {
    return StartMember({TlsUrl(broker),
                        Room,
                        player,
                        user,
                        Password(user),
                        broker.File(QStringLiteral("ca.crt")),
                        {}});
}

bool Copy(const QString& from, const QString& to) {
    QFile::remove(to);
    return QFile::copy(from, to);
}

enum class TForgery { Record, Erase, Offline };

}  // namespace

Q_DECLARE_METATYPE(TForgery)

class TestClanBroker : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void debianIncludeServesARoom();
    void membersWriteOnlyTheirOwn_data();
    void membersWriteOnlyTheirOwn();
    void bridgedBrokersShareOneBoard();

private:
    // A broker as README installs it on Debian: the stock mosquitto.conf, which includes
    // bosstimer-clan.conf from conf.d and, when first is given, the bridge to first.
    bool StartDebianNode(TMosquittoBroker& node, const TMosquittoBroker* first = nullptr);
    // The test's certificates and passwords in a broker's folder.
    bool CopyCredentials(const TMosquittoBroker& node);
    // Publishes raw bytes as a user of this broker, as any MQTT program could.
    static bool RawPublish(const TMosquittoBroker& broker, const QString& user,
                           const QByteArray& topic, const QByteArray& payload);

    QTemporaryDir FCredentials;
};

void TestClanBroker::initTestCase() {
    if (FindTool(QStringLiteral("mosquitto")).isEmpty())
        QFAIL("mosquitto is not installed (scripts/install-deps installs it)");
    QVERIFY2(QFile::exists(DebianStockConfigFile()),
             "Debian's mosquitto.conf is not installed (it comes with the mosquitto package)");
    QVERIFY(MakeCertificates(FCredentials.path()));
    const QString passwords = FCredentials.filePath(QStringLiteral("passwords"));
    bool first = true;
    for (const QString& user : {QStringLiteral("anna"), QStringLiteral("boris"),
                                QStringLiteral("вера"), QStringLiteral("bridge")}) {
        QStringList arguments{QStringLiteral("-b"), passwords, user, Password(user)};
        if (std::exchange(first, false)) arguments.prepend(QStringLiteral("-c"));
        QVERIFY(RunTool(QStringLiteral("mosquitto_passwd"), arguments));
    }
}

void TestClanBroker::debianIncludeServesARoom() {
    TMosquittoBroker node;
    QVERIFY(StartDebianNode(node));
    auto anna = Member(node, QStringLiteral("Анна"), QStringLiteral("anna"));
    auto boris = Member(node, QStringLiteral("Борис"), QStringLiteral("boris"));
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Connected, Wait);
    QTRY_COMPARE_WITH_TIMEOUT(boris->State(), TClanState::Connected, Wait);
    anna->Record(Orc, TClanAction::Kill, WallMs());
    QTRY_VERIFY2_WITH_TIMEOUT(SameBoards({anna.get(), boris.get()}, 1),
                              qPrintable(BoardsText({anna.get(), boris.get()})), Wait);
    const auto board = anna->Board().Winners();

    // The stock file's persistence keeps the board over a restart of the broker with nobody
    // there to send it again.
    anna.reset();
    boris.reset();
    node.Stop();
    QVERIFY(node.Restart());
    auto vera = Member(node, QStringLiteral("Вера"), QStringLiteral("вера"));
    // In the room, and the room's retained records all read: only then is the board whole.
    QTRY_VERIFY_WITH_TIMEOUT(vera->State() == TClanState::Connected && vera->Synced(), Wait);
    QCOMPARE(vera->Board().Winners(), board);
}

void TestClanBroker::membersWriteOnlyTheirOwn_data() {
    QTest::addColumn<TForgery>("forgery");
    QTest::newRow("record under another's name") << TForgery::Record;
    QTest::newRow("another's record cleared") << TForgery::Erase;
    QTest::newRow("another's online flag turned off") << TForgery::Offline;
}

// Anna, a member of the room, tries with a program of her own to overwrite, clear or turn off
// what is Boris's: the broker takes none of it, and every board, the online members' and a
// newcomer's, keeps Boris's kill and Boris online.
void TestClanBroker::membersWriteOnlyTheirOwn() {
    QFETCH(TForgery, forgery);
    TMosquittoBroker broker;
    QVERIFY(CopyCredentials(broker));
    QVERIFY(broker.Start(ClanConfigFromDocs(Docs("bosstimer-clan.conf"), Docs("acl.example"))));

    auto anna = Member(broker, QStringLiteral("Анна"), QStringLiteral("anna"));
    auto boris = Member(broker, QStringLiteral("Борис"), QStringLiteral("boris"));
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Connected, Wait);
    QTRY_COMPARE_WITH_TIMEOUT(boris->State(), TClanState::Connected, Wait);
    const QStringList both{QStringLiteral("anna"), QStringLiteral("boris")};
    QTRY_COMPARE_WITH_TIMEOUT(anna->OnlinePlayers(), both, Wait);
    const TClanEvent kill = boris->Record(Orc, TClanAction::Kill, WallMs() - 60000);
    QTRY_VERIFY2_WITH_TIMEOUT(SameBoards({anna.get(), boris.get()}, 1),
                              qPrintable(BoardsText({anna.get(), boris.get()})), Wait);

    switch (forgery) {
        case TForgery::Record: {
            // Later than Boris's, so it would win.
            const TClanEvent forged{
                TClanAction::Kill, kill.KillMs - 3600000, kill.ActionMs + 1, {}, WallMs()};
            QVERIFY(RawPublish(broker, QStringLiteral("anna"),
                               BossTopic(Room, Orc, QStringLiteral("boris")), EncodeEvent(forged)));
            break;
        }
        case TForgery::Erase:
            QVERIFY(RawPublish(broker, QStringLiteral("anna"),
                               BossTopic(Room, Orc, QStringLiteral("boris")), {}));
            break;
        case TForgery::Offline:
            QVERIFY(RawPublish(broker, QStringLiteral("anna"),
                               PlayerTopic(Room, QStringLiteral("boris")),
                               EncodePresence(TClanPresence{false, 0})));
            break;
    }

    // The broker had the forgery before these later actions: once each member has the other's,
    // whatever the broker passed on of the forgery has reached it too.
    const TClanEvent wolf = anna->Record(Wolf, TClanAction::Kill, WallMs());
    const TClanEvent troll = boris->Record(Troll, TClanAction::Kill, WallMs());
    QTRY_VERIFY2_WITH_TIMEOUT(boris->Board().Winner(Wolf) && anna->Board().Winner(Troll),
                              qPrintable(BoardsText({anna.get(), boris.get()})), Wait);
    const std::map<TClanKey, TClanEvent> board{{Orc, kill}, {Wolf, wolf}, {Troll, troll}};
    QCOMPARE(anna->Board().Winners(), board);
    QCOMPARE(boris->Board().Winners(), board);
    QCOMPARE(anna->OnlinePlayers(), both);
    QCOMPARE(boris->OnlinePlayers(), both);

    // A newcomer gets what the broker keeps: Boris's record and Boris online.
    auto vera = Member(broker, QStringLiteral("Вера"), QStringLiteral("вера"));
    // In the room, and the room's retained records all read: only then is the board whole.
    QTRY_VERIFY_WITH_TIMEOUT(vera->State() == TClanState::Connected && vera->Synced(), Wait);
    QCOMPARE(vera->Board().Winners(), board);
    QTRY_COMPARE_WITH_TIMEOUT(vera->OnlinePlayers(), both + QStringList{QStringLiteral("вера")},
                              Wait);
}

// Anna on the first broker, Boris and Вера on the second, which is bridged to the first as
// bridge.conf.example says: one board for all, also after the second broker was down while
// both sides acted.
void TestClanBroker::bridgedBrokersShareOneBoard() {
    TMosquittoBroker first;
    TMosquittoBroker second;
    QVERIFY(StartDebianNode(first));
    QVERIFY(StartDebianNode(second, &first));

    auto anna = Member(first, QStringLiteral("Анна"), QStringLiteral("anna"));
    auto boris = Member(second, QStringLiteral("Борис"), QStringLiteral("boris"));
    QTRY_COMPARE_WITH_TIMEOUT(anna->State(), TClanState::Connected, Wait);
    QTRY_COMPARE_WITH_TIMEOUT(boris->State(), TClanState::Connected, Wait);
    // Each sees the other online across the bridge.
    const QStringList both{QStringLiteral("anna"), QStringLiteral("boris")};
    QTRY_COMPARE_WITH_TIMEOUT(anna->OnlinePlayers(), both, Wait);
    QTRY_COMPARE_WITH_TIMEOUT(boris->OnlinePlayers(), both, Wait);

    anna->Record(Orc, TClanAction::Kill, WallMs() - 120000);
    QTRY_VERIFY2_WITH_TIMEOUT(SameBoards({anna.get(), boris.get()}, 1),
                              qPrintable(BoardsText({anna.get(), boris.get()})), Wait);
    boris->Record(Dragon, TClanAction::Kill, WallMs() - 60000);
    QTRY_VERIFY2_WITH_TIMEOUT(SameBoards({anna.get(), boris.get()}, 2),
                              qPrintable(BoardsText({anna.get(), boris.get()})), Wait);

    // A newcomer on the second broker gets the board, the first broker's records included.
    auto vera = Member(second, QStringLiteral("Вера"), QStringLiteral("вера"));
    QTRY_COMPARE_WITH_TIMEOUT(vera->State(), TClanState::Connected, Wait);
    QTRY_VERIFY2_WITH_TIMEOUT(SameBoards({anna.get(), boris.get(), vera.get()}, 2),
                              qPrintable(BoardsText({anna.get(), boris.get(), vera.get()})), Wait);

    // The second broker goes down; meanwhile Anna stops the orc on the first, and Boris, cut
    // off, records a troll that waits for his broker.
    second.Stop();
    QTRY_VERIFY_WITH_TIMEOUT(boris->State() != TClanState::Connected, Wait);
    anna->Record(Orc, TClanAction::Stop, 0);
    boris->Record(Troll, TClanAction::Kill, WallMs());
    QVERIFY(second.Restart());
    QTRY_COMPARE_WITH_TIMEOUT(boris->State(), TClanState::Connected, Wait);
    QTRY_COMPARE_WITH_TIMEOUT(vera->State(), TClanState::Connected, Wait);
    QTRY_VERIFY2_WITH_TIMEOUT(SameBoards({anna.get(), boris.get(), vera.get()}, 3),
                              qPrintable(BoardsText({anna.get(), boris.get(), vera.get()})), Wait);
    QCOMPARE(vera->Board().Winner(Orc)->Action, TClanAction::Stop);
    QCOMPARE(anna->Board().Winner(Troll)->Author, QStringLiteral("boris"));
    QTRY_COMPARE_WITH_TIMEOUT(boris->PendingCount(), 0, Wait);
}

bool TestClanBroker::CopyCredentials(const TMosquittoBroker& node) {
    for (const char* name : {"ca.crt", "server.crt", "server.key", "passwords"})
        if (!Copy(FCredentials.filePath(QLatin1StringView(name)),
                  node.File(QLatin1StringView(name))))
            return false;
    return true;
}

bool TestClanBroker::StartDebianNode(TMosquittoBroker& node, const TMosquittoBroker* first) {
    const QString stock = DebianStockConfig();
    if (!CopyCredentials(node) || stock.isEmpty() ||
        !node.WriteFile(QStringLiteral("conf.d/bosstimer-clan.conf"),
                        ClanConfigFromDocs(Docs("bosstimer-clan.conf"), Docs("acl.example"))))
        return false;
    if (first) {
        // The bridge logs in to the first broker as "bridge" and checks its certificate with
        // the authority that signed it (the same one here: both brokers show one certificate).
        const QString bridge = ConfigFromDocs(
            Docs("bridge.conf.example"),
            {{QStringLiteral("address"), QStringLiteral("address 127.0.0.1:%1").arg(first->Port())},
             {QStringLiteral("remote_password"),
              QStringLiteral("remote_password ") + Password(QStringLiteral("bridge"))},
             {QStringLiteral("bridge_cafile"), QStringLiteral("bridge_cafile %DIR%/ca.crt")}});
        if (!bridge.contains(QLatin1StringView("\ntopic bosstimer/# both 1")) ||
            !node.WriteFile(QStringLiteral("conf.d/bosstimer-bridge.conf"), bridge))
            return false;
    }
    return node.Start(stock);
}

bool TestClanBroker::RawPublish(const TMosquittoBroker& broker, const QString& user,
                                const QByteArray& topic, const QByteArray& payload) {
    return test::RawPublish(broker.Port(), topic, payload, TlsUser(broker, user, Password(user)));
}

QTEST_GUILESS_MAIN(TestClanBroker)
#include "tst_clanbroker.moc"
