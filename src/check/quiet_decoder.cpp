#include "quiet_decoder.h"

#include <QByteArray>
#include <QString>

#include <cstring>
#include <unistd.h>

namespace {

QtMessageHandler outer_handler = nullptr;

void drop_decoder_messages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("libpng "))
        || (context.category
            && (std::strcmp(context.category, "qt.gui.imageio") == 0
                || std::strcmp(context.category, "qt.gui.icc") == 0)))
        return;
    outer_handler(type, context, message);
}

// The error output's text so far, passed on line by line to the real error output.
QByteArray pending;

void pass_on(const QByteArray &text)
{
    if (text.startsWith("libpng error: "))
        return;
    qsizetype written = 0;
    while (written < text.size()) {
        const ssize_t done = ::write(STDERR_FILENO, text.constData() + written,
                                     size_t(text.size() - written));
        if (done <= 0)
            return; // nowhere to say it
        written += done;
    }
}

ssize_t filter_write(void *, const char *data, size_t size)
{
    pending.append(data, qsizetype(size));
    qsizetype end;
    while ((end = pending.indexOf('\n')) >= 0) {
        pass_on(pending.left(end + 1));
        pending.remove(0, end + 1);
    }
    return ssize_t(size);
}

} // namespace

QuietDecoder::QuietDecoder()
    : previous_handler_(qInstallMessageHandler(drop_decoder_messages))
    , previous_stderr_(stderr)
{
    outer_handler = previous_handler_;
    // libpng writes to stderr with fprintf; glibc lets the stream be swapped for a filter.
    const cookie_io_functions_t filter{nullptr, filter_write, nullptr, nullptr};
    std::fflush(stderr);
    if (FILE *filtered = fopencookie(nullptr, "w", filter)) {
        std::setvbuf(filtered, nullptr, _IOLBF, 0);
        stderr = filtered;
    }
}

QuietDecoder::~QuietDecoder()
{
    if (stderr != previous_stderr_) {
        std::fclose(stderr);
        stderr = previous_stderr_;
        pass_on(pending); // an unfinished last line
        pending.clear();
    }
    qInstallMessageHandler(previous_handler_);
}
