/*
 * Supplies the default values behind SideLengths and SharedLength; each function-local static is
 * built on first call, so other static initialisers can use them in any order.
 */
#include "flowable/side_lengths.h"

namespace quirewell::flowable {

using core::CssLength;
using core::Pt;

const std::array<CssLength, 4>& zero_side_lengths() {
    static const std::array<CssLength, 4> zeros{CssLength::absolute(Pt{}), CssLength::absolute(Pt{}),
                                                CssLength::absolute(Pt{}), CssLength::absolute(Pt{})};
    return zeros;
}

const CssLength& auto_length() {
    static const CssLength length = CssLength::Auto{};
    return length;
}

}  // namespace quirewell::flowable
