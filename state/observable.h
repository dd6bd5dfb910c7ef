#pragma once

// One observable property: its value and its change signal in one member, declared once.
//
//     Observable<bool, WrenfalStore> voicesLoaded{false}; // in the owner's class
//     voicesLoaded.set(true);                              // only the owner sets; notifies on a new value
//     store.voicesLoaded()                                 // anyone reads
//     store.voicesLoaded.onChange(this, [this] { ... });   // anyone subscribes, until `this` goes
//
// The signal is an object of its own, so that a subscription ends with either side.

#include <QMetaObject>
#include <QObject>
#include <initializer_list>
#include <utility>

namespace wrenfal {

class ChangeSignal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
};

// What subscribing needs, whatever the value's type.
class Observed {
public:
    Observed() = default;
    Observed(const Observed&) = delete;
    Observed& operator=(const Observed&) = delete;

    // Calls `react` (a function, or a member function of `context`) on `context`'s thread after each
    // change, until `context` is destroyed.
    template <class Context, class React>
    QMetaObject::Connection onChange(const Context* context, React&& react) const {
        return QObject::connect(&signal_, &ChangeSignal::changed, context, std::forward<React>(react));
    }
    // The sender, for what wants one (a QSignalSpy).
    const ChangeSignal* changes() const { return &signal_; }

protected:
    ~Observed() = default;
    void notify() { Q_EMIT signal_.changed(); }

private:
    ChangeSignal signal_;
};

// Calls `react` after a change of any of `values`, each connected in the order given.
template <class Context, class React>
void onAnyChange(std::initializer_list<const Observed*> values, const Context* context, const React& react) {
    for (const Observed* value : values)
        value->onChange(context, react);
}

template <class T, class Owner> class Observable : public Observed {
public:
    Observable() = default;
    explicit Observable(T initial)
        : value_(std::move(initial)) {}

    const T& operator()() const { return value_; }

private:
    friend Owner;

    // Stores `value`, and notifies only when it differs from the value held.
    template <class U> void set(U&& value) {
        if (value_ == value)
            return;
        value_ = std::forward<U>(value);
        notify();
    }

    T value_{};
};

} // namespace wrenfal
