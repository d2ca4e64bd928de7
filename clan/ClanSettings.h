#pragma once
// What the program remembers of the room between runs (the state file's "clan" key), and the
// texts it shows about the room's events. The password is never among what is remembered.

#include <QJsonObject>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "ClanOptions.h"

namespace bosstimer {

// Own actions that had not reached another room when the player went to this one: they wait
// for the player's next visit there.
struct TRoomPending {
    QString Broker;
    QString Room;
    QString Author;
    std::vector<std::pair<TClanKey, TClanEvent>> Pending;
};

struct TClanSettings {
    TClanOptions Options;     // Password always empty; Pending: own actions not yet in the room
    bool Joined = false;      // in the room when the program last ended
    bool FollowList = false;  // takes each newer room's boss list into the settings file
    std::vector<TRoomPending> Elsewhere;
};

QJsonObject ClanSettingsToJson(const TClanSettings& settings);
// The settings a "clan" value holds; nothing (and the reason in error) when it holds none.
std::optional<TClanSettings> ClanSettingsFromJson(const QJsonValue& value, QString* error);

// The row tooltip's line about the room's last word on a boss: who (the broker's user name)
// did what and when; the event's moments already turned into this member's clock.
QString KillNote(const TClanEvent& event);

}  // namespace bosstimer
