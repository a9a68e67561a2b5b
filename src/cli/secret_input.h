// Key and IV texts for corvane-cli: from a file's first line, from an environment variable, or
// typed at a terminal without echo. Never from the command line, which other users can see.
#pragma once

#include <string>

#include "cli/cli_options.h"

namespace corvane {

enum class SecretStatus { Ok, FileUnreadable, EnvMissing, NoTerminal };

// A file gives its first line without the line ending ("\n" or "\r\n"). With neither a file nor
// a variable, and standard input a terminal, writes `prompt` to standard error and reads one
// line with echo off (echo is restored even when the read is interrupted by Ctrl-C).
SecretStatus read_secret(const SecretSource& source, const std::string& prompt,
                         std::string& secret);

}  // namespace corvane
