<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru">
<context>
    <name>CommandLine</name>
    <message>
        <source>Таймеры появления боссов: по строке на босса, лампа и звук за две минуты до появления.</source>
        <translation>Boss respawn timers: a row per boss, a lamp and a sound two minutes before a boss appears.</translation>
    </message>
    <message>
        <source>Файл настроек FILE вместо обычного; файл состояния лежит рядом с ним.</source>
        <translation>Use the settings file FILE instead of the usual one; the state file is kept beside it.</translation>
    </message>
    <message>
        <source>Лишний аргумент: %1</source>
        <translation>Unexpected argument: %1</translation>
    </message>
    <message>
        <source>После --settings нужно имя файла.</source>
        <translation>--settings needs a file name.</translation>
    </message>
</context>
<context>
    <name>FileLocations</name>
    <message>
        <source>Не удалось создать папку настроек %1.</source>
        <translation>Could not create the settings folder %1.</translation>
    </message>
    <message>
        <source>Не удалось скопировать пример настроек %1 в %2: %3</source>
        <translation>Could not copy the example settings %1 to %2: %3</translation>
    </message>
</context>
<context>
    <name>ModuleLoader</name>
    <message>
        <source>модуль %1 не загрузился: %2</source>
        <translation>module %1 did not load: %2</translation>
    </message>
    <message>
        <source>модуль %1 не найден (искали: %2)</source>
        <translation>module %1 not found (looked in: %2)</translation>
    </message>
</context>
<context>
    <name>bosstimer::TBossList</name>
    <message>
        <source>%1: список боссов не записан: %2; файл не изменён</source>
        <translation>%1: the boss list was not written: %2; the file is unchanged</translation>
    </message>
    <message>
        <source>вкладка не найдена в файле</source>
        <translation>the tab is not in the file</translation>
    </message>
    <message>
        <source>название вкладки не может быть записано</source>
        <translation>the tab name cannot be written</translation>
    </message>
    <message>
        <source>босс не найден в файле</source>
        <translation>the boss is not in the file</translation>
    </message>
    <message>
        <source>имя босса не может быть записано</source>
        <translation>the boss name cannot be written</translation>
    </message>
    <message>
        <source>время вне допустимых пределов</source>
        <translation>a time is out of range</translation>
    </message>
    <message>
        <source>слишком много вкладок или боссов</source>
        <translation>too many tabs or bosses</translation>
    </message>
    <message>
        <source>разметку файла не удалось разобрать</source>
        <translation>the file&apos;s markup could not be parsed</translation>
    </message>
    <message>
        <source>записанный файл не читается</source>
        <translation>the written file cannot be read</translation>
    </message>
    <message>
        <source>записанный файл читается не так, как изменён</source>
        <translation>the written file does not read back as it was changed</translation>
    </message>
    <message>
        <source>изменилось бы что-то кроме списка боссов</source>
        <translation>something other than the boss list would change</translation>
    </message>
</context>
<context>
    <name>bosstimer::TSettingsDocument</name>
    <message>
        <source>%1: время предупреждения должно быть от 0 до %2 секунд</source>
        <translation>%1: the warning time must be from 0 to %2 seconds</translation>
    </message>
</context>
<context>
    <name>bosstimer::TSpokenAlarm</name>
    <message>
        <source>окно открывается</source>
        <translation>window opens</translation>
    </message>
    <message numerus="yes">
        <source>окно открывается через %n секунд</source>
        <translation>
            <numerusform>window opens in %n second</numerusform>
            <numerusform>window opens in %n seconds</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>окно открывается через %n минут</source>
        <translation>
            <numerusform>window opens in %n minute</numerusform>
            <numerusform>window opens in %n minutes</numerusform>
        </translation>
    </message>
    <message>
        <source>сейчас</source>
        <translation>now</translation>
    </message>
    <message numerus="yes">
        <source>через %n секунд</source>
        <translation>
            <numerusform>in %n second</numerusform>
            <numerusform>in %n seconds</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>через %n минут</source>
        <translation>
            <numerusform>in %n minute</numerusform>
            <numerusform>in %n minutes</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 и %2</source>
        <comment>names said together: all but the last, and the last</comment>
        <translation>%1 and %2</translation>
    </message>
    <message>
        <source>%1 — %2</source>
        <comment>a boss&apos;s name, and when it appears</comment>
        <translation>%1 — %2</translation>
    </message>
    <message>
        <source>ru</source>
        <comment>the language code of the voice that says the alarms: this translation&apos;s</comment>
        <translation>en</translation>
    </message>
    <message>
        <source>Голос недоступен: %1</source>
        <translation>Voice unavailable: %1</translation>
    </message>
</context>
</TS>
