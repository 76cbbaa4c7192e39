/*
 * Paints check results over a picture label. Findings arrive in the file's own pixels and are
 * mapped onto the label only while painting, with the label asked anew each time for its pixmap,
 * alignment and size. The overlay therefore stores no screen positions and only has to follow the
 * label's resizes, which it does through an event filter. The guide is painted first and the badge
 * last, so the badge stays on top, and it appears with the guide off as well.
 */
#include "check_marks.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>

#include <algorithm>

const QColor CheckMarks::error_colour(0xE5, 0x39, 0x35);
const QColor CheckMarks::warning_colour(0xFB, 0xC0, 0x2D);

namespace {

constexpr int badge_size = 18;
constexpr int badge_inset = 4;
// A speck of one or two pixels would vanish at small zoom steps: it is ringed at least this wide.
constexpr qreal least_speck_ring = 10;

} // namespace

CheckMarks::CheckMarks(QLabel *picture, const Marks &marks, bool guide)
    : QWidget(picture)
    , picture(picture)
    , marks_(marks)
    , guide_(guide)
{
    setObjectName(QStringLiteral("check_marks"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(picture->rect());
    // The label is laid out after the rebuild; the marks follow its size.
    picture->installEventFilter(this);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    show();
}

void CheckMarks::set_guide(bool on)
{
    if (guide_ == on)
        return;
    guide_ = on;
    update();
}

bool CheckMarks::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == picture && event->type() == QEvent::Resize)
        setGeometry(picture->rect());
    // The event is only observed: false lets the label handle it as usual.
    return false;
}

QRectF CheckMarks::picture_rect() const
{
    const QRect area = picture->contentsRect();
    if (picture->hasScaledContents())
        return area;
    const QPixmap pixmap = picture->pixmap();
    if (pixmap.isNull())
        return QRectF();
    // A pixmap 400 pixels wide with a device pixel ratio of 2 covers 200 units of the label.
    const QSize size = (QSizeF(pixmap.size()) / pixmap.devicePixelRatio()).toSize();
    return QStyle::alignedRect(picture->layoutDirection(), picture->alignment(), size, area);
}

QRectF CheckMarks::shown(const QRect &image_rect) const
{
    const QRectF area = picture_rect();
    // Keeps the divisions below from meeting a size of zero; the caller gets an empty rectangle
    // instead.
    if (area.isEmpty() || marks_.image_size.isEmpty())
        return QRectF();
    const qreal sx = area.width() / marks_.image_size.width();
    const qreal sy = area.height() / marks_.image_size.height();
    // A 400 x 300 file shown at 200 x 150 from (10, 5) has a scale of 0.5, so its box at (40, 20),
    // 100 x 60, lands at (30, 15), 50 x 30.
    return QRectF(area.x() + image_rect.x() * sx, area.y() + image_rect.y() * sy,
                  image_rect.width() * sx, image_rect.height() * sy);
}

QRect CheckMarks::badge_rect() const
{
    if (!marks_.worst)
        return QRect();
    return QRect(width() - badge_size - badge_inset, badge_inset, badge_size, badge_size);
}

void CheckMarks::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    if (guide_ && !marks_.image_size.isEmpty()) {
        const QRect whole(QPoint(0, 0), marks_.image_size);
        // The file's own edges, which its transparent pixels otherwise hide.
        painter.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // Half a pixel inwards, so the one-pixel line lies inside the picture and is not cut off
        // at the label's edge.
        painter.drawRect(shown(whole).adjusted(0.5, 0.5, -0.5, -0.5));
        if (marks_.margin > 0) {
            const int m = marks_.margin;
            painter.setPen(QPen(QColor(0x00, 0xAC, 0xC1), 1, Qt::DashLine));
            painter.drawRect(shown(whole.adjusted(m, m, -m, -m)));
        }
        painter.setPen(QPen(QColor(0xFB, 0x8C, 0x00), 1.5));
        for (const QRect &box : marks_.drawing)
            painter.drawRect(shown(box));

        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xD5, 0x00, 0xF9));
        for (const QRect &run : marks_.halo) {
            // At least two pixels high on screen: a light fringe is hard to see beside light
            // pixels, and a reduced picture would lose it altogether.
            const QRectF area = shown(run);
            // A run 0.5 high on screen gives (2 - 0.5) / 2 = 0.75 on every side, so it is drawn 2
            // high and a little longer; one already 2 high is left as it is.
            const qreal grow = std::max<qreal>(0, 2 - area.height()) / 2;
            painter.drawRect(area.adjusted(-grow, -grow, grow, grow));
        }

        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(error_colour, 2));
        for (const QRect &speck : marks_.specks) {
            QRectF ring = shown(speck);
            // A speck 2 wide gets (10 - 2) / 2 + 2 = 6 on either side, a ring 14 wide; from 10 up
            // only the clearance of 2 is added.
            const qreal grow_x = std::max<qreal>(0, least_speck_ring - ring.width()) / 2 + 2;
            const qreal grow_y = std::max<qreal>(0, least_speck_ring - ring.height()) / 2 + 2;
            painter.drawEllipse(ring.adjusted(-grow_x, -grow_y, grow_x, grow_y));
        }
    }

    if (marks_.worst) {
        const bool error = *marks_.worst == check_rules::Severity::Error;
        const QRect badge = badge_rect();
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(error ? error_colour : warning_colour);
        // The pen is 2 wide and centred on the outline, so going one pixel inwards keeps the ring
        // within badge_rect.
        painter.drawEllipse(badge.adjusted(1, 1, -1, -1));
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(12);
        painter.setFont(font);
        painter.setPen(error ? Qt::white : QColor(0x33, 0x33, 0x33));
        painter.drawText(badge, Qt::AlignCenter, QStringLiteral("!"));
    }
}
