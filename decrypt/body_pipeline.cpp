// Container bodies: read and decrypted on the calling thread, written on a second one, so that
// the kernel's copy into the output file overlaps the reading and the cipher instead of
// following them. Memory is a few fixed buffers whatever the document's size.
#include "decrypt/body_pipeline.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "decrypt/aes_decryptor.h"
#include "platform/file.h"

namespace {

// Pieces of 1 MB: large enough that a read and a write each cost one system call for much
// work, small enough to stay in the processor's cache between the cipher and the write.
constexpr std::uint32_t kPieceSize = 1u << 20;
// Enough buffers that neither thread waits for the other while the two keep pace; the whole
// body never takes more memory than this.
constexpr std::size_t kPiecesInFlight = 4;

// AES-CBC bodies hold whole blocks: the size rounded up to one, or nothing when it cannot be.
std::optional<std::uint64_t> WholeBlockBodySize(std::uint64_t originalSize) {
    const std::uint64_t rest = originalSize % AesDecryptor::kBlockSize;
    if (rest == 0) {
        return originalSize;
    }
    const std::uint64_t filler = AesDecryptor::kBlockSize - rest;
    if (originalSize > UINT64_MAX - filler) {
        return std::nullopt;
    }
    return originalSize + filler;
}

// The reading side: hands out the body piece by piece, decrypted in place, each cut to what
// the document still lacks, and knows when and why the body ended.
class BodyReader {
public:
    BodyReader(platform::File& source, const AesDecryptor& aes, std::uint64_t originalSize,
               const std::atomic<bool>* stop)
        : m_source(source), m_aes(aes), m_originalSize(originalSize),
          m_bodySize(WholeBlockBodySize(originalSize)),
          m_remaining(m_bodySize.value_or(UINT64_MAX)), m_stop(stop) {}

    // Fills `buffer` with the next piece and says how many of its bytes to write. False when
    // the body has no piece left to give; Failure() then says why it ended (None: complete).
    bool Next(std::uint8_t* buffer, std::uint32_t& toWrite) {
        toWrite = 0;
        if (m_remaining == 0 || m_failure != DecryptFailure::None) {
            return false;
        }
        if (m_stop != nullptr && m_stop->load(std::memory_order_relaxed)) {
            m_failure = DecryptFailure::Stopped;
            return false;
        }
        const auto wanted =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(m_remaining, kPieceSize));
        std::uint32_t got = 0;
        const bool readOk = m_source.Read(buffer, wanted, got);
        if (!readOk) {
            got = 0; // what a failed read left in the buffer is not trusted
        }
        // Only whole blocks decrypt; a piece of a block at the end of a short body is dropped.
        const std::uint32_t whole = got & ~static_cast<std::uint32_t>(AesDecryptor::kBlockSize - 1);
        m_aes.DecryptCbc(buffer, buffer, whole, m_chainingValue);
        toWrite =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(whole, m_originalSize - m_produced));
        m_produced += toWrite;
        if (!readOk || got < wanted || !m_bodySize) {
            m_failure = DecryptFailure::BodyTruncated;
            return toWrite > 0;
        }
        m_remaining -= got;
        return true;
    }

    [[nodiscard]] DecryptFailure Failure() const { return m_failure; }

private:
    platform::File& m_source;
    const AesDecryptor& m_aes;
    const std::uint64_t m_originalSize;
    const std::optional<std::uint64_t> m_bodySize;
    std::uint64_t m_remaining;
    const std::atomic<bool>* m_stop;
    std::uint64_t m_produced = 0;
    std::uint8_t m_chainingValue[AesDecryptor::kBlockSize] = {};
    DecryptFailure m_failure = DecryptFailure::None;
};

struct Piece {
    std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
};

// Filled pieces travel to the writer and come back empty; `done` ends the writer once the
// queue is drained, `failed` tells the reader to stop.
class WriteQueue {
public:
    void PushFilled(Piece piece) {
        {
            std::lock_guard lock(m_mutex);
            m_filled.push_back(piece);
        }
        m_changed.notify_all();
    }
    void PushEmpty(std::uint8_t* bytes) {
        {
            std::lock_guard lock(m_mutex);
            m_empty.push_back(bytes);
        }
        m_changed.notify_all();
    }
    // An empty buffer, or null when the writer has failed.
    std::uint8_t* PopEmpty() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_failed || !m_empty.empty(); });
        if (m_failed) {
            return nullptr;
        }
        std::uint8_t* bytes = m_empty.front();
        m_empty.pop_front();
        return bytes;
    }
    // The next filled piece, or false once the reader is done and all are written.
    bool PopFilled(Piece& piece) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_done || !m_filled.empty(); });
        if (m_filled.empty()) {
            return false;
        }
        piece = m_filled.front();
        m_filled.pop_front();
        return true;
    }
    void Finish() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
    }
    void Fail() {
        {
            std::lock_guard lock(m_mutex);
            m_failed = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Piece> m_filled;
    std::deque<std::uint8_t*> m_empty;
    bool m_done = false;
    bool m_failed = false;
};

// One buffer, each piece written before the next is read.
BodyResult DecryptBodyInTurn(BodyReader& reader, platform::File& output) {
    BodyResult result;
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kPieceSize]);
    if (!buffer) {
        result.failure = DecryptFailure::NoMemory;
        return result;
    }
    std::uint32_t toWrite = 0;
    while (reader.Next(buffer.get(), toWrite)) {
        if (toWrite > 0 && !output.Write(buffer.get(), toWrite)) {
            result.failure = WriteFailure(errno);
            return result;
        }
        result.bytesWritten += toWrite;
    }
    result.failure = reader.Failure();
    return result;
}

} // namespace

BodyResult DecryptBody(platform::File& source, const AesDecryptor& aes, std::uint64_t originalSize,
                       platform::File& output, const std::atomic<bool>* stop) {
    BodyReader reader(source, aes, originalSize, stop);
    // Most documents fit in one piece: a second thread would cost more than it saves.
    if (originalSize <= kPieceSize) {
        return DecryptBodyInTurn(reader, output);
    }

    std::vector<std::unique_ptr<std::uint8_t[]>> buffers;
    WriteQueue queue;
    for (std::size_t i = 0; i < kPiecesInFlight; ++i) {
        buffers.emplace_back(new (std::nothrow) std::uint8_t[kPieceSize]);
        if (!buffers.back()) {
            return {0, DecryptFailure::NoMemory};
        }
        queue.PushEmpty(buffers.back().get());
    }
    // Written by the writer thread only, read after it is joined.
    BodyResult written;
    std::thread writer;
    try {
        writer = std::thread([&] {
            Piece piece;
            while (queue.PopFilled(piece)) {
                if (!output.Write(piece.bytes, piece.length)) {
                    // errno belongs to this thread: it is read here, where the write failed.
                    written.failure = WriteFailure(errno);
                    queue.Fail();
                    return;
                }
                written.bytesWritten += piece.length;
                queue.PushEmpty(piece.bytes);
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: the same work, one piece after the other.
        return DecryptBodyInTurn(reader, output);
    }
    for (;;) {
        std::uint8_t* buffer = queue.PopEmpty();
        if (buffer == nullptr) {
            break; // the writer failed: its reason stands
        }
        std::uint32_t toWrite = 0;
        const bool more = reader.Next(buffer, toWrite);
        if (toWrite > 0) {
            queue.PushFilled({buffer, toWrite});
        } else {
            queue.PushEmpty(buffer);
        }
        if (!more) {
            break;
        }
    }
    queue.Finish();
    writer.join();
    if (written.failure == DecryptFailure::None) {
        written.failure = reader.Failure();
    }
    return written;
}
