#include "ClanDialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace bosstimer {

TClanDialog::TClanDialog(const TClanOptions& initial, QWidget* parent)
    : QDialog(parent), FInitial(initial) {
    setWindowTitle(tr("Комната клана"));
    auto* form = new QFormLayout;
    auto edit = [this, form](QLineEdit*& field, const char* name, const QString& label,
                             const QString& text, const QString& hint) {
        field = new QLineEdit(text, this);
        field->setObjectName(QLatin1StringView(name));
        field->setPlaceholderText(hint);
        form->addRow(label, field);
    };
    edit(edBroker, "edBroker", tr("Брокер:"), initial.Broker, tr("mqtts://хост:8883"));
    edit(edRoom, "edRoom", tr("Комната:"), initial.Room, QString());
    edit(edPlayer, "edPlayer", tr("Игрок:"), initial.Player, tr("имя, которое увидят другие"));
    edit(edUser, "edUser", tr("Пользователь:"), initial.User,
         tr("пусто, если брокер пускает всех"));
    edit(edPassword, "edPassword", tr("Пароль:"), initial.Password, QString());
    edPassword->setEchoMode(QLineEdit::Password);

    edCaFile = new QLineEdit(initial.CaFile, this);
    edCaFile->setObjectName(QStringLiteral("edCaFile"));
    edCaFile->setPlaceholderText(tr("пусто: сертификаты системы"));
    auto* browse = new QPushButton(QStringLiteral("…"), this);
    browse->setToolTip(tr("Выбрать файл центра сертификации"));
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString file =
            QFileDialog::getOpenFileName(this, tr("Центр сертификации"), edCaFile->text(),
                                         tr("Сертификаты (*.crt *.pem);;Все файлы (*)"));
        if (!file.isEmpty()) edCaFile->setText(file);
    });
    auto* caRow = new QHBoxLayout;
    caRow->addWidget(edCaFile);
    caRow->addWidget(browse);
    form->addRow(tr("Центр сертификации:"), caRow);

    lblError = new QLabel(this);
    lblError->setObjectName(QStringLiteral("lblError"));
    lblError->setTextFormat(Qt::PlainText);
    lblError->setWordWrap(true);
    lblError->setStyleSheet(QStringLiteral("color: #b00000"));
    lblError->hide();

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
    connect(edPassword, &QLineEdit::textChanged, this, showWarning);
    showWarning();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Войти"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lblPlainWarning);
    layout->addWidget(lblError);
    layout->addWidget(buttons);
    if (initial.Broker.isEmpty())
        edBroker->setFocus();
    else if (initial.Password.isEmpty())
        edPassword->setFocus();
}

TClanOptions TClanDialog::Options() const {
    TClanOptions options = FInitial;
    options.Broker = edBroker->text().trimmed();
    options.Room = edRoom->text().trimmed();
    options.Player = edPlayer->text().trimmed();
    options.User = edUser->text().trimmed();
    options.Password = edPassword->text();
    options.CaFile = edCaFile->text().trimmed();
    return options;
}

void TClanDialog::accept() {
    const QString error = CheckClanOptions(Options());
    if (!error.isEmpty()) {
        lblError->setText(error);
        lblError->show();
        return;
    }
    QDialog::accept();
}

}  // namespace bosstimer
