#pragma once
// How a member reaches its clan room: the broker's address, the room, who the member is, and
// the state of the connection. Qt Core only: the window uses these without the room module.

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "ClanProtocol.h"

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
    // The board clock's correction to start with (ClanProtocol.h): what the room called for
    // when this member was last in it during this run.
    std::int64_t InitialCorrectionMs = 0;
    // The clock, UTC milliseconds; the real one unless a test sets another.
    std::function<std::int64_t()> NowMs;
    // Own records the broker had not confirmed when the program last ended: they are on the
    // board at once and go out at the join, unless the room holds something newer by then.
    std::vector<std::pair<TClanKey, TClanEvent>> Pending;

    // The name this member's records and online flag are filed under: the broker's user
    // name, or the player's name on a broker without user names.
    QString Author() const { return User.isEmpty() ? Player : User; }
};

// True when both name the same room of the same broker for the same author: the addresses
// compared as what they mean (mqtts://Host and mqtts://host:8883 are one broker).
bool SameRoom(const QString& brokerA, const QString& roomA, const QString& authorA,
              const QString& brokerB, const QString& roomB, const QString& authorB);

// Why the options cannot be used (Russian, for the user); empty when they can.
QString CheckClanOptions(const TClanOptions& options);

enum class TClanState { Offline, Connecting, Connected };

// Why a member is not in its room; the window words it (ClanStatus.h).
enum class TClanReason {
    None,
    Left,        // the member left
    BadOptions,  // Detail: what is wrong with them
    NoMemory,
    TlsSetup,       // TLS could not be set up; Detail: the library's reason
    RoomRefused,    // the broker keeps the member out of the room
    BrokerRefused,  // the broker refused the connection; Code: its return code
    TlsFailed,      // the broker's certificate did not check out; Detail: OpenSSL's reason
    HostNotFound,   // Detail: the host
    NoConnection,   // Detail: the system's reason
    ConnectionLost,
};

// The pause before try number `tries` again (1: after the first failure): FirstRetryMs, then
// twice the one before, up to MaxRetryMs (a minute unless a test sets less).
int RetryPauseMs(int tries, int firstMs, int maxMs);

// True for the broker's answers to a connection that mean its user name or password was not
// taken (MQTT 3.1.1's "bad user name or password" and "not authorized").
inline bool IsLoginRefusal(int code) {
    return code == 4 || code == 5;
}

struct TClanProblem {
    TClanReason Reason = TClanReason::None;
    QString Detail;
    int Code = 0;
    bool operator==(const TClanProblem&) const = default;
};

// How far a clock may be from room time before the status speaks of it.
inline constexpr std::int64_t FarClockMs = 2 * 60 * 1000;

}  // namespace bosstimer
