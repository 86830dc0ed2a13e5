// The command line, the checks that need it whole (a token off loopback), and the run.
#include "serve_cli.h"

#include "activation.h"
#include "message.h"
#include "server.h"
#include "wait.h"

#include <CLI/CLI.hpp>

#include <stdio.h>

namespace {
struct serve_options {
    std::string listen = "127.0.0.1:8341";
    std::string token_file;
    std::vector<std::string> allowed_hosts;
    std::vector<unsigned> boards;
    bool partial = false, quiet = false;
    uint64_t max_body = uint64_t{64} << 20;
};
} // namespace

static int refuse(const std::string& text, int status) {
    fprintf(stderr, "quorl-serve: %s\n", message_readable(text).c_str());
    return status;
}

static void declare(CLI::App* app, serve_options* o) {
    app->description("Owns the quorl display boards and serves them over HTTP: an API for "
                     "scripts and a live page for people.");
    app->name("quorl-serve");
    app->set_version_flag("--version", std::string("quorl-serve ") + quorl_version());
    app->add_option("--listen", o->listen,
                    "Address and port to listen on (:PORT and localhost:PORT are loopback); other "
                    "than loopback needs --token")
        ->type_name("ADDR:PORT")
        ->capture_default_str();
    app->add_option("--token", o->token_file,
                    "File whose first line is the secret every request must bring (Authorization: "
                    "Bearer); only its owner may read it")
        ->type_name("FILE");
    app->add_option("--allow-host", o->allowed_hosts,
                    "A name the Host header may give besides the address and localhost")
        ->type_name("NAME");
    app->add_option("--board", o->boards,
                    "Own this board index only (repeatable); default every board there is")
        ->type_name("N")
        ->check(CLI::Range(0u, QUORL_MAX_BOARDS - 1u));
    app->add_flag("--partial", o->partial, "Send a changed frame only up to its last changed byte");
    app->add_option("--max-body", o->max_body, "Largest request body, in bytes")
        ->type_name("BYTES")
        ->check(CLI::Range(uint64_t{QUORL_FRAME_BYTES}, uint64_t{1} << 30))
        ->capture_default_str();
    app->add_flag("--quiet", o->quiet, "No log of requests and board events");
}

int serve_main(int argc, char** argv) {
    CLI::App app;
    serve_options o;
    declare(&app, &o);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        return refuse(command_line_refusal("quorl-serve", e.what()), 2);
    }
    serve_settings settings;
    std::string why;
    if (!parse_listen(o.listen, &settings.listen, &why)) return refuse(why, 2);
    // Started by its socket unit: the socket is the service manager's, and so is its address.
    if (!activation_socket(&settings.listen_socket, &settings.listen, &why)) return refuse(why, 1);
    if (settings.listen_socket >= 0 && app.count("--listen"))
        return refuse("--listen: the service manager passed the socket to listen on; the "
                      "socket unit names its address",
                      2);
    if (!o.token_file.empty() && !read_token_file(o.token_file, &settings.token, &why))
        return refuse(why, 1);
    settings.allowed_hosts = o.allowed_hosts;
    settings.boards = o.boards;
    settings.partial = o.partial;
    settings.max_body = o.max_body;
    stop_signals_prepare();
    serve_service service;
    log_fn log;
    if (!o.quiet) log = [](const std::string& line) { fprintf(stderr, "%s\n", line.c_str()); };
    if (!serve_start(&service, settings, log, &why)) return refuse(why, 1);
    // An address that works from where the person is: for a wildcard, the machine's own.
    for (const std::string& host : reachable_hosts(settings.listen))
        printf("quorl-serve: open http://%s:%u/%s\n", host.c_str(), service.port,
               settings.token.empty() ? "" : "#token=<the token>");
    fflush(stdout);
    wait_for_stop();
    serve_stop(&service);
    if (log) log("stopped");
    return 0;
}
