#pragma once
// The text forms accepted for the numeric attributes of a boss: whole numbers for "x" and "y",
// a number of seconds for "deltatime". Both take ASCII digits only, so the result never depends
// on the user's locale, and both allow white space around the number (a hand-edited file often
// has a stray space).

#include <cstdint>
#include <string>
#include <string_view>

namespace bosstimer::detail {

enum class TFormError {
    None,
    NotWholeNumber,  // not an optional sign followed by decimal digits
    OutOfRange,      // a whole number outside the 32-bit range
    NotSeconds,      // not a decimal number (no exponent, no hex, no "inf" or "nan")
    Negative,        // a period below zero
    TooLarge,        // a period longer than MaxSeconds
};

// The longest period accepted: a million days. Any time computed from such a period stays well
// inside the years 1900 to 9999 that the clock text can show.
inline constexpr double MaxSeconds = 86'400'000'000.0;

// White space as XML has it: space, tab, carriage return, line feed.
constexpr bool IsSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

struct TWholeNumber {
    std::int32_t Value = 0;
    TFormError Error = TFormError::None;
};

// "[+|-]digits", surrounded by optional white space; the value must fit in 32 bits.
TWholeNumber ParseWholeNumber(std::string_view text);

struct TSeconds {
    double Value = 0;
    TFormError Error = TFormError::None;
};

// "[+|-]digits[(.|,)digits]" (either side of the separator may be empty, not both), surrounded
// by optional white space. "-0" is zero; anything else below zero is refused.
TSeconds ParseSeconds(std::string_view text);

// Seconds as this program writes them: the shortest plain decimal (no exponent) that
// ParseSeconds reads back as the same number; empty for a value no decimal can hold.
std::string SecondsText(double seconds);

}  // namespace bosstimer::detail
