// Taking the room's boss list, from the payload as it comes over the wire to the member's own
// settings file: what the dialog shows would change, what «Взять список» writes (only the list,
// read back by the window's own reader as the room's list, the timers of kept bosses carried),
// a file changed on disk meanwhile never written over, a list the room could not have sent
// refused; the dialog's and the commands' texts in Russian and English, each fitting its control
// (the suite runs at 1× and 2×, QT_SCALE_FACTOR).
#include <iconv.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "Language.h"
#include "RecordingBuilder.h"
#include "RoomList.h"
#include "RoomListDialog.h"
#include "SettingsDocument.h"
#include "SettingsError.h"
#include "TestSupport.h"

using namespace bosstimer;
using bosstimer::test::ReadFile;
using bosstimer::test::WriteFile;

namespace {

// Converts UTF-8 test data to the single-byte encoding that the member's file declares, so that
// file contents can be written and compared byte for byte. A character the encoding cannot hold
// ends the run through qFatal, so text such as the Greek boss name cannot be passed here.
QByteArray Windows1251(const QByteArray& utf8) {
    iconv_t cd = iconv_open("windows-1251", "UTF-8");
    // iconv_open reports failure with the value -1 cast to its handle type, not with a null
    // handle.
    if (cd == reinterpret_cast<iconv_t>(-1)) qFatal("no converter for windows-1251");
    // iconv takes a non-const input pointer and moves it along, so it works on a copy and the
    // argument stays untouched.
    QByteArray text = utf8;
    // In the target encoding each character takes one byte, so the output is no longer than the
    // UTF-8 input and this size always suffices.
    QByteArray out(text.size() * 2 + 16, '\0');
    char* in = text.data();
    size_t inLeft = static_cast<size_t>(text.size());
    char* o = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1))
        qFatal("cannot convert to windows-1251");
    iconv_close(cd);
    // iconv has reduced outLeft by the bytes it wrote. What is left is the unused tail, and
    // cutting it off leaves exactly the converted text.
    out.truncate(out.size() - static_cast<qsizetype>(outLeft));
    return out;
}

// A member's file, in windows-1251, with comments.
const QByteArray Member =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
    "<!-- my bosses -->\n"
    "<bosstimer>\n"
    "  <lamp on=\"0\"/>\n"
    "  <sound on=\"1\"/>\n"
    "  <alarm lead=\"300\"/>\n"
    "  <tabs>\n"
    "    <page caption=\"Топи\">\n"
    "      <boss name=\"Страж\" x=\"12\" y=\"40\" deltatime=\"600\"/> <!-- first -->\n"
    "      <boss name=\"Ведьма\" x=\"-3\" y=\"7\" deltatime=\"1800,5\"/>\n"
    "      <boss name=\"Страж\" x=\"1\" y=\"1\" deltatime=\"600\" window=\"60\"/>\n"
    "    </page>\n"
    "    <page caption=\"Крепость\">\n"
    "      <boss name=\"Вепрь\" x=\"0\" y=\"0\" deltatime=\"3600\"/>\n"
    "    </page>\n"
    "  </tabs>\n"
    "</bosstimer>\n";

// The room's list as anna shared it, 2025-12-15 12:00 UTC: a name no legacy encoding holds.
const QByteArray RoomPayload =
    "{\"at\":1765800000000,\"clock\":1765800000000,\"list\":{\"lead\":300,\"tabs\":["
    "{\"bosses\":[{\"name\":\"Страж\",\"period\":600,\"x\":12,\"y\":40},"
    "{\"name\":\"Ведьма\",\"period\":2400,\"x\":-3,\"y\":7},"
    "{\"lead\":60,\"name\":\"Ἀθηνᾶ 🐉\",\"period\":7200,\"window\":600,\"x\":5,\"y\":6}],"
    "\"caption\":\"Топи\"},"
    "{\"bosses\":[{\"name\":\"Йети\",\"period\":86400,\"x\":0,\"y\":0}],\"caption\":\"Горы\"}]},"
    "\"v\":2}";

// Parses the payload afresh on each call, so a test may change its copy without affecting another.
// It stops the run with qFatal because QVERIFY returns without a value and cannot be used in a
// function that returns one.
TSharedListRecord RoomRecord() {
    auto parsed = ParseList(RoomPayload);
    if (!std::holds_alternative<TSharedListRecord>(parsed)) qFatal("the room's payload is refused");
    TSharedListRecord record = std::get<TSharedListRecord>(parsed);
    // The payload carries no author, so the name that the dialog's source line shows has to be set
    // separately.
    record.Author = QStringLiteral("anna");
    return record;
}

// Every line of the tree, children indented by two spaces.
QStringList Lines(const QTreeWidget* tree) {
    // Walks two levels, tabs with their bosses beneath, and flattens them in display order. Tests
    // rely on that order when they pick a line by position.
    QStringList lines;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree->topLevelItem(i);
        lines << item->text(0);
        for (int j = 0; j < item->childCount(); ++j)
            lines << QStringLiteral("  ") + item->child(j)->text(0);
    }
    return lines;
}

// Finds the button by its standard role, so the lookup does not depend on the caption, which
// changes with the language.
QPushButton* Button(const QDialog& dialog, QDialogButtonBox::StandardButton which) {
    return dialog.findChild<QDialogButtonBox*>()->button(which);
}

// The texts of a widget tree that do not fit, measured as the window's text test measures them:
// "object: text (needs N, has M)".
QStringList CutTexts(const QWidget* root) {
    QStringList cut;
    // The shared test for one text: it adds a line to the result when the needed width exceeds the
    // available one. Hidden widgets are passed over, so the dialog has to be shown before CutTexts
    // is called, or nothing would be reported.
    const auto check = [&cut](const QWidget* w, const QString& text, int needs, int has) {
        if (text.isEmpty() || !w->isVisible() || needs <= has) return;
        cut << QStringLiteral("%1 «%2»: needs %3, has %4")
                   .arg(w->objectName(), text)
                   .arg(needs)
                   .arg(has);
    };
    for (const QLabel* l : root->findChildren<QLabel*>()) {
        // Wrapped labels are judged by height further down. A text with line breaks is skipped
        // because horizontalAdvance would measure it as one long line.
        if (l->wordWrap() || l->text().contains(QLatin1Char('\n'))) continue;
        const QString text = QString(l->text()).remove(QLatin1Char('&'));
        check(l, text, l->fontMetrics().horizontalAdvance(text), l->contentsRect().width());
    }
    for (const QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        // The ampersand marks the keyboard mnemonic and is not drawn, so it must not count towards
        // the width.
        const QString text = QString(b->text()).remove(QLatin1Char('&'));
        const QStyle* style = b->style();
        // A check box or radio button needs room for its indicator and the gap before the text.
        // Other buttons need the style's margin on both sides.
        const int extra = qobject_cast<const QCheckBox*>(b) || qobject_cast<const QRadioButton*>(b)
                              ? style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, b) +
                                    style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, b)
                              : 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
        // Takes the smaller of the estimate and the button's own size hint, so a button that is as
        // wide as its hint asks is not reported merely because the estimate came out larger.
        check(b, text,
              std::min(b->fontMetrics().horizontalAdvance(text) + extra, b->sizeHint().width()),
              b->width());
    }
    // A wrapped label shows its whole text when its height is what its width needs.
    for (const QLabel* l : root->findChildren<QLabel*>()) {
        if (!l->wordWrap() || !l->isVisible() || l->text().isEmpty()) continue;
        if (l->heightForWidth(l->width()) > l->height())
            cut << QStringLiteral("%1 «%2»: needs %3 high, has %4")
                       .arg(l->objectName(), l->text())
                       .arg(l->heightForWidth(l->width()))
                       .arg(l->height());
    }
    // A line of a tree is never cut short: its column is as wide as its longest line (scrolled
    // to where the window is narrower).
    for (const QTreeWidget* t : root->findChildren<QTreeWidget*>()) {
        if (!t->isVisible()) continue;
        // The iterator accepts only a non-const tree, hence the cast; the loop just reads the
        // items.
        for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(t)); *it; ++it) {
            const QModelIndex index = t->indexFromItem(*it);
            const int needs = t->sizeHintForIndex(index).width();
            // visualRect is empty for an item under a collapsed parent, so its width is 0 and the
            // line is reported. The check therefore also requires the tabs to be expanded.
            const int has = t->visualRect(index).width();
            check(t, (*it)->text(0), needs, has);
        }
    }
    return cut;
}

}  // namespace

// Each test builds its own temporary directory and file, so the tests share no state but the
// installed translators. The functions ending in _data supply the rows for the test of the same
// name.
class TestRoomListDialog : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test and every data row, even a failed one, so the English rows cannot
    // leave their translator behind for tests that compare Russian texts.
    void cleanup() { InstallTranslators(QString()); }
    void sharedListSurvivesTheFile();
    void refusesWhatTheRoomCouldNotSend();
    void showsWhatWouldChange();
    void takesTheList();
    void cancelWritesNothing();
    void fileChangedMeanwhile();
    void sameListNothingToTake();
    void texts_data();
    void texts();
    void textsFit_data();
    void textsFit();
};

// A member's list, shared and taken by another member, is the same list in the other's file,
// whatever the names and the file's encoding.
void TestRoomListDialog::sharedListSurvivesTheFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bosstimer.xml"));
    QVERIFY(WriteFile(path, Windows1251(Member)));
    const TSharedListRecord room = RoomRecord();

    const TTakenList taken = TakeSharedListIntoFile(path, room.List);
    QVERIFY(taken.Changed);
    // The file keeps its declared encoding, so characters outside it are written as decimal
    // character references: the first Greek letter, U+1F08, becomes 7944, and the dragon, U+1F409,
    // becomes 128009.
    QVERIFY(ReadFile(path).contains("name=\"&#7944;&#952;&#951;&#957;&#8118; &#128009;\""));
    QVERIFY(ReadSharedListFile(path) == room.List);

    // The window reads it as the room's list.
    TSettingsDocument doc;
    doc.LoadFromFile(path);
    TBossTimers timers;
    bosstimer::test::TRecordingBuilder builder;
    doc.BuildPages(timers, builder);
    // Three bosses in the first tab and one in the second. Index 2 below is therefore the
    // Greek-named boss, the last of the first tab.
    QCOMPARE(timers.Count(), 4);
    QCOMPARE(timers[2].Name, std::string("Ἀθηνᾶ 🐉"));
    // The timers hold durations as fractions of a day, so the value is multiplied back to seconds
    // before it is compared with the 600 of the payload.
    QCOMPARE(timers[2].Window * SecondsPerDay, 600.0);
    QCOMPARE(doc.AlarmLead() * SecondsPerDay, 300.0);

    // Shared again from this file, it is the same record on the wire.
    TSharedListRecord again = room;
    // Only the list is replaced and the other fields stay the room's, so any difference in the
    // encoded bytes comes from the trip through the file.
    again.List = ReadSharedListFile(path);
    QCOMPARE(std::get<QByteArray>(EncodeList(again)), RoomPayload);
}

void TestRoomListDialog::refusesWhatTheRoomCouldNotSend() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bosstimer.xml"));
    QVERIFY(WriteFile(path, Windows1251(Member)));
    TSharedList bad = RoomRecord().List;
    // A line break inside a name is the first fault. Each bad list starts from a fresh record, so
    // it has just one reason to be refused.
    bad.Tabs[0].Bosses[0].Name = QStringLiteral("Страж\nкороль");
    QVERIFY_THROWS_EXCEPTION(TSettingsError, TakeSharedListIntoFile(path, bad));
    bad = RoomRecord().List;
    // A period far out of range is tried on the overload that works on file contents in memory, so
    // both ways of taking a list are covered.
    bad.Tabs[1].Bosses[0].Period = 1e300;
    QVERIFY_THROWS_EXCEPTION(TSettingsError, TakeSharedList(ReadFile(path), bad, path));
    // Byte equality after both attempts shows that a refusal leaves the file as it was, with no
    // partial write.
    QCOMPARE(ReadFile(path), Windows1251(Member));
}

void TestRoomListDialog::showsWhatWouldChange() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bosstimer.xml"));
    QVERIFY(WriteFile(path, Windows1251(Member)));
    TRoomListDialog dialog(path, RoomRecord());
    dialog.show();
    // The payload's time is 12:00 UTC and the expected text says 13:00, so this comparison holds
    // only where the dialog's local time is one hour ahead of UTC.
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("RoomListSource"))->text(),
             QStringLiteral("Список боссов комнаты от anna, 15.12.2025 13:00."));
    // Tabs come in the room's order, with the member's removed tab last. Bosses are matched by
    // name within a tab, and repeated names by their turn: the first «Страж» equals the room's and
    // gets no line, the second has no partner and is listed as №2. The member's period of 1800,5
    // seconds, written with a decimal comma, reads as 30 min 0.5 s, and the room's 2400 as 40 min.
    const QStringList expected{
        QStringLiteral("Вкладка «Топи»"),
        QStringLiteral("  Добавится: Ἀθηνᾶ 🐉 (период 2 ч, окно 10 мин, предупреждение 1 мин, "
                       "x 5, y 6)"),
        QStringLiteral("  Изменится: Ведьма: период 30 мин 0.5 с → 40 мин"),
        QStringLiteral("  Удалится: Страж №2"),
        QStringLiteral("Новая вкладка «Горы»"),
        QStringLiteral("  Добавится: Йети (период 1 д, x 0, y 0)"),
        QStringLiteral("Вкладка «Крепость» удалится"),
        QStringLiteral("  Удалится: Вепрь"),
    };
    QCOMPARE(Lines(dialog.findChild<QTreeWidget*>()), expected);
    QVERIFY(Button(dialog, QDialogButtonBox::Ok)->isEnabled());
    QCOMPARE(Button(dialog, QDialogButtonBox::Ok)->text(), QStringLiteral("Взять список"));

    // The board's warning time, a boss's own and its window, x and y, the order.
    TSharedListRecord room = RoomRecord();
    // A lead of 0 in the room's list is not shown as zero: the line checked below expects 2 min
    // against the 300 seconds, or 5 min, of the member's file.
    room.List.Lead = 0;
    // The values are name, x, y, period, window and lead. The period stays at 600, so the expected
    // line names the window, the warning time and the position but no period.
    room.List.Tabs[0].Bosses[0] = {QStringLiteral("Страж"), 13, 41, 600, 30, 90};
    // Swapping the two bosses changes their order alone. «Страж» must still be matched by name and
    // shown as changed, not as removed and added, while the order gets a line of its own at the
    // end.
    std::swap(room.List.Tabs[0].Bosses[0], room.List.Tabs[0].Bosses[1]);
    TRoomListDialog other(path, room);
    const QStringList lines = Lines(other.findChild<QTreeWidget*>());
    QCOMPARE(lines.first(), QStringLiteral("Время предупреждения доски: 5 мин → 2 мин"));
    QVERIFY(
        lines.contains(QStringLiteral("  Изменится: Страж: окно нет → 30 с, предупреждение "
                                      "как у доски → 1 мин 30 с, x 12 → 13, y 40 → 41")));
    QCOMPARE(lines.last(), QStringLiteral("Порядок вкладок и боссов станет как в списке комнаты"));
}

void TestRoomListDialog::takesTheList() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bosstimer.xml"));
    QVERIFY(WriteFile(path, Windows1251(Member)));
    const TSharedListRecord room = RoomRecord();
    TRoomListDialog dialog(path, room);
    // The spy has to be attached before the click, since it records only signals sent after it was
    // made.
    QSignalSpy taken(&dialog, &TRoomListDialog::ListTaken);
    dialog.show();
    QTest::mouseClick(Button(dialog, QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(taken.count(), 1);
    // Pairs of old and new keys, each made of tab, name and the turn among equal names. Just the
    // two bosses present in both lists appear; removed and added ones have no pair, so no running
    // timer is carried for them.
    const TKeyChanges expected{{{"Топи", "Страж", 0}, {"Топи", "Страж", 0}},
                               {{"Топи", "Ведьма", 0}, {"Топи", "Ведьма", 0}}};
    QCOMPARE(taken.first().first().value<TKeyChanges>(), expected);
    QCOMPARE(dialog.KeyChanges(), expected);
    QVERIFY(ReadSharedListFile(path) == room.List);
    // Only the list changed: the kept boss's line, its comment, the rest of the file as it was.
    const QByteArray now = ReadFile(path);
    // Everything ahead of the tabs, the member's own comment and the lamp and sound settings
    // included, must be identical down to the byte.
    QVERIFY(now.startsWith(Windows1251(Member.left(Member.indexOf("  <tabs>")))));
    QVERIFY(now.contains(
        Windows1251("      <boss name=\"Страж\" x=\"12\" y=\"40\" deltatime=\"600\"/> <!-- first "
                    "-->\n")));
    // This tail is plain ASCII, which is the same in both encodings, so it needs no conversion.
    QVERIFY(now.endsWith("  </tabs>\n</bosstimer>\n"));
}

void TestRoomListDialog::cancelWritesNothing() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bosstimer.xml"));
    QVERIFY(WriteFile(path, Windows1251(Member)));
    TRoomListDialog dialog(path, RoomRecord());
    QSignalSpy taken(&dialog, &TRoomListDialog::ListTaken);
    dialog.show();
    QTest::mouseClick(Button(dialog, QDialogButtonBox::Cancel), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(taken.count(), 0);
    // Compares the raw bytes, so even a rewrite that kept the same list but changed the formatting
    // would fail.
    QCOMPARE(ReadFile(path), Windows1251(Member));
}

// Someone saves the file while the dialog is open: their file stands, the dialog shows what
// taking would change in it now, and a second OK takes the list into it.
void TestRoomListDialog::fileChangedMeanwhile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bosstimer.xml"));
    QVERIFY(WriteFile(path, Windows1251(Member)));
    TRoomListDialog dialog(path, RoomRecord());
    QSignalSpy taken(&dialog, &TRoomListDialog::ListTaken);
    dialog.show();
    QByteArray theirs = Member;
    // Removes the second page from the UTF-8 text before it is converted. The dialog has already
    // read the file with that page, so its view is now out of date.
    theirs.replace(
        "    <page caption=\"Крепость\">\n"
        "      <boss name=\"Вепрь\" x=\"0\" y=\"0\" deltatime=\"3600\"/>\n"
        "    </page>\n",
        "");
    QVERIFY(WriteFile(path, Windows1251(theirs)));
    // The first OK meets a file that differs from the one the dialog read: nothing is written, no
    // signal is sent and the dialog stays open with its note.
    QTest::mouseClick(Button(dialog, QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(ReadFile(path), Windows1251(theirs));
    QCOMPARE(taken.count(), 0);
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("RoomListNote"))->isVisible());
    // The boss «Вепрь» is gone from the file, so a rebuilt tree no longer lists its removal.
    // Finding that line here would mean the dialog still showed the old comparison.
    QVERIFY(!Lines(dialog.findChild<QTreeWidget*>()).contains(QStringLiteral("  Удалится: Вепрь")));

    // The file has not changed since the dialog reread it, so this click goes through and sends
    // the signal once.
    QTest::mouseClick(Button(dialog, QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(taken.count(), 1);
    QVERIFY(ReadSharedListFile(path) == RoomRecord().List);
}

void TestRoomListDialog::sameListNothingToTake() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bosstimer.xml"));
    QVERIFY(WriteFile(path, Windows1251(Member)));
    TSharedListRecord room = RoomRecord();
    // The room's list is read from the member's own file, which has two bosses of one name and a
    // fractional period, so these too must compare as equal.
    room.List = ReadSharedListFile(path);
    TRoomListDialog dialog(path, room);
    dialog.show();
    QVERIFY(dialog.Diff().Empty());
    // With an empty difference OK is disabled and the tree hidden, leaving the summary label to
    // tell the member why.
    QVERIFY(!Button(dialog, QDialogButtonBox::Ok)->isEnabled());
    QVERIFY(!dialog.findChild<QTreeWidget*>()->isVisible());
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("RoomListSummary"))->text(),
             QStringLiteral("Ваш список уже такой же, как список комнаты."));
}

// The order of the texts in each row must match the list built in texts(), because the two lists
// are compared position by position.
void TestRoomListDialog::texts_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("Russian") << QString()
                             << QStringList{QStringLiteral("Поделиться списком с комнатой…"),
                                            QStringLiteral("Взять список комнаты"),
                                            QStringLiteral("Следовать списку комнаты"),
                                            QStringLiteral("комната не принимает ваш список"),
                                            QStringLiteral("Взять список"),
                                            QStringLiteral("Новая вкладка «Горы»"),
                                            QStringLiteral("1 д 2 ч 3 мин 4.5 с")};
    // The tab's caption comes from the room's data and stays as it is; only the words and
    // quotation marks around it are translated.
    QTest::newRow("English") << QStringLiteral("en")
                             << QStringList{QStringLiteral("Share List with Room…"),
                                            QStringLiteral("Take Room's List"),
                                            QStringLiteral("Follow Room's List"),
                                            QStringLiteral("the room does not accept your list"),
                                            QStringLiteral("Take List"),
                                            QStringLiteral("New tab “Горы”"),
                                            QStringLiteral("1 d 2 h 3 min 4.5 s")};
}

void TestRoomListDialog::texts() {
    QFETCH(QString, language);
    QFETCH(QStringList, texts);
    // The translator goes in before the dialog is constructed, so the texts set while it is being
    // built come out in the row's language.
    InstallTranslators(language);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bosstimer.xml"));
    QVERIFY(WriteFile(path, Windows1251(Member)));
    TRoomListDialog dialog(path, RoomRecord());
    const QStringList shown{
        TRoomListDialog::ShareCommandText(),          TRoomListDialog::TakeCommandText(),
        TRoomListDialog::FollowCommandText(),         TRoomListDialog::ShareRefusedText(),
        Button(dialog, QDialogButtonBox::Ok)->text(), Lines(dialog.findChild<QTreeWidget*>()).at(4),
        TRoomListDialog::DurationText(93784.5)};
    QCOMPARE(shown, texts);
}

void TestRoomListDialog::textsFit_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("Russian") << QString();
    QTest::newRow("English") << QStringLiteral("en");
}

// The dialog with a line of every kind, and with a note, in each language.
void TestRoomListDialog::textsFit() {
    QFETCH(QString, language);
    InstallTranslators(language);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bosstimer.xml"));
    QVERIFY(WriteFile(path, Windows1251(Member)));
    TSharedListRecord room = RoomRecord();
    // These changes add the lines that the plain record does not produce: the board's warning
    // time, a boss with several changed values and the notice about the order.
    room.List.Lead = 0;
    room.List.Tabs[0].Bosses[0] = {QStringLiteral("Страж"), 13, 41, 600, 30, 90};
    std::swap(room.List.Tabs[0].Bosses[0], room.List.Tabs[0].Bosses[1]);
    // An author name of the greatest length, made of a wide letter, puts the source line under the
    // most strain.
    room.Author = QString(MaxNameChars, QLatin1Char('w'));
    TRoomListDialog dialog(path, room);
    dialog.show();
    // Widths and heights mean something only once the window is laid out on screen, so the
    // measuring waits for that.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QStringList cut = CutTexts(&dialog);

    // With the note of a file changed meanwhile.
    QVERIFY(WriteFile(path, Windows1251(Member).replace("my bosses", "theirs")));
    QTest::mouseClick(Button(dialog, QDialogButtonBox::Ok), Qt::LeftButton);
    QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("RoomListNote"))->isVisible());
    // Showing the note alters the layout. Pending events are handled first so that the second
    // measurement sees the final sizes.
    QApplication::processEvents();
    cut << CutTexts(&dialog);
    // The findings of both passes are gathered before the test can fail, so one run names every
    // text found not to fit.
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

// Creates the QApplication that widgets need and runs the slots. The moc output is included after
// it because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestRoomListDialog)
#include "tst_roomlistdialog.moc"
