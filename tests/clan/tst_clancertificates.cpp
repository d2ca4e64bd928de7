// docs/mosquitto/make-clan-certificates, the clan's own certificate authority made by copy and
// paste: its certificates, served by a real Mosquitto with the clan configuration of
// docs/mosquitto, let the program's room client into a room when the member types a name the
// certificate was made for, and keep it out (the certificate refused) for any other name. A
// second run keeps the authority, so members keep their ca.crt. Bad input is refused with a
// clear word and nothing made.
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <memory>

#include "ClanClient.h"
#include "ClanProbe.h"
#include "MosquittoBroker.h"
#include "TestSupport.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

// How long anything that crosses the network may take on a busy machine.
constexpr int Wait = 30000;

QString Docs(const char* name) {
    return QStringLiteral(BOSSTIMER_DOCS_DIR "/mosquitto/") + QLatin1StringView(name);
}

struct TScriptRun {
    int ExitCode = -1;
    QString Output;
    QString Errors;
};

// The script as an admin runs it, in dir.
TScriptRun MakeCertificates(const QString& dir, const QStringList& arguments) {
    QProcess script;
    script.setWorkingDirectory(dir);
    script.start(QStringLiteral("bash"), QStringList{Docs("make-clan-certificates")} + arguments);
    TScriptRun run;
    if (!script.waitForFinished(60000) || script.exitStatus() != QProcess::NormalExit) return run;
    run.ExitCode = script.exitCode();
    run.Output = QString::fromUtf8(script.readAllStandardOutput());
    run.Errors = QString::fromUtf8(script.readAllStandardError());
    return run;
}

QString OpenSslText(const QString& certificate) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("x509"), QStringLiteral("-in"), certificate,
                   QStringLiteral("-noout"), QStringLiteral("-text")});
    openssl.waitForFinished(30000);
    return QString::fromUtf8(openssl.readAllStandardOutput());
}

QFile::Permissions Mode(const QString& path) {
    return QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

}  // namespace

class TestClanCertificates : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void servedCertificate_data();
    void servedCertificate();
    void filesForTheAdmin();
    void againKeepsTheAuthority();
    void badInput_data();
    void badInput();

private:
    // A broker with the clan configuration of docs/mosquitto serving the certificate in dir.
    std::unique_ptr<TMosquittoBroker> Broker(const QString& dir) const;
    // Anna's room client for the broker at this host, trusting the authority in caFile.
    static std::unique_ptr<TClanClient> Member(const QString& host, int port,
                                               const QString& caFile);
    // The join dialog's test of the same settings.
    static TProbeResult Probe(const QString& host, int port, const QString& caFile);

    QTemporaryDir FPasswords;
};

void TestClanCertificates::initTestCase() {
    if (FindTool(QStringLiteral("mosquitto")).isEmpty())
        QFAIL("mosquitto is not installed (scripts/install-deps installs it)");
    if (FindTool(QStringLiteral("openssl")).isEmpty())
        QFAIL("openssl is not installed (scripts/install-deps installs it)");
    QVERIFY(RunTool(QStringLiteral("mosquitto_passwd"),
                    {QStringLiteral("-c"), QStringLiteral("-b"),
                     FPasswords.filePath(QStringLiteral("passwords")), QStringLiteral("anna"),
                     QStringLiteral("anna-secret")}));
}

std::unique_ptr<TMosquittoBroker> TestClanCertificates::Broker(const QString& dir) const {
    auto broker = std::make_unique<TMosquittoBroker>();
    for (const char* name : {"server.crt", "server.key"})
        if (!QFile::copy(dir + u'/' + QLatin1StringView(name),
                         broker->File(QLatin1StringView(name))))
            return nullptr;
    if (!QFile::copy(FPasswords.filePath(QStringLiteral("passwords")),
                     broker->File(QStringLiteral("passwords"))) ||
        !broker->Start(ClanConfigFromDocs(Docs("bosstimer-clan.conf"), Docs("acl.example"))))
        return nullptr;
    return broker;
}

std::unique_ptr<TClanClient> TestClanCertificates::Member(const QString& host, int port,
                                                          const QString& caFile) {
    TClanOptions options;
    options.Broker = QStringLiteral("mqtts://%1:%2").arg(host).arg(port);
    options.Room = QStringLiteral("raid");
    options.Player = QStringLiteral("Анна");
    options.User = QStringLiteral("anna");
    options.Password = QStringLiteral("anna-secret");
    options.CaFile = caFile;
    options.FirstRetryMs = 100;
    options.MaxRetryMs = 400;
    auto client = std::make_unique<TClanClient>(options);
    client->Start();
    return client;
}

TProbeResult TestClanCertificates::Probe(const QString& host, int port, const QString& caFile) {
    TClanOptions options;
    options.Broker = QStringLiteral("mqtts://%1:%2").arg(host).arg(port);
    options.Room = QStringLiteral("raid");
    options.Player = QStringLiteral("anna");
    options.User = QStringLiteral("anna");
    options.Password = QStringLiteral("anna-secret");
    options.CaFile = caFile;
    std::optional<TProbeResult> answer;
    const auto probe =
        StartClanProbe(options, Wait, [&answer](const TProbeResult& result) { answer = result; });
    if (!QTest::qWaitFor([&answer] { return answer.has_value(); }, Wait + 1000))
        return {TProbeFailure::Internal, QStringLiteral("no answer")};
    return *answer;
}

void TestClanCertificates::servedCertificate_data() {
    QTest::addColumn<QStringList>("names");  // what the certificate is made for
    QTest::addColumn<QString>("host");       // what the member types
    QTest::addColumn<bool>("accepted");
    QTest::newRow("an IP address")
        << QStringList{QStringLiteral("127.0.0.1")} << "127.0.0.1" << true;
    QTest::newRow("a host name") << QStringList{QStringLiteral("localhost")} << "localhost" << true;
    QTest::newRow("one of several names")
        << QStringList{QStringLiteral("clan.example.org"), QStringLiteral("localhost"),
                       QStringLiteral("127.0.0.1")}
        << "localhost" << true;
    QTest::newRow("made for another name")
        << QStringList{QStringLiteral("clan.example.org")} << "127.0.0.1" << false;
    QTest::newRow("made for another address")
        << QStringList{QStringLiteral("127.0.0.2")} << "127.0.0.1" << false;
    QTest::newRow("an address typed, a host name in it")
        << QStringList{QStringLiteral("localhost")} << "127.0.0.1" << false;
}

void TestClanCertificates::servedCertificate() {
    QFETCH(QStringList, names);
    QFETCH(QString, host);
    QFETCH(bool, accepted);
    QTemporaryDir admin;
    const TScriptRun run = MakeCertificates(admin.path(), names);
    QVERIFY2(run.ExitCode == 0, qPrintable(run.Output + run.Errors));
    const QString dir = admin.filePath(QStringLiteral("clan-certificates"));
    const auto broker = Broker(dir);
    QVERIFY(broker);
    const QString caFile = dir + QStringLiteral("/ca.crt");

    auto member = Member(host, broker->Port(), caFile);
    if (accepted) {
        QTRY_COMPARE_WITH_TIMEOUT(member->State(), TClanState::Connected, Wait);
        QCOMPARE(Probe(host, broker->Port(), caFile), TProbeResult{});
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(member->Problem().Reason, TClanReason::TlsFailed, Wait);
        QVERIFY(member->State() != TClanState::Connected);
        QCOMPARE(Probe(host, broker->Port(), caFile).Failure, TProbeFailure::HostNameMismatch);
    }
}

// What the admin is told and gets: the authority for the members, the broker's certificate
// for a server and nothing else, the private keys readable by their owner only.
void TestClanCertificates::filesForTheAdmin() {
    QTemporaryDir admin;
    const TScriptRun run = MakeCertificates(
        admin.path(), {QStringLiteral("--dir"), QStringLiteral("keys"),
                       QStringLiteral("clan.example.org"), QStringLiteral("203.0.113.7")});
    QVERIFY2(run.ExitCode == 0, qPrintable(run.Output + run.Errors));
    const QString dir = admin.filePath(QStringLiteral("keys"));
    const QStringList made = QDir(dir).entryList(QDir::Files, QDir::Name);
    QCOMPARE(made, (QStringList{QStringLiteral("ca.crt"), QStringLiteral("ca.key"),
                                QStringLiteral("server.crt"), QStringLiteral("server.key")}));
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    const QFile::Permissions everyone = owner | QFile::ReadGroup | QFile::ReadOther;
    QCOMPARE(Mode(dir + QStringLiteral("/ca.key")), owner);
    QCOMPARE(Mode(dir + QStringLiteral("/server.key")), owner);
    QCOMPARE(Mode(dir + QStringLiteral("/ca.crt")), everyone);
    QCOMPARE(Mode(dir + QStringLiteral("/server.crt")), everyone);

    const QString server = OpenSslText(dir + QStringLiteral("/server.crt"));
    for (const char* part : {"DNS:clan.example.org, IP Address:203.0.113.7", "CA:FALSE",
                             "TLS Web Server Authentication"})
        QVERIFY2(server.contains(QLatin1StringView(part)), qPrintable(server));
    QVERIFY(OpenSslText(dir + QStringLiteral("/ca.crt")).contains(QStringLiteral("CA:TRUE")));

    for (const char* said :
         {"ca.crt      the clan's certificate authority. Give this file to every member",
          "KEEP IT SAFE", "/etc/mosquitto/bosstimer/server.crt",
          "/etc/mosquitto/bosstimer/server.key", "systemctl reload mosquitto"})
        QVERIFY2(run.Output.contains(QLatin1StringView(said)), qPrintable(run.Output));
    // The authority's key is never among what goes to the broker.
    QVERIFY(!run.Output.contains(QStringLiteral("ca.key /etc")));
}

// Another name (or a certificate about to run out) later: the authority stays, and a member
// with the first ca.crt gets in with the new certificate.
void TestClanCertificates::againKeepsTheAuthority() {
    QTemporaryDir admin;
    const QString dir = admin.filePath(QStringLiteral("clan-certificates"));
    TScriptRun run = MakeCertificates(admin.path(), {QStringLiteral("clan.example.org")});
    QVERIFY2(run.ExitCode == 0, qPrintable(run.Output + run.Errors));
    const QString membersCa = admin.filePath(QStringLiteral("members-ca.crt"));
    QVERIFY(QFile::copy(dir + QStringLiteral("/ca.crt"), membersCa));
    const QByteArray authorityKey = ReadFile(dir + QStringLiteral("/ca.key"));
    const QByteArray firstServer = ReadFile(dir + QStringLiteral("/server.crt"));

    run = MakeCertificates(admin.path(), {QStringLiteral("127.0.0.1")});
    QVERIFY2(run.ExitCode == 0, qPrintable(run.Output + run.Errors));
    QVERIFY2(run.Output.contains(QStringLiteral("members keep the ca.crt they have")),
             qPrintable(run.Output));
    QCOMPARE(ReadFile(dir + QStringLiteral("/ca.crt")), ReadFile(membersCa));
    QCOMPARE(ReadFile(dir + QStringLiteral("/ca.key")), authorityKey);
    QVERIFY(ReadFile(dir + QStringLiteral("/server.crt")) != firstServer);

    const auto broker = Broker(dir);
    QVERIFY(broker);
    auto member = Member(QStringLiteral("127.0.0.1"), broker->Port(), membersCa);
    QTRY_COMPARE_WITH_TIMEOUT(member->State(), TClanState::Connected, Wait);
}

void TestClanCertificates::badInput_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");
    QTest::newRow("no name") << QStringList{} << "no host name or IP address given";
    QTest::newRow("a name with a space")
        << QStringList{QStringLiteral("clan example")}
        << "'clan example' is neither a host name (letters, digits, '-' and '.') nor an IP "
           "address";
    QTest::newRow("a URL instead of a name")
        << QStringList{QStringLiteral("mqtts://clan.example.org:8883")} << "is neither";
    QTest::newRow("days that are no number")
        << QStringList{QStringLiteral("--days"), QStringLiteral("soon"),
                       QStringLiteral("clan.example.org")}
        << "--days: a whole number of days, not 'soon'";
    QTest::newRow("an unknown option")
        << QStringList{QStringLiteral("--force"), QStringLiteral("clan.example.org")}
        << "unknown option: --force";
}

void TestClanCertificates::badInput() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    QTemporaryDir admin;
    const TScriptRun run = MakeCertificates(admin.path(), arguments);
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.Errors.contains(QStringLiteral("make-clan-certificates: ") + says) ||
                 run.Errors.contains(says),
             qPrintable(run.Errors));
    QVERIFY(QDir(admin.path()).isEmpty());
}

QTEST_GUILESS_MAIN(TestClanCertificates)
#include "tst_clancertificates.moc"
