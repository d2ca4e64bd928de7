// The taskbar's attention on a real X display: when a timer enters its alarm window while the
// player is in another program, the window asks the window manager to mark it
// (_NET_WM_STATE_DEMANDS_ATTENTION, the request a taskbar shows as a blinking entry); while the
// window is the player's active one it asks nothing. The test runs the window on an Xvfb of
// its own (started before the application, as a desktop session would be) and watches the
// root window as a window manager does: the request is a client message sent to the root.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "WindowFixture.h"

extern char** environ;

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

const QByteArray Board = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <lamp on="1"/>
  <sound on="0"/>
  <tabs>
    <page caption="Горы">
      <boss name="Ice Troll" x="9" y="10" deltatime="60"/>
      <boss name="Orc" x="1" y="2" deltatime="600"/>
      <boss name="Wolf" x="3" y="4" deltatime="90"/>
    </page>
  </tabs>
</settings>
)";

QPushButton* okButton(TForm1& form, int timer) {
    return form.findChild<QPushButton*>(QStringLiteral("ok%1").arg(timer));
}

// A connection of the test's own to the display, seeing what a window manager sees of one
// window: the _NET_WM_STATE requests sent to the root for it, and its title changes (which the
// test uses as a marker: once the marker's change is seen, every earlier request of the
// program's has been seen too, as the X server handles one client's requests in order).
class TRootWatch {
public:
    ~TRootWatch() {
        if (FConnection) xcb_disconnect(FConnection);
    }

    bool Start(xcb_window_t window) {
        FConnection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(FConnection)) return false;
        FWindow = window;
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
        FState = Atom("_NET_WM_STATE");
        FAttention = Atom("_NET_WM_STATE_DEMANDS_ATTENTION");
        FName = Atom("_NET_WM_NAME");
        const std::uint32_t rootMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConnection, FRoot, XCB_CW_EVENT_MASK, &rootMask);
        const std::uint32_t windowMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(FConnection, FWindow, XCB_CW_EVENT_MASK, &windowMask);
        // The game's window, beside the board.
        FGame = xcb_generate_id(FConnection);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
        xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, FGame, FRoot, 600, 400, 200, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(FConnection, FGame);
        // A round trip: the game's window is mapped before anything else is asked.
        free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
        return FState && FAttention && FName;
    }

    // The player goes to the game: the X input focus moves to the game's window.
    void FocusElsewhere() {
        xcb_set_input_focus(FConnection, XCB_INPUT_FOCUS_POINTER_ROOT, FGame, XCB_CURRENT_TIME);
        xcb_flush(FConnection);
    }

    // Requests to add the attention state to the window, seen so far.
    int AttentionRequests() {
        Read();
        return FRequests;
    }

    // Sets the window's title and waits until the change is seen.
    bool Marker(QWidget& window) {
        const int before = FNameChanges;
        window.setWindowTitle(QStringLiteral("marker %1").arg(before));
        return QTest::qWaitFor(
            [&] {
                Read();
                return FNameChanges > before;
            },
            15000);
    }

private:
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            FConnection,
            xcb_intern_atom(FConnection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        free(reply);
        return atom;
    }

    void Read() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(FConnection)) {
            switch (e->response_type & 0x7f) {
                case XCB_CLIENT_MESSAGE: {
                    const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                    if (m->window == FWindow && m->type == FState && m->format == 32 &&
                        m->data.data32[0] == 1 &&
                        (m->data.data32[1] == FAttention || m->data.data32[2] == FAttention))
                        ++FRequests;
                    break;
                }
                case XCB_PROPERTY_NOTIFY: {
                    const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
                    if (p->window == FWindow && p->atom == FName) ++FNameChanges;
                    break;
                }
            }
            free(e);
        }
    }

    xcb_connection_t* FConnection = nullptr;
    xcb_window_t FWindow = 0;
    xcb_window_t FRoot = 0;
    xcb_window_t FGame = 0;
    xcb_atom_t FState = 0;
    xcb_atom_t FAttention = 0;
    xcb_atom_t FName = 0;
    int FRequests = 0;
    int FNameChanges = 0;
};

}  // namespace

class TestAttention : public QObject {
    Q_OBJECT
private slots:
    void attentionWhenTheAlarmFindsThePlayerElsewhere() {
        TWindowFixture fx;
        fx.CopyAssets();
        fx.WriteSettings(Board);
        TForm1& form = fx.Open();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TRootWatch watch;
        QVERIFY(watch.Start(static_cast<xcb_window_t>(form.winId())));
        form.Timer1Timer();

        // The window is the active one: an alarm that begins asks nothing of the taskbar.
        form.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(form.isActiveWindow(), 15000);
        QTest::mouseClick(okButton(form, 0), Qt::LeftButton);  // 60 s: alarming at once
        fx.AdvanceSeconds(0.5);
        form.Timer1Timer();
        QVERIFY(form.AlarmState().FAlarmActive);
        QVERIFY(watch.Marker(form));
        QCOMPARE(watch.AttentionRequests(), 0);

        // The player is in the game: the next timer to enter its alarm window asks once.
        watch.FocusElsewhere();
        QTRY_VERIFY_WITH_TIMEOUT(!form.isActiveWindow(), 15000);
        QTest::mouseClick(okButton(form, 2), Qt::LeftButton);  // 90 s: alarming at once
        fx.AdvanceSeconds(0.5);
        form.Timer1Timer();
        QTRY_COMPARE_WITH_TIMEOUT(watch.AttentionRequests(), 1, 15000);
        // Further ticks of the same alarms ask nothing more.
        for (int i = 0; i < 5; ++i) {
            fx.AdvanceSeconds(0.1);
            form.Timer1Timer();
        }
        QVERIFY(watch.Marker(form));
        QCOMPARE(watch.AttentionRequests(), 1);
        QVERIFY(fx.Errors.isEmpty());
        fx.Close();
    }
};

// An Xvfb of the test's own, started before the application so that the window's platform is
// a real X display; -displayfd gives a free display number without a race between tests.
int main(int argc, char** argv) {
    int fds[2];
    if (pipe(fds) != 0) return 2;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args{"Xvfb", "-displayfd",  fd,          "-screen",
                                  "0",    "1024x768x24", "-nolisten", "tcp"};
    std::vector<char*> argvXvfb;
    for (std::string& a : args) argvXvfb.push_back(a.data());
    argvXvfb.push_back(nullptr);
    pid_t xvfb = 0;
    if (posix_spawnp(&xvfb, "Xvfb", nullptr, nullptr, argvXvfb.data(), environ) != 0) {
        std::fprintf(stderr, "tst_attention: Xvfb could not be started\n");
        return 2;
    }
    close(fds[1]);
    std::string display;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') display += c;
    close(fds[0]);
    int rc = 2;
    if (display.empty()) {
        std::fprintf(stderr, "tst_attention: Xvfb gave no display\n");
    } else {
        setenv("DISPLAY", (":" + display).c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        QApplication app(argc, argv);
        TestAttention test;
        rc = QTest::qExec(&test, argc, argv);
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return rc;
}

#include "tst_attention.moc"
