#pragma once
// Reading pages and bosses out of the parsed settings tree, with the checks every reader of the
// file shares: a value that cannot be converted is an error that names the file, the line, the
// page or boss, the attribute and the value.

#include <libxml/tree.h>

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

namespace bosstimer::detail {

// A boss as the file has it; the times in seconds, as written.
struct TBossValues {
    std::string Name;
    std::int32_t X = 0;
    std::int32_t Y = 0;
    double Period = 0;  // "deltatime"
    double Window = 0;  // "window"; 0 when absent
    double Lead = 0;    // "lead"; 0 when absent (the board's)
};

// The page's caption (position: the page's place among the pages, from 1). Throws
// TSettingsError when it is missing.
std::string ReadCaption(const xmlNode* page, int position, const QString& path);

// Reads one boss (position: its place on its page, from 1) field by field, in the order name,
// x, y, deltatime, window, lead, so that a failure leaves the fields read before it in place.
// Throws TSettingsError.
void ReadBoss(const xmlNode* boss, int position, const QString& pageCaption, TBossValues& values,
              const QString& path);

// The "lead" of the root's first "alarm" element in seconds; nullopt when there is no such
// element or attribute. Throws TSettingsError for a value that is not a number of seconds.
std::optional<double> ReadAlarmLead(const xmlDoc* doc, const QString& path);

}  // namespace bosstimer::detail
