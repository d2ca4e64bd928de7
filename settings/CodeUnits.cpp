/*
 * Gives one view of a file's bytes, whether a unit is one byte or two. The constructor settles the
 * form, the start and the count from the first bytes, and the other methods turn unit positions
 * into bytes by that form. Indexing and slicing do no range check of their own, so callers stay
 * below Count().
 */
#include "CodeUnits.h"

namespace bosstimer::detail {

TCodeUnits::TCodeUnits(const QByteArray& bytes) : FBytes(bytes) {
    const auto b = [&](qsizetype i) {
        // Past the end this gives 0x100, which equals no byte, so empty and very short files fall
        // through to the byte form.
        return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0x100u;
    };
    if (b(0) == 0xFF && b(1) == 0xFE) {
        FForm = TForm::Utf16LE;
        FMarkEncoding = "UTF-16LE";
        FStart = 1;
    } else if (b(0) == 0xFE && b(1) == 0xFF) {
        FForm = TForm::Utf16BE;
        FMarkEncoding = "UTF-16BE";
        FStart = 1;
    } else if (b(0) == '<' && b(1) == 0) {
        FForm = TForm::Utf16LE;
    } else if (b(0) == 0 && b(1) == '<') {
        FForm = TForm::Utf16BE;
    } else if (b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
        FMarkEncoding = "UTF-8";
        FStart = 3;
    }
    // Halving drops an odd last byte: 7 bytes of UTF-16 count as 3 units.
    FCount = FForm == TForm::Byte ? bytes.size() : bytes.size() / 2;
}

char32_t TCodeUnits::operator[](qsizetype i) const {
    const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(FBytes[k]); };
    switch (FForm) {
        case TForm::Utf16LE:
            // The bytes 3C 00 give 0x3C, the '<'. Surrogates are not joined, so a character beyond
            // 16 bits counts as two units.
            return static_cast<char32_t>(byte(2 * i) | (byte(2 * i + 1) << 8));
        case TForm::Utf16BE:
            return static_cast<char32_t>((byte(2 * i) << 8) | byte(2 * i + 1));
        case TForm::Byte:
            break;
    }
    return byte(i);
}

QByteArray TCodeUnits::Encode(std::string_view ascii) const {
    QByteArray out;
    for (const char c : ascii) {
        switch (FForm) {
            case TForm::Byte:
                out += c;
                break;
            case TForm::Utf16LE:
                out += c;
                out += '\0';
                break;
            case TForm::Utf16BE:
                out += '\0';
                out += c;
                break;
        }
    }
    return out;
}

QByteArray TCodeUnits::Slice(qsizetype begin, qsizetype end) const {
    return FBytes.mid(ByteOffset(begin), ByteOffset(end) - ByteOffset(begin));
}

bool TCodeUnits::Equals(qsizetype begin, qsizetype end, std::string_view ascii) const {
    // The equal length also keeps the index into ascii in range below.
    if (end - begin != static_cast<qsizetype>(ascii.size())) return false;
    for (qsizetype i = 0; i < end - begin; ++i) {
        if ((*this)[begin + i] != static_cast<unsigned char>(ascii[static_cast<size_t>(i)]))
            return false;
    }
    return true;
}

}  // namespace bosstimer::detail
