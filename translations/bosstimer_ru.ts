<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="ru">
<context>
    <name>WebPage</name>
    <message numerus="yes">
        <source>новая попытка через %n с</source>
        <translation>
            <numerusform>новая попытка через %n с</numerusform>
            <numerusform>новая попытка через %n с</numerusform>
            <numerusform>новая попытка через %n с</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>не отправлено: %n</source>
        <translation>
            <numerusform>не отправлено: %n</numerusform>
            <numerusform>не отправлено: %n</numerusform>
            <numerusform>не отправлено: %n</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>bosstimer::BoardText</name>
    <message numerus="yes">
        <source>%n ч</source>
        <extracomment>Part of a warning time such as &quot;1 ч 5 мин&quot;: hours</extracomment>
        <translation>
            <numerusform>%n ч</numerusform>
            <numerusform>%n ч</numerusform>
            <numerusform>%n ч</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n мин</source>
        <extracomment>Part of a warning time such as &quot;1 мин 30 с&quot;: minutes</extracomment>
        <translation>
            <numerusform>%n мин</numerusform>
            <numerusform>%n мин</numerusform>
            <numerusform>%n мин</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n с</source>
        <extracomment>Part of a warning time such as &quot;1 мин 30 с&quot;: seconds</extracomment>
        <translation>
            <numerusform>%n с</numerusform>
            <numerusform>%n с</numerusform>
            <numerusform>%n с</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>bosstimer::TClanRoom</name>
    <message numerus="yes">
        <source>%n мин</source>
        <translation>
            <numerusform>%n мин</numerusform>
            <numerusform>%n мин</numerusform>
            <numerusform>%n мин</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n ч</source>
        <translation>
            <numerusform>%n ч</numerusform>
            <numerusform>%n ч</numerusform>
            <numerusform>%n ч</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>В сети (%n): %1</source>
        <translation>
            <numerusform>В сети (%n): %1</numerusform>
            <numerusform>В сети (%n): %1</numerusform>
            <numerusform>В сети (%n): %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Отброшено неверных сообщений: %n</source>
        <translation>
            <numerusform>Отброшено неверных сообщений: %n</numerusform>
            <numerusform>Отброшено неверных сообщений: %n</numerusform>
            <numerusform>Отброшено неверных сообщений: %n</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>bosstimer::TOwnTimers</name>
    <message numerus="yes">
        <source>Убит %n мин назад</source>
        <translation>
            <numerusform>Убит %n мин назад</numerusform>
            <numerusform>Убит %n мин назад</numerusform>
            <numerusform>Убит %n мин назад</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>bosstimer::TSpokenAlarm</name>
    <message numerus="yes">
        <source>окно открывается через %n секунд</source>
        <translation>
            <numerusform>окно открывается через %n секунду</numerusform>
            <numerusform>окно открывается через %n секунды</numerusform>
            <numerusform>окно открывается через %n секунд</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>окно открывается через %n минут</source>
        <translation>
            <numerusform>окно открывается через %n минуту</numerusform>
            <numerusform>окно открывается через %n минуты</numerusform>
            <numerusform>окно открывается через %n минут</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>через %n секунд</source>
        <translation>
            <numerusform>через %n секунду</numerusform>
            <numerusform>через %n секунды</numerusform>
            <numerusform>через %n секунд</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>через %n минут</source>
        <translation>
            <numerusform>через %n минуту</numerusform>
            <numerusform>через %n минуты</numerusform>
            <numerusform>через %n минут</numerusform>
        </translation>
    </message>
</context>
</TS>
