/*
 * Collects a clan room's settings in a form and, given a module to test with, closes on OK only
 * after a trial connection succeeds. accept() reads the fields through Options(), checks them
 * locally, then starts a probe whose answer comes to TestFinishedWith(), which closes the dialog
 * or has the failure put into words beside the field to fix. FProbe is the state they share: it is
 * set while a test runs, and accept() and reject() go by it. The module source has to be set
 * before OK is pressed, or the local check alone decides.
 */
#include "ClanDialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

namespace bosstimer {

namespace {

// A line edit wide enough for its whole placeholder, whatever the language and the scale: Qt
// cuts a placeholder that does not fit with an ellipsis.
void FitPlaceholder(QLineEdit* edit) {
    const QString hint = edit->placeholderText();
    // The minimum width stays as it was when there is no hint to fit.
    if (hint.isEmpty()) return;
    // As QLineEdit measures its text area: the text, its fixed margin of 2 on each side, the
    // text margins, then the style's frame around them.
    const QMargins margins = edit->textMargins();
    // A hint 150 pixels wide with zero text margins needs 150 + 4 + 0 + 0 + 1 = 155 before the
    // frame.
    const int text =
        edit->fontMetrics().horizontalAdvance(hint) + 2 * 2 + margins.left() + margins.right() + 1;
    // QLineEdit's own initStyleOption is protected, so the option is filled by hand here. The
    // frame width counts only when the edit draws a frame.
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->hasFrame()
                           ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                           : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QSize size = edit->style()->sizeFromContents(
        QStyle::CT_LineEdit, &option, QSize(text, edit->fontMetrics().height()), edit);
    // Only ever raises the minimum: a larger one set earlier stays.
    edit->setMinimumWidth(std::max(edit->minimumWidth(), size.width()));
}

}  // namespace

TClanDialog::TClanDialog(const TClanOptions& initial, QWidget* parent)
    : QDialog(parent), FInitial(initial) {
    setWindowTitle(tr("Комната клана"));
    auto* form = new QFormLayout;
    // Takes the member pointer by reference, so one call creates the edit, stores it in the
    // dialog's field and adds its row. The dialog owns the widget, and its object name equals the
    // member's name, so it can be found by that name.
    auto edit = [this, form](QLineEdit*& field, const char* name, const QString& label,
                             const QString& text, const QString& hint, const QString& tip) {
        field = new QLineEdit(text, this);
        field->setObjectName(QLatin1StringView(name));
        field->setPlaceholderText(hint);
        field->setToolTip(tip);
        form->addRow(label, field);
    };
    edit(edBroker, "edBroker", tr("Брокер:"), initial.Broker, tr("mqtts://хост:8883"),
         tr("Адрес брокера MQTT, который дал администратор клана: mqtts://хост:порт"));
    edit(edRoom, "edRoom", tr("Комната:"), initial.Room, tr("как назвал администратор"),
         tr("Название комнаты точно как у администратора: регистр букв важен, «Raid» и "
            "«raid» — разные комнаты"));
    // Who the others see: the broker's user name. The broker's access list lets each user
    // write only under its own name, so that name, not one the member picks, is the author of
    // every record the room shows.
    edit(edUser, "edUser", tr("Пользователь:"), initial.User, tr("имя на брокере: его видят все"),
         tr("Имя, под которым вас знает брокер (его даёт администратор клана). Под этим именем "
            "другие видят ваши записи и что вы в сети. Регистр букв важен."));
    edit(edPassword, "edPassword", tr("Пароль:"), initial.Password, QString(),
         tr("Пароль этого пользователя на брокере"));
    edPassword->setEchoMode(QLineEdit::Password);
    // Meaningful only on a broker without user names, where it is the name the others see.
    edit(edPlayer, "edPlayer", tr("Игрок:"),
         initial.Player == initial.User ? QString() : initial.Player,
         tr("только для брокера без имён"),
         tr("Ваше имя для других — только на брокере, который пускает без имени "
            "пользователя. Если имя пользователя указано, другие видят его."));
    // Options() ignores this field when a user name is given, so it is disabled then. A user name
    // of blanks alone counts as none, because Options() trims it too.
    auto playerOnlyWithoutUser = [this] {
        edPlayer->setEnabled(edUser->text().trimmed().isEmpty());
    };
    connect(edUser, &QLineEdit::textChanged, this, playerOnlyWithoutUser);
    // textChanged fires only on later changes, so the state for the initial user name is set by
    // hand.
    playerOnlyWithoutUser();

    // Built without the helper above, because this row holds a button beside the edit.
    edCaFile = new QLineEdit(initial.CaFile, this);
    edCaFile->setObjectName(QStringLiteral("edCaFile"));
    edCaFile->setPlaceholderText(tr("пусто: сертификаты системы"));
    edCaFile->setToolTip(
        tr("Файл ca.crt от администратора клана, если сертификат брокера "
           "выдал его собственный центр сертификации; пусто, если сертификат "
           "от общедоступного центра (например, Let's Encrypt)"));
    auto* browse = new QPushButton(QStringLiteral("…"), this);
    browse->setToolTip(tr("Выбрать файл центра сертификации"));
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString file =
            QFileDialog::getOpenFileName(this, tr("Центр сертификации"), edCaFile->text(),
                                         tr("Сертификаты (*.crt *.pem);;Все файлы (*)"));
        // A cancelled file dialog returns an empty string, and the path already entered is kept.
        if (!file.isEmpty()) edCaFile->setText(file);
    });
    auto* caRow = new QHBoxLayout;
    caRow->addWidget(edCaFile);
    caRow->addWidget(browse);
    form->addRow(tr("Центр сертификации:"), caRow);
    // edPassword is left out because it has no placeholder.
    for (QLineEdit* field : {edBroker, edRoom, edUser, edPlayer, edCaFile}) FitPlaceholder(field);

    // Makes a message label that stays hidden until there is something to say. Plain text matters
    // because messages can hold typed names and the broker's details, which would otherwise be
    // shown as markup if they looked like it.
    auto wrapped = [this](QLabel*& label, const char* name) {
        label = new QLabel(this);
        label->setObjectName(QLatin1StringView(name));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->hide();
    };
    wrapped(lblNotice, "lblNotice");
    QFont bold = lblNotice->font();
    bold.setBold(true);
    lblNotice->setFont(bold);
    wrapped(lblError, "lblError");
    lblError->setStyleSheet(QStringLiteral("color: #b00000"));
    wrapped(lblTesting, "lblTesting");
    lblTesting->setText(tr("Проверка соединения с брокером…"));

    // A password over a connection without TLS can be read by anyone on the way.
    lblPlainWarning = new QLabel(tr("Внимание: без TLS (mqtt://) пароль уходит открытым текстом. "
                                    "Используйте mqtts://."),
                                 this);
    lblPlainWarning->setObjectName(QStringLiteral("lblPlainWarning"));
    lblPlainWarning->setTextFormat(Qt::PlainText);
    lblPlainWarning->setWordWrap(true);
    lblPlainWarning->setStyleSheet(QStringLiteral("color: #b00000"));
    auto showWarning = [this] {
        lblPlainWarning->setVisible(!edPassword->text().isEmpty() &&
                                    edBroker->text().trimmed().startsWith(
                                        QLatin1StringView("mqtt://"), Qt::CaseInsensitive));
    };
    connect(edBroker, &QLineEdit::textChanged, this, showWarning);
    connect(edBroker, &QLineEdit::textChanged, this, &TClanDialog::GrowToFit);
    connect(edPassword, &QLineEdit::textChanged, this, &TClanDialog::GrowToFit);
    connect(edPassword, &QLineEdit::textChanged, this, showWarning);
    // Settings given at the start send no change signal, so the warning is worked out once here.
    showWarning();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    btnOk = buttons->button(QDialogButtonBox::Ok);
    btnOk->setText(tr("Войти"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Отмена"));
    // accept and reject are virtual, so these connections reach the overrides below: OK starts the
    // test instead of closing at once.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Hidden labels take no space, so each message opens up at its own place in this order when
    // shown.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblNotice);
    layout->addLayout(form);
    layout->addWidget(lblPlainWarning);
    layout->addWidget(lblTesting);
    layout->addWidget(lblError);
    layout->addWidget(buttons);
    // The cursor starts in the first thing missing, broker before password; with both present Qt's
    // usual focus order applies.
    if (initial.Broker.isEmpty())
        edBroker->setFocus();
    else if (initial.Password.isEmpty())
        edPassword->setFocus();
}

TClanDialog::~TClanDialog() = default;

// Starts from a copy of the initial options, so whatever the form has no field for passes through
// unchanged.
TClanOptions TClanDialog::Options() const {
    TClanOptions options = FInitial;
    options.Broker = edBroker->text().trimmed();
    options.Room = edRoom->text().trimmed();
    options.User = edUser->text().trimmed();
    // Not trimmed, unlike the others: blanks at either end may belong to the password.
    options.Password = edPassword->text();
    // With a user name, Player becomes a copy of it. The constructor therefore leaves edPlayer
    // empty when the two are equal, or the copy would come back looking like a name the player
    // typed.
    options.Player = options.User.isEmpty() ? edPlayer->text().trimmed() : options.User;
    options.CaFile = edCaFile->text().trimmed();
    return options;
}

void TClanDialog::SetModule(TClanModuleSource source) {
    FModuleSource = std::move(source);
}

void TClanDialog::SetNotice(const QString& text) {
    lblNotice->setText(text);
    lblNotice->setVisible(!text.isEmpty());
    GrowToFit();
}

// A wrapped text that got longer needs more lines than the dialog had room for: it grows
// downwards (never narrower, never smaller than the player made it).
void TClanDialog::GrowToFit() {
    // Applies pending layout changes first, so that a label just shown or given new text is
    // counted in the height below.
    layout()->activate();
    // At 400 by 300, a needed height of 340 gives 400 by 340, while 280 changes nothing.
    const int needed = layout()->totalHeightForWidth(width());
    if (needed > height()) resize(width(), needed);
}

void TClanDialog::accept() {
    // A second accept during a test would replace the running probe.
    if (Testing()) return;
    const TClanOptions options = Options();
    // Mistakes visible without a connection are reported here, before the module is asked for.
    if (const QString error = CheckClanOptions(options); !error.isEmpty())
        return ShowError(error, QString(), nullptr);
    IClanModule* module = FModuleSource ? FModuleSource() : nullptr;
    if (!module) return QDialog::accept();
    // An error from the last try must not stand beside the line saying a new test is running.
    lblError->hide();
    // Locks the fields for the length of the test, because the words for a failure are made from
    // the fields read again afterwards.
    SetTesting(true);
    FProbe = module->StartProbe(options, FProbeTimeoutMs,
                                [this](const TProbeResult& result) { TestFinishedWith(result); });
}

void TClanDialog::reject() {
    // The test ends here: its thread goes on alone for a moment, and its answer never comes.
    if (FProbe) SetTesting(false);
    // Dropped before the base class closes the dialog, so handlers of its rejected signal find
    // Testing() false.
    FProbe.reset();
    QDialog::reject();
}

void TClanDialog::TestFinishedWith(const TProbeResult& result) {
    // Cleared before the signal goes out, so whoever handles TestFinished sees Testing() false and
    // can press OK again.
    FProbe.reset();
    SetTesting(false);
    emit TestFinished();
    // Calls the base class directly: this class's accept() would start another test.
    if (result.Failure == TProbeFailure::None) return QDialog::accept();
    ShowFailure(result);
}

void TClanDialog::ShowFailure(const TProbeResult& result) {
    ShowError(FailureText(result, Options()), result.Detail, FieldOf(result.Failure));
}

void TClanDialog::SetTesting(bool testing) {
    lblTesting->setVisible(testing);
    // Room is needed only when the line appears; hiding it leaves the dialog at its height.
    if (testing) GrowToFit();
    btnOk->setEnabled(!testing);
    for (QWidget* field : {edBroker, edRoom, edUser, edPassword, edCaFile})
        field->setEnabled(!testing);
    // Two conditions meet here: the end of a test must not enable this field while a user name is
    // entered.
    edPlayer->setEnabled(!testing && edUser->text().trimmed().isEmpty());
}

void TClanDialog::ShowError(const QString& text, const QString& detail, QWidget* field) {
    lblError->setText(text);
    lblError->setToolTip(detail.isEmpty() ? QString() : tr("Подробности: %1").arg(detail));
    lblError->show();
    GrowToFit();
    // Without a field the focus stays where it is. An edit gets its text selected, so typing
    // replaces the wrong value.
    if (field) {
        field->setFocus();
        if (auto* line = qobject_cast<QLineEdit*>(field)) line->selectAll();
    }
}

QWidget* TClanDialog::FieldOf(TProbeFailure failure) const {
    switch (failure) {
        case TProbeFailure::CaFileUnusable:
        case TProbeFailure::UnknownAuthority:
            return edCaFile;
        // With no user name entered, that is what the broker lacks; with one, the password is the
        // first thing to retype.
        case TProbeFailure::BadLogin:
            return edUser->text().trimmed().isEmpty() ? edUser : edPassword;
        case TProbeFailure::RoomRefused:
            return edRoom;
        case TProbeFailure::None:
        case TProbeFailure::BadOptions:
        case TProbeFailure::Internal:
            return nullptr;
        // What remains concerns reaching the broker, its certificate or its refusal, so the
        // address is the field to look at.
        default:
            return edBroker;
    }
}

QString TClanDialog::FailureText(const TProbeResult& result, const TClanOptions& options) const {
    const auto address = ParseBrokerAddress(options.Broker, nullptr);
    // An address that cannot be parsed is shown as typed, with port 0 and tls false.
    const QString host = address ? address->Host : options.Broker;
    const int port = address ? address->Port : 0;
    const bool tls = address && address->Tls;
    switch (result.Failure) {
        case TProbeFailure::None:
            return {};
        case TProbeFailure::BadOptions:
            return result.Detail;
        case TProbeFailure::HostNotFound:
            return tr("Хост «%1» не найден. Проверьте имя брокера в адресе.").arg(host);
        case TProbeFailure::LookupFailed:
            return tr("Не удалось узнать адрес хоста «%1»: служба имён не отвечает. Проверьте "
                      "подключение к сети.")
                .arg(host);
        case TProbeFailure::NothingListening:
            return tr("На %1 порт %2 никто не принимает соединений. Проверьте порт в адресе "
                      "(для mqtts обычно 8883) и что брокер запущен.")
                .arg(host)
                .arg(port);
        case TProbeFailure::Unreachable:
            return tr("Хост %1 недоступен из этой сети. Проверьте подключение к сети и адрес "
                      "брокера.")
                .arg(host);
        // Rounds up to whole seconds: 1500 ms gives 2499 / 1000 = 2, and 200 ms reads as 1, not 0.
        case TProbeFailure::NoAnswer:
            return tr("Брокер не ответил за %1 с. Проверьте адрес и порт; возможно, порт закрыт "
                      "брандмауэром или не проброшен к брокеру.")
                .arg((FProbeTimeoutMs + 999) / 1000);
        // Without TLS a silent close may mean that the port expects it, so only that case adds the
        // hint about mqtts.
        case TProbeFailure::ConnectionClosed:
            return tls ? tr("Брокер закрыл соединение, не ответив. Проверьте адрес и порт.")
                       : tr("Брокер закрыл соединение, не ответив. Если этот порт ждёт TLS, "
                            "напишите адрес с mqtts://.");
        case TProbeFailure::NotTls:
            return tr(
                "Брокер оборвал соединение, не начав TLS: похоже, на этом порту он "
                "работает без TLS. Укажите порт с TLS (обычно 8883).");
        case TProbeFailure::CaFileUnusable:
            return tr("В файле «%1» нет сертификата центра сертификации. Укажите файл ca.crt от "
                      "администратора клана.")
                .arg(options.CaFile);
        // An empty file name means the system's certificates were used, so the advice is to name a
        // file; otherwise the named one is the wrong one.
        case TProbeFailure::UnknownAuthority:
            return options.CaFile.isEmpty()
                       ? tr("Сертификат брокера подписан неизвестным центром сертификации. "
                            "Укажите в поле «Центр сертификации» файл ca.crt от администратора "
                            "клана.")
                       : tr("Сертификат брокера подписан не тем центром сертификации, что "
                            "указан в поле «Центр сертификации». Возьмите у администратора "
                            "клана его нынешний ca.crt.");
        case TProbeFailure::HostNameMismatch:
            return tr("Сертификат брокера выдан не для «%1». Напишите в адресе имя, на которое "
                      "выдан сертификат, или попросите администратора выпустить сертификат и "
                      "для этого имени.")
                .arg(host);
        case TProbeFailure::CertificateExpired:
            return tr("Срок действия сертификата брокера истёк. Сообщите администратору клана.");
        case TProbeFailure::CertificateNotYetValid:
            return tr(
                "Сертификат брокера ещё не действует. Проверьте дату и время на этом "
                "компьютере.");
        case TProbeFailure::TlsFailed:
            return tr("Не удалось установить защищённое соединение с брокером.");
        case TProbeFailure::BadLogin:
            return options.User.isEmpty()
                       ? tr("Брокер пускает только по имени пользователя и паролю. Впишите их.")
                       : tr("Брокер не принял имя пользователя «%1» или пароль. Проверьте оба; "
                            "регистр букв важен.")
                             .arg(options.User);
        // arg() with two strings fills both places in one pass, so a name that itself contains
        // "%2" is not replaced by the room.
        case TProbeFailure::RoomRefused:
            return tr("Брокер не пускает пользователя «%1» в комнату «%2». Название комнаты "
                      "пишется точно как у администратора: «Raid» и «raid» — разные комнаты.")
                .arg(options.Author(), options.Room);
        case TProbeFailure::Refused:
            return tr("Брокер отказал в подключении (код %1).").arg(result.Code);
        case TProbeFailure::Internal:
            return tr("Не удалось проверить соединение: %1").arg(result.Detail);
    }
    // Reached only by a value outside the cases above; with no default, a compiler can warn about
    // a failure left without words.
    return {};
}

}  // namespace bosstimer
