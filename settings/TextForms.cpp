#include "TextForms.h"

#include <charconv>
#include <string>
#include <system_error>

namespace bosstimer::detail {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Removes a leading sign; true when it was a minus.
bool TakeSign(std::string_view& text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        const bool negative = text.front() == '-';
        text.remove_prefix(1);
        return negative;
    }
    return false;
}

}  // namespace

TWholeNumber ParseWholeNumber(std::string_view text) {
    text = Trim(text);
    const bool negative = TakeSign(text);
    if (text.empty()) return {0, TFormError::NotWholeNumber};

    // 2^31 is the largest magnitude any 32-bit value has; counting stops beyond it, so a long
    // run of digits cannot overflow the accumulator.
    constexpr std::int64_t Limit = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    for (const char c : text) {
        if (!IsDigit(c)) return {0, TFormError::NotWholeNumber};
        if (magnitude <= Limit) magnitude = magnitude * 10 + (c - '0');
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < -Limit || value >= Limit) return {0, TFormError::OutOfRange};
    return {static_cast<std::int32_t>(value), TFormError::None};
}

TSeconds ParseSeconds(std::string_view text) {
    text = Trim(text);
    const bool negative = TakeSign(text);

    // The form is checked here, character by character: from_chars alone would also take
    // "inf", "nan" and exponents, none of which is a plain period.
    std::string plain;
    plain.reserve(text.size());
    bool anyDigit = false;
    bool separator = false;
    bool nonZeroWholePart = false;
    for (const char c : text) {
        if (IsDigit(c)) {
            anyDigit = true;
            if (!separator && c != '0') nonZeroWholePart = true;
            plain += c;
        } else if ((c == '.' || c == ',') && !separator) {
            separator = true;
            plain += '.';
        } else {
            return {0, TFormError::NotSeconds};
        }
    }
    if (!anyDigit) return {0, TFormError::NotSeconds};

    double value = 0;
    const char* const end = plain.data() + plain.size();
    const auto [stop, ec] = std::from_chars(plain.data(), end, value, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
        // Either hundreds of digits before the separator, or a fraction too small for a
        // double: the first is far too long a period, the second is as good as zero.
        if (nonZeroWholePart) return {0, negative ? TFormError::Negative : TFormError::TooLarge};
        value = 0;
    } else if (ec != std::errc() || stop != end) {
        return {0, TFormError::NotSeconds};
    }
    if (value == 0) return {0.0, TFormError::None};  // "-0" included; never a negative zero
    if (negative) return {0, TFormError::Negative};
    if (value > MaxSeconds) return {0, TFormError::TooLarge};
    return {value, TFormError::None};
}

std::string SecondsText(double seconds) {
    char buffer[512];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    if (ec != std::errc()) return {};
    return std::string(buffer, end);
}

}  // namespace bosstimer::detail
