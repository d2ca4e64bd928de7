#include "ClanClient.h"

#include <mosquitto.h>

#include <QDateTime>
#include <QFileInfo>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace bosstimer {

namespace {

constexpr int PlainPort = 1883;
constexpr int TlsPort = 8883;
constexpr int QoS = 1;
// How long leaving may wait for the goodbye to reach the broker.
constexpr auto LeaveWait = std::chrono::seconds(2);
// Where Debian's OpenSSL keeps the system's certificate authorities.
constexpr const char* SystemCaPath = "/etc/ssl/certs";

// The library sets up its TLS state lazily, inside the first TLS connect, without a lock: two
// clients connecting at the same moment both set it up, one copy is lost and each may register
// its own index for finding the client from a TLS session. Connects take turns for that reason.
std::mutex ConnectTurn;

void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        mosquitto_lib_init();
        // The library's TLS setup is only given back by its cleanup.
        std::atexit([] { mosquitto_lib_cleanup(); });
    });
}

QString RefusalText(int code) {
    switch (code) {
        case 1:
            return QStringLiteral("брокер не знает этой версии протокола");
        case 2:
            return QStringLiteral("брокер отверг имя клиента");
        case 3:
            return QStringLiteral("брокер сейчас не принимает");
        case 4:
        case 5:
            return QStringLiteral("брокер не принял пользователя или пароль");
        default:
            return QStringLiteral("брокер отказал (код %1)").arg(code);
    }
}

}  // namespace

std::optional<TBrokerAddress> ParseBrokerAddress(const QString& text, QString* error) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return std::nullopt;
    };
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return fail(
            QStringLiteral("адрес брокера должен быть вида mqtt://хост:порт или "
                           "mqtts://хост:порт"));
    TBrokerAddress address;
    if (url.scheme() == QLatin1StringView("mqtt")) {
        address.Tls = false;
    } else if (url.scheme() == QLatin1StringView("mqtts")) {
        address.Tls = true;
    } else {
        return fail(QStringLiteral("адрес брокера начинается с mqtt:// или mqtts://, а не «%1»")
                        .arg(url.scheme()));
    }
    if (!url.userInfo().isEmpty() || (!url.path().isEmpty() && url.path() != u'/') ||
        url.hasQuery() || url.hasFragment())
        return fail(QStringLiteral("в адресе брокера лишнее: нужны только хост и порт"));
    address.Host = url.host();
    address.Port = url.port(address.Tls ? TlsPort : PlainPort);
    if (address.Port <= 0) return fail(QStringLiteral("неверный порт брокера"));
    return address;
}

QString CheckClanOptions(const TClanOptions& options) {
    QString error;
    if (!ParseBrokerAddress(options.Broker, &error)) return error;
    if (!IsPlainName(options.Room))
        return QStringLiteral(
                   "название комнаты: от 1 до %1 знаков, одна строка без пробелов "
                   "по краям")
            .arg(MaxNameChars);
    if (!IsPlainName(options.Player))
        return QStringLiteral("имя игрока: от 1 до %1 знаков, одна строка без пробелов по краям")
            .arg(MaxNameChars);
    if (!options.CaFile.isEmpty() && !QFileInfo(options.CaFile).isReadable())
        return QStringLiteral("файл центра сертификации не читается: %1").arg(options.CaFile);
    return {};
}

TClanClient::TClanClient(TClanOptions options, QObject* parent)
    : QObject(parent), FOptions(std::move(options)), FRoomCheck(new QTimer(this)) {
    FRoomCheck->setSingleShot(true);
    connect(FRoomCheck, &QTimer::timeout, this, [this] {
        // Subscribed, yet our own flag never came back: the broker keeps the room from us.
        if (!FStarted || FState == TClanState::Connected) return;
        FRoomRefused = true;
        mosquitto_disconnect(FMosq);
    });
    qRegisterMetaType<TClanKey>();
    qRegisterMetaType<TClanEvent>();
}

TClanClient::~TClanClient() {
    Stop();
    if (FMosq) mosquitto_destroy(FMosq);
}

template <class F>
void TClanClient::Post(F&& call) {
    QMetaObject::invokeMethod(this, std::forward<F>(call), Qt::QueuedConnection);
}

std::int64_t TClanClient::Now() const {
    return FOptions.NowMs ? FOptions.NowMs() : QDateTime::currentMSecsSinceEpoch();
}

void TClanClient::Start() {
    if (FStarted) return;
    if (QString error = CheckClanOptions(FOptions); !error.isEmpty()) {
        SetState(TClanState::Offline, error);
        return;
    }
    FAddress = *ParseBrokerAddress(FOptions.Broker, nullptr);
    InitLibrary();
    const QByteArray clientId =
        "bosstimer-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    FMosq = mosquitto_new(clientId.constData(), true, this);
    if (!FMosq) {
        SetState(TClanState::Offline, QStringLiteral("не хватило памяти"));
        return;
    }
    mosquitto_threaded_set(FMosq, true);
    const QByteArray user = FOptions.User.toUtf8();
    const QByteArray password = FOptions.Password.toUtf8();
    if (!user.isEmpty())
        mosquitto_username_pw_set(FMosq, user.constData(),
                                  password.isEmpty() ? nullptr : password.constData());
    const QByteArray will = EncodePresence(false);
    mosquitto_will_set(FMosq, PlayerTopic(FOptions.Room, FOptions.Player).constData(),
                       static_cast<int>(will.size()), will.constData(), QoS, true);
    if (FAddress.Tls) {
        const QByteArray caFile = QFileInfo(FOptions.CaFile).absoluteFilePath().toLocal8Bit();
        int rc;
        if (FOptions.CaFile.isEmpty()) {
            mosquitto_int_option(FMosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            rc = mosquitto_tls_set(FMosq, nullptr, SystemCaPath, nullptr, nullptr, nullptr);
        } else {
            rc = mosquitto_tls_set(FMosq, caFile.constData(), nullptr, nullptr, nullptr, nullptr);
        }
        // The broker's certificate must check out and name the host we asked for.
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_insecure_set(FMosq, false);
        if (rc != MOSQ_ERR_SUCCESS) {
            SetState(TClanState::Offline, QStringLiteral("TLS не настроить: %1")
                                              .arg(QString::fromLocal8Bit(mosquitto_strerror(rc))));
            return;
        }
    }
    mosquitto_connect_callback_set(FMosq, &TClanClient::OnConnect);
    mosquitto_disconnect_callback_set(FMosq, &TClanClient::OnDisconnect);
    mosquitto_message_callback_set(FMosq, &TClanClient::OnMessage);
    mosquitto_publish_callback_set(FMosq, &TClanClient::OnPublish);
    mosquitto_subscribe_callback_set(FMosq, &TClanClient::OnSubscribe);
    mosquitto_log_callback_set(FMosq, &TClanClient::OnLog);

    FStarted = true;
    FStopping = false;
    SetState(TClanState::Connecting, FReason);
    FThread = std::thread([this] { Run(); });
}

void TClanClient::Stop() {
    if (!FStarted) return;
    FStarted = false;
    if (FConnected) {
        const QByteArray bye = EncodePresence(false);
        mosquitto_publish(FMosq, nullptr, PlayerTopic(FOptions.Room, FOptions.Player).constData(),
                          static_cast<int>(bye.size()), bye.constData(), QoS, true);
    }
    {
        std::lock_guard lock(FWaitMutex);
        FStopping = true;
    }
    mosquitto_disconnect(FMosq);
    FWake.notify_all();
    if (FThread.joinable()) FThread.join();
    FConnected = false;
    FInFlight.clear();
    SetState(TClanState::Offline, QStringLiteral("вне комнаты"));
}

// The network thread: connect, run the connection until it ends, pause, try again.
void TClanClient::Run() {
    const QByteArray host = FAddress.Host.toUtf8();
    std::chrono::milliseconds pause(FOptions.FirstRetryMs);
    bool first = true;
    while (!FStopping) {
        FTlsError.clear();
        FRefusal = -1;
        FRoomRefused = false;
        FJoined = false;
        int rc = MOSQ_ERR_SUCCESS;
        int connectErrno = 0;
        {
            std::lock_guard turn(ConnectTurn);
            rc = first ? mosquitto_connect_async(FMosq, host.constData(), FAddress.Port,
                                                 FOptions.KeepAliveSeconds)
                       : mosquitto_reconnect_async(FMosq);
            connectErrno = errno;
        }
        first = false;
        if (rc == MOSQ_ERR_SUCCESS) {
            const auto started = std::chrono::steady_clock::now();
            std::chrono::steady_clock::time_point leaveBy{};
            while ((rc = mosquitto_loop(FMosq, 1000, 1)) == MOSQ_ERR_SUCCESS) {
                if (!FStopping) continue;
                const auto now = std::chrono::steady_clock::now();
                if (leaveBy == decltype(leaveBy){}) leaveBy = std::max(now, started) + LeaveWait;
                if (now > leaveBy) break;
            }
            connectErrno = errno;
        }
        if (FStopping) break;

        QString reason;
        if (FRoomRefused) {
            reason = QStringLiteral("брокер не пускает в комнату «%1»").arg(FOptions.Room);
        } else if (FRefusal >= 0) {
            reason = RefusalText(FRefusal);
        } else if (!FTlsError.isEmpty() || rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_TLS_HANDSHAKE) {
            reason =
                QStringLiteral("ошибка TLS: %1")
                    .arg(FTlsError.isEmpty() ? QStringLiteral("проверка сертификата") : FTlsError);
        } else if (rc == MOSQ_ERR_EAI || rc == MOSQ_ERR_LOOKUP) {
            reason = QStringLiteral("адрес брокера %1 не найден").arg(FAddress.Host);
        } else if (rc == MOSQ_ERR_ERRNO) {
            reason = QStringLiteral("нет связи с брокером: %1")
                         .arg(QString::fromStdString(
                             std::error_code(connectErrno, std::generic_category()).message()));
        } else {
            reason = QStringLiteral("связь с брокером потеряна");
        }
        Post([this, reason] { SetState(TClanState::Offline, reason); });

        if (FJoined) pause = std::chrono::milliseconds(FOptions.FirstRetryMs);
        {
            std::unique_lock lock(FWaitMutex);
            FWake.wait_for(lock, pause, [this] { return FStopping.load(); });
        }
        pause = std::min(pause * 2, std::chrono::milliseconds(FOptions.MaxRetryMs));
        if (!FStopping) Post([this] { SetState(TClanState::Connecting, FReason); });
    }
}

void TClanClient::OnConnect(mosquitto* mosq, void* self, int rc) {
    auto* client = static_cast<TClanClient*>(self);
    if (rc != 0) {
        client->FRefusal = rc;
        return;
    }
    const QString& room = client->FOptions.Room;
    const QByteArray bosses = BossesFilter(room);
    const QByteArray players = PlayersFilter(room);
    const char* topics[] = {bosses.constData(), players.constData()};
    mosquitto_subscribe_multiple(mosq, nullptr, 2, const_cast<char* const*>(topics), QoS, 0,
                                 nullptr);
    const QByteArray hello = EncodePresence(true);
    mosquitto_publish(mosq, nullptr, PlayerTopic(room, client->FOptions.Player).constData(),
                      static_cast<int>(hello.size()), hello.constData(), QoS, true);
}

void TClanClient::OnSubscribe(mosquitto* mosq, void* self, int, int count, const int* granted) {
    auto* client = static_cast<TClanClient*>(self);
    for (int i = 0; i < count; ++i) {
        if (granted[i] > 2) {  // 0x80: the broker refused the subscription
            client->FRoomRefused = true;
            mosquitto_disconnect(mosq);
            return;
        }
    }
    client->FJoined = true;
    client->Post([client] { client->HandleSubscribed(); });
}

void TClanClient::OnDisconnect(mosquitto*, void* self, int) {
    auto* client = static_cast<TClanClient*>(self);
    client->Post([client] {
        client->FConnected = false;
        client->FRoomCheck->stop();
    });
}

void TClanClient::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* client = static_cast<TClanClient*>(self);
    if (message->payloadlen > MaxPayloadBytes) {
        client->Post([client] { client->Reject(); });
        return;
    }
    QByteArray topic(message->topic);
    QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
    const bool retained = message->retain;
    client->Post([client, topic = std::move(topic), payload = std::move(payload), retained] {
        client->HandleMessage(topic, payload, retained);
    });
}

void TClanClient::OnPublish(mosquitto*, void* self, int mid) {
    auto* client = static_cast<TClanClient*>(self);
    client->Post([client, mid] { client->HandlePublished(mid); });
}

void TClanClient::OnLog(mosquitto*, void* self, int level, const char* text) {
    if (level != MOSQ_LOG_ERR) return;
    // The library names TLS failures only in its log: "OpenSSL Error[0]: error:...:reason".
    const QString line = QString::fromLocal8Bit(text);
    if (!line.contains(QLatin1StringView("OpenSSL"))) return;
    auto* client = static_cast<TClanClient*>(self);
    if (client->FTlsError.isEmpty()) client->FTlsError = line.section(u':', -1).trimmed();
}

void TClanClient::SetState(TClanState state, const QString& reason) {
    FConnected = state == TClanState::Connected;
    if (state != TClanState::Connecting) FRoomCheck->stop();
    const QString shown = state == TClanState::Connected ? QString() : reason;
    if (state == FState && shown == FReason) return;
    FState = state;
    FReason = shown;
    emit StateChanged();
}

void TClanClient::HandleSubscribed() {
    if (!FStarted) return;
    FInFlight.clear();
    FRoomCheck->start(FOptions.RoomCheckMs);
}

void TClanClient::HandleMessage(const QByteArray& topic, const QByteArray& payload, bool retained) {
    if (!FStarted) return;
    // An empty payload only clears a retained message: nothing to take.
    if (payload.isEmpty()) return;
    if (auto key = ParseBossTopic(FOptions.Room, topic)) {
        auto parsed = ParseEvent(payload, Now());
        const auto* event = std::get_if<TClanEvent>(&parsed);
        if (!event) return Reject();
        if (FBoard.Apply(*key, *event)) {
            emit EventReceived(*key, *event);
            return;
        }
        // The broker keeps the last message it got, not the winning one: when an older
        // action reaches it after ours, ours goes out again so that a member who comes
        // later is given the winner.
        const TClanEvent* known = FBoard.Find(*key);
        if (known->Player == FOptions.Player && Supersedes(*known, *event) &&
            !FPending.contains(*key)) {
            FPending[*key] = *known;
            PublishPending(*key);
        }
        return;
    }
    if (auto player = ParsePlayerTopic(FOptions.Room, topic)) {
        auto parsed = ParsePresence(payload);
        const bool* online = std::get_if<bool>(&parsed);
        if (!online) return Reject();
        if (*player == FOptions.Player && *online && !retained && FState != TClanState::Connected) {
            // Our own flag, sent on this connection: we are in the room. What was done while
            // away goes out now, and anything sent before but not confirmed.
            SetState(TClanState::Connected, {});
            for (const auto& [key, event] : FPending) PublishPending(key);
        }
        auto [it, added] = FPlayers.try_emplace(*player, *online);
        if (!added && it->second == *online) return;
        it->second = *online;
        emit PlayersChanged();
        return;
    }
    Reject();
}

void TClanClient::HandlePublished(int mid) {
    auto it = FInFlight.find(mid);
    if (it == FInFlight.end()) return;
    const auto [key, event] = it->second;
    FInFlight.erase(it);
    auto pending = FPending.find(key);
    if (pending != FPending.end() && pending->second == event) {
        FPending.erase(pending);
        emit Delivered(key);
    }
}

void TClanClient::PublishPending(const TClanKey& key) {
    if (!FConnected || !FMosq) return;
    const TClanEvent& event = FPending.at(key);
    const QByteArray topic = BossTopic(FOptions.Room, key);
    const QByteArray payload = EncodeEvent(event);
    int mid = 0;
    if (mosquitto_publish(FMosq, &mid, topic.constData(), static_cast<int>(payload.size()),
                          payload.constData(), QoS, true) == MOSQ_ERR_SUCCESS)
        FInFlight[mid] = {key, event};
}

TClanEvent TClanClient::Record(const TClanKey& key, TClanAction action, std::int64_t killMs) {
    std::int64_t at = Now();
    if (const TClanEvent* known = FBoard.Find(key)) at = std::max(at, known->ActionMs + 1);
    TClanEvent event{action, action == TClanAction::Kill ? killMs : 0, at, FOptions.Player};
    FBoard.Apply(key, event);
    // What the other members would refuse is kept here only.
    if (std::holds_alternative<TClanEvent>(ParseEvent(EncodeEvent(event), at))) {
        FPending[key] = event;
        PublishPending(key);
    }
    return event;
}

void TClanClient::Reject() {
    ++FRejected;
    emit MessageRejected();
}

QString TClanClient::StatusText() const {
    switch (FState) {
        case TClanState::Connected:
            return QStringLiteral("в комнате «%1»").arg(FOptions.Room);
        case TClanState::Connecting:
            return FReason.isEmpty()
                       ? QStringLiteral("подключение…")
                       : QStringLiteral("подключение… (в прошлый раз: %1)").arg(FReason);
        case TClanState::Offline:
            break;
    }
    return QStringLiteral("не в сети: %1").arg(FReason);
}

QStringList TClanClient::OnlinePlayers() const {
    QStringList names;
    for (const auto& [name, online] : FPlayers)
        if (online) names.append(name);
    return names;
}

}  // namespace bosstimer
