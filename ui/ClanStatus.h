#pragma once
// The room's status in words, for the bottom panel: the client says what happened (a state and
// a reason code), the window says it to the player.

#include <QString>

#include "ClanOptions.h"

namespace bosstimer {

// Why the member is not in the room ("брокер не принял пользователя или пароль", …); empty
// for no problem.
QString ClanProblemText(const TClanProblem& problem);
// "в комнате «…»", "подключение…", "подключение… (в прошлый раз: …)", "не в сети: …"
QString ClanStatusText(TClanState state, const TClanProblem& problem, const QString& room);

}  // namespace bosstimer
