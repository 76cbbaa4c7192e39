#ifndef PELLAVO_CHECK_RULES_H
#define PELLAVO_CHECK_RULES_H

#include <QString>

#include <optional>

// LINE's submission rules as the pre-flight check applies them: which rules there are, how grave
// each one is, and every number they measure against, with a column per kind of set.
namespace check_rules {

// Each kind has its own column in the limits table. The animated kind's frame rules (frame
// count, plays, playing time) take their facts from the APNG decoder.
enum class Kind { Stickers, Emoji, Animated };
inline constexpr int kind_count = 3;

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
    Frames,
    LongSideMin,
    FramesMin,
    FramesMax,
    PlaysMin,
    PlaysMax,
    LoopSecondsMin,
    LoopSecondsMax,
    PlaySecondsMax,
    NameDigits,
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

struct LimitRow
{
    Limit limit;
    Rule rule; // the rule that measures against it
    int values[kind_count];
};

int limit(Kind kind, Limit which);

// "stickers", "emoji" and "animated", as the command line names them.
QString kind_name(Kind kind);
std::optional<Kind> kind_from_name(const QString &name);
// 「ステッカー」, 「絵文字」 and 「アニメーションスタンプ」, as the window's check panel names them.
QString kind_title(Kind kind);

} // namespace check_rules

#endif // PELLAVO_CHECK_RULES_H
