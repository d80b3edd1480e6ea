#include "platform/rtc/gst_support.h"

#include "platform/x11/x11_monitors.h"

#include <gst/app/gstappsink.h>

#include <QThreadPool>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace corvana::rtc::detail {

namespace {
// Everything the adapter builds; checked once so a missing plugin names itself up front.
constexpr const char* requiredFactories[] = {
    "webrtcbin", "x264enc", "rtph264pay", "rtph264depay", "h264parse", "avdec_h264", "videoconvert",
    "videoscale", "capsfilter", "queue", "appsrc", "appsink",
};
} // namespace

void ensureGstreamer() {
    static std::once_flag once;
    static QString missing;
    std::call_once(once, [] {
        enableXlibThreads(); // the capture runs Xlib on a thread of its own
        gst_init(nullptr, nullptr);
        QStringList absent;
        for (const char* name : requiredFactories) {
            GstElementFactory* factory = gst_element_factory_find(name);
            if (!factory) {
                absent << QString::fromLatin1(name);
            } else {
                gst_object_unref(factory);
            }
        }
        missing = absent.join(QStringLiteral(", "));
    });
    if (!missing.isEmpty()) {
        throw std::runtime_error("missing GStreamer elements: " + missing.toStdString());
    }
}

GstElement* makeElement(const char* factory, const char* name) {
    GstElement* element = gst_element_factory_make(factory, name);
    if (!element) throw std::runtime_error(std::string("GStreamer element not available: ") + factory);
    return element;
}

GstElement* addElement(GstElement* bin, const char* factory, const char* name) {
    GstElement* element = makeElement(factory, name);
    // A refused element (a duplicate name) is sunk and released by gst_bin_add itself.
    if (!gst_bin_add(GST_BIN(bin), element)) {
        throw std::runtime_error(std::string("could not add the element ") + factory);
    }
    return element;
}

bool setIfPresent(GstElement* element, const char* property, const GValue* value) {
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(element), property)) return false;
    g_object_set_property(G_OBJECT(element), property, value);
    return true;
}

void convertOnSeveralCores(GstElement* convert) {
    const unsigned cores = std::thread::hardware_concurrency();
    setIntIfPresent(convert, "n-threads", int(std::clamp(cores, 1u, 4u)));
}

void setIntIfPresent(GstElement* element, const char* property, int value) {
    GParamSpec* param = g_object_class_find_property(G_OBJECT_GET_CLASS(element), property);
    if (!param) return;
    GValue v = G_VALUE_INIT;
    g_value_init(&v, param->value_type);
    if (G_TYPE_IS_ENUM(param->value_type)) {
        g_value_set_enum(&v, value);
    } else if (param->value_type == G_TYPE_UINT) {
        g_value_set_uint(&v, static_cast<guint>(value));
    } else if (param->value_type == G_TYPE_INT) {
        g_value_set_int(&v, value);
    } else if (param->value_type == G_TYPE_INT64) {
        g_value_set_int64(&v, value);
    } else if (param->value_type == G_TYPE_UINT64) {
        g_value_set_uint64(&v, static_cast<guint64>(value));
    } else {
        g_value_unset(&v);
        return;
    }
    g_object_set_property(G_OBJECT(element), property, &v);
    g_value_unset(&v);
}

void setBoolIfPresent(GstElement* element, const char* property, bool value) {
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(element), property)) return;
    g_object_set(element, property, value ? TRUE : FALSE, nullptr);
}

namespace {
// Pipeline stops and thumbnail grabs. Separate from Qt's global pool: a stop may block for a
// while and must not hold up unrelated work, nor wait behind it.
QThreadPool* workers() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(8);
        // Before the application object is destroyed, let queued stops finish; bounded, so a
        // pipeline that never stops cannot keep the program from quitting.
        qAddPostRoutine([] { workers()->waitForDone(5000); });
        return p;
    }();
    return pool;
}
} // namespace

void runInBackground(std::function<void()> work) { workers()->start(std::move(work)); }

void stopPipelineInBackground(GstElement* pipeline, std::function<void()> disconnect, std::function<void()> done) {
    runInBackground([pipeline, disconnect = std::move(disconnect), done = std::move(done)]() mutable {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        if (disconnect) disconnect();
        gst_object_unref(pipeline);
        if (done) postToMain(std::move(done));
    });
}

std::function<void()> clearBusHandler(GstElement* pipeline) {
    return [pipeline] {
        GstPtr<GstBus> bus(gst_pipeline_get_bus(GST_PIPELINE(pipeline)));
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    };
}

QString fromUtf8(const gchar* text) { return text ? QString::fromUtf8(text) : QString(); }

} // namespace corvana::rtc::detail
