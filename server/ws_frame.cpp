/*
 * Encodes outgoing WebSocket frames and parses incoming ones, one per call, from bytes the caller
 * keeps. FrameReader::next() is called repeatedly on the unread rest of the input; an incomplete
 * frame is not stored, so it has to be passed again from its first byte. Unmasked payloads are
 * copied into the reader's own strings and returned as views, which the next call or
 * releaseMemory() may invalidate. Text is checked with isValidUtf8() once the last fragment is in.
 */
#include "ws_frame.h"

namespace corvana::signal::ws {

// The length takes the shortest form that fits, big-endian: 125 is the single byte 125, 300
// becomes 126, 1, 44, and 65536 becomes 127 and eight bytes. The longest header is therefore 10
// bytes, which the reserve covers.
std::string encodeFrame(Opcode opcode, std::string_view payload) {
    std::string frame;
    const std::size_t size = payload.size();
    frame.reserve(size + 10);
    frame.push_back(char(0x80 | std::uint8_t(opcode)));
    if (size < 126) {
        frame.push_back(char(size));
    } else if (size < 65536) {
        frame.push_back(char(126));
        frame.push_back(char(size >> 8));
        frame.push_back(char(size & 0xff));
    } else {
        frame.push_back(char(127));
        for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(char((std::uint64_t(size) >> shift) & 0xff));
    }
    frame.append(payload);
    return frame;
}

std::string closePayload(std::uint16_t code) { return std::string{char(code >> 8), char(code & 0xff)}; }

bool isValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        int extra = 0;
        std::uint32_t code = 0;
        if ((*p & 0xe0) == 0xc0) {
            extra = 1;
            code = *p & 0x1f;
        } else if ((*p & 0xf0) == 0xe0) {
            extra = 2;
            code = *p & 0x0f;
        } else if ((*p & 0xf8) == 0xf0) {
            extra = 3;
            code = *p & 0x07;
        } else {
            return false;
        }
        // The sequence needs extra + 1 bytes: with two left of a three-byte one, 2 <= 2 refuses it
        // before p[2] is read past the end.
        if (end - p <= extra) return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xc0) != 0x80) return false;
            code = (code << 6) | (p[i] & 0x3f);
        }
        // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
        static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
        p += extra + 1;
    }
    return true;
}

FrameEvent FrameReader::next(std::string_view input, std::size_t& used) {
    used = 0;
    // The message handed out last time is dropped only now, because its payload is a view into
    // m_message.
    if (m_deliveredMessage) {
        m_message.clear();
        m_deliveredMessage = false;
    }
    const auto fail = [](std::uint16_t code) { return FrameEvent{FrameEvent::Kind::Failed, {}, code}; };
    if (input.size() < 2) return {};
    const auto byte = [&](std::size_t i) { return std::uint8_t(input[i]); };
    const bool fin = byte(0) & 0x80;
    const auto opcode = Opcode(byte(0) & 0x0f);
    if (byte(0) & 0x70) return fail(CloseCode::ProtocolError);
    if (!(byte(1) & 0x80)) return fail(CloseCode::ProtocolError); // clients must mask
    std::uint64_t length = byte(1) & 0x7f;
    std::size_t header = 2;
    if (length == 126) {
        header = 4;
        if (input.size() < header) return {};
        length = (std::uint64_t(byte(2)) << 8) | byte(3);
    } else if (length == 127) {
        header = 10;
        if (input.size() < header) return {};
        length = 0;
        for (int i = 0; i < 8; ++i) length = (length << 8) | byte(2 + i);
        if (length >> 63) return fail(CloseCode::ProtocolError);
    }
    const bool control = std::uint8_t(opcode) >= 8;
    if (control) {
        if (!fin || length > 125) return fail(CloseCode::ProtocolError);
        if (opcode != Opcode::Close && opcode != Opcode::Ping && opcode != Opcode::Pong) {
            return fail(CloseCode::ProtocolError);
        }
    } else {
        if (opcode == Opcode::Continuation && !m_inMessage) return fail(CloseCode::ProtocolError);
        if (opcode != Opcode::Continuation) {
            if (m_inMessage || (opcode != Opcode::Text && opcode != Opcode::Binary)) {
                return fail(CloseCode::ProtocolError);
            }
        }
        // Refused on the header alone: an oversized message is never buffered.
        if (length > m_max || m_message.size() + length > m_max) return fail(CloseCode::TooMuchData);
    }
    header += 4;
    // `used` is still 0 here, so the caller retries with the same bytes plus more. Testing the
    // header first keeps the unsigned subtraction from wrapping.
    if (input.size() < header || input.size() - header < length) return {};
    const char* mask = input.data() + header - 4;
    const char* payload = input.data() + header;
    // Control frames may arrive between the fragments of a message, so they get a buffer of their
    // own and leave m_message intact.
    std::string& target = control ? m_control : m_message;
    if (control) m_control.clear();
    const std::size_t start = target.size();
    target.resize(start + length);
    for (std::size_t i = 0; i < length; ++i) target[start + i] = char(payload[i] ^ mask[i & 3]);
    used = header + length;

    if (control) {
        if (opcode == Opcode::Close) {
            if (length == 1) return fail(CloseCode::ProtocolError);
            const std::uint16_t code =
                length >= 2 ? std::uint16_t((std::uint8_t(m_control[0]) << 8) | std::uint8_t(m_control[1])) : 0;
            return {FrameEvent::Kind::Close, {}, code};
        }
        return {opcode == Opcode::Ping ? FrameEvent::Kind::Ping : FrameEvent::Kind::Pong, m_control, 0};
    }
    // Continuations carry opcode 0, so the type is remembered from the first fragment.
    if (opcode != Opcode::Continuation) m_messageOpcode = opcode;
    if (!fin) {
        m_inMessage = true;
        return {FrameEvent::Kind::Consumed, {}, 0};
    }
    m_inMessage = false;
    m_deliveredMessage = true;
    if (m_messageOpcode == Opcode::Text) {
        // Checked on the joined message, since a character may be split across two fragments.
        if (!isValidUtf8(m_message)) return fail(CloseCode::InvalidPayload);
        return {FrameEvent::Kind::Text, m_message, 0};
    }
    return {FrameEvent::Kind::Binary, m_message, 0};
}

void FrameReader::releaseMemory() {
    // A half-joined message must survive; otherwise swapping frees the capacity that clear() would
    // keep.
    if (m_inMessage) return;
    std::string().swap(m_message);
    std::string().swap(m_control);
    m_deliveredMessage = false;
}

} // namespace corvana::signal::ws
