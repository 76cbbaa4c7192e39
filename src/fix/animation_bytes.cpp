#include "animation_bytes.h"

namespace animation_bytes {

Encoded fit(const apng_writer::Animation &animation, qint64 budget)
{
    Q_UNUSED(budget);
    Encoded encoded;
    encoded.bytes = apng_writer::write(animation);
    return encoded;
}

} // namespace animation_bytes
