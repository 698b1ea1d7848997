#pragma once

namespace kestrune::test
{
/**
    Locks and unlocks one process-wide mutex from inside a shared library of the test tree. The lock counter's
    self-test calls it to show that locks taken inside shared libraries are counted, whatever the machine's BLAS or
    C library happen to do internally.
*/
void lockInsideSharedLibrary();
} // namespace kestrune::test
