#pragma once
// The "Комната…" dialog: where the clan's broker is, which room, who the player is, the user
// and password on the broker, and the certificate authority to trust for mqtts (none: the
// system's). OK is taken only for settings a room client can use; what is wrong is said in
// the dialog itself.

#include <QDialog>

#include "ClanClient.h"

class QLabel;
class QLineEdit;

namespace bosstimer {

class TClanDialog : public QDialog {
    Q_OBJECT
public:
    explicit TClanDialog(const TClanOptions& initial, QWidget* parent = nullptr);

    // The settings as entered (trimmed), the password included.
    TClanOptions Options() const;

    QLineEdit* edBroker = nullptr;
    QLineEdit* edRoom = nullptr;
    QLineEdit* edPlayer = nullptr;
    QLineEdit* edUser = nullptr;
    QLineEdit* edPassword = nullptr;
    QLineEdit* edCaFile = nullptr;
    QLabel* lblError = nullptr;
    QLabel* lblPlainWarning = nullptr;  // a password about to go out without TLS

    void accept() override;

private:
    TClanOptions FInitial;
};

}  // namespace bosstimer
