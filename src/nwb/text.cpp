#include "src/nwb/text.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <vector>

namespace nwb {

namespace {

// One conversion descriptor per thread: iconv keeps state in it.
class Cp1252 {
public:
    Cp1252() : cd_(iconv_open("UTF-8", "CP1252")) {}
    ~Cp1252() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Cp1252(const Cp1252&) = delete;
    Cp1252& operator=(const Cp1252&) = delete;

    std::string convert(std::string_view in) {
        std::string out;
        out.reserve(in.size());
        size_t i = 0;
        while (i < in.size()) {
            auto b = static_cast<unsigned char>(in[i]);
            if (b < 0x80) {  // ASCII is the same in both
                out += static_cast<char>(b);
                ++i;
                continue;
            }
            char* src = const_cast<char*>(in.data() + i);
            size_t left = 1;
            char buffer[8];
            char* dst = buffer;
            size_t room = sizeof buffer;
            if (cd_ != reinterpret_cast<iconv_t>(-1) && iconv(cd_, &src, &left, &dst, &room) != static_cast<size_t>(-1)) {
                out.append(buffer, static_cast<size_t>(dst - buffer));
            } else {  // undefined in the code page: the byte's own code point, as Latin-1
                out += static_cast<char>(0xC0 | (b >> 6));
                out += static_cast<char>(0x80 | (b & 0x3F));
                if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
            ++i;
        }
        return out;
    }

private:
    iconv_t cd_;
};

}  // namespace

std::string utf8FromCp1252(std::string_view bytes) {
    thread_local Cp1252 converter;
    return converter.convert(bytes);
}

std::string objectName(std::string_view text) {
    std::string out;
    for (char c : text) {
        bool keep = std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80;
        out += keep || c == '_' || c == '-' || c == '+' || c == '.' ? c : '_';
    }
    if (out.empty() || out == "." || out == "..") out = "_" + out;
    return out;
}

}  // namespace nwb
