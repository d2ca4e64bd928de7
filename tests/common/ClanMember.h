#pragma once
// Members of a clan room for the tests of the room: a room client started against a test's
// broker, raw messages published as any MQTT program could, and the boards written out for a
// failure's message. The brokers are tests/common/MosquittoBroker.h's.
#include <mosquitto.h>

#include <QDateTime>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "ClanClient.h"
#include "MosquittoBroker.h"

namespace bosstimer::test {

// How long anything that crosses the network may take on a busy machine: connecting (over
// TLS too), an action reaching another member, a broker coming back. Waits end as soon as
// what they wait for has happened; how fast that is, bench/bench_clan and bench/bench_rooms
// measure.
inline constexpr int RoomWait = 20000;

inline std::int64_t WallMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// A clock running off by a fixed amount, as a member's whose machine is set wrong.
inline std::function<std::int64_t()> ClockOff(std::int64_t offMs) {
    return [offMs] { return QDateTime::currentMSecsSinceEpoch() + offMs; };
}

// Who a member is and how it reaches the room; what is not set is a plain broker's default.
struct TMemberSetup {
    QString Broker;  // mqtt://127.0.0.1:port or mqtts://…
    QString Room = QStringLiteral("raid");
    QString Player;
    QString User;
    QString Password;
    QString CaFile;
    TClanOptions Options;  // the rest: a clock, queued actions, …
};

// A member started with short pauses between tries, so that a broker coming back is found
// at once.
inline std::unique_ptr<TClanClient> StartMember(TMemberSetup setup) {
    TClanOptions options = std::move(setup.Options);
    options.Broker = setup.Broker;
    options.Room = setup.Room;
    options.Player = setup.Player;
    options.User = setup.User;
    options.Password = setup.Password;
    options.CaFile = setup.CaFile;
    options.FirstRetryMs = 100;
    options.MaxRetryMs = 400;
    auto client = std::make_unique<TClanClient>(options);
    client->Start();
    return client;
}

inline QString PlainUrl(const TMosquittoBroker& broker) {
    return QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.Port());
}

inline QString TlsUrl(const TMosquittoBroker& broker) {
    return QStringLiteral("mqtts://127.0.0.1:%1").arg(broker.Port());
}

// A member's board, one line a boss, for a failure's message.
inline QString BoardText(const TClanClient& member) {
    QStringList lines{member.Options().Author() + QLatin1Char(':')};
    for (const auto& [key, event] : member.Board().Winners())
        lines << QStringLiteral("  %1.%2.%3 %4 %5 at %6 by %7")
                     .arg(QString::fromStdString(key.Page), QString::fromStdString(key.Name))
                     .arg(key.Ordinal)
                     .arg(event.Action == TClanAction::Kill ? QStringLiteral("kill")
                                                            : QStringLiteral("stop"))
                     .arg(event.KillMs)
                     .arg(event.ActionMs)
                     .arg(event.Author);
    return lines.join(u'\n');
}

inline QString BoardsText(std::initializer_list<const TClanClient*> members) {
    QStringList texts;
    for (const TClanClient* member : members) texts << BoardText(*member);
    return texts.join(u'\n');
}

// All members show the same board, and it has this many bosses.
inline bool SameBoards(std::initializer_list<const TClanClient*> members, std::size_t bosses) {
    const auto first = (*members.begin())->Board().Winners();
    if (first.size() != bosses) return false;
    for (const TClanClient* member : members)
        if (member->Board().Winners() != first) return false;
    return true;
}

// Many retained messages at once on a plain broker, each (topic, payload), confirmed by the
// broker before it returns: one connection for all, as a program in a loop would send them.
inline bool RawPublishMany(int port, const std::vector<std::pair<QByteArray, QByteArray>>& messages,
                           const QByteArray& user = {}, const QByteArray& password = {}) {
    mosquitto_lib_init();
    mosquitto* mosq = mosquitto_new(nullptr, true, nullptr);
    if (!mosq) return false;
    if (!user.isEmpty()) mosquitto_username_pw_set(mosq, user.constData(), password.constData());
    struct TCount {
        int Confirmed = 0;
    } count;
    mosquitto_user_data_set(mosq, &count);
    mosquitto_publish_callback_set(
        mosq, [](mosquitto*, void* data, int) { ++static_cast<TCount*>(data)->Confirmed; });
    bool ok = mosquitto_connect(mosq, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS;
    for (std::size_t i = 0; ok && i < messages.size(); ++i) {
        const auto& [topic, payload] = messages[i];
        ok = mosquitto_publish(mosq, nullptr, topic.constData(), static_cast<int>(payload.size()),
                               payload.constData(), 1, true) == MOSQ_ERR_SUCCESS;
        // Keeps the library's queue short: a few hundred messages in flight at most.
        while (ok && static_cast<int>(i + 1) - count.Confirmed > 200)
            ok = mosquitto_loop(mosq, 100, 1) == MOSQ_ERR_SUCCESS;
    }
    for (int spins = 0; ok && count.Confirmed < static_cast<int>(messages.size()) && spins < 600;
         ++spins)
        ok = mosquitto_loop(mosq, 100, 1) == MOSQ_ERR_SUCCESS;
    if (count.Confirmed != static_cast<int>(messages.size()))
        qWarning("the broker confirmed %d of %d messages", count.Confirmed,
                 static_cast<int>(messages.size()));
    ok = ok && count.Confirmed == static_cast<int>(messages.size());
    mosquitto_disconnect(mosq);
    mosquitto_destroy(mosq);
    return ok;
}

}  // namespace bosstimer::test
