// The boss list edited while the board runs: the settings file is watched, and a change on
// disk (written in place, or replaced by rename as editors do) rebuilds the board from it
// within a second. The current tab is kept by caption; running timers, the alarm going on and
// the rows' kill notes by boss key; the Lamp and Sound boxes follow the new file. A file with
// an error leaves the board as it was, still running, and its error is shown once.
//
// The folder is watched for a settings file replaced by rename, but the folder changes for
// other files too (the state file beside the settings is saved by rename as well): only a
// change of the settings file itself (another file in its place, or its time or size changed)
// leads to a reading.
#include <sys/stat.h>

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "Unit1.h"

namespace bosstimer {

namespace {

// How long the file has to stay quiet before it is read: an editor's save is several writes.
constexpr int ReloadDelayMs = 200;

// What tells one state of the settings file from another without reading it: a file put in
// its place by rename is another inode, one written in place has another time or size. Empty
// when there is no file.
QByteArray SettingsIdentity(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return QString::asprintf(
               "%llu:%llu:%lld:%lld.%09ld:%lld.%09ld", static_cast<unsigned long long>(st.st_dev),
               static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
               static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
               static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec)
        .toLatin1();
}

// Builds nothing: the new file is read through once to find any error before the board
// is touched.
class TNoPages : public IPageBuilder {
public:
    void ClearPages() override {}
    void AddPage(int) override {}
    void SetPageCaption(int, const QString&) override {}
    void AddGrid(int, int, std::int32_t, int) override {}
    void AddRow(int, int, std::int32_t, const QString&) override {}
};

}  // namespace

void TForm1::WatchSettings() {
    FWatcher = new QFileSystemWatcher(this);
    FReloadDelay = new QTimer(this);
    FReloadDelay->setObjectName(QStringLiteral("ReloadDelay"));
    FReloadDelay->setSingleShot(true);
    FReloadDelay->setInterval(ReloadDelayMs);
    connect(FWatcher, &QFileSystemWatcher::fileChanged, this, [this] { SettingsFileTouched(); });
    connect(FWatcher, &QFileSystemWatcher::directoryChanged, this,
            [this] { SettingsFolderTouched(); });
    connect(FReloadDelay, &QTimer::timeout, this,
            [this] { Guarded([this] { ReloadSettings(); }); });
    const QString path = SettingsFile();
    // The folder too: a file replaced by rename is a new file, which the folder's watch sees
    // and the old file's does not; so is a file that appears only after start-up.
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo(folder).isDir()) FWatcher->addPath(folder);
    if (QFileInfo::exists(path)) FWatcher->addPath(path);
    FSettingsSeen = SettingsIdentity(path);
}

void TForm1::SettingsFolderTouched() {
    if (SettingsIdentity(SettingsFile()) == FSettingsSeen) return;  // another file changed
    SettingsFileTouched();
}

void TForm1::SettingsFileTouched() {
    const QString path = SettingsFile();
    FSettingsSeen = SettingsIdentity(path);
    if (!FSettingsSeen.isEmpty() && !FWatcher->files().contains(path)) FWatcher->addPath(path);
    FReloadDelay->start();
}

void TForm1::ReloadSettings() {
    const QString path = SettingsFile();
    if (!QFileInfo::exists(path)) return;  // gone, or half way through a replace: the board stays
    QByteArray bytes;  // stays null when the file cannot be read: loading it below says why
    try {
        bytes = TSettingsDocument::ReadBytes(path);
    } catch (const TSettingsError&) {
    }
    if (FXmlDoc && FXmlDoc->Loaded() && bytes == FXmlDoc->Bytes()) return;  // nothing new

    auto doc = std::make_unique<TSettingsDocument>();
    try {
        doc->LoadFromFile(path);
        TBossTimers scratch(FOptions.Clock);
        TNoPages none;
        doc->BuildPages(scratch, none);
    } catch (const std::exception& e) {
        // Shown once for these contents; the board goes on as it was.
        if (bytes != FReloadErrorFor || FReloadErrorFor.isNull()) {
            FReloadErrorFor = bytes.isNull() ? QByteArray("") : bytes;
            ShowError(QString::fromUtf8(e.what()));
        }
        return;
    }
    FReloadErrorFor = QByteArray();
    if (FXmlDoc && FXmlDoc->Loaded() && doc->Bytes() == FXmlDoc->Bytes()) return;

    // What the new board keeps from the old one, by caption and by boss key.
    const QString tab = pc->count() > 0 ? pc->tabText(pc->currentIndex()) : QString();
    const std::vector<TKeyedKill> running = BossResps.RunningByKey();
    std::vector<TBossKey> alarming;
    for (const std::int32_t i : FAlarm.AlarmingBefore)
        if (i < BossResps.Count()) alarming.push_back(BossResps.KeyOf(i));
    std::vector<std::pair<TBossKey, QString>> notes;
    for (std::size_t i = 0; i < FKillNotes.size(); ++i) {
        const auto index = static_cast<std::int32_t>(i);
        if (!FKillNotes[i].isEmpty() && index < BossResps.Count())
            notes.emplace_back(BossResps.KeyOf(index), FKillNotes[i]);
    }
    std::optional<TBossKey> lastAlarm;
    if (FAlarm.FLastAlarmIndex >= 0 && FAlarm.FLastAlarmIndex < BossResps.Count())
        lastAlarm = BossResps.KeyOf(FAlarm.FLastAlarmIndex);

    FXmlDoc = std::move(doc);
    if (const auto lamp = FXmlDoc->LampState()) chbLamp->setChecked(*lamp);
    if (const auto sound = FXmlDoc->SoundState()) chbSound->setChecked(*sound);
    BossResps = TBossTimers(FOptions.Clock);
    FKillNotes.clear();
    FShownFirst.clear();
    FShownSecond.clear();
    FColouredFor = NotColoured;
    std::exception_ptr failure;
    try {
        FXmlDoc->BuildPages(BossResps, *this);
    } catch (...) {
        failure = std::current_exception();  // the file changed again since the check
    }

    BossResps.RestartByKey(running);
    for (const auto& [key, note] : notes) {
        const std::int32_t index = BossResps.Find(key);
        if (index >= 0) SetKillNote(index, note);
    }
    FAlarm.AlarmingBefore.clear();
    for (const TBossKey& key : alarming) {
        const std::int32_t index = BossResps.Find(key);
        if (index >= 0) FAlarm.AlarmingBefore.push_back(index);
    }
    std::sort(FAlarm.AlarmingBefore.begin(), FAlarm.AlarmingBefore.end());
    FAlarm.FLastAlarmIndex = lastAlarm ? BossResps.Find(*lastAlarm) : -1;
    for (int t = 0; t < pc->count(); ++t) {
        if (pc->tabText(t) == tab) {
            pc->setCurrentIndex(t);
            break;
        }
    }
    AfterTimerChange();
    emit BoardReloaded();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace bosstimer
