#pragma once
// The room password in the desktop's secret store (the Secret Service, through libsecret),
// never in a file of ours. Every call returns at once; the answer comes later on the
// thread's event loop, and not at all once the context object is gone.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace bosstimer {

// Which password: the broker's address and the user name on it.
struct TClanSecretKey {
    QString Broker;
    QString User;
};

struct TSecretAnswer {
    // False when no secret store could be reached: the password must be asked for.
    bool ServiceAvailable = false;
    std::optional<QString> Password;  // lookups only: the password, when one is stored
};

using TSecretCallback = std::function<void(const TSecretAnswer&)>;

void LookupClanPassword(const TClanSecretKey& key, QObject* context, TSecretCallback done);
void StoreClanPassword(const TClanSecretKey& key, const QString& password, QObject* context,
                       TSecretCallback done);
void ClearClanPassword(const TClanSecretKey& key, QObject* context, TSecretCallback done);

}  // namespace bosstimer
