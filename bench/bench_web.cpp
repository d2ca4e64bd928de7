// bosstimer-web under a room's load (run by hand; docs/PERFORMANCE.md has the figures): a local
// Mosquitto (plain, 127.0.0.1, a free port, no persistence) and the real bosstimer-web in front
// of it, both started here, and members as a browser's MQTT client is one: a WebSocket asking
// for "mqtt", CONNECT and SUBSCRIBE to the room, written byte by byte over plain sockets from
// one poll() loop so that the members themselves cost as little as can be.
//
// Measured:
// - the relay's memory a WebSocket: its resident size (VmRSS) with none, then with N members
//   connected and subscribed through it, for each N of --connections;
// - the latency from one publish (an OK: one retained-size record, 86 bytes) to its arrival at
//   each of --subscribers members of one room, p50/p99/max over --rounds publishes, through the
//   relay and beside it with the same members straight on the broker's port;
// - the relay's CPU a delivered message (utime + stime from /proc/PID/stat) while --rate
//   publishes a second go to the --subscribers members for --seconds, and the broker's CPU a
//   delivered message in both ways for comparison.
//
//   bench_web [--subscribers 200] [--rounds 200] [--connections 200,1000] [--rate 100]
//             [--seconds 10]
//
// All times are CLOCK_MONOTONIC in this one process (the publisher and the members).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "MosquittoBroker.h"
#include "MqttBytes.h"

using namespace bosstimer::test;

namespace {

const char* Topic = "bosstimer/raid/bosses/p.orc.1/anna";
constexpr int PayloadSize = 86;

std::int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void SleepMs(int ms) {
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000};
    nanosleep(&ts, nullptr);
}

// A line of /proc/PID/status in kB ("VmRSS"); -1 when not there.
long StatusKb(qint64 pid, const char* key) {
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(QByteArray(key) + ':'))
            return line.mid(static_cast<qsizetype>(std::strlen(key)) + 1)
                .trimmed()
                .split(' ')[0]
                .toLong();
    return -1;
}

// utime + stime of a process, in seconds.
double CpuSeconds(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // Fields from the state (3rd of the line) on: utime is the 14th, stime the 15th.
    return static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong()) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool WriteAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

int Connect(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// One member: a WebSocket through the relay, or straight on the broker's port.
struct TMember {
    int Fd = -1;
    bool WebSocket = false;
    QByteArray In;           // bytes read, not yet taken (WebSocket frames, or MQTT)
    TMqttStream Mqtt;        // MQTT out of them
    std::int64_t Seen = -1;  // the last round seen

    // A masked binary frame for a WebSocket, the bytes as they are otherwise.
    QByteArray Wrap(const QByteArray& mqtt) const {
        if (!WebSocket) return mqtt;
        QByteArray frame(1, char(0x82));
        if (mqtt.size() < 126) {
            frame.append(static_cast<char>(0x80 | mqtt.size()));
        } else {
            frame.append(char(0x80 | 126));
            frame.append(static_cast<char>(mqtt.size() >> 8));
            frame.append(static_cast<char>(mqtt.size() & 0xff));
        }
        frame += QByteArray::fromHex("00000000");  // a zero mask leaves the payload as it is
        return frame + mqtt;
    }

    // Takes whole WebSocket frames (or the raw bytes) into the MQTT stream.
    void Unwrap() {
        if (!WebSocket) {
            Mqtt.Add(In);
            In.clear();
            return;
        }
        for (;;) {
            if (In.size() < 2) return;
            qsizetype length = static_cast<quint8>(In[1]) & 0x7f;
            qsizetype at = 2;
            if (length == 126) {
                if (In.size() < 4) return;
                length = (quint8(In[2]) << 8) | quint8(In[3]);
                at = 4;
            } else if (length == 127) {
                if (In.size() < 10) return;
                length = 0;
                for (int i = 0; i < 8; ++i) length = (length << 8) | quint8(In[2 + i]);
                at = 10;
            }
            if (In.size() < at + length) return;
            if ((static_cast<quint8>(In[0]) & 0x0f) == 0x2 ||
                (static_cast<quint8>(In[0]) & 0x0f) == 0x0)
                Mqtt.Add(In.mid(at, length));
            In.remove(0, at + length);
        }
    }

    // Reads what is there (blocking for the first byte when wait); false on a closed socket.
    bool Read(bool wait) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(Fd, buffer, sizeof buffer, wait ? 0 : MSG_DONTWAIT);
            if (n > 0) {
                In.append(buffer, n);
                wait = false;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        Unwrap();
        return true;
    }

    // Waits for one packet (during set-up).
    std::optional<TMqttPacket> Next() {
        for (int i = 0; i < 1000; ++i) {
            if (auto packet = Mqtt.Next()) return packet;
            if (!Read(true)) return std::nullopt;
        }
        return std::nullopt;
    }
};

// Opens a member (CONNECT, and SUBSCRIBE to the room when subscribe); false when any step
// fails.
bool Open(TMember& member, quint16 port, bool webSocket, int number, bool subscribe = true) {
    member.Fd = Connect(port);
    member.WebSocket = webSocket;
    if (member.Fd < 0) return false;
    if (webSocket) {
        WriteAll(
            member.Fd,
            "GET /mqtt HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: mqtt\r\n\r\n");
        QByteArray head;
        char c = 0;
        while (!head.endsWith("\r\n\r\n") && ::recv(member.Fd, &c, 1, 0) == 1) head.append(c);
        if (!head.startsWith("HTTP/1.1 101") || !head.contains("mqtt")) return false;
    }
    WriteAll(member.Fd,
             member.Wrap(MqttConnectPacket("m" + QByteArray::number(number), {}, {}, 600)));
    auto connack = member.Next();
    if (!connack || connack->Type != MqttConnack) return false;
    if (!subscribe) return true;
    WriteAll(member.Fd, member.Wrap(MqttSubscribePacket(1, "bosstimer/raid/#", 0)));
    auto suback = member.Next();
    if (!suback || suback->Type != MqttSuback) return false;
    fcntl(member.Fd, F_SETFL, fcntl(member.Fd, F_GETFL) | O_NONBLOCK);
    return true;
}

void CloseAll(std::vector<TMember>& members) {
    for (TMember& member : members) {
        if (member.Fd >= 0) {
            WriteAll(member.Fd, member.Wrap(MqttDisconnectPacket()));
            ::close(member.Fd);
        }
    }
    members.clear();
}

QByteArray Stamped(std::int64_t round, std::int64_t ns) {
    QByteArray payload(PayloadSize, ' ');
    std::memcpy(payload.data(), &round, 8);
    std::memcpy(payload.data() + 8, &ns, 8);
    return payload;
}

// Reads every member that has something; for each PUBLISH, its delay since its stamp goes to
// delays (when given). Returns the PUBLISHes taken.
long Pump(std::vector<TMember>& members, int timeoutMs, std::vector<double>* delays) {
    std::vector<pollfd> fds(members.size());
    for (size_t i = 0; i < members.size(); ++i) fds[i] = {members[i].Fd, POLLIN, 0};
    if (::poll(fds.data(), fds.size(), timeoutMs) <= 0) return 0;
    long taken = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const std::int64_t now = NowNs();
        members[i].Read(false);
        while (auto packet = members[i].Mqtt.Next()) {
            if (packet->Type != MqttPublish) continue;
            const QByteArray payload = packet->Payload();
            if (payload.size() < 16) continue;
            std::int64_t round = 0;
            std::int64_t stamp = 0;
            std::memcpy(&round, payload.constData(), 8);
            std::memcpy(&stamp, payload.constData() + 8, 8);
            members[i].Seen = round;
            if (delays) delays->push_back(static_cast<double>(now - stamp) / 1e6);
            ++taken;
        }
    }
    return taken;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at =
        std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    return values[at];
}

struct TOptions {
    int Subscribers = 200;
    int Rounds = 200;
    std::vector<int> Connections{200, 1000};
    int Rate = 100;
    int Seconds = 10;
};

// The broker and the relay this run started, ended with it when it is stopped by a signal.
pid_t Children[2] = {0, 0};

void OnStop(int) {
    for (pid_t child : Children)
        if (child > 0) ::kill(child, SIGTERM);
    ::_exit(1);
}

int Usage() {
    std::fprintf(stderr,
                 "bench_web [--subscribers N] [--rounds N] [--connections N,N,...] [--rate N] "
                 "[--seconds N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TOptions options;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const QString& name = arguments[i];
        const QString& value = arguments[i + 1];
        if (name == QLatin1StringView("--subscribers"))
            options.Subscribers = value.toInt();
        else if (name == QLatin1StringView("--rounds"))
            options.Rounds = value.toInt();
        else if (name == QLatin1StringView("--rate"))
            options.Rate = value.toInt();
        else if (name == QLatin1StringView("--seconds"))
            options.Seconds = value.toInt();
        else if (name == QLatin1StringView("--connections")) {
            options.Connections.clear();
            for (const QString& n : value.split(u',')) options.Connections.push_back(n.toInt());
        } else {
            return Usage();
        }
    }
    if (arguments.size() % 2 == 0 || options.Subscribers < 1 || options.Rounds < 1) return Usage();

    // Every member is a descriptor here, and one or two in the relay and the broker.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    TMosquittoBroker broker;
    // No log: nothing here reads the broker's output, and a full pipe would stop it.
    if (!broker.Start(QStringLiteral("listener %PORT% 127.0.0.1\nallow_anonymous true\n"
                                     "max_queued_messages 100000\nlog_dest none\n"))) {
        std::fprintf(stderr, "bench_web: mosquitto did not start\n");
        return 1;
    }
    QTemporaryDir page;
    QFile index(page.filePath(QStringLiteral("index.html")));
    if (!index.open(QIODevice::WriteOnly)) return 1;
    index.write("<!doctype html><title>Room</title>\n");
    index.close();
    const quint16 relayPort = [] {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }();
    QProcess relay;
    relay.setStandardOutputFile(QProcess::nullDevice());
    relay.setStandardErrorFile(page.filePath(QStringLiteral("relay.log")));
    relay.start(
        QStringLiteral(BOSSTIMER_WEB_PROGRAM),
        {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(relayPort),
         QStringLiteral("--broker"), QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.Port()),
         QStringLiteral("--root"), page.path(), QStringLiteral("--max-connections"),
         QStringLiteral("100000"), QStringLiteral("--idle-timeout"), QStringLiteral("3600")});
    if (!relay.waitForStarted()) return 1;
    int probe = -1;
    for (int i = 0; i < 100 && (probe = Connect(relayPort)) < 0; ++i) SleepMs(50);
    if (probe < 0) {
        std::fprintf(stderr, "bench_web: bosstimer-web did not start\n");
        return 1;
    }
    ::close(probe);
    SleepMs(200);
    const qint64 relayPid = relay.processId();
    const qint64 brokerPid = broker.Pid();
    Children[0] = static_cast<pid_t>(relayPid);
    Children[1] = static_cast<pid_t>(brokerPid);
    std::signal(SIGTERM, OnStop);
    std::signal(SIGINT, OnStop);
    std::printf("bosstimer-web %s, Mosquitto on 127.0.0.1; %ld CPUs online\n\n",
                qPrintable(QStringLiteral(BOSSTIMER_WEB_PROGRAM)), sysconf(_SC_NPROCESSORS_ONLN));

    // Memory a WebSocket.
    const long rss0 = StatusKb(relayPid, "VmRSS");
    std::printf("relay memory: %ld KiB resident with no WebSocket\n", rss0);
    std::printf("| WebSockets | relay RSS KiB | KiB a WebSocket |\n| ---: | ---: | ---: |\n");
    for (int count : options.Connections) {
        std::vector<TMember> members(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            if (!Open(members[static_cast<size_t>(i)], relayPort, true, i)) {
                std::fprintf(stderr, "bench_web: member %d could not join through the relay\n", i);
                return 1;
            }
        }
        SleepMs(1000);
        const long rss = StatusKb(relayPid, "VmRSS");
        std::printf("| %d | %ld | %.1f |\n", count, rss, static_cast<double>(rss - rss0) / count);
        CloseAll(members);
        SleepMs(1000);
    }
    std::printf("\n");

    TMember publisher;
    if (!Open(publisher, static_cast<quint16>(broker.Port()), false, 999999, false)) return 1;

    // Latency and CPU, through the relay and straight on the broker.
    std::printf(
        "| way | subscribers | deliveries | p50 ms | p99 ms | max ms | lost | relay CPU µs a "
        "delivery | broker CPU µs a delivery |\n");
    std::printf("| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n");
    for (bool throughRelay : {true, false}) {
        std::vector<TMember> members(static_cast<size_t>(options.Subscribers));
        for (int i = 0; i < options.Subscribers; ++i) {
            if (!Open(members[static_cast<size_t>(i)],
                      throughRelay ? relayPort : static_cast<quint16>(broker.Port()), throughRelay,
                      i)) {
                std::fprintf(stderr, "bench_web: member %d could not join\n", i);
                return 1;
            }
        }
        SleepMs(500);
        std::vector<double> delays;
        long lost = 0;
        for (int round = 0; round < options.Rounds; ++round) {
            WriteAll(publisher.Fd, MqttPublishPacket(Topic, Stamped(round, NowNs())));
            long got = 0;
            const std::int64_t deadline = NowNs() + 5'000'000'000;
            while (got < options.Subscribers && NowNs() < deadline)
                got += Pump(members, 100, &delays);
            lost += options.Subscribers - got;
            publisher.Read(false);  // nothing comes, but nothing piles up either
            SleepMs(20);
        }
        // The load: --rate publishes a second for --seconds, every one to every member.
        const double relayCpu0 = CpuSeconds(relayPid);
        const double brokerCpu0 = CpuSeconds(brokerPid);
        const std::int64_t start = NowNs();
        const long publishes = static_cast<long>(options.Rate) * options.Seconds;
        long delivered = 0;
        for (long n = 0; n < publishes; ++n) {
            const std::int64_t due = start + n * 1'000'000'000 / options.Rate;
            while (NowNs() < due) delivered += Pump(members, 1, nullptr);
            WriteAll(publisher.Fd, MqttPublishPacket(Topic, Stamped(-1, NowNs())));
        }
        const std::int64_t drain = NowNs() + 10'000'000'000;
        while (delivered < publishes * options.Subscribers && NowNs() < drain)
            delivered += Pump(members, 100, nullptr);
        const double relayCpu = CpuSeconds(relayPid) - relayCpu0;
        const double brokerCpu = CpuSeconds(brokerPid) - brokerCpu0;
        std::printf("| %s | %d | %zu | %.2f | %.2f | %.2f | %ld | %s | %.1f |\n",
                    throughRelay ? "through bosstimer-web" : "straight on Mosquitto",
                    options.Subscribers, delays.size(), Percentile(delays, 0.50),
                    Percentile(delays, 0.99), Percentile(delays, 1.0), lost,
                    throughRelay ? qPrintable(QString::number(
                                       relayCpu * 1e6 / static_cast<double>(delivered), 'f', 1))
                                 : "–",
                    brokerCpu * 1e6 / static_cast<double>(delivered));
        std::fflush(stdout);
        CloseAll(members);
        SleepMs(1000);
    }
    std::printf(
        "\n(load: %d publishes a second for %d s to every subscriber; relay peak RSS %ld KiB)\n",
        options.Rate, options.Seconds, StatusKb(relayPid, "VmHWM"));
    relay.terminate();
    relay.waitForFinished(5000);
    return 0;
}
