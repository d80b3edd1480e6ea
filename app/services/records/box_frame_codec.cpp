#include "services/records/box_frame_codec.h"

#include "models/format_error.h"

#include <QtEndian>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace corvana {

QString BoxKey::toString() const {
    if (const auto* text = std::get_if<std::string>(&value)) return QString::fromStdString(*text);
    return QString::number(std::get<std::uint32_t>(value));
}

namespace BoxFrameCodec {

namespace {

constexpr qsizetype checksumSize = 4;

void putU32(QByteArray& out, std::uint32_t v) {
    char bytes[4];
    qToLittleEndian(v, bytes);
    out.append(bytes, 4);
}

void putDouble(QByteArray& out, double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    char bytes[8];
    qToLittleEndian(bits, bytes);
    out.append(bytes, 8);
}

void putString(QByteArray& out, const std::string& text) {
    out.append(char(typeString));
    putU32(out, static_cast<std::uint32_t>(text.size()));
    out.append(text.data(), qsizetype(text.size()));
}

void putValue(QByteArray& out, const Record& value) {
    switch (value.type()) {
    case Record::value_t::null: out.append(char(typeNull)); break;
    case Record::value_t::boolean:
        out.append(char(typeBool));
        out.append(char(value.get<bool>() ? 1 : 0));
        break;
    case Record::value_t::number_integer:
        out.append(char(typeInteger));
        putDouble(out, double(value.get<std::int64_t>()));
        break;
    case Record::value_t::number_unsigned:
        out.append(char(typeInteger));
        putDouble(out, double(value.get<std::uint64_t>()));
        break;
    case Record::value_t::number_float:
        out.append(char(typeDouble));
        putDouble(out, value.get<double>());
        break;
    case Record::value_t::string: putString(out, value.get_ref<const std::string&>()); break;
    case Record::value_t::object:
        out.append(char(typeMap));
        putU32(out, static_cast<std::uint32_t>(value.size()));
        for (const auto& [k, v] : value.items()) {
            putString(out, k);
            putValue(out, v);
        }
        break;
    default: throw std::invalid_argument("the local database stores no lists or binary values");
    }
}

// Bounds-checked reading inside one frame's value area.
class Cursor {
public:
    Cursor(const char* data, qsizetype size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_pos >= m_size; }
    const char* take(qsizetype n) {
        if (n < 0 || m_size - m_pos < n) overrun();
        const char* p = m_data + m_pos;
        m_pos += n;
        return p;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(*take(1)); }
    std::uint32_t u32() { return qFromLittleEndian<std::uint32_t>(take(4)); }
    double f64() {
        const std::uint64_t bits = qFromLittleEndian<std::uint64_t>(take(8));
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    [[noreturn]] static void overrun() {
        throw FormatError(QStringLiteral("Local database frame fields run past the frame"));
    }

private:
    const char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
};

Record readValue(Cursor& in, bool& plain, int depth) {
    if (depth > 64) throw FormatError(QStringLiteral("Local database value nests too deeply"));
    const std::uint8_t type = in.u8();
    switch (type) {
    case typeNull: return nullptr;
    case typeInteger: {
        const double d = in.f64();
        // Integers are stored as doubles; truncating gives them back.
        if (std::isfinite(d) && d >= -9.2e18 && d <= 9.2e18) return static_cast<std::int64_t>(std::trunc(d));
        return d;
    }
    case typeDouble: return in.f64();
    case typeBool: return in.u8() != 0;
    case typeString: {
        const std::uint32_t n = in.u32();
        const char* p = in.take(qsizetype(n));
        return std::string(p, n);
    }
    case typeMap: {
        const std::uint32_t count = in.u32();
        Record map = Record::object();
        for (std::uint32_t i = 0; i < count; ++i) {
            bool keyPlain = true;
            Record key = readValue(in, keyPlain, depth + 1);
            Record value = readValue(in, plain, depth + 1);
            if (!key.is_string()) {
                plain = false;
                continue;
            }
            map[key.get<std::string>()] = std::move(value);
        }
        return map;
    }
    default:
        throw FormatError(QStringLiteral("Local database holds a value of unknown type %1").arg(type));
    }
}

} // namespace

void encode(QByteArray& out, const BoxKey& key, const std::optional<Record>& value) {
    const qsizetype start = out.size();
    putU32(out, 0); // length, filled in below
    if (const auto* text = std::get_if<std::string>(&key.value)) {
        if (text->size() > 255) throw std::invalid_argument("local database key longer than 255 bytes");
        out.append(char(keyTypeString));
        out.append(char(text->size()));
        out.append(text->data(), qsizetype(text->size()));
    } else {
        out.append(char(keyTypeInteger));
        putU32(out, std::get<std::uint32_t>(key.value));
    }
    if (value) {
        try {
            putValue(out, *value);
        } catch (...) {
            out.truncate(start);
            throw;
        }
    }
    const auto length = static_cast<std::uint32_t>(out.size() - start + checksumSize);
    qToLittleEndian(length, out.data() + start);
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.constData() + start), uInt(out.size() - start));
    putU32(out, static_cast<std::uint32_t>(crc));
}

ReadResult read(const QByteArray& data, qsizetype offset) {
    const qsizetype remaining = data.size() - offset;
    if (remaining == 0) return {ReadStatus::end, {}};
    if (remaining < 4) return {ReadStatus::damaged, {}};
    const char* base = data.constData() + offset;
    const std::uint32_t length = qFromLittleEndian<std::uint32_t>(base);
    if (length < 8 || qsizetype(length) > remaining) return {ReadStatus::damaged, {}};
    const std::uint32_t stored = qFromLittleEndian<std::uint32_t>(base + length - checksumSize);
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(base), uInt(length - checksumSize));
    if (static_cast<std::uint32_t>(crc) != stored) return {ReadStatus::damaged, {}};

    Cursor in(base + 4, qsizetype(length) - 4 - checksumSize);
    DecodedFrame frame;
    frame.length = length;
    const std::uint8_t keyType = in.u8();
    if (keyType == keyTypeString) {
        const std::uint8_t n = in.u8();
        const char* p = in.take(n);
        frame.key = BoxKey{std::string(p, n)};
    } else if (keyType == keyTypeInteger) {
        frame.key = BoxKey{in.u32()};
    } else {
        throw FormatError(QStringLiteral("Local database holds a key of unknown type %1").arg(keyType));
    }
    if (!in.atEnd()) frame.value = readValue(in, frame.plain, 0);
    return {ReadStatus::frame, std::move(frame)};
}

} // namespace BoxFrameCodec

} // namespace corvana
