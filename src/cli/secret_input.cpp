#include "cli/secret_input.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "jobs/byte_buffer.h"

namespace corvane {

namespace {

struct termios g_saved_terminal;

// Ctrl-C at the prompt: put the echo back before the process ends.
void restore_terminal_and_exit(int) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
    const char newline = '\n';
    (void)!write(STDERR_FILENO, &newline, 1);
    _exit(1);
}

void strip_line_end(std::string& line) {
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
}

SecretStatus read_from_terminal(const std::string& prompt, std::string& secret) {
    if (!isatty(STDIN_FILENO))
        return SecretStatus::NoTerminal;

    const bool have_terminal = tcgetattr(STDIN_FILENO, &g_saved_terminal) == 0;
    struct sigaction previous_int {};
    struct sigaction previous_term {};
    if (have_terminal) {
        struct sigaction action {};
        action.sa_handler = restore_terminal_and_exit;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previous_int);
        sigaction(SIGTERM, &action, &previous_term);
        struct termios quiet = g_saved_terminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    // The prompt only once echo is off, so that an answer typed at once is not shown.
    (void)!write(STDERR_FILENO, prompt.data(), prompt.size());
    secret.clear();
    char c = 0;
    while (true) {
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || c == '\n')
            break;
        secret.push_back(c);
    }
    secure_wipe(&c, 1);
    strip_line_end(secret);
    if (have_terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
        sigaction(SIGINT, &previous_int, nullptr);
        sigaction(SIGTERM, &previous_term, nullptr);
    }
    return SecretStatus::Ok;
}

}  // namespace

SecretStatus read_secret(const SecretSource& source, const std::string& prompt,
                         std::string& secret) {
    secret.clear();
    if (!source.file.empty()) {
        std::ifstream file(source.file, std::ios::binary);
        if (!file)
            return SecretStatus::FileUnreadable;
        std::getline(file, secret);
        if (file.bad()) {
            secure_wipe(secret);
            return SecretStatus::FileUnreadable;
        }
        strip_line_end(secret);
        return SecretStatus::Ok;
    }
    if (!source.env.empty()) {
        const char* value = std::getenv(source.env.c_str());
        if (value == nullptr)
            return SecretStatus::EnvMissing;
        secret = value;
        return SecretStatus::Ok;
    }
    return read_from_terminal(prompt, secret);
}

}  // namespace corvane
