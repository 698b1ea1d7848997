/*
 * Keeps the shared look in a function-local static and returns it by reference.
 */
#include "VexmoorLookAndFeel.h"

namespace Sorvik::juce_ext
{
VexmoorLookAndFeel& VexmoorLookAndFeel::getInstance()
{
    static VexmoorLookAndFeel instance;
    return instance;
}
} // namespace Sorvik::juce_ext
