/*
 * Serves a picture by two separate routes. The drawing methods work out how large the whole
 * picture would be at the requested scale, keep one copy at that size and map the source rectangle
 * onto it. Alternating between two sizes therefore resamples on each change, unless one of them is
 * the original size. getResampled neither reads nor changes that copy: it filters the original
 * along x and then y with weights from makeTaps and returns a new image.
 */
#include "CachedResampledImage.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Sorvik::juce_ext
{
namespace
{
constexpr int lobes = 3;

// A sinc multiplied by a sinc stretched over the lobes. It is zero at whole numbers other than 0,
// so resampling to an unchanged size gives the source samples back.
double lanczos (double x)
{
    x = std::abs (x);
    // At zero the formula below would divide zero by zero; its limit there is 1.
    if (x < 1.0e-9)
        return 1.0;
    if (x >= lobes)
        return 0.0;
    const auto pix = juce::MathConstants<double>::pi * x;
    return lobes * std::sin (pix) * std::sin (pix / lobes) / (pix * pix);
}

/** The taps of one output sample along an axis: first source index and normalised weights. */
struct Taps
{
    // May be negative, and the taps may run past the last sample; getResampled clamps each index
    // when it reads.
    int first = 0;
    std::vector<float> weights;
};

/** For each of outSize samples over inSize source samples: the source samples under the widened kernel,
    centred on the output sample's centre, clamped at the edges (edge samples repeat). */
std::vector<Taps> makeTaps (int inSize, int outSize)
{
    // Going from 100 to 50 samples gives ratio 2 and support 6: output 0 is centred on 0.5 and
    // takes source indices -5 to 6. When enlarging, widen stays 1, so the kernel never gets
    // narrower than its three lobes.
    const auto ratio = (double) inSize / (double) outSize;
    const auto widen = std::max (1.0, ratio);
    const auto support = lobes * widen;
    std::vector<Taps> all ((size_t) outSize);

    for (int i = 0; i < outSize; ++i)
    {
        // The two halves line up sample centres rather than left edges; without them the picture
        // would shift when its size changes.
        const auto centre = (i + 0.5) * ratio - 0.5;
        // The + 1 here and the - 1 below leave out samples exactly on the edge of the support,
        // where the kernel is zero.
        const auto first = (int) std::floor (centre - support) + 1;
        const auto last = (int) std::ceil (centre + support) - 1;
        auto& taps = all[(size_t) i];
        taps.first = first;
        double sum = 0.0;
        std::vector<double> raw;
        for (int k = first; k <= last; ++k)
        {
            raw.push_back (lanczos ((k - centre) / widen));
            sum += raw.back();
        }
        // The raw sum varies with the position of the centre. Dividing by it makes the weights add
        // up to 1, so a flat area keeps its value.
        for (auto w : raw)
            taps.weights.push_back ((float) (w / sum));
    }
    return all;
}
} // namespace

CachedResampledImage::CachedResampledImage (juce::Image originalToUse)
    : original (std::move (originalToUse))
{
}

const juce::Image& CachedResampledImage::resampledFor (int width, int height)
{
    if (width == original.getWidth() && height == original.getHeight())
        return original;

    // The copy starts as a null image of size 0 x 0 and drawRegion asks for at least 1 x 1, so the
    // first request at a new size always gets here.
    if (resampled.getWidth() != width || resampled.getHeight() != height)
        resampled = original.rescaled (width, height, juce::Graphics::highResamplingQuality);

    return resampled;
}

void CachedResampledImage::drawAt (juce::Graphics& g, juce::Rectangle<int> destination)
{
    drawRegion (g, original.getBounds(), destination);
}

void CachedResampledImage::drawRegion (juce::Graphics& g, juce::Rectangle<int> source, juce::Rectangle<int> destination,
                                       bool fillAlphaChannel)
{
    if (! original.isValid() || source.isEmpty() || destination.isEmpty())
        return;

    // Resample the whole picture once to the pixel scale this region asks for; then every draw is a copy.
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Drawing a 50 x 50 cell of a 200 x 50 strip into 25 x 25 at pixel scale 1 gives 0.5 on both
    // axes, hence a 100 x 25 copy; a cell at x = 100 is then found at x = 50.
    const auto scaleX = destination.getWidth() * pixelScale / source.getWidth();
    const auto scaleY = destination.getHeight() * pixelScale / source.getHeight();
    const auto width = juce::jmax (1, juce::roundToInt (original.getWidth() * scaleX));
    const auto height = juce::jmax (1, juce::roundToInt (original.getHeight() * scaleY));
    const auto& image = resampledFor (width, height);

    // Taken from the copy's real size, since rounding to whole pixels can make it differ slightly
    // from scaleX and scaleY.
    const auto factorX = image.getWidth() / (double) original.getWidth();
    const auto factorY = image.getHeight() / (double) original.getHeight();
    const auto region = juce::Rectangle<int> (
        juce::roundToInt (source.getX() * factorX), juce::roundToInt (source.getY() * factorY),
        juce::roundToInt (source.getWidth() * factorX), juce::roundToInt (source.getHeight() * factorY));

    g.drawImage (image, destination.getX(), destination.getY(), destination.getWidth(), destination.getHeight(),
                 region.getX(), region.getY(), region.getWidth(), region.getHeight(), fillAlphaChannel);
}

juce::Image CachedResampledImage::getResampled (juce::Rectangle<int> source, int width, int height) const
{
    source = source.getIntersection (original.getBounds());
    if (! original.isValid() || source.isEmpty() || width <= 0 || height <= 0)
        return {};

    // The PixelARGB casts below need this format, whatever format the original has. The data spans
    // the whole picture, so the source offset is added on each read.
    const auto argb = original.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData in (argb, juce::Image::BitmapData::readOnly);
    const int inW = source.getWidth();
    const int inH = source.getHeight();

    // Premultiplied channels as floats, in the order B, G, R, A of juce::PixelARGB's components.
    std::vector<float> pixels ((size_t) inW * (size_t) inH * 4);
    for (int y = 0; y < inH; ++y)
        for (int x = 0; x < inW; ++x)
        {
            const auto* p =
                reinterpret_cast<const juce::PixelARGB*> (in.getPixelPointer (source.getX() + x, source.getY() + y));
            auto* out = &pixels[((size_t) y * (size_t) inW + (size_t) x) * 4];
            out[0] = p->getBlue();
            out[1] = p->getGreen();
            out[2] = p->getRed();
            out[3] = p->getAlpha();
        }

    // Index -5 reads sample 0 and an index past the end reads the last one, which repeats the edge
    // of the source rectangle, not pixels outside it.
    const auto clampIndex = [] (int i, int size) { return std::clamp (i, 0, size - 1); };

    // Horizontal pass: inH rows of width samples.
    const auto columns = makeTaps (inW, width);
    // Reducing 100 x 80 to 50 x 20 goes through 50 x 80 samples here. They stay floats, so
    // rounding happens just once, at the end.
    std::vector<float> across ((size_t) width * (size_t) inH * 4);
    for (int y = 0; y < inH; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto& taps = columns[(size_t) x];
            float acc[4] = {};
            for (size_t t = 0; t < taps.weights.size(); ++t)
            {
                const auto* p =
                    &pixels[((size_t) y * (size_t) inW + (size_t) clampIndex (taps.first + (int) t, inW)) * 4];
                for (int c = 0; c < 4; ++c)
                    acc[c] += taps.weights[t] * p[c];
            }
            std::copy (acc, acc + 4, &across[((size_t) y * (size_t) width + (size_t) x) * 4]);
        }

    // Vertical pass straight into the result, rounded and kept premultiplied (colour never above alpha).
    const auto rows = makeTaps (inH, height);
    // The image is not cleared because the loops below write every pixel.
    juce::Image result (juce::Image::ARGB, width, height, false);
    const juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        const auto& taps = rows[(size_t) y];
        for (int x = 0; x < width; ++x)
        {
            float acc[4] = {};
            for (size_t t = 0; t < taps.weights.size(); ++t)
            {
                const auto* p =
                    &across[((size_t) clampIndex (taps.first + (int) t, inH) * (size_t) width + (size_t) x) * 4];
                for (int c = 0; c < 4; ++c)
                    acc[c] += taps.weights[t] * p[c];
            }
            // The kernel has negative lobes, so sums can fall below 0 or rise above 255. With an
            // alpha of 128, a colour sum of 130.2 is also cut to 128, as premultiplied pixels
            // require.
            const auto alpha = (juce::uint8) std::clamp ((int) std::lround (acc[3]), 0, 255);
            const auto channel = [alpha] (float v)
            { return (juce::uint8) std::clamp ((int) std::lround (v), 0, (int) alpha); };
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y));
            // setARGB takes red before blue, while acc holds blue first, hence the falling
            // indices.
            pixel->setARGB (alpha, channel (acc[2]), channel (acc[1]), channel (acc[0]));
        }
    }
    return result;
}
} // namespace Sorvik::juce_ext
