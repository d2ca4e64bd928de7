// Saving where no temporary file can be made: a settings file that can be written in a folder
// that cannot (a shared install) is saved in place; an error only when neither works; and a
// failed in-place save never leaves the old file cut short.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "FileSizeLimit.h"
#include "PlainUserPermissions.h"
#include "SettingsDocument.h"
#include "TestSupport.h"

using namespace bosstimer;
using namespace bosstimer::test;

namespace {

const QByteArray WithSwitches = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <lamp on="0"/>
  <sound on="1"/>
  <tabs><page caption="Лес"><boss name="Орк" x="0" y="0" deltatime="600"/></page></tabs>
</settings>
)";

// No lamp element: saving adds one, so the file grows.
const QByteArray WithoutLamp = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <sound on="1"/>
  <tabs><page caption="Лес"><boss name="Орк" x="0" y="0" deltatime="600"/></page></tabs>
</settings>
)";

// The same with a warning time whose number can get shorter.
const QByteArray WithoutLampLongLead = R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <sound on="1"/>
  <alarm lead="1200"/>
  <tabs><page caption="Лес"><boss name="Орк" x="0" y="0" deltatime="600"/></page></tabs>
</settings>
)";

ino_t Inode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// A folder the user may not create files in, holding one settings file.
struct ReadOnlyFolder {
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("shared"));
    QString file = folder + QStringLiteral("/bosstimer.xml");

    explicit ReadOnlyFolder(const QByteArray& bytes, bool fileWritable = true) {
        QDir().mkdir(folder);
        WriteFile(file, bytes);
        ::chmod(QFile::encodeName(file).constData(), fileWritable ? 0644 : 0444);
        ::chmod(QFile::encodeName(folder).constData(), 0555);
    }
    ~ReadOnlyFolder() { ::chmod(QFile::encodeName(folder).constData(), 0755); }
    QStringList Files() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }
};

}  // namespace

class TstSettingsSave : public QObject {
    Q_OBJECT
private slots:
    void inPlaceWhenTheFolderIsNotWritable() {
        ReadOnlyFolder shared(WithSwitches);
        TPlainUserPermissions plain;
        QVERIFY(plain.Ok());
        const ino_t before = Inode(shared.file);
        TSettingsDocument doc;
        doc.LoadFromFile(shared.file);
        doc.Write(true, false);
        QByteArray expected = WithSwitches;
        expected.replace(R"(<lamp on="0"/>)", R"(<lamp on="1"/>)");
        expected.replace(R"(<sound on="1"/>)", R"(<sound on="0"/>)");
        QCOMPARE(ReadFile(shared.file), expected);
        QCOMPARE(Inode(shared.file), before);  // the same file, written over
        QCOMPARE(shared.Files(), QStringList{QStringLiteral("bosstimer.xml")});
    }

    // Growing and shrinking in place: the file holds exactly the new contents, nothing left
    // of the old at its end, and stays the same file.
    void inPlaceGrowsAndShrinks() {
        ReadOnlyFolder shared(WithoutLampLongLead);
        TPlainUserPermissions plain;
        QVERIFY(plain.Ok());
        const ino_t before = Inode(shared.file);
        TSettingsDocument doc;
        doc.LoadFromFile(shared.file);
        doc.Write(true, true);  // a lamp element added: 17 bytes longer
        QCOMPARE(ReadFile(shared.file), QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <sound on="1"/>
  <alarm lead="1200"/>
  <tabs><page caption="Лес"><boss name="Орк" x="0" y="0" deltatime="600"/></page></tabs>
  <lamp on="1"/>
</settings>
)"));
        doc.WriteAlarmLead(0);  // "1200" becomes "0": 3 bytes shorter
        QCOMPARE(ReadFile(shared.file), QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<settings>
  <sound on="1"/>
  <alarm lead="0"/>
  <tabs><page caption="Лес"><boss name="Орк" x="0" y="0" deltatime="600"/></page></tabs>
  <lamp on="1"/>
</settings>
)"));
        QCOMPARE(Inode(shared.file), before);
        QCOMPARE(shared.Files(), QStringList{QStringLiteral("bosstimer.xml")});
    }

    void errorWhenNeitherWorks() {
        ReadOnlyFolder shared(WithSwitches, false);
        TPlainUserPermissions plain;
        QVERIFY(plain.Ok());
        TSettingsDocument doc;
        doc.LoadFromFile(shared.file);
        try {
            doc.Write(true, false);
            QFAIL("a save that could not happen did not say so");
        } catch (const TSettingsError& e) {
            const QString message = QString::fromUtf8(e.what());
            QVERIFY2(
                message.startsWith(shared.file + QStringLiteral(": cannot save the settings: ")),
                qPrintable(message));
            QVERIFY2(message.contains(QStringLiteral("the file was left as it was")),
                     qPrintable(message));
        }
        QCOMPARE(ReadFile(shared.file), WithSwitches);
        QCOMPARE(shared.Files(), QStringList{QStringLiteral("bosstimer.xml")});
    }

    // No room for the new contents (a size limit standing in for a full disk): the claim for
    // the room fails before anything is written, and the old file stays whole.
    void failedInPlaceSaveLeavesTheOldFileWhole() {
        ReadOnlyFolder shared(WithoutLamp);
        TPlainUserPermissions plain;
        QVERIFY(plain.Ok());
        TSettingsDocument doc;
        doc.LoadFromFile(shared.file);
        {
            TFileSizeLimit limit(static_cast<rlim_t>(WithoutLamp.size() + 4));
            QVERIFY(limit.Ok());
            QVERIFY_THROWS_EXCEPTION(TSettingsError, doc.Write(true, true));
        }
        QCOMPARE(ReadFile(shared.file), WithoutLamp);
    }
};

QTEST_APPLESS_MAIN(TstSettingsSave)
#include "tst_settingssave.moc"
