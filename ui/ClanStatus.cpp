#include "ClanStatus.h"

namespace bosstimer {

namespace {

QString RefusalText(int code) {
    switch (code) {
        case 1:
            return QStringLiteral("брокер не знает этой версии протокола");
        case 2:
            return QStringLiteral("брокер отверг имя клиента");
        case 3:
            return QStringLiteral("брокер сейчас не принимает");
        case 4:
        case 5:
            return QStringLiteral("брокер не принял пользователя или пароль");
        default:
            return QStringLiteral("брокер отказал (код %1)").arg(code);
    }
}

}  // namespace

QString ClanProblemText(const TClanProblem& problem) {
    switch (problem.Reason) {
        case TClanReason::None:
            return {};
        case TClanReason::Left:
            return QStringLiteral("вне комнаты");
        case TClanReason::BadOptions:
            return problem.Detail;
        case TClanReason::NoMemory:
            return QStringLiteral("не хватило памяти");
        case TClanReason::TlsSetup:
            return QStringLiteral("TLS не настроить: %1").arg(problem.Detail);
        case TClanReason::RoomRefused:
            return QStringLiteral("брокер не пускает в комнату «%1»").arg(problem.Detail);
        case TClanReason::BrokerRefused:
            return RefusalText(problem.Code);
        case TClanReason::TlsFailed:
            return QStringLiteral("ошибка TLS: %1")
                .arg(problem.Detail.isEmpty() ? QStringLiteral("проверка сертификата")
                                              : problem.Detail);
        case TClanReason::HostNotFound:
            return QStringLiteral("адрес брокера %1 не найден").arg(problem.Detail);
        case TClanReason::NoConnection:
            return QStringLiteral("нет связи с брокером: %1").arg(problem.Detail);
        case TClanReason::ConnectionLost:
            return QStringLiteral("связь с брокером потеряна");
    }
    return {};
}

QString ClanStatusText(TClanState state, const TClanProblem& problem, const QString& room) {
    const QString why = ClanProblemText(problem);
    switch (state) {
        case TClanState::Connected:
            return QStringLiteral("в комнате «%1»").arg(room);
        case TClanState::Connecting:
            return why.isEmpty() ? QStringLiteral("подключение…")
                                 : QStringLiteral("подключение… (в прошлый раз: %1)").arg(why);
        case TClanState::Offline:
            break;
    }
    return QStringLiteral("не в сети: %1").arg(why);
}

}  // namespace bosstimer
