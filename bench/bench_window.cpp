// The real main window under measurement, opened as the program opens it but with timers
// already running, as after OK clicks. The whole-program benchmark (scripts/bench) starts it
// beside the floor program and reads its cost from /proc; callgrind counts its tick.
//
//   bench_window FOLDER [--running N] [--alarm I] [--latency I ROUNDS] [--ticks N]
//   bench_window FOLDER --build-close
//
//   FOLDER          the program folder: the lamp image, the alarm sound and bosstimer.xml
//   --running N     restarts timers 0 .. N-1 through the window's own model
//   --alarm I       restarts timer I as well; a boss whose period is under two minutes is then
//                   inside its alarm window at once, so the lamp blinks and the sound plays
//   --latency I R   restarts timer I R times, about two seconds apart, and prints for each the
//                   moment its next appearance enters the alarm window, as
//                   "alarm-window NS"; quits after the last one has sounded. Prints
//                   "audio-output 1" last when the sound reached a sound server, else 0
//   --ticks N       instead of running the event loop, calls the tick handler N times through
//                   TickAndPaint on a clock that moves 100 ms per call, letting the window
//                   paint between calls; then exits. Ten ticks before those fill the window
//                   after its first paint, so that the N show the steady state.
//   --build-close   builds the window (reading the settings included), shows it until it has
//                   painted, closes and destroys it (writing the settings included), and
//                   prints "build-ms", "show-ms" and "close-ms" for the three steps
//
// Every mode prints the moments of its start-up: "main NS" on entering main, "application NS"
// once the application object stands, "window NS" once the window is built and its timers
// restarted, and "first-paint NS" when the window paints for the first time. NS is
// CLOCK_MONOTONIC in nanoseconds, the clock the benchmark script reads too.
#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "AlarmSound.h"
#include "Unit1.h"
#include "WindowFiles.h"

using namespace bosstimer;

namespace {

long long MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

// Prints the moment the watched window paints for the first time, then stops watching.
class TFirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            std::printf("first-paint %lld\n", MonotonicNs());
            std::fflush(stdout);
            painted = true;
            watched->removeEventFilter(this);
        }
        return false;
    }
    bool painted = false;
};

struct TArgs {
    QString folder;
    int running = 0;
    int alarm = -1;
    int latencyTimer = -1;
    int latencyRounds = 0;
    int ticks = 0;
    bool buildClose = false;
};

[[noreturn]] void Usage() {
    std::fprintf(stderr,
                 "usage: bench_window FOLDER [--running N] [--alarm I] [--latency I ROUNDS] "
                 "[--ticks N]\n       bench_window FOLDER --build-close\n");
    std::exit(2);
}

int Number(const char* text) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < 0 || n > 1'000'000) Usage();
    return static_cast<int>(n);
}

TArgs ParseArgs(int argc, char** argv) {
    TArgs a;
    if (argc < 2) Usage();
    a.folder = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto next = [&] {
            if (++i >= argc) Usage();
            return Number(argv[i]);
        };
        if (arg == "--running") {
            a.running = next();
        } else if (arg == "--alarm") {
            a.alarm = next();
        } else if (arg == "--latency") {
            a.latencyTimer = next();
            a.latencyRounds = next();
        } else if (arg == "--ticks") {
            a.ticks = next();
        } else if (arg == "--build-close") {
            a.buildClose = true;
        } else {
            Usage();
        }
    }
    return a;
}

void CheckTimer(const TForm1& form, int index) {
    if (index >= form.BossResps.Count()) {
        std::fprintf(stderr, "bench_window: timer %d does not exist (%d timers)\n", index,
                     form.BossResps.Count());
        std::exit(2);
    }
}

// Restarts a timer and returns the monotonic moment its next appearance enters the alarm
// window, converted from the model's day count through a reading of both clocks.
long long RestartForAlarm(TForm1& form, int index) {
    form.BossResps.RestartTimer(index);
    const long long mono = MonotonicNs();
    const TDateTime now = SystemNow();
    const TDateTime enters = form.BossResps[index].FirstTime - AlarmLead;
    return mono + static_cast<long long>((enters - now) * SecondsPerDay * 1e9);
}

}  // namespace

// One tick as the event loop runs it: the handler, then the painting it asked for. Not
// inlined, so that callgrind can collect exactly this.
__attribute__((noinline)) void TickAndPaint(TForm1& form) {
    form.Timer1Timer();
    QCoreApplication::processEvents();
}

int BuildAndClose(TForm1Options options) {
    const auto ms = [](long long from, long long to) {
        return static_cast<double>(to - from) / 1e6;
    };
    const long long start = MonotonicNs();
    auto form = std::make_unique<TForm1>(std::move(options));
    const long long built = MonotonicNs();
    TFirstPaint firstPaint;
    form->installEventFilter(&firstPaint);
    form->show();
    const QDeadlineTimer patience(std::chrono::minutes(5));
    while (!firstPaint.painted && !patience.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    const long long shown = MonotonicNs();
    form->close();
    QCoreApplication::processEvents();
    form.reset();
    const long long closed = MonotonicNs();
    std::printf("build-ms %.1f\nshow-ms %.1f\nclose-ms %.1f\n", ms(start, built), ms(built, shown),
                ms(shown, closed));
    return firstPaint.painted ? 0 : 1;
}

int main(int argc, char** argv) {
    const long long entered = MonotonicNs();
    const TArgs args = ParseArgs(argc, argv);
    QApplication app(argc, argv);
    const long long appMade = MonotonicNs();
    app.setApplicationName(QStringLiteral("bosstimer"));

    // In tick mode the clock moves 100 ms per tick, whatever the real time under valgrind.
    TDateTime simulated = SystemNow();
    TForm1Options options;
    PutFilesBeside(options, args.folder + QStringLiteral("/bosstimer"));
    if (args.ticks > 0) options.Clock = [&simulated] { return simulated; };
    options.ShowError = [](const QString& text) {
        std::fprintf(stderr, "bench_window: error box: %s\n", qPrintable(text));
    };
    // Building and closing are measured whole: every row made while the window is built.
    if (args.buildClose) return BuildAndClose(std::move(options));
    options.RowsOfHiddenPagesLater = true;  // as the program opens it
    TForm1 form(std::move(options));
    if (args.ticks > 0) form.Timer1->stop();

    CheckTimer(form, std::max(args.running - 1, std::max(args.alarm, args.latencyTimer)));
    for (int i = 0; i < args.running; ++i) form.BossResps.RestartTimer(i);
    if (args.alarm >= 0) form.BossResps.RestartTimer(args.alarm);

    std::printf("main %lld\napplication %lld\nwindow %lld\n", entered, appMade, MonotonicNs());
    std::fflush(stdout);

    TFirstPaint firstPaint;
    form.installEventFilter(&firstPaint);
    form.show();

    if (args.ticks > 0) {
        // Counted from the steady state: the window painted once and every cell filled.
        const QDeadlineTimer patience(std::chrono::minutes(2));
        while (!firstPaint.painted && !patience.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        if (!firstPaint.painted) {
            std::fprintf(stderr, "bench_window: the window never painted\n");
            return 1;
        }
        for (int i = 0; i < 10; ++i) {
            simulated += 0.1 / SecondsPerDay;
            form.Timer1Timer();
            QCoreApplication::processEvents();
        }
        for (int i = 0; i < args.ticks; ++i) {
            simulated += 0.1 / SecondsPerDay;
            TickAndPaint(form);
        }
        return 0;
    }

    if (args.latencyTimer >= 0) {
        // About two seconds apart, each a little later in the 100 ms tick than the one before,
        // so that the rounds sample every phase of the tick.
        auto* rearm = new QTimer(&app);
        rearm->setSingleShot(true);
        rearm->setTimerType(Qt::PreciseTimer);
        int round = 0;
        QObject::connect(rearm, &QTimer::timeout, &app, [&, rearm] {
            if (round == args.latencyRounds) {
                // The output comes up ahead of the first alarm; by now it has sounded.
                std::printf("audio-output %d\n", form.MediaPlayer1->HasAudioOutput() ? 1 : 0);
                std::fflush(stdout);
                QCoreApplication::quit();
                return;
            }
            const long long enters = RestartForAlarm(form, args.latencyTimer);
            std::printf("alarm-window %lld\n", enters);
            std::fflush(stdout);
            ++round;
            rearm->start(static_cast<int>((enters - MonotonicNs()) / 1'000'000) + 1500 +
                         37 * round);
        });
        rearm->start(1000);
    }
    return QApplication::exec();
}
