#include "check_rules.h"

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
// - Ring, on the drawing's box: at least 90 % of each of its four outermost lines visible and
//   alike (every channel within 24, premultiplied) to the pixel 6 px further in, and its four
//   corners visible and light (luminance 128 or more). That is a rectangle of background around
//   the drawing, at any alpha: the canvas enlarged after painting on white or on paper, or a
//   faint haze over all of it. A card or a sign drawn on purpose has rounded corners or a
//   frame of its own, another colour within 6 px of its edge; a dark plain rectangle is a
//   shape (a box, a bar), not the paper. A light plain rectangle with square corners cannot be
//   told from a background left in and is reported, for the creator to mark as intended.
// - Specks: islands of at most 16 of visible mass (alpha summed, 255 a pixel: a 4 x 4 blob; a
//   dot drawn on purpose is larger, or it would vanish at chat size), more than 8 px from every
//   larger island, each judged by itself. Three or more round dots, or three or more straight
//   strokes of one length, are a motif drawn on purpose (sparkles, an ellipsis, emphasis
//   ticks), not leftovers: leftover paint is ragged.
// - Halo: an outline pixel (visible, next to a clear one) at least 64 opaque (fainter ones
//   carry their colour only to a few levels) that is the colour of an opaque pixel just inside
//   it mixed toward white: every channel within 24 of that mix, at least 25 % of the way to
//   white (of the room the colour has, so that a fringe around a pink line counts as one around
//   a black line), and at least 24 lighter. Inside is the next pixel in, or 2 px in when the
//   one between is lighter than the line and darker than the fringe: a wand leaves one or two
//   pixels of the line fading into white. A band as light as the outline pixel (a rim light,
//   a white stroke or outline of 2 px or more) and a fill of another colour (offset fills) are
//   drawing. Only when such pixels make up 10 % of the outline, and at least 24 of them, is it
//   a halo rather than a few light details touching a dark line.
// The animated column is LINE Creators Market's animated sticker guidelines
// (creator.line.me/en/guideline/animationsticker/): main.png an APNG of 240 x 240, tab.png a
// still PNG of 96 x 74, 8, 16 or 24 stickers, each an APNG within 320 x 270 with the width or
// the height at least 270, 5 to 20 frames, 1 to 4 loops, up to 4 s of playing, at most 300 KB
// a file (taken as 300,000 bytes, as the still kinds' 1 MB is 1,000,000). Their detail page
// (.../animationsticker/detail/) holds the playing time of a loop times the loops to 4 s, the
// playing time being chosen in whole seconds. They ask for no even size; the pixel heuristics
// and the colour warnings are the still kinds' own.
constexpr LimitRow limits[] = {
        // the number, the rule that measures against it, {stickers, emoji, animated}
        {Limit::MainWidth, Rule::MainSize, {240, 0, 240}}, // 0: the kind needs no main image
        {Limit::MainHeight, Rule::MainSize, {240, 0, 240}},
        {Limit::TabWidth, Rule::TabSize, {96, 96, 96}},
        {Limit::TabHeight, Rule::TabSize, {74, 74, 74}},
        {Limit::CountMin, Rule::Count, {8, 8, 8}},
        {Limit::CountMax, Rule::Count, {40, 40, 24}},
        {Limit::CountStep, Rule::Count, {8, 1, 8}},
        {Limit::WidthMin, Rule::Width, {1, 180, 1}},
        {Limit::WidthMax, Rule::Width, {370, 180, 320}},
        {Limit::HeightMin, Rule::Height, {1, 180, 1}},
        {Limit::HeightMax, Rule::Height, {320, 180, 270}},
        {Limit::SizeMultiple, Rule::Even, {2, 2, 1}},
        {Limit::FileBytesMax, Rule::FileSize, {1000000, 1000000, 300000}},
        // 0: a still kind, every acTL refused; 1: main and stickers are APNGs, tab a still.
        {Limit::Frames, Rule::Animated, {0, 0, 1}},
        {Limit::LongSideMin, Rule::LongSide, {0, 0, 270}}, // 0: no such rule
        {Limit::FramesMin, Rule::Frames, {0, 0, 5}},
        {Limit::FramesMax, Rule::Frames, {0, 0, 20}},
        {Limit::PlaysMin, Rule::Plays, {0, 0, 1}}, // acTL's 0, endless, is below it
        {Limit::PlaysMax, Rule::Plays, {0, 0, 4}},
        {Limit::LoopSecondsMin, Rule::LoopTime, {0, 0, 1}},
        {Limit::LoopSecondsMax, Rule::LoopTime, {0, 0, 4}},
        {Limit::PlaySecondsMax, Rule::PlayTime, {0, 0, 4}},
        {Limit::NameDigits, Rule::Names, {2, 3, 2}},       // 01.png, 001.png
        {Limit::VisibleAlpha, Rule::Empty, {16, 16, 16}},  // also margin, specks, halo
        {Limit::OpaqueAlpha, Rule::Ring, {240, 240, 240}}, // also halo
        {Limit::RingPercent, Rule::Ring, {90, 90, 90}},
        {Limit::RingDepth, Rule::Ring, {6, 6, 6}},
        {Limit::RingEdge, Rule::Ring, {75, 75, 75}},
        {Limit::RingLightness, Rule::Ring, {128, 128, 128}},
        {Limit::SameColour, Rule::Ring, {24, 24, 24}}, // also halo
        {Limit::Margin, Rule::Margin, {10, 0, 10}},    // emoji fill their image: no margin wanted
        {Limit::SpeckMass, Rule::Specks, {16, 16, 16}},
        {Limit::SpeckGap, Rule::Specks, {8, 8, 8}},
        {Limit::SpeckAlpha, Rule::Specks, {32, 32, 32}},
        {Limit::HaloAlpha, Rule::Halo, {64, 64, 64}},
        {Limit::HaloMix, Rule::Halo, {25, 25, 25}},
        {Limit::HaloContrast, Rule::Halo, {24, 24, 24}},
        {Limit::HaloDepth, Rule::Halo, {2, 2, 2}},
        {Limit::HaloBand, Rule::Halo, {150, 150, 150}},
        {Limit::HaloPercent, Rule::Halo, {10, 10, 10}},
        {Limit::HaloPixels, Rule::Halo, {24, 24, 24}},
        {Limit::DpiMin, Rule::Dpi, {72, 72, 72}},
};
static_assert(sizeof limits / sizeof *limits == int(Limit::DpiMin) + 1);

constexpr bool rows_in_order()
{
    for (int i = 0; i < rule_count; ++i) {
        if (int(rules[i].rule) != i)
            return false;
    }
    for (int i = 0; i <= int(Limit::DpiMin); ++i) {
        if (int(limits[i].limit) != i)
            return false;
    }
    return true;
}
static_assert(rows_in_order(), "each table is indexed by its enum");

constexpr const char *kind_names[kind_count] = {"stickers", "emoji", "animated"};
constexpr const char16_t *kind_titles[kind_count] = {u"ステッカー", u"絵文字",
                                                     u"アニメーションスタンプ"};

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

int limit(Kind kind, Limit which)
{
    return limits[int(which)].values[int(kind)];
}

QString kind_name(Kind kind)
{
    return QLatin1String(kind_names[int(kind)]);
}

std::optional<Kind> kind_from_name(const QString &name)
{
    for (int i = 0; i < kind_count; ++i) {
        if (name == QLatin1String(kind_names[i]))
            return Kind(i);
    }
    return std::nullopt;
}

QString kind_title(Kind kind)
{
    return QString::fromUtf16(kind_titles[int(kind)]);
}

} // namespace check_rules
