#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace corvana {

// A record as the program sees it: null, boolean, integer, double, string or a map of those.
using Record = nlohmann::ordered_json;

// A key of the box: a string (all keys this program writes) or an unsigned 32-bit integer.
// Integer keys sort before string keys; strings sort by their UTF-8 bytes.
struct BoxKey {
    std::variant<std::uint32_t, std::string> value;

    static BoxKey text(const QString& key) { return BoxKey{key.toStdString()}; }
    bool isText() const { return std::holds_alternative<std::string>(value); }
    QString toString() const;
    auto operator<=>(const BoxKey&) const = default;
};

// One decoded frame. `value` is absent in a deletion frame. `plain` is false when the value
// holds a map whose keys are not all strings, which the program cannot read as a record.
struct DecodedFrame {
    BoxKey key;
    std::optional<Record> value;
    bool plain = true;
    std::uint32_t length = 0;
};

// The frame layout of the box data file: length, key, typed value, CRC-32, all little-endian.
namespace BoxFrameCodec {

constexpr std::uint8_t keyTypeInteger = 0;
constexpr std::uint8_t keyTypeString = 1;
constexpr std::uint8_t typeNull = 0;
constexpr std::uint8_t typeInteger = 1;
constexpr std::uint8_t typeDouble = 2;
constexpr std::uint8_t typeBool = 3;
constexpr std::uint8_t typeString = 4;
constexpr std::uint8_t typeMap = 11;

// Appends one frame to `out`. Throws std::invalid_argument for a key over 255 UTF-8 bytes or a
// value holding a list.
void encode(QByteArray& out, const BoxKey& key, const std::optional<Record>& value);

enum class ReadStatus {
    frame,  // a good frame was read
    end,    // the data ends exactly here
    damaged // a torn or damaged frame starts here: cut the file at this offset
};

struct ReadResult {
    ReadStatus status;
    DecodedFrame frame;
};

// Reads the frame at `offset` of `data`. A frame whose checksum matches but whose content is not
// understood (key type, value type, fields past the frame) throws FormatError.
ReadResult read(const QByteArray& data, qsizetype offset);

} // namespace BoxFrameCodec

} // namespace corvana
