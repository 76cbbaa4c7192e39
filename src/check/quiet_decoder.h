#ifndef PELLAVO_QUIET_DECODER_H
#define PELLAVO_QUIET_DECODER_H

#include <QtGlobal>

#include <cstdio>

// While one lives, what the PNG decoder says of a broken file on its own goes nowhere: the
// check's findings already name the file and the fault, and the decoder's words would only come
// between them without saying which file they are about. Drops Qt's image-reading warnings and
// the "libpng error: " lines that libpng prints to the error output itself, past Qt; every
// other message and line passes as it would. One at a time, on the main thread.
class QuietDecoder
{
public:
    QuietDecoder();
    ~QuietDecoder();
    QuietDecoder(const QuietDecoder &) = delete;
    QuietDecoder &operator=(const QuietDecoder &) = delete;

private:
    QtMessageHandler previous_handler_;
    FILE *previous_stderr_;
};

#endif // PELLAVO_QUIET_DECODER_H
