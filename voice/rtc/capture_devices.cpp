/*
 * Asks GStreamer's device monitor for the audio sources and answers whether one of them is
 * something other than a sink's monitor; when GStreamer or the device monitor cannot start, the
 * answer is no.
 */
#include "capture_devices.h"

#include <gst/gst.h>

namespace wrenfal::rtc {

bool hasMicrophone() {
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return false;
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
    bool found = false;
    if (gst_device_monitor_start(monitor)) {
        GList* devices = gst_device_monitor_get_devices(monitor);
        for (GList* item = devices; item; item = item->next) {
            auto* device = static_cast<GstDevice*>(item->data);
            GstStructure* properties = gst_device_get_properties(device);
            const gchar* deviceClass =
                properties ? gst_structure_get_string(properties, "device.class") : nullptr;
            // A source that does not state its class counts as a microphone; only an explicit
            // "monitor" is passed over.
            if (!deviceClass || g_strcmp0(deviceClass, "monitor") != 0)
                found = true;
            if (properties)
                gst_structure_free(properties);
        }
        // The list holds a reference to each device, released together with it.
        g_list_free_full(devices, gst_object_unref);
        gst_device_monitor_stop(monitor);
    }
    gst_object_unref(monitor);
    return found;
}

} // namespace wrenfal::rtc
