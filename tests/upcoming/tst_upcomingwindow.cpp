// The window of what comes next, real widgets offscreen: its rows in order across the tabs,
// each OK giving its own boss's key (by mouse and by keyboard), Esc closing it, the rows and
// labels kept from tick to tick without laying the window out again, and its saved state.
// Runs with TZ=Europe/Berlin.
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <ctime>

#include "FakeClock.h"
#include "UpcomingWindow.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

// Counts the events of one kind that reach a widget.
class TEventCount : public QObject {
public:
    TEventCount(QObject* watched, QEvent::Type type) : FType(type) {
        watched->installEventFilter(this);
    }
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == FType) ++Count;
        return false;
    }

private:
    QEvent::Type FType;
};

struct TBoard {
    TFakeClock Clock;
    TBossTimers Timers{Clock.Clock()};
    TUpcomingWindow Window;

    TBoard() {
        Clock.Now = Utc(2025, 6, 10, 8, 0);  // 10:00 in Berlin
        Window.show();
        if (!QTest::qWaitForWindowExposed(&Window)) qFatal("the window never came up");
    }
    std::int32_t Add(const char* page, const char* name, double periodMinutes,
                     double windowMinutes = 0) {
        TBossResp r;
        r.Page = page;
        r.Name = name;
        r.DeltaTime = periodMinutes * 60 * Second;
        r.Window = windowMinutes * 60 * Second;
        return Timers.Append(r);
    }
    void Tick() { Window.Tick(Timers, Clock.Now); }
    QGridLayout* Grid() {
        return Window.findChild<QWidget*>(QStringLiteral("UpcomingList"))
            ->findChild<QGridLayout*>();
    }
    QWidget* Cell(int row, int column) {
        QLayoutItem* item = Grid()->itemAtPosition(row + 1, column);
        return item ? item->widget() : nullptr;
    }
    QString Text(int row, int column) { return static_cast<QLabel*>(Cell(row, column))->text(); }
    QPushButton* Ok(int row) { return static_cast<QPushButton*>(Cell(row, 4)); }
    // "name|tab|when|left" of every shown row.
    QStringList Rows() {
        QStringList rows;
        for (int r = 0; r < Window.RowCount(); ++r)
            rows << QStringList{Text(r, 0), Text(r, 1), Text(r, 2), Text(r, 3)}.join(
                QLatin1Char('|'));
        return rows;
    }
};

}  // namespace

class TstUpcomingWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { tzset(); }

    void orderAcrossTabs() {
        TBoard b;
        b.Add("Горы", "Orc", 90);
        b.Add("Горы", "Hag", 30);
        b.Add("Лес", "Wyrm", 60, 240);
        b.Add("Лес", "Imp", 20);
        b.Add("Море", "Kraken", 30);
        b.Tick();
        QCOMPARE(b.Window.RowCount(), 0);
        QVERIFY(b.Window.findChild<QLabel*>(QStringLiteral("lblNothing"))->isVisible());
        for (std::int32_t i : {0, 1, 2, 4}) b.Timers.RestartTimer(i);  // the Imp stays stopped
        b.Clock.AdvanceSeconds(5);
        b.Tick();
        QCOMPARE(b.Rows(), (QStringList{
                               QStringLiteral("Hag|Горы|10:30:00|через 0:29:55"),
                               QStringLiteral("Kraken|Море|10:30:00|через 0:29:55"),
                               QStringLiteral("Wyrm|Лес|11:00:00–15:00:00|через 0:59:55"),
                               QStringLiteral("Orc|Горы|11:30:00|через 1:29:55"),
                           }));
        QVERIFY(!b.Window.findChild<QLabel*>(QStringLiteral("lblNothing"))->isVisible());
        QCOMPARE(b.Ok(2)->accessibleName(), QStringLiteral("OK: Wyrm (Лес)"));

        // An hour later the Wyrm's window is open and heads the list; the Hag and the Kraken
        // have rolled forward.
        b.Clock.AdvanceSeconds(3600);
        b.Timers.AdvanceTimers();
        b.Tick();
        QCOMPARE(b.Rows(), (QStringList{
                               QStringLiteral("Wyrm|Лес|открыто до 15:00:00|ещё 3:59:55"),
                               QStringLiteral("Hag|Горы|11:02:00|через 0:01:55"),
                               QStringLiteral("Kraken|Море|11:02:00|через 0:01:55"),
                               QStringLiteral("Orc|Горы|11:30:00|через 0:29:55"),
                           }));
        QVERIFY(static_cast<QLabel*>(b.Cell(0, 2))->font().bold());
        QVERIFY(!static_cast<QLabel*>(b.Cell(1, 2))->font().bold());
    }

    // Two bosses of one name on one tab: each OK names its own by the ordinal.
    void okGivesTheRowsKey_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("ordinal");
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("first row, mouse") << 0 << QStringLiteral("Orc") << 1 << false;
        QTest::newRow("second row, mouse") << 1 << QStringLiteral("Hag") << 0 << false;
        QTest::newRow("third row, mouse") << 2 << QStringLiteral("Orc") << 0 << false;
        QTest::newRow("first row, keyboard") << 0 << QStringLiteral("Orc") << 1 << true;
        QTest::newRow("third row, keyboard") << 2 << QStringLiteral("Orc") << 0 << true;
    }

    void okGivesTheRowsKey() {
        QFETCH(int, row);
        QFETCH(QString, name);
        QFETCH(int, ordinal);
        QFETCH(bool, byKeyboard);
        TBoard b;
        b.Add("Горы", "Orc", 90);
        b.Add("Горы", "Hag", 60);
        b.Add("Горы", "Orc", 30);
        for (std::int32_t i = 0; i < 3; ++i) b.Timers.RestartTimer(i);
        b.Tick();
        std::vector<TBossKey> clicked;
        connect(&b.Window, &TUpcomingWindow::OkClicked, this,
                [&clicked](const TBossKey& key) { clicked.push_back(key); });
        if (byKeyboard) {
            b.Window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&b.Window));
            b.Window.findChild<QCheckBox*>()->setFocus();
            for (int i = 0; i <= row; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), b.Ok(row));
            QTest::keyClick(b.Ok(row), Qt::Key_Space);
        } else {
            QTest::mouseClick(b.Ok(row), Qt::LeftButton);
        }
        QCOMPARE(clicked.size(), std::size_t{1});
        QCOMPARE(clicked[0], (TBossKey{"Горы", name.toStdString(), ordinal}));
    }

    void escapeCloses() {
        TBoard b;
        b.Add("Горы", "Orc", 90);
        b.Timers.RestartTimer(0);
        b.Tick();
        bool closed = false;
        connect(&b.Window, &TUpcomingWindow::Closed, this, [&closed] { closed = true; });
        b.Window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&b.Window));
        b.Ok(0)->setFocus();
        QTest::keyClick(b.Ok(0), Qt::Key_Escape);
        QVERIFY(closed);
        QVERIFY(!b.Window.isVisible());
    }

    // Ticks in which nothing moved change no text within a second and never lay the window
    // out; a restart that reorders the rows, and a stop, keep the very same widgets.
    void tickReusesWidgets() {
        TBoard b;
        // Boss i comes 10 + i minutes after the start; every third has a window of 5.
        for (int i = 0; i < 12; ++i)
            b.Add(i % 2 ? "Горы" : "Лес", "boss", 10 + i, i % 3 == 0 ? 5 : 0);
        for (std::int32_t i = 0; i < 12; ++i) b.Timers.RestartTimer(i);
        b.Tick();
        // The rows are laid out and painted for the first time.
        for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents();
        const QList<QWidget*> widgets = b.Window.findChildren<QWidget*>();
        QWidget* list = b.Window.findChild<QWidget*>(QStringLiteral("UpcomingList"));
        TEventCount layouts(list, QEvent::LayoutRequest);
        TEventCount paints(&b.Window, QEvent::UpdateRequest);

        // Within the same second: nothing to write at all.
        for (int t = 0; t < 5; ++t) {
            b.Clock.AdvanceSeconds(0.1);
            b.Tick();
            QCoreApplication::sendPostedEvents();
        }
        QCOMPARE(paints.Count, 0);
        // Seconds pass: the time left changes, the layout does not.
        const QString left = b.Text(0, 3);
        for (int t = 0; t < 30; ++t) {
            b.Clock.AdvanceSeconds(1);
            b.Tick();
            QCoreApplication::sendPostedEvents();
        }
        QVERIFY(b.Text(0, 3) != left);
        QVERIFY(paints.Count > 0);
        QCOMPARE(layouts.Count, 0);

        // Later the soonest boss is dealt with and goes to the end; another stops.
        b.Clock.AdvanceSeconds(700);
        const std::int32_t first = b.Window.IndexAt(0);
        b.Timers.RestartTimer(first);
        b.Timers.StopTimer(b.Window.IndexAt(1));
        b.Tick();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(b.Window.RowCount(), 11);
        QCOMPARE(b.Window.IndexAt(10), first);
        QCOMPARE(b.Window.findChildren<QWidget*>(), widgets);
        QVERIFY(!b.Ok(11)->isVisible());
        // Started again, the row comes back without a new widget.
        b.Timers.RestartTimer(1);
        b.Tick();
        QCOMPARE(b.Window.RowCount(), 12);
        QCOMPARE(b.Window.findChildren<QWidget*>(), widgets);
        QVERIFY(b.Ok(11)->isVisible());
    }

    // A long list follows the seconds in the rows in sight; a row scrolled to is brought up
    // to date at the next tick.
    void rowsOutOfSightCatchUp() {
        TBoard b;
        for (int i = 0; i < 40; ++i) b.Add("Горы", "boss", 10 + i);
        for (std::int32_t i = 0; i < 40; ++i) b.Timers.RestartTimer(i);
        b.Tick();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(b.Text(39, 3), QStringLiteral("через 0:49:00"));
        b.Clock.AdvanceSeconds(5);
        b.Tick();
        QCOMPARE(b.Text(0, 3), QStringLiteral("через 0:09:55"));
        auto* scroll = b.Window.findChild<QScrollArea*>();
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        b.Tick();
        QCOMPARE(b.Text(39, 3), QStringLiteral("через 0:48:55"));
    }

    // Hidden, the window does nothing; the first tick once it is shown fills it.
    void hiddenDoesNothing() {
        TBoard b;
        b.Add("Горы", "Orc", 90);
        b.Timers.RestartTimer(0);
        b.Window.hide();
        b.Tick();
        QCOMPARE(b.Window.RowCount(), 0);
        b.Window.show();
        b.Tick();
        QCOMPARE(b.Window.RowCount(), 1);
    }

    void stateRoundTrip() {
        QByteArray saved;
        {
            TUpcomingWindow w;
            w.resize(400, 333);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            bool told = false;
            connect(&w, &TUpcomingWindow::StaysOnTopChanged, this, [&told](bool) { told = true; });
            w.findChild<QCheckBox*>()->click();
            QVERIFY(told);
            QVERIFY(w.StaysOnTop());
            QVERIFY(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            QVERIFY(w.isVisible());
            saved = w.SaveState();
        }
        TUpcomingWindow w;
        QVERIFY(!w.StaysOnTop());
        QVERIFY(w.RestoreState(saved));
        QVERIFY(w.StaysOnTop());
        QCOMPARE(w.size(), QSize(400, 333));
        TUpcomingWindow other;
        QVERIFY(!other.RestoreState(QByteArray("not a state")));
        QVERIFY(!other.RestoreState(QByteArray()));
        QVERIFY(!other.RestoreState(saved.left(10)));
        QVERIFY(!other.StaysOnTop());
    }
};

QTEST_MAIN(TstUpcomingWindow)
#include "tst_upcomingwindow.moc"
