#pragma once
// A member's connection to its clan room on an MQTT broker.
//
// The client keeps the room's board (the winning event per boss key) and the set of players
// online. Everything the network does happens on a thread of the client's own, which hands
// each event to the thread the client lives in through queued calls: no call here ever waits
// for the network, so the window's tick never does either.
//
// Records are retained QoS 1 messages, one per boss key and author (ClanProtocol.h); each
// member has a retained online flag that the broker turns off through the last will when the
// member drops off. While the broker cannot be reached the client tries again with a growing pause,
// and what the user did meanwhile is published once it is back. A refusal (wrong password, a room
// the user may not enter, a certificate that does not check out) is shown in the status and tried
// again later in the same quiet way: never a dialog per try.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ClanOptions.h"
#include "ClanProtocol.h"

struct mosquitto;
struct mosquitto_message;

namespace bosstimer {

class TClanClient : public QObject {
    Q_OBJECT
public:
    explicit TClanClient(TClanOptions options, QObject* parent = nullptr);
    // Leaves the room as Stop does.
    ~TClanClient() override;

    // Starts connecting; returns at once.
    void Start();
    // Leaves the room: the network thread says "offline" to the room (waiting a couple of
    // seconds at most for it to go out), disconnects and ends on its own. Returns at once,
    // whatever the network does: a host-name lookup that hangs or a broker that never answers
    // keeps only that thread busy.
    void Stop();

    // Records an action of this player on a boss and publishes it (now, or once the broker
    // is back). killMs is on this member's clock. The action is dated in room time, after
    // the record it replaces, so that it wins. Returns the record.
    TClanEvent Record(const TClanKey& key, TClanAction action, std::int64_t killMs);

    const TClanOptions& Options() const { return FOptions; }
    const TClanBoard& Board() const { return FBoard; }
    // A moment in room time on this member's clock.
    std::int64_t LocalMs(std::int64_t roomMs) const { return roomMs - FOffsetMs; }
    const TRoomClock& Clock() const { return FClock; }
    TClanState State() const { return FState; }
    // Why the client is offline, or why the last try failed while it connects again; none
    // while it is in the room.
    TClanProblem Problem() const { return FProblem; }
    // The authors whose online flag is on, sorted.
    QStringList OnlinePlayers() const;
    // Messages refused as malformed or out of bounds since the start.
    int RejectedCount() const { return FRejected; }
    // Own records not yet confirmed by the broker.
    int PendingCount() const { return static_cast<int>(FPending.size()); }
    std::vector<std::pair<TClanKey, TClanEvent>> Pending() const;

signals:
    // The board's record for a key changed (another member's action, a retained one, or a
    // record that went away): event is the new winner.
    void EventReceived(const bosstimer::TClanKey& key, const bosstimer::TClanEvent& event);
    // Room time moved against this member's clock by a second or more: every record reads as
    // another local moment now.
    void ClockShifted();
    void StateChanged();
    void PlayersChanged();
    void MessageRejected();
    // The own records waiting for the broker changed.
    void PendingChanged();

private:
    struct TLink;
    // Network thread.
    static void Run(const std::shared_ptr<TLink>& link);
    static void OnConnect(mosquitto* mosq, void* link, int rc);
    static void OnDisconnect(mosquitto* mosq, void* link, int rc);
    static void OnMessage(mosquitto* mosq, void* link, const mosquitto_message* message);
    static void OnPublish(mosquitto* mosq, void* link, int mid);
    static void OnSubscribe(mosquitto* mosq, void* link, int mid, int count, const int* granted);
    static void OnLog(mosquitto* mosq, void* link, int level, const char* text);

    // Own thread.
    void SetState(TClanState state, const TClanProblem& problem);
    void HandleConnected();
    void HandleSubscribed();
    void HandleMessage(const QByteArray& topic, const QByteArray& payload, bool retained);
    void HandleBossMessage(const TClanRecordId& id, const QByteArray& payload, bool retained);
    void HandlePresence(const QString& author, const QByteArray& payload, bool retained);
    void HandlePublished(int mid);
    void EnterRoom();
    void PublishPending(const TClanKey& key);
    void PublishPresence();
    // Clears this member's record of a key from the room when another record beats it.
    void ClearOwnIfBeaten(const TClanKey& key);
    void HeardClock(const QString& author, std::int64_t theirMs);
    void Reject();
    std::int64_t Now() const;

    TClanOptions FOptions;
    QString FAuthor;
    TBrokerAddress FAddress;
    std::shared_ptr<TLink> FLink;
    bool FStarted = false;

    TClanBoard FBoard;
    TRoomClock FClock;
    // Room time minus this member's clock, as used: it follows FClock only when that moved by
    // a second or more, so that the jitter of messages in transit never moves a kill.
    std::int64_t FOffsetMs = 0;
    TClanState FState = TClanState::Offline;
    TClanProblem FProblem;
    std::map<QString, bool> FPlayers;
    int FRejected = 0;
    // Own actions the broker has not confirmed yet, and which key each message id carries.
    std::map<TClanKey, TClanEvent> FPending;
    std::map<int, std::pair<TClanKey, TClanEvent>> FInFlight;
    // Records held from before this connection that the broker has not sent again yet; what
    // is still here once this member is in the room was cleared while it was away.
    std::vector<TClanRecordId> FUnconfirmed;
    // True from hearing oneself in the room until the connection ends: actions go out.
    bool FConnected = false;
    // True from sending our online flag until the connection ends.
    bool FSessionUp = false;
    QTimer* FRoomCheck = nullptr;
};

}  // namespace bosstimer

Q_DECLARE_METATYPE(bosstimer::TClanEvent)
