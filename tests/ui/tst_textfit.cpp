// A few texts of each part in Russian and in English, and every text fitting its control in
// both, on the real window and dialogs offscreen; the suite runs at 1× and 2× (QT_SCALE_FACTOR). A
// row's name may end in an ellipsis by design (its full text is in the tooltip and the accessible
// name); every other label, button, switch and menu entry shows its whole text.
#include <QAbstractButton>
#include <QCheckBox>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QStyle>
#include <QTimeEdit>
#include <QToolButton>

#include "BoardText.h"
#include "BossListDialog.h"
#include "ClanDialog.h"
#include "ClanRoom.h"
#include "KillTimeDialog.h"
#include "Language.h"
#include "TimerUi.h"
#include "TrayIcon.h"
#include "UpcomingWindow.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

// The texts of a widget tree that do not fit: "object: text (needs N, has M)".
QStringList CutTexts(const QWidget* root) {
    QStringList cut;
    const auto check = [&cut](const QWidget* w, const QString& text, int needs, int has) {
        if (text.isEmpty() || !w->isVisible() || needs <= has) return;
        cut << QStringLiteral("%1 «%2»: needs %3, has %4")
                   .arg(w->objectName(), text)
                   .arg(needs)
                   .arg(has);
    };
    for (const QLabel* l : root->findChildren<QLabel*>()) {
        if (l->wordWrap() || l->text().contains(QLatin1Char('\n')) || !l->pixmap().isNull())
            continue;
        // Row names are elided on purpose, to the room before the grid.
        if (l->objectName().startsWith(QLatin1String("label"))) continue;
        const QString text = QString(l->text()).remove(QLatin1Char('&'));
        check(l, text, l->fontMetrics().horizontalAdvance(text), l->contentsRect().width());
    }
    // A button needs its text and the style's margins; a switch its text beside its box.
    for (const QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        const QString text = QString(b->text()).remove(QLatin1Char('&'));
        const QStyle* style = b->style();
        const int extra = qobject_cast<const QCheckBox*>(b) || qobject_cast<const QRadioButton*>(b)
                              ? style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, b) +
                                    style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, b)
                              : 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
        // The style's own size hint, where it is smaller, is what the style draws the text in
        // (a push button's hint also has a least width of its own, which a text never needs).
        check(b, text,
              std::min(b->fontMetrics().horizontalAdvance(text) + extra, b->sizeHint().width()),
              b->width());
    }
    return cut;
}

}  // namespace

class TstTextFit : public QObject {
    Q_OBJECT

private slots:
    // A few texts of each part, in each language: the window and its menu, a dialog, the
    // tray, a notification's title, the list of what comes next.
    void textsInEachLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("Russian") << QString() << QStringList{QStringLiteral("первый"),
                                                             QStringLiteral("Звук"),
                                                             QStringLiteral("Меню"),
                                                             QStringLiteral("Что дальше"),
                                                             QStringLiteral("Комната…"),
                                                             QStringLiteral("Список боссов"),
                                                             QStringLiteral("Показать"),
                                                             QStringLiteral("Голос"),
                                                             QStringLiteral("Орк через 2 мин")};
        QTest::newRow("English") << QStringLiteral("en")
                                 << QStringList{
                                        QStringLiteral("first"),       QStringLiteral("Sound"),
                                        QStringLiteral("Menu"),        QStringLiteral("Coming Up"),
                                        QStringLiteral("Room…"),       QStringLiteral("Boss List"),
                                        QStringLiteral("Show"),        QStringLiteral("Voice"),
                                        QStringLiteral("Орк in 2 min")};
    }

    void textsInEachLanguage() {
        QFETCH(QString, language);
        QFETCH(QStringList, texts);
        InstallTranslators(language);
        TWindowFixture fx;
        TForm1& form = OpenShown(fx);
        TClanRoom room(form.State(), &form);
        form.AttachRoom(&room);
        form.OpenBossList();
        QTRY_VERIFY(form.BossListDialog());
        const TBossResp& orc = form.BossResps[0];
        const QStringList shown{form.Label14->text(),
                                form.chbSound->text(),
                                form.btnMenu->text(),
                                form.actUpcoming->text(),
                                room.actJoinRoom->text(),
                                form.BossListDialog()->windowTitle(),
                                form.Tray()->ShowAction->text(),
                                form.actVoice->text(),
                                QString::fromStdString(AlertTitle(orc, form.BossResps.LeadOf(0)))};
        form.BossListDialog()->reject();
        InstallTranslators(QString());
        QCOMPARE(shown, texts);
    }

    void everyTextFits_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("Russian") << QString();
        QTest::newRow("English") << QStringLiteral("en");
    }

    void everyTextFits() {
        QFETCH(QString, language);
        InstallTranslators(language);
        TWindowFixture fx;
        TForm1& form = OpenShown(fx);
        form.OwnTimers->KillNow(form.BossResps.KeyOf(0));
        form.Timer1Timer();
        QStringList cut = CutTexts(&form);

        // The window menu: its widest entry sets its width.
        form.WindowMenu->popup(form.mapToGlobal(QPoint(0, 0)));
        cut << CutTexts(form.WindowMenu);
        form.WindowMenu->close();

        form.ShowUpcoming();
        form.Timer1Timer();
        cut << CutTexts(form.Upcoming());
        form.Upcoming()->close();

        form.OpenBossList();
        QTRY_VERIFY(form.BossListDialog() && form.BossListDialog()->isVisible());
        cut << CutTexts(form.BossListDialog());
        form.BossListDialog()->reject();

        TClanDialog clan(TClanOptions{}, &form);
        clan.show();
        cut << CutTexts(&clan);

        TKillTimeDialog kill(&form, QStringLiteral("Орк"), QTime(12, 0),
                             [](QTime) { return QStringLiteral("12:10:00"); });
        kill.show();
        cut << CutTexts(&kill);

        form.actAlarmLead->trigger();
        auto* lead = form.findChild<QInputDialog*>(QStringLiteral("AlarmLeadDialog"));
        QVERIFY(lead);
        cut << CutTexts(lead);
        lead->reject();

        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
        InstallTranslators(QString());
    }
};

QTEST_MAIN(TstTextFit)
#include "tst_textfit.moc"
