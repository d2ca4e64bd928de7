#pragma once
// Quitting on SIGTERM, SIGINT and SIGHUP the way the window's close button quits: the signal
// handler only writes the signal's number into a socket; the event loop reads it and closes
// the window between two events, never inside one, so the settings are written back exactly
// as at any other close.
//
// A signal that comes while an error box waits for a click (at start-up or at close) closes
// the box first: the box's own event loop would otherwise keep the program, and the settings,
// waiting for a click that may never come.

#include <QObject>
#include <QPointer>
#include <QWidget>

class QSocketNotifier;

namespace bosstimer {

class TQuitSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers. Call it before the application object exists, so that a signal
    // during start-up is kept until an event loop runs instead of ending the program. Calling
    // it again does nothing. False when the handlers could not be installed: the signals then
    // keep their default action.
    static bool Catch();

    // True once a quit signal has been caught, whether or not an event loop has read it yet.
    // Safe to ask at any moment: long work without an event loop (loading the settings) asks
    // it to stop early.
    static bool Pending();

    // Reads the signals caught since Catch, including any that came before this object
    // existed, whenever an event loop runs on this thread.
    explicit TQuitSignals(QObject* parent = nullptr);
    ~TQuitSignals() override;

    // The window a signal closes from now on; none (nullptr) only closes error boxes.
    void SetWindow(QWidget* window) { FWindow = window; }
    // True once a signal has been read.
    bool Came() const { return FCame; }

signals:
    // After the window was closed for the signal.
    void Quit(int signal);

private:
    void Read();

    QSocketNotifier* FNotifier = nullptr;
    QPointer<QWidget> FWindow;
    bool FCame = false;
};

}  // namespace bosstimer
