#pragma once
// The one error the settings layer throws, and the checks every reader of the file shares.
#include <QString>
#include <stdexcept>

namespace bosstimer {

// Any failure to read or save the document. what() is UTF-8 text for the user that names the
// file and, where there is one, the line, the page or boss, the attribute and the value.
class TSettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {

// Throws TSettingsError with this text.
[[noreturn]] void Fail(const QString& text);

// A settings file larger than this is refused before parsing; a real one is a few kilobytes.
inline constexpr qsizetype MaxSettingsBytes = 16 * 1024 * 1024;

// Fails with the one message for a file over MaxSettingsBytes.
void CheckSettingsSize(qsizetype bytes, const QString& path);

}  // namespace detail
}  // namespace bosstimer
