// Bounds-checked big-endian field reader over a byte span, for the formats that store their
// integers most significant byte first (JPEG marker segments, PNG chunks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>

class BeReader {
public:
    explicit BeReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    // The unsigned integer of sizeof(T) bytes at `offset`, or nothing when it does not fit.
    template <class T> [[nodiscard]] std::optional<T> At(std::size_t offset) const {
        static_assert(std::is_unsigned_v<T>);
        if (offset > m_bytes.size() || sizeof(T) > m_bytes.size() - offset) {
            return std::nullopt;
        }
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            value = static_cast<T>((value << 8) | m_bytes[offset + i]);
        }
        return value;
    }

    [[nodiscard]] std::size_t Size() const { return m_bytes.size(); }

private:
    std::span<const std::uint8_t> m_bytes;
};
