#pragma once
// A connection test for the join dialog: before the dialog closes, the settings are tried the
// way the room client will use them (the broker's name, its port, TLS with the certificate
// checked against its authority and the host name, the user name and password, the room), and
// what went wrong is said as one of the failures below, for the dialog to word in the player's
// language. Qt Core only: the window sees this through the room module's interface; the test
// itself (StartClanProbe, libmosquitto and OpenSSL) lives in the module.

#include <QString>
#include <functional>
#include <memory>

#include "ClanOptions.h"

namespace bosstimer {

enum class TProbeFailure {
    None,              // the broker took the login and lets this user into the room
    BadOptions,        // Detail: what CheckClanOptions says
    HostNotFound,      // the broker's host name does not exist
    LookupFailed,      // no answer from the name service (no network?); Detail: its reason
    NothingListening,  // the host refused the connection: nothing listens on that port
    Unreachable,       // no route to the host; Detail: the system's reason
    NoAnswer,          // nothing within the time given: a host that drops the packets
    ConnectionClosed,  // the broker closed the connection before it answered the login
    NotTls,            // mqtts:// to a port that does not speak TLS
    CaFileUnusable,    // the authority's file holds no certificate
    UnknownAuthority,  // the broker's certificate does not lead to an authority we trust
    HostNameMismatch,  // the broker's certificate is not made out to this host name
    CertificateExpired,
    CertificateNotYetValid,  // (or this machine's clock is behind)
    TlsFailed,               // any other TLS failure; Detail: OpenSSL's reason
    BadLogin,                // the broker refused this user name and password
    RoomRefused,             // the broker keeps this user out of the room
    Refused,                 // the broker refused the connection; Code: its reason code
    Internal,                // the test could not be set up; Detail: why
};

struct TProbeResult {
    TProbeFailure Failure = TProbeFailure::None;
    // What the failure is about, in technical words (for a tooltip, never the message itself).
    QString Detail;
    int Code = 0;
    bool operator==(const TProbeResult&) const = default;
};

using TProbeCallback = std::function<void(const TProbeResult&)>;

// A running test. Dropping it cancels it: its answer never comes, and its network thread ends
// by itself a moment later (a name lookup that hangs keeps only that thread).
class IClanProbe {
public:
    virtual ~IClanProbe() = default;
};

// How long the join dialog lets a test run.
inline constexpr int DefaultProbeTimeoutMs = 10000;

// Starts a test of these options on a thread of its own and returns at once. done comes once,
// later (never inside this call), on the calling thread (which runs an event loop), at the
// latest about timeoutMs later, unless the probe was dropped first; done may drop the probe. (In
// the room module: the window calls it through IClanModule.)
std::unique_ptr<IClanProbe> StartClanProbe(const TClanOptions& options, int timeoutMs,
                                           TProbeCallback done);

}  // namespace bosstimer
