#pragma once
// A member's connection to its clan room on an MQTT broker.
//
// The client keeps the room's board (the winning event per boss key) and the set of players
// online. Everything the network does happens on a thread of the client's own, which hands
// each event to the thread the client lives in through queued calls: no call here ever waits
// for the network, so the window's tick never does either.
//
// Events are retained QoS 1 messages, one per boss key; each player has a retained online
// flag that the broker turns off through the last will when the player drops off. While the
// broker cannot be reached the client tries again with a growing pause, and what the user
// did meanwhile is published once it is back. A refusal (wrong password, a room the user may
// not enter, a certificate that does not check out) is shown in the status and tried again
// later in the same quiet way: never a dialog per try.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "ClanProtocol.h"

struct mosquitto;
struct mosquitto_message;

namespace bosstimer {

// Where the broker is: mqtt://host[:port] (plain, port 1883 by default) or
// mqtts://host[:port] (TLS, port 8883 by default).
struct TBrokerAddress {
    QString Host;
    int Port = 0;
    bool Tls = false;
};
// The address, or nothing with the reason (Russian, for the user) in error.
std::optional<TBrokerAddress> ParseBrokerAddress(const QString& text, QString* error);

struct TClanOptions {
    QString Broker;  // mqtt://host:port or mqtts://host:port
    QString Room;
    QString Player;
    QString User;      // empty: no user name is sent
    QString Password;  // kept in memory only
    QString CaFile;    // empty: the system's certificate authorities
    // The pause before the first try again; it doubles up to MaxRetryMs and is back to the
    // first after a connection that got into the room.
    int FirstRetryMs = 1000;
    int MaxRetryMs = 60000;
    int KeepAliveSeconds = 20;
    // How long after subscribing the client waits to hear its own online flag back. A broker
    // may take a subscription it will never serve (Mosquitto does, for a topic its access
    // list denies), so hearing oneself is the sign of being in the room.
    int RoomCheckMs = 5000;
    // The clock, UTC milliseconds; the real one unless a test sets another.
    std::function<std::int64_t()> NowMs;
};

// Why the options cannot be used (Russian, for the user); empty when they can.
QString CheckClanOptions(const TClanOptions& options);

enum class TClanState { Offline, Connecting, Connected };

class TClanClient : public QObject {
    Q_OBJECT
public:
    explicit TClanClient(TClanOptions options, QObject* parent = nullptr);
    // Leaves the room as Stop does.
    ~TClanClient() override;

    // Starts connecting; returns at once.
    void Start();
    // Says "offline" to the room, disconnects and ends the network thread. Waits at most a
    // couple of seconds, for the goodbye to go out.
    void Stop();

    // Records an action of this player on a boss and publishes it (now, or once the broker
    // is back). The action is dated now, or just after the last action known for the boss if
    // that is later (another member's clock may run ahead), so that it wins. Returns it.
    TClanEvent Record(const TClanKey& key, TClanAction action, std::int64_t killMs);

    const TClanOptions& Options() const { return FOptions; }
    const TClanBoard& Board() const { return FBoard; }
    TClanState State() const { return FState; }
    // Why the client is offline (Russian, for the user); empty while it is not.
    QString Reason() const { return FReason; }
    // "в комнате «…»", "подключение…", "не в сети: …"
    QString StatusText() const;
    // The players whose online flag is on, sorted.
    QStringList OnlinePlayers() const;
    // Messages refused as malformed or out of bounds since the start.
    int RejectedCount() const { return FRejected; }
    // Own actions not yet confirmed by the broker.
    int PendingCount() const { return static_cast<int>(FPending.size()); }

signals:
    // Another member's action (or a retained one) won over what was known for the key.
    void EventReceived(const bosstimer::TClanKey& key, const bosstimer::TClanEvent& event);
    void StateChanged();
    void PlayersChanged();
    void MessageRejected();
    // The broker confirmed an own action: it is in the room now.
    void Delivered(const bosstimer::TClanKey& key);

private:
    // Network thread.
    void Run();
    static void OnConnect(mosquitto* mosq, void* self, int rc);
    static void OnDisconnect(mosquitto* mosq, void* self, int rc);
    static void OnMessage(mosquitto* mosq, void* self, const mosquitto_message* message);
    static void OnPublish(mosquitto* mosq, void* self, int mid);
    static void OnSubscribe(mosquitto* mosq, void* self, int mid, int count, const int* granted);
    static void OnLog(mosquitto* mosq, void* self, int level, const char* text);
    // Hands a call to the client's own thread.
    template <class F>
    void Post(F&& call);

    // Own thread.
    void SetState(TClanState state, const QString& reason);
    void HandleSubscribed();
    void HandleMessage(const QByteArray& topic, const QByteArray& payload, bool retained);
    void HandlePublished(int mid);
    void PublishPending(const TClanKey& key);
    void Reject();
    std::int64_t Now() const;

    TClanOptions FOptions;
    TBrokerAddress FAddress;
    mosquitto* FMosq = nullptr;
    std::thread FThread;
    std::mutex FWaitMutex;
    std::condition_variable FWake;
    std::atomic<bool> FStopping{false};
    bool FStarted = false;
    // Network thread only: the last TLS complaint of the library, and whether this
    // connection got into the room.
    QString FTlsError;
    std::atomic<int> FRefusal{-1};  // the broker's refusal code of this try; -1 none
    std::atomic<bool> FRoomRefused{false};
    std::atomic<bool> FJoined{false};

    TClanBoard FBoard;
    TClanState FState = TClanState::Offline;
    QString FReason;
    std::map<QString, bool> FPlayers;
    int FRejected = 0;
    // Own actions the broker has not confirmed yet, and which key each message id carries.
    std::map<TClanKey, TClanEvent> FPending;
    std::map<int, std::pair<TClanKey, TClanEvent>> FInFlight;
    // True from hearing oneself in the room until the connection ends: actions go out.
    bool FConnected = false;
    QTimer* FRoomCheck = nullptr;
};

}  // namespace bosstimer

Q_DECLARE_METATYPE(bosstimer::TClanKey)
Q_DECLARE_METATYPE(bosstimer::TClanEvent)
