#include "SettingsWatch.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace bosstimer {

namespace {

// How long the file has to stay quiet before it is read.
constexpr int QuietMs = 200;

// What tells one state of the file from another without reading it: a file put in its place
// by rename is another inode, one written in place has another time or size. Empty when there
// is no file.
QByteArray FileIdentity(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return QString::asprintf(
               "%llu:%llu:%lld:%lld.%09ld:%lld.%09ld", static_cast<unsigned long long>(st.st_dev),
               static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
               static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
               static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec)
        .toLatin1();
}

}  // namespace

TSettingsWatch::TSettingsWatch(const QString& path, QObject* parent)
    : QObject(parent), FPath(path) {
    FWatcher = new QFileSystemWatcher(this);
    FDelay = new QTimer(this);
    FDelay->setObjectName(QStringLiteral("ReloadDelay"));
    FDelay->setSingleShot(true);
    FDelay->setInterval(QuietMs);
    connect(FWatcher, &QFileSystemWatcher::fileChanged, this, &TSettingsWatch::FileTouched);
    connect(FWatcher, &QFileSystemWatcher::directoryChanged, this, &TSettingsWatch::FolderTouched);
    connect(FDelay, &QTimer::timeout, this, &TSettingsWatch::Changed);
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo(folder).isDir()) FWatcher->addPath(folder);
    if (QFileInfo::exists(path)) FWatcher->addPath(path);
    FSeen = FileIdentity(path);
}

void TSettingsWatch::FolderTouched() {
    if (FileIdentity(FPath) == FSeen) return;  // another file changed
    FileTouched();
}

void TSettingsWatch::FileTouched() {
    FSeen = FileIdentity(FPath);
    if (!FSeen.isEmpty() && !FWatcher->files().contains(FPath)) FWatcher->addPath(FPath);
    FDelay->start();
}

}  // namespace bosstimer
