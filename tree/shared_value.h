#pragma once

// A value made once and never changed, shared by every copy: copying it, or comparing copies of the same
// one, costs a pointer, however large the value.

#include <initializer_list>
#include <memory>
#include <utility>

namespace wrenfal {

template <typename T> class SharedValue {
public:
    SharedValue()
        : value_(std::make_shared<const T>()) {}
    SharedValue(T value) // NOLINT(google-explicit-constructor): it stands for the value it holds
        : value_(std::make_shared<const T>(std::move(value))) {}
    SharedValue(std::initializer_list<typename T::value_type> items)
        : value_(std::make_shared<const T>(items)) {}

    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }
    const std::shared_ptr<const T>& shared() const { return value_; }
    // The same held value is equal without looking at it.
    bool operator==(const SharedValue& other) const {
        return value_ == other.value_ || *value_ == *other.value_;
    }

private:
    std::shared_ptr<const T> value_;
};

} // namespace wrenfal
