// Windows has no socket activation: a service there listens on its own.
#include "activation.h"

bool activation_socket(int* fd, listen_address*, std::string*) {
    *fd = -1;
    return true;
}
