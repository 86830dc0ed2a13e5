// The page, embedded at build time from page.html.
#ifndef QUORL_SERVE_PAGE_H
#define QUORL_SERVE_PAGE_H

#include <stddef.h>

extern const char serve_page[];
extern const size_t serve_page_size;

#endif
