#pragma once

// Internal to the rtc adapter: webrtcbin's asynchronous actions (GstPromise) as completions.

#include "platform/async/completion.h"
#include "platform/rtc/gst_support.h"

#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>

namespace corvana::rtc::detail {

// A GstPromise whose outcome is extracted on the replying thread and settled on the main one.
template <typename T>
struct PromiseCall {
    Completion<T> done;
    std::function<T(const GstStructure*)> extract;
    std::atomic<bool> answered{false};

    static void changed(GstPromise* promise, gpointer data) {
        auto* call = static_cast<PromiseCall*>(data);
        call->answered = true;
        const GstPromiseResult result = gst_promise_wait(promise);
        const GstStructure* reply = result == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(promise) : nullptr;
        std::exception_ptr error;
        std::optional<T> value;
        if (result != GST_PROMISE_RESULT_REPLIED && result != GST_PROMISE_RESULT_PENDING) {
            error = std::make_exception_ptr(std::runtime_error("the WebRTC operation was interrupted"));
        } else if (reply && gst_structure_has_field(reply, "error")) {
            GError* raw = nullptr;
            gst_structure_get(reply, "error", G_TYPE_ERROR, &raw, nullptr);
            ErrorPtr gerror(raw);
            error = std::make_exception_ptr(std::runtime_error(gerror ? gerror->message : "WebRTC operation failed"));
        } else {
            try {
                value.emplace(call->extract(reply));
            } catch (...) {
                error = std::current_exception();
            }
        }
        postToMain([done = call->done, error, value = std::move(value)]() mutable {
            if (error) {
                done.reject(error);
            } else {
                done.resolve(std::move(*value));
            }
        });
    }
    // A promise can be released without an answer (GStreamer only warns about it); whoever waits
    // for it would otherwise wait forever, e.g. a statistics poll that then blocks every later one.
    static void destroy(gpointer data) {
        auto* call = static_cast<PromiseCall*>(data);
        if (!call->answered) {
            postToMain([done = call->done]() mutable {
                done.reject(std::make_exception_ptr(std::runtime_error("the WebRTC operation was dropped unanswered")));
            });
        }
        delete call;
    }
};

// Runs `emit` with a fresh promise and returns the completion its reply settles.
template <typename T>
Completion<T> promiseCall(std::function<T(const GstStructure*)> extract, std::function<void(GstPromise*)> emit) {
    auto* call = new PromiseCall<T>{Completion<T>{}, std::move(extract)};
    Completion<T> done = call->done;
    GstPromise* promise = gst_promise_new_with_change_func(PromiseCall<T>::changed, call, PromiseCall<T>::destroy);
    emit(promise);
    gst_promise_unref(promise);
    return done;
}

} // namespace corvana::rtc::detail
