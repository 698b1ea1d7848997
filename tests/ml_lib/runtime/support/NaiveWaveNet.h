#pragma once

// The network computed the plain way, in double precision, over a whole signal at once: no ring buffers, no
// blocks, no matrix kernels, std::tanh. It reads the flat weights by its own loops, in the training's order, and
// follows the training's convention for every convolution: tap K - 1 weights the newest sample. The tests hold the
// runtime against it; the benchmark uses it as the plain-loop peer.

#include "ModelDocuments.h"

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace kestrune::test
{
class NaiveWaveNet
{
public:
    NaiveWaveNet (const ModelConfig& modelConfig, const std::vector<double>& weights)
        : config (modelConfig)
    {
        std::size_t next = 0;
        const auto take = [&] (std::size_t count)
        {
            std::vector<double> values (weights.begin() + (long) next, weights.begin() + (long) (next + count));
            next += count;
            return values;
        };

        preTaps = take (config.preIrSize);

        for (const auto& a : config.arrays)
        {
            Array array;
            const auto C = a.channels;
            array.rechannel = take (C * a.inputSize);

            for (std::size_t l = 0; l < a.dilations.size(); ++l)
            {
                Layer layer;
                layer.conv = take (C * C * a.kernelSize);
                layer.convBias = take (C);
                layer.mixer = take (C * a.conditionSize);
                layer.oneByOne = take (C * C);
                layer.oneByOneBias = take (C);
                array.layers.push_back (layer);
            }

            array.head = take (a.headSize * C);
            array.headBias = a.headBias ? take (a.headSize) : std::vector<double> (a.headSize, 0.0);
            arrays.push_back (array);
        }

        headScale = weights[next++];
        postTaps = take (config.postIrSize);
    }

    /** The model's output for the whole input, fades and output high-pass included, as from a freshly built
        model. condition may be null. */
    std::vector<double> run (const std::vector<float>& input, const std::vector<float>* condition,
                             double sampleRate) const
    {
        const std::size_t T = input.size();
        const auto S = config.arrays.front().conditionSize;
        const auto fadeSteps = (long) std::floor (0.05 * sampleRate);

        std::vector<double> gained (T);

        for (std::size_t j = 0; j < T; ++j)
            gained[j] = (double) input[j] * fade (j, fadeSteps);

        gained = convolve (preTaps, gained);

        // Rows of the conditioning input: the filtered input, then the conditioning signal (or zeros).
        Signal cond (S, std::vector<double> (T, 0.0));
        cond[0] = gained;

        if (S >= 2 && condition != nullptr)
            for (std::size_t j = 0; j < T; ++j)
                cond[1][j] = config.precomp ? gained[j] / (double) (*condition)[j] : (double) (*condition)[j];

        Signal x = cond;
        Signal head;

        for (std::size_t k = 0; k < arrays.size(); ++k)
        {
            const auto& a = config.arrays[k];
            const auto& w = arrays[k];
            const auto C = a.channels;
            Signal h = multiply (w.rechannel, C, a.inputSize, x);
            Signal acc = k == 0 ? Signal (C, std::vector<double> (T, 0.0)) : head;

            for (std::size_t l = 0; l < a.dilations.size(); ++l)
            {
                const auto& layer = w.layers[l];
                const auto d = a.dilations[l];
                const auto K = a.kernelSize;
                Signal z (C, std::vector<double> (T, 0.0));

                for (std::size_t o = 0; o < C; ++o)
                    for (std::size_t j = 0; j < T; ++j)
                    {
                        double sum = layer.convBias[o];

                        for (std::size_t i = 0; i < C; ++i)
                            for (std::size_t t = 0; t < K; ++t)
                            {
                                const long source = (long) j - (long) ((K - 1 - t) * d);

                                if (source >= 0)
                                    sum += layer.conv[(o * C + i) * K + t] * h[i][(std::size_t) source];
                            }

                        for (std::size_t s = 0; s < S; ++s)
                            sum += layer.mixer[o * S + s] * cond[s][j];

                        z[o][j] = std::tanh (sum);
                        acc[o][j] += z[o][j];
                    }

                Signal next = h;

                for (std::size_t o = 0; o < C; ++o)
                    for (std::size_t j = 0; j < T; ++j)
                    {
                        double sum = layer.oneByOneBias[o];

                        for (std::size_t i = 0; i < C; ++i)
                            sum += layer.oneByOne[o * C + i] * z[i][j];

                        next[o][j] += sum;
                    }

                h = next;
            }

            head = multiply (w.head, a.headSize, C, acc);

            for (std::size_t o = 0; o < a.headSize; ++o)
                for (std::size_t j = 0; j < T; ++j)
                    head[o][j] += w.headBias[o];

            x = h;
        }

        std::vector<double> y (T);

        for (std::size_t j = 0; j < T; ++j)
            y[j] = headScale * head[0][j] * fade (j, fadeSteps);

        return highPass (convolve (postTaps, y), sampleRate);
    }

    /** The gain of the start-up fades at sample j: -60 dB rising by a constant factor to 1 over steps samples. */
    static double fade (std::size_t j, long steps)
    {
        if (steps <= 0 || (long) j >= steps - 1)
            return 1.0;

        return 0.001 * std::pow (1000.0, (double) (j + 1) / (double) steps);
    }

    /** The second-order Butterworth high-pass at 15 Hz from the analog prototype s^2 / (s^2 + sqrt2 w s + w^2),
        frequency-warped and mapped through the bilinear transform, run in direct form I. */
    static std::vector<double> highPass (const std::vector<double>& x, double sampleRate)
    {
        const double w = 2.0 * sampleRate * std::tan (std::numbers::pi * 15.0 / sampleRate);
        const double c = 2.0 * sampleRate;
        const double a0 = c * c + std::sqrt (2.0) * w * c + w * w;
        const double b0 = c * c / a0, b1 = -2.0 * c * c / a0, b2 = c * c / a0;
        const double a1 = (2.0 * w * w - 2.0 * c * c) / a0;
        const double a2 = (c * c - std::sqrt (2.0) * w * c + w * w) / a0;
        std::vector<double> y (x.size());
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

        for (std::size_t j = 0; j < x.size(); ++j)
        {
            y[j] = b0 * x[j] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x[j];
            y2 = y1;
            y1 = y[j];
        }

        return y;
    }

    double headScale = 1.0;

private:
    using Signal = std::vector<std::vector<double>>;

    struct Layer
    {
        std::vector<double> conv, convBias, mixer, oneByOne, oneByOneBias;
    };

    struct Array
    {
        std::vector<double> rechannel;
        std::vector<Layer> layers;
        std::vector<double> head, headBias;
    };

    // out[o][j] = sum over i of m[o * inputs + i] * x[i][j]
    static Signal multiply (const std::vector<double>& m, std::size_t outputs, std::size_t inputs, const Signal& x)
    {
        const std::size_t T = x.front().size();
        Signal out (outputs, std::vector<double> (T, 0.0));

        for (std::size_t o = 0; o < outputs; ++o)
            for (std::size_t i = 0; i < inputs; ++i)
                for (std::size_t j = 0; j < T; ++j)
                    out[o][j] += m[o * inputs + i] * x[i][j];

        return out;
    }

    // The training's filter: tap K - 1 weights the newest sample. No taps: the signal unchanged.
    static std::vector<double> convolve (const std::vector<double>& taps, const std::vector<double>& x)
    {
        if (taps.empty())
            return x;

        const std::size_t K = taps.size();
        std::vector<double> y (x.size(), 0.0);

        for (std::size_t j = 0; j < x.size(); ++j)
            for (std::size_t k = 0; k < K; ++k)
                if (j + k + 1 >= K)
                    y[j] += taps[k] * x[j + k + 1 - K];

        return y;
    }

    ModelConfig config;
    std::vector<double> preTaps, postTaps;
    std::vector<Array> arrays;
};
} // namespace kestrune::test
