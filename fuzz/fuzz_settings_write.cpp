// Any bytes as the settings file, loaded, then saved three times: with the switches as they
// were read, turned over, and turned back. Every save must read back as the same pages and
// timers with the switches it was given, and the last must give back the first byte for byte.
// (An error may name another line: a switch value written across lines becomes one line.)
// A save may refuse a file it cannot follow, with a TSettingsError, and must then leave the file
// exactly as it was.
//
// Then the boss-list editor's writer: the list written back unedited gives the same bytes; a
// rename changes nothing outside that boss's start tag; random edits (renames, numbers, windows,
// leads, bosses and pages added, removed and moved), drawn from the input itself, change
// nothing outside the "tabs" element (or, with none, add one where nothing was), and the result
// reads back as the edited list.
#include <algorithm>
#include <cstring>

#include "BossList.h"
#include "CodeUnits.h"
#include "FuzzSupport.h"
#include "RawMarkup.h"

using namespace bosstimer;
using namespace bosstimer::fuzz;

namespace {

QByteArray FileBytes() {
    QFile f(SettingsPath());
    if (!f.open(QIODevice::ReadOnly)) Broken("the settings file is gone");
    return f.readAll();
}

// Saves with the given switches, loads the saved file again and checks it reads as `reading`
// (everything but the switch line) with the switches given. False when the save was refused.
bool SaveAndCheck(TSettingsDocument& doc, bool lamp, bool sound, const std::string& reading) {
    const QByteArray before = FileBytes();
    try {
        doc.Write(lamp, sound);
    } catch (const TSettingsError&) {
        Expect(FileBytes() == before, "a refused save leaves the file as it was");
        return false;
    }
    TSettingsDocument saved;
    try {
        saved.LoadFromFile(SettingsPath());
    } catch (const TSettingsError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        Broken("a saved file loads again");
    }
    Expect(saved.LampState() == std::optional<bool>(lamp) &&
               saved.SoundState() == std::optional<bool>(sound),
           "the saved switches read back");
    std::string after = ReadLikeTheWindow(saved, false);
    Expect(after.substr(after.find('\n')) == reading, "saving changes nothing but the switches");
    return true;
}

// Draws the edits from the input's bytes, so that the fuzzer steers them.
class TDraw {
public:
    TDraw(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
    unsigned Next(unsigned below) {
        if (below == 0) return 0;
        FState = FState * 6364136223846793005ull + 1442695040888963407ull +
                 (FSize != 0 ? FData[FAt++ % FSize] : 0);
        return static_cast<unsigned>((FState >> 33) % below);
    }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FAt = 0;
    std::uint64_t FState = 0;
};

const char* const Names[] = {"A", "Ведьма", "a&b<c>\"d'", "🐉 дракон", "tab\tand\nline", ""};
const double Times[] = {0, 1, 0.5, 60, 1800.25, 86400, 86'400'000'000.0};

TBossEntry RandomBoss(TDraw& draw) {
    TBossEntry b;
    b.Name = Names[draw.Next(std::size(Names))];
    b.X = static_cast<std::int32_t>(draw.Next(2000)) - 1000;
    b.Y = draw.Next(2) != 0 ? INT32_MIN : INT32_MAX;
    b.Period = Times[draw.Next(std::size(Times))];
    b.Window = Times[draw.Next(std::size(Times))];
    b.Lead = Times[draw.Next(std::size(Times))];
    return b;
}

void RandomEdit(TBossList& list, TDraw& draw) {
    const unsigned what = draw.Next(8);
    if (list.empty() || what == 0) {
        list.insert(list.begin() + draw.Next(static_cast<unsigned>(list.size()) + 1),
                    TTabEntry{-1, Names[draw.Next(std::size(Names))], {}});
        return;
    }
    TTabEntry& tab = list[draw.Next(static_cast<unsigned>(list.size()))];
    const auto bossCount = static_cast<unsigned>(tab.Bosses.size());
    switch (what) {
        case 1:
            std::swap(list[draw.Next(static_cast<unsigned>(list.size()))], tab);
            return;
        case 2:
            list.erase(list.begin() + (&tab - list.data()));
            return;
        case 3:
            tab.Caption = Names[draw.Next(std::size(Names))];
            return;
        case 4:
            tab.Bosses.insert(tab.Bosses.begin() + draw.Next(bossCount + 1), RandomBoss(draw));
            return;
        default:
            break;
    }
    if (bossCount == 0) return;
    const unsigned row = draw.Next(bossCount);
    if (what == 5) {
        tab.Bosses.erase(tab.Bosses.begin() + row);
    } else if (what == 6) {
        TTabEntry& to = list[draw.Next(static_cast<unsigned>(list.size()))];
        const TBossEntry boss = tab.Bosses[row];
        tab.Bosses.erase(tab.Bosses.begin() + row);
        to.Bosses.insert(to.Bosses.begin() + draw.Next(static_cast<unsigned>(to.Bosses.size()) + 1),
                         boss);
    } else {
        const int original = tab.Bosses[row].Original;
        tab.Bosses[row] = RandomBoss(draw);
        tab.Bosses[row].Original = original;
    }
}

TBossList Plain(TBossList list) {
    for (TTabEntry& tab : list) {
        tab.Original = -1;
        for (TBossEntry& boss : tab.Bosses) boss.Original = -1;
    }
    return list;
}

// The bytes [begin, end) where two files differ: begin is where they part, end where the
// input's common tail starts.
std::pair<qsizetype, qsizetype> Changed(const QByteArray& before, const QByteArray& after) {
    qsizetype begin = 0;
    while (begin < before.size() && begin < after.size() && before[begin] == after[begin]) ++begin;
    qsizetype tail = 0;
    while (tail < before.size() - begin && tail < after.size() - begin &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    return {begin, before.size() - tail};
}

void EditTheList(const QByteArray& input, const std::uint8_t* data, std::size_t size) {
    const QString path = SettingsPath();
    TBossList list;
    try {
        list = ReadBossList(input, path);
    } catch (const TSettingsError&) {
        return;
    }
    QByteArray same;
    try {
        same = WriteBossList(input, list, path);
    } catch (const TSettingsError&) {
        return;  // a file whose markup the writer cannot follow is refused whole
    }
    Expect(same == input, "the list written back unedited gives the same bytes");

    const detail::TCodeUnits units(input);
    const std::optional<detail::TRawElement> root = detail::ScanElements(units);
    Expect(root.has_value(), "a file the writer took has markup it follows");
    const detail::TRawElement* tabs = nullptr;
    for (const detail::TRawElement& child : root->Children) {
        if (units.Equals(child.NameBegin, child.NameEnd, "tabs")) {
            tabs = &child;
            break;
        }
    }

    TDraw draw(data, size);
    // One rename: only that boss's start tag changes.
    std::vector<const detail::TRawElement*> bosses;
    if (tabs != nullptr)
        for (const auto& page : tabs->Children)
            for (const auto& boss : page.Children) bosses.push_back(&boss);
    if (!bosses.empty()) {
        TBossList renamed = list;
        const int target = static_cast<int>(draw.Next(static_cast<unsigned>(bosses.size())));
        for (TTabEntry& tab : renamed)
            for (TBossEntry& boss : tab.Bosses)
                if (boss.Original == target) boss.Name = Names[draw.Next(std::size(Names))];
        try {
            const QByteArray written = WriteBossList(input, renamed, path);
            const auto [begin, end] = Changed(input, written);
            const auto* boss = bosses[static_cast<std::size_t>(target)];
            Expect(written == input || (begin >= units.ByteOffset(boss->TagBegin) &&
                                        end <= units.ByteOffset(boss->TagEnd)),
                   "a rename changes nothing outside the boss's start tag");
        } catch (const TSettingsError&) {
        }
    }

    // Random edits: nothing outside the list changes.
    TBossList edited = list;
    const unsigned count = 1 + draw.Next(6);
    for (unsigned i = 0; i < count; ++i) RandomEdit(edited, draw);
    QByteArray written;
    try {
        written = WriteBossList(input, edited, path);
    } catch (const TSettingsError&) {
        return;
    }
    const auto [begin, end] = Changed(input, written);
    if (written != input) {
        if (tabs != nullptr) {
            Expect(begin >= units.ByteOffset(tabs->TagBegin) && end <= units.ByteOffset(tabs->End),
                   "edits change nothing outside the tabs element");
        } else {
            Expect(end == begin, "a file without pages only gets its new tabs element");
        }
    }
    Expect(Plain(ReadBossList(written, path)) == Plain(edited), "the edited list reads back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PutInput(data, size);
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TSettingsDocument doc;
    try {
        doc.LoadFromFile(SettingsPath());
    } catch (const TSettingsError&) {
        doc.Write(true, true);  // not loaded: nothing is written
        Expect(FileBytes() == input, "a file that was not loaded is left alone");
        return 0;
    }
    const bool lamp = doc.LampState().value_or(false);
    const bool sound = doc.SoundState().value_or(true);
    std::string reading = ReadLikeTheWindow(doc, false);
    reading.erase(0, reading.find('\n'));

    EditTheList(input, data, size);

    if (!SaveAndCheck(doc, lamp, sound, reading)) return 0;
    const QByteArray first = FileBytes();
    Expect(SaveAndCheck(doc, !lamp, !sound, reading), "a file saved once can be saved again");
    Expect(SaveAndCheck(doc, lamp, sound, reading), "a file saved once can be saved again");
    Expect(FileBytes() == first, "turned over and back, the file is what it was");
    return 0;
}
