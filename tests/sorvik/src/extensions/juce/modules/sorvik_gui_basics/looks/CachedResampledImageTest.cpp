// The picture resampling the profile uploads use: a constant picture stays exactly constant at every size, and a
// test pattern matches a plain double-precision Lanczos-3 reference (taps clamped at the edges, kernel widened by
// the reduction factor) within one level per channel.

#include "extensions/juce/modules/sorvik_gui_basics/looks/CachedResampledImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Sorvik::juce_ext::CachedResampledImage;

// Compares CachedResampledImage with a slow reference computed here in double precision. lanczos3
// gives the weight for a distance, and referenceAt turns those weights into normalised taps per
// axis and sums them over the source for one output pixel. The tests then read the resampled
// picture pixel by pixel: a flat colour must come back exactly, a pattern within one level, and
// input with nothing to sample must give an invalid image.
double lanczos3 (double x)
{
    x = std::abs (x);
    // The formula below would divide zero by zero here; its limit is 1.
    if (x < 1e-12)
        return 1.0;
    if (x >= 3.0)
        return 0.0;
    // This is sinc (x) × sinc (x / 3) with both denominators gathered: p × p / 3 below the line
    // becomes the factor 3 above it.
    const auto p = juce::MathConstants<double>::pi * x;
    return 3.0 * std::sin (p) * std::sin (p / 3.0) / (p * p);
}

/** One channel resampled along both axes at once (the separable sum written out), in double precision. */
double referenceAt (const std::vector<double>& in, int inW, int inH, int outW, int outH, int x, int y)
{
    // Collects the source pixels and weights for output index i, aligning pixel centres. For 97 to
    // 40 and i = 0 the ratio is 2.425 and the centre 0.7125, so k runs from -6 to 7; the six
    // negative taps all land on pixel 0 and their weights add up there.
    const auto axis = [] (int inSize, int outSize, int i, std::vector<std::pair<int, double>>& taps)
    {
        const auto ratio = (double) inSize / outSize;
        const auto widen = std::max (1.0, ratio);
        const auto centre = (i + 0.5) * ratio - 0.5;
        double sum = 0.0;
        for (int k = (int) std::floor (centre - 3 * widen) + 1; k <= (int) std::ceil (centre + 3 * widen) - 1; ++k)
        {
            const auto w = lanczos3 ((k - centre) / widen);
            taps.emplace_back (std::clamp (k, 0, inSize - 1), w);
            sum += w;
        }
        // Dividing by the sum makes the weights add up to 1, so a flat area keeps its level.
        for (auto& tap : taps)
            tap.second /= sum;
    };
    std::vector<std::pair<int, double>> xs, ys;
    axis (inW, outW, x, xs);
    axis (inH, outH, y, ys);
    double value = 0.0;
    for (const auto& [row, wy] : ys)
        for (const auto& [column, wx] : xs)
            value += wy * wx * in[(size_t) (row * inW + column)];
    return value;
}

TEST (CachedResampledImage, AConstantPictureStaysConstantAtEverySize)
{
    struct Case
    {
        int inW, inH, outW, outH;
    };
    // Two reductions and two enlargements. The picture three rows high is smaller than the
    // kernel's reach, so taps are clamped at both ends at once.
    const Case cases[] = { { 300, 300, 220, 220 }, { 400, 400, 180, 180 }, { 50, 50, 180, 180 }, { 7, 3, 220, 220 } };

    for (const auto& c : cases)
    {
        juce::Image picture (juce::Image::ARGB, c.inW, c.inH, false);
        picture.clear (picture.getBounds(), juce::Colour (0xff3a7bd5));
        const auto out = CachedResampledImage (picture).getResampled (picture.getBounds(), c.outW, c.outH);
        ASSERT_EQ (out.getWidth(), c.outW);
        ASSERT_EQ (out.getHeight(), c.outH);
        // Mismatches are counted so that a failure prints one line per case instead of one per
        // pixel.
        int off = 0;
        for (int y = 0; y < c.outH; ++y)
            for (int x = 0; x < c.outW; ++x)
                off += out.getPixelAt (x, y) != juce::Colour (0xff3a7bd5) ? 1 : 0;
        EXPECT_EQ (off, 0) << c.inW << "x" << c.inH << " to " << c.outW << "x" << c.outH;
    }
}

TEST (CachedResampledImage, APatternMatchesADoublePrecisionLanczosReference)
{
    // Stripes, a diagonal ramp and a checkerboard over an opaque picture, read through a source rectangle.
    const int w = 97, h = 61;
    // The pattern sits at (5, 3) inside a transparent border. Samples taken from beyond the source
    // rectangle would mix that border in and show up in the edge pixels and their alpha.
    juce::Image picture (juce::Image::ARGB, w + 10, h + 6, true);
    std::vector<double> red ((size_t) (w * h)), green ((size_t) (w * h)), blue ((size_t) (w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto r = (x / 4) % 2 == 0 ? 230 : 20;
            const auto g = (x * 255 + y * 128) / (w + h);
            const auto b = ((x / 7 + y / 5) % 2) * 200 + 30;
            picture.setPixelAt (x + 5, y + 3, juce::Colour ((juce::uint8) r, (juce::uint8) g, (juce::uint8) b));
            red[(size_t) (y * w + x)] = r;
            green[(size_t) (y * w + x)] = g;
            blue[(size_t) (y * w + x)] = b;
        }

    struct Size
    {
        int outW, outH;
    };
    // One size reduces both axes, one enlarges both, and one keeps the width while roughly halving
    // the height.
    for (const auto& size : { Size { 40, 25 }, Size { 180, 180 }, Size { 97, 30 } })
    {
        const auto out = CachedResampledImage (picture).getResampled ({ 5, 3, w, h }, size.outW, size.outH);
        ASSERT_EQ (out.getWidth(), size.outW);
        double worst = 0.0;
        for (int y = 0; y < size.outH; ++y)
            for (int x = 0; x < size.outW; ++x)
            {
                const auto pixel = out.getPixelAt (x, y);
                // The kernel has negative lobes, so the reference overshoots beside hard edges; an
                // 8-bit channel cannot hold values outside 0 to 255.
                const auto clampRef = [] (double v) { return std::clamp (v, 0.0, 255.0); };
                worst = std::max (
                    { worst, std::abs (pixel.getRed() - clampRef (referenceAt (red, w, h, size.outW, size.outH, x, y))),
                      std::abs (pixel.getGreen() - clampRef (referenceAt (green, w, h, size.outW, size.outH, x, y))),
                      std::abs (pixel.getBlue() - clampRef (referenceAt (blue, w, h, size.outW, size.outH, x, y))) });
                EXPECT_EQ (pixel.getAlpha(), 255);
            }
        EXPECT_LE (worst, 1.0) << size.outW << "x" << size.outH;
    }
}

TEST (CachedResampledImage, NothingToResampleGivesAnInvalidPicture)
{
    juce::Image picture (juce::Image::ARGB, 10, 10, true);
    const CachedResampledImage cached (picture);
    // In turn: an empty source, a zero output width, a source that misses the picture, and a null
    // image.
    EXPECT_FALSE (cached.getResampled ({}, 20, 20).isValid());
    EXPECT_FALSE (cached.getResampled ({ 0, 0, 10, 10 }, 0, 20).isValid());
    EXPECT_FALSE (cached.getResampled ({ 20, 20, 5, 5 }, 5, 5).isValid()) << "a source outside the picture";
    EXPECT_FALSE (CachedResampledImage (juce::Image()).getResampled ({ 0, 0, 1, 1 }, 1, 1).isValid());
}
} // namespace
