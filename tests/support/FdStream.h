#pragma once
// A read-only library stream over a file descriptor of its own, for benchmarks and tests that read
// their images from disk; its duplicates open the file again (and hold no copy of its bytes). And
// the temporary file such a read starts from.

#include "streams/KVIOStreamInf.h"

#include <cstdint>
#include <fcntl.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace quarn_test {

// A read-only stream over a file descriptor of its own.
class FdStream : public Korvel::KVIOStreamInf {
public:
    explicit FdStream(std::string path) : path_(std::move(path)) {}
    ~FdStream() override { close(); }
    bool isOpen() override { return fd_ >= 0; }
    Korvel::KVStatus open() override {
        if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDONLY);
        return fd_ >= 0 ? Korvel::KV_OK : Korvel::KV_FAILURE;
    }
    Korvel::KVStatus close() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return Korvel::KV_OK;
    }
    std::uint32_t read(std::uint8_t* buffer, std::uint32_t count) override {
        const ssize_t got = ::read(fd_, buffer, count);
        return got > 0 ? static_cast<std::uint32_t>(got) : 0;
    }
    Korvel::KVStatus seek(std::int64_t offset, std::uint32_t direction) override {
        const int whence = direction == Korvel::KVIO_SEEK_SET   ? SEEK_SET
                           : direction == Korvel::KVIO_SEEK_CUR ? SEEK_CUR
                                                                : SEEK_END;
        return ::lseek(fd_, offset, whence) >= 0 ? Korvel::KV_OK : Korvel::KV_FAILURE;
    }
    std::int64_t tell() override { return ::lseek(fd_, 0, SEEK_CUR); }
    Korvel::KVIOStreamInf* duplicate() override { return new FdStream(path_); }

private:
    std::string path_;
    int fd_ = -1;
};

// Writes bytes to a new file named from pattern (ending in XXXXXX, as mkstemp takes it); its path,
// or empty when it cannot be written. The caller removes it.
inline std::string writeTemporaryFile(const std::vector<std::uint8_t>& bytes, std::string pattern) {
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return {};
    const bool written =
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    if (!written) ::unlink(pattern.c_str());
    return written ? pattern : std::string();
}

} // namespace quarn_test
