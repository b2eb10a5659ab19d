#include "src/nwb/digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace nwb {

struct Sha256::Context {
    struct Free {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> md{EVP_MD_CTX_new()};
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    if (!context_->md || EVP_DigestInit_ex(context_->md.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::byte> bytes) {
    if (!bytes.empty()) EVP_DigestUpdate(context_->md.get(), bytes.data(), bytes.size());
}

std::array<uint8_t, 32> Sha256::finish() {
    std::array<uint8_t, 32> digest{};
    unsigned size = 0;
    EVP_DigestFinal_ex(context_->md.get(), digest.data(), &size);
    return digest;
}

std::string hexText(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

namespace {

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

heka::Status readFailure(const std::string& path, const std::string& reason) {
    return heka::Status::failure(heka::kErrOpenDat, path + ": " + reason);
}

}  // namespace

heka::Result<std::string> fileSha256(const std::string& path, uint64_t* bytes, const std::atomic<bool>* cancel) {
    Descriptor file;
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0) return readFailure(path, std::strerror(errno));
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return readFailure(path, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return readFailure(path, "not a regular file");
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Sha256 sha;
    std::vector<std::byte> block(4u << 20);
    uint64_t total = 0;
    for (;;) {
        if (cancel && cancel->load()) return readFailure(path, "interrupted");
        ssize_t n = ::read(file.fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return readFailure(path, std::strerror(errno));
        if (n == 0) break;
        sha.update(std::span(block.data(), static_cast<size_t>(n)));
        total += static_cast<uint64_t>(n);
    }
    if (bytes) *bytes = total;
    return hexText(sha.finish());
}

std::string nameUuid(std::string_view key, std::string_view name) {
    Sha256 sha;
    sha.update(key);
    sha.update(std::string_view("\0", 1));
    sha.update(name);
    std::array<uint8_t, 32> d = sha.finish();
    d[6] = static_cast<uint8_t>((d[6] & 0x0F) | 0x40);  // the version and variant bits of a UUID
    d[8] = static_cast<uint8_t>((d[8] & 0x3F) | 0x80);
    std::string hex = hexText(std::span(d.data(), 16));
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20, 12);
}

}  // namespace nwb
