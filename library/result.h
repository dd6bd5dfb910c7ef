#pragma once

#include <utility>
#include <variant>

namespace wrenfal {

// A value or a typed error. Small on purpose: C++20 has no std::expected.
template <class T, class E> class Result {
public:
    Result(T value)
        : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error)
        : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const E& error() const { return std::get<1>(state_); }

    bool operator==(const Result&) const = default;

private:
    std::variant<T, E> state_;
};

// The outcome of an operation that yields nothing but may fail.
template <class E> class Result<void, E> {
public:
    Result() = default;
    Result(E error)
        : error_(std::move(error))
        , failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const E& error() const { return error_; }

    bool operator==(const Result&) const = default;

private:
    E error_{};
    bool failed_ = false;
};

} // namespace wrenfal
