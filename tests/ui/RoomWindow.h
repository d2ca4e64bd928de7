#pragma once
// A member of a clan room as a player has one: a window on the real clock (the room dates
// actions by it) with a room of its own, joined to a test's broker.
#include <QAction>
#include <QDateTime>
#include <QMenu>
#include <QTest>
#include <memory>

#include "ClanProtocol.h"
#include "ClanRoom.h"
#include "WindowFixture.h"

namespace bosstimer::test {

// A window on the real clock (the room dates actions by it) with a room of its own.
struct Member {
    TWindowFixture window;
    std::unique_ptr<TClanRoom> room;

    Member(const QByteArray& settings) {
        window.Now = DaysFromMs(QDateTime::currentMSecsSinceEpoch());
        window.CopyAssets();
        window.WriteSettings(settings);
        window.Open();
        room = std::make_unique<TClanRoom>(window.Form->State(), window.Form.get());
        window.Form->AttachRoom(room.get());
    }
    TForm1& form() { return *window.Form; }
    // The boss's kill moment on this board; 0 while stopped, -1 for a boss it has not got.
    TDateTime kill(const char* page, const char* name, int ordinal = 0) {
        const std::int32_t i = form().BossResps.Find(TBossKey{page, name, ordinal});
        return i < 0 ? -1 : form().BossResps[i].KillTime;
    }
    void join(int port, const QString& player, const QString& room_ = QStringLiteral("raid"),
              TClanOptions options = {}) {
        if (options.Broker.isEmpty())
            options.Broker = QStringLiteral("mqtt://127.0.0.1:%1").arg(port);
        options.Room = room_;
        options.Player = player;
        room->Join(options);
    }
    void rowMenu(std::int32_t index, const char* action) {
        form().OwnTimers->ShowRowMenu(index, QPoint(10, 10));
        auto* menu = form().findChild<QMenu*>(QStringLiteral("RowMenu"));
        QVERIFY(menu);
        auto* a = menu->findChild<QAction*>(QLatin1StringView(action));
        if (!a) {
            for (QAction* each : menu->actions())
                if (each->objectName() == QLatin1StringView(action)) a = each;
        }
        QVERIFY(a);
        a->trigger();
        menu->close();
    }
};

// The same moment, to the millisecond.
inline bool Same(TDateTime a, TDateTime b) {
    return MsFromDays(a) == MsFromDays(b);
}

}  // namespace bosstimer::test
