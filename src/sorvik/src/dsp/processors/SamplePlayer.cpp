#include "SamplePlayer.h"

namespace Sorvik
{
template class SamplePlayer<double>;
} // namespace Sorvik
