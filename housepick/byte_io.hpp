#pragma once
// Where the tool's bytes come from and go to. Failures are thrown (FileError), so a read of 0
// bytes always means the end of the input.

#include <cstddef>
#include <string_view>

namespace housepick {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to capacity bytes into `into`; 0 only at the end of the input.
    virtual std::size_t read(char* into, std::size_t capacity) = 0;
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // All of `bytes`, or a throw.
    virtual void write(std::string_view bytes) = 0;
};

}  // namespace housepick
