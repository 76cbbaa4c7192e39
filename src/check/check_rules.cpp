#include "check_rules.h"

#include <QStringList>

#include <iterator>

namespace check_rules {

namespace {

using S = Severity;
using F = Family;

constexpr RuleInfo rules[] = {
        {Rule::MainMissing, "main-missing", S::Error, F::Set},
        {Rule::MainSize, "main-size", S::Error, F::Format},
        {Rule::TabMissing, "tab-missing", S::Error, F::Set},
        {Rule::TabSize, "tab-size", S::Error, F::Format},
        {Rule::Leftovers, "leftovers", S::Error, F::Set},
        {Rule::Count, "count", S::Error, F::Set},
        {Rule::NameCase, "name-case", S::Error, F::Set},
        {Rule::Unreadable, "unreadable", S::Error, F::Format},
        {Rule::NotPng, "not-png", S::Error, F::Format},
        {Rule::Animated, "animated", S::Error, F::Format},
        {Rule::NotAnimated, "not-animated", S::Error, F::Format},
        {Rule::BadAnimation, "bad-animation", S::Error, F::Animation},
        {Rule::Width, "width", S::Error, F::Format},
        {Rule::Height, "height", S::Error, F::Format},
        {Rule::LongSide, "long-side", S::Error, F::Format},
        {Rule::Even, "even", S::Error, F::Format},
        {Rule::FileSize, "file-size", S::Error, F::Format},
        {Rule::Frames, "frames", S::Error, F::Animation},
        {Rule::Plays, "plays", S::Error, F::Animation},
        {Rule::LoopTime, "loop-time", S::Error, F::Animation},
        {Rule::PlayTime, "play-time", S::Error, F::Animation},
        {Rule::ZeroDelay, "zero-delay", S::Error, F::Animation},
        {Rule::DefaultImage, "default-image", S::Error, F::Animation},
        {Rule::SameFrames, "same-frames", S::Error, F::Animation},
        {Rule::Undecodable, "undecodable", S::Error, F::Format},
        {Rule::Empty, "empty", S::Error, F::Pixels},
        {Rule::Transparency, "transparency", S::Error, F::Pixels},
        {Rule::Ring, "ring", S::Error, F::Pixels},
        {Rule::Duplicate, "duplicate", S::Error, F::Duplicates},
        {Rule::Margin, "margin", S::Warning, F::Pixels},
        {Rule::Specks, "specks", S::Warning, F::Pixels},
        {Rule::Halo, "halo", S::Warning, F::Pixels},
        {Rule::Grayscale, "grayscale", S::Warning, F::Colour},
        {Rule::BitDepth, "bit-depth", S::Warning, F::Colour},
        {Rule::Profile, "profile", S::Warning, F::Colour},
        {Rule::Dpi, "dpi", S::Warning, F::Colour},
        {Rule::Names, "names", S::Warning, F::Set},
};
static_assert(sizeof rules / sizeof *rules == rule_count);

// Every number of the check. The heuristics (ring, specks, halo) are set on the labelled corpus
// of tests/corpus_fixtures.h, so that clean work in the styles creators use never trips them
// and the defects LINE rejects do:
// - Visible from alpha 16: fainter pixels do not show on any chat background, and this is the
//   alpha from which a margin or an empty image counts.
// - Ring, on the canvas: at least 90 % of the outermost line of every one of the four sides at
//   alpha 240 or more. A drawing that reaches an edge covers part of it, rarely most of all
//   four; a background left in, or the one-pixel frame a flood fill leaves behind, covers them
//   all.
// - Ring, on the drawing's box: a rectangle of background around the drawing, at any alpha,
//   fainter than 16 too (the box is then that of every pixel not fully clear): the canvas
//   enlarged after painting on white or on paper, a card left under the drawing, a haze. Its
//   four corners square, of one layer (every channel within 24, straight colour, fainter at
//   the anti-aliased edge) and light (luminance 128 or more); the layer covering 75 % of the
//   box's edge and half of each side, so that a drawing may come as close to the edge as it
//   likes (a round drawing inscribed in its card covers a tenth of the edge, and more where
//   it touches); and not a frame drawn on purpose: a band less than 6 px wide with one colour
//   inside it along 90 % of the edge. A card or a sign drawn on purpose has rounded corners or
//   such a frame; a dark plain rectangle is a shape (a box, a bar), not the paper. A light
//   plain rectangle with square corners cannot be told from a background left in and is
//   reported, for the creator to mark as intended. A layer too faint to see over the whole
//   canvas leaves no pixel clear and is the transparency rule's.
// - Specks: islands of at most 16 of visible mass (alpha summed, 255 a pixel: a 4 x 4 blob; a
//   dot drawn on purpose is larger, or it would vanish at chat size) with a pixel at alpha 32
//   or more (fainter ones, the wisps of a flame, do not show), more than 8 px from every
//   larger island and from every small one that is near it or joined to it by pixels of any
//   alpha (a hairline fading out in dashes), each judged by itself. Marks repeated among their
//   neighbours are a motif drawn on purpose: three straight strokes of one length (ticks, a
//   dashed line), three alike marks evenly in a row (an ellipsis, a dotted line), three or
//   more round dots of 3 px or more close around the drawing (within 32 px), as far from its
//   middle within a quarter and spread round it (sparkles). The drawing's own small details,
//   which lie near it, and dots scattered anywhere, as a brush's taps fall, are no motif.
// - Halo: an outline pixel (visible, next to a clear one) at least 64 opaque (fainter ones
//   carry their colour only to a few levels) that is the colour of an opaque pixel just inside
//   it mixed toward white: every channel within 24 of that mix, at least 25 % of the way to
//   white (of the room the colour has, so that a fringe around a pink line counts as one around
//   a black line), and at least 24 lighter. Inside is the next pixel in, or 2 px in when the
//   one between is lighter than the line and darker than the fringe: a wand leaves one or two
//   pixels of the line fading into white. A band as light as the outline pixel (a rim light,
//   a white stroke or outline of 2 px or more), a band holding 1.5 px of light across the edge
//   (alpha and lightness summed: a white border of 3 px scaled down to 1.7 px keeps it, a
//   fringe is what one pixel of anti-aliasing left), opaque white (a wand takes it), an
//   opaque colour that makes a wider band elsewhere on the outline (a grey fill shifted off a
//   black line), a light pixel with no other beside it on the outline (texture, a pixel art's
//   highlight) and a fill of another colour (offset fills) are drawing. Only when the rest
//   make up 10 % of the outline, and at least 24 pixels, is it a halo rather than a few light
//   details touching a dark line.
// The animated rows are LINE Creators Market's animated guidelines. Animated stickers
// (creator.line.me/en/guideline/animationsticker/): main.png an APNG of 240 x 240, tab.png a still
// PNG of 96 x 74, 8, 16 or 24 stickers, each an APNG within 320 x 270 with the width or the height
// at least 270, 5 to 20 frames, 1 to 4 loops, up to 4 s of playing, at most 300 KB a file (taken
// as 300,000 bytes, as the still kinds' 1 MB is 1,000,000). Their detail page
// (.../animationsticker/detail/) holds the playing time of a loop times the loops to 4 s, the
// playing time being chosen in whole seconds. Animated emoji: APNGs of exactly 180 x 180, 8 to 40
// of them named 001.png ..., no main.png, the same tab.png and the same timing and file size,
// filling their image like still emoji. Neither asks for an even size; the pixel heuristics and
// the colour warnings are the still kinds' own.
constexpr Pixels corpus_pixels{
        16,  // visible alpha
        240, // opaque alpha
        90,  // ring: percent of each side on the canvas, and of a frame's inside
        6,   // ring: depth
        75,  // ring: percent of the box's edge a background covers
        128, // ring: lightness of the layer
        24,  // same colour
        16,  // specks: mass
        8,   // specks: gap
        32,  // specks: alpha of the most opaque pixel
        64,  // halo: alpha
        25,  // halo: mix toward white, percent
        24,  // halo: contrast
        2,   // halo: depth
        150, // halo: a band of light drawn, in hundredths of a pixel
        10,  // halo: percent of the outline
        24,  // halo: pixels
};
constexpr Animation still{{0, 0}, {0, 0}, {0, 0}, 0};
// 5 to 20 frames, 1 to 4 plays, a loop of 1 to 4 whole seconds, at most 4 s in all.
constexpr Animation line_animation{{5, 20}, {1, 4}, {1, 4}, 4};
constexpr bool animated = true, not_animated = false;
constexpr bool with_main = true, no_main = false;

// The kinds of set, in the order of Kind. Adding one is adding its row here.
constexpr KindRow kinds[] = {
        {Kind::Stickers,
         "stickers",     // name
         u"スタンプ",    // title
         u"スタンプ",    // noun
         not_animated,   // animated
         {with_main, 2}, // files: main.png, name digits
         {240, 240},     // main
         {96, 74},       // tab
         {8, 40, 8},     // count: min, max, step
         {1, 370},       // width
         {1, 320},       // height
         0,              // long side: no such rule
         2,              // size multiple
         1'000'000,      // file bytes
         10,             // margin
         still,          // animation
         corpus_pixels,  // pixels
         72},            // dpi
        {Kind::Emoji,
         "emoji",       // name
         u"絵文字",     // title
         u"絵文字",     // noun
         not_animated,  // animated
         {no_main, 3},  // files: main.png, name digits
         {0, 0},        // main: none
         {96, 74},      // tab
         {8, 40, 1},    // count: min, max, step
         {180, 180},    // width
         {180, 180},    // height
         0,             // long side: no such rule
         2,             // size multiple
         1'000'000,     // file bytes
         0,             // margin: emoji fill their image
         still,         // animation
         corpus_pixels, // pixels
         72},           // dpi
        {Kind::Animated,
         "animated",                // name
         u"アニメーションスタンプ", // title
         u"スタンプ",               // noun
         animated,                  // animated
         {with_main, 2},            // files: main.png, name digits
         {240, 240},                // main
         {96, 74},                  // tab
         {8, 24, 8},                // count: min, max, step
         {1, 320},                  // width
         {1, 270},                  // height
         270,                       // long side
         1,                         // size multiple
         300'000,                   // file bytes
         10,                        // margin
         line_animation,            // animation
         corpus_pixels,             // pixels
         72},                       // dpi
        {Kind::AnimatedEmoji,
         "animated-emoji",        // name
         u"アニメーション絵文字", // title
         u"絵文字",               // noun
         animated,                // animated
         {no_main, 3},            // files: main.png, name digits
         {0, 0},                  // main: none
         {96, 74},                // tab
         {8, 40, 1},              // count: min, max, step
         {180, 180},              // width
         {180, 180},              // height
         0,                       // long side: no such rule
         1,                       // size multiple
         300'000,                 // file bytes
         0,                       // margin: emoji fill their image
         line_animation,          // animation
         corpus_pixels,           // pixels
         72},                     // dpi
};

constexpr bool rows_in_order()
{
    for (int i = 0; i < rule_count; ++i) {
        if (int(rules[i].rule) != i)
            return false;
    }
    for (int i = 0; i < int(std::size(kinds)); ++i) {
        if (int(Kind(kinds[i].kind)) != i)
            return false;
    }
    return true;
}
static_assert(rows_in_order(), "each table is indexed by its enum");

// The check asks for main.png exactly where a kind gives its size.
constexpr bool main_sizes_given()
{
    for (const KindRow &row : kinds) {
        if (row.files.main != (row.main.width > 0 && row.main.height > 0))
            return false;
    }
    return true;
}
static_assert(main_sizes_given(), "a kind with main.png gives its size, one without gives 0 x 0");

} // namespace

const RuleInfo &info(Rule rule)
{
    return rules[int(rule)];
}

QString name(Rule rule)
{
    return QLatin1String(info(rule).name);
}

Severity severity(Rule rule)
{
    return info(rule).severity;
}

const int kind_count = int(std::size(kinds));

const KindRow &row(Kind kind)
{
    return kinds[int(kind)];
}

int limit(Kind kind, Limit which)
{
    const KindRow &k = row(kind);
    switch (which) {
    case Limit::MainWidth:
        return k.main.width;
    case Limit::MainHeight:
        return k.main.height;
    case Limit::TabWidth:
        return k.tab.width;
    case Limit::TabHeight:
        return k.tab.height;
    case Limit::CountMin:
        return k.count.min;
    case Limit::CountMax:
        return k.count.max;
    case Limit::CountStep:
        return k.count.step;
    case Limit::WidthMin:
        return k.width.min;
    case Limit::WidthMax:
        return k.width.max;
    case Limit::HeightMin:
        return k.height.min;
    case Limit::HeightMax:
        return k.height.max;
    case Limit::SizeMultiple:
        return k.size_multiple;
    case Limit::FileBytesMax:
        return k.file_bytes_max;
    case Limit::LongSideMin:
        return k.long_side_min;
    case Limit::FramesMin:
        return k.animation.frames.min;
    case Limit::FramesMax:
        return k.animation.frames.max;
    case Limit::PlaysMin:
        return k.animation.plays.min;
    case Limit::PlaysMax:
        return k.animation.plays.max;
    case Limit::LoopSecondsMin:
        return k.animation.loop_seconds.min;
    case Limit::LoopSecondsMax:
        return k.animation.loop_seconds.max;
    case Limit::PlaySecondsMax:
        return k.animation.play_seconds_max;
    case Limit::VisibleAlpha:
        return k.pixels.visible_alpha;
    case Limit::OpaqueAlpha:
        return k.pixels.opaque_alpha;
    case Limit::RingPercent:
        return k.pixels.ring_percent;
    case Limit::RingDepth:
        return k.pixels.ring_depth;
    case Limit::RingEdge:
        return k.pixels.ring_edge;
    case Limit::RingLightness:
        return k.pixels.ring_lightness;
    case Limit::SameColour:
        return k.pixels.same_colour;
    case Limit::Margin:
        return k.margin;
    case Limit::SpeckMass:
        return k.pixels.speck_mass;
    case Limit::SpeckGap:
        return k.pixels.speck_gap;
    case Limit::SpeckAlpha:
        return k.pixels.speck_alpha;
    case Limit::HaloAlpha:
        return k.pixels.halo_alpha;
    case Limit::HaloMix:
        return k.pixels.halo_mix;
    case Limit::HaloContrast:
        return k.pixels.halo_contrast;
    case Limit::HaloDepth:
        return k.pixels.halo_depth;
    case Limit::HaloBand:
        return k.pixels.halo_band;
    case Limit::HaloPercent:
        return k.pixels.halo_percent;
    case Limit::HaloPixels:
        return k.pixels.halo_pixels;
    case Limit::DpiMin:
        return k.dpi_min;
    }
    return 0;
}

QString kind_name(Kind kind)
{
    return QLatin1String(row(kind).name);
}

std::optional<Kind> kind_from_name(const QString &name)
{
    for (const KindRow &row : kinds) {
        if (name == QLatin1String(row.name))
            return row.kind;
    }
    return std::nullopt;
}

QString kind_names(const QString &separator)
{
    QStringList names;
    for (const KindRow &row : kinds)
        names.append(QLatin1String(row.name));
    return names.join(separator);
}

QString kind_title(Kind kind)
{
    return QString::fromUtf16(row(kind).title);
}

QString count_noun(Kind kind)
{
    return QString::fromUtf16(row(kind).noun);
}

} // namespace check_rules
