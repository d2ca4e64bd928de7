// The join dialog's connection test (ClanProbe.h), on libmosquitto as the room client uses it:
// MQTT 3.1.1, the same TLS settings, the same user.
//
// How the test knows the broker lets this user into the room without changing the room. A
// broker takes a subscription it will never serve (Mosquitto does, for a topic its access list
// denies), so a granted subscription proves nothing; what proves reading is a message received.
// The test subscribes to the member's own online flag, bosstimer/<room>/players/<user>:
// - A member that was ever in the room has a retained flag there (on or off). The broker sends
//   it on subscribing, to a reader only: heard, the test is done, having written nothing.
// - Without one (the member's first visit, or a room it may not read), the test writes the flag
//   a member who was here and left would leave anyway: off, without a clock, as the broker's
//   last will says it. Hearing it back proves both writing and reading; not hearing it within
//   EchoWaitMs means the broker keeps this user out of the room. Nothing else is written: no
//   record, no flag of anybody else, nothing that moves a clock.
// Whether a retained flag was sent is known once a second subscription's answer came back:
// the broker sends a subscription's retained messages before it handles the next packet.
#include "ClanProbe.h"

#include <mosquitto.h>
#include <netdb.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "ClanLibrary.h"
#include "ClanProtocol.h"

namespace bosstimer {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int QoS = 1;
// How often the network thread looks whether the test was dropped or ran out of time.
constexpr int LoopMs = 100;
// How long the test waits to hear its own flag back: the broker that takes it sends it back at
// once.
constexpr auto EchoWait = std::chrono::milliseconds(3000);
// How much later than the network thread the owner gives up on it (a name lookup that hangs).
constexpr int OwnerGraceMs = 500;
// Where Debian's OpenSSL keeps the system's certificate authorities.
constexpr const char* SystemCaPath = "/etc/ssl/certs";

// The answer's way back to the owner, and the test's input; shared by the owner and the
// network thread, which holds it until it ends.
struct TLink {
    // Hands the result to the owner's thread, unless the owner dropped the test.
    void Post(const TProbeResult& result) {
        std::lock_guard lock(OwnerMutex);
        if (!Owner) return;
        QMetaObject::invokeMethod(
            Owner, [deliver = Deliver, result] { deliver(result); }, Qt::QueuedConnection);
    }
    void Detach() {
        std::lock_guard lock(OwnerMutex);
        Owner = nullptr;
        Cancelled = true;
    }

    std::mutex OwnerMutex;
    QObject* Owner = nullptr;
    std::function<void(const TProbeResult&)> Deliver;
    std::atomic<bool> Cancelled{false};

    QByteArray Host;
    int Port = 0;
    bool Tls = false;
    QByteArray CaFile;  // empty: the system's authorities
    QByteArray User;    // empty: no user name is sent
    QByteArray Password;
    QByteArray OwnFlagTopic;
    QByteArray OwnFlag;  // the flag written where none is held yet
    Clock::time_point Deadline;
};

// One try of the test, on the network thread; the library's callbacks fill it.
struct TRun {
    TLink* Link = nullptr;
    mosquitto* Mosq = nullptr;

    int Connack = -1;  // the broker's answer to the login; -1 none yet
    int FirstSubscribe = 0;
    int SecondSubscribe = 0;
    bool HeardRetained = false;  // the room's own flag of this member, held by the broker
    int FlagMid = 0;             // the written flag's message id; 0 none written
    Clock::time_point EchoBy{};
    bool Entered = false;  // the broker let this user read (and maybe write) the room
    bool KeptOut = false;  // it refused a subscription or never sent the flag back
    bool Closed = false;   // the connection ended before the test did
    int DisconnectRc = 0;

    // What the library said of TLS in its log, and OpenSSL's verdict on the certificate.
    bool HostNameRefused = false;
    bool CaUnreadable = false;
    QString SslReason;
    long VerifyResult = X509_V_OK;
};

void OnConnect(mosquitto* mosq, void* data, int rc) {
    auto* run = static_cast<TRun*>(data);
    run->Connack = rc;
    if (rc != 0) return;
    mosquitto_subscribe(mosq, &run->FirstSubscribe, run->Link->OwnFlagTopic.constData(), QoS);
}

void OnSubscribe(mosquitto* mosq, void* data, int mid, int count, const int* granted) {
    auto* run = static_cast<TRun*>(data);
    for (int i = 0; i < count; ++i)
        if (granted[i] > 2) run->KeptOut = true;  // 0x80: the broker refused it outright
    if (run->KeptOut) return;
    if (mid == run->FirstSubscribe) {
        // Its answer comes after the first one's retained flag, if the broker holds one.
        mosquitto_subscribe(mosq, &run->SecondSubscribe, run->Link->OwnFlagTopic.constData(), QoS);
    } else if (mid == run->SecondSubscribe) {
        if (run->HeardRetained) {
            run->Entered = true;
            return;
        }
        const QByteArray& flag = run->Link->OwnFlag;
        mosquitto_publish(mosq, &run->FlagMid, run->Link->OwnFlagTopic.constData(),
                          static_cast<int>(flag.size()), flag.constData(), QoS, true);
        run->EchoBy = Clock::now() + EchoWait;
    }
}

void OnMessage(mosquitto*, void* data, const mosquitto_message* message) {
    auto* run = static_cast<TRun*>(data);
    if (QByteArrayView(message->topic) != QByteArrayView(run->Link->OwnFlagTopic)) return;
    if (message->retain)
        run->HeardRetained = true;
    else if (run->FlagMid != 0)
        run->Entered = true;  // our own flag, back from the broker
}

void OnDisconnect(mosquitto*, void* data, int rc) {
    auto* run = static_cast<TRun*>(data);
    run->Closed = true;
    run->DisconnectRc = rc;
}

void OnLog(mosquitto* mosq, void* data, int level, const char* text) {
    if (level != MOSQ_LOG_ERR) return;
    auto* run = static_cast<TRun*>(data);
    const QString line = QString::fromLocal8Bit(text);
    if (line.contains(QLatin1StringView("host name verification failed"))) {
        run->HostNameRefused = true;
    } else if (line.contains(QLatin1StringView("Unable to load CA certificates"))) {
        run->CaUnreadable = true;
    } else if (line.contains(QLatin1StringView("OpenSSL Error"))) {
        // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed": the
        // reason is the last part; why the certificate failed, OpenSSL's verdict on it, which
        // the connection still holds at this point.
        if (run->SslReason.isEmpty()) run->SslReason = line.section(u':', -1).trimmed();
        if (auto* ssl = static_cast<SSL*>(mosquitto_ssl_get(mosq)))
            if (const long verdict = SSL_get_verify_result(ssl); verdict != X509_V_OK)
                run->VerifyResult = verdict;
    }
}

TProbeResult FromErrno(int error, const TLink& link) {
    const QString reason =
        QString::fromStdString(std::error_code(error, std::generic_category()).message());
    switch (error) {
        case ECONNREFUSED:
            return {TProbeFailure::NothingListening, QStringLiteral("%1:%2: %3")
                                                         .arg(QString::fromUtf8(link.Host))
                                                         .arg(link.Port)
                                                         .arg(reason)};
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENETDOWN:
        case EHOSTDOWN:
            return {TProbeFailure::Unreachable, reason};
        case ETIMEDOUT:
            return {TProbeFailure::NoAnswer, reason};
        default:
            return {TProbeFailure::ConnectionClosed, reason};
    }
}

// What the broker's certificate failed on, in OpenSSL's words and as a failure of ours.
TProbeResult TlsResult(const TRun& run) {
    const QString verdict = run.VerifyResult != X509_V_OK
                                ? QString::fromUtf8(X509_verify_cert_error_string(run.VerifyResult))
                                : QString();
    const QString detail =
        verdict.isEmpty() ? run.SslReason : run.SslReason + QStringLiteral(": ") + verdict;
    if (run.CaUnreadable)
        return {TProbeFailure::CaFileUnusable, QString::fromLocal8Bit(run.Link->CaFile)};
    if (run.HostNameRefused || run.VerifyResult == X509_V_ERR_HOSTNAME_MISMATCH ||
        run.VerifyResult == X509_V_ERR_IP_ADDRESS_MISMATCH)
        return {TProbeFailure::HostNameMismatch, QString::fromUtf8(run.Link->Host)};
    switch (run.VerifyResult) {
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
        case X509_V_ERR_INVALID_CA:
            return {TProbeFailure::UnknownAuthority, detail};
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return {TProbeFailure::CertificateExpired, detail};
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return {TProbeFailure::CertificateNotYetValid, detail};
        default:
            break;
    }
    // A port that answers a TLS greeting with plain MQTT (or anything else but TLS), or hangs
    // up on it: a plain MQTT broker takes the greeting for a broken packet and closes.
    if (run.SslReason.contains(QLatin1StringView("wrong version number")) ||
        run.SslReason.contains(QLatin1StringView("packet length too long")) ||
        run.SslReason.contains(QLatin1StringView("record layer failure")) ||
        run.SslReason.contains(QLatin1StringView("unexpected eof")))
        return {TProbeFailure::NotTls, detail};
    return {TProbeFailure::TlsFailed, detail};
}

// Whether anything takes a connection on the broker's port, and the system's word when not
// (refused: nothing listens; no route): the library does not pass it on for a TLS connection,
// whose first write only fails quietly. The connection is closed again at once.
std::optional<TProbeResult> Reach(TLink& link, const addrinfo* addresses) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(link.Deadline - Clock::now());
    const int error =
        ClanTcpReach(addresses, std::max(left, std::chrono::milliseconds(0)), link.Cancelled);
    if (error == 0) return std::nullopt;
    if (error == ECANCELED) return TProbeResult{TProbeFailure::Internal, QStringLiteral("dropped")};
    if (error == ETIMEDOUT && Clock::now() >= link.Deadline)
        return TProbeResult{TProbeFailure::NoAnswer, QStringLiteral("no answer from %1:%2")
                                                         .arg(QString::fromUtf8(link.Host))
                                                         .arg(link.Port)};
    return FromErrno(error, link);
}

// One test, from the name lookup to the answer; nothing when it was dropped meanwhile.
std::optional<TProbeResult> Probe(TLink& link) {
    // The name first, on its own: a host that does not exist is said as such, and a lookup
    // that hangs is this thread's only.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray port = QByteArray::number(link.Port);
    const int lookup = ::getaddrinfo(link.Host.constData(), port.constData(), &hints, &found);
    const auto free = qScopeGuard([found] {
        if (found) ::freeaddrinfo(found);
    });
    if (link.Cancelled) return std::nullopt;
    if (Clock::now() >= link.Deadline)
        return TProbeResult{TProbeFailure::NoAnswer, QStringLiteral("name lookup")};
    if (lookup == EAI_NONAME || lookup == EAI_NODATA || lookup == EAI_FAIL)
        return TProbeResult{TProbeFailure::HostNotFound, QString::fromUtf8(link.Host)};
    if (lookup != 0)
        return TProbeResult{TProbeFailure::LookupFailed,
                            QString::fromLocal8Bit(gai_strerror(lookup))};
    if (auto unreached = Reach(link, found)) {
        if (link.Cancelled) return std::nullopt;
        return unreached;
    }

    TRun run;
    run.Link = &link;
    const QByteArray clientId =
        "bosstimer-probe-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    run.Mosq = mosquitto_new(clientId.constData(), true, &run);
    if (!run.Mosq) return TProbeResult{TProbeFailure::Internal, QStringLiteral("out of memory")};
    mosquitto* mosq = run.Mosq;
    const auto destroy = qScopeGuard([mosq] { mosquitto_destroy(mosq); });
    if (!link.User.isEmpty())
        mosquitto_username_pw_set(mosq, link.User.constData(),
                                  link.Password.isEmpty() ? nullptr : link.Password.constData());
    if (link.Tls) {
        int rc;
        if (link.CaFile.isEmpty()) {
            mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            rc = mosquitto_tls_set(mosq, nullptr, SystemCaPath, nullptr, nullptr, nullptr);
        } else {
            rc = mosquitto_tls_set(mosq, link.CaFile.constData(), nullptr, nullptr, nullptr,
                                   nullptr);
        }
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_insecure_set(mosq, false);
        if (rc == MOSQ_ERR_INVAL && !link.CaFile.isEmpty())
            return TProbeResult{TProbeFailure::CaFileUnusable, QString::fromLocal8Bit(link.CaFile)};
        if (rc != MOSQ_ERR_SUCCESS)
            return TProbeResult{TProbeFailure::Internal,
                                QString::fromLocal8Bit(mosquitto_strerror(rc))};
    }
    mosquitto_connect_callback_set(mosq, &OnConnect);
    mosquitto_subscribe_callback_set(mosq, &OnSubscribe);
    mosquitto_message_callback_set(mosq, &OnMessage);
    mosquitto_disconnect_callback_set(mosq, &OnDisconnect);
    mosquitto_log_callback_set(mosq, &OnLog);

    int rc;
    int error = 0;
    {
        std::lock_guard turn(ClanConnectTurn());
        rc = mosquitto_connect_async(mosq, link.Host.constData(), link.Port, 20);
        error = errno;
    }
    bool timedOut = false;
    if (rc == MOSQ_ERR_SUCCESS) {
        while (!link.Cancelled && !run.Entered && !run.KeptOut && run.Connack <= 0 && !run.Closed) {
            const auto now = Clock::now();
            if (now >= link.Deadline) {
                // Our flag went out and never came back: the broker answered everything else.
                if (run.FlagMid != 0)
                    run.KeptOut = true;
                else
                    timedOut = true;
                break;
            }
            if (run.EchoBy != Clock::time_point{} && now >= run.EchoBy) {
                run.KeptOut = true;
                break;
            }
            rc = mosquitto_loop(mosq, LoopMs, 1);
            error = errno;
            if (rc != MOSQ_ERR_SUCCESS) break;
        }
        // A clean goodbye: whatever the test wrote stays as a member's flag that left.
        if (rc == MOSQ_ERR_SUCCESS && !run.Closed) {
            mosquitto_disconnect(mosq);
            for (int i = 0; i < 5 && mosquitto_loop(mosq, LoopMs, 1) == MOSQ_ERR_SUCCESS; ++i) {
            }
        }
    }
    if (link.Cancelled) return std::nullopt;

    if (run.Entered) return TProbeResult{};
    if (run.KeptOut)
        return TProbeResult{TProbeFailure::RoomRefused, QString::fromUtf8(link.OwnFlagTopic)};
    switch (run.Connack) {
        case -1:
        case 0:
            break;
        case 4:  // bad user name or password
        case 5:  // not authorised: Mosquitto's answer to a wrong password or none
            return TProbeResult{TProbeFailure::BadLogin,
                                QStringLiteral("CONNACK %1").arg(run.Connack), run.Connack};
        default:
            return TProbeResult{TProbeFailure::Refused,
                                QStringLiteral("CONNACK %1").arg(run.Connack), run.Connack};
    }
    if (run.CaUnreadable || run.HostNameRefused || !run.SslReason.isEmpty() || rc == MOSQ_ERR_TLS ||
        rc == MOSQ_ERR_TLS_HANDSHAKE)
        return TlsResult(run);
    if (timedOut)
        return TProbeResult{TProbeFailure::NoAnswer, QStringLiteral("no answer from %1:%2")
                                                         .arg(QString::fromUtf8(link.Host))
                                                         .arg(link.Port)};
    if (rc == MOSQ_ERR_EAI || rc == MOSQ_ERR_LOOKUP)
        return TProbeResult{TProbeFailure::HostNotFound, QString::fromUtf8(link.Host)};
    if (rc == MOSQ_ERR_ERRNO) return FromErrno(error, link);
    return TProbeResult{
        TProbeFailure::ConnectionClosed,
        QString::fromLocal8Bit(mosquitto_strerror(run.Closed ? run.DisconnectRc : rc))};
}

// The owner's side: the answer once, the time limit, and the cancel when dropped.
class TProbe final : public IClanProbe {
public:
    TProbe(std::shared_ptr<TLink> link, int timeoutMs, TProbeCallback done)
        : FLink(std::move(link)), FContext(new QObject) {
        auto answered = std::make_shared<bool>(false);
        FAnswered = answered;
        auto deliver = [answered, weak = std::weak_ptr<TLink>(FLink),
                        done = std::move(done)](const TProbeResult& result) {
            if (*answered) return;
            *answered = true;
            if (const auto shared = weak.lock()) shared->Detach();
            // Last: done may drop the probe.
            if (done) done(result);
        };
        FLink->Owner = FContext;
        FLink->Deliver = deliver;
        // A thread stuck in a name lookup past its time: the owner says so itself.
        QTimer::singleShot(timeoutMs + OwnerGraceMs, FContext, [deliver] {
            deliver({TProbeFailure::NoAnswer, QStringLiteral("no answer in time")});
        });
    }
    ~TProbe() override {
        *FAnswered = true;
        FLink->Detach();
        // Later: this may run inside a call FContext delivers.
        FContext->deleteLater();
    }

private:
    std::shared_ptr<TLink> FLink;
    QObject* FContext;
    std::shared_ptr<bool> FAnswered;
};

}  // namespace

std::unique_ptr<IClanProbe> StartClanProbe(const TClanOptions& options, int timeoutMs,
                                           TProbeCallback done) {
    auto link = std::make_shared<TLink>();
    auto probe = std::make_unique<TProbe>(link, timeoutMs, std::move(done));
    const auto fail = [&link](const TProbeResult& result) {
        // Said as the test's answer would be: later, on the owner's thread.
        link->Post(result);
    };
    if (const QString error = CheckClanOptions(options); !error.isEmpty()) {
        fail({TProbeFailure::BadOptions, error});
        return probe;
    }
    const TBrokerAddress address = *ParseBrokerAddress(options.Broker, nullptr);
    link->Host = address.Host.toUtf8();
    link->Port = address.Port;
    link->Tls = address.Tls;
    if (!options.CaFile.isEmpty())
        link->CaFile = QFileInfo(options.CaFile).absoluteFilePath().toLocal8Bit();
    link->User = options.User.toUtf8();
    link->Password = options.Password.toUtf8();
    link->OwnFlagTopic = PlayerTopic(options.Room, options.Author());
    link->OwnFlag = EncodePresence(TClanPresence{false, 0});
    link->Deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);

    InitClanLibrary();
    ClanThreadStarts();
    std::thread([link]() mutable {
        if (const auto result = Probe(*link)) link->Post(*result);
        link.reset();  // the library's last use here comes before the count says "done"
        ClanThreadEnds();
    }).detach();
    return probe;
}

}  // namespace bosstimer
