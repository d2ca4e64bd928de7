#pragma once
// The MQTT library as the room module uses it from several network threads at once: the room
// client's and the join dialog's connection test.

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

// A network thread of the module starts or ends.
void ClanThreadStarts();
void ClanThreadEnds();

}  // namespace bosstimer
