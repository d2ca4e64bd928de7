/*
 * Edits the pages and their bosses as text drafts and writes them to the settings file only when
 * the dialog is accepted. Load fills FTabs from the file's list; ShowTabs, ShowBosses and ShowBoss
 * refill the widgets from it, each ending in a call to the next. Typing goes the other way: the
 * handlers copy the text into the current draft, valid or not. FShowing is set while code changes
 * the widgets, so that the selection handlers keep still. On OK, Collect checks and converts the
 * drafts, and accept saves the result or, if the file has changed on disk, offers to read it
 * again.
 */
#include "BossListDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "DurationEdit.h"

namespace bosstimer {

namespace {

// Starts hidden, so it takes no room in the layout until ShowError has something to say.
QLabel* ErrorLabel(QWidget* parent, const QString& accessibleName) {
    auto* label = new QLabel(parent);
    label->setStyleSheet(QStringLiteral("color: #c00000;"));
    label->setWordWrap(true);
    label->setAccessibleName(accessibleName);
    label->hide();
    return label;
}

// An empty optional means the input is good: the text is cleared and the label hidden.
void ShowError(QLabel* label, const std::optional<QString>& problem) {
    label->setText(problem.value_or(QString()));
    label->setVisible(problem.has_value());
}

QPushButton* Button(const QString& text, const QString& accessibleName, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setAccessibleName(accessibleName);
    // Push buttons in a QDialog are auto-default, and Enter would press one of these instead of
    // OK.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// The controls must exist before Load, which ends by filling them.
TBossListDialog::TBossListDialog(const QString& settingsPath, QWidget* parent)
    : QDialog(parent), FFile(settingsPath) {
    setWindowTitle(tr("Список боссов"));
    setAccessibleName(tr("Список боссов"));
    BuildControls();
    Load(FFile.List());
}

TBossListDialog::~TBossListDialog() = default;

void TBossListDialog::BuildControls() {
    auto* top = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    top->addLayout(columns);

    // Pages.
    auto* tabsBox = new QGroupBox(tr("Вкладки"), this);
    auto* tabsLayout = new QVBoxLayout(tabsBox);
    FTabList = new QListWidget(tabsBox);
    FTabList->setAccessibleName(tr("Вкладки"));
    tabsLayout->addWidget(FTabList);
    auto* captionLabel = new QLabel(tr("&Название:"), tabsBox);
    FCaption = new QLineEdit(tabsBox);
    FCaption->setAccessibleName(tr("Название вкладки"));
    captionLabel->setBuddy(FCaption);
    FCaptionError = ErrorLabel(tabsBox, tr("Ошибка в названии вкладки"));
    tabsLayout->addWidget(captionLabel);
    tabsLayout->addWidget(FCaption);
    tabsLayout->addWidget(FCaptionError);
    auto* tabButtons = new QHBoxLayout;
    auto* addTab = Button(tr("Добавить вкладку"), tr("Добавить вкладку (Ctrl+T)"), tabsBox);
    auto* removeTab = Button(tr("Удалить"), tr("Удалить вкладку"), tabsBox);
    auto* tabUp = Button(tr("Выше"), tr("Вкладку выше"), tabsBox);
    auto* tabDown = Button(tr("Ниже"), tr("Вкладку ниже"), tabsBox);
    for (QPushButton* b : {addTab, removeTab, tabUp, tabDown}) tabButtons->addWidget(b);
    tabsLayout->addLayout(tabButtons);
    columns->addWidget(tabsBox);

    // The bosses of the page.
    auto* bossesBox = new QGroupBox(tr("Боссы вкладки"), this);
    auto* bossesLayout = new QVBoxLayout(bossesBox);
    FBossList = new QListWidget(bossesBox);
    FBossList->setAccessibleName(tr("Боссы вкладки"));
    bossesLayout->addWidget(FBossList);
    auto* bossButtons = new QHBoxLayout;
    auto* addBoss = Button(tr("Добавить босса"), tr("Добавить босса (Ctrl+B)"), bossesBox);
    auto* removeBoss = Button(tr("Удалить"), tr("Удалить босса"), bossesBox);
    auto* bossUp = Button(tr("Выше"), tr("Босса выше"), bossesBox);
    auto* bossDown = Button(tr("Ниже"), tr("Босса ниже"), bossesBox);
    for (QPushButton* b : {addBoss, removeBoss, bossUp, bossDown}) bossButtons->addWidget(b);
    bossesLayout->addLayout(bossButtons);
    auto* moveLabel = new QLabel(tr("&Перенести на вкладку:"), bossesBox);
    FMoveTo = new QComboBox(bossesBox);
    FMoveTo->setAccessibleName(tr("Перенести босса на вкладку"));
    moveLabel->setBuddy(FMoveTo);
    bossesLayout->addWidget(moveLabel);
    bossesLayout->addWidget(FMoveTo);
    columns->addWidget(bossesBox);

    // The boss.
    auto* bossBox = new QGroupBox(tr("Босс"), this);
    // Kept so that ShowBoss can enable or disable all the boss's fields at once through their
    // parent.
    FBossForm = bossBox;
    auto* form = new QFormLayout(bossBox);
    // Puts a field and its error label in one cell, so that the message appears right below the
    // field it is about.
    const auto row = [&](const QString& label, QWidget* field, QLabel* error) {
        auto* cell = new QWidget(bossBox);
        auto* cellLayout = new QVBoxLayout(cell);
        cellLayout->setContentsMargins(0, 0, 0, 0);
        cellLayout->addWidget(field);
        cellLayout->addWidget(error);
        form->addRow(label, cell);
        // Alt and the label's letter go to the field; for a field of several parts (a time in
        // days, hours, minutes and seconds), to its first part, which the label cannot reach
        // through the whole.
        if (auto* buddy = qobject_cast<QLabel*>(form->labelForField(cell)))
            buddy->setBuddy(field->focusProxy() ? field->focusProxy() : field);
    };
    FName = new QLineEdit(bossBox);
    FName->setAccessibleName(tr("Имя босса"));
    FNameError = ErrorLabel(bossBox, tr("Ошибка в имени"));
    row(tr("&Имя:"), FName, FNameError);
    FPeriod = new TDurationEdit(tr("Период"), bossBox);
    FPeriodError = ErrorLabel(bossBox, tr("Ошибка в периоде"));
    row(tr("П&ериод:"), FPeriod, FPeriodError);
    FX = new QLineEdit(bossBox);
    FX->setAccessibleName(QStringLiteral("X"));
    FXError = ErrorLabel(bossBox, tr("Ошибка в X"));
    row(tr("&X:"), FX, FXError);
    FY = new QLineEdit(bossBox);
    FY->setAccessibleName(QStringLiteral("Y"));
    FYError = ErrorLabel(bossBox, tr("Ошибка в Y"));
    row(tr("&Y:"), FY, FYError);
    FWindow = new TDurationEdit(tr("Окно появления"), bossBox);
    FWindowError = ErrorLabel(bossBox, tr("Ошибка в окне появления"));
    row(tr("&Окно появления:"), FWindow, FWindowError);
    FLead = new TDurationEdit(tr("Предупреждение"), bossBox);
    FLeadError = ErrorLabel(bossBox, tr("Ошибка во времени предупреждения"));
    row(tr("П&редупреждение:"), FLead, FLeadError);
    auto* hint = new QLabel(tr("Пустое окно: босс появляется в одно мгновение. Пустое "
                               "предупреждение: как у всей доски."),
                            bossBox);
    hint->setWordWrap(true);
    form->addRow(hint);
    columns->addWidget(bossBox, 1);

    FFileError = ErrorLabel(this, tr("Ошибка записи"));
    top->addWidget(FFileError);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(tr("Сохранить список"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(tr("Отменить изменения"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    top->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TBossListDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TBossListDialog::reject);

    // The order the keyboard goes through the boss's fields.
    QWidget* order[] = {FName,
                        FPeriod->Part(0),
                        FPeriod->Part(1),
                        FPeriod->Part(2),
                        FPeriod->Part(3),
                        FX,
                        FY,
                        FWindow->Part(0),
                        FWindow->Part(1),
                        FWindow->Part(2),
                        FWindow->Part(3),
                        FLead->Part(0),
                        FLead->Part(1),
                        FLead->Part(2),
                        FLead->Part(3)};
    // Each call places the second widget right after the first, so the pairs must be linked from
    // front to back for the chain to hold.
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    // Clearing and refilling the list also changes its current row; without the FShowing test each
    // such change would redraw the page halfway through. A page the player picks opens at its
    // first boss.
    connect(FTabList, &QListWidget::currentRowChanged, this, [this](int) {
        if (FShowing) return;
        ShowBosses(0);
    });
    connect(FBossList, &QListWidget::currentRowChanged, this, [this](int) {
        if (!FShowing) ShowBoss();
    });
    // textEdited comes only from the player's typing, not from setText, so filling the field in
    // ShowBosses does not lead back here.
    connect(FCaption, &QLineEdit::textEdited, this, [this](const QString& text) {
        const int tab = CurrentTab();
        if (tab < 0) return;
        FTabs[static_cast<std::size_t>(tab)].Caption = text;
        FTabList->item(tab)->setText(text);
        ShowError(FCaptionError, TextProblem(text));
    });
    // The text is stored even when it is wrong, so going to another boss and back loses nothing;
    // the check only shows what is wrong with it.
    for (QLineEdit* edit : {FName, FX, FY}) {
        connect(edit, &QLineEdit::textEdited, this, [this] {
            StoreBoss();
            CheckBoss();
        });
    }
    for (TDurationEdit* edit : {FPeriod, FWindow, FLead}) {
        connect(edit, &TDurationEdit::Edited, this, [this] {
            StoreBoss();
            CheckBoss();
        });
    }
    connect(addTab, &QPushButton::clicked, this, &TBossListDialog::AddTab);
    connect(removeTab, &QPushButton::clicked, this, &TBossListDialog::RemoveTab);
    connect(tabUp, &QPushButton::clicked, this, [this] { MoveTab(-1); });
    connect(tabDown, &QPushButton::clicked, this, [this] { MoveTab(1); });
    connect(addBoss, &QPushButton::clicked, this, &TBossListDialog::AddBoss);
    connect(removeBoss, &QPushButton::clicked, this, &TBossListDialog::RemoveBoss);
    connect(bossUp, &QPushButton::clicked, this, [this] { MoveBoss(-1); });
    connect(bossDown, &QPushButton::clicked, this, [this] { MoveBoss(1); });
    // activated comes only from the player's choice. The index serves as a page number because
    // ShowTabs fills the box in the order of FTabs.
    connect(FMoveTo, &QComboBox::activated, this, [this](int index) {
        if (!FShowing) MoveBossToTab(index);
    });

    const auto shortcut = [this](const QKeySequence& keys, auto action) {
        auto* s = new QShortcut(keys, this);
        connect(s, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_T), [this] { AddTab(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_B), [this] { AddBoss(); });
    // Delete on a list removes its current entry: the list itself hears the key (a shortcut
    // of the dialog's would lose it to the list's own handling of the key).
    FTabList->installEventFilter(this);
    FBossList->installEventFilter(this);
    // Moves the entry of the list that has the focus; with the focus in any other place the keys
    // do nothing.
    shortcut(QKeySequence(Qt::ALT | Qt::Key_Up), [this] {
        if (FTabList->hasFocus()) MoveTab(-1);
        if (FBossList->hasFocus()) MoveBoss(-1);
    });
    shortcut(QKeySequence(Qt::ALT | Qt::Key_Down), [this] {
        if (FTabList->hasFocus()) MoveTab(1);
        if (FBossList->hasFocus()) MoveBoss(1);
    });
}

// Replaces all the drafts, so edits not yet saved are gone after it.
void TBossListDialog::Load(const TBossList& list) {
    const auto duration = [](double seconds) {
        // An editor that is never shown splits the seconds into parts just as the form does.
        // Collect splits the same number again the same way to see whether the player has touched
        // it.
        TDurationEdit scratch(QString{});
        scratch.SetSeconds(seconds);
        TDuration d;
        // The number as read stays beside its text; StoreBoss leaves it alone.
        d.Original = seconds;
        for (int i = 0; i < 4; ++i) d.Parts[i] = scratch.Part(i)->text();
        return d;
    };
    FTabs.clear();
    for (const TTabEntry& tab : list) {
        // Original is carried through the draft unchanged, and Collect hands it back with the
        // entry, wherever the entry has been moved.
        TTabDraft draft{tab.Original, QString::fromUtf8(tab.Caption), {}};
        for (const TBossEntry& boss : tab.Bosses) {
            draft.Bosses.push_back({boss.Original, QString::fromUtf8(boss.Name),
                                    QString::number(boss.X), QString::number(boss.Y),
                                    duration(boss.Period), duration(boss.Window),
                                    duration(boss.Lead)});
        }
        FTabs.push_back(std::move(draft));
    }
    ShowTabs(0);
}

// The row counts only if FTabs has a page for it; -1 stands for no page.
int TBossListDialog::CurrentTab() const {
    const int row = FTabList->currentRow();
    return row >= 0 && row < static_cast<int>(FTabs.size()) ? row : -1;
}

// A result of 0 or more also means that there is a current page, so callers that index FTabs need
// to test only the boss's row.
int TBossListDialog::CurrentBoss() const {
    const int tab = CurrentTab();
    const int row = FBossList->currentRow();
    if (tab < 0 || row < 0) return -1;
    return row < static_cast<int>(FTabs[static_cast<std::size_t>(tab)].Bosses.size()) ? row : -1;
}

// select may lie past the end and is clamped: after the last of three pages is removed, RemoveTab
// asks for row 2 and gets row 1.
void TBossListDialog::ShowTabs(int select) {
    FShowing = true;
    FTabList->clear();
    FMoveTo->clear();
    for (const TTabDraft& tab : FTabs) {
        FTabList->addItem(tab.Caption);
        FMoveTo->addItem(tab.Caption);
    }
    // Without pages the upper bound would be -1, below the lower one, which std::clamp does not
    // allow.
    if (!FTabs.empty())
        FTabList->setCurrentRow(std::clamp(select, 0, static_cast<int>(FTabs.size()) - 1));
    FShowing = false;
    // The row changes above were muted, so the bosses are shown by hand, once.
    ShowBosses(0);
}

// With no page it clears and disables the caption and leaves the boss list empty.
void TBossListDialog::ShowBosses(int select) {
    FShowing = true;
    const int tab = CurrentTab();
    FCaption->setEnabled(tab >= 0);
    FCaption->setText(tab >= 0 ? FTabs[static_cast<std::size_t>(tab)].Caption : QString());
    ShowError(FCaptionError, tab >= 0 ? TextProblem(FCaption->text()) : std::nullopt);
    FBossList->clear();
    if (tab >= 0) {
        const auto& bosses = FTabs[static_cast<std::size_t>(tab)].Bosses;
        for (const TBossDraft& boss : bosses) FBossList->addItem(boss.Name);
        if (!bosses.empty())
            FBossList->setCurrentRow(std::clamp(select, 0, static_cast<int>(bosses.size()) - 1));
        // Shows the page the boss is on now; choosing that one again is a move MoveBossToTab
        // ignores.
        FMoveTo->setCurrentIndex(tab);
    }
    // The flag does not nest: ShowBoss sets and clears it itself, so nothing after that call may
    // count on it.
    FShowing = false;
    ShowBoss();
}

void TBossListDialog::ShowBoss() {
    FShowing = true;
    const int tab = CurrentTab();
    const int row = CurrentBoss();
    FBossForm->setEnabled(row >= 0);
    FMoveTo->setEnabled(row >= 0);
    // Stands in when no boss is selected, so the same lines below that fill the form also blank
    // it.
    const TBossDraft empty;
    const TBossDraft& boss =
        row >= 0 ? FTabs[static_cast<std::size_t>(tab)].Bosses[static_cast<std::size_t>(row)]
                 : empty;
    FName->setText(boss.Name);
    FX->setText(boss.X);
    FY->setText(boss.Y);
    const auto fill = [](TDurationEdit* edit, const TDuration& d) {
        for (int i = 0; i < 4; ++i) edit->Part(i)->setText(d.Parts[i]);
    };
    fill(FPeriod, boss.Period);
    fill(FWindow, boss.Window);
    fill(FLead, boss.Lead);
    FShowing = false;
    // A blank form for no boss is not an error, so the messages are hidden instead of checked.
    if (row >= 0) {
        CheckBoss();
    } else {
        for (QLabel* l : {FNameError, FPeriodError, FXError, FYError, FWindowError, FLeadError})
            ShowError(l, std::nullopt);
    }
}

// Copies the whole form into the current draft, whichever field was edited. While the form is
// being filled it must not run, or it would write back a mix of the old boss and the new one.
void TBossListDialog::StoreBoss() {
    if (FShowing) return;
    const int tab = CurrentTab();
    const int row = CurrentBoss();
    if (row < 0) return;
    TBossDraft& boss = FTabs[static_cast<std::size_t>(tab)].Bosses[static_cast<std::size_t>(row)];
    boss.Name = FName->text();
    boss.X = FX->text();
    boss.Y = FY->text();
    const auto take = [](const TDurationEdit* edit, TDuration& d) {
        for (int i = 0; i < 4; ++i) d.Parts[i] = edit->Part(i)->text();
    };
    take(FPeriod, boss.Period);
    take(FWindow, boss.Window);
    take(FLead, boss.Lead);
    // Keeps the list in step with the name as it is typed, without refilling the list and losing
    // the selection.
    FBossList->item(row)->setText(boss.Name);
}

// Looks at the fields on screen and only shows messages. The seconds are thrown away here; Collect
// works them out again from the drafts.
void TBossListDialog::CheckBoss() {
    double seconds = 0;
    ShowError(FNameError, TextProblem(FName->text()));
    ShowError(FPeriodError, FPeriod->Seconds(seconds));
    ShowError(FXError, WholeNumberProblem(FX->text()));
    ShowError(FYError, WholeNumberProblem(FY->text()));
    ShowError(FWindowError, FWindow->Seconds(seconds));
    ShowError(FLeadError, FLead->Seconds(seconds));
}

void TBossListDialog::AddTab() {
    TTabDraft tab;
    tab.Caption = tr("Новая вкладка");
    // Right after the current page; with none CurrentTab is -1, so the new page goes in at 0.
    const int at = CurrentTab() + 1;
    FTabs.insert(FTabs.begin() + at, std::move(tab));
    ShowTabs(at);
    FCaption->setFocus();
    // The placeholder is selected, so the first key typed replaces it.
    FCaption->selectAll();
}

// The page's bosses go with it, but only in the drafts: the file stays as it is until OK. The
// selection keeps its row, which now holds the next page.
void TBossListDialog::RemoveTab() {
    const int tab = CurrentTab();
    if (tab < 0) return;
    FTabs.erase(FTabs.begin() + tab);
    ShowTabs(tab);
    FTabList->setFocus();
}

void TBossListDialog::MoveTab(int by) {
    const int tab = CurrentTab();
    const int to = tab + by;
    // A page at either end stays there: with three pages, moving row 2 down gives 3 and is
    // refused.
    if (tab < 0 || to < 0 || to >= static_cast<int>(FTabs.size())) return;
    std::swap(FTabs[static_cast<std::size_t>(tab)], FTabs[static_cast<std::size_t>(to)]);
    ShowTabs(to);
}

// With no page to put the boss on, it makes one first.
void TBossListDialog::AddBoss() {
    int tab = CurrentTab();
    if (tab < 0) {
        AddTab();
        tab = CurrentTab();
    }
    // Taken only after AddTab, because inserting into FTabs may move its elements and leave an
    // earlier reference dangling.
    auto& bosses = FTabs[static_cast<std::size_t>(tab)].Bosses;
    const int at = CurrentBoss() + 1;
    TBossDraft boss;
    boss.Name = tr("Новый босс");
    // Zeros, because an empty coordinate could not be relied on to pass the whole-number check on
    // OK.
    boss.X = boss.Y = QStringLiteral("0");
    boss.Period.Parts[1] = QStringLiteral("1");  // an hour until the player says otherwise
    bosses.insert(bosses.begin() + at, std::move(boss));
    ShowBosses(at);
    FName->setFocus();
    FName->selectAll();
}

void TBossListDialog::RemoveBoss() {
    const int tab = CurrentTab();
    const int row = CurrentBoss();
    if (row < 0) return;
    auto& bosses = FTabs[static_cast<std::size_t>(tab)].Bosses;
    bosses.erase(bosses.begin() + row);
    // Same row again: the next boss moves into it, or ShowBosses clamps to the new last one.
    ShowBosses(row);
    FBossList->setFocus();
}

void TBossListDialog::MoveBoss(int by) {
    const int tab = CurrentTab();
    const int row = CurrentBoss();
    if (row < 0) return;
    auto& bosses = FTabs[static_cast<std::size_t>(tab)].Bosses;
    const int to = row + by;
    if (to < 0 || to >= static_cast<int>(bosses.size())) return;
    std::swap(bosses[static_cast<std::size_t>(row)], bosses[static_cast<std::size_t>(to)]);
    // Redraws with the moved boss still selected, so the same key or button can move it further.
    ShowBosses(to);
}

// Puts the boss at the end of the target page and follows it there, so that it stays the selected
// one.
void TBossListDialog::MoveBossToTab(int target) {
    const int tab = CurrentTab();
    const int row = CurrentBoss();
    if (row < 0 || target == tab || target < 0 || target >= static_cast<int>(FTabs.size())) return;
    auto& from = FTabs[static_cast<std::size_t>(tab)].Bosses;
    // Taken out before erase, which closes the gap and would put the next boss in its place.
    TBossDraft boss = std::move(from[static_cast<std::size_t>(row)]);
    from.erase(from.begin() + row);
    auto& to = FTabs[static_cast<std::size_t>(target)].Bosses;
    to.push_back(std::move(boss));
    // Muted, or the change of page would first show that page's first boss.
    FShowing = true;
    FTabList->setCurrentRow(target);
    FShowing = false;
    ShowBosses(static_cast<int>(to.size()) - 1);
}

// Stops at the first problem and takes the player to it. The list is then only partly filled, so
// the caller must not use it after false.
bool TBossListDialog::Collect(TBossList& list) {
    list.clear();
    // The focus comes last: ShowBosses enables the form, and a disabled field would not take it.
    const auto fail = [&](std::size_t tab, int boss, QWidget* field) {
        FShowing = true;
        FTabList->setCurrentRow(static_cast<int>(tab));
        FShowing = false;
        ShowBosses(boss);
        field->setFocus();
        return false;
    };
    // Parts that still read as the original number does are not parsed, since going through text
    // could change it slightly. Edited ones are joined again by the scratch editor, which also
    // reports what is wrong with them.
    const auto seconds = [](const TDuration& d, double& value) -> std::optional<QString> {
        TDurationEdit scratch(QString{});
        scratch.SetSeconds(d.Original);
        bool same = true;
        for (int i = 0; i < 4; ++i) same = same && scratch.Part(i)->text() == d.Parts[i];
        if (same) {
            value = d.Original;  // untouched: the value as read, to the last bit
            return std::nullopt;
        }
        for (int i = 0; i < 4; ++i) scratch.Part(i)->setText(d.Parts[i]);
        return scratch.Seconds(value);
    };
    for (std::size_t t = 0; t < FTabs.size(); ++t) {
        const TTabDraft& draft = FTabs[t];
        // A bad caption is reported before the page's bosses are looked at, and the page opens at
        // its first boss.
        if (TextProblem(draft.Caption)) return fail(t, 0, FCaption);
        TTabEntry tab{draft.Original, draft.Caption.toStdString(), {}};
        for (std::size_t b = 0; b < draft.Bosses.size(); ++b) {
            const TBossDraft& d = draft.Bosses[b];
            const int row = static_cast<int>(b);
            TBossEntry boss;
            boss.Original = d.Original;
            boss.Name = d.Name.toStdString();
            if (TextProblem(d.Name)) return fail(t, row, FName);
            // One call both checks the text and fills in the number; CheckBoss leaves the second
            // argument out because it needs only the message.
            if (WholeNumberProblem(d.X, &boss.X)) return fail(t, row, FX);
            if (WholeNumberProblem(d.Y, &boss.Y)) return fail(t, row, FY);
            if (seconds(d.Period, boss.Period)) return fail(t, row, FPeriod->Part(0));
            if (seconds(d.Window, boss.Window)) return fail(t, row, FWindow->Part(0));
            if (seconds(d.Lead, boss.Lead)) return fail(t, row, FLead->Part(0));
            tab.Bosses.push_back(std::move(boss));
        }
        list.push_back(std::move(tab));
    }
    return true;
}

// The dialog closes only after a successful save; every other way out leaves it open with the
// drafts as they were.
void TBossListDialog::accept() {
    // The question about the changed file is still open, so a second OK must not start another
    // save.
    if (FConflict != nullptr) return;
    TBossList list;
    if (!Collect(list)) return;
    // Worked out before Save, so it compares with the list as it stood before the write, whatever
    // Save does to FFile.
    const TKeyChanges changes = bosstimer::KeyChanges(FFile.List(), list);
    TBossListFile::TSaveResult result;
    try {
        result = FFile.Save(list);
    } catch (const TSettingsError& e) {
        ShowError(FFileError, QString::fromUtf8(e.what()));
        return;
    }
    if (result == TBossListFile::TSaveResult::ChangedOnDisk) {
        FConflict = new QMessageBox(
            QMessageBox::Warning, tr("Список боссов"),
            tr("Файл настроек изменён другой программой, пока открыт этот список. Ваши "
               "изменения не записаны, чтобы не затереть чужие.\n\nПеречитать файл? Ваши "
               "изменения в этом окне будут потеряны."),
            QMessageBox::NoButton, this);
        FConflict->setAccessibleName(tr("Файл изменён"));
        auto* reload = FConflict->addButton(tr("Перечитать"), QMessageBox::AcceptRole);
        reload->setAccessibleName(tr("Перечитать файл"));
        auto* keep = FConflict->addButton(tr("Продолжить правку"), QMessageBox::RejectRole);
        keep->setAccessibleName(tr("Продолжить правку, ничего не записывая"));
        // Enter keeps the edits; losing them takes a deliberate choice.
        FConflict->setDefaultButton(keep);
        // Runs after accept has returned. The clicked button is read first; the box is then
        // deleted later, because it is still sending this signal, and the pointer is cleared so
        // that OK works again.
        connect(FConflict, &QMessageBox::finished, this, [this, reload] {
            const bool again = FConflict->clickedButton() == reload;
            FConflict->deleteLater();
            FConflict = nullptr;
            if (again) Reload();
        });
        // open returns at once instead of waiting for the answer, which is why the box is kept in
        // a member.
        FConflict->open();
        return;
    }
    // Set only once the file is written, so a failed save or a conflict leaves the former value.
    // Listeners hear of it before the dialog closes.
    FKeyChanges = changes;
    emit BossListSaved(FKeyChanges);
    QDialog::accept();
}

// If the file cannot be read, the drafts stay and the reason is shown. Otherwise an old message is
// cleared and the drafts give way to the file's list.
void TBossListDialog::Reload() {
    try {
        FFile.Reload();
    } catch (const TSettingsError& e) {
        ShowError(FFileError, QString::fromUtf8(e.what()));
        return;
    }
    ShowError(FFileError, std::nullopt);
    Load(FFile.List());
}

// Takes only a plain Delete on one of the two lists; with Shift or Ctrl held, the key goes on to
// the list.
bool TBossListDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        if (watched == FTabList) {
            RemoveTab();
            // true ends the event here, so the list does not handle the same key as well.
            return true;
        }
        if (watched == FBossList) {
            RemoveBoss();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace bosstimer
