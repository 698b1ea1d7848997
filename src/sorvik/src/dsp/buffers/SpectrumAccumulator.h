#pragma once

#include "BufferedAccumulator.h"
#include "core/containers/HeapBlock.h"
#include "dsp/fft/OouraFFTProcessor.h"

namespace Sorvik
{
/**
    The mean magnitude spectrum of a whole stream: Hamming-windowed frames of 16384 samples every 4096 samples
    (three quarters overlap), each transformed and its bin magnitudes summed.

    Magnitudes are scaled by the window gain (the reciprocal of the window's mean), so a full-scale constant reads
    16384 at DC and a bin-centred full-scale sine 8192 at its bin. The result uses OouraFFTProcessor's interleaved
    layout: bin k's mean magnitude at index 2k (k = 0 .. 8192), zero at every odd index.

    Construction allocates everything; process, analysis, reset and getResult never allocate.
*/
template <typename T>
class SpectrumAccumulator : public BufferedAccumulator<T, T*>
{
public:
    static constexpr int frameLength = 16384;
    static constexpr int hopLength = 4096;
    static constexpr int resultLength = frameLength + 2;

    SpectrumAccumulator();
    ~SpectrumAccumulator() override;

    /** Copies the mean of every frame analysed since the last reset into result[0 .. resultLength - 1]. Before
        the first analysis there is no mean to give, and the result is all zeros. */
    void getResult (T*& result) override;

    T getWindowGain() const noexcept
    {
        return windowGain;
    }
    const T* getWindow() const noexcept
    {
        return hammingWindow.getData();
    }

protected:
    void analyseWindow (const T* samples, int count) override;
    void onReset() override;

private:
    int fftSize = frameLength;
    HeapBlock<T> sums;
    HeapBlock<T> work;
    HeapBlock<T> hammingWindow;
    T windowGain = T (0);
    OouraFFTProcessor fft;
};
} // namespace Sorvik
