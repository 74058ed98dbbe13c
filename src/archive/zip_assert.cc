/*
 * Reports a broken invariant and ends the process, flushing std::cout first because abort would
 * not.
 */
#include "zip_assert.h"

#include <cstdlib>
#include <iostream>

void zip_assert_failed(const char *expression, const char *module, unsigned line)
{
    std::cout.flush();
    std::cerr << "Assertion failed: " << expression << ", file " << module << ", line " << line << std::endl;
    std::abort();
}
