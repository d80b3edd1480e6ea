/*
 * Refuses every remote input event with the fixed view-only message.
 */
#include "services/input/unsupported_input_injector.h"

#include "platform/async/user_error.h"

namespace corvana {

QCoro::Task<> UnsupportedInputInjector::inject(const RemoteInput&) {
    throw UserError(message);
    // Never reached, but it makes the function a coroutine.
    co_return;
}

} // namespace corvana
