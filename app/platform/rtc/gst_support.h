#pragma once

// Internal to the rtc adapter: GStreamer ownership helpers and the one way callbacks reach
// the main thread. Never include this from outside app/platform/rtc.

#include <gst/gst.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace corvana::rtc::detail {

struct ObjectUnref {
    void operator()(gpointer object) const {
        if (object) gst_object_unref(object);
    }
};
struct CapsUnref {
    void operator()(GstCaps* caps) const {
        if (caps) gst_caps_unref(caps);
    }
};
struct StructureFree {
    void operator()(GstStructure* s) const {
        if (s) gst_structure_free(s);
    }
};
struct ErrorFree {
    void operator()(GError* e) const {
        if (e) g_error_free(e);
    }
};
struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};

template <typename T>
using GstPtr = std::unique_ptr<T, ObjectUnref>;
using CapsPtr = std::unique_ptr<GstCaps, CapsUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using CharPtr = std::unique_ptr<gchar, GFree>;

// Initialises GStreamer once per process and checks that every element we build exists.
// Throws std::runtime_error naming the missing plugins.
void ensureGstreamer();

// Creates an element or throws, naming the factory that is missing.
GstElement* makeElement(const char* factory, const char* name = nullptr);
// Creates an element inside `bin`, which owns it from then on, so a later failed step of the
// same build leaks nothing. Throws like makeElement.
GstElement* addElement(GstElement* bin, const char* factory, const char* name = nullptr);

// Sets a property only when the element has it (they vary between plugin versions).
bool setIfPresent(GstElement* element, const char* property, const GValue* value);
void setIntIfPresent(GstElement* element, const char* property, int value);
void setBoolIfPresent(GstElement* element, const char* property, bool value);

// Lets a videoconvert split each picture over a few processor cores: a full-screen colour
// conversion takes several milliseconds on one core, and every frame waits for it.
void convertOnSeveralCores(GstElement* convert);

// Runs `work` on the main thread later. Every GStreamer callback ends here: it copies what it
// needs and returns; application state is only ever touched by `work`.
template <typename Work>
void postToMain(Work work) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    }
}

// Posts `work(state)` only if the adapter object that owns `state` still exists then.
template <typename State, typename Work>
void postIfAlive(const std::weak_ptr<State>& weak, Work work) {
    postToMain([weak, work = std::move(work)]() mutable {
        if (auto state = weak.lock()) work(*state);
    });
}

// A GLib closure payload holding a weak reference to adapter state; freed on disconnect.
template <typename State>
struct WeakRef {
    std::weak_ptr<State> weak;
    static gpointer make(const std::shared_ptr<State>& state) { return new WeakRef{state}; }
    static void destroy(gpointer data, GClosure*) { delete static_cast<WeakRef*>(data); }
    static void destroyPlain(gpointer data) { delete static_cast<WeakRef*>(data); }
    static const std::weak_ptr<State>& of(gpointer data) { return static_cast<WeakRef*>(data)->weak; }
};

// Bus messages become main-thread calls through a sync handler; no GLib main loop is needed.
// A sync handler that drops a message owns it: every handler returns through this, or each
// message would keep its source element, and with it the whole pipeline, alive.
inline GstBusSyncReply dropBusMessage(GstMessage* message) {
    gst_message_unref(message);
    return GST_BUS_DROP;
}
struct BusEvent {
    enum class Kind { error, eos };
    Kind kind;
    QString text;
};

// Runs `work` on a pooled worker thread. The pool is drained before the application object
// goes away, so no work outlives it unjoined.
void runInBackground(std::function<void()> work);

// Stops a pipeline on a pooled worker, never on the UI thread (a change to NULL can block on
// streaming threads) nor on one of the pipeline's own streaming threads (where it would wait
// for itself): the pipeline goes to NULL first, then `disconnect` (may be empty) drops our
// handlers, then the pipeline is freed; `done` (may be empty) then runs on the main thread.
void stopPipelineInBackground(GstElement* pipeline, std::function<void()> disconnect, std::function<void()> done);

// A `disconnect` step that removes the pipeline's bus sync handler.
std::function<void()> clearBusHandler(GstElement* pipeline);

QString fromUtf8(const gchar* text);

} // namespace corvana::rtc::detail
