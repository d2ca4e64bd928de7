// The board's texts follow the application's translators once the window installs the bridge:
// the model's source texts reach Qt's translation under their context and with their count, a
// text without a translation stays Russian, and the places are filled in after translation,
// once. Without the bridge (or with no translator) the texts are the Russian sources.
#include <QCoreApplication>
#include <QHash>
#include <QTest>
#include <QTranslator>

#include "BoardText.h"
#include "BoardWords.h"

using namespace bosstimer;

namespace {

constexpr TDateTime Second = 1.0 / SecondsPerDay;

// A few English words of the board, "%n мин" with an English plural.
class TEnglishWords : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int n) const override {
        if (QByteArrayView(context) != QByteArrayView(BoardTextContext)) return {};
        const QByteArrayView text(source);
        if (text == "%n мин") return n == 1 ? QStringLiteral("%n min") : QStringLiteral("%n mins");
        if (text == "%n с") return QStringLiteral("%n s");
        if (text == "через %1") return QStringLiteral("in %1");
        if (text == "%1 через %2") return QStringLiteral("%1 in %2");
        return {};  // not translated: the source stands
    }
};

TBossResp Boss(const char* name, TDateTime first) {
    TBossResp boss;
    boss.Name = name;
    boss.Page = "P1";
    boss.DeltaTime = 600 * Second;
    boss.FirstTime = first;
    boss.SecondTime = first + boss.DeltaTime;
    return boss;
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

class TstBoardWords : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        QCoreApplication::removeTranslator(&FEnglish);
        SetBoardTranslate(nullptr);
    }

    void translated_data() {
        QTest::addColumn<bool>("install");  // the bridge in place
        QTest::addColumn<bool>("english");  // an English translator in the application
        QTest::addColumn<double>("leadSeconds");
        QTest::addColumn<QString>("lead");
        QTest::addColumn<QString>("title");     // of "Orc %2", the lead as its warning time
        QTest::addColumn<QString>("tipLines");  // the tooltip's 2nd and 4th lines

        QTest::newRow("no bridge: Russian") << false << true << 90.0 << QStringLiteral("1 мин 30 с")
                                            << QStringLiteral("Orc %2 через 1 мин 30 с")
                                            << QStringLiteral("Страница: P1|через 0:01:01");
        QTest::newRow("bridge, no translation: Russian")
            << true << false << 120.0 << QStringLiteral("2 мин")
            << QStringLiteral("Orc %2 через 2 мин") << QStringLiteral("Страница: P1|через 0:01:01");
        QTest::newRow("English, one")
            << true << true << 60.0 << QStringLiteral("1 min") << QStringLiteral("Orc %2 in 1 min")
            << QStringLiteral("Страница: P1|in 0:01:01");
        QTest::newRow("English, plural")
            << true << true << 150.0 << QStringLiteral("2 mins 30 s")
            << QStringLiteral("Orc %2 in 2 mins 30 s") << QStringLiteral("Страница: P1|in 0:01:01");
    }
    void translated() {
        QFETCH(bool, install);
        QFETCH(bool, english);
        QFETCH(double, leadSeconds);
        if (english) QVERIFY(QCoreApplication::installTranslator(&FEnglish));
        if (install) InstallBoardWords();
        const TDateTime now = 46000.5;
        const TBossResp boss = Boss("Orc %2", now + 61 * Second);
        QTEST(q(LeadText(leadSeconds * Second)), "lead");
        QTEST(q(AlertTitle(boss, leadSeconds * Second)), "title");
        const QStringList tip = q(RowToolTipText(boss, "P1", now)).split(QLatin1Char('\n'));
        QCOMPARE(tip.size(), 4);
        QTEST(tip[1] + QLatin1Char('|') + tip[3].section(QStringLiteral(", "), 1), "tipLines");
    }

    // Taking the bridge away gives the Russian sources back.
    void uninstalled() {
        QVERIFY(QCoreApplication::installTranslator(&FEnglish));
        InstallBoardWords();
        const TBossResp boss = Boss("Orc", 46000.5);
        QCOMPARE(q(AlertTitle(boss)), QStringLiteral("Orc in 2 mins"));
        SetBoardTranslate(nullptr);
        QCOMPARE(q(AlertTitle(boss)), QStringLiteral("Orc через 2 мин"));
    }

private:
    TEnglishWords FEnglish;
};

QTEST_GUILESS_MAIN(TstBoardWords)
#include "tst_boardwords.moc"
