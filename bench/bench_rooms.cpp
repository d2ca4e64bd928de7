// Many clan rooms on one broker: R rooms of M members each, every member a real MQTT
// connection to a local Mosquitto that this program starts (plain, 127.0.0.1, a free port,
// no persistence). The members are driven by a few worker processes, each running many
// libmosquitto clients from one thread over its own poll() loop, and behave on the wire as
// the room client does: a retained online flag with a last will, its own flag and records
// subscribed first and the whole room once it hears its flag back (then its flag again, to
// know the room's records are in), at QoS 1, a retained record per action, their own beaten
// records cleared, the first few members by name answering a newcomer with their flag (not
// while the rooms first fill), a retained offline flag on leaving, unconfirmed records sent
// again on the next connection.
//
// Every room has 40 bosses with a record each before the measurement starts; then each room
// sees a kill every 3 s from one of its members and, every second, one member leaving and
// coming back on a fresh connection (which takes in the room's retained records again).
// Reported: the time from a kill's publish to its arrival at every member online in the room
// (p50/p99/max), how long a fresh connection takes to hold the room's board, the messages
// the broker delivered per second, the broker's CPU (utime + stime from /proc over the run)
// and peak RSS (VmHWM), the retained records left on the broker, and whether every member
// ended with the board the kills decide.
//
//   bench_rooms [--rooms R] [--members M] [--seconds S] [--workers W]
//   bench_rooms --ladder [--steps 5x50,10x100,...] [--seconds S] [--workers W]
//
// --ladder runs one room set after another, each on a fresh broker, until a step's p99 is
// over a second, a member cannot connect or a board comes out wrong, and prints the table.
// All timing uses CLOCK_REALTIME, shared by every process.
#include <arpa/inet.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ClanProtocol.h"

using namespace bosstimer;

namespace {

constexpr int Pages = 4;
constexpr int BossesPerPage = 10;
constexpr int Bosses = Pages * BossesPerPage;
constexpr std::int64_t KillEveryUs = 3'000'000;
constexpr std::int64_t ChurnEveryUs = 1'000'000;
constexpr int ClockAnswerers = 3;                // as the room client
constexpr std::int64_t LeaveWaitUs = 2'000'000;  // as the room client: the goodbye's wait
constexpr int KeepAliveSeconds = 20;             // as the room client
constexpr int JoinsInFlight = 16;                // per worker, while the rooms fill
constexpr int MaxWorkers = 16;
constexpr std::int64_t SettleTimeoutUs = 60'000'000;

std::int64_t NowUs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

void SleepUs(std::int64_t us) {
    if (us <= 0) return;
    timespec ts{static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000) * 1000};
    nanosleep(&ts, nullptr);
}

std::uint64_t Mix(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    std::uint64_t z = a * 0x9E3779B97F4A7C15ULL ^
                      (b + 0x632BE59BD9B4E019ULL) * 0xBF58476D1CE4E5B9ULL ^
                      (c + 1) * 0x94D049BB133111EBULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

QString RoomName(int room) {
    return QStringLiteral("clan-%1").arg(room, 4, 10, QLatin1Char('0'));
}

QString AuthorName(int member) {
    return QStringLiteral("p%1").arg(member, 5, 10, QLatin1Char('0'));
}

// The member number in a name AuthorName made; -1 for anything else.
int AuthorIndex(const QString& name) {
    if (name.size() != 6 || name[0] != u'p') return -1;
    bool ok = false;
    const int index = name.mid(1).toInt(&ok);
    return ok ? index : -1;
}

std::vector<TClanKey> Keys() {
    std::vector<TClanKey> keys;
    for (int p = 0; p < Pages; ++p)
        for (int b = 0; b < BossesPerPage; ++b)
            keys.push_back(
                {"Страница " + std::to_string(p), "Босс " + std::to_string(b % 7), b >= 7 ? 1 : 0});
    return keys;
}

// ---- what the processes share (an anonymous shared mapping made before the forks) ----

// Delays in µs: 10 µs buckets below 10 ms, 1 ms buckets up to two minutes.
class THistogram {
public:
    static constexpr int Fine = 1000;
    static constexpr int Buckets = Fine + 120'000;

    void Add(std::int64_t us) {
        FCounts[BucketOf(us)].fetch_add(1, std::memory_order_relaxed);
        std::int64_t max = FMaxUs.load(std::memory_order_relaxed);
        while (us > max && !FMaxUs.compare_exchange_weak(max, us, std::memory_order_relaxed)) {
        }
    }
    std::uint64_t Total() const {
        std::uint64_t total = 0;
        for (const auto& c : FCounts) total += c.load(std::memory_order_relaxed);
        return total;
    }
    // The upper edge of the bucket holding the q-quantile; -1 when empty.
    std::int64_t QuantileUs(double q) const {
        const std::uint64_t total = Total();
        if (total == 0) return -1;
        const auto target = std::max<std::uint64_t>(
            1, static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(total))));
        std::uint64_t seen = 0;
        for (int b = 0; b < Buckets; ++b) {
            seen += FCounts[b].load(std::memory_order_relaxed);
            if (seen >= target) return std::min(UpperUs(b), MaxUs());
        }
        return MaxUs();
    }
    std::int64_t MaxUs() const { return FMaxUs.load(std::memory_order_relaxed); }

private:
    static int BucketOf(std::int64_t us) {
        if (us < 0) return 0;
        if (us < 10 * Fine) return static_cast<int>(us / 10);
        return static_cast<int>(
            std::min<std::int64_t>(Fine + (us - 10 * Fine) / 1000, Buckets - 1));
    }
    static std::int64_t UpperUs(int b) {
        return b < Fine ? (b + 1) * 10 : 10 * Fine + static_cast<std::int64_t>(b - Fine + 1) * 1000;
    }

    std::atomic<std::uint32_t> FCounts[Buckets]{};
    std::atomic<std::int64_t> FMaxUs{0};
};

enum TPhase : int { PhaseConnect, PhaseSeed, PhaseRun, PhaseSettle, PhaseStop };

// The latest record published for one boss of one room: what every board must end on, and
// when it went out (for the delays).
struct TSlot {
    std::atomic<std::int64_t> ActionMs{0};  // written last
    std::atomic<std::int64_t> KillMs{0};
    std::atomic<std::int64_t> PublishUs{0};
    std::atomic<std::int32_t> Author{-1};
    std::atomic<std::int32_t> Measured{0};  // published inside the run's window
};

struct TShared {
    std::atomic<int> Phase{PhaseConnect};
    std::atomic<std::int64_t> StartUs{0};
    std::atomic<std::int64_t> EndUs{0};
    std::atomic<std::int64_t> Entered{0};  // members holding the room's board right now
    std::atomic<std::int64_t> Received{0};
    std::atomic<std::int64_t> Published{0};
    std::atomic<std::int64_t> ConnectFailures{0};
    std::atomic<std::int64_t> Lost{0};       // connections the broker or the network ended
    std::atomic<std::int64_t> LostInRun{0};  // of those, from the run's start on
    std::atomic<std::int64_t> Rejected{0};
    std::atomic<std::int64_t> KillsMeasured{0};
    std::atomic<std::int64_t> Arrivals{0};
    std::atomic<std::int64_t> ChurnsSkipped{0};
    std::atomic<std::int64_t> LongestTurnUs{0};  // of a worker's loop, during the run
    std::atomic<std::int64_t> RightMembers[MaxWorkers]{};
    std::atomic<int> RightPhase[MaxWorkers]{};
    THistogram Delays;
    THistogram Joins;
};

struct TRunOptions {
    int Rooms = 5;
    int Members = 50;
    int Seconds = 30;
    int Workers = 2;
};

// Filling the rooms costs about M² deliveries a room (every member takes every other's online
// flag); the wait allows for 5,000 a second, at least two minutes and at most ten.
std::int64_t FillTimeoutUs(const TRunOptions& o) {
    const double deliveries = static_cast<double>(o.Rooms) * o.Members * o.Members;
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(deliveries / 5000.0 * 1e6),
                                    120'000'000, 600'000'000);
}

// ---- a worker: many members over one poll() loop ----

class TWorker;
struct TMember;

// One MQTT connection. A member's current one, or one that is saying goodbye.
struct TLink {
    TWorker* Worker = nullptr;
    TMember* Member = nullptr;  // nobody once the member has left on it
    mosquitto* Mosq = nullptr;
    int ByeMid = -1;
    bool Acked = false;   // CONNACK came
    bool Closed = false;  // the socket is gone
    std::int64_t GiveUpUs = 0;
};

struct TMember {
    int Room = 0;
    int Index = 0;
    QString Author;
    QByteArray PresenceTopic;
    TLink* Link = nullptr;
    TClanBoard Board;
    std::vector<char> Online;    // by member number, as heard
    std::vector<char> Answered;  // by member number: its flag answered since it came online
    // As the room client enters: its own flag and records first, then the whole room, then
    // its flag again past the room's retained records.
    bool Syncing = false;
    int RoomMid = 0;  // the whole room's subscription
    bool Entered = false;
    std::int64_t JoinStartUs = 0;
    std::int64_t RetryAtUs = 0;  // 0: nothing to retry
    std::optional<int> PendingKill;
    // As the room client: its records the broker has not confirmed (by boss: the message id on
    // the current connection, -1 for none, and the record), sent again on the next one.
    std::map<int, std::pair<int, TClanEvent>> Unconfirmed;
};

struct TPlanned {
    std::int64_t AtUs;
    bool Kill;   // else a leave and a fresh join
    int Member;  // in FMembers
    int Boss;
};

class TWorker {
public:
    TWorker(TShared* shared, TSlot* slotTable, const TRunOptions& options, int index, int port)
        : FShared(shared),
          FSlots(slotTable),
          FOptions(options),
          FIndex(index),
          FPort(port),
          FKeys(Keys()) {
        for (int b = 0; b < Bosses; ++b) FBossOf[FKeys[b]] = b;
        for (int r = 0; r < options.Rooms; ++r) {
            FRoomNames.push_back(RoomName(r));
            FBossesFilters.push_back(BossesFilter(FRoomNames.back()));
            FPlayersFilters.push_back(PlayersFilter(FRoomNames.back()));
        }
        for (int m = 0; m < options.Members; ++m) FAuthors.push_back(AuthorName(m));
        const std::int64_t total = static_cast<std::int64_t>(options.Rooms) * options.Members;
        FMembers.reserve(static_cast<std::size_t>(total / options.Workers + 1));
        for (std::int64_t g = index; g < total; g += options.Workers) {
            TMember m;
            m.Room = static_cast<int>(g / options.Members);
            m.Index = static_cast<int>(g % options.Members);
            m.Author = FAuthors[m.Index];
            m.PresenceTopic = PlayerTopic(FRoomNames[m.Room], m.Author);
            FMembers.push_back(std::move(m));
        }
    }

    int Run(pid_t parent, std::int64_t deadlineUs) {
        std::vector<pollfd> fds;
        std::vector<TLink*> polled;
        std::int64_t nextMiscUs = 0;
        std::int64_t nextCheckUs = 0;
        int seen = PhaseConnect;
        std::int64_t turnStart = NowUs();
        while (true) {
            const int phase = FShared->Phase.load(std::memory_order_acquire);
            std::int64_t now = NowUs();
            if (phase == PhaseRun) {
                // How long the members waited for this worker, poll included.
                std::int64_t longest = FShared->LongestTurnUs.load(std::memory_order_relaxed);
                const std::int64_t turn = now - turnStart;
                while (turn > longest &&
                       !FShared->LongestTurnUs.compare_exchange_weak(longest, turn)) {
                }
            }
            turnStart = now;
            if (phase == PhaseStop || now > deadlineUs || getppid() != parent) break;
            if (phase != seen) {
                if (phase == PhaseSeed) Seed();
                if (phase == PhaseRun) Plan();
                seen = phase;
            }
            OpenDue(phase, now);
            Follow(now);
            if (phase == PhaseSeed || phase == PhaseSettle) {
                if (now >= nextCheckUs) {
                    std::int64_t right = 0;
                    for (const TMember& m : FMembers) right += RightBoard(m) ? 1 : 0;
                    FShared->RightMembers[FIndex].store(right);
                    FShared->RightPhase[FIndex].store(phase, std::memory_order_release);
                    nextCheckUs = now + 250'000;
                }
            }

            fds.clear();
            polled.clear();
            for (const auto& link : FLinks) {
                if (link->Closed) continue;
                const int fd = mosquitto_socket(link->Mosq);
                if (fd < 0) continue;
                short events = POLLIN;
                if (mosquitto_want_write(link->Mosq)) events |= POLLOUT;
                fds.push_back(pollfd{fd, events, 0});
                polled.push_back(link.get());
            }
            std::int64_t waitUs = phase == PhaseConnect ? 1000 : 20'000;
            if (FNext < FPlan.size()) waitUs = std::min(waitUs, FPlan[FNext].AtUs - now);
            const int ready =
                poll(fds.data(), fds.size(),
                     static_cast<int>(std::clamp<std::int64_t>(waitUs / 1000, 0, 20)));
            if (ready > 0) {
                for (std::size_t i = 0; i < fds.size(); ++i) {
                    if (fds[i].revents == 0) continue;
                    TLink* link = polled[i];
                    if (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) {
                        // Read what is there, a packet at a time, until the socket is dry or
                        // the others' turn has come.
                        for (int n = 0; n < 16 && !link->Closed; ++n) {
                            errno = 0;
                            const int rc = mosquitto_loop_read(link->Mosq, 1);
                            if (rc != MOSQ_ERR_SUCCESS || errno == EAGAIN || errno == EWOULDBLOCK)
                                break;
                        }
                    }
                    if (!link->Closed && mosquitto_socket(link->Mosq) >= 0 &&
                        mosquitto_want_write(link->Mosq))
                        mosquitto_loop_write(link->Mosq, 1);
                }
            }
            now = NowUs();
            if (now >= nextMiscUs) {
                for (const auto& link : FLinks)
                    if (!link->Closed) mosquitto_loop_misc(link->Mosq);
                nextMiscUs = now + 1'000'000;
            }
            Sweep(now);
        }
        return 0;
    }

private:
    // ---- libmosquitto's callbacks ----

    static void OnConnect(mosquitto* mosq, void* data, int rc) {
        auto* link = static_cast<TLink*>(data);
        TWorker& w = *link->Worker;
        if (rc != 0) {
            w.FShared->ConnectFailures.fetch_add(1);
            return;  // the library closes the socket; Sweep retries
        }
        link->Acked = true;
        if (!link->Member) return;
        TMember& m = *link->Member;
        const QByteArray own = OwnBossesFilter(w.FRoomNames[m.Room], m.Author);
        const char* topics[] = {m.PresenceTopic.constData(), own.constData()};
        mosquitto_subscribe_multiple(mosq, nullptr, 2, const_cast<char* const*>(topics), 1, 0,
                                     nullptr);
        w.PublishPresence(m, true, false);  // the first flag carries no clock
    }

    static void OnSubscribe(mosquitto* mosq, void* data, int mid, int, const int*) {
        auto* link = static_cast<TLink*>(data);
        if (!link->Member || link->Closed) return;
        TMember& m = *link->Member;
        if (!m.Syncing || mid != m.RoomMid) return;
        TWorker& w = *link->Worker;
        const QByteArray own = OwnBossesFilter(w.FRoomNames[m.Room], m.Author);
        const char* topics[] = {m.PresenceTopic.constData(), own.constData()};
        mosquitto_unsubscribe_multiple(mosq, nullptr, 2, const_cast<char* const*>(topics), nullptr);
        w.PublishPresence(m, true);
    }

    // Heard its own flag back on its own subscription: the whole room now.
    void Sync(TMember& m) {
        m.Syncing = true;
        const char* topics[] = {FBossesFilters[m.Room].constData(),
                                FPlayersFilters[m.Room].constData()};
        mosquitto_subscribe_multiple(m.Link->Mosq, &m.RoomMid, 2, const_cast<char* const*>(topics),
                                     1, 0, nullptr);
    }

    static void OnMessage(mosquitto*, void* data, const mosquitto_message* message) {
        auto* link = static_cast<TLink*>(data);
        TWorker& w = *link->Worker;
        w.FShared->Received.fetch_add(1, std::memory_order_relaxed);
        if (link->Member && !link->Closed) w.Handle(*link->Member, message);
    }

    static void OnPublish(mosquitto* mosq, void* data, int mid) {
        auto* link = static_cast<TLink*>(data);
        // The goodbye is with the broker: now the connection may end.
        if (!link->Member && mid == link->ByeMid) mosquitto_disconnect(mosq);
        if (!link->Member) return;
        auto& unconfirmed = link->Member->Unconfirmed;
        for (auto it = unconfirmed.begin(); it != unconfirmed.end(); ++it) {
            if (it->second.first == mid) {
                unconfirmed.erase(it);
                break;
            }
        }
    }

    static void OnDisconnect(mosquitto*, void* data, int rc) {
        auto* link = static_cast<TLink*>(data);
        link->Closed = true;
        if (link->Member && link->Acked && rc != 0 && link->Worker->FLostShown++ < 3)
            std::fprintf(stderr, "  a member's connection ended: %s (%d)\n", mosquitto_strerror(rc),
                         rc);
    }

    // ---- what a member does ----

    void Open(TMember& m, std::int64_t now) {
        m.Board.Clear();
        m.Online.assign(static_cast<std::size_t>(FOptions.Members), 0);
        m.Answered.assign(static_cast<std::size_t>(FOptions.Members), 0);
        m.Syncing = false;
        m.Entered = false;
        m.RetryAtUs = 0;
        m.JoinStartUs = now;
        auto link = std::make_unique<TLink>();
        link->Worker = this;
        link->Member = &m;
        const QByteArray id =
            "rooms-" + QByteArray::number(FIndex) + '-' + QByteArray::number(++FConnections);
        link->Mosq = mosquitto_new(id.constData(), true, link.get());
        if (!link->Mosq) {
            FShared->ConnectFailures.fetch_add(1);
            m.RetryAtUs = now + 1'000'000;
            return;
        }
        const QByteArray will = EncodePresence(TClanPresence{false, 0});
        mosquitto_will_set(link->Mosq, m.PresenceTopic.constData(), static_cast<int>(will.size()),
                           will.constData(), 1, true);
        mosquitto_connect_callback_set(link->Mosq, &TWorker::OnConnect);
        mosquitto_message_callback_set(link->Mosq, &TWorker::OnMessage);
        mosquitto_publish_callback_set(link->Mosq, &TWorker::OnPublish);
        mosquitto_subscribe_callback_set(link->Mosq, &TWorker::OnSubscribe);
        mosquitto_disconnect_callback_set(link->Mosq, &TWorker::OnDisconnect);
        if (mosquitto_connect_async(link->Mosq, "127.0.0.1", FPort, KeepAliveSeconds) !=
            MOSQ_ERR_SUCCESS) {
            FShared->ConnectFailures.fetch_add(1);
            mosquitto_destroy(link->Mosq);
            m.RetryAtUs = now + 1'000'000;
            return;
        }
        m.Link = link.get();
        FLinks.push_back(std::move(link));
    }

    // Says goodbye as the room client does (the retained offline flag, then the connection
    // ends once the broker has it) and comes back at once on a fresh connection.
    void Rejoin(TMember& m, std::int64_t now) {
        TLink* link = m.Link;
        if (!link || !m.Entered) {
            FShared->ChurnsSkipped.fetch_add(1);
            return;
        }
        const QByteArray bye = EncodePresence(TClanPresence{false, now / 1000});
        int mid = 0;
        if (mosquitto_publish(link->Mosq, &mid, m.PresenceTopic.constData(),
                              static_cast<int>(bye.size()), bye.constData(), 1,
                              true) == MOSQ_ERR_SUCCESS) {
            link->ByeMid = mid;
            FShared->Published.fetch_add(1, std::memory_order_relaxed);
        } else {
            mosquitto_disconnect(link->Mosq);
        }
        link->Member = nullptr;
        link->GiveUpUs = now + LeaveWaitUs;
        m.Link = nullptr;
        Leave(m);
        Open(m, now);
    }

    void Leave(TMember& m) {
        if (!m.Entered) return;
        m.Entered = false;
        FShared->Entered.fetch_sub(1);
    }

    void PublishPresence(TMember& m, bool online, bool withClock = true) {
        const QByteArray flag =
            EncodePresence(TClanPresence{online, withClock ? NowUs() / 1000 : 0});
        mosquitto_publish(m.Link->Mosq, nullptr, m.PresenceTopic.constData(),
                          static_cast<int>(flag.size()), flag.constData(), 1, true);
        FShared->Published.fetch_add(1, std::memory_order_relaxed);
    }

    void PublishKill(TMember& m, int boss, bool measured) {
        const TClanKey& key = FKeys[boss];
        const std::int64_t nowMs = NowUs() / 1000;
        std::int64_t at = nowMs;
        if (const TClanEvent* known = m.Board.Winner(key)) at = std::max(at, known->ActionMs + 1);
        const std::int64_t killMs =
            nowMs -
            static_cast<std::int64_t>(Mix(static_cast<std::uint64_t>(at), m.Room, boss) % 120'000);
        const TClanEvent event{TClanAction::Kill, killMs, at, m.Author, nowMs};
        TSlot& slot = FSlots[m.Room * Bosses + boss];
        slot.KillMs.store(killMs, std::memory_order_relaxed);
        slot.Author.store(m.Index, std::memory_order_relaxed);
        slot.Measured.store(measured ? 1 : 0, std::memory_order_relaxed);
        slot.PublishUs.store(NowUs(), std::memory_order_relaxed);
        slot.ActionMs.store(at, std::memory_order_release);
        Send(m, boss, event);
        if (measured) FShared->KillsMeasured.fetch_add(1, std::memory_order_relaxed);
    }

    void Send(TMember& m, int boss, const TClanEvent& event) {
        m.Board.Put(FKeys[boss], event);
        const QByteArray topic = BossTopic(FRoomNames[m.Room], FKeys[boss], m.Author);
        const QByteArray payload = EncodeEvent(event);
        int mid = -1;
        if (mosquitto_publish(m.Link->Mosq, &mid, topic.constData(),
                              static_cast<int>(payload.size()), payload.constData(), 1,
                              true) != MOSQ_ERR_SUCCESS)
            mid = -1;
        m.Unconfirmed[boss] = {mid, event};
        FShared->Published.fetch_add(1, std::memory_order_relaxed);
    }

    void ClearOwnIfBeaten(TMember& m, const TClanKey& key) {
        auto boss = FBossOf.find(key);
        if (boss != FBossOf.end() && m.Unconfirmed.contains(boss->second)) return;
        const TClanEvent* own = m.Board.Record(key, m.Author);
        if (!own || own == m.Board.Winner(key)) return;
        const QByteArray topic = BossTopic(FRoomNames[m.Room], key, m.Author);
        mosquitto_publish(m.Link->Mosq, nullptr, topic.constData(), 0, nullptr, 1, true);
        FShared->Published.fetch_add(1, std::memory_order_relaxed);
        m.Board.Erase(key, m.Author);
    }

    // Heard its own flag back past the room's records: the broker has sent all it keeps.
    void Enter(TMember& m) {
        m.Entered = true;
        FShared->Entered.fetch_add(1);
        if (FShared->Phase.load(std::memory_order_relaxed) == PhaseRun)
            FShared->Joins.Add(NowUs() - m.JoinStartUs);
        // What the broker never confirmed goes out again, unless the room has something newer.
        for (auto it = m.Unconfirmed.begin(); it != m.Unconfirmed.end();) {
            const TClanEvent* winner = m.Board.Winner(FKeys[it->first]);
            if (winner && Supersedes(*winner, it->second.second)) {
                it = m.Unconfirmed.erase(it);
            } else {
                const TClanEvent event = it->second.second;
                Send(m, (it++)->first, event);
            }
        }
        std::vector<TClanKey> keys;
        for (const auto& [key, records] : m.Board.Records()) keys.push_back(key);
        for (const TClanKey& key : keys) ClearOwnIfBeaten(m, key);
        if (m.PendingKill) {
            PublishKill(m, *m.PendingKill, true);
            m.PendingKill.reset();
        }
    }

    void Handle(TMember& m, const mosquitto_message* message) {
        if (message->payloadlen > MaxPayloadBytes) {
            FShared->Rejected.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        const QByteArrayView topic(message->topic);
        const QByteArrayView payload(static_cast<const char*>(message->payload),
                                     message->payloadlen);
        const QString& room = FRoomNames[m.Room];
        if (auto id = ParseBossTopic(room, topic)) {
            if (payload.isEmpty()) {
                m.Board.Erase(id->Key, id->Author);
                return;
            }
            auto parsed = ParseEvent(payload);
            auto* event = std::get_if<TClanEvent>(&parsed);
            if (!event) {
                FShared->Rejected.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            event->Author = id->Author;
            if (!message->retain) Measure(m, id->Key, *event);
            m.Board.Put(id->Key, *event);
            if (m.Entered) ClearOwnIfBeaten(m, id->Key);
            return;
        }
        auto author = ParsePlayerTopic(room, topic);
        if (!author) {
            FShared->Rejected.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        auto parsed = ParsePresence(payload);
        const auto* presence = std::get_if<TClanPresence>(&parsed);
        if (!presence) {
            FShared->Rejected.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        const int who = AuthorIndex(*author);
        if (who < 0 || who >= FOptions.Members) return;
        if (who == m.Index) {
            if (presence->Online && !message->retain && !m.Entered) {
                if (m.Syncing)
                    Enter(m);
                else
                    Sync(m);
            }
            m.Online[who] = presence->Online;
            return;
        }
        const bool wasOnline = m.Online[who];
        m.Online[who] = presence->Online;
        if (!presence->Online) m.Answered[who] = 0;
        // A newcomer: the first few members by name answer its flag with a clock, sent once it
        // reads the whole room, with their own flag (their clock), once each time it comes
        // online. Not while the rooms first fill, which would cost each room 3 M² messages more
        // before anything is measured.
        if (presence->Online && (presence->ClockMs != 0 || wasOnline) && !m.Answered[who] &&
            !message->retain && m.Entered &&
            FShared->Phase.load(std::memory_order_relaxed) != PhaseConnect) {
            m.Answered[who] = 1;
            int before = 0;
            for (int i = 0; i < m.Index && before < ClockAnswerers; ++i)
                if (i != who && m.Online[i]) ++before;
            if (before < ClockAnswerers) PublishPresence(m, true);
        }
    }

    // A live kill that is the latest of its boss: how long it took to get here.
    void Measure(const TMember& m, const TClanKey& key, const TClanEvent& event) {
        auto boss = FBossOf.find(key);
        if (boss == FBossOf.end()) return;
        const TSlot& slot = FSlots[m.Room * Bosses + boss->second];
        if (slot.ActionMs.load(std::memory_order_acquire) != event.ActionMs) return;
        if (slot.Measured.load(std::memory_order_relaxed) == 0 ||
            slot.KillMs.load(std::memory_order_relaxed) != event.KillMs ||
            AuthorIndex(event.Author) != slot.Author.load(std::memory_order_relaxed))
            return;
        FShared->Delays.Add(NowUs() - slot.PublishUs.load(std::memory_order_relaxed));
        FShared->Arrivals.fetch_add(1, std::memory_order_relaxed);
    }

    bool RightBoard(const TMember& m) const {
        if (!m.Entered) return false;
        for (int b = 0; b < Bosses; ++b) {
            const TSlot& slot = FSlots[m.Room * Bosses + b];
            const std::int64_t at = slot.ActionMs.load(std::memory_order_acquire);
            const TClanEvent* winner = m.Board.Winner(FKeys[b]);
            if (at == 0 || !winner || winner->Action != TClanAction::Kill ||
                winner->ActionMs != at || winner->KillMs != slot.KillMs.load() ||
                winner->Author != FAuthors[slot.Author.load()])
                return false;
        }
        return true;
    }

    // ---- the plan ----

    // Every boss of every room gets a first record, from a member the room picks.
    void Seed() {
        for (TMember& m : FMembers)
            for (int b = 0; b < Bosses; ++b)
                if ((b * 7 + m.Room) % FOptions.Members == m.Index && m.Link)
                    PublishKill(m, b, false);
    }

    // The kills and the comings and goings of this worker's members, from the shared start.
    void Plan() {
        const std::int64_t start = FShared->StartUs.load();
        const std::int64_t end = FShared->EndUs.load();
        const int rooms = FOptions.Rooms;
        auto local = [&](int room, int member) -> int {
            const std::int64_t g = static_cast<std::int64_t>(room) * FOptions.Members + member;
            if (g % FOptions.Workers != FIndex) return -1;
            return static_cast<int>(g / FOptions.Workers);
        };
        for (int r = 0; r < rooms; ++r) {
            for (std::int64_t k = 0;; ++k) {
                const std::int64_t at = start + KillEveryUs * r / rooms + k * KillEveryUs;
                if (at >= end) break;
                const int member = static_cast<int>(Mix(r, k, 1) % FOptions.Members);
                const int i = local(r, member);
                if (i >= 0) FPlan.push_back({at, true, i, static_cast<int>(Mix(r, k, 2) % Bosses)});
            }
            for (std::int64_t j = 0;; ++j) {
                const std::int64_t at =
                    start + ChurnEveryUs / 2 + ChurnEveryUs * r / rooms + j * ChurnEveryUs;
                if (at >= end) break;
                const int member = static_cast<int>(Mix(r, j, 3) % FOptions.Members);
                const int i = local(r, member);
                if (i >= 0) FPlan.push_back({at, false, i, 0});
            }
        }
        std::sort(FPlan.begin(), FPlan.end(),
                  [](const TPlanned& a, const TPlanned& b) { return a.AtUs < b.AtUs; });
        FNext = 0;
    }

    void Follow(std::int64_t now) {
        while (FNext < FPlan.size() && FPlan[FNext].AtUs <= now) {
            const TPlanned& p = FPlan[FNext++];
            TMember& m = FMembers[static_cast<std::size_t>(p.Member)];
            if (!p.Kill)
                Rejoin(m, now);
            else if (m.Entered)
                PublishKill(m, p.Boss, true);
            else
                m.PendingKill = p.Boss;  // sent once it is back in the room
        }
    }

    // Opens the members' first connections a few at a time, and retries lost ones.
    void OpenDue(int phase, std::int64_t now) {
        if (phase == PhaseConnect) {
            // Members on their way in, not yet holding the room's board: the rooms fill as
            // fast as the broker lets them, not all at once.
            int joining = 0;
            for (std::size_t i = 0; i < FOpened; ++i)
                if (!FMembers[i].Entered) ++joining;
            while (FOpened < FMembers.size() && joining < JoinsInFlight) {
                Open(FMembers[FOpened++], now);
                ++joining;
            }
        }
        if (now < FNextRetryUs) return;
        FNextRetryUs = now + 100'000;
        for (std::size_t i = 0; i < FOpened; ++i) {
            TMember& m = FMembers[i];
            if (!m.Link && m.RetryAtUs != 0 && now >= m.RetryAtUs) Open(m, now);
        }
    }

    // Ends what is over: goodbyes said or given up on, connections lost.
    void Sweep(std::int64_t now) {
        for (auto it = FLinks.begin(); it != FLinks.end();) {
            TLink* link = it->get();
            const bool gone = link->Closed || mosquitto_socket(link->Mosq) < 0;
            const bool overdue = !link->Member && link->GiveUpUs != 0 && now > link->GiveUpUs;
            if (!gone && !overdue) {
                ++it;
                continue;
            }
            if (TMember* m = link->Member) {
                // Not a goodbye of ours: the connection was refused or lost.
                if (link->Acked) {
                    FShared->Lost.fetch_add(1);
                    if (FShared->Phase.load(std::memory_order_relaxed) >= PhaseRun)
                        FShared->LostInRun.fetch_add(1);
                }
                Leave(*m);
                m->Link = nullptr;
                m->RetryAtUs = now + 1'000'000;
                link->Member = nullptr;
            }
            mosquitto_destroy(link->Mosq);
            it = FLinks.erase(it);
        }
    }

    TShared* FShared;
    TSlot* FSlots;
    TRunOptions FOptions;
    int FIndex;
    int FPort;
    std::vector<TClanKey> FKeys;
    std::map<TClanKey, int> FBossOf;
    std::vector<QString> FRoomNames;
    std::vector<QByteArray> FBossesFilters;
    std::vector<QByteArray> FPlayersFilters;
    std::vector<QString> FAuthors;
    std::vector<TMember> FMembers;
    std::list<std::unique_ptr<TLink>> FLinks;
    std::vector<TPlanned> FPlan;
    std::size_t FNext = 0;
    std::size_t FOpened = 0;
    std::int64_t FNextRetryUs = 0;
    std::int64_t FConnections = 0;
    int FLostShown = 0;
};

// ---- the coordinator ----

std::int64_t CpuTicks(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    std::int64_t utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return utime + stime;
}

// A line of /proc/PID/status in kB ("VmHWM", "VmRSS"); -1 when not there.
std::int64_t StatusKb(pid_t pid, const std::string& name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line))
        if (line.rfind(name + ":", 0) == 0) return std::stoll(line.substr(name.size() + 1));
    return -1;
}

double LoadAverage() {
    std::ifstream file("/proc/loadavg");
    double load = -1;
    file >> load;
    return load;
}

int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(s);
    return port;
}

bool Accepts(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return ok;
}

std::string Mosquitto() {
    for (const char* path : {"/usr/sbin/mosquitto", "/usr/local/sbin/mosquitto",
                             "/usr/bin/mosquitto", "/usr/local/bin/mosquitto"})
        if (access(path, X_OK) == 0) return path;
    return {};
}

// Room for every connection in this process tree: the broker holds them all, and libmosquitto
// gives each client a socket pair of its own beside its connection.
bool RaiseFileLimit(std::int64_t connections) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const auto want = static_cast<rlim_t>(3 * connections + 4096);
    if (limit.rlim_cur >= want) return true;
    rlim_t ceiling = 1 << 20;
    std::ifstream("/proc/sys/fs/nr_open") >> ceiling;
    rlimit raised{std::min(want, ceiling), std::max(limit.rlim_max, std::min(want, ceiling))};
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
        raised = {std::min(want, limit.rlim_max), limit.rlim_max};
        setrlimit(RLIMIT_NOFILE, &raised);
    }
    getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur >= want;
}

// Counts the boss records the broker retains, a few rooms at a time.
std::int64_t RetainedRecords(int port, int rooms) {
    struct TCount {
        std::int64_t Records = 0;
        std::int64_t LastUs = 0;
    } count;
    mosquitto* mosq = mosquitto_new(nullptr, true, &count);
    if (!mosq) return -1;
    mosquitto_message_callback_set(mosq, [](mosquitto*, void* data, const mosquitto_message* m) {
        auto* c = static_cast<TCount*>(data);
        if (m->retain && m->payloadlen > 0) ++c->Records;
        c->LastUs = NowUs();
    });
    if (mosquitto_connect(mosq, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS) {
        mosquitto_destroy(mosq);
        return -1;
    }
    for (int first = 0; first < rooms; first += 10) {
        for (int r = first; r < std::min(rooms, first + 10); ++r)
            mosquitto_subscribe(mosq, nullptr, BossesFilter(RoomName(r)).constData(), 0);
        // Until the records stop coming (a busy broker may take a while to start).
        const std::int64_t before = count.Records;
        count.LastUs = NowUs();
        const std::int64_t giveUp = NowUs() + 20'000'000;
        while (NowUs() < giveUp &&
               NowUs() - count.LastUs < (count.Records == before ? 10'000'000 : 1'000'000))
            if (mosquitto_loop(mosq, 50, 1) != MOSQ_ERR_SUCCESS) break;
    }
    mosquitto_disconnect(mosq);
    mosquitto_destroy(mosq);
    return count.Records;
}

struct TResult {
    TRunOptions Options;
    bool Started = false;
    bool AllConnected = false;
    bool Seeded = false;
    bool Converged = false;
    std::string Failure;
    double ConnectSeconds = 0;
    double ConvergeSeconds = 0;
    std::int64_t Kills = 0;
    std::int64_t Arrivals = 0;
    std::int64_t P50Us = -1, P99Us = -1, MaxUs = -1;
    std::int64_t Joins = 0;
    std::int64_t JoinP50Us = -1, JoinP99Us = -1, JoinMaxUs = -1;
    double DeliveredPerSecond = 0;
    double PublishedPerSecond = 0;
    double BrokerCpuPercent = 0;
    double WorkersCpuPercent = 0;
    double BrokerPeakMiB = 0;
    double BrokerRssMiB = 0;
    std::int64_t Retained = -1;
    std::int64_t RightMembers = 0;
    std::int64_t ConnectFailures = 0, Lost = 0, LostInRun = 0, Rejected = 0, ChurnsSkipped = 0;
    std::int64_t DropNotes = 0, TimeoutNotes = 0;  // lines of the broker's log
    std::int64_t LongestTurnUs = 0;
    double LoadBefore = 0, LoadAfter = 0;
    std::int64_t Connections() const {
        return static_cast<std::int64_t>(Options.Rooms) * Options.Members;
    }
    bool Holds() const {
        return AllConnected && Seeded && Converged && ConnectFailures == 0 && LostInRun == 0 &&
               P99Us >= 0 && P99Us <= 1'000'000;
    }
};

class TRun {
public:
    explicit TRun(const TRunOptions& options) : FOptions(options) { FResult.Options = options; }

    ~TRun() {
        for (pid_t pid : FWorkers)
            if (pid > 0) kill(pid, SIGKILL);
        for (pid_t pid : FWorkers)
            if (pid > 0) waitpid(pid, nullptr, 0);
        if (FBroker > 0) {
            kill(FBroker, SIGTERM);
            for (int i = 0; i < 100 && waitpid(FBroker, nullptr, WNOHANG) == 0; ++i)
                SleepUs(50'000);
            kill(FBroker, SIGKILL);
            waitpid(FBroker, nullptr, 0);
        }
        if (FMapping) munmap(FMapping, FMappingSize);
        if (!FDir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(FDir, ignored);
        }
    }

    TResult Go() {
        const std::int64_t total = FResult.Connections();
        if (!RaiseFileLimit(total)) return Fail("could not raise the file-descriptor limit");
        if (!StartBroker()) return Fail("the broker did not start");
        Share();
        const pid_t self = getpid();
        const std::int64_t deadline = NowUs() + FillTimeoutUs(FOptions) + 2 * SettleTimeoutUs +
                                      FOptions.Seconds * 1'000'000LL + 60'000'000;
        for (int w = 0; w < FOptions.Workers; ++w) {
            const pid_t pid = fork();
            if (pid < 0) return Fail("fork failed");
            if (pid == 0) {
                TWorker worker(FShared, FSlots, FOptions, w, FPort);
                _exit(worker.Run(self, deadline));
            }
            FWorkers.push_back(pid);
        }
        FResult.Started = true;

        // Every member in its room.
        std::int64_t began = NowUs();
        FResult.AllConnected =
            WaitFor([&] { return FShared->Entered.load() == total; }, FillTimeoutUs(FOptions));
        FResult.ConnectSeconds = static_cast<double>(NowUs() - began) / 1e6;
        if (!FResult.AllConnected) return Finish("not every member got into its room");

        // A record for every boss, on every board.
        FShared->Phase.store(PhaseSeed, std::memory_order_release);
        FResult.Seeded = WaitFor([&] { return Right(PhaseSeed) == total; }, SettleTimeoutUs);
        if (!FResult.Seeded) return Finish("the first records did not reach every board");

        // The run.
        const std::int64_t start = NowUs() + 1'000'000;
        const std::int64_t end = start + FOptions.Seconds * 1'000'000LL;
        FShared->StartUs.store(start);
        FShared->EndUs.store(end);
        FShared->Phase.store(PhaseRun, std::memory_order_release);
        SleepUs(start - NowUs());
        FResult.LoadBefore = LoadAverage();
        const std::int64_t brokerBefore = CpuTicks(FBroker);
        const std::int64_t workersBefore = WorkersTicks();
        const std::int64_t receivedBefore = FShared->Received.load();
        const std::int64_t publishedBefore = FShared->Published.load();
        while (NowUs() < end && WorkersAlive())
            SleepUs(std::min<std::int64_t>(100'000, end - NowUs()));
        const double seconds = static_cast<double>(NowUs() - start) / 1e6;
        const std::int64_t brokerAfter = CpuTicks(FBroker);
        const std::int64_t workersAfter = WorkersTicks();
        FResult.DeliveredPerSecond =
            static_cast<double>(FShared->Received.load() - receivedBefore) / seconds;
        FResult.PublishedPerSecond =
            static_cast<double>(FShared->Published.load() - publishedBefore) / seconds;
        FResult.LoadAfter = LoadAverage();
        const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
        FResult.BrokerCpuPercent =
            100.0 * static_cast<double>(brokerAfter - brokerBefore) / tick / seconds;
        FResult.WorkersCpuPercent =
            100.0 * static_cast<double>(workersAfter - workersBefore) / tick / seconds;

        // Every member on the board the kills decide.
        FShared->Phase.store(PhaseSettle, std::memory_order_release);
        began = NowUs();
        FResult.Converged =
            WaitFor([&] { return FShared->Entered.load() == total && Right(PhaseSettle) == total; },
                    SettleTimeoutUs);
        FResult.ConvergeSeconds = static_cast<double>(NowUs() - began) / 1e6;
        if (!FResult.Converged) FResult.Failure = "not every member ended on the right board";
        return Finish({});
    }

private:
    TResult Fail(const std::string& why) {
        FResult.Failure = why;
        return FResult;
    }

    TResult Finish(const std::string& why) {
        if (!why.empty()) FResult.Failure = why;
        FResult.RightMembers = Right(FShared->Phase.load());
        FResult.Kills = FShared->KillsMeasured.load();
        FResult.Arrivals = FShared->Arrivals.load();
        FResult.P50Us = FShared->Delays.QuantileUs(0.50);
        FResult.P99Us = FShared->Delays.QuantileUs(0.99);
        FResult.MaxUs = FShared->Delays.MaxUs();
        FResult.Joins = static_cast<std::int64_t>(FShared->Joins.Total());
        FResult.JoinP50Us = FShared->Joins.QuantileUs(0.50);
        FResult.JoinP99Us = FShared->Joins.QuantileUs(0.99);
        FResult.JoinMaxUs = FShared->Joins.MaxUs();
        FResult.ConnectFailures = FShared->ConnectFailures.load();
        FResult.Lost = FShared->Lost.load();
        FResult.LostInRun = FShared->LostInRun.load();
        FResult.Rejected = FShared->Rejected.load();
        FResult.ChurnsSkipped = FShared->ChurnsSkipped.load();
        FResult.LongestTurnUs = FShared->LongestTurnUs.load();
        if (FResult.Seeded) FResult.Retained = RetainedRecords(FPort, FOptions.Rooms);
        {
            // What the broker says it gave up on.
            std::ifstream log(FDir + "/mosquitto.log");
            std::string line;
            while (std::getline(log, line)) {
                if (line.find("dropped") != std::string::npos) ++FResult.DropNotes;
                if (line.find("exceeded timeout") != std::string::npos) ++FResult.TimeoutNotes;
            }
        }
        FResult.BrokerPeakMiB = static_cast<double>(StatusKb(FBroker, "VmHWM")) / 1024.0;
        FResult.BrokerRssMiB = static_cast<double>(StatusKb(FBroker, "VmRSS")) / 1024.0;
        FShared->Phase.store(PhaseStop, std::memory_order_release);
        const std::int64_t giveUp = NowUs() + 20'000'000;
        while (Reap() < FWorkers.size() && NowUs() < giveUp) SleepUs(20'000);
        return FResult;
    }

    bool StartBroker() {
        char dir[] = "/tmp/bench-rooms-XXXXXX";
        if (!mkdtemp(dir)) return false;
        FDir = dir;
        FPort = FreePort();
        const std::string program = Mosquitto();
        if (program.empty() || FPort == 0) return false;
        {
            std::ofstream config(FDir + "/mosquitto.conf");
            // The limits of docs/mosquitto/bosstimer-clan.conf, without TLS and passwords.
            if (getuid() == 0) config << "user root\n";
            config << "per_listener_settings false\n"
                      "allow_anonymous true\n"
                      "max_packet_size 16384\n"
                      "persistence false\n"
                      "log_dest file "
                   << FDir << "/mosquitto.log\n"
                   << "log_type error\nlog_type warning\nlog_type notice\n"
                      "listener "
                   << FPort << " 127.0.0.1\n"
                   << "max_connections -1\n";
        }
        FBroker = fork();
        if (FBroker < 0) return false;
        if (FBroker == 0) {
            // The raised descriptor limit is inherited; output goes to the run's folder.
            const std::string out = FDir + "/broker.out";
            if (!freopen(out.c_str(), "w", stdout) || !freopen(out.c_str(), "a", stderr))
                _exit(126);
            const std::string config = FDir + "/mosquitto.conf";
            execl(program.c_str(), program.c_str(), "-c", config.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        const std::int64_t giveUp = NowUs() + 10'000'000;
        while (NowUs() < giveUp) {
            if (waitpid(FBroker, nullptr, WNOHANG) != 0) {
                FBroker = -1;
                return false;
            }
            if (Accepts(FPort)) return true;
            SleepUs(50'000);
        }
        return false;
    }

    void Share() {
        const std::size_t head = (sizeof(TShared) + 63) / 64 * 64;
        FMappingSize = head + sizeof(TSlot) * static_cast<std::size_t>(FOptions.Rooms) * Bosses;
        FMapping =
            mmap(nullptr, FMappingSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (FMapping == MAP_FAILED) {
            std::perror("mmap");
            std::exit(2);
        }
        FShared = new (FMapping) TShared();
        FSlots = reinterpret_cast<TSlot*>(static_cast<char*>(FMapping) + head);
        for (int i = 0; i < FOptions.Rooms * Bosses; ++i) new (&FSlots[i]) TSlot();
    }

    std::int64_t Right(int phase) const {
        std::int64_t right = 0;
        for (int w = 0; w < FOptions.Workers; ++w) {
            if (FShared->RightPhase[w].load(std::memory_order_acquire) != phase) return -1;
            right += FShared->RightMembers[w].load();
        }
        return right;
    }

    // Collects the workers that ended; says how many have.
    std::size_t Reap() {
        std::size_t ended = 0;
        for (pid_t& pid : FWorkers) {
            int status = 0;
            if (pid > 0 && waitpid(pid, &status, WNOHANG) != 0) {
                if (FShared->Phase.load() != PhaseStop &&
                    (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
                    std::fprintf(stderr, "a worker ended early (%s %d)\n",
                                 WIFSIGNALED(status) ? "signal" : "status",
                                 WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
                pid = -1;
            }
            if (pid <= 0) ++ended;
        }
        return ended;
    }

    bool WorkersAlive() { return Reap() == 0; }

    std::int64_t WorkersTicks() const {
        std::int64_t ticks = 0;
        for (pid_t pid : FWorkers)
            if (pid > 0) ticks += std::max<std::int64_t>(0, CpuTicks(pid));
        return ticks;
    }

    template <typename F>
    bool WaitFor(F done, std::int64_t timeoutUs) {
        const std::int64_t began = NowUs();
        std::int64_t nextNote = began + 5'000'000;
        while (NowUs() < began + timeoutUs) {
            if (done()) return true;
            if (!WorkersAlive()) return false;
            if (NowUs() >= nextNote) {
                std::fprintf(stderr,
                             "  ... %.0f s: %lld members in their rooms, %lld on the right board, "
                             "%lld messages delivered\n",
                             static_cast<double>(NowUs() - began) / 1e6,
                             static_cast<long long>(FShared->Entered.load()),
                             static_cast<long long>(Right(FShared->Phase.load())),
                             static_cast<long long>(FShared->Received.load()));
                nextNote += 5'000'000;
            }
            SleepUs(50'000);
        }
        return done();
    }

    TRunOptions FOptions;
    TResult FResult;
    std::string FDir;
    int FPort = 0;
    pid_t FBroker = -1;
    std::vector<pid_t> FWorkers;
    void* FMapping = nullptr;
    std::size_t FMappingSize = 0;
    TShared* FShared = nullptr;
    TSlot* FSlots = nullptr;
};

std::string Ms(std::int64_t us) {
    char text[32];
    if (us < 0) return "-";
    if (us < 10'000)
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(us) / 1000.0);
    else
        std::snprintf(text, sizeof text, "%.0f", static_cast<double>(us) / 1000.0);
    return text;
}

void Print(const TResult& r) {
    const TRunOptions& o = r.Options;
    std::printf("%d rooms x %d members = %lld connections, %d workers, %d s, load %.2f -> %.2f\n",
                o.Rooms, o.Members, static_cast<long long>(r.Connections()), o.Workers, o.Seconds,
                r.LoadBefore, r.LoadAfter);
    if (!r.Started) {
        std::printf("  failed: %s\n", r.Failure.c_str());
        return;
    }
    std::printf("  connected in %.1f s\n", r.ConnectSeconds);
    std::printf(
        "  kills %lld, arrivals %lld (%.1f members a kill): delay p50 %s ms, p99 %s ms, "
        "max %s ms\n",
        static_cast<long long>(r.Kills), static_cast<long long>(r.Arrivals),
        r.Kills ? static_cast<double>(r.Arrivals) / static_cast<double>(r.Kills) : 0.0,
        Ms(r.P50Us).c_str(), Ms(r.P99Us).c_str(), Ms(r.MaxUs).c_str());
    std::printf(
        "  joins %lld: fresh connection to the room's board p50 %s ms, p99 %s ms, max %s ms\n",
        static_cast<long long>(r.Joins), Ms(r.JoinP50Us).c_str(), Ms(r.JoinP99Us).c_str(),
        Ms(r.JoinMaxUs).c_str());
    std::printf("  broker delivered %.0f msgs/s (members published %.0f/s)\n", r.DeliveredPerSecond,
                r.PublishedPerSecond);
    std::printf(
        "  broker CPU %.1f%% of one core, peak RSS %.1f MiB (now %.1f); workers CPU %.1f%%, "
        "longest turn of a worker's loop %s ms\n",
        r.BrokerCpuPercent, r.BrokerPeakMiB, r.BrokerRssMiB, r.WorkersCpuPercent,
        Ms(r.LongestTurnUs).c_str());
    std::printf("  retained boss records at the end: %lld (%.1f a room, %d bosses)\n",
                static_cast<long long>(r.Retained),
                static_cast<double>(r.Retained) / std::max(1, o.Rooms), Bosses);
    std::printf("  right board: %s (%lld of %lld members), %.1f s after the run\n",
                r.Converged ? "yes" : "NO", static_cast<long long>(r.RightMembers),
                static_cast<long long>(r.Connections()), r.ConvergeSeconds);
    std::printf(
        "  connect failures %lld, lost connections %lld (%lld of them while the rooms "
        "filled), refused messages %lld, comings and goings skipped %lld\n",
        static_cast<long long>(r.ConnectFailures), static_cast<long long>(r.Lost),
        static_cast<long long>(r.Lost - r.LostInRun), static_cast<long long>(r.Rejected),
        static_cast<long long>(r.ChurnsSkipped));
    std::printf("  broker log: %lld notes of dropped messages, %lld of clients timed out\n",
                static_cast<long long>(r.DropNotes), static_cast<long long>(r.TimeoutNotes));
    if (!r.Failure.empty()) std::printf("  failed: %s\n", r.Failure.c_str());
    std::fflush(stdout);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: bench_rooms [--rooms R] [--members M] [--seconds S] [--workers W]\n"
                 "       bench_rooms --ladder [--steps RxM,RxM,...] [--seconds S] [--workers W]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line out as soon as it is known
    TRunOptions options;
    bool ladder = false;
    std::string steps = "5x50,10x100,10x150,10x200,15x200,20x200,20x250,30x250,40x250,40x500";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto number = [&](int& into, int least, int most) {
            if (i + 1 >= argc) return false;
            char* endp = nullptr;
            const long value = std::strtol(argv[++i], &endp, 10);
            if (*endp != '\0' || value < least || value > most) return false;
            into = static_cast<int>(value);
            return true;
        };
        bool ok = true;
        if (arg == "--rooms")
            ok = number(options.Rooms, 1, 10'000);
        else if (arg == "--members")
            ok = number(options.Members, 1, 99'999);
        else if (arg == "--seconds")
            ok = number(options.Seconds, 1, 600);
        else if (arg == "--workers")
            ok = number(options.Workers, 1, MaxWorkers);
        else if (arg == "--ladder")
            ladder = true;
        else if (arg == "--steps" && i + 1 < argc)
            steps = argv[++i];
        else
            ok = false;
        if (!ok) return Usage();
    }
    mosquitto_lib_init();
    if (!ladder) {
        const TResult result = TRun(options).Go();
        Print(result);
        mosquitto_lib_cleanup();
        return result.Holds() ? 0 : 1;
    }

    std::vector<TResult> results;
    std::stringstream list(steps);
    std::string step;
    while (std::getline(list, step, ',')) {
        TRunOptions o = options;
        if (std::sscanf(step.c_str(), "%dx%d", &o.Rooms, &o.Members) != 2 || o.Rooms < 1 ||
            o.Members < 1)
            return Usage();
        results.push_back(TRun(o).Go());
        Print(results.back());
        if (!results.back().Holds()) break;
    }
    std::printf(
        "\n| rooms x members | connections | p50 ms | p99 ms | max ms | msgs/s | "
        "broker CPU %% | broker peak RSS MiB | right boards |\n"
        "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | --- |\n");
    for (const TResult& r : results)
        std::printf("| %d x %d | %lld | %s | %s | %s | %.0f | %.0f | %.1f | %s |\n",
                    r.Options.Rooms, r.Options.Members, static_cast<long long>(r.Connections()),
                    Ms(r.P50Us).c_str(), Ms(r.P99Us).c_str(), Ms(r.MaxUs).c_str(),
                    r.DeliveredPerSecond, r.BrokerCpuPercent, r.BrokerPeakMiB,
                    r.Converged ? "yes" : "no");
    const TResult* best = nullptr;
    for (const TResult& r : results)
        if (r.Holds()) best = &r;
    if (best)
        std::printf("\nlargest with p99 <= 1 s: %d rooms x %d members (%lld connections)\n",
                    best->Options.Rooms, best->Options.Members,
                    static_cast<long long>(best->Connections()));
    else
        std::printf("\nno step held p99 <= 1 s\n");
    mosquitto_lib_cleanup();
    return best ? 0 : 1;
}
