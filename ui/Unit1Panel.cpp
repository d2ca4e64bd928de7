// The bottom panel, as the window was designed: the nearest two appearances and the clock in
// their time boxes, the Sound and Lamp switches, the lamp image and the menu button.
#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include "Unit1.h"

namespace bosstimer {

namespace {

constexpr std::int32_t FixedLabelTag = -1000;

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    SetTag(label, FixedLabelTag);
    return label;
}

// Ctrl+C in a time box copies its selected text; with nothing selected, the box lets the key go
// to the window, which copies the board.
class TCopyWithoutSelection : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(event);
            auto* edit = qobject_cast<QLineEdit*>(watched);
            if (edit && key->matches(QKeySequence::Copy) && !edit->hasSelectedText()) {
                event->ignore();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

QLineEdit* MakeEdit(QWidget* parent, const char* name, QRect geometry) {
    auto* edit = new QLineEdit(QLatin1String(name), parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(geometry);
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    edit->setPalette(p);
    return edit;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption, bool checked,
                        QRect geometry) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    box->setChecked(checked);
    return box;
}

}  // namespace

void TForm1::MakePanel() {
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);

    Label14 = MakeLabel(Panel1, "Label14", tr("первый"), {38, 14, 45, 13});
    Label15 = MakeLabel(Panel1, "Label15", tr("второй"), {38, 39, 42, 13});
    Label16 = MakeLabel(Panel1, "Label16", tr("текущее"), {38, 65, 51, 13});
    for (QLabel* l : {Label14, Label15, Label16}) {
        l->adjustSize();
        QPalette black = l->palette();
        black.setColor(QPalette::WindowText, QColor(0, 0, 0));
        l->setPalette(black);
    }
    Edit1 = MakeEdit(Panel1, "Edit1", {105, 14, 121, 21});
    Edit2 = MakeEdit(Panel1, "Edit2", {105, 38, 121, 21});
    eCurrentTime = MakeEdit(Panel1, "eCurrentTime", {105, 62, 121, 21});
    // Any change of a time box's text that the tick did not just make (typing, say) is
    // noticed here, so that the next tick writes the box again.
    FNearestBox.Edit = Edit1;
    FSecondNearestBox.Edit = Edit2;
    FClockBox.Edit = eCurrentTime;
    auto* copyKeys = new TCopyWithoutSelection(this);
    for (TTimeBox* box : {&FNearestBox, &FSecondNearestBox, &FClockBox}) {
        connect(box->Edit, &QLineEdit::textChanged, this, [box] { box->Intact = false; });
        box->Edit->installEventFilter(copyKeys);
    }
    chbSound = MakeCheckBox(Panel1, "chbSound", tr("Звук"), true, {255, 13, 97, 17});
    chbLamp = MakeCheckBox(Panel1, "chbLamp", tr("Лампа"), false, {255, 37, 97, 17});
    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(2, 85, 17, 16);
    Image1->setAttribute(Qt::WA_TranslucentBackground);

    WindowMenu = new QMenu(this);
    WindowMenu->setObjectName(QStringLiteral("WindowMenu"));
    btnMenu = new QToolButton(Panel1);
    btnMenu->setObjectName(QStringLiteral("btnMenu"));
    btnMenu->setText(tr("Меню"));
    btnMenu->setToolTip(tr("Команды окна (F10)"));
    btnMenu->setGeometry(255, 62, 97, 21);
    btnMenu->setPopupMode(QToolButton::InstantPopup);
    btnMenu->setMenu(WindowMenu);
    Panel1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Panel1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { WindowMenu->popup(Panel1->mapToGlobal(at)); });
    auto* openMenu = new QAction(this);
    openMenu->setShortcut(Qt::Key_F10);
    openMenu->setShortcutContext(Qt::WindowShortcut);
    addAction(openMenu);
    connect(openMenu, &QAction::triggered, btnMenu, &QToolButton::showMenu);
    DescribeControls();
}

void TForm1::DescribeControls() {
    setAccessibleName(tr("Таймер боссов"));
    Panel1->setAccessibleName(tr("Ближайшие появления"));
    // The time boxes are known by the labels beside them.
    for (auto [label, edit] :
         {std::pair{Label14, Edit1}, std::pair{Label15, Edit2}, std::pair{Label16, eCurrentTime}}) {
        label->setBuddy(edit);
        edit->setAccessibleName(label->text());
    }
    for (QLabel* l : {Label14, Label15, Label16}) l->setTextFormat(Qt::PlainText);
    Image1->setAccessibleName(tr("Лампа"));
    Image1->setAccessibleDescription(tr("нет тревоги"));
}

}  // namespace bosstimer
