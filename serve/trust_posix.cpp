// The token file's owner and mode, and the machine's addresses.
#include "trust.h"

#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

bool token_file_read(const std::string& path, size_t most, std::string* text, std::string* why) {
    // Without O_NONBLOCK a FIFO's open waits for a writer for ever.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why = "cannot open " + path + " (" + strerror(errno) + ")";
        return false;
    }
    struct stat st;
    bool ok = false;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        *why = path + " is not a regular file";
    else if (st.st_uid != geteuid())
        *why = path + " belongs to another user (the one running the server must own it)";
    else if (st.st_mode & 077)
        *why = "others may read or write " + path + " (chmod 600 it)";
    else
        ok = true;
    text->assign(most, '\0');
    size_t have = 0;
    while (ok && have < most) {
        ssize_t n = read(fd, &(*text)[have], most - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *why = "cannot read " + path + " (" + strerror(errno) + ")";
            ok = false;
        }
        if (n <= 0) break;
        have += static_cast<size_t>(n);
    }
    close(fd);
    text->resize(ok ? have : 0);
    return ok;
}

std::vector<std::string> machine_addresses(bool ipv6) {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    int family = ipv6 ? AF_INET6 : AF_INET;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != family) continue;
        char host[NI_MAXHOST];
        socklen_t size = ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        if (getnameinfo(a->ifa_addr, size, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        std::string text = host;
        // A link-local address needs its zone, which a browser's address cannot carry.
        if (text.find('%') != std::string::npos) continue;
        out.push_back(text);
    }
    freeifaddrs(list);
    return out;
}
