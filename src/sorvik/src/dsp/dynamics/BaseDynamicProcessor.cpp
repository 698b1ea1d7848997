/*
 * Holds the interface's out-of-line destructor and its instantiation for double.
 */
#include "BaseDynamicProcessor.h"

namespace Sorvik
{
template <typename T>
BaseDynamicProcessor<T>::~BaseDynamicProcessor() = default;

template class BaseDynamicProcessor<double>;
} // namespace Sorvik
