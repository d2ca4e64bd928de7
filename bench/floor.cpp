// The floors the whole-program benchmark measures bosstimer against: the least a Qt Widgets
// window that wakes every 100 ms can cost. A bare window of bosstimer's size with an empty
// 100 ms timer, nothing else; with --clock, the same window with one line edit whose text
// changes every second (the least a window that shows a clock must do); with --blink, the
// same bare window with one 17 x 16 picture that is shown and cleared on every tick and brought
// to the screen at once (the least a window that blinks a lamp ten times a second must do);
// with --board N [--pages P], the same bare window holding the board bosstimer shows, built
// once and never changed: P tabs ("Page 1" ... "Page P", as the benchmark's settings name
// them), each page a scroll area with a grid of two columns, and on the first page N rows of
// the controls bosstimer makes per boss (a label with the name, the row's two grid cells with
// the two appearance times, an "OK" push button), of the same kinds, sizes and places. No
// clock, no sound, no session bus: the least a window showing N bosses must cost in the toolkit.
//
//   floor [--clock | --blink | --board N [--pages P]]
//
// It prints "main NS" on entering main, "application NS" once the application object stands,
// and "first-paint NS" when the window first gets a paint event (CLOCK_MONOTONIC, nanoseconds),
// as bench_window does for bosstimer's window, so that the benchmark can measure the time from
// exec to the first frame and where it went.
#include <QApplication>
#include <QDateTime>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

long long MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

class TFloorWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override {
        if (!FPainted) {
            FPainted = true;
            std::printf("first-paint %lld\n", MonotonicNs());
            std::fflush(stdout);
        }
        QWidget::paintEvent(event);
    }

private:
    bool FPainted = false;
};

[[noreturn]] void Usage() {
    std::fprintf(stderr, "usage: floor [--clock | --blink | --board N [--pages P]]\n");
    std::exit(2);
}

int Count(const char* text) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < 0 || n > 1'000'000) Usage();
    return static_cast<int>(n);
}

// bosstimer's geometry: the bottom panel's height under the tabs; within a page, the grid's
// place, its column width and row pitch (20 pixels and the line below), the name labels'
// left edge and the OK buttons' place and size.
constexpr int PanelHeight = 100;
constexpr int GridLeft = 100;
constexpr int GridWidth = 140;
constexpr int ColumnWidth = 64;
constexpr int RowPitch = 21;
constexpr int LabelLeft = 20;
constexpr int ButtonLeft = GridLeft + GridWidth + 10;
constexpr int ButtonWidth = 50;
constexpr int ButtonHeight = 20;

// A grid as bosstimer makes one for a page: two columns, no headers, no frame, no scroll bars
// of its own, not editable, the window's button colour behind the cells; as tall as its rows
// and at least as tall as the visible page.
QTableWidget* MakeGrid(QWidget* content, QWidget* labels, int rowCount, int visible) {
    auto* grid = new QTableWidget(rowCount, 2, content);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setDefaultSectionSize(ColumnWidth);
    grid->verticalHeader()->setDefaultSectionSize(RowPitch);
    grid->verticalHeader()->setMinimumSectionSize(1);
    grid->setFrameShape(QFrame::NoFrame);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setFocusPolicy(Qt::NoFocus);
    QPalette palette = grid->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    grid->setPalette(palette);
    const int height = std::max(visible, rowCount * RowPitch + 1);
    grid->setGeometry(GridLeft, 0, GridWidth, height);
    content->resize(ButtonLeft + ButtonWidth + 10, height + 2);
    labels->resize(content->size());
    return grid;
}

// The board: the tab widget over the window less the panel, one scroll area per page (its
// content, and beneath the grid a layer for the name labels), and the first page's rows.
void BuildBoard(QWidget& window, int rows, int pages) {
    QFont regular = QApplication::font();
    regular.setPointSize(8);
    window.setFont(regular);
    auto* tabs = new QTabWidget(&window);
    tabs->setGeometry(0, 0, window.width(), std::max(0, window.height() - PanelHeight));
    const QString unsetTime = QStringLiteral("00:00:00");
    int visible = -1;
    for (int page = 0; page < std::max(1, pages); ++page) {
        auto* area = new QScrollArea(tabs);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidgetResizable(false);
        auto* content = new QWidget;
        auto* labels = new QWidget(content);
        area->setWidget(content);
        tabs->addTab(area, QStringLiteral("Page %1").arg(page + 1));
        if (visible < 0) visible = tabs->height() - tabs->tabBar()->sizeHint().height() - 4;
        const int rowCount = page == 0 ? rows : 0;
        QTableWidget* grid = MakeGrid(content, labels, std::max(1, rowCount), visible);
        for (int row = 0; row < rowCount; ++row) {
            auto* label = new QLabel(labels);
            label->setTextFormat(Qt::PlainText);
            label->setText(QStringLiteral("Boss %1").arg(row));
            label->adjustSize();
            label->move(LabelLeft, RowPitch * row + 4);
            grid->setItem(row, 0, new QTableWidgetItem(unsetTime));
            grid->setItem(row, 1, new QTableWidgetItem(unsetTime));
            auto* button = new QPushButton(QStringLiteral("OK"), content);
            button->setGeometry(ButtonLeft, RowPitch * row + 2, ButtonWidth, ButtonHeight);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const long long entered = MonotonicNs();
    QApplication app(argc, argv);
    std::printf("main %lld\napplication %lld\n", entered, MonotonicNs());
    bool clock = false;
    bool blink = false;
    int boardRows = -1;
    int boardPages = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--clock") == 0) {
            clock = true;
        } else if (std::strcmp(argv[i], "--blink") == 0) {
            blink = true;
        } else if (std::strcmp(argv[i], "--board") == 0 && i + 1 < argc) {
            boardRows = Count(argv[++i]);
        } else if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc) {
            boardPages = Count(argv[++i]);
        } else {
            Usage();
        }
    }
    if (static_cast<int>(clock) + static_cast<int>(blink) + static_cast<int>(boardRows >= 0) > 1)
        Usage();
    TFloorWindow window;
    window.setWindowTitle(QStringLiteral("floor"));
    window.resize(392, 475);
    QTimer timer;
    timer.setInterval(100);
    if (boardRows >= 0) BuildBoard(window, boardRows, boardPages);
    QLineEdit* edit = nullptr;
    if (clock) {
        edit = new QLineEdit(&window);
        edit->setGeometry(105, 437, 121, 21);
    }
    QLabel* lamp = nullptr;
    QPixmap lit(17, 16);
    lit.fill(Qt::red);
    if (blink) {
        lamp = new QLabel(&window);
        lamp->setGeometry(2, 445, 17, 16);
        lamp->setFixedSize(17, 16);
        lamp->setAutoFillBackground(true);
    }
    long long shownSecond = -1;
    bool on = false;
    QObject::connect(&timer, &QTimer::timeout, &window, [&] {
        if (lamp != nullptr) {
            on = !on;
            if (on)
                lamp->setPixmap(lit);
            else
                lamp->clear();
            QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
        }
        if (edit == nullptr) return;
        const long long second = QDateTime::currentSecsSinceEpoch();
        if (second == shownSecond) return;
        shownSecond = second;
        edit->setText(QDateTime::fromSecsSinceEpoch(second).toString(QStringLiteral("HH:mm:ss")));
    });
    timer.start();
    window.show();
    return app.exec();
}
