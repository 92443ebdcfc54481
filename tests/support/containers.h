// Containers for tests, made by tools/make-container with the demo or the foreign public key.
// The Windows suites cannot start that Linux program: they write containers themselves with
// CryptoAPI, from the same public keys as CryptoAPI blobs that the build makes with openssl.
#pragma once

#include <string>
#include <vector>

#ifndef _WIN32
#include "tests/support/subprocess.h"
#endif

namespace testsupport {

#ifdef _WIN32
inline std::string DemoPublicKey() {
    return std::string(DOCSALVE_CONTAINER_KEYS) + "/demo-public.keyblob";
}
inline std::string ForeignPublicKey() {
    return std::string(DOCSALVE_CONTAINER_KEYS) + "/foreign-public.keyblob";
}
#else
inline std::string DemoPublicKey() {
    return std::string(DOCSALVE_SOURCE_DIR) + "/keys/demo-public.pem";
}
inline std::string ForeignPublicKey() {
    return std::string(DOCSALVE_SOURCE_DIR) + "/tests/data/foreign-public.pem";
}
#endif
inline std::string ForeignPrivateKeyBlob() {
    return std::string(DOCSALVE_SOURCE_DIR) + "/tests/data/foreign-private.keyblob";
}

struct ContainerOptions {
    int keyBytes = 16;
    long long originalSize = -1; // -1: the document's size
    int fillerBytes = 0;
};

// Writes a container for `document` at `output`, never over an existing file; true when it
// was written.
#ifdef _WIN32
bool MakeContainer(const std::string& publicKey, const std::string& document,
                   const std::string& output, const ContainerOptions& options = {});
#else
inline bool MakeContainer(const std::string& publicKey, const std::string& document,
                          const std::string& output, const ContainerOptions& options = {}) {
    std::vector<std::string> args = {"--key-bytes", std::to_string(options.keyBytes)};
    if (options.originalSize >= 0) {
        args.insert(args.end(), {"--original-size", std::to_string(options.originalSize)});
    }
    if (options.fillerBytes > 0) {
        args.insert(args.end(), {"--filler-bytes", std::to_string(options.fillerBytes)});
    }
    args.insert(args.end(), {publicKey, document, output});
    return RunProgram(MAKE_CONTAINER_PATH, args) == 0;
}
#endif

} // namespace testsupport
