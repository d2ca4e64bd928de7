// Any bytes as the settings file, read the way the window reads it at start-up: load, the two
// switches, the pages into the timer list; no widgets. A TSettingsError is the right answer to
// a bad file. A crash, a leak, undefined behaviour, an unbounded use of memory or time, or a
// broken promise of the page builder's call order is a finding.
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
    return 0;
}
