// housepick mp_file res_file: writes a copy of mp_file followed by an address point for every
// polygon that carries a house number or street name.
//
// Exit status 0 on success and for --help, 1 when a file cannot be opened, read or written, or when
// res_file is mp_file itself (which is then left untouched), 2 for a bad command line. An address
// point that gets no coordinate pair is named on stderr, MP-FILE:LINE: warning: TEXT
// [address-no-position], at its polygon's head line.

#include "address_points.hpp"
#include "files.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsage = "Usage: housepick.exe mp_file res_file\n";

constexpr const char* kHelp =
    "Writes res_file: a byte-for-byte copy of mp_file followed by an address point ([POI],\n"
    "Type=0x2800) for every polygon with HouseNumber= or StreetDesc= lines.\n"
    "mp_file is read to its end before res_file changes: the result is written beside res_file\n"
    "and renamed over it once complete, so a failure leaves res_file as it was. A device or a pipe\n"
    "is written in place. res_file may not be mp_file.\n"
    "Exit status: 0 written (or this help); 1 a file cannot be read or written, or res_file is\n"
    "mp_file (nothing is written then); 2 bad command line.\n";

void say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void fail(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "housepick: %s\n", message.c_str());
}

// A mistake on the command line: what is wrong, then the usage line, status 2.
int usageError(const std::string& message) {
    fail(message);
    std::fputs(kUsage, stderr);
    return 2;
}

std::string describe(const housepick::FileError& e) {
    using Kind = housepick::FileError::Kind;
    const std::string reason = e.error != 0 ? std::strerror(e.error) : "";
    switch (e.kind) {
        case Kind::Open: return "cannot open '" + e.path + "': " + reason;
        case Kind::Create: return "cannot create '" + e.path + "': " + reason;
        case Kind::Read: return "cannot read '" + e.path + "': " + reason;
        case Kind::Write: return "cannot write '" + e.path + "': " + reason;
        case Kind::SameFile: return "output '" + e.path + "' is the input file '" + e.otherPath + "'; nothing written";
    }
    return "failed on '" + e.path + "'";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
        say(kUsage);
        say(kHelp);
        return 0;
    }
    // "--" ends the options, for a file whose name begins with '-'.
    const bool optionsEnded = !args.empty() && args[0] == "--";
    if (optionsEnded) args.erase(args.begin());
    for (const std::string_view arg : args) {
        if (optionsEnded) break;
        if (arg == "-") return usageError("'-': standard input and output are not supported; name a file");
        if (arg.size() > 1 && arg[0] == '-') return usageError("unknown option " + std::string(arg));
    }
    if (args.size() != 2) {
        return usageError("needs two files, mp_file and res_file; given " + std::to_string(args.size()));
    }
    try {
        housepick::InputFile input{std::string(args[0])};
        housepick::OutputFile output{std::string(args[1]), input};
        say("Reading data...");
        const housepick::Scan scan = housepick::scanInput(input, output);
        say("Done\n");
        for (const std::uint64_t line : scan.withoutPosition)
            std::fprintf(stderr,
                         "%s:%llu: warning: polygon with address lines but no coordinate pair: its address point "
                         "gets no position [address-no-position]\n",
                         input.path().c_str(), static_cast<unsigned long long>(line));
        say("Saving result...");
        output.write(scan.points);
        output.commit();
        say("Done\n");
        return 0;
    } catch (const housepick::FileError& e) {
        fail(describe(e));
    } catch (const std::bad_alloc&) {
        fail("out of memory");
    }
    return 1;
}
