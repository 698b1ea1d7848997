#pragma once

#include <vector>

/** A second-order section from the RBJ cookbook, run over whole signals in double precision. */
class Biquad
{
public:
    static Biquad lowPass (double frequency, double q, double sampleRate);
    static Biquad highPass (double frequency, double q, double sampleRate);
    static Biquad peak (double frequency, double q, double gainDecibels, double sampleRate);

    /** Filters the signal in place, starting from rest. */
    void process (std::vector<double>& signal) const;

private:
    Biquad (double b0, double b1, double b2, double a0, double a1, double a2);

    double b0, b1, b2, a1, a2;
};
