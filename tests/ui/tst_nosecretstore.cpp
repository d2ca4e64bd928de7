// A desktop without a secret store: the window remembers a room on a broker that wants a user
// name and password, and at each start, finding no store to ask, opens the join dialog for
// the password (the rest filled in) instead of joining without it. The password typed there
// gets into the room, and is never written to a file.
#include <QDir>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>

#include "ClanRoom.h"
#include "MosquittoBroker.h"
#include "PrivateBus.h"
#include "WindowFixture.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

const QByteArray Board = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <lamp on="0"/>
  <sound on="0"/>
  <tabs>
    <page caption="Forest">
      <boss name="Orc" x="0" y="0" deltatime="600"/>
    </page>
  </tabs>
</settings>
)";

constexpr int Wait = 30000;
const QString Password = QStringLiteral("anna-Pa55-word");

}  // namespace

class TestNoSecretStore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void dialogAsksAtEachStart();

private:
    // A session bus with no secret service on it, nor any to be started.
    TPrivateBus FBus;
    TMosquittoBroker FBroker;
};

void TestNoSecretStore::initTestCase() {
    QVERIFY(FBus.Start());
    // Before anything in this process meets a session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", FBus.Address.toUtf8());
    QVERIFY(RunTool(QStringLiteral("mosquitto_passwd"),
                    {QStringLiteral("-c"), QStringLiteral("-b"),
                     FBroker.File(QStringLiteral("passwords")), QStringLiteral("anna"), Password}));
    QVERIFY(
        FBroker.Start(QStringLiteral("listener %PORT% 127.0.0.1\n"
                                     "allow_anonymous false\n"
                                     "password_file %DIR%/passwords\n")));
}

void TestNoSecretStore::dialogAsksAtEachStart() {
    TWindowFixture fx;
    fx.CopyAssets();
    fx.WriteSettings(Board);
    const QString broker = QStringLiteral("mqtt://127.0.0.1:%1").arg(FBroker.Port());
    QVERIFY(WriteFile(fx.Path("bosstimer.state"),
                      QStringLiteral(R"({"version":1,"clan":{"broker":"%1","room":"vault",)"
                                     R"("player":"Анна","user":"anna","caFile":"",)"
                                     R"("joined":true}})")
                          .arg(broker)
                          .toUtf8()));

    for (int start = 1; start <= 2; ++start) {
        fx.Open();
        auto room = std::make_unique<TClanRoom>(fx.Form->State(), fx.Form.get());
        fx.Form->AttachRoom(room.get());
        QTRY_VERIFY_WITH_TIMEOUT(room->Dialog() && room->Dialog()->isVisible(), Wait);
        TClanDialog* dialog = room->Dialog();
        QCOMPARE(dialog->edBroker->text(), broker);
        QCOMPARE(dialog->edRoom->text(), QStringLiteral("vault"));
        QCOMPARE(dialog->edPlayer->text(), QStringLiteral("Анна"));
        QCOMPARE(dialog->edUser->text(), QStringLiteral("anna"));
        QCOMPARE(dialog->edPassword->text(), QString());
        QCOMPARE(dialog->focusWidget(), dialog->edPassword);
        QVERIFY(room->Client() == nullptr);  // no try without the password

        QTest::keyClicks(dialog->edPassword, Password);
        dialog->accept();
        QVERIFY(room->Client() != nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(room->Client()->State(), TClanState::Connected, Wait);
        const QJsonObject clan = fx.Form->State().Value(QStringLiteral("clan")).toObject();
        QCOMPARE(clan.value(QStringLiteral("user")).toString(), QStringLiteral("anna"));
        QCOMPARE(clan.value(QStringLiteral("joined")).toBool(), true);

        // Closed: the room first, then the window, as the program does.
        room.reset();
        fx.Close();
        for (const QString& file : FilesIn(fx.Dir.path()))
            QVERIFY2(!ReadFile(fx.Dir.filePath(file)).contains(Password.toUtf8()),
                     qPrintable(file));
    }
}

QTEST_MAIN(TestNoSecretStore)
#include "tst_nosecretstore.moc"
