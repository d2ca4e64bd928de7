// The join dialog's connection test against real Mosquitto brokers started by the test: the
// clan's configuration and access list from docs/mosquitto with TLS and certificates of the
// test's own, a plain broker, a broker frozen mid-answer (SIGSTOP). Each way a member's
// settings go wrong is said in the dialog, in the player's language, with what to do, and the
// dialog stays open at the field to fix; settings that work close it; Cancel during a test
// closes it at once. The test writes nothing into the room a member could see. And every text
// of the dialog fits, Russian and English (the suite runs the fit at 1× and 2×).
#include <sys/types.h>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <csignal>

#include "ClanClient.h"
#include "ClanDialog.h"
#include "Language.h"
#include "ModuleLoader.h"
#include "MosquittoBroker.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

// How long anything that crosses the network may take on a busy machine.
constexpr int Wait = 30000;

const QString Room = QStringLiteral("raid");

QString Docs(const char* name) {
    return QStringLiteral(BOSSTIMER_DOCS_DIR "/mosquitto/") + QLatin1StringView(name);
}

// Every user of the test's brokers has the password "<user>-secret".
QString Password(const QString& user) {
    return user + QStringLiteral("-secret");
}

IClanModule* Module() {
    QString error;
    const auto entry = reinterpret_cast<TClanModuleEntry>(
        LoadModuleEntry(QStringLiteral("bosstimer-clan.so"), ClanModuleSymbol, &error));
    if (!entry) qWarning().noquote() << error;
    return entry ? entry() : nullptr;
}

// A port nothing listens on.
int FreePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Lets a stopped process run again when the test ends, however it ends.
struct TContinueAtEnd {
    qint64 Pid;
    ~TContinueAtEnd() {
        if (Pid > 0) ::kill(static_cast<pid_t>(Pid), SIGCONT);
    }
};

// The texts of the dialog that do not fit: "object «text»: needs N, has M".
QStringList CutTexts(const QWidget* root) {
    QStringList cut;
    const auto check = [&cut](const QWidget* w, const QString& text, int needs, int has) {
        if (text.isEmpty() || !w->isVisible() || needs <= has) return;
        cut << QStringLiteral("%1 «%2»: needs %3, has %4")
                   .arg(w->objectName(), text)
                   .arg(needs)
                   .arg(has);
    };
    for (const QLabel* l : root->findChildren<QLabel*>()) {
        const QString text = QString(l->text()).remove(QLatin1Char('&'));
        const int width = l->contentsRect().width();
        if (!l->wordWrap()) {
            check(l, text, l->fontMetrics().horizontalAdvance(text), width);
            continue;
        }
        // A wrapped text: no word wider than the label, and every line within its height.
        for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            check(l, word, l->fontMetrics().horizontalAdvance(word), width);
        check(l, text, l->heightForWidth(l->width()), l->height());
    }
    for (const QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        const QString text = QString(b->text()).remove(QLatin1Char('&'));
        const int extra = 2 * b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
        check(b, text,
              std::min(b->fontMetrics().horizontalAdvance(text) + extra, b->sizeHint().width()),
              b->width());
    }
    // A placeholder is drawn in the edit's text area, with 2 pixels to each side (QLineEdit's
    // own margin), and cut with an ellipsis where it does not fit.
    for (const QLineEdit* e : root->findChildren<QLineEdit*>()) {
        QStyleOptionFrame option;
        option.initFrom(e);
        option.lineWidth = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, e);
        const QRect area = e->style()->subElementRect(QStyle::SE_LineEditContents, &option, e);
        const QMargins margins = e->textMargins();
        check(e, e->placeholderText(), e->fontMetrics().horizontalAdvance(e->placeholderText()),
              area.width() - margins.left() - margins.right() - 2 * 2);
    }
    return cut;
}

// Lets the dialog's layout follow its new texts.
void Settle(QWidget* w) {
    QCoreApplication::processEvents();
    w->layout()->activate();
    QCoreApplication::processEvents();
}

enum class TTarget { Clan, Plain, Frozen };

}  // namespace

Q_DECLARE_METATYPE(TTarget)

class TestClanDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void failureSaidInTheDialog_data();
    void failureSaidInTheDialog();
    void workingSettingsClose();
    void cancelDuringTestClosesAtOnce();
    void noticeAtTheTop();
    void everyTextFits_data();
    void everyTextFits();

private:
    TClanOptions Settings(const QString& user) const;
    std::unique_ptr<TClanDialog> Dialog(const TClanOptions& options) const;
    // Who is online and the board, as a member in the room sees them.
    static QString RoomView(const TClanClient& member);

    QTemporaryDir FCredentials;
    TMosquittoBroker FClan;    // the clan's broker as docs/mosquitto sets it up
    TMosquittoBroker FPlain;   // no TLS, anyone in
    TMosquittoBroker FFrozen;  // the clan's set-up, stopped while the test runs
    IClanModule* FModule = nullptr;
};

void TestClanDialog::initTestCase() {
    if (FindTool(QStringLiteral("mosquitto")).isEmpty())
        QFAIL("mosquitto is not installed (scripts/install-deps installs it)");
    FModule = Module();
    QVERIFY(FModule);
    QVERIFY(MakeCertificates(FCredentials.path()));
    const QString passwords = FCredentials.filePath(QStringLiteral("passwords"));
    bool first = true;
    for (const QString& user :
         {QStringLiteral("anna"), QStringLiteral("boris"), QStringLiteral("chris")}) {
        QStringList arguments{QStringLiteral("-b"), passwords, user, Password(user)};
        if (std::exchange(first, false)) arguments.prepend(QStringLiteral("-c"));
        QVERIFY(RunTool(QStringLiteral("mosquitto_passwd"), arguments));
    }
    QFile junk(FCredentials.filePath(QStringLiteral("notes.txt")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("the clan meets on Thursdays\n");
    junk.close();
    for (TMosquittoBroker* broker : {&FClan, &FFrozen}) {
        for (const char* name : {"server.crt", "server.key", "passwords"})
            QVERIFY(QFile::copy(FCredentials.filePath(QLatin1StringView(name)),
                                broker->File(QLatin1StringView(name))));
        QVERIFY(
            broker->Start(ClanConfigFromDocs(Docs("bosstimer-clan.conf"), Docs("acl.example"))));
    }
    QVERIFY(FPlain.Start(PlainConfig()));
}

void TestClanDialog::cleanupTestCase() {
    if (FFrozen.Pid() > 0) ::kill(static_cast<pid_t>(FFrozen.Pid()), SIGCONT);
}

TClanOptions TestClanDialog::Settings(const QString& user) const {
    TClanOptions options;
    options.Broker = QStringLiteral("mqtts://127.0.0.1:%1").arg(FClan.Port());
    options.Room = Room;
    options.User = user;
    options.Player = user;
    options.Password = Password(user);
    options.CaFile = FCredentials.filePath(QStringLiteral("ca.crt"));
    return options;
}

std::unique_ptr<TClanDialog> TestClanDialog::Dialog(const TClanOptions& options) const {
    auto dialog = std::make_unique<TClanDialog>(options);
    dialog->SetModule([module = FModule] { return module; });
    dialog->show();
    return dialog;
}

QString TestClanDialog::RoomView(const TClanClient& member) {
    QStringList lines{member.OnlinePlayers().join(u',')};
    for (const auto& [key, event] : member.Board().Winners())
        lines << QStringLiteral("%1.%2 %3 by %4")
                     .arg(QString::fromStdString(key.Page), QString::fromStdString(key.Name))
                     .arg(event.KillMs)
                     .arg(event.Author);
    return lines.join(u'\n');
}

void TestClanDialog::failureSaidInTheDialog_data() {
    QTest::addColumn<TTarget>("target");
    QTest::addColumn<QString>("broker");  // %1: the target's port; empty: as the target has it
    QTest::addColumn<QString>("room");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("caFile");  // in the test's credentials; empty: the system's
    QTest::addColumn<QString>("says");    // how the message starts
    QTest::addColumn<QString>("field");   // where the focus goes to fix it

    const QString anna = QStringLiteral("anna");
    const QString annas = Password(anna);
    const QString ca = QStringLiteral("ca.crt");
    const QString tls = QStringLiteral("mqtts://127.0.0.1:%1");
    QTest::newRow("no such host")
        << TTarget::Clan << "mqtts://bosstimer-test.invalid:%1" << Room << anna << annas << ca
        << "Хост «bosstimer-test.invalid» не найден. Проверьте имя брокера в адресе."
        << "edBroker";
    QTest::newRow("nothing listening")
        << TTarget::Clan << QStringLiteral("mqtts://127.0.0.1:%1").arg(FreePort()) << Room << anna
        << annas << ca << "На 127.0.0.1 порт "
        << "edBroker";
    QTest::newRow("the authority unknown")
        << TTarget::Clan << tls << Room << anna << annas << ""
        << "Сертификат брокера подписан неизвестным центром сертификации. Укажите в поле "
           "«Центр сертификации» файл ca.crt от администратора клана."
        << "edCaFile";
    QTest::newRow("another authority")
        << TTarget::Clan << tls << Room << anna << annas << "other-ca.crt"
        << "Сертификат брокера подписан не тем центром сертификации"
        << "edCaFile";
    QTest::newRow("not a certificate")
        << TTarget::Clan << tls << Room << anna << annas << "notes.txt"
        << "В файле «"
        << "edCaFile";
    // The certificate names 127.0.0.1, which "localhost" also reaches.
    QTest::newRow("the host name not in the certificate")
        << TTarget::Clan << "mqtts://localhost:%1" << Room << anna << annas << ca
        << "Сертификат брокера выдан не для «localhost»."
        << "edBroker";
    QTest::newRow("wrong password") << TTarget::Clan << tls << Room << anna << "secret" << ca
                                    << "Брокер не принял имя пользователя «anna» или пароль."
                                    << "edPassword";
    QTest::newRow("unknown user") << TTarget::Clan << tls << Room << "nobody"
                                  << "secret" << ca
                                  << "Брокер не принял имя пользователя «nobody» или пароль."
                                  << "edPassword";
    QTest::newRow("no user name") << TTarget::Clan << tls << Room << ""
                                  << "" << ca
                                  << "Брокер пускает только по имени пользователя и паролю."
                                  << "edUser";
    QTest::newRow("the room in another case")
        << TTarget::Clan << tls << "Raid" << anna << annas << ca
        << "Брокер не пускает пользователя «anna» в комнату «Raid». Название комнаты пишется "
           "точно как у администратора"
        << "edRoom";
    QTest::newRow("another clan's room")
        << TTarget::Clan << tls << "other" << anna << annas << ca
        << "Брокер не пускает пользователя «anna» в комнату «other»."
        << "edRoom";
    QTest::newRow("a TLS port without TLS")
        << TTarget::Clan << "mqtt://127.0.0.1:%1" << Room << anna << annas << ""
        << "Брокер закрыл соединение, не ответив. Если этот порт ждёт TLS, напишите адрес с "
           "mqtts://."
        << "edBroker";
    QTest::newRow("a plain port with TLS")
        << TTarget::Plain << tls << Room << anna << annas << ca
        << "Брокер оборвал соединение, не начав TLS: похоже, на этом порту он работает без TLS."
        << "edBroker";
    QTest::newRow("a broker that never answers")
        << TTarget::Frozen << tls << Room << anna << annas << ca << "Брокер не ответил за 2 с."
        << "edBroker";
}

void TestClanDialog::failureSaidInTheDialog() {
    QFETCH(TTarget, target);
    QFETCH(QString, broker);
    QFETCH(QString, room);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, caFile);
    QFETCH(QString, says);
    QFETCH(QString, field);
    const TMosquittoBroker& to = target == TTarget::Plain    ? FPlain
                                 : target == TTarget::Frozen ? FFrozen
                                                             : FClan;
    TClanOptions options;
    options.Broker = broker.contains(QLatin1StringView("%1")) ? broker.arg(to.Port()) : broker;
    options.Room = room;
    options.User = user;
    options.Password = password;
    options.Player = QStringLiteral("Анна");
    options.CaFile = caFile.isEmpty() ? QString() : FCredentials.filePath(caFile);
    TContinueAtEnd frozen{0};
    if (target == TTarget::Frozen) {
        QCOMPARE(::kill(static_cast<pid_t>(FFrozen.Pid()), SIGSTOP), 0);
        frozen.Pid = FFrozen.Pid();
    }

    auto dialog = Dialog(options);
    dialog->SetProbeTimeout(2000);
    QSignalSpy finished(dialog.get(), &TClanDialog::TestFinished);
    dialog->accept();
    QVERIFY(dialog->Testing());
    QVERIFY(dialog->lblTesting->isVisible());
    QVERIFY(!dialog->btnOk->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, Wait);

    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QVERIFY(!dialog->lblTesting->isVisible());
    QVERIFY(dialog->btnOk->isEnabled());
    QVERIFY(dialog->lblError->isVisible());
    const QString text = dialog->lblError->text();
    QVERIFY2(text.startsWith(says),
             qPrintable(text + QStringLiteral("\n") + dialog->lblError->toolTip()));
    // The technical words stay out of the message.
    for (const char* english : {"OpenSSL", "error:", "verify", "certificate", "CONNACK"})
        QVERIFY2(!text.contains(QLatin1StringView(english)), qPrintable(text));
    QCOMPARE(dialog->focusWidget()->objectName(), field);
}

// Settings that work close the dialog, for a member's first visit to the room (the broker holds
// no flag of it yet) and for a later one, and a member in the room sees nothing of either test:
// the same board, the same players online.
void TestClanDialog::workingSettingsClose() {
    TClanOptions boris = Settings(QStringLiteral("boris"));
    boris.FirstRetryMs = 100;
    boris.MaxRetryMs = 400;
    TClanClient member(boris);
    member.Start();
    QTRY_COMPARE_WITH_TIMEOUT(member.State(), TClanState::Connected, Wait);
    member.Record(TClanKey{"Поле", "Орк", 0}, TClanAction::Kill,
                  QDateTime::currentMSecsSinceEpoch() - 60000);
    QTRY_COMPARE_WITH_TIMEOUT(member.PendingCount(), 0, Wait);
    const QString before = RoomView(member);

    for (const char* visit : {"first visit", "later visit"}) {
        auto dialog = Dialog(Settings(QStringLiteral("anna")));
        QSignalSpy finished(dialog.get(), &TClanDialog::TestFinished);
        dialog->accept();
        QVERIFY(dialog->Testing());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, Wait);
        QVERIFY2(!dialog->isVisible(), qPrintable(QLatin1StringView(visit) + QStringLiteral(": ") +
                                                  dialog->lblError->text()));
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(dialog->Options().Player, QStringLiteral("anna"));
    }
    // Anything the tests wrote came to the member before this later action of its own.
    member.Record(TClanKey{"Поле", "Волк", 0}, TClanAction::Stop, 0);
    QTRY_COMPARE_WITH_TIMEOUT(member.PendingCount(), 0, Wait);
    QTRY_COMPARE_WITH_TIMEOUT(member.Board().Winners().size(), std::size_t(2), Wait);
    QStringList lines = RoomView(member).split(u'\n');
    lines.removeIf(
        [](const QString& line) { return line.startsWith(QStringLiteral("Поле.Волк")); });
    QCOMPARE(lines.join(u'\n'), before);
}

// Cancel while the broker is silent: the dialog closes at once, within the click.
void TestClanDialog::cancelDuringTestClosesAtOnce() {
    QCOMPARE(::kill(static_cast<pid_t>(FFrozen.Pid()), SIGSTOP), 0);
    TContinueAtEnd frozen{FFrozen.Pid()};
    TClanOptions options = Settings(QStringLiteral("anna"));
    options.Broker = QStringLiteral("mqtts://127.0.0.1:%1").arg(FFrozen.Port());
    auto dialog = Dialog(options);
    QSignalSpy finished(dialog.get(), &TClanDialog::TestFinished);
    dialog->accept();
    QVERIFY(dialog->Testing());
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel),
                      Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QVERIFY(!dialog->Testing());
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 0);
}

void TestClanDialog::noticeAtTheTop() {
    auto dialog = Dialog(Settings(QStringLiteral("anna")));
    QVERIFY(!dialog->lblNotice->isVisible());
    dialog->SetNotice(QStringLiteral("Брокер не принял пароль: введите его снова."));
    QVERIFY(dialog->lblNotice->isVisible());
    QVERIFY(dialog->lblNotice->geometry().bottom() < dialog->edBroker->geometry().top());
    dialog->SetNotice(QString());
    QVERIFY(!dialog->lblNotice->isVisible());
}

void TestClanDialog::everyTextFits_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("userLabel");
    QTest::newRow("Russian") << QString() << QStringLiteral("Пользователь:");
    QTest::newRow("English") << QStringLiteral("en") << QStringLiteral("User name:");
}

// The dialog with its notice, the warning about a password without TLS, the test running, and
// each message a failed test shows.
void TestClanDialog::everyTextFits() {
    QFETCH(QString, language);
    QFETCH(QString, userLabel);
    InstallTranslators(language);
    TClanOptions options = Settings(QStringLiteral("anna"));
    options.Broker = QStringLiteral("mqtt://clan.example.org:1883");
    auto dialog = std::make_unique<TClanDialog>(options);
    dialog->SetNotice(dialog->FailureText({TProbeFailure::BadLogin, {}, 5}, options));
    dialog->show();
    Settle(dialog.get());
    QVERIFY(dialog->lblPlainWarning->isVisible());
    const auto* form = dialog->findChild<QFormLayout*>();
    QVERIFY(form);
    QCOMPARE(qobject_cast<QLabel*>(form->labelForField(dialog->edUser))->text(), userLabel);
    QStringList cut = CutTexts(dialog.get());

    dialog->lblTesting->show();
    for (int failure = int(TProbeFailure::BadOptions); failure <= int(TProbeFailure::Internal);
         ++failure) {
        for (const QString& caFile : {QString(), options.CaFile}) {
            dialog->edCaFile->setText(caFile);
            const TProbeResult result{static_cast<TProbeFailure>(failure), QStringLiteral("detail"),
                                      135};
            dialog->ShowFailure(result);
            QCOMPARE(dialog->lblError->text(), dialog->FailureText(result, dialog->Options()));
            QVERIFY2(!dialog->lblError->text().isEmpty(), qPrintable(QString::number(failure)));
            Settle(dialog.get());
            cut << CutTexts(dialog.get());
        }
    }
    InstallTranslators(QString());
    cut.removeDuplicates();
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestClanDialog)
#include "tst_clandialog.moc"
