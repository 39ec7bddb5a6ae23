#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tessaly::fuzz {

// Takes typed values and byte strings off the front of a fuzzer's input.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return size_ == 0; }

    template <class T>
    T take() {
        T value{};
        for (std::size_t i = 0; i < sizeof(T) && size_ > 0; ++i, ++data_, --size_) {
            value = static_cast<T>((static_cast<std::uint64_t>(value) << 8) | *data_);
        }
        return value;
    }

    // The bytes up to the next NUL (or the end), without it.
    std::string takeString() {
        std::size_t length = 0;
        while (length < size_ && data_[length] != 0) ++length;
        std::string text(reinterpret_cast<const char*>(data_), length);
        const std::size_t used = length < size_ ? length + 1 : length;
        data_ += used;
        size_ -= used;
        return text;
    }

    std::string_view rest() const { return {reinterpret_cast<const char*>(data_), size_}; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// A property the code broke: report it and stop, so that libFuzzer keeps the input.
[[noreturn]] inline void broken(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "property broken: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

}  // namespace tessaly::fuzz
