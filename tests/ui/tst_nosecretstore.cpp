// A desktop without a secret store: the window remembers a room on a broker that wants a user
// name and password, and at each start, finding no store to ask, opens the join dialog for
// the password (the rest filled in) instead of joining without it. The password typed there
// gets into the room, and is never written to a file.
#include <QDir>
#include <QJsonObject>
#include <QLabel>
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
    void cancelAtStartLeavesTheRoom();
    void refusedPasswordIsAskedForAgain();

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
        // The others see the user name: the player's own name is for a broker without them.
        QCOMPARE(dialog->edPlayer->text(), start == 1 ? QStringLiteral("Анна") : QString());
        QVERIFY(!dialog->edPlayer->isEnabled());
        QCOMPARE(dialog->edUser->text(), QStringLiteral("anna"));
        QCOMPARE(dialog->edPassword->text(), QString());
        QCOMPARE(dialog->focusWidget(), dialog->edPassword);
        QVERIFY(room->Client() == nullptr);  // no try without the password
        // It says why it asks.
        QVERIFY(dialog->lblNotice->isVisibleTo(dialog));
        QCOMPARE(dialog->lblNotice->text(),
                 QStringLiteral("Пароль для комнаты «vault» не сохранён: введите его, чтобы "
                                "вернуться в комнату."));

        QTest::keyClicks(dialog->edPassword, Password);
        dialog->accept();
        QTRY_VERIFY_WITH_TIMEOUT(room->Client() != nullptr, Wait);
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

// At a start, the player cancels the question: not in the room, the panel says why, and the
// next start does not ask again.
void TestNoSecretStore::cancelAtStartLeavesTheRoom() {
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
    fx.Open();
    auto room = std::make_unique<TClanRoom>(fx.Form->State(), fx.Form.get());
    fx.Form->AttachRoom(room.get());
    QTRY_VERIFY_WITH_TIMEOUT(room->Dialog() && room->Dialog()->isVisible(), Wait);
    QTest::keyClick(room->Dialog(), Qt::Key_Escape);
    QTRY_VERIFY(room->Dialog() == nullptr);
    QVERIFY(room->Client() == nullptr);
    QVERIFY(room->lblRoom->isVisibleTo(fx.Form.get()));
    QCOMPARE(room->lblRoom->text(), QStringLiteral("не в комнате (пароль не введён)"));
    const QJsonObject clan = fx.Form->State().Value(QStringLiteral("clan")).toObject();
    QCOMPARE(clan.value(QStringLiteral("joined")).toBool(), false);
    QCOMPARE(clan.value(QStringLiteral("room")).toString(), QStringLiteral("vault"));
}

// A password the broker refuses is not tried again: the dialog opens once, says so, and waits
// for the player.
void TestNoSecretStore::refusedPasswordIsAskedForAgain() {
    TWindowFixture fx;
    fx.CopyAssets();
    fx.WriteSettings(Board);
    fx.Open();
    auto room = std::make_unique<TClanRoom>(fx.Form->State(), fx.Form.get());
    fx.Form->AttachRoom(room.get());
    TClanOptions options;
    options.Broker = QStringLiteral("mqtt://127.0.0.1:%1").arg(FBroker.Port());
    options.Room = QStringLiteral("vault");
    options.User = QStringLiteral("anna");
    options.Player = options.User;
    options.Password = QStringLiteral("wrong");
    room->Join(options);
    QTRY_VERIFY2_WITH_TIMEOUT(room->Dialog() && room->Dialog()->isVisible(),
                              qPrintable(room->lblRoom->text()), Wait);
    TClanDialog* dialog = room->Dialog();
    QCOMPARE(dialog->lblNotice->text(),
             QStringLiteral("Брокер не принял пользователя или пароль. Проверьте их и войдите "
                            "снова."));
    QCOMPARE(dialog->edPassword->text(), QString());
    QCOMPARE(dialog->edUser->text(), QStringLiteral("anna"));
    QCOMPARE(room->Client()->State(), TClanState::Offline);
    QTest::keyClicks(dialog->edPassword, Password);
    dialog->accept();
    QTRY_COMPARE_WITH_TIMEOUT(room->Client() ? room->Client()->State() : TClanState::Offline,
                              TClanState::Connected, Wait);
    QTRY_VERIFY(room->Dialog() == nullptr);
}

QTEST_MAIN(TestNoSecretStore)
#include "tst_nosecretstore.moc"
