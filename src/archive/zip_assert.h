// The one stop of a broken invariant, in the archive classes and their callers,
// kept in every build type: it names the expression, the module and the line.
#ifndef TROVASK_ZIP_ASSERT_H
#define TROVASK_ZIP_ASSERT_H

[[noreturn]] void zip_assert_failed(const char *expression, const char *module, unsigned line);
#define ZIP_ASSERT_IN(expression, module) \
    ((expression) ? (void)0 : zip_assert_failed(#expression, module, __LINE__))

#endif
