// Any bytes as the settings file, read the way the window reads it at start-up: load, the two
// switches, the pages into the timer list; no widgets. A TSettingsError is the right answer to
// a bad file. A crash, a leak, undefined behaviour, an unbounded use of memory or time, or a
// broken promise of the page builder's call order is a finding; so is a boss the boss-list
// editor reads otherwise than the window.
#include "BossList.h"
#include "FuzzSupport.h"

using namespace bosstimer;
using namespace bosstimer::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PutInput(data, size);
    TSettingsDocument doc;
    try {
        doc.LoadFromFile(SettingsPath());
    } catch (const TSettingsError& e) {
        Expect(!doc.Loaded(), "a failed load leaves no document");
        Expect(std::string(e.what()).rfind(SettingsPath().toStdString(), 0) == 0,
               "the error names the file");
        return 0;
    }
    Expect(doc.Loaded(), "a load that did not fail leaves a document");
    ReadLikeTheWindow(doc);

    // The editor's reading of the same file agrees with the window's, boss by boss.
    TBossTimers timers;
    TCheckingBuilder builder(timers);
    bool built = true;
    try {
        doc.BuildPages(timers, builder);
    } catch (const TSettingsError&) {
        built = false;
    }
    try {
        const TBossList list = ReadBossList(doc.Bytes(), SettingsPath());
        Expect(built, "the editor reads no file the window refuses");
        std::int32_t i = 0;
        for (const TTabEntry& tab : list) {
            for (const TBossEntry& boss : tab.Bosses) {
                const TBossResp& r = timers[i++];
                Expect(boss.Original == i - 1 && r.Name == boss.Name && r.Page == tab.Caption &&
                           r.X == boss.X && r.Y == boss.Y &&
                           r.DeltaTime == boss.Period / SecondsPerDay &&
                           r.Window == boss.Window / SecondsPerDay &&
                           r.Lead == boss.Lead / SecondsPerDay,
                       "the editor reads each boss as the window does");
            }
        }
        Expect(i == timers.Count(), "the editor reads every boss");
    } catch (const TSettingsError&) {
        Expect(!built, "the editor reads every file the window reads");
    }
    return 0;
}
