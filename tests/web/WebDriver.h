#pragma once
// A real browser for the page's tests: Debian's chromium, headless, driven by Debian's
// chromedriver over the W3C WebDriver protocol (JSON over HTTP, spoken here with
// QNetworkAccessManager). Each call waits for its answer with the event loop running, so that
// whatever else the test runs in its thread (a room member, say) goes on meanwhile.
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace bosstimer::test {

// Where Debian puts the browser and its driver; empty when they are not installed.
inline QString ChromiumBinary() {
    return QStandardPaths::findExecutable(QStringLiteral("chromium"));
}
inline QString ChromedriverBinary() {
    return QStandardPaths::findExecutable(QStringLiteral("chromedriver"));
}

class TWebDriver {
public:
    ~TWebDriver() { Quit(); }

    // Starts chromedriver and one headless browser with a fresh profile, its languages and its
    // time zone as given; false (with the reason in Error) when either does not start.
    bool Start(const QString& languages, const QString& timeZone) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        FPort = probe.serverPort();
        probe.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), timeZone);
        FDriver.setProcessEnvironment(env);
        FDriver.setProcessChannelMode(QProcess::MergedChannels);
        FDriver.start(ChromedriverBinary(), {QStringLiteral("--port=%1").arg(FPort)});
        if (!FDriver.waitForStarted(10000))
            return Fail(QStringLiteral("chromedriver does not start"));
        if (!QTest::qWaitFor([this] { return Call("GET", QStringLiteral("/status")).Ok; }, 20000))
            return Fail(QStringLiteral("chromedriver does not answer: ") +
                        QString::fromLocal8Bit(FDriver.readAll()));
        const QJsonArray arguments{
            QStringLiteral("--headless=new"),
            QStringLiteral("--no-sandbox"),
            QStringLiteral("--disable-gpu"),
            QStringLiteral("--disable-background-networking"),
            QStringLiteral("--disable-component-update"),
            QStringLiteral("--no-first-run"),
            QStringLiteral("--disable-sync"),
            QStringLiteral("--disable-features=Translate,MediaRouter,OptimizationHints"),
            QStringLiteral("--autoplay-policy=no-user-gesture-required"),
            QStringLiteral("--user-data-dir=") + FProfile.path(),
            QStringLiteral("--window-size=1280,800"),
            QStringLiteral("--lang=") + languages.section(u',', 0, 0),
        };
        const QJsonObject chrome{
            {QStringLiteral("binary"), ChromiumBinary()},
            {QStringLiteral("args"), arguments},
            {QStringLiteral("prefs"),
             QJsonObject{{QStringLiteral("intl.accept_languages"), languages}}},
        };
        const QJsonObject always{
            {QStringLiteral("browserName"), QStringLiteral("chrome")},
            {QStringLiteral("goog:chromeOptions"), chrome},
            {QStringLiteral("goog:loggingPrefs"),
             QJsonObject{{QStringLiteral("browser"), QStringLiteral("ALL")},
                         {QStringLiteral("performance"), QStringLiteral("ALL")}}},
        };
        const TAnswer session =
            Call("POST", QStringLiteral("/session"),
                 QJsonObject{{QStringLiteral("capabilities"),
                              QJsonObject{{QStringLiteral("alwaysMatch"), always}}}},
                 60000);
        FSession = session.Value.toObject().value(QStringLiteral("sessionId")).toString();
        if (FSession.isEmpty()) return Fail(QStringLiteral("no browser session: ") + session.Text);
        return true;
    }

    void Quit() {
        if (!FSession.isEmpty()) Call("DELETE", Session());
        FSession.clear();
        if (FDriver.state() != QProcess::NotRunning) {
            FDriver.terminate();
            if (!FDriver.waitForFinished(5000)) FDriver.kill();
            FDriver.waitForFinished(5000);
        }
    }

    QString Error;

    struct TAnswer {
        bool Ok = false;
        QJsonValue Value;
        QString Text;  // the error's message, or the raw answer
    };

    TAnswer Go(const QString& url) {
        return Call("POST", Session() + QStringLiteral("/url"),
                    QJsonObject{{QStringLiteral("url"), url}}, 60000);
    }

    // Runs a script in the page (its body, with arguments[0…]) and returns what it returns.
    QJsonValue Script(const QString& body, const QJsonArray& args = {}) {
        const TAnswer answer =
            Call("POST", Session() + QStringLiteral("/execute/sync"),
                 QJsonObject{{QStringLiteral("script"), body}, {QStringLiteral("args"), args}});
        if (!answer.Ok) qWarning().noquote() << "script failed:" << answer.Text << body.left(200);
        return answer.Value;
    }

    // The element a CSS selector names (its WebDriver reference), or empty.
    QString Find(const QString& css) {
        const TAnswer answer =
            Call("POST", Session() + QStringLiteral("/element"),
                 QJsonObject{{QStringLiteral("using"), QStringLiteral("css selector")},
                             {QStringLiteral("value"), css}});
        const QJsonObject ref = answer.Value.toObject();
        return ref.isEmpty() ? QString() : ref.begin().value().toString();
    }

    // A click as a person's: the browser scrolls the element into view and clicks its middle.
    bool Click(const QString& css) {
        const QString element = Find(css);
        return !element.isEmpty() &&
               Call("POST", Session() + QStringLiteral("/element/%1/click").arg(element),
                    QJsonObject{})
                   .Ok;
    }

    bool Type(const QString& css, const QString& text) {
        const QString element = Find(css);
        if (element.isEmpty()) return false;
        Call("POST", Session() + QStringLiteral("/element/%1/clear").arg(element), QJsonObject{});
        return Call("POST", Session() + QStringLiteral("/element/%1/value").arg(element),
                    QJsonObject{{QStringLiteral("text"), text}})
            .Ok;
    }

    // Keys pressed and released in order on whatever has the focus, as a keyboard would send
    // them; a modifier ("\uE008" Shift, "\uE009" Control) is held while the keys after it in
    // the same chord are pressed. chords: each a list of keys pressed together.
    bool Keys(const QList<QStringList>& chords) {
        QJsonArray actions;
        for (const QStringList& chord : chords) {
            for (const QString& key : chord)
                actions.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("keyDown")},
                                           {QStringLiteral("value"), key}});
            for (auto it = chord.rbegin(); it != chord.rend(); ++it)
                actions.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("keyUp")},
                                           {QStringLiteral("value"), *it}});
        }
        const QJsonObject source{{QStringLiteral("type"), QStringLiteral("key")},
                                 {QStringLiteral("id"), QStringLiteral("keyboard")},
                                 {QStringLiteral("actions"), actions}};
        const bool ok = Call("POST", Session() + QStringLiteral("/actions"),
                             QJsonObject{{QStringLiteral("actions"), QJsonArray{source}}})
                            .Ok;
        Call("DELETE", Session() + QStringLiteral("/actions"));
        return ok;
    }

    // The page's viewport set to width × height CSS pixels (the window around it as needed).
    bool Viewport(int width, int height) {
        const QJsonObject params{{QStringLiteral("width"), width},
                                 {QStringLiteral("height"), height},
                                 {QStringLiteral("deviceScaleFactor"), 1},
                                 {QStringLiteral("mobile"), width < 600}};
        return Call("POST", Session() + QStringLiteral("/goog/cdp/execute"),
                    QJsonObject{{QStringLiteral("cmd"),
                                 QStringLiteral("Emulation.setDeviceMetricsOverride")},
                                {QStringLiteral("params"), params}})
            .Ok;
    }

    // The current tab's handle; a new tab's (not switched to); switching to a tab.
    QString Tab() { return Call("GET", Session() + QStringLiteral("/window")).Value.toString(); }
    QString NewTab() {
        return Call("POST", Session() + QStringLiteral("/window/new"),
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("tab")}})
            .Value.toObject()
            .value(QStringLiteral("handle"))
            .toString();
    }
    bool SwitchTo(const QString& handle) {
        return Call("POST", Session() + QStringLiteral("/window"),
                    QJsonObject{{QStringLiteral("handle"), handle}})
            .Ok;
    }

    QByteArray Screenshot() {
        return QByteArray::fromBase64(
            Call("GET", Session() + QStringLiteral("/screenshot")).Value.toString().toLatin1());
    }

    // The entries of one of the browser's logs ("browser", "performance") since the last read.
    QJsonArray Log(const QString& type) {
        return Call("POST", Session() + QStringLiteral("/se/log"),
                    QJsonObject{{QStringLiteral("type"), type}})
            .Value.toArray();
    }

private:
    bool Fail(const QString& why) {
        Error = why;
        return false;
    }

    QString Session() const { return QStringLiteral("/session/") + FSession; }

    TAnswer Call(const char* method, const QString& path, const QJsonObject& body = {},
                 int timeout = 30000) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        const QByteArray data = QByteArray(method) == "POST"
                                    ? QJsonDocument(body).toJson(QJsonDocument::Compact)
                                    : QByteArray();
        QNetworkReply* reply = FNetwork.sendCustomRequest(request, method, data);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
        loop.exec();
        TAnswer answer;
        if (!reply->isFinished()) {
            reply->abort();
            answer.Text = QStringLiteral("no answer from chromedriver within %1 ms").arg(timeout);
        } else {
            const QByteArray bytes = reply->readAll();
            const QJsonValue value =
                QJsonDocument::fromJson(bytes).object().value(QStringLiteral("value"));
            answer.Value = value;
            answer.Ok = reply->error() == QNetworkReply::NoError;
            answer.Text = answer.Ok ? QString::fromUtf8(bytes.left(300))
                                    : value.toObject().value(QStringLiteral("message")).toString();
        }
        reply->deleteLater();
        return answer;
    }

    QProcess FDriver;
    QTemporaryDir FProfile;
    QNetworkAccessManager FNetwork;
    quint16 FPort = 0;
    QString FSession;
};

}  // namespace bosstimer::test
