// The room module's entry: TClanClient and the secret store behind the window's interface.
#include "ClanModule.h"

#include "ClanClient.h"
#include "ClanSecret.h"

namespace bosstimer {

namespace {

// Puts a TClanClient behind the IClanClient interface: calls go straight down to FClient, and its
// Qt signals come back up as the plain callbacks of a TClanListener, so the user of the interface
// needs no signal connections.
class TClientAdapter : public IClanClient {
public:
    TClientAdapter(TClanOptions options, TClanListener listener)
        : FClient(std::move(options)), FListener(std::move(listener)) {
        // Wraps a callback without arguments so that an unset one is skipped; calling an empty
        // std::function would throw. The inner lambda holds its own copy of the callback.
        auto call = [](const std::function<void()>& f) {
            return [f] {
                if (f) f();
            };
        };
        // FClient is also the context object, so the callback runs in the thread FClient belongs
        // to, even for a signal emitted from another one. This callback takes arguments and so
        // cannot go through the wrapper above.
        QObject::connect(&FClient, &TClanClient::EventReceived, &FClient,
                         [this](const TClanKey& key, const TClanEvent& event) {
                             if (FListener.EventReceived) FListener.EventReceived(key, event);
                         });
        QObject::connect(&FClient, &TClanClient::ClockShifted, &FClient,
                         call(FListener.ClockShifted));
        QObject::connect(&FClient, &TClanClient::StateChanged, &FClient,
                         call(FListener.StateChanged));
        QObject::connect(&FClient, &TClanClient::PlayersChanged, &FClient,
                         call(FListener.PlayersChanged));
        QObject::connect(&FClient, &TClanClient::PendingChanged, &FClient,
                         call(FListener.PendingChanged));
        QObject::connect(&FClient, &TClanClient::RoomListChanged, &FClient,
                         call(FListener.RoomListChanged));
        QObject::connect(&FClient, &TClanClient::ListRefused, &FClient,
                         call(FListener.ListRefused));
    }

    // From here on each method only forwards and adds no check, lock or state, so the rules of
    // TClanClient on threads and order of calls hold unchanged for users of the interface.
    void Start() override { FClient.Start(); }
    void Stop() override { FClient.Stop(); }
    TClanEvent Record(const TClanKey& key, TClanAction action, std::int64_t killMs) override {
        return FClient.Record(key, action, killMs);
    }
    // Hands on the reference FClient gives, without a copy, as Board, Clock and Lists do. None of
    // them should be used after this adapter is gone.
    const TClanOptions& Options() const override { return FClient.Options(); }
    const TClanBoard& Board() const override { return FClient.Board(); }
    std::int64_t BoardNowMs() const override { return FClient.BoardNowMs(); }
    std::int64_t CorrectionMs() const override { return FClient.CorrectionMs(); }
    const TRoomClock& Clock() const override { return FClient.Clock(); }
    bool Unsent() const override { return FClient.Unsent(); }
    TClanState State() const override { return FClient.State(); }
    TClanProblem Problem() const override { return FClient.Problem(); }
    QStringList OnlinePlayers() const override { return FClient.OnlinePlayers(); }
    int RejectedCount() const override { return FClient.RejectedCount(); }
    int PendingCount() const override { return FClient.PendingCount(); }
    std::vector<std::pair<TClanKey, TClanEvent>> Pending() const override {
        return FClient.Pending();
    }
    const TClanLists& Lists() const override { return FClient.Lists(); }
    std::variant<TSharedListRecord, TListReject> ShareList(const TSharedList& list) override {
        return FClient.ShareList(list);
    }

private:
    TClanClient FClient;
    TClanListener FListener;
};

// Has no state of its own, so the one instance can serve any number of clients, password requests
// and probes.
class TModule final : public IClanModule {
public:
    // The caller owns the client and ends it by destroying it.
    std::unique_ptr<IClanClient> NewClient(TClanOptions options, TClanListener listener) override {
        return std::make_unique<TClientAdapter>(std::move(options), std::move(listener));
    }
    // The outcome goes to the callback, not to a return value, so the caller has to carry on from
    // there.
    void LookupPassword(const TClanSecretKey& key, QObject* context,
                        TSecretCallback done) override {
        LookupClanPassword(key, context, std::move(done));
    }
    void StorePassword(const TClanSecretKey& key, const QString& password, QObject* context,
                       TSecretCallback done) override {
        StoreClanPassword(key, password, context, std::move(done));
    }
    // Takes no context object, unlike the password calls; the caller gets the probe itself to own.
    std::unique_ptr<IClanProbe> StartProbe(const TClanOptions& options, int timeoutMs,
                                           TProbeCallback done) override {
        return StartClanProbe(options, timeoutMs, std::move(done));
    }
};

}  // namespace

}  // namespace bosstimer

// C linkage keeps the exported name unmangled, so it can be looked up by that name in a loaded
// library. The object is built on the first call, once even if several threads call together, and
// every call returns the same one. It stays the property of this function: the caller must not
// delete it.
extern "C" Q_DECL_EXPORT bosstimer::IClanModule* bosstimer_clan_module() {
    static bosstimer::TModule module;
    return &module;
}
