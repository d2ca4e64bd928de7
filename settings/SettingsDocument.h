#pragma once
// The settings document: the XML file beside the program that lists the pages and bosses and
// remembers the Sound and Lamp switches. It is read once at start-up, kept in memory for the
// whole run, and saved back at close with only the two switches changed, byte for byte as it
// was otherwise (encoding, byte-order mark, line endings, comments, attribute order, layout).
//
// Parsing never touches the network or any file but the settings file itself: no external
// entities, no external DTD. A file that could not be loaded is never written.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "BossTimers.h"
#include "SettingsError.h"

struct _xmlDoc;

namespace bosstimer {

// Receives the pages as they are built from the document, in document order. The calls for
// one page come in this order: AddPage, SetPageCaption, AddGrid, then AddRow per boss. When a
// value cannot be converted, building stops right there and the error is thrown: the calls
// made so far stand.
class IPageBuilder {
public:
    virtual ~IPageBuilder() = default;
    // Removes every page before the first page is built.
    virtual void ClearPages() = 0;
    virtual void AddPage(int page) = 0;
    virtual void SetPageCaption(int page, const QString& caption) = 0;
    // rowCount: the page's bosses, at least 1; firstTimer: the index the page's first boss gets;
    // timerCount: how many bosses the page has (0 for an empty page).
    virtual void AddGrid(int page, int rowCount, std::int32_t firstTimer, int timerCount) = 0;
    virtual void AddRow(int page, int row, std::int32_t timer, const QString& name) = 0;
};

class TSettingsDocument {
public:
    // More pages or bosses than any player keeps: a document with more is refused whole.
    static constexpr int MaxPages = 1000;
    static constexpr int MaxBosses = 10000;

    TSettingsDocument();
    ~TSettingsDocument();
    TSettingsDocument(const TSettingsDocument&) = delete;
    TSettingsDocument& operator=(const TSettingsDocument&) = delete;

    // The settings file for a program file: its extension replaced by ".xml" (a name with no
    // extension gets ".xml" appended), in the same folder.
    static QString PathForProgram(const QString& programPath);

    // Parses the whole file. Throws TSettingsError (file and line in the text) when the file
    // cannot be read or parsed, is not a regular file (after following links), is larger than
    // the size limit or has more than MaxPages pages or MaxBosses bosses; the document then
    // stays not loaded.
    void LoadFromFile(const QString& path);
    // The file's bytes, read as LoadFromFile reads them: only from a regular file, without
    // waiting on the open, and never more than the size limit. Throws TSettingsError.
    static QByteArray ReadBytes(const QString& path);
    bool Loaded() const;
    // The path last given to LoadFromFile, whether or not it loaded.
    QString FileName() const;
    // The file's bytes as last read or saved (empty while none was loaded).
    const QByteArray& Bytes() const;

    // The switch states stored in the document: nullopt when the root element has no children
    // or no such element, so the box keeps its state.
    std::optional<bool> LampState() const;
    std::optional<bool> SoundState() const;

    // The board's warning time before an appearance, in days: the "lead" attribute (seconds) of
    // the first "alarm" element, AlarmLead (two minutes) when there is none or no document is
    // loaded. Throws TSettingsError, naming file, line and value, when it is not a number of
    // seconds.
    double AlarmLead() const;

    // Clears the pages, then builds one page per element child of the first "tabs" element,
    // appending every boss to timers in document order, with its page's caption as its Page and
    // its "window" and "lead" (optional, seconds) as Window and Lead in days, 0 when absent. Throws
    // TSettingsError on the first value that cannot be converted, leaving what was built so far (a
    // boss whose reading stopped half way is appended with the fields read so far). Does nothing,
    // not even clear the pages, when no document is loaded.
    void BuildPages(TBossTimers& timers, IPageBuilder& builder) const;

    // Sets the "on" attributes of the first "lamp" and "sound" elements to "1" or "0" (adding
    // an element to the root where there is none) and saves the document over its file: a
    // temporary file in the same folder, synced, then renamed. Does nothing when no document
    // was loaded. Throws TSettingsError when saving fails; the old file is then left intact.
    void Write(bool lamp, bool sound);

    // Sets the "lead" attribute of the first "alarm" element to the given warning time (in days,
    // written as whole seconds), adding the attribute or the element (as Write adds a switch)
    // where there is none, and saves the document as Write does: nothing else in the file
    // changes. Does nothing when no document was loaded. Throws TSettingsError for a time below
    // zero or beyond the longest period, or when saving fails.
    void WriteAlarmLead(double days);

private:
    // Re-reads the file when it changed on disk, lets `write` change its bytes and a copy of
    // its tree the same way, checks that the bytes parse to that tree and saves them.
    void WriteRootChildren(const std::function<bool(QByteArray&, _xmlDoc*)>& write);

    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace bosstimer
