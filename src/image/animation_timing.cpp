#include "animation_timing.h"

#include <algorithm>

namespace animation_timing {

namespace {

int valuation(quint32 value, quint32 prime)
{
    int power = 0;
    while (value % prime == 0) {
        value /= prime;
        ++power;
    }
    return power;
}

quint64 power_of(quint32 prime, int exponent)
{
    quint64 result = 1;
    while (exponent-- > 0)
        result *= prime;
    return result;
}

// The inverse of value modulo modulus, which share no factor.
quint64 inverse(quint64 value, quint64 modulus)
{
    qint64 old_r = qint64(value % modulus), r = qint64(modulus);
    qint64 old_s = 1, s = 0;
    while (r != 0) {
        const qint64 q = old_r / r;
        std::swap(old_r, r);
        r -= q * old_r;
        std::swap(old_s, s);
        s -= q * old_s;
    }
    const qint64 m = qint64(modulus);
    return quint64(((old_s % m) + m) % m);
}

QList<quint32> prime_factors(const QList<quint32> &values)
{
    QList<quint32> primes;
    for (quint32 value : values) {
        for (quint32 p = 2; p * p <= value; ++p) {
            if (value % p != 0)
                continue;
            primes.append(p);
            while (value % p == 0)
                value /= p;
        }
        if (value > 1)
            primes.append(value);
    }
    std::sort(primes.begin(), primes.end());
    primes.erase(std::unique(primes.begin(), primes.end()), primes.end());
    return primes;
}

} // namespace

// A sum of fractions is whole when no prime is left in its denominator. For a prime p, with
// p^E the highest power of p in any denominator d_i = p^e_i * m_i, the sum times p^E is
// sum n_i * p^(E - e_i) / m_i, whose m_i are units modulo p^E: p is gone exactly when that is
// 0 modulo p^E. Every product stays below 2^48, so nothing can overflow however many
// terms there are, as a common denominator could.
bool whole_sum(const QList<quint64> &num, const QList<quint32> &den)
{
    for (const quint32 p : prime_factors(den)) {
        int highest = 0;
        for (const quint32 d : den)
            highest = std::max(highest, valuation(d, p));
        const quint64 modulus = power_of(p, highest);
        quint64 sum = 0;
        for (qsizetype i = 0; i < den.size(); ++i) {
            const int e = valuation(den[i], p);
            const quint64 unit = den[i] / power_of(p, e);
            quint64 term = num[i] % modulus * (power_of(p, highest - e) % modulus) % modulus;
            term = term * inverse(unit, modulus) % modulus;
            sum = (sum + term) % modulus;
        }
        if (sum != 0)
            return false;
    }
    return true;
}

Timing of(const QList<apng::Frame> &frames, quint32 plays)
{
    QList<quint64> num;
    QList<quint32> den;
    Timing timing;
    for (const apng::Frame &frame : frames) {
        num.append(frame.delay_num);
        den.append(frame.delay_den);
        timing.loop_seconds += double(frame.delay_num) / frame.delay_den;
    }
    timing.loop_whole = whole_sum(num, den);
    const quint32 times = std::max<quint32>(plays, 1);
    for (quint64 &n : num)
        n *= times;
    timing.play_seconds = timing.loop_seconds * times;
    timing.play_whole = whole_sum(num, den);
    return timing;
}

} // namespace animation_timing
