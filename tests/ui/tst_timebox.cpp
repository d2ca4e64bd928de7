// Ctrl+C in the bottom panel's time boxes: with text selected in one, that text goes to the
// clipboard as in any text box, not the board; with nothing selected, the window's own
// Ctrl+C puts the board there.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "WindowFixture.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

// Two bosses on one tab give the window the row buttons ok0 and ok1 that the test clicks, and the
// "Orc (Forest)" entry it looks for in the copied board.
const QByteArray Board = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <lamp on="0"/>
  <sound on="0"/>
  <tabs>
    <page caption="Forest">
      <boss name="Orc" x="0" y="0" deltatime="600"/>
      <boss name="Wolf" x="0" y="0" deltatime="900"/>
    </page>
  </tabs>
</settings>
)";

}  // namespace

class TestTimeBox : public QObject {
    Q_OBJECT
private slots:
    // Three boxes by three selections make nine rows. Start 3 with length 2 picks the minutes of
    // hh:mm:ss: in 10:25:40, the 25. With length -1 or 0, start goes unused.
    void copyInTimeBox_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");  // -1: the whole text; 0: nothing selected
        for (const char* box : {"Edit1", "Edit2", "eCurrentTime"}) {
            QTest::addRow("%s, whole text", box) << QString::fromLatin1(box) << 0 << -1;
            QTest::addRow("%s, minutes", box) << QString::fromLatin1(box) << 3 << 2;
            QTest::addRow("%s, nothing selected", box) << QString::fromLatin1(box) << 0 << 0;
        }
    }

    void copyInTimeBox() {
        QFETCH(QString, box);
        QFETCH(int, start);
        QFETCH(int, length);
        TWindowFixture fx;
        fx.CopyAssets();
        fx.WriteSettings(Board);
        TForm1& form = fx.Open();
        form.show();
        form.activateWindow();
        // Key focus and window shortcuts need an active window, so nothing is typed before this
        // holds.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // Both bosses running, the boxes filled by a tick.
        for (const char* ok : {"ok0", "ok1"})
            QTest::mouseClick(form.findChild<QPushButton*>(QLatin1String(ok)), Qt::LeftButton);
        fx.AdvanceSeconds(1);
        form.Timer1Timer();
        QClipboard* clipboard = QGuiApplication::clipboard();
        // Taken as the reference for the rows with nothing selected. The test moves its clock no
        // further, so Ctrl+C has to give this same text later.
        form.actCopyBoard->trigger();
        const QString board = clipboard->text();
        QVERIFY(board.contains(QStringLiteral("Orc (Forest)")));

        auto* edit = form.findChild<QLineEdit*>(box);
        QVERIFY(edit);
        const QString text = edit->text();
        QCOMPARE(text.size(), 8);  // hh:mm:ss
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        if (length < 0)
            edit->selectAll();
        else if (length > 0)
            edit->setSelection(start, length);
        else
            edit->deselect();
        const QString expected = length == 0 ? board : edit->selectedText();
        // Proves the selection took hold: 8 characters for the whole text, 2 for the minutes.
        // Otherwise an empty selection could go unnoticed.
        QCOMPARE(expected.size(), length < 0 ? 8 : length == 0 ? board.size() : length);

        // Overwrites the board left by the trigger above; without this, a Ctrl+C that did nothing
        // would still pass where the board is expected.
        clipboard->setText(QStringLiteral("before"));
        QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(edit->text(), text);
        QCOMPARE(clipboard->text(), expected);
    }
};

QTEST_MAIN(TestTimeBox)
#include "tst_timebox.moc"
