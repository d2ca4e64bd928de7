// Helper of the save tests: loads the settings file named on the command line and saves it
// over and over, turning both switches over each time, until it is killed. Before and after
// every save it writes a line to standard output ("loaded", then "begin N" and "end N"), in
// one unbuffered write each, so the test knows where the kill landed.
#include <unistd.h>

#include <QString>
#include <cstdio>
#include <cstring>
#include <string>

#include "SettingsDocument.h"

namespace {

void Say(const std::string& line) {
    const std::string text = line + '\n';
    [[maybe_unused]] const auto n = ::write(STDOUT_FILENO, text.data(), text.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: save_loop SETTINGS-FILE\n");
        return 2;
    }
    bosstimer::TSettingsDocument doc;
    try {
        doc.LoadFromFile(QString::fromLocal8Bit(argv[1]));
    } catch (const bosstimer::TSettingsError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    bool lamp = doc.LampState().value_or(false);
    Say("loaded");
    for (long n = 1;; ++n) {
        lamp = !lamp;
        Say("begin " + std::to_string(n));
        try {
            doc.Write(lamp, !lamp);
        } catch (const bosstimer::TSettingsError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        Say("end " + std::to_string(n));
    }
}
