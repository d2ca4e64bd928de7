/*
 * Words the room's state for the player in two layers. ClanStatusText picks the sentence for the
 * state and fits into it the reason that ClanProblemText gives, which in turn leaves a broker's
 * numeric refusal to RefusalText. Nothing is kept between calls. These are free functions without
 * a tr() of their own, so each lookup names the same translation context, "bosstimer::ClanStatus".
 */
#include "ClanStatus.h"

#include <QCoreApplication>

namespace bosstimer {

namespace {

// Codes 4 and 5 share one text. A code without a case is shown as its number, so 7 gives "брокер
// отказал (код 7)".
QString RefusalText(int code) {
    switch (code) {
        case 1:
            return QCoreApplication::translate("bosstimer::ClanStatus",
                                               "брокер не знает этой версии протокола");
        case 2:
            return QCoreApplication::translate("bosstimer::ClanStatus",
                                               "брокер отверг имя клиента");
        case 3:
            return QCoreApplication::translate("bosstimer::ClanStatus",
                                               "брокер сейчас не принимает");
        case 4:
        case 5:
            return QCoreApplication::translate("bosstimer::ClanStatus",
                                               "брокер не принял пользователя или пароль");
        default:
            return QCoreApplication::translate("bosstimer::ClanStatus", "брокер отказал (код %1)")
                .arg(code);
    }
}

}  // namespace

// The result is a fragment without a capital or full stop, because ClanStatusText sets it after a
// colon or in brackets. What Detail holds depends on the reason: the whole text for BadOptions,
// the room for RoomRefused, the broker's address for HostNotFound.
QString ClanProblemText(const TClanProblem& problem) {
    switch (problem.Reason) {
        case TClanReason::None:
            return {};
        case TClanReason::Left:
            return QCoreApplication::translate("bosstimer::ClanStatus", "вне комнаты");
        case TClanReason::BadOptions:
            return problem.Detail;
        case TClanReason::NoMemory:
            return QCoreApplication::translate("bosstimer::ClanStatus", "не хватило памяти");
        case TClanReason::TlsSetup:
            return QCoreApplication::translate("bosstimer::ClanStatus", "TLS не настроить: %1")
                .arg(problem.Detail);
        case TClanReason::RoomRefused:
            return QCoreApplication::translate("bosstimer::ClanStatus",
                                               "брокер не пускает в комнату «%1»")
                .arg(problem.Detail);
        case TClanReason::BrokerRefused:
            return RefusalText(problem.Code);
        case TClanReason::TlsFailed:
            // An empty Detail is replaced by "проверка сертификата", so the text does not end at
            // the colon.
            return QCoreApplication::translate("bosstimer::ClanStatus", "ошибка TLS: %1")
                .arg(problem.Detail.isEmpty() ? QCoreApplication::translate("bosstimer::ClanStatus",
                                                                            "проверка сертификата")
                                              : problem.Detail);
        case TClanReason::HostNotFound:
            return QCoreApplication::translate("bosstimer::ClanStatus",
                                               "адрес брокера %1 не найден")
                .arg(problem.Detail);
        case TClanReason::NoConnection:
            return QCoreApplication::translate("bosstimer::ClanStatus", "нет связи с брокером: %1")
                .arg(problem.Detail);
        case TClanReason::ConnectionLost:
            return QCoreApplication::translate("bosstimer::ClanStatus",
                                               "связь с брокером потеряна");
    }
    // Reached only by a value without a case above. The switch has no default, which lets a
    // compiler warn when a new reason is not handled; such a reason would read as no problem.
    return {};
}

QString ClanStatusText(TClanState state, const TClanProblem& problem, const QString& room) {
    const QString why = ClanProblemText(problem);
    switch (state) {
        // A problem still held from an earlier attempt is not shown once the member is connected.
        case TClanState::Connected:
            return QCoreApplication::translate("bosstimer::ClanStatus", "в комнате «%1»").arg(room);
        case TClanState::Connecting:
            // After a ConnectionLost this gives "подключение… (в прошлый раз: связь с брокером
            // потеряна)".
            return why.isEmpty()
                       ? QCoreApplication::translate("bosstimer::ClanStatus", "подключение…")
                       : QCoreApplication::translate("bosstimer::ClanStatus",
                                                     "подключение… (в прошлый раз: %1)")
                             .arg(why);
        case TClanState::Offline:
            break;
    }
    return QCoreApplication::translate("bosstimer::ClanStatus", "не в сети: %1").arg(why);
}

}  // namespace bosstimer
