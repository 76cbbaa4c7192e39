#ifndef PELLAVO_CHECK_MARKS_H
#define PELLAVO_CHECK_MARKS_H

#include "check_rules.h"

#include <QList>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <optional>

class QLabel;

// Drawn over one picture of the grid while the check panel is shown: a red badge for a file with
// errors, a yellow one for a file with warnings only, and with the guide on, the margin the rules
// ask for and the pixels the findings point at. A child of the picture's label, covering it; it
// takes no mouse events and paints no background, so the picture shows through.
class CheckMarks : public QWidget
{
    Q_OBJECT

public:
    struct Marks
    {
        std::optional<check_rules::Severity> worst; // none: nothing found in the file
        QSize image_size; // the file's own pixels, in which the rest is measured; empty: unknown
        int margin = 0;   // the guide's distance from every edge; 0 draws none
        QList<QRect> drawing; // the drawing's box, when it comes too near an edge
        QList<QRect> specks;
        QList<QRect> halo; // runs one pixel high
    };

    CheckMarks(QLabel *picture, const Marks &marks, bool guide);

    const Marks &marks() const { return marks_; }
    bool guide() const { return guide_; }
    void set_guide(bool on);

    // Where the file's pixels are drawn in the label, as it shows them now.
    QRectF picture_rect() const;
    // A rectangle of the file's pixels mapped onto the label.
    QRectF shown(const QRect &image_rect) const;
    // The badge's place in the label; empty when there is no badge.
    QRect badge_rect() const;

    static const QColor error_colour;
    static const QColor warning_colour;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *picture;
    Marks marks_;
    bool guide_;
};

#endif // PELLAVO_CHECK_MARKS_H
