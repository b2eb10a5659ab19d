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

std::string utf8FromFileSystem(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        auto b = static_cast<unsigned char>(bytes[i]);
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        bool ok = n > 0 && i + n <= bytes.size() && !(n == 2 && b < 0xC2);
        for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 2;
        if (ok) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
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
