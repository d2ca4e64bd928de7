#include "ClanClient.h"

#include <mosquitto.h>
#include <netdb.h>

#include <QDateTime>
#include <QFileInfo>
#include <QMetaObject>
#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "ClanLibrary.h"

namespace bosstimer {

namespace {

constexpr int QoS = 1;
// How long a TLS broker's port may take to take a connection before the try counts as failed.
constexpr auto ReachWait = std::chrono::seconds(10);
// How long leaving may wait for the goodbye to reach the broker.
constexpr auto LeaveWait = std::chrono::seconds(2);
// How many members answer a newcomer's online flag with their own, so that it learns their
// clocks: the first few by name, not all of a large room.
constexpr int ClockAnswerers = 3;
// Where Debian's OpenSSL keeps the system's certificate authorities.
constexpr const char* SystemCaPath = "/etc/ssl/certs";

}  // namespace

// What the network thread shares with the client. The thread holds it until it ends, so the
// client may go (and the window close) while a host-name lookup or a silent broker still
// keeps the thread busy.
struct TClanClient::TLink {
    ~TLink() {
        if (Mosq) mosquitto_destroy(Mosq);
    }

    // Hands call(client) to the client's thread, unless the client has left.
    template <class F>
    void Post(F&& call) {
        std::lock_guard lock(OwnerMutex);
        if (!Owner) return;
        QMetaObject::invokeMethod(
            Owner, [owner = Owner, call = std::forward<F>(call)] { call(owner); },
            Qt::QueuedConnection);
    }
    void Detach() {
        std::lock_guard lock(OwnerMutex);
        Owner = nullptr;
    }

    mosquitto* Mosq = nullptr;
    QByteArray Host;
    int Port = 0;
    bool Tls = false;
    int KeepAliveSeconds = 20;
    int FirstRetryMs = 1000;
    int MaxRetryMs = 60000;
    QString Room;
    QByteArray OwnPresenceTopic;

    std::mutex OwnerMutex;
    TClanClient* Owner = nullptr;

    std::mutex WaitMutex;
    std::condition_variable Wake;
    std::atomic<bool> Stopping{false};
    // The goodbye's message id (0: none sent) and whether the broker took it.
    std::atomic<int> ByeMid{0};
    std::atomic<bool> ByeDone{false};

    // Network thread only: the last TLS complaint of the library.
    QString TlsError;
    std::atomic<int> Refusal{-1};  // the broker's refusal code of this try; -1 none
    std::atomic<bool> RoomRefused{false};
    // This connection got into the room (the member heard its own online flag).
    std::atomic<bool> Joined{false};
};

TClanClient::TClanClient(TClanOptions options, QObject* parent)
    : QObject(parent),
      FOptions(std::move(options)),
      FClock(FOptions.InitialCorrectionMs),
      FRelease(new QTimer(this)),
      FListCheck(new QTimer(this)),
      FRoomCheck(new QTimer(this)),
      FSyncCheck(new QTimer(this)) {
    FAuthor = FOptions.Author();
    FRoomCheck->setSingleShot(true);
    connect(FRoomCheck, &QTimer::timeout, this, [this] {
        // Subscribed, yet our own flag never came back: the broker keeps the room from us.
        if (!FStarted || FState == TClanState::Connected) return;
        FLink->RoomRefused = true;
        mosquitto_disconnect(FLink->Mosq);
    });
    FSyncCheck->setSingleShot(true);
    connect(FSyncCheck, &QTimer::timeout, this, [this] {
        // The broker dropped part of the room's retained records, our flag among them: what
        // came is what there is to know.
        if (FStarted && FPhase == TPhase::Syncing) FinishSync();
    });
    FListCheck->setSingleShot(true);
    connect(FListCheck, &QTimer::timeout, this, [this] {
        // Not back from the broker: it dropped the list (Mosquitto drops what a member may not
        // write without a word). The room does not hold it, so this board does not either.
        if (!FListAwaited) return;
        FListAwaited.reset();
        if (FLists.Erase(FAuthor)) emit RoomListChanged();
        emit ListRefused();
    });
    FRelease->setSingleShot(true);
    connect(FRelease, &QTimer::timeout, this, &TClanClient::ReleaseDue);
    qRegisterMetaType<TClanKey>();
    qRegisterMetaType<TClanEvent>();
    for (auto [key, event] : FOptions.Pending) {
        event.Author = FAuthor;
        FBoard.Put(key, event);
        FPending[key] = event;
    }
    FOptions.Pending.clear();
}

TClanClient::~TClanClient() {
    Stop();
}

std::int64_t TClanClient::Now() const {
    return FOptions.NowMs ? FOptions.NowMs() : QDateTime::currentMSecsSinceEpoch();
}

void TClanClient::Start() {
    if (FStarted) return;
    if (QString error = CheckClanOptions(FOptions); !error.isEmpty()) {
        SetState(TClanState::Offline, {TClanReason::BadOptions, error});
        return;
    }
    FAddress = *ParseBrokerAddress(FOptions.Broker, nullptr);
    InitClanLibrary();
    auto link = std::make_shared<TLink>();
    link->Host = FAddress.Host.toUtf8();
    link->Port = FAddress.Port;
    link->Tls = FAddress.Tls;
    link->KeepAliveSeconds = FOptions.KeepAliveSeconds;
    link->FirstRetryMs = FOptions.FirstRetryMs;
    link->MaxRetryMs = FOptions.MaxRetryMs;
    link->Room = FOptions.Room;
    link->OwnPresenceTopic = PlayerTopic(FOptions.Room, FAuthor);
    const QByteArray clientId =
        "bosstimer-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    link->Mosq = mosquitto_new(clientId.constData(), true, link.get());
    if (!link->Mosq) {
        SetState(TClanState::Offline, {TClanReason::NoMemory, {}, 0});
        return;
    }
    mosquitto* mosq = link->Mosq;
    mosquitto_threaded_set(mosq, true);
    const QByteArray user = FOptions.User.toUtf8();
    const QByteArray password = FOptions.Password.toUtf8();
    if (!user.isEmpty())
        mosquitto_username_pw_set(mosq, user.constData(),
                                  password.isEmpty() ? nullptr : password.constData());
    const QByteArray will = EncodePresence(TClanPresence{false, 0});
    mosquitto_will_set(mosq, link->OwnPresenceTopic.constData(), static_cast<int>(will.size()),
                       will.constData(), QoS, true);
    if (FAddress.Tls) {
        const QByteArray caFile = QFileInfo(FOptions.CaFile).absoluteFilePath().toLocal8Bit();
        int rc;
        if (FOptions.CaFile.isEmpty()) {
            mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            rc = mosquitto_tls_set(mosq, nullptr, SystemCaPath, nullptr, nullptr, nullptr);
        } else {
            rc = mosquitto_tls_set(mosq, caFile.constData(), nullptr, nullptr, nullptr, nullptr);
        }
        // The broker's certificate must check out and name the host we asked for.
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_insecure_set(mosq, false);
        if (rc != MOSQ_ERR_SUCCESS) {
            SetState(TClanState::Offline,
                     {TClanReason::TlsSetup, QString::fromLocal8Bit(mosquitto_strerror(rc))});
            return;
        }
    }
    mosquitto_connect_callback_set(mosq, &TClanClient::OnConnect);
    mosquitto_disconnect_callback_set(mosq, &TClanClient::OnDisconnect);
    mosquitto_message_callback_set(mosq, &TClanClient::OnMessage);
    mosquitto_publish_callback_set(mosq, &TClanClient::OnPublish);
    mosquitto_subscribe_callback_set(mosq, &TClanClient::OnSubscribe);
    mosquitto_log_callback_set(mosq, &TClanClient::OnLog);

    link->Owner = this;
    FLink = link;
    FStarted = true;
    SetState(TClanState::Connecting, FProblem);
    ClanThreadStarts();
    std::thread([link = std::move(link)]() mutable {
        Run(link);
        link.reset();  // the library's last use here comes before the count says "done"
        ClanThreadEnds();
    }).detach();
}

void TClanClient::Stop() {
    if (!FStarted) return;
    FStarted = false;
    TLink& link = *FLink;
    link.Detach();
    // Once our online flag may have gone out, it is taken back: a clean goodbye keeps the
    // broker from sending the last will.
    if (FSessionUp) {
        const QByteArray bye = EncodePresence(TClanPresence{false, OwnClockForMessages()});
        int mid = 0;
        if (mosquitto_publish(link.Mosq, &mid, link.OwnPresenceTopic.constData(),
                              static_cast<int>(bye.size()), bye.constData(), QoS,
                              true) == MOSQ_ERR_SUCCESS)
            link.ByeMid = mid;
    }
    {
        std::lock_guard lock(link.WaitMutex);
        link.Stopping = true;
    }
    link.Wake.notify_all();
    FLink.reset();
    FConnected = false;
    FSessionUp = false;
    FPhase = TPhase::Offline;
    FInFlight.clear();
    FSyncCheck->stop();
    SetState(TClanState::Offline, {TClanReason::Left, {}, 0});
}

// The network thread: connect, run the connection until it ends, pause, try again. It ends by
// itself once the client has left, after the goodbye went out or a short wait for it.
void TClanClient::Run(const std::shared_ptr<TLink>& link) {
    mosquitto* mosq = link->Mosq;
    int tries = 0;  // failed tries since the last connection that got into the room
    while (!link->Stopping) {
        link->TlsError.clear();
        link->Refusal = -1;
        link->RoomRefused = false;
        link->Joined = false;
        int rc = MOSQ_ERR_SUCCESS;
        int connectErrno = 0;
        // The name is looked up here first, outside the connects' turn: a lookup that hangs
        // holds up this member only.
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const QByteArray port = QByteArray::number(link->Port);
        const bool named =
            ::getaddrinfo(link->Host.constData(), port.constData(), &hints, &found) == 0;
        // Over TLS the library says nothing of a port where nothing listens (its first write
        // fails quietly): whether anything takes the connection is asked first.
        const int unreachable =
            named && link->Tls ? ClanTcpReach(found, ReachWait, link->Stopping) : 0;
        if (found) ::freeaddrinfo(found);
        if (link->Stopping) break;
        if (!named) {
            rc = MOSQ_ERR_EAI;
        } else if (unreachable != 0) {
            rc = MOSQ_ERR_ERRNO;
            connectErrno = unreachable;
        } else {
            std::lock_guard turn(ClanConnectTurn());
            rc = mosquitto_connect_async(mosq, link->Host.constData(), link->Port,
                                         link->KeepAliveSeconds);
            connectErrno = errno;
        }
        if (rc == MOSQ_ERR_SUCCESS) {
            std::chrono::steady_clock::time_point leaveBy{};
            while ((rc = mosquitto_loop(mosq, 1000, 1)) == MOSQ_ERR_SUCCESS) {
                if (!link->Stopping) continue;
                const auto now = std::chrono::steady_clock::now();
                if (leaveBy == decltype(leaveBy){}) leaveBy = now + LeaveWait;
                if (link->ByeMid == 0 || link->ByeDone || now > leaveBy) break;
            }
            connectErrno = errno;
        }
        if (link->Stopping) {
            // A clean goodbye: the broker keeps the last will to itself, the online flag
            // already says "offline" (or never said "online").
            mosquitto_disconnect(mosq);
            for (int i = 0; i < 10 && mosquitto_loop(mosq, 100, 1) == MOSQ_ERR_SUCCESS; ++i) {
            }
            break;
        }

        TClanProblem problem;
        if (link->RoomRefused) {
            problem = {TClanReason::RoomRefused, link->Room, 0};
        } else if (link->Refusal >= 0) {
            problem = {TClanReason::BrokerRefused, {}, link->Refusal};
        } else if (!link->TlsError.isEmpty() || rc == MOSQ_ERR_TLS ||
                   rc == MOSQ_ERR_TLS_HANDSHAKE) {
            problem = {TClanReason::TlsFailed, link->TlsError, 0};
        } else if (rc == MOSQ_ERR_EAI || rc == MOSQ_ERR_LOOKUP) {
            problem = {TClanReason::HostNotFound, QString::fromUtf8(link->Host), 0};
        } else if (rc == MOSQ_ERR_ERRNO) {
            problem = {TClanReason::NoConnection,
                       QString::fromStdString(
                           std::error_code(connectErrno, std::generic_category()).message())};
        } else {
            problem = {TClanReason::ConnectionLost, {}, 0};
        }
        link->Post(
            [problem](TClanClient* owner) { owner->SetState(TClanState::Offline, problem); });
        // A refused user name or password is not tried again: the same password would be
        // refused again, and a broker's guard against guessing would ban the member. The
        // player is asked for it instead (the room's owner sees why in Problem()).
        if (problem.Reason == TClanReason::BrokerRefused && IsLoginRefusal(problem.Code)) break;

        // Only a connection that got into the room starts the pauses over: a refusal keeps
        // them growing.
        tries = link->Joined ? 1 : tries + 1;
        const std::chrono::milliseconds pause(
            RetryPauseMs(tries, link->FirstRetryMs, link->MaxRetryMs));
        {
            std::unique_lock lock(link->WaitMutex);
            link->Wake.wait_for(lock, pause, [&link] { return link->Stopping.load(); });
        }
        link->Post(
            [](TClanClient* owner) { owner->SetState(TClanState::Connecting, owner->FProblem); });
    }
}

void TClanClient::OnConnect(mosquitto*, void* data, int rc) {
    auto* link = static_cast<TLink*>(data);
    if (rc != 0) {
        link->Refusal = rc;
        return;
    }
    link->Post([](TClanClient* owner) { owner->HandleConnected(); });
}

void TClanClient::OnSubscribe(mosquitto* mosq, void* data, int mid, int count, const int* granted) {
    auto* link = static_cast<TLink*>(data);
    for (int i = 0; i < count; ++i) {
        if (granted[i] > 2) {  // 0x80: the broker refused the subscription
            link->RoomRefused = true;
            mosquitto_disconnect(mosq);
            return;
        }
    }
    link->Post([mid](TClanClient* owner) { owner->HandleSubscribed(mid); });
}

void TClanClient::OnDisconnect(mosquitto*, void* data, int) {
    auto* link = static_cast<TLink*>(data);
    link->Post([](TClanClient* owner) {
        owner->FConnected = false;
        owner->FSessionUp = false;
        owner->FRoomCheck->stop();
    });
}

void TClanClient::OnMessage(mosquitto*, void* data, const mosquitto_message* message) {
    auto* link = static_cast<TLink*>(data);
    QByteArray topic(message->topic);
    // Anything longer than a message of ours (a shared list is the longest) is refused for its
    // length alone: a little more than the limit is all that needs to cross to the client's
    // thread.
    QByteArray payload(static_cast<const char*>(message->payload),
                       std::min(message->payloadlen, static_cast<int>(MaxListBytes) + 1));
    const bool retained = message->retain;
    // Our own flag, sent on this connection: we are in the room.
    if (!retained && topic == link->OwnPresenceTopic) {
        auto presence = ParsePresence(payload);
        if (const auto* own = std::get_if<TClanPresence>(&presence); own && own->Online)
            link->Joined = true;
    }
    link->Post([topic = std::move(topic), payload = std::move(payload),
                retained](TClanClient* owner) { owner->HandleMessage(topic, payload, retained); });
}

void TClanClient::OnPublish(mosquitto*, void* data, int mid) {
    auto* link = static_cast<TLink*>(data);
    if (mid == link->ByeMid) link->ByeDone = true;
    link->Post([mid](TClanClient* owner) { owner->HandlePublished(mid); });
}

void TClanClient::OnLog(mosquitto*, void* data, int level, const char* text) {
    if (level != MOSQ_LOG_ERR) return;
    // The library names TLS failures only in its log: "OpenSSL Error[0]: error:...:reason".
    const QString line = QString::fromLocal8Bit(text);
    if (!line.contains(QLatin1StringView("OpenSSL"))) return;
    auto* link = static_cast<TLink*>(data);
    if (link->TlsError.isEmpty()) link->TlsError = line.section(u':', -1).trimmed();
}

void TClanClient::SetState(TClanState state, const TClanProblem& problem) {
    FConnected = state == TClanState::Connected;
    if (state != TClanState::Connecting) FRoomCheck->stop();
    const TClanProblem shown = state == TClanState::Connected ? TClanProblem{} : problem;
    if (state == FState && shown == FProblem) return;
    FState = state;
    FProblem = shown;
    emit StateChanged();
}

void TClanClient::HandleConnected() {
    if (!FStarted) return;
    FPhase = TPhase::Joining;
    FSeenOwn.clear();
    FSeenOwnList = false;
    FInFlight.clear();
    // First only what is this member's own: its flag, its records and its list. However many
    // records the rest of the room holds, these few come back, and the flag after them.
    const QByteArray flag = PlayerTopic(FOptions.Room, FAuthor);
    const QByteArray records = OwnBossesFilter(FOptions.Room, FAuthor);
    const QByteArray list = ListTopic(FOptions.Room, FAuthor);
    const char* topics[] = {flag.constData(), records.constData(), list.constData()};
    mosquitto_subscribe_multiple(FLink->Mosq, &FOwnTopicsMid, 3, const_cast<char* const*>(topics),
                                 QoS, 0, nullptr);
    // Without a clock: this flag comes before this member reads the room, so an answer to it
    // could be lost (see HandlePresence); the flag it sends once it reads the room has one.
    PublishPresence(false);
    FSessionUp = true;
}

void TClanClient::PublishPresence(bool withClock) {
    const QByteArray hello =
        EncodePresence(TClanPresence{true, withClock ? OwnClockForMessages() : 0});
    mosquitto_publish(FLink->Mosq, nullptr, FLink->OwnPresenceTopic.constData(),
                      static_cast<int>(hello.size()), hello.constData(), QoS, true);
}

std::int64_t TClanClient::OwnClockForMessages() const {
    // A clock outside the years a message may name is left out: the flag still says "online".
    const std::int64_t now = Now();
    return now >= MinMomentMs && now <= MaxMomentMs ? now : 0;
}

void TClanClient::HandleSubscribed(int mid) {
    if (!FStarted) return;
    if (mid == FOwnTopicsMid && FPhase == TPhase::Joining) {
        FRoomCheck->start(FOptions.RoomCheckMs);
    } else if (mid == FRoomTopicsMid && FPhase == TPhase::Syncing) {
        // The whole room is subscribed: the narrower subscriptions would only bring doubles.
        const QByteArray flag = PlayerTopic(FOptions.Room, FAuthor);
        const QByteArray records = OwnBossesFilter(FOptions.Room, FAuthor);
        const QByteArray list = ListTopic(FOptions.Room, FAuthor);
        const char* topics[] = {flag.constData(), records.constData(), list.constData()};
        mosquitto_unsubscribe_multiple(FLink->Mosq, nullptr, 3, const_cast<char* const*>(topics),
                                       nullptr);
        // Our flag again: it comes back after the room's retained records.
        PublishPresence();
        FSyncCheck->start(FOptions.RoomCheckMs);
    }
}

void TClanClient::HandleMessage(const QByteArray& topic, const QByteArray& payload, bool retained) {
    if (!FStarted) return;
    if (auto id = ParseBossTopic(FOptions.Room, topic))
        return HandleBossMessage(*id, payload, retained);
    if (auto author = ParsePlayerTopic(FOptions.Room, topic))
        return HandlePresence(*author, payload, retained);
    if (auto author = ParseListTopic(FOptions.Room, topic))
        return HandleListMessage(*author, payload);
    Reject();
}

void TClanClient::HandleListMessage(const QString& author, const QByteArray& payload) {
    if (author == FAuthor) FSeenOwnList = true;
    bool changed = false;
    if (payload.isEmpty()) {
        changed = FLists.Erase(author);  // the author took its list back
    } else {
        auto parsed = ParseList(payload);
        if (auto* record = std::get_if<TSharedListRecord>(&parsed)) {
            if (author == FAuthor && FListAwaited && FListAwaited->ActionMs == record->ActionMs &&
                FListAwaited->List == record->List) {
                FListAwaited.reset();
                FListCheck->stop();
            }
            changed = FLists.Put(author, std::move(*record));
        } else {
            // As a record: what this version cannot read is no list of that author.
            Reject();
            changed = FLists.Erase(author);
        }
    }
    if (changed) emit RoomListChanged();
}

std::variant<TSharedListRecord, TListReject> TClanClient::ShareList(const TSharedList& list) {
    const std::int64_t now = Now();
    const std::int64_t boardNow = now + FClock.CorrectionMs();
    const TSharedListRecord* newest = FLists.Newest();
    TSharedListRecord record{list, newest ? std::max(boardNow, newest->ActionMs + 1) : boardNow,
                             FAuthor, OwnClockForMessages() != 0 ? now : boardNow};
    auto encoded = EncodeList(record);
    if (const auto* why = std::get_if<TListReject>(&encoded)) return *why;
    if (FLists.Put(FAuthor, record)) emit RoomListChanged();
    FListAwaited = record;
    PublishList(record);
    // Heard back on the room's subscription within the time a room takes to answer, or not.
    FListCheck->start(FOptions.RoomCheckMs);
    return record;
}

void TClanClient::PublishList(const TSharedListRecord& record) {
    if (!FLink) return;
    auto encoded = EncodeList(record);
    const auto* payload = std::get_if<QByteArray>(&encoded);
    if (!payload) return;
    const QByteArray topic = ListTopic(FOptions.Room, FAuthor);
    mosquitto_publish(FLink->Mosq, nullptr, topic.constData(), static_cast<int>(payload->size()),
                      payload->constData(), QoS, true);
}

void TClanClient::HandleBossMessage(const TClanRecordId& id, const QByteArray& payload,
                                    bool retained) {
    const bool own = id.Author == FAuthor;
    if (own) FSeenOwn.insert(id.Key);
    if (payload.isEmpty()) return Forget(id.Key, id.Author);  // the author cleared its record
    auto parsed = ParseEvent(payload);
    auto* event = std::get_if<TClanEvent>(&parsed);
    if (!event) {
        // What this version cannot read is no record: a member joining later sees only this.
        Reject();
        return Forget(id.Key, id.Author);
    }
    event->Author = id.Author;
    if (!retained && !own) HeardClock(id.Author, event->ClockMs);
    if (TooFarAhead(*event, BoardNowMs())) {
        // Its time has not come on this board: set aside, in place of the author's record.
        Reject();
        Forget(id.Key, id.Author);
        FHeld[{id.Key, id.Author}] = *event;
        ScheduleRelease();
        return;
    }
    // A record of the author's that was set aside is replaced by what the broker now holds.
    FHeld.erase({id.Key, id.Author});
    const TClanEvent* ownBefore = own ? FBoard.Record(id.Key, FAuthor) : nullptr;
    const bool olderThanOurs = ownBefore && Supersedes(*ownBefore, *event);
    const TClanPut put = FBoard.Put(id.Key, *event);
    if (put.Dropped) Reject();
    Announce(put.Changed);
    // The broker holds an older record of ours than we know (our other machine wrote last):
    // ours goes back, once this connection knows the room.
    if (olderThanOurs && FPhase == TPhase::Synced && !FPending.contains(id.Key) &&
        FBoard.Winner(id.Key) == FBoard.Record(id.Key, FAuthor))
        PutBack(id.Key);
    ClearOwnIfBeaten(id.Key);
}

void TClanClient::Forget(const TClanKey& key, const QString& author) {
    FHeld.erase({key, author});
    if (author == FAuthor && FPending.contains(key)) return;  // ours goes out still
    if (FBoard.Erase(key, author))
        if (const TClanEvent* winner = FBoard.Winner(key)) emit EventReceived(key, *winner);
}

void TClanClient::Announce(const std::vector<TClanKey>& keys) {
    for (const TClanKey& key : keys)
        if (const TClanEvent* winner = FBoard.Winner(key)) emit EventReceived(key, *winner);
}

void TClanClient::HandlePresence(const QString& author, const QByteArray& payload, bool retained) {
    auto parsed = ParsePresence(payload);
    const auto* presence = std::get_if<TClanPresence>(&parsed);
    if (!presence) return Reject();
    if (author == FAuthor) {
        if (presence->Online && !retained) {
            if (FPhase == TPhase::Joining)
                EnterRoom();
            else if (FPhase == TPhase::Syncing)
                FinishSync();
        } else if (!presence->Online && !retained && FPhase == TPhase::Synced) {
            // Our other machine said goodbye, or the broker sent the last will of a connection
            // of ours that it found dead only now: we are here still.
            PublishPresence();
            return;
        }
    } else if (!presence->Online) {
        FClock.Forget(author);
        FAnswered.erase(author);
        ClockMayHaveMoved();
    } else if (!retained && presence->ClockMs != 0) {
        HeardClock(author, presence->ClockMs);
    }
    const auto known = FPlayers.find(author);
    const bool wasOnline = known != FPlayers.end() && known->second;
    auto [it, added] = FPlayers.try_emplace(author, presence->Online);
    const bool changed = added || it->second != presence->Online;
    it->second = presence->Online;
    if (changed) emit PlayersChanged();
    // A newcomer has heard no clock yet: the first few members by name answer its flag with
    // their own, which carries theirs, once each time it comes online. Not its first flag: that
    // one comes while the newcomer still reads only its own topics, and an answer to it could
    // reach the newcomer as a retained flag, whose clock tells nothing (it may be hours old).
    // The first flag carries no clock and the ones after it do; a member whose own clock is
    // outside the years sends none, and its flag is answered once it is known online.
    if (presence->Online && !retained && (presence->ClockMs != 0 || wasOnline) &&
        author != FAuthor && FConnected && !FAnswered.contains(author)) {
        FAnswered.insert(author);
        QStringList others = OnlinePlayers();
        others.removeAll(author);
        const qsizetype place = others.indexOf(FAuthor);
        if (place >= 0 && place < ClockAnswerers) PublishPresence();
    }
}

// Heard our own flag back on the first subscription: the room is open to this member. Now the
// whole room.
void TClanClient::EnterRoom() {
    SetState(TClanState::Connected, {});
    FPhase = TPhase::Syncing;
    const QByteArray bosses = BossesFilter(FOptions.Room);
    const QByteArray players = PlayersFilter(FOptions.Room);
    const QByteArray lists = ListsFilter(FOptions.Room);
    const char* topics[] = {bosses.constData(), players.constData(), lists.constData()};
    mosquitto_subscribe_multiple(FLink->Mosq, &FRoomTopicsMid, 3, const_cast<char* const*>(topics),
                                 QoS, 0, nullptr);
}

// The room's retained records have come (or as many as the broker would send): the board is
// the room's. Own records the broker lost go back; what was done while away goes out, unless
// the room has something newer.
void TClanClient::FinishSync() {
    FPhase = TPhase::Synced;
    FSyncCheck->stop();
    bool dropped = false;
    for (auto it = FPending.begin(); it != FPending.end();) {
        const TClanEvent* winner = FBoard.Winner(it->first);
        if (winner && !(*winner == it->second)) {
            it = FPending.erase(it);
            dropped = true;
        } else {
            const TClanKey& key = it->first;
            const bool sending =
                std::any_of(FInFlight.begin(), FInFlight.end(), [&](const auto& s) {
                    return s.second.first == key && s.second.second == it->second;
                });
            if (!sending) PublishPending(key);
            ++it;
        }
    }
    if (dropped) emit PendingChanged();
    std::vector<TClanKey> keys;
    for (const auto& [key, records] : FBoard.Records()) keys.push_back(key);
    for (const TClanKey& key : keys) {
        const TClanEvent* mine = FBoard.Record(key, FAuthor);
        if (mine && !FPending.contains(key) && !FSeenOwn.contains(key) &&
            FBoard.Winner(key) == mine)
            PutBack(key);
        ClearOwnIfBeaten(key);
    }
    // The room's list is ours and the broker lost it: it goes back, as a record does.
    if (const TSharedListRecord* newest = FLists.Newest();
        newest && newest->Author == FAuthor && !FSeenOwnList && !FListAwaited) {
        TSharedListRecord copy = *newest;
        copy.ClockMs = OwnClockForMessages() != 0 ? Now() : BoardNowMs();
        FLists.Put(FAuthor, copy);
        PublishList(copy);
    }
}

void TClanClient::PutBack(const TClanKey& key) {
    TClanEvent copy = *FBoard.Record(key, FAuthor);
    copy.ClockMs = OwnClockForMessages() != 0 ? Now() : BoardNowMs();
    if (!Sendable(copy)) return;
    FBoard.Put(key, copy);  // the same kill and time: nothing to tell the owner
    const QByteArray topic = BossTopic(FOptions.Room, key, FAuthor);
    const QByteArray payload = EncodeEvent(copy);
    mosquitto_publish(FLink->Mosq, nullptr, topic.constData(), static_cast<int>(payload.size()),
                      payload.constData(), QoS, true);
}

void TClanClient::ClearOwnIfBeaten(const TClanKey& key) {
    if (FPhase != TPhase::Synced || !FConnected || FPending.contains(key)) return;
    const TClanEvent* own = FBoard.Record(key, FAuthor);
    const TClanEvent* winner = FBoard.Winner(key);
    if (!own || own == winner) return;
    const QByteArray topic = BossTopic(FOptions.Room, key, FAuthor);
    mosquitto_publish(FLink->Mosq, nullptr, topic.constData(), 0, nullptr, QoS, true);
    FBoard.Erase(key, FAuthor);
}

void TClanClient::HeardClock(const QString& author, std::int64_t theirMs) {
    const auto before = FClock.Skews();
    FClock.Heard(author, theirMs, Now());
    ClockMayHaveMoved();
    // A clock heard for the first time, or one that moved: what the status says of the
    // members' clocks may change.
    const auto was = before.find(author);
    const std::int64_t now = FClock.Skews().at(author);
    if (was == before.end() || std::llabs(was->second - now) > ClockAgreeMs) emit PlayersChanged();
}

void TClanClient::ClockMayHaveMoved() {
    if (!FClock.Decide()) return;
    emit ClockShifted();
    // The board clock moved: records set aside may be due now, or later than thought.
    ReleaseDue();
}

void TClanClient::ScheduleRelease() {
    if (FHeld.empty()) {
        FRelease->stop();
        return;
    }
    std::int64_t first = MaxMomentMs;
    for (const auto& [id, event] : FHeld) first = std::min(first, event.ActionMs);
    // Looked at again at least hourly: the board clock may be corrected meanwhile.
    const std::int64_t wait =
        std::clamp<std::int64_t>(first - MaxAheadMs - BoardNowMs(), 0, 3600 * 1000);
    FRelease->start(static_cast<int>(wait));
}

void TClanClient::ReleaseDue() {
    const std::int64_t now = BoardNowMs();
    for (auto it = FHeld.begin(); it != FHeld.end();) {
        if (TooFarAhead(it->second, now)) {
            ++it;
            continue;
        }
        const auto [key, author] = it->first;
        const TClanEvent event = it->second;
        it = FHeld.erase(it);
        const TClanPut put = FBoard.Put(key, event);
        if (put.Dropped) Reject();
        Announce(put.Changed);
        ClearOwnIfBeaten(key);
    }
    ScheduleRelease();
}

void TClanClient::HandlePublished(int mid) {
    auto it = FInFlight.find(mid);
    if (it == FInFlight.end()) return;
    const auto [key, event] = it->second;
    FInFlight.erase(it);
    auto pending = FPending.find(key);
    if (pending != FPending.end() && pending->second == event) {
        FPending.erase(pending);
        emit PendingChanged();
    }
}

void TClanClient::PublishPending(const TClanKey& key) {
    if (!FConnected || !FLink) return;
    const TClanEvent& event = FPending.at(key);
    const QByteArray topic = BossTopic(FOptions.Room, key, FAuthor);
    const QByteArray payload = EncodeEvent(event);
    int mid = 0;
    if (mosquitto_publish(FLink->Mosq, &mid, topic.constData(), static_cast<int>(payload.size()),
                          payload.constData(), QoS, true) == MOSQ_ERR_SUCCESS)
        FInFlight[mid] = {key, event};
}

TClanEvent TClanClient::Record(const TClanKey& key, TClanAction action, std::int64_t killMs) {
    const std::int64_t now = Now();
    // A record must carry a clock: a machine whose own clock lies outside the protocol's years
    // gives its board clock's instead (the majority it follows).
    const std::int64_t boardNow = now + FClock.CorrectionMs();
    const TClanEvent event{action, action == TClanAction::Kill ? killMs : 0,
                           ActionMoment(boardNow, FBoard.Winner(key)), FAuthor,
                           OwnClockForMessages() != 0 ? now : boardNow};
    // Ours now, in place of anything of ours set aside or sent before.
    FHeld.erase({key, FAuthor});
    FBoard.Put(key, event);
    // What the other members would refuse stays here, and the status says so.
    const bool unsent = !Sendable(event);
    if (unsent != FUnsent) {
        FUnsent = unsent;
        emit StateChanged();
    }
    if (!unsent) {
        FPending[key] = event;
        emit PendingChanged();
        PublishPending(key);
    }
    return event;
}

std::vector<std::pair<TClanKey, TClanEvent>> TClanClient::Pending() const {
    return {FPending.begin(), FPending.end()};
}

void TClanClient::Reject() {
    ++FRejected;
    emit MessageRejected();
}

QStringList TClanClient::OnlinePlayers() const {
    QStringList names;
    for (const auto& [name, online] : FPlayers)
        if (online) names.append(name);
    return names;
}

}  // namespace bosstimer
