// The quorl-serve program itself: what it refuses to start with, and a clean stop by SIGTERM
// in the middle of a transfer.
#include "serve_test.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {
struct child {
    pid_t pid = -1;
    int out = -1, err = -1;
};
} // namespace

// quorl-serve with `args`, the simulated board in work/board and its trace in work/trace;
// `socket`, when given, passed as a service manager passes it (fd 3, LISTEN_PID, LISTEN_FDS).
static child spawn(const std::string& work, const std::vector<std::string>& args,
                   const env_list& env = {}, int socket = -1) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    child c;
    c.pid = fork();
    if (c.pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        setenv("LD_LIBRARY_PATH", QUORL_SIMBOARD_DIR, 1);
        setenv("QUORL_SIM_DIR", (work + "/board").c_str(), 1);
        setenv("QUORL_SIM_TRACE", (work + "/trace").c_str(), 1);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        if (socket >= 0) {
            dup2(socket, 3);
            setenv("LISTEN_FDS", "1", 1);
            setenv("LISTEN_PID", std::to_string(getpid()).c_str(), 1);
        }
        std::vector<char*> argv = {const_cast<char*>(QUORL_SERVE_EXE)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(QUORL_SERVE_EXE, argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    c.out = out[0];
    c.err = err[0];
    return c;
}

static std::vector<std::string> lines_of_text(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

static std::string read_all_of(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

// Its exit status, or -1 when it did not end within `seconds` (then it is killed).
static int finish(child* c, double seconds, std::string* err) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (waitpid(c->pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(c->pid, SIGKILL);
            waitpid(c->pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    *err = read_all_of(c->err);
    close(c->out);
    close(c->err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class serve_program : public ::testing::Test {
  protected:
    void SetUp() override { work = workspace_make(); }
    void TearDown() override { workspace_remove(work); }
    std::string work;
};

TEST_F(serve_program, what_it_will_not_start_with_it_says) {
    write_file(work + "/open-token", "secret\n");
    chmod((work + "/open-token").c_str(), 0644);
    write_file(work + "/token", "secret\n");
    chmod((work + "/token").c_str(), 0600);
    ASSERT_EQ(mkfifo((work + "/fifo").c_str(), 0600), 0);
    struct refusal {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const refusal cases[] = {
        {{"--listen", "0.0.0.0:0"},
         1,
         "quorl-serve: --listen 0.0.0.0 is not a loopback address: give a token with --token "
         "FILE\n"},
        {{"--listen", "0.0.0.0:0", "--token", work + "/open-token"}, 1, "others may read or write"},
        {{"--listen", "127.0.0.1:0", "--token", work + "/missing"}, 1, "--token: cannot open"},
        // A FIFO would hang the start waiting for a writer.
        {{"--listen", "127.0.0.1:0", "--token", work + "/fifo"}, 1, "is not a regular file"},
        {{"--listen", "here:80"}, 2, "--listen: cannot read \"here:80\""},
        {{"--board", "16"}, 2, "--board"},
        {{"--frobnicate"}, 2, "quorl-serve --help"},
    };
    for (const refusal& c : cases) {
        child p = spawn(work, c.args);
        std::string err;
        EXPECT_EQ(finish(&p, 10, &err), c.status) << c.args[0] << " " << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        // The secret is never said.
        EXPECT_EQ(err.find("secret"), std::string::npos) << err;
    }
}

// The first line it prints, and the port in it.
static std::string first_line(const child& p, uint16_t* port) {
    std::string line;
    char c;
    while (read(p.out, &c, 1) == 1 && c != '\n') line += c;
    size_t colon = line.rfind(':');
    *port = colon == std::string::npos ? 0 : static_cast<uint16_t>(atoi(line.c_str() + colon + 1));
    return line;
}

// A socket listening on 127.0.0.1 at a free port, as a socket unit makes it.
static int listening_socket(uint16_t* port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 16) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return -1;
    *port = ntohs(address.sin_port);
    return s;
}

TEST_F(serve_program, it_says_where_to_open_it_and_takes_the_socket_it_is_passed) {
    write_file(work + "/token", "secret\n");
    chmod((work + "/token").c_str(), 0600);
    // Every address: the line names one that works, never the wildcard, nor the secret.
    child wild = spawn(work, {"--listen", "0.0.0.0:0", "--token", work + "/token", "--quiet"});
    uint16_t port = 0;
    std::string line = first_line(wild, &port);
    EXPECT_EQ(line.rfind("quorl-serve: open http://", 0), 0u) << line;
    EXPECT_EQ(line.find("0.0.0.0"), std::string::npos) << line;
    EXPECT_NE(line.find("/#token=<the token>"), std::string::npos) << line;
    kill(wild.pid, SIGTERM);
    std::string err;
    EXPECT_EQ(finish(&wild, 10, &err), 0) << err;

    // A socket made by a service manager: served as it is, its address named, and still
    // listening after a stop, for the service started again on it.
    uint16_t made = 0;
    int listening = listening_socket(&made);
    for (int run = 0; run < 2; ++run) {
        child passed = spawn(work, {"--quiet"}, {}, listening);
        line = first_line(passed, &port);
        EXPECT_EQ(port, made) << line;
        EXPECT_EQ(line, "quorl-serve: open http://127.0.0.1:" + std::to_string(port) + "/");
        int s = http_connect(port);
        http_write(s, "GET /api/boards HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\n\r\n");
        EXPECT_EQ(http_read(s).status, 200) << "run " << run;
        http_close(s);
        kill(passed.pid, SIGTERM);
        EXPECT_EQ(finish(&passed, 10, &err), 0) << err;
    }
    // Told to listen elsewhere as well, it does not guess which.
    child both = spawn(work, {"--listen", "127.0.0.1:0"}, {}, listening);
    EXPECT_EQ(finish(&both, 10, &err), 2) << err;
    EXPECT_NE(err.find("the service manager passed the socket"), std::string::npos) << err;
    close(listening);
}

TEST_F(serve_program, a_stop_ends_the_transfer_after_its_block_and_closes_the_board) {
    // Ten milliseconds a block: the frame takes over two seconds.
    child p = spawn(work, {"--listen", "127.0.0.1:0"}, {{"QUORL_SIM_DELAY_US", "10000"}});
    std::string line;
    char c;
    while (read(p.out, &c, 1) == 1 && c != '\n') line += c;
    size_t colon = line.rfind(':');
    ASSERT_NE(colon, std::string::npos) << line;
    uint16_t port = static_cast<uint16_t>(atoi(line.c_str() + colon + 1));
    EXPECT_EQ(line, "quorl-serve: open http://127.0.0.1:" + std::to_string(port) + "/");
    int s = http_connect(port);
    ASSERT_GE(s, 0);
    std::string frame = test_frame(9);
    http_write(s, "PUT /api/boards/0/frame HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nContent-Length: 960000\r\n\r\n" + frame);
    EXPECT_EQ(http_read(s).status, 202);
    http_close(s);
    // An event stream open at the stop ends with it.
    int events = http_connect(port);
    http_write(events,
               "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    ASSERT_TRUE(wait_until([&] {
        return read_file(work + "/trace").find("write0 0 4096 @40960") != std::string::npos;
    }));
    kill(p.pid, SIGTERM);
    std::string err;
    EXPECT_EQ(finish(&p, 10, &err), 0) << err;
    EXPECT_TRUE(http_closed(events, 5));
    http_close(events);
    EXPECT_NE(err.find("PUT /api/boards/0/frame 202"), std::string::npos) << err;
    std::vector<std::string> trace = lines_of_text(read_file(work + "/trace"));
    ASSERT_GE(trace.size(), 3u);
    // The last block went whole, the frame stopped there, and the board was closed.
    EXPECT_EQ(trace[trace.size() - 2], "close 0");
    EXPECT_EQ(trace.back(), "unload");
    EXPECT_NE(trace[trace.size() - 3].find("-> 4096 ok"), std::string::npos)
        << trace[trace.size() - 3];
    size_t blocks = 0;
    for (const std::string& t : trace) blocks += t.rfind("write0 ", 0) == 0;
    EXPECT_LT(blocks, 235u);
}
