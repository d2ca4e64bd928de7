// The clan room under load: 50 simulated members send 1,000 events a second for 10 seconds
// through a local Mosquitto while real windows (each with its own room client) take them in.
// Reports whether every window ends on the board the events decide (the latest action per
// boss wins), how long after the last event that took, and how late the windows' 100 ms
// ticks came meanwhile.
//
//   bench_clan [--windows N] [--senders N] [--rate EVENTS_PER_S] [--seconds S]
//
// It starts the broker itself (mosquitto from PATH or /usr/sbin) on 127.0.0.1 and a free
// port, and the senders as a second process (this program with --send), so that sending
// costs the windows nothing. Run it offscreen: QT_QPA_PLATFORM=offscreen bench_clan.
#include <mosquitto.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "ClanProtocol.h"
#include "ClanRoom.h"
#include "MosquittoBroker.h"
#include "Unit1.h"
#include "WindowFiles.h"

using namespace bosstimer;

namespace {

// Keys and Settings both build the board from these two numbers, 4 × 10 = 40 bosses. The senders
// and the windows must agree on it.
constexpr int Pages = 4;
constexpr int BossesPerPage = 10;
const QString Room = QStringLiteral("bench");

// Names repeat after seven bosses, so a page holds duplicates that only the ordinal tells apart: b
// = 1 gives "Босс 1" with ordinal 0, b = 8 gives "Босс 1" with ordinal 1. Captions and names must
// match Settings letter for letter, or converged() finds no such boss and never succeeds.
std::vector<TClanKey> Keys() {
    std::vector<TClanKey> keys;
    for (int p = 0; p < Pages; ++p)
        for (int b = 0; b < BossesPerPage; ++b)
            keys.push_back(
                {"Страница " + std::to_string(p), "Босс " + std::to_string(b % 7), b >= 7 ? 1 : 0});
    return keys;
}

// The windows' side of Keys: the same pages and names in the same order, with no ordinal written.
// The deltatime grows with the position, 600 for b = 0 up to 1140 for b = 9.
QByteArray Settings() {
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n<lamp on=\"0\"/>\n"
        "<sound on=\"0\"/>\n<tabs>\n";
    for (int p = 0; p < Pages; ++p) {
        xml += "<page caption=\"Страница " + QByteArray::number(p) + "\">\n";
        for (int b = 0; b < BossesPerPage; ++b)
            xml += "<boss name=\"Босс " + QByteArray::number(b % 7) +
                   "\" x=\"0\" y=\"0\" deltatime=\"" + QByteArray::number(600 + 60 * b) + "\"/>\n";
        xml += "</page>\n";
    }
    return xml + "</tabs>\n</settings>\n";
}

// ---- the senders' process ----

int Send(int port, int senders, int rate, int seconds) {
    mosquitto_lib_init();
    // Atomic because each client's callback runs on that client's own network thread. The clients
    // hold its address as user data, so it has to outlive them.
    std::atomic<int> acked{0};
    std::vector<mosquitto*> clients;
    for (int i = 0; i < senders; ++i) {
        mosquitto* m = mosquitto_new(nullptr, true, &acked);
        mosquitto_publish_callback_set(
            m, [](mosquitto*, void* data, int) { ++*static_cast<std::atomic<int>*>(data); });
        if (mosquitto_connect(m, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) return 2;
        mosquitto_loop_start(m);
        clients.push_back(m);
    }
    const std::vector<TClanKey> keys = Keys();
    std::map<TClanKey, TClanEvent> winners;
    // A fixed seed makes the sequence of bosses and actions the same in each run; the timestamps
    // still come from the clock.
    QRandomGenerator random(12);
    int sent = 0;
    const int total = rate * seconds;
    QElapsedTimer clock;
    clock.start();
    while (sent < total) {
        // Catch up with the rate every millisecond.
        const auto due = static_cast<int>(clock.elapsed() * rate / 1000);
        // The due count is taken from the start of the run, so a late wake-up is made good in one
        // burst: at 1,000 events a second and 250 ms elapsed, 250 are due. The cap at total keeps
        // a last late turn from sending too many.
        while (sent < std::min(due, total)) {
            const int who = sent % senders;
            const TClanKey& key = keys[random.bounded(static_cast<int>(keys.size()))];
            const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
            // About one event in ten is a Stop, whose kill time stays 0. The action time is the
            // present moment for both kinds.
            TClanEvent event{random.bounded(10) == 0 ? TClanAction::Stop : TClanAction::Kill, 0,
                             now, QStringLiteral("bot%1").arg(who, 2, 10, QLatin1Char('0')), now};
            // The kill lies up to ten minutes back, so its time differs from the action time that
            // orders the events.
            if (event.Action == TClanAction::Kill) event.KillMs = now - random.bounded(600000);
            const QByteArray payload = EncodeEvent(event);
            // QoS 1 is what makes the broker confirm each event and so drives the acked count. The
            // topic includes the author, so each bot retains its own record per boss and the
            // receivers have to pick the winner.
            mosquitto_publish(clients[who], nullptr, BossTopic(Room, key, event.Author).constData(),
                              static_cast<int>(payload.size()), payload.constData(), 1, true);
            auto [it, added] = winners.try_emplace(key, event);
            // Several events can share a millisecond, so Supersedes decides here rather than the
            // order of sending.
            if (!added && Supersedes(event, it->second)) it->second = event;
            ++sent;
        }
        QThread::usleep(500);
    }
    QElapsedTimer wait;
    wait.start();
    while (acked < total && wait.elapsed() < 60000) QThread::msleep(5);
    // The order matters: an unforced loop_stop waits for the network thread, which ends only after
    // the disconnect, and the client may be destroyed only once that thread is gone.
    for (mosquitto* m : clients) {
        mosquitto_disconnect(m);
        mosquitto_loop_stop(m, false);
        mosquitto_destroy(m);
    }
    mosquitto_lib_cleanup();
    QJsonArray board;
    for (const auto& [key, event] : winners)
        board.append(QJsonObject{
            {QStringLiteral("topic"), QString::fromUtf8(BossTopic(Room, key, event.Author))},
            {QStringLiteral("kill"), static_cast<qint64>(event.KillMs)},
            {QStringLiteral("stop"), event.Action == TClanAction::Stop}});
    // Standard output carries this JSON and nothing else, because the parent parses all of it as
    // one document. Text for people goes to stderr.
    std::printf("%s\n", QJsonDocument(board).toJson(QJsonDocument::Compact).constData());
    std::fprintf(stderr, "sent %d events in %.1f s, %d confirmed\n", sent,
                 static_cast<double>(clock.elapsed()) / 1000.0, acked.load());
    return acked == total ? 0 : 1;
}

// ---- the windows' process ----

struct Window {
    // Members are destroyed in reverse order: the room first, as it was built on the form's state,
    // then the form, then the folder with its files.
    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TClanRoom> room;
};

}  // namespace

// Runs either role. For the windows' role the exit code is 0 when all boards converged, 1 when
// they did not, and 2 when the setup or the senders failed.
int main(int argc, char** argv) {
    // The windows load the clan room module from the build's program folder.
    if (qEnvironmentVariableIsEmpty("BOSSTIMER_MODULE_PATH"))
        qputenv("BOSSTIMER_MODULE_PATH", BOSSTIMER_MODULE_DIR);
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions(
        {{QStringLiteral("windows"), QStringLiteral("windows"), QStringLiteral("n"),
          QStringLiteral("3")},
         {QStringLiteral("senders"), QStringLiteral("senders"), QStringLiteral("n"),
          QStringLiteral("50")},
         {QStringLiteral("rate"), QStringLiteral("events/s"), QStringLiteral("n"),
          QStringLiteral("1000")},
         {QStringLiteral("seconds"), QStringLiteral("seconds"), QStringLiteral("n"),
          QStringLiteral("10")},
         {QStringLiteral("send"), QStringLiteral("be the senders"), QStringLiteral("port")}});
    parser.process(app);
    const int senders = parser.value(QStringLiteral("senders")).toInt();
    const int rate = parser.value(QStringLiteral("rate")).toInt();
    const int seconds = parser.value(QStringLiteral("seconds")).toInt();
    // The child leaves here, before it would start a broker or windows of its own.
    if (parser.isSet(QStringLiteral("send")))
        return Send(parser.value(QStringLiteral("send")).toInt(), senders, rate, seconds);

    test::TMosquittoBroker broker;
    // A max_queued_messages of 0 lifts the broker's limit on the queue of each client, so a slow
    // window falls behind instead of losing records.
    if (!broker.Start(QStringLiteral("listener %PORT% 127.0.0.1\nallow_anonymous true\n"
                                     "max_queued_messages 0\n")))
        return 2;

    std::vector<std::unique_ptr<Window>> windows;
    std::vector<std::int64_t> intervals;  // between consecutive ticks of any window, ms
    for (int i = 0; i < parser.value(QStringLiteral("windows")).toInt(); ++i) {
        auto w = std::make_unique<Window>();
        QFile file(w->dir.filePath(QStringLiteral("bosstimer.xml")));
        if (!file.open(QIODevice::WriteOnly)) return 2;
        file.write(Settings());
        file.close();
        TForm1Options options;
        PutFilesBeside(options, w->dir.filePath(QStringLiteral("bosstimer")));
        options.ShowError = [](const QString& e) {
            std::fprintf(stderr, "error: %s\n", qPrintable(e));
        };
        w->form = std::make_unique<TForm1>(std::move(options));
        w->form->show();
        // Each window has its own clock, kept alive by the lambda after this loop turn ends. The
        // first tick only starts it; ticks at 100, 200 and 305 ms give the intervals 100 and 105.
        auto last = std::make_shared<QElapsedTimer>();
        QObject::connect(w->form->Timer1, &QTimer::timeout, [last, &intervals] {
            if (last->isValid())
                intervals.push_back(last->restart());
            else
                last->start();
        });
        w->room = std::make_unique<TClanRoom>(w->form->State(), w->form.get());
        w->form->AttachRoom(w->room.get());
        TClanOptions room;
        room.Broker = QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.Port());
        room.Room = Room;
        room.Player = QStringLiteral("окно %1").arg(i);
        w->room->Join(room);
        windows.push_back(std::move(w));
    }
    QElapsedTimer wait;
    wait.start();
    // The rooms connect while this thread processes events, so the wait below has to pump them
    // rather than sleep.
    auto allConnected = [&] {
        return std::all_of(windows.begin(), windows.end(), [](const auto& w) {
            return w->room->Client()->State() == TClanState::Connected;
        });
    };
    while (!allConnected() && wait.elapsed() < 20000) app.processEvents(QEventLoop::AllEvents, 50);
    if (!allConnected()) {
        std::fprintf(stderr, "windows did not get into the room\n");
        return 2;
    }
    // Ticks from building and connecting the windows would distort the figures for the storm.
    intervals.clear();

    QProcess senderProcess;
    senderProcess.setProcessChannelMode(QProcess::SeparateChannels);
    senderProcess.setReadChannel(QProcess::StandardOutput);
    senderProcess.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--send"), QString::number(broker.Port()), QStringLiteral("--senders"),
         QString::number(senders), QStringLiteral("--rate"), QString::number(rate),
         QStringLiteral("--seconds"), QString::number(seconds)});
    QElapsedTimer storm;
    storm.start();
    // The windows live on this thread, so pumping events here is what lets them take in the storm,
    // and also what lets QProcess notice that the child ended.
    while (senderProcess.state() != QProcess::NotRunning)
        app.processEvents(QEventLoop::AllEvents, 20);
    std::fprintf(stderr, "%s", senderProcess.readAllStandardError().constData());
    // A copy, since the timers go on adding intervals while the boards settle.
    const std::vector<std::int64_t> stormIntervals = intervals;
    const QJsonArray expected =
        QJsonDocument::fromJson(senderProcess.readAllStandardOutput()).array();
    // A child that never started leaves an exit code of 0 but no output, which the check for an
    // empty board catches.
    if (senderProcess.exitCode() != 0 || expected.isEmpty()) {
        std::fprintf(stderr, "the senders failed\n");
        return 2;
    }

    // Every window on the decided board.
    auto converged = [&] {
        // Only bosses that received an event are in expected; the others are not checked.
        for (const auto& w : windows) {
            for (const QJsonValue& v : expected) {
                const QJsonObject o = v.toObject();
                auto key =
                    ParseBossTopic(Room, o.value(QStringLiteral("topic")).toString().toUtf8());
                const std::int32_t index = w->form->BossResps.Find(
                    TBossKey{key->Key.Page, key->Key.Name, key->Key.Ordinal});
                if (index < 0) return false;
                const TDateTime kill = w->form->BossResps[index].KillTime;
                // A stopped boss must show a kill time of 0. Otherwise the window's time, kept in
                // days, is turned back into milliseconds and must equal the sent one exactly.
                if (o.value(QStringLiteral("stop")).toBool()
                        ? kill != 0
                        : MsFromDays(kill) != o.value(QStringLiteral("kill")).toInteger())
                    return false;
            }
        }
        return true;
    };
    QElapsedTimer after;
    after.start();
    while (!converged() && after.elapsed() < 60000) app.processEvents(QEventLoop::AllEvents, 20);
    // Asked once more because the loop above also ends on its 60-second limit.
    const bool ok = converged();

    // Takes the vector by value so that sorting leaves the caller's order alone. With 300 ticks
    // the median is element 150 and the p99 element 297; the index stays below the size for any
    // count above zero.
    auto report = [](const char* what, std::vector<std::int64_t> v) {
        if (v.empty()) return;
        std::sort(v.begin(), v.end());
        std::printf("%s: %zu ticks, interval median %lld ms, p99 %lld ms, max %lld ms\n", what,
                    v.size(), static_cast<long long>(v[v.size() / 2]),
                    static_cast<long long>(v[v.size() * 99 / 100]),
                    static_cast<long long>(v.back()));
    };
    std::printf("%zu windows, %d senders, %d events/s for %d s\n", windows.size(), senders, rate,
                seconds);
    report("during the storm", stormIntervals);
    std::printf("converged: %s, %lld ms after the last event was confirmed\n", ok ? "yes" : "NO",
                static_cast<long long>(after.elapsed()));
    for (const auto& w : windows)
        std::printf("  %s: %d messages refused\n", qPrintable(w->room->Client()->Options().Player),
                    w->room->Client()->RejectedCount());
    // The timer lambdas refer to intervals, which is declared after windows and would otherwise be
    // destroyed before them.
    windows.clear();
    return ok ? 0 : 1;
}
