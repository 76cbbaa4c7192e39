#ifndef PELLAVO_CHECK_RULES_H
#define PELLAVO_CHECK_RULES_H

#include <QString>

#include <optional>

// LINE's submission rules as the pre-flight check applies them: which rules there are, how grave
// each one is, and every number they measure against, in a row per kind of set.
namespace check_rules {

// The kinds of set LINE takes. Each is one row of the kinds' table in check_rules.cpp, which
// everything that differs by kind asks.
enum class Kind { Stickers, Emoji, Animated, AnimatedEmoji };

enum class Severity { Error, Warning };

// In the order in which a file's findings are listed, within their severity.
enum class Rule {
    MainMissing,
    MainSize,
    TabMissing,
    TabSize,
    Leftovers, // stickers still in _temp_rename after a rename that stopped
    Count,
    NameCase,
    Unreadable,
    NotPng,
    Animated,    // an APNG where a still image belongs
    NotAnimated, // a still image where an APNG belongs
    BadAnimation,
    Width,
    Height,
    LongSide,
    Even,
    FileSize,
    Frames,
    Plays,
    LoopTime,
    PlayTime,
    ZeroDelay,
    DefaultImage,
    SameFrames,
    Undecodable,
    Empty,
    Transparency,
    Ring,
    Duplicate,
    Margin,
    Specks,
    Halo,
    Grayscale,
    BitDepth,
    Profile,
    Dpi,
    Names,
};
inline constexpr int rule_count = int(Rule::Names) + 1;

// The unit that measures each rule: format_rules, colour_rules, pixel_rules, animation_rules,
// set_rules and duplicate_rules.
enum class Family { Format, Colour, Pixels, Animation, Set, Duplicates };

struct RuleInfo
{
    Rule rule;
    const char *name; // short, for the command line: "width", "halo", ...
    Severity severity;
    Family family;
};

const RuleInfo &info(Rule rule);
QString name(Rule rule);
Severity severity(Rule rule);

enum class Limit {
    MainWidth,
    MainHeight,
    TabWidth,
    TabHeight,
    CountMin,
    CountMax,
    CountStep,
    WidthMin,
    WidthMax,
    HeightMin,
    HeightMax,
    SizeMultiple,
    FileBytesMax,
    LongSideMin,
    FramesMin,
    FramesMax,
    PlaysMin,
    PlaysMax,
    LoopSecondsMin,
    LoopSecondsMax,
    PlaySecondsMax,
    VisibleAlpha,
    OpaqueAlpha,
    RingPercent,
    RingDepth,
    RingEdge,
    RingLightness,
    SameColour,
    Margin,
    SpeckMass,
    SpeckGap,
    SpeckAlpha,
    HaloAlpha,
    HaloMix,
    HaloContrast,
    HaloDepth,
    HaloBand,
    HaloPercent,
    HaloPixels,
    DpiMin,
};

// A value a kind's row has to give: with no default, a row that leaves one out does not compile.
template<typename T>
struct Required
{
    constexpr Required(T value)
        : value(value)
    {}
    constexpr operator T() const { return value; }
    T value;
};
using Number = Required<int>;

struct Size
{
    Number width;
    Number height;
};

struct Range
{
    Number min;
    Number max;
};

struct Counts
{
    Number min;
    Number max;
    Number step; // from min: 8, 16, 24 ... or every count
};

// How the set's files are named, in its folder and in the upload archive.
struct Layout
{
    Required<bool> main; // main.png is checked and goes into the archive
    Number digits;       // 01.png or 001.png
};

// The timing of each sticker of an animated kind; a still kind gives zeros.
struct Animation
{
    Range frames;
    Range plays;        // acTL's 0, endless, is below any minimum
    Range loop_seconds; // one loop, in whole seconds
    Number play_seconds_max;
};

// The thresholds of the pixel heuristics, set on a labelled corpus (see check_rules.cpp).
struct Pixels
{
    Number visible_alpha; // also margin, specks, halo
    Number opaque_alpha;  // also halo
    Number ring_percent;
    Number ring_depth;
    Number ring_edge;
    Number ring_lightness;
    Number same_colour; // also halo
    Number speck_mass;
    Number speck_gap;
    Number speck_alpha;
    Number halo_alpha;
    Number halo_mix;
    Number halo_contrast;
    Number halo_depth;
    Number halo_band; // hundredths of a pixel
    Number halo_percent;
    Number halo_pixels;
};

// One kind of set: everything that differs by kind, and every number its rules measure against.
struct KindRow
{
    Required<Kind> kind;
    Required<const char *> name;      // "stickers", as --kind takes it
    Required<const char16_t *> title; // 「スタンプ」, as the check panel's selector shows it
    Required<const char16_t *> noun;  // what the count counts: 「スタンプ 41 個」
    Required<bool> animated;          // main and stickers are APNGs, tab.png a still
    Layout files;
    Size main; // 0 x 0 without main.png
    Size tab;
    Counts count;
    Range width;
    Range height;
    Number long_side_min; // 0: no such rule
    Number size_multiple; // 2: even sizes; 1: any
    Number file_bytes_max;
    Number margin; // 0: none asked
    Animation animation;
    Pixels pixels;
    Number dpi_min;
};

extern const int kind_count; // the rows of the kinds' table

const KindRow &row(Kind kind);
int limit(Kind kind, Limit which);

// "stickers", "emoji", ..., as the command line names them.
QString kind_name(Kind kind);
std::optional<Kind> kind_from_name(const QString &name);
// Every kind's name in the table's order, for usage lines and messages: "stickers|emoji|...".
QString kind_names(const QString &separator);
// 「スタンプ」, 「絵文字」, ..., as the window's check panel names them.
QString kind_title(Kind kind);
// 「スタンプ」 or 「絵文字」, as the count of the set is worded.
QString count_noun(Kind kind);

} // namespace check_rules

#endif // PELLAVO_CHECK_RULES_H
