// The boss-list dialog as a player uses it, on a real settings file: a rename keeps the
// boss's timer (the dialog says which key became which), a file edited elsewhere meanwhile is
// never overwritten, and the whole dialog works from the keyboard alone: its keys (Ctrl+T,
// Alt+Up and Alt+Down in a list, Alt and a label's underlined letter) pressed as a user does.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include "BossListDialog.h"
#include "TestSupport.h"

using namespace bosstimer;
using bosstimer::test::ReadFile;
using bosstimer::test::WriteFile;

// Drives the dialog through its widgets and judges it by the bytes left in the file. Each test
// first writes Board to one shared path, because the test before may have saved something else
// there, then opens a fresh dialog on it. Fields are found by accessible name, so those names are
// part of what is tested. After the edits the dialog is accepted or rejected, and the file, the
// result and, in some tests, the signal count or the key changes are compared. Tests that ask for
// the focused widget wait for the window to become active first.
Q_DECLARE_METATYPE(bosstimer::TKeyChanges)

namespace {

// The bytes are irregular on purpose of comparison: CRLF line ends, single quotes, a comment after
// a boss and a decimal comma. Tests compare whole files, so a save that reformatted any of these
// would fail even if the values were right.
const QByteArray Board =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
    "<bosstimer>\r\n"
    "  <lamp on='0'/>\r\n"
    "  <tabs>\r\n"
    "    <page caption='Forest'>\r\n"
    "      <boss name='Orc' x='1' y='2' deltatime='600'/> <!-- ten minutes -->\r\n"
    "      <boss name='Troll' x='3' y='4' deltatime='1800,5'/>\r\n"
    "    </page>\r\n"
    "  </tabs>\r\n"
    "</bosstimer>\r\n";

// Returns the first match and never null: an unknown name ends the whole test program through
// qFatal, so callers use the result unchecked.
QLineEdit* Field(const QDialog& dialog, const QString& accessibleName) {
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>())
        if (edit->accessibleName() == accessibleName) return edit;
    qFatal("no field %s", qPrintable(accessibleName));
}

// Types text as key presses, letters outside ASCII included.
void Type(QWidget* widget, const QString& text) {
    // The key code is the same for each letter; what the field inserts is the text carried by the
    // event.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The page captions and the boss names of the file in the order written, "Forest: Orc, Troll",
// read from its bytes (windows-1251).
QStringList Written(const QByteArray& bytes) {
    QStringDecoder decode("windows-1251");
    const QString text = decode(bytes);
    QStringList pages;
    // Sees an element only if caption or name is its first attribute and stands in single quotes.
    // Anything written otherwise would be missing from the result, so the expected lists depend on
    // that form too.
    static const QRegularExpression element(
        QStringLiteral("<(page|boss) (?:caption|name)='([^']*)'"));
    for (auto it = element.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // A page opens a new entry ending in a colon, and bosses are appended to the latest entry:
        // Board gives "Forest:", then "Forest: Orc", then "Forest: Orc, Troll". A page without
        // bosses stays "Горы:", and a boss before the first page is left out.
        if (m.captured(1) == QLatin1String("page"))
            pages << m.captured(2) + QLatin1Char(':');
        else if (!pages.isEmpty())
            pages.back() += (pages.back().endsWith(QLatin1Char(':')) ? QStringLiteral(" ")
                                                                     : QStringLiteral(", ")) +
                            m.captured(2);
    }
    return pages;
}

}  // namespace

class TestBossListDialog : public QObject {
    Q_OBJECT

private slots:
    void renameCarriesTheTimer();
    void conflictingEditOnDisk();
    void keyboardOnly();
    // Qt Test pairs this with keys() by the _data suffix and runs keys() once for each row.
    void keys_data();
    void keys();
    void errorBesideTheField();
    void everyControlIsNamed();
    void cancelChangesNothing();

private:
    // One folder for the whole run, removed with the test object; files are therefore carried over
    // from test to test unless rewritten.
    QTemporaryDir FDir;
    QString File() { return FDir.filePath(QStringLiteral("bosstimer.xml")); }
};

void TestBossListDialog::renameCarriesTheTimer() {
    QVERIFY(WriteFile(File(), Board));
    TBossListDialog dialog(File());
    QSignalSpy saved(&dialog, &TBossListDialog::BossListSaved);
    dialog.show();
    auto* bosses = dialog.findChild<QListWidget*>();
    QVERIFY(bosses != nullptr);
    QCOMPARE(bosses->count(), 1);  // the first list is the pages'

    // Nothing was clicked, so this also checks that the dialog opens with the first boss of the
    // first page in its fields.
    QLineEdit* name = Field(dialog, QStringLiteral("Имя босса"));
    QCOMPARE(name->text(), QStringLiteral("Orc"));
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Orc King"));
    dialog.accept();

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(ReadFile(File()), QByteArray(Board).replace("name='Orc'", "name='Orc King'"));
    // Each pair is the key before and the key after. Troll is listed as well, paired with itself,
    // so the list covers the bosses that kept their names.
    const TKeyChanges expected{{{"Forest", "Orc", 0}, {"Forest", "Orc King", 0}},
                               {{"Forest", "Troll", 0}, {"Forest", "Troll", 0}}};
    QCOMPARE(dialog.KeyChanges(), expected);
    QCOMPARE(saved.count(), 1);
}

void TestBossListDialog::conflictingEditOnDisk() {
    QVERIFY(WriteFile(File(), Board));
    TBossListDialog dialog(File());
    dialog.show();
    QLineEdit* name = Field(dialog, QStringLiteral("Имя босса"));
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Mine"));

    // Written after the dialog has read the file and taken an edit, but before accept(): that
    // order is what makes the conflict.
    const QByteArray theirs = QByteArray(Board).replace("'Troll'", "'Their troll'");
    QVERIFY(WriteFile(File(), theirs));
    dialog.accept();
    // accept() comes back with the dialog still open and the question pending, so the test can go
    // on to inspect and answer the box.
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.ConflictBox() != nullptr);
    QVERIFY(dialog.ConflictBox()->text().contains(QStringLiteral("изменён")));
    QCOMPARE(ReadFile(File()), theirs);

    // Reading it again shows the other edit, and this edit is lost, as the box said.
    QPushButton* reload = nullptr;
    for (QAbstractButton* b : dialog.ConflictBox()->buttons())
        if (b->text() == QStringLiteral("Перечитать")) reload = qobject_cast<QPushButton*>(b);
    QVERIFY(reload != nullptr);
    reload->click();
    // Lets the event loop run until the box is gone. The name pointer is used again just below, so
    // reloading must refill the same field and not replace it.
    QTRY_VERIFY(dialog.ConflictBox() == nullptr);
    QCOMPARE(name->text(), QStringLiteral("Orc"));
    const QList<QListWidget*> lists = dialog.findChildren<QListWidget*>();
    QCOMPARE(lists.at(1)->item(1)->text(), QStringLiteral("Their troll"));
    // With no edit since the reload this accept goes through, which shows that the conflict does
    // not outlast the reload.
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(ReadFile(File()), theirs);
}

void TestBossListDialog::keyboardOnly() {
    QVERIFY(WriteFile(File(), Board));
    TBossListDialog dialog(File());
    dialog.show();
    // Without an active window QApplication::focusWidget() would give null and the key presses
    // below would have no target.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));

    QTest::keyClick(&dialog, Qt::Key_B, Qt::ControlModifier);  // add a boss after Orc
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus != nullptr);
    QCOMPARE(focus->accessibleName(), QStringLiteral("Имя босса"));
    Type(focus, QStringLiteral("Вепрь"));
    // Sends Tab to whatever has the focus and returns the widget that got it, so the calls below
    // also fix the tab order.
    const auto next = [] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget();
    };
    // A failed QCOMPARE here leaves only the lambda: the test is marked as failed, but the later
    // fields are still typed. An empty text just clears the field.
    const auto type = [](QWidget* w, const QString& expectedName, const QString& text) {
        QCOMPARE(w->accessibleName(), expectedName);
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w, Qt::Key_Delete);
        Type(w, text);
    };
    type(next(), QStringLiteral("Период: дни"), QStringLiteral("1"));
    type(next(), QStringLiteral("Период: часы"), QStringLiteral("2"));
    type(next(), QStringLiteral("Период: минуты"), QStringLiteral("3"));
    // Typed with a comma, saved with a point. The four parts add up to 86400 + 7200 + 180 + 4.5 =
    // 93784.5 seconds.
    type(next(), QStringLiteral("Период: секунды"), QStringLiteral("4,5"));
    type(next(), QStringLiteral("X"), QStringLiteral("-7"));
    type(next(), QStringLiteral("Y"), QStringLiteral("8"));
    // Days left empty count as none, so the window is 4 hours, 14400 seconds.
    type(next(), QStringLiteral("Окно появления: дни"), QString());
    type(next(), QStringLiteral("Окно появления: часы"), QStringLiteral("4"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // OK

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The new line goes after the comment that follows Orc, keeping the comment on Orc's line, and
    // takes over the indentation and the CRLF. The escapes are "Вепрь" in windows-1251, the
    // encoding the file declares.
    const QByteArray expected = QByteArray(Board).replace(
        "<!-- ten minutes -->\r\n",
        "<!-- ten minutes -->\r\n"
        "      <boss name='\xc2\xe5\xef\xf0\xfc' x='-7' y='8' deltatime='93784.5' "
        "window='14400'/>\r\n");
    QCOMPARE(ReadFile(File()), expected);
}

// Steps: "focus LIST" (the list of that accessible name gets the focus, as Tab would take it
// there), "row N" (the list's Nth entry selected with the arrow keys), "key SEQ" (pressed),
// "type TEXT" (typed into the focused field). Then the field that has the focus (its
// accessible name), or, when the steps end with Enter, the pages and bosses saved.
void TestBossListDialog::keys_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QStringList>("saved");
    // An empty focus tells keys() that the row ends with a save and that the last column is to be
    // compared.
    const QString none;
    QTest::newRow("Ctrl+T adds a tab, its caption typed")
        << QStringList{u"key Ctrl+T"_qs, u"type Горы"_qs, u"key Return"_qs} << none
        << QStringList{u"Forest: Orc, Troll"_qs, u"Горы:"_qs};
    QTest::newRow("Alt+Down moves a boss down")
        << QStringList{u"focus Боссы вкладки"_qs, u"row 0"_qs, u"key Alt+Down"_qs, u"key Return"_qs}
        << none << QStringList{u"Forest: Troll, Orc"_qs};
    QTest::newRow("Alt+Up moves a boss up")
        << QStringList{u"focus Боссы вкладки"_qs, u"row 1"_qs, u"key Alt+Up"_qs, u"key Return"_qs}
        << none << QStringList{u"Forest: Troll, Orc"_qs};
    // The new tab comes after Forest, so it is row 1; moved up, it is written first, still without
    // bosses.
    QTest::newRow("Alt+Up moves a tab up")
        << QStringList{u"key Ctrl+T"_qs, u"type Горы"_qs,  u"focus Вкладки"_qs,
                       u"row 1"_qs,      u"key Alt+Up"_qs, u"key Return"_qs}
        << none << QStringList{u"Горы:"_qs, u"Forest: Orc, Troll"_qs};
    // The last row neither wraps round to the top nor leaves its page.
    QTest::newRow("Alt+Down at the end moves nothing")
        << QStringList{u"focus Боссы вкладки"_qs, u"row 1"_qs, u"key Alt+Down"_qs, u"key Return"_qs}
        << none << QStringList{u"Forest: Orc, Troll"_qs};
    QTest::newRow("Alt+И goes to the name")
        << QStringList{u"key Alt+И"_qs} << u"Имя босса"_qs << QStringList{};
    // Е, О, Р and Н in these rows are Cyrillic letters that look like Latin ones. Retyped in Latin
    // they would take the other branch in keys() and press a different key.
    QTest::newRow("Alt+Е goes to the period")
        << QStringList{u"key Alt+Е"_qs} << u"Период: дни"_qs << QStringList{};
    QTest::newRow("Alt+О goes to the window")
        << QStringList{u"key Alt+О"_qs} << u"Окно появления: дни"_qs << QStringList{};
    QTest::newRow("Alt+Р goes to the lead")
        << QStringList{u"key Alt+Р"_qs} << u"Предупреждение: дни"_qs << QStringList{};
    QTest::newRow("Alt+X goes to X") << QStringList{u"key Alt+X"_qs} << u"X"_qs << QStringList{};
    QTest::newRow("Alt+Н goes to the tab's caption")
        << QStringList{u"key Alt+Н"_qs} << u"Название вкладки"_qs << QStringList{};
}

void TestBossListDialog::keys() {
    QFETCH(QStringList, steps);
    QVERIFY(WriteFile(File(), Board));
    TBossListDialog dialog(File());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    for (const QString& step : steps) {
        // Splits at the first space only, so a name with spaces stays whole: "focus Боссы вкладки"
        // gives "focus" and "Боссы вкладки".
        const QString word = step.section(QLatin1Char(' '), 0, 0);
        const QString rest = step.section(QLatin1Char(' '), 1);
        // Asked anew at each step, since the step before may have moved the focus.
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        if (word == QLatin1String("focus")) {
            QListWidget* list = nullptr;
            for (QListWidget* l : dialog.findChildren<QListWidget*>())
                if (l->accessibleName() == rest) list = l;
            QVERIFY2(list, qPrintable(step));
            list->setFocus(Qt::TabFocusReason);
        } else if (word == QLatin1String("row")) {
            // Home first, so that N counts from the top whatever row was current: "row 1" is Home
            // and one Down.
            QTest::keyClick(focus, Qt::Key_Home);
            for (int i = 0; i < rest.toInt(); ++i) QTest::keyClick(focus, Qt::Key_Down);
        } else if (word == QLatin1String("type")) {
            Type(focus, rest);
        } else if (rest.startsWith(QLatin1String("Alt+")) && rest.size() == 5 &&
                   rest.back().unicode() > 0x7f) {
            // Alt and a letter of the program's own language, as a keyboard in that layout
            // sends it.
            const QChar letter = rest.back();
            // The key code is the capital's Unicode value, and the text is the small letter: for
            // И, code 0x418 with the text "и".
            QTest::sendKeyEvent(QTest::Click, focus, static_cast<Qt::Key>(letter.unicode()),
                                QString(letter.toLower()), Qt::AltModifier);
        } else {
            QTest::keySequence(focus, QKeySequence::fromString(rest));
        }
    }
    QFETCH(QString, focus);
    QFETCH(QStringList, saved);
    // Rows that only move the focus end here: the dialog is rejected and the file must still be
    // Board.
    if (!focus.isEmpty()) {
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->accessibleName(), focus);
        dialog.reject();
        QCOMPARE(ReadFile(File()), Board);
        return;
    }
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(Written(ReadFile(File())), saved);
}

void TestBossListDialog::errorBesideTheField() {
    QVERIFY(WriteFile(File(), Board));
    TBossListDialog dialog(File());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QLineEdit* x = Field(dialog, QStringLiteral("X"));
    x->selectAll();
    // The field accepts the letter, and the error is expected at once, before any attempt to save.
    QTest::keyClicks(x, QStringLiteral("12a"));
    QLabel* error = nullptr;
    for (QLabel* l : dialog.findChildren<QLabel*>())
        if (l->accessibleName() == QStringLiteral("Ошибка в X")) error = l;
    QVERIFY(error != nullptr);
    QVERIFY(error->isVisible());
    QCOMPARE(error->text(), QStringLiteral("Нужно целое число"));

    dialog.accept();  // refused: the field keeps the focus, the file stays
    QVERIFY(dialog.isVisible());
    QCOMPARE(QApplication::focusWidget(), x);
    QCOMPARE(ReadFile(File()), Board);
}

void TestBossListDialog::everyControlIsNamed() {
    QVERIFY(WriteFile(File(), Board));
    TBossListDialog dialog(File());
    dialog.show();
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        // isVisibleTo() skips controls that would stay hidden even with the dialog open; those
        // that take no focus are skipped too.
        if (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(&dialog)) continue;
        // Only these three kinds must have a name; another focusable widget, such as a scroll
        // area, passes without one.
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractButton*>(w) ||
            qobject_cast<QListWidget*>(w)) {
            QVERIFY2(!w->accessibleName().isEmpty(), w->metaObject()->className());
        }
    }
}

void TestBossListDialog::cancelChangesNothing() {
    QVERIFY(WriteFile(File(), Board));
    TBossListDialog dialog(File());
    QSignalSpy saved(&dialog, &TBossListDialog::BossListSaved);
    dialog.show();
    // Adds a boss first, so that Escape has a pending change to throw away.
    QTest::keyClick(&dialog, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(ReadFile(File()), Board);
    QCOMPARE(saved.count(), 0);
}

// The moc file is included below because the class with Q_OBJECT is defined in this .cpp and not
// in a header.
QTEST_MAIN(TestBossListDialog)
#include "tst_bosslistdialog.moc"
