#pragma once
// The clan room as a module of its own, loaded only when a player joins a room (or was in one
// when the program last ended): a program that never joins one never maps the MQTT client,
// OpenSSL or the secret store's libraries. This header is all the window knows of it, Qt
// Core only; the module (bosstimer-clan.so) exports ClanModuleSymbol, which returns the one
// IClanModule.

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ClanList.h"
#include "ClanOptions.h"
#include "ClanProbe.h"
#include "ClanProtocol.h"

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

// What the room client tells its owner, on the owner's thread (see TClanClient's signals).
struct TClanListener {
    std::function<void(const TClanKey&, const TClanEvent&)> EventReceived;
    std::function<void()> ClockShifted;
    std::function<void()> StateChanged;
    std::function<void()> PlayersChanged;
    std::function<void()> PendingChanged;
    std::function<void()> RoomListChanged;
    std::function<void()> ListRefused;
};

// A member's connection to its room (TClanClient behind it; ClanClient.h says what each
// call promises).
class IClanClient {
public:
    virtual ~IClanClient() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual TClanEvent Record(const TClanKey& key, TClanAction action, std::int64_t killMs) = 0;
    virtual const TClanOptions& Options() const = 0;
    virtual const TClanBoard& Board() const = 0;
    virtual std::int64_t BoardNowMs() const = 0;
    virtual std::int64_t CorrectionMs() const = 0;
    virtual const TRoomClock& Clock() const = 0;
    virtual bool Unsent() const = 0;
    virtual TClanState State() const = 0;
    virtual TClanProblem Problem() const = 0;
    virtual QStringList OnlinePlayers() const = 0;
    virtual int RejectedCount() const = 0;
    virtual int PendingCount() const = 0;
    virtual std::vector<std::pair<TClanKey, TClanEvent>> Pending() const = 0;
    virtual const TClanLists& Lists() const = 0;
    virtual std::variant<TSharedListRecord, TListReject> ShareList(const TSharedList& list) = 0;
};

class IClanModule {
public:
    virtual std::unique_ptr<IClanClient> NewClient(TClanOptions options,
                                                   TClanListener listener) = 0;
    // The password in the desktop's secret store (ClanSecret.h).
    virtual void LookupPassword(const TClanSecretKey& key, QObject* context,
                                TSecretCallback done) = 0;
    virtual void StorePassword(const TClanSecretKey& key, const QString& password, QObject* context,
                               TSecretCallback done) = 0;
    // The join dialog's connection test of these settings (ClanProbe.h): returns at once; done
    // comes once, on the calling thread, within about timeoutMs, unless the probe is dropped
    // first.
    virtual std::unique_ptr<IClanProbe> StartProbe(const TClanOptions& options, int timeoutMs,
                                                   TProbeCallback done) = 0;

protected:
    ~IClanModule() = default;
};

// The module's one exported function.
inline constexpr const char* ClanModuleSymbol = "bosstimer_clan_module";
using TClanModuleEntry = IClanModule* (*)();

}  // namespace bosstimer
