#pragma once
// The words for mistakes on a command line, shared by zelmbuild's terminal front end and zelm. Both
// read their arguments with CLI11, let it leave over what it cannot place (allow_extras) and check
// required arguments and values themselves, so that every mistake is told in the same terms, names
// the option or the word, and the first mistake is the one told.

#include <string>
#include <vector>

namespace CLI {
class ParseError;
}

namespace zelm::cli {

// The first word that the parser could not place: "unknown option -x", or "unexpected argument 'b'"
// for a word that is no option. Empty when every word was placed ("--", which ends the options, is
// not counted as a word of its own).
[[nodiscard]] std::string leftOverWord(const std::vector<std::string>& remaining);

// A mistake that CLI11 itself found, in our words where we know its kind ("--output: needs a value",
// "--output: given more than once"); otherwise CLI11's own text.
[[nodiscard]] std::string parseErrorText(const CLI::ParseError& error);

}  // namespace zelm::cli
