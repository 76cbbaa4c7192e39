/*
 * Builds one tile as a fixed-size column of child widgets and gives access to its tick state and
 * picture. The shorter constructor hands its one pixmap to the longer one both as the kept picture
 * and as the one shown. The longer one makes the children, which the tile owns as their parent.
 * Afterwards show_picture() can change the pictures, while index and file name are const, so a new
 * order or name needs a new tile.
 */
#include "reorder_item.h"

#include "grid_cells.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// clang-format off
const QString ReorderItem::checkbox_style = QStringLiteral(R"(
            QCheckBox::indicator {
                width: 16px;
                height: 16px;
                border: 1px solid #888888;
                background-color: transparent;
                border-radius: 3px;
            }
            QCheckBox::indicator:hover {
                border: 1px solid #AAAAAA;
            }
            QCheckBox::indicator:checked {
                border: 1px solid #555555;
                background-color: #A3B9D3;  /* ★ 明るい背景でも見える淡ブルー */
                image: url(icons/check.svg); /* ★ レ点を表示 */
            }
        )");
// clang-format on

ReorderItem::ReorderItem(const QPixmap &pixmap, const QString &filename, int index, int img_w,
                         int img_h, QWidget *parent)
    : ReorderItem(pixmap, pixmap, filename, index, img_w, img_h, parent)
{}

ReorderItem::ReorderItem(const QPixmap &pixmap, const QPixmap &shown, const QString &filename,
                         int index, int img_w, int img_h, QWidget *parent, Styles styles)
    : QFrame(parent)
    , pixmap(pixmap)
    , filename(filename)
    , index(index)
{
    const int MARGIN = 20;
    const int LABEL_H = 22;
    // Style sheets for the children go through here, so that one choice of styles decides for them
    // all; a direct setStyleSheet() would take effect at once even under WhenShown.
    const auto style = [styles](QWidget *widget, const QString &sheet) {
        if (styles == Styles::Now)
            widget->setStyleSheet(sheet);
        else
            grid_cells::style_when_shown(widget, sheet);
    };

    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *top_row = new QHBoxLayout;
    top_row->setContentsMargins(0, 0, 0, 0);
    top_row->setSpacing(4);

    // Children made in place: moving them in later would re-apply every style sheet.
    checkbox = new QCheckBox(this);
    checkbox->setObjectName(QStringLiteral("checkbox"));
    checkbox->setFixedWidth(20);
    style(checkbox, checkbox_style);

    // index counts from 0 and the label from 1: index 0 reads "1".
    number_label = new QLabel(QString::number(index + 1), this);
    number_label->setObjectName(QStringLiteral("number_label"));
    number_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    style(number_label, QStringLiteral("background-color: rgba(0,0,0,0.3); color: #FFFFFF; "
                                       "font-size: 9pt; padding-left: 4px;"));
    // Mouse events pass through the labels to the tile beneath; only the tick box keeps its own
    // clicks.
    number_label->setAttribute(Qt::WA_TransparentForMouseEvents);

    top_row->addWidget(checkbox);
    top_row->addWidget(number_label);
    layout->addLayout(top_row);

    image_label = new QLabel(this);
    image_label->setObjectName(QStringLiteral("image_label"));
    image_label->setPixmap(shown);
    image_label->setAlignment(Qt::AlignCenter);
    image_label->setFixedSize(img_w, img_h);
    // The pixmap fills the box whatever its size, without keeping its proportions. One already
    // img_w x img_h needs no scaling.
    image_label->setScaledContents(true);
    image_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(image_label);

    // A file name is shown as it is, never read as markup.
    name_label = new QLabel(filename, this);
    name_label->setObjectName(QStringLiteral("name_label"));
    name_label->setTextFormat(Qt::PlainText);
    name_label->setAlignment(Qt::AlignCenter);
    style(name_label,
          QStringLiteral("font-size: 9pt; color: #FFFFFF; background-color: rgba(0,0,0,0.3);"));
    name_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(name_label);

    // The size hints return size(), so the tile's size has to be set here. A 100 x 80 picture
    // gives a tile of 120 x 122: 20 more in width, 20 + 22 more in height.
    setFixedSize(img_w + MARGIN, img_h + MARGIN + LABEL_H);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

bool ReorderItem::is_checked() const
{
    return checkbox->isChecked();
}

// Replaces both pictures together: the fitted one is kept in pixmap, the other goes to the label.
// Box and tile keep the size they were built with.
void ReorderItem::show_picture(const QPixmap &fitted, const QPixmap &shown)
{
    pixmap = fitted;
    image_label->setPixmap(shown);
}
