// The room's shared boss list between windows on a real Mosquitto: a member shares its list,
// another takes it into its own file (in another encoding, with comments of its own), which
// changes only in the list and stays readable, the running timers kept; following takes each
// newer list as it comes; the newest list is the room's for everyone; a refused share, a list
// past the bounds and a malformed one change nothing.
#include <QAbstractButton>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "ClanList.h"
#include "MosquittoBroker.h"
#include "RoomList.h"
#include "RoomListDialog.h"
#include "RoomWindow.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

constexpr int Wait = 20000;

// Anna's board: a warning time of her own, a respawn window, two tabs.
const QByteArray AnnaBoard = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <lamp on="0"/>
  <sound on="0"/>
  <alarm lead="300"/>
  <tabs>
    <page caption="Лес">
      <boss name="Орк" x="1" y="2" deltatime="600"/>
      <boss name="Тролль" x="0" y="0" deltatime="1200" window="300"/>
    </page>
    <page caption="Горы">
      <boss name="Дракон" x="0" y="0" deltatime="3600"/>
    </page>
  </tabs>
</settings>
)";

// Anna's list as the room carries it.
TSharedList AnnaList() {
    TSharedList list;
    list.Lead = 300;
    list.Tabs = {{QStringLiteral("Лес"),
                  {{QStringLiteral("Орк"), 1, 2, 600, 0, 0},
                   {QStringLiteral("Тролль"), 0, 0, 1200, 300, 0}}},
                 {QStringLiteral("Горы"), {{QStringLiteral("Дракон"), 0, 0, 3600, 0, 0}}}};
    return list;
}

// Boris's board, in windows-1251, with comments and element names of his own: the orc with
// another period, a wolf Anna has not got. (Лес, Орк, Волк in windows-1251.)
const QByteArray BorisBoard =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
    "<!-- Boris's board -->\n"
    "<settings>\n"
    "  <lamp on=\"1\"/>\n"
    "  <sound on=\"0\"/>\n"
    "  <tabs>\n"
    "    <!-- the forest -->\n"
    "    <tab caption=\"\xCB\xE5\xF1\">\n"
    "      <mob name=\"\xCE\xF0\xEA\" x=\"1\" y=\"2\" deltatime=\"900\"/>\n"
    "      <mob name=\"\xC2\xEE\xEB\xEA\" x=\"5\" y=\"5\" deltatime=\"60\"/>\n"
    "    </tab>\n"
    "  </tabs>\n"
    "</settings>\n";

// Presses the share button of the question the share command asks.
bool ConfirmShare(Member& member) {
    QMessageBox* box = nullptr;
    if (!QTest::qWaitFor(
            [&] {
                box = member.form().findChild<QMessageBox*>(QStringLiteral("ShareListQuestion"));
                return box != nullptr;
            },
            Wait))
        return false;
    for (QAbstractButton* button : box->buttons())
        if (button->text() == TRoomListDialog::ShareButtonText()) {
            button->click();
            return true;
        }
    return false;
}

const TSharedListRecord* RoomList(Member& member) {
    return member.room->Client() ? member.room->Client()->Lists().Newest() : nullptr;
}

}  // namespace

class TestSharedList : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void shareTakeAndFollow();
    void newestListIsEveryonesList();
    void listsThatChangeNothing();
    void refusedShareIsSaid();

private:
    std::unique_ptr<TMosquittoBroker> FBroker;
};

void TestSharedList::initTestCase() {
    FBroker = std::make_unique<TMosquittoBroker>();
    QVERIFY(FBroker->Start(PlainConfig()));
}

void TestSharedList::shareTakeAndFollow() {
    const QString room = QStringLiteral("lists");
    Member anna(AnnaBoard);
    Member boris(BorisBoard);
    anna.join(FBroker->Port(), QStringLiteral("Анна"), room);
    boris.join(FBroker->Port(), QStringLiteral("Борис"), room);
    QTRY_COMPARE_WITH_TIMEOUT(anna.room->Client()->State(), TClanState::Connected, Wait);
    QTRY_COMPARE_WITH_TIMEOUT(boris.room->Client()->State(), TClanState::Connected, Wait);
    QVERIFY(!boris.room->actTakeList->isEnabled());  // nothing shared yet
    QTest::mouseClick(boris.form().findChild<QPushButton*>(QStringLiteral("ok0")), Qt::LeftButton);
    const TDateTime orc = boris.kill("Лес", "Орк");
    QVERIFY(orc > 0);

    // Anna shares; Boris's room has her list, and says whose it is.
    QVERIFY(anna.room->actShareList->isEnabled());
    anna.room->actShareList->trigger();
    QVERIFY(ConfirmShare(anna));
    QTRY_VERIFY_WITH_TIMEOUT(RoomList(boris) && RoomList(boris)->Author == QStringLiteral("Анна"),
                             Wait);
    QCOMPARE(RoomList(boris)->List, AnnaList());
    QVERIFY(boris.room->actTakeList->isEnabled());
    QVERIFY(boris.room->lblRoom->toolTip().contains(QStringLiteral("Анна")));
    QCOMPARE(boris.window.ReadSettings(), BorisBoard);  // sharing changes nobody's file

    // Boris takes it: his file holds Anna's list, in his encoding, with his comments and
    // switches; his board is rebuilt with the orc's timer kept and the wolf gone.
    boris.room->actTakeList->trigger();
    auto* dialog = boris.form().findChild<TRoomListDialog*>(QStringLiteral("RoomListDialog"));
    QVERIFY(dialog);
    dialog->accept();
    const QByteArray taken = boris.window.ReadSettings();
    QVERIFY(
        taken.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                         "<!-- Boris's board -->\n"
                         "<settings>\n"
                         "  <lamp on=\"1\"/>\n"));
    QVERIFY(
        taken.contains("    <!-- the forest -->\n    <tab caption=\"\xCB\xE5\xF1\">\n"
                       "      <mob name=\"\xCE\xF0\xEA\" x=\"1\" y=\"2\" deltatime=\"600\"/>\n"));
    QCOMPARE(ReadSharedListFile(boris.window.SettingsPath()), AnnaList());
    QVERIFY(Same(boris.kill("Лес", "Орк"), orc));
    QCOMPARE(boris.kill("Лес", "Волк"), TDateTime(-1));
    QCOMPARE(boris.kill("Лес", "Тролль"), TDateTime(0));
    QCOMPARE(boris.kill("Горы", "Дракон"), TDateTime(0));
    QCOMPARE(boris.window.Errors, QStringList());

    // Following: Anna adds a golem and shares again; Boris's file takes it by itself, and his
    // status line says so.
    boris.room->actFollowList->setChecked(true);
    QByteArray withGolem = AnnaBoard;
    withGolem.replace(
        "      <boss name=\"Дракон\" x=\"0\" y=\"0\" deltatime=\"3600\"/>\n",
        "      <boss name=\"Дракон\" x=\"0\" y=\"0\" deltatime=\"3600\"/>\n"
        "      <boss name=\"Голем\" x=\"7\" y=\"8\" deltatime=\"7200\" lead=\"60\"/>\n");
    anna.window.WriteSettings(withGolem);
    anna.room->actShareList->trigger();
    QVERIFY(ConfirmShare(anna));
    TSharedList golem = AnnaList();
    golem.Tabs[1].Bosses.push_back({QStringLiteral("Голем"), 7, 8, 7200, 0, 60});
    QTRY_COMPARE_WITH_TIMEOUT(ReadSharedListFile(boris.window.SettingsPath()), golem, Wait);
    QCOMPARE(boris.kill("Горы", "Голем"), TDateTime(0));
    QVERIFY(Same(boris.kill("Лес", "Орк"), orc));
    QVERIFY2(boris.room->lblRoom->text().contains(QStringLiteral("Анна")),
             qPrintable(boris.room->lblRoom->text()));
    // Remembered in the state file.
    QVERIFY(boris.form()
                .State()
                .Value(QStringLiteral("clan"))
                .toObject()
                .value(QStringLiteral("followList"))
                .toBool());
}

void TestSharedList::newestListIsEveryonesList() {
    // Anna shares, then Boris: his is the room's for all, and for Chris who joins later.
    const QString room = QStringLiteral("newest");
    Member anna(AnnaBoard);
    Member boris(BorisBoard);
    anna.join(FBroker->Port(), QStringLiteral("Анна"), room);
    boris.join(FBroker->Port(), QStringLiteral("Борис"), room);
    QTRY_COMPARE_WITH_TIMEOUT(anna.room->Client()->State(), TClanState::Connected, Wait);
    QTRY_COMPARE_WITH_TIMEOUT(boris.room->Client()->State(), TClanState::Connected, Wait);
    anna.room->actShareList->trigger();
    QVERIFY(ConfirmShare(anna));
    QTRY_VERIFY_WITH_TIMEOUT(RoomList(boris) && RoomList(boris)->Author == QStringLiteral("Анна"),
                             Wait);
    boris.room->actShareList->trigger();
    QVERIFY(ConfirmShare(boris));
    QTRY_VERIFY_WITH_TIMEOUT(RoomList(anna) && RoomList(anna)->Author == QStringLiteral("Борис"),
                             Wait);
    QVERIFY(RoomList(anna)->ActionMs >
            anna.room->Client()->Lists().Of(QStringLiteral("Анна"))->ActionMs);
    Member chris(AnnaBoard);
    chris.join(FBroker->Port(), QStringLiteral("Крис"), room);
    QTRY_VERIFY_WITH_TIMEOUT(RoomList(chris) && *RoomList(chris) == *RoomList(anna), Wait);
    QCOMPARE(*RoomList(boris), *RoomList(anna));
    QCOMPARE(RoomList(chris)->List.Tabs.size(), std::size_t(1));  // Boris's one tab
}

void TestSharedList::listsThatChangeNothing() {
    // A list that is not one, and one past the bounds, from a program of someone else's: each
    // is refused and counted, and the room's list stays Anna's. A board of 1,001 bosses is not
    // shared: the player is told why, and nothing goes out.
    const QString room = QStringLiteral("bad-lists");
    Member anna(AnnaBoard);
    anna.join(FBroker->Port(), QStringLiteral("Анна"), room);
    QTRY_COMPARE_WITH_TIMEOUT(anna.room->Client()->State(), TClanState::Connected, Wait);
    anna.room->actShareList->trigger();
    QVERIFY(ConfirmShare(anna));
    QTRY_VERIFY(RoomList(anna) != nullptr);
    const TSharedListRecord before = *RoomList(anna);
    const int rejected = anna.room->Client()->RejectedCount();

    const QString evil = QStringLiteral("Злой");
    const std::int64_t later = before.ActionMs + 60000;
    QByteArray bosses;
    for (int i = 0; i < MaxListBosses + 1; ++i)
        bosses += (i ? "," : "") + QByteArray(R"({"name":"B)") + QByteArray::number(i) +
                  R"(","period":60,"x":0,"y":0})";
    const QByteArray tooMany = R"({"at":)" + QByteArray::number(later) + R"(,"clock":)" +
                               QByteArray::number(later) + R"(,"list":{"tabs":[{"bosses":[)" +
                               bosses + R"(],"caption":"T"}]},"v":2})";
    QVERIFY(RawPublish(FBroker->Port(), ListTopic(room, evil), tooMany));
    QVERIFY(RawPublish(FBroker->Port(), ListTopic(room, evil), "{\"v\":2,\"list\":[]}"));
    QTRY_COMPARE_WITH_TIMEOUT(anna.room->Client()->RejectedCount(), rejected + 2, Wait);
    QCOMPARE(*RoomList(anna), before);

    QByteArray huge =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n<tabs>\n<page caption=\"T\">\n";
    for (int i = 0; i < MaxListBosses + 1; ++i)
        huge +=
            "<boss name=\"B" + QByteArray::number(i) + "\" x=\"0\" y=\"0\" deltatime=\"60\"/>\n";
    huge += "</page>\n</tabs>\n</settings>\n";
    anna.window.WriteSettings(huge);
    anna.room->actShareList->trigger();
    auto* problem = anna.form().findChild<QMessageBox*>(QStringLiteral("ShareListProblem"));
    QVERIFY(problem);
    QVERIFY(!problem->text().isEmpty());
    QVERIFY(anna.form().findChild<QMessageBox*>(QStringLiteral("ShareListQuestion")) == nullptr);
    QCOMPARE(*RoomList(anna), before);
}

void TestSharedList::refusedShareIsSaid() {
    // The access list lets Anna share and not Boris: his list never reaches the room, and he is
    // told so.
    TMosquittoBroker broker;
    const QString passwords = broker.File(QStringLiteral("passwords"));
    QVERIFY(RunTool(QStringLiteral("mosquitto_passwd"),
                    {QStringLiteral("-c"), QStringLiteral("-b"), passwords, QStringLiteral("anna"),
                     QStringLiteral("anna-secret")}));
    QVERIFY(RunTool(QStringLiteral("mosquitto_passwd"),
                    {QStringLiteral("-b"), passwords, QStringLiteral("boris"),
                     QStringLiteral("boris-secret")}));
    QVERIFY(broker.WriteFile(QStringLiteral("acl"),
                             QStringLiteral("user anna\n"
                                            "topic read bosstimer/raid/#\n"
                                            "topic readwrite bosstimer/raid/bosses/+/anna\n"
                                            "topic readwrite bosstimer/raid/players/anna\n"
                                            "topic readwrite bosstimer/raid/lists/anna\n"
                                            "user boris\n"
                                            "topic read bosstimer/raid/#\n"
                                            "topic readwrite bosstimer/raid/bosses/+/boris\n"
                                            "topic readwrite bosstimer/raid/players/boris\n")));
    QVERIFY(
        broker.Start(QStringLiteral("listener %PORT% 127.0.0.1\n"
                                    "allow_anonymous false\n"
                                    "password_file %DIR%/passwords\n"
                                    "acl_file %DIR%/acl\n")));
    Member anna(AnnaBoard);
    Member boris(BorisBoard);
    for (auto [member, user] :
         {std::pair{&anna, QStringLiteral("anna")}, std::pair{&boris, QStringLiteral("boris")}}) {
        TClanOptions options;
        options.User = user;
        options.Password = user + QStringLiteral("-secret");
        member->join(broker.Port(), user, QStringLiteral("raid"), options);
    }
    QTRY_COMPARE_WITH_TIMEOUT(anna.room->Client()->State(), TClanState::Connected, Wait);
    QTRY_COMPARE_WITH_TIMEOUT(boris.room->Client()->State(), TClanState::Connected, Wait);
    boris.room->actShareList->trigger();
    QVERIFY(ConfirmShare(boris));
    QTRY_VERIFY2_WITH_TIMEOUT(boris.room->lblRoom->text().endsWith(
                                  QStringLiteral(" · ") + TRoomListDialog::ShareRefusedText()),
                              qPrintable(boris.room->lblRoom->text()), Wait);
    QVERIFY(RoomList(boris) == nullptr);
    QVERIFY(RoomList(anna) == nullptr);
    // Anna may: hers is the room's.
    anna.room->actShareList->trigger();
    QVERIFY(ConfirmShare(anna));
    QTRY_VERIFY_WITH_TIMEOUT(RoomList(boris) && RoomList(boris)->Author == QStringLiteral("anna"),
                             Wait);
    QVERIFY(!anna.room->lblRoom->text().contains(TRoomListDialog::ShareRefusedText()));
}

QTEST_MAIN(TestSharedList)
#include "tst_sharedlist.moc"
