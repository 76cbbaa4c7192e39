#ifndef PELLAVO_COLOUR_KEY_H
#define PELLAVO_COLOUR_KEY_H

#include <QByteArray>

#include <optional>

// Qt 6.4's PNG reader lays a 16-bit RGB image with a tRNS colour key over the wrong pixel size:
// pixels shift and alpha is garbage. Such a file is rewritten here as the 8-bit RGBA PNG it
// shows, the key turned into alpha, before Qt reads it.
namespace colour_key {

// Whether png is such a file, by its chunks before the image data.
bool needs_rewrite(const QByteArray &png);

// The same picture as an 8-bit RGBA PNG, its colour chunks kept; nothing when png is not such a
// file, its image data cannot be read or it is over QImageReader::allocationLimit() at 32 bits
// a pixel (Qt's reader then says what it makes of it).
std::optional<QByteArray> rewrite(const QByteArray &png);

} // namespace colour_key

#endif // PELLAVO_COLOUR_KEY_H
