#include "cli/cli_options.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace corvane {

const char kCliUsage[] =
    "Usage:\n"
    "  corvane-cli encode   --image IMG --data FILE --output OUT [settings] [--format png|bmp]\n"
    "  corvane-cli decode   --image IMG --output OUT [settings]\n"
    "  corvane-cli capacity --image IMG [--data FILE] [settings] [--json]\n"
    "  corvane-cli advise   --image IMG --data FILE [--json]\n"
    "settings: --bits 1..4 (1)  --no-alpha  --no-convert32  --compress  --encrypt\n"
    "          --strength 32|64|128|256|512 (512)  --cbc\n"
    "          --key-file F | --key-env VAR   --iv-file F | --iv-env VAR\n"
    "\n"
    "Hides a data file in the low bits of an image's pixels (encode) and gets it back (decode).\n"
    "Decoding needs the settings used for encoding. A key or IV file gives its first line; with\n"
    "neither a file nor a variable the key and IV are asked for on the terminal, never taken\n"
    "from the command line. --format defaults to bmp when OUT ends in .bmp, else png.\n"
    "Other options: --quiet (errors only), --help.\n"
    "Exit status: 0 success, 1 failure (nothing written), 2 bad usage, 3 decode wrote the data\n"
    "it had after a failed stage.\n";

namespace {

enum class Kind { Flag, Value };

struct OptionSpec {
    Kind kind;
    std::set<CliCommand> commands;
};

const std::set<CliCommand> kJobCommands = {CliCommand::Encode, CliCommand::Decode,
                                           CliCommand::Capacity};

const std::map<std::string, OptionSpec>& option_table() {
    static const std::map<std::string, OptionSpec> table = {
        {"--image",
         {Kind::Value,
          {CliCommand::Encode, CliCommand::Decode, CliCommand::Capacity, CliCommand::Advise}}},
        {"--data", {Kind::Value, {CliCommand::Encode, CliCommand::Capacity, CliCommand::Advise}}},
        {"--output", {Kind::Value, {CliCommand::Encode, CliCommand::Decode}}},
        {"--format", {Kind::Value, {CliCommand::Encode}}},
        {"--bits", {Kind::Value, kJobCommands}},
        {"--no-alpha", {Kind::Flag, kJobCommands}},
        {"--no-convert32", {Kind::Flag, kJobCommands}},
        {"--compress", {Kind::Flag, kJobCommands}},
        {"--encrypt", {Kind::Flag, kJobCommands}},
        {"--strength", {Kind::Value, kJobCommands}},
        {"--cbc", {Kind::Flag, kJobCommands}},
        {"--key-file", {Kind::Value, kJobCommands}},
        {"--key-env", {Kind::Value, kJobCommands}},
        {"--iv-file", {Kind::Value, kJobCommands}},
        {"--iv-env", {Kind::Value, kJobCommands}},
        {"--json", {Kind::Flag, {CliCommand::Capacity, CliCommand::Advise}}},
        {"--quiet",
         {Kind::Flag,
          {CliCommand::Encode, CliCommand::Decode, CliCommand::Capacity, CliCommand::Advise}}},
    };
    return table;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

ParseResult usage_error(const std::string& message) {
    ParseResult result;
    result.error = message;
    return result;
}

}  // namespace

SaveFormat default_format_for(const std::string& path) {
    const std::string name = lower(path);
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".bmp") == 0 ? SaveFormat::Bmp
                                                                             : SaveFormat::Png;
}

ParseResult parse_command_line(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            ParseResult result;
            result.options = CliOptions{};
            return result;
        }
    }
    if (args.empty())
        return usage_error("no command given");

    static const std::map<std::string, CliCommand> commands = {{"encode", CliCommand::Encode},
                                                               {"decode", CliCommand::Decode},
                                                               {"capacity", CliCommand::Capacity},
                                                               {"advise", CliCommand::Advise}};
    const auto command = commands.find(args[0]);
    if (command == commands.end())
        return usage_error("unknown command '" + args[0] + "'");

    CliOptions options;
    options.command = command->second;
    JobSettings& settings = options.settings;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;

    for (size_t i = 1; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inline_value;
        if (const size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != name.npos) {
            inline_value = name.substr(equals + 1);
            name.resize(equals);
        }
        const auto spec = option_table().find(name);
        if (spec == option_table().end())
            return usage_error("unknown option '" + name + "'");
        if (!spec->second.commands.count(options.command)) {
            return usage_error("option '" + name + "' does not apply to '" + args[0] + "'");
        }
        if (values.count(name) || flags.count(name)) {
            return usage_error("option '" + name + "' given twice");
        }
        if (spec->second.kind == Kind::Flag) {
            if (inline_value)
                return usage_error("option '" + name + "' takes no value");
            flags.insert(name);
            continue;
        }
        if (inline_value) {
            values[name] = *inline_value;
        } else if (i + 1 < args.size()) {
            values[name] = args[++i];
        } else {
            return usage_error("option '" + name + "' needs a value");
        }
        if (values[name].empty())
            return usage_error("option '" + name + "' needs a value");
    }

    auto value = [&](const char* name) {
        const auto found = values.find(name);
        return found == values.end() ? std::string() : found->second;
    };
    settings.image_path = value("--image");
    settings.data_path = value("--data");
    settings.output_path = value("--output");
    if (settings.image_path.empty())
        return usage_error("missing --image");
    const bool needs_data =
        options.command == CliCommand::Encode || options.command == CliCommand::Advise;
    if (needs_data && settings.data_path.empty())
        return usage_error("missing --data");
    const bool needs_output =
        options.command == CliCommand::Encode || options.command == CliCommand::Decode;
    if (needs_output && settings.output_path.empty())
        return usage_error("missing --output");

    if (values.count("--bits")) {
        const std::string bits = value("--bits");
        if (bits.size() != 1 || bits[0] < '1' || bits[0] > '4') {
            return usage_error("--bits must be 1, 2, 3 or 4");
        }
        settings.bits_per_color = bits[0] - '0';
    }
    if (values.count("--strength")) {
        static const std::map<std::string, uint32_t> strengths = {
            {"32", 32}, {"64", 64}, {"128", 128}, {"256", 256}, {"512", 512}};
        const auto strength = strengths.find(value("--strength"));
        if (strength == strengths.end()) {
            return usage_error("--strength must be 32, 64, 128, 256 or 512");
        }
        settings.strength = strength->second;
    }
    settings.use_alpha = !flags.count("--no-alpha");
    settings.convert32 = !flags.count("--no-convert32");
    settings.compress = flags.count("--compress") != 0;
    settings.encrypt = flags.count("--encrypt") != 0;
    settings.cbc = flags.count("--cbc") != 0;
    options.json = flags.count("--json") != 0;
    options.quiet = flags.count("--quiet") != 0;

    if (values.count("--key-file") && values.count("--key-env")) {
        return usage_error("give the key with --key-file or --key-env, not both");
    }
    if (values.count("--iv-file") && values.count("--iv-env")) {
        return usage_error("give the IV with --iv-file or --iv-env, not both");
    }
    options.key_source = {value("--key-file"), value("--key-env")};
    options.iv_source = {value("--iv-file"), value("--iv-env")};

    if (values.count("--format")) {
        const std::string format = lower(value("--format"));
        if (format == "png") {
            options.format = SaveFormat::Png;
        } else if (format == "bmp") {
            options.format = SaveFormat::Bmp;
        } else {
            return usage_error("--format must be png or bmp");
        }
    } else {
        options.format = default_format_for(settings.output_path);
    }

    ParseResult result;
    result.options = std::move(options);
    return result;
}

}  // namespace corvane
