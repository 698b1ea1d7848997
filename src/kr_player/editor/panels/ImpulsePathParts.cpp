#include "ImpulsePathParts.h"

// Positions wrap as std::string's do: npos + 1 is 0 and a count past the end takes the rest of the path.
std::string getFileStem (const std::string& path)
{
    const auto lastSlash = path.rfind ('/');
    const auto lastDot = path.rfind ('.');
    return path.substr (lastSlash + 1, lastDot - lastSlash - 1);
}

PathParts splitIntoPathParts (const std::string& path)
{
    const auto firstSlash = path.find ('/');
    const auto secondSlash = path.find ('/', firstSlash + 1);
    return { path.substr (0, firstSlash), path.substr (firstSlash + 1, secondSlash - firstSlash - 1),
             getFileStem (path) };
}
