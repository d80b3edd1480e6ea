#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvana::signal::ws {

// The WebSocket wire format (RFC 6455) as a server speaks it: frames from clients arrive masked,
// frames to them go out unmasked. No extensions are negotiated, so the reserved bits must be clear.
enum class Opcode : std::uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

namespace CloseCode {
inline constexpr std::uint16_t Normal = 1000;
inline constexpr std::uint16_t GoingAway = 1001;
inline constexpr std::uint16_t ProtocolError = 1002;
inline constexpr std::uint16_t InvalidPayload = 1007;
inline constexpr std::uint16_t PolicyViolated = 1008;
inline constexpr std::uint16_t TooMuchData = 1009;
inline constexpr std::uint16_t TryAgainLater = 1013;
} // namespace CloseCode

// One whole (FIN) unmasked frame: header and payload.
std::string encodeFrame(Opcode opcode, std::string_view payload);
// A close frame's payload carrying `code`.
std::string closePayload(std::uint16_t code);
bool isValidUtf8(std::string_view text);

// What the next bytes from a client amount to.
struct FrameEvent {
    enum class Kind {
        NeedMore, // nothing consumed: the frame is not complete yet
        Consumed, // a fragment of a message that is not complete yet
        Text,
        Binary,
        Close,  // `code` 0 when the frame carried none
        Ping,
        Pong,
        Failed, // the client broke the protocol; close with `code`
    };
    Kind kind = Kind::NeedMore;
    // Text, binary, ping and pong payloads; valid until the next call.
    std::string_view payload;
    std::uint16_t code = 0;
};

// Splits a client's byte stream into messages, joining fragments, up to `maxMessageBytes` a
// message (a longer one fails with 1009 as soon as its header says so).
class FrameReader {
public:
    explicit FrameReader(std::size_t maxMessageBytes) : m_max(maxMessageBytes) {}

    // Reads one frame from the front of `input`; `used` is how many bytes it took.
    FrameEvent next(std::string_view input, std::size_t& used);

    // Memory kept between messages, for the idle-connection budget.
    void releaseMemory();

private:
    std::size_t m_max;
    std::string m_message;
    std::string m_control;
    bool m_inMessage = false;
    bool m_deliveredMessage = false;
    Opcode m_messageOpcode = Opcode::Text;
};

} // namespace corvana::signal::ws
