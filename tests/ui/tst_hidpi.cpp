// The window at the scale factor its test run sets (QT_SCALE_FACTOR 1.5 and 2): nothing cut
// or overlapping in the bottom panel or the rows, the text rendered at the screen's own
// resolution, and the lamp drawn with hard edges (only its own colours, no blurred ones).
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "WindowFixture.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

const QByteArray Board = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <lamp on="1"/>
  <sound on="0"/>
  <tabs>
    <page caption="Лес">
      <boss name="Орк-вожак" x="1" y="2" deltatime="600"/>
      <boss name="A very long boss name that does not fit before the grid" x="3" y="4" deltatime="60"/>
      <boss name="Ведьма" x="3" y="4" deltatime="900"/>
    </page>
    <page caption="Горы и долгие перевалы"/>
  </tabs>
</settings>
)";

QString where(const QWidget* w) {
    return w->objectName() + QLatin1Char(' ') + QString::fromLatin1(w->metaObject()->className());
}

// No two of the widgets overlap, and each lies inside its parent. The lamp may hang over the
// panel's edge by rows of its bitmap that are all background, as it always has.
void checkApartAndInside(const QList<QWidget*>& widgets, const QImage& lamp = {}) {
    for (int i = 0; i < widgets.size(); ++i) {
        const QWidget* a = widgets[i];
        QRect inside = a->geometry();
        if (a->objectName() == QStringLiteral("Image1")) {
            const int over = inside.bottom() - a->parentWidget()->rect().bottom();
            for (int y = lamp.height() - over; y < lamp.height(); ++y)
                for (int x = 0; x < lamp.width(); ++x)
                    QVERIFY2(lamp.pixel(x, y) == lamp.pixel(0, 0), "the lamp is cut");
            inside.setBottom(inside.bottom() - std::max(0, over));
        }
        QVERIFY2(a->parentWidget()->rect().contains(inside), qPrintable(where(a)));
        for (int j = i + 1; j < widgets.size(); ++j) {
            const QWidget* b = widgets[j];
            QVERIFY2(!a->geometry().intersects(b->geometry()),
                     qPrintable(where(a) + QStringLiteral(" over ") + where(b)));
        }
    }
}

// The widget's text is whole: as wide and as high as the widget's font draws it, plus what
// the style puts before it (a check box's box).
void checkNotCut(const QWidget* w, const QString& text, int before = 0) {
    const QFontMetrics fm = w->fontMetrics();
    const int width = fm.horizontalAdvance(text) + before;
    QVERIFY2(width <= w->width() && fm.height() <= w->height(),
             qPrintable(where(w) + QStringLiteral(" %1x%2 < %3x%4")
                                       .arg(w->width())
                                       .arg(w->height())
                                       .arg(width)
                                       .arg(fm.height())));
}

}  // namespace

class TstHiDpi : public QObject {
    Q_OBJECT
private slots:
    void geometryAndSharpness() {
        const double factor =
            qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
        TWindowFixture fx;
        fx.CopyAssets();
        fx.WriteSettings(Board);
        TForm1& form = fx.Open();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.devicePixelRatio(), factor);

        // The bottom panel: labels, boxes, switches, menu button and lamp.
        QList<QWidget*> panel;
        for (QWidget* w : form.Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isVisible()) panel << w;
        QVERIFY(panel.size() >= 10);
        checkApartAndInside(panel, form.LampBitmap.toImage());
        for (QLabel* l : {form.Label14, form.Label15, form.Label16}) checkNotCut(l, l->text());
        for (QCheckBox* c : {form.chbSound, form.chbLamp}) {
            QStyleOptionButton o;
            o.initFrom(c);
            const int box = c->style()->subElementRect(QStyle::SE_CheckBoxContents, &o, c).left();
            checkNotCut(c, c->text(), box);
        }
        checkNotCut(form.btnMenu, form.btnMenu->text(), 8);
        // A time box shows a whole time.
        form.Timer1Timer();
        const QLineEdit* clock = form.eCurrentTime;
        QVERIFY(clock->fontMetrics().horizontalAdvance(clock->text()) < clock->width() - 4);
        QVERIFY(clock->fontMetrics().height() <= clock->height());

        // The rows: label, grid and button side by side, rows one under the other.
        QTableWidget* grid = form.Grids()[0];
        QList<QWidget*> rows{grid};
        // The labels lie in a layer of their own under the grid, at the same place.
        for (QWidget* w : grid->parentWidget()->findChildren<QWidget*>())
            if (!grid->isAncestorOf(w) &&
                (qobject_cast<QLabel*>(w) || qobject_cast<QPushButton*>(w)))
                rows << w;
        QCOMPARE(rows.size(), 7);
        checkApartAndInside(rows);
        for (QWidget* w : rows) {
            if (auto* l = qobject_cast<QLabel*>(w)) checkNotCut(l, l->text());
            if (auto* b = qobject_cast<QPushButton*>(w)) checkNotCut(b, b->text(), 8);
        }

        // Every tab shows its whole caption.
        QTabBar* tabs = form.pc->tabBar();
        for (int i = 0; i < tabs->count(); ++i)
            QVERIFY(tabs->tabRect(i).width() >=
                    tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)));

        // Rendered at the device's resolution: the picture has factor times the pixels.
        QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("ok1")), Qt::LeftButton);
        form.Timer1Timer();  // the lamp lights at the second alarm tick
        form.Timer1Timer();
        QVERIFY(!form.Image1->pixmap().isNull());
        const QPixmap shot = form.grab();
        QCOMPARE(shot.devicePixelRatio(), factor);
        QCOMPARE(shot.width(), qRound(form.width() * factor));

        // The lamp: every pixel is one of the bitmap's colours or the panel behind it.
        const QImage lamp = form.LampBitmap.toImage();
        QSet<QRgb> own;
        for (int y = 0; y < lamp.height(); ++y)
            for (int x = 0; x < lamp.width(); ++x) own.insert(lamp.pixel(x, y));
        const QImage image = shot.toImage();
        const QRect at(form.Image1->mapTo(&form, QPoint(0, 0)), form.Image1->size());
        // Inside the panel, whose edge the lamp overhangs by a row of background.
        const QRect panelArea(form.Panel1->mapTo(&form, QPoint(0, 0)), form.Panel1->size());
        const QRect device =
            QRect(qCeil(at.left() * factor), qCeil(at.top() * factor),
                  qFloor(at.width() * factor) - 1, qFloor(at.height() * factor) - 1)
                .intersected(QRect(qCeil(panelArea.left() * factor),
                                   qCeil(panelArea.top() * factor),
                                   qFloor(panelArea.width() * factor) - 2,
                                   qFloor(panelArea.height() * factor) - 2));
        int lit = 0;
        const QRgb behind = image.pixel(device.topLeft() - QPoint(1, 1));
        for (int y = device.top(); y <= device.bottom(); ++y)
            for (int x = device.left(); x <= device.right(); ++x) {
                const QRgb p = image.pixel(x, y);
                QVERIFY2(own.contains(p) || p == behind,
                         qPrintable(QStringLiteral("blurred lamp pixel %1,%2: %3")
                                        .arg(x)
                                        .arg(y)
                                        .arg(QColor(p).name())));
                lit += own.contains(p) && p != behind;
            }
        QVERIFY(lit > 0);
    }
};

QTEST_MAIN(TstHiDpi)
#include "tst_hidpi.moc"
