// The boss-list dialog as a player uses it, on a real settings file: a rename keeps the
// boss's timer (the dialog says which key became which), a file edited elsewhere meanwhile is
// never overwritten, and the whole dialog works from the keyboard alone.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "BossListDialog.h"
#include "TestSupport.h"

using namespace bosstimer;
using bosstimer::test::ReadFile;
using bosstimer::test::WriteFile;

Q_DECLARE_METATYPE(bosstimer::TKeyChanges)

namespace {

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

QLineEdit* Field(const QDialog& dialog, const QString& accessibleName) {
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>())
        if (edit->accessibleName() == accessibleName) return edit;
    qFatal("no field %s", qPrintable(accessibleName));
}

// Types text as key presses, letters outside ASCII included.
void Type(QWidget* widget, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

}  // namespace

class TestBossListDialog : public QObject {
    Q_OBJECT

private slots:
    void renameCarriesTheTimer();
    void conflictingEditOnDisk();
    void keyboardOnly();
    void errorBesideTheField();
    void everyControlIsNamed();
    void cancelChangesNothing();

private:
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

    QLineEdit* name = Field(dialog, QStringLiteral("Имя босса"));
    QCOMPARE(name->text(), QStringLiteral("Orc"));
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Orc King"));
    dialog.accept();

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(ReadFile(File()), QByteArray(Board).replace("name='Orc'", "name='Orc King'"));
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

    const QByteArray theirs = QByteArray(Board).replace("'Troll'", "'Their troll'");
    QVERIFY(WriteFile(File(), theirs));
    dialog.accept();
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
    QTRY_VERIFY(dialog.ConflictBox() == nullptr);
    QCOMPARE(name->text(), QStringLiteral("Orc"));
    const QList<QListWidget*> lists = dialog.findChildren<QListWidget*>();
    QCOMPARE(lists.at(1)->item(1)->text(), QStringLiteral("Their troll"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(ReadFile(File()), theirs);
}

void TestBossListDialog::keyboardOnly() {
    QVERIFY(WriteFile(File(), Board));
    TBossListDialog dialog(File());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));

    QTest::keyClick(&dialog, Qt::Key_B, Qt::ControlModifier);  // add a boss after Orc
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus != nullptr);
    QCOMPARE(focus->accessibleName(), QStringLiteral("Имя босса"));
    Type(focus, QStringLiteral("Вепрь"));
    const auto next = [] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget();
    };
    const auto type = [](QWidget* w, const QString& expectedName, const QString& text) {
        QCOMPARE(w->accessibleName(), expectedName);
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w, Qt::Key_Delete);
        Type(w, text);
    };
    type(next(), QStringLiteral("Период: дни"), QStringLiteral("1"));
    type(next(), QStringLiteral("Период: часы"), QStringLiteral("2"));
    type(next(), QStringLiteral("Период: минуты"), QStringLiteral("3"));
    type(next(), QStringLiteral("Период: секунды"), QStringLiteral("4,5"));
    type(next(), QStringLiteral("X"), QStringLiteral("-7"));
    type(next(), QStringLiteral("Y"), QStringLiteral("8"));
    type(next(), QStringLiteral("Окно появления: дни"), QString());
    type(next(), QStringLiteral("Окно появления: часы"), QStringLiteral("4"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // OK

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const QByteArray expected = QByteArray(Board).replace(
        "<!-- ten minutes -->\r\n",
        "<!-- ten minutes -->\r\n"
        "      <boss name='\xc2\xe5\xef\xf0\xfc' x='-7' y='8' deltatime='93784.5' "
        "window='14400'/>\r\n");
    QCOMPARE(ReadFile(File()), expected);
}

void TestBossListDialog::errorBesideTheField() {
    QVERIFY(WriteFile(File(), Board));
    TBossListDialog dialog(File());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QLineEdit* x = Field(dialog, QStringLiteral("X"));
    x->selectAll();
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
        if (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(&dialog)) continue;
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
    QTest::keyClick(&dialog, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(ReadFile(File()), Board);
    QCOMPARE(saved.count(), 0);
}

QTEST_MAIN(TestBossListDialog)
#include "tst_bosslistdialog.moc"
