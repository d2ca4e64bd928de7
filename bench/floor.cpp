// The floors the whole-program benchmark measures bosstimer against: the least a Qt Widgets
// window that wakes every 100 ms can cost. A bare window of bosstimer's size with an empty
// 100 ms timer, nothing else; with --clock, the same window with one line edit whose text
// changes every second (the least a window that shows a clock must do); with --blink, the
// same bare window with one 17 x 16 picture that is shown and cleared on every tick and brought
// to the screen at once (the least a window that blinks a lamp ten times a second must do).
//
// It prints "main NS" on entering main, "application NS" once the application object stands,
// and "first-paint NS" on its first painted frame (CLOCK_MONOTONIC, nanoseconds), so that the
// benchmark can measure the time from exec to the first frame and where it went.
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdio>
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
        if (!painted_) {
            painted_ = true;
            std::printf("first-paint %lld\n", MonotonicNs());
            std::fflush(stdout);
        }
        QWidget::paintEvent(event);
    }

private:
    bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    const long long entered = MonotonicNs();
    QApplication app(argc, argv);
    std::printf("main %lld\napplication %lld\n", entered, MonotonicNs());
    TFloorWindow window;
    window.setWindowTitle(QStringLiteral("floor"));
    window.resize(392, 475);
    QTimer timer;
    timer.setInterval(100);
    const char* mode = argc > 1 ? argv[1] : "";
    const bool clock = std::strcmp(mode, "--clock") == 0;
    const bool blink = std::strcmp(mode, "--blink") == 0;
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
