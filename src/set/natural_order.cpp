#include "natural_order.h"

#include <algorithm>

namespace natural_order {

namespace {

// Every digit, of any script, sorts as '0' would against a character that is not one, so
// that the order stays transitive when digit runs are compared by value.
constexpr char16_t digit_key = u'0';

qsizetype digit_run_end(QStringView text, qsizetype from)
{
    while (from < text.size() && text.at(from).isDigit())
        ++from;
    return from;
}

int compare_numbers(QStringView a, QStringView b)
{
    const auto without_zeros = [](QStringView run) {
        qsizetype start = 0;
        while (start < run.size() && run.at(start).digitValue() == 0)
            ++start;
        return run.mid(start);
    };
    a = without_zeros(a);
    b = without_zeros(b);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const int difference = a.at(i).digitValue() - b.at(i).digitValue();
        if (difference != 0)
            return difference;
    }
    return 0;
}

char16_t key_of(QChar c)
{
    return c.isDigit() ? digit_key : c.toCaseFolded().unicode();
}

int compare_naturally(QStringView a, QStringView b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            const qsizetype a_end = digit_run_end(a, i);
            const qsizetype b_end = digit_run_end(b, j);
            if (const int order = compare_numbers(a.mid(i, a_end - i), b.mid(j, b_end - j)))
                return order;
            i = a_end;
            j = b_end;
            continue;
        }
        const char16_t a_key = key_of(a.at(i));
        const char16_t b_key = key_of(b.at(j));
        if (a_key != b_key)
            return a_key < b_key ? -1 : 1;
        ++i;
        ++j;
    }
    const bool a_left = i < a.size();
    const bool b_left = j < b.size();
    return int(a_left) - int(b_left);
}

} // namespace

bool less(const QString &a, const QString &b)
{
    if (const int order = compare_naturally(a, b))
        return order < 0;
    return a < b; // the same to a person ("A1" and "a01"): still one fixed order
}

QStringList sorted(QStringList names)
{
    std::stable_sort(names.begin(), names.end(), less);
    return names;
}

} // namespace natural_order
