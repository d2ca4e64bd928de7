// Built with QT_NO_KEYWORDS: Qt's "signals" keyword would break GLib's headers.
#include "ClanSecret.h"

#include <libsecret/secret.h>

#include <QPointer>

namespace bosstimer {

namespace {

// Built on the first call and kept for the life of the process, so the pointer given to libsecret
// stays good while an asynchronous call is still running.
const SecretSchema* Schema() {
    static const SecretSchema Schema = [] {
        SecretSchema s{};
        s.name = "org.bosstimer.ClanRoom";
        // With no flags the schema's name takes part in the match, so an entry kept under another
        // schema is not found, even with the same broker and user.
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"broker", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;  // the zeroed entry after the last ends the list
    }();
    return &Schema;
}

// One call on its way: the callback must not reach a context that is gone.
struct TRequest {
    // Turns null by itself when the object is destroyed, which is how Finish learns that nobody is
    // waiting.
    QPointer<QObject> Context;
    TSecretCallback Done;
    QByteArray Broker;
    QByteArray User;
};

// Ends a request: each callback calls it exactly once, as its last step. The request is freed even
// when the answer is dropped because the context is gone.
void Finish(TRequest* request, const TSecretAnswer& answer) {
    if (request->Context && request->Done) request->Done(answer);
    delete request;
}

TRequest* NewRequest(const TClanSecretKey& key, QObject* context, TSecretCallback done) {
    return new TRequest{context, std::move(done), key.Broker.toUtf8(), key.User.toUtf8()};
}

}  // namespace

// An entry that is not there is no error: ServiceAvailable is true and Password stays unset. A
// GError makes ServiceAvailable false.
void LookupClanPassword(const TClanSecretKey& key, QObject* context, TSecretCallback done) {
    TRequest* request = NewRequest(key, context, std::move(done));
    secret_password_lookup(
        Schema(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            gchar* password = secret_password_lookup_finish(result, &error);
            TSecretAnswer answer;
            answer.ServiceAvailable = error == nullptr;
            if (password) answer.Password = QString::fromUtf8(password);
            // Wipes the memory before freeing it, and takes null, so the case of no password needs
            // no test.
            secret_password_free(password);
            if (error) g_error_free(error);
            Finish(static_cast<TRequest*>(data), answer);
        },
        request, "broker", request->Broker.constData(), "user", request->User.constData(), nullptr);
}

void StoreClanPassword(const TClanSecretKey& key, const QString& password, QObject* context,
                       TSecretCallback done) {
    TRequest* request = NewRequest(key, context, std::move(done));
    const QByteArray label = "bosstimer: " + request->User + " @ " + request->Broker;
    const QByteArray secret = password.toUtf8();
    // An entry with the same broker and user is replaced, not doubled; the label is only for
    // people to read.
    secret_password_store(
        Schema(), SECRET_COLLECTION_DEFAULT, label.constData(), secret.constData(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            const bool stored = secret_password_store_finish(result, &error);
            if (error) g_error_free(error);
            Finish(static_cast<TRequest*>(data), TSecretAnswer{stored, std::nullopt});
        },
        request, "broker", request->Broker.constData(), "user", request->User.constData(), nullptr);
}

void ClearClanPassword(const TClanSecretKey& key, QObject* context, TSecretCallback done) {
    TRequest* request = NewRequest(key, context, std::move(done));
    secret_password_clear(
        Schema(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            // The returned flag is ignored because it is also false when there was nothing to
            // clear; only an error counts as failure.
            secret_password_clear_finish(result, &error);
            const bool available = error == nullptr;
            if (error) g_error_free(error);
            Finish(static_cast<TRequest*>(data), TSecretAnswer{available, std::nullopt});
        },
        request, "broker", request->Broker.constData(), "user", request->User.constData(), nullptr);
}

}  // namespace bosstimer
