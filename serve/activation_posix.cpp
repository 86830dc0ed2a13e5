// Socket activation: sd_listen_fds(3)'s protocol, read without libsystemd. The manager sets
// LISTEN_PID to the process it started and LISTEN_FDS to the count of sockets, which begin at
// file descriptor 3 (SD_LISTEN_FDS_START).
#include "activation.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

static const int first_fd = 3;

// The variable as a whole positive number; 0 when it is absent or anything else.
static long env_number(const char* name) {
    const char* text = getenv(name);
    if (!text || !*text) return 0;
    char* end = nullptr;
    long n = strtol(text, &end, 10);
    return *end || n < 0 ? 0 : n;
}

bool activation_socket(int* fd, listen_address* address, std::string* why) {
    *fd = -1;
    long pid = env_number("LISTEN_PID"), count = env_number("LISTEN_FDS");
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    // Meant for another process (a parent that passed its environment on).
    if (pid != static_cast<long>(getpid()) || count == 0) return true;
    if (count != 1) {
        *why = "the service manager passed " + std::to_string(count) +
               " sockets; quorl-serve listens on one";
        return false;
    }
    int listening = 0, type = 0;
    socklen_t size = sizeof listening;
    sockaddr_storage local{};
    socklen_t local_size = sizeof local;
    if (getsockopt(first_fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening ||
        (size = sizeof type, getsockopt(first_fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0) ||
        type != SOCK_STREAM ||
        getsockname(first_fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
        (local.ss_family != AF_INET && local.ss_family != AF_INET6)) {
        *why = "the socket the service manager passed is not a listening TCP socket";
        return false;
    }
    char text[INET6_ADDRSTRLEN] = "";
    bool ipv6 = local.ss_family == AF_INET6;
    uint16_t port = 0;
    if (ipv6) {
        const sockaddr_in6* a = reinterpret_cast<const sockaddr_in6*>(&local);
        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        port = ntohs(a->sin6_port);
    } else {
        const sockaddr_in* a = reinterpret_cast<const sockaddr_in*>(&local);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        port = ntohs(a->sin_port);
    }
    fcntl(first_fd, F_SETFD, FD_CLOEXEC);
    *address = listen_address{text, port, ipv6};
    *fd = first_fd;
    return true;
}
