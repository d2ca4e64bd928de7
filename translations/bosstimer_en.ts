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
    <name>RelayCommandLine</name>
    <message>
        <source>Страница клановой комнаты и мост WebSocket к брокеру MQTT: отдаёт файлы страницы и передаёт байты каждого WebSocket на /mqtt брокеру без изменений, так что пароли, список доступа и TLS остаются делом брокера.</source>
        <translation>The clan room&apos;s page and a WebSocket bridge to the MQTT broker: serves the page&apos;s files and passes the bytes of every WebSocket on /mqtt to the broker unchanged, so that passwords, the access list and TLS stay the broker&apos;s.</translation>
    </message>
    <message>
        <source>Где ждать браузеры: ADDRESS:PORT, где ADDRESS — IP-адрес ([::1] для IPv6), * для всех адресов или localhost (по умолчанию %1).</source>
        <translation>Where browsers connect: ADDRESS:PORT, where ADDRESS is an IP address ([::1] for IPv6), * for every address, or localhost (default %1).</translation>
    </message>
    <message>
        <source>Брокер MQTT: mqtt://HOST:PORT, или mqtts://HOST:PORT через TLS (по умолчанию %1).</source>
        <translation>The MQTT broker: mqtt://HOST:PORT, or mqtts://HOST:PORT over TLS (default %1).</translation>
    </message>
    <message>
        <source>Файл центров сертификации (PEM), которыми проверяется сертификат брокера при mqtts:// (по умолчанию системные).</source>
        <translation>A file of certificate authorities (PEM) that the broker&apos;s certificate is checked against with mqtts:// (default: the system&apos;s).</translation>
    </message>
    <message>
        <source>Папка файлов страницы (по умолчанию %1).</source>
        <translation>The folder of the page&apos;s files (default %1).</translation>
    </message>
    <message>
        <source>Сертификат (PEM, можно с цепочкой) для https и wss, тот же, что у брокера.</source>
        <translation>The certificate (PEM, its chain allowed) for https and wss: the broker&apos;s own.</translation>
    </message>
    <message>
        <source>Закрытый ключ сертификата (PEM, без пароля).</source>
        <translation>The certificate&apos;s private key (PEM, without a password).</translation>
    </message>
    <message>
        <source>Разрешить http и ws без шифрования на адресе, отличном от localhost (например, за обратным прокси, который шифрует сам).</source>
        <translation>Allow plain http and ws on an address other than localhost (behind a reverse proxy that encrypts, say).</translation>
    </message>
    <message>
        <source>Сколько WebSocket-соединений может быть открыто сразу; следующее закрывается с объяснением (по умолчанию %1).</source>
        <translation>How many WebSockets may be open at once; the next is closed with the reason (default %1).</translation>
    </message>
    <message>
        <source>Сколько прочих соединений может быть открыто сразу (запросы файлов и WebSocket до рукопожатия); сверх этого новые сразу закрываются (по умолчанию %1).</source>
        <translation>How many other connections may be open at once (requests for files, WebSockets before their handshake); beyond that a new one is closed at once (default %1).</translation>
    </message>
    <message>
        <source>Наибольшее сообщение WebSocket от участника, в байтах; за большее соединение закрывается (по умолчанию %1).</source>
        <translation>The largest WebSocket message from a member, in bytes; a larger one closes the connection (default %1).</translation>
    </message>
    <message>
        <source>Сколько байт соединение держит для одной стороны, прежде чем перестать читать другую (по умолчанию %1).</source>
        <translation>How many bytes a connection holds for one side before it stops reading the other (default %1).</translation>
    </message>
    <message>
        <source>Через сколько секунд без единого байта в обе стороны соединение закрывается (по умолчанию %1).</source>
        <translation>After how many seconds without a byte either way a connection is closed (default %1).</translation>
    </message>
    <message>
        <source>Сколько секунд ждать соединения с брокером (по умолчанию %1).</source>
        <translation>How many seconds to wait for the broker (default %1).</translation>
    </message>
    <message>
        <source>Сколько секунд ждать рукопожатия TLS и заголовка запроса; соединение для файлов, молчащее столько же, закрывается (по умолчанию %1).</source>
        <translation>How many seconds to wait for a TLS handshake and a request&apos;s head; a connection for files silent that long is closed (default %1).</translation>
    </message>
    <message>
        <source>--%1: «%2» — не целое число от %3 до %4.</source>
        <translation>--%1: “%2” is not a whole number from %3 to %4.</translation>
    </message>
    <message>
        <source>Лишний аргумент: %1</source>
        <translation>Unexpected argument: %1</translation>
    </message>
    <message>
        <source>--listen: «%1» — не адрес и порт (например, *:8443, 0.0.0.0:8443, [::1]:8080, localhost:8080).</source>
        <translation>--listen: “%1” is not an address and port (say *:8443, 0.0.0.0:8443, [::1]:8080, localhost:8080).</translation>
    </message>
    <message>
        <source>--broker: «%1» — не адрес брокера (mqtt://HOST:PORT или mqtts://HOST:PORT).</source>
        <translation>--broker: “%1” is not a broker&apos;s address (mqtt://HOST:PORT or mqtts://HOST:PORT).</translation>
    </message>
    <message>
        <source>--broker: «%1» — только схема, хост и порт: имя и пароль каждый участник даёт брокеру сам.</source>
        <translation>--broker: “%1”: only the scheme, host and port; every member gives the broker its own user name and password.</translation>
    </message>
    <message>
        <source>--broker-ca проверяет сертификат брокера и нужен только с mqtts://.</source>
        <translation>--broker-ca checks the broker&apos;s certificate and goes with mqtts:// only.</translation>
    </message>
    <message>
        <source>--root: нужна папка страницы.</source>
        <translation>--root: the page&apos;s folder is needed.</translation>
    </message>
    <message>
        <source>--cert и --key даются вместе: сертификат и его закрытый ключ.</source>
        <translation>--cert and --key go together: the certificate and its private key.</translation>
    </message>
    <message>
        <source>На %1 без --cert и --key пароли участников шли бы по сети открытым текстом: дайте сертификат и ключ (те же, что у брокера) или, если перед программой шифрует прокси, --plain.</source>
        <translation>On %1 without --cert and --key the members&apos; passwords would cross the network in clear: give the certificate and key (the broker&apos;s own) or, when a proxy in front encrypts, --plain.</translation>
    </message>
    <message>
        <source>Все параметры: %1 --help</source>
        <translation>All options: %1 --help</translation>
    </message>
</context>
<context>
    <name>RelayServer</name>
    <message>
        <source>Не удалось прочитать %1: %2</source>
        <translation>Could not read %1: %2</translation>
    </message>
    <message>
        <source>участник закрыл соединение</source>
        <translation>the member closed the connection</translation>
    </message>
    <message>
        <source>соединение с участником оборвалось (%1)</source>
        <translation>the member&apos;s connection broke (%1)</translation>
    </message>
    <message>
        <source>сообщение участника больше --max-message (%1)</source>
        <translation>the member&apos;s message is larger than --max-message (%1)</translation>
    </message>
    <message>
        <source>участник прислал текстовый кадр, а MQTT идёт в двоичных</source>
        <translation>the member sent a text frame; MQTT travels in binary ones</translation>
    </message>
    <message>
        <source>брокер закрыл соединение</source>
        <translation>the broker closed the connection</translation>
    </message>
    <message>
        <source>брокер %1 недоступен: %2</source>
        <translation>the broker %1 cannot be reached: %2</translation>
    </message>
    <message>
        <source>брокер %1 не ответил за %2 с</source>
        <translation>the broker %1 did not answer within %2 s</translation>
    </message>
    <message>
        <source>соединение с брокером оборвалось: %1</source>
        <translation>the broker&apos;s connection broke: %1</translation>
    </message>
    <message>
        <source>ни байта за %1 с</source>
        <translation>not a byte for %1 s</translation>
    </message>
    <message>
        <source>программа останавливается</source>
        <translation>the program is stopping</translation>
    </message>
    <message>
        <source>Нет папки страницы %1 (--root).</source>
        <translation>There is no page folder %1 (--root).</translation>
    </message>
    <message>
        <source>В %1 нет сертификата в формате PEM (--cert).</source>
        <translation>%1 holds no certificate in PEM (--cert).</translation>
    </message>
    <message>
        <source>В %1 нет закрытого ключа, который можно прочесть: нужен PEM, RSA или EC, без пароля (--key).</source>
        <translation>%1 holds no private key that can be read: it takes PEM, RSA or EC, without a password (--key).</translation>
    </message>
    <message>
        <source>Сертификат %1 истёк %2: браузеры не откроют страницу, пока его не заменят.</source>
        <translation>The certificate %1 expired on %2: browsers will not open the page until it is replaced.</translation>
    </message>
    <message>
        <source>В %1 нет сертификатов центров в формате PEM (--broker-ca).</source>
        <translation>%1 holds no authorities&apos; certificates in PEM (--broker-ca).</translation>
    </message>
    <message>
        <source>Не удаётся слушать %1: %2</source>
        <translation>Cannot listen on %1: %2</translation>
    </message>
    <message>
        <source>Ждёт браузеры на %1://%2/, страница из %3, WebSocket /mqtt идут к брокеру %4</source>
        <translation>Waiting for browsers on %1://%2/, the page from %3, WebSockets on /mqtt go to the broker %4</translation>
    </message>
    <message>
        <source>%1: отказ: прочих соединений открыто столько, сколько позволяет --max-http-connections (%2)</source>
        <translation>%1: refused: as many other connections are open as --max-http-connections allows (%2)</translation>
    </message>
    <message>
        <source>%1: отказ: WebSocket без подпротокола mqtt</source>
        <translation>%1: refused: a WebSocket without the subprotocol mqtt</translation>
    </message>
    <message>
        <source>%1: отказ: WebSocket-соединений открыто столько, сколько позволяет --max-connections (%2)</source>
        <translation>%1: refused: as many WebSockets are open as --max-connections allows (%2)</translation>
    </message>
    <message>
        <source>%1: WebSocket открыт (%2 из %3)</source>
        <translation>%1: WebSocket opened (%2 of %3)</translation>
    </message>
    <message>
        <source>%1: WebSocket закрыт через %2 с: %3; байт от участника: %4, участнику: %5</source>
        <translation>%1: WebSocket closed after %2 s: %3; bytes from the member: %4, to the member: %5</translation>
    </message>
</context>
<context>
    <name>WebPage</name>
    <message>
        <source>Адрес для страницы: ws://… или wss://…/mqtt. Пусто — брокер, с которого открыта страница (%1).</source>
        <translation>The address for the page: ws://… or wss://…/mqtt. Empty: the broker the page was opened from (%1).</translation>
    </message>
    <message>
        <source>Пароль остаётся только в этой вкладке, пока она открыта.</source>
        <translation>The password stays in this tab only, while it is open.</translation>
    </message>
    <message>
        <source>Записать</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>Адрес брокера для страницы начинается с ws:// или wss://.</source>
        <translation>The broker&apos;s address for the page begins with ws:// or wss://.</translation>
    </message>
    <message>
        <source>Впишите комнату, имя пользователя и пароль.</source>
        <translation>Fill in the room, the user name and the password.</translation>
    </message>
    <message>
        <source>Библиотека MQTT страницы не загрузилась: откройте страницу заново.</source>
        <translation>The page&apos;s MQTT library did not load: open the page again.</translation>
    </message>
    <message>
        <source>действия не уходят в комнату: часы устройства неверны</source>
        <translation>actions do not reach the room: this device&apos;s clock is wrong</translation>
    </message>
    <message>
        <source>Брокер по адресу %1 не отвечает. Проверьте адрес или подождите: страница пробует снова сама, и то, что вы нажмёте, уйдёт, когда связь вернётся.</source>
        <translation>The broker at %1 does not answer. Check the address or wait: the page tries again by itself, and what you press goes out once the connection is back.</translation>
    </message>
    <message>
        <source>Не отправлено: %1 — пока не было связи, в комнате его изменили позже; оставлено как в комнате.</source>
        <translation>Not sent: %1 was changed in the room later, while there was no connection; it is left as the room has it.</translation>
    </message>
    <message>
        <source>Его отправляет в комнату программа на компьютере: «%1» в её меню.</source>
        <translation>The program on a computer sends it to the room: “%1” in its menu.</translation>
    </message>
    <message>
        <source>Действия: %1</source>
        <translation>Actions: %1</translation>
    </message>
    <message>
        <source>Этот браузер не показывает уведомления.</source>
        <translation>This browser does not show notifications.</translation>
    </message>
    <message>
        <source>Браузер не разрешает уведомления этой странице: разрешите их в настройках сайта.</source>
        <translation>The browser does not allow this page notifications: allow them in the site&apos;s settings.</translation>
    </message>
    <message>
        <source>Отменять нечего</source>
        <translation>Nothing to undo</translation>
    </message>
    <message numerus="yes">
        <source>новая попытка через %n с</source>
        <translation>
            <numerusform>trying again in %n s</numerusform>
            <numerusform>trying again in %n s</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>не отправлено: %n</source>
        <translation>
            <numerusform>not sent: %n</numerusform>
            <numerusform>not sent: %n</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>bosstimer::BoardText</name>
    <message>
        <source>через %1</source>
        <extracomment>Time left to an appearance or a window&apos;s opening: %1 is h:mm:ss</extracomment>
        <translation>in %1</translation>
    </message>
    <message>
        <source>ещё %1</source>
        <extracomment>Time left until an open respawn window closes: %1 is h:mm:ss</extracomment>
        <translation>%1 left</translation>
    </message>
    <message numerus="yes">
        <source>%n ч</source>
        <extracomment>Part of a warning time such as &quot;1 ч 5 мин&quot;: hours</extracomment>
        <translation>
            <numerusform>%n h</numerusform>
            <numerusform>%n h</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n мин</source>
        <extracomment>Part of a warning time such as &quot;1 мин 30 с&quot;: minutes</extracomment>
        <translation>
            <numerusform>%n min</numerusform>
            <numerusform>%n min</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n с</source>
        <extracomment>Part of a warning time such as &quot;1 мин 30 с&quot;: seconds</extracomment>
        <translation>
            <numerusform>%n s</numerusform>
            <numerusform>%n s</numerusform>
        </translation>
    </message>
    <message>
        <source>Страница: %1</source>
        <extracomment>A row&apos;s tooltip: the page (tab) the boss is on</extracomment>
        <translation>Page: %1</translation>
    </message>
    <message>
        <source>x %1, y %2</source>
        <extracomment>A row&apos;s tooltip: the boss&apos;s map coordinates</extracomment>
        <translation>x %1, y %2</translation>
    </message>
    <message>
        <source>окно открыто до %1</source>
        <extracomment>A row&apos;s tooltip: an open respawn window and the time it closes</extracomment>
        <translation>window open until %1</translation>
    </message>
    <message>
        <source>окно %1</source>
        <extracomment>A row&apos;s tooltip: the respawn window waited for, &quot;hh:mm:ss–hh:mm:ss&quot;</extracomment>
        <translation>window %1</translation>
    </message>
    <message>
        <source>открыто</source>
        <extracomment>A row&apos;s first time cell while its respawn window is open (as narrow as a time)</extracomment>
        <translation>open</translation>
    </message>
    <message>
        <source>открыто до %1</source>
        <extracomment>What comes next: an open respawn window and the time it closes</extracomment>
        <translation>open until %1</translation>
    </message>
    <message>
        <source>%1 через %2</source>
        <extracomment>An alert&apos;s title: %1 is the boss, %2 the warning time (&quot;2 мин&quot;)</extracomment>
        <translation>%1 in %2</translation>
    </message>
    <message>
        <source>–%1</source>
        <extracomment>A row&apos;s second time cell: the close of the respawn window (as narrow as a time)</extracomment>
        <translation>–%1</translation>
    </message>
</context>
<context>
    <name>bosstimer::ClanOptions</name>
    <message>
        <source>адрес брокера должен быть вида mqtt://хост:порт или mqtts://хост:порт</source>
        <translation>the broker address must look like mqtt://host:port or mqtts://host:port</translation>
    </message>
    <message>
        <source>адрес брокера начинается с mqtt:// или mqtts://, а не «%1»</source>
        <translation>the broker address starts with mqtt:// or mqtts://, not “%1”</translation>
    </message>
    <message>
        <source>в адресе брокера лишнее: нужны только хост и порт</source>
        <translation>the broker address has more than it needs: only the host and the port</translation>
    </message>
    <message>
        <source>неверный порт брокера</source>
        <translation>invalid broker port</translation>
    </message>
    <message>
        <source>название комнаты: от 1 до %1 знаков, одна строка без пробелов по краям</source>
        <translation>room name: 1 to %1 characters, one line without spaces at either end</translation>
    </message>
    <message>
        <source>имя пользователя: от 1 до %1 знаков, одна строка без пробелов по краям</source>
        <translation>user name: 1 to %1 characters, one line without spaces at either end</translation>
    </message>
    <message>
        <source>имя игрока: от 1 до %1 знаков, одна строка без пробелов по краям</source>
        <translation>player name: 1 to %1 characters, one line without spaces at either end</translation>
    </message>
    <message>
        <source>файл центра сертификации не читается: %1</source>
        <translation>the certificate authority file cannot be read: %1</translation>
    </message>
</context>
<context>
    <name>bosstimer::ClanSettings</name>
    <message>
        <source>«clan» должен быть объектом</source>
        <translation>“clan” must be an object</translation>
    </message>
    <message>
        <source>в «clan» значение не того типа</source>
        <translation>a value in “clan” has the wrong type</translation>
    </message>
    <message>
        <source>Комната: остановил(а) %1, %2</source>
        <translation>Room: stopped by %1, %2</translation>
    </message>
    <message>
        <source>Комната: убийство в %1 записал(а) %2, %3</source>
        <translation>Room: kill at %1 recorded by %2, %3</translation>
    </message>
</context>
<context>
    <name>bosstimer::ClanStatus</name>
    <message>
        <source>брокер не знает этой версии протокола</source>
        <translation>the broker does not know this protocol version</translation>
    </message>
    <message>
        <source>брокер отверг имя клиента</source>
        <translation>the broker rejected the client name</translation>
    </message>
    <message>
        <source>брокер сейчас не принимает</source>
        <translation>the broker is not accepting connections now</translation>
    </message>
    <message>
        <source>брокер не принял пользователя или пароль</source>
        <translation>the broker did not accept the user or password</translation>
    </message>
    <message>
        <source>брокер отказал (код %1)</source>
        <translation>the broker refused (code %1)</translation>
    </message>
    <message>
        <source>вне комнаты</source>
        <translation>not in a room</translation>
    </message>
    <message>
        <source>не хватило памяти</source>
        <translation>out of memory</translation>
    </message>
    <message>
        <source>TLS не настроить: %1</source>
        <translation>TLS cannot be set up: %1</translation>
    </message>
    <message>
        <source>брокер не пускает в комнату «%1»</source>
        <translation>the broker does not let you into room “%1”</translation>
    </message>
    <message>
        <source>ошибка TLS: %1</source>
        <translation>TLS error: %1</translation>
    </message>
    <message>
        <source>проверка сертификата</source>
        <translation>certificate check</translation>
    </message>
    <message>
        <source>адрес брокера %1 не найден</source>
        <translation>broker address %1 not found</translation>
    </message>
    <message>
        <source>нет связи с брокером: %1</source>
        <translation>no connection to the broker: %1</translation>
    </message>
    <message>
        <source>связь с брокером потеряна</source>
        <translation>connection to the broker lost</translation>
    </message>
    <message>
        <source>в комнате «%1»</source>
        <translation>in room “%1”</translation>
    </message>
    <message>
        <source>подключение…</source>
        <translation>connecting…</translation>
    </message>
    <message>
        <source>подключение… (в прошлый раз: %1)</source>
        <translation>connecting… (last time: %1)</translation>
    </message>
    <message>
        <source>не в сети: %1</source>
        <translation>offline: %1</translation>
    </message>
</context>
<context>
    <name>bosstimer::RememberedTimers</name>
    <message>
        <source>испорчен: &quot;timers&quot; не список</source>
        <translation>damaged: &quot;timers&quot; is not a list</translation>
    </message>
    <message>
        <source>испорчен: запись %1 в &quot;timers&quot; неполна или неверна</source>
        <translation>damaged: entry %1 in &quot;timers&quot; is incomplete or wrong</translation>
    </message>
</context>
<context>
    <name>bosstimer::RoomList</name>
    <message>
        <source>%1: список комнаты не взят: в нём есть то, чего комната не принимает; файл не изменён</source>
        <translation>%1: the room&apos;s list was not taken: it holds what the room does not accept; the file was not changed</translation>
    </message>
</context>
<context>
    <name>bosstimer::SoundData</name>
    <message>
        <source>Cannot open the alarm sound &quot;%1&quot;: %2.</source>
        <translation>Cannot open the alarm sound &quot;%1&quot;: %2.</translation>
    </message>
    <message>
        <source>Cannot open the alarm sound: no file name is set.</source>
        <translation>Cannot open the alarm sound: no file name is set.</translation>
    </message>
    <message>
        <source>the file does not exist</source>
        <translation>the file does not exist</translation>
    </message>
    <message>
        <source>it is a folder, not a file</source>
        <translation>it is a folder, not a file</translation>
    </message>
    <message>
        <source>the file is empty</source>
        <translation>the file is empty</translation>
    </message>
    <message>
        <source>it cannot be read (%1)</source>
        <translation>it cannot be read (%1)</translation>
    </message>
    <message>
        <source>its sound encoding is not supported (%1)</source>
        <translation>its sound encoding is not supported (%1)</translation>
    </message>
    <message>
        <source>it is not a sound file (%1)</source>
        <translation>it is not a sound file (%1)</translation>
    </message>
    <message>
        <source>it is not a sound file (no channels or no rate)</source>
        <translation>it is not a sound file (no channels or no rate)</translation>
    </message>
    <message>
        <source>it is damaged (%1)</source>
        <translation>it is damaged (%1)</translation>
    </message>
    <message>
        <source>it holds no sound</source>
        <translation>it holds no sound</translation>
    </message>
</context>
<context>
    <name>bosstimer::TBoardView</name>
    <message>
        <source>Страницы</source>
        <translation>Pages</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>OK: %1</source>
        <translation>OK: %1</translation>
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
    <name>bosstimer::TBossListDialog</name>
    <message>
        <source>Список боссов</source>
        <translation>Boss List</translation>
    </message>
    <message>
        <source>Вкладки</source>
        <translation>Tabs</translation>
    </message>
    <message>
        <source>&amp;Название:</source>
        <translation>&amp;Title:</translation>
    </message>
    <message>
        <source>Название вкладки</source>
        <translation>Tab title</translation>
    </message>
    <message>
        <source>Ошибка в названии вкладки</source>
        <translation>Error in the tab title</translation>
    </message>
    <message>
        <source>Добавить вкладку</source>
        <translation>Add Tab</translation>
    </message>
    <message>
        <source>Добавить вкладку (Ctrl+T)</source>
        <translation>Add a tab (Ctrl+T)</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Удалить вкладку</source>
        <translation>Remove the tab</translation>
    </message>
    <message>
        <source>Выше</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>Вкладку выше</source>
        <translation>Move the tab up</translation>
    </message>
    <message>
        <source>Ниже</source>
        <translation>Down</translation>
    </message>
    <message>
        <source>Вкладку ниже</source>
        <translation>Move the tab down</translation>
    </message>
    <message>
        <source>Боссы вкладки</source>
        <translation>Bosses of the Tab</translation>
    </message>
    <message>
        <source>Добавить босса</source>
        <translation>Add Boss</translation>
    </message>
    <message>
        <source>Добавить босса (Ctrl+B)</source>
        <translation>Add a boss (Ctrl+B)</translation>
    </message>
    <message>
        <source>Удалить босса</source>
        <translation>Remove the boss</translation>
    </message>
    <message>
        <source>Босса выше</source>
        <translation>Move the boss up</translation>
    </message>
    <message>
        <source>Босса ниже</source>
        <translation>Move the boss down</translation>
    </message>
    <message>
        <source>&amp;Перенести на вкладку:</source>
        <translation>&amp;Move to tab:</translation>
    </message>
    <message>
        <source>Перенести босса на вкладку</source>
        <translation>Move the boss to tab</translation>
    </message>
    <message>
        <source>Босс</source>
        <translation>Boss</translation>
    </message>
    <message>
        <source>Имя босса</source>
        <translation>Boss name</translation>
    </message>
    <message>
        <source>Ошибка в имени</source>
        <translation>Error in the name</translation>
    </message>
    <message>
        <source>&amp;Имя:</source>
        <translation>&amp;Name:</translation>
    </message>
    <message>
        <source>Период</source>
        <translation>Period</translation>
    </message>
    <message>
        <source>Ошибка в периоде</source>
        <translation>Error in the period</translation>
    </message>
    <message>
        <source>П&amp;ериод:</source>
        <translation>&amp;Period:</translation>
    </message>
    <message>
        <source>Ошибка в X</source>
        <translation>Error in X</translation>
    </message>
    <message>
        <source>&amp;X:</source>
        <translation>&amp;X:</translation>
    </message>
    <message>
        <source>Ошибка в Y</source>
        <translation>Error in Y</translation>
    </message>
    <message>
        <source>&amp;Y:</source>
        <translation>&amp;Y:</translation>
    </message>
    <message>
        <source>Окно появления</source>
        <translation>Respawn window</translation>
    </message>
    <message>
        <source>Ошибка в окне появления</source>
        <translation>Error in the respawn window</translation>
    </message>
    <message>
        <source>&amp;Окно появления:</source>
        <translation>Respawn &amp;window:</translation>
    </message>
    <message>
        <source>Предупреждение</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Ошибка во времени предупреждения</source>
        <translation>Error in the warning time</translation>
    </message>
    <message>
        <source>П&amp;редупреждение:</source>
        <translation>W&amp;arning:</translation>
    </message>
    <message>
        <source>Пустое окно: босс появляется в одно мгновение. Пустое предупреждение: как у всей доски.</source>
        <translation>Empty window: the boss appears at a single instant. Empty warning: the same as for the whole board.</translation>
    </message>
    <message>
        <source>Ошибка записи</source>
        <translation>Error writing the file</translation>
    </message>
    <message>
        <source>Сохранить список</source>
        <translation>Save the list</translation>
    </message>
    <message>
        <source>Отменить изменения</source>
        <translation>Discard the changes</translation>
    </message>
    <message>
        <source>Новая вкладка</source>
        <translation>New Tab</translation>
    </message>
    <message>
        <source>Новый босс</source>
        <translation>New Boss</translation>
    </message>
    <message>
        <source>Файл настроек изменён другой программой, пока открыт этот список. Ваши изменения не записаны, чтобы не затереть чужие.

Перечитать файл? Ваши изменения в этом окне будут потеряны.</source>
        <translation>The settings file was changed by another program while this list was open. Your changes were not written, so as not to overwrite the other changes.

Reload the file? Your changes in this window will be lost.</translation>
    </message>
    <message>
        <source>Файл изменён</source>
        <translation>File changed</translation>
    </message>
    <message>
        <source>Перечитать</source>
        <translation>Reload</translation>
    </message>
    <message>
        <source>Перечитать файл</source>
        <translation>Reload the file</translation>
    </message>
    <message>
        <source>Продолжить правку</source>
        <translation>Keep Editing</translation>
    </message>
    <message>
        <source>Продолжить правку, ничего не записывая</source>
        <translation>Keep editing without writing anything</translation>
    </message>
</context>
<context>
    <name>bosstimer::TClanDialog</name>
    <message>
        <source>Комната клана</source>
        <translation>Clan Room</translation>
    </message>
    <message>
        <source>Брокер:</source>
        <translation>Broker:</translation>
    </message>
    <message>
        <source>mqtts://хост:8883</source>
        <translation>mqtts://host:8883</translation>
    </message>
    <message>
        <source>Комната:</source>
        <translation>Room:</translation>
    </message>
    <message>
        <source>Игрок:</source>
        <translation>Player:</translation>
    </message>
    <message>
        <source>Пользователь:</source>
        <translation>User name:</translation>
    </message>
    <message>
        <source>Пароль:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>пусто: сертификаты системы</source>
        <translation>empty: the system certificates</translation>
    </message>
    <message>
        <source>Выбрать файл центра сертификации</source>
        <translation>Choose the certificate authority file</translation>
    </message>
    <message>
        <source>Центр сертификации</source>
        <translation>Certificate Authority</translation>
    </message>
    <message>
        <source>Сертификаты (*.crt *.pem);;Все файлы (*)</source>
        <translation>Certificates (*.crt *.pem);;All files (*)</translation>
    </message>
    <message>
        <source>Центр сертификации:</source>
        <translation>Certificate authority:</translation>
    </message>
    <message>
        <source>Внимание: без TLS (mqtt://) пароль уходит открытым текстом. Используйте mqtts://.</source>
        <translation>Warning: without TLS (mqtt://) the password is sent as plain text. Use mqtts://.</translation>
    </message>
    <message>
        <source>Войти</source>
        <translation>Join</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Адрес брокера MQTT, который дал администратор клана: mqtts://хост:порт</source>
        <translation>The MQTT broker&apos;s address your clan&apos;s admin gave you: mqtts://host:port</translation>
    </message>
    <message>
        <source>как назвал администратор</source>
        <translation>as your admin named it</translation>
    </message>
    <message>
        <source>Название комнаты точно как у администратора: регистр букв важен, «Raid» и «raid» — разные комнаты</source>
        <translation>The room&apos;s name exactly as your admin wrote it: letter case matters, “Raid” and “raid” are different rooms</translation>
    </message>
    <message>
        <source>имя на брокере: его видят все</source>
        <translation>your name on the broker; all see it</translation>
    </message>
    <message>
        <source>Имя, под которым вас знает брокер (его даёт администратор клана). Под этим именем другие видят ваши записи и что вы в сети. Регистр букв важен.</source>
        <translation>The name the broker knows you by (your clan&apos;s admin gives it). The others see your records and that you are online under this name. Letter case matters.</translation>
    </message>
    <message>
        <source>Пароль этого пользователя на брокере</source>
        <translation>This user&apos;s password on the broker</translation>
    </message>
    <message>
        <source>только для брокера без имён</source>
        <translation>only for a broker without user names</translation>
    </message>
    <message>
        <source>Ваше имя для других — только на брокере, который пускает без имени пользователя. Если имя пользователя указано, другие видят его.</source>
        <translation>Your name for the others, only on a broker that lets members in without a user name. Where a user name is given, the others see that.</translation>
    </message>
    <message>
        <source>Файл ca.crt от администратора клана, если сертификат брокера выдал его собственный центр сертификации; пусто, если сертификат от общедоступного центра (например, Let&apos;s Encrypt)</source>
        <translation>The ca.crt file from your clan&apos;s admin, where the broker&apos;s certificate comes from the clan&apos;s own authority; empty for a certificate from a public authority (Let&apos;s Encrypt, say)</translation>
    </message>
    <message>
        <source>Проверка соединения с брокером…</source>
        <translation>Testing the connection to the broker…</translation>
    </message>
    <message>
        <source>Подробности: %1</source>
        <translation>Details: %1</translation>
    </message>
    <message>
        <source>Хост «%1» не найден. Проверьте имя брокера в адресе.</source>
        <translation>No host named “%1”. Check the broker&apos;s name in the address.</translation>
    </message>
    <message>
        <source>Не удалось узнать адрес хоста «%1»: служба имён не отвечает. Проверьте подключение к сети.</source>
        <translation>Could not look up the host “%1”: the name service does not answer. Check the network connection.</translation>
    </message>
    <message>
        <source>На %1 порт %2 никто не принимает соединений. Проверьте порт в адресе (для mqtts обычно 8883) и что брокер запущен.</source>
        <translation>Nothing takes connections on port %2 of %1. Check the port in the address (8883 is usual for mqtts) and that the broker runs.</translation>
    </message>
    <message>
        <source>Хост %1 недоступен из этой сети. Проверьте подключение к сети и адрес брокера.</source>
        <translation>Host %1 cannot be reached from this network. Check the network connection and the broker&apos;s address.</translation>
    </message>
    <message>
        <source>Брокер не ответил за %1 с. Проверьте адрес и порт; возможно, порт закрыт брандмауэром или не проброшен к брокеру.</source>
        <translation>The broker did not answer within %1 s. Check the address and the port; a firewall may block the port, or it is not forwarded to the broker.</translation>
    </message>
    <message>
        <source>Брокер закрыл соединение, не ответив. Проверьте адрес и порт.</source>
        <translation>The broker closed the connection without an answer. Check the address and the port.</translation>
    </message>
    <message>
        <source>Брокер закрыл соединение, не ответив. Если этот порт ждёт TLS, напишите адрес с mqtts://.</source>
        <translation>The broker closed the connection without an answer. If this port expects TLS, write the address with mqtts://.</translation>
    </message>
    <message>
        <source>Брокер оборвал соединение, не начав TLS: похоже, на этом порту он работает без TLS. Укажите порт с TLS (обычно 8883).</source>
        <translation>The broker hung up before TLS began: it seems to work without TLS on this port. Give its TLS port (usually 8883).</translation>
    </message>
    <message>
        <source>В файле «%1» нет сертификата центра сертификации. Укажите файл ca.crt от администратора клана.</source>
        <translation>The file “%1” holds no certificate authority. Choose the ca.crt file from your clan&apos;s admin.</translation>
    </message>
    <message>
        <source>Сертификат брокера подписан неизвестным центром сертификации. Укажите в поле «Центр сертификации» файл ca.crt от администратора клана.</source>
        <translation>The broker&apos;s certificate is signed by an unknown authority. Choose the ca.crt file from your clan&apos;s admin under “Certificate authority”.</translation>
    </message>
    <message>
        <source>Сертификат брокера подписан не тем центром сертификации, что указан в поле «Центр сертификации». Возьмите у администратора клана его нынешний ca.crt.</source>
        <translation>The broker&apos;s certificate is not signed by the authority under “Certificate authority”. Ask your clan&apos;s admin for the current ca.crt.</translation>
    </message>
    <message>
        <source>Сертификат брокера выдан не для «%1». Напишите в адресе имя, на которое выдан сертификат, или попросите администратора выпустить сертификат и для этого имени.</source>
        <translation>The broker&apos;s certificate is not made out to “%1”. Write the name the certificate is for in the address, or ask your admin for a certificate that names this one too.</translation>
    </message>
    <message>
        <source>Срок действия сертификата брокера истёк. Сообщите администратору клана.</source>
        <translation>The broker&apos;s certificate has expired. Tell your clan&apos;s admin.</translation>
    </message>
    <message>
        <source>Сертификат брокера ещё не действует. Проверьте дату и время на этом компьютере.</source>
        <translation>The broker&apos;s certificate is not valid yet. Check this computer&apos;s date and time.</translation>
    </message>
    <message>
        <source>Не удалось установить защищённое соединение с брокером.</source>
        <translation>Could not set up a secure connection to the broker.</translation>
    </message>
    <message>
        <source>Брокер пускает только по имени пользователя и паролю. Впишите их.</source>
        <translation>The broker lets members in by user name and password only. Fill them in.</translation>
    </message>
    <message>
        <source>Брокер не принял имя пользователя «%1» или пароль. Проверьте оба; регистр букв важен.</source>
        <translation>The broker did not accept the user name “%1” or the password. Check both; letter case matters.</translation>
    </message>
    <message>
        <source>Брокер не пускает пользователя «%1» в комнату «%2». Название комнаты пишется точно как у администратора: «Raid» и «raid» — разные комнаты.</source>
        <translation>The broker keeps the user “%1” out of the room “%2”. Write the room&apos;s name exactly as your admin did: “Raid” and “raid” are different rooms.</translation>
    </message>
    <message>
        <source>Брокер отказал в подключении (код %1).</source>
        <translation>The broker refused the connection (code %1).</translation>
    </message>
    <message>
        <source>Не удалось проверить соединение: %1</source>
        <translation>Could not test the connection: %1</translation>
    </message>
</context>
<context>
    <name>bosstimer::TClanRoom</name>
    <message numerus="yes">
        <source>%n мин</source>
        <translation>
            <numerusform>%n min</numerusform>
            <numerusform>%n min</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n ч</source>
        <translation>
            <numerusform>%n h</numerusform>
            <numerusform>%n h</numerusform>
        </translation>
    </message>
    <message>
        <source>Комната…</source>
        <translation>Room…</translation>
    </message>
    <message>
        <source>Делить таймеры с кланом через брокер MQTT</source>
        <translation>Share the timers with your clan through an MQTT broker</translation>
    </message>
    <message>
        <source>Покинуть комнату</source>
        <translation>Leave the Room</translation>
    </message>
    <message>
        <source>В сети никого</source>
        <translation>No one online</translation>
    </message>
    <message numerus="yes">
        <source>В сети (%n): %1</source>
        <translation>
            <numerusform>Online (%n): %1</numerusform>
            <numerusform>Online (%n): %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Отброшено неверных сообщений: %n</source>
        <translation>
            <numerusform>Invalid messages dropped: %n</numerusform>
            <numerusform>Invalid messages dropped: %n</numerusform>
        </translation>
    </message>
    <message>
        <source>Пароль для комнаты «%1» не сохранён: введите его, чтобы вернуться в комнату.</source>
        <translation>The password for room “%1” is not saved: enter it to go back into the room.</translation>
    </message>
    <message>
        <source>не в комнате (пароль не введён)</source>
        <translation>not in the room (no password entered)</translation>
    </message>
    <message>
        <source>Комната… (Ctrl+K), чтобы войти</source>
        <translation>Room… (Ctrl+K) to join</translation>
    </message>
    <message>
        <source>Брокер не принял пользователя или пароль. Проверьте их и войдите снова.</source>
        <translation>The broker did not accept the user name or password. Check them and join again.</translation>
    </message>
    <message>
        <source>список комнаты не взят: %1</source>
        <translation>room’s list not taken: %1</translation>
    </message>
    <message>
        <source>Кто в сети, неизвестно: связи с комнатой нет</source>
        <translation>Who is online is unknown: no connection to the room</translation>
    </message>
    <message>
        <source>часы компьютера %1 от комнаты</source>
        <translation>computer’s clock %1 from the room</translation>
    </message>
    <message>
        <source>Часы компьютера расходятся с часами большинства в комнате на %1; таймеры идут по часам комнаты</source>
        <translation>The computer’s clock is %1 from the clocks of most of the room; the timers follow the room’s clock</translation>
    </message>
    <message>
        <source>Часы %1 расходятся с вашими на %2</source>
        <translation>%1’s clock is %2 from yours</translation>
    </message>
    <message>
        <source>часы расходятся с %1 на %2</source>
        <translation>clocks differ from %1’s by %2</translation>
    </message>
    <message>
        <source>действия не уходят в комнату</source>
        <translation>actions do not reach the room</translation>
    </message>
    <message>
        <source>Действия не уходят в комнату: часы компьютера показывают %1</source>
        <translation>Actions do not reach the room: the computer’s clock says %1</translation>
    </message>
</context>
<context>
    <name>bosstimer::TDesktopNotifier</name>
    <message>
        <source>Показать</source>
        <translation>Show</translation>
    </message>
</context>
<context>
    <name>bosstimer::TDurationEdit</name>
    <message>
        <source>дн.</source>
        <translation>d</translation>
    </message>
    <message>
        <source>ч</source>
        <translation>h</translation>
    </message>
    <message>
        <source>мин</source>
        <translation>min</translation>
    </message>
    <message>
        <source>с</source>
        <translation>s</translation>
    </message>
    <message>
        <source>дни</source>
        <translation>days</translation>
    </message>
    <message>
        <source>часы</source>
        <translation>hours</translation>
    </message>
    <message>
        <source>минуты</source>
        <translation>minutes</translation>
    </message>
    <message>
        <source>секунды</source>
        <translation>seconds</translation>
    </message>
    <message>
        <source>%1: нужно целое число не меньше 0</source>
        <translation>%1: a whole number of 0 or more is needed</translation>
    </message>
</context>
<context>
    <name>bosstimer::TForm1</name>
    <message>
        <source>Список боссов…</source>
        <translation>Boss List…</translation>
    </message>
    <message>
        <source>Добавить, переименовать, убрать и переставить вкладки и боссов</source>
        <translation>Add, rename, remove and reorder tabs and bosses</translation>
    </message>
    <message>
        <source>Время предупреждения…</source>
        <translation>Warning Time…</translation>
    </message>
    <message>
        <source>За сколько до появления загораются лампа и звук</source>
        <translation>How long before an appearance the lamp and the sound come on</translation>
    </message>
    <message>
        <source>Что дальше</source>
        <translation>Coming Up</translation>
    </message>
    <message>
        <source>Все идущие таймеры по всем вкладкам, ближайший первым</source>
        <translation>All running timers on every tab, the nearest first</translation>
    </message>
    <message>
        <source>Время предупреждения</source>
        <translation>Warning Time</translation>
    </message>
    <message>
        <source>Минут до появления, когда загораются лампа и звук
(у босса со своим временем — его время):</source>
        <translation>Minutes before an appearance when the lamp and the sound come on
(a boss with a time of its own keeps its own):</translation>
    </message>
    <message>
        <source>Timer</source>
        <translation>Timer</translation>
    </message>
    <message>
        <source>Cannot load the lamp image %1: the file is missing or not a BMP image.</source>
        <translation>Cannot load the lamp image %1: the file is missing or not a BMP image.</translation>
    </message>
    <message>
        <source>мигает: тревога</source>
        <translation>blinking: alarm</translation>
    </message>
    <message>
        <source>нет тревоги</source>
        <translation>no alarm</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>первый</source>
        <translation>first</translation>
    </message>
    <message>
        <source>второй</source>
        <translation>second</translation>
    </message>
    <message>
        <source>текущее</source>
        <translation>now</translation>
    </message>
    <message>
        <source>Звук</source>
        <translation>Sound</translation>
    </message>
    <message>
        <source>Лампа</source>
        <translation>Lamp</translation>
    </message>
    <message>
        <source>Меню</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>Команды окна (F10)</source>
        <translation>Window commands (F10)</translation>
    </message>
    <message>
        <source>Таймер боссов</source>
        <translation>Boss Timer</translation>
    </message>
    <message>
        <source>Ближайшие появления</source>
        <translation>Next appearances</translation>
    </message>
    <message>
        <source>Копировать доску</source>
        <translation>Copy Board</translation>
    </message>
</context>
<context>
    <name>bosstimer::TKillTimeDialog</name>
    <message>
        <source>Убит в…</source>
        <translation>Killed At…</translation>
    </message>
    <message>
        <source>Время убийства</source>
        <translation>Kill Time</translation>
    </message>
    <message>
        <source>%1 убит в</source>
        <translation>%1 killed at</translation>
    </message>
    <message>
        <source>Время позже текущего — это вчера.</source>
        <translation>A time later than now means yesterday.</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>bosstimer::TOwnTimers</name>
    <message>
        <source>Отменить</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>Отменить последнее изменение таймера</source>
        <translation>Undo the last timer change</translation>
    </message>
    <message>
        <source>Повторить</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>Вернуть отменённое изменение таймера</source>
        <translation>Bring back the undone timer change</translation>
    </message>
    <message>
        <source>Помнить таймеры</source>
        <translation>Remember Timers</translation>
    </message>
    <message>
        <source>Запоминать идущие таймеры и возвращать их при следующем запуске</source>
        <translation>Remember the running timers and bring them back at the next start</translation>
    </message>
    <message>
        <source>Не отменено</source>
        <translation>Not undone</translation>
    </message>
    <message>
        <source>Не повторено</source>
        <translation>Not redone</translation>
    </message>
    <message>
        <source>%1: %2 с тех пор изменён в комнате клана; его таймер оставлен как есть.</source>
        <translation>%1: %2 has been changed in the clan room since; its timer is left as it is.</translation>
    </message>
    <message>
        <source>%1: %2 с тех пор изменены в комнате клана; их таймеры оставлены как есть.</source>
        <translation>%1: %2 have been changed in the clan room since; their timers are left as they are.</translation>
    </message>
    <message numerus="yes">
        <source>Убит %n мин назад</source>
        <translation>
            <numerusform>Killed %n min ago</numerusform>
            <numerusform>Killed %n min ago</numerusform>
        </translation>
    </message>
    <message>
        <source>Убит в…</source>
        <translation>Killed At…</translation>
    </message>
    <message>
        <source>Остановить</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Такого времени не было в последние сутки</source>
        <translation>There was no such time in the last day</translation>
    </message>
    <message>
        <source>Следующее появление: %1, затем %2</source>
        <translation>Next appearance: %1, then %2</translation>
    </message>
    <message>
        <source>Время %1 не наступало в последние сутки</source>
        <translation>The time %1 has not come in the last day</translation>
    </message>
    <message>
        <source>запомненные таймеры, все таймеры остановлены</source>
        <translation>the remembered timers; all timers are stopped</translation>
    </message>
    <message>
        <source>«%1» (%2)</source>
        <extracomment>A boss in a list of names: %1 is its name, %2 its page</extracomment>
        <translation>“%1” (%2)</translation>
    </message>
</context>
<context>
    <name>bosstimer::TRoomListDialog</name>
    <message>
        <source>Список комнаты</source>
        <translation>Room&apos;s List</translation>
    </message>
    <message>
        <source>Что изменится</source>
        <translation>What Will Change</translation>
    </message>
    <message>
        <source>Сообщение</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>Взять список</source>
        <translation>Take List</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Список боссов комнаты от %1, %2.</source>
        <translation>The room&apos;s boss list, shared by %1 on %2.</translation>
    </message>
    <message>
        <source>%1 №%2</source>
        <translation>%1 #%2</translation>
    </message>
    <message>
        <source>период %1</source>
        <translation>period %1</translation>
    </message>
    <message>
        <source>окно %1</source>
        <translation>window %1</translation>
    </message>
    <message>
        <source>предупреждение %1</source>
        <translation>warning %1</translation>
    </message>
    <message>
        <source>нет</source>
        <translation>none</translation>
    </message>
    <message>
        <source>как у доски</source>
        <translation>the board&apos;s</translation>
    </message>
    <message>
        <source>Время предупреждения доски: %1</source>
        <translation>Board&apos;s warning time: %1</translation>
    </message>
    <message>
        <source>Новая вкладка %1</source>
        <translation>New tab %1</translation>
    </message>
    <message>
        <source>Вкладка %1 удалится</source>
        <translation>Tab %1 goes</translation>
    </message>
    <message>
        <source>Вкладка %1</source>
        <translation>Tab %1</translation>
    </message>
    <message>
        <source>Добавится: %1 (%2)</source>
        <translation>Added: %1 (%2)</translation>
    </message>
    <message>
        <source>Изменится: %1: %2</source>
        <translation>Changed: %1: %2</translation>
    </message>
    <message>
        <source>Удалится: %1</source>
        <translation>Removed: %1</translation>
    </message>
    <message>
        <source>Порядок вкладок и боссов станет как в списке комнаты</source>
        <translation>Tabs and bosses take the order of the room&apos;s list</translation>
    </message>
    <message>
        <source>Ваш список уже такой же, как список комнаты.</source>
        <translation>Your list is already the same as the room&apos;s.</translation>
    </message>
    <message>
        <source>Если взять его, в вашем списке изменится вот что (таймеры оставшихся боссов продолжат идти):</source>
        <translation>Taking it changes this in your list (the timers of the bosses that stay keep running):</translation>
    </message>
    <message>
        <source>Файл настроек изменился на диске, пока это окно было открыто. Список изменений показан заново; нажмите «Взять список» ещё раз, если согласны.</source>
        <translation>The settings file changed on disk while this window was open. The changes are shown again for the file as it is now; press “Take List” again if you agree.</translation>
    </message>
    <message>
        <source>Поделиться списком с комнатой…</source>
        <translation>Share List with Room…</translation>
    </message>
    <message>
        <source>Отправить свой список боссов в комнату, чтобы остальные могли его взять</source>
        <translation>Send your boss list to the room, for the others to take</translation>
    </message>
    <message>
        <source>Взять список комнаты</source>
        <translation>Take Room&apos;s List</translation>
    </message>
    <message>
        <source>Показать, что изменится, и взять список боссов комнаты в свой файл настроек</source>
        <translation>Show what would change, and take the room&apos;s boss list into your settings file</translation>
    </message>
    <message>
        <source>Следовать списку комнаты</source>
        <translation>Follow Room&apos;s List</translation>
    </message>
    <message>
        <source>Брать каждый новый список комнаты сразу; таймеры остаются у своих боссов</source>
        <translation>Take each new list of the room as it comes; timers stay with their bosses</translation>
    </message>
    <message>
        <source>Отправить ваш список боссов в комнату %1 (вкладок: %2, боссов: %3)? Каждый в комнате сможет взять его в свой файл.</source>
        <translation>Send your boss list to room %1 (tabs: %2, bosses: %3)? Everyone in the room will be able to take it into their own file.</translation>
    </message>
    <message>
        <source>Поделиться</source>
        <translation>Share</translation>
    </message>
    <message>
        <source>комната не принимает ваш список</source>
        <translation>the room does not accept your list</translation>
    </message>
    <message>
        <source>в нём больше %1 вкладок</source>
        <translation>it has more than %1 tabs</translation>
    </message>
    <message>
        <source>в нём больше %1 боссов</source>
        <translation>it has more than %1 bosses</translation>
    </message>
    <message>
        <source>в нём нет ни одного босса</source>
        <translation>it has no boss</translation>
    </message>
    <message>
        <source>он длиннее %1 КиБ</source>
        <translation>it is longer than %1 KiB</translation>
    </message>
    <message>
        <source>имя босса %1 на вкладке %2: нужно от 1 до %3 символов в одну строку, без управляющих символов</source>
        <translation>the name of boss %1 on tab %2: it needs 1 to %3 characters on one line, without control characters</translation>
    </message>
    <message>
        <source>название вкладки %1: нужно от 1 до %2 символов в одну строку, без управляющих символов</source>
        <translation>the title of tab %1: it needs 1 to %2 characters on one line, without control characters</translation>
    </message>
    <message>
        <source>у босса %1 на вкладке %2 время меньше 0,001 с или больше %3 с</source>
        <translation>boss %1 on tab %2 has a time below 0.001 s or above %3 s</translation>
    </message>
    <message>
        <source>время предупреждения доски меньше 0,001 с или больше %1 с</source>
        <translation>the board&apos;s warning time is below 0.001 s or above %1 s</translation>
    </message>
    <message>
        <source>комната не примет его</source>
        <translation>the room would not accept it</translation>
    </message>
    <message>
        <source>Список не отправлен: %1.</source>
        <translation>The list was not sent: %1.</translation>
    </message>
    <message>
        <source>Общего списка в комнате ещё нет</source>
        <translation>The room has no shared list yet</translation>
    </message>
    <message>
        <source>Список комнаты: от %1, %2</source>
        <translation>Room&apos;s list: from %1, %2</translation>
    </message>
    <message>
        <source>Взят новый список комнаты от %1, %2</source>
        <translation>Took the room&apos;s new list from %1, %2</translation>
    </message>
    <message>
        <source>%1 с</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1 д</source>
        <translation>%1 d</translation>
    </message>
    <message>
        <source>%1 ч</source>
        <translation>%1 h</translation>
    </message>
    <message>
        <source>%1 мин</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>«%1»</source>
        <translation>“%1”</translation>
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
<context>
    <name>bosstimer::TStateFile</name>
    <message>
        <source>%1; записать его на месте тоже не удалось: %2</source>
        <translation>%1; writing it in place failed too: %2</translation>
    </message>
    <message>
        <source>Всё, что в нём было запомнено, потеряно: все таймеры остановлены, переключатели окна и комната клана — как при первом запуске.</source>
        <translation>Everything remembered in it is lost: all timers are stopped, and the window switches and the clan room are as at the first start.</translation>
    </message>
    <message>
        <source>не обычный файл</source>
        <translation>is not a regular file</translation>
    </message>
    <message>
        <source>не читается (%1)</source>
        <translation>cannot be read (%1)</translation>
    </message>
    <message>
        <source>больше %1 байт</source>
        <translation>is larger than %1 bytes</translation>
    </message>
    <message>
        <source>испорчен: это не JSON (байт %1: %2)</source>
        <translation>is damaged: it is not JSON (byte %1: %2)</translation>
    </message>
    <message>
        <source>испорчен: в нём не объект JSON</source>
        <translation>is damaged: it does not hold a JSON object</translation>
    </message>
    <message>
        <source>имеет версию %1, а программа читает версию %2</source>
        <translation>has version %1, and the program reads version %2</translation>
    </message>
    <message>
        <source>Потеряно только &quot;%1&quot;: %2.</source>
        <translation>Only &quot;%1&quot; is lost: %2.</translation>
    </message>
    <message>
        <source>Файл состояния %1 испорчен и оставлен как есть: в этот раз в нём ничего не запоминается.</source>
        <translation>The state file %1 is damaged and left as it is: nothing is remembered in it this time.</translation>
    </message>
    <message>
        <source>Не удалось сохранить состояние в %1: %2. Прежний файл оставлен как был.</source>
        <translation>Could not save the state to %1: %2. The previous file is left as it was.</translation>
    </message>
    <message>
        <source>Файл состояния %1 %2.</source>
        <translation>The state file %1 %2.</translation>
    </message>
    <message>
        <source>Он сохранён как %1.</source>
        <translation>It was kept as %1.</translation>
    </message>
    <message>
        <source>Переименовать его не удалось: он оставлен как есть и в этот раз не перезаписывается.</source>
        <translation>It could not be renamed: it is left as it is and not written over this time.</translation>
    </message>
    <message>
        <source>Другого в нём не было.</source>
        <translation>There was nothing else in it.</translation>
    </message>
    <message>
        <source>Всё остальное (%1) сохранено в новом файле.</source>
        <translation>Everything else (%1) is kept in a new file.</translation>
    </message>
    <message>
        <source>Всё остальное (%1) прочитано и действует.</source>
        <translation>Everything else (%1) was read and is in effect.</translation>
    </message>
</context>
<context>
    <name>bosstimer::TTakenList</name>
    <message>
        <source>%1: список не взят: %2; файл не изменён</source>
        <translation>%1: the list was not taken: %2; the file was not changed</translation>
    </message>
    <message>
        <source>время предупреждения не записать, не изменив остального</source>
        <translation>the warning time cannot be written without changing the rest of the file</translation>
    </message>
    <message>
        <source>файл всё время меняется на диске</source>
        <translation>the file keeps changing on disk</translation>
    </message>
</context>
<context>
    <name>bosstimer::TTrayIcon</name>
    <message>
        <source>Таймер боссов</source>
        <translation>Boss Timer</translation>
    </message>
    <message>
        <source>Показать</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>Звук</source>
        <translation>Sound</translation>
    </message>
    <message>
        <source>Лампа</source>
        <translation>Lamp</translation>
    </message>
    <message>
        <source>Выход</source>
        <translation>Quit</translation>
    </message>
</context>
<context>
    <name>bosstimer::TUpcomingWindow</name>
    <message>
        <source>Что дальше</source>
        <translation>Coming Up</translation>
    </message>
    <message>
        <source>Поверх других окон</source>
        <translation>Stay on Top</translation>
    </message>
    <message>
        <source>Ни один таймер не идёт</source>
        <translation>No timer is running</translation>
    </message>
    <message>
        <source>Таймеры по порядку</source>
        <translation>Timers in order</translation>
    </message>
    <message>
        <source>Босс</source>
        <translation>Boss</translation>
    </message>
    <message>
        <source>Вкладка</source>
        <translation>Tab</translation>
    </message>
    <message>
        <source>Когда</source>
        <translation>When</translation>
    </message>
    <message>
        <source>Осталось</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>OK: %1 (%2)</source>
        <translation>OK: %1 (%2)</translation>
    </message>
</context>
<context>
    <name>bosstimer::TWindowAlerts</name>
    <message>
        <source>Поверх всех окон</source>
        <translation>Always on Top</translation>
    </message>
    <message>
        <source>Уведомления на рабочем столе</source>
        <translation>Desktop Notifications</translation>
    </message>
    <message>
        <source>Голос</source>
        <translation>Voice</translation>
    </message>
    <message>
        <source>Называть босса и время до появления после звука тревоги</source>
        <translation>Say the boss and the time until it appears after the alarm sound</translation>
    </message>
</context>
</TS>
