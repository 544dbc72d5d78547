// housepick mp_file res_file: writes a copy of mp_file followed by an address point for every
// polygon that carries a house number or street name.
//
// Exit status 0 on success and after the usage line, 1 when a file cannot be opened, read or
// written, or when res_file is mp_file itself (which is then left untouched). An address point that
// gets no coordinate pair is named on stderr, MP-FILE:LINE: warning: TEXT [address-no-position], at
// its polygon's head line.

#include "address_points.hpp"
#include "files.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

void say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void fail(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "housepick: %s\n", message.c_str());
}

std::string describe(const housepick::FileError& e) {
    using Kind = housepick::FileError::Kind;
    const std::string reason = e.error != 0 ? std::strerror(e.error) : "";
    switch (e.kind) {
    case Kind::Open:
        return "cannot open '" + e.path + "': " + reason;
    case Kind::Create:
        return "cannot create '" + e.path + "': " + reason;
    case Kind::Read:
        return "cannot read '" + e.path + "': " + reason;
    case Kind::Write:
        return "cannot write '" + e.path + "': " + reason;
    case Kind::SameFile:
        return "output '" + e.path + "' is the input file '" + e.otherPath + "'; nothing written";
    }
    return "failed on '" + e.path + "'";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        say("Usage: housepick.exe mp_file res_file\n");
        return 0;
    }
    try {
        housepick::InputFile input(argv[1]);
        housepick::OutputFile output(argv[2], input);
        say("Reading data...");
        const housepick::Scan scan = housepick::scanInput(input, output);
        say("Done\n");
        for (const std::uint64_t line : scan.withoutPosition)
            std::fprintf(stderr,
                         "%s:%llu: warning: polygon with address lines but no coordinate pair: its address point "
                         "gets no position [address-no-position]\n",
                         argv[1], static_cast<unsigned long long>(line));
        say("Saving result...");
        output.write(scan.points);
        output.close();
        say("Done\n");
        return 0;
    } catch (const housepick::FileError& e) {
        fail(describe(e));
    } catch (const std::bad_alloc&) {
        fail("out of memory");
    }
    return 1;
}
