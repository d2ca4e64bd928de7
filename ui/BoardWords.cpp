#include "BoardWords.h"

#include <QCoreApplication>

#include "BoardText.h"

namespace bosstimer {

namespace {

// The source texts model/BoardText asks for, listed here so that lupdate finds them: the
// model holds no Qt. Each must be the model's text to the letter.
[[maybe_unused]] const char* const BoardSources[] = {
    //: Time left to an appearance or a window's opening: %1 is h:mm:ss
    QT_TRANSLATE_NOOP("bosstimer::BoardText", "через %1"),
    //: Time left until an open respawn window closes: %1 is h:mm:ss
    QT_TRANSLATE_NOOP("bosstimer::BoardText", "ещё %1"),
    //: Part of a warning time such as "1 ч 5 мин": hours
    QT_TRANSLATE_N_NOOP("bosstimer::BoardText", "%n ч"),
    //: Part of a warning time such as "1 мин 30 с": minutes
    QT_TRANSLATE_N_NOOP("bosstimer::BoardText", "%n мин"),
    //: Part of a warning time such as "1 мин 30 с": seconds
    QT_TRANSLATE_N_NOOP("bosstimer::BoardText", "%n с"),
    //: A row's tooltip: the page (tab) the boss is on
    QT_TRANSLATE_NOOP("bosstimer::BoardText", "Страница: %1"),
    //: A row's tooltip: the boss's map coordinates
    QT_TRANSLATE_NOOP("bosstimer::BoardText", "x %1, y %2"),
    //: A row's tooltip: an open respawn window and the time it closes
    QT_TRANSLATE_NOOP("bosstimer::BoardText", "окно открыто до %1"),
    //: A row's tooltip: the respawn window waited for, "hh:mm:ss–hh:mm:ss"
    QT_TRANSLATE_NOOP("bosstimer::BoardText", "окно %1"),
    //: A row's first time cell while its respawn window is open (as narrow as a time)
    QT_TRANSLATE_NOOP("bosstimer::BoardText", "открыто"),
    //: A row's second time cell: the close of the respawn window (as narrow as a time)
    QT_TRANSLATE_NOOP("bosstimer::BoardText", "–%1"),
    //: What comes next: an open respawn window and the time it closes
    QT_TRANSLATE_NOOP("bosstimer::BoardText", "открыто до %1"),
    //: An alert's title: %1 is the boss, %2 the warning time ("2 мин")
    QT_TRANSLATE_NOOP("bosstimer::BoardText", "%1 через %2"),
};

}  // namespace

std::string BoardWord(const char* context, const char* source, int n) {
    return QCoreApplication::translate(context, source, nullptr, n).toStdString();
}

void InstallBoardWords() {
    SetBoardTranslate(&BoardWord);
}

}  // namespace bosstimer
