#pragma once

#include <gst/gst.h>
#include <memory>

namespace wrenfal::rtc {

// Owns one reference of a GstObject.
struct GstUnref {
    void operator()(void* object) const { gst_object_unref(object); }
};
template <class T> using GstRef = std::unique_ptr<T, GstUnref>;

// Takes over a reference the caller already owns.
template <class T> GstRef<T> adopt(T* object) {
    return GstRef<T>(object);
}
// Adds a reference of its own.
template <class T> GstRef<T> ref(T* object) {
    return GstRef<T>(object ? static_cast<T*>(gst_object_ref(object)) : nullptr);
}

} // namespace wrenfal::rtc
