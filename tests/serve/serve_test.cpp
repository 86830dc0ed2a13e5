// The fixture and the client.
#include "serve_test.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

int http_connect(uint16_t port, const char* from) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (from && (inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
                 bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)) {
        close(s);
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

bool http_write(int s, const std::string& data) {
    for (size_t at = 0; at < data.size();) {
        ssize_t n = send(s, data.data() + at, data.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

static bool wait_readable(int s, double seconds) {
    pollfd p{s, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(seconds * 1000)) > 0;
}

http_reply http_read(int s, double seconds) {
    http_reply reply;
    std::string data;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    size_t head_end = std::string::npos;
    long long length = -1;
    char buffer[65536];
    while (std::chrono::steady_clock::now() < deadline) {
        if (head_end != std::string::npos && length >= 0 &&
            data.size() >= head_end + 4 + static_cast<size_t>(length))
            break;
        if (!wait_readable(s, 0.05)) continue;
        ssize_t n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        data.append(buffer, static_cast<size_t>(n));
        if (head_end == std::string::npos &&
            (head_end = data.find("\r\n\r\n")) != std::string::npos) {
            std::string head = data.substr(0, head_end);
            for (std::string name : {"Content-Length: ", "content-length: "}) {
                size_t at = head.find(name);
                if (at != std::string::npos) length = atoll(head.c_str() + at + name.size());
            }
        }
    }
    if (head_end == std::string::npos || data.compare(0, 5, "HTTP/") != 0) return reply;
    reply.status = atoi(data.c_str() + 9);
    reply.headers = data.substr(0, head_end);
    reply.body = data.substr(head_end + 4);
    return reply;
}

http_reply http_read_head(int s, double seconds) {
    std::string data;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    char c;
    while (data.find("\r\n\r\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        if (!wait_readable(s, 0.05)) continue;
        if (recv(s, &c, 1, 0) != 1) break;
        data += c;
    }
    http_reply reply;
    if (data.compare(0, 5, "HTTP/") != 0) return reply;
    reply.status = atoi(data.c_str() + 9);
    reply.headers = data.substr(0, data.find("\r\n\r\n"));
    return reply;
}

void http_close(int s) { close(s); }

bool http_closed(int s, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        if (!wait_readable(s, 0.05)) continue;
        ssize_t n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) return true;
    }
    return false;
}

void serve_test::SetUp() {
    work = workspace_make();
    setenv("QUORL_SIM_DIR", (work + "/board").c_str(), 1);
    setenv("QUORL_SIM_TRACE", (work + "/trace").c_str(), 1);
    for (const char* name : {"QUORL_SIM_FAIL", "QUORL_SIM_BOARDS", "QUORL_SIM_DELAY_US"})
        unsetenv(name);
}

void serve_test::TearDown() {
    stop();
    workspace_remove(work);
}

void serve_test::start(serve_settings settings) {
    settings.listen.port = 0;
    service = std::make_unique<serve_service>();
    std::string why;
    ASSERT_TRUE(serve_start(
        service.get(), settings,
        [this](const std::string& line) {
            std::lock_guard<std::mutex> hold(log_lock);
            log.push_back(line);
        },
        &why))
        << why;
}

void serve_test::stop() {
    if (!service) return;
    serve_stop(service.get());
    service.reset();
}

http_reply serve_test::request(const std::string& method, const std::string& path,
                               const std::string& body, header_list headers) {
    headers.insert(headers.end(), always.begin(), always.end());
    bool has_host = false, has_length = false;
    for (auto& [name, value] : headers) {
        has_host = has_host || name == "Host";
        has_length = has_length || name == "Content-Length";
    }
    if (!has_host) headers.emplace_back("Host", host());
    if (!has_length && (method == "PUT" || !body.empty()))
        headers.emplace_back("Content-Length", std::to_string(body.size()));
    std::string text = method + " " + path + " HTTP/1.1\r\n";
    for (auto& [name, value] : headers) text += name + ": " + value + "\r\n";
    text += "Connection: close\r\n\r\n" + body;
    int s = http_connect(service->port);
    if (s < 0) return {};
    http_write(s, text);
    http_reply reply = http_read(s);
    http_close(s);
    return reply;
}

std::string serve_test::board_dir(unsigned index) const {
    return index == 0 ? work + "/board" : work + "/board/" + std::to_string(index);
}

std::string serve_test::board_file(const char* name, unsigned index) const {
    return read_file(board_dir(index) + "/" + name);
}

unsigned serve_test::board_register(unsigned index) const {
    return static_cast<unsigned>(atoi(board_file("board.txt", index).c_str()));
}

bool wait_until(const std::function<bool()>& done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string serve_test::board_json(unsigned slot) {
    std::string all = request("GET", "/api/boards").body;
    std::string lead = "{\"index\":" + std::to_string(slot) + ",";
    size_t at = all.find(lead);
    if (at == std::string::npos) return "";
    return all.substr(at, all.find('}', at) - at + 1);
}

bool serve_test::wait_idle(unsigned slot, unsigned frames, double seconds) {
    return wait_until(
        [&] {
            std::string b = board_json(slot);
            return json_number(b, "frames_sent") == frames && !json_flag(b, "in_flight") &&
                   !json_flag(b, "waiting");
        },
        seconds);
}

std::string test_frame(uint32_t seed) {
    std::string data(960000, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : data) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
    return data;
}

long long json_number(const std::string& json, const std::string& name) {
    size_t at = json.find("\"" + name + "\":");
    if (at == std::string::npos) return -1;
    return atoll(json.c_str() + at + name.size() + 3);
}

bool json_flag(const std::string& json, const std::string& name) {
    return json.find("\"" + name + "\":true") != std::string::npos;
}
