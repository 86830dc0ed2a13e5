// The named colours and colours as users write them.
#ifndef QUORL_IMAGING_COLOURS_H
#define QUORL_IMAGING_COLOURS_H

#endif
