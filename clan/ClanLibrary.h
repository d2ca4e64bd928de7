#pragma once
// The MQTT library as the room module uses it from several network threads at once: the room
// client's and the join dialog's connection test.

#include <netdb.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace bosstimer {

// Sets the library (and OpenSSL under it) up once; safe from any thread. Its cleanup at exit
// waits a moment for the module's network threads (ClanThreadStarts/Ends), and leaves the
// library be when one still hangs: the process is ending anyway.
void InitClanLibrary();

// The library sets up its TLS state lazily, inside the first TLS connect, without a lock: two
// connects at the same moment would both set it up, one copy lost. Every connect of the module
// takes this turn.
std::mutex& ClanConnectTurn();

// Whether anything takes a TCP connection at one of these addresses within `wait`: 0 when
// something does (the connection is closed again at once), else the system's reason (errno:
// ECONNREFUSED when nothing listens, ETIMEDOUT when nothing answered in time). Gives up, with
// ECANCELED, as soon as `stop` is set. The library does not say this for a TLS connection,
// whose first write only fails quietly.
int ClanTcpReach(const addrinfo* addresses, std::chrono::milliseconds wait,
                 const std::atomic<bool>& stop);

// A network thread of the module starts or ends.
void ClanThreadStarts();
void ClanThreadEnds();

}  // namespace bosstimer
