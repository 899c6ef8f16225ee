/* A symbol name of any characters. gcc writes it into the assembly, where a
   name with '?' or '$' must be quoted; clang names the symbol itself and
   would keep the quotes as part of the name. */
#pragma once
#if defined(__clang__)
#define QF_SYMBOL(text) text
#else
#define QF_SYMBOL(text) "\"" text "\""
#endif
