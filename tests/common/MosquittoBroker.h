#pragma once
// A real Mosquitto broker for one test: on 127.0.0.1 and a free port, its files in a
// temporary folder, stopped (and started again on the same port) when the test says, ended
// with the test. Its configuration is written by the test, taken from docs/mosquitto
// (ConfigFromDocs), or Debian's stock mosquitto.conf with its paths moved into the broker's
// folder (DebianStockConfig) and the test's files in %DIR%/conf.d.
#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>

namespace bosstimer::test {

inline QString FindTool(const QString& name) {
    return QStandardPaths::findExecutable(
        name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
               QStringLiteral("/usr/local/sbin"), QStringLiteral("/usr/local/bin")});
}

// Runs a tool to its end; false (with its output in the test log) when it fails.
inline bool RunTool(const QString& tool, const QStringList& arguments,
                    const QString& workDir = {}) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workDir.isEmpty()) process.setWorkingDirectory(workDir);
    process.start(FindTool(tool), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning().noquote() << tool << arguments.join(u' ')
                             << "failed:" << QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

class TMosquittoBroker {
public:
    TMosquittoBroker() { FPort = FreePort(); }
    ~TMosquittoBroker() { Stop(); }

    int Port() const { return FPort; }
    QString Dir() const { return FDir.path(); }
    QString File(const QString& name) const { return FDir.filePath(name); }
    // The broker's process id while it runs (to stop and continue it by signal); 0 when not.
    qint64 Pid() const { return FProcess ? FProcess->processId() : 0; }

    // Starts the broker with this configuration; "%PORT%" and "%DIR%" in it are replaced.
    // The listener line comes from the configuration itself.
    bool Start(QString config) {
        // A broker started as root would drop to another user who cannot read our files.
        if (::getuid() == 0) config.prepend(QStringLiteral("user root\n"));
        return WriteFile(QStringLiteral("mosquitto.conf"), config) && Restart();
    }

    // Writes a file into the broker's folder (a configuration file it includes, say), making
    // the folders on its way; "%PORT%" and "%DIR%" in the text are replaced as in Start.
    bool WriteFile(const QString& name, QString text) const {
        text.replace(QStringLiteral("%PORT%"), QString::number(FPort));
        text.replace(QStringLiteral("%DIR%"), FDir.path());
        const QString path = File(name);
        if (!QDir().mkpath(QFileInfo(path).path())) return false;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        return file.write(text.toUtf8()) == text.toUtf8().size();
    }

    // What the broker wrote to its log file (a configuration with "log_dest file
    // %DIR%/mosquitto.log"); empty without one.
    QString Log() const {
        QFile file(File(QStringLiteral("mosquitto.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Starts the broker again with the configuration it had.
    bool Restart() {
        Stop();
        FProcess = std::make_unique<QProcess>();
        FProcess->setProcessChannelMode(QProcess::MergedChannels);
        FProcess->start(FindTool(QStringLiteral("mosquitto")),
                        {QStringLiteral("-c"), File(QStringLiteral("mosquitto.conf"))});
        if (!FProcess->waitForStarted(10000)) return false;
        // Ready once it takes connections.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (FProcess->state() != QProcess::Running) break;
            QTcpSocket socket;
            socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(FPort));
            if (socket.waitForConnected(200)) return true;
            FProcess->waitForReadyRead(50);
        }
        qWarning().noquote() << "mosquitto did not start:"
                             << QString::fromLocal8Bit(FProcess->readAll()) << Log();
        return false;
    }

    // Ends the broker as a crash or a power cut would: nothing is saved on the way out, so it
    // starts again with what it last saved by itself.
    void Crash() {
        if (!FProcess) return;
        FProcess->kill();
        FProcess->waitForFinished(5000);
        FProcess.reset();
    }

    // Stops the broker as an administrator would (it saves its retained messages).
    void Stop() {
        if (!FProcess) return;
        FProcess->terminate();
        if (!FProcess->waitForFinished(10000)) {
            FProcess->kill();
            FProcess->waitForFinished(5000);
        }
        FProcess.reset();
    }

private:
    static int FreePort() {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }

    QTemporaryDir FDir;
    int FPort = 0;
    std::unique_ptr<QProcess> FProcess;
};

// A plain broker anyone may use, keeping retained messages across restarts.
inline QString PlainConfig() {
    return QStringLiteral(
        "listener %PORT% 127.0.0.1\n"
        "allow_anonymous true\n"
        "persistence true\n"
        "persistence_location %DIR%/\n");
}

// A certificate authority of the test's own and a certificate from it for the broker at
// 127.0.0.1: ca.crt, server.crt and server.key in dir. A second authority, other-ca.crt, has
// signed nothing the broker shows.
inline bool MakeCertificates(const QString& dir) {
    const QString openssl = QStringLiteral("openssl");
    auto key = [](const QString& name) {
        return QStringList{QStringLiteral("-newkey"),
                           QStringLiteral("ec"),
                           QStringLiteral("-pkeyopt"),
                           QStringLiteral("ec_paramgen_curve:prime256v1"),
                           QStringLiteral("-nodes"),
                           QStringLiteral("-keyout"),
                           name};
    };
    QFile ext(dir + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly)) return false;
    ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    ext.close();
    return RunTool(openssl,
                   QStringList{QStringLiteral("req"), QStringLiteral("-x509")} +
                       key(QStringLiteral("ca.key")) +
                       QStringList{QStringLiteral("-out"), QStringLiteral("ca.crt"),
                                   QStringLiteral("-days"), QStringLiteral("2"),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=Test clan CA")},
                   dir) &&
           RunTool(openssl,
                   QStringList{QStringLiteral("req"), QStringLiteral("-x509")} +
                       key(QStringLiteral("other-ca.key")) +
                       QStringList{QStringLiteral("-out"), QStringLiteral("other-ca.crt"),
                                   QStringLiteral("-days"), QStringLiteral("2"),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=Other CA")},
                   dir) &&
           RunTool(openssl,
                   QStringList{QStringLiteral("req")} + key(QStringLiteral("server.key")) +
                       QStringList{QStringLiteral("-out"), QStringLiteral("server.csr"),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
                   dir) &&
           RunTool(openssl,
                   {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                    QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                    QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                    QStringLiteral("server.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-extfile"), QStringLiteral("server.ext")},
                   dir);
}

// A configuration file as it is, but for the lines whose directive (first word) is a key of
// lines: each of those becomes that key's value. Empty when the file cannot be read.
inline QString ConfigFromDocs(const QString& path, const QMap<QString, QString>& lines) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList out;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n'))
        out << lines.value(line.section(u' ', 0, 0), line);
    return out.join(u'\n');
}

// The clan configuration of docs/mosquitto, pointed at the test's folder and port: the same
// directives, only the paths and the listener's port changed.
inline QString ClanConfigFromDocs(const QString& docsConfig, const QString& aclFile) {
    return ConfigFromDocs(
        docsConfig,
        {{QStringLiteral("listener"), QStringLiteral("listener %PORT% 127.0.0.1")},
         {QStringLiteral("password_file"), QStringLiteral("password_file %DIR%/passwords")},
         {QStringLiteral("acl_file"), QStringLiteral("acl_file ") + aclFile},
         {QStringLiteral("persistence_location"), QStringLiteral("persistence_location %DIR%/")},
         {QStringLiteral("certfile"), QStringLiteral("certfile %DIR%/server.crt")},
         {QStringLiteral("keyfile"), QStringLiteral("keyfile %DIR%/server.key")}});
}

// Where Debian's mosquitto package puts its main configuration file.
inline QString DebianStockConfigFile() {
    return QStringLiteral("/etc/mosquitto/mosquitto.conf");
}

// mosquitto_pub's options for a user of a TLS test broker whose authority is its ca.crt.
inline QStringList TlsUser(const TMosquittoBroker& broker, const QString& user,
                           const QString& password) {
    return {QStringLiteral("--cafile"), broker.File(QStringLiteral("ca.crt")),
            QStringLiteral("-u"),       user,
            QStringLiteral("-P"),       password};
}

// Publishes raw bytes, retained at QoS 1, with mosquitto_pub: as any MQTT program could (an
// empty payload clears the retained message). extra: the tool's options for a TLS broker and
// a user (--cafile, -u, -P). It returns once the broker has acknowledged the message: the
// broker has taken it, or refused it, by then.
inline bool RawPublish(int port, const QByteArray& topic, const QByteArray& payload,
                       const QStringList& extra = {}) {
    const QStringList arguments{
        QStringLiteral("-h"),     QStringLiteral("127.0.0.1"),
        QStringLiteral("-p"),     QString::number(port),
        QStringLiteral("-q"),     QStringLiteral("1"),
        QStringLiteral("-r"),     QStringLiteral("-t"),
        QString::fromUtf8(topic), payload.isEmpty() ? QStringLiteral("-n") : QStringLiteral("-s")};
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(FindTool(QStringLiteral("mosquitto_pub")), arguments + extra);
    process.write(payload);
    process.closeWriteChannel();
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning().noquote() << "mosquitto_pub:" << QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

// Debian's stock mosquitto.conf as installed on this machine, with only its paths moved into
// the broker's folder: the pid file, the persistence folder, the log file (%DIR%/mosquitto.log)
// and the folder of included files (%DIR%/conf.d). Everything else, persistence included,
// is as the package ships it. Empty when the file is not there.
inline QString DebianStockConfig() {
    const QString stock = ConfigFromDocs(
        DebianStockConfigFile(),
        {{QStringLiteral("pid_file"), QStringLiteral("pid_file %DIR%/mosquitto.pid")},
         {QStringLiteral("persistence_location"), QStringLiteral("persistence_location %DIR%/")},
         {QStringLiteral("include_dir"), QStringLiteral("include_dir %DIR%/conf.d")}});
    QStringList out;
    for (const QString& line : stock.split(u'\n'))
        out << (line.startsWith(QLatin1StringView("log_dest file "))
                    ? QStringLiteral("log_dest file %DIR%/mosquitto.log")
                    : line);
    return out.join(u'\n');
}

}  // namespace bosstimer::test
