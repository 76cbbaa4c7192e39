// A row of the kinds' table that leaves a value out must not compile. Built by
// kind_row_incomplete.cmake whole (LEAVE_OUT 0), which compiles, and leaving out each value
// below in turn, which must not.

#include "check_rules.h"

#ifndef LEAVE_OUT
#define LEAVE_OUT 0
#endif

// Each value to leave out, with the comma before it.
#if LEAVE_OUT == 1
#define HALO_PIXELS // the last of the heuristics
#else
#define HALO_PIXELS , 24
#endif
#if LEAVE_OUT == 2
#define PLAY_SECONDS // the playing time, last of a nested group
#else
#define PLAY_SECONDS , 4
#endif
#if LEAVE_OUT == 3
#define COUNT_STEP // the count's step, in the middle of the row
#else
#define COUNT_STEP , 8
#endif
#if LEAVE_OUT == 4
#define DPI // the last number of the row
#else
#define DPI , 72
#endif
#if LEAVE_OUT == 5
#define DIGITS // the digits of the names, after whether main.png goes in
#else
#define DIGITS , 2
#endif

using namespace check_rules;

constexpr Pixels pixels{16, 240, 90, 6, 75, 128, 24, 16, 8, 32, 64, 25, 24, 2, 150, 10 HALO_PIXELS};
constexpr Animation animation{{5, 20}, {1, 4}, {1, 4} PLAY_SECONDS};
constexpr KindRow letters{Kind::Stickers,
                          "letters",
                          u"文字",
                          u"文字",
                          false,
                          {true DIGITS},
                          {240, 240},
                          {96, 74},
                          {8, 40 COUNT_STEP},
                          {1, 370},
                          {1, 320},
                          0,
                          2,
                          1'000'000,
                          10,
                          animation,
                          pixels DPI};

static_assert(letters.dpi_min == 72 && letters.count.step == 8
              && letters.animation.play_seconds_max == 4 && letters.pixels.halo_pixels == 24);
