/*
 * Turns the connection settings a user typed into a checked broker address, and decides whether
 * the settings can be used at all. Both the settings check and the room comparison go through the
 * same address parser, so an address means the same thing in each. The functions keep no state,
 * and the reasons for a refusal are translated texts ready to show.
 */
#include "ClanOptions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cstdint>

namespace bosstimer {

namespace {

constexpr int PlainPort = 1883;
constexpr int TlsPort = 8883;

}  // namespace

std::optional<TBrokerAddress> ParseBrokerAddress(const QString& text, QString* error) {
    // Returning nullopt lets each check below refuse in one statement; a caller that doesn't need
    // the reason passes a null error.
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return std::nullopt;
    };
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return fail(
            QCoreApplication::translate("bosstimer::ClanOptions",
                                        "адрес брокера должен быть вида mqtt://хост:порт или "
                                        "mqtts://хост:порт"));
    TBrokerAddress address;
    if (url.scheme() == QLatin1StringView("mqtt")) {
        address.Tls = false;
    } else if (url.scheme() == QLatin1StringView("mqtts")) {
        address.Tls = true;
    } else {
        return fail(QCoreApplication::translate(
                        "bosstimer::ClanOptions",
                        "адрес брокера начинается с mqtt:// или mqtts://, а не «%1»")
                        .arg(url.scheme()));
    }
    if (!url.userInfo().isEmpty() || (!url.path().isEmpty() && url.path() != u'/') ||
        url.hasQuery() || url.hasFragment())
        return fail(QCoreApplication::translate(
            "bosstimer::ClanOptions", "в адресе брокера лишнее: нужны только хост и порт"));
    address.Host = url.host();
    address.Port = url.port(address.Tls ? TlsPort : PlainPort);
    // Only an explicit port 0 ends here, since a missing port has already been replaced by the
    // scheme's default.
    if (address.Port <= 0)
        return fail(QCoreApplication::translate("bosstimer::ClanOptions", "неверный порт брокера"));
    return address;
}

int RetryPauseMs(int tries, int firstMs, int maxMs) {
    // 64 bits keep the last doubling from overflowing when maxMs is near the top of int.
    std::int64_t pause = firstMs;
    // With 1000 and 60000, try 1 waits 1000, try 3 waits 4000, and try 7 reaches 64000, which the
    // line below cuts to 60000.
    for (int i = 1; i < tries && pause < maxMs; ++i) pause *= 2;
    return static_cast<int>(std::min<std::int64_t>(pause, maxMs));
}

bool SameRoom(const QString& brokerA, const QString& roomA, const QString& authorA,
              const QString& brokerB, const QString& roomB, const QString& authorB) {
    if (roomA != roomB || authorA != authorB) return false;
    const auto a = ParseBrokerAddress(brokerA, nullptr);
    const auto b = ParseBrokerAddress(brokerB, nullptr);
    // An address that does not parse has no meaning to compare, so only identical text counts as
    // the same broker.
    if (!a || !b) return brokerA == brokerB;
    return a->Tls == b->Tls && a->Port == b->Port &&
           a->Host.compare(b->Host, Qt::CaseInsensitive) == 0;
}

QString CheckClanOptions(const TClanOptions& options) {
    QString error;
    // StartClanProbe dereferences its parsed address unchecked, relying on this test having passed
    // first.
    if (!ParseBrokerAddress(options.Broker, &error)) return error;
    if (!IsPlainName(options.Room))
        return QCoreApplication::translate(
                   "bosstimer::ClanOptions",
                   "название комнаты: от 1 до %1 знаков, одна строка без пробелов "
                   "по краям")
            .arg(MaxNameChars);
    // An empty user name is allowed because Author() then falls back to the player's name.
    if (!options.User.isEmpty() && !IsPlainName(options.User))
        return QCoreApplication::translate(
                   "bosstimer::ClanOptions",
                   "имя пользователя: от 1 до %1 знаков, одна строка без пробелов по краям")
            .arg(MaxNameChars);
    if (!IsPlainName(options.Player))
        return QCoreApplication::translate(
                   "bosstimer::ClanOptions",
                   "имя игрока: от 1 до %1 знаков, одна строка без пробелов по краям")
            .arg(MaxNameChars);
    if (!options.CaFile.isEmpty() && !QFileInfo(options.CaFile).isReadable())
        return QCoreApplication::translate("bosstimer::ClanOptions",
                                           "файл центра сертификации не читается: %1")
            .arg(options.CaFile);
    return {};
}

}  // namespace bosstimer
