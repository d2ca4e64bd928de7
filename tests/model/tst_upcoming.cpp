// The order of what comes next: every running timer over all pages, soonest first, ties in
// board order, an open respawn window before what is still to open; and the order kept from
// call to call is always the one made from scratch.
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <random>

#include "FakeClock.h"
#include "Upcoming.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

// The order by its definition: the running timers in board order, stably sorted by time.
std::vector<std::int32_t> Reference(const TBossRespArray& items) {
    std::vector<std::int32_t> order;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].FirstTime != 0) order.push_back(static_cast<std::int32_t>(i));
    std::stable_sort(order.begin(), order.end(), [&items](std::int32_t a, std::int32_t b) {
        return items[a].FirstTime < items[b].FirstTime;
    });
    return order;
}

int Below(std::mt19937& random, int n) {
    return static_cast<int>(random() % static_cast<unsigned>(n));
}

}  // namespace

class TstUpcoming : public QObject {
    Q_OBJECT
private slots:
    // Each boss as "Page/seconds to its next appearance" ("Page/-" stopped); one with a
    // window open for an hour since "-600" seconds written "w-600".
    void order_data() {
        QTest::addColumn<QStringList>("bosses");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("nothing runs") << QStringList{QStringLiteral("A/-")} << QList<int>{};
        QTest::newRow("empty board") << QStringList{} << QList<int>{};
        QTest::newRow("across tabs, soonest first")
            << QStringList{QStringLiteral("A/300"), QStringLiteral("A/-"), QStringLiteral("B/60"),
                           QStringLiteral("C/120"), QStringLiteral("B/600")}
            << QList<int>{2, 3, 0, 4};
        QTest::newRow("ties keep board order")
            << QStringList{QStringLiteral("B/60"), QStringLiteral("A/30"), QStringLiteral("A/60"),
                           QStringLiteral("C/60")}
            << QList<int>{1, 0, 2, 3};
        QTest::newRow("an open window first")
            << QStringList{QStringLiteral("A/10"), QStringLiteral("B/w-600"), QStringLiteral("C/5")}
            << QList<int>{1, 2, 0};
    }

    void order() {
        QFETCH(QStringList, bosses);
        QFETCH(QList<int>, expected);
        TFakeClock c;
        TBossRespArray items;
        for (const QString& b : bosses) {
            const auto parts = b.split(QLatin1Char('/'));
            TBossResp r;
            r.Page = parts[0].toStdString();
            r.DeltaTime = 3600 * Second;
            QString when = parts[1];
            if (when.startsWith(QLatin1Char('w'))) {
                r.Window = 3600 * Second;
                when.remove(0, 1);
            }
            if (when != QLatin1String("-")) {
                r.KillTime = c.Now - 3600 * Second + when.toInt() * Second;
                r.FirstTime = c.Now + when.toInt() * Second;
                r.SecondTime = r.FirstTime + r.DeltaTime + r.Window + AlarmLead;
            }
            items.push_back(r);
        }
        const std::vector<std::int32_t> got = UpcomingOrder(items);
        QCOMPARE(QList<int>(got.begin(), got.end()), expected);
    }

    // A board in use: restarts, stops, the clock moving on and rolling timers forward, and
    // once a board rebuilt with other bosses. The order carried along stays the fresh one.
    void keptOrderIsTheFreshOne() {
        TFakeClock c;
        std::mt19937 random(18);
        const auto make = [&c, &random](int count) {
            TBossTimers timers(c.Clock());
            for (int i = 0; i < count; ++i) {
                TBossResp r;
                r.Name = "boss";
                r.Page = std::to_string(i % 4);
                r.DeltaTime = (60 + Below(random, 7200)) * Second;
                r.Window = (random() % 3 == 0) ? Below(random, 3600) * Second : 0;
                timers.Append(r);
            }
            return timers;
        };
        TBossTimers timers = make(60);
        TUpcomingOrder order;
        for (int step = 0; step < 3000; ++step) {
            const auto i = static_cast<std::int32_t>(random() % timers.Count());
            switch (random() % 8) {
                case 0:
                    timers.StopTimer(i);
                    break;
                case 1:
                case 2:
                    timers.RestartTimer(i);
                    break;
                case 3:
                    // Two timers killed together: the same time, board order decides.
                    timers.RestartTimerAt(i, c.Now);
                    timers.RestartTimerAt((i + 7) % timers.Count(), c.Now);
                    break;
                default:
                    c.AdvanceSeconds(Below(random, 900));
                    timers.AdvanceTimers();
            }
            if (step == 1500) timers = make(40);
            QCOMPARE(order.Update(timers.Items()), Reference(timers.Items()));
        }
    }
};

QTEST_APPLESS_MAIN(TstUpcoming)
#include "tst_upcoming.moc"
