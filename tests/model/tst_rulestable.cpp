// The timers' rules as a table that the page's tests run too (tests/rules/timers.json): the
// appearances of a boss with and without a respawn window, rolled forward once passed, the
// warning time and when its alarm starts, the order of what comes next, a typed time of day
// across both daylight-saving changes, and the times shown. The table's moments are read and
// written as ISO 8601 UTC, so the model's day counts meet the page's milliseconds exactly.
#include <stdlib.h>
#include <time.h>

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <cmath>

#include "BossTimers.h"
#include "Upcoming.h"

using namespace bosstimer;

namespace {

QJsonObject Rules() {
    QFile file(QStringLiteral(BOSSTIMER_RULES_DIR "/timers.json"));
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", BOSSTIMER_RULES_DIR);
    return QJsonDocument::fromJson(file.readAll()).object();
}

QJsonArray Table(const char* name) {
    return Rules().value(QLatin1StringView(name)).toArray();
}

TDateTime Days(const QJsonValue& iso) {
    const QDateTime t = QDateTime::fromString(iso.toString(), Qt::ISODateWithMs);
    if (!t.isValid()) qFatal("not a moment: %s", qPrintable(iso.toString()));
    return UnixEpochDays + static_cast<double>(t.toMSecsSinceEpoch()) / (SecondsPerDay * 1000.0);
}

// A day count as the table writes a moment: to the millisecond, ".000" left out.
QString Iso(TDateTime days) {
    const auto ms = std::llround((days - UnixEpochDays) * SecondsPerDay * 1000.0);
    QString text = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
    return text.replace(QLatin1StringView(".000Z"), QLatin1StringView("Z"));
}

double Seconds(const QJsonObject& row, const char* key) {
    return row.value(QLatin1StringView(key)).toDouble() / SecondsPerDay;
}

void AddRows(const char* table) {
    QTest::addColumn<QJsonObject>("row");
    for (const QJsonValue& item : Table(table)) {
        const QJsonObject row = item.toObject();
        QTest::newRow(row.value(QStringLiteral("case")).toString().toUtf8().constData()) << row;
    }
}

}  // namespace

class TestRulesTable : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void appearances_data() { AddRows("appearances"); }
    void appearances();
    void alarm_data() { AddRows("alarm"); }
    void alarm();
    void upcoming_data() { AddRows("upcoming"); }
    void upcoming();
    void timeOfDay_data() { AddRows("timeOfDay"); }
    void timeOfDay();
    void shown_data() { AddRows("shown"); }
    void shown();
};

void TestRulesTable::initTestCase() {
    // The table's zone for this process, whatever the machine's.
    qputenv("TZ", Rules().value(QStringLiteral("zone")).toString().toUtf8());
    tzset();
    QCOMPARE(QString::fromStdString(FormatTimeOfDay(Days(QStringLiteral("2025-07-15T12:00:00Z")))),
             QStringLiteral("14:00:00"));
}

void TestRulesTable::appearances() {
    QFETCH(QJsonObject, row);
    const double period = Seconds(row, "period");
    const double window = Seconds(row, "window");
    const TDateTime kill = Days(row.value(QStringLiteral("kill")));
    const TDateTime now = Days(row.value(QStringLiteral("now")));
    const TAppearances a = AppearancesAt(period, window, kill, now);
    QCOMPARE(a.Steps, static_cast<std::int64_t>(row.value(QStringLiteral("steps")).toInt()));
    QCOMPARE(Iso(a.First), row.value(QStringLiteral("first")).toString());
    QCOMPARE(Iso(a.Second), row.value(QStringLiteral("second")).toString());
    QCOMPARE(Iso(Closing(period, window, kill, a.Steps)),
             row.value(QStringLiteral("close")).toString());
    // The timer as the board holds it, restarted at the kill with the clock at now.
    TBossTimers timers([now] { return now; });
    TBossResp boss;
    boss.Name = "Boss";
    boss.DeltaTime = period;
    boss.Window = window;
    timers.Append(boss);
    timers.RestartTimerAt(0, kill);
    QCOMPARE(Iso(timers[0].FirstTime), row.value(QStringLiteral("first")).toString());
    QCOMPARE(WindowOpen(timers[0], now), row.value(QStringLiteral("open")).toBool());
    QCOMPARE(QString::fromStdString(FormatTimeOfDay(timers[0].FirstTime)),
             row.value(QStringLiteral("shown")).toString());
}

void TestRulesTable::alarm() {
    QFETCH(QJsonObject, row);
    const TDateTime now = Days(row.value(QStringLiteral("now")));
    TBossTimers timers([now] { return now; });
    TBossResp boss;
    boss.Name = "Boss";
    boss.DeltaTime = Seconds(row, "period");
    boss.Window = Seconds(row, "window");
    boss.Lead = Seconds(row, "bossLead");
    timers.Append(boss);
    // A list's warning time of 0 is the default: the model's board lead unset.
    if (row.value(QStringLiteral("listLead")).toDouble() > 0)
        timers.SetBoardLead(Seconds(row, "listLead"));
    timers.RestartTimerAt(0, Days(row.value(QStringLiteral("kill"))));
    QCOMPARE(std::llround(timers.LeadOf(0) * SecondsPerDay * 1000.0),
             std::llround(row.value(QStringLiteral("lead")).toDouble() * 1000.0));
    QCOMPARE(Iso(timers[0].FirstTime - timers.LeadOf(0)),
             row.value(QStringLiteral("start")).toString());
    QCOMPARE(timers.InAlarmWindow(0), row.value(QStringLiteral("inAlarm")).toBool());
}

void TestRulesTable::upcoming() {
    QFETCH(QJsonObject, row);
    const TDateTime now = Days(row.value(QStringLiteral("now")));
    TBossTimers timers([now] { return now; });
    QStringList names;
    for (const QJsonValue& item : row.value(QStringLiteral("bosses")).toArray()) {
        const QJsonObject b = item.toObject();
        TBossResp boss;
        boss.Name = b.value(QStringLiteral("name")).toString().toStdString();
        boss.DeltaTime = Seconds(b, "period");
        boss.Window = Seconds(b, "window");
        const std::int32_t index = timers.Append(boss);
        if (!b.value(QStringLiteral("kill")).isNull())
            timers.RestartTimerAt(index, Days(b.value(QStringLiteral("kill"))));
    }
    for (const std::int32_t i : UpcomingOrder(timers.Items()))
        names << QString::fromStdString(timers[i].Name);
    QStringList expected;
    for (const QJsonValue& name : row.value(QStringLiteral("order")).toArray())
        expected << name.toString();
    QCOMPARE(names, expected);
}

void TestRulesTable::timeOfDay() {
    QFETCH(QJsonObject, row);
    const QJsonArray time = row.value(QStringLiteral("time")).toArray();
    const std::optional<TDateTime> kill = LatestLocalTimeOfDay(
        time[0].toInt(), time[1].toInt(), time[2].toInt(), Days(row.value(QStringLiteral("now"))));
    const QJsonValue expected = row.value(QStringLiteral("kill"));
    if (expected.isNull()) {
        QVERIFY(!kill.has_value());
        return;
    }
    QVERIFY(kill.has_value());
    QCOMPARE(Iso(*kill), expected.toString());
}

void TestRulesTable::shown() {
    QFETCH(QJsonObject, row);
    QCOMPARE(QString::fromStdString(FormatTimeOfDay(Days(row.value(QStringLiteral("moment"))))),
             row.value(QStringLiteral("text")).toString());
}

QTEST_GUILESS_MAIN(TestRulesTable)
#include "tst_rulestable.moc"
