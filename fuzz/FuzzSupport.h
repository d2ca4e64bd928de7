#pragma once
// What the settings fuzz targets share: the file the input is put in, and a page builder that
// builds nothing but checks the order of calls the document promises.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SettingsDocument.h"

namespace bosstimer::fuzz {

// A fault the sanitizers cannot see: a broken promise. Ends the run so libFuzzer keeps the
// input.
[[noreturn]] inline void Broken(const char* what) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

inline void Expect(bool holds, const char* what) {
    if (!holds) Broken(what);
}

// The settings file of this process, in a folder of its own: in shared memory when there is
// one (saving syncs the file, which costs nothing there), else in the temporary folder.
inline const QString& SettingsPath() {
    static const QString path = [] {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                       : QDir::tempPath();
        QByteArray folder = QFile::encodeName(base + QStringLiteral("/bosstimer-fuzz-XXXXXX"));
        if (::mkdtemp(folder.data()) == nullptr) Broken("cannot make a temporary folder");
        static std::string remove = "rm -rf '" + folder.toStdString() + "'";
        std::atexit([] { [[maybe_unused]] int rc = std::system(remove.c_str()); });
        return QFile::decodeName(folder) + QStringLiteral("/bosstimer.xml");
    }();
    return path;
}

inline void PutInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray name = QFile::encodeName(SettingsPath());
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Broken("cannot write the settings file");
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) Broken("cannot write the settings file");
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// Builds nothing; checks that the calls come as promised: pages numbered from 0 in order,
// for each page its caption, its grid, then its rows; timers numbered across the pages in the
// order they are appended. `text` keeps what was built, so two readings can be compared.
class TCheckingBuilder : public IPageBuilder {
public:
    explicit TCheckingBuilder(const TBossTimers& timers) : FTimers(timers) {}
    std::string text;

    void ClearPages() override {
        Expect(FStep == TStep::Start, "ClearPages first and once");
        FStep = TStep::Cleared;
        text += "clear\n";
    }
    void AddPage(int page) override {
        Expect(FStep != TStep::Start && page == FPages, "pages numbered in order");
        ++FPages;
        FStep = TStep::Page;
        text += "page " + std::to_string(page) + "\n";
    }
    void SetPageCaption(int page, const QString& caption) override {
        Expect(FStep == TStep::Page && page == FPages - 1, "the caption of the page just added");
        FStep = TStep::Caption;
        text += "caption " + caption.toStdString() + "\n";
    }
    void AddGrid(int page, int rowCount, std::int32_t firstTimer, int timerCount) override {
        Expect(FStep == TStep::Caption && page == FPages - 1, "the grid after the caption");
        Expect(firstTimer == FTimers.Count(), "a grid starts at the next timer");
        Expect(timerCount >= 0 && rowCount == (timerCount > 0 ? timerCount : 1),
               "one grid row per boss, at least one");
        FStep = TStep::Grid;
        FRows = 0;
        FRowCount = timerCount;
        text += "grid " + std::to_string(rowCount) + "\n";
    }
    void AddRow(int page, int row, std::int32_t timer, const QString& name) override {
        Expect(FStep == TStep::Grid && page == FPages - 1, "rows after the grid of their page");
        Expect(row == FRows && row < FRowCount, "rows in order, within the grid");
        Expect(timer == FTimers.Count() - 1, "a row for the timer just appended");
        Expect(name == QString::fromStdString(FTimers[timer].Name),
               "the row shows the timer's name");
        ++FRows;
        text += "row " + name.toStdString() + "\n";
    }

private:
    enum class TStep { Start, Cleared, Page, Caption, Grid };
    const TBossTimers& FTimers;
    TStep FStep = TStep::Start;
    int FPages = 0;
    int FRows = 0;
    int FRowCount = 0;
};

// The text of a TSettingsError without the line (and column) it names.
inline std::string WithoutPlace(const std::string& what) {
    const std::string path = SettingsPath().toStdString();
    if (what.rfind(path, 0) != 0) return what;
    std::size_t at = path.size();
    while (at < what.size() && (what[at] == ':' || (what[at] >= '0' && what[at] <= '9'))) ++at;
    return path + ": " + what.substr(at);
}

// Reads a loaded document the way the window does at start-up and returns everything it gave:
// the switches, the pages, the timers and the error that stopped the building, with or
// without the line the error names.
inline std::string ReadLikeTheWindow(const TSettingsDocument& doc, bool withPlace = true) {
    const auto state = [](std::optional<bool> s) { return s ? (*s ? "1" : "0") : "-"; };
    std::string text =
        std::string("lamp ") + state(doc.LampState()) + " sound " + state(doc.SoundState()) + "\n";
    TBossTimers timers;
    TCheckingBuilder builder(timers);
    try {
        doc.BuildPages(timers, builder);
    } catch (const TSettingsError& e) {
        text += "error " + (withPlace ? std::string(e.what()) : WithoutPlace(e.what())) + "\n";
    }
    text += builder.text;
    for (const TBossResp& r : timers.Items()) {
        char numbers[160];
        std::snprintf(numbers, sizeof numbers, " %d %d %.17g %.17g %.17g\n", r.X, r.Y, r.DeltaTime,
                      r.Window, r.Lead);
        text += "timer " + r.Name + numbers;
        for (const double days : {r.DeltaTime, r.Window, r.Lead}) {
            Expect(days >= 0 && days * SecondsPerDay <= 86'400'000'000.0,
                   "a period, window or lead between 0 and a million days");
        }
    }
    try {
        const double lead = doc.AlarmLead();
        Expect(lead >= 0 && lead * SecondsPerDay <= 86'400'000'000.0,
               "the board's lead between 0 and a million days");
        char number[40];
        std::snprintf(number, sizeof number, "alarm %.17g\n", lead);
        text += number;
    } catch (const TSettingsError& e) {
        text +=
            "alarm error " + (withPlace ? std::string(e.what()) : WithoutPlace(e.what())) + "\n";
    }
    return text;
}

}  // namespace bosstimer::fuzz
