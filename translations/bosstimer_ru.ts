<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="ru">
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
