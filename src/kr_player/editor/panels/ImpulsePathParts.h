#pragma once

#include <string>

/** The three parts of an impulse response's archive path "Category/Name/Variant.wav". */
struct PathParts
{
    std::string category;
    std::string name;
    std::string variant;
};

/** Category up to the first '/', name up to the next, variant from the last '/' to the last '.'. Any input is
    accepted: a missing '/' or '.' takes the rest of the path, as std::string positions do. */
PathParts splitIntoPathParts (const std::string& path);

/** The variant splitIntoPathParts gives for the path. */
std::string getFileStem (const std::string& path);
