#pragma once
// A settings file read as a sequence of code units: bytes for UTF-8 and the single-byte
// encodings (windows-1251, ISO 8859 and the like, where every ASCII character is its own
// byte), 16-bit units for UTF-16, told apart by the byte-order mark or, without one, by the
// first character '<'. All markup the settings layer looks for before or beside the parser is
// ASCII, so it is found unit by unit whatever the encoding.
#include <QByteArray>
#include <string_view>

namespace bosstimer::detail {

class TCodeUnits {
public:
    enum class TForm { Byte, Utf16LE, Utf16BE };

    // Keeps a reference to bytes, which must outlive this reader.
    explicit TCodeUnits(const QByteArray& bytes);

    TForm Form() const { return FForm; }
    // The encoding the byte-order mark announces ("UTF-8", "UTF-16LE", "UTF-16BE"); null when
    // the file has no mark.
    const char* MarkEncoding() const { return FMarkEncoding; }
    qsizetype Start() const { return FStart; }  // the first unit after a byte-order mark
    qsizetype Count() const { return FCount; }

    char32_t operator[](qsizetype i) const;

    qsizetype ByteOffset(qsizetype unit) const { return FForm == TForm::Byte ? unit : 2 * unit; }
    // ASCII text as this file's code units.
    QByteArray Encode(std::string_view ascii) const;
    // The units [begin, end) as they are in the file.
    QByteArray Slice(qsizetype begin, qsizetype end) const;
    bool Equals(qsizetype begin, qsizetype end, std::string_view ascii) const;

private:
    const QByteArray& FBytes;
    TForm FForm = TForm::Byte;
    const char* FMarkEncoding = nullptr;
    qsizetype FStart = 0;
    qsizetype FCount = 0;
};

}  // namespace bosstimer::detail
