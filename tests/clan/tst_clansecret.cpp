// The room password in a real Secret Service: a private D-Bus session bus and an unlocked
// GNOME keyring of the test's own; or a session bus with no secret service on it (none can be
// started on demand there either). ctest runs each case in a process
// of its own, for a process keeps the first session bus it meets.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "ClanSecret.h"
#include "MosquittoBroker.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

// Calls f with a callback and waits for the answer on the event loop.
template <class F>
std::optional<TSecretAnswer> Ask(QObject* context, F&& f) {
    std::optional<TSecretAnswer> answer;
    f(context, [&answer](const TSecretAnswer& a) { answer = a; });
    [[maybe_unused]] bool got = QTest::qWaitFor([&] { return answer.has_value(); }, 30000);
    return answer;
}

// A session bus of the test's own on which no service can be started on demand: a name nobody
// owns stays unowned. Its address, empty when it did not start.
QString StartBareBus(QProcess& daemon, const QTemporaryDir& dir) {
    const QString config = dir.filePath(QStringLiteral("bare-bus.conf"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(QStringLiteral(
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration "
                "1.0//EN\"\n \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig>\n  <type>session</type>\n  <listen>unix:dir=%1</listen>\n"
                "  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                "  </policy>\n</busconfig>\n")
                .arg(dir.path())
                .toUtf8());
    f.close();
    daemon.start(FindTool(QStringLiteral("dbus-daemon")),
                 {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                  QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted(10000)) return {};
    while (!daemon.canReadLine())
        if (!daemon.waitForReadyRead(10000)) return {};
    return QString::fromUtf8(daemon.readLine()).trimmed();
}

}  // namespace

class TestClanSecret : public QObject {
    Q_OBJECT
private slots:
    void noSecretService();
    void storeLookupClear();
    void cleanupTestCase();

private:
    QTemporaryDir FHome;
    QProcess FBus;
    QProcess FKeyring;
};

// A desktop session without a secret store: the session bus runs, nothing on it owns the
// Secret Service's name, and none can be started on demand. Every call answers that there is
// no service (not "no password").
void TestClanSecret::noSecretService() {
    const QString address = StartBareBus(FBus, FHome);
    QVERIFY(!address.isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    const TClanSecretKey anna{QStringLiteral("mqtts://h:8883"), QStringLiteral("anna")};
    QObject context;
    auto answer =
        Ask(&context, [&](QObject* c, TSecretCallback done) { LookupClanPassword(anna, c, done); });
    QVERIFY(answer.has_value());
    QVERIFY(!answer->ServiceAvailable);
    QVERIFY(!answer->Password.has_value());
    answer = Ask(&context, [&](QObject* c, TSecretCallback done) {
        StoreClanPassword(anna, QStringLiteral("pw"), c, done);
    });
    QVERIFY(answer.has_value());
    QVERIFY(!answer->ServiceAvailable);
    answer =
        Ask(&context, [&](QObject* c, TSecretCallback done) { ClearClanPassword(anna, c, done); });
    QVERIFY(answer.has_value());
    QVERIFY(!answer->ServiceAvailable);
}

void TestClanSecret::storeLookupClear() {
    // A session bus and a keyring of our own, in a home of our own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), FHome.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), FHome.filePath(QStringLiteral("data")));
    QDir(FHome.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(FHome.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FHome.filePath(QStringLiteral("run")));
    FBus.setProcessEnvironment(env);
    FBus.start(FindTool(QStringLiteral("dbus-daemon")),
               {QStringLiteral("--session"), QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1")});
    QVERIFY(FBus.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(FBus.canReadLine(), 10000);
    const QByteArray address = FBus.readLine().trimmed();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
    FKeyring.setProcessEnvironment(env);
    FKeyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FKeyring.start(FindTool(QStringLiteral("gnome-keyring-daemon")),
                   {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"),
                    QStringLiteral("--unlock")});
    QVERIFY(FKeyring.waitForStarted());
    FKeyring.write("keyring-password");
    FKeyring.closeWriteChannel();
    // Ready once it owns the Secret Service's name on the bus.
    QProcess probe;
    probe.setProcessEnvironment(env);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            probe.start(FindTool(QStringLiteral("dbus-send")),
                        {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                         QStringLiteral("--dest=org.freedesktop.DBus"),
                         QStringLiteral("/org/freedesktop/DBus"),
                         QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                         QStringLiteral("string:org.freedesktop.secrets")});
            probe.waitForFinished(5000);
            return probe.readAll().contains("boolean true");
        }(),
        10000);
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    QObject context;
    const TClanSecretKey anna{QStringLiteral("mqtts://clan.example:8883"), QStringLiteral("anna")};
    const TClanSecretKey other{QStringLiteral("mqtts://clan.example:8883"),
                               QStringLiteral("boris")};
    auto answer = Ask(&context, [&](QObject* c, TSecretCallback done) {
        StoreClanPassword(anna, QStringLiteral("пароль «anna»"), c, done);
    });
    QVERIFY(answer && answer->ServiceAvailable);
    answer =
        Ask(&context, [&](QObject* c, TSecretCallback done) { LookupClanPassword(anna, c, done); });
    QVERIFY(answer && answer->ServiceAvailable);
    QCOMPARE(answer->Password, std::optional<QString>(QStringLiteral("пароль «anna»")));
    answer = Ask(&context,
                 [&](QObject* c, TSecretCallback done) { LookupClanPassword(other, c, done); });
    QVERIFY(answer && answer->ServiceAvailable);
    QVERIFY(!answer->Password.has_value());
    answer =
        Ask(&context, [&](QObject* c, TSecretCallback done) { ClearClanPassword(anna, c, done); });
    QVERIFY(answer && answer->ServiceAvailable);
    answer =
        Ask(&context, [&](QObject* c, TSecretCallback done) { LookupClanPassword(anna, c, done); });
    QVERIFY(answer && !answer->Password.has_value());

    // An answer for a context that is gone goes nowhere.
    bool called = false;
    auto gone = std::make_unique<QObject>();
    LookupClanPassword(anna, gone.get(), [&called](const TSecretAnswer&) { called = true; });
    gone.reset();
    bool after = false;
    LookupClanPassword(anna, &context, [&after](const TSecretAnswer&) { after = true; });
    QTRY_VERIFY_WITH_TIMEOUT(after, 30000);
    QVERIFY(!called);
}

void TestClanSecret::cleanupTestCase() {
    for (QProcess* process : {&FKeyring, &FBus}) {
        if (process->state() == QProcess::NotRunning) continue;
        process->terminate();
        if (!process->waitForFinished(5000)) process->kill();
        process->waitForFinished(5000);
    }
}

QTEST_GUILESS_MAIN(TestClanSecret)
#include "tst_clansecret.moc"
