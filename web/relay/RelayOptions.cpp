/*
 * Turns the relay's command line into a TRelayCommandLine: the options to run with, or a text to
 * print and an exit status. The parser is told the options first, with the untouched defaults
 * quoted in their help texts; then the arguments are parsed, and the values are checked and stored
 * one after another. Later checks read what earlier ones stored, so their order matters: the CA
 * file needs the broker's scheme, and the rule on plain text needs the listening address, the
 * certificate and --plain. Only the first error is kept, and it turns the whole result into a
 * refusal.
 */
#include "RelayOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QUrl>

namespace bosstimer {

namespace {

QString BrokerText(const TRelayOptions& o) {
    return (o.BrokerTls ? QStringLiteral("mqtts://") : QStringLiteral("mqtt://")) + o.BrokerHost +
           u':' + QString::number(o.BrokerPort);
}

// "ADDRESS:PORT": an IP address ("[…]" around IPv6), "*" for every address, or localhost.
bool ParseListen(const QString& text, QHostAddress& address, quint16& port) {
    // The last colon is the one before the port, since an IPv6 address has colons of its own:
    // "[::1]:8080" splits into "[::1]" and "8080". A result of -1 (no colon) or 0 (no host before
    // it) is refused.
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0) return false;
    QString host = text.left(colon);
    bool ok = false;
    // toUInt reports an empty or non-numeric port through ok. The range is checked on the wider
    // uint, before the cast to quint16, because 65537 would otherwise wrap round to port 1.
    const uint number = text.mid(colon + 1).toUInt(&ok);
    if (!ok || number == 0 || number > 65535) return false;
    // Written before the host is checked, so on a false return port, and perhaps address, may
    // already be changed. The caller must not use them then.
    port = static_cast<quint16>(number);
    if (host == QLatin1StringView("*")) {
        address = QHostAddress::Any;
        return true;
    }
    if (host.compare(QLatin1StringView("localhost"), Qt::CaseInsensitive) == 0) {
        // IPv4 loopback, 127.0.0.1. To listen on the IPv6 one, "[::1]" has to be given.
        address = QHostAddress::LocalHost;
        return true;
    }
    if (host.startsWith(u'[') && host.endsWith(u']')) {
        host = host.mid(1, host.size() - 2);
        return address.setAddress(host) && address.protocol() == QAbstractSocket::IPv6Protocol;
    }
    // An IPv6 address without brackets is refused, as its end and the port could not be told
    // apart: "::1:8080" gives the host "::1", which is valid but not IPv4. Names other than
    // localhost fail too, because setAddress takes only numeric addresses and looks nothing up.
    return address.setAddress(host) && address.protocol() == QAbstractSocket::IPv4Protocol;
}

}  // namespace

QString AddressText(const QHostAddress& address, quint16 port) {
    QString host;
    if (address == QHostAddress::Any) {
        host = QStringLiteral("*");
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        host = mapped ? QHostAddress(v4).toString() : u'[' + address.toString() + u']';
    } else {
        host = address.toString();
    }
    return host + u':' + QString::number(port);
}

TRelayCommandLine ParseRelayCommandLine(const QStringList& arguments, const QString& defaultRoot) {
    TRelayCommandLine line;
    // A reference into the result: whatever is stored in o below is what the caller receives.
    // Until the checks after parse() it holds the defaults, which the help texts quote, so nothing
    // may change it before the options are declared.
    TRelayOptions& o = line.Options;
    o.Root = defaultRoot;

    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "RelayCommandLine",
        "Страница клановой комнаты и мост WebSocket к брокеру MQTT: отдаёт файлы страницы и "
        "передаёт байты каждого WebSocket на /mqtt брокеру без изменений, так что пароли, "
        "список доступа и TLS остаются делом брокера."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // Declares an option and returns it, so that isSet() and value() below can be asked with the
    // same object instead of a repeated name. A null value makes it a flag without an argument, as
    // for --plain.
    auto option = [&parser](const char* name, const QString& description, const char* value) {
        QCommandLineOption added(QString::fromLatin1(name), description,
                                 value ? QString::fromLatin1(value) : QString());
        parser.addOption(added);
        return added;
    };
    const QCommandLineOption listen =
        option("listen",
               QCoreApplication::translate(
                   "RelayCommandLine",
                   "Где ждать браузеры: ADDRESS:PORT, где ADDRESS — IP-адрес ([::1] для IPv6), * "
                   "для всех адресов или localhost (по умолчанию %1).")
                   .arg(AddressText(o.ListenAddress, o.ListenPort)),
               "ADDRESS:PORT");
    const QCommandLineOption broker =
        option("broker",
               QCoreApplication::translate(
                   "RelayCommandLine",
                   "Брокер MQTT: mqtt://HOST:PORT, или mqtts://HOST:PORT через TLS (по умолчанию "
                   "%1).")
                   .arg(BrokerText(o)),
               "URL");
    const QCommandLineOption brokerCa =
        option("broker-ca",
               QCoreApplication::translate(
                   "RelayCommandLine",
                   "Файл центров сертификации (PEM), которыми проверяется сертификат брокера при "
                   "mqtts:// (по умолчанию системные)."),
               "FILE");
    const QCommandLineOption root = option(
        "root",
        QCoreApplication::translate("RelayCommandLine", "Папка файлов страницы (по умолчанию %1).")
            .arg(defaultRoot),
        "FOLDER");
    const QCommandLineOption cert =
        option("cert",
               QCoreApplication::translate(
                   "RelayCommandLine",
                   "Сертификат (PEM, можно с цепочкой) для https и wss, тот же, что у брокера."),
               "FILE");
    const QCommandLineOption key =
        option("key",
               QCoreApplication::translate("RelayCommandLine",
                                           "Закрытый ключ сертификата (PEM, без пароля)."),
               "FILE");
    const QCommandLineOption plain =
        option("plain",
               QCoreApplication::translate(
                   "RelayCommandLine",
                   "Разрешить http и ws без шифрования на адресе, отличном от localhost "
                   "(например, за обратным прокси, который шифрует сам)."),
               nullptr);
    const QCommandLineOption maxConnections =
        option("max-connections",
               QCoreApplication::translate(
                   "RelayCommandLine",
                   "Сколько WebSocket-соединений может быть открыто сразу; следующее закрывается "
                   "с объяснением (по умолчанию %1).")
                   .arg(o.MaxConnections),
               "N");
    const QCommandLineOption maxHttp =
        option("max-http-connections",
               QCoreApplication::translate(
                   "RelayCommandLine",
                   "Сколько прочих соединений может быть открыто сразу (запросы файлов и WebSocket "
                   "до рукопожатия); сверх этого новые сразу закрываются (по умолчанию %1).")
                   .arg(o.MaxHttpConnections),
               "N");
    const QCommandLineOption maxMessage =
        option("max-message",
               QCoreApplication::translate(
                   "RelayCommandLine",
                   "Наибольшее сообщение WebSocket от участника, в байтах; за большее соединение "
                   "закрывается (по умолчанию %1).")
                   .arg(o.MaxMessage),
               "BYTES");
    const QCommandLineOption buffer =
        option("buffer",
               QCoreApplication::translate(
                   "RelayCommandLine",
                   "Сколько байт соединение держит для одной стороны, прежде чем перестать читать "
                   "другую (по умолчанию %1).")
                   .arg(o.BufferBytes),
               "BYTES");
    const QCommandLineOption idle =
        option("idle-timeout",
               QCoreApplication::translate(
                   "RelayCommandLine",
                   "Через сколько секунд без единого байта в обе стороны соединение закрывается "
                   "(по умолчанию %1).")
                   .arg(o.IdleSeconds),
               "SECONDS");
    const QCommandLineOption connectTimeout = option(
        "connect-timeout",
        QCoreApplication::translate("RelayCommandLine",
                                    "Сколько секунд ждать соединения с брокером (по умолчанию %1).")
            .arg(o.ConnectSeconds),
        "SECONDS");
    const QCommandLineOption requestTimeout =
        option("request-timeout",
               QCoreApplication::translate(
                   "RelayCommandLine",
                   "Сколько секунд ждать рукопожатия TLS и заголовка запроса; соединение для "
                   "файлов, молчащее столько же, закрывается (по умолчанию %1).")
                   .arg(o.RequestSeconds),
               "SECONDS");

    QString error;
    // Keeps the first error only. Checks go on after a failure, so a later one may fail merely
    // because an earlier value was not stored; its message is then dropped.
    auto fail = [&error](const QString& text) {
        if (error.isEmpty()) error = text;
    };
    // A whole number within [low, high].
    auto number = [&](const QCommandLineOption& which, qint64 low, qint64 high, auto& out) {
        // An option not given leaves the default in out, and the default is not checked against
        // the range.
        if (!parser.isSet(which)) return;
        bool ok = false;
        const qint64 value = parser.value(which).toLongLong(&ok);
        // ok is false for an empty value, for text that is no number and for one too large for
        // qint64, so those get the same message as a number out of range.
        if (!ok || value < low || value > high) {
            fail(QCoreApplication::translate("RelayCommandLine",
                                             "--%1: «%2» — не целое число от %3 до %4.")
                     .arg(which.names().first(), parser.value(which))
                     .arg(low)
                     .arg(high));
            return;
        }
        // out is an int or a qint64 depending on the field. The cast loses nothing as long as high
        // fits the field's type, which a new call has to respect.
        out = static_cast<std::remove_reference_t<decltype(out)>>(value);
    };

    // parse() only reports a failure, where process() would print and exit by itself. So errors,
    // help and version all go back to the caller in line.
    if (!parser.parse(arguments)) {
        fail(parser.errorText());
    } else if (!parser.positionalArguments().isEmpty()) {
        fail(QCoreApplication::translate("RelayCommandLine", "Лишний аргумент: %1")
                 .arg(parser.positionalArguments().first()));
    } else if (parser.isSet(help) || parser.isSet(version)) {
        // Returns before any value is checked: --help beside a malformed --listen still prints the
        // help with status 0. An unknown option or a stray argument is caught earlier and wins
        // over --help. With both flags set, help is printed.
        line.Done = true;
        line.Output = parser.isSet(help) ? parser.helpText()
                                         : QCoreApplication::applicationName() + u' ' +
                                               QCoreApplication::applicationVersion() + u'\n';
        return line;
    } else {
        if (parser.isSet(listen) &&
            !ParseListen(parser.value(listen), o.ListenAddress, o.ListenPort)) {
            fail(QCoreApplication::translate(
                     "RelayCommandLine",
                     "--listen: «%1» — не адрес и порт (например, *:8443, 0.0.0.0:8443, "
                     "[::1]:8080, localhost:8080).")
                     .arg(parser.value(listen)));
        }
        if (parser.isSet(broker)) {
            const QUrl url(parser.value(broker), QUrl::StrictMode);
            const QString scheme = url.scheme().toLower();
            const bool tls = scheme == QLatin1StringView("mqtts");
            // port() is -1 when the URL names none, which is allowed and gets a default below;
            // only an explicit 0 is refused here.
            if (!url.isValid() || (!tls && scheme != QLatin1StringView("mqtt")) ||
                url.host().isEmpty() || url.port() == 0) {
                fail(QCoreApplication::translate(
                         "RelayCommandLine",
                         "--broker: «%1» — не адрес брокера (mqtt://HOST:PORT или "
                         "mqtts://HOST:PORT).")
                         .arg(parser.value(broker)));
            } else if (!url.userInfo().isEmpty() || !url.path().isEmpty() || url.hasQuery() ||
                       url.hasFragment()) {
                fail(QCoreApplication::translate(
                         "RelayCommandLine",
                         "--broker: «%1» — только схема, хост и порт: имя и пароль каждый "
                         "участник даёт брокеру сам.")
                         .arg(parser.value(broker)));
            } else {
                // Stored only when the whole URL is accepted; otherwise the default broker stays.
                // Without a port, mqtts gets 8883 and mqtt 1883.
                o.BrokerTls = tls;
                o.BrokerHost = url.host();
                o.BrokerPort = static_cast<quint16>(url.port(tls ? 8883 : 1883));
            }
        }
        o.BrokerCa = parser.value(brokerCa);
        if (!o.BrokerCa.isEmpty() && !o.BrokerTls)
            fail(QCoreApplication::translate(
                "RelayCommandLine",
                "--broker-ca проверяет сертификат брокера и нужен только с mqtts://."));
        // Asked with isSet so that defaultRoot survives when the option is absent. An empty folder
        // given explicitly does replace it, and is refused next.
        if (parser.isSet(root)) o.Root = parser.value(root);
        if (o.Root.isEmpty())
            fail(QCoreApplication::translate("RelayCommandLine", "--root: нужна папка страницы."));
        o.Certificate = parser.value(cert);
        o.Key = parser.value(key);
        // True when exactly one of the two is given. Past this check, an empty Certificate means
        // an empty Key too, which the plain-text rule below relies on.
        if (o.Certificate.isEmpty() != o.Key.isEmpty())
            fail(QCoreApplication::translate(
                "RelayCommandLine",
                "--cert и --key даются вместе: сертификат и его закрытый ключ."));
        o.Plain = parser.isSet(plain);
        // The upper bounds here are all below 2^31 (the largest is 1073741824, for --buffer), so
        // the products do not overflow int and the values fit the int fields.
        number(maxConnections, 1, 1000000, o.MaxConnections);
        number(maxHttp, 1, 1000000, o.MaxHttpConnections);
        number(maxMessage, 16, 256 * 1024 * 1024, o.MaxMessage);
        number(buffer, 1024, 1024 * 1024 * 1024, o.BufferBytes);
        number(idle, 1, 7 * 24 * 3600, o.IdleSeconds);
        number(connectTimeout, 1, 3600, o.ConnectSeconds);
        number(requestTimeout, 1, 3600, o.RequestSeconds);
        if (error.isEmpty() && o.Certificate.isEmpty() && !o.Plain &&
            !o.ListenAddress.isLoopback()) {
            fail(QCoreApplication::translate(
                     "RelayCommandLine",
                     "На %1 без --cert и --key пароли участников шли бы по сети открытым "
                     "текстом: дайте сертификат и ключ (те же, что у брокера) или, если перед "
                     "программой шифрует прокси, --plain.")
                     .arg(AddressText(o.ListenAddress, o.ListenPort)));
        }
    }

    // Any failure ends here, with the message and a pointer to --help. Options may be partly
    // filled by then, so a caller has to look at Done before using them.
    if (!error.isEmpty()) {
        line.Done = true;
        line.ExitCode = 2;
        line.ToStandardError = true;
        line.Output = error + u'\n' +
                      QCoreApplication::translate("RelayCommandLine", "Все параметры: %1 --help")
                          .arg(QCoreApplication::applicationName()) +
                      u'\n';
    }
    return line;
}

}  // namespace bosstimer
