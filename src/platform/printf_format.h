#pragma once
// Marks a printf-like function so that the compiler checks its calls. The Windows build
// formats through MinGW's C99 printf (%zu, %lld), not the old runtime's dialect.

#if defined(__MINGW32__)
#define TALVANE_PRINTF_FORMAT(formatIndex, firstArgument) \
    __attribute__((format(gnu_printf, formatIndex, firstArgument)))
#else
#define TALVANE_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))
#endif
