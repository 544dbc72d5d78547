#include "cli/parse_errors.hpp"

#include <CLI/CLI.hpp>
#include <string_view>

namespace zelm::cli {

std::string leftOverWord(const std::vector<std::string>& remaining) {
    for (const std::string& word : remaining) {
        if (word == "--") continue;
        // A lone "-" names standard input or output where a program takes it, so it is an argument.
        if (word.size() > 1 && word[0] == '-') return "unknown option " + word;
        return "unexpected argument '" + word + "'";
    }
    return {};
}

std::string parseErrorText(const CLI::ParseError& error) {
    const std::string_view text = error.what();
    if (error.get_name() == "ArgumentMismatch") {
        // CLI11 starts the text with the option's name: "--output: 1 required TEXT missing",
        // "--output: At Most 1 required but received 2".
        const std::size_t colon = text.find(": ");
        if (colon != std::string_view::npos) {
            const std::string option(text.substr(0, colon));
            if (text.ends_with("missing")) return option + ": needs a value";
            if (text.find("received") != std::string_view::npos) return option + ": given more than once";
        }
    }
    return std::string(text);
}

}  // namespace zelm::cli
