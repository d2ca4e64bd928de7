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
// member drops off. While the broker cannot be reached the client tries again with a growing
// pause, and what the user did meanwhile is published once it is back. A room the user may not
// enter or a certificate that does not check out is shown in the status and tried again later
// in the same quiet way: never a dialog per try. A refused user name or password is not tried
// again (a broker's guard against guessing would ban the member): the client stops and says so.
//
// Entering the room takes three steps on every connection, so that neither the order nor the
// completeness of the broker's retained messages decides whether the member gets in:
//   joining   subscribed to its own online flag and records only, its flag sent; hearing the
//             flag back proves the room is open to it (the state turns Connected);
//   syncing   subscribed to the whole room; its flag sent again, which comes back after the
//             room's retained records (or a while later, when the broker dropped some);
//   synced    own records the broker lost are put back, actions made while away go out or are
//             dropped against what the room holds.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "ClanList.h"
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
    // is back). killMs is a moment of the board clock (BoardNowMs). The action is dated after
    // the record it replaces (ActionMoment), so that it wins. Returns the record; it is on
    // this member's board even when it cannot be sent (Unsent).
    TClanEvent Record(const TClanKey& key, TClanAction action, std::int64_t killMs);

    const TClanOptions& Options() const { return FOptions; }
    const TClanBoard& Board() const { return FBoard; }
    // The board clock: this member's own clock plus the correction the room's majority calls
    // for (ClanProtocol.h). Every kill on the board is a moment of this clock.
    std::int64_t BoardNowMs() const { return Now() + FClock.CorrectionMs(); }
    std::int64_t CorrectionMs() const { return FClock.CorrectionMs(); }
    const TRoomClock& Clock() const { return FClock; }
    // True when the player's last action could not be sent: the board clock lies outside the
    // years the room's records may name (a machine whose clock lost its battery).
    bool Unsent() const { return FUnsent; }
    // Takes the records set aside for being dated ahead of the board clock whose time has
    // come. Its timer calls it; the clock is read then.
    void ReleaseDue();

    // The boss lists the members shared, and the room's: the newest (ClanList.h).
    const TClanLists& Lists() const { return FLists; }
    // Shares this player's boss list with the room: dated after the room's list, so that it is
    // the room's list now. The list must pass CheckList; a list the room would refuse is not
    // sent (the reason is returned). When the broker does not send it back (its access list
    // lets only some members share), ListRefused follows.
    std::variant<TSharedListRecord, TListReject> ShareList(const TSharedList& list);
    TClanState State() const { return FState; }
    // True once the room's retained records have come on this connection (or as many as the
    // broker would send): the board is the room's.
    bool Synced() const { return FPhase == TPhase::Synced; }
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
    // The board clock's correction changed (CorrectionMs): the countdowns move, the kills not.
    void ClockShifted();
    void StateChanged();
    // Who is online changed, or what is known of their clocks.
    void PlayersChanged();
    void MessageRejected();
    // The own records waiting for the broker changed.
    void PendingChanged();
    // The room's list (Lists().Newest()) changed.
    void RoomListChanged();
    // The list this member shared did not come back from the broker: the room does not take
    // lists from this member.
    void ListRefused();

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
    enum class TPhase { Offline, Joining, Syncing, Synced };

    void SetState(TClanState state, const TClanProblem& problem);
    void HandleConnected();
    void HandleSubscribed(int mid);
    void HandleMessage(const QByteArray& topic, const QByteArray& payload, bool retained);
    void HandleBossMessage(const TClanRecordId& id, const QByteArray& payload, bool retained);
    void HandlePresence(const QString& author, const QByteArray& payload, bool retained);
    void HandleListMessage(const QString& author, const QByteArray& payload);
    void PublishList(const TSharedListRecord& record);
    void HandlePublished(int mid);
    void EnterRoom();
    void FinishSync();
    void PublishPending(const TClanKey& key);
    void PublishPresence(bool withClock = true);
    // This member's own clock, or 0 (no clock) when it lies outside the years a message may
    // name.
    std::int64_t OwnClockForMessages() const;
    // Sends this member's own record of a key again (a copy with today's clock), when the
    // broker lost it or holds an older one.
    void PutBack(const TClanKey& key);
    // Clears this member's record of a key from the room when another record beats it.
    void ClearOwnIfBeaten(const TClanKey& key);
    // Tells the owner of keys whose winner changed.
    void Announce(const std::vector<TClanKey>& keys);
    void Forget(const TClanKey& key, const QString& author);
    void HeardClock(const QString& author, std::int64_t theirMs);
    void ClockMayHaveMoved();
    void ScheduleRelease();
    void Reject();
    std::int64_t Now() const;

    TClanOptions FOptions;
    QString FAuthor;
    TBrokerAddress FAddress;
    std::shared_ptr<TLink> FLink;
    bool FStarted = false;

    TClanBoard FBoard;
    TRoomClock FClock;
    // Records dated too far ahead of the board clock, by key and author, until it reaches them.
    std::map<std::pair<TClanKey, QString>, TClanEvent> FHeld;
    QTimer* FRelease = nullptr;
    TClanState FState = TClanState::Offline;
    TPhase FPhase = TPhase::Offline;
    TClanProblem FProblem;
    std::map<QString, bool> FPlayers;
    // Members whose live online flag this member has answered (or not, not being among the
    // first by name) since they came online.
    std::set<QString> FAnswered;
    int FRejected = 0;
    // Own actions the broker has not confirmed yet, and which key each message id carries.
    std::map<TClanKey, TClanEvent> FPending;
    std::map<int, std::pair<TClanKey, TClanEvent>> FInFlight;
    bool FUnsent = false;
    // Keys of own records the broker sent on this connection: the others it no longer holds.
    std::set<TClanKey> FSeenOwn;
    TClanLists FLists;
    bool FSeenOwnList = false;  // the broker sent this member's list on this connection
    // The list shared last, until the broker sends it back.
    std::optional<TSharedListRecord> FListAwaited;
    QTimer* FListCheck = nullptr;
    // True from hearing oneself in the room until the connection ends: actions go out.
    bool FConnected = false;
    // True from sending our online flag until the connection ends.
    bool FSessionUp = false;
    // The subscriptions of joining (own flag and records) and of syncing (the whole room).
    int FOwnTopicsMid = 0;
    int FRoomTopicsMid = 0;
    QTimer* FRoomCheck = nullptr;
    // Syncing waits this long at most for its flag to come back past the room's records.
    QTimer* FSyncCheck = nullptr;
};

}  // namespace bosstimer

Q_DECLARE_METATYPE(bosstimer::TClanEvent)
