#pragma once

#include <string>

namespace wrenfal {

// Why a library write failed. `invalidPayload` is what the service client calls
// "Invalid server response": a refused conversation id or a missing name.
struct LibraryError {
    enum class Kind { invalidPayload, io };
    Kind kind = Kind::io;
    std::string detail; // the operation and the system's reason, for the log

    static LibraryError invalidPayload(std::string detail) {
        return {Kind::invalidPayload, std::move(detail)};
    }
    static LibraryError io(std::string detail) { return {Kind::io, std::move(detail)}; }
    bool operator==(const LibraryError&) const = default;
};

} // namespace wrenfal
