// Any bytes as the settings file, loaded, then saved three times: with the switches as they
// were read, turned over, and turned back. Every save must read back as the same pages and
// timers with the switches it was given, and the last must give back the first byte for byte.
// (An error may name another line: a switch value written across lines becomes one line.)
// A save may refuse a file it cannot follow, with a TSettingsError, and must then leave the file
// exactly as it was.
#include "FuzzSupport.h"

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

    if (!SaveAndCheck(doc, lamp, sound, reading)) return 0;
    const QByteArray first = FileBytes();
    Expect(SaveAndCheck(doc, !lamp, !sound, reading), "a file saved once can be saved again");
    Expect(SaveAndCheck(doc, lamp, sound, reading), "a file saved once can be saved again");
    Expect(FileBytes() == first, "turned over and back, the file is what it was");
    return 0;
}
