#include "remote_id_draft.h"

#include "models/device_id.h"

namespace corvana {

QString RemoteIdDraft::formatted() const { return DeviceId::format(m_text); }

void RemoteIdDraft::set(const QString& value) {
    m_text = DeviceId::digits(value);
    // Watchers are told even when the digits did not change: the Home form refills from it.
    Q_EMIT changed();
}

} // namespace corvana
