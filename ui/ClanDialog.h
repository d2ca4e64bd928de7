#pragma once
// The "Комната…" dialog: where the clan's broker is, which room, the user name and password
// on the broker, the player's name for a broker without user names, and the certificate
// authority to trust for mqtts (none: the system's).
//
// OK takes only settings a room client can use, and, given the room module (SetModule), only
// once they work: it tests the connection first (the broker's name and port, its certificate,
// the login, the room) on the module's own thread, never holding up the window, and closes on
// success; otherwise it stays open and says there, in the player's language, what is wrong and
// what to do about it. Cancel during the test ends it at once.

#include <QDialog>
#include <functional>
#include <memory>

#include "ClanModule.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace bosstimer {

// Where the dialog gets the room module for its test (loaded when first needed); nullptr when
// it cannot be had.
using TClanModuleSource = std::function<IClanModule*()>;

class TClanDialog : public QDialog {
    Q_OBJECT
public:
    explicit TClanDialog(const TClanOptions& initial, QWidget* parent = nullptr);
    ~TClanDialog() override;

    // The settings as entered (trimmed), the password included. Others in the room see the
    // user name; the player's name is for a broker without user names, and is the user name
    // when left empty.
    TClanOptions Options() const;

    // OK tests the connection through this module before it closes. Without one (or when it
    // yields none) OK takes the settings as they are.
    void SetModule(TClanModuleSource source);
    // Says why the dialog is open again, at its top ("the broker refused the password");
    // empty hides it.
    void SetNotice(const QString& text);
    // How long the test may take before it says the broker did not answer.
    void SetProbeTimeout(int milliseconds) { FProbeTimeoutMs = milliseconds; }
    // True while the connection test runs.
    bool Testing() const { return FProbe != nullptr; }
    // The player's words for a failed test of these settings: what is wrong, and what to do.
    QString FailureText(const TProbeResult& result, const TClanOptions& options) const;
    // Shows what a failed test found, as after OK: the words, the detail in their tooltip, the
    // focus on the field to fix.
    void ShowFailure(const TProbeResult& result);

    QLabel* lblNotice = nullptr;  // why the dialog is open again
    QLineEdit* edBroker = nullptr;
    QLineEdit* edRoom = nullptr;
    QLineEdit* edUser = nullptr;
    QLineEdit* edPassword = nullptr;
    QLineEdit* edPlayer = nullptr;
    QLineEdit* edCaFile = nullptr;
    QLabel* lblError = nullptr;         // what is wrong; its tooltip has the technical detail
    QLabel* lblPlainWarning = nullptr;  // a password about to go out without TLS
    QLabel* lblTesting = nullptr;       // shown while the connection test runs
    QPushButton* btnOk = nullptr;

    void accept() override;
    void reject() override;

signals:
    // The connection test ended, passed or not (for whoever watches the dialog).
    void TestFinished();

private:
    void GrowToFit();
    void ShowError(const QString& text, const QString& detail, QWidget* field);
    void SetTesting(bool testing);
    void TestFinishedWith(const TProbeResult& result);
    QWidget* FieldOf(TProbeFailure failure) const;

    TClanOptions FInitial;
    TClanModuleSource FModuleSource;
    std::unique_ptr<IClanProbe> FProbe;
    int FProbeTimeoutMs = DefaultProbeTimeoutMs;
};

}  // namespace bosstimer
