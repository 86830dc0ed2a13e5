/* The header as a program that binds libquorl's functions itself includes it: with QUORL_STATIC
 * defined, its declarations import nothing. The test program beside it uses the header as
 * everyone else does. */
#define QUORL_STATIC
#include <quorl.h>

typedef const char* (*version_fn)(void);
version_fn plain_quorl_version(void);

/* quorl_version as a plain declaration names it: on Windows, the import library's stub. */
version_fn plain_quorl_version(void) { return quorl_version; }
