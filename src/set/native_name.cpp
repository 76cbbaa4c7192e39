#include "native_name.h"

namespace native_name {

namespace {

constexpr char16_t escape_base = 0xDC00;

bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at data[i], or 0 when there is none.
int valid_sequence_length(const unsigned char *data, qsizetype size, qsizetype i)
{
    const unsigned char lead = data[i];
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        else if (lead == 0xED)
            high = 0x9F; // a surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90; // overlong
        else if (lead == 0xF4)
            high = 0x8F; // beyond U+10FFFF
    } else {
        return 0;
    }
    if (i + length > size)
        return 0;
    if (data[i + 1] < low || data[i + 1] > high)
        return 0;
    for (int k = 2; k < length; ++k) {
        if (!is_continuation(data[i + k]))
            return 0;
    }
    return length;
}

bool is_escaped_byte(char16_t unit)
{
    return unit >= escape_base + 0x80 && unit <= escape_base + 0xFF;
}

// Characters that end a line, move the cursor or reorder the text around them on a terminal.
bool is_unsafe(char16_t unit)
{
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0x061C || unit == 0x200E
           || unit == 0x200F || unit == 0x2028 || unit == 0x2029
           || (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069);
}

QString hex(unsigned value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0'));
}

} // namespace

QString decode(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    QString result;
    result.reserve(size);
    qsizetype run_start = 0; // start of the valid bytes not yet appended
    qsizetype i = 0;
    while (i < size) {
        const int length = valid_sequence_length(data, size, i);
        if (length > 0) {
            i += length;
            continue;
        }
        result += QString::fromUtf8(bytes.constData() + run_start, i - run_start);
        result += QChar(char16_t(escape_base + data[i]));
        ++i;
        run_start = i;
    }
    result += QString::fromUtf8(bytes.constData() + run_start, size - run_start);
    return result;
}

QByteArray encode(const QString &path)
{
    QByteArray result;
    result.reserve(path.size());
    qsizetype run_start = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path.at(i).unicode();
        // A low surrogate after a high one is half of a real character, never an escape.
        const bool paired = i > 0 && path.at(i - 1).isHighSurrogate();
        if (!is_escaped_byte(unit) || paired)
            continue;
        result += QStringView(path).mid(run_start, i - run_start).toUtf8();
        result += char(unit - escape_base);
        run_start = i + 1;
    }
    result += QStringView(path).mid(run_start).toUtf8();
    return result;
}

QString readable(const QString &path)
{
    QString result = path;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const bool paired = i > 0 && result.at(i - 1).isHighSurrogate();
        if (is_escaped_byte(result.at(i).unicode()) && !paired)
            result[i] = QChar::ReplacementCharacter;
    }
    return result;
}

QString escaped(const QString &path)
{
    QString result;
    result.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path.at(i).unicode();
        const bool paired = i > 0 && path.at(i - 1).isHighSurrogate();
        if (is_escaped_byte(unit) && !paired) {
            result += QStringLiteral("\\x") + hex(unit - escape_base, 2);
        } else if (unit == u'\\') {
            result += QStringLiteral("\\\\");
        } else if (unit == u'\n') {
            result += QStringLiteral("\\n");
        } else if (unit == u'\r') {
            result += QStringLiteral("\\r");
        } else if (unit == u'\t') {
            result += QStringLiteral("\\t");
        } else if (is_unsafe(unit)) {
            // Below 0x80 a character is its byte; above, \x would read as a byte that is not UTF-8.
            result += unit < 0x80 ? QStringLiteral("\\x") + hex(unit, 2)
                                  : QStringLiteral("\\u") + hex(unit, 4);
        } else {
            result += QChar(unit);
        }
    }
    return result;
}

} // namespace native_name
