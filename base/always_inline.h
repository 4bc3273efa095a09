// Marks a helper that is always inlined into its caller. The filter machine's instruction groups
// are functions for the reader but one loop for the compiler: its own limits would keep the
// larger groups as calls, one per interpreted instruction.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define ZUP_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define ZUP_ALWAYS_INLINE inline
#endif
