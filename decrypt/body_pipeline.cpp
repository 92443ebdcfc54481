// Container bodies: read and decrypted on the calling thread, written on a second one, so that
// the kernel's copy into the output file overlaps the reading and the cipher instead of
// following them. Memory is a few fixed buffers whatever the document's size.
#include "decrypt/body_pipeline.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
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

struct Piece {
    std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
};

// Reads up to one chunk, decrypts it in place and blanks a trailing part block: the cipher
// refuses a length that is not whole blocks, and the bytes standing for it are then zeros
// rather than cipher text. False at the end of the body or on a read failure.
bool ReadAndDecrypt(platform::File& source, const AesDecryptor& aes, std::uint8_t* buffer,
                    std::uint32_t capacity, std::uint8_t* chainingValue, std::uint32_t& got) {
    got = 0;
    if (!source.Read(buffer, capacity, got) || got == 0) {
        return false;
    }
    const std::uint32_t whole = got & ~std::uint32_t{15};
    aes.DecryptCbc(buffer, buffer, whole, chainingValue);
    std::memset(buffer + whole, 0, got - whole);
    return true;
}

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
bool DecryptBodyInTurn(platform::File& source, platform::File& output, const AesDecryptor& aes,
                       std::uint64_t bodySize, std::uint8_t* chainingValue) {
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kPieceSize]);
    if (!buffer) {
        return false;
    }
    std::uint64_t bodyRead = 0;
    std::uint32_t got = 0;
    while (bodyRead != bodySize &&
           ReadAndDecrypt(source, aes, buffer.get(), kPieceSize, chainingValue, got)) {
        bodyRead += got;
        if (!output.Write(buffer.get(), got)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool DecryptBody(platform::File& source, platform::File& output, const AesDecryptor& aes,
                 std::uint64_t bodySize) {
    std::uint8_t chainingValue[AesDecryptor::kBlockSize] = {};
    // Most documents fit in one piece: a second thread would cost more than it saves.
    if (bodySize <= kPieceSize) {
        return DecryptBodyInTurn(source, output, aes, bodySize, chainingValue);
    }

    std::vector<std::unique_ptr<std::uint8_t[]>> buffers;
    WriteQueue queue;
    for (std::size_t i = 0; i < kPiecesInFlight; ++i) {
        buffers.emplace_back(new (std::nothrow) std::uint8_t[kPieceSize]);
        if (!buffers.back()) {
            return false;
        }
        queue.PushEmpty(buffers.back().get());
    }
    bool writeFailed = false;
    std::thread writer;
    try {
        writer = std::thread([&] {
            Piece piece;
            while (queue.PopFilled(piece)) {
                if (!output.Write(piece.bytes, piece.length)) {
                    writeFailed = true;
                    queue.Fail();
                    return;
                }
                queue.PushEmpty(piece.bytes);
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: the same work, one piece after the other.
        return DecryptBodyInTurn(source, output, aes, bodySize, chainingValue);
    }
    std::uint64_t bodyRead = 0;
    while (bodyRead != bodySize) {
        std::uint8_t* buffer = queue.PopEmpty();
        std::uint32_t got = 0;
        if (buffer == nullptr ||
            !ReadAndDecrypt(source, aes, buffer, kPieceSize, chainingValue, got)) {
            break; // the end of the file, a read failure, or a failed write
        }
        bodyRead += got;
        queue.PushFilled({buffer, got});
    }
    queue.Finish();
    writer.join();
    return !writeFailed;
}
