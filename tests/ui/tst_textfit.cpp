// A few texts of each part in Russian and in English, the settings file written alike in both,
// and every text fitting its control in both, on the real window and dialogs offscreen; the suite
// runs at 1× and 2× (QT_SCALE_FACTOR). A row's name may end in an ellipsis by design (its full text
// is in the tooltip and the accessible name); every other label, button, switch and menu entry
// shows its whole text.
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

// The entries of a shown menu that do not fit. A menu paints its entries itself, so they are
// measured here: each entry's text (without its '&') and its shortcut, the style's margins on
// both sides, and a box before it for a switch, within the room the menu gives the entry; and
// the menu no narrower than the width its style asks for its widest entry.
QStringList CutMenuTexts(const QMenu* menu) {
    QStringList cut;
    if (!menu->isVisible()) return {QStringLiteral("%1: not shown").arg(menu->objectName())};
    const QStyle* style = menu->style();
    const QFontMetrics fm = menu->fontMetrics();
    const int margins = 2 * style->pixelMetric(QStyle::PM_MenuHMargin, nullptr, menu) +
                        2 * style->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, menu);
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible()) continue;
        const QString text = QString(a->text()).remove(QLatin1Char('&'));
        const QString keys = a->shortcut().toString(QKeySequence::NativeText);
        int needs = fm.horizontalAdvance(text) + margins;
        if (!keys.isEmpty())
            needs += fm.horizontalAdvance(keys) + fm.horizontalAdvance(QLatin1Char(' '));
        if (a->isCheckable()) needs += style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, menu);
        // The entry's room, as far as the menu shows it.
        const int has =
            menu->actionGeometry(const_cast<QAction*>(a)).intersected(menu->rect()).width();
        if (needs > has)
            cut << QStringLiteral("%1 «%2» %3: needs %4, has %5")
                       .arg(menu->objectName(), text, keys)
                       .arg(needs)
                       .arg(has);
    }
    if (menu->width() < menu->sizeHint().width())
        cut << QStringLiteral("%1: %2 wide, its entries ask for %3")
                   .arg(menu->objectName())
                   .arg(menu->width())
                   .arg(menu->sizeHint().width());
    return cut;
}

}  // namespace

class TstTextFit : public QObject {
    Q_OBJECT

private slots:
    // A few texts of each part, in each language: the window and its menu, a dialog, the
    // tray, a notification's title, the list of what comes next. And the settings file, as
    // the switches, the boss-list editor's OK and the warning time write it, the same bytes
    // in every language: captions are translated on screen only.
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
        QTest::keyClick(form.BossListDialog(), Qt::Key_Return);  // OK: written, unchanged
        QTRY_VERIFY(!form.BossListDialog() || !form.BossListDialog()->isVisible());
        form.chbSound->click();
        form.chbLamp->click();
        form.actAlarmLead->trigger();
        auto* lead = form.findChild<QInputDialog*>(QStringLiteral("AlarmLeadDialog"));
        QVERIFY(lead);
        lead->setDoubleValue(5);
        lead->accept();
        fx.Close();
        InstallTranslators(QString());
        QCOMPARE(shown, texts);
        QCOMPARE(fx.ReadSettings(), QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <lamp on="1"/>
  <sound on="1"/>
  <tabs>
    <page caption="Лес">
      <boss name="Орк" x="0" y="0" deltatime="600"/>
      <boss name="Волк" x="0" y="0" deltatime="60"/>
      <boss name="Орк" x="0" y="0" deltatime="900"/>
    </page>
    <page caption="Пусто"/>
    <page caption="Горы">
      <boss name="Дракон" x="0" y="0" deltatime="3600"/>
    </page>
  </tabs>
  <alarm lead="300"/>
</settings>
)"));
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

        // The menus: the window's, a row's and the tray's.
        form.WindowMenu->popup(form.mapToGlobal(QPoint(0, 0)));
        QTRY_VERIFY(form.WindowMenu->isVisible());
        cut << CutMenuTexts(form.WindowMenu);
        form.WindowMenu->close();
        QMenu* rowMenu = OpenRowMenu(form, 0, TMenuWay::LabelClick);
        QVERIFY(rowMenu);
        cut << CutMenuTexts(rowMenu);
        rowMenu->close();
        QMenu* trayMenu = form.Tray()->Menu();
        QVERIFY(trayMenu);
        trayMenu->popup(form.mapToGlobal(QPoint(0, 0)));
        QTRY_VERIFY(trayMenu->isVisible());
        cut << CutMenuTexts(trayMenu);
        trayMenu->close();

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
