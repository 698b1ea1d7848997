#pragma once

/** The width in design units of the landing page's centred column (its header view's content width): the
    exchange browser's search bar lines up with its right edge. */
inline constexpr int discoverHeaderContentWidth = 1330;
