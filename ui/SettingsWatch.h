#pragma once
// Watches the settings file for edits made while the board runs: written in place, or replaced
// by rename as editors do, or appearing only after start-up. Changed comes once the file has
// stayed quiet for a moment (an editor's save is several writes).
//
// The folder is watched for a file replaced by rename, but the folder changes for other files
// too (the state file beside the settings is saved by rename as well): only a change of the
// settings file itself (another file in its place, or its time or size changed) counts.

#include <QByteArray>
#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QTimer;

namespace bosstimer {

class TSettingsWatch : public QObject {
    Q_OBJECT
public:
    TSettingsWatch(const QString& path, QObject* parent);

signals:
    void Changed();

private:
    void FolderTouched();
    void FileTouched();

    QString FPath;
    QFileSystemWatcher* FWatcher = nullptr;
    QTimer* FDelay = nullptr;
    QByteArray FSeen;  // the file as the watch last saw it (inode, time, size)
};

}  // namespace bosstimer
