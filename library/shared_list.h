#pragma once

// A list held once and shared, never changed once made: whoever hands the same value on copies nothing,
// and two values of the same held list are equal without looking at their items. It reads as a constant
// std::vector does, and gives one wherever one is asked for.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace wrenfal {

template <class T> class SharedList {
public:
    using value_type = T;
    using size_type = std::size_t;
    using const_iterator = typename std::vector<T>::const_iterator;
    using iterator = const_iterator;

    SharedList()
        : items_(std::make_shared<const std::vector<T>>()) {}
    SharedList(std::vector<T> items) // NOLINT(google-explicit-constructor): a plain list is a value
        : items_(std::make_shared<const std::vector<T>>(std::move(items))) {}
    SharedList(std::initializer_list<T> items)
        : SharedList(std::vector<T>(items)) {}
    // Copied, never moved from: a value always holds a list.
    SharedList(const SharedList&) = default;
    SharedList& operator=(const SharedList&) = default;
    ~SharedList() = default;

    const std::vector<T>& operator*() const { return *items_; }
    const std::vector<T>* operator->() const { return items_.get(); }
    operator const std::vector<T>&() const { return *items_; } // NOLINT(google-explicit-constructor)
    const std::shared_ptr<const std::vector<T>>& shared() const { return items_; }

    const_iterator begin() const { return items_->begin(); }
    const_iterator end() const { return items_->end(); }
    std::size_t size() const { return items_->size(); }
    bool empty() const { return items_->empty(); }
    const T& operator[](std::size_t index) const { return (*items_)[index]; }
    const T& front() const { return items_->front(); }
    const T& back() const { return items_->back(); }
    const T* data() const { return items_->data(); }

    // Whether both hold the very same list.
    bool sharesWith(const SharedList& other) const { return items_ == other.items_; }

    bool operator==(const SharedList& other) const { return sharesWith(other) || *items_ == *other.items_; }
    friend bool operator==(const SharedList& list, const std::vector<T>& items) { return *list == items; }

private:
    std::shared_ptr<const std::vector<T>> items_;
};

} // namespace wrenfal
