// A listening socket handed over by the service manager (systemd's socket activation: the
// protocol of sd_listen_fds(3), LISTEN_PID and LISTEN_FDS with the first socket at fd 3).
#ifndef QUORL_SERVE_ACTIVATION_H
#define QUORL_SERVE_ACTIVATION_H

#include "trust.h"

#include <string>

// The socket passed to this process, and the address it listens on: true with *fd >= 0 when
// there is one; true with *fd = -1 when none was passed; false, saying why, when one was
// passed but cannot serve (not a listening TCP socket, or more than one). The variables are
// removed either way, so that no child takes them for its own.
bool activation_socket(int* fd, listen_address* address, std::string* why);

#endif
